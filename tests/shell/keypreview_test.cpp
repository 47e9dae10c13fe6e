#include "shell/keypreview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "classlib/extctrls.h"
#include "classlib/stdctrls.h"
#include "platform/qtbridge.h"
#include "shell/mframe.h"
#include "testing/message_trace.h"
#include "tests/shell/frame_world.h"
#include "trading/tradekeys.h"
#include "views/selstockdlg.h"
#include "views/smartkb.h"

using namespace frame_test;

namespace {

// The trading window's controls as a plain tree of panels (buttons, boxes)
// and edits, with the desk's handlers recording what they are asked.
class StandInDesk : public TTradeKeyTargets {
 public:
  explicit StandInDesk(TForm &main) {
    auto *panel7 = Add<TPanel>("Panel7", &main, 0, 500, 1200, 250);
    Add<TPanel>("Panel11", panel7, 0, 0, 200, 100);
    for (const char *edit : {"XPEdit4", "XPEdit5", "XPEditSK1"}) Add<TEdit>(edit, "Panel11");
    Add<TPanel>("Panel12", panel7, 200, 0, 300, 240);
    Add<TPanel>("ComboBox1", "Panel12");
    Add<TEdit>("ComboBox1Edit", "ComboBox1");
    for (const char *edit : {"XPEdit1", "XPEdit2", "XPEdit6", "XPEdit7"}) Add<TEdit>(edit, "Panel12");
    Add<TPanel>("ComboBox5", "Panel12");
    Add<TPanel>("OwnerDrawPanel1", "Panel12");
    for (const char *button : {"XPButton33", "XPButton34", "XPButton37", "XPButton32", "XPButton2", "XPButton35",
                               "XPButton38", "XPButton39", "XPButton58"})
      Add<TPanel>(button, "OwnerDrawPanel1");
    Add<TPanel>("Panel1012", panel7, 500, 0, 300, 240);
    Add<TPanel>("ComboBox1001", "Panel1012");
    Add<TEdit>("ComboBox1001Edit", "ComboBox1001");
    for (const char *name : {"ComboBox1002", "ComboBox1005", "XPButton1032", "XPButton1033"})
      Add<TPanel>(name, "Panel1012");
    for (const char *edit : {"XPEdit1001", "XPEdit1002"}) Add<TEdit>(edit, "Panel1012");
    Add<TPanel>("PanelF22", panel7, 800, 0, 300, 240);
    for (const char *name : {"XPComboBoxF1", "XPComboBoxF9", "XPComboBoxF10", "XPButtonF53", "XPButtonF54"})
      Add<TPanel>(name, "PanelF22");
    for (const char *edit : {"XPPriceEditF7", "XPEditF19"}) Add<TEdit>(edit, "PanelF22");
    // The quick-deal bar is the main window's own.
    Add<TPanel>("PanelQuickDeal", &main, 0, 460, 1200, 30);
    Add<TPanel>("XPComboBox8", "PanelQuickDeal");
    for (const char *edit : {"XPEdit12", "XPPriceEdit2"}) Add<TEdit>(edit, "PanelQuickDeal");
    for (const char *button : {"XPButton42", "XPButton45", "XPButton47", "XPButton43", "XPButton44", "XPButton46"})
      Add<TPanel>(button, "PanelQuickDeal");
  }

  HWND Control(const char *name) override {
    auto found = controls.find(name);
    return found == controls.end() ? nullptr : found->second->Handle();
  }
  bool Locked() override { return locked; }
  int TradingState() override { return state; }
  int OrderEntryLayout() override { return layout; }
  bool KeyboardOrderActive() override { return keyboardActive; }
  bool FloatAutoHide() override { return autoHide; }
  bool Floating() override { return floating; }
  bool Checked(const char *name) override { return std::string(name) == "XPCheckBoxF4" && blockQuoteKeys; }
  int NodeCount() override { return 8; }
  int SelectedNode() override { return 2; }
  void ChangeNode(int node) override { Note("node " + std::to_string(node)); }
  void FocusPage() override {}
  bool BackToDoubt() override {
    if (!doubt) return false;
    Note("doubt");
    return true;
  }
  int ComboIndex(const char *name) override { return comboIndex; }
  void SelectCombo(const char *name, int index) override { Note(std::string("select ") + name + " " + std::to_string(index)); }
  bool SpinRange(const char *, Spin &spin) override {
    spin = Spin{1, 8, 2};
    return true;
  }
  void SetSpinPosition(const char *name, int position) override {
    Note(std::string("spin ") + name + " " + std::to_string(position));
  }
  void PressOrderButton(const char *button) override { Note(std::string("press ") + button); }
  void CancelAllOrders() override { Note("cancel all"); }
  void QueryOpenable() override { Note("openable"); }
  void NewConditionOrder() override { Note("condition"); }
  void StepPrice(const char *spin, int step, TSpinDirection direction, bool spinAsSender) override {
    Note(std::string("price ") + spin + " " + std::to_string(step) + (direction == TSpinDirection::None ? " key" : " wheel") +
         (spinAsSender ? " spin" : ""));
  }
  void HideWindow() override { Note("hide"); }

