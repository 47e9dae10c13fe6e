// The trading desk without windows: the login page's set-up, the login's
// refusals and results, the confirmation steps, locking, closing, the page
// checks, the password change and floating through the settings files.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <set>

#include "market/rights.h"
#include "platform/messages.h"
#include "tests/trading/tradedesk_fixture.h"
#include "trading/pluginapi.h"
#include "trading/tradelog.h"

namespace trading_test {
namespace {

// A COLORREF keeps red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// notation.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

// Joins the key labels in display order, so that two keypads can be compared as plain strings.
std::string Keypad(const TLoginPageModel &page) {
  std::string order;
  for (const std::string &key : page.keypad) order += key;
  return order;
}

TEST_F(TradingDeskTest, SetUpBuildsTheLoginPageFromTheSettings) {
  Fake.servers = {"电信主站", "联通主站", "", "备用"};
  box_.WriteText("cfg/Consign.ini", "[UI]\nNoSK=1\nQueryInterval=3\n[Script]\nSimpleUI=3\n");
  box_.WriteText("user/Consign.ini", "[JSD]\nserver=7\nAccount=123456\n");
  box_.WriteText("cfg/usersetting.ini", "[UserInfo]\nTradeAD=免责声明\n");
  desk_.SetupTradingPanel(0);

  // A reference into the desk, so the checks after the second set-up read the new page through the
  // same name.
  const TLoginPageModel &p = desk_.login;
  EXPECT_EQ(p.servers, (std::vector<std::string>{"电信主站", "联通主站"}));  // up to the first empty name
  EXPECT_EQ(p.serverIndex, 0);                                                // stored 7 of 2
  EXPECT_EQ(p.securityItems, std::vector<std::string>{"验证码"});
  EXPECT_EQ(p.account, "123456");
  // The user file has no SaveAccount key, so this is the default: the account is remembered unless
  // the key says otherwise.
  EXPECT_TRUE(p.saveAccount);
  EXPECT_EQ(p.layoutRadio, 3);  // SimpleUI 3 is the arbitrage layout
  EXPECT_EQ(p.disclaimer, "免责声明");
  EXPECT_EQ(p.bankNote, "请使用金仕达网上交易软件的银期转帐功能。");
  EXPECT_EQ(p.message, "电信、联通用户请分别登录电信、联通站点。");
  EXPECT_EQ(p.messageColour, kBlue);
  // The setting is multiplied by 1000: the stored 3 becomes 3000.
  EXPECT_EQ(desk_.queryInterval, 3000);
  EXPECT_EQ(std::string(p.verifyCode).size(), 4u);
  // The set-up ends closing what was left: no question, the plug-in's
  // session ended, the login page shown.
  EXPECT_EQ(Fake.Calls("TradeFinalize").size(), 1u);
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(desk_.pageState, kPageLogin);
  EXPECT_EQ(host_.Calls("PostViewsUpdate").size(), 1u);

  // NoSK 2: the dynamic password is the default without a stored SecType;
  // SaveAccount 0 leaves the account empty.
  box_.WriteText("cfg/Consign.ini", "[UI]\nNoSK=2\n");
  // Server indexes count from zero, so 1 is the second of the two names and is kept, unlike the 7
  // above.
  box_.WriteText("user/Consign.ini", "[JSD]\nserver=1\nSaveAccount=0\nAccount=123456\n");
  desk_.SetupTradingPanel(0);
  EXPECT_EQ(p.securityItems.size(), 2u);
  EXPECT_EQ(p.securityIndex, 1);
  EXPECT_FALSE(p.verifyShown);
  EXPECT_EQ(p.serverIndex, 1);
  EXPECT_EQ(p.account, "");
  // The rewritten shared file no longer has SimpleUI, so the layout falls back to 0.
  EXPECT_EQ(p.layoutRadio, 0);
}

TEST_F(TradingDeskTest, TheKeypadCarriesEachDigitOnceInAnOrderOfTheTickCount) {
  std::set<std::string> orders;
  // The repeated 2000 shows that the order depends on the tick alone and not on how many set-ups
  // came before.
  for (uint64_t tick : {1000u, 2000u, 2000u}) {
    clock_.SetTick(tick);
    desk_.SetupTradingPanel(0);
    std::string order = Keypad(desk_.login);
    // The order is stored before the sort below, which destroys it to check that the ten digits
    // are complete.
    orders.insert(order);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "0123456789");
  }
  EXPECT_EQ(orders.size(), 2u);  // two seeds, two orders; the same seed, the same order
}

TEST_F(TradingDeskTest, WithoutTheLoggerNothingAfterTheBindingRuns) {
  // Without a bind function the desk loads its libraries itself, here under a name that cannot be
  // found. The empty call lists below show that it stops there and touches neither window.
  desk_.bind = nullptr;
  desk_.loggerName = "nosuchlogger.dll";
  desk_.SetupTradingPanel(0);
  EXPECT_FALSE(TradingBound());
  EXPECT_TRUE(desk_.login.servers.empty());
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(TradingDeskTest, TheVerificationCodeIsDrawnAgainOnlyInANewSecond) {
  desk_.PanelVerifyClick();
  const std::string first = desk_.login.verifyCode;
  // The fake clock has not moved since the first click, so the same code has to come back.
  desk_.PanelVerifyClick();
  EXPECT_EQ(desk_.login.verifyCode, first);
  bool changed = false;
  // A new second may by chance draw the same code again, so up to five seconds are tried and one
  // difference is enough.
  for (int i = 0; i < 5 && !changed; ++i) {
    clock_.Advance(1000);
    desk_.PanelVerifyClick();
    changed = desk_.login.verifyCode != first;
  }
  EXPECT_TRUE(changed);
}

TEST_F(TradingDeskTest, TheKeypadEditsThePasswordUpTo63Characters) {
  desk_.login.password = std::string(62, '1');
  // The key label carries a leading space. Growing from 62 to 63 characters shows that only the
  // digit is added.
  desk_.XPButton7Click(" 5");
  EXPECT_EQ(desk_.login.password.size(), 63u);
  // At 63 characters a further digit is dropped without any effect on those already there.
  desk_.XPButton7Click("6");
  EXPECT_EQ(desk_.login.password.size(), 63u);
  desk_.XPButton7Click("←退格");
  // Comparing the whole text, not just its length, shows that the 5 added last is the one removed.
  EXPECT_EQ(desk_.login.password, std::string(62, '1'));
  desk_.login.passwordEnabled = false;
  // With 62 characters there is room for the 7, so only the disabled edit can be what keeps it
  // out.
  desk_.XPButton7Click("7");
  EXPECT_EQ(desk_.login.password.size(), 62u);
}

TEST_F(TradingDeskTest, LoginRefusalsNeverReachThePlugin) {
  // Each case spoils one thing in a login that would otherwise pass, so the text shown can be
  // traced to that one check.
  struct Case {
    const char *name;
    std::function<void(TTradingDesk &)> change;
    const char *text;
  } cases[] = {
      {"no server", [](TTradingDesk &d) { d.login.serverIndex = -1; }, "请先选择交易服务器。"},
      {"no account", [](TTradingDesk &d) { d.login.account.clear(); }, "登录失败。请填写用户号及交易密码。"},
      {"no password", [](TTradingDesk &d) { d.login.password.clear(); }, "登录失败。请填写用户号及交易密码。"},
      {"wrong code", [](TTradingDesk &d) { d.login.code = "abcd"; }, "请填入正确的验证码。"},
      {"empty dynamic password",
       [](TTradingDesk &d) {
         // Index 1 selects the dynamic password, which the user types into the same code edit.
         // Empty, it gets its own refusal text instead of the one for the verification code.
         d.login.securityIndex = 1;
         d.login.code.clear();
       },
       "请填入正确的动态密码。"},
      {"quick layout", [](TTradingDesk &d) { d.login.layoutRadio = 2; }, "登录失败，您没有使用“快单手”的权限。"},
      {"arbitrage layout", [](TTradingDesk &d) { d.login.layoutRadio = 3; }, "登录失败，您没有使用“套利”的权限。"},
      {"unbound", [](TTradingDesk &) { TradePlugin.TradeInitialize = nullptr; }, "登录失败，请重新安装本软件。"},
  };
  desk_.SetupTradingPanel(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    InstallFakePlugin();
    // Has to run on each pass: the wrong-code case has a new code drawn, and a copy of the old one
    // would fail the cases after it.
    FillLogin();
    // FillLogin leaves the security mode and the layout alone, so what an earlier case set there
    // is undone here.
    desk_.login.securityIndex = 0;
    desk_.login.layoutRadio = 0;
    // Starts at 1 so that the 0 expected below proves that the refusal itself ended the automatic
    // relogin.
    desk_.autoRelogin = 1;
    c.change(desk_);
    ui_.Clear();
    desk_.XPButton5Click();
    EXPECT_EQ(desk_.login.message, c.text);
    EXPECT_EQ(desk_.login.messageColour, kRed);
    EXPECT_EQ(desk_.login.messageSize, 11);
    EXPECT_TRUE(desk_.login.loginEnabled);
    EXPECT_EQ(desk_.autoRelogin, 0);
    // The call list is not cleared between the cases, so a single login that slipped through would
    // fail this case and the ones after it.
    EXPECT_TRUE(Fake.Calls("TradeInitialize").empty());
    // Only a wrong verification code makes the desk draw a new one; the other refusals leave the
    // code on the page valid.
    EXPECT_EQ(ui_.Calls("VerifyCodeChanged").size(), std::string(c.name) == "wrong code" ? 1u : 0u);
  }
  // With the rights the layouts pass.
  UserRights[0] = kRightQuickOrderLayout | kRightArbitrageLayout;
  // The last case took TradeInitialize out of the table, so it has to be filled again before a
  // login can pass.
  InstallFakePlugin();
  FillLogin();
  desk_.login.layoutRadio = 3;
  desk_.XPButton5Click();
  EXPECT_EQ(Fake.Calls("TradeInitialize").size(), 1u);
}

// Runs the failing results first and the successful login last, because a success leaves the
// controls disabled and the trade log open.
TEST_F(TradingDeskTest, LoginResultsAndWhatTheyLeave) {
  struct Case {
    int result;
    const char *text;
  } cases[] = {
      {0x7FFFFFFA, "登录失败，文件 KSInterB2C.dll 丢失或不正确。"},
      {0x7FFFFFFB, "登录失败，交易初始化失败。"},
      {0x7FFFFFFC, "登录失败。"},
      {0x7FFFFFFD, "登录失败，内部错误。"},
      {0x7FFFFFFE, "登录失败。内存不足，交易无法初始化。"},
      {0x7FFFFFF9, "登录失败，未知错误。"},
      {-100, "登录失败，未知错误。"},
  };
  desk_.SetupTradingPanel(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    Fake.initResult = c.result;
    FillLogin();
    // Server 1 and an account that is not to be saved differ from the usual values, so finding
    // them in the user file proves that this login wrote them. They are set after FillLogin, which
    // puts the server back to 0.
    desk_.login.serverIndex = 1;
    desk_.login.saveAccount = false;
    ui_.Clear();
    desk_.XPButton5Click();
    EXPECT_EQ(desk_.login.message, c.text);
    // A failed login has to give every control back, or the user could not try again.
    EXPECT_TRUE(desk_.login.accountEnabled && desk_.login.passwordEnabled && desk_.login.loginEnabled &&
                desk_.login.serversEnabled && desk_.login.radiosEnabled);
    EXPECT_TRUE(desk_.login.securityShown);
    EXPECT_EQ(ui_.Calls("FocusPasswordEdit").size(), 1u);
    // The login memory is written before the call.
    EXPECT_EQ(UserIni("JSD", "server"), "1");
    EXPECT_EQ(UserIni("JSD", "SaveAccount"), "0");
    // UserIni returns "(none)" for a missing key, so the empty text means that the key exists and
    // holds no account.
    EXPECT_EQ(UserIni("JSD", "Account"), "");
    EXPECT_EQ(UserIni("UI", "SecType"), "0");
  }
  // Success: the code edit is not passed in the code mode, the layout is
  // kept in the shared file and the controls stay disabled.
  Fake.initResult = 0;
  // The failed logins above are recorded too; without this, calls[0] below would be the first of
  // them.
  Fake.calls.clear();
  FillLogin();
  desk_.login.layoutRadio = 1;
  desk_.XPButton5Click();
  ASSERT_EQ(Fake.Calls("TradeInitialize").size(), 1u);
  // The code edit was filled with the drawn code, yet the brackets are empty: that code is checked
  // by the desk and goes no further. The 0 is the server index that FillLogin restored.
  EXPECT_EQ(Fake.calls[0], "TradeInitialize 2566 0 880001 111111 [] " + UserConsign());
  EXPECT_EQ(desk_.login.message, "正在连接服务器...");
  EXPECT_EQ(desk_.login.messageColour, kBlue);
  EXPECT_EQ(desk_.login.messageSize, 9);
  EXPECT_FALSE(desk_.login.loginEnabled);
  EXPECT_EQ(data_.options.Layout, 1);
  EXPECT_TRUE(data_.options.KeyboardLayout);
  // The number in the file differs from the one in memory: layout radio 1 gives Layout 1 with
  // KeyboardLayout on, but is stored as SimpleUI=0.
  EXPECT_EQ(box_.Read("cfg/Consign.ini").find("SimpleUI=0") != std::string::npos, true);
  EXPECT_EQ(desk_.keptPassword, "111111");
  EXPECT_NE(data_.tradeLog, 0u);

  // The dynamic password goes to the plug-in.
  CloseTradeLog(data_);
  Fake.calls.clear();
  FillLogin();
  desk_.login.securityIndex = 1;
  desk_.login.code = "778899";
  desk_.XPButton5Click();
  EXPECT_EQ(Fake.calls[0], "TradeInitialize 2566 0 880001 111111 [778899] " + UserConsign());
}

// One button confirms each step, and pageState alone decides which step it is. The test therefore
// sets the state by hand before each click instead of walking through the whole sequence.
TEST_F(TradingDeskTest, ConfirmationStepsByPageState) {
  LogInToTradingPage();
  Fake.calls.clear();

  // 2 without the broker's note: 7 at once, whose notice query waits.
  desk_.pageState = kPageLoggedIn;
  desk_.XPButton19Click();
  // The notice query returned 0, which means that it was accepted. The desk then waits for the
  // answer on the login page and sends nothing more.
  EXPECT_EQ(Fake.calls, std::vector<std::string>{"QueryBrokerNotice"});
  EXPECT_EQ(desk_.login.message, "正在查询系统通知...");
  EXPECT_EQ(desk_.pageState, kPageLogin);

  // 2 with the note: it is shown for approval.
  box_.WriteText("cfg/brokernote.txt", "经纪公司须知");
  Fake.calls.clear();
  ui_.Clear();
  desk_.pageState = kPageLoggedIn;
  desk_.XPButton19Click();
  // With a note to approve, nothing is asked of the plug-in until the user has clicked again.
  EXPECT_TRUE(Fake.calls.empty());
  EXPECT_EQ(ui_.Calls("TextButtons"), std::vector<std::string>{"TextButtons 认可 不认可"});
  EXPECT_EQ(ui_.Calls("Layout"), std::vector<std::string>{"Layout 7"});
  EXPECT_EQ(ui_.Calls("FocusTextConfirm").size(), 1u);

  // 7 with the notice refused: 8 at once, which asks for the statement.
  desk_.loginFlags = 1;  // first flag 1, second 0
  // A result other than 0 refuses the notice query. This does not end the login: the desk goes
  // straight on to the statement, so both calls appear after a single click.
  Fake.noticeResult = 5;
  desk_.XPButton19Click();
  EXPECT_EQ(Fake.calls, (std::vector<std::string>{"QueryBrokerNotice", "QuerySettlementInfo [] 1 1"}));
  EXPECT_EQ(desk_.login.message, "正在查询结算单...");
  EXPECT_EQ(desk_.pageState, kPageLogin);

  // 8 posts "statement confirmed" by the flag rule.
  struct Flags {
    // The first flag is in the low half and the second starts at bit 16, so 1 | 1 << 16 has both
    // set. Of the rows below, only a first flag of 1 with neither the second flag nor a relogin
    // asks for the statement.
    int32_t flags;
    int relogin;
    bool posts;
  } flags[] = {{1, 0, false}, {0, 0, true}, {1 | 1 << 16, 0, true}, {1, 1, true}};
  for (const Flags &f : flags) {
    SCOPED_TRACE(f.flags);
    // PostedNotifications reads all that the trace holds, so the messages of the row before are
    // dropped first.
    trace_.Clear();
    Fake.calls.clear();
    desk_.loginFlags = f.flags;
    desk_.autoRelogin = f.relogin;
    desk_.pageState = kPageNoticeRead;
    desk_.XPButton19Click();
    EXPECT_EQ(PostedNotifications(), f.posts ? std::vector<WPARAM>{5} : std::vector<WPARAM>{});
    // The two outcomes exclude each other: the desk either posts the confirmation or queries the
    // statement.
    EXPECT_EQ(Fake.Calls("QuerySettlementInfo").size(), f.posts ? 0u : 1u);
  }
  // The last row left this at 1. The desk would then post instead of querying, and the refused
  // statement query below would not be reached.
  desk_.autoRelogin = 0;

  // A refused statement query or confirmation closes trading.
  struct Refusal {
    int state;
    // Points at the fake answer that this row makes fail, so one loop can serve both calls.
    int *result;
    const char *text;
  } refusals[] = {{kPageNoticeRead, &Fake.settleResult, "查询结算单失败 (-3) "},
                  {kPageStatement, &Fake.confirmResult, "确认结算单失败 (-3) "}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.text);
    *r.result = -3;
    // First flag 1 and second 0 is the combination that really sends the statement query.
    desk_.loginFlags = 1;
    desk_.pageState = r.state;
    Fake.calls.clear();
    desk_.XPButton19Click();
    EXPECT_EQ(desk_.login.message, r.text);
    EXPECT_EQ(desk_.pageState, kPageLogin);
    EXPECT_TRUE(desk_.login.loginEnabled);
    EXPECT_EQ(Fake.Calls("TradeFinalize").size(), 2u);  // the close, and the new page's
    *r.result = 0;
  }
  // Both results are back at 0, so the same click now only shows that the confirmation is under
  // way.
  desk_.pageState = kPageStatement;
  desk_.XPButton19Click();
  EXPECT_EQ(desk_.login.message, "确认结算单...");
}

TEST_F(TradingDeskTest, TheTaskPageAsksBeforeItAbortsTheTasks) {
  LogInToTradingPage();
  // An empty task is enough, since only the number of tasks decides whether the question is asked.
  data_.tasks.Add(OrderScript{});
  desk_.pageState = kPageTasks;
  // A value other than 0, so that the reset after the Yes can be seen.
  desk_.windowTag = 15;
  // The answer is queued before the click, because the box is answered while the click is still
  // being handled.
  boxes_.QueueAnswer(IDNO);
  desk_.XPButton19Click();
  EXPECT_EQ(data_.tasks.GetCount(), 1);
  EXPECT_EQ(desk_.pageState, kPageTasks);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "中止所有的任务吗？  ");

