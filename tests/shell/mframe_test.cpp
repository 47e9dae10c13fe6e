#include "shell/mframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "charts/rendform.h"
#include "charts/techform.h"
#include "formula/kvindexlib.h"
#include "market/barseries.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/blocks.h"
#include "market/logindlg.h"
#include "market/rights.h"
#include "market/realclient.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "market/utildata.h"
#include "platform/profile.h"
#include "shell/framewindow.h"
#include "shell/quoteconn.h"
#include "tests/shell/frame_folder.h"
#include "testing/drawview_double.h"
#include "testing/fake_clock.h"
#include "testing/image_capture.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/msgbox_recorder.h"
#include "testing/quote_service.h"
#include "shell/settings_store.h"
#include "testing/shell_recorder.h"
#include "testing/system_library.h"
#include "views/viewattr.h"
#include "testing/view_harness.h"
#include "trading/tradedesk.h"
#include "platform/qtbridge.h"
#include "views/selstockdlg.h"
#include "views/blockdlg.h"
#include "views/msgform.h"
#include "views/mvmain.h"
#include "trading/tradingwindow.h"
#include "trading/orderforms.h"
#include "shell/framechrome.h"
#include "core/emenubar.h"
#include "views/viewdisplay.h"
#include "views/pagelist.h"
#include "views/report.h"
#include "views/reportcolumns.h"
#include "views/reportcore.h"
#include "charts/drawview.h"
#include "shell/framecore.h"

using namespace market_fixture;

namespace {

// The parts as the program has them, with the steps traced and the login
// dialog replaced by its result.
class TracingParts : public TFrameParts {
 public:
  void Step(const char *name) override { steps.push_back(name); }
  int ShowLoginDialog(TMFrame &, bool relogin) override {
    relogins.push_back(relogin);
    // The dialog hands its worker's result over before it returns.
    if (workerResult >= 0) LoginHooks().realtimeClientStarted(workerResult);
    return loginResult;
  }
  std::vector<std::string> steps;
  std::vector<bool> relogins;
  int loginResult = 3;
  int workerResult = -1;  // none: no worker ran
};

std::vector<std::string> Numbered(const char *prefix, int last) {
  std::vector<std::string> out;
  for (int i = 1; i <= last; ++i) out.push_back(std::string(prefix) + "." + std::to_string(i));
  return out;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareFrameFolder(box_.Root());
  }
  void TearDown() override { FreeMarketTable(); }

  std::string User(const std::string &name) const { return box_.Root() + "/user/" + name; }
  std::string Read(const std::string &path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Setting(const char *key) {
    char text[256] = {};
    GetPrivateProfileStringA("Parameter", key, "", text, sizeof text, (std::string(UserDataPath) + "SETTING.INI").c_str());
    return text;
  }
  // The texts of the boxes the frame showed (the formula library's own
  // reports left out).
  std::vector<std::string> ShellTexts() const {
    std::vector<std::string> texts;
    for (const auto &call : boxes_.Calls())
      if (call.text.find("指标") == std::string::npos) texts.push_back(call.text);
    return texts;
  }
  // Made, shown, closed through the close query (answered No) and freed.
  void RunAndClose(TMFrame *&frame, int answer = IDNO, const char *picture = nullptr) {
    frame = new TMFrame(nullptr, parts_);
    if (!frame->closing) frame->Show();
    harness_.Pump();
    if (picture) harness_.SavePng(harness_.Render(frame->Handle()), picture);
    boxes_.QueueAnswer(answer);
    frame->Close();
    harness_.Pump();
  }

  // The first character typed at the focus opens the keyboard wizard; the
  // rest is typed into it and Enter takes its first row. A wizard left open
  // is closed, so that a fault fails instead of hanging.
  void TypeIntoWizard(const std::string &text) {
    PostMessageA(GetFocus(), WM_CHAR, WPARAM(uint8_t(text[0])), 1);
    harness_.Soon([this, text] {
      if (WizardActive()) ++wizardRuns_;
      harness_.Type(text.substr(1));
      harness_.Key(VK_RETURN);
      harness_.Soon([] {
        if (WizardActive()) PostMessageA(GetActiveWindow(), WM_CLOSE, 0, 0);
      });
    });
  }
  static bool WizardActive() {
    char caption[32] = {};
    GetWindowTextA(GetActiveWindow(), caption, sizeof caption);
    return std::strcmp(caption, "智能键盘") == 0;
  }

  testing_support::ViewHarness harness_;
  int wizardRuns_ = 0;
  MarketSandbox box_;
  MessageBoxRecorder boxes_;
  ShellRecorder shell_;
  TracingParts parts_;
};

// Offline: every step of the construction and the creation in order, then
// the page, then the shut-down in order, writing the user's settings, the
// last page and the alarms.
// The demo theme draws past days' lines and grid on their own background:
// a background in the lines' colour hides the recalled days entirely.
TEST_F(FrameTest, TheDemoThemeKeepsPastDaysLinesVisibleOnTheirBackground) {
  const std::string theme = Read(User("clrfont.ini"));
  auto colour = [&](int n) {
    const std::string key = (n < 10 ? "COLOR0" : "COLOR") + std::to_string(n) + "=";
    const size_t at = theme.find(key);
    return at == std::string::npos ? std::string("missing") : theme.substr(at + key.size(), theme.find('\r', at) - at - key.size());
  };
  const std::string background = colour(61);
  ASSERT_NE(background, "missing");
  for (int drawn : {1, 12, 14, 33, 44, 45})  // today's background, grid, frame, text, price and average lines
    EXPECT_NE(colour(drawn), background) << "colour " << drawn;
}

// The text views (news list and body, notes, information pages) draw their
// text and tabs on COLOR27, the quote board's cards theirs on COLOR56 and
// COLOR62: text in the background's colour shows an empty view or card.
TEST_F(FrameTest, TheDemoThemeKeepsTextViewsAndQuoteBoardCardsReadable) {
  const std::string theme = Read(User("clrfont.ini"));
  auto colour = [&](int n) {
    const std::string key = "COLOR" + std::to_string(n) + "=";
    const size_t at = theme.find(key);
    return at == std::string::npos ? std::string("missing") : theme.substr(at + key.size(), theme.find('\r', at) - at - key.size());
  };
  const struct {
    int drawn, on;
  } kPairs[] = {
      {28, 27},  // headline and note lines
      {46, 27},  // bodies
      {59, 27},  // other tabs, the current branch
      {60, 27},  // the current tab, other branches
      {60, 59},  // current and other tabs told apart
      {58, 57},  // the current news type
      {57, 58},  // the other news types
      {24, 56},  // a card's name
      {48, 56},  // and the head of its last price
      {18, 62},  // its time, low and high
  };
  for (const auto &pair : kPairs) {
    ASSERT_NE(colour(pair.on), "missing") << pair.on;
    EXPECT_NE(colour(pair.drawn), colour(pair.on)) << "colour " << pair.drawn << " on " << pair.on;
  }
}

TEST_F(FrameTest, AnOfflineStartRunsEveryStepInOrderAndTheCloseWritesTheSettings) {
  TMFrame *frame = nullptr;
  RunAndClose(frame, IDNO, "main_frame_offline");
  std::vector<std::string> expected = Numbered("construct", 8);
  for (const std::string &s : Numbered("create", 29)) expected.push_back(s);
  for (const std::string &s : Numbered("close", 17)) expected.push_back(s);
  EXPECT_EQ(parts_.steps, expected);
  EXPECT_EQ(parts_.relogins, std::vector<bool>{false});
  EXPECT_TRUE(frame->created);
  EXPECT_EQ(frame->page, nullptr) << "freed by the close";
  EXPECT_EQ(MarketTableIO, nullptr);
  EXPECT_EQ(GetConnectionState(), 0);

  // (The fixture has no formula library files, which the library reports.)
  const std::vector<std::string> texts = ShellTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "脱机浏览时不会显示即时数据。  ");
  EXPECT_EQ(texts[1], "对默认页面所作的修改不会被保存，是否另存当前页面？  ");
  ASSERT_EQ(shell_.Starts().size(), 1u);
  EXPECT_EQ(shell_.Starts()[0].application, ".\\KivoMsgr.dll");
  EXPECT_EQ(shell_.Starts()[0].commandLine, std::to_string(uintptr_t(frame->Handle())));

  EXPECT_EQ(Setting("TickFirst"), "1") << "a new user starts with the tick chart first";
  EXPECT_EQ(Setting("TrendFirst"), "1");
  EXPECT_EQ(Setting("Directbysell"), "0") << "trading is not bound";
  EXPECT_EQ(Setting("QuoteCol"), "2");
  EXPECT_EQ(Setting("WndPos").substr(0, 2), "2,") << "maximised";
  const std::string lp3 = Read(User("LP3.DAT"));
  ASSERT_EQ(lp3.size(), 260u);
  EXPECT_EQ(std::string(lp3.c_str()), "Default");
  EXPECT_EQ(lp3.find_first_not_of('\0', 8), std::string::npos) << "NUL-padded";
  const std::string alarms = Read(User("ALARM.SET"));
  ASSERT_EQ(alarms.size(), 10u);
  EXPECT_EQ(alarms.substr(0, 6), "KVAS04");
  delete frame;
}

