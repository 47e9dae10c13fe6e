// Putting the K-line chart on the screen and what changes with the mouse:
// the cross-hair and its labels, the rubber band, the download progress, the
// title strip's quote line and overlay link, the window legends and the bar
// value panel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/drawline.h"
#include "charts/luoli.h"
#include "charts/multitrend.h"
#include "charts/techform.h"
#include "core/chartgfx.h"
#include "core/datetime.h"
#include "formula/kvindex.h"
#include "market/calendar.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "platform/gbk.h"
#include "platform/gdi.h"
#include "views/reportcolumns.h"
#include "views/viewdisplay.h"

using platform::GbkCopyCut;

namespace {

// The weights add up to 1000, so the sum is the background's brightness times 1000, and 127 or
// less counts as dark. A grey of 127 gives 127000 and is dark; a grey of 128 gives 128000 and is
// not.
bool DarkBackground() {
  const COLORREF bg = ViewColor(1);
  return 299 * GetRValue(bg) + 587 * GetGValue(bg) + 114 * GetBValue(bg) <= 127000;
}

SIZE TextSize(HDC dc, const std::string &text) {
  SIZE s{};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
  return s;
}

// A device context for the view's window when none is given.
class ViewDC {
 public:
  // A context handed in is used as it is and left alone at the end; one fetched here is kept in
  // own_ as well, which is how the destructor knows it must release it. Drawing methods can
  // therefore pass their own context on to each other.
  ViewDC(HWND window, HDC given) : window_(window), dc_(given) {
    if (!dc_) dc_ = own_ = GetDC(window);
  }
  ~ViewDC() {
    if (own_) ReleaseDC(window_, own_);
  }
  operator HDC() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HDC own_ = nullptr;
};

// An all-zero rectangle marks "nothing drawn here", so the cross-hair labels need no separate
// flag.
bool IsEmpty(const RECT &r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Sunday comes first, matching a weekday number of 0 for Sunday.
const char *const kWeekdays[7] = {"日", "一", "二", "三", "四", "五", "六"};

}  // namespace

// Without fromBuffer the window is just invalidated and painted later. With it the bitmap goes to
// the window at once, after a redraw of the chart if a rebuild is pending.
void TTechForm::UpdateScreen(bool fromBuffer) {
  if (!fromBuffer) {
    Invalidate();
    return;
  }
  if (!dib.m_hBitmap || !HandleAllocated()) return;
  if (PaintFlags & kPaintRebuild) {
    // Cleared before drawing, so a rebuild asked for while DrawChart runs is kept for the next
    // call.
    PaintFlags &= ~kPaintRebuild;
    DrawChart();
  }
  HDC dc = GetDC(Handle());
  ComposeTo(dc, true);
  ReleaseDC(Handle(), dc);
}

// Drawn with XOR: a second call with the same dragX and dragY takes the lines off again. Whoever
// moves the cross-hair must therefore call this at the old position before changing it, or the old
// lines stay on screen.
void TTechForm::DrawCrossLines(HDC given) {
  if (!crossHair || !PointInPlotSpan(dragX, dragY)) return;
  ViewDC dc(Handle(), given);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, ViewColor(16));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, chartRect.left + ScaleLeft(), dragY, nullptr);
  LineTo(dc, chartRect.right - ScaleRight(), dragY);
  MoveToEx(dc, dragX, chartRect.top + 17 + 1, nullptr);
  // LineTo leaves out its end point, so the line stops one row above chartRect.bottom - 16, where
  // the time label begins.
  LineTo(dc, dragX, chartRect.bottom - 16);
  SelectObject(dc, old);
  DeleteObject(pen);
  SetROP2(dc, oldRop);
}

bool TTechForm::MouseOverChart() {
  if (!HandleAllocated()) return false;
  // While the mouse is captured, as in a drag, it counts as over the chart even when the pointer
  // has left the window.
  if (GetCapture() == Handle()) return true;
  POINT p{};
  return GetCursorPos(&p) && WindowFromPoint(p) == Handle();
}

