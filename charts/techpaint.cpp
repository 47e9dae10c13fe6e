// Painting the K-line chart into the view's off-screen bitmap: background,
// frame, title, marked interval, markers, time labels and every window's
// formulas through the indicator painter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/techform.h"
#include "core/chartgfx.h"
#include "core/datetime.h"
#include "formula/indexpaint.h"
#include "formula/kvindex.h"
#include "market/barseries.h"
#include "market/calendar.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "platform/gbk.h"
#include "platform/gdi.h"
#include "views/viewdisplay.h"

using platform::GbkCopyCut;

namespace {

// Value margins of the main window: 2 % (at least 7 px) at the screen's
// top, 3 % (at least 14 px) at its bottom; an empty range is [0, 0.0001].
void AddMargins(double &lo, double &hi, int h, bool inverted) {
  // For h = 200, 2 % is 4 px and is raised to 7 / 200 = 0.035, and 3 % is 6 px and is raised to 14
  // / 200 = 0.07. A height of zero or less keeps the plain percentages.
  double top = 0.02, bottom = 0.03;
  if (h > 0) {
    if (h * top < 7) top = 7.0 / h;
    if (h * bottom < 14) bottom = 14.0 / h;
  }
  // Below 21 px the two minimums need more than the whole height, so the margins are dropped;
  // otherwise the divisor below would be negative.
  if (top + bottom >= 1) top = bottom = 0;
  const double a = inverted ? bottom : top;  // the high end's fraction
  const double b = inverted ? top : bottom;
  // k is the widened range, so the margins are fractions of the final height. With the fractions
  // 0.035 and 0.07, a range of 10 to 18.95 gives k = 10 and becomes 9.3 to 19.3.
  const double k = (hi - lo) / (1 - a - b);
  hi += a * k;
  lo -= b * k;
}

// Measures with the font selected into dc at that moment, so the font of the later output has to
// be selected first.
int TextWidth(HDC dc, const std::string &text) {
  SIZE s{};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
  return s.cx;
}

// LineTo leaves out the end point, so a line from y to y - 5 colours five pixels.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Tells packed dates with times from other values on the axis, so that NextMinute isn't applied to
// a number that has no minute to advance.
bool IsDateTime(uint32_t t) {
  return PackedMonth(t) >= 1 && PackedMonth(t) <= 12 && PackedDay(t) >= 1 && PackedHour(t) <= 23 &&
         PackedMinute(t) <= 59;
}

// The minute takes the low 6 bits and the hour the 5 above them, hence the mask 0x7FF. 10:58 just
// adds 1; 10:59 clears both fields and sets hour 11; 23:59 moves on to the next day.
uint32_t NextMinute(uint32_t t) {
  if (PackedMinute(t) < 59) return t + 1;
  if (PackedHour(t) < 23) return (t & ~0x7FFu) | ((PackedHour(t) + 1) << 6);
  return PackedNextDay(t & kPackedDateMask);
}

// Year 2024, month 3, day 5 gives 20240305; the time of day is dropped.
uint32_t DateNumber(uint32_t t) { return PackedYear(t) * 10000 + PackedMonth(t) * 100 + PackedDay(t); }

}  // namespace