  TWinControl *operator[](const char *name) { return controls.at(name); }
  std::string Calls() {
    std::string out;
    out.swap(calls);
    return out;
  }

  bool locked = false;
  int state = 12;
  int layout = 1;
  bool keyboardActive = true;
  bool autoHide = true;
  bool floating = true;
  bool blockQuoteKeys = false;
  bool doubt = false;  // a doubt waits on the check list
  int comboIndex = 1;
  std::map<std::string, TWinControl *> controls;
  std::string calls;

 private:
  void Note(const std::string &call) { calls += (calls.empty() ? "" : "; ") + call; }
  template <class T>
  T *Add(const char *name, TWinControl *parent, int x = 0, int y = 0, int w = 60, int h = 20) {
    auto *c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    controls[name] = c;
    return c;
  }
  template <class T>
  T *Add(const char *name, const char *parent) {
    TWinControl *p = controls.at(parent);
    const int n = p->ControlCount();
    return Add<T>(name, p, 2 + (n % 4) * 64, 2 + (n / 4) * 22);
  }
};

class KeyPreviewTest : public FrameWorld {
 protected:
  KeyPreviewTest() : desk_(*main_) {
    SplitInto(2);
    chart_ = Show(0, VIEW_TYPE_INTRADAY, Find("600000", 0), true);
    report_ = Show(1, VIEW_TYPE_REPORT, STKPTR());
    outside_ = new TEdit(main_.get());
    outside_->SetParent(main_.get());
    outside_->SetBounds(0, 440, 100, 20);
    wizard_ = std::make_unique<TSmartKB>(nullptr);
    TKeyPreviewLinks links;
    links.frame = main_->Handle();
    links.core = core_.get();
    links.tradingWindow = [this] { return desk_.Control("Panel7"); };
    links.trading = [this] { return &desk_; };
    links.wizard = [this] { return wizard_.get(); };
    links.execute = [this](int command) { commands_.push_back(command); };
    links.commandForKey = [](UINT key) {
      static const std::map<UINT, int> keys = {{VK_F1, 28}, {VK_F5, 5},  {VK_F8, 42},  {VK_F10, 10},
                                               {VK_F11, 69}, {VK_F12, 48}, {'A', 40}, {'3', 33}};
      auto found = keys.find(key);
      return found == keys.end() ? 0 : found->second;
    };
    links.trendFirst = [this] { return trendFirst_; };
    links.fullScreen = [this] { return fullScreen_; };
    links.leaveFullScreen = [this] { left_ = true; };
    links.showChart = [this](const VIEW_ATTR_13 &a) { shown_.push_back(a); };
    links.runWizard = [this](TSmartKB &wizard) {
      // As in its modal loop: the wizard up, its edit with the keyboard.
      if (wizardTakesKeys_) {
        wizard.Show();
        wizard.Edit1->SetFocus();
      }
      harness_.Pump();  // the posted character reaches the wizard's edit
      typed_ = wizard.Edit1->Text();
      if (wizardTakesKeys_) wizard.Hide();
      ++wizardRuns_;
      if (script_) script_(wizard);
    };
    preview_ = std::make_unique<TKeyPreview>(std::move(links));
    harness_.Pump();
  }
  ~KeyPreviewTest() override { KeyHookPaused = 0; }