// "Save the page?" answered Yes, then the save cancelled (or failed): the
// window stays open with its page; answered No the next time, it closes.
TEST_F(FrameTest, ASaveThatDidNotHappenAtTheCloseKeepsTheWindowOpen) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  ASSERT_FALSE(frame->closing);
  frame->Show();
  harness_.Pump();
  ASSERT_NE(frame->page, nullptr);
  int asked = 0;
  frame->page->AskPageName = [&](char (&)[64]) {
    ++asked;
    return false;
  };
  boxes_.QueueAnswer(IDYES);
  frame->Close();
  harness_.Pump();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(frame->page, nullptr) << "the window is still open";
  EXPECT_TRUE(IsWindowVisible(frame->Handle()));
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  EXPECT_EQ(frame->page, nullptr);
  delete frame;
}

// With the program's trading set-up the frame holds the trading window, its
// lists' commands, the dispatcher and the order panels, which refer to one
// another; freeing the frame takes each down before what it refers to (the
// sanitized build reports any use of one already freed).
TEST_F(FrameTest, FreeingTheFrameAfterTheTradingSetUpRunsClean) {
  struct TradingParts : TracingParts {
    void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
  } parts;
  TMFrame *frame = new TMFrame(nullptr, parts);
  ASSERT_TRUE(frame->tradingWindow && frame->listCommands && frame->tradeDispatcher);
  frame->Show();
  harness_.Pump();
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  EXPECT_EQ(frame->page, nullptr);
  delete frame;
}

// A skin change reaches what the chrome does not own: the page's pane
// borders, the report tabs' colours, the trading window's splitter beside
// the quote board's, and the quick-deal bar.
TEST_F(FrameTest, ASkinChangeRecoloursThePageTheTabsTheSplittersAndTheQuickDealBar) {
  struct TradingParts : TracingParts {
    void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
  } parts;
  TMFrame *frame = new TMFrame(nullptr, parts);
  ASSERT_TRUE(frame->tradingWindow && frame->orderForms);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  char ini[MAX_PATH];
  SkinFileName(ini, sizeof ini, "skin.ini");
  std::filesystem::create_directories("skin/" + std::to_string(SkinLayout) + "/" + std::to_string(SkinNumber));
  const char *const tabKeys[7] = {"TabSet", "TabSetLight", "TabSetCaption", "TabSetCol",
                                  "TabSetHot", "TabSetHotLight", "TabSetHotCaption"};
  for (int i = 0; i < 7; ++i) WritePrivateProfileStringA("Color", tabKeys[i], std::to_string(RGB(10 + i, 20, 30)).c_str(), ini);
  WritePrivateProfileStringA("Color", "ActiveSubWndBorder", std::to_string(RGB(255, 64, 0)).c_str(), ini);
  WritePrivateProfileStringA("Color", "SubWndBorder", std::to_string(RGB(60, 60, 140)).c_str(), ini);
  WritePrivateProfileStringA("Color", "SubWndBorderInner", std::to_string(RGB(0, 160, 0)).c_str(), ini);
  WritePrivateProfileStringA("Color", "Splitter", std::to_string(RGB(90, 30, 120)).c_str(), ini);
  WritePrivateProfileStringA("Color", "ToolBarBottom", std::to_string(RGB(200, 210, 220)).c_str(), ini);
  frame->chrome->LoadSkin();
  const TViewDisplay &d = ViewDisplay();
  const COLORREF tabs[7] = {d.tabSet, d.tabSetLight, d.tabSetCaption, d.tabSetCol,
                            d.tabSetHot, d.tabSetHotLight, d.tabSetHotCaption};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs[i], RGB(10 + i, 20, 30)) << tabKeys[i];
  EXPECT_EQ(frame->page->m_borderActive, RGB(255, 64, 0));
  EXPECT_EQ(frame->page->m_borderInactive, RGB(60, 60, 140));
  EXPECT_EQ(frame->page->m_borderInner, RGB(0, 160, 0));
  EXPECT_EQ(COLORREF(frame->Splitter1->Color()), RGB(90, 30, 120));
  EXPECT_EQ(COLORREF(frame->tradingWindow->Splitter2->Color()), RGB(90, 30, 120));
  EXPECT_EQ(COLORREF(frame->orderForms->PanelQuickDeal->Color()), RGB(200, 210, 220));
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// A new theme gives the quote board its background and measures its cards
// again in the theme's fonts.
TEST_F(FrameTest, AThemeChangeRecoloursAndRemeasuresTheQuoteBoard) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  const std::string theme = User("clrfont.ini");
  const int before = CurrentTheme, other = CurrentTheme + 1;
  // The theme chosen from the menu, then the same theme edited by the
  // display settings.
  const struct {
    int size;
    COLORREF background;
    std::function<void()> apply;
  } steps[] = {{24, RGB(0, 0, 90), [&] { frame->ColorClick(other); }},
               {32, RGB(0, 60, 0), [&] { SendMessageA(frame->Handle(), WM_DISPLAY_SETTINGS_CHANGED, 0, 0); }}};
  for (const auto &step : steps) {
    const int rowHeight = frame->board.rowHeight, columnWidth = frame->board.columnWidth;
    const std::string font = "0," + std::to_string(step.size) + ",宋体";
    for (const char *key : {"FONT01", "FONT08", "FONT09", "FONT11", "FONT15"})
      WritePrivateProfileStringA(("Font" + std::to_string(other)).c_str(), key, font.c_str(), theme.c_str());
    WritePrivateProfileStringA(("Color" + std::to_string(other)).c_str(), "COLOR17",
                               std::to_string(step.background).c_str(), theme.c_str());
    step.apply();
    EXPECT_EQ(CurrentTheme, other);
    EXPECT_EQ(COLORREF(frame->DrawGrid1->Color()), step.background) << step.size;
    EXPECT_GT(frame->board.rowHeight, rowHeight) << step.size;
    EXPECT_GT(frame->board.columnWidth, columnWidth) << step.size;
    EXPECT_EQ(frame->DrawGrid1->DefaultRowHeight(), frame->board.rowHeight) << step.size;
  }
  frame->ColorClick(before);
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// With the key preview installed over the trading set-up, every key and
// mouse message the application takes counts as the trading desk's input
// (seen through the idle lock); other messages do not.
TEST_F(FrameTest, KeyAndMouseMessagesCountAsTheTradingDesksInput) {
  struct TradingParts : TracingParts {
    void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
  } parts;
  ScopedFakeClock clock;
  TMFrame *frame = new TMFrame(nullptr, parts);
  ASSERT_TRUE(frame->tradingDesk);
  frame->Show();
  harness_.Pump();
  TTradingDesk &desk = *frame->tradingDesk;
  const int page = desk.pageState;
  desk.Data().options.AutoLockSystem = 1;
  const struct {
    const char *name;
    UINT message;
    WPARAM wParam;
    bool input;
  } cases[] = {
      {"key up", WM_KEYUP, VK_SHIFT, true},
      {"mouse move", WM_MOUSEMOVE, 0, true},
      {"left button up", WM_LBUTTONUP, 0, true},
      {"not input", WM_NULL, 0, false},
  };
  for (const auto &c : cases) {
    desk.pageState = kPageTrading;
    desk.locked = false;
    desk.NoteInput(GetTickCount());
    clock.Advance(40000);
    PostMessageA(frame->Handle(), c.message, c.wParam, 0);
    harness_.Pump();
    clock.Advance(40000);  // a minute since the earlier input, not since this one
    desk.TradingIdle(GetTickCount());
    EXPECT_EQ(desk.locked, !c.input) << c.name;
  }
  desk.pageState = page;
  desk.locked = false;
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// The trader's keys and clicks count as input for the idle lock wherever
// they go: inside a box the program shows (Qt's loop, no message of ours)
// and inside a menu (the menu's own loop, which passes the application's
// hook by). With input there every 20 s for 80 s, the minute's lock has not
// come 30 s after the last; the control, the same box and menu open as long
// with nothing pressed, locks.
TEST_F(FrameTest, KeysAndClicksInBoxesAndMenusKeepTheIdleLockAway) {
  struct TradingParts : TracingParts {
    void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
  } parts;
  ScopedFakeClock clock;
  TMFrame *frame = new TMFrame(nullptr, parts);
  ASSERT_TRUE(frame->tradingDesk);
  frame->Show();
  harness_.Pump();
  TTradingDesk &desk = *frame->tradingDesk;
  const int page = desk.pageState;
  desk.Data().options.AutoLockSystem = 1;
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 11, "一");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 12, "二");  // a click on it leaves the menu open
  constexpr int kSteps = 4;  // 20 s each
  // Four steps of 20 s inside the box, a key and a click at each when the
  // trader works there; then the box goes as the program closes it.
  const auto inBox = [&](bool input) {
    const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler({});
    int steps = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (steps++ == kSteps) {
        poll.stop();
        box->done(0);
        return;
      }
      clock.Advance(20000);
      if (!input) return;
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &key);
      }
      const QPointF at(2, 2);
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, box->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &click);
      }
    });
    poll.start();
    MessageBoxA(frame->Handle(), "指定的合约不存在或不可交易。", "提示", MB_OK);
    poll.stop();
    platform::SetMessageBoxHandler(recorder);
  };
  // The same in the menu: a key down the items, a click on its greyed item.
  const auto inMenu = [&](bool input) {
    std::function<void(int)> step = [&](int done) {
      if (done == kSteps) {
        EndMenu();
        return;
      }
      clock.Advance(20000);
      HWND popup = GetCapture();
      RECT greyed{};
      if (input && popup && GetMenuItemRect(nullptr, menu, 1, &greyed)) {
        harness_.PostKey(VK_DOWN, TShiftState(), popup);
        POINT p{(greyed.left + greyed.right) / 2, (greyed.top + greyed.bottom) / 2};
        ScreenToClient(popup, &p);
        harness_.PostClick(popup, p.x, p.y);
      }
      harness_.Soon([&step, done] { step(done + 1); });
    };
    harness_.Soon([&step] { step(0); });
    TrackPopupMenu(menu, TPM_RETURNCMD, 40, 40, 0, frame->Handle(), nullptr);
    harness_.Pump();
  };
  const struct {
    const char *name;
    std::function<void(bool)> open;
  } places[] = {{"a box", inBox}, {"a menu", inMenu}};
  for (const auto &place : places) {
    for (bool input : {true, false}) {
      SCOPED_TRACE(std::string(place.name) + (input ? ", keys and clicks" : ", nothing pressed"));
      desk.pageState = kPageTrading;
      desk.locked = false;
      desk.NoteInput(GetTickCount());
      place.open(input);
      clock.Advance(30000);
      desk.TradingIdle(GetTickCount());
      EXPECT_EQ(desk.locked, !input);
    }
  }
  DestroyMenu(menu);
  desk.pageState = page;
  desk.locked = false;
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// Freed after a full start or a cancelled login, the frame leaves no
// application message handler that reaches it; one chained on top of the
// frame's (as a news view chains) stays in place and keeps working.
TEST_F(FrameTest, AFreedFrameLeavesNoMessageHandlerThatReachesIt) {
  for (const int login : {int(mrCancel), 3}) {
    SCOPED_TRACE(login);
    struct TradingParts : TracingParts {
      void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
    } parts;
    parts.loginResult = login;
    TMFrame *frame = new TMFrame(nullptr, parts);
    ASSERT_TRUE(frame->tradingDesk);
    int seen = 0;
    const TMessageEvent below = Application()->OnMessage();
    if (login != mrCancel)
      Application()->SetOnMessage([&seen, below](MSG &msg, bool &handled) {
        ++seen;
        if (below) below(msg, handled);
      });
    frame->Show();
    harness_.Pump();
    if (!frame->closing) boxes_.QueueAnswer(IDNO);
    frame->Close();
    harness_.Pump();
    delete frame;
    if (login == mrCancel) {
      EXPECT_FALSE(Application()->OnMessage());
      continue;
    }
    ASSERT_TRUE(Application()->OnMessage()) << "the handler on top is still there";
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = 'A';
    bool handled = false;
    seen = 0;
    Application()->OnMessage()(msg, handled);  // the sanitized build reports a use of the freed frame
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(handled);
    Application()->SetOnMessage(nullptr);
  }
}