void TTechForm::DrawChart() {
  if (m_attr.flags & 2) {
    // The bar value grid replaces the chart: it grows with the bars, its
    // selection goes to the new last row, and it shows the live values.
    if (int(barCount) + 1 > DrawGrid1->RowCount()) {
      DrawGrid1->SetRowCount(int(barCount) + 1);
      DrawGrid1->SetRow(DrawGrid1->RowCount() - 1);
    }
    DrawGrid1->Invalidate();
    if (Panel1->Visible()) Panel1->Invalidate();
    return;
  }
  // The chart exists only in this bitmap, so without one there is nothing to draw into.
  if (!dib.m_hBitmap) return;
  HDC screen = GetDC(Handle());
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(Handle(), screen);
  // The previous bitmap is kept because it has to be selected back before the DC is deleted.
  // dib.m_hDC is lent to the painters that draw through dib and is cleared again before the DC
  // goes.
  HGDIOBJ oldBitmap = SelectObject(dc, dib.m_hBitmap);
  dib.m_hDC = dc;
  const bool partial = !partialClip_.empty();
  if (partial) {
    // SelectClipRgn copies the region, so the handle can be deleted at once. A GDI clip region
    // binds only drawing through the DC, so the same clip is handed to dib as well.
    HRGN region = KLineRegionOf(partialClip_);
    SelectClipRgn(dc, region);
    DeleteObject(region);
    dib.m_clip = partialClip_;
  }
  HBRUSH back = CreateSolidBrush(ViewColor(1));
  FillRect(dc, &chartRect, back);
  DeleteObject(back);
  titleWidth = 0;
  stockInfo = GetStockInfo(m_attr.stock);
  // An unknown instrument leaves a bare background. This exit undoes the DC setup itself, since it
  // skips the end of the method.
  if (!stockInfo) {
    dib.m_clip.clear();
    dib.m_hDC = nullptr;
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    return;
  }
  SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = GetTextColor(dc);
  const uint32_t flags = m_attr.displayFlags;
  // Bit 0x20 removes the value scale altogether, so bit 0x40, which puts it on the right, counts
  // only without it.
  const bool scaleAbsent = flags & 0x20, scaleRight = !scaleAbsent && (flags & 0x40);
  {
    HPEN pen = CreatePen(PS_SOLID, 1, ViewColor(14));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Bit 4 places the side panel on the left; the separating line is drawn on the side where the
    // panel is.
    const bool panelLeft = Panel1->Visible() && (flags & 4);
    if (panelLeft) Line(dc, chartRect.left, chartRect.top, chartRect.left, chartRect.bottom);
    // The title strip is 18 px high and the time strip 16 px. The cross hair test and the label
    // positions below use the same two numbers and have to change with them.
    Line(dc, chartRect.left, chartRect.top + 18, chartRect.right, chartRect.top + 18);
    Line(dc, chartRect.left, chartRect.bottom - 16, chartRect.right, chartRect.bottom - 16);
    if (!scaleAbsent) {
      const int x = scaleRight ? chartRect.right - scaleWidth : chartRect.left + scaleWidth;
      Line(dc, x, chartRect.top + 18, x, chartRect.bottom);
    }
    if (Panel1->Visible() && !panelLeft)
      Line(dc, chartRect.right - 1, chartRect.top, chartRect.right - 1, chartRect.bottom - 2);
    // The last window is left out, so separators appear only between neighbours.
    for (uint32_t i = 0; i + 1 < windowCount; ++i)
      Line(dc, chartRect.left, windowRects[i].bottom, chartRect.right, windowRects[i].bottom);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  const std::string periodText = KLinePeriodText(m_attr.period, PeriodCount());
  {
    HFONT font = CreateViewFont(ViewFont(16), 0, false);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, ViewColor(30));
    char name[16] = {}, code[16] = {};
    GbkCopyCut(stockInfo->name, sizeof stockInfo->name, name, sizeof name);
    GbkCopyCut(stockInfo->code, sizeof stockInfo->code, code, sizeof code);
    char title[128];
    const int mode = ExRightsMode();
    if (mode) std::snprintf(title, sizeof title, "%s(%s)<%s %s>", name, code, periodText.c_str(), mode == 1 ? "前复权" : "后复权");
    else std::snprintf(title, sizeof title, "%s(%s)<%s>", name, code, periodText.c_str());
    TextOutA(dc, chartRect.left + 2, 3, title, int(std::strlen(title)));
    SelectObject(dc, oldFont);
    DeleteObject(font);
    DrawOverlayLink(dc);
  }
  // Stays selected until the windows are painted: the period text and the time labels are both
  // measured and written with it.
  HFONT axisFont = CreateViewFont(ViewFont(7), 0, false);
  HGDIOBJ oldFont = SelectObject(dc, axisFont);
  SetTextColor(dc, ViewColor(30));
  {
    const int w = TextWidth(dc, periodText);
    const int x = scaleRight ? chartRect.right - scaleWidth + 4 : chartRect.left + scaleWidth - 4 - w;
    TextOutA(dc, x, chartRect.bottom - 16 + 2, periodText.c_str(), int(periodText.size()));
  }
  // Worked out again on each paint; it stays -1 unless the cross hair is shown and the mouse is
  // inside the plot area.
  cursorBar = -1;
  if (timeCount > 0 && barTimes) {
    const uint32_t first = FirstVisibleBar();
    const uint32_t visible = FittingColumns();
    // The sum is formed in 64 bits so that it can't wrap before it is capped at timeCount. The end
    // is exclusive.
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(first) + visible, timeCount));
    // The order of these calls is the layering: what comes later covers what came before.
    PaintWindowBackgrounds(dc, first, visible);
    // The interval leaves 26 px free above and 15 px below, 41 together, so a lower window has no
    // room for it.
    if (zoneStart && zoneEnd && windowRects[0].bottom - windowRects[0].top > 41) PaintZone(dc, first);
    PaintMarkers(dc, first, end);
    PaintTimeLabels(dc, first, end);
    PaintWindows(dc, first, visible);
    if (crossHair && mouseX >= chartRect.left + ScaleLeft() && mouseX < chartRect.right - ScaleRight() &&
        mouseY >= chartRect.top + 18 && mouseY < chartRect.bottom - 16) {
      // Turns the mouse position into a column: at a pitch of 8, a mouse 100 px right of the
      // plot's left edge with first = 50 gives 50 + 12 = 62. Columns past the last time give -1.
      const int64_t c = int64_t(first) + int64_t(double(mouseX - chartRect.left - ScaleLeft()) / KLinePitch(zoomLevel));
      cursorBar = c < int64_t(timeCount) ? int32_t(c) : -1;
    }
  }
  SelectObject(dc, oldFont);
  DeleteObject(axisFont);
  DrawQuoteLine(dc);
  DrawLegends(dc, false);
  DrawDragLine(dc);
  SetTextColor(dc, oldText);
  dib.m_clip.clear();
  // Records what the bitmap now shows. A partial paint leaves the record alone, because it renewed
  // just a part of the picture; a full paint without bars marks it invalid.
  if (!partial && timeCount > 0 && barTimes && bars && barCount > 0) {
    drawn_.valid = true;
    drawn_.first = FirstVisibleBar();
    drawn_.visible = FittingColumns();
    drawn_.timeCount = timeCount;
    drawn_.barCount = barCount;
    drawn_.zoom = zoomLevel;
    drawn_.chartRect = chartRect;
    drawn_.firstTime = drawn_.first < timeCount ? barTimes[drawn_.first] : 0;
    drawn_.lastTime = barTimes[timeCount - 1];
    drawn_.lastHigh = bars[barCount - 1].high;
    drawn_.lastLow = bars[barCount - 1].low;
  } else if (!partial) {
    drawn_.valid = false;
  }
  dib.m_hDC = nullptr;
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  RefreshLineMappings();
}

