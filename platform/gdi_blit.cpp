// Blits: pattern, bit and stretch blits with ternary raster operations,
// transparent and alpha blits, gradients and DIB pixels in and out.
#include <QImage>

#include <algorithm>
#include <cstring>

#include "platform/internal/gdi_objects.h"

namespace platform {
namespace {

// Each set bit of the code names one combination of inputs, with pattern, source and destination
// as bits 2, 1 and 0 of the index. The loop ORs those combinations together over whole pixels, so
// all channels are worked at once. For 0xCC, bits 2, 3, 6 and 7 are set, which are just the cases
// with the source bit on, so the result is s.
uint32_t Rop3(unsigned code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  // The complements set the top byte too, so it is masked off to leave a plain 24-bit colour.
  return r & 0xFFFFFF;
}

// A rop ignores the source when flipping the source bit leaves its table unchanged, so entries two
// apart are compared: 0xCC gives 0x33 (used), 0xF0 gives 0 (unused). UsesPattern does the same
// with entries four apart.
bool UsesSource(unsigned code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool UsesPattern(unsigned code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

// The colour a brush gives pixel (x, y) of a blit's pattern.
uint32_t PatternPixel(const Dc &dc, const Brush *brush, int x, int y) {
  // A missing brush counts as black, and so does a pixel for which BrushPixel leaves the colour
  // alone.
  uint32_t color = 0;
  if (brush) BrushPixel(dc, *brush, x, y, color);
  return color;
}

// One axis of a blit: destination pixels [destStart, destStart + destLen)
// take source pixels [srcStart, srcStart + srcLen), sampled at their centres.
struct Axis {
  // The lengths are positive once MakeAxis has succeeded; Map divides by destLen, so a default
  // axis must not be used to scale.
  int destStart = 0, destLen = 0, srcStart = 0, srcLen = 0;
  bool mirror = false;
  int Map(int destPos) const {
    int i = destPos - destStart;
    // Doubling keeps the half-pixel centre in integers. Shrinking 4 pixels to 2 picks source
    // pixels 1 and 3, while growing 2 to 4 picks 0, 0, 1, 1. The 64-bit product is needed because
    // both lengths may reach 2^28. For a position inside the destination, the result stays inside
    // the source range.
    int j = destLen == srcLen ? i : int(((int64_t(2) * i + 1) * srcLen) / (2 * int64_t(destLen)));
    return srcStart + (mirror ? srcLen - 1 - j : j);
  }
};

// Positions and extents a blit accepts: far beyond any surface, and safe to add.
bool Reasonable(int64_t v) { return v >= -(int64_t(1) << 28) && v <= (int64_t(1) << 28); }

// Builds an axis from signed extents; false when either is empty or absurd.
bool MakeAxis(int dest, int destExtent, int src, int srcExtent, Axis &axis) {
  if (destExtent == 0 || srcExtent == 0) return false;
  if (!Reasonable(dest) || !Reasonable(destExtent) || !Reasonable(src) || !Reasonable(srcExtent)) return false;
  // A negative extent runs back from its start: position 10 with extent -4 covers pixels 6 to 9.
  axis.destStart = destExtent < 0 ? dest + destExtent : dest;
  axis.destLen = std::abs(destExtent);
  axis.srcStart = srcExtent < 0 ? src + srcExtent : src;
  axis.srcLen = std::abs(srcExtent);
  // Two negative extents cancel out, so only differing signs reverse the reading order.
  axis.mirror = (destExtent < 0) != (srcExtent < 0);
  return true;
}

// A copy of part of a surface, for blits within one surface.
struct Snapshot {
  // The surface's row0 points into these bytes, so they must neither be resized nor freed while
  // that surface, or the copy of it in Source, is in use.
  std::vector<uint8_t> bytes;
  Surface surface;
};

// The source as the blit reads it: its surface, and the offset from source
// coordinates to surface coordinates. Reading a surface that is also written
// goes through a snapshot.
struct Source {
  Surface surface;
  QPoint offset;
  Snapshot snapshot;
  // Takes source coordinates, before the offset. Get and Alpha do no bounds check of their own
  // here, so ask this first, as ForEachPixel does.
  bool Contains(int x, int y) const {
    x += offset.x();
    y += offset.y();
    return x >= 0 && y >= 0 && x < surface.width && y < surface.height;
  }
  uint32_t Get(int x, int y) const { return surface.Get(x + offset.x(), y + offset.y()); }
  uint32_t Alpha(int x, int y) const {
    // Only four-byte pixels carry an alpha byte; other layouts read as fully opaque.
    if (surface.bytes != 4) return 255;
    return surface.Row(y + offset.y())[(x + offset.x()) * 4 + 3];
  }
};

// Redirects the source to a private copy of the given area, in source coordinates. Whatever lies
// outside the surface is not copied and afterwards fails Contains, as it did before.
void TakeSnapshot(Source &source, const QRect &area) {
  QRect part = area.translated(source.offset) & QRect(0, 0, source.surface.width, source.surface.height);
  // With nothing to copy, the source can stay as it is: no pixel of the area exists, so
  // ForEachPixel skips them all and nothing is read.
  if (part.isEmpty()) return;
  Snapshot &s = source.snapshot;
  int bytes = source.surface.bytes;
  s.bytes.resize(size_t(part.width()) * size_t(part.height()) * size_t(bytes));
  for (int y = 0; y < part.height(); ++y)
    std::memcpy(&s.bytes[size_t(y) * size_t(part.width()) * size_t(bytes)],
                source.surface.Row(part.top() + y) + ptrdiff_t(part.left()) * bytes,
                size_t(part.width()) * size_t(bytes));
  s.surface.row0 = s.bytes.data();
  s.surface.pitch = ptrdiff_t(part.width()) * bytes;
  s.surface.width = part.width();
  s.surface.height = part.height();
  s.surface.bytes = bytes;
  source.surface = s.surface;
  // Keeps source coordinates valid for the smaller surface. With offset 5 and an area starting at
  // 10, the part starts at surface column 15 and the offset becomes -10, so source column 10 reads
  // column 0 of the copy.
  source.offset -= part.topLeft();
}

// The surface is taken by value at this moment. The mapping is sampled only at the origin, so it
// is treated as a pure shift, with no scaling.
bool SourceOf(HDC handle, Source &source) {
  Dc *dc = DrawingDc(handle);
  if (!dc) return false;
  source.surface = dc->surface;
  // Source logical coordinates to surface coordinates.
  source.offset = dc->ToDevice(0, 0) + QPoint(dc->deviceOffset.x, dc->deviceOffset.y);
  return true;
}

// Calls f(surfacePixel, sourceX, sourceY, deviceX, deviceY) for every
// destination pixel inside the clip whose source pixel exists.
template <class F>
void ForEachPixel(Dc &dc, const Axis &ax, const Axis &ay, const Source *source, F &&f) {
  QRect dest(ax.destStart, ay.destStart, ax.destLen, ay.destLen);
  // The axes are in logical coordinates and the clip rectangles in device coordinates, so the
  // rectangle is shifted here and the shift is taken off again before Map is asked.
  dest.translate(dc.ToDevice(0, 0));
  const QPoint shift = dc.ToDevice(0, 0);
  const Surface &s = dc.surface;
  // A pixel lying in two clip rectangles would be passed to f twice, which would undo an XOR, so
  // the rectangles must not overlap.
  for (const QRect &clip : dc.clipRects) {
    QRect area = dest & clip;
    if (area.isEmpty()) continue;
    // The whole clipped area is reported as changed, including pixels that are then skipped for
    // want of a source pixel.
    dc.Changed(area);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      int sy = ay.Map(y - shift.y());
      uint8_t *row = s.Row(y + dc.deviceOffset.y);
      for (int x = area.left(); x <= area.right(); ++x) {
        int sx = ax.Map(x - shift.x());
        // A null source means the operation does not read one, so no pixel is skipped for lying
        // outside it.
        if (source && !source->Contains(sx, sy)) continue;
        f(row + ptrdiff_t(x + dc.deviceOffset.x) * s.bytes, sx, sy, x, y);
      }
    }
  }
}

// Copying through memcpy lets p have any alignment, which three-byte pixels and odd row starts
// require.
uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The span of bytes [*first, *last] where two rows of n bytes differ; false
// when they are equal.
bool DifferingBytes(const uint8_t *a, const uint8_t *b, size_t n, size_t *first, size_t *last) {
  // The loops below rely on at least one byte being different, since that is what stops them. When
  // the rows are equal, first and last are left unset.
  if (std::memcmp(a, b, n) == 0) return false;
  size_t i = 0;
  while (i + 8 <= n && Load64(a + i) == Load64(b + i)) i += 8;
  while (a[i] == b[i]) ++i;
  // The backward scan stops no lower than i, whose byte is known to differ. With 20 bytes
  // differing at 9 and 13, the forward scan skips one word and reaches 9; the backward one finds
  // its first word different and steps down to 13.
  size_t j = n;
  while (j >= i + 8 && Load64(a + j - 8) == Load64(b + j - 8)) j -= 8;
  while (a[j - 1] == b[j - 1]) --j;
  *first = i;
  *last = j - 1;
  return true;
}

// A copy onto a window's pixels from another surface of the same layout
// writes, and marks for showing, only the pixels that differ: a view that
// redraws its whole chart off screen and copies it over shows only what
// the redraw changed.
void CopyChanged(Dc &dc, const QRect &area, const Surface &from, const QPoint &toSource) {
  const Surface &d = dc.surface;
  const size_t bytes = size_t(d.bytes), n = size_t(area.width()) * bytes;
  // Collects consecutive changed rows into one rectangle. An equal row ends it, so changes far
  // apart vertically are reported separately instead of as one tall area.
  QRect band;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    uint8_t *out = d.Row(y + dc.deviceOffset.y) + ptrdiff_t(area.left() + dc.deviceOffset.x) * d.bytes;
    const uint8_t *in = from.Row(y + toSource.y()) + ptrdiff_t(area.left() + toSource.x()) * from.bytes;
    size_t first, last;
    if (!DifferingBytes(out, in, n, &first, &last)) {
      if (!band.isNull()) dc.Changed(band);
      band = QRect();
      continue;
    }
    // Widens the byte span to whole pixels: with four-byte pixels, bytes 9 to 13 become pixels 2
    // to 3. The fourth byte is compared as well, so a row differing only there still counts as
    // changed.
    const size_t left = first / bytes, right = last / bytes;
    std::memcpy(out + left * bytes, in + left * bytes, (right - left + 1) * bytes);
    band |= QRect(area.left() + int(left), y, int(right - left + 1), 1);
  }
  if (!band.isNull()) dc.Changed(band);
}

// A straight copy: rows of the same layout move with memmove.
bool FastCopy(Dc &dc, const Axis &ax, const Axis &ay, const Source &source) {
  if (ax.mirror || ay.mirror || ax.destLen != ax.srcLen || ay.destLen != ay.srcLen) return false;
  const Surface &d = dc.surface;
  const QPoint shift = dc.ToDevice(0, 0);
  QRect dest = QRect(ax.destStart, ay.destStart, ax.destLen, ay.destLen).translated(shift);
  // Destination device coordinates to source surface coordinates.
  QPoint toSource(ax.srcStart - ax.destStart - shift.x() + source.offset.x(),
                  ay.srcStart - ay.destStart - shift.y() + source.offset.y());
  // The source's bounds moved into device coordinates, so intersecting with it drops destination
  // pixels that have no source pixel.
  QRect available = QRect(0, 0, source.surface.width, source.surface.height).translated(-toSource);
  const bool same = source.surface.row0 == d.row0;
  for (const QRect &clip : dc.clipRects) {
    QRect area = dest & clip & available;
    if (area.isEmpty()) continue;
    // Comparing only pays for a window on show, and it needs equal pixel sizes. Overlapping
    // surfaces are kept out because CopyChanged uses memcpy.
    if (dc.showWindow && !same && d.bytes == source.surface.bytes) {
      CopyChanged(dc, area, source.surface, toSource);
      continue;
    }
    dc.Changed(area);
    int width = area.width();
    // Within one surface, rows go in the order that reads before it writes.
    bool upward = same && toSource.y() < 0;
    for (int i = 0; i < area.height(); ++i) {
      int y = upward ? area.bottom() - i : area.top() + i;
      uint8_t *out = d.Row(y + dc.deviceOffset.y) + ptrdiff_t(area.left() + dc.deviceOffset.x) * d.bytes;
      const uint8_t *in =
          source.surface.Row(y + toSource.y()) + ptrdiff_t(area.left() + toSource.x()) * source.surface.bytes;
      if (d.bytes == source.surface.bytes) {
        // Source and destination may overlap within a row when both are one surface, which memmove
        // allows and memcpy does not.
        std::memmove(out, in, size_t(width) * size_t(d.bytes));
      } else if (d.bytes == 4) {
        auto *o = reinterpret_cast<uint32_t *>(out);
        int x = 0;
        // Four three-byte pixels are three words.
        for (; x + 4 <= width; x += 4, in += 12) {
          // The shifts assume little-endian words. The second pixel takes its lowest byte from the
          // top of w[0] and the other two from the bottom of w[1]; the third straddles w[1] and
          // w[2] likewise. The top byte is set to 0xFF because the source has no alpha.
          uint32_t w[3];
          std::memcpy(w, in, 12);
          o[x] = 0xFF000000u | (w[0] & 0xFFFFFF);
          o[x + 1] = 0xFF000000u | (w[0] >> 24) | ((w[1] & 0xFFFF) << 8);
          o[x + 2] = 0xFF000000u | (w[1] >> 16) | ((w[2] & 0xFF) << 16);
          o[x + 3] = 0xFF000000u | (w[2] >> 8);
        }
        for (; x < width; ++x, in += 3)
          o[x] = 0xFF000000u | uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16);
      } else {
        // This branch drops the fourth byte, going from four-byte pixels to three.
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
      }
    }
  }
  return true;
}

// Shared by the pattern, bit and stretch blits. It tries the cheapest way first: a row copy, then
// a solid fill, then the general loop. The source handle is looked at only if the operation reads
// a source.
BOOL Blit(HDC handle, const Axis &ax, const Axis &ay, HDC sourceHandle, DWORD rop) {
  Dc *dc = DrawingDc(handle);
  if (!dc) return FALSE;
  const unsigned code = (rop >> 16) & 0xFF;
  Source source;
  const bool needSource = UsesSource(code);
  if (needSource && !SourceOf(sourceHandle, source)) return FALSE;
  // SourceOf may have prepared the same context again: prepare the target last.
  if (!dc->Prepare()) return FALSE;
  if (needSource && code == 0xCC && FastCopy(*dc, ax, ay, source)) return TRUE;
  const Brush *fill = dc->state.brush;
  // Operations that need neither source nor pattern, such as inverting, qualify without a brush;
  // their colour is then unused or replaced.
  if (!needSource && (!UsesPattern(code) || (fill && fill->style == BS_SOLID))) {
    // Pattern blits with one colour are spans.
    const uint32_t colour =
        fill && fill->style == BS_SOLID ? ToPixel(fill->dcBrush ? dc->state.dcBrushColor : fill->color) : 0;
    // Zero stands for no matching mode: other codes, such as pattern AND destination, fall through
    // to the pixel loop.
    int mode = 0;
    uint32_t pen = colour;
    switch (code) {
      case 0xF0: mode = R2_COPYPEN; break;
      case 0x5A: mode = R2_XORPEN; break;
      case 0x55: mode = R2_NOT; break;
      case 0x00: mode = R2_COPYPEN, pen = 0; break;
      case 0xFF: mode = R2_COPYPEN, pen = 0xFFFFFF; break;
      default: break;
    }
    if (mode) {
      QRect dest(ax.destStart, ay.destStart, ax.destLen, ay.destLen);
      FillArea(*dc, dest.translated(dc->ToDevice(0, 0)), pen, mode);
      return TRUE;
    }
  }
  // The pixel loop runs in a fixed order and may scale or mirror, so on a shared surface it could
  // read pixels it had already written. Shared pixels are recognised by an equal row0.
  if (needSource && source.surface.row0 == dc->surface.row0)
    TakeSnapshot(source, QRect(ax.srcStart, ay.srcStart, ax.srcLen, ay.srcLen));
  const Brush *brush = dc->state.brush;
  const bool needPattern = UsesPattern(code);
  const int bytes = dc->surface.bytes;
  // Unused inputs are passed as 0, which cannot affect the result because the table does not
  // depend on them.
  ForEachPixel(*dc, ax, ay, needSource ? &source : nullptr, [&](uint8_t *p, int sx, int sy, int x, int y) {
    uint32_t s = needSource ? source.Get(sx, sy) : 0;
    uint32_t pat = needPattern ? PatternPixel(*dc, brush, x, y) : 0;
    StorePixel(p, bytes, Rop3(code, pat, s, LoadPixel(p, bytes)));
  });
  return TRUE;
}

// A surface over DIB pixels handed in by the caller.
bool DibSurface(const void *bits, const BITMAPINFO *info, Surface &s) {
  if (!bits || !info) return false;
  const BITMAPINFOHEADER &h = info->bmiHeader;
  // Widened before negating, since the most negative LONG has no positive counterpart.
  const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB ||
      DibBytes(h.biWidth, height, h.biBitCount) < 0)
    return false;
  DibInfo dib;
  dib.width = h.biWidth;
  dib.height = int(height);
  dib.bitsPerPixel = h.biBitCount;
  dib.stride = int(DibStride(h.biWidth, h.biBitCount));
  dib.bottomUp = h.biHeight > 0;
  // GetDIBits writes through the surface it gets here, hence the cast. Callers that were given
  // const bits must only read.
  dib.bits = static_cast<unsigned char *>(const_cast<void *>(bits));
  s = SurfaceOf(dib);
  return s.Valid();
}

}  // namespace
}  // namespace platform

