/*
 * Paints status panels into a device context handed in by the caller: three index quotes, a
 * scrolling ticker, the connection sign, the clock and a page name. Each painter selects its font,
 * draws text without a background and puts the earlier font and pen back. IndexTexts and ClockText
 * make the strings. TickerItemAt, PaintTicker and TickerTextColumns share one layout, in which the
 * strip starts at panel width minus offset and titles stand 30 pixels apart, so a change to it has
 * to be made in all three.
 */
#include "shell/statusbar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gdi.h"

namespace {

// Labels are placed by their left edge; price, change and amount by their right edge, through
// OutRight. IndexSlotAt repeats the first two separator positions, 220 and 448, and has to move
// with them.
constexpr int kLabelX[3] = {9, 230, 458};
constexpr int kPriceX[3] = {79, 307, 535};
constexpr int kChangeX[3] = {142, 370, 598};
constexpr int kAmountX[3] = {212, 440, 668};
constexpr int kSeparatorX[3] = {220, 448, 676};
constexpr const char *kLabels[3] = {"沪", "深", "300"};

// A font selected into a device context for as long as it lives.
class TScopedFont {
 public:
  TScopedFont(HDC dc, const char *face, int height, int weight) : dc_(dc) {
    font_ = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, face);
    old_ = font_ ? SelectObject(dc, font_) : nullptr;
  }
  ~TScopedFont() {
    if (font_) {
      // The earlier font goes back first, because a font must not be deleted while it is selected
      // into a device context.
      SelectObject(dc_, old_);
      DeleteObject(font_);
    }
  }
  TScopedFont(const TScopedFont &) = delete;
  TScopedFont &operator=(const TScopedFont &) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

SIZE Extent(HDC dc, const std::string &text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
  return size;
}

void Out(HDC dc, int x, int y, const std::string &text, COLORREF colour) {
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text.c_str(), int(text.size()));
}