// Works in two modes that share crossLabels: drawing records where the value label [0] and the
// time label [1] went, and erasing puts the chart's bitmap back over those rectangles and empties
// them. Labels drawn at a new place without an erase first lose the record of the old ones.
void TTechForm::DrawCrossLabels(bool erase, HDC given) {
  if (timeCount == 0 || !barTimes) return;
  ViewDC dc(Handle(), given);
  if (erase) {
    if (IsEmpty(crossLabels[0]) && IsEmpty(crossLabels[1])) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ oldSource = SelectObject(source, dib.m_hBitmap);
    const RECT &p = crossLabels[0];
    if (!IsEmpty(p)) {
      const int w = p.right - p.left, h = p.bottom - p.top;
      HDC scratch = CreateCompatibleDC(dc);
      // The scratch bitmap reaches from the origin to the chart's far corner, so the label and the
      // user's lines keep their window coordinates in it. At least 1 by 1, as an empty chart would
      // ask for a bitmap without pixels.
      const int sw = std::max(int(chartRect.right), 1), sh = std::max(int(chartRect.bottom), 1);
      // Kept from one call to the next, since the labels follow the mouse, and made anew when the
      // chart's size has changed.
      if (!labelScratch_ || labelScratchWidth_ != sw || labelScratchHeight_ != sh) {
        if (labelScratch_) DeleteObject(labelScratch_);
        labelScratch_ = CreateCompatibleBitmap(dc, sw, sh);
        labelScratchWidth_ = sw;
        labelScratchHeight_ = sh;
      }
      HGDIOBJ oldScratch = SelectObject(scratch, labelScratch_);
      // The chart's patch and the drawn lines are put together off screen and copied in one step,
      // so the label's place does not flicker. The lines are drawn whole, but just the label's
      // rectangle is copied back.
      BitBlt(scratch, p.left, p.top, w, h, source, p.left, p.top, SRCCOPY);
      for (uint32_t i = 0; i < lineCount; ++i) {
        if (!lines[i]) continue;
        if (lines[i]->state == kLinePlaced) lines[i]->UpdateAndDraw(scratch, false);
        else lines[i]->Draw(scratch, false);
      }
      BitBlt(dc, p.left, p.top, w, h, scratch, p.left, p.top, SRCCOPY);
      // The bitmap has to be selected out before its context is deleted, because it lives on in
      // labelScratch_.
      SelectObject(scratch, oldScratch);
      DeleteDC(scratch);
    }
    const RECT &t = crossLabels[1];
    // The time label lies in the strip under the plot, so its patch comes straight from the bitmap
    // without the drawn lines.
    if (!IsEmpty(t)) BitBlt(dc, t.left, t.top, t.right - t.left, t.bottom - t.top, source, t.left, t.top, SRCCOPY);
    SelectObject(source, oldSource);
    DeleteDC(source);
    // Emptied so that a second erase returns at once instead of copying an old patch over newer
    // drawing.
    crossLabels[0] = crossLabels[1] = RECT{};
    return;
  }
  if (!PointInPlotSpan(dragX, dragY)) return;
  const bool dark = DarkBackground();
  const COLORREF blue = RGB(0, 97, 255);
  HBRUSH fill = CreateSolidBrush(dark ? blue : RGB(255, 255, 255));
  HBRUSH frame = CreateSolidBrush(dark ? RGB(255, 255, 255) : blue);
  HGDIOBJ oldFont = SelectObject(dc, crossLabelFont_.Get(10));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, dark ? RGB(255, 255, 255) : blue);
  auto box = [&](const RECT &r, const std::string &text) {
    FillRect(dc, &r, fill);
    FrameRect(dc, &r, frame);
    TextOutA(dc, r.left + 2, r.top + 2, text.c_str(), int(text.size()));
  };
  crossLabels[0] = crossLabels[1] = RECT{};
  for (uint32_t i = 0; i < windowCount; ++i) {
    const int T = windowRects[i].top, B = windowRects[i].bottom;
    // The values of a window start 17 rows below its top, under the legend. A pointer in the
    // legend rows gets no value label. Passing this test also means B is greater than T + 17, so
    // span is at least 1 and the division below holds.
    if (!(T + 17 <= dragY && dragY < B)) continue;
    const double lo = windowRanges[i][0], hi = windowRanges[i][1];
    const int span = B - T - 17;
    // Turns a row back into a value on the window's linear scale. With T 100, B 317 and a range of
    // 10 to 20, span is 200; row 167 gives 10 + 10 * 150 / 200 = 17.5, or 12.5 when the window is
    // inverted and values grow downwards.
    double v = WindowInverted(int(i)) ? lo + (hi - lo) * (dragY - T - 17) / span : lo + (hi - lo) * (B - dragY) / span;
    int decimals = stockInfo ? stockInfo->decimals : 2;
    // The range of the price window is kept in unconverted prices, so the conversion is applied to
    // the read-out alone.
    if (i == 0 && ConvertedPrices) {
      v *= PriceMultiplier;
      decimals = ConvertedDecimals;
    }
    char format[16], text[64];
    // Two steps: the first prints the decimals into a format, so 2 gives "%.2f", and the second
    // prints the value with it.
    std::snprintf(format, sizeof format, "%%.%uf", unsigned(std::max(decimals, 0)));
    std::snprintf(text, sizeof text, format, v);
    const SIZE s = TextSize(dc, text);
    // The label sits at the right scale and changes to the left side once the vertical line would
    // reach it.
    int x = windowRects[i].right - ScaleRight() - s.cx - 4;
    if (dragX >= x) x = windowRects[i].left + ScaleLeft();
    // The box ends just above the horizontal line. The lines are XORed, so a label painted over
    // them would spoil their later removal; keep this gap when moving the label.
    crossLabels[0] = RECT{x, dragY - s.cy - 4, x + s.cx + 4, dragY};
    box(crossLabels[0], text);
    break;
  }
  int32_t bar = cursorBar;
  // No bar has been picked, so the column under the mouse is used. With bar 100 the first visible,
  // a pitch of 8 and the mouse 43 pixels into the plot, 43 / 8 cuts to 5 and the bar is 105.
  if (bar == -1) {
    const int64_t c = int64_t(FirstVisibleBar()) +
                      int64_t(double(mouseX - chartRect.left - ScaleLeft()) / KLinePitch(zoomLevel));
    bar = PointInPlotSpan(mouseX, mouseY) && c >= 0 && c < int64_t(timeCount) ? int32_t(c) : -1;
  }
  if (bar >= 0 && uint32_t(bar) < timeCount) {
    uint32_t t = barTimes[bar];
    char text[64];
    const int p = m_attr.period;
    if (p == 0 || KLineDayPeriod(p)) {
      std::snprintf(text, sizeof text, "%u-%02u-%02u(%s)", PackedYear(t), PackedMonth(t), PackedDay(t),
                    kWeekdays[PackedWeekday(t) % 7]);
    } else {
      // Changes t, which is a copy; barTimes itself must stay in market time because bars are
      // looked up by it.
      MarketTimeToLocal(&TimeZoneTable, m_attr.stock.market, stockInfo ? stockInfo->kind : 0, &t);
      std::snprintf(text, sizeof text, "%02u-%02u %02u:%02u", PackedMonth(t), PackedDay(t), PackedHour(t),
                    PackedMinute(t));
    }
    const SIZE s = TextSize(dc, text);
    // The label starts at the vertical line and is pushed left near the right scale, so it ends
    // before it.
    const int x = std::min(dragX, int(chartRect.right - ScaleRight() - s.cx - 4));
    crossLabels[1] = RECT{x, chartRect.bottom - 16, x + s.cx + 4, chartRect.bottom - 16 + s.cy + 4};
    box(crossLabels[1], text);
  }
  SelectObject(dc, oldFont);
  DeleteObject(fill);
  DeleteObject(frame);
}

