/*
 * Looks for layout faults in built forms and returns one line of text for each, so an empty result
 * means none was found. Two checks walk the tree of visible controls, one comparing positions with
 * the parent's client area and one reading label captions. The third measures the cell texts of a
 * list against its column widths. Captions are GBK and are turned into UTF-8 for the messages.
 */
#include "testing/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "classlib/graphics.h"
#include "classlib/listview.h"
#include "classlib/stdctrls.h"
#include "platform/gbk.h"
#include "platform/gdi.h"
#include "platform/winuser.h"

namespace testing_support {

namespace {

// Positions are relative to the direct parent, so each level is measured against its own client
// area: in one 200 wide, a control at 150 may be 50 wide but not 60. A hidden control is skipped
// with all its children. One listed in overlapping is excused itself, but its children are still
// checked.
void Walk(TWinControl *parent, const std::set<TControl *> &overlapping, std::vector<std::string> &out) {
  const TRect client = parent->ClientRect();
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl *c = parent->Controls(i);
    if (!c || !c->Visible()) continue;
    const bool outside = c->Left() < client.Left || c->Top() < client.Top ||
                         c->Left() + c->Width() > client.Right || c->Top() + c->Height() > client.Bottom;
    if (outside && !overlapping.count(c)) {
      const std::string name = !c->Name.empty() ? c->Name : platform::GbkToUtf8(c->Caption());
      char line[320];
      std::snprintf(line, sizeof line, "%s \"%s\" at %d,%d %dx%d in %d,%d-%d,%d", c->ClassName(), name.c_str(),
                    c->Left(), c->Top(), c->Width(), c->Height(), client.Left, client.Top, client.Right,
                    client.Bottom);
      out.push_back(line);
    }
    if (auto *inner = dynamic_cast<TWinControl *>(c)) Walk(inner, overlapping, out);
  }
}

// Finds two or more blanks in a row after the first visible character. Indentation at the start
// doesn't count, but blanks at the end do: "A B" passes, "A  B" and "A  " don't. The text is
// decoded first so that the full-width space is compared as one character.
bool HasGap(const std::string &gbk) {
  const std::u16string text = platform::GbkToUtf16(gbk);
  bool started = false;
  int blanks = 0;
  for (char16_t c : text) {
    const bool blank = c == u' ' || c == u'\u3000';
    if (!blank) {
      started = true;
      blanks = 0;
    } else if (started && ++blanks >= 2) {
      return true;
    }
  }
  return false;
}

void WalkLabels(TWinControl *parent, std::vector<std::string> &out) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl *c = parent->Controls(i);
    if (!c || !c->Visible()) continue;
    // Only labels are tested, but every visible windowed control is searched for them.
    if (dynamic_cast<TLabel *>(c) && HasGap(c->Caption()))
      out.push_back(std::string(c->ClassName()) + " \"" + platform::GbkToUtf8(c->Caption()) + "\"");
    if (auto *inner = dynamic_cast<TWinControl *>(c)) WalkLabels(inner, out);
  }
}

}  // namespace

std::vector<std::string> ControlsOutsideParents(TWinControl *root, const std::set<TControl *> &overlapping) {
  std::vector<std::string> out;
  if (root) Walk(root, overlapping, out);
  return out;
}

std::vector<std::string> LabelsWithGaps(TWinControl *root) {
  std::vector<std::string> out;
  if (root) WalkLabels(root, out);
  return out;
}

std::vector<std::string> CellsCutByColumns(TCustomListView *list) {
  std::vector<std::string> out;
  if (!list) return out;
  HDC dc = GetDC(nullptr);
  if (!dc) return out;
  TCanvas canvas;
  canvas.SetHandle(dc);
  // Widths depend on the font, so the canvas takes the list's own before measuring.
  canvas.Font()->Assign(list->Font());
  TListColumns *columns = list->Columns();
  for (int row = 0; row < list->Items()->Count(); ++row) {
    TListItem *item = list->Items()->Item(row);
    // The first column's text starts right of the row's picture, if any.
    const int labelOffset = item->DisplayRect(LVIR_LABEL).Left - item->DisplayRect(LVIR_BOUNDS).Left;
    for (int column = 0; column < columns->Count(); ++column) {
      // Column 0 is the item's caption and column n is subitem n - 1; a row with fewer subitems
      // gives empty text, which is skipped.
      const std::string text =
          column == 0 ? item->Caption()
                      : (column - 1 < item->SubItems()->Count() ? item->SubItems()->Get(column - 1) : std::string());
      if (text.empty()) continue;
      const int width = columns->Items(column)->Width();
      // Six pixels are kept free on each side: a column 80 wide has room for 68. In the first
      // column a label offset of 18 moves the start to 24 and leaves 50.
      const int left = column == 0 ? std::max(6, labelOffset + 6) : 6;
      const int room = width - left - 6;
      const int needed = canvas.TextWidth(text);
      if (needed > room) {
        char line[320];
        std::snprintf(line, sizeof line, "row %d column %d \"%s\" needs %d in %d", row, column,
                      platform::GbkToUtf8(text).c_str(), needed, room);
        out.push_back(line);
      }
    }
  }
  // The canvas lets go of the DC before it is released, as it outlives that call.
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  return out;
}

}  // namespace testing_support
