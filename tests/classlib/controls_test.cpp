// Controls: typed message handlers, window-procedure subclassing, the
// control tree, alignment and timers on the fake clock.
#include <gtest/gtest.h>

#include <functional>

#include "platform/gdi.h"
#include "classlib/extctrls.h"
#include "classlib/forms.h"
#include "classlib/stdctrls.h"
#include "classlib/toolbar.h"
#include "testing/beep_recorder.h"
#include "testing/view_harness.h"

using testing_support::ViewHarness;

namespace {

// Records what its typed handlers receive.
class Recorder : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> seen;

 protected:
  void WMMouse(TWMMouse &m) override {
    if (m.Msg == WM_LBUTTONDOWN)
      seen.push_back("down " + std::to_string(m.Pos.x) + "," + std::to_string(m.Pos.y) +
                     ((m.Keys & MK_SHIFT) ? " shift" : ""));
    TCustomControl::WMMouse(m);
  }
  void WMKey(TWMKey &m) override {
    if (m.Msg == WM_KEYDOWN) seen.push_back("key " + std::to_string(m.CharCode));
    TCustomControl::WMKey(m);
  }
  void WMChar(TWMChar &m) override {
    seen.push_back(std::string("char ") + char(m.CharCode));
    TCustomControl::WMChar(m);
  }
  void WMSize(TWMSize &m) override {
    seen.push_back("size " + std::to_string(m.Width) + "x" + std::to_string(m.Height));
    TCustomControl::WMSize(m);
  }
  void WMFocus(TWMFocus &m) override {
    seen.push_back(m.Msg == WM_SETFOCUS ? "focus" : "blur");
    TCustomControl::WMFocus(m);
  }
  void WMTimer(TWMTimer &m) override {
    seen.push_back("timer " + std::to_string(m.TimerID));
    TCustomControl::WMTimer(m);
  }
  void WMPaint(TWMPaint &m) override {
    if (m.DC) seen.push_back("paint");
    TCustomControl::WMPaint(m);
  }
};

struct ControlFixture : ::testing::Test {
  ControlFixture() {
    form.SetBounds(0, 0, 200, 150);
    form.Show();
  }
  ViewHarness harness;
  TForm form{nullptr};
};

TEST_F(ControlFixture, MessagesReachTheTypedHandlersDecoded) {
  auto *r = new Recorder(&form);
  r->TabStop = true;
  r->SetParent(&form);
  r->SetBounds(10, 10, 50, 40);
  r->SetFocus();
  harness.Pump();
  r->seen.clear();
  harness.Click(r->Handle(), 7, -3, mbLeft, MK_SHIFT);  // coordinates are signed
  harness.Key('Q');
  r->SetBounds(10, 10, 60, 45);
  r->Invalidate();
  harness.Pump();
  EXPECT_EQ(r->seen, (std::vector<std::string>{"down 7,-3 shift", "key 81", "char q", "size 60x45", "paint"}));
}

TEST_F(ControlFixture, CanvasDrawsOutsidePaintAndXorTwiceRestores) {
  auto *r = new Recorder(&form);
  r->SetParent(&form);
  r->SetBounds(0, 0, 40, 30);
  r->SetColor(clWhite);
  harness.Pump();
  ASSERT_EQ(harness.Pixel(r->Handle(), 10, 10), RGB(255, 255, 255));
  TCanvas *canvas = r->Canvas();
  canvas->Pen()->SetMode(pmXor);
  canvas->Pen()->SetColor(clWhite);
  canvas->MoveTo(0, 10);
  canvas->LineTo(40, 10);  // a cross-hair line, drawn at a mouse move
  EXPECT_EQ(harness.Pixel(r->Handle(), 10, 10), RGB(0, 0, 0));
  canvas->MoveTo(0, 10);
  canvas->LineTo(40, 10);
  EXPECT_EQ(harness.Pixel(r->Handle(), 10, 10), RGB(255, 255, 255));
}

