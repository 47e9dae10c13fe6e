// The kinds of drawing object: how each builds its label points from its
// anchors and the mapping, and what it paints.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/drawline.h"
#include "core/chartgfx.h"
#include "market/dataio5.h"
#include "platform/gdi.h"
#include "views/viewdisplay.h"

namespace {

LINEPOINT At(int x, int y) {
  LINEPOINT p{};
  p.x = x;
  p.y = y;
  return p;
}

// The end of the line through p and q at x = edge, or where the line
// leaves [top, bottom] before it gets there. The line is neither vertical
// nor flat.
LINEPOINT EdgeEnd(double px, double py, double qx, double qy, int edge, int top, int bottom) {
  // Solved from q along the slope. With p = (0,0), q = (10,20) and edge = 5, y = 20 - 20 * 5 / 10
  // = 10.
  int y = LineTrunc(qy - (qy - py) * (qx - edge) / (qx - px));
  int x = edge;
  // The same line is solved again for x at the row it crosses. With edge = 100 and bottom = 50,
  // the first y is 200, so y becomes 50 and x = 10 - 10 * (20 - 50) / 20 = 25. This divides by qy
  // - py, which is why callers must handle flat lines themselves.
  if (y > bottom || y < top) {
    y = y > bottom ? bottom : top;
    x = LineTrunc(qx - (qx - px) * (qy - y) / (qy - py));
  }
  return At(x, y);
}

// Both ends of a line through two points, held to [top, bottom] along the
// line (a flat line is only held).
void ClipPairToRows(LINEPOINT &p, LINEPOINT &q, int top, int bottom) {
  // Both ends are measured against these copies, because the first hold may already have moved p
  // when q is worked out.
  const LINEPOINT p0 = p, q0 = q;
  auto hold = [&](LINEPOINT &e, const LINEPOINT &from, const LINEPOINT &to) {
    const int edge = e.y < top ? top : (e.y > bottom ? bottom : e.y);
    if (edge == e.y) return;
    if (to.y != from.y) e.x = LineTrunc(from.x + double(edge - from.y) * (to.x - from.x) / double(to.y - from.y));
    e.y = edge;
  };
  hold(p, p0, q0);
  hold(q, p0, q0);
}

// Owns a one-pixel pen for as long as the scope lives and keeps it selected in the DC. Copying is
// deleted because two owners would both delete the same pen.
class PenScope {
 public:
  PenScope(HDC dc, int style, COLORREF colour) : dc_(dc), pen_(CreatePen(style, 1, colour)) {
    old_ = SelectObject(dc, pen_);
  }
  ~PenScope() {
    // The old pen goes back first, since GDI must not be asked to delete an object that is still
    // selected.
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }
  PenScope(const PenScope &) = delete;
  PenScope &operator=(const PenScope &) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
};

// The 13-pixel face of the level and cycle texts, ordinary transparent text.
class LabelTextScope {
 public:
  LabelTextScope(HDC dc, COLORREF colour) : dc_(dc), font_(CreateLineFont(13, "Tahoma", 0)) {
    old_ = SelectObject(dc, font_);
    oldColour_ = SetTextColor(dc, colour);
    oldMode_ = SetBkMode(dc, TRANSPARENT);
  }
  ~LabelTextScope() {
    // Undone in the reverse order of the constructor, with the font deselected before it is
    // deleted.
    SetBkMode(dc_, oldMode_);
    SetTextColor(dc_, oldColour_);
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  LabelTextScope(const LabelTextScope &) = delete;
  LabelTextScope &operator=(const LabelTextScope &) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
  COLORREF oldColour_;
  int oldMode_;
};

// Fractions of the way from the first anchor to the second. Entries 0 and 1 are the anchors' own
// rows and have no text in kGoldenTexts, which must stay in step with this table.
constexpr float kGoldenRatios[7] = {0.0f, 1.0f, 0.382f, 0.5f, 0.618f, 1.618f, 2.618f};
// A null entry makes DrawLevels paint a plain solid line. The texts in one table are padded with
// blanks to equal length, because DrawLevels gets a single length for all of them.
const char *const kGoldenTexts[7] = {nullptr, nullptr, "38.2% ", "50%   ", "61.8% ", "161.8%", "261.8%"};
const char *const kPercentTexts[5] = {nullptr, "25%", "50%", "75%", nullptr};
// Indexes 0 to 8 are the eighths and 9 and 10 the thirds, in the order ComputeComplexPercentLevels
// fills its levels.
const char *const kComplexTexts[11] = {nullptr, "12.5%", "25%  ", "37.5%", "50%  ", "62.5%",
                                       "75%  ", "87.5%", nullptr, "33.3%", "66.7%"};

}  // namespace

// ---- label builders ----

void TLine::ComputeExtendedLine(LINEPOINT a0, LINEPOINT a1) {
  const RECT &r = map.rect;
  // The flat and vertical cases are taken out first because EdgeEnd divides by both differences.
  // Two anchors on the same point count as flat and give a horizontal line.
  if (a0.y == a1.y) {
    labels[0] = At(r.left, a0.y);
    labels[1] = At(r.right, a0.y);
  } else if (a0.x == a1.x) {
    labels[0] = At(a0.x, r.top);
    labels[1] = At(a0.x, r.bottom);
  } else {
    labels[0] = EdgeEnd(a0.x, a0.y, a1.x, a1.y, r.left, r.top, r.bottom);
    labels[1] = EdgeEnd(a0.x, a0.y, a1.x, a1.y, r.right, r.top, r.bottom);
  }
}

// The middle line goes to labels 4 and 5, its two parallels to 0 and 1 and to 2 and 3. DrawPicture
// relies on this layout.
void TLine::ComputeParallelLines(LINEPOINT a0, LINEPOINT a1) {
  ComputeExtendedLine(a0, a1);
  labels[4] = labels[0];
  labels[5] = labels[1];
  // For flat and vertical lines all three pairs are the same line: i & 1 picks label 4 for even
  // slots and label 5 for odd ones.
  if (a0.y == a1.y || a0.x == a1.x) {
    for (int i = 0; i < 4; ++i) labels[i] = labels[4 + (i & 1)];
    return;
  }
  const RECT &r = map.rect;
  const int dy = a1.y - a0.y;
  for (int k = 0; k < 2; ++k) {
    // Moving by the anchors' own height difference puts each parallel through a free corner of
    // their box. For (10,100) and (30,60) dy is -40, so the first line runs through (30,100) and
    // the second through (10,60).
    const int shift = k == 0 ? -dy : dy;
    labels[2 * k] = EdgeEnd(a0.x, a0.y + shift, a1.x, a1.y + shift, r.left, r.top, r.bottom);
    labels[2 * k + 1] = EdgeEnd(a0.x, a0.y + shift, a1.x, a1.y + shift, r.right, r.top, r.bottom);
  }
}

namespace {

// One level: its two labels at the plot's sides and the value at its height.
void SetLevel(LINEPOINT *labels, int level, double y, int yInt, const LINEMAPPING &map) {
  // The line is placed at the whole row yInt, while the price below is taken from y, which may
  // carry a fraction.
  labels[2 * level] = At(map.rect.left, yInt);
  labels[2 * level + 1] = At(map.rect.right, yInt);
  const double height = map.rect.bottom - map.rect.top;
  // Only the left label of a level carries the price. With high 20, low 10 and a plot from row 0
  // to 200, row 50 gives 20 - 50 * 10 / 200 = 17.5. A plot without height gives map.high instead
  // of dividing by zero.
  labels[2 * level].price =
      float(height != 0 ? map.high - (y - map.rect.top) * (map.high - map.low) / height : map.high);
}

}  // namespace

void TLine::ComputeGoldenLevels(LINEPOINT a0, LINEPOINT a1) {
  for (int i = 0; i < 7; ++i) {
    // Ratios above 1 lie beyond the second anchor: for rows 100 and 200, ratio 0.5 gives 150 and
    // 2.618 gives about 361.8, which DrawLevels skips if it is outside the plot.
    const float y = float(a0.y) + float(a1.y - a0.y) * kGoldenRatios[i];
    SetLevel(labels, i, y, LineTrunc(y), map);
  }
}

void TLine::ComputePercentLevels(LINEPOINT a0, LINEPOINT a1) {
  for (int i = 0; i < 5; ++i) {
    // Integer arithmetic, multiplied before dividing so that small heights keep their steps: a
    // height of 10 gives offsets 0, 2, 5, 7 and 10. The price is then taken from the truncated
    // row.
    const int y = a0.y + (a1.y - a0.y) * i / 4;
    SetLevel(labels, i, y, y, map);
  }
}

void TLine::ComputeComplexPercentLevels(LINEPOINT a0, LINEPOINT a1) {
  for (int j = 0; j < 9; ++j) {
    const int y = a0.y + (a1.y - a0.y) * j / 8;
    SetLevel(labels, j, y, y, map);
  }
  // The thirds follow the nine eighths, in levels 9 and 10.
  for (int k = 1; k <= 2; ++k) {
    const int y = a0.y + (a1.y - a0.y) * k / 3;
    SetLevel(labels, 8 + k, y, y, map);
  }
}

void TLine::ComputeRectangle(LINEPOINT a0, LINEPOINT a1) {
  // The corners run around the outline, so neighbouring labels share a side and label 3 joins back
  // to label 0.
  labels[0] = a0;
  labels[1] = At(a1.x, a0.y);
  labels[2] = a1;
  labels[3] = At(a0.x, a1.y);
}

void TLine::ComputeGannFan(LINEPOINT a0, LINEPOINT a1) {
  // With the second anchor to the left the labels keep their earlier contents; DrawRays turns down
  // the same case, so they are not painted.
  if (a1.x < a0.x) return;
  const RECT &r = map.rect;
  const int x0 = a0.x, y0 = a0.y, x1 = a1.x, y1 = a1.y, dx = x1 - x0;
  // The fifths are whole pixels, divided as integers before the conversion: a width of 104 gives
  // steps of 20.
  const float sx = float((x1 - x0) / 5), sy = float((y1 - y0) / 5);
  const bool rising = y1 < y0;
  for (int k = 0; k < 9; ++k) {
    LINEPOINT end;
    if (k < 5) {
      // Rays 0 to 3 pass through the row of the second anchor at one to four fifths of the width.
      // Ray 4 takes dx itself, not five truncated steps, so that it runs exactly through the
      // second anchor.
      const double o = k < 4 ? sx * float(k + 1) : float(dx);
      if (rising) {
        // First finds where the ray meets the top; if that is past the right edge, the end is put
        // on the right edge instead. From (0,100) towards (100,50) with top 0, ray 4 meets the top
        // at x = 100 / 50 * 100 = 200.
        const int x = LineTrunc(x0 + o / (y0 - y1) * (y0 - r.top));
        end = x > r.right ? At(r.right, y0 - LineTrunc((y0 - y1) / o * (r.right - x0))) : At(x, r.top);
      } else if (y1 == y0) {
        end = At(r.right, y0);
      } else {
        const int x = LineTrunc(x0 + o / (y1 - y0) * (r.bottom - y0));
        end = x > r.right ? At(r.right, LineTrunc(y0 + (y1 - y0) / o * (r.right - x0))) : At(x, r.bottom);
      }
    } else {
      // Rays 5 to 8 pass through the second anchor's column at one to four fifths of the height.
      // The offset keeps its sign, negative for a rising fan, so one formula serves both
      // directions.
      const double o = sy * float(k - 4);
      // Without width there is no slope to divide by, so these rays become vertical.
      if (x0 == x1) {
        end = At(x0, rising ? r.top : r.bottom);
      } else {
        const int y = y0 + LineTrunc(o / dx * (r.right - x0));
        if (rising && y < r.top)
          end = At(LineTrunc(x0 + dx / o * (r.top - y0)), r.top);
        else if (!rising && y > r.bottom)
          end = At(LineTrunc(x0 + dx / o * (r.bottom - y0)), r.bottom);
        else
          end = At(r.right, y);
      }
    }
    labels[2 * k] = a0;
    labels[2 * k + 1] = end;
  }
}

void TLine::ComputeSpeedResistance(LINEPOINT a0, LINEPOINT a1) {
  if (a1.x < a0.x) return;
  const RECT &r = map.rect;
  const int x0 = a0.x, y0 = a0.y, y1 = a1.y;
  const double dx = a1.x - a0.x;
  const float third = 0.33333334f;
  // Heights at the second anchor's column: one third, two thirds and all of the way. The last ray
  // therefore passes through the second anchor and is the one DrawPicture asks to have solid.
  const float steps[3] = {float(y1 - y0) * third, float(2 * (y1 - y0)) * third, float(y1 - y0)};
  for (int k = 0; k < 3; ++k) {
    const double o = steps[k];
    LINEPOINT end;
    if (y1 < y0) {
      // The steps are negative when rising, so their magnitude is used for the slope and the
      // direction is written into the formula.
      const int x = LineTrunc(x0 + dx / std::fabs(o) * (y0 - r.top));
      end = x > r.right ? At(r.right, y0 - LineTrunc(std::fabs(o) / dx * (r.right - x0))) : At(x, r.top);
    } else if (y1 == y0) {
      end = At(r.right, y0);
    } else {
      const int x = LineTrunc(x0 + dx / o * (r.bottom - y0));
      end = x > r.right ? At(r.right, LineTrunc(y0 + o / dx * (r.right - x0))) : At(x, r.bottom);
    }
    labels[2 * k] = a0;
    labels[2 * k + 1] = end;
  }
}

void TLine::ComputeRegressionBand(LINEPOINT a0, LINEPOINT a1) { ComputeRegression(a0, a1, false); }

void TLine::ComputeRegressionChannel(LINEPOINT a0, LINEPOINT a1) { ComputeRegression(a0, a1, true); }

// Fits a least-squares line to the closes between the anchors' columns and lays parallels through
// the highest high and lowest low. Only the x of each anchor is read. The early returns leave
// labels and anchors as they were.
void TLine::ComputeRegression(LINEPOINT a0, LINEPOINT a1, bool channel) {
  if (map.timeCount == 0 || !map.bars) return;
  const double pitch = Pitch();
  if (pitch <= 0) return;
  const RECT &r = map.rect;
  // Turns a pixel column into an index on the time axis: with left 0, a pitch of 8 and firstBar
  // 100, x = 40 gives 105.
  const int64_t i0 = LineTrunc((a0.x - r.left) / pitch + map.firstBar);
  int64_t i1 = LineTrunc((a1.x - r.left) / pitch + map.firstBar);
  if (i1 <= i0) return;
  // The fit stops at the last visible bar. The order is tested again because this limit can bring
  // i1 back to i0 or before it.
  i1 = std::min<int64_t>(i1, int64_t(map.firstBar) + map.visibleBars - 1);
  if (i1 <= i0) return;
  // Pixels per unit of price. A range without height gives 0, which flattens every price to the
  // same row instead of dividing by zero.
  const double scale = map.high > map.low ? (r.bottom - r.top) / (map.high - map.low) : 0.0;
  const double divisor = PriceDivisor();
  auto pixels = [&](uint32_t price) { return (price / divisor - map.low) * scale; };
  // Axis times without a bar of this instrument (an overlay's) stay out of
  // the sums.
  double sx = 0, sxx = 0, sy = 0, sxy = 0;
  int64_t n = 0, iH = -1, iL = -1;
  uint32_t highest = 0, lowest = 0;
  // Index i0 is the origin, u = 0, and does not enter the sums or the extremes; the first bar
  // counted has u = 1.
  for (int64_t i = i0 + 1; i <= i1; ++i) {
    if (i < 0 || i >= int64_t(map.timeCount)) continue;
    const int bar = FindBarByTime(map.bars, int(map.barCount), map.times[i]);
    if (bar < 0) continue;
    const KLINEBAR &b = map.bars[bar];
    const double u = double(i - i0), v = pixels(b.close);
    sx += u;
    sxx += u * u;
    // The truncation happens inside the loop, per close here and on the running total in the next
    // line. Moving it out would change the sums and could shift the fitted line by pixels.
    sy += LineTrunc(v);
    sxy = LineTrunc(sxy + u * v);
    ++n;
    // Strict comparisons, so of several equal highs or lows the earliest bar is kept. This choice
    // affects where a sloping parallel lies.
    if (iH < 0 || b.high > highest) iH = i, highest = b.high;
    if (iL < 0 || b.low < lowest) iL = i, lowest = b.low;
  }
  // A single bar has no slope: with n = 1 and u = 3 both sides are 9, and the divisor below would
  // be zero.
  if (n == 0 || n * sxx == sx * sx) return;
  // For closes at heights 10, 12 and 14 with u = 1, 2, 3 the sums are sx 6, sxx 14, sy 36 and sxy
  // 76, so m = (228 - 216) / (42 - 36) = 2 and c = (36 - 12) / 3 = 8.
  const double m = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double c = (sy - sx * m) / n;
  const double span = double(i1 - i0);
  const int xa = BarCentre(double(i0)), xb = BarCentre(double(i1));
  // Shifts the intercept by the distance from the fitted line to the extreme, measured at that
  // extreme's own bar, so the parallel touches it there.
  const double cH = c + (pixels(highest) - (c + (iH - i0) * m));
  const double cL = c + (pixels(lowest) - (c + (iL - i0) * m));
  auto line = [&](double cc, int first) {
    // Heights were counted upwards from the bottom of the plot; this turns them back into rows,
    // which grow downwards.
    labels[first] = At(xa, r.bottom - LineTrunc(cc));
    labels[first + 1] = At(xb, r.bottom - LineTrunc(span * m + cc));
  };
  line(c, 4);
  line(cH, 0);
  line(cL, 2);
  if (channel) {
    // Where each line meets the right edge, from its unclipped ends.
    auto extend = [&](int first, int target) {
      const LINEPOINT &p = labels[first], &q = labels[first + 1];
      int y = p.x == q.x ? p.y : LineTrunc(p.y + double(q.y - p.y) * (r.right - p.x) / double(q.x - p.x));
      int x = r.right;
      if (y < r.top || y > r.bottom) {
        const int edge = y < r.top ? r.top : r.bottom;
        if (q.y != p.y) x = LineTrunc(p.x + double(edge - p.y) * (q.x - p.x) / double(q.y - p.y));
        y = edge;
      }
      labels[target] = At(x, y);
    };
    // Must come before the clipping below, which overwrites the ends these extensions are
    // calculated from.
    extend(4, 7);
    extend(0, 6);
    extend(2, 8);
  }
  ClipPairToRows(labels[4], labels[5], r.top, r.bottom - 1);
  ClipPairToRows(labels[0], labels[1], r.top, r.bottom - 1);
  ClipPairToRows(labels[2], labels[3], r.top, r.bottom - 1);
  // The anchors are moved vertically onto the clipped fitted line. Their x stays, and since the
  // fit reads nothing else from them, rebuilding again does not drift.
  anchors[0].y = labels[4].y;
  anchors[1].y = labels[5].y;
}

// Slides p along the line towards other, first to the side edges and then to the top or bottom.
// With left = 0, p = (-10,0) and other = (10,40), p becomes (0,20). Returns false for a vertical
// line beside the plot or a flat one above or below it, where sliding cannot help.
bool TLine::ClipPointToChart(LINEPOINT &p, const LINEPOINT &other) const {
  const RECT &r = map.rect;
  if (p.x < r.left || p.x > r.right) {
    if (p.x == other.x) return false;
    const int edge = p.x < r.left ? r.left : r.right;
    p.y = LineTrunc(p.y + double(edge - p.x) * (other.y - p.y) / double(other.x - p.x));
    p.x = edge;
  }
  if (p.y < r.top || p.y > r.bottom) {
    if (p.y == other.y) return false;
    const int edge = p.y < r.top ? r.top : r.bottom;
    p.x = LineTrunc(p.x + double(edge - p.y) * (other.x - p.x) / double(other.y - p.y));
    p.y = edge;
  }
  return true;
}

// Refills the labels from the anchors and the mapping, so it has to run before DrawPicture for the
// types that paint from labels. An object with one anchor uses it for both points. Types not
// listed draw straight from their anchors.
bool TLine::RebuildLabels(bool forPaint) {
  const LINEPOINT a0 = anchors[0], a1 = anchorCount > 1 ? anchors[1] : anchors[0];
  switch (type) {
    case 1: ComputeExtendedLine(a0, a1); break;
    case 2:
      labels[0] = a0;
      labels[1] = a1;
      if (forPaint) {
        // Each end is clipped against the other's original anchor, so moving one does not affect
        // the slope used for the other. On failure the labels keep the unclipped anchors.
        LINEPOINT l0 = a0, l1 = a1;
        if (!ClipPointToChart(l0, a1) || !ClipPointToChart(l1, a0)) return false;
        labels[0] = l0;
        labels[1] = l1;
      }
      break;
    case 3: ComputeParallelLines(a0, a1); break;
    case 5: ComputeGoldenLevels(a0, a1); break;
    case 6: ComputePercentLevels(a0, a1); break;
    case 8: ComputeRectangle(a0, a1); break;
    case 9: ComputeGannFan(a0, a1); break;
    case 12: ComputeSpeedResistance(a0, a1); break;
    case 13: ComputeRegressionBand(a0, a1); break;
    case 14: ComputeRegressionChannel(a0, a1); break;
    case 29: ComputeComplexPercentLevels(a0, a1); break;
    default: break;
  }
  return true;
}

// ---- pictures ----

void TLine::DrawLevels(HDC dc, int levels, const char *const *texts, int textLength, bool strict) {
  const RECT &r = map.rect;
  LabelTextScope textScope(dc, ContrastColour(false));
  char format[16];
  // Builds the price format from the number of decimals: 2 gives "%-7.2f", which prints 9.5 as
  // "9.50" padded to seven characters. The clamp keeps the precision to one digit.
  std::snprintf(format, sizeof format, "%%-7.%df", std::clamp(PriceDecimals(), 0, 9));
  for (int i = 0; i < levels; ++i) {
    const LINEPOINT &a = labels[2 * i], &b = labels[2 * i + 1];
    const int y = a.y;
    // Strict also drops levels lying exactly on the top or bottom row.
    const bool inside = strict ? (y > r.top && y < r.bottom) : (y >= r.top && y <= r.bottom);
    if (!inside) continue;
    if (!texts[i]) {
      DrawSegmentXY(a, b, dc, false);
      continue;
    }
    DrawDottedSegmentXY(a, b, dc, false);
    TextOutA(dc, r.left + 4, y, texts[i], textLength);
    char value[64];
    std::snprintf(value, sizeof value, format, double(a.price));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, value, int(std::strlen(value)), &size);
    // Placed by its measured width, trailing blanks included, so that the text ends at the right
    // edge.
    TextOutA(dc, r.right - size.cx, y, value, int(std::strlen(value)));
  }
}