  boxes_.QueueAnswer(IDYES);
  desk_.XPButton19Click();
  EXPECT_EQ(data_.tasks.GetCount(), 0);
  EXPECT_EQ(desk_.pageState, kPagePositions);
  EXPECT_EQ(desk_.windowTag, 0);

  // Without tasks nothing is asked; a locked window stays on its page.
  boxes_.Clear();
  desk_.pageState = kPageTasks;
  desk_.locked = true;
  desk_.XPButton19Click();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(desk_.pageState, kPageTasks);
}

TEST_F(TradingDeskTest, LockAcceptsOnlyTheLastPasswordAndTheIdleTimeLocks) {
  LogInToTradingPage();
  desk_.OnTradeLockClick();
  EXPECT_TRUE(desk_.locked);
  EXPECT_EQ(desk_.pageState, kPageLogin);
  EXPECT_EQ(desk_.login.message, "交易已锁定，请输入交易密码解锁。");
  EXPECT_EQ(desk_.login.loginCaption, "解锁");
  EXPECT_FALSE(desk_.login.securityShown);
  EXPECT_EQ(desk_.login.password, "");

  // Cleared here so that the check after the unlock covers both attempts, the wrong password and
  // the right one.
  Fake.calls.clear();
  desk_.login.password = "222222";
  // Another server here and an empty code below make no difference while locked: only the password
  // is compared, with the one used at the login.
  desk_.login.serverIndex = 1;
  desk_.XPButton5Click();
  EXPECT_EQ(desk_.login.message, "交易密码错误。");
  EXPECT_TRUE(desk_.locked);
  desk_.login.password = "111111";
  desk_.login.code = "";
  desk_.XPButton5Click();
  EXPECT_FALSE(desk_.locked);
  EXPECT_EQ(desk_.pageState, kPageTrading);
  EXPECT_EQ(desk_.login.messageColour, kBlue);
  EXPECT_TRUE(Fake.calls.empty());  // unlocking never logs in again

  // AutoLockSystem 2: two idle minutes on a trading page lock it.
  data_.options.AutoLockSystem = 2;
  // Marks the start of the idle time that TradingIdle measures.
  desk_.NoteInput(GetTickCount());
  clock_.Advance(119000);
  desk_.TradingIdle(GetTickCount());
  EXPECT_FALSE(desk_.locked);
  // 119000 + 1000 = 120000 ms, exactly two minutes: the lock comes when the limit is reached, not
  // only after it.
  clock_.Advance(1000);
  desk_.TradingIdle(GetTickCount());
  EXPECT_TRUE(desk_.locked);
  // Also on a doubt's check list, which keeps an order panel; never on
  // the login page.
  for (const int page : {int(kPageTradingCheckList), int(kPageLogin)}) {
    desk_.locked = false;
    desk_.pageState = page;
    // Ten minutes, far beyond the limit of two, so that only the page can keep the login page from
    // locking.
    clock_.Advance(600000);
    desk_.TradingIdle(GetTickCount());
    // The check list is expected to lock and the login page is not; the page number is printed on
    // failure, since the loop has no trace of its own.
    EXPECT_EQ(desk_.locked, page != kPageLogin) << page;
  }
  desk_.locked = false;
}