// XOR again: a second call with an unchanged rubberRect removes the band. The rectangle holds two
// opposite corners in any order, so a drag may run in any direction. A band without width or
// height returns early and leaves rubberShown as it was.
void TTechForm::DrawRubberBand(HDC given) {
  if (!rubberBand) return;
  const int x0 = rubberRect[0], y0 = rubberRect[1], x1 = rubberRect[2], y1 = rubberRect[3];
  if (x0 == x1 || y0 == y1) return;
  ViewDC dc(Handle(), given);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  // One closed run of lines: each LineTo leaves out its end point, so every corner is drawn once.
  // Four separate lines that shared corners would XOR those pixels twice and leave holes.
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y0);
  LineTo(dc, x1, y1);
  LineTo(dc, x0, y1);
  LineTo(dc, x0, y0);
  SelectObject(dc, old);
  DeleteObject(pen);
  SetROP2(dc, oldRop);
  rubberShown = 1;
}

// 100 means the download is finished. It is stored but nothing is drawn for it, so the last bar
// stays in the title strip until something else repaints it.
void TTechForm::SetLoadPercent(uint32_t percent) {
  if (percent == loadPercent) return;
  loadPercent = percent;
  if (percent != 100 && HandleAllocated()) DrawLoadProgress(nullptr);
}

void TTechForm::DrawLoadProgress(HDC given) {
  if (loadPercent == 100 || chartRect.right - chartRect.left < 4) return;
  ViewDC dc(Handle(), given);
  const uint32_t percent = std::min<uint32_t>(loadPercent, 100);
  // The bar grows with the percentage over the title strip: 25 percent of an 800 pixel chart is
  // 200 pixels. The product is taken in 64 bits.
  RECT bar{chartRect.left, chartRect.top,
           chartRect.left + int((chartRect.right - chartRect.left) * int64_t(percent) / 100),
           chartRect.top + kKLineTitleHeight};
  HBRUSH brush = CreateSolidBrush(ViewColor(33));
  FillRect(dc, &bar, brush);
  DeleteObject(brush);
  HFONT font = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ViewColor(1));
  char text[16];
  std::snprintf(text, sizeof text, "%u%%", percent);
  TextOutA(dc, chartRect.left + 2, chartRect.top + 3, text, int(std::strlen(text)));
  SelectObject(dc, old);
  DeleteObject(font);
}

// Writes the live quote to the right of the title once loading is over and while Panel1 is hidden.
// It also settles how much room is left for the overlay link, so the link is handled at its end.
void TTechForm::DrawQuoteLine(HDC given) {
  if (loadPercent != 100 || Panel1->Visible() || !stockInfo) return;
  const TMarketData *m = MarketAt(m_attr.stock.market);
  // The stock number is checked against the loaded count before it is used as an index; a market
  // still without quotes draws nothing.
  if (!m || !m->m_quotes || m_attr.stock.stock >= m->m_loadedCount) return;
  const REALQUOTE &q = m->m_quotes[m_attr.stock.stock];
  ViewDC dc(Handle(), given);
  const int x0 = chartRect.left + 180;
  RECT strip{x0, 3, ClientWidth() - 1, 18};
  HBRUSH brush = CreateSolidBrush(ViewColor(1));
  FillRect(dc, &strip, brush);
  DeleteObject(brush);
  HFONT font = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const double div = double(stockInfo->PriceDivisor());
  const int d = stockInfo->decimals;
  int x = x0;
  auto put = [&](const std::string &text, COLORREF colour, int gap) {
    SetTextColor(dc, colour);
    TextOutA(dc, x, 3, text.c_str(), int(text.size()));
    x += TextSize(dc, text).cx + gap;
  };
  auto price = [&](uint32_t v) {
    // A price of zero means there is none yet.
    if (!v) return std::string("---");
    char f[16], t[48];
    std::snprintf(f, sizeof f, "%%.%df", d);
    std::snprintf(t, sizeof t, f, v / div);
    return std::string(t);
  };
  auto colour = [&](uint32_t v) { return ViewColor(PriceColorIndex(int32_t(v), int32_t(q.prevClose)) + 1); };
  // The time is packed as hour, minute and second, with six bits each for the last two. 38799 is 9
  // * 4096 + 30 * 64 + 15, that is 09:30:15. The hour alone is then shifted to the local zone.
  int hour = int((q.time >> 12) & 0x1F);
  ShiftHourByZone(&TimeZoneTable, m_attr.stock.market, stockInfo->kind, &hour);
  char head[64];
  std::snprintf(head, sizeof head, "[%02d:%02d:%02d] 最新:", hour, int((q.time >> 6) & 0x3F), int(q.time & 0x3F));
  put(head, ViewColor(30), 0);
  std::string last = "---";
  // Both prices are needed: the previous close is the divisor of the percentage.
  if (q.last && q.prevClose) {
    char f[32], t[64];
    // With two decimals this becomes "%.2f %+.2f%%". A last price of 10.50 against 10.00 then
    // reads "10.50 +5.00%".
    std::snprintf(f, sizeof f, "%%.%df %%+.2f%%%%", d);
    std::snprintf(t, sizeof t, f, q.last / div, (double(q.last) - q.prevClose) * 100.0 / q.prevClose);
    last = t;
  }
  put(last, colour(q.last), 8);
  put("今开:", ViewColor(30), 0);
  put(price(q.open), colour(q.open), 8);
  put("最高:", ViewColor(30), 0);
  put(price(q.high), colour(q.high), 8);
  put("最低:", ViewColor(30), 0);
  put(price(q.low), colour(q.low), 8);
  // For market type 2 the same field is labelled as the previous settlement instead of the
  // previous close.
  put(m->m_info.type == 2 ? "昨结:" : "昨收:", ViewColor(30), 0);
  put(price(q.prevClose), ViewColor(20), 0);
  SelectObject(dc, old);
  DeleteObject(font);
  // The width beyond the first 180 pixels; DrawOverlayLink adds the 180 back. It must be set
  // before that call, which reads it to see whether the link fits.
  titleWidth = x - chartRect.left - 180;
  // The strip's fill has wiped the link. It is given up if the quote text now reaches past where
  // it stood, and drawn again otherwise.
  if (overlayLinkRect.left < x) overlayLinkRect = RECT{};
  else DrawOverlayLink(dc);
}

