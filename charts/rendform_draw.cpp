// The minute-trend chart of the intraday view: the off-screen bitmap, the
// axis measure, every day's grids, lines, bars and marks, the title, the
// legends and the quote text of the caption line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charts/intradaymarkets.h"
#include "charts/rendform.h"
#include "charts/techformcore.h"
#include "market/calendar.h"
#include "market/dataio5.h"
#include "platform/gdi.h"
#include "platform/winuser.h"
#include "views/reportcolumns.h"
#include "views/viewdisplay.h"

namespace {


// Measures in the font selected into dc at that moment, so the caller selects the drawing font
// first.
int TextWidth(HDC dc, const char *text) {
  SIZE s{};
  GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s);
  return int(s.cx);
}

void PutText(HDC dc, int x, int y, const char *text) { TextOutA(dc, x, y, text, int(std::strlen(text))); }

// LineTo leaves out the end pixel; callers that want it painted pass a coordinate one further.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

// The quote records hold fixed-size text that need not end in a zero byte, so the length is
// bounded by the field.
std::string Field(const char *bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

// The time of a point plus one minute equals the next point's time.
bool Consecutive(const TRENDPOINT &a, const TRENDPOINT &b) {
  int minute = a.minute + 1, hour = a.hour;
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  // The remainder carries the test over midnight: 23:59 becomes 24:00 and matches 0:00. From 11:30
  // to 13:01 the times differ, which is a gap.
  return (hour % 24) == (b.hour % 24) && minute == b.minute;
}

// A thin solid line from (x1, y1) to (x2, y2) puts no pixel inside any of
// the clip's rectangles (none: the drawing is not clipped).
bool ClippedAway(const std::vector<RECT> &clip, int x1, int y1, int x2, int y2) {
  if (clip.empty()) return false;
  // The two spare pixels make the test lean towards drawing. A segment from x = 100 to 101 reaches
  // 103 here, so a clip that starts at 103 still draws it and one that starts at 104 does not.
  const int left = std::min(x1, x2) - 2, right = std::max(x1, x2) + 2;
  const int top = std::min(y1, y2) - 2, bottom = std::max(y1, y2) + 2;
  for (const RECT &r : clip)
    if (left < r.right && right >= r.left && top < r.bottom && bottom >= r.top) return false;
  return true;
}

// Points joined by segments; a flat last segment is one pixel longer and,
// with overlays shown, a gap in time is drawn as a step. Without steps, the
// segments a clipped drawing would leave out entirely are not drawn.
void PolyTrend(HDC dc, const TRENDPOINT *p, int n, const TRENDPOINT *times, bool steps,
               const std::vector<RECT> &clip) {
  if (n == 1) {
    LineTo(dc, p[0].x, p[0].y);
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    LineTo(dc, p[0].x + 1, p[0].y);
    return;
  }
  bool skipped = false;
  for (int k = 1; k < n; ++k) {
    // The extra pixel in x stands for the longer flat last segment, which must not be judged by
    // its plain end.
    if (!steps && ClippedAway(clip, p[k - 1].x, p[k - 1].y, p[k].x + 1, p[k].y)) {
      skipped = true;
      continue;
    }
    // Each segment sets its own start, so a skipped one before it does not matter.
    MoveToEx(dc, p[k - 1].x, p[k - 1].y, nullptr);
    // LineTo omits its end pixel, so a flat end would stop short of the last point. Going one
    // pixel further right paints that point as well.
    if (k == n - 1 && p[k - 1].y == p[k].y) {
      LineTo(dc, p[k].x + 1, p[k].y);
      skipped = false;
      continue;
    }
    // The step runs level at the old height to the new point's x, and the next call climbs to its
    // height. A pause in trading thus shows as a corner, not a slope.
    if (steps && times && !Consecutive(times[k - 1], times[k])) LineTo(dc, p[k].x, p[k - 1].y);
    LineTo(dc, p[k].x, p[k].y);
    skipped = false;
  }
  // The pen ends where the whole line would leave it.
  if (skipped) MoveToEx(dc, p[n - 1].x + (p[n - 2].y == p[n - 1].y ? 1 : 0), p[n - 1].y, nullptr);
}

// Both arguments must be in the same scale. Zero stands for a missing price and takes the neutral
// colour of an unchanged one.
COLORREF PriceColor(double value, double reference) {
  if (value == 0 || value == reference) return ViewColor(20);
  return value > reference ? ViewColor(21) : ViewColor(19);
}

}  // namespace

// ---- The bitmap ----------------------------------------------------------------------------

void TRendForm::FormResize(TObject *sender) {
  TDrawView::FormResize(sender);
  if (IsDetailOrDistribution() && m_cmdBox && m_cmdBox->m_hWnd) ShowWindow(m_cmdBox->m_hWnd, SW_HIDE);
  const int panel = Panel1->Visible() ? Panel1->Width() : 0;
  const int cw = ClientWidth(), ch = ClientHeight();
  // The rectangles and the bitmap are rebuilt only when the chart's size changed or no bitmap
  // exists. Otherwise the refresh at the end is enough.
  if (!(cw - panel == ChartRect.Width() && ch == ChartRect.Height() && ChartBitmap)) {
    const int left = Panel1->Visible() && Panel1->Align() == alLeft ? Panel1->Width() : 0;
    ChartRect = TRect(left, 0, cw - panel + left, ch);
    int y = ChartRect.Top + kRendCaptionHeight;
    // Splits the height between caption and time axis. For a height of 534 and a ratio of 0.7,
    // (534 - 18 - 16) * 0.7 = 350, so the upper pane runs from 18 to 368 and the lower from 368 to
    // 518. With a ViewCombination of 1 the loop does not run and the first pane takes everything.
    for (uint32_t i = 0; i + 1 < ViewCombination && i < 1; ++i) {
      const int next = int((ChartRect.Height() - kRendCaptionHeight - kRendTimeAxisHeight) * PaneRatio[i]) + y;
      PaneRect[i] = TRect(ChartRect.Left, y, ChartRect.Right, next);
      y = next;
    }
    // The last pane ends at the time axis instead of using its own ratio, so it absorbs what
    // rounding left over.
    PaneRect[std::min<uint32_t>(ViewCombination, 2) - 1] =
        TRect(ChartRect.Left, y, ChartRect.Right, ChartRect.Bottom - kRendTimeAxisHeight);
    if (ChartBitmap) DeleteObject(ChartBitmap);
    // The new bitmap holds no chart yet; with the state empty DrawQuoteChange refuses to patch it
    // and the chart is drawn whole.
    DrawnState.clear();
    HDC screen = GetDC(nullptr);
    // Sized by Right and Bottom rather than by width and height: with the panel on the left the
    // bitmap includes the panel's strip, and chart, bitmap and window share one set of
    // coordinates. At least one pixel each way, since a zero size would yield a monochrome bitmap.
    ChartBitmap = CreateCompatibleBitmap(screen, std::max<int>(ChartRect.Right, 1), std::max<int>(ChartRect.Bottom, 1));
    ReleaseDC(nullptr, screen);
    WatchPage->SetLeft(ChartRect.Left + 1);
  }
  if (Tick.windowStart < 0) Tick.windowStart = -1;
  RefreshView(false);
}