// The first anchor is a zero crossing and the second the next extreme, a quarter period on: with
// x0 = 0 and x1 = 50 the full wave takes 200 pixels. Anchors in one column would divide by zero,
// so they give a vertical stroke over the whole amplitude.
void TLine::DrawSine(HDC dc) {
  const RECT &r = map.rect;
  const int x0 = anchors[0].x, y0 = anchors[0].y, x1 = anchors[1].x;
  const int a = anchors[1].y - y0;
  if (x0 == x1) {
    DrawSegment(POINT{x0, y0 + std::abs(a)}, POINT{x0, y0 - std::abs(a)}, dc, false);
    return;
  }
  auto f = [&](int x) { return y0 + LineTrunc(a * std::sin((x - x0) * 3.14159 / (2.0 * (x1 - x0)))); };
  auto inRows = [&](int y) { return y >= r.top && y <= r.bottom; };
  PenScope pen(dc, PS_SOLID, ContrastColour(true));
  // Walks outwards from the first anchor, once to each side. The previous point advances even when
  // nothing is drawn, so the curve resumes correctly after leaving the plot's rows.
  for (int direction : {-1, +1}) {
    POINT previous{x0, y0};
    for (int x = x0 + direction; direction < 0 ? x >= r.left : x < r.right; x += direction) {
      const POINT p{x, f(x)};
      if (inRows(previous.y) && inRows(p.y)) {
        MoveToEx(dc, previous.x, previous.y, nullptr);
        LineTo(dc, p.x, p.y);
      }
      previous = p;
    }
  }
}

