// The K-line view's mouse: window activation, formula and overlay selection,
// border and time-axis drags, placing and moving drawn lines, the rubber
// band ending in interval zoom or interval statistics, the overlay label's
// menu, double clicks, the hover cursor and the cross-hair.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "charts/drawline.h"
#include "charts/linetool.h"
#include "charts/techform.h"
#include "core/chartgfx.h"
#include "formula/indexpaint.h"
#include "formula/kvindex.h"
#include "core/etooltip.h"
#include "market/barseries.h"
#include "market/calendar.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "views/infolink.h"
#include "views/mvmain.h"
#include "views/viewhost.h"

namespace {

// Left and top belong to the rectangle, right and bottom do not. Two windows sharing an edge
// therefore never both claim a point, and an empty rectangle holds none.
bool Inside(const RECT &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The series of a data agent (empty when there is none).
void AgentSeries(int32_t agent, const KLINEBAR **bars, uint32_t *count) {
  *bars = nullptr;
  *count = 0;
  const CDataAgent *a = agent >= 0 ? DataAgentAt(agent) : nullptr;
  // The outputs are already null and zero when this returns, so callers get an empty series. A
  // negative item count is raised to 0 below, as the cast would turn it into a huge one.
  if (!a || !a->Bars()) return;
  *bars = a->Bars();
  *count = uint32_t(std::max(a->itemCount, 0));
}

// The one statistics dialog of the program.
bool &ZoneStatOpen() {
  // Shared by every K-line view: OpenZoneStat sets it around the dialog call and refuses to start
  // a second one meanwhile.
  static bool open = false;
  return open;
}

// The pointer is returned by reference so that DoubleClickAt can create the dialog on first use
// and reuse it afterwards, whichever view asks.
TInfoLinkDlg *&MarkerDialog() {
  static TInfoLinkDlg *dialog = nullptr;
  return dialog;
}

}  // namespace

// The slot for the statistics dialog. With nothing installed, OpenZoneStat skips the call and
// still does its closing repaint.
std::function<void(const KLineZoneStatRequest &)> &KLineZoneStatDialog() {
  static std::function<void(const KLineZoneStatRequest &)> dialog;
  return dialog;
}

bool KLineZoneStatShowing() { return ZoneStatOpen(); }

// ---- Helpers -----------------------------------------------------------------------------------

int TTechForm::ZoomForBars(double w, double n) {
  // Looks for the widest bars that still fit n of them into w pixels. With w = 800 and n = 100 the
  // limit is 8 pixels a bar, and the highest level with a pitch of 8 or less is taken. Level 0 is
  // the answer when none fits.
  if (n <= 0) return kKLineMaxZoom;
  const double p = w / n;
  for (int z = kKLineMaxZoom; z >= 0; --z)
    if (KLinePitch(z) <= p) return z;
  return 0;
}

void TTechForm::RecordWindowHeights() {
  double sum = 0;
  for (uint32_t i = 0; i < windowCount; ++i) sum += windowRects[i].bottom - windowRects[i].top;
  // The heights are kept as shares of the total: 300, 100 and 100 pixels become 0.6, 0.2 and 0.2.
  // With no measurable height the old shares stay, which also avoids dividing by zero.
  if (sum <= 0) return;
  for (uint32_t i = 0; i < windowCount; ++i) heights[i] = (windowRects[i].bottom - windowRects[i].top) / sum;
}

void TTechForm::RelayoutWindows() {
  // The rectangles come first, because the bitmap and the repaint depend on the new layout.
  LayoutRects();
  FitBitmap();
  Repaint();
}

void TTechForm::SwitchCrossHairOff(bool hidePanel) {
  // Drawing the cross lines a second time at the same place takes them off, so this happens while
  // crossHair and the drag position still describe what is on the screen.
  if (crossHair) {
    HDC dc = GetDC(Handle());
    DrawCrossLines(dc);
    crossHair = 0;
    cursorBar = -1;
    DrawLegends(dc, true);
    ReleaseDC(Handle(), dc);
  }
  if (hidePanel) Panel2->Hide();
}

void TTechForm::SetZoomLevel(uint32_t level) {
  // The unsigned comparison also turns away a negative level passed by a caller, and an unchanged
  // level costs no repaint.
  if (level > uint32_t(kKLineMaxZoom) || int32_t(level) == zoomLevel) return;
  zoomLevel = int32_t(level);
  Repaint();
}

// ---- Mouse down --------------------------------------------------------------------------------

void TTechForm::FormMouseDown(TObject *, TMouseButton button, TShiftState, int x, int y) {
  // The press is offered in a fixed order: overlay link, time axis, window border, line editing,
  // line placing, window activation, then selection with the rubber band. Whatever takes it
  // usually returns at once, so moving a block changes which action wins.
  if (DrawGrid1->Visible()) return;
  Activate();
  if (button != mbLeft) return;
  const int sL = ScaleLeft(), sR = ScaleRight();
  if (Inside(overlayLinkRect, x, y)) {
    ShowOverlayMenu();
    return;
  }
  // The bottom 16 pixels between the scales are the time axis. dragX becomes the point from which
  // FormMouseMove measures the shift in bars.
  if (timeCount > 0 && y >= chartRect.bottom - 16 && y < chartRect.bottom && x >= chartRect.left + sL &&
      x < chartRect.right - sR) {
    dragX = x;
    dragY = y;
    axisDrag = 1;
    return;
  }
  int i = -1;
  for (uint32_t k = 0; k < windowCount; ++k)
    if (Inside(windowRects[k], x, y)) {
      i = int(k);
      break;
    }
  if (i < 0) return;
  const RECT &w = windowRects[i];
  const bool plotColumns = x >= w.left + sL && x <= w.right - sR;
  // A border can be grabbed from the top two pixel rows of the window below it or the bottom row
  // of the window above. The outer edges are left out, because no neighbour could take up the
  // change.
  const bool upperBand = i > 0 && y < w.top + 2;
  const bool lowerBand = i < int(windowCount) - 1 && y >= w.bottom - 1;
  if (plotColumns && (upperBand || lowerBand)) {
    SwitchCrossHairOff(false);  // Panel2 stays
    // k is the upper window of the pair, whichever side was pressed. splitDrag holds k + 1, the
    // lower window, so that 0 can mean no drag.
    const int k = y < w.top + 4 ? i - 1 : i;
    // Both windows keep at least 32 pixels: a pair spanning 100 to 300 lets the border move from
    // 132 to 268. If the pair is too small, high is raised to low so that the clamp below has
    // valid bounds.
    const int low = windowRects[k].top + 32;
    const int high = std::max(low, int(windowRects[k + 1].bottom - 32));
    ClipCursorXY(w.left + sL, low, w.right - sR, high);
    dragX = x;
    dragY = std::clamp(y, low, high);
    splitDrag = k + 1;
    // Shows the line at its starting place; the first DrawDragLine call in FormMouseMove takes it
    // off again.
    DrawDragLine(nullptr);
    return;
  }
  TLineToolBox *palette = MainFrameHost()->LinePalette();
  const int tool = MainFrameHost()->LineToolCode();
  // The value -1 means that this press places nothing. The two delete tools and the spiral tool
  // are filtered out here, so they do not reach CreateByType.
  placingType = palette && tool != -1 && tool != kToolDelete && tool != kToolDeleteAll && tool != kToolSpiral
                    ? tool
                    : -1;
  // Editing drawn lines.
  if (placingType == -1 && lineCount > 0) {
    // lineEditState is 0 when idle, 1 while a new line still needs points and 2 while an existing
    // line is held by the mouse.
    if (lineEditState == 0) {
      for (uint32_t j = 0; j < lineCount; ++j) {
        if (!lines[j]) continue;
        const int hit = lines[j]->HitTest(POINT{x, y});
        if (hit == -1) continue;
        editLine = j;
        // The delete tool works for one line: after the deletion the button is raised and the tool
        // code reset.
        if (tool == kToolDelete) {
          DeleteLineAt(j);
          SaveLines();
          if (palette) palette->ReleaseToolButton();
          MainFrameHost()->SetLineToolCode(-1);
          UpdateScreen(true);
          cursorMode = 0;
          return;
        }
        if (Panel2->Visible()) SwitchCrossHairOff(true);
        cursorMode = hit == int(kLineBody) ? 3 : 6;
        // The part that was hit is stored before OnClick runs. The cursor shows whether the body
        // (3) or another part of the line (6) was grabbed.
        lines[j]->activePart = uint32_t(hit);
        HDC dc = GetDC(Handle());
        lines[j]->OnClick(x, y, dc);
        ReleaseDC(Handle(), dc);
        lineEditState = 2;
        // A grabbed line can be dragged and released, or clicked once and clicked again at its
        // target. Arming the drag lets EndLineDrag tell the two apart.
        ArmLineDrag(x, y);
        return;
      }
    } else if (lineEditState == 2 && editLine < lineCount && lines[editLine]) {
      // The second click of the click-and-click way: it puts the held line down here.
      DropGrabbedLine(x, y);
      return;
    }
  }
  // Placing a new line.
  if (placingType != -1 && (lineCount < uint32_t(kMaxViewLines) || lineEditState == 1)) {
    // These two types need the main window's own price bars, so sub-windows, overlays and formulas
    // other than K, BAR or TWR are refused before any object is created.
    if (placingType == 13 || placingType == 14) {
      const char *refusal = nullptr;
      if (i != 0)
        refusal = "线性回归带和回归通道只能在主图上绘制。  ";
      else if (overlays || (strcasecmp(windowNames[0], "K") != 0 && strcasecmp(windowNames[0], "BAR") != 0 &&
                            strcasecmp(windowNames[0], "TWR") != 0))
        refusal = "线性回归带和回归通道只能在非商品叠加状态下的 K 线、BAR 线和宝塔线上绘制。  ";
      if (refusal) {
        MessageBoxA(Handle(), refusal, "提示", MB_ICONINFORMATION | MB_TOPMOST);
        return;
      }
    }
    // A new object takes the slot just past the last line; later points of the same object go on
    // using editLine.
    if (lineEditState != 1) editLine = lineCount;
    if (editLine >= uint32_t(kMaxViewLines)) return;
    if (!lines[editLine]) {
      lines[editLine] = TLine::CreateByType(placingType);
      // The count grows just when an object was really made, so a failed creation leaves the list
      // as it was.
      if (lines[editLine]) ++lineCount;
    }
    TLine *l = lines[editLine];
    if (!l) return;
    MapLoadedLine(l, i);
    if (placingType == 1 || placingType == 2)
      if (l->labelCount > 2) l->labels[2].x = l->labels[2].y = -1;
    LINEPOINT p{};
    p.x = x;
    p.y = y;
    const bool outside = l->ClampToChart(p, false);
    const int t = placingType;
    if (outside && t != 1 && t != 2 && t != 3 && t != 9 && t != 12) return;
    HDC dc = GetDC(Handle());
    const int result = l->OnClick(x, y, dc);
    ReleaseDC(Handle(), dc);
    // A result of 0 means the object was given up during the click, and it is removed again.
    if (result == 0) {
      AbandonNewLine();
      return;
    }
    lineEditState = 1;
    if (l->state == kLinePlaced) {
      NewLinePlaced();
    } else {
      cursorMode = 1;
      // Only the press that set the first point starts a drag.
      if (l->activePart == 1) ArmLineDrag(x, y);
    }
    return;
  }
  // Window activation (window 0 never by a click).
  const bool inScale = sL ? x < w.left + sL : (sR ? x > w.right - sR : false);
  // A press on the scale of an inactive window stops after activating it. Elsewhere in the window
  // the same press goes on to select a formula, so no second click is needed.
  if (i > 0 && uint32_t(i) != activeWindow) {
    activeWindow = uint32_t(i);
    UpdateScreen(true);
    if (inScale) return;
  }
  // Selection.
  bool changed = false;
  // Clears the marks of one chain and notes whether there were any, so a click that changes
  // nothing causes no repaint.
  auto clear = [&changed](CKvIndex *f) {
    for (; f; f = f->next)
      if (f->selected) {
        f->selected = 0;
        changed = true;
      }
  };
  if (!SpreadAnalysis())
    for (COverlappedStock *n = overlays; n; n = n->next) clear(n->indicator);
  for (uint32_t k = 0; k < windowCount; ++k) clear(windows[k]);
  if (!inScale && plotColumns) {
    // With overlays, the main window offers just its head formula for selection; the loops below
    // stop after one step in that case.
    const bool headOnly = i == 0 && overlays;
    // In the top 17 pixels the labels and legends are tested, and no rubber band is started.
    if (y < w.top + 17) {
      bool found = false;
      if (i == 0 && SpreadAnalysis()) {
        // In spread analysis the label belongs to the first overlay node, but what gets selected
        // is the main window's head formula.
        if (Inside(overlays->labelRect, x, y) && windows[0]) {
          windows[0]->selected = 1;
          found = changed = true;
        }
      } else if (i == 0 && overlays) {
        for (COverlappedStock *n = overlays; n && !found; n = n->next)
          if (n->indicator && Inside(n->labelRect, x, y)) {
            n->indicator->selected = 1;
            found = changed = true;
          }
      }
      if (!found)
        for (CKvIndex *f = windows[i]; f; f = headOnly ? nullptr : f->next)
          if (Inside(f->legendRect, x, y)) {
            f->selected = 1;
            changed = true;
            break;
          }
    } else {
      if (barTimes && timeCount > 0) {
        // Hit testing uses the plot from the window's top edge, while the rubber band below is
        // confined to the part under the legends.
        const RECT plot{w.left + sL, w.top, w.right - sR, w.bottom - 3};
        const double width = KLineBarWidth(zoomLevel), gap = KLineBarGap(zoomLevel);
        IndexWindow view;
        view.first = FirstVisibleBar();
        view.count = FittingColumns();
        view.chartTimes = barTimes;
        view.chartTimeCount = timeCount;
        bool hit = false;
        if (i == 0 && overlays && !SpreadAnalysis()) {
          for (COverlappedStock *n = overlays; n && !hit; n = n->next) {
            if (!n->indicator) continue;
            AgentSeries(n->agent, &view.bars, &view.barCount);
            // Each overlay is tested against its own bars and its own low and high, since the same
            // price can lie at a different height for each instrument.
            if (n->indicator->HitTest(POINT{x, y}, plot, view, width, gap, n->low, n->high, N37->Checked ? 1 : 0)) {
              n->indicator->selected = 1;
              hit = changed = true;
            }
          }
        }
        // The window's formulas are tried after the overlays have missed. The view still holds the
        // last overlay's series at this point, so the bars are set again first.
        if (!hit) {
          view.bars = bars;
          view.barCount = barCount;
          if (i == 0 && SpreadAnalysis()) AgentSeries(overlays->agent, &view.bars, &view.barCount);
          const uint8_t inverted = WindowInverted(i) ? 1 : 0;
          for (CKvIndex *f = windows[i]; f; f = headOnly ? nullptr : f->next)
            if (f->HitTest(POINT{x, y}, plot, view, width, gap, windowRanges[i][0], windowRanges[i][1], inverted)) {
              f->selected = 1;
              changed = true;
              break;
            }
        }
      }
      const RECT plot{w.left + sL, w.top + 17, w.right - sR, w.bottom - 3};
      ClipCursorXY(plot.left, plot.top, plot.right, plot.bottom);
      // The anchor corner and the moving corner start equal. The band is armed even when a formula
      // was just selected; FormMouseUp decides from the distance whether it meant anything.
      rubberRect[0] = rubberRect[2] = x;
      rubberRect[1] = rubberRect[3] = y;
      rubberBand = 1;
      rubberShown = 0;
    }
  }
  if (changed) Repaint();
}

// ---- Mouse move --------------------------------------------------------------------------------

void TTechForm::FormMouseMove(TObject *sender, TShiftState, int x, int y) {
  // Windows delivers each leave or hover notice once per request, so tracking is asked for again
  // when either is no longer pending. The flags record what has been requested.
  if (!leaveTracking || !hoverTracking) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.hwndTrack = Handle();
    track.dwHoverTime = HOVER_DEFAULT;
    track.dwFlags = leaveTracking ? TME_HOVER : TME_HOVER | TME_LEAVE;
    leaveTracking = hoverTracking = 1;
    TrackMouseEvent(&track);
  }
  EToolTip *tip = MainFrameHost()->SharedToolTip();
  if (DrawGrid1->Visible()) {
    if (tipX != -1 && tip) tip->Hide();
    tipX = tipY = -1;
    return;
  }
  // Movements of up to three pixels leave the tip open, so a slightly unsteady hand does not close
  // it.
  if (tipX != -1 && (std::abs(x - tipX) > 3 || std::abs(y - tipY) > 3)) {
    if (tip) tip->Hide();
    tipX = tipY = -1;
  }
  mouseX = x;
  mouseY = y;
  const double pitch = KLinePitch(zoomLevel);
  if (splitDrag) {
    const TRect *clip = CursorClip();
    if (clip) {
      // The clip rectangle is in screen coordinates and the mouse position in client coordinates.
      // Both corners are converted before y is held between them.
      POINT a{clip->Left, clip->Top}, b{clip->Right, clip->Bottom};
      ::ScreenToClient(Handle(), &a);
      ::ScreenToClient(Handle(), &b);
      y = std::clamp(y, int(a.y), int(std::max(a.y, b.y)));
    }
    // The first call takes the line off at the old position and the last draws it at the new one,
    // so dragX and dragY may change just between the two.
    DrawDragLine(nullptr);
    dragX = x;
    dragY = y;
    DrawDragLine(nullptr);
    return;
  }
  if (axisDrag) {
    if (timeCount == 0) return;
    const int d = x - dragX;
    // A shift of less than one bar returns without touching dragX, so slow movements add up until
    // a whole bar is reached.
    if (std::abs(d) < pitch) return;
    // Dragging right gives a positive n and leads to older bars. With a pitch of 8, a shift of -20
    // pixels gives -2. The test above ensures that n is not 0.
    const int n = int(double(d) / pitch);
    // A firstBar of -1 means the view follows the newest bars. The first drag to the right pins it
    // at the present start, and later moves shift it from there.
    if (firstBar == -1) {
      const uint32_t s = AutoStart();
      if (n > 0 && s > 0) {
        firstBar = int32_t(s);
        // When no more bars are hidden on the left than the drag asks for, the series is loaded
        // again and the formulas recalculated. The pinned start is then checked against the new
        // count.
        if (s <= uint32_t(n)) {
          LoadSeries(false, false, 1);
          RecalcIndicators(nullptr, false);
        }
        if (firstBar != -1 && uint32_t(firstBar) >= timeCount) firstBar = -1;
        Repaint();
      }
    } else if (n > 0) {
      if (firstBar != 0) {
        firstBar = std::max(firstBar - n, 0);
        Repaint();
      }
    } else {
      const int64_t moved = int64_t(firstBar) - n;
      // On reaching the automatic start again the view goes back to following the newest bars. The
      // 64-bit sum cannot overflow on a large shift.
      firstBar = moved >= int64_t(AutoStart()) ? -1 : int32_t(moved);
      Repaint();
    }
    // dragX moves on by the pixels used, and the rest is kept: at a pitch of 8, a shift of 20
    // moves it by 16 and leaves 4. At a pitch of 0.3 a one-pixel shift gives an advance of 0, so
    // dragX jumps to x; otherwise the same pixel would be counted again.
    const int advance = int(n * pitch);
    dragX = advance ? dragX + advance : x;
    return;
  }
  if (rubberBand) {
    const TRect *clip = CursorClip();
    if (clip) {
      POINT a{clip->Left, clip->Top}, b{clip->Right, clip->Bottom};
      ::ScreenToClient(Handle(), &a);
      ::ScreenToClient(Handle(), &b);
      x = std::clamp(x, int(a.x), int(std::max(a.x, b.x)));
      y = std::clamp(y, int(a.y), int(std::max(a.y, b.y)));
    }
    HDC dc = GetDC(Handle());
    // Drawn once with the old corner to take the band off and once with the new corner to show it.
    DrawRubberBand(dc);
    rubberRect[2] = x;
    rubberRect[3] = y;
    DrawRubberBand(dc);
    ReleaseDC(Handle(), dc);
    return;
  }
  if (lineEditState != 0 && editLine < lineCount && lines[editLine]) {
    TLine *l = lines[editLine];
    // The object stays inside its plot: the point is held to the rectangle
    // the grab point allows.
    RECT r = l->map.rect;
    // When a whole line is moved, the allowed area shrinks by the distance from the grab point to
    // the outermost anchors. Grabbed at x = 100 with anchors from 80 to 150 in a plot from 0 to
    // 400, the mouse is held to 20 to 350, and no anchor leaves the plot.
    if (lineEditState == 2 && l->moveMode == kMoveWhole && l->anchorCount > 0) {
      const int t = l->type;
      const bool onePoint = t == 10 || t == 15 || t == 16 || t == 17 || (t >= 20 && t <= 27);
      if (onePoint) {
        const LINEPOINT &a = l->anchors[0];
        r.left += l->grabX - a.x;
        if (a.y < l->grabY) r.top += l->grabY - a.y;
        else r.bottom -= a.y - l->grabY;
      } else {
        int minX = l->anchors[0].x, maxX = minX, minY = l->anchors[0].y, maxY = minY;
        for (int k = 1; k < l->anchorCount; ++k) {
          minX = std::min(minX, int(l->anchors[k].x));
          maxX = std::max(maxX, int(l->anchors[k].x));
          minY = std::min(minY, int(l->anchors[k].y));
          maxY = std::max(maxY, int(l->anchors[k].y));
        }
        if (l->grabX < maxX) r.right -= maxX - l->grabX;
        if (l->grabX > minX) r.left += l->grabX - minX;
        if (l->grabY < maxY) r.bottom -= maxY - l->grabY;
        if (l->grabY > minY) r.top += l->grabY - minY;
      }
    }
    // If the shrunken area is turned inside out, its left or top edge is used for both bounds,
    // because clamp needs the lower one first.
    x = std::clamp(x, int(r.left), int(std::max(r.left, r.right)));
    y = std::clamp(y, int(r.top), int(std::max(r.top, r.bottom)));
    // EndLineDrag uses this confined point and not the raw release position, so the line ends
    // where it was last drawn.
    lineDragAt = POINT{x, y};
    HDC dc = GetDC(Handle());
    // The price and date labels follow the point being placed: taken off
    // before the object moves and drawn again at the point after it.
    DrawCrossLabels(true, dc);
    if (crossHair) DrawCrossLines(dc);
    dragX = x;
    dragY = y;
    const int t = l->type;
    if (t == 5 || t == 6 || t == 10 || t == 29) {
      if (l->state == kLinePlacing) {
        l->OnMouseMove(x, y, dc);
      } else {
        if (l->state == kLineMoving) {
          if (l->moveMode == kMoveWhole) {
            l->MoveBy(x, y);
          } else if (l->moveMode == kMoveAnchor && l->activePart < l->anchorCount) {
            LINEPOINT &a = l->anchors[l->activePart];
            a.mark = 2;
            a.x = x;
            a.y = y;
          }
        }
        // The levels of types 5, 6 and 29 are derived from the first two anchors and have to be
        // computed again after either has moved.
        if (l->anchorCount >= 2) {
          if (t == 5) l->ComputeGoldenLevels(l->anchors[0], l->anchors[1]);
          else if (t == 6) l->ComputePercentLevels(l->anchors[0], l->anchors[1]);
          else if (t == 29) l->ComputeComplexPercentLevels(l->anchors[0], l->anchors[1]);
        }
        // The device context is given back before the full redraw. The null value tells the code
        // at the end that the labels and cross lines need no separate drawing.
        ReleaseDC(Handle(), dc);
        dc = nullptr;
        UpdateScreen(true);
      }
    } else if (t >= 15 && t <= 23) {
      l->MoveBy(x, y);
      ReleaseDC(Handle(), dc);
      dc = nullptr;
      UpdateScreen(true);
    } else {
      l->OnMouseMove(x, y, dc);
    }
    if (dc) {
      DrawCrossLabels(false, dc);
      DrawCrossLines(dc);
      ReleaseDC(Handle(), dc);
    }
    return;
  }
  // Hover.
  if (sender) cursorMode = 0;
  const int sL = ScaleLeft(), sR = ScaleRight();
  if (y >= chartRect.bottom - 16 && y < chartRect.bottom && x >= chartRect.left + sL && x < chartRect.right - sR) {
    cursorMode = 7;
  } else {
    for (uint32_t k = 0; k < windowCount; ++k) {
      const RECT &w = windowRects[k];
      if (!Inside(w, x, y)) continue;
      // The same bands as in FormMouseDown, so the border cursor appears where a press would start
      // a border drag.
      const bool band = (k > 0 && y < w.top + 2) || (k + 1 < windowCount && y >= w.bottom - 1);
      if (band && x >= w.left + sL && x <= w.right - sR) cursorMode = 4;
      break;
    }
  }
  if (cursorMode == 0) {
    const int tool = MainFrameHost()->LineToolCode();
    if (MainFrameHost()->LinePalette() && tool != -1 && tool != kToolDelete) {
      cursorMode = 1;
    } else {
      // Lines passed before the first hit lose their handles, and the hit line gains them. The
      // screen is redrawn just when a handle state changes, not on every move.
      for (uint32_t k = 0; k < lineCount; ++k) {
        TLine *l = lines[k];
        if (!l) continue;
        const int hit = l->HitTest(POINT{x, y});
        if (hit == -1) {
          if (l->showHandles) {
            l->showHandles = 0;
            UpdateScreen(true);
          }
          continue;
        }
        if (!l->showHandles) {
          l->showHandles = 1;
          UpdateScreen(true);
        }
        // The cursor is 6 over a part other than the body, 3 over the body of a line being moved
        // and 2 over a resting one; the delete tool overrides these with 5.
        cursorMode = hit != int(kLineBody) ? 6 : (l->state == kLineMoving ? 3 : 2);
        if (tool == kToolDelete) cursorMode = 5;
        break;
      }
    }
  }
  HDC dc = GetDC(Handle());
  DrawLuoliAid(dc);
  if (timeCount > 0 && crossHair) {
    const uint32_t c = ColumnAt(x);
    // Past the last bar the cursor bar is -1. The legends are redrawn just when the bar changes,
    // so moving within one column leaves them alone.
    const int32_t bar = c < timeCount ? int32_t(c) : -1;
    if (bar != cursorBar) {
      cursorBar = bar;
      DrawLegends(dc, false);
    }
  }
  // A repeated message for the same point is skipped. Otherwise the old labels and lines come off
  // first, then the position changes, then they are drawn again.
  if (x != dragX || y != dragY) {
    DrawCrossLabels(true, dc);
    if (crossHair) DrawCrossLines(dc);
    dragX = x;
    dragY = y;
    DrawCrossLabels(false, dc);
    DrawCrossLines(dc);
    ReleaseDC(Handle(), dc);
    dc = nullptr;
    UpdateBarPanel();
  }
  if (!dc) dc = GetDC(Handle());
  DrawOverlayLink(dc);
  ReleaseDC(Handle(), dc);
}

