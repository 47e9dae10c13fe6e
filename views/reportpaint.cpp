/*
 * Decides what each part of a quote report looks like and paints it with GDI. LookOfReportCell
 * turns the report's state into a ReportCellLook, and DrawReportCell paints that look without
 * reading the rows again, so looks can be kept and compared by digest. A look borrows its font
 * handle from ReportFonts: the fonts must be made before cells are measured or painted, and looks
 * worked out before a new Make are stale. Column numbers in the header, width and cell rules are
 * column ids, not grid positions. The tabs are independent of the cells and take their colours
 * from ViewDisplay.
 */
#include "views/reportpaint.h"

#include <algorithm>
#include <cstring>

#include "market/blocks.h"
#include "market/dataio5.h"
#include "platform/gdi.h"
#include "views/colschemes.h"
#include "views/viewdisplay.h"

// Handles from an earlier call are released first, so a zoom change can call this again. Step 3
// gives extra 2, and with bsZoom2 4 the enlarged font gets 6; a negative bsZoom2 counts as 0.
void ReportFonts::Make(int zoomStep, int bsZoom2) {
  Delete();
  const int extra = std::clamp(zoomStep, 1, 10) - 1;
  names = CreateViewFont(ViewFont(12), extra, false);
  numbers = CreateViewFont(ViewFont(13), extra, false);
  header = CreateViewFont(ViewFont(14), extra, false);
  enlarged = CreateViewFont(ViewFont(13), extra + std::max(bsZoom2, 0), true);
}

void ReportFonts::Delete() {
  for (HFONT *f : {&names, &numbers, &header, &enlarged}) {
    // Each handle is nulled after deletion, so a second call, or the destructor after an explicit
    // Delete, finds nothing left to release.
    if (*f) DeleteObject(*f);
    *f = nullptr;
  }
}

// ---- Header texts --------------------------------------------------------

const char *SpotForwardHeaderText(int column) {
  switch (column) {
    case 2: return "前均";
    case 6: return "现价";
    case 8: return "订货量";
    case 24: return "现量";
    case 27: return "均价";
    case 30: return "订货差";
    default: return nullptr;
  }
}

// Outside market type 8 just columns 2 and 8 depend on the block; the others come straight from
// the table. LookOfReportCell passes -1 for a grid column out of range, which yields an empty
// header.
std::string ReportHeaderText(const BLOCK *block, int column) {
  if (column < 0 || column >= kReportColumnCount) return std::string();
  const TMarketData *md = block ? MarketAt(block->market) : nullptr;
  const int type = md ? md->m_info.type : 0;
  // Shared and user blocks count as no block, so they get the combined texts that name both
  // meanings of the column.
  const bool noBlock = !block || block->kind == kBlockShared || block->kind == kBlockUser;
  if (!noBlock && type == 8) {
    // A null answer means the column has no special text, and control falls through to the table
    // at the end.
    if (const char *text = SpotForwardHeaderText(column)) return text;
  } else if (!noBlock && (type == 2 || type == 7)) {
    if (column == 2) return "昨结";
    if (column == 8) return "持仓量";
  } else if (noBlock) {
    if (column == 2) return "昨收/昨结";
    if (column == 8) return "额/仓";
  } else {
    if (column == 2) return "昨收";
    if (column == 8) return "成交金额";
  }
  return ReportColumnTable[column];
}

// Works from the scheme number alone, since no block is at hand when widths are measured. The
// cases are one above the index: scheme 0 and scheme 9 both get the texts of cases 1 and 10.
std::string SchemeHeaderText(int scheme, int column) {
  if (column < 0 || column >= kReportColumnCount) return std::string();
  if (column != 2 && column != 8) return ReportColumnTable[column];
  switch (scheme + 1) {
    case 8: return column == 2 ? "前均" : "订货量";
    case 1:
    case 10: return column == 2 ? "昨结" : "持仓量";
    case 6: return column == 2 ? "昨收" : "持仓量";
    case 7: return column == 2 ? "昨收/昨结" : "额/仓";
    default: return column == 2 ? "昨收" : "成交金额";
  }
}

// ---- Metrics ---------------------------------------------------------------