// overlayLinkRect is both the link's place and its mouse area, so it is emptied on each path that
// does not draw the link.
void TTechForm::DrawOverlayLink(HDC given) {
  if (SpreadAnalysis()) {
    overlayLinkRect = RECT{};
    return;
  }
  const bool panelShown = Panel1->Visible() && !(m_attr.displayFlags & 4);
  const int edge = chartRect.right - (panelShown ? 165 : 185);
  // With a chart from 0 to 1000 and no panel the link starts at 815. A titleWidth of 640 ends the
  // text at 820, so the link is left out.
  if (chartRect.left + titleWidth + 180 > edge) {
    overlayLinkRect = RECT{};
    return;
  }
  ViewDC dc(Handle(), given);
  VIEWFONTDEF entry = ViewFont(16);
  entry.style |= 4;
  HFONT font = CreateViewFont(entry, 0, false);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // Tested against the rectangle of the previous drawing, as the new one is known only after the
  // text is measured. A link that was hidden before is drawn without the hover colour.
  const bool hover = mouseX >= overlayLinkRect.left && mouseX < overlayLinkRect.right &&
                     mouseY >= overlayLinkRect.top && mouseY < overlayLinkRect.bottom;
  SetTextColor(dc, hover ? RGB(255, 150, 63) : DarkBackground() ? RGB(127, 191, 255) : RGB(11, 95, 135));
  const std::string text = "商品叠加";
  TextOutA(dc, edge, 3, text.c_str(), int(text.size()));
  const SIZE s = TextSize(dc, text);
  overlayLinkRect = RECT{edge, 3, edge + s.cx, 3 + s.cy};
  SelectObject(dc, old);
  DeleteObject(font);
}

// A legend value's decimals: the converted ones for converted prices, the
// statement's PRECIS when it gives one, else the instrument's in the price
// window and what the value needs (at most the default four) elsewhere.
int TTechForm::LegendDecimals(int window, const CKvIndexVariable &line, double value) const {
  // The order matters: converted prices win even over a statement's own precision, and the
  // instrument's decimals count just in the price window.
  if (window == 0 && ConvertedPrices) return ConvertedDecimals;
  if (line.flags & kVariableHasPrecision) return line.precision;
  if (window == 0 && stockInfo) return stockInfo->decimals;
  return std::min(DecimalsNeeded(value), line.precision);
}

namespace {

// One piece of a legend line at x in the colour; a piece that would start
// past the box's right edge is not drawn. Returns where the next starts.
int PutLegendText(HDC dc, const RECT &box, int x, const std::string &text, COLORREF colour) {
  // A piece that starts inside the box is written in full, even if it ends beyond it; the pieces
  // after it then return here.
  if (x >= box.right) return x;
  SetTextColor(dc, colour);
  TextOutA(dc, x, box.top, text.c_str(), int(text.size()));
  return x + TextSize(dc, text).cx;
}

}  // namespace