// ---- Mouse up ----------------------------------------------------------------------------------

void TTechForm::ArmLineDrag(int x, int y) {
  lineDragArmed = true;
  // Both points start at the press, so a release without any movement in between counts as a
  // click.
  lineDragFrom = lineDragAt = POINT{x, y};
}

void TTechForm::DropGrabbedLine(int x, int y) {
  TLine *l = lines[editLine];
  HDC dc = GetDC(Handle());
  l->OnClick(x, y, dc);
  ReleaseDC(Handle(), dc);
  // If the object still wants input after this click, it stays held. Once placed it is saved, and
  // editLine moves past the last line, meaning none.
  if (l->state == kLinePlaced) {
    SaveLines();
    editLine = lineCount;
    lineEditState = 0;
  }
  cursorMode = 2;
  UpdateScreen(true);
}

bool TTechForm::EndLineDrag() {
  if (!lineDragArmed) return false;
  // Disarmed before any other test, so an early return cannot leave an old press armed for the
  // next release. A false result lets FormMouseUp go on with the other drags.
  lineDragArmed = false;
  if (lineEditState == 0 || editLine >= lineCount || !lines[editLine]) return false;
  // A release where the press was is a click: the next press goes on.
  if (std::abs(lineDragAt.x - lineDragFrom.x) <= 2 && std::abs(lineDragAt.y - lineDragFrom.y) <= 2) return false;
  const POINT p = lineDragAt;
  // A held line is put down here. The rest of the method handles a new line, for which the release
  // sets the next point.
  if (lineEditState == 2) {
    DropGrabbedLine(p.x, p.y);
    return true;
  }
  // The release sets the point the drag has drawn to.
  TLine *l = lines[editLine];
  HDC dc = GetDC(Handle());
  const int result = l->OnClick(p.x, p.y, dc);
  ReleaseDC(Handle(), dc);
  if (result == 0) {
    AbandonNewLine();
    return true;
  }
  // An object that needs more points is not placed yet; lineEditState stays 1 and the next press
  // continues it.
  if (l->state == kLinePlaced) NewLinePlaced();
  UpdateScreen(true);
  return true;
}

