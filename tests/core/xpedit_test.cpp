/*
 * These tests check the flat border that the edit, memo, list, tree and rich edit controls draw,
 * and the input and event handling added to the price edit and the list box. The fixture XPFlat
 * holds one harness and one form, and its Make puts a control on that form with its window already
 * created. A test then sends messages or typed text to the control and compares style bits, frame
 * pixels, text or recorded event arguments with fixed values.
 */
#include <gtest/gtest.h>

#include <QTextBrowser>

#include <functional>
#include <memory>
#include <string>

#include "core/xpchecklistbox.h"
#include "core/xpedit.h"
#include "core/xplistbox.h"
#include "core/xpmemo.h"
#include "core/xppriceedit.h"
#include "core/xprichedit.h"
#include "core/xptreeview.h"
#include "tests/core/xp_test_support.h"

namespace {

using xp_test::FramePixel;

DWORD ExStyle(HWND hwnd) { return DWORD(GetWindowLongA(hwnd, GWL_EXSTYLE)); }

class XPFlat : public ::testing::Test {
 protected:
  template <class T>
  T *Make(int w = 120, int height = 60) {
    // The default size of 120 x 60 puts the last frame pixel at (119, 59), the corner that the
    // frame test reads.
    T *control = new T(&form.form);
    control->SetParent(&form.form);
    control->SetBounds(10, 10, w, height);
    control->SetColor(RGB(255, 255, 255));
    control->Handle();
    h.Pump();
    return control;
  }
  // The form is built from the harness, so the harness must be declared first; members are also
  // destroyed in reverse, which keeps it alive until the form is gone.
  testing_support::ViewHarness h;
  xp_test::Form form{h};
};

TEST_F(XPFlat, OneRingOverAStaticEdge) {
  struct Case {
    const char *name;
    std::function<TWinControl *()> make;
  };
  const Case cases[] = {
      {"memo", [&] { return Make<TXPMemo>(); }},
      {"list box", [&] { return Make<TXPListBox>(); }},
      {"check list", [&] { return Make<TXPCheckListBox>(); }},
      {"tree view", [&] { return Make<TXPTreeView>(); }},
      {"rich edit", [&] { return Make<TXPRichEdit>(); }},
  };
  for (const Case &c : cases) {
    TWinControl *control = c.make();
    HWND w = control->Handle();
    EXPECT_EQ(ExStyle(w) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), DWORD(WS_EX_STATICEDGE)) << c.name;
    EXPECT_EQ(DWORD(GetWindowLongA(w, GWL_STYLE)) & WS_BORDER, 0u) << c.name;
    // One pixel of static edge on each side: 120 - 2 = 118.
    EXPECT_EQ(control->ClientWidth(), 118) << c.name;
    for (POINT p : {POINT{0, 0}, POINT{119, 0}, POINT{0, 59}, POINT{119, 59}, POINT{60, 59}})
      EXPECT_EQ(FramePixel(w, p.x, p.y), XPFrameColor) << c.name << " " << p.x << "," << p.y;
    // After a resize the frame is painted again.
    control->SetBounds(10, 10, 100, 50);
    // At 100 x 50 the last frame pixel moves to (99, 49). Pending painting must be finished before
    // it is read.
    h.Pump();
    UpdateWindow(w);
    EXPECT_EQ(FramePixel(w, 99, 49), XPFrameColor) << c.name;
    // The controls all take the same place on the form, so each one goes before the next is made.
    delete control;
  }
}

TEST_F(XPFlat, EditsKeepTheirEdgeUnderTwoRings) {
  // The casts give the braced list a single element type; without them its type can't be deduced
  // from two different pointers.
  for (TEdit *edit : {static_cast<TEdit *>(Make<TXPEdit>(120, 22)), static_cast<TEdit *>(Make<TXPPriceEdit>(120, 22))}) {
    edit->SetColor(RGB(250, 250, 200));
    HWND w = edit->Handle();
    // The colour changed after the window was created, so the frame is repainted at once, before
    // any pixel is read.
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_NE(ExStyle(w) & WS_EX_CLIENTEDGE, 0u);
    EXPECT_EQ(FramePixel(w, 0, 0), XPFrameColor);
    EXPECT_EQ(FramePixel(w, 119, 21), XPFrameColor);
    // The inner ring lies one pixel inside the outer one, at (1, 1) and (118, 20) for 120 x 22,
    // and takes the control's own colour.
    EXPECT_EQ(FramePixel(w, 1, 1), RGB(250, 250, 200));
    EXPECT_EQ(FramePixel(w, 118, 20), RGB(250, 250, 200));
  }
}

TEST_F(XPFlat, RichEditFramesOnce) {
  // The window's border is the frame; the editor inside draws none.
  auto *rich = Make<TXPRichEdit>();
  ASSERT_NE(rich->Browser(), nullptr);
  EXPECT_EQ(rich->Browser()->frameShape(), QFrame::NoFrame);
}