// Subclassing by window procedure still works: the new procedure sees the
// message first and may keep it from the control.
WNDPROC g_previous = nullptr;
LRESULT SwallowDigits(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && wParam >= '0' && wParam <= '9') return 0;
  return CallWindowProcA(g_previous, hwnd, message, wParam, lParam);
}

TEST_F(ControlFixture, WindowProcedureSubclassSeesMessagesBeforeTheControl) {
  auto *r = new Recorder(&form);
  r->SetParent(&form);
  r->SetBounds(0, 0, 20, 20);
  r->SetFocus();
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(r->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SwallowDigits)));
  harness.Pump();
  r->seen.clear();
  harness.Type("a1b");
  EXPECT_EQ(r->seen, (std::vector<std::string>{"key 65", "char a", "key 49", "key 66", "char b"}));
  EXPECT_EQ(TWinControl::FromHandle(r->Handle()), r);
}

TEST_F(ControlFixture, WndProcOverrideAndWindowProcReplacementSeeRawMessages) {
  auto *r = new Recorder(&form);
  r->SetParent(&form);
  std::vector<UINT> raw;
  TWndMethod old = r->WindowProc;
  r->WindowProc = [&raw, old](TMessage &m) {
    if (m.Msg == WM_USER + 5) {
      raw.push_back(m.Msg);
      m.Result = 42;
      return;
    }
    old(m);
  };
  EXPECT_EQ(SendMessageA(r->Handle(), WM_USER + 5, 0, 0), 42);
  EXPECT_EQ(r->Perform(WM_USER + 5), 42);
  EXPECT_EQ(raw.size(), 2u);
}

TEST_F(ControlFixture, AlignedControlsShareTheClientArea) {
  auto *top = new TPanel(&form);
  top->SetParent(&form);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto *left = new TPanel(&form);
  left->SetParent(&form);
  left->SetWidth(40);
  left->SetAlign(alLeft);
  auto *client = new TPanel(&form);
  client->SetParent(&form);
  client->SetAlign(alClient);
  form.SetClientSize(200, 150);
  harness.Pump();
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 30));
  EXPECT_EQ(left->BoundsRect(), Rect(0, 30, 40, 150));
  EXPECT_EQ(client->BoundsRect(), Rect(40, 30, 200, 150));
  top->Hide();
  harness.Pump();
  EXPECT_EQ(client->BoundsRect(), Rect(40, 0, 200, 150));
}

TEST_F(ControlFixture, SplitterResizesTheControlItSitsAgainstWithinLimits) {
  form.SetClientSize(300, 200);
  auto *bottom = new TPanel(&form);
  bottom->SetParent(&form);
  bottom->SetHeight(100);
  bottom->SetAlign(alBottom);
  auto *splitter = new TSplitter(&form);
  splitter->SetParent(&form);
  splitter->SetAlign(alBottom);
  splitter->SetHeight(4);
  splitter->MinSize = 40;
  auto *rest = new TPanel(&form);
  rest->SetParent(&form);
  rest->SetAlign(alClient);
  int moved = 0;
  splitter->OnMoved = [&](TObject *) { ++moved; };
  harness.Pump();
  ASSERT_EQ(splitter->Top(), 96);
  ASSERT_EQ(splitter->ResizedControl(), bottom);
  struct Drag {
    int toY, height;
  } drags[] = {{76, 120},   // up by 20: the bottom panel grows
               {180, 40},   // far down: no smaller than MinSize
               {-50, 156}}; // far up: MinSize is left for the rest
  for (const Drag &d : drags) {
    int y = splitter->Top();
    harness.MouseDown(form.Handle(), 10, y);
    harness.MouseMove(form.Handle(), 10, d.toY, MK_LBUTTON);
    harness.MouseUp(form.Handle(), 10, d.toY);
    EXPECT_EQ(bottom->Height(), d.height) << d.toY;
    EXPECT_EQ(splitter->Top() + splitter->Height(), bottom->Top());
  }
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(rest->Height(), 200 - 156 - 4);
}

