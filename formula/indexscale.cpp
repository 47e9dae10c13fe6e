// The value axis of an indicator window: the range of what a formula draws in
// the visible bars, the scale labels with their dotted grid rows, and the
// small drawing operations every indicator painter shares.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/chartgfx.h"
#include "core/ewnd.h"
#include "formula/kvindex.h"
#include "platform/gdi.h"

// ---- shared drawing operations ----------------------------------------------------------

int32_t ValueToY(uint8_t inverted, const RECT &rect, int32_t offset) {
  // Upright, the offset climbs from rect.bottom: offset 30 with bottom 300 gives row 270.
  // Inverted, it runs down from just under the legend strip, so the legend's rows stay free for
  // offsets from 0 up.
  return inverted ? rect.top + kIndexLegendHeight + offset : rect.bottom - offset;
}

namespace {

// Turns a rectangle given with its corners swapped into one FillRect and FrameRect can draw.
// Horizontally the edges just trade places. Vertically the bounds also move one row down, so the
// row the caller started from stays covered: top 50, bottom 40 becomes 41 to 51, that is rows
// 41..50.
RECT Normalized(const RECT &r) {
  RECT n = r;
  if (n.right < n.left) std::swap(n.left, n.right);
  if (r.bottom < r.top) {
    n.top = r.bottom + 1;
    n.bottom = r.top + 1;
  }
  return n;
}

}  // namespace

int FillRectNormalized(HDC dc, const RECT &rect, HBRUSH brush) {
  const RECT r = Normalized(rect);
  return FillRect(dc, &r, brush);
}

int FrameRectNormalized(HDC dc, const RECT &rect, HBRUSH brush) {
  const RECT r = Normalized(rect);
  return FrameRect(dc, &r, brush);
}

// Writes one pixel straight into the bitmap's memory, without GDI. A pixel outside the bitmap, or
// one Writable refuses, is dropped silently, so callers may pass unclipped coordinates.
void PutDibPixel(EDibBitmap *dib, int x, int y, COLORREF color) {
  if (!dib || !dib->m_hBitmap || !dib->m_pBits) return;
  if (x < 0 || x >= dib->m_width || y < 0 || y >= dib->m_height || !dib->Writable(x, y)) return;
  // Rows are stored bottom-up, three bytes a pixel: in a bitmap 100 rows high, y = 0 starts at 99
  // * stride. The sum is made in 64 bits so that the test against the image size can't be fooled
  // by overflow.
  const int64_t offset = int64_t(dib->m_height - y - 1) * dib->m_stride + 3 * int64_t(x);
  if (offset < 0 || offset + 3 > dib->m_imageSize) return;
  unsigned char *p = dib->m_pBits + offset;
  // The bytes of a pixel go blue, green, red, the reverse of their order in a COLORREF.
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

void DrawDottedRow(EDibBitmap *dib, int x0, int x1, int y, COLORREF color) {
  if (!dib || !dib->m_hBitmap) return;
  const int from = std::max(x0, 0), to = std::min(x1, dib->m_width);
  if (dib->m_clip.empty()) {
    // x | 1 moves an even start to the next odd column (10 becomes 11, 11 stays). Dots thus fall
    // on the same columns wherever a span begins, and a partly repainted row joins up with what is
    // already there.
    for (int x = from | 1; x < to; x += 2) PutDibPixel(dib, x, y, color);
    return;
  }
  // Only the spans of the row inside the rectangles written to.
  for (const RECT &r : dib->m_clip) {
    if (y < r.top || y >= r.bottom) continue;
    for (int x = std::max<int>(from, r.left) | 1; x < std::min<int>(to, r.right); x += 2) PutDibPixel(dib, x, y, color);
  }
}

// Takes over the GDI object: it stays selected for the lifetime of this guard and is deleted at
// the end, so the caller must not delete it or pass a shared one.
IndexSelected::IndexSelected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}

IndexSelected::~IndexSelected() {
  // The old object goes back first, because GDI must not be asked to delete an object that is
  // still selected into a device context.
  SelectObject(dc_, old_);
  DeleteObject(object_);
}