// The background statements of every window, painted before anything else
// of any window: the marked interval and the markers lie over them and
// under the formulas.
void TTechForm::PaintWindowBackgrounds(HDC dc, uint32_t first, uint32_t visible) {
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  // The time axis and the bars travel separately, because with overlays the axis can hold times
  // for which the shown instrument has no bar.
  const IndexWindow window{first, visible, barTimes, timeCount, bars, barCount};
  const int sL = ScaleLeft(), sR = ScaleRight();
  auto areaOf = [&](uint32_t i) {
    const RECT &r = windowRects[i];
    return RECT{r.left + sL, r.top, r.right - sR, r.bottom};
  };
  // Left out in spread analysis, where the main formula is a placeholder whose outputs
  // ComputeSpread fills.
  if (windows[0] && !SpreadAnalysis())
    windows[0]->PaintBackground(dc, ownerCode, kind, count, stockInfo, areaOf(0), window, WindowInverted(0),
                                overlays ? 0 : 1);
  // The windows below the main one share a single inversion setting, asked for with index 1.
  for (uint32_t i = 1; i < windowCount; ++i) {
    if (!windows[i] || !windows[i]->calcCount) continue;
    windows[i]->PaintBackground(dc, ownerCode, kind, count, stockInfo, areaOf(i), window, WindowInverted(1), 1);
  }
}