TEST_F(ControlFixture, GraphicControlsGetTheMouseOverTheirArea) {
  auto *box = new TPaintBox(&form);
  box->SetParent(&form);
  box->SetBounds(50, 40, 30, 20);
  int clicks = 0;
  POINT at{};
  box->OnClick = [&](TObject *) { ++clicks; };
  box->OnMouseDown = [&](TObject *, TMouseButton, TShiftState, int x, int y) { at = POINT{x, y}; };
  harness.Click(form.Handle(), 55, 45);
  harness.Click(form.Handle(), 10, 10);  // beside it
  // Pressed on it and released beside it: no click.
  harness.MouseDown(form.Handle(), 60, 50);
  harness.MouseUp(form.Handle(), 150, 100);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(at.x, 10);
  EXPECT_EQ(at.y, 10);
}

// A click runs after its release has ended the mouse capture, so that a
// modal box the click shows gets the mouse: on a tool bar's button (the bar
// holds the capture for it) and on a windowed control alike.
TEST_F(ControlFixture, AClickRunsWithTheMouseFree) {
  auto *bar = new TToolBar(&form);
  bar->SetParent(&form);
  auto *button = new TToolButton(&form);
  button->SetCaption("删除");
  button->SetBar(bar);
  auto *panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 80, 60, 30);
  harness.Pump();
  const struct Case {
    const char *name;
    TControl *control;
    HWND window;  // where the mouse goes
    int x, y;
  } cases[] = {
      {"tool button", button, bar->Handle(), button->Left() + 5, button->Top() + 5},
      {"panel", panel, panel->Handle(), 5, 5},
  };
  for (const Case &c : cases) {
    HWND heldInClick = HWND(-1);
    c.control->OnClick = [&](TObject *) { heldInClick = GetCapture(); };
    harness.Click(c.window, c.x, c.y);
    EXPECT_EQ(heldInClick, nullptr) << c.name;
    EXPECT_EQ(GetCapture(), nullptr) << c.name;
    // The next press goes to the control under the mouse, not to the last one.
    heldInClick = HWND(-1);
    harness.Click(c.window, c.x, c.y);
    EXPECT_EQ(heldInClick, nullptr) << c.name;
  }
}

TEST_F(ControlFixture, TimersFireFromTheFakeClock) {
  auto *r = new Recorder(&form);
  r->SetParent(&form);
  harness.Pump();
  r->seen.clear();
  SetTimer(r->Handle(), 7, 100, nullptr);
  harness.Advance(100);
  KillTimer(r->Handle(), 7);
  EXPECT_EQ(r->seen, (std::vector<std::string>{"timer 7"}));

  auto *timer = new TTimer(&form);
  timer->SetInterval(1000);
  int fired = 0;
  timer->OnTimer = [&](TObject *) { ++fired; };
  harness.Advance(999);
  EXPECT_EQ(fired, 0);
  harness.Advance(1);
  EXPECT_EQ(fired, 1);
  harness.Advance(3000, 500);
  EXPECT_EQ(fired, 4);
  timer->SetEnabled(false);
  harness.Advance(5000, 500);
  EXPECT_EQ(fired, 4);
}

TEST_F(ControlFixture, TheApplicationHintFollowsTheControlUnderTheMouse) {
  auto *panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 50, 50);
  panel->Hint = "报价|点击查看报价";
  auto *box = new TPaintBox(&form);
  box->SetParent(panel);
  box->SetBounds(10, 10, 10, 10);
  box->Hint = "画线";
  std::vector<std::string> hints;
  Application()->OnHint = [&](TObject *) { hints.push_back(Application()->Hint); };
  harness.MouseMove(panel->Handle(), 30, 30);
  harness.MouseMove(panel->Handle(), 40, 40);  // the same control: nothing new
  harness.MouseMove(panel->Handle(), 12, 12);
  harness.MouseMove(form.Handle(), 100, 100);
  Application()->OnHint = nullptr;
  EXPECT_EQ(hints, (std::vector<std::string>{"点击查看报价", "画线", ""}));
}