  // A message through the hook: whether it was handled, and the key left.
  bool Send(UINT message, WPARAM wParam, HWND hwnd = nullptr, WPARAM *left = nullptr, LPARAM lParam = 0) {
    MSG msg{hwnd ? hwnd : GetFocus(), message, wParam, lParam, 0, POINT{}};
    bool handled = false;
    preview_->Hook(msg, handled);
    if (left) *left = msg.wParam;
    return handled;
  }
  void Focus(HWND window) {
    SetFocus(window);
    ASSERT_EQ(GetFocus(), window);
  }

  StandInDesk desk_;
  TMultiViewChild *chart_ = nullptr;
  TMultiViewChild *report_ = nullptr;
  TEdit *outside_ = nullptr;
  std::unique_ptr<TSmartKB> wizard_;
  std::unique_ptr<TKeyPreview> preview_;
  std::vector<int> commands_;
  std::vector<VIEW_ATTR_13> shown_;
  std::function<void(TSmartKB &)> script_;
  std::string typed_;
  int wizardRuns_ = 0;
  bool wizardTakesKeys_ = false;
  bool trendFirst_ = true;
  bool fullScreen_ = false;
  bool left_ = false;
};

// Key-down routing: (focus, key, layout, lock, trading state, armed) to
// eaten or passed, the desk's handler, the command run and the new focus.
TEST_F(KeyPreviewTest, KeysGoWhereTheTradingStateSendsThem) {
  struct Case {
    const char *focus;
    WPARAM key;
    int layout;
    bool locked;
    int state;
    bool active;
    bool handled;
    const char *calls;
    int command;
    const char *newFocus;  // null: unchanged
  } cases[] = {
      // Function keys: in an edit of the order panel they still run their
      // commands; F1 to F9 pick the trading tree's nodes while a trading
      // page shows (the selected node is not picked again). Locked, none
      // runs: the lock's password field takes the keyboard.
      {"XPEdit1001", VK_F5, 0, false, 12, false, true, "node 4", 0, nullptr},
      {"XPEdit1001", VK_F1, 0, false, 12, false, true, "node 0", 0, nullptr},
      {"XPEdit1001", VK_F3, 0, false, 12, false, true, "", 0, nullptr},
      {"XPEdit1001", VK_F5, 0, false, 0, false, true, "", 5, nullptr},
      {"XPEdit1001", VK_F5, 0, true, 12, false, true, "", 0, "XPEdit5"},
      {"outside", VK_F5, 0, false, 12, false, true, "", 5, nullptr},
      {"outside", 'A', 0, false, 12, false, false, "", 0, nullptr},
      // The armed keyboard panel: digits press its buttons; 7 and 9 pass.
      {"XPButton33", '1', 1, false, 12, true, true, "press XPButton32", 0, nullptr},
      {"XPButton33", VK_NUMPAD0, 1, false, 12, true, true, "cancel all", 0, nullptr},
      {"XPButton33", '8', 1, false, 12, true, true, "condition", 0, nullptr},
      {"XPButton33", VK_DECIMAL, 1, false, 12, true, true, "openable", 0, nullptr},
      {"XPButton33", '7', 1, false, 12, true, false, "", 0, nullptr},
      {"XPButton33", VK_NUMPAD9, 1, false, 12, true, false, "", 0, nullptr},
      {"XPButton33", '1', 1, false, 12, false, false, "", 0, nullptr},
      {"XPButton33", '1', 1, true, 12, true, false, "", 0, "XPEdit5"},
      {"XPButton33", VK_ADD, 1, false, 12, true, true, "", 0, "ComboBox1"},
      {"ComboBox5", '3', 1, false, 12, true, true, "", 0, nullptr},
      {"ComboBox5", '1', 1, false, 12, true, true, "select ComboBox5 0", 0, nullptr},
      {"XPButton1032", '3', 0, false, 12, false, true, "", 0, "XPButton1033"},
      // Arrows between the fields; the ends eat without moving.
      {"XPButton33", VK_LEFT, 1, false, 12, true, true, "", 0, nullptr},
      {"XPButton37", VK_RIGHT, 1, false, 12, true, true, "", 0, nullptr},
      {"XPButton39", VK_RIGHT, 1, false, 12, true, true, "", 0, nullptr},
      {"XPButton33", VK_RIGHT, 1, false, 12, true, true, "", 0, "XPButton34"},
      {"XPButton2", VK_DOWN, 1, false, 12, true, true, "", 0, "XPButton39"},
      {"XPButton2", VK_RETURN, 1, false, 12, true, false, "", 0, nullptr},
      {"XPEdit1", VK_DOWN, 1, false, 12, true, true, "", 0, "XPEdit2"},
      {"XPEdit1", VK_RIGHT, 1, false, 12, true, true, "spin UpDown1 7", 0, nullptr},
      {"XPEdit2", VK_LEFT, 1, false, 12, true, true, "price XPUpDown3 -1 key spin", 0, nullptr},
      {"ComboBox1Edit", VK_LEFT, 1, false, 12, true, false, "", 0, nullptr},
      {"ComboBox1001Edit", VK_RIGHT, 0, false, 12, false, false, "", 0, nullptr},
      {"ComboBox1001Edit", VK_DOWN, 0, false, 12, false, true, "", 0, "ComboBox1002"},
      {"XPButton58", VK_UP, 1, false, 12, true, true, "", 0, nullptr},
      // The quick-order panel.
      {"XPPriceEditF7", VK_UP, 2, false, 12, false, true, "price XPUpDownF12 1 key", 0, nullptr},
      {"XPEditF19", VK_RETURN, 2, false, 12, false, true, "", 0, "XPButtonF53"},
      // The login page, locked or not; locked, Up keeps the password field.
      {"XPEdit4", VK_RETURN, 0, false, 0, false, true, "", 0, "XPEdit5"},
      {"XPEdit5", VK_UP, 0, true, 12, false, true, "", 0, nullptr},
      {"XPEditSK1", VK_DOWN, 0, false, 0, false, true, "", 0, nullptr},
      // The quick-deal bar: a digit moves the focus only, with or without a
      // trading page (it never reaches the hot keys); layouts 2 and 3 leave
      // the bar's keys alone, and a locked window's password field takes
      // them.
      {"XPButton42", '3', 0, false, 0, false, true, "", 0, "XPButton47"},
      {"XPButton42", '3', 0, false, 12, false, true, "", 0, "XPButton47"},
      {"XPButton42", '3', 1, false, 13, false, true, "", 0, "XPButton47"},
      {"XPButton42", '3', 2, false, 12, false, true, "", 33, nullptr},
      {"XPButton42", '3', 0, true, 12, false, false, "", 0, "XPEdit5"},
      {"XPEdit12", VK_UP, 0, false, 12, false, true, "spin UpDown1001 7; spin XPUpDown1 7", 0, nullptr},
      {"XPButton42", VK_LEFT, 0, false, 0, false, true, "", 0, "XPPriceEdit2"},
      {"XPEdit12", VK_UP, 1, false, 0, false, true, "spin UpDown1 7; spin XPUpDown1 7", 0, nullptr},
      // The bar is the trading window's keyboard: its function keys switch
      // the window's pages, and it keeps the hot keys the window keeps.
      {"XPButton43", VK_F1, 1, false, 12, false, true, "node 0", 0, nullptr},
      {"XPPriceEdit2", VK_F5, 0, false, 12, false, true, "node 4", 0, nullptr},
      {"XPButton43", 'A', 1, false, 12, false, false, "", 0, nullptr},
      {"XPButton43", 'A', 2, false, 12, false, true, "", 40, nullptr},
      {"XPButton43", VK_F5, 1, false, 0, false, true, "", 5, nullptr},
  };
  for (const Case &c : cases) {
    desk_.layout = c.layout;
    desk_.locked = c.locked;
    desk_.state = c.state;
    desk_.keyboardActive = c.active;
    desk_.comboIndex = 1;
    desk_["XPEdit1"]->SetText("5");
    desk_["XPEdit1001"]->SetText("5");
    commands_.clear();
    desk_.Calls();
    const HWND focus = std::string(c.focus) == "outside" ? outside_->Handle() : desk_.Control(c.focus);
    Focus(focus);
    WPARAM left = 0;
    const bool handled = Send(WM_KEYDOWN, c.key, focus, &left);
    const std::string what = std::string(c.focus) + " key " + std::to_string(c.key) + " state " + std::to_string(c.state);
    EXPECT_EQ(handled, c.handled) << what;
    EXPECT_EQ(left == 0, c.handled) << what;
    EXPECT_EQ(desk_.Calls(), c.calls) << what;
    EXPECT_EQ(commands_, c.command ? std::vector<int>{c.command} : std::vector<int>{}) << what;
    EXPECT_EQ(GetFocus(), c.newFocus ? desk_.Control(c.newFocus) : focus) << what;
  }
}

// F7 in the trading window (or the quick-deal bar) leads back to the check
// list while a doubt waits there; without one (the control) it only gives
// the shown page its keyboard, as before; behind the lock it is no trading
// key.
TEST_F(KeyPreviewTest, F7LeadsBackToADoubtsCheckList) {
  const struct Case {
    const char *focus;
    bool doubt, locked;
    const char *calls;
  } cases[] = {
      {"XPEdit1001", true, false, "doubt"},
      {"XPPriceEdit2", true, false, "doubt"},
      {"XPEdit1001", false, false, ""},
      {"XPEdit1001", true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.focus << (c.doubt ? ", a doubt" : "") << (c.locked ? ", locked" : ""));
    desk_.layout = 0;
    desk_.state = 12;
    desk_.doubt = c.doubt;
    desk_.locked = c.locked;
    desk_.Calls();
    const HWND focus = desk_.Control(c.focus);
    Focus(focus);
    WPARAM left = 0;
    Send(WM_KEYDOWN, VK_F7, focus, &left);
    EXPECT_EQ(desk_.Calls(), c.calls);
  }
  desk_.doubt = desk_.locked = false;
}

// "屏蔽行情快捷键" in the quick-order layout: outside the trading window no
// key becomes a command, not even a function key; navigation keys pass.
TEST_F(KeyPreviewTest, BlockedQuoteKeysSwallowHotKeysOutsideTheTradingWindow) {
  desk_.layout = 2;
  desk_.blockQuoteKeys = true;
  Focus(chart_->Handle());
  for (WPARAM key : {WPARAM('A'), WPARAM(VK_F5)}) EXPECT_TRUE(Send(WM_KEYDOWN, key)) << key;
  EXPECT_TRUE(commands_.empty());
  WPARAM left = 0;
  Send(WM_KEYDOWN, VK_NEXT, nullptr, &left);
  EXPECT_EQ(left, WPARAM(VK_NEXT));
  desk_.blockQuoteKeys = false;
  EXPECT_TRUE(Send(WM_KEYDOWN, VK_F5));
  EXPECT_EQ(commands_, std::vector<int>{5});
}

// A held key: a command whose repeat would undo the press (the trading
// window, a pane's zoom, the drawing tools shown and hidden again) runs
// once per press; the others run on every repeat, as the key does.
TEST_F(KeyPreviewTest, AHeldHotKeyShowsOrHidesAWindowOncePerPress) {
  const struct {
    const char *name;
    UINT message;
    WPARAM key;
    int command;
    bool once;
  } cases[] = {
      {"F12, the trading window", WM_KEYDOWN, VK_F12, 48, true},
      {"a letter, a pane's zoom", WM_KEYDOWN, 'A', 40, true},
      {"a system key, the drawing tools", WM_SYSKEYDOWN, VK_F11, 69, true},
      {"F8, the next period", WM_KEYDOWN, VK_F8, 42, false},
      {"a system key, a period", WM_SYSKEYDOWN, VK_F10, 10, false},
  };
  const LPARAM repeat = LPARAM(1) << 30;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Focus(chart_->Handle());
    commands_.clear();
    EXPECT_TRUE(Send(c.message, c.key));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Send(c.message, c.key, nullptr, nullptr, repeat)) << "the repeat is eaten";
    EXPECT_EQ(commands_, std::vector<int>(c.once ? 1 : 4, c.command));
    // A fresh press runs it again.
    EXPECT_TRUE(Send(c.message, c.key));
    EXPECT_EQ(commands_.size(), c.once ? 2u : 5u);
  }
}