// Paints window 0 with its overlays, then the other windows. The value range of window 0 must be
// settled over the main formula and the overlays before anything is drawn in it, which is why the
// overlays are walked twice.
void TTechForm::PaintWindows(HDC dc, uint32_t first, uint32_t visible) {
  IndexWindow window{first, visible, barTimes, timeCount, bars, barCount};
  window.paintFrom = paintFrom_;
  const int sL = ScaleLeft(), sR = ScaleRight();
  const bool scaleAbsent = m_attr.displayFlags & 0x20;
  auto plotOf = [&](int i) {
    const RECT &r = windowRects[i];
    // The lowest 3 px of a window stay free of formulas.
    return RECT{r.left + sL, r.top, r.right - sR, r.bottom - 3};
  };
  auto scaleOf = [&](int i) {
    const RECT p = plotOf(i);
    const RECT &r = windowRects[i];
    // Without a scale the rectangle has no width.
    if (scaleAbsent) return RECT{r.left, p.top, r.left, p.bottom};
    if (sR) return RECT{r.right - scaleWidth, p.top, r.right, p.bottom};
    return RECT{r.left, p.top, r.left + scaleWidth, p.bottom};
  };
  const bool inv0 = WindowInverted(0), invSub = WindowInverted(1);
  const bool spread = SpreadAnalysis();
  // Lines are drawn without smoothing while an axis is dragged and when printing.
  const bool aa = !axisDrag && !(PaintFlags & kPaintForPrint);
  const double factor = ConvertedPrices ? PriceMultiplier : 1.0;
  if (CKvIndex *main = windows[0]) {
    const RECT plot = plotOf(0), scale = scaleOf(0);
    // Margins are measured on the plot without the legend strip.
    const int h = plot.bottom - plot.top - kKLineLegendHeight;
    // In spread analysis the main formula holds one value per bar of the
    // partner: it is scaled and painted over the partner's series.
    const CDataAgent *partner = spread ? DataAgentAt(overlays->agent) : nullptr;
    // With no partner series the bar count is 0, and a negative item count is treated the same
    // way.
    const IndexWindow spreadWindow{first, visible, barTimes, timeCount, partner ? partner->Bars() : nullptr,
                                   partner && partner->Bars() ? uint32_t(std::max(partner->itemCount, 0)) : 0};
    const IndexWindow &mainWindow = spread ? spreadWindow : window;
    double lo = 0, hi = 0;
    bool ok = main->calcCount > 0 && main->GetValueRange(plot, mainWindow, &lo, &hi, inv0, overlays ? 0 : 1);
    // The head's setting stands for the group. In spread analysis it holds the mode instead, but
    // the overlay loops are skipped then.
    const bool relative = overlays && overlays->ownScale;
    for (COverlappedStock *n = spread ? nullptr : overlays; n; n = n->next) {
      const CDataAgent *a = DataAgentAt(n->agent);
      const IndexWindow w{first, visible, barTimes, timeCount, a ? a->Bars() : nullptr,
                          a && a->Bars() ? uint32_t(a->itemCount) : 0};
      double nlo = 0, nhi = 0;
      const bool got = n->indicator && n->indicator->calcCount > 0 &&
                       n->indicator->GetValueRange(plot, w, &nlo, &nhi, inv0, 0);
      // On the shared scale the range grows to cover both: a main range of 10 to 12 and an overlay
      // of 11 to 15 give 10 to 15. On separate scales the main range stays as it is and the
      // overlay gets its own, margins included.
      if (got && !relative) {
        lo = ok ? std::min(lo, nlo) : nlo;
        hi = ok ? std::max(hi, nhi) : nhi;
        ok = true;
      } else if (relative) {
        if (got) AddMargins(nlo, nhi, h, inv0);
        else nlo = 0, nhi = 0.0001;
        n->low = nlo;
        n->high = nhi;
      }
    }
    // Margins are added once, after the overlays have been merged in; adding them per instrument
    // would widen the range unevenly.
    if (ok) AddMargins(lo, hi, h, inv0);
    else lo = 0, hi = 0.0001;
    // On the shared scale each node receives the final range, so the paint loop below can read low
    // and high in either mode.
    if (!relative)
      for (COverlappedStock *n = spread ? nullptr : overlays; n; n = n->next) n->low = lo, n->high = hi;
    windowRanges[0][0] = lo;
    windowRanges[0][1] = hi;
    double base = 0;
    const bool percent = P1 && P1->Checked;
    // The percent scale is measured from the open of the first visible column that has a bar, or
    // in spread analysis from the first output's value there. If neither is found, the bottom of
    // the range serves as the base.
    if (percent) {
      base = lo;
      for (uint32_t i = first; i < first + visible && i < timeCount; ++i) {
        const int b = FindBarByTime(mainWindow.bars, int(mainWindow.barCount), barTimes[i]);
        // A time that comes from an overlay alone has no bar here, so the search goes on to the
        // next column.
        if (b < 0) continue;
        if (!spread) {
          // The index was found in mainWindow.bars, which are the shown instrument's own bars
          // outside spread analysis.
          base = double(bars[b].open) / double(stockInfo->PriceDivisor());
        } else if (uint32_t(b) < main->calcCount && main->VariableCount()) {
          if (const CKvIndexVariable *out = main->GetVariable(0)) base = out->GetValue(uint32_t(b));
        }
        break;
      }
    }
    main->PaintScale(&dib, plot, scale, lo, hi, base, percent ? 1 : 0, sR ? 0 : 1, inv0, factor);
    // Overlays are painted before the main formula, so the shown instrument lies on top.
    for (COverlappedStock *n = spread ? nullptr : overlays; n; n = n->next) {
      // Nodes without a calculated or named formula are passed over.
      if (!n->indicator || !n->indicator->calcCount || !n->indicator->name[0]) continue;
      const CDataAgent *a = DataAgentAt(n->agent);
      const IndexWindow w{first, visible, barTimes, timeCount, a ? a->Bars() : nullptr,
                          a && a->Bars() ? uint32_t(a->itemCount) : 0};
      n->indicator->Paint(&dib, plot, w, KLineBarWidth(zoomLevel), KLineBarGap(zoomLevel), n->low, n->high, inv0, 1.0,
                          0, aa, nullptr, 0, nullptr, 0, 0, 0);
    }
    // No trade marks and no latest price over a spread: they are the shown
    // instrument's prices, not the spread's.
    const bool marks = !(m_attr.displayFlags & 0x4000) && !spread;
    const REALQUOTE *quote = nullptr;
    // The quote stays null for an unknown market or an index beyond the loaded ones, and the
    // latest price passed on is then 0.
    if (const TMarketData *m = MarketAt(m_attr.stock.market))
      if (!spread && m->m_quotes && m_attr.stock.stock < m->m_loadedCount) quote = &m->m_quotes[m_attr.stock.stock];
    const double last = quote ? double(quote->last) / double(stockInfo->PriceDivisor()) : 0;
    main->Paint(&dib, plot, mainWindow, KLineBarWidth(zoomLevel), KLineBarGap(zoomLevel), lo, hi, inv0, factor,
                overlays ? 0 : 1, aa,
                marks ? reinterpret_cast<const IndexPositionMark *>(TradeMarkPositions) : nullptr,
                marks ? kTradeMarkCount : 0, marks ? reinterpret_cast<const IndexOrderMark *>(TradeMarkOrders) : nullptr,
                marks ? kTradeMarkCount : 0, last, 0);
  }
  // The lower windows use the shown instrument's bars, with no overlays, no trade marks and no
  // price conversion.
  for (uint32_t i = 1; i < windowCount; ++i) {
    CKvIndex *f = windows[i];
    const RECT plot = plotOf(int(i)), scale = scaleOf(int(i));
    double lo = 0, hi = 0;
    if (f && f->calcCount > 0 && f->GetValueRange(plot, window, &lo, &hi, invSub, 1)) {
      windowRanges[i][0] = lo;
      windowRanges[i][1] = hi;
      f->PaintScale(&dib, plot, scale, lo, hi, 0, 0, sR ? 0 : 1, invSub, 1.0);
      f->Paint(&dib, plot, window, KLineBarWidth(zoomLevel), KLineBarGap(zoomLevel), lo, hi, invSub, 1.0, 1, aa,
               nullptr, 0, nullptr, 0, 0, 0);
    } else {
      // A window without values gets a fixed small range, so the range of an earlier paint doesn't
      // linger.
      windowRanges[i][0] = 0;
      windowRanges[i][1] = 0.0001;
    }
  }
}