// A cancelled login ends the creation at the login and closes without the
// question; nothing the user saved is written over.
TEST_F(FrameTest, ACancelledLoginClosesWithoutAQuestionAndOverwritesNothing) {
  const std::string settings =
      "[Parameter]\r\nTickFirst=1\r\nTrendFirst=0\r\nQuoteBoard=1\r\nQuoteCol=4\r\nWndPos=0,100,100,800,600\r\n";
  std::ofstream(User("SETTING.INI"), std::ios::binary) << settings;
  std::string alarms("KVAS04\x01\0\0\0", 10);
  alarms += std::string(296, 'x');
  std::ofstream(User("ALARM.SET"), std::ios::binary) << alarms;

  parts_.loginResult = mrCancel;
  TMFrame *frame = new TMFrame(nullptr, parts_);
  EXPECT_TRUE(frame->closing);
  EXPECT_EQ(parts_.steps.back(), "create.9");
  frame->Show();
  EXPECT_EQ(frame->page, nullptr) << "the first show makes nothing once closing";
  harness_.Pump();  // the posted WM_CLOSE
  EXPECT_TRUE(ShellTexts().empty()) << "no close query question";
  EXPECT_EQ(parts_.steps.back(), "close.17");
  for (const char *skipped : {"close.10", "close.11", "close.12"})
    EXPECT_EQ(std::count(parts_.steps.begin(), parts_.steps.end(), skipped), 0) << skipped;
  EXPECT_EQ(Read(User("SETTING.INI")), settings);
  EXPECT_EQ(Read(User("ALARM.SET")), alarms);
  EXPECT_FALSE(std::filesystem::exists(User("LP3.DAT")));
  delete frame;
}

// The service item's caption follows "OnlineSrvMode" as read at start-up.
TEST_F(FrameTest, TheServiceItemReadsOnlineSupportInOnlineServiceMode) {
  const int32_t before = OnlineSrvMode;
  for (const auto &[mode, caption] : {std::pair{0, "同舟服务(&Q)"}, std::pair{1, "在线支持(&Q)"}, std::pair{2, "同舟服务(&Q)"}}) {
    OnlineSrvMode = mode;
    TMFrame *frame = new TMFrame(nullptr, parts_);
    EXPECT_EQ(frame->chrome->MenuItem("N64")->Caption, caption) << mode;
    frame->Show();
    harness_.Pump();
    boxes_.QueueAnswer(IDNO);
    frame->Close();
    harness_.Pump();
    delete frame;
  }
  OnlineSrvMode = before;
}

TEST_F(FrameTest, AFailedOfflineBuildClosesTheProgram) {
  std::filesystem::remove(box_.Root() + "/cfg/mkinfo.cfg");
  TMFrame *frame = new TMFrame(nullptr, parts_);
  EXPECT_TRUE(frame->closing);
  EXPECT_EQ(parts_.steps.back(), "create.9");
  ASSERT_FALSE(boxes_.Calls().empty());
  EXPECT_EQ(boxes_.Calls().back().text, "初始化数据失败。  ");
  EXPECT_EQ(boxes_.Calls().back().caption, "提示");
  harness_.Pump();
  EXPECT_EQ(parts_.steps.back(), "close.17");
  delete frame;
}

// The login worker's result decides, whatever the dialog ended with: a
// failed build closes the program with its message, a cancelled one
// closes it without.
TEST_F(FrameTest, AFailedLoginBuildClosesWithItsMessageAndACancelledOneWithout) {
  const struct {
    int worker;
    std::vector<std::string> texts;
  } cases[] = {{kBuildNoMarketList, {"初始化数据失败。  "}}, {kBuildCancelled, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.worker);
    boxes_.Clear();
    parts_.loginResult = mrCancel;
    parts_.workerResult = c.worker;
    TMFrame *frame = new TMFrame(nullptr, parts_);
    EXPECT_TRUE(frame->closing);
    EXPECT_EQ(ShellTexts(), c.texts);
    harness_.Pump();
    EXPECT_EQ(parts_.steps.back(), "close.17");
    delete frame;
  }
}

// The saved window position is used only when it is a normal window of at
// least 250 x 275 on the screen; the alarms the user had survive the run.
TEST_F(FrameTest, TheSavedWindowPositionIsTakenOnlyWhenItFits) {
  struct Case {
    const char *wndPos;
    bool placed;
  } cases[] = {
      {"0,100,100,800,600", true}, {"2,100,100,800,600", false}, {"1,100,100,800,600", false},
      {"0,100,100,249,600", false}, {"0,100,100,800,274", false}, {"", false},
      {"0,20000,100,800,600", false},  // on a screen that is gone
  };
  for (const Case &c : cases) {
    WritePrivateProfileStringA("Parameter", "WndPos", c.wndPos, (std::string(UserDataPath) + "setting.ini").c_str());
    TMFrame *frame = new TMFrame(nullptr, parts_);
    EXPECT_EQ(frame->WindowState() == wsNormal, c.placed) << c.wndPos;
    if (c.placed) {
      EXPECT_EQ(frame->Left(), 100);
      EXPECT_EQ(frame->Width(), 800);
      EXPECT_EQ(frame->Height(), 600);
    }
    frame->Show();
    harness_.Pump();
    boxes_.QueueAnswer(IDNO);
    frame->Close();
    harness_.Pump();
    delete frame;
  }
}