// The trading window or the quick-deal bar hidden with the keyboard in it
// (or a key queued for one of its controls): the key goes to the page's
// active view, none reaches a panel no one sees; "屏蔽行情快捷键" holds
// only while the quick order panel shows.
TEST_F(KeyPreviewTest, AHiddenTradingWindowTakesNoKey) {
  const struct {
    const char *focus;
    const char *hidden;
    int layout;
    WPARAM key;
  } cases[] = {
      {"XPButton33", "Panel7", 1, '1'},
      {"XPEdit2", "Panel7", 1, VK_RETURN},
      {"XPButton1032", "Panel7", 0, VK_DOWN},
      {"XPEditF19", "Panel7", 2, VK_RETURN},
      {"XPEdit4", "Panel7", 0, VK_RETURN},
      {"XPButton42", "PanelQuickDeal", 0, '4'},
  };
  desk_.blockQuoteKeys = true;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.focus);
    desk_.layout = c.layout;
    desk_.state = std::string(c.focus) == "XPEdit4" ? 0 : 12;
    desk_.Calls();
    const HWND field = desk_.Control(c.focus);
    Focus(field);
    desk_[c.hidden]->Hide();
    MSG msg{field, WM_KEYDOWN, c.key, 0, 0, POINT{}};
    bool handled = false;
    preview_->Hook(msg, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(msg.wParam, c.key);
    EXPECT_EQ(msg.hwnd, chart_->Handle()) << "the key goes with the keyboard";
    EXPECT_EQ(GetFocus(), chart_->Handle());
    EXPECT_EQ(desk_.Calls(), "");
    desk_[c.hidden]->Show();
  }
  // Control: shown, the panel takes the key.
  desk_.layout = 1;
  Focus(desk_.Control("XPButton33"));
  EXPECT_TRUE(Send(WM_KEYDOWN, '1'));
  EXPECT_EQ(desk_.Calls(), "press XPButton32");
  // The quick order layout hidden: the page's keys are its own again, and
  // a function key reaches its command.
  desk_.layout = 2;
  desk_["Panel7"]->Hide();
  Focus(chart_->Handle());
  WPARAM left = 0;
  EXPECT_FALSE(Send(WM_KEYDOWN, '7', nullptr, &left));
  EXPECT_EQ(left, WPARAM('7'));
  EXPECT_TRUE(Send(WM_KEYDOWN, VK_F5));
  EXPECT_EQ(commands_, std::vector<int>{5});
  desk_["Panel7"]->Show();
}