// A control hidden or moved from under the mouse (or inside a hidden or
// moved panel) takes its hint with it: the tip of a button that is gone
// must not stay on screen. Another control, or sizing in place, keeps it.
TEST_F(ControlFixture, HidingOrMovingTheControlUnderTheMouseClearsItsHint) {
  struct Case {
    const char *what;
    std::function<void(TPanel *strip, TPanel *other)> act;
    bool cleared;
  } cases[] = {
      {"another hidden", [](TPanel *, TPanel *other) { other->Hide(); }, false},
      {"another moved", [](TPanel *, TPanel *other) { other->SetBounds(0, 80, 100, 30); }, false},
      {"sized in place", [](TPanel *strip, TPanel *) { strip->SetBounds(0, 0, 120, 30); }, false},
      {"strip hidden", [](TPanel *strip, TPanel *) { strip->Hide(); }, true},
      {"strip moved", [](TPanel *strip, TPanel *) { strip->SetBounds(0, 200, 100, 30); }, true},
  };
  for (const Case &c : cases) {
    auto *strip = new TPanel(&form);
    strip->SetParent(&form);
    strip->SetBounds(0, 0, 100, 30);
    auto *button = new TPanel(&form);
    button->SetParent(strip);
    button->SetBounds(10, 5, 40, 20);
    button->Hint = "关闭";
    auto *other = new TPanel(&form);
    other->SetParent(&form);
    other->SetBounds(0, 40, 100, 30);
    other->Hint = "其他";
    std::vector<std::string> hints;
    Application()->OnHint = [&](TObject *) { hints.push_back(Application()->Hint); };
    harness.MouseMove(button->Handle(), 5, 5);
    c.act(strip, other);
    Application()->OnHint = nullptr;
    const std::vector<std::string> expected =
        c.cleared ? std::vector<std::string>{"关闭", ""} : std::vector<std::string>{"关闭"};
    EXPECT_EQ(hints, expected) << c.what;
    EXPECT_EQ(Application()->HintControl() == nullptr, c.cleared) << c.what;
    Application()->SetHintControl(nullptr);
    strip->Hide();  // out of the next case's way (the form owns them)
    other->Hide();
  }
}

// An owner-painted button as the system's own button family builds it:
// the window procedure paints, the style stays owner-drawn whatever the
// class library sets, and clicks keep the library's behaviour.
class PaintedButton : public TButton {
 public:
  using TButton::TButton;
  int paints = 0, enabledChanges = 0;
  COLORREF face = RGB(10, 120, 200);

 protected:
  void WndProc(TMessage &m) override {
    switch (m.Msg) {
      case WM_CREATE:
        SetWindowLongA(Handle(), GWL_STYLE, LONG((DWORD(GetWindowLongA(Handle(), GWL_STYLE)) & ~0x1Fu) | BS_OWNERDRAW));
        break;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        HBRUSH brush = CreateSolidBrush(face);
        RECT r = ClientRect();
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(Handle(), &ps);
        ++paints;
        m.Result = 0;
        return;
      }
      case WM_ERASEBKGND: m.Result = 1; return;
      case BM_SETSTYLE: m.WParam = (m.WParam & ~WPARAM(0x1F)) | BS_OWNERDRAW; break;
      case CM_ENABLEDCHANGED: ++enabledChanges; break;
      default: break;
    }
    TButton::WndProc(m);
  }
};