// Draws half an ellipse that starts or ends at the first anchor and has its furthest bulge at the
// second. The quadrant of the second anchor decides whether it opens sideways or up and down, and
// so whether it is stepped by column or by row.
void TLine::DrawArc(HDC dc) {
  const RECT &r = map.rect;
  const int x0 = anchors[0].x, y0 = anchors[0].y, x1 = anchors[1].x, y1 = anchors[1].y;
  const double w = std::abs(x1 - x0), h = std::abs(y1 - y0);
  // Rounding can push the value slightly below zero at the ends, where a plain square root would
  // give NaN.
  auto root = [](double v) { return v > 0 ? std::sqrt(v) : 0.0; };
  auto inRows = [&](int y) { return y >= r.top && y <= r.bottom; };
  PenScope pen(dc, PS_SOLID, ContrastColour(true));
  POINT previous{x0, y0};
  auto step = [&](POINT p) {
    if (inRows(previous.y) && inRows(p.y)) {
      MoveToEx(dc, previous.x, previous.y, nullptr);
      LineTo(dc, p.x, p.y);
    }
    previous = p;
  };
  if (x1 > x0 && y1 > y0) {
    for (int i = 1; i <= 2 * w; ++i) {
      // With w = 10, h = 5 and i = 2 the offset is sqrt(25 * 36 / 100) = 3; at i = w it is h, the
      // second anchor's row.
      const POINT p{x0 + i, y0 + LineTrunc(root(h * h * (w * w - (w - i) * (w - i)) / (w * w)))};
      if (p.x > r.right) break;
      step(p);
    }
  } else if (x1 > x0) {
    if (h == 0) return;
    for (int i = 1; i <= 2 * h; ++i) {
      const POINT p{x0 + LineTrunc(root(w * w * (h * h - (h - i) * (h - i)) / (h * h))), y0 - i};
      if (p.y < r.top) break;
      step(p);
    }
  } else if (y1 > y0) {
    for (int i = 1; i <= 2 * h; ++i) {
      const POINT p{x0 - LineTrunc(root(w * w * (h * h - (h - i) * (h - i)) / (h * h))), y0 + i};
      if (p.y > r.bottom) break;
      step(p);
    }
  } else {
    if (w == 0) return;
    int first = 1;
    // The arch runs from 2 * x1 - x0 to x0. For x0 = 100, x1 = 40 and left = 0 it would begin at
    // -20, so previous is put on column 0 and first becomes 21, which is column 1.
    if (2 * x1 - x0 < r.left) {
      // Start where the curve enters the plot.
      previous = POINT{int(r.left), y0 - LineTrunc(root(h * h * (w * w - double(x1 - r.left) * (x1 - r.left)) / (w * w)))};
      first = int(r.left - (x1 - w)) + 1;
    } else {
      previous = POINT{2 * x1 - x0, y0};
    }
    for (int i = first; i <= 2 * w; ++i)
      step(POINT{LineTrunc(x1 - w + i), y0 - LineTrunc(root(h * h * (w * w - (w - i) * (w - i)) / (w * w)))});
  }
}