void TTechForm::PaintZone(HDC dc, uint32_t first) {
  // Both ends are found on the time axis, so overlays that add times keep
  // the interval on its bars.
  const int i1 = FindUIntSorted(barTimes, int(timeCount), *zoneStart);
  const int i2 = FindUIntSorted(barTimes, int(timeCount), *zoneEnd);
  if (i1 < 0 || i2 < 0) return;
  const double w = KLineBarWidth(zoomLevel), g = KLineBarGap(zoomLevel), p = w + g;
  const RECT &r = windowRects[0];
  const int left = r.left + ScaleLeft();
  // The centre of the column: with w = 6, g = 2, first = 10, left = 50 and i1 = 15 it is 5 * 8 +
  // 50 + 3 + 2 = 95. The signed 64-bit cast lets a column before the first visible one come out
  // negative instead of wrapping.
  const int x1 = int((i1 - int64_t(first)) * p + left + w / 2 + g);
  const int x2 = int((i2 - int64_t(first)) * p + left + w / 2 + g);
  // Without a scale on the right, 1 px is still kept for the frame.
  const int spanRight = r.right - (ScaleRight() ? ScaleRight() : 1);
  HPEN pen = CreatePen(PS_DOT, 1, ViewColor(33));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // An end that is scrolled out of the plot gets no line, though the tint still reaches the plot's
  // edge.
  if (x1 >= left) Line(dc, x1, r.top + 26, x1, r.bottom - 15);
  if (x2 < spanRight) Line(dc, x2, r.top + 26, x2, r.bottom - 15);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  // The tint covers the pixels strictly between the ends: 95 and 175 give a width of 79 starting
  // at 96. Adjacent or reversed ends leave no width and no tint.
  const int a = std::max(x1, left), b = std::min(x2, spanRight);
  const int width = b - a - 1, height = r.bottom - r.top - 41;
  if (width <= 0 || height <= 0) return;
  const COLORREF bg = ViewColor(1);
  // Weighted brightness times 1000, so the limit corresponds to a grey of 127. White gives 255000
  // and gets the yellow tint, a dark background the blue one.
  const bool dark = 299 * GetRValue(bg) + 587 * GetGValue(bg) + 114 * GetBValue(bg) <= 127000;
  HDC tint = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(tint, bitmap);
  HBRUSH brush = CreateSolidBrush(dark ? RGB(0, 0, 255) : RGB(255, 255, 0));
  RECT all{0, 0, width, height};
  FillRect(tint, &all, brush);
  DeleteObject(brush);
  // A constant alpha of 85 out of 255 lets the tint cover one third, so the backgrounds painted
  // earlier show through.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 85, 0};
  AlphaBlend(dc, a + 1, r.top + 26, width, height, tint, 0, 0, width, height, blend);
  // The bitmap has to leave the DC before it can be deleted.
  SelectObject(tint, old);
  DeleteObject(bitmap);
  DeleteDC(tint);
}