TEST_F(TradingDeskTest, CloseAsksOnTradingPagesUnlessTheLoginRepeatsItself) {
  LogInToTradingPage();
  Fake.calls.clear();
  boxes_.QueueAnswer(IDNO);
  desk_.OnTradeCloseClick(TCloseSender::CmdClose);
  EXPECT_EQ(boxes_.Calls()[0].text, "关闭交易系统？  ");
  // No TradeFinalize may be recorded: after a No the session goes on, with its page and its log as
  // they were.
  EXPECT_TRUE(Fake.calls.empty());
  EXPECT_EQ(desk_.pageState, kPageTrading);
  EXPECT_EQ(ui_.Calls("RefocusOrderArea").size(), 1u);
  EXPECT_NE(data_.tradeLog, 0u);

  // AutoRelogin: no question, the flag cleared, the window kept.
  boxes_.Clear();
  // The login repeating itself closes the old session without a user present, so a question here
  // would hold it up.
  desk_.autoRelogin = 1;
  desk_.OnTradeCloseClick(TCloseSender::None);
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(desk_.autoRelogin, 0);
  // One call, where a refused confirmation gives two: this path ends the session but does not set
  // up a new login page, which would end with a close of its own.
  EXPECT_EQ(Fake.Calls("TradeFinalize").size(), 1u);
  EXPECT_EQ(data_.tradeLog, 0u);
  EXPECT_TRUE(host_.Calls("HideTradingWindow").empty());
  EXPECT_EQ(host_.title, "kivo");
}