// Until FormResize has made a bitmap, the base class paints and ViewPainted is left alone.
void TRendForm::Paint() {
  if (!ChartBitmap) {
    TDrawView::Paint();
    return;
  }
  FormPaint(this);
  ViewPainted = true;
}

void TRendForm::FormPaint(TObject *) {
  if (!ChartBitmap) return;
  CopyChart(Canvas()->Handle());
  // Position (0, 0) means that no labels are on the window, so the next ShowCrossLabels has
  // nothing to restore.
  CrossX = CrossY = 0;
  CrossHairShown = false;
}

// Sets the margins from sample texts in the axis fonts and passes them to the model's layout. It
// must run before DrawTrendChart whenever the size, the fonts or the data change, because DrawDay
// uses these widths and the layout's coordinates.
void TRendForm::MeasureTrendAxes() {
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = ChartBitmap ? SelectObject(mem, ChartBitmap) : nullptr;
  HFONT axis = CreateViewFont(ViewFont(6), 0, false), time = CreateViewFont(ViewFont(7), 0, false);
  HGDIOBJ oldFont = SelectObject(mem, axis);
  AxisLeft = TextWidth(mem, "88888.88");
  AxisRight = TextWidth(mem, "-100.00%");
  SelectObject(mem, time);
  TimeLabelWidth = TextWidth(mem, "88:88");
  // The fonts leave the context before they are deleted; GDI does not free an object that is still
  // selected.
  SelectObject(mem, oldFont);
  DeleteObject(axis);
  DeleteObject(time);
  if (oldBitmap) SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  // On a chart too narrow for both margins the right one shrinks to 2, which DrawDay reads as "no
  // labels on the right" (R > 2). With margins of 50 and 55 and a width of 100, 105 >= 90 drops
  // them.
  if (AxisLeft + AxisRight >= ChartRect.Width() - 10) AxisRight = 2;
  Trend.SetChartRect({ChartRect.Left, ChartRect.Top, ChartRect.Right, ChartRect.Bottom});
  Trend.Layout(m_attr, AxisLeft, AxisRight, kRendCaptionHeight, TimeLabelWidth, kRendTimeAxisHeight);
  PriceAxisTop = int32_t(Trend.GetMaxPrice());
  PriceAxisBottom = int32_t(Trend.GetMinPrice());
}

// ---- The chart -----------------------------------------------------------------------------

HDC TRendForm::BeginChartDC(HGDIOBJ *oldBitmap) {
  HDC mem = CreateCompatibleDC(nullptr);
  *oldBitmap = SelectObject(mem, ChartBitmap);
  // The fill below removes the cross-hair's lines. A partial fill would not reach all of them, but
  // QuoteInvariantState is empty while they are in the bitmap, so no partial drawing happens then.
  CrossLinesInBitmap = false;
  // A whole drawing voids the state first and DrawTrendChart stores it again at its end. A page
  // drawn through here without storing one leaves it empty, so a quote cannot patch the wrong
  // picture.
  if (PartialClip.empty()) {
    DrawnState.clear();
  } else {
    HRGN region = KLineRegionOf(PartialClip);
    // The context keeps its own copy of the region, so the handle can go at once. The background
    // fill below is clipped too and leaves the rest of the picture standing.
    SelectClipRgn(mem, region);
    DeleteObject(region);
  }
  RECT chart = ChartRect;
  HBRUSH back = CreateSolidBrush(ViewColor(1));
  FillRect(mem, &chart, back);
  DeleteObject(back);
  return mem;
}

// Draws all days into the bitmap and not to the window. DrawQuoteChange runs the same code with
// PartialClip set, so a partial drawing gives the same pixels as a whole one inside its
// rectangles.
void TRendForm::DrawTrendChart() {
  if (!ChartBitmap) return;
  HGDIOBJ oldBitmap;
  HDC mem = BeginChartDC(&oldBitmap);
  // DrawQuoteBar sets it again if it shows the quote text; otherwise it stays 0.
  QuoteTextEnd = 0;
  const int oldMode = SetBkMode(mem, TRANSPARENT);
  HFONT main = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ oldFont = SelectObject(mem, main);
  const COLORREF oldColor = SetTextColor(mem, ViewColor(21));
  HGDIOBJ oldPen = SelectObject(mem, GetStockObject(BLACK_PEN));
  const uint32_t unit = GetPriceUnit(m_attr);
  const double factor = ConvertedPrices ? PriceMultiplier : 1.0;
  // Decimals of -1 tell DrawDay to use the day's own.
  for (int d = 0; d < Trend.DayCount(); ++d) DrawDay(mem, d, factor, ConvertedPrices ? ConvertedDecimals : -1, unit);
  SelectObject(mem, oldPen);
  SelectObject(mem, oldFont);
  DeleteObject(main);
  SetTextColor(mem, oldColor);
  SetBkMode(mem, oldMode);
  DrawLoadProgress(mem);
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  CrossX = CrossY = 0;
  CrossHairShown = false;
  ++ChartDraws;
  // Only a whole drawing stores the state. A partial one was allowed because the state was equal,
  // so the stored one still holds.
  if (PartialClip.empty()) DrawnState = QuoteInvariantState();
}