// A new text object whose text dialog was cancelled goes, and the tool with it.
void TTechForm::AbandonNewLine() {
  DeleteLineAt(editLine);
  cursorMode = 0;
  if (TLineToolBox *palette = MainFrameHost()->LinePalette()) palette->ReleaseToolButton();
  MainFrameHost()->SetLineToolCode(-1);
  lineEditState = 0;
  // Brings the keyboard focus back to the chart, provided its window already exists.
  if (HandleAllocated()) SetFocus();
}

// A new object has all its points: the tool is raised and the lines saved.
void TTechForm::NewLinePlaced() {
  if (TLineToolBox *palette = MainFrameHost()->LinePalette()) palette->ReleaseToolButton();
  MainFrameHost()->SetLineToolCode(-1);
  cursorMode = 0;
  SaveLines();
  editLine = lineCount;
  lineEditState = 0;
}

void TTechForm::FormMouseUp(TObject *, TMouseButton, TShiftState, int x, int y) {
  if (DrawGrid1->Visible()) return;
  if (EndLineDrag()) return;
  if (splitDrag) {
    // The cursor is set free first. The next call then takes the drag line off at its last
    // position, before the drag state is reset.
    ClipCursorToRect(nullptr);
    DrawDragLine(nullptr);
    const int k = splitDrag;
    // The same limits as at the press, worked out again because the release can carry a position
    // outside them.
    const int low = windowRects[k - 1].top + 32;
    const int high = std::max(low, int(windowRects[k].bottom - 32));
    y = std::clamp(y, low, high);
    // One shared edge moves, so what one window gains the other loses and the total height is
    // unchanged. RecordWindowHeights turns the result into shares for later layouts.
    windowRects[k - 1].bottom = y;
    windowRects[k].top = y;
    RecordWindowHeights();
    splitDrag = 0;
    dragX = dragY = -1;
    // The press took the cross-hair off but left Panel2 open; the open panel is the sign that it
    // has to come back.
    if (Panel2->Visible()) crossHair = 1;
    Repaint();
    return;
  }
  if (axisDrag) {
    // FormMouseMove has already shifted the chart, so the release just ends the drag and redraws.
    axisDrag = 0;
    dragX = dragY = -1;
    Repaint();
    return;
  }
  if (!rubberBand) return;
  ClipCursorToRect(nullptr);
  const double pitch = KLinePitch(zoomLevel);
  const int x0 = rubberRect[0];
  {
    // The end is held to the plot the band started in.
    const int sL = ScaleLeft(), sR = ScaleRight();
    x = std::clamp(x, int(chartRect.left + sL), int(std::max(chartRect.left + sL, chartRect.right - sR)));
  }
  // The width of the band in bars. At a pitch of 8, 40 pixels are 5 bars, enough to get past the
  // limit of 4 and bring up the menu.
  const double n = std::abs(x0 - x) / pitch;
  int choice = 0;
  if (rubberShown && n > 4) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, "区间放大 (&Z)");
    AppendMenuA(menu, MF_STRING, 2, "区间统计 (&S)");
    POINT p{rubberRect[2], rubberRect[3]};
    ::ClientToScreen(Handle(), &p);
    // The menu returns the chosen number directly, or 0 when it is dismissed; in that case the
    // last branch below redraws and the band disappears.
    choice = int(TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, Handle(), nullptr));
    DestroyMenu(menu);
  } else if (!rubberShown) {
    choice = 1;
  }
  if (choice == 1) {
    if (n > 4) {
      const int left = std::min(x0, x);
      const uint32_t F = FirstVisibleBar();
      // The first bar of the interval is worked out with the old zoom and old start, so it must
      // come before both change. With F = 100 and the left edge 80 pixels into the plot at a pitch
      // of 8, b is 110.
      const int64_t b = int64_t(F) + int64_t(double(left - chartRect.left - ScaleLeft()) / pitch);
      zoomLevel = ZoomForBars(PlotWidth(), n);
      // With -1 set, FirstVisibleBar gives the automatic start for the new zoom. The view is
      // pinned at b when b lies before that start; otherwise it keeps following the newest bars.
      firstBar = -1;
      if (b < int64_t(FirstVisibleBar())) firstBar = int32_t(std::max<int64_t>(b, 0));
      rubberBand = rubberShown = 0;
      DrawChart();
      Invalidate();
    } else if (rubberShown) {
      HDC dc = GetDC(Handle());
      // The band is too narrow to zoom, so drawing it once more removes it.
      DrawRubberBand(dc);
      ReleaseDC(Handle(), dc);
    }
  } else if (choice == 2) {
    HDC dc = GetDC(Handle());
    DrawRubberBand(dc);
    ReleaseDC(Handle(), dc);
    rubberBand = rubberShown = 0;
    if (timeCount > 0) {
      const uint32_t last = timeCount - 1;
      // The smaller x gives the first bar whichever way the band was drawn, and columns right of
      // the last bar are cut to it.
      const uint32_t a = std::min(ColumnAt(std::min(x0, x)), last), b = std::min(ColumnAt(std::max(x0, x)), last);
      OpenZoneStat(a, b);
      Invalidate();
    }
  } else {
    Invalidate();
  }
  rubberBand = 0;
  rubberShown = 0;
}

