// The rasteriser: spans, pixels and one-pixel lines written straight into a
// surface with the line modes, clipped to the context's rectangles. Shapes
// whose outline Qt computes arrive here as coverage masks, so every pixel a
// context changes goes through the same mixing and clipping.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "platform/internal/gdi_objects.h"

namespace platform {
namespace {

// Works on n pixels from p and does no clipping; callers pass runs already cut to the surface. B,
// the bytes per pixel, is a template argument so that the pixel size is fixed inside the loops and
// the mode is chosen once per run, not once per pixel.
template <int B>
void RunSpan(uint8_t *p, int n, uint32_t color, int rop) {
  switch (rop) {
    case R2_COPYPEN:
      if constexpr (B == 4) {
        // The top byte is forced to 0xFF, so a copied pixel is opaque whatever the upper bits of
        // color hold.
        std::fill_n(reinterpret_cast<uint32_t *>(p), n, color | 0xFF000000u);
      } else if (n > 0) {
        // Three-byte pixels: one, then copies doubling in length.
        StorePixel(p, B, color);
        // Counted in bytes. For n = 5 the total is 15 and done goes 3, 6, 12, 15, the last copy
        // being cut to 3 bytes. Since more never exceeds done, source and target do not overlap,
        // which memcpy requires. The n > 0 test above matters because the first StorePixel would
        // write even for an empty run.
        size_t done = 3, total = size_t(n) * 3;
        while (done < total) {
          size_t more = std::min(done, total - done);
          std::memcpy(p + done, p, more);
          done += more;
        }
      }
      return;
    case R2_NOP: return;
    case R2_NOT:
      // The inversion also sets the bits above the 24 colour bits; the mask clears them again.
      for (int i = 0; i < n; ++i, p += B) StorePixel(p, B, ~LoadPixel(p, B) & 0xFFFFFF);
      return;
    case R2_XORPEN:
      for (int i = 0; i < n; ++i, p += B) StorePixel(p, B, LoadPixel(p, B) ^ color);
      return;
    default:
      for (int i = 0; i < n; ++i, p += B) StorePixel(p, B, Rop2(rop, color, LoadPixel(p, B)));
      return;
  }
}

// Expects x and y already reduced to 0..7, as BrushPixel does. The pattern is an 8 by 8 cell with
// y growing downwards, so x == y falls to the right and x + y == 7 rises: (2, 5) is set for
// HS_BDIAGONAL because 2 + 5 = 7.
inline bool HatchBit(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 7 || y == 7;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

// Dash patterns of the styled one-pixel pens: on, off, on, off ... in pixels.
struct Dashes {
  // Number of entries of lengths in use; the rest are zero and not visited.
  int count;
  int lengths[6];
  // Must equal the sum of the used lengths, because DashOn reduces the position by it, and must
  // divide 144, the wrap of the stored pen position in DeviceLine.
  int total;
};
// Indexed by style - PS_DASH, so the rows have to stay in the order of the PS_ constants.
constexpr Dashes kDashes[] = {
    {2, {18, 6}, 24},                // PS_DASH
    {2, {3, 3}, 6},                  // PS_DOT
    {4, {9, 6, 3, 6}, 24},           // PS_DASHDOT
    {6, {9, 3, 3, 3, 3, 3}, 24},     // PS_DASHDOTDOT
};

// Walks the lengths, taking each off the reduced position until it falls inside one; even entries
// are on. For PS_DASHDOT at position 40: 40 % 24 = 16, less 9 is 7, less 6 is 1, which lies within
// the third entry (3), so the pixel is on. The style must be one of the four in the table.
bool DashOn(int style, int position) {
  const Dashes &d = kDashes[style - PS_DASH];
  int p = position % d.total;
  for (int i = 0; i < d.count; ++i) {
    if (p < d.lengths[i]) return (i & 1) == 0;
    p -= d.lengths[i];
  }
  return true;
}


}  // namespace

// Takes surface coordinates, so callers clip first and then add deviceOffset. The offset in the
// row is computed as ptrdiff_t to keep the product out of int. A pixel size other than 4 is
// handled as 3.
void WriteRun(const Surface &s, int sx, int sy, int n, uint32_t color, int rop) {
  uint8_t *p = s.Row(sy) + ptrdiff_t(sx) * s.bytes;
  if (s.bytes == 4) {
    RunSpan<4>(p, n, color, rop);
  } else {
    RunSpan<3>(p, n, color, rop);
  }
}

// The mode less one is a truth table of four bits, one for each pairing of pen and destination
// bit. R2_XORPEN is 7, so t = 6 (binary 0110) and the result is (pen & ~dst) | (~pen & dst), an
// exclusive or.
uint32_t Rop2(int mode, uint32_t pen, uint32_t dst) {
  unsigned t = unsigned(mode - 1) & 15;
  uint32_t r = 0;
  if (t & 8) r |= pen & dst;
  if (t & 4) r |= pen & ~dst;
  if (t & 2) r |= ~pen & dst;
  if (t & 1) r |= ~pen & ~dst;
  return r & 0xFFFFFF;
}

// Covers x0 up to but not including x1, in device coordinates. An empty span or a row outside the
// clip bounds ends before the rectangles are searched.
void Span(Dc &dc, int y, int x0, int x1, uint32_t color, int rop2) {
  if (x0 >= x1 || y < dc.clipBounds.top() || y > dc.clipBounds.bottom()) return;
  const Surface &s = dc.surface;
  const int ox = dc.deviceOffset.x, oy = dc.deviceOffset.y;
  // The rectangles must not overlap: a pixel in two of them would be mixed twice, and an XOR would
  // cancel itself.
  for (const QRect &r : dc.clipRects) {
    if (y < r.top() || y > r.bottom()) continue;
    // QRect::right() is the last pixel inside, hence the + 1 for the exclusive end.
    int a = std::max(x0, r.left()), b = std::min(x1, r.right() + 1);
    if (a < b) {
      WriteRun(s, a + ox, y + oy, b - a, color, rop2);
      // Changed gets the coordinates before deviceOffset is added, while WriteRun gets them after.
      dc.Changed(a, y, b, y + 1);
    }
  }
}

namespace {

// A copy of one colour over a block of a surface.
template <int B>
void CopyBlock(const Surface &s, int x, int y, int width, int height, uint32_t color) {
  // The pitch is added to a byte pointer, so rows step in bytes, not pixels.
  uint8_t *row = s.Row(y) + ptrdiff_t(x) * B;
  if (width == 1) {
    // Upright lines and thin bars: one pixel a row.
    for (int i = 0; i < height; ++i, row += s.pitch) StorePixel(row, B, color);
    return;
  }
  for (int i = 0; i < height; ++i, row += s.pitch) RunSpan<B>(row, width, color, R2_COPYPEN);
}

}  // namespace

// Cuts the rectangle against each clip rectangle and reports each part as changed. A plain copy
// does not depend on what is there, so it goes as one block; the other modes go row by row through
// WriteRun.
void FillArea(Dc &dc, const QRect &rect, uint32_t color, int rop2) {
  if (!rect.intersects(dc.clipBounds)) return;
  const Surface &s = dc.surface;
  const int ox = dc.deviceOffset.x, oy = dc.deviceOffset.y;
  for (const QRect &clip : dc.clipRects) {
    QRect part = rect & clip;
    if (part.isEmpty()) continue;
    dc.Changed(part);
    if (rop2 == R2_COPYPEN) {
      if (s.bytes == 4) {
        CopyBlock<4>(s, part.left() + ox, part.top() + oy, part.width(), part.height(), color);
      } else {
        CopyBlock<3>(s, part.left() + ox, part.top() + oy, part.width(), part.height(), color);
      }
      continue;
    }
    for (int y = part.top(); y <= part.bottom(); ++y) WriteRun(s, part.left() + ox, y + oy, part.width(), color, rop2);
  }
}

// The bounds test comes first because it rejects most cheaply; a point inside the bounds may still
// lie between the clip rectangles, so these are searched next.
void Plot(Dc &dc, int x, int y, uint32_t color, int rop2) {
  const QRect &b = dc.clipBounds;
  if (x < b.left() || x > b.right() || y < b.top() || y > b.bottom()) return;
  if (dc.clipRects.size() == 1) {  // the bounds are the one rectangle
    WriteRun(dc.surface, x + dc.deviceOffset.x, y + dc.deviceOffset.y, 1, color, rop2);
    dc.Changed(x, y, x + 1, y + 1);
    return;
  }
  for (const QRect &r : dc.clipRects) {
    if (x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom()) {
      WriteRun(dc.surface, x + dc.deviceOffset.x, y + dc.deviceOffset.y, 1, color, rop2);
      dc.Changed(x, y, x + 1, y + 1);
      // Stops at the first hit, so the pixel is mixed once.
      return;
    }
  }
}

// True means color is the brush's own and should be painted. False with a hatch means a gap, with
// color set to the background for a caller that wants it filled; for other styles without a usable
// pattern, color is 0 and nothing should be painted.
bool BrushPixel(const Dc &dc, const Brush &brush, int x, int y, uint32_t &color) {
  if (brush.style == BS_SOLID) {
    color = ToPixel(brush.dcBrush ? dc.state.dcBrushColor : brush.color);
    return true;
  }
  color = 0;
  if (brush.style != BS_HATCHED && brush.style != BS_PATTERN) return false;
  // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
  // again: x = -3 with origin 0 gives -3, then 5. The 64-bit subtraction cannot overflow.
  const int px = int(((int64_t(x) - dc.state.brushOrg.x) % 8 + 8) % 8);
  const int py = int(((int64_t(y) - dc.state.brushOrg.y) % 8 + 8) % 8);
  if (brush.style == BS_PATTERN) {
    if (brush.patternWidth <= 0 || brush.patternHeight <= 0) return false;
    color = brush.pattern[py % brush.patternHeight][px % brush.patternWidth];
    return true;
  }
  if (HatchBit(brush.hatch, px, py)) {
    color = ToPixel(brush.color);
    return true;
  }
  color = ToPixel(dc.state.bkColor);
  return false;
}

// Solid brushes go through Span as whole runs; hatches and patterns are decided pixel by pixel,
// since each depends on its place relative to the brush origin.
void BrushSpan(Dc &dc, int y, int x0, int x1, const Brush &brush, int rop2) {
  if (brush.style == BS_NULL || x0 >= x1) return;
  if (brush.style == BS_SOLID) {
    Span(dc, y, x0, x1, ToPixel(brush.dcBrush ? dc.state.dcBrushColor : brush.color), rop2);
    return;
  }
  if (y < dc.clipBounds.top() || y > dc.clipBounds.bottom()) return;
  // A hatch's gaps take the background colour when the background is opaque.
  const bool gaps = brush.style == BS_HATCHED && dc.state.bkMode == OPAQUE;
  const int ox = dc.deviceOffset.x, oy = dc.deviceOffset.y;
  for (const QRect &r : dc.clipRects) {
    if (y < r.top() || y > r.bottom()) continue;
    const int a = std::max(x0, r.left()), b = std::min(x1, r.right() + 1);
    // Reports the whole clipped run at once, including hatch gaps that may stay unpainted.
    if (a < b) dc.Changed(a, y, b, y + 1);
    for (int x = a; x < b; ++x) {
      uint32_t color;
      // BrushPixel has to stand left of the ||, because it sets color even when it returns false
      // and gaps then paints with that value.
      if (BrushPixel(dc, brush, x, y, color) || gaps) WriteRun(dc.surface, x + ox, y + oy, 1, color, rop2);
    }
  }
}

void FillDeviceRect(Dc &dc, const QRect &rect, const Brush &brush, int rop2) {
  if (brush.style == BS_SOLID) {
    FillArea(dc, rect, ToPixel(brush.dcBrush ? dc.state.dcBrushColor : brush.color), rop2);
    return;
  }
  // Cutting to the clip bounds first keeps the row loop from running over rows that cannot show.
  QRect area = rect & dc.clipBounds;
  if (area.isEmpty()) return;
  for (int y = area.top(); y <= area.bottom(); ++y) BrushSpan(dc, y, area.left(), area.right() + 1, brush, rop2);
}

void DeviceLine(Dc &dc, QPoint a, QPoint b, const Pen &pen, bool lastPixel) {
  if (pen.style == PS_NULL) return;
  const uint32_t color = ToPixel(pen.dcPen ? dc.state.dcPenColor : pen.color);
  const int rop = dc.state.rop2;
  const int dx = b.x() - a.x(), dy = b.y() - a.y();  // device coordinates are bounded: no overflow
  const int adx = std::abs(dx), ady = std::abs(dy);
  // The longer axis gives the pixel count. From (2, 3) to (7, 5) that is 5 pixels, or 6 with the
  // last one. Equal end points without the last pixel give 0 and draw nothing.
  const int steps = std::max(adx, ady) + (lastPixel ? 1 : 0);
  const bool styled = pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT;
  if (steps == 0) return;
  if (!styled && dy == 0) {
    // Solid straight lines are thin rectangles.
    int x0 = dx >= 0 ? a.x() : a.x() - steps + 1;
    // A line to the left starts at its far end but must still leave out b when lastPixel is false:
    // from x = 10 to 6 there are 4 steps, x0 is 7 and pixels 7 to 10 are filled.
    FillArea(dc, QRect(x0, a.y(), steps, 1), color, rop);
    return;
  }
  if (!styled && dx == 0) {
    int y0 = dy >= 0 ? a.y() : a.y() - steps + 1;
    FillArea(dc, QRect(a.x(), y0, 1, steps), color, rop);
    return;
  }
  const uint32_t back = ToPixel(dc.state.bkColor);
  const bool opaque = dc.state.bkMode == OPAQUE;
  // A reference into the context's state, so the dashes of the next line carry on from this one.
  // It advances by the full step count, clipped or not, modulo 144, a multiple of the pattern
  // totals 24 and 6: 140 plus 10 steps becomes 6, the same phase as 150 in either.
  int &position = dc.state.penStylePos;
  const int total = steps;
  int walked = 0, skipped = 0;
  WalkLine(
      a, b, lastPixel,
      [&](int x, int y) {
        // Counted before the dash test, which therefore subtracts 1; adding skipped keeps the
        // phase tied to the unclipped line.
        ++walked;
        if (!styled) {
          Plot(dc, x, y, color, rop);
        } else if (DashOn(pen.style, position + skipped + walked - 1)) {
          Plot(dc, x, y, color, rop);
        } else if (opaque) {
          Plot(dc, x, y, back, rop);
        }
      },
      &dc.clipBounds, &skipped);
  // The dash pattern goes on where the whole line ends.
  if (styled) position = int((int64_t(position) + total) % 144);
}

namespace {

// Finds stretches of pixels with alpha of at least 128 in each row and passes them on as y, start
// and exclusive end. The mask must have 32-bit pixels with alpha in the top byte, as
// RenderCoverage makes it.
template <class F>
void CoverageRuns(const QImage &mask, QPoint origin, F &&run) {
  for (int y = 0; y < mask.height(); ++y) {
    const auto *line = reinterpret_cast<const uint32_t *>(mask.constScanLine(y));
    int x = 0;
    while (x < mask.width()) {
      while (x < mask.width() && (line[x] >> 24) < 128) ++x;
      int start = x;
      while (x < mask.width() && (line[x] >> 24) >= 128) ++x;
      // A row that ends in uncovered pixels reaches this point with x == start, which must not
      // produce an empty run.
      if (x > start) run(origin.y() + y, origin.x() + start, origin.x() + x);
    }
  }
}

}  // namespace

// The mask's top left pixel lands on origin, so a mask from RenderCoverage belongs with the top
// left of the area it was rendered for.
void CoverageSpans(Dc &dc, const QImage &mask, QPoint origin, uint32_t color, int rop2) {
  CoverageRuns(mask, origin, [&](int y, int x0, int x1) { Span(dc, y, x0, x1, color, rop2); });
}

void CoverageBrush(Dc &dc, const QImage &mask, QPoint origin, const Brush &brush, int rop2) {
  CoverageRuns(mask, origin, [&](int y, int x0, int x1) { BrushSpan(dc, y, x0, x1, brush, rop2); });
}

// Draws into a mask the size of area, shifted so that draw can keep using the coordinates of area.
QImage RenderCoverage(const QRect &area, const std::function<void(QPainter &)> &draw) {
  QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents; without the fill, stray alpha would count as coverage.
  mask.fill(0);
  QPainter painter(&mask);
  // Hard edges leave no partial alpha from antialiasing for the threshold in CoverageRuns to
  // round.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.translate(-area.topLeft());
  draw(painter);
  // The painter would otherwise still be active on the image while the return value is made.
  painter.end();
  return mask;
}

}  // namespace platform