// F10 and Alt keys come as system keys; a modal dialog or an open picker
// keeps every key from the routing.
TEST_F(KeyPreviewTest, SystemKeysRunTheirCommandsUnlessADialogIsOpen) {
  Focus(chart_->Handle());
  EXPECT_TRUE(Send(WM_SYSKEYDOWN, VK_F10));
  EXPECT_FALSE(Send(WM_SYSKEYDOWN, 'Z'));
  EXPECT_EQ(commands_, std::vector<int>{10});
  KeyHookPaused = 1;
  EXPECT_FALSE(Send(WM_SYSKEYDOWN, VK_F10));
  EXPECT_FALSE(Send(WM_KEYDOWN, VK_F5));
  KeyHookPaused = 0;
  TSelStockDlg picker(nullptr, 0, 0);
  OpenStockPicker = &picker;
  EXPECT_FALSE(Send(WM_KEYDOWN, VK_F5));
  OpenStockPicker = nullptr;
  EXPECT_EQ(commands_, std::vector<int>{10});
}

// A typed character over a chart opens the wizard with that character as
// its text; Enter, Esc, Space and Ctrl+letters do not, nor does typing in
// an edit or in the trading window.
TEST_F(KeyPreviewTest, ACharacterOverAChartOpensTheWizard) {
  Focus(chart_->Handle());
  EXPECT_TRUE(Send(WM_CHAR, '6'));
  EXPECT_EQ(wizardRuns_, 1);
  EXPECT_EQ(typed_, "6");
  EXPECT_EQ(wizard_->viewAttr.viewType, VIEW_TYPE_INTRADAY);
  EXPECT_EQ(KeyHookPaused, 0);
  RECT frame{}, wizard{};
  GetWindowRect(main_->Handle(), &frame);
  GetWindowRect(wizard_->Handle(), &wizard);
  EXPECT_EQ(wizard.right, frame.right - 3);
  EXPECT_EQ(wizard.bottom, frame.bottom - 19);

  EXPECT_TRUE(Send(WM_CHAR, VK_RETURN));
  EXPECT_TRUE(Send(WM_CHAR, VK_ESCAPE));
  EXPECT_FALSE(Send(WM_CHAR, VK_SPACE));
  // Ctrl held on the keyboard; a posted Ctrl (as a report's double-click
  // posts) holds nothing down.
  PostMessageA(chart_->Handle(), WM_KEYDOWN, VK_CONTROL, 0);
  harness_.Pump();
  EXPECT_TRUE(Send(WM_CHAR, 1));
  EXPECT_EQ(wizardRuns_, 2);
  platform::PostInputMessage(chart_->Handle(), WM_KEYDOWN, VK_CONTROL, 0);
  harness_.Pump();
  EXPECT_FALSE(Send(WM_CHAR, 1));
  platform::PostInputMessage(chart_->Handle(), WM_KEYUP, VK_CONTROL, 0);
  harness_.Pump();
  Focus(outside_->Handle());
  EXPECT_FALSE(Send(WM_CHAR, '6'));
  Focus(desk_.Control("XPButton33"));
  EXPECT_FALSE(Send(WM_CHAR, '6'));
  EXPECT_EQ(wizardRuns_, 2);
  Focus(chart_->Handle());
  EXPECT_TRUE(Send(WM_CHAR, 8)) << "Backspace without Ctrl opens it too";
  EXPECT_EQ(wizardRuns_, 3);
}