TEST_F(TradingDeskTest, CloseFromTheStripHidesTheWindowSavesItAndBuildsANewLoginPage) {
  LogInToTradingPage();
  // Drops what the login recorded, so that the count of view updates at the end belongs to this
  // close alone.
  host_.calls.clear();
  ui_.bounds = RECT{0, 468, 1024, 768};  // docked, 300 high
  desk_.orderTag = 11;
  boxes_.QueueAnswer(IDYES);
  desk_.OnTradeCloseClick(TCloseSender::CmdClose);
  EXPECT_EQ(host_.Calls("HideTradingWindow"), std::vector<std::string>{"HideTradingWindow 880001"});
  // The height is bottom minus top, 768 - 468 = 300. It goes to the account's file and to the
  // user's common one.
  EXPECT_EQ(AccountIni("UI", "WndHeight"), "300");
  EXPECT_EQ(UserIni("UI", "WndHeight"), "300");
  EXPECT_EQ(AccountIni("UI", "OrderTag"), "11");
  EXPECT_EQ(AccountIni("UI", "PPercent"), "500000");
  EXPECT_EQ(AccountIni("UI", "HideTradePanel"), "0");
  EXPECT_EQ(data_.tradeLog, 0u);
  EXPECT_EQ(desk_.login.loginCaption, "登录");
  EXPECT_TRUE(desk_.login.loginEnabled);
  EXPECT_EQ(desk_.pageState, kPageLogin);
  EXPECT_EQ(host_.Calls("PostViewsUpdate").size(), 2u);  // the close's and the new page's
}