// Fills one window's legend from left to right, with x as the running position. A spread, overlays
// and plain statements each have their own layout, tried in that order. Here bar is an index into
// bars, or -1 for none. The rectangles left in labelRect and legendRect record where each entry
// was written.
void TTechForm::LegendOfWindow(HDC dc, int i, int bar, const RECT &box) {
  int x = box.left;
  auto put = [&](const std::string &text, COLORREF colour) { x = PutLegendText(dc, box, x, text, colour); };
  const double factor = i == 0 && ConvertedPrices ? PriceMultiplier : 1.0;
  auto title = [&](CKvIndex *f) {
    std::string t = f->name;
    if (f->paramCount) {
      t += "(";
      for (uint32_t k = 0; k < f->paramCount && k < 16; ++k) {
        char v[32];
        std::snprintf(v, sizeof v, "%.0f,", f->params[k].value);
        t += v;
      }
      // Each parameter is written with a comma behind it and the last comma becomes the bracket:
      // "(5,10,20," turns into "(5,10,20)". This relies on at least one parameter having been
      // written.
      t.back() = ')';
    }
    return t;
  };
  if (i == 0 && SpreadAnalysis()) {
    LegendOfSpread(dc, box);
    return;
  }
  if (i == 0 && overlays && !SpreadAnalysis()) {
    // With overlays the first statement gives its title without values, to leave the room to the
    // overlaid instruments.
    if (CKvIndex *f = windows[0]) put(title(f), ViewColor(13));
    put("  叠加 ", ViewColor(13));
    for (COverlappedStock *n = overlays; n; n = n->next) {
      const int start = x;
      char name[16] = {};
      if (n->info) GbkCopyCut(n->info->name, sizeof n->info->name, name, sizeof name);
      COLORREF colour = ViewColor(13);
      // The name takes the colour of the overlay's first variable, so it can be matched with its
      // drawing.
      if (n->indicator && !n->indicator->variables.empty() && n->indicator->variables[0])
        colour = n->indicator->variables[0]->Color();
      put(name, colour);
      x += 2;
      put("价差:", ViewColor(13));
      x += 2;
      const int32_t at = crossHair ? bar : int32_t(timeCount) - 1;
      std::string diff = "---";
      const CDataAgent *a = DataAgentAt(n->agent);
      if (at >= 0 && uint32_t(at) < timeCount && a && a->Bars() && stockInfo && n->info) {
        // The two instruments may have different bars, so each history is searched for the same
        // time. If either has no bar then, the dashes stay.
        const int mine = FindBarByTime(bars, int(barCount), barTimes[at]);
        const int theirs = FindBarByTime(a->Bars(), a->itemCount, barTimes[at]);
        if (mine >= 0 && theirs >= 0) {
          // Each close is divided by its own divisor before the subtraction, as the two may store
          // prices at different scales: 1050 / 100 less 9800 / 1000 is 0.70.
          const double d = double(bars[mine].close) / stockInfo->PriceDivisor() -
                           double(a->Bars()[theirs].close) / n->info->PriceDivisor();
          char f[16], t[48];
          std::snprintf(f, sizeof f, "%%.%df", int(stockInfo->decimals));
          std::snprintf(t, sizeof t, f, d);
          diff = t;
          put(diff, d > 0 ? ViewColor(21) : ViewColor(19));
          // Emptied to show that the difference has been written; what is left for the test below
          // is the "---".
          diff.clear();
        }
      }
      if (!diff.empty()) put(diff, ViewColor(19));
      n->labelRect = RECT{start, box.top, x, box.bottom};
      x += 6;
    }
    return;
  }
  for (CKvIndex *f = windows[i]; f; f = f->next) {
    if (i == 0 && SpreadAnalysis() && f == windows[0]) continue;
    if (x >= box.right) {
      // A statement without room must not keep the rectangle of an earlier drawing, where another
      // legend now stands.
      f->legendRect = RECT{};
      continue;
    }
    const int start = x;
    if (!KLineLegendHasParamName(*f)) {
      put(title(f), ViewColor(13));
      x += 5;
    }
    for (const auto &v : f->variables) {
      if (!v || !(v->flags & kVariableOutput) || x >= box.right) continue;
      // The comparison is "greater than", so kStyleInternal itself passes and gets a value, in its
      // own colour further down.
      if (v->style == kStyleKStick || v->style == kStyleBarStick || v->style == kStyleTowerStick ||
          v->style == kStylePointFigure || v->style > kStyleInternal)
        continue;
      if ((v->flags & kVariableColorSlot) && v->colorSlot == IndexColorTable()) continue;
      // Stays 0 when there is no bar or the statement has not been calculated that far, so the
      // legend then shows a zero.
      double value = 0;
      if (bar >= 0 && uint32_t(bar) < f->calcCount) value = v->GetValue(uint32_t(bar)) * factor;
      const int decimals = LegendDecimals(i, *v, value);
      char format[32], text[96];
      if (v->name[0]) {
        // With two decimals this gives "%s:%.2f ", and the space at its end separates the values.
        // The clamp keeps a negative or very large precision out of the format.
        std::snprintf(format, sizeof format, "%%s:%%.%if ", std::clamp(decimals, 0, 10));
        std::snprintf(text, sizeof text, format, KLineLegendName(*f, v->name).c_str(), value);
      } else {
        std::snprintf(format, sizeof format, "%%.%if ", std::clamp(decimals, 0, 10));
        std::snprintf(text, sizeof text, format, value);
      }
      const bool own = v->style == kStyleLine || v->style == kStyleCircleDot || v->style == kStyleInternal;
      put(text, own ? v->Color() : ViewColor(13));
    }
    f->legendRect = RECT{start, box.top, x, box.bottom};
    x += 4;
  }
}