// Packs all that the drawing depends on, apart from the live minute's values, into bytes that can
// be compared. Whatever new input the drawing gets has to be added here or rule the state out;
// otherwise DrawQuoteChange would leave old pixels outside its columns.
std::vector<uint8_t> TRendForm::QuoteInvariantState() const {
  std::vector<uint8_t> state;
  // In these cases a quote or the mouse can alter more than the live columns, or several days are
  // shown. The empty result forces the whole drawing. Day(0) below relies on the day count tested
  // here.
  if (!ChartBitmap || m_attr.flags != 0 || Trend.DayCount() != 1 || LoadPercent != 100 || Dragging || CrossHairOn ||
      CrossLinesInBitmap || OverlaysShown())
    return state;
  const _TickData &day = *Trend.Day(0);
  const int n = day.GetPointCount();
  const STKINFO *info = GetStockInfo(m_attr.stock);
  const TMarketData *market = MarketOf(m_attr.stock);
  // The basis and the estimated delivery price follow the quote on the
  // title line and across the plot; the advance-decline bars are not the
  // minute's own.
  if (day.history || n < 2 || !info || !market || m_attr.stock.stock >= market->m_loadedCount ||
      IsIndexFutures(m_attr.stock.market, info->kind) || day.GetAdvanceDeclineBars())
    return state;
  // The profit of a position mark follows the last price.
  if (!(m_attr.displayFlags & 0x4000) && !TradeMarksBlank()) return state;
  // Objects go in as raw bytes, so a pointer added here would compare addresses and not what it
  // points to.
  auto add = [&](const void *bytes, size_t size) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    state.insert(state.end(), p, p + size);
  };
  auto value = [&](const auto &v) { add(&v, sizeof v); };
  const REALQUOTE &quote = market->m_quotes[m_attr.stock.stock];
  const int panel[4] = {Panel1->Visible(), int(Panel1->Align()), Panel1->Width(), ClientWidth()};
  const int32_t axes[3] = {AxisLeft, AxisRight, TimeLabelWidth};
  value(ChartRect);
  value(panel);
  // The overlay button's colour follows the mouse.
  const bool hover = MouseX >= OverlayButtonRect.Left && MouseX < OverlayButtonRect.Right &&
                     MouseY >= OverlayButtonRect.Top && MouseY < OverlayButtonRect.Bottom;
  value(hover);
  value(axes);
  const uint32_t attr[2] = {m_attr.displayFlags, m_attr.stock.Word()};
  value(attr);
  value(ConvertedPrices);
  value(PriceMultiplier);
  value(ConvertedDecimals);
  // The reference price decides colours and percentages all over the chart. The last price is left
  // out on purpose: it is what may change.
  value(uint32_t(quote.refPrice));
  // A new minute changes n, and with it the state, so the first quote of a minute draws the whole
  // chart.
  value(n);
  for (int i = 1; i <= kViewColorCount; ++i) value(ViewColor(i));
  for (int f : {6, 7, 16}) value(ViewFont(f));
  // A price or volume beyond the old scale moves every point, which shows up here as a changed
  // limit.
  const uint32_t scale[2] = {Trend.GetMinPrice(), Trend.GetMaxPrice()};
  value(scale);
  value(Trend.GetMaxVolume());
  value(day.decimals);
  value(day.divisor);
  value(day.frame);
  value(day.ratio);
  value(day.splitY);
  value(day.position);
  value(day.pricePane);
  value(day.volumePane);
  value(day.basePrice);
  add(day.GetTitleAnchors(), 3 * sizeof(POINT));
  add(day.GetPriceGrid(), size_t(day.GetPriceGridCount()) * sizeof(GRIDLINE));
  add(day.GetVolumeGrid(), size_t(day.GetVolumeGridCount()) * sizeof(GRIDLINE));
  add(day.GetTimeGrid(), size_t(day.GetTimeGridCount()) * sizeof(TIMELINE));
  add(day.GetTimeLabels(), size_t(day.GetTimeLabelCount()) * sizeof(TIMELABEL));
  // Every line and bar up to the minute before the live one, and where the
  // live minute stands.
  for (const TRENDPOINT *line : {day.GetPoints(), day.GetSecondLine(), day.GetVolumeBars(), day.GetOpenInterestLine()}) {
    // Records whether the line exists, so that a line that appears or goes changes the state.
    value(bool(line));
    if (!line) continue;
    // With n = 120 the points 0 to 118 are compared in full, but of point 119 only x, so its price
    // and volume may move.
    add(line, size_t(n - 1) * sizeof(TRENDPOINT));
    value(line[n - 1].x);
  }
  return state;
}

// Redraws under a clip and copies just those rectangles to the window. The caller must fall back
// to the whole drawing on false; nothing has been touched then.
bool TRendForm::DrawQuoteChange() {
  if (DrawnState.empty() || !HandleAllocated() || QuoteInvariantState() != DrawnState) return false;
  const _TickData &day = *Trend.Day(0);
  const int n = day.GetPointCount();
  // From the minute before the live one to a pixel past the live one (a
  // flat last segment is a pixel longer), top to bottom; and the caption
  // line when the quote is on it (the information panel hidden).
  int left = ChartRect.Right, right = ChartRect.Left;
  for (const TRENDPOINT *line : {day.GetPoints(), day.GetSecondLine(), day.GetVolumeBars(), day.GetOpenInterestLine()})
    if (line) {
      // Index n - 2 exists because QuoteInvariantState returns an empty state for fewer than two
      // points.
      left = std::min({left, line[n - 2].x, line[n - 1].x});
      right = std::max({right, line[n - 2].x, line[n - 1].x});
    }
  // The right side is exclusive: with points at 197 and 200 the clip covers columns 196 to 202,
  // kept within the chart.
  PartialClip = {RECT{std::max<LONG>(left - 1, ChartRect.Left), ChartRect.Top, std::min<LONG>(right + 3, ChartRect.Right),
                      ChartRect.Bottom}};
  if (!Panel1->Visible())
    PartialClip.push_back(
        RECT{ChartRect.Left, ChartRect.Top, ChartRect.Right, std::max(ChartRect.Top + kRendCaptionHeight + 1, 19)});
  DrawTrendChart();
  ++ColumnDraws;
  HDC dc = GetDC(Handle());
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, ChartBitmap);
  for (const RECT &r : PartialClip)
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(Handle(), dc);
  // Emptied only after the copy loop has used it. If it stayed set, the next whole drawing would
  // be clipped to these columns.
  PartialClip.clear();
  return true;
}