using namespace platform;

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  unsigned code = (rop >> 16) & 0xFF;
  if (UsesSource(code)) return FALSE;
  Axis ax, ay;
  // The source extents repeat the destination's, so nothing is scaled. An empty or out-of-range
  // rectangle draws nothing and still reports success.
  if (!MakeAxis(x, width, 0, width, ax) || !MakeAxis(y, height, 0, height, ay)) return TRUE;
  ax.mirror = ay.mirror = false;
  return Blit(handle, ax, ay, nullptr, rop);
}

BOOL BitBlt(HDC handle, int x, int y, int width, int height, HDC source, int srcX, int srcY, DWORD rop) {
  // An empty blit succeeds if the handle is a known context; negative sizes count as empty here
  // and do not mirror.
  if (width <= 0 || height <= 0) return LookupDc(handle) != nullptr;
  Axis ax, ay;
  if (!MakeAxis(x, width, srcX, width, ax) || !MakeAxis(y, height, srcY, height, ay)) return FALSE;
  return Blit(handle, ax, ay, source, rop);
}

BOOL StretchBlt(HDC handle, int x, int y, int width, int height, HDC source, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
  // Negative extents are allowed here, and mirror the picture when the signs of source and
  // destination differ. Zero extents fail.
  Axis ax, ay;
  if (!MakeAxis(x, width, srcX, srcWidth, ax) || !MakeAxis(y, height, srcY, srcHeight, ay)) return FALSE;
  return Blit(handle, ax, ay, source, rop);
}