void ReportMetrics::Measure(HDC dc, const ReportFonts &fonts) {
  auto measure = [&](HFONT font, const char *text, int *w, int *h) {
    // The previous font goes back into the device context after measuring, because a font that is
    // still selected must not be deleted.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s);
    SelectObject(dc, old);
    *w = s.cx;
    *h = s.cy;
  };
  measure(fonts.header, "字", &headerChar, &headerHeight);
  measure(fonts.numbers, "8", &digit, &digitHeight);
  measure(fonts.names, "字", &nameChar, &nameHeight);
  measure(fonts.enlarged, "8", &enlargedDigit, &enlargedHeight);
}

// The enlarged font is left out here; the selected row makes room for it through
// SelectedRowFactor. Heights 16, 18 and 15 give a row of 24.
int ReportMetrics::RowHeight() const { return std::max({headerHeight, nameHeight, digitHeight}) + 6; }

int ReportMetrics::ColumnWidth(int scheme, int column, int schemeWidth) const {
  // These four columns are the ones LookOfReportCell may draw in the enlarged font, so they are
  // sized by its digit in all rows.
  const int unit = (column == 25 || column == 26 || column == 28 || column == 29) ? enlargedDigit : digit;
  const int w = std::clamp(schemeWidth, 0, kMaxSchemeWidth);
  // Column 1 holds names, and two half characters make one full character: width 9 takes (9 + 1) /
  // 2 = 5 of them. Other columns count digits.
  const int data = column == 1 ? ((w + 1) / 2) * nameChar : w * unit;
  // The header size is in bytes and the division rounds down: 4 bytes reserve 7 / 2 = 3
  // characters, which leaves room for the sort arrow. With a 16 pixel character that is 48;
  // against data of 8 digits at 8 pixels, 64 wins and the column is 70.
  const int header = ((int(SchemeHeaderText(scheme, column).size()) + 3) / 2) * headerChar;
  return std::max(data, header) + 6;
}

float ReportMetrics::SelectedRowFactor(int bsZoom2) const {
  if (bsZoom2 <= 0) return 1.0f;
  const int base = std::max({headerHeight, nameHeight, digitHeight}) + 6;
  // An enlarged height of 28 against a base of 24 gives 36 / 24 = 1.5.
  return base > 0 ? float(enlargedHeight + 8) / float(base) : 1.0f;
}

// ---- Cells -------------------------------------------------------------------