// The overlay is used without a null test, so this may be called just while a spread with its
// partner is set up. The values of windows[0] are read by the partner's bar numbers, not by those
// of the main instrument.
void TTechForm::LegendOfSpread(HDC dc, const RECT &box) {
  COverlappedStock *partner = overlays;
  CKvIndex *f = windows[0];
  int x = box.left;
  auto put = [&](const std::string &text, COLORREF colour) { x = PutLegendText(dc, box, x, text, colour); };
  auto nameOf = [](const STKINFO *info) {
    char name[sizeof info->name + 1] = {};
    if (info) GbkCopyCut(info->name, sizeof info->name, name, sizeof name);
    return std::string(name);
  };
  static const char *const kItems[4] = {"开盘价", "最高价", "最低价", "收盘价"};
  // 0 is a ratio and is titled with "/"; the other modes are a difference, titled with "-". Mode 2
  // adds the ratio as a second value.
  const uint8_t mode = partner->ownScale;
  const std::string mine = nameOf(stockInfo), theirs = nameOf(partner->info);
  const int start = x;
  put(std::string(f ? f->name : "") + "(" + kItems[std::clamp(partner->spreadItem, 0, 3)] + ") " + mine +
          (mode == 0 ? "/" : "-") + theirs,
      ViewColor(13));
  partner->labelRect = RECT{start, box.top, x, box.bottom};
  x += 10;
  if (!f) return;
  // The spread's bar at the legend column: the partner's bar of that time.
  int32_t position = cursorBar;
  if (position == -1 || uint32_t(position) >= timeCount) position = int32_t(timeCount) - 1;
  const CDataAgent *a = DataAgentAt(partner->agent);
  const int bar = position >= 0 && barTimes && a && a->Bars()
                      ? FindBarByTime(a->Bars(), std::max(a->itemCount, 0), barTimes[position])
                      : -1;
  // A ratio may show up to four decimals, a difference as many as the finer of the two instruments
  // has.
  const int most = mode == 0 ? 4
                             : std::max(stockInfo ? int(stockInfo->decimals) : 0,
                                        partner->info ? int(partner->info->decimals) : 0);
  // A missing variable or bar gives 0 in the title's colour, so the legend keeps its form.
  auto value = [&](uint32_t k, COLORREF *colour) {
    const CKvIndexVariable *out = k < f->VariableCount() ? f->GetVariable(k) : nullptr;
    if (colour) *colour = out ? out->Color() : ViewColor(13);
    return out && bar >= 0 && uint32_t(bar) < f->calcCount ? out->GetValue(uint32_t(bar)) : 0.0;
  };
  auto text = [&](double v) {
    const int d = std::clamp(std::min(DecimalsNeeded(v), most), 0, 4);
    char format[16], out[64];
    std::snprintf(format, sizeof format, "%%.%if", d);
    std::snprintf(out, sizeof out, format, v);
    return std::string(out);
  };
  COLORREF colour = 0;
  const double first = value(0, &colour);
  put(text(first), colour);
  if (mode != 2) return;
  x += 10;
  put(mine + "/" + theirs, ViewColor(13));
  // The ratio line is drawn on the difference's scale: mapped back.
  const double second = value(1, &colour);
  const double span = spreadScale[1] - spreadScale[0];
  // If the difference runs from 0 to 10 and the ratio from 1 to 2, a stored 2.5 lies a quarter of
  // the way up and reads 1.25. A scale without height cannot be mapped back, and the stored value
  // is shown.
  const double ratio = span != 0 ? spreadScale[2] + (second - spreadScale[0]) / span * (spreadScale[3] - spreadScale[2])
                                 : second;
  put(text(ratio), colour);
}

// Repaints the legends of all windows for the bar under the cursor. With eraseCross the cross-hair
// is taken off first and put back last; otherwise the fills would cover part of the XORed lines
// and the next removal would leave marks.
void TTechForm::DrawLegends(HDC given, bool eraseCross) {
  ViewDC dc(Handle(), given);
  if (eraseCross) {
    DrawCrossLabels(true, dc);
    DrawCrossLines(dc);
  }
  // The legend bar: the cursor bar, else the last one. With no time axis
  // no bar is read.
  int32_t position = cursorBar;
  if (position == -1 || uint32_t(position) >= timeCount) position = int32_t(timeCount) - 1;
  // cursorBar counts along the time axis, which need not match the bars one for one, so the bar is
  // found by its time. -1 means there is no bar at that time.
  const int bar = position >= 0 && barTimes ? FindBarByTime(bars, int(barCount), barTimes[position]) : -1;
  HGDIOBJ old = SelectObject(dc, legendFont_.Get(10));
  SetBkMode(dc, TRANSPARENT);
  HBRUSH back = CreateSolidBrush(ViewColor(1));
  for (uint32_t i = 0; i < windowCount; ++i) {
    const RECT box = LegendBox(i);
    // Filled first because the new text may be shorter than the old.
    FillRect(dc, &box, back);
    LegendOfWindow(dc, int(i), bar, box);
  }
  DeleteObject(back);
  SelectObject(dc, old);
  if (eraseCross) {
    DrawCrossLabels(false, dc);
    DrawCrossLines(dc);
  }
}

// Fourteen rows that end where the window's values begin, 17 below its top. DrawQuoteChange
// repaints by these same boxes, so the legend must stay inside them.
RECT TTechForm::LegendBox(uint32_t i) const {
  const RECT &w = windowRects[i];
  return RECT{w.left + ScaleLeft() + 2, w.top + 3, w.right - ScaleRight() - 1, w.top + 17};
}

void TTechForm::DrawLuoliAid(HDC given) {
  if (!luoliShown || barCount == 0 || !barTimes) return;
  const uint32_t at = cursorBar >= 0 && uint32_t(cursorBar) < timeCount ? uint32_t(cursorBar) : std::min(barCount, timeCount) - 1;
  const uint32_t t = barTimes[at];
  ViewDC dc(Handle(), given);
  RECT covered{};
  // The date goes in as one decimal number: 15 March 2024 becomes 20240315.
  DrawLuoliTable(&covered, dc, windowRects[0].left + ScaleLeft(), windowRects[0].top + 17,
                 double(PackedYear(t) * 10000 + PackedMonth(t) * 100 + PackedDay(t)));
}

// The horizontal line shown while a window border is dragged. It is XORed like the cross-hair, so
// a second call at the same dragY removes it. A -1 in either coordinate means there is no position
// yet.
void TTechForm::DrawDragLine(HDC given) {
  if (!splitDrag || dragX == -1 || dragY == -1) return;
  ViewDC dc(Handle(), given);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, ViewColor(16));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, chartRect.left + ScaleLeft(), dragY, nullptr);
  LineTo(dc, chartRect.right - ScaleRight(), dragY);
  SelectObject(dc, old);
  DeleteObject(pen);
  SetROP2(dc, oldRop);
}

