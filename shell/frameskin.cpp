/*
 * Turns a skin's ini file into a filled TFrameSkin and does the arithmetic for bar layouts, the
 * status background, gradients and vertical text. The functions keep no state between calls: each
 * result follows from the arguments, and for ReadFrameSkin from the ini file too. The two blends
 * split colours through the same Channel helper but round differently, so they are not
 * interchangeable.
 */
#include "shell/frameskin.h"

#include <algorithm>
#include <cstring>

#include "platform/profile.h"

namespace {

// Colours are stored as plain integers in COLORREF order, with red in the lowest byte: 255 is pure
// red and 16777215 is white.
COLORREF ReadColor(const char *ini, const char *key, COLORREF fallback) {
  return COLORREF(GetPrivateProfileIntA("Color", key, int(fallback), ini));
}

int ReadUi(const char *ini, const char *key, int fallback) { return int(GetPrivateProfileIntA("UI", key, fallback, ini)); }

}  // namespace

// Each field is assigned, from the file or from a fresh TFrameSkin, so nothing of an earlier skin
// in *s survives. The defaults taken from d follow a change in the header, while fields read with
// a literal 0 do not.
void ReadFrameSkin(const char *ini, TFrameSkin *s) {
  const TFrameSkin d;
  s->menuText = ReadColor(ini, "MenuText", d.menuText);
  s->highLightText = ReadColor(ini, "HighLightText", d.highLightText);
  s->ctrlBorder = ReadColor(ini, "CtrlBorder", d.ctrlBorder);
  s->hotBackground = ReadColor(ini, "HotBackground", d.hotBackground);
  s->captionText = ReadColor(ini, "CaptionText", d.captionText);
  // A name longer than the array is cut to fit, with its terminator.
  GetPrivateProfileStringA("Font", "Name", d.fontName, s->fontName, sizeof s->fontName, ini);
  s->fontSize = int(GetPrivateProfileIntA("Font", "Size", d.fontSize, ini));
  GetPrivateProfileStringA("CaptionFont", "Name", d.captionFontName, s->captionFontName, sizeof s->captionFontName, ini);
  s->captionFontSize = int(GetPrivateProfileIntA("CaptionFont", "Size", d.captionFontSize, ini));
  s->captionFontStyle = int(GetPrivateProfileIntA("CaptionFont", "Style", d.captionFontStyle, ini));
  // The position of a key here is its index in tabSet, so this order must match the defaults in
  // the header.
  static const char *const kTabKeys[7] = {"TabSet",    "TabSetLight",    "TabSetCaption",   "TabSetCol",
                                          "TabSetHot", "TabSetHotLight", "TabSetHotCaption"};
  for (int i = 0; i < 7; ++i) s->tabSet[i] = ReadColor(ini, kTabKeys[i], d.tabSet[i]);
  s->menuDark = ReadColor(ini, "MenuDark", d.menuDark);
  s->menuLight = ReadColor(ini, "MenuLight", d.menuLight);
  s->activeSubWndBorder = ReadColor(ini, "ActiveSubWndBorder", 0);
  s->subWndBorder = ReadColor(ini, "SubWndBorder", 0);
  s->subWndBorderInner = ReadColor(ini, "SubWndBorderInner", 0);
  s->toolBarTop = ReadColor(ini, "ToolBarTop", d.toolBarTop);
  s->toolBarBottom = ReadColor(ini, "ToolBarBottom", d.toolBarBottom);
  s->toolBarMask = ReadColor(ini, "ToolBarMask", d.toolBarMask);
  s->pageBarTop = ReadColor(ini, "PageBarTop", d.pageBarTop);
  s->pageBarBottom = ReadColor(ini, "PageBarBottom", d.pageBarBottom);
  s->pageBarSelectedTop = ReadColor(ini, "PageBarSelectedTop", d.pageBarSelectedTop);
  s->pageBarSelectedBottom = ReadColor(ini, "PageBarSelectedBottom", d.pageBarSelectedBottom);
  s->pageBarNormalTop = ReadColor(ini, "PageBarNormalTop", d.pageBarNormalTop);
  s->pageBarNormalBottom = ReadColor(ini, "PageBarNormalBottom", d.pageBarNormalBottom);
  s->pageBarText = ReadColor(ini, "PageBarText", d.pageBarText);
  s->pageBarHotText = ReadColor(ini, "PageBarHotText", d.pageBarHotText);
  s->statusCol = ReadColor(ini, "StatusCol", 0);
  s->statusText = ReadColor(ini, "StatusText", 0);
  s->statusTextRed = ReadColor(ini, "StatusTextRed", 0);
  s->statusTextGreen = ReadColor(ini, "StatusTextGreen", 0);
  s->statusTextYellow = ReadColor(ini, "StatusTextYellow", 0);
  s->splitter = ReadColor(ini, "Splitter", d.splitter);
  s->windowBorder[0] = ReadColor(ini, "WindowBorderOuter", d.windowBorder[0]);
  s->windowBorder[1] = ReadColor(ini, "WindowBorderMiddle", d.windowBorder[1]);
  s->windowBorder[2] = ReadColor(ini, "WindowBorderInner", d.windowBorder[2]);
  s->toolBarWidth = ReadUi(ini, "ToolBarWidth", 0);
  s->toolBarHeight = ReadUi(ini, "ToolBarHeight", 0);
  s->toolBarButtonWidth = ReadUi(ini, "ToolBarButtonWidth", d.toolBarButtonWidth);
  s->toolBarButtonHeight = ReadUi(ini, "ToolBarButtonHeight", d.toolBarButtonHeight);
  s->toolBarImageWidth = ReadUi(ini, "ToolBarImageWidth", d.toolBarImageWidth);
  s->toolBarImageHeight = ReadUi(ini, "ToolBarImageHeight", d.toolBarImageHeight);
  s->pageBarWidth = ReadUi(ini, "PageBarWidth", 0);
  s->pageBarHeight = ReadUi(ini, "PageBarHeight", 0);
  s->statusBarHeight = ReadUi(ini, "StatusBarHeight", 0);
}