// Colour numbers count from 1, hence the nn - 1; a number outside the table gives 0, which is
// black.
COLORREF IndexColor(int nn) {
  if (nn < 1 || nn > kIndexColorSlots) return 0;
  return IndexColorTable()[nn - 1];
}

HFONT CreateIndexFont(int nn) {
  const VIEWFONTDEF &f = IndexFontEntry(nn);
  char face[16] = {};
  std::memcpy(face, f.face, sizeof f.face);
  // The negative height asks for the character height rather than the cell height. Style bits: 1
  // bold, 2 italic, 4 underline, 8 strike-out. The caller owns the font and has to delete it.
  return CreateFontA(-f.size, 0, 0, 0, (f.style & 1) ? 700 : 400, f.style & 2 ? 1 : 0, f.style & 4 ? 1 : 0,
                     f.style & 8 ? 1 : 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

// ---- the visible window ------------------------------------------------------------------

int32_t IndexWindow::Bar(uint32_t i, uint32_t calcCount) const {
  if (i >= chartTimeCount || !chartTimes) return -1;
  // Mostly the time axis is the series' own: its bar i has the time.
  const int j = bars && i < barCount && bars[i].time == chartTimes[i]
                    ? int(i)
                    : FindBarByTime(bars, int(std::min<uint32_t>(barCount, INT32_MAX)), chartTimes[i]);
  // A bar found by time still counts as missing (-1) when the formula hasn't calculated that far.
  return j >= 0 && uint32_t(j) < calcCount ? j : -1;
}

// A cheap test by time, run before any bar is scanned: it compares the two ends of the window with
// the first and last calculated bar, which relies on both time arrays ascending.
bool IndexWindow::Overlaps(uint32_t calcCount) const {
  if (!calcCount || !barCount || !bars || !chartTimeCount || !chartTimes) return false;
  if (first >= chartTimeCount || count == 0) return false;
  const uint32_t lastBar = std::min(calcCount, barCount) - 1;
  return chartTimes[first] <= bars[lastBar].time && bars[0].time <= chartTimes[End() - 1];
}

// ---- value range -------------------------------------------------------------------------

namespace {

// A growing [lo, hi]; values that are not finite (LN(0), overflow) are left out.
struct ValueSpan {
  // The inverted infinities make the first finite value become both ends. Until any is set, lo and
  // hi mean nothing and must not be used.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any = false;

  void Add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    any = true;
  }
  // Moves the lower end alone, except that the first value sets both ends so that hi isn't left at
  // minus infinity. Lower(5) then Raise(8) on an empty span gives [5, 5], then [5, 8].
  void Lower(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    if (!any) hi = v;
    any = true;
  }
  void Raise(double v) {
    if (!std::isfinite(v)) return;
    hi = std::max(hi, v);
    if (!any) lo = v;
    any = true;
  }
};

bool CondAt(const CKvIndexDraw &d, int32_t bar) { return bar >= 0 && d.Condition(uint32_t(bar)); }

// A missing series or a bar past its capacity reads as 0.0. That zero enters the range like a
// drawn value, which is why the callers test the series they need beforehand.
double SeriesAt(const CKvIndexDraw &d, int k, int32_t bar) {
  return d.series[k] && bar >= 0 && uint32_t(bar) < d.capacity ? d.series[k][bar] : 0.0;
}

void OwnLineRange(const CKvIndex &f, const CKvIndexVariable &v, const IndexWindow &w, double divisor,
                  ValueSpan &span) {
  const uint32_t end = w.End();
  switch (v.style) {
    case kStyleKStick:
    case kStyleBarStick: {
      // Stored prices are scaled integers: with a divisor of 100, 1234 counts as 12.34.
      const auto *stored = static_cast<const KLINEBAR *>(v.values);
      for (uint32_t i = w.first; i < end && stored; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (j < 0 || uint32_t(j) >= v.capacity) continue;
        span.Add(stored[j].low / divisor);
        span.Add(stored[j].high / divisor);
      }
      break;
    }
    case kStyleTowerStick: {
      const auto *towers = static_cast<const IndexTowerRecord *>(v.values);
      bool any = false;
      uint32_t high = 0, low = UINT32_MAX;
      for (uint32_t i = w.first; i < end && towers; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (j < 0 || uint32_t(j) >= v.capacity) continue;
        const IndexTowerRecord &t = towers[j];
        // The state decides which pair of prices bounds the tower: up to 2 uses p1 and p2 for both
        // ends, 3 and 6 take the top from p1 and p2 but the bottom from p3 and p4, and other
        // states use p3 and p4 for both.
        high = std::max(high, t.state <= 3 || t.state == 6 ? std::max(t.p1, t.p2) : std::max(t.p3, t.p4));
        low = std::min(low, t.state <= 2 ? std::min(t.p1, t.p2) : std::min(t.p3, t.p4));
        any = true;
      }
      // Without a bar in the window, high and low still hold their starting values and would
      // stretch the range to the limits of uint32_t.
      if (any) {
        span.Add(high / divisor);
        span.Add(low / divisor);
      }
      break;
    }
    case kStylePointFigure:
      break;
    case kStyleColorStick:
    case kStyleVolStick:
    case kStyleStick: {
      for (uint32_t i = w.first; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (j < 0) continue;
        const double value = v.GetValue(uint32_t(j));
        if (!std::isfinite(value)) continue;
        if (!span.any) span.Add(0.0);  // sticks stand on the zero line
        span.Add(value);
      }
      break;
    }
    default:
      // A line of zero thickness isn't drawn, so it has no say in the range.
      if (v.lineThick == 0) break;
      for (uint32_t i = w.first; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (j >= 0) span.Add(v.GetValue(uint32_t(j)));
      }
      break;
  }
}

void OwnDrawRange(const CKvIndex &f, const CKvIndexDraw &d, const IndexWindow &w, ValueSpan &span) {
  const uint32_t end = w.End();
  switch (d.kind) {
    case kDrawText:
    case kDrawIcon:
    case kDrawBmp:
    case kDrawNumber:
    case kDrawPartLine:
    case kDrawPolyLine:
    case kDrawSlope:
      if (!d.condBits || !d.series[0]) break;
      for (uint32_t i = w.first; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (CondAt(d, j)) span.Add(SeriesAt(d, 0, j));
      }
      break;
    case kDrawFillRgn:
    case kDrawStickLine:
      if (!d.condBits || !d.series[0] || !d.series[1]) break;
      for (uint32_t i = w.first; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (!CondAt(d, j)) continue;
        span.Add(SeriesAt(d, 0, j));
        span.Add(SeriesAt(d, 1, j));
      }
      break;
    case kDrawKLine:
    case kDrawBarLine:
      if (!d.series[0] || !d.series[2]) break;
      for (uint32_t i = w.first; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (j < 0) continue;
        // Series 2 holds the low and series 0 the high, and each moves its own end of the span.
        span.Lower(SeriesAt(d, 2, j));
        span.Raise(SeriesAt(d, 0, j));
      }
      break;
    case kDrawLine: {
      if (!d.condBits || !d.series[0] || !d.series[2]) break;
      bool start = true;  // the marks pair up from chart position 0
      // The scan starts at 0, not at the window, because whether a mark opens or closes a line
      // depends on how many came before it. With marks at 3, 8 and 12 and a window from 5, mark 8
      // closes a line (series 2) and 12 opens the next (series 0); mark 3 just flips the state.
      for (uint32_t i = 0; i < end; ++i) {
        const int32_t j = w.Bar(i, f.calcCount);
        if (!CondAt(d, j)) continue;
        if (i >= w.first) span.Add(SeriesAt(d, start ? 0 : 2, j));
        start = !start;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Works out the range in stages: the chained formulas by recursion, then this formula's own lines
// and drawings, margins for a relative overlay, reference lines, and finally the union with the
// chain. Returns false with both ends 0 when neither the chain nor this formula has a finite value
// in view.
bool CKvIndex::GetValueRange(const RECT &rect, const IndexWindow &window, double *minimum, double *maximum,
                             uint8_t inverted, uint8_t includeChain) const {
  *minimum = 0;
  *maximum = 0;
  bool chainFound = false;
  if (!IsRelativeOverlay() && includeChain) {
    const CKvIndex *f = next;
    while (f && (f->flags & kIndexOwnRange)) f = f->next;
    // The call resets and fills the caller's two results directly, so this formula's own span is
    // kept apart and merged at the end.
    if (f) chainFound = f->GetValueRange(rect, window, minimum, maximum, inverted, 1);
  }

  ValueSpan span;
  if (window.Overlaps(calcCount)) {
    const double divisor = IndexStockFactsOf(seriesInfo).priceDivisor;
    for (const auto &v : variables)
      if (v->flags & kVariableOutput) OwnLineRange(*this, *v, window, divisor, span);
    for (const auto &d : draws) OwnDrawRange(*this, *d, window, span);
  }
  if (!span.any && !chainFound) return false;

  if (!span.any) {
    // Only the chain drew: its range takes in this formula's reference lines.
    for (uint32_t k = 0; k < refLineCount && k < 16; ++k) {
      const double v = refLines[k].value;
      if (!std::isfinite(v)) continue;
      if (v > *maximum) *maximum = v;
      else if (v < *minimum) *minimum = v;
    }
    return true;
  }

  double lo = span.lo, hi = span.hi;
  if (IsRelativeOverlay()) {
    // a is the share of the height left beyond hi, b the share beyond lo. The larger margin is at
    // the bottom either way, which is why the two swap when inverted. For 200 pixels upright, the
    // minimums of 7 and 14 pixels give a = 0.035 and b = 0.07; a span of 0 to 8.95 gives k = 10
    // and becomes -0.7 to 9.3.
    double a = inverted ? 0.03 : 0.02, b = inverted ? 0.02 : 0.03;
    const double aMin = inverted ? 14 : 7, bMin = inverted ? 7 : 14;
    const double h = rect.bottom - rect.top;
    if (h > 0) {
      if (h * a < aMin) a = aMin / h;
      if (h * b < bMin) b = bMin / h;
    }
    // In a very low window the pixel minimums would use up the whole height (at 20 pixels, 0.35 +
    // 0.7) and the division below would get a zero or negative divisor, so the margins are
    // dropped.
    if (a + b >= 1) a = b = 0;
    const double k = (hi - lo) / (1 - a - b);
    hi += a * k;
    lo -= b * k;
  }
  // Reference lines come after the margins: they widen the range to just reach them and get no
  // extra space.
  for (uint32_t k = 0; k < refLineCount && k < 16; ++k) {
    const double v = refLines[k].value;
    if (!std::isfinite(v)) continue;
    if (v > hi) hi = v;
    else if (v < lo) lo = v;
  }
  const bool plainOverlay = (flags & kIndexKindMask) == 1 && !(flags & kIndexOwnRange);
  // A flat range has no height to scale by, so it is opened upwards: by 1, or by a power of ten
  // when DecimalsNeeded is negative (-3 adds 1000).
  if (!plainOverlay && hi < lo + 0.0001) {
    const int d = DecimalsNeeded(lo);
    hi = d < 0 ? lo + std::pow(10.0, -d) : lo + 1;
  }
  if (!chainFound) {
    *minimum = lo;
    *maximum = hi;
  } else {
    if (lo < *minimum) *minimum = lo;
    if (hi > *maximum) *maximum = hi;
  }
  return true;
}

// ---- scale -------------------------------------------------------------------------------

void FormatIndexScaleValue(double v, int n, char *out, size_t size, double step) {
  // The unit follows whichever of value and step needs more decimals: a value at -8 with a step at
  // -5 is written in 万, not 亿, so that neighbouring labels remain distinguishable. A step of 0
  // leaves the choice to the value alone.
  n = std::clamp(n, 0, 10);
  int d = DecimalsNeeded(v);
  if (step != 0) d = std::max(d, DecimalsNeeded(step));
  if (d <= -8) std::snprintf(out, size, "%.*f亿", n, v / 100000000);
  else if (d <= -4) std::snprintf(out, size, "%.*f万", n, v / 10000);
  else std::snprintf(out, size, "%.*f", n, v);
}

namespace {

class ScalePainter {
 public:
  ScalePainter(EDibBitmap *dib, const RECT &plot, const RECT &scale, bool scaleOnLeft, uint8_t inverted)
      : dib_(dib), dc_(dib->m_hDC), plot_(plot), scale_(scale), onLeft_(scaleOnLeft), inverted_(inverted) {}

  // A label centred on row y with its dotted row across the plot.
  void Label(int y, const char *text, COLORREF rowColour) {
    SIZE size{};
    const int length = int(std::strlen(text));
    GetTextExtentPoint32A(dc_, text, length, &size);
    int ty = y - (size.cy >> 1);
    // Text reaching the bottom of the scale is pushed up: 12 high and centred on row 95 with the
    // bottom at 100, it moves from 89 to 87.
    if (ty + size.cy >= scale_.bottom) ty = scale_.bottom - size.cy - 1;
    const int tx = onLeft_ ? scale_.right - 4 - size.cx : scale_.left + 4;
    TextOutA(dc_, tx, ty, text, length);
    DrawDottedRow(dib_, plot_.left + 1, plot_.right, y, rowColour);
  }
  // Labels that step away from the middle keep 20 pixels from the edge they
  // step toward.
  bool RoomStepping(int y, bool up) const {
    // Rising values go toward the top unless the axis is inverted, when both directions swap.
    const bool towardTop = up != bool(inverted_);
    return towardTop ? y - 20 > plot_.top : y + 20 < plot_.bottom;
  }

 private:
  EDibBitmap *dib_;
  HDC dc_;
  RECT plot_, scale_;
  bool onLeft_;
  uint8_t inverted_;
};

}  // namespace

// Draws one of three scales: labels at the reference lines, stepped values, or percentages around
// percentBase. Other modes, or a base that isn't positive, draw no labels. The early returns all
// come before the font is created and the device context changed, so they have nothing to undo.
void CKvIndex::PaintScale(EDibBitmap *dib, const RECT &plotRect, const RECT &scaleRect, double minimum,
                          double maximum, double percentBase, int32_t percentMode, uint8_t scaleOnLeft,
                          uint8_t inverted, double priceFactor) const {
  const int H = plotRect.bottom - plotRect.top - kIndexLegendHeight;
  if (H <= 0 || !dib || !dib->m_hDC) return;
  // From here on both ends are in scaled units. Reference values are multiplied likewise further
  // down, while percentBase is used as given and so has to be in scaled units already.
  minimum *= priceFactor;
  maximum *= priceFactor;
  // Labels only for a usable range: the steps below need a positive finite scale.
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(maximum > minimum)) return;
  const IndexValueAxis axis(plotRect, minimum, maximum, inverted);
  const double s = axis.scale;
  if (!std::isfinite(s) || !(s > 0)) return;

  HDC dc = dib->m_hDC;
  HFONT font = CreateIndexFont(6);
  HGDIOBJ oldFont = SelectObject(dc, font);
  const COLORREF oldText = SetTextColor(dc, IndexColor(13));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF grid = IndexColor(12), zeroRow = IndexColor(29);
  ScalePainter painter(dib, plotRect, scaleRect, scaleOnLeft, inverted);
  char text[96];

  // Reference lines replace the stepped grid: a formula that has them gets no other labels.
  if (percentMode == 0 && refLineCount > 0) {
    for (uint32_t k = 0; k < refLineCount && k < 16; ++k) {
      const double v = refLines[k].value * priceFactor;
      if (!std::isfinite(v)) continue;
      FormatIndexScaleValue(v, refLines[k].decimals, text, sizeof text);
      painter.Label(axis.Y(v), text, zeroRow);
    }
  } else if (percentMode == 0) {
    double step = 0;
    int n = 0;
    if (maximum <= 0 || minimum >= 0) {
      // The step grows by whole multiples of s0 until rows are 40 pixels apart, but stops while
      // another step would no longer fit in H. With s0 = 5 and 3 pixels per unit it goes 5, 10,
      // 15, as 15 gives 45 pixels.
      double s0 = 0;
      NiceAxisStep(maximum - minimum, &s0, &n);
      step = s0;
      while (IndexPixel(step * s) < 40 && IndexPixel((step + s0) * s) < H) step += s0;
      if (maximum <= 0) {
        // trunc rounds toward zero, here upwards, so the first label lies inside the range:
        // minimum -47 with step 10 starts at -40 and climbs.
        const double base = std::trunc(minimum / step) * step;
        for (int k = 0; k <= H && base + k * step <= maximum; ++k) {
          const double v = base + k * step;
          const int y = axis.Y(v);
          if (!painter.RoomStepping(y, true)) continue;
          FormatIndexScaleValue(v, n, text, sizeof text, step);
          painter.Label(y, text, grid);
        }
      } else {
        // The mirror case: maximum 47 with step 10 starts at 40 and goes down. k <= H caps the
        // loop at about one label per pixel row.
        const double base = std::trunc(maximum / step) * step;
        for (int k = 0; k <= H && base - k * step >= minimum; ++k) {
          const double v = base - k * step;
          const int y = axis.Y(v);
          if (!painter.RoomStepping(y, false)) continue;
          FormatIndexScaleValue(v, n, text, sizeof text, step);
          painter.Label(y, text, grid);
        }
      }
    } else {
      painter.Label(axis.Y(0.0), "0", zeroRow);
      double step1 = 0, step2 = 0;
      int dec1 = 0, dec2 = 0;
      // The two sides of zero are measured separately and the coarser step, with its own decimals,
      // serves both, so the rows are evenly spaced across zero. The floor of 0.0001 keeps a sliver
      // of a side from asking for a vanishing step.
      NiceAxisStep(std::max(-minimum, 0.0001), &step1, &dec1);
      NiceAxisStep(std::max(maximum, 0.0001), &step2, &dec2);
      step = step2 < step1 ? step1 : step2;
      n = step2 < step1 ? dec1 : dec2;
      // Ten steps or more are thinned out: -20 to 80 with step 10 makes 2 + 8, so the step becomes
      // 20.
      if (-minimum / step + maximum / step >= 10) step *= 2;
      while (IndexPixel(step * s) < 40) step *= 2;
      for (int k = 1; k <= H && k * step <= maximum; ++k) {
        const int y = axis.Y(k * step);
        if (!painter.RoomStepping(y, true)) continue;
        FormatIndexScaleValue(k * step, n, text, sizeof text, step);
        painter.Label(y, text, grid);
      }
      for (int k = 1; k <= H && -k * step >= minimum; ++k) {
        const int y = axis.Y(-k * step);
        if (!painter.RoomStepping(y, false)) continue;
        FormatIndexScaleValue(-k * step, n, text, sizeof text, step);
        painter.Label(y, text, grid);
      }
    }
  } else if (percentMode == 1 && std::isfinite(percentBase) && percentBase > 0) {
    const double b = percentBase;
    painter.Label(axis.Y(b), "0%", zeroRow);
    // Distances are fractions of the base. When the base lies outside the range, one of them is
    // negative and the floor takes its place.
    const double up = std::max((maximum - b) / b, 0.0001), down = std::max((b - minimum) / b, 0.0001);
    double step1 = 0, step2 = 0;
    int dec1 = 0, dec2 = 0;
    NiceAxisStep(up, &step1, &dec1);
    NiceAxisStep(down, &step2, &dec2);
    double step = step1 < step2 ? step2 : step1;
    const int n = step1 < step2 ? dec2 : dec1;
    if ((up + down) / step >= 10) step *= 2;
    while (IndexPixel(step * b * s) < 40) step *= 2;
    // The step is a fraction but is shown times 100, which takes two decimals away: 0.025 with n =
    // 3 prints as 2.5%.
    const int decimals = n > 2 ? n - 2 : 0;
    // k * step * b turns the fraction back into a value for the axis: base 20 and step 0.05 put 5%
    // at 21 and 10% at 22.
    for (int k = 1; k <= H && b + k * step * b <= maximum; ++k) {
      const int y = axis.Y(b + k * step * b);
      if (!painter.RoomStepping(y, true)) continue;
      std::snprintf(text, sizeof text, "%.*f%%", decimals, k * step * 100);
      painter.Label(y, text, grid);
    }
    for (int k = 1; k <= H && b - k * step * b >= minimum; ++k) {
      const int y = axis.Y(b - k * step * b);
      if (!painter.RoomStepping(y, false)) continue;
      std::snprintf(text, sizeof text, "%.*f%%", decimals, -k * step * 100);
      painter.Label(y, text, grid);
    }
  }

  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldText);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
}