TEST_F(ControlFixture, OwnerPaintedButtonKeepsClicksDefaultKeyAndItsStyle) {
  auto *b = new PaintedButton(&form);
  b->SetParent(&form);
  b->SetBounds(10, 10, 75, 23);
  b->SetDefault(true);
  int clicks = 0;
  b->OnClick = [&](TObject *) { ++clicks; };
  auto *other = new TEdit(&form);
  other->SetParent(&form);
  other->SetBounds(10, 50, 75, 21);
  other->SetFocus();
  harness.Pump();
  EXPECT_EQ(GetWindowLongA(b->Handle(), GWL_STYLE) & BS_TYPEMASK, LONG(BS_OWNERDRAW));
  EXPECT_EQ(harness.Pixel(b, 5, 5), RGB(10, 120, 200));
  EXPECT_GT(b->paints, 0);
  harness.Click(b, 5, 5);
  harness.DoubleClick(b->Handle(), 5, 5);  // the second press of a double click is a click too
  other->SetFocus();
  harness.Key(VK_RETURN);
  EXPECT_EQ(clicks, 4);
  b->SetEnabled(false);
  EXPECT_GE(b->enabledChanges, 1);
  harness.Click(b, 5, 5);
  EXPECT_EQ(clicks, 4);
}

// A double click made while the program was held: its first press, read
// 1100 ms after it was made, presses nothing, and its second, 800 ms late,
// goes with it, so no control clicks what the screen shows once it runs
// again, and each press beeps. Read at once, both presses click.
TEST_F(ControlFixture, HalfADoubleClickMadeInAStallClicksNothing) {
  auto *panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 10, 60, 30);
  auto *button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(80, 10, 60, 30);
  auto *box = new TPaintBox(&form);
  box->SetParent(&form);
  box->SetBounds(10, 60, 60, 30);
  harness.Pump();
  const struct Target {
    const char *name;
    TControl *control;
    HWND window;  // where the mouse goes
    int x, y;
  } targets[] = {
      {"panel", panel, panel->Handle(), 5, 5},
      {"button", button, button->Handle(), 5, 5},
      {"graphic control", box, form.Handle(), 15, 65},
  };
  for (const Target &t : targets) {
    for (const uint64_t unread : {uint64_t(0), uint64_t(1100)}) {
      SCOPED_TRACE(std::string(t.name) + (unread ? ", in a stall" : ", at once"));
      int clicks = 0;
      t.control->OnClick = [&](TObject *) { ++clicks; };
      BeepRecorder beeps;
      // Each event is read as it is made, or when the stall ends.
      const uint64_t start = harness.Clock().TickMs();
      const uint32_t display = uint32_t(start) + 5000000;  // the display's clock, in step
      const auto made = [&](QEvent::Type type, uint64_t after) {
        const uint64_t read = start + std::max(after, after ? 100 + unread : 0);
        harness.Clock().Advance(read - harness.Clock().TickMs());
        harness.QtMouse(t.window, t.x, t.y, type, display + uint32_t(after));
      };
      made(QEvent::MouseMove, 0);
      harness.Pump();
      made(QEvent::MouseButtonPress, 100);
      made(QEvent::MouseButtonRelease, 180);
      made(QEvent::MouseButtonDblClick, 400);
      made(QEvent::MouseButtonRelease, 480);
      harness.Pump();
      EXPECT_EQ(clicks, unread ? 0 : 2);
      EXPECT_EQ(beeps.Count(), unread ? 2u : 0u);
      t.control->OnClick = nullptr;
      harness.Advance(1000);  // the next double click is no third press of this one
    }
  }
}