// ---- Interval statistics -------------------------------------------------------------------------

void TTechForm::NZoneStatClick(TObject *) {
  // With no bars there is no range to measure.
  if (timeCount == 0 || !barTimes) return;
  // The range runs to the newest loaded bar, which can lie right of the visible part when the view
  // has been moved back.
  OpenZoneStat(FirstVisibleBar(), timeCount - 1);
}

void TTechForm::OpenZoneStat(uint32_t first, uint32_t last) {
  if (ZoneStatOpen() || first >= timeCount || last >= timeCount) return;
  const int kind = stockInfo ? stockInfo->kind : 0;
  KLineZoneStatRequest request;
  request.owner = this;
  request.start = barTimes[first];
  request.end = barTimes[last];
  // The limits go to the dialog in local time. They are copies, and the axis and bars passed below
  // keep their market times.
  MarketTimeToLocal(&TimeZoneTable, m_attr.stock.market, kind, &request.start);
  MarketTimeToLocal(&TimeZoneTable, m_attr.stock.market, kind, &request.end);
  request.barCount = &barCount;
  request.bars = bars;
  // The dialog reads one time per bar: in spread analysis the time axis
  // holds both instruments' times, so it gets the bars' own.
  std::vector<uint32_t> ownTimes;
  if (SpreadAnalysis()) {
    // The vector is declared outside this branch because the request holds just a pointer to its
    // data, which has to last until the dialog returns.
    ownTimes.resize(barCount);
    for (uint32_t k = 0; k < barCount; ++k) ownTimes[k] = bars[k].time;
    request.times = ownTimes.data();
  } else {
    request.times = barTimes;
  }
  PeriodToAgentKind(m_attr.period, PeriodCount(), &request.kind, &request.count);
  request.stock = m_attr.stock;
  // The flag is raised for the length of the call, so the zone statistics cannot be opened again
  // from inside it or from another view.
  ZoneStatOpen() = true;
  if (KLineZoneStatDialog()) KLineZoneStatDialog()(request);
  ZoneStatOpen() = false;
  zoneStart = zoneEnd = nullptr;
  Repaint();
  UpdateBarPanel();
}