// Labels 11 to 20 are the values, 9 and 10 are captions that depend on the market. Nothing is done
// while the panel is hidden, so it has to be called again once the panel is shown.
void TTechForm::UpdateBarPanel() {
  if (!Panel2->Visible()) return;
  const TMarketData *m = MarketAt(m_attr.stock.market);
  const int type = m ? m->m_info.type : 0;
  PanelLabels[9]->SetCaption(type == 2 || type == 7 ? "持    仓" : type == 8 ? "订 货 量" : "成交金额");
  // The settlement row belongs to market type 2 with period 8. Otherwise its two labels are hidden
  // and the panel is cut off at the top of label 10.
  const bool settle = type == 2 && m_attr.period == 8;
  PanelLabels[10]->SetVisible(settle);
  PanelLabels[20]->SetVisible(settle);
  Panel2->SetHeight(settle ? PanelLabels[20]->Top() + PanelLabels[20]->Height() + 3 : PanelLabels[10]->Top() + 1);
  const int b = cursorBar >= 0 && uint32_t(cursorBar) < timeCount && barTimes
                    ? FindBarByTime(bars, int(barCount), barTimes[cursorBar])
                    : -1;
  if (b < 0 || !stockInfo) {
    for (int k = 11; k <= 20; ++k) PanelLabels[k]->SetCaption("------");
    return;
  }
  const KLINEBAR &k = bars[b];
  const double div = double(stockInfo->PriceDivisor());
  // Stays 0 for the first bar, where the percentage is then given as 0 rather than divided by it.
  // Market types 2 and 8 with period 8 compare with the last settlement if there is one, else with
  // the last close.
  double previous = 0;
  if (b > 0)
    previous = (type == 2 || type == 8) && m_attr.period == 8 && bars[b - 1].settlement ? bars[b - 1].settlement
                                                                                         : bars[b - 1].close;
  double change = double(k.close) - previous;
  double percent = previous ? change * 100.0 / previous : 0.0;
  // Today's daily bar: the change is the live quote's, against its own
  // previous close or settlement.
  if (m_attr.period == 8 && (k.time & kPackedDateMask) == TrendTradingDate(m_attr.stock) && m->m_quotes &&
      m_attr.stock.stock < m->m_loadedCount) {
    const REALQUOTE &q = m->m_quotes[m_attr.stock.stock];
    // Without both prices the figures from the bars stand. The change and its percentage are
    // replaced here, while previous stays and still decides the colours of the prices below.
    if (q.last && q.prevClose) {
      change = double(q.last) - double(q.prevClose);
      percent = change * 100.0 / double(q.prevClose);
    }
  }
  const double f = ConvertedPrices ? PriceMultiplier : 1.0;
  const int d = ConvertedPrices ? ConvertedDecimals : stockInfo->decimals;
  // Takes a raw price or a difference of two: 105 with a divisor of 100, two decimals and the sign
  // gives "+1.05".
  auto price = [&](double v, bool sign) {
    char format[16], text[48];
    std::snprintf(format, sizeof format, sign ? "%%+.%df" : "%%.%df", d);
    std::snprintf(text, sizeof text, format, v / div * f);
    return std::string(text);
  };
  auto show = [&](int label, const std::string &text, COLORREF colour) {
    PanelLabels[label]->Font()->SetColor(TColor(colour));
    PanelLabels[label]->SetCaption(text.c_str());
  };
  // previous may come from a settlement, so both sides are rounded to whole raw prices before they
  // are compared.
  auto against = [&](double v) {
    return ViewColor(PriceColorIndex(int32_t(std::lround(v)), int32_t(std::lround(previous))) + 1);
  };
  const COLORREF changeColour = ViewColor(change > 0 ? 21 : change < 0 ? 19 : 20);
  char text[64];
  const uint32_t t = k.time;
  if (KLineDayPeriod(m_attr.period)) std::snprintf(text, sizeof text, "%04u%02u%02u", PackedYear(t), PackedMonth(t), PackedDay(t));
  else {
    uint32_t l = t;
    // Works on a copy, since k.time is the bar's key in market time.
    MarketTimeToLocal(&TimeZoneTable, m_attr.stock.market, stockInfo->kind, &l);
    std::snprintf(text, sizeof text, "%02u%02u%02u%02u", PackedMonth(l), PackedDay(l), PackedHour(l), PackedMinute(l));
  }
  PanelLabels[11]->SetCaption(text);
  show(12, price(change, true), changeColour);
  std::snprintf(text, sizeof text, "%+.2f%%", percent);
  show(13, text, changeColour);
  show(14, price(k.close, false), against(k.close));
  show(15, price(k.open, false), against(k.open));
  show(16, price(k.high, false), against(k.high));
  show(17, price(k.low, false), against(k.low));
  std::snprintf(text, sizeof text, "%.0f", double(k.volume));
  show(18, text, ViewColor(33));
  const double amount = k.amount;
  // For these markets the field is a count, as the caption set above says, so it is printed
  // without a unit. Other amounts are shortened by size: 123456789 becomes 1.23亿.
  if (type == 2 || type == 7 || type == 8) std::snprintf(text, sizeof text, "%.0f", amount);
  else if (amount >= 1e12) std::snprintf(text, sizeof text, "%.2f万亿", amount / 1e12);
  else if (amount >= 1e8) std::snprintf(text, sizeof text, "%.2f亿", amount / 1e8);
  else if (amount >= 1e4) std::snprintf(text, sizeof text, "%.2f万", amount / 1e4);
  else std::snprintf(text, sizeof text, "%8.2f", amount);
  show(19, text, ViewColor(33));
  if (type == 2) show(20, price(k.settlement, false), against(k.settlement));
  else PanelLabels[20]->SetCaption("------");
}

// ---- A quote's bar -----------------------------------------------------------------------------