// Keys typed while the program was busy are all queued before the first is
// handled: the wizard that the first character opens reads them in the
// order they were typed, after any key that ran its command before them.
TEST_F(KeyPreviewTest, KeysTypedAheadReachTheWizardInTheirOrder) {
  struct Case {
    std::vector<int> keys;
    const char *typed;
    std::vector<int> commands;
  } cases[] = {
      {{Qt::Key_6, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_3, Qt::Key_6}, "600036", {}},
      {{Qt::Key_F12, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6}, "123456", {48}},
  };
  wizardTakesKeys_ = true;
  const platform::AppMessageHook before =
      platform::SetAppMessageHook([this](MSG &msg, bool &handled) { preview_->Hook(msg, handled); });
  for (const Case &k : cases) {
    SCOPED_TRACE(k.typed);
    Focus(chart_->Handle());
    commands_.clear();
    QWidget *widget = platform::WidgetFromHandle(chart_->Handle());
    for (int key : k.keys) {
      const QString text = key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(key)) : QString();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
      QCoreApplication::sendEvent(widget, &press);
      QCoreApplication::sendEvent(widget, &release);
    }
    const int runs = wizardRuns_;
    harness_.Pump();
    EXPECT_EQ(wizardRuns_, runs + 1);
    EXPECT_EQ(typed_, k.typed);
    EXPECT_EQ(commands_, k.commands);
  }
  platform::SetAppMessageHook(before);
}