void TLine::DrawFibonacciCycle(HDC dc) {
  const RECT &r = map.rect;
  const int k0 = SlotOf(anchors[0].x);
  if (k0 < 0 || k0 >= map.visibleBars) return;
  LabelTextScope textScope(dc, ContrastColour(false));
  // The offsets run 0, 1, 2, 3, 5, 8, 13: the first two steps add one, after which each is the sum
  // of the two before it. The loop ends when a line falls outside the plot.
  int64_t a = 1, b = 2;
  for (int64_t offset = 0;;) {
    const int x = r.left + LineTrunc(double(k0 + offset) * Pitch() + map.barWidth * 0.5 + map.barGap);
    if (x < r.left || x >= r.right) break;
    if (offset == 0)
      DrawSegment(POINT{x, int(r.top)}, POINT{x, int(r.bottom)}, dc, false);
    else
      DrawDottedSegment(POINT{x, int(r.top)}, POINT{x, int(r.bottom)}, dc, false);
    char number[24];
    const int length = std::snprintf(number, sizeof number, "%d", int(offset));
    TextOutA(dc, x + 2, r.top, number, length);
    if (offset < 2) {
      ++offset;
    } else {
      const int64_t next = a + b;
      a = b;
      b = next;
      offset = b;
    }
  }
}