// ---- Double click ------------------------------------------------------------------------------

int TTechForm::DoubleClickAt(uint32_t point) {
  if (DrawGrid1->Visible() || timeCount == 0) return 0;
  // The position comes packed with x in the low half and y in the high half. The signed 16-bit
  // casts keep negative values: 0xFFFF reads as -1.
  const int x = int16_t(point & 0xFFFF), y = int16_t(point >> 16);
  const RECT &w0 = windowRects[0];
  if (y >= w0.bottom || y < w0.top) {
    if (!windowMaximised) {
      int j = -1;
      for (uint32_t k = 1; k < windowCount; ++k)
        if (windowRects[k].top <= y && y < windowRects[k].bottom) {
          j = int(k);
          break;
        }
      // The title and the time-axis strip hold no sub-window to maximise.
      if (j < 0) return 0;
      // The shares are saved for the next double click, which restores them. The chosen window
      // takes what the main window leaves: 0.6, 0.2, 0.2 becomes 0.6, 0, 0.4 for window 2.
      std::copy(std::begin(heights), std::end(heights), savedHeights);
      for (uint32_t k = 1; k < uint32_t(kKLineMaxWindows); ++k) heights[k] = 0;
      heights[j] = 1 - heights[0];
      windowMaximised = 1;
    } else {
      // Once a window is maximised, a double click anywhere above or below the main window
      // restores the old shares.
      std::copy(std::begin(savedHeights), std::end(savedHeights), heights);
      windowMaximised = 0;
    }
    RelayoutWindows();
    return 0;
  }
  const uint32_t c = ColumnAt(x);
  if (c < timeCount && y >= w0.top + 15 && y < w0.top + 23 && infoIndex && infoIndexCount) {
    // Three pixels on either side count as a hit. At a pitch of 8 that is no extra bar, at a pitch
    // of 0.5 it is 6 bars.
    const uint32_t o = uint32_t(3.0 / KLinePitch(zoomLevel));
    const uint32_t first = c > o ? c - o : 0, last = uint32_t(std::min<uint64_t>(uint64_t(c) + o, timeCount - 1));
    auto number = [](uint32_t t) { return PackedYear(t) * 10000 + PackedMonth(t) * 100 + PackedDay(t); };
    // The search starts on the day after the previous bar, so a marker dated on a day without
    // trading belongs to the next bar: one from Saturday is found at Monday's bar.
    const uint32_t from = first > 0 ? number(PackedNextDay(barTimes[first - 1] & kPackedDateMask))
                                    : number(barTimes[0]);
    const int marker = FindInfoMarker(infoIndex, infoIndexCount, from, number(barTimes[last]));
    if (marker >= 0) {
      TInfoLinkDlg *&dialog = MarkerDialog();
      if (!dialog) dialog = new TInfoLinkDlg(2, nullptr, marker, m_attr.stock);
      else dialog->ShowStock(2, marker, m_attr.stock);
      dialog->Show();
      dialog->SetFocus();
      return 0;
    }
  }
  HDC dc = GetDC(Handle());
  // A visible cross-hair is taken off before the state flips, because drawing it again is what
  // removes it.
  if (crossHair) DrawCrossLines(dc);
  crossHair = crossHair ? 0 : 1;
  Panel2->SetVisible(crossHair != 0);
  if (crossHair) {
    cursorBar = c < timeCount ? int32_t(c) : -1;
    // The drag position is set to the mouse before the first drawing, so the next mouse move takes
    // the lines off at the right place.
    dragX = mouseX;
    dragY = mouseY;
    DrawCrossLines(dc);
    ReleaseDC(Handle(), dc);
    UpdateBarPanel();
  } else {
    cursorBar = -1;
    DrawLegends(dc, false);
    ReleaseDC(Handle(), dc);
  }
  return 0;
}