// Full-screen mode covers the screen and gives the old place back; a close
// in it writes state 1, so the next start stays maximised.
TEST_F(FrameTest, FullScreenCoversTheScreenRestoresAndIsSavedAsStateOne) {
  WritePrivateProfileStringA("Parameter", "WndPos", "0,100,100,800,600",
                             (std::string(UserDataPath) + "setting.ini").c_str());
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(width, 0);
  frame->MenuItem95Click(nullptr);
  EXPECT_TRUE(frame->fullScreen);
  EXPECT_EQ(frame->Left(), 0);
  EXPECT_EQ(frame->Width(), width);
  EXPECT_EQ(frame->Height(), height);
  QWidget *widget = platform::WidgetFromHandle(frame->Handle());
  ASSERT_TRUE(widget);
  EXPECT_TRUE(widget->windowState() & Qt::WindowFullScreen) << "the desktop's bars are covered";
  frame->MenuItem95Click(nullptr);
  EXPECT_EQ(frame->Left(), 100);
  EXPECT_EQ(frame->Width(), 800);
  EXPECT_EQ(frame->WindowState(), wsNormal);
  EXPECT_FALSE(widget->windowState() & Qt::WindowFullScreen);
  frame->MenuItem95Click(nullptr);
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  EXPECT_EQ(Setting("WndPos").substr(0, 2), "1,");
  delete frame;
}

// Maximised, the frame's border lies just outside the work area. Until the
// first restore the window can't be made smaller than 640 x 460, after it
// not smaller than 250 x 275. The first WM_GETMINMAXINFO centres the
// restored place; a saved place taken later is not moved again.
TEST_F(FrameTest, TheFrameMaximisesPastItsWorkAreaAndTheFirstRestoreFreesItsSize) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  const std::string setting = std::string(UserDataPath) + "setting.ini";
  struct Case {
    const char *wndPos;
    RECT restored;
  } cases[] = {
      {"", RECT{work.left + (work.right - work.left - 640) / 2, work.top + (work.bottom - work.top - 460) / 2,
                work.left + (work.right - work.left - 640) / 2 + 640, work.top + (work.bottom - work.top - 460) / 2 + 460}},
      {"0,100,100,800,600", RECT{100, 100, 900, 700}},
  };
  for (const Case &c : cases) {
    FrameWindowFlags = TFrameWindowFlags{};
    WritePrivateProfileStringA("Parameter", "WndPos", c.wndPos, setting.c_str());
    TMFrame *frame = new TMFrame(nullptr, parts_);
    frame->Show();
    harness_.Pump();
    const HWND hwnd = frame->Handle();
    RECT r{};
    if (!c.wndPos[0]) {
      EXPECT_TRUE(IsZoomed(hwnd));
      GetWindowRect(hwnd, &r);
      EXPECT_EQ(r.left, work.left - 2);
      EXPECT_EQ(r.top, work.top - 2);
      EXPECT_EQ(r.right, work.right + 2);
      EXPECT_EQ(r.bottom, work.bottom + 2);
    } else {
      frame->SetBounds(100, 100, 300, 200);
      EXPECT_EQ(frame->Width(), 640);
      EXPECT_EQ(frame->Height(), 460);
      frame->SetBounds(100, 100, 800, 600);
      SendMessageA(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      EXPECT_EQ(frame->WindowState(), wsMaximized);
    }
    EXPECT_FALSE(FrameWindowFlags.restoredOnce);
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(FrameWindowFlags.restoredOnce);
    EXPECT_EQ(frame->WindowState(), wsNormal);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, c.restored.left) << c.wndPos;
    EXPECT_EQ(r.top, c.restored.top) << c.wndPos;
    EXPECT_EQ(r.right, c.restored.right) << c.wndPos;
    EXPECT_EQ(r.bottom, c.restored.bottom) << c.wndPos;
    frame->SetBounds(100, 100, 100, 100);
    EXPECT_EQ(frame->Width(), 250);
    EXPECT_EQ(frame->Height(), 275);
    boxes_.QueueAnswer(IDNO);
    frame->Close();
    harness_.Pump();
    delete frame;
  }
}

// The frame draws its border in the skin's three colours; activation only
// raises the form's events and answers 1.
TEST_F(FrameTest, TheFramePaintsItsBorderAndTakesActivationItself) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  const HWND hwnd = frame->Handle();
  frame->windowBorder[0] = RGB(10, 20, 30);
  frame->windowBorder[1] = RGB(200, 0, 0);
  frame->windowBorder[2] = RGB(0, 0, 200);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  harness_.Pump();
  HDC dc = GetWindowDC(hwnd);
  ASSERT_TRUE(dc);
  const int width = frame->Width();
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc, width - 2, 1), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 40), RGB(0, 0, 200));
  ReleaseDC(hwnd, dc);

  std::vector<std::string> events;
  frame->OnActivate = [&](TObject *) { events.push_back("activate"); };
  frame->OnDeactivate = [&](TObject *) { events.push_back("deactivate"); };
  EXPECT_EQ(SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, 0), 1);
  EXPECT_EQ(SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"activate", "deactivate"}));
  frame->OnActivate = nullptr;
  frame->OnDeactivate = nullptr;
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// A session end (the same user logged in elsewhere): the text at byte 20 of
// the block, never more than 128 bytes of it, the block freed, and no
// automatic reconnect afterwards.
TEST_F(FrameTest, ASessionEndShowsTheBoundedTextFreesTheBlockAndStopsTheReconnect) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->MainTimer().retryCounter = 12;
  auto *block = static_cast<uint8_t *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kSessionMessageSize));
  std::memset(block + kSessionMessageText, 'a', kSessionMessageSize - kSessionMessageText);  // no NUL at all
  SendMessageA(frame->Handle(), WM_QUOTE_EVENT, kQuoteEventSessionEnd, LPARAM(block));
  EXPECT_EQ(frame->MainTimer().retryCounter, -1);
  EXPECT_EQ(GetConnectionState(), 0);
  const std::vector<std::string> texts = ShellTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), std::string(128, 'a'));
  EXPECT_EQ(boxes_.Calls().back().caption, "提示");
  harness_.Advance(60000, 1000);
  EXPECT_EQ(texts.size(), ShellTexts().size()) << "no reconnect, no question";
  frame->Show();
  harness_.Pump();
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

}  // namespace

// A chart in a pane answers the frame's view actions, and the views read
// the frame's hot keys for their menu captions.
TEST_F(FrameTest, AChartViewAnswersTheFrameAndShowsTheHotKeys) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  // The frame registers the real charts; the test's chart takes their place.
  testing_support::TDrawViewRegistration charts;
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page && frame->page->PaneCount() > 0);
  VIEW_ATTR_13 record{};
  InitViewAttr(VIEW_TYPE_INTRADAY, &record);
  record.stock = STKPTR(0, 0, 1);
  frame->page->CreateView(frame->page->PaneAt(0)->m_node, &record, 1, 0);
  harness_.Pump();
  testing_support::TDrawViewDouble *chart = nullptr;
  for (int i = 0; i < frame->page->PaneCount() && !chart; ++i)
    chart = dynamic_cast<testing_support::TDrawViewDouble *>(frame->page->PaneAt(i));
  ASSERT_TRUE(chart);

  ASSERT_TRUE(frame->receivers.view);
  frame->receivers.view(TViewAction::ReloadData, chart, 0);
  frame->receivers.view(TViewAction::RefreshHistory, chart, 0);
  frame->receivers.view(TViewAction::ExecuteViewCommand, chart, 28);
  const bool shown = chart->Panel1->Visible();
  frame->receivers.view(TViewAction::MenuItem, chart, intptr_t(TChartMenuItem::InfoWindow));
  EXPECT_EQ(chart->reloads, 1);
  EXPECT_EQ(chart->historyRefreshes, 1);
  EXPECT_EQ(chart->commands, std::vector<int>{28});
  EXPECT_NE(chart->Panel1->Visible(), shown);

  chart->UpdateMenuCaptions();
  EXPECT_EQ(chart->N5->Caption, "信息窗口      CTRL+L");

  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// A pushed headline goes on top of the list of every news view listing all