// A picture of the main window with the wizard a typed "6" opened, the
// wizard drawn where it stands.
TEST_F(KeyPreviewTest, PictureOfTheWizardFromAKey) {
  Focus(chart_->Handle());
  QImage picture;
  script_ = [&](TSmartKB &wizard) {
    wizard.Show();
    harness_.Pump();
    picture = harness_.Render(main_->Handle());
    RECT frame{}, box{};
    GetWindowRect(main_->Handle(), &frame);
    GetWindowRect(wizard.Handle(), &box);
    QPainter painter(&picture);
    painter.drawImage(box.left - frame.left, box.top - frame.top, harness_.Render(wizard.Handle()));
    painter.end();
    // The wizard's list: the first row is drawn selected, in grey.
    EXPECT_EQ(harness_.Pixel(wizard.DrawGrid1->Handle(), 2, 2), RGB(128, 128, 128));
    wizard.Hide();
  };
  Send(WM_CHAR, '6');
  ASSERT_FALSE(picture.isNull());
  harness_.SavePng(picture, "wizard-from-key");
}

// The wizard's instrument: into an open picker; to the active chart (which
// the linked charts then follow); from a report to an intraday chart, or a
// K-line chart when "走势图优先" is off. A command runs by its table row.
TEST_F(KeyPreviewTest, TheWizardsChoiceGoesToThePickerTheChartOrANewChart) {
  const STKPTR chosen = Find("600036", 0);
  script_ = [&](TSmartKB &wizard) {
    wizard.accepted = 1;
    wizard.resultGroup = kWizardStock;
    wizard.resultKind = kWizardResultView;
    wizard.viewAttr.stock = chosen;
  };
  TSelStockDlg picker(nullptr, 0, 0);
  OpenStockPicker = &picker;
  Focus(chart_->Handle());
  EXPECT_TRUE(Send(WM_CHAR, '6'));
  OpenStockPicker = nullptr;
  EXPECT_TRUE(SameStock(picker.chosen, chosen));

  ViewLog().clear();
  testing_support::MessageTrace trace;
  trace.Attach(main_->Handle());
  EXPECT_TRUE(Send(WM_CHAR, '6'));
  ASSERT_FALSE(ViewLog().empty());
  EXPECT_EQ(ViewLog().back().view, chart_);
  EXPECT_EQ(ViewLog().back().code, 1);
  EXPECT_EQ(ViewLog().back().stock, chosen.Word());
  EXPECT_TRUE(shown_.empty());
  // The frame is told the chart's pane number, which the page resolves.
  int told = 0;
  for (const testing_support::TracedMessage &m : trace.Messages())
    if (m.message == WM_LINKED_STOCK_CHANGED) {
      ++told;
      EXPECT_EQ(m.lParam, chart_->PaneParam());
    }
  EXPECT_EQ(told, 1);

  page_->SetActiveChild(report_);
  Focus(report_->Handle());
  for (bool trend : {true, false}) {
    trendFirst_ = trend;
    EXPECT_TRUE(Send(WM_CHAR, '6'));
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back().viewType, trend ? VIEW_TYPE_INTRADAY : VIEW_TYPE_KLINE);
    EXPECT_TRUE(SameStock(shown_.back().stock, chosen));
    EXPECT_EQ(shown_.back().currentBlock, chosen.market);
  }

  HotKeyTable[4].command = 5;
  script_ = [](TSmartKB &wizard) {
    wizard.accepted = 1;
    wizard.resultGroup = kWizardCommand;
    wizard.resultKind = kWizardResultCommand;
    wizard.resultValue = 4;
  };
  EXPECT_TRUE(Send(WM_CHAR, '6'));
  EXPECT_EQ(commands_, std::vector<int>{5});
  script_ = nullptr;  // cancelled
  EXPECT_TRUE(Send(WM_CHAR, '6'));
  EXPECT_EQ(commands_, std::vector<int>{5});
}