void OutRight(HDC dc, int right, int y, const std::string &text, COLORREF colour) {
  Out(dc, right - Extent(dc, text).cx, y, text, colour);
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  // LineTo leaves out the end point, so callers pass one past the last pixel: from y 5 to y 13
  // paints rows 5 to 12.
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

TIndexTexts IndexTexts(const TIndexSlot &slot, uint32_t divisor) {
  if (divisor == 0) divisor = 1000;
  // Both prices are integers scaled by the divisor: 3000000 and 3012340 with divisor 1000 give
  // "3012.34" and "+12.34". The third value holds the bits of a float, which memcpy takes over
  // unconverted.
  const uint32_t reference = slot.values[0], last = slot.values[1];
  float amount;
  std::memcpy(&amount, &slot.values[2], sizeof amount);
  // Doubles, because the unsigned difference would wrap on a fall. If either price is 0 the change
  // is 0, not the whole price.
  const double change = reference && last ? (double(last) - double(reference)) / divisor : 0.0;
  char text[64];
  TIndexTexts out;
  std::snprintf(text, sizeof text, "%.2f", double(last) / divisor);
  out.price = text;
  std::snprintf(text, sizeof text, "%+.2f", change);
  out.change = text;
  std::snprintf(text, sizeof text, "%.2f亿", double(amount) * 0.00000001);
  out.amount = text;
  out.colour = last == reference ? 0 : (last > reference ? 1 : 2);
  return out;
}

int IndexSlotAt(int x) { return x < 220 ? 0 : (x < 448 ? 1 : 2); }

void PaintIndexPanel(HDC dc, int height, const TFrameSkin &skin, const TIndexSlot (&slots)[3],
                     const uint32_t (&divisors)[3]) {
  TScopedFont font(dc, "宋体", 12, 700);
  SetBkMode(dc, TRANSPARENT);
  const int h = Extent(dc, "沪").cy;
  const int y = (height - h) / 2;
  const COLORREF colours[3] = {skin.statusText, skin.statusTextRed, skin.statusTextGreen};
  HPEN pen = CreatePen(PS_SOLID, 1, skin.statusCol);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  for (int i = 0; i < 3; ++i) {
    Out(dc, kLabelX[i], y, kLabels[i], skin.statusText);
    const TIndexTexts t = IndexTexts(slots[i], divisors[i]);
    OutRight(dc, kPriceX[i], y, t.price, colours[t.colour]);
    OutRight(dc, kChangeX[i], y, t.change, colours[t.colour]);
    OutRight(dc, kAmountX[i], y, t.amount, skin.statusTextYellow);
    Line(dc, kSeparatorX[i], y + 1, kSeparatorX[i], y + h - 1);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

int TickerItemAt(const TFrameCore::TickerItem *head, int offset, int panelWidth, int x) {
  // a is the position within the strip. Each gap of 30 is split in half between its neighbours:
  // after a first title of width 100, a = 114 still gives item 0, while 115 becomes -15 for the
  // next title and gives item 1.
  int a = offset + x - panelWidth;
  if (a < -15) return -1;
  for (int i = 0; head; head = head->next, ++i) {
    if (a < head->width + 15) return i;
    a -= head->width + 30;
  }
  return -1;
}

TTickerFont::~TTickerFont() {
  if (font_) DeleteObject(font_);
}

HFONT TTickerFont::Font() {
  if (font_) return font_;
  font_ = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  if (HDC dc = font_ ? CreateCompatibleDC(nullptr) : nullptr) {
    HGDIOBJ old = SelectObject(dc, font_);
    lineHeight_ = Extent(dc, "沪").cy;
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  return font_;
}

std::pair<int, int> TTickerFont::TextRows(int height) {
  // Without a measured line the whole height is the text's.
  if (!Font() || lineHeight_ <= 0) return {0, height};
  const int top = (height - lineHeight_) / 2;
  // The rows are half-open: height 20 and line height 12 give {4, 16}. A line taller than the
  // panel is held to the panel.
  return {std::max(0, top), std::min(height, top + lineHeight_)};
}

void PaintTicker(HDC dc, int width, int height, const TFrameSkin &skin, const TFrameCore::TickerItem *head,
                 int offset, TTickerFont &font) {
  if (!head) return;
  RECT box{0, 0, width, height};
  // The clip box lets the loop skip titles outside the area being repainted; if it can't be had,
  // the whole panel is painted.
  if (GetClipBox(dc, &box) == RGN_ERROR) box = RECT{0, 0, width, height};
  HFONT face = font.Font();
  HGDIOBJ old = face ? SelectObject(dc, face) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  const int y = font.TextRows(height).first;
  for (int x = width - offset; head && x < width && x - 1 < box.right; head = head->next) {
    // A glyph may reach a pixel past either end of its title's advance.
    if (x + head->width + 1 > box.left) Out(dc, x, y, head->text, skin.statusText);
    x += head->width + 30;
  }
  if (face) SelectObject(dc, old);
}

std::pair<int, int> TickerTextColumns(const TFrameCore::TickerItem *head, int offset, int panelWidth) {
  // Starts as an empty range that visible titles widen. With panel width 400, offset 150 and one
  // title of width 100, the title covers 250 to 350 and the result is {249, 351}, one pixel wider
  // on each side, matching PaintTicker's margin.
  int first = panelWidth, last = 0;
  for (int x = panelWidth - offset; head && x < panelWidth; head = head->next) {
    if (x + head->width > 0) {
      first = std::min(first, x);
      last = std::max(last, x + head->width);
    }
    x += head->width + 30;
  }
  if (first >= last) return {0, 0};
  return {std::max(0, first - 1), std::min(panelWidth, last + 1)};
}

void PaintConnection(HDC dc, int height, const TFrameSkin &skin, int tag, const char16_t (&word)[4]) {
  TScopedFont font(dc, "Tahoma", 16, 700);
  SetBkMode(dc, TRANSPARENT);
  // The size of tag picks the letter and its sign the state: 3 and -3 both light the third letter,
  // while 0 gives -1 and lights none.
  const int lit = (tag < 0 ? -tag : tag) - 1;
  int x = 11, top = height;
  for (int i = 0; i < 4; ++i) {
    const char letter[2] = {char(word[i] < 128 ? word[i] : '?'), 0};
    const SIZE s = Extent(dc, letter);
    const int y = (height - s.cy) / 2;
    if (y < top) top = y;
    Out(dc, x, y, letter, i == lit ? skin.statusTextRed : skin.statusText);
    x += s.cx;
  }
  const int y = top;
  HPEN pen = CreatePen(PS_SOLID, 1, tag < 0 ? skin.statusTextRed : skin.statusText);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // the antenna: a double bar, a two-pixel stem and the strokes joining them
  Line(dc, x + 10, y + 1, x + 21, y + 1);
  Line(dc, x + 10, y + 2, x + 21, y + 2);
  Line(dc, x + 14, y + 5, x + 14, y + 13);
  Line(dc, x + 15, y + 5, x + 15, y + 13);
  Line(dc, x + 12, y + 3, x + 14, y + 6);
  Line(dc, x + 18, y + 3, x + 15, y + 6);
  auto bar = [&](int left, int from) {
    Line(dc, left, from, left, y + 14);
    Line(dc, left + 1, from, left + 1, y + 14);
  };
  if (tag == 0) {
    Line(dc, x + 21, y + 5, x + 29, y + 14);
    Line(dc, x + 28, y + 5, x + 20, y + 14);
  } else if (tag < 0) {
    bar(x + 20, y + 11);
    bar(x + 23, y + 8);
  } else {
    // Bars start at y + 11, 8, 5 and 2 and share one foot, so they are 3, 6, 9 and 12 pixels high.
    // The negative case above draws the first two.
    for (int i = 0; i < 4; ++i) bar(x + 20 + 3 * i, y + 11 - 3 * i);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

std::string ClockText(int minute) {
  char text[16];
  // Adds 8 hours and wraps at midnight: minute 990 is 16:30 and shows as "00:30".
  std::snprintf(text, sizeof text, "%02d:%02d", (minute / 60 + 8) % 24, minute % 60);
  return text;
}

int ClockFontHeight(HDC dc, int width) {
  // The clock is drawn at x 1; a face wider than the one it was laid out
  // for steps down until "00:00" fits the panel.
  int height = 16;
  // A trial font lives for one pass only. If none fits, the loop ends at 8, which is returned
  // without being measured.
  for (; height > 8; --height) {
    TScopedFont font(dc, "Arial", height, 400);
    if (1 + Extent(dc, "00:00").cx <= width) break;
  }
  return height;
}

TClockFont::~TClockFont() {
  if (font_) DeleteObject(font_);
}

HFONT TClockFont::For(HDC dc, int width) {
  if (font_ && width == width_) return font_;
  // The font is rebuilt only when the width changes. The old one must not be selected anywhere by
  // now, which is why PaintClock puts the earlier font back before it returns.
  if (font_) DeleteObject(font_);
  font_ = CreateFontA(-ClockFontHeight(dc, width), 0, 0, 0, 400, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "Arial");
  width_ = width;
  return font_;
}

void PaintClock(HDC dc, int width, int height, const TFrameSkin &skin, int minute, TClockFont &font) {
  HFONT face = font.For(dc, width);
  HGDIOBJ old = face ? SelectObject(dc, face) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  const std::string text = ClockText(minute);
  Out(dc, 1, (height - Extent(dc, "0").cy) / 2, text, skin.statusText);
  if (face) SelectObject(dc, old);
}

void PaintPageName(HDC dc, int width, int height, COLORREF back, COLORREF text, const char *name) {
  HBRUSH brush = CreateSolidBrush(back);
  RECT r{0, 0, width, height};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  TScopedFont font(dc, "Tahoma", 14, 700);
  SetBkMode(dc, TRANSPARENT);
  // A null name draws no text and leaves just the filled background.
  Out(dc, 2, -1, name ? name : "", text);
}
