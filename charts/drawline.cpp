// The drawing-object model: construction, mapping between data and pixels,
// handles and segments, hit testing and the mouse protocol the view drives.
// The pictures and label builders of each kind are in drawshapes.cpp.
#include "charts/drawline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "charts/linetool.h"
#include "charts/textline.h"
#include "core/chartgfx.h"
#include "core/emem.h"
#include "market/dataio5.h"
#include "platform/gdi.h"
#include "views/viewdisplay.h"
#include "views/viewhost.h"

// The weights add up to 1000, so the result runs from 0 for black to 255000 for white. The limits
// 24000 and 128000 in ContrastColour are on this scale. A COLORREF keeps red in its lowest byte.
int ColourLuminance(COLORREF c) {
  return int(c & 0xFF) * 299 + int((c >> 8) & 0xFF) * 587 + int((c >> 16) & 0xFF) * 114;
}

// The caller owns the returned font and must delete it once no device context has it selected.
HFONT CreateLineFont(int height, const char *face, uint32_t style) {
  return CreateFontA(height, 0, 0, 0, (style & 1) ? FW_BOLD : 400, (style & 2) ? 1 : 0, (style & 4) ? 1 : 0,
                     (style & 8) ? 1 : 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, face);
}

// The limit holds on both sides of zero: 600 becomes 512, and -600 becomes -512.
int32_t HeldTextFontHeight(int32_t height) {
  return std::clamp(height, -kLargestTextFontHeight, kLargestTextFontHeight);
}