void TLine::DrawCycles(HDC dc) {
  const RECT &r = map.rect;
  const int k0 = SlotOf(anchors[0].x), k1 = SlotOf(anchors[1].x);
  if (k0 < 0 || k0 >= map.visibleBars || k1 < 0 || k1 >= map.visibleBars) return;
  const int64_t d = k1 - k0;
  for (int64_t i = 0;; ++i) {
    const int x = r.left + LineTrunc(double(k0 + i * d) * Pitch() + map.barWidth * 0.5 + map.barGap);
    if (x < r.left || x >= r.right) break;
    if (i == 0)
      DrawSegment(POINT{x, int(r.top)}, POINT{x, int(r.bottom)}, dc, false);
    else
      DrawDottedSegment(POINT{x, int(r.top)}, POINT{x, int(r.bottom)}, dc, false);
    if (d == 0) break;
  }
}

void TLine::DrawRays(HDC dc, int rays, int solidRay) {
  // Matches the early return of the fan builders, which leave the labels unfilled for such
  // anchors.
  if (anchors[0].x > anchors[1].x) return;
  const RECT &r = map.rect;
  auto inside = [&](const LINEPOINT &p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; };
  for (int k = 0; k < rays; ++k) {
    const LINEPOINT &a = labels[2 * k], &b = labels[2 * k + 1];
    // A ray is drawn whole or not at all. The edges count as inside because the builders place the
    // far ends exactly on them.
    if (!inside(a) || !inside(b)) continue;
    if (k == solidRay)
      DrawSegmentXY(a, b, dc, false);
    else
      DrawDottedSegmentXY(a, b, dc, false);
  }
}