TEST_F(TradingDeskTest, TheOptionsDialogsChangesTakeEffectWhenItCloses) {
  // In each row ok false stands for Cancel, and calls has to match completely and in order. The
  // keyboard text is expected only when the option goes from off to on, since from then on a
  // single key sends an order.
  const struct {
    const char *name;
    std::function<void(TradingOptions &)> change;
    bool ok;
    std::vector<std::string> calls;  // of the window, after the dialog (the panels take the options on OK)
    std::string box;
  } cases[] = {
      {"nothing changed", [](TradingOptions &) {}, false, {"ClearOrderStatusLine", "RefocusOrderArea"}, ""},
      {"layout 0 to 1", [](TradingOptions &o) { o.Layout = kLayoutKeyboard; }, true,
       {"OptionsConfirmed", "OrderLayoutChanged 0 1", "Layout 12", "ClearOrderStatusLine", "RefocusOrderArea"}, ""},
      {"keyboard order switched on", [](TradingOptions &o) { o.KeyboardLayout = true; }, true,
       {"OptionsConfirmed", "ClearOrderStatusLine", "RefocusOrderArea"},
       "您已启用“键盘下单”。当下单区域激活时，按下“1”至“6”中任一按键委托将立即发出。  "},
      {"keyboard order switched off", [](TradingOptions &o) { o.KeyboardLayout = false; }, true,
       {"OptionsConfirmed", "ClearOrderStatusLine", "RefocusOrderArea"}, ""},
      {"quick-deal bar on while floating", [](TradingOptions &o) { o.QuickDeal = true; }, true,
       {"OptionsConfirmed", "ShowQuickDeal 0", "ClearOrderStatusLine", "RefocusOrderArea"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LogInToTradingPage();
    data_.options.Layout = kLayoutNormal;
    // This row needs the option on beforehand, or switching it off would change nothing.
    data_.options.KeyboardLayout = std::string(c.name) == "keyboard order switched off";
    data_.options.FloatUI = false;
    data_.options.QuickDeal = false;
    // Not the page that OK leads to, so a kept page and a switched one can be told apart.
    desk_.pageState = kPageTrades;
    ui_.optionsOk = c.ok;
    // Runs while the dialog counts as open and edits the live options, as the user would.
    ui_.optionsDialog = [&] { c.change(data_.options); };
    ui_.Clear();
    boxes_.Clear();
    // Entry 6 opens a dialog and is not a page, so the change is refused even when the dialog ends
    // with OK.
    EXPECT_FALSE(desk_.CheckTradingPageChange(6));
    std::vector<std::string> calls = ui_.Calls();
    calls.erase(calls.begin());  // the dialog itself
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(desk_.pageState, c.ok ? kPageTrading : kPageTrades);
    // Fatal on a mismatch, because the next line reads the first box.
    ASSERT_EQ(boxes_.Count(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) EXPECT_EQ(boxes_.Calls()[0].text, c.box);
  }
}

// The idle lock may come while the options dialog is open on a trading
// page: its OK leaves the login page, the window locked. Unlocked (the
// control) OK shows the trading page.
TEST_F(TradingDeskTest, OptionsConfirmedBehindTheIdleLockLeaveTheLoginPage) {
  // The idle pass comes last, so the lock it leaves behind cannot disturb the control pass.
  for (const bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "idle-locked" : "unlocked");
    LogInToTradingPage();
    desk_.pageState = kPageTrades;
    data_.options.AutoLockSystem = 1;
    desk_.NoteInput(GetTickCount());
    ui_.optionsOk = true;
    ui_.optionsDialog = [&] {
      if (!idle) return;
      // 60000 ms is the one minute set above, so the lock falls while the dialog is still open and
      // before its OK is handled.
      clock_.Advance(60000);
      desk_.TradingIdle(GetTickCount());
    };
    EXPECT_FALSE(desk_.CheckTradingPageChange(6));
    EXPECT_EQ(desk_.locked, idle);
    EXPECT_EQ(desk_.pageState, idle ? kPageLogin : kPageTrading);
    // Switched off again, so that the login of the next pass does not start with the idle lock
    // armed.
    data_.options.AutoLockSystem = 0;
  }
  desk_.locked = false;
}

TEST_F(TradingDeskTest, FloatingChosenInTheOptionsDialogFloatsTheWindowAndBack) {
  LogInToTradingPage();
  data_.options.FloatUI = false;
  data_.options.QuickDeal = true;
  ui_.docked = true;
  ui_.optionsOk = true;
  // The dialog changes only the option; moving the window is left to the desk once the dialog has
  // closed.
  ui_.optionsDialog = [&] { data_.options.FloatUI = true; };
  ui_.Clear();
  desk_.CheckTradingPageChange(6);
  EXPECT_TRUE(data_.options.FloatUI);
  EXPECT_EQ(ui_.Calls("Float").size(), 1u);
  // Only the last call matters, since it decides whether the bar is left showing.
  EXPECT_EQ(ui_.Calls("ShowQuickDeal").back(), "ShowQuickDeal 1");

  // Tells the desk that the window now floats, so that clearing the option is again a difference
  // to act on.
  ui_.docked = false;
  ui_.optionsDialog = [&] { data_.options.FloatUI = false; };
  ui_.Clear();
  desk_.CheckTradingPageChange(6);
  EXPECT_FALSE(data_.options.FloatUI);
  EXPECT_EQ(ui_.Calls("Dock").size(), 1u);
  EXPECT_EQ(ui_.Calls("ShowQuickDeal").back(), "ShowQuickDeal 0");
}

TEST_F(TradingDeskTest, PageChecksAndSwitches) {
  LogInToTradingPage();
  // Condition orders need their right.
  EXPECT_FALSE(desk_.CheckTradingPageChange(4));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "您没有使用条件单的权限。  ");
  EXPECT_EQ(boxes_.Calls()[0].caption, "警告");
  UserRights[0] = kRightConditionOrders;
  EXPECT_TRUE(desk_.CheckTradingPageChange(4));

  // The two dialogs: refused, modal, the page kept.
  desk_.pageState = kPageTrades;
  EXPECT_FALSE(desk_.CheckTradingPageChange(6));
  EXPECT_FALSE(desk_.CheckTradingPageChange(9));
  // Each dialog switches the modal state on and off again; a missing 0 would leave the main window
  // blocked.
  EXPECT_EQ(host_.Calls("SetModal"), (std::vector<std::string>{"SetModal 1", "SetModal 0", "SetModal 1", "SetModal 0"}));
  EXPECT_EQ(ui_.Calls("RunOptionsDialog").size(), 1u);
  EXPECT_EQ(ui_.Calls("RunReportDialog").size(), 1u);
  EXPECT_EQ(desk_.pageState, kPageTrades);

  // Maps each menu entry to its page state. Entries 6 and 9 are missing because they open dialogs;
  // call names the extra step that some pages need when shown, and null means that none is
  // checked.
  struct Switch {
    int entry, state;
    const char *call;
  } switches[] = {{0, 12, nullptr}, {1, 13, nullptr}, {2, 14, nullptr}, {3, 15, nullptr},
                  {4, 22, "ConditionTabsFirst"}, {5, 16, "QueryTabChange"}, {7, 19, nullptr}, {8, 17, "BankPageReset"}};
  for (const Switch &s : switches) {
    SCOPED_TRACE(s.entry);
    ui_.Clear();
    desk_.ShowTradingPage(s.entry);
    EXPECT_EQ(desk_.pageState, s.state);
    EXPECT_EQ(ui_.Calls("Layout"), std::vector<std::string>{"Layout " + std::to_string(s.state)});
    if (s.call) EXPECT_EQ(ui_.Calls(s.call).size(), 1u);
  }
}

TEST_F(TradingDeskTest, PasswordChangeRefusalsAndTheCall) {
  LogInToTradingPage();
  // The fields are the kind of password, the current one, the new one and its repetition. Each
  // refused row passes the checks of the rows before it, so the order of the rows is the order of
  // the checks.
  struct Case {
    TPasswordPageModel typed;
    const char *text;  // null: the call is made
  } cases[] = {
      {{-1, "1", "2", "2"}, "请选择要修改的密码的类型。  "},
      {{0, "", "2", "2"}, "请输入当前密码。  "},
      {{0, "1", "", ""}, "请输入新密码。  "},
      {{0, "1", "2", "3"}, "两次输入的新密码不一致，请重新输入。  "},
      {{1, "111111", "222222", "222222"}, nullptr},
  };
  // Makes the recorder hand typedPassword to the desk as the content of the page's edits.
  ui_.hasTypedPassword = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "call");
    boxes_.Clear();
    Fake.calls.clear();
    ui_.Clear();
    ui_.typedPassword = c.typed;
    desk_.XPButton25Click();
    EXPECT_EQ(ui_.Calls("FocusCurrentPassword").size(), 1u);
    if (c.text) {
      ASSERT_EQ(boxes_.Count(), 1u);
      EXPECT_EQ(boxes_.Calls()[0].text, c.text);
      EXPECT_EQ(boxes_.Calls()[0].caption, "错误");
      EXPECT_TRUE(Fake.calls.empty());
    } else {
      EXPECT_EQ(boxes_.Count(), 0u);
      EXPECT_EQ(Fake.calls, std::vector<std::string>{"ChangePassword 1 111111 222222"});
      // Nothing around the two bars means that the three edits were emptied after the successful
      // call.
      EXPECT_EQ(ui_.Calls("PasswordPageChanged"), std::vector<std::string>{"PasswordPageChanged ||"});
    }
  }
  // The repetition that differs empties both new-password edits.
  ui_.typedPassword = {0, "1", "2", "3"};
  desk_.XPButton25Click();
  // The current password stays, so the user has to retype only the new one.
  EXPECT_EQ(ui_.typedPassword.current, "1");
  EXPECT_EQ(ui_.typedPassword.fresh, "");
  // A refusing plug-in and a switched-off change.
  Fake.changeResult = 17;
  ui_.typedPassword = {0, "1", "2", "2"};
  boxes_.Clear();
  desk_.XPButton25Click();
  EXPECT_EQ(boxes_.Calls()[0].text, "修改密码失败 (17) 。  ");
  // Written after the login and without a new set-up, so the switch is read at the click. The
  // result is still 17 but is missing from the text, because the plug-in was not asked.
  box_.WriteText("cfg/Consign.ini", "[UI]\nChangeP=0\n");
  boxes_.Clear();
  desk_.XPButton25Click();
  EXPECT_EQ(boxes_.Calls()[0].text, "修改密码失败。  ");
}