// Measures in a memory device context of its own, so nothing on the screen is touched. Without
// such a context the extent is 0 x 0.
SIZE MeasureLineText(const char *text, const char *face, int height, uint32_t style, bool applyStyle) {
  SIZE size{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return size;
  HFONT font = CreateLineFont(height, face, applyStyle ? style : 0);
  HGDIOBJ old = SelectObject(dc, font);
  // The length is capped at 255 bytes, so a text without a terminator within that span is not read
  // further.
  GetTextExtentPoint32A(dc, text, int(strnlen(text, 255)), &size);
  // The font has to leave the device context before it is deleted; GDI does not free an object
  // that is still selected.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // The height may be negative, hence the absolute value: an italic text at height -15 gets 7
  // extra pixels.
  if (applyStyle && (style & 2)) size.cx += std::abs(height) / 2;
  return size;
}

// ---- construction ----

TLine::TLine(uint16_t typeCode, uint16_t anchorTotal, uint16_t labelTotal)
    : type(typeCode), anchorCount(anchorTotal), labelCount(labelTotal) {
  colour = (ViewColor(35) ^ ViewColor(1)) & 0xFFFFFF;
  // A constructor has no result to report a failed allocation with, so the pointers are left as
  // they come and CreateByType checks them through Allocated.
  anchors = static_cast<LINEPOINT *>(Malloc(int32_t(sizeof(LINEPOINT)) * anchorCount));
  if (labelCount) labels = static_cast<LINEPOINT *>(Malloc(int32_t(sizeof(LINEPOINT)) * labelCount));
  showHandles = 0;
}

// The object owns both point arrays and the cached font. Copying is deleted in the class, so no
// second object can release them again.
TLine::~TLine() {
  Free(anchors);
  Free(labels);
  if (textFont_) DeleteObject(textFont_);
}

// Height, style and face together are the key of the cached font. The handle stays the object's
// own: callers must not delete it, and it ends with the next call after one of the three has
// changed.
HFONT TLine::TextFont() {
  if (textFont_ && textFontHeight_ == fontHeight && textFontStyle_ == fontStyle &&
      std::strncmp(textFontFace_, fontFace, sizeof fontFace) == 0)
    return textFont_;
  if (textFont_) DeleteObject(textFont_);
  // If no font can be made, the null handle fails the test at the top and the next call tries
  // again.
  textFont_ = CreateLineFont(fontHeight, fontFace, fontStyle);
  textFontHeight_ = fontHeight;
  textFontStyle_ = fontStyle;
  std::memcpy(textFontFace_, fontFace, sizeof fontFace);
  return textFont_;
}

// The caller owns the new object. Codes 18, 19 and 28 are palette tools without a class and end in
// the default branch like any unknown code.
TLine *TLine::CreateByType(int code) {
  TLine *line = nullptr;
  switch (code) {
    case 1: line = new (std::nothrow) DrawDDLINE; break;
    case 2: line = new (std::nothrow) DrawDOT_DOT; break;
    case 3: line = new (std::nothrow) DrawPLINE; break;
    case 4: line = new (std::nothrow) DrawSINLINE; break;
    case 5: line = new (std::nothrow) DrawGOLDLINE; break;
    case 6: line = new (std::nothrow) DrawPERLINE; break;
    case 7: line = new (std::nothrow) DrawARCLINE; break;
    case 8: line = new (std::nothrow) DrawRECTANGLE; break;
    case 9: line = new (std::nothrow) DrawGUNSLINE; break;
    case 10: line = new (std::nothrow) DrawFABCYCLELINE; break;
    case 11: line = new (std::nothrow) DrawCYCLELINE; break;
    case 12: line = new (std::nothrow) DrawSRLINE; break;
    case 13: line = new (std::nothrow) DrawLRZONE; break;
    case 14: line = new (std::nothrow) DrawLRCHANNEL; break;
    case 15: line = new (std::nothrow) DrawTEXT; break;
    case 16: line = new (std::nothrow) DrawUPARROW; break;
    case 17: line = new (std::nothrow) DrawDOWNARROW; break;
    case 20: line = new (std::nothrow) DrawTopLeftArrow; break;
    case 21: line = new (std::nothrow) DrawTopRightArrow; break;
    case 22: line = new (std::nothrow) DrawBottomLeftArrow; break;
    case 23: line = new (std::nothrow) DrawBottomRightArrow; break;
    case 24: line = new (std::nothrow) HorizontalLine; break;
    case 25: line = new (std::nothrow) VerticalLine; break;
    case 26: line = new (std::nothrow) AngularBisectorUp; break;
    case 27: line = new (std::nothrow) AngularBisectorDown; break;
    case 29: line = new (std::nothrow) DrawCOMPLEXPERLINE; break;
    default: return nullptr;
  }
  // The object itself may exist while one of its arrays does not. It is dropped here, so callers
  // never receive an object with missing points.
  if (line && !line->Allocated()) {
    delete line;
    return nullptr;
  }
  return line;
}

// ---- mapping ----

void TLine::SetMapping(int window, STKPTR stock, const uint32_t *times, uint32_t timeCount, const KLINEBAR *bars,
                       uint32_t barCount, int firstBar, int visibleBars, const RECT &plot, double low, double high,
                       double barWidth, double barGap) {
  // The arrays are kept by pointer, not copied: they must stay alive until the next SetMapping or
  // the last use of the object.
  map.window = window;
  map.stock = stock;
  map.times = times;
  // A null array gets the count 0, so the tests on timeCount also guard against a missing array.
  map.timeCount = times ? timeCount : 0;
  map.bars = bars;
  map.barCount = bars ? barCount : 0;
  map.firstBar = firstBar;
  map.visibleBars = visibleBars;
  map.rect = plot;
  map.low = low;
  map.high = high;
  map.barWidth = barWidth;
  map.barGap = barGap;
}

// A slot starts with its gap, followed by the bar. With left 10, bar width 6, gap 2 and first bar
// 100, index 103 gives 10 + 8 * 3 + 3 + 2 = 39. The index may lie outside the visible bars, even
// at -1 or one past the last time.
int TLine::BarCentre(double index) const {
  return map.rect.left + LineTrunc(Pitch() * (index - map.firstBar) + map.barWidth * 0.5 + map.barGap);
}

// Truncation goes toward zero, so a pixel less than one pitch left of the plot still counts as
// slot 0. With a pitch of 8, left - 5 gives 0 and left - 8 gives -1.
int TLine::SlotOf(int x) const {
  const double pitch = Pitch();
  return pitch > 0 ? LineTrunc((x - map.rect.left) / pitch) : 0;
}

// Falls back to 1 for an unknown stock or a zero divisor, so callers can divide by the result
// without a test.
double TLine::PriceDivisor() const {
  const STKINFO *info = GetStockInfo(map.stock);
  return info && info->priceDivisor ? double(info->priceDivisor) : 1.0;
}

int TLine::PriceDecimals() const {
  const STKINFO *info = GetStockInfo(map.stock);
  return info ? info->decimals : 4;
}

// Writes the pixel fields and leaves time and price alone, so it can be repeated after each layout
// change without loss.
bool TLine::DataToScreen(LINEPOINT &p) const {
  if (map.timeCount == 0) {
    p.x = p.y = -1;
    return false;
  }
  // A time between two bars goes to the later bar, one before the first to
  // -1, and one after the last to where the next bar will stand.
  int64_t k = map.timeCount;
  // Stops at the first time that is not earlier than the point's. With times 10, 20, 30 the point
  // 20 gives index 1, 15 also gives 1, 5 gives -1 and 40 gives 3.
  for (uint32_t i = 0; i < map.timeCount; ++i) {
    const int c = CompareUInt(map.times[i], p.time);
    if (c == 0) {
      k = i;
      break;
    }
    if (c > 0) {
      k = i == 0 ? -1 : int64_t(i);
      break;
    }
  }
  p.x = BarCentre(double(k));
  // Pixels grow downward while values grow upward, so the height is taken off the bottom. With 200
  // pixels for the range 10 to 20, the value 15 lies 100 pixels above the bottom.
  const double height = map.rect.bottom - map.rect.top;
  if (map.high > map.low)
    p.y = map.rect.bottom - LineTrunc(height / (map.high - map.low) * (p.price - map.low) + 0.5);
  else
    p.y = map.rect.bottom;  // a flat axis has no height to place values on
  return true;
}

// The highest mark value tells ScreenToDataAlong that there is no second point, so the pixel
// height is used as it is.
bool TLine::ScreenToData(LINEPOINT &p, bool snap) const {
  LINEPOINT other = p;
  other.mark = std::numeric_limits<uint32_t>::max();  // no line to follow
  return ScreenToDataAlong(p, other, snap);
}

// Sets time and price but leaves the pixels where the mouse put them; OnClick calls DataToScreen
// afterwards to bring the point onto its bar. On false the point is unchanged.
bool TLine::ScreenToDataAlong(LINEPOINT &p, const LINEPOINT &other, bool snap) const {
  const bool along = other.mark != std::numeric_limits<uint32_t>::max();
  const int s = SlotOf(p.x);
  int64_t index;
  // A point beside the visible bars takes the time of the nearest visible one but does not snap,
  // as the mouse is not over that bar.
  if (s < 0) {
    snap = false;
    index = map.firstBar;
  } else if (s > map.visibleBars - 1) {
    snap = false;
    index = int64_t(map.firstBar) + map.visibleBars - 1;
  } else {
    index = int64_t(map.firstBar) + s;
  }
  // The visible range can reach beyond the times that exist, so the index is checked before it is
  // used.
  if (index < 0 || map.timeCount == 0 || index >= int64_t(map.timeCount)) return false;
  p.time = map.times[index];
  const double scale = map.high > map.low ? (map.rect.bottom - map.rect.top) / (map.high - map.low) : 0.0;
  // A flat scale maps no pixel to a value: nothing to snap to.
  if (snap && map.bars && scale > 0) {
    const int bar = FindBarByTime(map.bars, int(map.barCount), p.time);
    if (bar >= 0) {
      const double divisor = PriceDivisor();
      // Bar prices are stored scaled; the divisor brings them to the units of the axis, in which
      // low, high and the point's price are held.
      const double h = map.bars[bar].high / divisor, l = map.bars[bar].low / divisor;
      const int yH = LineTrunc(map.rect.bottom - (h - map.low) * scale);
      const int yL = LineTrunc(map.rect.bottom - (l - map.low) * scale);
      // Snapping reaches 9 pixels. The high is tested first and wins when both ends of a short bar
      // are in reach. The difference is taken in 64 bits so that extreme pixel values can't
      // overflow.
      if (std::abs(int64_t(p.y) - yH) < 10) {
        p.price = float(h);
        return true;
      }
      if (std::abs(int64_t(p.y) - yL) < 10) {
        p.price = float(l);
        return true;
      }
    }
  }
  double y = p.y;
  // With equal x there is no slope to follow, and the division below would be by zero.
  if (along && p.x != other.x) {
    // Keep the slope the user drew when the point moves onto the bar centre.
    const int xc = BarCentre(double(index));
    // With the other point at (100, 200) and the mouse at (150, 100) the slope is -2, so a bar
    // centre at 152 gives y = 96.
    y = double(p.y - other.y) / double(p.x - other.x) * (xc - other.x) + other.y;
  }
  p.price = scale > 0 ? float((map.rect.bottom - y) / scale + map.low) : 0.0f;
  return true;
}

// The right limit is the centre of the last visible bar, not the edge of the plot, so a point
// pulled in lands on a bar.
bool TLine::ClampToChart(LINEPOINT &p, bool apply) const {
  const int right = BarCentre(double(map.firstBar) + map.visibleBars - 1);
  bool outside = false;
  if (p.y > map.rect.bottom) {
    outside = true;
    if (apply) p.y = map.rect.bottom;
  }
  if (p.y < map.rect.top) {
    outside = true;
    if (apply) p.y = map.rect.top;
  }
  if (p.x > right) {
    outside = true;
    if (apply) p.x = right;
  }
  if (p.x < map.rect.left) {
    outside = true;
    if (apply) p.x = map.rect.left;
  }
  return outside;
}

// Colours less than 24000 apart in luminance count as too close. On black, the grey 0x101010 has
// 16000 and turns white, while 0x202020 has 32000 and stays.
COLORREF TLine::ContrastColour(bool xorWithBackground) const {
  const COLORREF background = ViewColor(1) & 0xFFFFFF;
  COLORREF c = colour & 0xFFFFFF;
  const int lb = ColourLuminance(background);
  if (std::abs(ColourLuminance(c) - lb) < 24000) c = lb < 128000 ? 0xFFFFFF : 0x000000;
  // An XOR pen of c ^ background over a background pixel leaves exactly c on the screen.
  return xorWithBackground ? (c ^ background) : c;
}

bool TLine::SnapOn() const {
  TLineToolBox *palette = MainFrameHost()->LinePalette();
  // Without a palette there is no switch to ask, and snapping counts as on.
  return !palette || palette->SnapOn();
}

// ---- handles and segments ----

void TLine::DrawHandle(POINT p, HDC dc, const RECT &clip) {
  const int l = p.x - 3, r = p.x + 3, t = p.y - 3, b = p.y + 3;
  // Leaves early when the square lies wholly outside the clip rectangle, before a pen is made.
  if (r < clip.left || b < clip.top || l >= clip.right || t >= clip.bottom) return;
  HPEN pen = CreatePen(PS_SOLID, 1, ContrastColour(true));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  // Each side covers its own pixels (the corners once), so a second pass
  // restores every pixel.
  auto horizontal = [&](int y, int x0, int x1) {
    x0 = std::max(x0, int(clip.left));
    x1 = std::min(x1, int(clip.right) - 1);
    if (x0 > x1) return;
    MoveToEx(dc, x0, y, nullptr);
    // LineTo leaves out its end pixel, so the line goes one further to include x1.
    LineTo(dc, x1 + 1, y);
  };
  auto vertical = [&](int x, int y0, int y1) {
    y0 = std::max(y0, int(clip.top));
    y1 = std::min(y1, int(clip.bottom) - 1);
    if (y0 > y1) return;
    MoveToEx(dc, x, y0, nullptr);
    LineTo(dc, x, y1 + 1);
  };
  // Each side takes one corner and leaves the other to its neighbour: four runs of 6 pixels make
  // the 24 of the outline. A corner drawn twice would cancel itself under the XOR pen.
  if (t >= clip.top) horizontal(t, l, r - 1);
  if (r < clip.right) vertical(r, t, b - 1);
  if (b < clip.bottom) horizontal(b, l + 1, r);
  if (l >= clip.left) vertical(l, t + 1, b);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void TLine::DrawHandleAt(LINEPOINT p, HDC dc, const RECT &clip) { DrawHandle(POINT{p.x, p.y}, dc, clip); }

// Draws in whatever raster mode the device context has; Draw sets XOR before it gets here. The
// pixel at b is not painted, as LineTo stops short of it. The width must stay 1, since a plain GDI
// pen is dotted only at that width.
void TLine::Segment(HDC dc, POINT a, POINT b, int penStyle) {
  HPEN pen = CreatePen(penStyle, 1, ContrastColour(true));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The handles are clipped to the plot, the line itself is not: its ends must already be where they
// may be drawn.
void TLine::SegmentWithHandles(HDC dc, POINT a, POINT b, int penStyle, bool withHandles) {
  Segment(dc, a, b, penStyle);
  if (withHandles) {
    DrawHandle(a, dc, map.rect);
    DrawHandle(b, dc, map.rect);
  }
}

void TLine::DrawSegment(POINT a, POINT b, HDC dc, bool withHandles) {
  SegmentWithHandles(dc, a, b, PS_SOLID, withHandles);
}

void TLine::DrawSegmentXY(LINEPOINT a, LINEPOINT b, HDC dc, bool withHandles) {
  SegmentWithHandles(dc, POINT{a.x, a.y}, POINT{b.x, b.y}, PS_SOLID, withHandles);
}

void TLine::DrawDottedSegment(POINT a, POINT b, HDC dc, bool withHandles) {
  SegmentWithHandles(dc, a, b, PS_DOT, withHandles);
}

void TLine::DrawDottedSegmentXY(LINEPOINT a, LINEPOINT b, HDC dc, bool withHandles) {
  SegmentWithHandles(dc, POINT{a.x, a.y}, POINT{b.x, b.y}, PS_DOT, withHandles);
}

// ---- drawing ----

void TLine::Draw(HDC dc, bool withHandles) {
  const int oldRop = SetROP2(dc, R2_XORPEN);
  if (state == kLinePlacing) {
    // Only the rubber band, once its second point has a position.
    if (anchorCount == 2 && anchors[0].mark != 0 && anchors[1].mark != 0)
      DrawSegmentXY(anchors[0], anchors[1], dc, withHandles);
  } else {
    DrawPicture(dc);
    // Set again so that the handles are drawn in XOR whatever mode the picture left behind.
    SetROP2(dc, R2_XORPEN);
    if (withHandles && !IsGlyph())
      for (int i = 0; i < anchorCount; ++i) DrawHandleAt(anchors[i], dc, map.rect);
  }
  SetROP2(dc, oldRop);
}

// Nothing is erased first, so the previous picture must already be gone from the screen, or the
// XOR would leave a mix of both.
void TLine::UpdateAndDraw(HDC dc, bool withHandles) {
  if (map.timeCount == 0) return;
  for (int i = 0; i < anchorCount; ++i) DataToScreen(anchors[i]);
  if (!RebuildLabels(true)) return;
  Draw(dc, withHandles);
}

// Erasing works only while points, labels, state and colour are those of the last Draw, so it has
// to come before any change to them.
void TLine::Redraw(HDC dc, bool withHandles) { Draw(dc, withHandles); }

// Takes back an unfinished drag. A point being placed becomes unset, which also stops Draw from
// showing the rubber band. A moved anchor returns to its old pixels, because dragging does not
// touch its time and price.
bool TLine::ResetActivePoint() {
  if (activePart < anchorCount) {
    if (state == kLinePlacing)
      anchors[activePart].mark = 0;
    else if (state == kLineMoving)
      DataToScreen(anchors[activePart]);
  }
  return true;
}

// ---- hit testing ----

int TLine::HitTest(POINT p) {
  if (state == kLinePlacing) return -1;
  if (IsGlyph()) {
    const int ax = anchors[0].x, ay = anchors[0].y;
    int x0, x1, y0, y1;
    switch (type) {
      case 15: x0 = ax, x1 = ax + textSize.cx, y0 = ay, y1 = ay + textSize.cy; break;
      case 16: x0 = ax - 4, x1 = ax + 4, y0 = ay - 9, y1 = ay + 3; break;
      case 17: x0 = ax - 4, x1 = ax + 4, y0 = ay - 3, y1 = ay + 9; break;
      case 20: x0 = ax - 6, x1 = ax + 4, y0 = ay - 6, y1 = ay + 4; break;
      case 21: x0 = ax - 4, x1 = ax + 6, y0 = ay - 6, y1 = ay + 4; break;
      case 22: x0 = ax - 6, x1 = ax + 4, y0 = ay - 4, y1 = ay + 6; break;
      default: x0 = ax - 4, x1 = ax + 6, y0 = ay - 4, y1 = ay + 6; break;
    }
    // The box is half open: its left and top edges belong to it, its right and bottom edges don't.
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1 ? 0 : -1;
  }
  for (int i = 0; i < anchorCount; ++i)
    if (std::abs(p.x - anchors[i].x) <= 3 && std::abs(p.y - anchors[i].y) <= 3) return i;
  return BodyHit(p);
}

namespace {

bool Near(POINT p, const LINEPOINT &a, const LINEPOINT &b) {
  return PointNearSegment(p, POINT{a.x, a.y}, POINT{b.x, b.y});
}

}  // namespace

// Tests against the labels and anchors in pixels, so these must come from the current mapping.
int TLine::BodyHit(POINT p) const {
  const RECT &r = map.rect;
  // These kinds have a body only when the second anchor is not left of the first.
  if ((type == 9 || type == 12 || type == 13 || type == 14) && anchors[1].x < anchors[0].x) return -1;
  const LINEPOINT *lb = labels;
  auto pairs = [&](std::initializer_list<std::pair<int, int>> list) {
    for (const auto &[a, b] : list)
      if (Near(p, lb[a], lb[b])) return true;
    return false;
  };
  bool hit = false;
  switch (type) {
    case 1:
    case 2: hit = pairs({{0, 1}}); break;
    case 3: hit = pairs({{4, 5}, {0, 1}, {2, 3}}); break;
    case 4: hit = SineHit(p); break;
    case 5:
    case 6:
    case 29:
      // Labels come in pairs, one per level line: 14 labels make 7 lines, 10 make 5 and 22 make
      // 11.
      for (int i = 0; 2 * i + 1 < labelCount && !hit; ++i) hit = Near(p, lb[2 * i], lb[2 * i + 1]);
      break;
    case 7: hit = ArcHit(p); break;
    case 8: hit = pairs({{0, 1}, {1, 2}, {2, 3}, {0, 3}}); break;
    case 9:
    case 12:
      // Labels form a fan: the first is the common origin and the others are the ray ends.
      for (int i = 1; i < labelCount && !hit; ++i) hit = Near(p, lb[0], lb[i]);
      break;
    case 10:
    case 11: {
      const int k0 = SlotOf(anchors[0].x);
      if (k0 < 0 || k0 >= map.visibleBars) break;
      auto lineAt = [&](int64_t slot) {
        const int x = r.left + LineTrunc(double(slot) * Pitch() + map.barWidth * 0.5 + map.barGap);
        return std::pair<int, bool>(x, x >= r.left && x < r.right);
      };
      auto nearLine = [&](int x) { return PointNearSegment(p, POINT{x, int(r.top)}, POINT{x, int(r.bottom)}); };
      if (type == 10) {
        // After the fixed offsets 0, 1 and 2 the pair (1, 2) yields 3, then (2, 3) yields 5, and
        // so on until a line falls outside the plot.
        int64_t a = 1, b = 2;  // offsets 0, 1, 2, 3, 5, 8, ...
        for (int64_t offset = 0;; ) {
          const auto [x, inside] = lineAt(k0 + offset);
          if (!inside) break;
          if (nearLine(x)) {
            hit = true;
            break;
          }
          if (offset == 0) {
            offset = 1;
          } else if (offset == 1) {
            offset = 2;
          } else {
            const int64_t next = a + b;
            a = b;
            b = next;
            offset = b;
          }
        }
      } else {
        const int k1 = SlotOf(anchors[1].x);
        if (k1 < 0 || k1 >= map.visibleBars) break;
        // The distance may be negative, in which case the lines run to the left. Slots 10 and 14
        // give lines at 10, 14, 18 and so on.
        const int64_t d = k1 - k0;
        for (int64_t i = 0;; ++i) {
          const auto [x, inside] = lineAt(k0 + i * d);
          if (!inside) break;
          if (nearLine(x)) {
            hit = true;
            break;
          }
          // Both anchors in one slot mean a single line; without this stop the loop would test the
          // same place forever.
          if (d == 0) break;
        }
      }
      break;
    }
    case 13: hit = pairs({{4, 5}, {0, 1}, {2, 3}}); break;
    case 14: hit = pairs({{4, 7}, {0, 6}, {2, 8}}); break;
    case 24:
      // The column of the anchor is left out, but HitTest has already answered for the 3 pixels
      // around the anchor.
      hit = std::abs(p.y - anchors[0].y) <= 2 && p.x != anchors[0].x && p.x >= r.left && p.x <= r.right;
      break;
    case 25:
      hit = std::abs(p.x - anchors[0].x) <= 2 && p.y != anchors[0].y && p.y >= r.top && p.y <= r.bottom;
      break;
    case 26:
      // A 45 degree ray to the upper right, as y shrinks upward; its 10000 pixels stand in for an
      // endless line.
      hit = PointNearSegment(p, POINT{anchors[0].x, anchors[0].y}, POINT{anchors[0].x + 10000, anchors[0].y - 10000});
      break;
    case 27:
      hit = PointNearSegment(p, POINT{anchors[0].x, anchors[0].y}, POINT{anchors[0].x + 10000, anchors[0].y + 10000});
      break;
    default: break;
  }
  return hit ? int(kLineBody) : -1;
}

// The first anchor lies on the middle line and the second on a crest or trough, so the anchors'
// height difference is the signed amplitude.
bool TLine::SineHit(POINT p) const {
  const int x0 = anchors[0].x, y0 = anchors[0].y, x1 = anchors[1].x;
  const int a = anchors[1].y - y0;
  if (std::abs(p.y - y0) > std::abs(a)) return false;
  // A wave of no width is a vertical stroke over twice the amplitude; the formula below would
  // divide by zero.
  if (x0 == x1) return PointNearSegment(p, POINT{x0, y0 + std::abs(a)}, POINT{x0, y0 - std::abs(a)});
  // The anchors span a quarter wave: the argument is 0 at x0 and about pi / 2 at x1. With x0 = 100
  // and x1 = 150 a full wave takes 200 pixels.
  auto f = [&](int x) { return y0 + LineTrunc(a * std::sin((x - x0) * 3.14159 / (2.0 * (x1 - x0)))); };
  // On steep parts the curve jumps many pixels from one column to the next, so the pieces to both
  // neighbours are tested as well as the point itself.
  const POINT here{p.x, f(p.x)}, right{p.x + 1, f(p.x + 1)}, left{p.x - 1, f(p.x - 1)};
  if (PointNearSegment(p, right, left)) return true;
  if (std::abs(p.x - here.x) <= 3 && std::abs(p.y - here.y) <= 3) return true;
  return PointNearSegment(p, here, right) || PointNearSegment(p, here, left);
}

// The anchors are one end of the half ellipse and its vertex. From (0, 0) to (40, 30) the centre
// is (40, 0) with semi-axes 40 and 30, and the lower half passes through both anchors.
bool TLine::ArcHit(POINT p) const {
  const int x0 = anchors[0].x, y0 = anchors[0].y, x1 = anchors[1].x, y1 = anchors[1].y;
  const double a = std::abs(x1 - x0), b = std::abs(y1 - y0);
  // The ellipse whose half is drawn, the axis it is drawn along and the side.
  double cx, cy;
  bool alongX;
  int side;
  if (x1 > x0 && y1 > y0) {
    cx = x1, cy = y0, alongX = true, side = +1;  // lower half
  } else if (x1 > x0) {
    cx = x0, cy = y1, alongX = false, side = +1;  // right half
  } else if (y1 > y0) {
    cx = x0, cy = y1, alongX = false, side = -1;  // left half
  } else {
    cx = x1, cy = y0, alongX = true, side = -1;  // upper half
  }
  const double dx = p.x - cx, dy = p.y - cy;
  if (std::abs(dx) > a || std::abs(dy) > b) return false;
  // Rounding can push the value slightly below zero at the ends of the axis, where a plain square
  // root would give NaN.
  auto root = [](double v) { return v > 0 ? std::sqrt(v) : 0.0; };
  // Measured along the drawing axis u with the semi-axis su; across it v, sv.
  const double u = alongX ? dx : dy, v = alongX ? dy : dx;
  const double su = alongX ? a : b, sv = alongX ? b : a;
  if (su == 0) return false;
  const double across = LineTrunc(sv * root(1 - (u / su) * (u / su)));
  if (std::abs(v - side * across) <= 3) return true;
  // Along the axis only on the drawn side, so the undrawn mirror half is no hit.
  if (sv == 0 || v * side < 0) return false;
  // Near the ends of the axis the arc is steep and the distance across it grows quickly, so the
  // distance along the axis is measured too.
  const double reach = LineTrunc(su * root(1 - (v / sv) * (v / sv)));
  return std::abs(u - reach) <= 3 || std::abs(u + reach) <= 3;
}

// ---- mouse ----

int TLine::OnClick(int x, int y, HDC dc) {
  if (map.timeCount == 0) return 1;
  const bool snap = SnapOn();
  if (state == kLinePlacing) {
    if (activePart >= anchorCount) activePart = 0;
    // Removes the rubber band while its end still has the old position. If no band was shown yet,
    // the marks keep Draw from painting one.
    if (activePart > 0) Redraw(dc, false);
    LINEPOINT &a = anchors[activePart];
    a.x = x;
    a.y = y;
    if (AlongKind() && activePart == uint32_t(anchorCount - 1) && activePart > 0)
      ScreenToDataAlong(a, anchors[activePart - 1], snap);
    else
      ScreenToData(a, snap);
    // Moves the pixels onto the bar centre and value just found, so that what is shown matches
    // what is stored.
    DataToScreen(a);
    a.mark = 1;
    ++activePart;
    if (activePart == anchorCount) {
      if (type == 5) std::swap(anchors[0], anchors[1]);
      if (type == 15) {
        MainFrameHost()->SetDialogOpen(true);
        // The dialog gets the addresses of the object's own fields, so it works directly on them.
        TTextLineDlg dialog(nullptr, text, fontFace, &colour, &fontStyle, &fontHeight, &textSize);
        const int result = dialog.ShowModal();
        MainFrameHost()->SetDialogOpen(false);
        if (result != mrOk) return 0;
      }
      CompletePlacement(dc);
      activePart = 0;
    }
    return 1;
  }
  if (state == kLinePlaced) {
    // activePart has to name the part that was hit before this click: an anchor index, or
    // kLineBody for the whole object.
    if (activePart < kLineBody) {
      if (IsGlyph()) {
        grabX = x;
        grabY = y;
      }
      if (activePart < anchorCount) anchors[activePart].mark = 2;
      moveMode = kMoveAnchor;
    } else {
      grabX = x;
      grabY = y;
      moveMode = kMoveWhole;
    }
    state = kLineMoving;
    // The first pass erases the picture together with its handles and the second puts it back
    // without them, as OnMouseMove erases without handles.
    Redraw(dc, showHandles != 0);
    Draw(dc, false);
    return 1;
  }
  // Dropping a moved object.
  Redraw(dc, false);
  if (moveMode == kMoveWhole || IsGlyph()) {
    MoveBy(x, y);
    for (int i = 0; i < anchorCount; ++i) {
      ScreenToData(anchors[i], snap);
      DataToScreen(anchors[i]);
      anchors[i].mark = 1;
    }
  } else if (moveMode == kMoveAnchor && activePart < anchorCount) {
    LINEPOINT &a = anchors[activePart];
    a.x = x;
    a.y = y;
    // With two anchors, 1 - activePart is the index of the one that stays in place.
    if (AlongKind() && anchorCount == 2)
      ScreenToDataAlong(a, anchors[1 - activePart], snap);
    else
      ScreenToData(a, snap);
    DataToScreen(a);
    a.mark = 1;
  }
  CompletePlacement(dc);
  activePart = 0;
  moveMode = kMoveNone;
  return 1;
}

void TLine::OnMouseMove(int x, int y, HDC dc) {
  if (state == kLineMoving && moveMode == kMoveWhole) {
    Redraw(dc, false);
    MoveBy(x, y);
  } else if (state == kLinePlacing || (state == kLineMoving && moveMode == kMoveAnchor)) {
    if (activePart >= anchorCount) return;
    LINEPOINT &a = anchors[activePart];
    // Mark 2 says that the picture with this point is on the screen. Erasing without it would
    // paint the picture instead.
    if (a.mark == 2) Redraw(dc, false);
    a.mark = 2;
    a.x = x;
    a.y = y;
  } else {
    return;
  }
  // Labels have to follow the anchors before the picture is drawn at its new place.
  switch (type) {
    case 1: ComputeExtendedLine(anchors[0], anchors[1]); break;
    case 2:
      labels[0] = anchors[0];
      labels[1] = anchors[1];
      break;
    case 8: ComputeRectangle(anchors[0], anchors[1]); break;
    case 9: ComputeGannFan(anchors[0], anchors[1]); break;
    case 12: ComputeSpeedResistance(anchors[0], anchors[1]); break;
    case 3:
      // While the object is being placed moveMode is kMoveNone and Draw shows just the rubber
      // band, so the parallel lines aren't needed yet. The two regression kinds below do the same.
      if (moveMode != kMoveNone) ComputeParallelLines(anchors[0], anchors[1]);
      break;
    case 13:
      if (moveMode != kMoveNone) ComputeRegressionBand(anchors[0], anchors[1]);
      break;
    case 14:
      if (moveMode != kMoveNone) ComputeRegressionChannel(anchors[0], anchors[1]);
      break;
    default: break;
  }
  Draw(dc, false);
}

// Shifts by the way since the last call and then moves the grab point along. From a grab at 100,
// moves to 110 and 125 add 10 and 15. Time and price are left as they were until the drop.
void TLine::MoveBy(int x, int y) {
  for (int i = 0; i < anchorCount; ++i) {
    anchors[i].x += x - grabX;
    anchors[i].y += y - grabY;
  }
  grabX = x;
  grabY = y;
}

// Draws without erasing, so the caller must have removed the old picture.
void TLine::CompletePlacement(HDC dc) {
  RebuildLabels(false);
  // The state changes before the drawing, because in the placing state Draw would show the rubber
  // band instead of the finished picture.
  state = kLinePlaced;
  Draw(dc, showHandles != 0);
}