BOOL TransparentBlt(HDC handle, int x, int y, int width, int height, HDC sourceHandle, int srcX, int srcY,
                    int srcWidth, int srcHeight, UINT transparent) {
  Axis ax, ay;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  if (!MakeAxis(x, width, srcX, srcWidth, ax) || !MakeAxis(y, height, srcY, srcHeight, ay)) return FALSE;
  Dc *dc = DrawingDc(handle);
  Source source;
  // The target is prepared last for the same reason as in Blit: both handles may name one context.
  if (!dc || !SourceOf(sourceHandle, source) || !dc->Prepare()) return FALSE;
  if (source.surface.row0 == dc->surface.row0) TakeSnapshot(source, QRect(srcX, srcY, srcWidth, srcHeight));
  const uint32_t key = ToPixel(transparent);
  const int bytes = dc->surface.bytes;
  ForEachPixel(*dc, ax, ay, &source, [&](uint8_t *p, int sx, int sy, int, int) {
    uint32_t s = source.Get(sx, sy);
    // Samples are picked, not averaged, so stretching creates no in-between colours that would
    // miss the key.
    if (s != key) StorePixel(p, bytes, s);
  });
  return TRUE;
}

BOOL AlphaBlend(HDC handle, int x, int y, int width, int height, HDC sourceHandle, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
  if (blend.BlendOp != AC_SRC_OVER || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  Axis ax, ay;
  if (!MakeAxis(x, width, srcX, srcWidth, ax) || !MakeAxis(y, height, srcY, srcHeight, ay)) return FALSE;
  Dc *dc = DrawingDc(handle);
  Source source;
  if (!dc || !SourceOf(sourceHandle, source) || !dc->Prepare()) return FALSE;
  if (source.surface.row0 == dc->surface.row0) TakeSnapshot(source, QRect(srcX, srcY, srcWidth, srcHeight));
  const uint32_t constant = blend.SourceConstantAlpha;
  const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
  const int bytes = dc->surface.bytes;
  ForEachPixel(*dc, ax, ay, &source, [&](uint8_t *p, int sx, int sy, int, int) {
    uint32_t s = source.Get(sx, sy), d = LoadPixel(p, bytes);
    uint32_t out = 0;
    if (perPixel) {
      // Premultiplied source: d = s * c + d * (1 - a * c).
      uint32_t a = source.Alpha(sx, sy) * constant / 255;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF, dcn = (d >> shift) & 0xFF;
        // Adding 127 rounds to the nearest value. With constant 128, opaque source 200 and
        // destination 100: (25600 + 12700 + 127) / 255 = 150.
        uint32_t v = (sc * constant + dcn * (255 - a) + 127) / 255;
        // A source channel larger than its alpha can push the sum past 255, and the excess would
        // spill into the next channel. The constant-only branch needs no limit because its weights
        // add up to 255.
        out |= std::min<uint32_t>(v, 255) << shift;
      }
    } else {
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF, dcn = (d >> shift) & 0xFF;
        out |= ((sc * constant + dcn * (255 - constant) + 127) / 255) << shift;
      }
    }
    StorePixel(p, bytes, out);
  });
  return TRUE;
}