void TLine::DrawPicture(HDC dc) {
  const RECT &r = map.rect;
  switch (type) {
    case 1:
    case 2: DrawSegmentXY(labels[0], labels[1], dc, false); break;
    case 3:
      DrawSegmentXY(labels[4], labels[5], dc, false);
      DrawSegmentXY(labels[0], labels[1], dc, false);
      DrawSegmentXY(labels[2], labels[3], dc, false);
      break;
    case 4: DrawSine(dc); break;
    case 5: DrawLevels(dc, 7, kGoldenTexts, 6, false); break;
    case 6: DrawLevels(dc, 5, kPercentTexts, 3, true); break;
    case 29: DrawLevels(dc, 11, kComplexTexts, 5, true); break;
    case 7: DrawArc(dc); break;
    case 8: {
      const int x0 = anchors[0].x, x1 = anchors[1].x, y0 = anchors[0].y;
      if (x0 < r.left || x0 >= r.right || x1 < r.left || x1 >= r.right || y0 < r.top || y0 >= r.bottom) break;
      DrawSegmentXY(labels[0], labels[1], dc, false);
      DrawSegmentXY(labels[1], labels[2], dc, false);
      DrawSegmentXY(labels[2], labels[3], dc, false);
      DrawSegmentXY(labels[0], labels[3], dc, false);
      break;
    }
    case 9: DrawRays(dc, 9, 4); break;
    case 12: DrawRays(dc, 3, 2); break;
    case 10: DrawFibonacciCycle(dc); break;
    case 11: DrawCycles(dc); break;
    case 13:
    case 14:
      // A fit needs a later second bar; without one ComputeRegression returns before writing
      // labels, and old ones must not be painted.
      if (map.timeCount == 0 || SlotOf(anchors[1].x) <= SlotOf(anchors[0].x)) break;
      DrawSegmentXY(labels[4], labels[5], dc, false);
      if (type == 13) {
        DrawDottedSegmentXY(labels[0], labels[1], dc, false);
        DrawDottedSegmentXY(labels[2], labels[3], dc, false);
      } else {
        DrawSegmentXY(labels[0], labels[1], dc, false);
        DrawSegmentXY(labels[2], labels[3], dc, false);
        // Each dotted tail continues a solid line from its clipped right end to the plot's right
        // edge: 1 to 6, 5 to 7 and 3 to 8.
        DrawDottedSegmentXY(labels[1], labels[6], dc, false);
        DrawDottedSegmentXY(labels[5], labels[7], dc, false);
        DrawDottedSegmentXY(labels[3], labels[8], dc, false);
      }
      break;
    case 15: DrawTextObject(dc, r); break;
    case 16: DrawUpArrowGlyph(dc, r); break;
    case 17: DrawDownArrowGlyph(dc, r); break;
    case 20:
    case 21:
    case 22:
    case 23: DrawCornerArrowGlyph(dc, r); break;
    case 24: DrawHorizontalObject(dc, r); break;
    case 25: DrawVerticalObject(dc, r); break;
    case 26: DrawRising45(dc, r); break;
    case 27: DrawFalling45(dc, r); break;
    default: break;
  }
}