TEST_F(ControlFixture, RadioButtonsOfAParentExcludeEachOther) {
  auto *group = new TRadioGroup(&form);
  group->SetParent(&form);
  group->SetBounds(0, 0, 150, 100);
  group->Items()->Add("电信");
  group->Items()->Add("网通");
  int changes = 0;
  group->OnClick = [&](TObject *) { ++changes; };
  group->SetItemIndex(0);
  harness.Click(group->Buttons(1), 5, 5);
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_FALSE(group->Buttons(0)->Checked());
  EXPECT_TRUE(group->Buttons(1)->Checked());
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlFixture, CheckBoxTogglesOnClickAndSpace) {
  auto *box = new TCheckBox(&form);
  box->SetParent(&form);
  box->SetCaption("使用代理服务器");
  int clicks = 0;
  box->OnClick = [&](TObject *) { ++clicks; };
  harness.Click(box, 3, 3);
  EXPECT_TRUE(box->Checked());
  harness.Key(VK_SPACE);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(SendMessageA(box->Handle(), BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
}

// What DrawText measures for a caption on a fresh context with a fresh copy
// of the font: the size a self-sizing label must take.
SIZE PlainCaptionMeasure(TFont *font, const std::string &text, UINT flags, int width) {
  HDC dc = GetDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font()->Assign(font);
  TRect r = Rect(0, 0, width, 0);
  canvas.DrawText(text, r, flags | DT_CALCRECT);
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  return SIZE{r.Width(), r.Height()};
}

// One label takes caption after caption (as a price label does) and must
// always have the size the plain measure gives; a font change measures again.
TEST_F(ControlFixture, SelfSizingLabelTakesTheMeasuredSizeOfEachCaption) {
  auto *label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(5, 6, 10, 10);
  struct Case {
    const char *name;
    std::string caption;
    bool accel;
    bool wrap;
    std::string measured;  // what the plain measure sees
  };
  const std::string longCaption(5000, 'x');
  const Case cases[] = {
      {"price", "3001.00", true, false, "3001.00"},
      {"wider price", "12345.50", true, false, "12345.50"},
      {"Chinese", "买入价", true, false, "买入价"},
      {"empty is one space", "", true, false, " "},
      {"access key", "&Buy", true, false, "&Buy"},
      {"access key off", "&Sell", false, false, "&Sell"},
      {"tab", "a\tb", true, false, "a\tb"},
      {"two lines", "第一行\n第二行", true, false, "第一行\n第二行"},
      {"long", longCaption, true, false, longCaption},
      {"short after long", "1.5", true, false, "1.5"},
      {"word wrap keeps the width", "aa bb cc dd ee", true, true, "aa bb cc dd ee"},
  };
  for (const Case &c : cases) {
    label->ShowAccelChar = c.accel;
    label->WordWrap = c.wrap;
    if (c.wrap) label->SetWidth(30);
    label->SetCaption(c.caption);
    const UINT flags = DT_EXPANDTABS | DT_LEFT | (c.accel ? 0u : UINT(DT_NOPREFIX)) | (c.wrap ? UINT(DT_WORDBREAK) : 0u);
    const SIZE want = PlainCaptionMeasure(label->Font(), c.measured, flags, c.wrap ? 30 : 0);
    EXPECT_EQ(label->Width(), c.wrap ? 30 : want.cx) << c.name;
    EXPECT_EQ(label->Height(), want.cy) << c.name;
    EXPECT_EQ(label->Left(), 5) << c.name;
    EXPECT_EQ(label->Top(), 6) << c.name;
  }
  EXPECT_GT(label->Height(), PlainCaptionMeasure(label->Font(), "a", DT_LEFT, 0).cy) << "the wrapped caption has rows";

  label->WordWrap = false;
  label->SetCaption("3001.00");
  const int smallHeight = label->Height();
  label->Font()->SetSize(20);
  const SIZE big = PlainCaptionMeasure(label->Font(), "3001.00", DT_EXPANDTABS | DT_LEFT, 0);
  EXPECT_GT(big.cy, smallHeight);
  EXPECT_EQ(label->Width(), big.cx) << "a font change measures again";
  EXPECT_EQ(label->Height(), big.cy);
  label->SetCaption("3002.00");
  EXPECT_EQ(label->Height(), big.cy) << "later captions use the new font";

  // Without a parent window there is nothing to measure in: the size stays.
  TLabel loose(nullptr);
  loose.SetBounds(0, 0, 65, 17);
  loose.SetCaption("12345.50");
  EXPECT_EQ(loose.Width(), 65);
  EXPECT_EQ(loose.Height(), 17);
}

}  // namespace