// types or its own, with its id as the line's item; a view of another type
// keeps its list.
TEST_F(FrameTest, APushedHeadlineTopsTheListsOfTheNewsViewsOfItsType) {
  box_.WriteText("cfg/NewsType.INI", "[NEWSTYPE]\r\nFilter=3,0,0,0\r\nID1=期货\r\nID2=财经\r\n");
  WritePrivateProfileStringA("News", "URL", "", (box_.Root() + "/cfg/Setting.ini").c_str());
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  while (frame->page->PaneCount() < 3) {
    const int before = frame->page->PaneCount();
    frame->page->PaneAt(before - 1)->PostToPage(before % 2 ? WM_MVM_SPLIT_VERT : WM_MVM_SPLIT_HORZ);
    harness_.Pump();
    ASSERT_GT(frame->page->PaneCount(), before);
  }
  std::vector<PaneNode *> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(frame->page->PaneAt(i)->m_node);
  std::vector<TMsgForm *> views;
  for (int tab : {0, 2, 1}) {  // all types, 财经 (2), 期货 (1)
    VIEW_ATTR_13 record{};
    InitViewAttr(VIEW_TYPE_NEWS, &record);
    auto *news = dynamic_cast<TMsgForm *>(frame->page->CreateView(nodes[views.size()], &record, 0, 0));
    ASSERT_TRUE(news && !news->WebMode());
    harness_.Pump();
    news->SearchPageTabChange(tab);
    views.push_back(news);
  }
  ASSERT_EQ(views[1]->NewsType(), 2u);
  ASSERT_EQ(views[2]->NewsType(), 1u);
  std::vector<size_t> before;
  for (TMsgForm *v : views) before.push_back(v->Lines().size());

  NEWSREC record{};
  record.typeAndRead = 2 << 1;
  record.dateTime = 240115 | 930u << 20;
  record.id = 4711;
  std::memset(record.title, 'N', sizeof record.title);  // no NUL within the title
  SendMessageA(frame->Handle(), WM_NEWS_ARRIVED, 0, LPARAM(&record));
  const std::string title(sizeof record.title, 'N');
  for (int i : {0, 1}) {
    ASSERT_EQ(views[i]->Lines().size(), before[i] + 1) << i;
    const NewsLine &top = views[i]->Lines().front();
    EXPECT_EQ(top.value, 4711) << i;
    ASSERT_GT(top.text.size(), title.size());
    EXPECT_EQ(top.text.substr(top.text.size() - title.size() - 1), " " + title) << "cut at the title's 80 bytes";
    EXPECT_EQ(views[i]->NewsList->Items()->Strings(0), top.text) << "the list shows what the lines hold";
  }
  EXPECT_EQ(views[2]->Lines().size(), before[2]) << "a view of another type";
  TMsgForm::CurrentType() = 0;
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// F5 in the main window goes from the report to the intraday chart and on
// to the K-line; the K-line set to 5 minutes is 5 minutes again, series and
// period button included, after F5 to the intraday chart and back.
TEST_F(FrameTest, SwitchingChartsKeepsTheKLinesPeriod) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page && frame->page->PaneCount() > 0);
  frame->page->PaneAt(0)->Activate();
  auto active = [frame] { return frame->page->m_active; };
  for (int type : {VIEW_TYPE_INTRADAY, VIEW_TYPE_KLINE}) {
    frame->ExecuteCommand(CMD_SWITCH_CHART);
    harness_.Pump();
    ASSERT_EQ(active()->ViewType(), type);
  }
  frame->ExecuteCommand(CMD_PERIOD_5MIN);
  harness_.Pump();
  ASSERT_EQ(active()->m_attr.period, 4);
  for (int type : {VIEW_TYPE_INTRADAY, VIEW_TYPE_KLINE}) {
    frame->ExecuteCommand(CMD_SWITCH_CHART);
    harness_.Pump();
    ASSERT_EQ(active()->ViewType(), type);
  }
  auto *kline = dynamic_cast<TTechForm *>(active());
  ASSERT_NE(kline, nullptr);
  EXPECT_EQ(kline->m_attr.period, 4);
  uint8_t kind = 0;
  uint32_t count = 0;
  ASSERT_TRUE(PeriodToAgentKind(4, 0, &kind, &count));
  const CDataAgent *agent = DataAgentAt(kline->barAgent);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->kind, kind);
  EXPECT_EQ(agent->count, count);
  bool fiveMinutesDown = false;
  for (TToolButton *b : frame->chrome->ToolButtons())
    if (b->Name.rfind("Cycle", 0) == 0 && b->Down()) fiveMinutesDown = b->Tag == 4;
  EXPECT_TRUE(fiveMinutesDown);
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