BOOL GradientFill(HDC handle, TRIVERTEX *vertices, ULONG vertexCount, LPVOID mesh, ULONG meshCount, ULONG mode) {
  if (!vertices || !mesh || vertexCount == 0 || mode > GRADIENT_FILL_TRIANGLE) return FALSE;
  Dc *dc = DrawingDc(handle);
  if (!dc) return FALSE;
  // Interpolates 16-bit channels and keeps the high byte. From 0 to 0xFF00, a quarter of the way
  // gives 16320, which is 63 after the shift.
  auto channel = [](COLOR16 a, COLOR16 b, int64_t num, int64_t den) {
    int64_t v = den > 0 ? a + (int64_t(b) - a) * num / den : a;
    return uint32_t(std::clamp<int64_t>(v, 0, 0xFFFF) >> 8);
  };
  if (mode == GRADIENT_FILL_TRIANGLE) {
    auto *triangles = static_cast<GRADIENT_TRIANGLE *>(mesh);
    for (ULONG m = 0; m < meshCount; ++m) {
      const GRADIENT_TRIANGLE &t = triangles[m];
      // A bad index ends the call with failure, but triangles already drawn stay.
      if (t.Vertex1 >= vertexCount || t.Vertex2 >= vertexCount || t.Vertex3 >= vertexCount) return FALSE;
      const TRIVERTEX &a = vertices[t.Vertex1], &b = vertices[t.Vertex2], &c = vertices[t.Vertex3];
      QPoint pa = dc->ToDevice(a.x, a.y), pb = dc->ToDevice(b.x, b.y), pc = dc->ToDevice(c.x, c.y);
      // Twice the signed area; the sign tells which way round the corners go. Zero means they lie
      // on one line, and skipping it also avoids a division by zero.
      int64_t area = int64_t(pb.x() - pa.x()) * (pc.y() - pa.y()) - int64_t(pc.x() - pa.x()) * (pb.y() - pa.y());
      if (area == 0) continue;
      // Corner pixels are included, unlike the right and bottom edges of the rectangle modes.
      QRect box = QRect(pa, pa).united(QRect(pb, pb)).united(QRect(pc, pc)) & dc->clipBounds;
      for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
          // Barycentric weights of the pixel, doubled area units.
          int64_t w1 = int64_t(pb.x() - x) * (pc.y() - y) - int64_t(pc.x() - x) * (pb.y() - y);
          int64_t w2 = int64_t(pc.x() - x) * (pa.y() - y) - int64_t(pa.x() - x) * (pc.y() - y);
          // The three weights add up to the area, so the last is the remainder. For corners (0,0),
          // (4,0), (0,4) the area is 16, and pixel (1,1) gets 8, 4 and 4, half of the first
          // corner's colour.
          int64_t w3 = area - w1 - w2;
          // For corners listed the other way round all weights are negated, so that inside means
          // no negative weight in either case. Pixels exactly on an edge count as inside.
          if (area < 0) {
            w1 = -w1;
            w2 = -w2;
            w3 = -w3;
          }
          if (w1 < 0 || w2 < 0 || w3 < 0) continue;
          int64_t total = std::abs(area);
          auto mix = [&](COLOR16 ca, COLOR16 cb, COLOR16 cc) {
            // A weight is a product of two coordinate differences, and multiplying it by a 16-bit
            // colour may exceed 64 bits.
            __int128 sum = __int128(ca) * w1 + __int128(cb) * w2 + __int128(cc) * w3;
            return uint32_t(std::clamp<int64_t>(int64_t(sum / total), 0, 0xFFFF) >> 8);
          };
          uint32_t pixel = (mix(a.Red, b.Red, c.Red) << 16) | (mix(a.Green, b.Green, c.Green) << 8) |
                           mix(a.Blue, b.Blue, c.Blue);
          Plot(*dc, x, y, pixel, R2_COPYPEN);
        }
      }
    }
    return TRUE;
  }
  auto *rects = static_cast<GRADIENT_RECT *>(mesh);
  for (ULONG m = 0; m < meshCount; ++m) {
    if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) return FALSE;
    const TRIVERTEX &a = vertices[rects[m].UpperLeft], &b = vertices[rects[m].LowerRight];
    QPoint pa = dc->ToDevice(a.x, a.y), pb = dc->ToDevice(b.x, b.y);
    // The ramp starts at the left or top vertex, whichever corner the mesh calls upper left.
    const TRIVERTEX &first = (mode == GRADIENT_FILL_RECT_H ? pa.x() <= pb.x() : pa.y() <= pb.y()) ? a : b;
    const TRIVERTEX &last = &first == &a ? b : a;
    int x0 = std::min(pa.x(), pb.x()), x1 = std::max(pa.x(), pb.x());
    int y0 = std::min(pa.y(), pb.y()), y1 = std::max(pa.y(), pb.y());
    // The far edge is left out, so the last vertex's colour is approached but not reached, and a
    // rectangle without width or height is skipped.
    QRect box = QRect(x0, y0, x1 - x0, y1 - y0) & dc->clipBounds;
    if (box.isEmpty()) continue;
    auto colour = [&](int64_t num, int64_t den) {
      return (channel(first.Red, last.Red, num, den) << 16) | (channel(first.Green, last.Green, num, den) << 8) |
             channel(first.Blue, last.Blue, num, den);
    };
    if (mode == GRADIENT_FILL_RECT_H) {
      for (int x = box.left(); x <= box.right(); ++x) {
        // Measured from the unclipped edge, so clipping hides part of the ramp without shifting
        // it.
        uint32_t pixel = colour(x - x0, x1 - x0);
        for (int y = box.top(); y <= box.bottom(); ++y) Plot(*dc, x, y, pixel, R2_COPYPEN);
      }
    } else {
      for (int y = box.top(); y <= box.bottom(); ++y)
        Span(*dc, y, box.left(), box.right() + 1, colour(y - y0, y1 - y0), R2_COPYPEN);
    }
  }
  return TRUE;
}