// Paints one day from back to front: background, grids, lines, marks, volume, labels and title.
// Left-hand labels and the title belong to the first day, right-hand labels and marks to the last,
// so neighbouring days share one pair of axes. f converts prices for display and p is the price
// unit in raw prices.
void TRendForm::DrawDay(HDC dc, int d, double f, int convertedDecimals, uint32_t p) {
  const _TickData &day = *Trend.Day(d);
  const bool firstDay = d == 0, lastDay = d == Trend.DayCount() - 1;
  const int L = AxisLeft, R = AxisRight;
  const STKINFO *info = GetStockInfo(m_attr.stock);
  const TMarketData *market = MarketOf(m_attr.stock);
  const int type = market ? market->m_info.type : 0;
  const int kind = info ? info->kind : 0;
  // The kind is checked against the table's size before it is used as an index.
  const bool indexKind = market && kind < kMaxStockKinds && market->m_info.kinds[kind].noOrderBook;
  const bool majorIndex = info && IsMajorIndexCode(m_attr.stock.market, info->code);
  const bool indexFutures = info && IsIndexFutures(m_attr.stock.market, kind);
  const int decimals = convertedDecimals >= 0 ? convertedDecimals : day.decimals;
  const double divisor = day.divisor ? double(day.divisor) : 1.0;
  const TRENDRECT &rect = Trend.DayRect(d);
  int vt = -1, vb = -1;
  day.GetVolumePaneSpan(&vt, &vb);
  // A span left at -1 means the day has no volume pane. A ratio above 0.9 hides it as well, along
  // with its labels, bars and open interest.
  const bool volumeShown = vt != -1 && vb != -1 && day.ratio <= 0.9f;

  HPEN grid = CreatePen(PS_SOLID, 1, ViewColor(12));
  HPEN frame = CreatePen(PS_SOLID, 1, ViewColor(14));
  HPEN thick = CreatePen(PS_SOLID, 2, ViewColor(14));
  HPEN dotted = CreatePen(PS_DOT, 1, ViewColor(12));
  HFONT axisFont = CreateViewFont(ViewFont(6), 0, false);
  HFONT timeFont = CreateViewFont(ViewFont(7), 0, false);
  HFONT mainFont = CreateViewFont(ViewFont(16), 0, false);
  SelectObject(dc, grid);

  // History background.
  if (day.history) {
    HBRUSH b = CreateSolidBrush(ViewColor(61));
    // Leaves out the label margins, which exist only at the outer edges: on the left of the first
    // day and on the right of the last.
    RECT a = {rect.left + (firstDay ? L : 0), rect.top + 2 * kRendCaptionHeight, rect.right - (lastDay ? R : 0),
              day.pricePane.bottom};
    FillRect(dc, &a, b);
    if (volumeShown) {
      RECT v = {a.left, day.volumePane.top + kRendCaptionHeight, a.right, day.volumePane.bottom - kRendTimeAxisHeight};
      FillRect(dc, &v, b);
    }
    DeleteObject(b);
  }

  // Price grid and labels.
  char format[16], text[64];
  // Builds a format from the decimals: 2 gives "%6.2f".
  std::snprintf(format, sizeof format, "%%6.%df", std::clamp(decimals, 0, 9));
  SelectObject(dc, axisFont);
  const GRIDLINE *g = day.GetPriceGrid();
  const int n = day.GetPriceGridCount();
  for (int i = 0; i < n; ++i) {
    Line(dc, g[i].x1, g[i].y1, g[i].x2 + 1, g[i].y2);
    // The text colour stays set until a later grid line changes it, so the labels take the colour
    // of their side of the reference.
    if (g[i].relation == 1) SetTextColor(dc, ViewColor(21));
    if (g[i].relation == 2) {
      // A second line one pixel higher makes the reference line two pixels thick.
      Line(dc, g[i].x1, g[i].y1 - 1, g[i].x2 + 1, g[i].y1 - 1);
      SetTextColor(dc, ViewColor(20));
    }
    if (g[i].relation == 3) SetTextColor(dc, ViewColor(19));
    if (i >= n - 1 || !g[i].shown) continue;  // the bottom line carries no labels
    if (firstDay) {
      // Grid values count price units: 700 units of 5 with divisor 100 and factor 1 read 35.00.
      // The padding is skipped so that the text can be set flush against the axis.
      std::snprintf(text, sizeof text, format, g[i].value * f * p / divisor);
      const char *t = text;
      while (*t == ' ') ++t;
      PutText(dc, g[i].x1 - TextWidth(dc, t) - 2, g[i].y1 - 5, t);
    }
    if (lastDay && R > 2) {
      std::snprintf(text, sizeof text, "%+-.2f%%", double(g[i].percent));
      PutText(dc, g[i].x2 + 3, g[i].y1 - 5, text);
    }
  }
  SelectObject(dc, mainFont);

  // Frame segments.
  SelectObject(dc, frame);
  Line(dc, day.frame[0].x, day.frame[0].y, day.frame[1].x, day.frame[1].y);
  SelectObject(dc, thick);
  // A negative splitY means there is no border between two panes to draw.
  if (day.splitY >= 0) Line(dc, day.frame[2].x, day.frame[2].y, day.frame[3].x, day.frame[3].y);
  SelectObject(dc, grid);

  // Time grid: emphasised lines alternate solid and dotted.
  const TIMELINE *t = day.GetTimeGrid();
  const int tn = day.GetTimeGridCount();
  bool solid = !indexFutures;
  for (int i = 0; i < tn; ++i) {
    const bool ends = i == 0 || i == tn - 1;
    if (t[i].emphasis || ends) {
      // An end line without emphasis is drawn solid and does not advance the alternation. Index
      // futures start it with a dotted line, other instruments with a solid one.
      const bool useSolid = (t[i].emphasis && solid) || (!t[i].emphasis && ends);
      SelectObject(dc, useSolid ? grid : dotted);
      Line(dc, t[i].x, t[i].top, t[i].x, t[i].bottom - 1);
      if (volumeShown) Line(dc, t[i].x, vt, t[i].x, vb);
      if (t[i].emphasis) solid = !solid;
      SelectObject(dc, grid);
    }
    // Position 1 has both outer edges, 2 only the left and 3 only the right. Days in between get
    // no frame line of their own.
    const bool leftEdge = i == 0 && (day.position == 1 || day.position == 2);
    const bool rightEdge = i == tn - 1 && (day.position == 1 || day.position == 3);
    if (leftEdge || rightEdge) {
      SelectObject(dc, frame);
      Line(dc, t[i].x, t[i].top, t[i].x, volumeShown ? vb : t[i].bottom);
      // With the information panel shown, the chart also gets a border on the panel's side;
      // display flag 0x4 chooses the left edge.
      if (rightEdge && Panel1->Visible()) {
        if (m_attr.displayFlags & 0x4)
          Line(dc, ChartRect.Left, ChartRect.Top, ChartRect.Left, ChartRect.Bottom);
        else
          Line(dc, ChartRect.Right - 1, ChartRect.Top, ChartRect.Right - 1, ChartRect.Bottom - 2);
      }
      SelectObject(dc, grid);
    }
  }

  const TRENDPOINT *points = day.GetPoints();
  const int count = day.GetPointCount();
  const bool steps = OverlaysShown();
  // Returns the new pen with the one it replaced. Each pair has to go back through unpen, which
  // selects the old pen before deleting the new one; nested pairs are undone in reverse order.
  auto pen = [&](COLORREF color, int width, int style = PS_SOLID) {
    HPEN h = CreatePen(style, width, color);
    HGDIOBJ old = SelectObject(dc, h);
    return std::make_pair(h, old);
  };
  auto unpen = [&](std::pair<HPEN, HGDIOBJ> h) {
    SelectObject(dc, h.second);
    DeleteObject(h.first);
  };

  // Second line.
  if (const TRENDPOINT *second = day.GetSecondLine(); second && count > 1) {
    // Drawn before the price line, which therefore lies on top where they meet.
    auto h = pen(ViewColor(45), 1);
    PolyTrend(dc, second, count, points, steps, PartialClip);
    unpen(h);
  }
  // Estimated delivery price of the contracts that carry one.
  const REALQUOTE *quote = market && m_attr.stock.stock < market->m_loadedCount ? &market->m_quotes[m_attr.stock.stock] : nullptr;
  if (lastDay && !day.history && day.GetSecondLine() && indexFutures && quote && HasDeliveryEstimate(info->code)) {
    const uint32_t estimate = quote->settlement;
    // An estimate divisible by 100, zero included, is not shown.
    if (estimate % 100 != 0) {
      // PriceToY works in price units, so the raw estimate is rounded to them first.
      const int y = day.PriceToY(RoundToUnits(estimate, p));
      auto h = pen(ViewColor(45), 1, PS_DOT);
      Line(dc, ChartRect.Left + L + 1, y, ChartRect.Right - R, y);
      unpen(h);
      std::snprintf(text, sizeof text, "%.2f", estimate / divisor);
      HFONT tahoma = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
      HGDIOBJ of = SelectObject(dc, tahoma);
      SIZE s{};
      GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s);
      auto box = pen(ViewColor(45), 1);
      HBRUSH brush = CreateSolidBrush(ViewColor(1));
      HGDIOBJ ob = SelectObject(dc, brush);
      // The box covers the right margin around y, and its background hides the percentage labels
      // beneath. For text 14 pixels high it runs from y - 17 to y + 18, enough for the caption
      // above the line and the number below it.
      Rectangle(dc, ChartRect.Right - R, y - s.cy - 3, ChartRect.Right, y + s.cy + 4);
      SelectObject(dc, ob);
      DeleteObject(brush);
      unpen(box);
      SetTextColor(dc, ViewColor(45));
      PutText(dc, ChartRect.Right - R + 4, y, text);
      PutText(dc, ChartRect.Right - R + 4, y - s.cy - 1, "交割(估)");
      SelectObject(dc, of);
      DeleteObject(tahoma);
    }
  }
  // Advance-decline bars.
  const int indexSlot = day.FindIndexOverlay(m_attr);
  if (const TRENDPOINT *bars = day.GetAdvanceDeclineBars(); bars && (majorIndex || indexSlot != -1)) {
    // Entry 0 supplies the base line and is not a bar itself, hence one less than the count.
    const int barCount = day.GetAdvanceDeclineCount() - 1;
    HPEN up = CreatePen(PS_SOLID, 1, ViewColor(21)), down = CreatePen(PS_SOLID, 1, ViewColor(19));
    HGDIOBJ old = SelectObject(dc, up);
    for (int k = 1; barCount > 1 && k <= barCount; ++k) {
      // Screen y grows downwards, so a larger y than the base is a bar below it.
      SelectObject(dc, bars[k].y > bars[0].y ? down : up);
      Line(dc, bars[k].x, bars[0].y, bars[k].x, bars[k].y);
    }
    SelectObject(dc, old);
    DeleteObject(up);
    DeleteObject(down);
  }
  // Price line.
  if (count > 0) {
    auto h = pen(ViewColor(44), 1);
    // One point gives no segment to draw, so it is set as a single pixel.
    if (count == 1)
      SetPixel(dc, points[0].x, points[0].y, ViewColor(44));
    else
      PolyTrend(dc, points, count, points, steps, PartialClip);
    unpen(h);
  }
  // Overlays.
  if (steps)
    for (int s = 0; s < kTrendOverlaySlots; ++s) {
      const TRENDPOINT *op = day.GetOverlayPoints(s);
      const int oc = day.GetOverlayPointCount(s);
      if (!op || oc == 0) continue;
      // DrawOverlayCaptions uses the same 6 + slot, which ties each caption to its line by colour.
      // The overlay's own points also serve as its times, because its minutes need not match the
      // main instrument's.
      auto h = pen(ViewColor(6 + s), 1);
      if (oc == 1)
        SetPixel(dc, op[0].x, op[0].y, ViewColor(6 + s));
      else
        PolyTrend(dc, op, oc, op, true, PartialClip);
      unpen(h);
    }
  if (lastDay && !day.history && count > 0 && !(m_attr.displayFlags & 0x4000)) DrawMarks(dc, day, p);

  // Volume grid and bars.
  if (volumeShown) {
    SelectObject(dc, axisFont);
    SetTextColor(dc, ViewColor(33));
    const GRIDLINE *v = day.GetVolumeGrid();
    const int vn = day.GetVolumeGridCount();
    // These volumes are labelled in hundreds: 125000 reads 1250.
    const bool hundreds = type == 1 || type == 4 || indexKind;
    for (int i = 0; i < vn; ++i) {
      // The last grid line is the pane's bottom: drawn with the frame pen and without a label.
      if (i == vn - 1) {
        SelectObject(dc, frame);
        Line(dc, v[i].x1 - 1, v[i].y1, v[i].x2 + 1, v[i].y2);
        SelectObject(dc, grid);
        continue;
      }
      Line(dc, v[i].x1, v[i].y1, v[i].x2 + 1, v[i].y2);
      if (!v[i].shown) continue;
      if (firstDay) {
        std::snprintf(text, sizeof text, "%-.0f", double(hundreds ? v[i].value / 100 : v[i].value));
        PutText(dc, v[i].x1 - TextWidth(dc, text) - 2, v[i].y1 - 5, text);
      }
      if (lastDay && R > 2) {
        if (type == 2 || type == 8) {
          if (i <= ((m_attr.displayFlags & 0x2000) ? vn - 1 : (vn - 1) / 2)) {
            SetTextColor(dc, ViewColor(51));
            std::snprintf(text, sizeof text, "%-.0f", double(v[i].openInterest));
            PutText(dc, v[i].x2 + 2, v[i].y1 - 5, text);
            SetTextColor(dc, ViewColor(33));
          }
        } else {
          std::snprintf(text, sizeof text, "%+-d%%", int(v[i].percent));
          PutText(dc, v[i].x2 + 3, v[i].y1 - 5, text);
        }
      }
    }
    const TRENDPOINT *bars = day.GetVolumeBars();
    HPEN up = CreatePen(PS_SOLID, 1, ViewColor(21)), down = CreatePen(PS_SOLID, 1, ViewColor(19)),
         plain = CreatePen(PS_SOLID, 1, ViewColor(33));
    HGDIOBJ old = SelectObject(dc, plain);
    const bool coloured = (m_attr.displayFlags & 0x1000) != 0;
    for (int k = 0; bars && k < count; ++k) {
      // Bars stand on vb - 2. One that does not rise above that line has nothing to show and is
      // left out.
      if (!(bars[k].y < vb - 2)) continue;
      HPEN use = plain;
      if (coloured) {
        // Coloured by the move since the minute before; an unchanged price counts as down. The
        // day's first bar has no such minute: a past day compares it with the last price of the
        // day before, a live day with the reference price.
        if (k > 0) {
          use = points[k].value > points[k - 1].value ? up : down;
        } else if (day.history) {
          const _TickData *before = d > 0 ? Trend.Day(d - 1) : nullptr;
          if (firstDay || !before || before->GetPointCount() == 0)
            use = plain;
          else
            use = before->GetPoints()[before->GetPointCount() - 1].rawPrice < points[0].rawPrice ? up : down;
        } else if (quote) {
          char ref[32];
          // The reference is rounded through text to the day's decimals before comparing: 12347
          // with divisor 1000 and two decimals becomes 12.35.
          std::snprintf(ref, sizeof ref, "%.*f", std::clamp(int(day.decimals), 0, 9), quote->refPrice / divisor);
          use = points[0].value > std::atof(ref) ? up : down;
        }
      }
      if (ClippedAway(PartialClip, bars[k].x, vb - 2, bars[k].x, bars[k].y)) {
        // The pen ends where the whole drawing would leave it.
        MoveToEx(dc, bars[k].x, bars[k].y, nullptr);
        continue;
      }
      SelectObject(dc, use);
      Line(dc, bars[k].x, vb - 2, bars[k].x, bars[k].y);
    }
    SelectObject(dc, old);
    DeleteObject(up);
    DeleteObject(down);
    DeleteObject(plain);
  }

  // Time labels, or the day's caption when several days are shown.
  SelectObject(dc, timeFont);
  SetTextColor(dc, ViewColor(30));
  const TIMELABEL *labels = day.GetTimeLabels();
  // With several days side by side there is no room for times, so each day carries only its date
  // label, set from its first time label.
  if (Trend.DayCount() == 1) {
    for (int i = 0; i < day.GetTimeLabelCount(); ++i)
      if (labels[i].shown) PutText(dc, labels[i].x, labels[i].y, labels[i].text);
  } else if (day.GetTimeLabelCount() > 0) {
    PutText(dc, labels[0].x + TimeLabelWidth / 2, labels[0].y, day.dayLabel);
  }
  // Open interest.
  if (const TRENDPOINT *oi = day.GetOpenInterestLine(); oi && volumeShown && count > 0 && (type == 2 || type == 8)) {
    auto h = pen(ViewColor(51), 1);
    if (count == 1)
      SetPixel(dc, oi[0].x, oi[0].y, ViewColor(51));
    else
      PolyTrend(dc, oi, count, points, steps, PartialClip);
    unpen(h);
  }

  // Title, basis and legends on the first day.
  if (firstDay && info) {
    SelectObject(dc, mainFont);
    SetTextColor(dc, ViewColor(30));
    const POINT *anchor = day.GetTitleAnchors();
    int x = anchor[0].x;
    const int y = anchor[0].y;
    const std::string name = Field(info->name, sizeof info->name), code = Field(info->code, sizeof info->code);
    int minimumEnd;
    if (Trend.DayCount() <= 1 && day.history) {
      std::snprintf(text, sizeof text, "%s(%s) %u年%u月%u日", name.c_str(), code.c_str(), PackedYear(day.date),
                    PackedMonth(day.date), PackedDay(day.date));
      minimumEnd = 195;
    } else if (Trend.DayCount() <= 1) {
      std::snprintf(text, sizeof text, "%s(%s)", name.c_str(), code.c_str());
      minimumEnd = 106;
    } else {
      std::snprintf(text, sizeof text, "%s(%s) 最近%u日", name.c_str(), code.c_str(), unsigned(Trend.DayCount()));
      minimumEnd = 160;
    }
    // A negative anchor means the title is not shown. x is then negative too, and the minimum
    // below still gives the caption line a usable start.
    if (anchor[0].x >= 0) {
      PutText(dc, x, y + 1, text);
      x += TextWidth(dc, text) + 6;
    }
    uint16_t indexMarket = kReferenceIndexMarket;
    const STKINFO *index = indexFutures ? LookupStock(kReferenceIndexCode, &indexMarket, 0) : nullptr;
    const TMarketData *im = index ? MarketAt(indexMarket) : nullptr;
    if (index && im && quote && anchor[0].x >= 0) {
      const REALQUOTE &iq = im->m_quotes[index->index];
      const double F = quote->last / divisor;
      double I = iq.last / double(index->PriceDivisor());
      // Before the index has a price its previous close stands in, provided the future itself has
      // traded.
      if (I == 0 && F != 0 && iq.prevClose != 0) I = iq.prevClose / double(index->PriceDivisor());
      PutText(dc, x, y + 1, "基差: ");
      x += TextWidth(dc, "基差: ") + 1;
      if (I == 0 && F == 0)
        std::snprintf(text, sizeof text, "---");
      else
        std::snprintf(text, sizeof text, "%.*f", std::clamp(int(info->decimals), 0, 9), I - F);
      // The basis is index minus future: 3900.0 against 3912.4 gives -12.4 in the falling colour,
      // which a basis of exactly zero also takes.
      SetTextColor(dc, I - F > 0 ? ViewColor(21) : ViewColor(19));
      PutText(dc, x, y + 1, text);
      x += TextWidth(dc, text) + 6;
      SetTextColor(dc, ViewColor(30));
    }
    // The text that follows starts no further left than the minimum: a title ending at 90 still
    // gives 106.
    OverlayCaptionX = std::max(x, minimumEnd);
    OverlayCaptionY = y;
    // Placed before the captions, because DrawOverlayCaptions stops at the button's left edge.
    PlaceOverlayButton(dc, OverlayCaptionX);
    if (OverlaysShown()) DrawOverlayCaptions(dc, OverlayCaptionX, OverlayCaptionY);
    DrawOverlayButton(dc);
    // One character's width serves as the spacing: four characters of the first legend plus a gap
    // put the second at 5 * c, and three plus a gap give 4 * c for the volume legend.
    const int c = TextWidth(dc, "分");
    if (anchor[1].x >= 0) {
      SetTextColor(dc, ViewColor(44));
      PutText(dc, anchor[1].x, anchor[1].y, "分时走势");
      if (!majorIndex) {
        SetTextColor(dc, ViewColor(45));
        PutText(dc, anchor[1].x + 5 * c, anchor[1].y, "均线");
      }
    }
    if (volumeShown && anchor[2].x >= 0) {
      SetTextColor(dc, ViewColor(33));
      PutText(dc, anchor[2].x, anchor[2].y, "成交量");
      if (type == 2 || type == 8) {
        SetTextColor(dc, ViewColor(51));
        PutText(dc, anchor[2].x + 4 * c, anchor[2].y, type == 8 ? "订货量" : "持仓量");
      }
    }
    // Comes last, since it clears the caption line from OverlayCaptionX on and then places and
    // draws overlay captions and button again behind the quote text. With the information panel
    // shown it returns at once and the drawing above stands.
    DrawQuoteBar(OverlayCaptionX, dc);
  }
  // Stock objects take the place of the day's own pens and fonts, as GDI would not free those
  // while one is still selected.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  for (HGDIOBJ o : {HGDIOBJ(grid), HGDIOBJ(frame), HGDIOBJ(thick), HGDIOBJ(dotted), HGDIOBJ(axisFont),
                    HGDIOBJ(timeFont), HGDIOBJ(mainFont)})
    DeleteObject(o);
}