namespace {

// The quote board as a user sets it up: shown, with a user block, from the
// settings. Its cards are in the subscription the frame sends, so their
// prices move; hidden, the board subscribes nothing.
TEST_F(FrameTest, TheQuoteBoardSubscribesItsCards) {
  std::ofstream(User("SETTING.INI"), std::ios::binary)
      << "[Parameter]\r\nQuoteBoard=1\r\nQuoteCol=1\r\nQuoteBlock=观察\r\n";
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  DSINFO all{};
  std::memset(all.marketRights, 0xFF, sizeof all.marketRights);
  TakeOverRights(all);
  const BLOCK *block = FindBlockById(frame->quoteBoardBlock);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(frame->DrawGrid1->Visible());
  const auto subscribed = [&] {
    EArray<STKMS> list(384);
    TSubscriptionBuilder builder(list);
    frame->Core().BuildSubscription(builder);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < list.GetCount(); ++i) {
      const STKMS entry = list.GetData()[i];  // packed: copied out whole
      out.emplace_back(int(entry.market), int(entry.stock));
    }
    return out;
  };
  const auto listed = [](const std::vector<std::pair<int, int>> &list, const BLOCKMEMBER &m) {
    return std::find(list.begin(), list.end(), std::pair<int, int>(int(m.market), int(m.stock))) != list.end();
  };
  ASSERT_EQ(frame->board.rows, 3) << "a card for each of the three members";
  const std::vector<std::pair<int, int>> shown = subscribed();
  for (int i = 0; i < block->memberCount; ++i) EXPECT_TRUE(listed(shown, block->members[i])) << "card " << i;
  frame->Q1Click(false);
  const std::vector<std::pair<int, int>> hidden = subscribed();
  int gone = 0;
  for (int i = 0; i < block->memberCount; ++i) gone += listed(hidden, block->members[i]) ? 0 : 1;
  EXPECT_GT(gone, 0) << "some card is watched only by the board";
  ClearRights();
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// The block dialog as the main window runs it ("板块设置"): a changed block
// lays the quote board showing it out again, a deleted one leaves the board
// without a block and the "自选板块" menu without it.
TEST_F(FrameTest, TheBlockDialogTellsTheMainWindowOfChangedAndDeletedBlocks) {
  std::ofstream(User("SETTING.INI"), std::ios::binary)
      << "[Parameter]\r\nQuoteBoard=1\r\nQuoteCol=1\r\nQuoteBlock=观察\r\n";
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  const int id = frame->quoteBoardBlock;
  ASSERT_GE(id, 0);
  ASSERT_EQ(frame->board.rows, 3) << "a card for each of the three members";
  const auto userBlockMenu = [&] {
    std::vector<std::string> names;
    TMenuItem *n2 = frame->chrome->MenuItem("N2");
    for (int i = 0; n2 && i < n2->Count(); ++i)
      if (n2->Items(i)->Caption == "自选板块")
        for (int j = 0; j < n2->Items(i)->Count(); ++j) names.push_back(n2->Items(i)->Items(j)->Caption);
    return names;
  };
  ASSERT_EQ(userBlockMenu(), (std::vector<std::string>{"我的板块", "观察"}));

  auto *dialog = new TEdtBlk(frame, 1, 4, 4);
  int line = -1;
  for (int i = 0; i < dialog->ListBox1->Count(); ++i)
    if (dialog->ListBox1->Items()->Get(i) == "观察") line = i;
  ASSERT_GE(line, 0);
  dialog->ListBox1->SetItemIndex(line);
  dialog->runEditor = [](TModiBk &editor) {
    editor.ListBox1->SetSelected(0, true);
    editor.Button3Click(nullptr);  // the first member goes
    editor.Button5Click(nullptr);
    return editor.ModalResult();
  };
  dialog->Button4Click(nullptr);
  ASSERT_EQ(FindBlockById(id)->memberCount, 2);
  EXPECT_EQ(frame->board.rows, 2) << "the board's block changed: laid out again";

  boxes_.QueueAnswer(IDYES);
  dialog->Button5Click(nullptr);
  EXPECT_EQ(frame->quoteBoardBlock, -1) << "the board's block was deleted";
  EXPECT_EQ(frame->board.rows, 1);
  delete dialog;
  EXPECT_EQ(userBlockMenu(), std::vector<std::string>{"我的板块"});
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// A new K-line view takes its formulas from the user's defaults by their
// kind in the library the frame loaded: a main-chart formula first, then
// sub-chart formulas only (an overlay named among them is left out).
TEST_F(FrameTest, NewChartsTakeTheDefaultFormulasByTheirKindInTheLibrary) {
  std::filesystem::copy_file(testing_support::BuiltSystemLibrary(), box_.Root() + "/cfg/KvIndexS.dat",
                             std::filesystem::copy_options::overwrite_existing);
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_NE(KvIndexManager().FindIndex("KDJ"), nullptr);
  WritePrivateProfileStringA("UI", "MainGraph", "BAR,BOLL", User("defui.ini").c_str());
  WritePrivateProfileStringA("UI", "SubGraph", "MA,KDJ,RSI", User("defui.ini").c_str());
  VIEW_ATTR_13 record{};
  ASSERT_EQ(InitViewAttr(VIEW_TYPE_KLINE, &record), 1);
  ASSERT_EQ(record.windowCount, 3u);
  EXPECT_STREQ(record.formulas[0], "BAR");
  EXPECT_STREQ(record.formulas[1], "KDJ");
  EXPECT_STREQ(record.formulas[2], "RSI");
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

// "走势图优先(&M)" as saved, then as the user ticks it, is what the views
// that open an instrument (the report, the ranking) read.
TEST_F(FrameTest, TheViewsOpenInstrumentsAsTheTrendFirstItemSays) {
  std::ofstream(User("SETTING.INI"), std::ios::binary) << "[Parameter]\r\nTrendFirst=0\r\n";
  ViewDisplay().trendFirst = true;
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  EXPECT_FALSE(ViewDisplay().trendFirst);
  for (const bool ticked : {true, false}) {
    frame->chrome->MenuItem("MenuItem94")->Click();
    EXPECT_EQ(frame->chrome->MenuItem("MenuItem94")->Checked, ticked);
    EXPECT_EQ(ViewDisplay().trendFirst, ticked);
  }
  boxes_.QueueAnswer(IDNO);
  frame->Close();
  harness_.Pump();
  delete frame;
}

}  // namespace

namespace {

// The view in the page's active pane.
TMultiViewChild *ActivePane(TMFrame *frame) { return frame->page ? frame->page->m_active : nullptr; }

void CloseFrame(TMFrame *frame, testing_support::ViewHarness &harness, MessageBoxRecorder &boxes, int answer = IDNO) {
  boxes.QueueAnswer(answer);
  frame->Close();
  harness.Pump();
  delete frame;
}

}  // namespace

// Click a row, Enter, Escape: the report the back step returns to has the
// keyboard, so Down moves its row and Enter opens the chart again, with
// no click in between.
TEST_F(FrameTest, EscapeFromAChartGivesTheKeyboardBackToTheReport) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  auto *report = dynamic_cast<TReport *>(ActivePane(frame));
  ASSERT_NE(report, nullptr);
  ASSERT_GT(report->Core().rowCount, 3);
  const TRect cell = report->Grid()->CellRect(1, 2);
  harness_.Click(report->Grid()->Handle(), cell.Left + 3, cell.Top + 3);
  harness_.Pump();
  ASSERT_EQ(report->Grid()->Row(), 2);
  harness_.Key(VK_RETURN);
  harness_.Pump();
  ASSERT_NE(dynamic_cast<TDrawView *>(ActivePane(frame)), nullptr) << "Enter opens the row's chart";
  harness_.Key(VK_ESCAPE);
  harness_.Pump();
  report = dynamic_cast<TReport *>(ActivePane(frame));
  ASSERT_NE(report, nullptr) << "Escape goes back to the report";
  EXPECT_EQ(GetFocus(), report->Grid()->Handle());
  harness_.Key(VK_DOWN);
  harness_.Pump();
  EXPECT_EQ(report->Grid()->Row(), 3);
  const STKPTR third = report->Core().RowStock(2);
  harness_.Key(VK_RETURN);
  harness_.Pump();
  auto *chart = dynamic_cast<TDrawView *>(ActivePane(frame));
  ASSERT_NE(chart, nullptr) << "Enter opens the chart again";
  EXPECT_TRUE(SameStock(chart->m_attr.stock, third));
  CloseFrame(frame, harness_, boxes_);
}

// The keyboard wizard over a chart: after an instrument or an indicator is
// taken there, the chart it acted on has the keyboard, so Escape goes back
// to the report with no click in between.
TEST_F(FrameTest, AfterAWizardPickTheChartKeepsTheKeyboard) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  auto *report = dynamic_cast<TReport *>(ActivePane(frame));
  ASSERT_NE(report, nullptr);
  const TRect cell = report->Grid()->CellRect(1, 2);
  harness_.Click(report->Grid()->Handle(), cell.Left + 3, cell.Top + 3);
  harness_.Key(VK_RETURN);
  harness_.Key(VK_F5);
  auto *chart = dynamic_cast<TTechForm *>(ActivePane(frame));
  ASSERT_NE(chart, nullptr) << "Enter and F5 give the K-line chart";
  ASSERT_EQ(GetFocus(), chart->Handle());
  struct Case {
    const char *typed;  // the first character opens the wizard
    bool instrument;
  };
  for (const Case &c : {Case{"600036", true}, Case{"KDJ", false}}) {
    SCOPED_TRACE(c.typed);
    TypeIntoWizard(c.typed);
    harness_.Pump();
    ASSERT_EQ(ActivePane(frame), chart);
    if (c.instrument) {
      const STKINFO *info = GetStockInfo(chart->m_attr.stock);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(std::string(info->code, strnlen(info->code, sizeof info->code)), "600036");
    }
    EXPECT_EQ(GetFocus(), chart->Handle());
  }
  EXPECT_EQ(wizardRuns_, 2);
  harness_.Key(VK_ESCAPE);
  EXPECT_NE(ActivePane(frame), chart) << "Escape reached the chart: back to the pane's view before it";
  CloseFrame(frame, harness_, boxes_);
}

// The K-line chart's 商品叠加 and 套利分析 pickers: typing a code there opens
// the keyboard wizard, and the instrument taken in it becomes the picker's
// choice, closing it with OK.
TEST_F(FrameTest, TheWizardPicksForTheOverlayAndSpreadPickers) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page && frame->page->PaneCount() > 0);
  frame->page->PaneAt(0)->Activate();
  for (int type : {VIEW_TYPE_INTRADAY, VIEW_TYPE_KLINE}) {
    frame->ExecuteCommand(CMD_SWITCH_CHART);
    harness_.Pump();
    ASSERT_EQ(ActivePane(frame)->ViewType(), type);
  }
  auto *chart = dynamic_cast<TTechForm *>(ActivePane(frame));
  ASSERT_NE(chart, nullptr);
  for (bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "套利分析" : "商品叠加");
    bool wizardOpened = false;
    harness_.Soon([&] {  // inside the picker
      wizardOpened = OpenStockPicker != nullptr;
      TypeIntoWizard("600036");
    });
    if (spread) chart->N20Click(nullptr);
    else chart->N29Click(nullptr);
    EXPECT_TRUE(wizardOpened) << "the picker was open";
    EXPECT_EQ(wizardRuns_, 1 + int(spread)) << "the wizard opened over the picker";
    EXPECT_EQ(OpenStockPicker, nullptr) << "the picker closed";
    ASSERT_NE(chart->overlays, nullptr);
    ASSERT_NE(chart->overlays->info, nullptr);
    EXPECT_EQ(std::string(chart->overlays->info->code, strnlen(chart->overlays->info->code, 7)), "600036");
    EXPECT_EQ(chart->SpreadAnalysis(), spread);
  }
  CloseFrame(frame, harness_, boxes_);
}