int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  auto *bitmap = LookupGdi<Bitmap>(handle);
  if (!bitmap || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER &h = info->bmiHeader;
  const DibInfo &dib = bitmap->info;
  // Without a buffer this is a query: the header is filled in and the bitmap's height returned. A
  // bit depth the caller has set is kept, and the image size is worked out for it.
  if (!bits) {
    h.biWidth = dib.width;
    h.biHeight = dib.height;
    h.biPlanes = 1;
    if (h.biBitCount == 0) h.biBitCount = WORD(dib.bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(DibStride(dib.width, h.biBitCount) * dib.height);
    return dib.height;
  }
  if (h.biWidth != dib.width || h.biHeight == 0 || (h.biBitCount != 24 && h.biBitCount != 32) ||
      h.biCompression != BI_RGB)
    return 0;
  // Scan lines count from the bottom of the picture; those past its top are not there.
  if (start >= UINT(dib.height)) return 0;
  const int count = int(std::min<UINT>(lines, UINT(dib.height) - start));
  Surface out;
  BITMAPINFO shape = *info;
  // The buffer is described as just the rows delivered, keeping the caller's row order through the
  // sign.
  shape.bmiHeader.biHeight = h.biHeight > 0 ? count : -count;
  if (count == 0 || !DibSurface(bits, &shape, out)) return 0;
  Surface in = SurfaceOf(dib);
  for (int i = 0; i < count; ++i) {
    // With height 100, start 10 and 20 lines, the first pass copies row 89 to output row 19 and
    // the last copies row 70 to row 0.
    const int sourceRow = dib.height - 1 - int(start) - i;
    for (int x = 0; x < dib.width; ++x) out.Put(x, count - 1 - i, in.Get(x, sourceRow));
  }
  return count;
}

int StretchDIBits(HDC handle, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop) {
  Surface pixels;
  if (usage != DIB_RGB_COLORS || !DibSurface(bits, info, pixels)) return 0;
  Dc *dc = DrawingDc(handle);
  Axis ax, ay;
  if (!dc || !MakeAxis(x, width, srcX, srcWidth, ax) || !MakeAxis(y, height, srcY, srcHeight, ay)) return 0;
  // A bottom-up picture counts its source rows from the bottom.
  if (info->bmiHeader.biHeight > 0) ay.srcStart = pixels.height - ay.srcStart - ay.srcLen;
  Source source;
  source.surface = pixels;
  const unsigned code = (rop >> 16) & 0xFF;
  if (code == 0xCC && FastCopy(*dc, ax, ay, source)) return ay.destLen;
  const Brush *brush = dc->state.brush;
  const int bytes = dc->surface.bytes;
  // The source is passed for every operation, so destination pixels beyond the picture stay
  // untouched even if the operation ignores the source.
  ForEachPixel(*dc, ax, ay, &source, [&](uint8_t *p, int sx, int sy, int px, int py) {
    StorePixel(p, bytes, Rop3(code, PatternPixel(*dc, brush, px, py), source.Get(sx, sy), LoadPixel(p, bytes)));
  });
  return ay.destLen;
}

int SetDIBitsToDevice(HDC handle, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT scanLines, const void *bits, const BITMAPINFO *info, UINT usage) {
  // These limits let the unsigned sizes be cast to signed and negated without overflow.
  if (!info || scanLines == 0 || scanLines > 1u << 24 || startScan > 1u << 24 || width > 1u << 24 ||
      height > 1u << 24)
    return 0;
  BITMAPINFO shape = *info;
  const bool bottomUp = info->bmiHeader.biHeight > 0;
  shape.bmiHeader.biHeight = bottomUp ? LONG(scanLines) : -LONG(scanLines);
  Surface pixels;
  if (usage != DIB_RGB_COLORS || !DibSurface(bits, &shape, pixels)) return 0;
  Dc *dc = DrawingDc(handle);
  if (!dc) return 0;
  Axis ax, ay;
  // The bits hold scan lines startScan .. startScan + scanLines - 1, counted
  // from the bottom for a bottom-up picture.
  const int64_t row = int64_t(srcY) - startScan;
  // For a picture of height 100 with srcY 0, a band of 10 lines from scan 20 gives 10 + 20 - 100 =
  // -70. Row 0 of the band then lands 70 rows below y, and FastCopy clips away the rows the band
  // does not hold.
  const int64_t firstRow = bottomUp ? int64_t(scanLines) - row - height : row;
  if (!Reasonable(firstRow) || !MakeAxis(x, int(width), srcX, int(width), ax) ||
      !MakeAxis(y, int(height), int(firstRow), int(height), ay))
    return 0;
  Source source;
  source.surface = pixels;
  // Sizes match and nothing is mirrored, so FastCopy cannot decline and its result needs no check.
  FastCopy(*dc, ax, ay, source);
  return int(scanLines);
}