bool TTechForm::DrawQuoteChange() {
  // Repaints today's column, the title line and the legends when a quote changed nothing else.
  // Each false comes before anything is put in the window and tells the caller that the whole
  // chart must be drawn; the tests below all ask whether an older part could have changed.
  if (!dib.m_hBitmap || !HandleAllocated() || !drawn_.valid || (m_attr.flags & 2) || (PaintFlags & kPaintRebuild))
    return false;
  // Two bars are needed because the repainted area starts at the bar before today's. Equal counts
  // let one index serve both bars and barTimes.
  if (!stockInfo || !bars || !barTimes || barCount < 2 || timeCount != barCount) return false;
  // Whatever else a quote can move keeps the whole drawing: overlays and
  // spreads, the interval, adjusted prices, the cross-hair's read-outs,
  // trade marks with their profits, statements, selections and the volume
  // bands that add up every bar.
  if (overlays || (zoneStart && zoneEnd) || ExRightsMode() != 0 || crossHair) return false;
  if (!(m_attr.displayFlags & 0x4000) && !TradeMarksBlank()) return false;
  for (uint32_t i = 0; i < windowCount; ++i)
    for (const CKvIndex *f = windows[i]; f; f = f->next) {
      if (f->selected || !f->draws.empty()) return false;
      for (const auto &v : f->variables)
        if (v->style == kStyleInternal) return false;
    }
  // The same bars in the same places, today's the last of them in view.
  const uint32_t first = FirstVisibleBar();
  const uint32_t visible = FittingColumns();
  const uint32_t last = timeCount - 1;
  // drawn_ describes the chart now in the bitmap. With any difference in position, zoom or size
  // the old columns could not stay beside the new one.
  if (first != drawn_.first || visible != drawn_.visible || timeCount != drawn_.timeCount ||
      barCount != drawn_.barCount || zoomLevel != drawn_.zoom || !EqualRect(&chartRect, &drawn_.chartRect))
    return false;
  // The sum is taken in 64 bits so it cannot wrap. At least one earlier bar must be in view, and
  // the unchanged times show that no bar was added or replaced.
  if (uint64_t(first) + visible < timeCount || last < first + 1 || barTimes[last] != bars[last].time ||
      barTimes[first] != drawn_.firstTime || barTimes[last] != drawn_.lastTime)
    return false;
  // The highest and lowest marks stay where they were with the same
  // prices: on an earlier bar, today's beneath (above) it before and now; or
  // on today's, whose high (low) has not moved.
  uint32_t high = 0, low = UINT32_MAX;
  // Today's bar is left out, so high and low describe the earlier visible bars, which a quote does
  // not change.
  for (uint32_t i = first; i < last; ++i) {
    high = std::max(high, bars[i].high);
    low = std::min(low, bars[i].low);
  }
  const KLINEBAR &today = bars[last];
  // With 1050 as the earlier high, today going from 1040 to 1045 leaves the mark where it is.
  // Going from 1055 to 1060 moves it and needs the whole drawing. The comparisons are strict, so a
  // tie is drawn whole as well.
  const bool highKept = (today.high < high && drawn_.lastHigh < high) || (today.high > high && today.high == drawn_.lastHigh);
  const bool lowKept = (today.low > low && drawn_.lastLow > low) || (today.low < low && today.low == drawn_.lastLow);
  if (!highKept || !lowKept) return false;

  // From the middle of the bar before today's to as far right as today's
  // reaches, the title line and every legend box; the bars are painted from
  // where nothing drawn for an earlier one reaches that column. A legend box
  // is filled over whatever the bars put there, so it comes out whole though
  // the bars left of the column are not painted; a row more would take in
  // the top of the values, where an earlier bar may reach.
  const int junction = BarCentre(last - 1);
  // Half a bar and four pixels: as far as a bar's candle, stick or dot, or
  // half the thickest line (seven pixels), reaches beside its centre.
  const double reach = KLineBarWidth(zoomLevel) / 2 + 4;
  uint32_t start = last - 1;
  while (start > first && BarCentre(start - 1) >= junction - reach) --start;
  // One bar further, so the first bar painted lies beyond the reach. With centres 8 apart, the
  // junction at 500 and a reach of 7, the loop stops at once as 492 is below 493, and this step
  // starts the painting at the bar on 492.
  if (start > first) --start;
  const int end = std::min<int>(chartRect.right, BarCentre(last) + int(std::ceil(reach)) + 1);
  std::vector<RECT> area;
  area.push_back(RECT{junction, chartRect.top, end, chartRect.bottom});
  // The title line down to the first legend box: nothing of a bar reaches it.
  area.push_back(RECT{chartRect.left, chartRect.top, chartRect.right, windowCount ? LegendBox(0).top : chartRect.top + 18});
  for (uint32_t i = 0; i < windowCount; ++i) area.push_back(LegendBox(i));

  double ranges[kKLineMaxWindows][2];
  // Saved because DrawChart may set the ranges anew; they are compared once it is done.
  std::memcpy(ranges, windowRanges, sizeof ranges);
  // partialClip_ and paintFrom_ tell DrawChart to paint just this part. Both must be reset right
  // after it, before any return, or the next full drawing would be cut down too.
  partialClip_ = area;
  paintFrom_ = start;
  DrawChart();
  partialClip_.clear();
  paintFrom_ = 0;
  // A value range that moved moves everything: drawn whole.
  if (std::memcmp(ranges, windowRanges, sizeof ranges) != 0) return false;
  // Of the state compared above, today's high and low are what may have changed; they are stored
  // for the next quote's test.
  drawn_.lastHigh = today.high;
  drawn_.lastLow = today.low;
  HDC dc = GetDC(Handle());
  ComposeTo(dc, true, &area);
  ReleaseDC(Handle(), dc);
  return true;
}