namespace {

void Fill(HDC dc, const RECT &rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Draws a connected line through the points. LineTo leaves out its end pixel, so callers pass an
// end one pixel beyond the last one they want.
void Line(HDC dc, COLORREF color, std::initializer_list<POINT> points) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  bool first = true;
  for (const POINT &p : points) {
    if (first)
      MoveToEx(dc, p.x, p.y, nullptr);
    else
      LineTo(dc, p.x, p.y);
    first = false;
  }
  // The pen has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Draws just the bottom and right edges; the cells to the left and above supply the other two. The
// last point is r.top - 1 so that the pixel at r.top is still painted.
void GridLines(HDC dc, const RECT &r) {
  Line(dc, ViewColor(26), {{r.left, r.bottom - 1}, {r.right - 1, r.bottom - 1}, {r.right - 1, r.top - 1}});
}

// Maps three price colour indexes to their flashing counterparts, for example 21 to 38. Other
// indexes come back unchanged, so such a text shows no flash.
int FlashedPriceColor(int color) {
  switch (color) {
    case 21: return 38;
    case 19: return 36;
    case 20: return 37;
    default: return color;
  }
}

}  // namespace

// Settles the cases in order: header, empty report, rows past the end, then a real value. The
// early returns matter, because RowStock and the flash queries need a valid report row. s.core and
// s.fonts must be set.
ReportCellLook LookOfReportCell(const ReportPaintState &s, int c, int r) {
  TReportCore &core = *s.core;
  const int column = c >= 0 && c < core.columnCount ? core.columns[c] : -1;
  ReportCellLook look;
  look.gridLines = s.gridLines;
  look.gridColor = s.gridLines ? ViewColor(26) : 0;
  if (r == 0) {
    look.kind = ReportCellLook::kHeader;
    look.background = ViewColor(34);
    look.font = s.fonts->header;
    look.text = ReportHeaderText(s.block, column);
    int color = 22;
    // Compared by column id, so the mark follows the column wherever the grid shows it.
    if (column == core.sortColumn) {
      color = 23;
      look.text += core.direction == 1 ? "↓" : "↑";
    }
    look.textColor = ViewColor(color);
    return look;
  }

  const bool selected = r == s.selectedRow;
  const bool scrollable = c >= s.fixedColumns;
  // Fixed columns keep the alternating colours even in the selected row. Without the background
  // bit a selected cell gets 17, also on an even row that would otherwise have 63.
  if (selected && scrollable)
    look.background = ViewColor((s.rowStyle & kRowStyleBackground) ? 64 : 17);
  else
    look.background = ViewColor(r % 2 == 0 ? 63 : 17);
  // The font stays null for this kind and for rows past the end; DrawReportCell returns before it
  // would select it.
  if (core.rowCount == 0) {
    look.kind = ReportCellLook::kNoRows;
    look.gridLines = false;
    return look;
  }
  const int row = r - 1;
  if (row >= core.rowCount) {
    look.kind = ReportCellLook::kPastRows;
    look.gridLines = false;
    return look;
  }
  const STKPTR stock = core.RowStock(row);
  // The formatter receives the grid row r, while the core's own calls take the report row, which
  // is one less.
  ReportCellText cell;
  FormatReportCell(stock, column, r, &cell);
  int textColor = cell.color, secondColor = cell.secondColor;

  bool limited = false;
  const REALQUOTE *q = QuoteOf(stock.market, stock.stock);
  // The limits bit travels with the selected-row style but applies to every row.
  if ((s.rowStyle & kRowStyleLimits) && q && (column == 4 || column == 5 || column == 6)) {
    const uint32_t price = column == 6 ? q->last : column == 4 ? q->high : q->low;
    int fill = 0;
    // A zero price is skipped; otherwise it would match a limit that is zero as well.
    if (price) {
      // The last price is tested against both limits, the high against the upper and the low
      // against the lower. If both limits were equal to the last price, the upper would win.
      if ((column == 6 || column == 4) && price == q->limitUp) fill = 21;
      else if ((column == 6 || column == 5) && price == q->limitDown) fill = 19;
    }
    if (fill) {
      look.filled = true;
      look.fill = ViewColor(fill);
      textColor = 42;
      limited = true;
    }
  }
  // A limit fill takes precedence, and a flash on the same cell is not shown.
  if (!limited) {
    auto fillFlash = [&] {
      look.filled = true;
      look.fill = ViewColor(25);
      textColor = 42;
    };
    // Column 6 is filled on a flash whatever the invert setting; 25 and 26 are filled with invert
    // and otherwise change their text colour.
    if ((column == 6 || column == 25 || column == 26) && core.IsCellFlashing(column, row)) {
      if (s.invert || column == 6)
        fillFlash();
      else
        textColor = FlashedPriceColor(textColor);
    } else if ((column == 7 || column == 24 || column == 28 || column == 29) && core.IsCellFlashing(column, row)) {
      // The same scheme for the volume-like group, with column 24 as the one that fills
      // regardless. Without a fill, just text in colour 48 changes, to 39.
      if (s.invert || column == 24)
        fillFlash();
      else if (textColor == 48)
        textColor = 39;
    } else if (column == 32) {
      // A pair cell has no flash state of its own: its first text follows column 25 and its second
      // column 26. Each half changes colour separately, and the cell is not filled even with
      // invert.
      if (core.IsCellFlashing(25, row)) textColor = FlashedPriceColor(textColor);
      if (core.IsCellFlashing(26, row)) secondColor = FlashedPriceColor(secondColor);
    } else if (column == 33) {
      if (core.IsCellFlashing(28, row) && textColor == 48) textColor = 39;
      if (core.IsCellFlashing(29, row) && secondColor == 48) secondColor = 39;
    }
  }

  look.font = s.fonts->numbers;
  if (column == 1)
    look.font = s.fonts->names;
  else if ((column == 25 || column == 26 || column == 28 || column == 29) && s.bsZoom2 >= 1 && selected &&
           scrollable)
    look.font = s.fonts->enlarged;
  look.pair = cell.pair;
  look.text = cell.text;
  look.textColor = ViewColor(textColor);
  // For a single text the second colour stays 0, so leftovers from the formatter cannot make two
  // equal looks differ.
  if (cell.pair) {
    look.second = cell.second;
    look.secondColor = ViewColor(secondColor);
  }
  look.focusMark = s.focused && selected && scrollable;
  if ((s.rowStyle & kRowStyleFrame) && selected && scrollable) {
    look.frame = true;
    // The ends are drawn where the row itself ends: on the last column, and on column 0 if nothing
    // is fixed. With fixed columns the frame has no left end.
    look.frameRight = c == core.columnCount - 1;
    look.frameLeft = c == 0 && s.fixedColumns == 0;
  }
  return look;
}

// Mixes byte by byte, xor and then multiply, with unsigned wraparound. A new field that affects
// the drawing must be mixed in too, or a change in it would go unnoticed by whoever compares
// digests.
uint64_t ReportCellLook::Digest() const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 1099511628211ull;
  };
  auto text = [&](const std::string &t) {
    // The length goes in before the bytes, so "ab" with "c" and "a" with "bc" are fed in
    // differently.
    mix(t.size());
    for (unsigned char ch : t) h = (h ^ ch) * 1099511628211ull;
  };
  mix(kind);
  mix(background);
  // Bit 32 lies above the colour and tells a black fill, whose value is 0, from no fill at all.
  mix(filled ? uint64_t(fill) | (uint64_t(1) << 32) : 0);
  mix(uint64_t(reinterpret_cast<uintptr_t>(font)));
  mix(pair);
  text(this->text);
  text(second);
  mix(textColor);
  mix(secondColor);
  mix(gridLines ? uint64_t(gridColor) | (uint64_t(1) << 32) : 0);
  // Each flag has its own bit: a frame with its right end and nothing else gives 1 + 2 = 3.
  mix(uint64_t(frame) | uint64_t(frameRight) << 1 | uint64_t(frameLeft) << 2 | uint64_t(focusMark) << 3);
  return h;
}