// Draws orders and then positions of the live day, each as a line at its price with a label box.
// The mark lists are packed: the first entry without volume ends them.
void TRendForm::DrawMarks(HDC dc, const _TickData &day, uint32_t p) {
  const STKINFO *info = GetStockInfo(m_attr.stock);
  const TMarketData *market = MarketOf(m_attr.stock);
  if (!info || !market) return;
  const REALQUOTE &quote = market->m_quotes[m_attr.stock.stock];
  const TRect pane = PaneRect[0];
  const TRENDPOINT *points = day.GetPoints();
  // When the price line ends in the right half, the boxes go to the left side, so they do not
  // cover the latest minutes.
  const bool lastRight = day.GetPointCount() > 0 && points[day.GetPointCount() - 1].x > (pane.Left + pane.Right) / 2;
  HFONT tahoma = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ oldFont = SelectObject(dc, tahoma);
  HBRUSH brush = CreateSolidBrush(ViewColor(1));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // Where a label box goes: by the side the price line does not end on,
  // above its line unless that is too close to the pane's top.
  auto box = [&](int y, int textWidth, int *left, int *top) {
    *left = lastRight ? pane.Left + AxisLeft : pane.Right - textWidth - AxisRight - 7;
    *top = y - pane.Top - kRendCaptionHeight > 15 ? y - kRendMarkHeight : y;
  };
  const int decimals = std::clamp(int(info->decimals), 0, 9);
  // The desk gives prices in thousandths; the day's points are in the
  // quote's units, a price times the contract's divisor.
  const double divisor = info->PriceDivisor();
  char format[48], text[96], profit[48];
  // One mark: its line across the plot, its label box and the texts in it
  // (the second, when given, in its own colour).
  auto mark = [&](int32_t thousandths, int style, int width, COLORREF color, const char *first, const char *second,
                  COLORREF secondColor) {
    // Limited at both ends before the cast, since converting a double outside the target's range
    // is undefined. A desk price of 3912400 with divisor 10 gives 39124; rounding to the nearest
    // absorbs the error of the factor 0.001.
    const double raw = std::min(std::max(thousandths, 0) * 0.001 * divisor, double(UINT32_MAX));
    const int y = day.PriceToY(RoundToUnits(uint32_t(std::llround(raw)), p));
    HPEN linePen = CreatePen(style, width, color), framePen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, linePen);
    Line(dc, ChartRect.Left + AxisLeft + 1, y, ChartRect.Right - AxisRight, y);
    // The 8 extra pixels are a margin of 4 on either side of the texts.
    const int w1 = TextWidth(dc, first), w = w1 + (second ? TextWidth(dc, second) : 0) + 8;
    int left, top;
    box(y, w - 8, &left, &top);
    // Rectangle also fills with the background brush selected above, which keeps the mark's line
    // from running through its own text.
    SelectObject(dc, framePen);
    Rectangle(dc, left, top, left + w, top + kRendMarkHeight + 1);
    SelectObject(dc, old);
    DeleteObject(linePen);
    DeleteObject(framePen);
    SetTextColor(dc, color);
    PutText(dc, left + 4, top + 1, first);
    if (second) {
      SetTextColor(dc, secondColor);
      PutText(dc, left + 4 + w1, top + 1, second);
    }
  };
  for (int i = 0; i < kTradeMarkCount; ++i) {
    const CHARTORDERMARK &o = *reinterpret_cast<const CHARTORDERMARK *>(TradeMarkOrders[i]);
    if (o.volume <= 0) break;
    // The first call fixes the decimals and words, the second fills in the numbers. With one
    // decimal, direction '0' and offset '1', a price of 3912400 and a volume of 2 read "3912.4
    // 买平2手".
    std::snprintf(format, sizeof format, "%%.%if %s%s%%i手", decimals, o.direction == '0' ? "买" : "卖",
                  o.offset == '1' ? "平" : o.offset == '3' ? "平今" : "开");
    std::snprintf(text, sizeof text, format, o.price * 0.001, o.volume);
    mark(o.price, PS_DOT, 1, ViewColor(44), text, nullptr, 0);
  }
  for (int i = 0; i < kTradeMarkCount; ++i) {
    const CHARTPOSITIONMARK &m = *reinterpret_cast<const CHARTPOSITIONMARK *>(TradeMarkPositions[i]);
    if (m.volume <= 0) break;
    const double sign = m.direction == '0' ? 1.0 : -1.0;
    // Price difference times volume times multiplier, negated for a short position. Two lots
    // bought at 3900 with multiplier 300 and a last price of 3910 give 6000. Without a last price
    // the profit is shown as 0.
    const double value =
        quote.last != 0 ? (quote.last / divisor - m.price * 0.001) * sign * m.volume * double(m.multiplier) : 0;
    std::snprintf(format, sizeof format, "%%.%if %s%%i手", decimals, m.direction == '0' ? "买" : "卖");
    std::snprintf(text, sizeof text, format, m.price * 0.001, m.volume);
    // The word in front carries the sign, so the number is printed without one.
    std::snprintf(profit, sizeof profit, "%s%.0f", value >= 0 ? "盈" : "亏", std::fabs(value));
    mark(m.price, PS_SOLID, 2, ViewColor(45), text, profit, value >= 0 ? ViewColor(3) : ViewColor(2));
  }
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  SelectObject(dc, oldFont);
  DeleteObject(tahoma);
}