TEST_F(TradingDeskTest, FloatAndDockThroughTheAccountFile) {
  LogInToTradingPage();
  ui_.bounds = RECT{0, 468, 1024, 768};
  // Written after the login, so the position has to be read when the window is floated and not
  // before.
  box_.WriteText("user/880001/Consign.ini", "[UI]\nFloatPos=100,120,500,300\n");
  data_.options.QuickDeal = true;
  desk_.OnTradeFloatClick(true);
  EXPECT_TRUE(data_.options.FloatUI);
  EXPECT_EQ(AccountIni("Script", "FloatUI"), "1");
  EXPECT_EQ(AccountIni("UI", "WndHeight"), "300");
  EXPECT_EQ(ui_.Calls("Float"), std::vector<std::string>{"Float 100,120,500,300"});
  EXPECT_EQ(ui_.Calls("ShowQuickDeal").back(), "ShowQuickDeal 1");

  ui_.bounds = RECT{50, 60, 450, 360};  // moved and sized while floating
  // The same call works as a switch: the first floats the window, this one docks it.
  desk_.OnTradeFloatClick(true);
  EXPECT_FALSE(data_.options.FloatUI);
  EXPECT_EQ(AccountIni("Script", "FloatUI"), "0");
  // The stored form is left, top, width and height, not the four edges: 450 - 50 = 400 and 360 -
  // 60 = 300.
  EXPECT_EQ(AccountIni("UI", "FloatPos"), "50,60,400,300");
  EXPECT_EQ(ui_.Calls("Dock"), std::vector<std::string>{"Dock 300"});
  EXPECT_EQ(ui_.Calls("ShowQuickDeal").back(), "ShowQuickDeal 0");

  // A broken stored rectangle opens centred.
  box_.WriteText("user/880001/Consign.ini", "[UI]\nFloatPos=99999999999,1,2,3\n");
  ui_.Clear();
  desk_.OnTradeFloatClick(true);
  // 99999999999 does not fit in 32 bits, so the stored position is dropped as a whole. The default
  // of 800 by 269 is centred in 1024 by 768: (1024 - 800) / 2 = 112 and (768 - 269) / 2 = 249,
  // rounded down.
  EXPECT_EQ(ui_.Calls("Float"), std::vector<std::string>{"Float 112,249,800,269"});
}