// Every way to a new K-line view takes [UI] MainGraph and SubGraph (the
// defaults here: K with VOL and MACD below it), from a report the program
// made and from one of a page file whose panes keep no K-line windows (the
// first page the run command ships).
TEST_F(FrameTest, EveryPathToANewKLineTakesTheDefaultWindows) {
  // The system formula library, as the run command installs it.
  std::filesystem::copy_file(testing_support::BuiltSystemLibrary(), box_.Root() + "/cfg/KvIndexS.dat",
                             std::filesystem::copy_options::overwrite_existing);
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  const struct {
    const char *path;
    std::function<void()> go;
  } paths[] = {
      {"F5 twice from the report",
       [&] {
         frame->ExecuteCommand(CMD_SWITCH_CHART);
         harness_.Pump();
         frame->ExecuteCommand(CMD_SWITCH_CHART);
       }},
      {"the period command", [&] { frame->ExecuteCommand(CMD_PERIOD_5MIN); }},
      {"Enter on a row (K-line before the minute chart)",
       [&] {
         if (frame->trendFirst) frame->chrome->MenuItem("MenuItem94")->Click();
         harness_.Key(VK_RETURN, TShiftState(), dynamic_cast<TReport *>(ActivePane(frame))->Grid()->Handle());
       }},
      {"the pane's menu", [&] { ActivePane(frame)->PostToPage(WM_MVM_SHOW_KLINE); }},
      {"the page's factory",
       [&] {
         VIEW_ATTR_13 record{};
         InitViewAttr(VIEW_TYPE_KLINE, &record);
         frame->page->CreateView(ActivePane(frame)->m_node, &record, 1, 1);
       }},
  };
  ASSERT_TRUE(WriteFirstPage(box_.Root()));
  for (const char *start : {"", "..\\cfg\\kvpage0.ppg"}) {
    for (const auto &p : paths) {
      SCOPED_TRACE(std::string(p.path) + " on " + (*start ? start : "the default page"));
      if (*start)
        frame->page->OpenPage(start, 0);
      else
        frame->page->OpenPage(nullptr, 2);  // a fresh report
      harness_.Pump();
      ASSERT_NE(dynamic_cast<TReport *>(ActivePane(frame)), nullptr);
      p.go();
      harness_.Pump();
      auto *kline = dynamic_cast<TTechForm *>(ActivePane(frame));
      ASSERT_NE(kline, nullptr) << ActivePane(frame)->ViewType();
      ASSERT_EQ(kline->windowCount, 3u);
      EXPECT_STREQ(kline->windowNames[0], "K");
      EXPECT_STREQ(kline->windowNames[1], "VOL");
      EXPECT_STREQ(kline->windowNames[2], "MACD");
    }
  }
  CloseFrame(frame, harness_, boxes_, IDYES);  // 退出? on a page file
}

// 页面 -> 新建页面 on a saved page: one empty pane, not the last page again.
TEST_F(FrameTest, ANewPageIsOneEmptyPane) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  frame->page->PaneAt(0)->PostToPage(WM_MVM_SPLIT_VERT);
  harness_.Pump();
  ASSERT_EQ(frame->page->PaneCount(), 2);
  const std::string saved = std::string(UserDataPath) + "kvpage0.ppg";
  frame->page->m_pagePath = saved;
  ASSERT_TRUE(frame->page->SavePage(0));
  WriteLastPage(saved.c_str());

  frame->N10Click();
  harness_.Pump();
  ASSERT_EQ(frame->page->PaneCount(), 1);
  EXPECT_EQ(frame->page->PaneAt(0)->ViewType(), VIEW_TYPE_NONE);
  EXPECT_EQ(ActivePane(frame), frame->page->PaneAt(0));
  EXPECT_TRUE(frame->page->m_pagePath.empty());
  CloseFrame(frame, harness_, boxes_);
}

// Restarted on a saved page whose active pane is a K-line, the quote report
// beside it has its rows in the push subscription from the start.
TEST_F(FrameTest, AfterARestartEveryPanesInstrumentsAreSubscribed) {
  const std::string saved = std::string(UserDataPath) + "kvpage0.ppg";
  {
    TMFrame *frame = new TMFrame(nullptr, parts_);
    frame->Show();
    harness_.Pump();
    ASSERT_TRUE(frame->page);
    frame->page->PaneAt(0)->PostToPage(WM_MVM_SPLIT_VERT);
    harness_.Pump();
    ASSERT_EQ(frame->page->PaneCount(), 2);
    frame->page->PaneAt(1)->PostToPage(WM_MVM_SHOW_REPORT);  // the new pane is empty
    frame->page->PaneAt(0)->PostToPage(WM_MVM_SHOW_KLINE);
    harness_.Pump();
    ASSERT_EQ(frame->page->PaneAt(0)->ViewType() + frame->page->PaneAt(1)->ViewType(),
              VIEW_TYPE_KLINE + VIEW_TYPE_REPORT);
    frame->page->m_pagePath = saved;
    ASSERT_TRUE(frame->page->SavePage(0));
    WriteLastPage(saved.c_str());
    boxes_.QueueAnswer(IDYES);  // 退出?
    frame->Close();
    harness_.Pump();
    delete frame;
  }
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  ASSERT_EQ(frame->page->m_pagePath, saved);
  TReport *report = nullptr;
  for (int i = 0; i < frame->page->PaneCount() && !report; ++i)
    report = dynamic_cast<TReport *>(frame->page->PaneAt(i));
  ASSERT_NE(report, nullptr);
  ASSERT_NE(ActivePane(frame), report);
  ASSERT_GT(report->Core().rowCount, 0);
  DSINFO rights{};  // as the login grants them
  std::memset(rights.marketRights, 0xFF, sizeof rights.marketRights);
  TakeOverRights(rights);
  EArray<STKMS> list(384);
  TSubscriptionBuilder builder(list);
  frame->Core().BuildSubscription(builder);
  ClearRights();
  for (int r = 0; r < std::min(report->Core().rowCount, 3); ++r) {
    const STKPTR s = report->Core().RowStock(r);
    bool listed = false;
    for (int i = 0; i < list.GetCount(); ++i) listed |= list.GetAt(i).market == s.market && list.GetAt(i).stock == s.stock;
    EXPECT_TRUE(listed) << "row " << r;
  }
  CloseFrame(frame, harness_, boxes_, IDYES);  // 退出? on a page file
}

namespace {

// Counts the timer messages the thread takes off its queue.
int g_timerTicks = 0;
LRESULT CountTimerTicks(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && reinterpret_cast<const MSG *>(lParam)->message == WM_TIMER) ++g_timerTicks;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// A page of a quote report and two intraday charts at rest takes at most
// the one-second tick: the report's flash timer, the charts' redraw timer
// and the frame's 30 ms timer run only while they have something to move,
// and what started them is still drawn to its end (the flashed row back in
// its normal colours, the chart's update drawn, the wheel's subscription
// sent). A headline keeps the ticker scrolling.
TEST_F(FrameTest, TimersTickOnlyWhileTheyHaveSomethingToMove) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  frame->SetBounds(0, 0, 1600, 1000);  // a ticker panel some 800 pixels wide
  harness_.Pump();
  ASSERT_TRUE(frame->page);
  frame->page->PaneAt(0)->PostToPage(WM_MVM_SPLIT_VERT);
  harness_.Pump();
  frame->page->PaneAt(1)->PostToPage(WM_MVM_SPLIT_HORZ);
  harness_.Pump();
  ASSERT_EQ(frame->page->PaneCount(), 3);
  frame->page->PaneAt(0)->PostToPage(WM_MVM_SHOW_REPORT);
  for (int i : {1, 2}) frame->page->PaneAt(i)->PostToPage(WM_MVM_SHOW_MINUTE);
  harness_.Pump();
  auto *report = dynamic_cast<TReport *>(frame->page->PaneAt(0));
  auto *chart = dynamic_cast<TRendForm *>(frame->page->PaneAt(1));
  ASSERT_TRUE(report && chart && dynamic_cast<TRendForm *>(frame->page->PaneAt(2)));
  TReportCore &core = report->Core();
  int column = -1;
  for (int c = 0; c < core.columnCount; ++c)
    if (core.columns[c] == kColLastVolume) column = c;
  ASSERT_GE(column, 0);
  ASSERT_GT(core.rowCount, 0);
  const int row = report->Grid()->TopRow();
  const auto cellColour = [&] {
    const TRect cell = report->Grid()->CellRect(column, row);
    const QRgb pixel = testing_support::ShownImage(report->Grid()->Handle()).pixel(cell.Left + 1, cell.Top + 1);
    return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
  };
  const COLORREF flash = ViewColor(25);
  ASSERT_NE(cellColour(), flash);

  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CountTimerTicks, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const auto ticksAtRest = [&] {
    harness_.Advance(3000, 10);  // whatever moved comes to its end
    g_timerTicks = 0;
    harness_.Advance(5000, 10);
    return g_timerTicks;
  };
  EXPECT_LE(ticksAtRest(), 5) << "the page at rest";

  struct Mover {
    const char *what;
    std::function<void()> start;
    std::function<bool()> drawn;
  };
  const Mover movers[] = {
      {"a quote flashes a report row",
       [&] {
         frame->NotifyViews(0, core.RowStock(row - 1).Word(), 0, kChangedLastVolume);
         harness_.Pump();
         EXPECT_EQ(cellColour(), flash) << "the row flashes";
       },
       [&] { return cellColour() != flash; }},
      {"a chart takes an update",
       [&] {
         SendMessageA(chart->Handle(), WM_AGENT_UPDATE, 0, chart->TrendAgent);
         EXPECT_TRUE(chart->RedrawPending);
       },
       [&] { return !chart->RedrawPending; }},
      {"a wheel step on the report", [&] { frame->Wheel().NoteWheel(GetTickCount()); },
       [&] { return frame->Wheel().wheelStamp == 0; }},
  };
  for (const Mover &mover : movers) {
    SCOPED_TRACE(mover.what);
    mover.start();
    EXPECT_LE(ticksAtRest(), 5);
    EXPECT_TRUE(mover.drawn());
  }