// ---- The caption line ----------------------------------------------------------------------

void TRendForm::DrawQuoteBar(int x, HDC dc) {
  // Nothing is drawn while data is loading or while the information panel is shown. A null dc
  // means drawing straight to the window on a context this method gets and releases itself.
  if (LoadPercent != 100 || Panel1->Visible() || !HandleAllocated()) return;
  const STKINFO *info = GetStockInfo(m_attr.stock);
  const TMarketData *market = MarketOf(m_attr.stock);
  if (!info || !market) return;
  const bool own = dc == nullptr;
  if (own) dc = GetDC(Handle());
  // Cleared first because the texts change their width with every quote and would leave remains of
  // longer ones.
  RECT strip = {x, 3, ClientWidth() - 1, 18};
  HBRUSH back = CreateSolidBrush(ViewColor(1));
  FillRect(dc, &strip, back);
  DeleteObject(back);
  HFONT font = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const REALQUOTE &q = market->m_quotes[m_attr.stock.stock];
  const double divisor = info->PriceDivisor();
  const int decimals = std::clamp(int(info->decimals), 0, 9);
  const double reference = q.refPrice / divisor;
  // The time is packed as 5 bits of hour, 6 of minute and 6 of second: 41310 is 10 * 4096 + 5 * 64
  // + 30, or 10:05:30.
  int hour = int((q.time >> 12) & 0x1F), minute = int((q.time >> 6) & 0x3F), second = int(q.time & 0x3F);
  ShiftHourByZone(&TimeZoneTable, m_attr.stock.market, info->kind, &hour);
  char caption[48], value[48];
  // Each item moves x on past its text, so the order of the calls is the order on the line and x
  // ends up where the text does.
  auto item = [&](const char *cap, const char *val, COLORREF color) {
    SetTextColor(dc, ViewColor(30));
    PutText(dc, x, 3, cap);
    x += TextWidth(dc, cap);
    SetTextColor(dc, color);
    PutText(dc, x, 3, val);
    x += TextWidth(dc, val) + 8;
  };
  // Returns the shared value buffer, so every result has to be drawn before the next call
  // overwrites it.
  auto price = [&](uint32_t raw) {
    if (raw == 0)
      std::snprintf(value, sizeof value, "---");
    else
      std::snprintf(value, sizeof value, "%.*f", decimals, raw / divisor);
    return value;
  };
  std::snprintf(caption, sizeof caption, "[%02d:%02d:%02d] 最新:", hour % 24, minute % 60, second % 60);
  // A zero price or reference shows dashes, which also keeps the division below away from zero.
  // The difference is taken in double, so 990 against 1000 comes out as -1.00%.
  if (q.last == 0 || q.refPrice == 0)
    std::snprintf(value, sizeof value, "---");
  else
    std::snprintf(value, sizeof value, "%.*f %+.2f%%", decimals, q.last / divisor,
                  (double(q.last) - q.refPrice) * 100.0 / q.refPrice);
  item(caption, value, PriceColor(q.last / divisor, reference));
  item("今开:", price(q.open), PriceColor(q.open / divisor, reference));
  item("最高:", price(q.high), PriceColor(q.high / divisor, reference));
  item("最低:", price(q.low), PriceColor(q.low / divisor, reference));
  item(market->m_info.type == 2 ? "昨结:" : "昨收:", price(q.refPrice), ViewColor(20));
  QuoteTextEnd = x - ChartRect.Left - 143;
  // The overlay caption sits at the caption line's right end when there is
  // room for it; the spread captions end at its left edge.
  PlaceOverlayButton(dc, x);
  if (OverlaysShown()) DrawOverlayCaptions(dc, x, 3);
  DrawOverlayButton(dc);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  if (own) ReleaseDC(Handle(), dc);
}