// A bar is marked for events that fall between the bar before it and itself, so an event on a day
// without trading appears on the next bar.
void TTechForm::PaintMarkers(HDC dc, uint32_t first, uint32_t end) {
  if (!weightCount && !infoIndexCount) return;
  const bool day = KLineDayPeriod(m_attr.period);
  const COLORREF colour = ViewColor(20);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  for (uint32_t i = first; i < end; ++i) {
    // The previous time comes from the full axis, so the first visible bar also sees the bar
    // hidden to its left. The very first bar starts from its own time.
    uint32_t cur = barTimes[i], prev = i > 0 ? barTimes[i - 1] : barTimes[i];
    if (day) {
      prev &= kPackedDateMask;
      // With day bars on the 7th and the 10th, the span for the 10th runs from the start of the
      // 8th to 23:59 on the 10th. Starting a day after the previous bar keeps one event from
      // marking two bars.
      if (i > 0) prev = PackedNextDay(prev);
      cur = (cur & kPackedDateMask) | (23u << 6) | 59u;
    } else if (i > 0 && IsDateTime(prev)) {
      // The same rule for shorter periods: the span begins one minute after the previous bar.
      prev = NextMinute(prev);
    }
    const int x = BarCentre(i);
    if (HasWeightInSpan(weights, weightCount, prev, cur)) {
      const int b = windowRects[0].bottom;
      // Heights of seven neighbouring columns, which together form a small peak standing 3 px
      // above the window's bottom.
      static const int kLengths[7] = {1, 3, 5, 6, 5, 3, 1};
      for (int k = 0; k < 7; ++k) Line(dc, x - 3 + k, b - 3, x - 3 + k, b - 3 - kLengths[k]);
    }
    // These markers are looked up by whole dates, so the times in the span play no part here.
    if (FindInfoMarker(infoIndex, infoIndexCount, DateNumber(prev), DateNumber(cur)) != -1) {
      const int t = windowRects[0].top + 17 + 1;
      for (int yy = t; yy <= t + 4; ++yy)
        for (int xx = x - 2; xx <= x + 2; ++xx) PutDibPixel(&dib, xx, yy, colour);
      // Eight dots set one pixel outside the 5 by 5 square drawn above.
      const int dots[8][2] = {{-3, -1}, {0, -1}, {3, -1}, {-3, 2}, {3, 2}, {-3, 5}, {0, 5}, {3, 5}};
      for (const auto &d : dots) PutDibPixel(&dib, x + d[0], t + d[1], colour);
    }
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void TTechForm::PaintTimeLabels(HDC dc, uint32_t first, uint32_t end) {
  // A single visible column gets no label.
  if (end <= first + 1) return;
  // A copy is converted to local time. barTimes has to stay as it is, because bars and interval
  // ends are looked up by its values.
  std::vector<uint32_t> local(barTimes + first, barTimes + end);
  const STKINFO *info = stockInfo;
  for (uint32_t &t : local) MarketTimeToLocal(&TimeZoneTable, m_attr.stock.market, info ? info->kind : 0, &t);
  // Indexes in the copy start at 0, so the position callback adds first to get back to the axis.
  const auto labels = KLineTimeLabels(
      local.data(), 0, uint32_t(local.size()), KLineDayPeriod(m_attr.period), chartRect.left + ScaleLeft(),
      chartRect.right - ScaleRight(), [&](uint32_t i) { return BarCentre(first + i); },
      [&](const std::string &text) { return TextWidth(dc, text); });
  for (const KLineTimeLabel &l : labels)
    TextOutA(dc, l.x, chartRect.bottom - 16 + 2, l.text.c_str(), int(l.text.size()));
}