TEST_F(XPFlat, RichEditWithoutBorderStaysPlain) {
  // Make isn't used here because it creates the window itself, and the border style has to be set
  // before that.
  auto *rich = new TXPRichEdit(&form.form);
  rich->BorderStyle = bsNone;
  rich->SetParent(&form.form);
  rich->SetBounds(10, 10, 100, 40);
  HWND w = rich->Handle();
  h.Pump();
  EXPECT_EQ(ExStyle(w) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0u);
  EXPECT_EQ(rich->ClientWidth(), 100);
}

TEST_F(XPFlat, PriceEditFilter) {
  struct Case {
    const char *start;
    int caret;  // -1: all selected
    const char *typed;
    const char *text;
  };
  const Case cases[] = {
      {"", 0, "12.5", "12.5"},
      {"", 0, "1.2.5", "1.25"},       // a second full stop is refused
      {"12", 0, ".", ".12"},          // one full stop, wherever
      {"", 0, "-3", "-3"},            // a minus at the start of an empty edit
      {"45", 0, "-", "-45"},          // at the start of a filled one
      {"45", 1, "-", "45"},           // anywhere else: refused
      {"45", -1, "-", "45"},          // with the text selected: refused
      {"7", 1, "a +,x 8", "78"},      // letters, spaces, '+' and ','
      {"", 0, "-1-2", "-12"},
  };
  auto *edit = Make<TXPPriceEdit>(120, 22);
  edit->SetFocus();
  for (const Case &c : cases) {
    edit->SetText(c.start);
    // Both branches set the selection explicitly, since the same edit serves every case and must
    // not carry over a state from the last one.
    if (c.caret < 0) {
      edit->SelectAll();
    } else {
      edit->SetSelStart(c.caret);
      edit->SetSelLength(0);
    }
    // Characters are judged one by one, and a refused one doesn't stop the rest: "a +,x 8" typed
    // after "7" loses all but the 8 and leaves "78".
    h.Type(edit, c.typed);
    EXPECT_EQ(edit->Text(), c.text) << c.start << " + " << c.typed;
  }
  // Backspace still deletes; Ctrl+V (a control character) is refused.
  edit->SetText("12");
  edit->SetSelStart(2);
  SendMessageA(edit->Handle(), WM_CHAR, 8, 0);
  h.Pump();
  EXPECT_EQ(edit->Text(), "1");
  EXPECT_EQ(SendMessageA(edit->Handle(), WM_CHAR, 0x16, 0), 0);
  EXPECT_EQ(edit->Text(), "1");
  // Ctrl+A selects the whole text: a new price replaces the old one.
  edit->SetText("77000");
  edit->SetSelStart(5);
  // Without the selection, typing at caret 5 would append and give "7700079000".
  h.Key('A', TShiftState(ssCtrl));
  h.Type(edit, "79000");
  EXPECT_EQ(edit->Text(), "79000");
}

TEST_F(XPFlat, ListBoxDrawItem2AndScrollEvents) {
  auto *list = Make<TXPListBox>(120, 60);
  // Twenty items leave enough rows below the visible ones for row 5 to become the top row later.
  for (int i = 0; i < 20; ++i) list->Items()->Add("item " + std::to_string(i));
  int drawItem = 0, drawItem2 = 0;
  std::vector<int> indexes;
  // Counted only to show that it stays silent, even in the owner-drawn style, while OnDrawItem2 is
  // set.
  list->OnDrawItem = [&](TWinControl *, int, TRect, TOwnerDrawState) { ++drawItem; };
  list->OnDrawItem2 = [&](TObject *sender, HDC dc, int index, const RECT &r, TOwnerDrawState) {
    EXPECT_EQ(sender, list);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(r.bottom - r.top, list->ItemHeight());
    indexes.push_back(index);
    ++drawItem2;
  };
  // A standard list draws its own items and ignores both events.
  XPRepaint(list->Handle());
  EXPECT_EQ(drawItem2, 0);
  list->SetStyle(lbOwnerDrawFixed);
  list->SetItemIndex(1);
  XPRepaint(list->Handle());
  EXPECT_EQ(drawItem, 0);
  // This has to be fatal on failure, because front() on an empty vector is undefined.
  ASSERT_GT(drawItem2, 0);
  EXPECT_EQ(indexes.front(), 0);

  // The scroll events come after the list has scrolled.
  int topSeen = -1;
  // No message below sends 99, so a handler that wasn't called would show up.
  uint32_t code = 99, position = 99;
  list->OnVScroll = [&](TObject *, uint32_t c, uint32_t p) {
    // Read inside the handler: a value of 5 proves that the list had already moved when the event
    // came.
    topSeen = list->TopIndex();
    code = c;
    position = p;
  };
  // The low word carries the scroll code and the high word the position; the event delivers them
  // as two arguments.
  SendMessageA(list->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), 0);
  EXPECT_EQ(topSeen, 5);
  EXPECT_EQ(code, uint32_t(SB_THUMBPOSITION));
  EXPECT_EQ(position, 5u);
  list->OnHScroll = [&](TObject *, uint32_t c, uint32_t p) {
    code = c;
    position = p;
  };
  SendMessageA(list->Handle(), WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 7), 0);
  EXPECT_EQ(code, uint32_t(SB_LINEDOWN));
  EXPECT_EQ(position, 7u);
}

}  // namespace