// Decides by room alone and draws nothing. An empty rectangle is the sign for "no button":
// DrawOverlayButton then does nothing and DrawOverlayCaptions finds no space for its spreads.
void TRendForm::PlaceOverlayButton(HDC dc, int textEnd) {
  const bool wide = !Panel1->Visible() || (m_attr.displayFlags & 0x4);
  const int left = ChartRect.Right - (wide ? 140 : 120);
  // With the panel hidden and a right edge of 800 the button would start at 660, so text ending at
  // 670 removes it.
  if (m_attr.flags != 0 || Trend.DayCount() == 0 || left < textEnd) {
    OverlayButtonRect = TRect();
    return;
  }
  OverlayButtonRect = TRect(left, 3, left + TextWidth(dc, "商品叠加"), 18);
}

void TRendForm::DrawOverlayCaptions(HDC dc, int x, int y) {
  if (!OverlaysShown() || !dc) return;
  HFONT font = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // Only the stretch up to the button is cleared; with no button Left is 0 and nothing is filled.
  RECT back = {x, 3, OverlayButtonRect.Left, 18};
  if (back.right > back.left) {
    HBRUSH brush = CreateSolidBrush(ViewColor(1));
    FillRect(dc, &back, brush);
    DeleteObject(brush);
  }
  SetTextColor(dc, ViewColor(30));
  PutText(dc, x, y + 1, "叠加");
  x += TextWidth(dc, "叠加");
  const STKINFO *mainInfo = GetStockInfo(m_attr.stock);
  const REALQUOTE *mainQuote = QuoteOf(m_attr.stock.market, m_attr.stock.stock);
  const int decimals = mainInfo ? mainInfo->decimals : 2;
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", decimals);
  auto priceOf = [](const STKINFO *info, const REALQUOTE *q) {
    // Before the first trade the reference price stands in for the last one.
    if (!info || !q) return 0.0;
    return double(q->last ? q->last : q->refPrice) / info->PriceDivisor();
  };
  int slot = 0;
  // An overlay's place in the list is its slot, which selects both its points and its colour. The
  // list must therefore keep the order in which the slots were filled.
  for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot) {
    const STKINFO *info = GetStockInfo(o->stock);
    char name[16] = {};
    if (info) std::memcpy(name, info->name, strnlen(info->name, sizeof info->name));
    char caption[48];
    // Room is tested with a placeholder of fixed length, so a caption does not come and go as its
    // number changes width.
    std::snprintf(caption, sizeof caption, "[%s 价差:------]", name);
    x += 6;
    if (x + TextWidth(dc, caption) > OverlayButtonRect.Left) break;
    char spread[32] = "---";
    double value = 0;
    bool known = false;
    // With the cross-hair on, the spread is that of the minute under the mouse, and only if both
    // instruments have a point at the same x. Otherwise it comes from the current quotes.
    if (CrossHairOn) {
      bool history = false;
      const TRENDPOINT *mainPoint = Trend.FindPointAtX(MouseX, &history);
      const TRENDPOINT *overlayPoint = Trend.FindOverlayPointAtX(MouseX, slot, &history);
      if (mainPoint && overlayPoint && mainPoint->x == overlayPoint->x) {
        value = double(mainPoint->value) - double(overlayPoint->value);
        known = true;
      }
    } else {
      const double mainPrice = priceOf(mainInfo, mainQuote);
      const double overlayPrice = priceOf(info, QuoteOf(o->stock.market, o->stock.stock));
      known = mainPrice != 0 || overlayPrice != 0;
      value = mainPrice - overlayPrice;
    }
    if (known) std::snprintf(spread, sizeof spread, format, value);
    const COLORREF own = ViewColor(6 + slot);
    std::snprintf(caption, sizeof caption, "[%s 价差:", name);
    SetTextColor(dc, own);
    PutText(dc, x, y + 1, caption);
    x += TextWidth(dc, caption);
    SetTextColor(dc, ViewColor(known && value > 0 ? 21 : 19));
    PutText(dc, x, y + 1, spread);
    x += TextWidth(dc, spread);
    SetTextColor(dc, own);
    PutText(dc, x, y + 1, "]");
    x += TextWidth(dc, "]");
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

void TRendForm::DrawOverlayButton(HDC dc) {
  // The tick chart has no overlays: no caption and nothing to click.
  if (m_attr.flags & kRendPageTick) {
    OverlayButtonRect = TRect();
    return;
  }
  // An empty rectangle means that PlaceOverlayButton found no room.
  if (OverlayButtonRect.Width() <= 0 || Trend.DayCount() == 0) return;
  const bool own = dc == nullptr;
  if (own) {
    if (!HandleAllocated()) return;
    dc = GetDC(Handle());
  }
  // The caption's own font: a window context starts with the system font.
  VIEWFONTDEF face = ViewFont(16);
  face.style |= 4;
  HFONT font = CreateViewFont(face, 0, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // QuoteInvariantState makes the same test, so a quote that arrives after the mouse entered or
  // left the button draws the whole chart. The two tests must stay alike.
  const bool hover = MouseX >= OverlayButtonRect.Left && MouseX < OverlayButtonRect.Right &&
                     MouseY >= OverlayButtonRect.Top && MouseY < OverlayButtonRect.Bottom;
  const COLORREF back = ViewColor(1);
  const bool dark = 299 * GetRValue(back) + 587 * GetGValue(back) + 114 * GetBValue(back) < 127001;
  const COLORREF oldColor =
      SetTextColor(dc, hover ? COLORREF(0x3F96FF) : dark ? COLORREF(0xFFBF7F) : COLORREF(0x875F0B));
  PutText(dc, OverlayButtonRect.Left, OverlayButtonRect.Top, "商品叠加");
  SIZE size{};
  GetTextExtentPoint32A(dc, "商品叠加", int(std::strlen("商品叠加")), &size);
  // The rectangle shrinks to the text as measured in the button's own font, so the hover test fits
  // what is visible from then on.
  OverlayButtonRect.Right = OverlayButtonRect.Left + int(size.cx);
  OverlayButtonRect.Bottom = OverlayButtonRect.Top + int(size.cy);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  if (own) ReleaseDC(Handle(), dc);
}