void DrawReportCell(HDC dc, const ReportCellLook &look, const RECT &rect) {
  if (look.kind == ReportCellLook::kHeader) {
    Fill(dc, rect, look.background);
    HGDIOBJ old = SelectObject(dc, look.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.textColor);
    DrawCellText(dc, rect, look.text.c_str(), 2, 0);
    SelectObject(dc, old);
    if (look.gridLines) GridLines(dc, rect);
    return;
  }
  RECT wide = rect;
  // FillRect leaves out the right edge, so the widened rectangle also covers the pixels at
  // rect.right.
  wide.right += 1;
  Fill(dc, wide, look.background);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, look.background);
  if (look.kind == ReportCellLook::kNoRows) {
    TextOutA(dc, rect.left + 1, rect.top + 1, "   ", 3);
    return;
  }
  if (look.kind == ReportCellLook::kPastRows) return;
  if (look.filled) {
    Fill(dc, wide, look.fill);
    // Text is drawn opaque, so the text background must follow the fill, or the letters would sit
    // in boxes of the row's colour.
    SetBkColor(dc, look.fill);
  }
  HGDIOBJ old = SelectObject(dc, look.font);
  if (look.pair) {
    DrawCellTextPair(dc, rect, look.textColor, look.secondColor, look.text.c_str(), look.second.c_str(), 2, 0);
  } else {
    SetTextColor(dc, look.textColor);
    DrawCellText(dc, rect, look.text.c_str(), 2, 0);
  }
  SelectObject(dc, old);
  // Grid lines come after the fills, which would cover them, and before the frame, whose lower
  // line replaces the grid line at rect.bottom - 1.
  if (look.gridLines) GridLines(dc, rect);
  if (look.frame) {
    // A COLORREF holds red in its lowest byte and green in the next, so this is full red and
    // green.
    const COLORREF yellow = 0x00FFFF;
    // Starting one pixel to the left covers the end of the previous cell's right grid line, so the
    // frame runs unbroken along the row.
    Line(dc, yellow, {{rect.left - 1, rect.top}, {rect.right, rect.top}});
    Line(dc, yellow, {{rect.left - 1, rect.bottom - 1}, {rect.right, rect.bottom - 1}});
    if (look.frameRight) Line(dc, yellow, {{rect.right - 2, rect.top}, {rect.right - 2, rect.bottom}});
    if (look.frameLeft) Line(dc, yellow, {{rect.left + 1, rect.top}, {rect.left + 1, rect.bottom}});
  }
  if (look.focusMark) {
    HPEN pen = CreatePen(PS_DOT, 1, 0xFFFFFF);
    HGDIOBJ old = SelectObject(dc, pen);
    // One pixel inside the frame's upper and lower lines, so both marks can show together.
    for (const LONG y : {rect.top + 1, rect.bottom - 2}) {
      MoveToEx(dc, rect.left, y, nullptr);
      LineTo(dc, rect.right, y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void PaintReportCell(HDC dc, const ReportPaintState &s, int c, int r, const RECT &rect) {
  DrawReportCell(dc, LookOfReportCell(s, c, r), rect);
}

// ---- Tabs ----------------------------------------------------------------------

namespace {

COLORREF Blend(COLORREF from, COLORREF to, int step, int steps) {
  // from - (from - to) x step / steps, channel by channel.
  auto channel = [&](int shift) {
    const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
    // Going from 200 to 100 at step 5 of 10 gives 200 - 500 / 10 = 150. The max keeps a rectangle
    // one line high from dividing by zero.
    return COLORREF(a - (a - b) * step / std::max(steps, 1)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

}  // namespace

void DrawReportTabsBackground(HDC dc, const RECT &rect) {
  const TViewDisplay &d = ViewDisplay();
  // One less than the height, so the last line gets exactly the end colour.
  const int steps = rect.bottom - rect.top - 1;
  for (int y = rect.top; y < rect.bottom; ++y)
    Line(dc, Blend(d.tabSetLight, d.tabSet, y - rect.top, steps), {{rect.left, y}, {rect.right, y}});
}

void DrawReportTabItem(HDC dc, const RECT &rect, const std::string &fullCaption, bool selected, bool hot) {
  const TViewDisplay &d = ViewDisplay();
  const std::string caption = fullCaption.substr(0, 31);
  const bool scroll = caption == "<" || caption == ">";
  COLORREF captionColor = d.tabSetCaption;
  if (selected || hot) {
    const int steps = rect.bottom - rect.top - 3;
    // The bottom three lines are left as they are. A tab starts one pixel early to cover the
    // separator of its left neighbour, which a scroll button does not do.
    for (int y = rect.top; y < rect.bottom - 3; ++y)
      Line(dc, Blend(d.tabSetHotLight, d.tabSetHot, y - rect.top, steps),
           {{scroll ? rect.left : rect.left - 1, y}, {rect.right, y}});
    captionColor = d.tabSetHotCaption;
  } else if (!scroll) {
    Line(dc, d.tabSetCol, {{rect.right - 1, rect.top + 6}, {rect.right - 1, rect.bottom - 6}});
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, captionColor);
  if (scroll) {
    // A filled arrow, 4 pixels wide and 7 high, at the centre.
    const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
      // For "<" the columns run from cx - 2, 1 pixel high, to cx + 1, 7 pixels high; ">" mirrors
      // them.
      const int x = caption == "<" ? cx - 2 + i : cx + 1 - i;
      Line(dc, captionColor, {{x, cy - i}, {x, cy + i + 1}});
    }
    return;
  }
  RECT text = rect;
  if (!caption.empty() && caption[0] == '^') {
    // Keeps the text clear of the triangle that replaces the leading "^".
    text.right -= 6;
    const std::string name = caption.substr(1);
    DrawTextA(dc, name.c_str(), int(name.size()), &text,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
    // A small triangle, apex up: 1, 3 and 5 pixels on three lines.
    const int right = text.right - 4, top = rect.top + 9;
    for (int i = 0; i < 3; ++i)
      Line(dc, captionColor, {{right - 3 - i, top + i}, {right - 2 + i, top + i}});
    return;
  }
  DrawTextA(dc, caption.c_str(), int(caption.size()), &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

// Estimates from the byte count without a device context: 4 bytes give 48 pixels. The "^" counts
// as a byte and so adds the 6 pixels that the drawing takes off for the triangle.
int MeasureReportTab(const std::string &caption) { return int(caption.size()) * 6 + 24; }

std::string ReportTabCaption(const BLOCK *block, bool subBlockMark) {
  if (!block) return std::string();
  // The name field may be filled to its last byte without a terminator, so the length is bounded
  // by the array.
  std::string name(block->name, strnlen(block->name, sizeof block->name));
  static const std::string kMarket = "市场";
  // The size test comes first because the subtraction would wrap for a shorter name. A name that
  // is nothing but the suffix becomes empty.
  if (name.size() >= kMarket.size() && name.compare(name.size() - kMarket.size(), kMarket.size(), kMarket) == 0)
    name.resize(name.size() - kMarket.size());
  return subBlockMark && block->kind == kBlockServer ? "^" + name : name;
}