// Layout 0 puts the tool bar at the left and the page bar on top, layout 1 the other way round.
// The two bars run in opposite directions, which is why pageButtonsWrap is the inverse of
// wrapButtons.
TToolBarGeometry ToolBarGeometryFor(int layout) {
  TToolBarGeometry g;
  // The caller must check valid, since the other fields hold ordinary defaults here.
  if (layout != 0 && layout != 1) return g;
  g.valid = true;
  const bool vertical = layout == 0;
  g.wrapButtons = vertical;
  g.showChartButtons = vertical;
  g.toolBarLeft = vertical;
  g.pagePanelTop = vertical;
  g.pagePanelSize = 26;
  g.pageLeftPanelAligned = vertical;
  g.pageButtonsWrap = !vertical;
  g.pageButtonWidth = vertical ? 80 : 26;
  g.pageButtonHeight = vertical ? 26 : 82;
  return g;
}

int IndexPanelWidth(int statusBarWidth, int clockWidth, int connectionWidth) {
  // Below 804 the panel takes what the other two leave. If those need 118 together, a bar of 803
  // gives 685 and one of 804 gives 686, so there is no jump at the limit.
  return statusBarWidth < 804 ? statusBarWidth - clockWidth - connectionWidth : 686;
}

namespace {

// A shift of 0, 8 or 16 picks red, green or blue.
int Channel(COLORREF c, int shift) { return int((c >> shift) & 0xFF); }

}  // namespace

// Starts from pixels of value 0, copies the end pictures in, then blends the gap. A size of zero
// or less gives an empty picture. The right picture is copied second and wins where the two
// overlap.
TPixelPicture BuildStatusBackground(int width, int height, const TPixelPicture &left, const TPixelPicture &right) {
  TPixelPicture out;
  if (width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height), 0);
  // Clips to the target on both axes. A right picture 120 wide on a bar of 100 starts at -20, and
  // its first 20 columns are dropped.
  auto copy = [&](const TPixelPicture &picture, int atX) {
    for (int y = 0; y < std::min(height, picture.height); ++y)
      for (int x = 0; x < picture.width; ++x)
        if (atX + x >= 0 && atX + x < width) out.At(atX + x, y) = picture.At(x, y);
  };
  if (!left.Empty()) copy(left, 0);
  if (!right.Empty()) copy(right, width - right.width);
  // Both pictures and at least two columns between them: with one column
  // the blend's divisor is zero, with none there is nothing to fill.
  if (left.Empty() || right.Empty()) return out;
  // from is the first column of the gap and to is the first column of the right picture, so the
  // gap is from up to to - 1.
  const int from = left.width, to = width - right.width;
  if (to - from < 2) return out;
  // Dividing by one less than the gap makes t reach 1 in its last column. With from 10 and to 21
  // the span is 10: column 10 has t = 0, column 15 has 0.5 and column 20 has 1.
  const int span = to - from - 1;
  for (int y = 0; y < std::min(height, left.height); ++y) {
    // The end colours are read from the output, so a row that a shorter right picture does not
    // cover blends towards the fill value 0.
    const COLORREF l = out.At(from - 1, y), r = out.At(to, y);
    for (int x = from; x < to; ++x) {
      const double t = double(x - from) / double(span);
      int c[3];
      for (int k = 0; k < 3; ++k) {
        const int a = Channel(l, 8 * k), b = Channel(r, 8 * k);
        // The blended value itself is cut to an integer: from 201 to 100 at t = 0.5 it is 150.5,
        // giving 150.
        c[k] = int(double(a) - double(a - b) * t);
      }
      out.At(x, y) = RGB(c[0], c[1], c[2]);
    }
  }
  return out;
}

// Row 0 gives exactly from and row height - 1 exactly to. The test on height avoids a division by
// zero.
COLORREF GradientRowColor(COLORREF from, COLORREF to, int row, int height) {
  const double t = height > 1 ? double(row) / double(height - 1) : 0.0;
  int c[3];
  for (int k = 0; k < 3; ++k) {
    const int a = Channel(from, 8 * k), b = Channel(to, 8 * k);
    // Here the difference is cut, not the result: from 201 to 100 at t = 0.5 this is 201 - 50 =
    // 151, one more than the status background's formula gives.
    c[k] = a - int(double(a - b) * t);
  }
  return RGB(c[0], c[1], c[2]);
}

// Entry i belongs to character i. The list may be shorter than the text, so callers must loop over
// the places returned and not over the characters.
std::vector<POINT> VerticalTextPlaces(const std::vector<SIZE> &characters, int width, int height) {
  std::vector<POINT> places;
  int lineWidth = 0, offset = 0;
  for (const SIZE &c : characters) {
    // A character wider than the column stays on a line of its own, because an empty line never
    // wraps.
    if (lineWidth > 0 && lineWidth + c.cx > width) {
      // The next line would end at offset + 2 * cy. With characters of 12 by 12 in a column 12
      // wide and 30 high, the second fits (24) and the third would need 36, so two places come
      // back. The first line is placed without this check.
      if (offset + 2 * c.cy > height) break;
      offset += c.cy;
      places.push_back(POINT{0, offset});
      lineWidth = c.cx;
    } else {
      places.push_back(POINT{lineWidth, offset});
      lineWidth += c.cx;
    }
  }
  return places;
}