// The mouse: a move tells every other pane to drop its cross-hair; a click
// in the main window outside a floating trading window hides it; the wheel
// pages a chart unless its detail list is locked; the screen saver is
// dropped and leaving full screen comes first.
TEST_F(KeyPreviewTest, MouseMessagesAndSystemCommands) {
  EXPECT_FALSE(Send(WM_MOUSEMOVE, 0, chart_->Handle()));
  int posted = 0;
  for (int i = 0; i < page_->PaneCount(); ++i) {
    MSG msg;
    while (PeekMessageA(&msg, page_->PaneAt(i)->Handle(), WM_NCMOUSEMOVE, WM_NCMOUSEMOVE, PM_REMOVE)) {
      EXPECT_NE(page_->PaneAt(i), chart_);
      ++posted;
    }
  }
  EXPECT_EQ(posted, page_->PaneCount() - 1);

  EXPECT_FALSE(Send(WM_LBUTTONDOWN, 0, desk_.Control("XPButton33")));
  EXPECT_EQ(desk_.Calls(), "");
  EXPECT_FALSE(Send(WM_RBUTTONDOWN, 0, chart_->Handle()));
  EXPECT_EQ(desk_.Calls(), "hide");
  desk_.floating = false;
  Send(WM_LBUTTONDOWN, 0, chart_->Handle());
  EXPECT_EQ(desk_.Calls(), "");

  main_->BringToFront();
  harness_.Pump();
  page_->SetActiveChild(chart_);
  Focus(chart_->Handle());
  const WPARAM wheelUp = WPARAM(120) << 16;
  EXPECT_TRUE(Send(WM_MOUSEWHEEL, wheelUp));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, chart_->Handle(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(VK_PRIOR));
  chart_->m_attr.flags |= 0x4;  // the price-distribution page
  EXPECT_FALSE(Send(WM_MOUSEWHEEL, wheelUp));
  chart_->m_attr.flags &= ~0x4u;
  Focus(desk_.Control("XPEdit1002"));
  EXPECT_FALSE(Send(WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16));
  EXPECT_EQ(desk_.Calls(), "price XPUpDown1003 -1 wheel");

  EXPECT_TRUE(Send(WM_SYSCOMMAND, SC_SCREENSAVE));
  EXPECT_FALSE(Send(WM_SYSCOMMAND, SC_MINIMIZE));
  EXPECT_FALSE(left_);
  fullScreen_ = true;
  EXPECT_FALSE(Send(WM_SYSCOMMAND, SC_MINIMIZE));
  EXPECT_TRUE(left_);
}

}  // namespace