// ---- The overlay label's menu ----------------------------------------------------------------------

void TTechForm::ShowOverlayMenu() {
  // Instruments get the menu numbers 1 to 20 and the two commands 100 and 101, so this limit must
  // stay below 100.
  constexpr int kRoom = 20;
  STKPTR entries[kRoom];
  int count = 0;
  HMENU menu = CreatePopupMenu();
  // Finds the overlay that shows an instrument. It decides the check mark while the menu is built
  // and, after the choice, whether to remove or add.
  auto holder = [this](STKPTR s) -> COverlappedStock * {
    for (COverlappedStock *n = overlays; n; n = n->next)
      if (n->stock.market == s.market && n->stock.stock == s.stock) return n;
    return nullptr;
  };
  auto add = [&](STKPTR s) {
    // The table has room for twenty instruments; the rest are not listed.
    if (count >= kRoom) return;
    const STKINFO *info = GetStockInfo(s);
    // An unknown instrument uses up no number, so entries and menu numbers stay in step.
    if (!info) return;
    char name[16] = {};
    // The buffer starts zeroed and at most 15 bytes are copied, so the name is terminated even if
    // the source field is full.
    std::memcpy(name, info->name, std::min(sizeof name - 1, sizeof info->name));
    entries[count] = s;
    AppendMenuA(menu, UINT(MF_STRING) | (holder(s) ? UINT(MF_CHECKED) : 0u), UINT(count + 1), name);
    ++count;
  };
  const STKINFO *shown = stockInfo;
  uint16_t market0 = 0;
  const STKINFO *hs300 = LookupStock("000300", &market0, 0);
  // A match in another market is discarded, because the code below treats the instrument as
  // belonging to market 0.
  if (market0 != 0) hs300 = nullptr;
  const bool indexFamily = (m_attr.stock.market == 3 && shown && shown->kind == 3) ||
                           (hs300 && m_attr.stock.market == 0 && m_attr.stock.stock == uint32_t(hs300->index));
  // For this family the menu lists hs300 and the kind 3 instruments of market 3 whether or not
  // they are overlaid, so one can be switched on directly. Other instruments see just their
  // present overlays.
  if (indexFamily) {
    if (hs300) add(STKPTR(0, 0, hs300->index));
    if (const TMarketData *m = MarketAt(3))
      for (uint32_t k = 0; int32_t(k) < m->m_loadedCount; ++k)
        if (m->m_stocks[k].kind == 3) add(STKPTR(3, 0, uint16_t(k)));
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  } else {
    for (COverlappedStock *n = overlays; n; n = n->next) add(n->stock);
    if (count) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuA(menu, MF_STRING, 100, "选择商品 (&S)");
  AppendMenuA(menu, UINT(MF_STRING) | (overlays ? 0u : UINT(MF_GRAYED)), 101, "取消叠加 (&C)");
  cursorMode = 0;
  SetCursor(cursors[0]);
  POINT p{overlayLinkRect.left, overlayLinkRect.bottom};
  ::ClientToScreen(Handle(), &p);
  const int id = int(TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, Handle(), nullptr));
  DestroyMenu(menu);
  // Choosing an instrument works as a switch: a shown one is removed, another is added. A
  // dismissed menu returns 0 and matches no branch.
  if (id >= 1 && id <= count) {
    const STKPTR s = entries[id - 1];
    if (COverlappedStock *n = holder(s)) {
      RemoveOverlayNode(n);
      Repaint();
    } else {
      AddOverlay(s, false, true);
    }
  } else if (id == 100) {
    N29Click();
  } else if (id == 101) {
    RemoveOverlays();
    Repaint();
    PostToFrame(WM_MF_REFRESH_SUBSCRIPTION);
  }
}