TEST_F(TradingDeskTest, SetUpAfterTheLoginStartsTheListsEmpty) {
  desk_.SetupTradingPanel(0);
  box_.WriteText("user/880001/Consign.ini", "[UI]\nOrderTag=1\nHideTradePanel=1\n");
  // Stands for an order left over from an earlier session, which the set-up has to remove.
  data_.orders.Add(CKivoOrderField{});
  struct Case {
    int layout;
    const char *filter;
    int tag;
  } cases[] = {{2, "OrderFilter 可撤 全部隐藏", 10}, {0, "OrderFilter 全部", 1}};
  for (const Case &c : cases) {
    ui_.Clear();
    data_.options.Layout = c.layout;
    desk_.SetupTradingPanel(1);
    EXPECT_EQ(ui_.Calls("OrderFilter"), std::vector<std::string>{c.filter});
    EXPECT_EQ(desk_.orderTag, c.tag);
    EXPECT_EQ(data_.orders.GetCount(), 0);
    EXPECT_EQ(desk_.hideTag, 1);
    // No login page is filled in here: 880001 is the investor that the fake plug-in reports.
    EXPECT_STREQ(data_.Account(), "880001");
  }
}

// A close of the desk holds its lots from its call until its order is in
// the order array; an order list asked after its answer that lacks it ends
// it (the broker holds nothing for it); a call that failed holds nothing.
TEST_F(TradingDeskTest, ACloseCallHoldsItsLotsUntilItsOrderIsBookedOrAListLacksIt) {
  char code[] = "cu2402";
  const int32_t listed = data_.BeginCloseCall(code, '1', '1', 4);
  const int32_t failed = data_.BeginCloseCall(code, '1', '1', 2);
  // 4 + 2 lots: a call counts from its beginning, before its result is known.
  EXPECT_EQ(data_.ClosingUnbooked("cu2402", '1', '1'), 6);
  // Closes in the other direction are counted apart, so none of the six lots appear here.
  EXPECT_EQ(data_.ClosingUnbooked("cu2402", '0', '1'), 0);
  // Without an order number the call has failed, and its two lots are free at once.
  data_.EndCloseCall(failed, nullptr);
  // Puts the answer 10 ms after the call, which leaves room for a list asked between the two.
  clock_.Advance(10);
  data_.EndCloseCall(listed, "1001");
  EXPECT_EQ(data_.ClosingUnbooked("cu2402", '1', '1'), 4);
  // A list asked before the answer says nothing of it.
  data_.orderListHeldTick = GetTickCount() - 5;
  EXPECT_EQ(data_.ClosingUnbooked("cu2402", '1', '1'), 4);
  clock_.Advance(10);
  data_.orderListHeldTick = GetTickCount();
  // This list was asked 10 ms after the answer and order 1001 is not in the order array, so the
  // four lots are released.
  EXPECT_EQ(data_.ClosingUnbooked("cu2402", '1', '1'), 0);
}

}  // namespace
}  // namespace trading_test