// ---- glyphs ----

namespace {

// A closed glyph outline in an ordinary pen, when its box fits in the plot.
void DrawGlyph(HDC dc, const RECT &clip, int x, int y, const int box[4], const int (*points)[2], int count,
               COLORREF colour) {
  // The box holds the reach to the left, right, top and bottom of the anchor. A glyph that does
  // not fit is left out entirely, not cut.
  if (x - box[0] < clip.left || x + box[1] >= clip.right || y - box[2] < clip.top || y + box[3] >= clip.bottom) return;
  // Room for eight points, so count must not exceed 8.
  POINT outline[8];
  for (int i = 0; i < count; ++i) outline[i] = POINT{x + points[i][0], y + points[i][1]};
  // Sets plain overwriting for the outline whatever raster operation the DC had, then puts the old
  // one back.
  const int oldRop = SetROP2(dc, R2_COPYPEN);
  PenScope pen(dc, PS_SOLID, colour);
  Polyline(dc, outline, count);
  SetROP2(dc, oldRop);
}

}  // namespace

void TLine::DrawUpArrowGlyph(HDC dc, const RECT &clip) {
  static const int box[4] = {4, 4, 9, 3};
  // The first point is repeated at the end because Polyline does not close a figure by itself.
  static const int points[8][2] = {{0, -9}, {-4, -5}, {-2, -5}, {-2, 3}, {2, 3}, {2, -5}, {4, -5}, {0, -9}};
  DrawGlyph(dc, clip, anchors[0].x, anchors[0].y, box, points, 8, ViewColor(3));
}