  NEWSREC news{};
  news.dateTime = 240115 | 930u << 20;
  std::memcpy(news.title, "新闻", sizeof "新闻");
  SendMessageA(frame->Handle(), WM_NEWS_ARRIVED, 0, LPARAM(&news));
  int tickerPaints = 0;
  frame->chrome->Panel1->OnDraw = [previous = frame->chrome->Panel1->OnDraw, &tickerPaints](TObject *sender, HDC dc,
                                                                                           RECT *r) {
    ++tickerPaints;
    previous(sender, dc, r);
  };
  const int offset = frame->Core().tickerOffset;
  g_timerTicks = 0;
  harness_.Advance(900, 10);
  EXPECT_GE(g_timerTicks, 27) << "the ticker scrolls every 30 ms";
  EXPECT_GE(frame->Core().tickerOffset - offset, 27);
  EXPECT_GE(tickerPaints, 27);
  UnhookWindowsHookEx(hook);
  CloseFrame(frame, harness_, boxes_);
}

// The ticker's step repaints only the columns its text was or is in; what
// the panel shows is what a repaint of the whole panel shows: while a
// headline comes in at the right, in the middle, when it has gone at the
// left and the next one takes its place, and on a lone headline's new round.
TEST_F(FrameTest, TickerStepsShowWhatAWholeRepaintShows) {
  TMFrame *frame = new TMFrame(nullptr, parts_);
  frame->Show();
  frame->SetBounds(0, 0, 1600, 1000);
  harness_.Pump();
  TFrameCore &core = frame->Core();
  frame->chrome->skin.statusText = RGB(255, 255, 255);  // the text shows on any background
  for (const char *title : {"沪铜主力合约收盘上涨", "第二条"}) {
    NEWSREC news{};
    news.dateTime = 240115 | 930u << 20;
    std::snprintf(news.title, sizeof news.title, "%s", title);
    SendMessageA(frame->Handle(), WM_NEWS_ARRIVED, 0, LPARAM(&news));
  }
  ASSERT_TRUE(core.tickerHead && core.tickerHead->next);
  TOwnerDrawPanel *panel = frame->chrome->Panel1;
  const HWND handle = panel->Handle();
  const int width = panel->Width();
  const int first = core.tickerHead->width, second = core.tickerHead->next->width;
  // Steps from the first headline's start.
  const struct {
    const char *what;
    int steps;
  } cases[] = {
      {"coming in", 3},
      {"in the middle", width / 2},
      {"the first gone, the second at the left", width + first + 2},
      {"the second cut at the left edge", width + first + 2 + 40},
      {"the second's new round", width + first + 30 + second + 5},
  };
  int done = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    harness_.Advance(30 * (c.steps - done), 30);
    done = c.steps;
    const QImage stepped = testing_support::ShownImage(handle);
    panel->Repaint();
    harness_.Pump();
    EXPECT_EQ(stepped, testing_support::ShownImage(handle));
  }
  CloseFrame(frame, harness_, boxes_);
}

// Every paint Qt makes of a widget, as it asks for it.
class PaintRegions : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent *>(event)->region();
    return false;
  }
};

// The frame with a headline scrolled to the middle of its ticker, drawn in
// white.
TMFrame *FrameWithHeadline(TFrameParts &parts, testing_support::ViewHarness &harness) {
  TMFrame *frame = new TMFrame(nullptr, parts);
  frame->Show();
  frame->SetBounds(0, 0, 1600, 1000);
  harness.Pump();
  frame->chrome->skin.statusText = RGB(255, 255, 255);
  NEWSREC news{};
  news.dateTime = 240115 | 930u << 20;
  std::snprintf(news.title, sizeof news.title, "%s", "沪铜主力合约收盘上涨");
  SendMessageA(frame->Handle(), WM_NEWS_ARRIVED, 0, LPARAM(&news));
  harness.Advance(30 * (frame->chrome->Panel1->Width() / 2), 30);
  return frame;
}

// Steps of the ticker, as they show, and what Qt painted of its panel
// meanwhile (nothing shows for a panel that has no widget).
struct TickerSteps {
  QImage shown;
  QRegion painted;
};
TickerSteps StepTicker(HWND handle, testing_support::ViewHarness &harness, int steps) {
  QWidget *widget = platform::WidgetFromHandle(handle);
  if (!widget) return {};
  PaintRegions regions;
  widget->installEventFilter(&regions);
  harness.Advance(30 * steps, 30);
  TickerSteps out{testing_support::ShownImage(handle), {}};
  widget->removeEventFilter(&regions);
  out.painted = regions.painted;
  return out;
}

// The leftmost column with the ticker's white text in it.
int TickerTextStart(const QImage &image) {
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == qRgb(255, 255, 255)) return x;
  return -1;
}

// A step of the ticker draws only its text's strip and shows it without a
// paint of Qt's: a mark drawn over the panel above and below the line of
// text stays through the steps while the text moves one pixel a step, and
// Qt is asked to paint nothing of the panel.
TEST_F(FrameTest, TickerStepsDrawOnlyTheStripOfTheirText) {
  TMFrame *frame = FrameWithHeadline(parts_, harness_);
  const QRgb mark = qRgb(255, 0, 255);
  TOwnerDrawPanel *panel = frame->chrome->Panel1;
  const HWND handle = panel->Handle();
  const int width = panel->Width(), height = panel->Height();
  const int before = TickerTextStart(testing_support::ShownImage(handle));
  ASSERT_GT(before, 0);
  if (HDC dc = GetDC(handle)) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    for (int y : {0, height - 1}) {
      MoveToEx(dc, 0, y, nullptr);
      LineTo(dc, width, y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(handle, dc);
  }
  // The marks are on the screen before the steps.
  auto marked = [&](const QImage &image) {
    int count = 0;
    for (int y : {0, height - 1})
      for (int x = 0; x < width; ++x) count += image.pixel(x, y) == mark;
    return count;
  };
  ASSERT_EQ(marked(testing_support::ShownImage(handle)), 2 * width);
  constexpr int kSteps = 5;
  const TickerSteps stepped = StepTicker(handle, harness_, kSteps);
  EXPECT_EQ(TickerTextStart(stepped.shown), before - kSteps) << "the text moves a pixel a step";
  EXPECT_EQ(marked(stepped.shown), 2 * width) << "the rows above and below the text are not drawn";
  EXPECT_TRUE(stepped.painted.isEmpty()) << "Qt painted the panel";
  CloseFrame(frame, harness_, boxes_);
}

// Beside it: where a window lies over the ticker, the steps under it are
// painted by Qt and the window stays on top, while the text beside it moves
// on a pixel a step.
TEST_F(FrameTest, TickerStepsUnderAWindowLeaveItOnTop) {
  TMFrame *frame = FrameWithHeadline(parts_, harness_);
  const QRgb magenta = qRgb(255, 0, 255);
  TOwnerDrawPanel *panel = frame->chrome->Panel1;
  const HWND handle = panel->Handle();
  const int width = panel->Width(), height = panel->Height();
  const int before = TickerTextStart(testing_support::ShownImage(handle));
  ASSERT_GT(before, 0);
  // A window of the status bar over the ticker from the headline's tenth
  // column on, above the panel.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "TickerCover";
  wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
  RegisterClassA(&wc);
  const int coverLeft = before + 10;
  POINT at{coverLeft, 0};
  ClientToScreen(handle, &at);
  ScreenToClient(frame->chrome->StatusBar->Handle(), &at);
  HWND cover = CreateWindowExA(0, "TickerCover", "", WS_CHILD | WS_VISIBLE, at.x, at.y, width - coverLeft, height,
                               frame->chrome->StatusBar->Handle(), nullptr, nullptr, nullptr);
  ASSERT_NE(cover, nullptr);
  if (HDC dc = GetDC(cover)) {
    const RECT all{0, 0, width - coverLeft, height};
    FillRect(dc, &all, wc.hbrBackground);
    ReleaseDC(cover, dc);
  }
  harness_.Pump();
  constexpr int kSteps = 5;
  const TickerSteps steps = StepTicker(handle, harness_, kSteps);
  const QImage &stepped = steps.shown;
  EXPECT_EQ(TickerTextStart(stepped), before - kSteps);
  EXPECT_FALSE(steps.painted.isEmpty()) << "Qt paints the steps under the window";
  int covered = 0;
  for (int y = 0; y < height; ++y)
    for (int x = coverLeft; x < width; ++x) covered += stepped.pixel(x, y) == magenta;
  EXPECT_EQ(covered, (width - coverLeft) * height) << "the window stays on top";
  DestroyWindow(cover);
  DeleteObject(wc.hbrBackground);
  UnregisterClassA("TickerCover", nullptr);
  CloseFrame(frame, harness_, boxes_);
}