void TLine::DrawDownArrowGlyph(HDC dc, const RECT &clip) {
  static const int box[4] = {4, 4, 3, 9};
  static const int points[8][2] = {{0, 9}, {-4, 5}, {-2, 5}, {-2, -3}, {2, -3}, {2, 5}, {4, 5}, {0, 9}};
  DrawGlyph(dc, clip, anchors[0].x, anchors[0].y, box, points, 8, ViewColor(2));
}

void TLine::DrawCornerArrowGlyph(HDC dc, const RECT &clip) {
  static const int boxes[4][4] = {{6, 4, 6, 4}, {4, 6, 6, 4}, {6, 4, 4, 6}, {4, 6, 4, 6}};
  static const int points[4][8][2] = {
      {{4, 4}, {4, -3}, {2, -1}, {-5, -8}, {-8, -5}, {-1, 2}, {-3, 4}, {4, 4}},
      {{-4, 4}, {-4, -3}, {-2, -1}, {5, -8}, {8, -5}, {1, 2}, {3, 4}, {-4, 4}},
      {{4, -4}, {4, 3}, {2, 1}, {-5, 8}, {-8, 5}, {-1, -2}, {-3, -4}, {4, -4}},
      {{-4, -4}, {-4, 3}, {-2, 1}, {5, 8}, {8, 5}, {1, -2}, {3, -4}, {-4, -4}}};
  // Types 20 to 23 pick table rows 0 to 3. Rows 0 and 1 point down and take the down arrow's
  // colour; rows 2 and 3 point up and take the up arrow's.
  const int k = type - 20;
  if (k < 0 || k > 3) return;
  DrawGlyph(dc, clip, anchors[0].x, anchors[0].y, boxes[k], points[k], 8, ViewColor(k < 2 ? 2 : 3));
}

void TLine::DrawTextObject(HDC dc, const RECT &clip) {
  const int x = anchors[0].x, y = anchors[0].y;
  HGDIOBJ oldFont = SelectObject(dc, TextFont());
  // Bounded by the array, so a text that fills it without a terminator is not read past its end.
  const int length = int(strnlen(text, sizeof text));
  SIZE extent{0, 0};
  GetTextExtentPoint32A(dc, text, length, &extent);
  // This style bit widens the box by half the font height, as the clip below would otherwise cut
  // at the measured width. GDI font heights can be negative, hence the magnitude.
  if (fontStyle & 2) extent.cx += std::abs(fontHeight) / 2;
  RECT box{x, y, x + extent.cx, y + extent.cy};
  RECT shown;
  if (IntersectRect(&shown, &box, &clip)) {
    // Ordinary text held to its box inside the plot.
    const int saved = SaveDC(dc);
    // This narrows the DC's clip region, which RestoreDC brings back afterwards.
    IntersectClipRect(dc, shown.left, shown.top, shown.right, shown.bottom);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, ContrastColour(false));
    TextOutA(dc, x, y, text, length);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    RestoreDC(dc, saved);
  }
  // The font is only deselected here, not deleted, unlike those held by LabelTextScope.
  SelectObject(dc, oldFont);
}

void TLine::DrawHorizontalObject(HDC dc, const RECT &clip) {
  const int y = anchors[0].y;
  // The right and bottom edges are exclusive for the anchor, here and in the vertical and
  // 45-degree objects.
  if (y >= clip.top && y < clip.bottom) DrawSegment(POINT{int(clip.left), y}, POINT{int(clip.right), y}, dc, false);
}

void TLine::DrawVerticalObject(HDC dc, const RECT &clip) {
  const int x = anchors[0].x;
  if (x >= clip.left && x < clip.right) DrawSegment(POINT{x, int(clip.top)}, POINT{x, int(clip.bottom)}, dc, false);
}

void TLine::DrawRising45(HDC dc, const RECT &clip) {
  const int x = anchors[0].x, y = anchors[0].y;
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  // The same step on both axes keeps the angle, and the nearer edge limits it: with x = 150, right
  // = 200, y = 30 and top = 0, m is 30 and the line ends at (180,0).
  const int m = std::min(int(clip.right) - x, y - int(clip.top));
  DrawSegment(POINT{x, y}, POINT{x + m, y - m}, dc, false);
}

void TLine::DrawFalling45(HDC dc, const RECT &clip) {
  const int x = anchors[0].x, y = anchors[0].y;
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  // As for the rising line, but limited by the distance down to the bottom edge.
  const int m = std::min(int(clip.right) - x, int(clip.bottom) - y);
  DrawSegment(POINT{x, y}, POINT{x + m, y + m}, dc, false);
}
