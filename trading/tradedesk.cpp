/*
 * Runs a trading session from the login page through the confirmation pages to the trading pages,
 * and handles locking, docking and closing. SetupMode0 prepares the login page, LogIn asks the
 * trade plugin to connect, XPButton19Click moves on through the confirmation pages, and SetupMode1
 * loads the account's options. pageState holds the current page, and the screen follows it when
 * Layout is called. While locked, login serves as the lock's page, and a login running behind it
 * keeps its own page in behindLock_. Closing tears the session down, and set-up must follow it
 * before the next login.
 */
#include "trading/tradedesk.h"

#include "trading/optiondlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/efile.h"
#include "core/netutil.h"
#include "market/merger.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "trading/deskdata.h"
#include "trading/pluginapi.h"
#include "trading/positions.h"
#include "trading/tradelayout.h"
#include "trading/tradelog.h"

namespace {

// A COLORREF keeps red in its lowest byte and blue in its third, the reverse of the usual RGB
// notation.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

std::string ReadText(const char *section, const char *key, const char *fallback, const char *file, size_t max) {
  char text[512] = {};
  // One byte is added for the terminating null, and the buffer caps the result at 511 bytes: a max
  // of 255 asks for 256.
  GetPrivateProfileStringA(section, key, fallback, text, DWORD(std::min(max + 1, sizeof text)), file);
  return text;
}

void WriteNumber(const char *section, const char *key, long value, const char *file) {
  char text[24];
  snprintf(text, sizeof text, "%li", value);
  WritePrivateProfileStringA(section, key, text, file);
}

// A text cut to at most n bytes on a character boundary.
std::string Cut(const std::string &text, size_t n) {
  char out[128];
  // The buffer limits the result to 127 bytes, whatever n is; the callers here ask for 63 or
  // fewer.
  strncopy(out, text.c_str(), std::min(n, sizeof out - 1));
  return out;
}

bool Readable(const char *path) {
  const int32_t file = FileOpen(path, "rb");
  // Zero counts as a failed open as well as a negative handle.
  if (file <= 0) return false;
  FileClose(file);
  return true;
}

int LocalDate() {
  SYSTEMTIME now;
  GetProgramTime(&now);
  return now.wYear * 10000 + now.wMonth * 100 + now.wDay;
}

// Expects a failed result: zero would fall to the unknown error text, so LogIn calls this only
// after it has dealt with success.
const char *LoginFailureText(int result) {
  switch (result) {
    case 0x7FFFFFFA: return "登录失败，文件 KSInterB2C.dll 丢失或不正确。";
    case 0x7FFFFFFB: return "登录失败，交易初始化失败。";
    case 0x7FFFFFFC: return "登录失败。";
    case 0x7FFFFFFD: return "登录失败，内部错误。";
    case 0x7FFFFFFE: return "登录失败。内存不足，交易无法初始化。";
    default: return "登录失败，未知错误。";
  }
}

}  // namespace

std::string UserConsign() { return std::string(UserDataPath) + "Consign.ini"; }

TTradingDesk::TTradingDesk(TTradeDesk &data, TDeskHost &host, TDeskUi &ui) : data_(data), host_(host), ui_(&ui) {
  // What the desk tells by itself comes after the unlock, not over the
  // lock's page.
  data_.keptForUnlock = [this](const char *text) {
    // False leaves the text with the caller, which has to show it itself; true means it is kept
    // until the unlock.
    if (!locked) return false;
    KeepForUnlock(text);
    return true;
  };
}

// The hook captures this desk, so it must not stay in the data object, which is only held by
// reference and outlives the desk.
TTradingDesk::~TTradingDesk() { data_.keptForUnlock = nullptr; }

// Each trading account has its own folder: account 12345 gives 12345\Consign.ini under
// UserDataPath, while UserConsign is the file shared by all accounts of this user.
std::string TTradingDesk::AccountConsign(const char *account) const {
  return std::string(UserDataPath) + account + "\\Consign.ini";
}

// Gives an empty string when the plugin lacks the function. The result names the ini section for
// server and account, so reading and writing must both get it from here.
std::string TTradingDesk::ShortName() {
  char name[64] = {};
  if (TradePlugin.GetShortNameOfTradeSystem) TradePlugin.GetShortNameOfTradeSystem(name);
  return name;
}

void TTradingDesk::ShowPage(int state) {
  // Layout takes no page argument, so the state has to be set before the call.
  pageState = state;
  ui_->Layout();
}

// Changes the model only; the caller must call LoginPageChanged for the new line to be drawn.
void TTradingDesk::SetMessage(const char *text, COLORREF colour, int size) {
  TLoginPageModel &page = ChainPage();
  page.message = text;
  page.messageColour = colour;
  page.messageSize = size;
}

void TTradingDesk::EnableLoginControls(bool enabled) {
  TLoginPageModel &page = ChainPage();
  page.serversEnabled = page.radiosEnabled = enabled;
  page.accountEnabled = page.passwordEnabled = page.codeEnabled = enabled;
  page.securityEnabled = page.saveAccountEnabled = page.loginEnabled = enabled;
}

// ---- set-up ----

void TTradingDesk::SetupTradingPanel(int mode) {
  // Mode 0 prepares the login page and mode 1 the account's data; other values do nothing.
  if (mode == 0) SetupMode0();
  else if (mode == 1) SetupMode1();
}

void TTradingDesk::SetupMode0() {
  data_.owner = host_.Window();
  // A bind function, when set, replaces both library loads. Without one the logger is bound first,
  // and the plugin is not loaded if that fails.
  const bool bound = bind ? bind() : BindLoggerLibrary(loggerName) && LoadTradePlugin(host_.Window(), pluginName);
  // On failure the old page and lists stay as they are, since nothing but the owner window has
  // been set yet.
  if (!bound) return;

  connectionState = 0;
  ui_->RepaintFrame();
  // The setting is in seconds and the field in milliseconds: the default of 10 becomes 10000.
  queryInterval = int32_t(GetPrivateProfileIntA("UI", "QueryInterval", 10, kSharedConsign)) * 1000;

  // A value of 1 removes the second security item, and 2 makes that item the default further down;
  // other values leave both items with the first as default.
  const int noSk = int(GetPrivateProfileIntA("UI", "NoSK", 0, kSharedConsign));
  login.securityItems = {"验证码", "动态密码"};
  if (noSk == 1) login.securityItems.pop_back();

  data_.tasks.RemoveAll();
  passwordPage.kind = 0;

  login.servers.clear();
  login.serversEnabled = login.radiosEnabled = true;
  const int count = TradePlugin.GetServerCount ? TradePlugin.GetServerCount() : 0;
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    TradePlugin.GetServerName(i, name, sizeof name);
    // The first empty name ends the list, even if the count promised more, so list positions stay
    // equal to the plugin's server numbers.
    if (!name[0]) break;
    login.servers.push_back(name);
  }
  const std::string shortName = ShortName();
  const std::string user = UserConsign();
  const int server = int(GetPrivateProfileIntA(shortName.c_str(), "server", 0, user.c_str()));
  // The stored number may no longer fit the list: 5 with three servers becomes 0. With no server
  // at all the next line sets -1, which LogIn and Unlock refuse.
  login.serverIndex = server < 0 || server >= int(login.servers.size()) ? 0 : server;
  if (login.servers.empty()) login.serverIndex = -1;

  login.account.clear();
  login.password.clear();
  login.code.clear();
  EnableLoginControls(true);
  login.securityShown = true;
  login.loginCaption = "登录";
  // The lock is lifted here for every caller; CloseBehindLock, which also runs this set-up, sets
  // it again afterwards.
  locked = false;
  reloginBehindLock_ = false;
  pageAfterLock_ = kPageTrading;
  XPRadioButtonUI1Click();

  const std::string ad = ReadText("UserInfo", "TradeAD", "", "..\\cfg\\usersetting.ini", 255);
  if (!ad.empty()) login.disclaimer = ad;

  // The keypad: digit j goes to the k-th key still without a digit.
  random.Seed(GetTickCount());
  int remaining[10];
  for (int i = 0; i < 10; ++i) remaining[i] = i;
  for (int j = 0; j < 10; ++j) {
    // With all keys free, k = 3 puts digit 0 on key 3 and closes the gap, so k = 3 in the next
    // round means key 4. Each key therefore gets exactly one digit.
    const int k = random.Next() % (10 - j);
    login.keypad[remaining[k]] = std::string(1, char('0' + j));
    for (int i = k; i < 9 - j; ++i) remaining[i] = remaining[i + 1];
  }
  PanelVerifyClick();

  const int secType = int(GetPrivateProfileIntA("UI", "SecType", noSk == 2 ? 1 : 0, user.c_str()));
  // A stored 1 is out of range once the second item has been removed, and then falls back to 0.
  login.securityIndex = secType < 0 || secType >= int(login.securityItems.size()) ? 0 : secType;
  XPComboBoxSecurityTypeChange();

  login.saveAccount = GetPrivateProfileIntA(shortName.c_str(), "SaveAccount", 1, user.c_str()) != 0;
  if (login.saveAccount) login.account = ReadText(shortName.c_str(), "Account", "", user.c_str(), 255);

  // Stored 0 keyboard, 1 normal, 2 quick order, 3 arbitrage.
  const int simpleUi = int(GetPrivateProfileIntA("Script", "SimpleUI", 1, kSharedConsign));
  // The radio order differs from the stored numbers: stored 0 selects radio 1, 2 and 3 select
  // themselves, and the rest, including 1, select radio 0.
  login.layoutRadio = simpleUi == 0 ? 1 : simpleUi == 2 ? 2 : simpleUi == 3 ? 3 : 0;

  char systemName[256] = {};
  if (TradePlugin.GetNameOfTradeSystem) TradePlugin.GetNameOfTradeSystem(systemName);
  char note[400];
  snprintf(note, sizeof note, "请使用%s网上交易软件的银期转帐功能。", systemName);
  login.bankNote = note;
  // The plugin's function pointer decides whether this is offered, so a plugin without the query
  // does not show it.
  login.cfmmcShown = TradePlugin.QueryCFMMC != nullptr;
  ui_->LoginPageChanged();
  ui_->BankPageReset();

  // The page is set before the close because OnTradeCloseClick decides by pageState whether to
  // ask. The sender None keeps it from calling this set-up again, which would never end.
  pageState = kPageLogin;
  OnTradeCloseClick(TCloseSender::None);
}

void TTradingDesk::SetupMode1() {
  char id[64] = {};
  if (TradePlugin.GetInvestor) TradePlugin.GetInvestor(nullptr, id, nullptr);
  // The account must be known first: the path of the options file below is built from it.
  data_.SetAccount(id);
  const std::string file = AccountConsign(data_.Account());
  const int shortNameResult = TradePlugin.GetShortNameOfTradeSystem ? TradePlugin.GetShortNameOfTradeSystem(nullptr) : 1;
  LoadTradingOptions(data_.options, file.c_str(), kSharedConsign, shortNameResult);
  hideTag = data_.options.HideTradePanel;
  // Contracts, orders, trades and positions are all emptied, so that none of an earlier session
  // mixes with what the new one brings.
  data_.FreeContracts();
  ui_->ClearContractCombos();
  data_.orders.RemoveAll();
  data_.trades.RemoveAll();
  DropPositions(data_);
  if (data_.options.Layout == kLayoutQuick) {
    orderTag = 10;
    ui_->OrderFilter(true, false);
  } else {
    // The number packs two switches as decimal digits: 10 means tens on and units off.
    // ShowTradingPage uses the tens digit for entry 0 and the units digit for entry 1.
    orderTag = int(GetPrivateProfileIntA("UI", "OrderTag", 10, file.c_str()));
    ui_->OrderFilter(orderTag / 10 == 1, true);
  }
  ui_->TextButtons("确认", "退出");
  ui_->ClearViewer();
  ui_->ResetTradingPanels();
}

// ---- the login page ----

void TTradingDesk::PanelVerifyClick() {
  random.Seed(uint32_t(platform::UnixTimeNow()));
  for (int i = 0; i < 4; ++i) login.verifyCode[i] = char('0' + random.Next() % 10);
  // LogIn compares the typed code with this array as a C string, so the terminator is needed.
  login.verifyCode[4] = '\0';
  for (int i = 0; i < 4; ++i) {
    login.verifyAngles[i] = random.Next() % 300;
    login.verifyColours[i] = COLORREF(random.Next() % 0x808080);
  }
  ui_->VerifyCodeChanged();
}

// The drawn code belongs to item 0 only; with item 1 LogIn asks for a dynamic password instead.
void TTradingDesk::XPComboBoxSecurityTypeChange() { login.verifyShown = login.securityIndex == 0; }

void TTradingDesk::XPRadioButtonUI1Click() { SetMessage("电信、联通用户请分别登录电信、联通站点。", kBlue, 9); }

void TTradingDesk::ImageSoftKeyClick() {
  login.keypadShown = true;
  ui_->LoginPageChanged();
}

void TTradingDesk::XPButton7Click(const char *caption) {
  // The page is read first, so that a key press adds to what was typed by keyboard and does not
  // overwrite it with the older model.
  ui_->ReadLoginPage(login);
  if (!login.passwordEnabled) return;
  std::string text = Cut(login.password, 63);
  while (caption && *caption == ' ') ++caption;
  // A digit is appended up to 63 bytes; a null, empty or other caption works as the delete key.
  // "12" with key 3 becomes "123", and the delete key then returns it to "12".
  if (caption && *caption >= '0' && *caption <= '9') {
    if (text.size() < 63) text += *caption;
  } else if (!text.empty()) {
    text.pop_back();
  }
  login.password = text;
  ui_->LoginPageChanged();
}

void TTradingDesk::XPButton5Click() {
  if (loginRunning) return;  // a second login while the first one runs
  ui_->ReadLoginPage(login);
  // One button serves both purposes. A login that fails at once also ends automatic relogin, so
  // later steps treat the trader as present.
  if (locked)
    Unlock();
  else if (!LogIn(login))
    autoRelogin = 0;
  ui_->LoginPageChanged();
}

void TTradingDesk::Unlock() {
  // The lock's page says its own line, whatever a login behind it says.
  const auto say = [this](const char *text, COLORREF colour, int size) {
    login.message = text;
    login.messageColour = colour;
    login.messageSize = size;
  };
  if (login.serverIndex < 0 || login.serverIndex >= int(login.servers.size())) return say("请先选择交易服务器。", kRed, 11);
  // Cut to 47 bytes just as LogIn cuts it, or a longer password would never equal the kept one.
  const std::string password = Cut(login.password, 47);
  if (Cut(login.account, 31).empty() || password.empty()) return say("登录失败。请填写用户号及交易密码。", kRed, 11);
  if (password != keptPassword) return say("交易密码错误。", kRed, 11);
  locked = false;
  // The flag is taken and cleared together, so a later lock starts without an old task page
  // waiting.
  const bool tasks = std::exchange(tasksBehindLock_, false);
  if (reloginBehindLock_ || pageAfterLock_ == kPageLogin) {
    // A login by itself behind the lock still runs, or failed: its page
    // shows as it stands, as it would have after a trading page.
    reloginBehindLock_ = false;
    pageAfterLock_ = kPageTrading;
    // The lock's page is replaced by the login page that was kept behind it, along with its
    // message and the state of its controls.
    login = behindLock_;
    ui_->LoginPageChanged();
    ui_->Layout();
    if (pageState == kPageLogin && login.passwordEnabled) ui_->FocusPasswordEdit();
  } else {
    say("", kBlue, 9);
    ui_->LoginPageChanged();
    // Where the session stands: a trading page, or the check list a login
    // by itself left for the trader. The task page that came up behind the
    // lock shows over a trading page as it would have in front of the
    // trader; its 确定 gives back that page, or a doubt's list.
    const int page = std::exchange(pageAfterLock_, kPageTrading);
    if (tasks && page >= kPageTrading) {
      // windowTag records where to go when the task page is confirmed; XPButton19Click reads it
      // there.
      windowTag = doubtUndecided && doubtUndecided() ? int(kPageTradingCheckList) : page;
      ShowPage(kPageTasks);
    } else {
      ShowPage(page);
    }
    if (pageState == kPageCheckList || pageState == kPageTasks) ui_->FocusShownPage();
  }
  if (!lockNote_.empty()) {
    // The note is taken out before the box opens, because the box runs its own message loop and a
    // note added meanwhile must not be lost.
    const std::string note = std::exchange(lockNote_, std::string());
    MessageBoxA(host_.Window(), note.c_str(), "提示", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  }
  // This comes last, after the page and the note are settled, and not over the task page, whose
  // own confirmation makes the same call.
  if (pageState >= kPageTrading && pageState != kPageTasks && showUndecidedDoubt) showUndecidedDoubt();
}

void TTradingDesk::TasksBehindLock() {
  // One request per lock is enough, and a session standing at its check list gets none.
  if (!locked || tasksBehindLock_ || SessionPage() == kPageCheckList) return;
  tasksBehindLock_ = true;
  ui_->LoginPageChanged();
}

// True means only that the plugin accepted the request; the outcome arrives later as
// WM_TRADE_NOTIFY messages. The page is the visible login or, for a relogin behind the lock,
// behindLock_.
bool TTradingDesk::LogIn(TLoginPageModel &page) {
  SetMessage("", kRed, 11);
  if (page.serverIndex < 0 || page.serverIndex >= int(page.servers.size())) {
    SetMessage("请先选择交易服务器。", kRed, 11);
    return false;
  }
  const std::string account = Cut(page.account, 31), password = Cut(page.password, 47);
  const std::string code = Cut(page.code, 15);
  const auto refuse = [this](const char *text) {
    SetMessage(text, kRed, 11);
    return false;
  };
  if (account.empty() || password.empty()) return refuse("登录失败。请填写用户号及交易密码。");
  // Kept for Unlock to compare with. It is set before the remaining checks, so it changes even
  // when this login is refused; ReloginBehindLock puts the older one back for that reason.
  keptPassword = password;
  const bool dynamic = page.securityIndex == 1;
  if (!dynamic && code != page.verifyCode) {
    SetMessage("请填入正确的验证码。", kRed, 11);
    // A wrong code is replaced by a new drawing, so the next try needs the new digits.
    PanelVerifyClick();
    return false;
  }
  if (dynamic && code.empty()) return refuse("请填入正确的动态密码。");
  if (page.layoutRadio == kLayoutQuick && !(UserRights[kFeatureOrderByte] & kRightQuickOrderLayout))
    return refuse("登录失败，您没有使用“快单手”的权限。");
  if (page.layoutRadio == kLayoutArbitrage && !(UserRights[kFeatureOrderByte] & kRightArbitrageLayout))
    return refuse("登录失败，您没有使用“套利”的权限。");
  if (!TradePlugin.TradeInitialize) return refuse("登录失败，请重新安装本软件。");
  // The account goes in before the log is opened, because OpenTradeLog works from the same data
  // object.
  data_.SetAccount(account.c_str());
  data_.owner = host_.Window();
  if (!OpenTradeLog(data_, LocalDate())) return false;

  // The controls stay disabled after a successful request and are enabled again only on failure or
  // by a new set-up.
  EnableLoginControls(false);
  ui_->LoginPageChanged();
  const std::string shortName = ShortName();
  const std::string user = UserConsign();
  // The choices are stored before the plugin is asked, so they survive a failed login. Without
  // saving, the stored account is overwritten with an empty text.
  WritePrivateProfileStringA(shortName.c_str(), "SaveAccount", page.saveAccount ? "1" : "0", user.c_str());
  WritePrivateProfileStringA(shortName.c_str(), "Account", page.saveAccount ? account.c_str() : "", user.c_str());
  WriteNumber(shortName.c_str(), "server", page.serverIndex, user.c_str());
  WriteNumber("UI", "SecType", page.securityIndex, user.c_str());

  // The plugin takes writable char pointers, so it gets copies. The drawn code is checked only
  // here and not passed on; just a dynamic password fills c.
  std::string a = account, p = password, c = dynamic ? code : std::string(), settings = user;
  // Set only around this call: XPButton5Click tests it and ignores a click that arrives while the
  // plugin is still inside.
  loginRunning = true;
  const int result = TradePlugin.TradeInitialize(host_.Window(), WM_TRADE_NOTIFY, page.serverIndex, a.data(), p.data(),
                                                 c.data(), settings.data());
  loginRunning = false;
  if (result == 0) {
    SetMessage("正在连接服务器...", kBlue, 9);
    // Radio 0 stands for the normal layout; 1 to 3 are layout numbers already.
    const int layout = page.layoutRadio >= 1 && page.layoutRadio <= 3 ? page.layoutRadio : kLayoutNormal;
    data_.options.Layout = layout;
    data_.options.KeyboardLayout = layout == kLayoutKeyboard;
    WriteSimpleUI(layout, kSharedConsign);
    return true;
  }
  SetMessage(LoginFailureText(result), kRed, 11);
  EnableLoginControls(true);
  ChainPage().securityShown = true;
  ui_->LoginPageChanged();
  ui_->FocusPasswordEdit();
  return false;
}

void TTradingDesk::CloseBehindLock() {
  // Cleared first, so that nothing called below takes the old automatic login as still running.
  reloginBehindLock_ = false;
  // What the trader typed into the lock's password field stays there.
  ui_->ReadLoginPage(login);
  // Closing and set-up overwrite the login page and clear the note, so page, note and password are
  // put aside here and restored below.
  const TLoginPageModel lockPage = login;
  const std::string note = lockNote_;
  const std::string password = keptPassword;
  // Tells OnTradeCloseClick to leave a floating window floating, since only the session behind the
  // lock is being replaced.
  closingBehindLock_ = true;
  OnTradeCloseClick(TCloseSender::None);
  SetupTradingPanel(0);
  closingBehindLock_ = false;
  // The login page that set-up has just filled moves behind the lock, and the lock's page comes
  // back to the front in the same step.
  behindLock_ = std::exchange(login, lockPage);
  lockNote_ = note;
  keptPassword = password;
  // Set-up has cleared the lock, so it must be set again before the page is redrawn.
  locked = true;
  ui_->LoginPageChanged();
}

void TTradingDesk::ReloginBehindLock(const char *account, const char *password) {
  CloseBehindLock();
  behindLock_.account = account;
  behindLock_.password = password;
  // The drawn code is typed for the user: a login by itself has no one to read it.
  behindLock_.code = behindLock_.verifyCode;
  // Both flags are set only after CloseBehindLock, which clears them on its way.
  reloginBehindLock_ = true;
  autoRelogin = 1;
  // The lock's password stays the one the trader locked with.
  const std::string kept = keptPassword;
  const bool asked = LogIn(behindLock_);
  keptPassword = kept;
  // From here on the result comes by message: LoginChainEnded records a success, and CloseTrading
  // a failure.
  if (asked) return;
  // Failed at once: the trader finds its page and its line after the unlock.
  autoRelogin = 0;
  reloginBehindLock_ = false;
  pageAfterLock_ = kPageLogin;
}

void TTradingDesk::LoginChainEnded() {
  if (!locked || !reloginBehindLock_) return;
  reloginBehindLock_ = false;
  // The page the login reached is put away and the lock's page returns. If the chain ended at page
  // 12, Unlock later shows 12.
  pageAfterLock_ = pageState;
  pageState = kPageLogin;
  ui_->Layout();
  ui_->FocusShownPage();
}

void TTradingDesk::CloseTrading(const char *text) {
  if (locked && reloginBehindLock_) {
    // A login by itself behind the lock failed: the lock stays, and the
    // fresh login page with its line is the trader's after the unlock.
    CloseBehindLock();
    // This makes Unlock take the branch that copies behindLock_ to the front, so the failure text
    // set below becomes visible then.
    pageAfterLock_ = kPageLogin;
    behindLock_.message = text;
    behindLock_.messageColour = kRed;
    behindLock_.messageSize = 11;
    return;
  }
  OnTradeCloseClick(TCloseSender::None);
  SetupTradingPanel(0);
  // The message must follow the set-up, which writes its own hint into the same line.
  SetMessage(text, kRed, 11);
  ui_->LoginPageChanged();
}

// Handles the immediate answer to a query: zero shows the waiting text on the login page, anything
// else closes the session. The failure text must hold one %i for the result, so -1 ends up as
// "(-1)" in the line.
bool TTradingDesk::StepAsked(int result, const char *failure, const char *waiting) {
  if (result != 0) {
    char text[64];
    snprintf(text, sizeof text, failure, result);
    CloseTrading(text);
    return false;
  }
  SetMessage(waiting, kBlue, 9);
  ui_->LoginPageChanged();
  ShowPage(kPageLogin);
  return true;
}

void TTradingDesk::XPButton19Click() {
  // Each case does what follows once its page is confirmed. A step with nothing to show sets the
  // next state and calls this method again, so one click can pass several pages.
  switch (pageState) {
    case kPageLoggedIn: {
      const char *note = "..\\cfg\\brokernote.txt";
      // An automatic relogin skips the note, because nobody is there to approve it.
      if (!autoRelogin && Readable(note)) {
        ui_->ClearViewer();
        ui_->LoadViewer(note);
        ui_->TextButtons("认可", "不认可");
        ShowPage(kPageNoteApproved);
        ui_->FocusTextConfirm();
        return;
      }
      pageState = kPageNoteApproved;
      XPButton19Click();
      return;
    }
    case kPageNoteApproved:
      ui_->TextButtons("确认", "退出");
      // A missing function or a refused query counts as no notice, and the chain goes on without
      // an error.
      if (!TradePlugin.QueryBrokerNotice || TradePlugin.QueryBrokerNotice() != 0) {
        pageState = kPageNoticeRead;
        XPButton19Click();
        return;
      }
      SetMessage("正在查询系统通知...", kBlue, 9);
      ui_->LoginPageChanged();
      ShowPage(kPageLogin);
      ui_->ClearViewer();
      return;
    case kPageNoticeRead: {
      ui_->ClearViewer();
      ui_->ViewerPlain();
      // The flags hold two 16-bit halves. 0x00000001 gives 1 and 0 and leads to the statement
      // query; 0x00010001 gives 1 and 1 and skips it.
      const int first = loginFlags & 0xFFFF, second = loginFlags >> 16 & 0xFFFF;
      if (autoRelogin || first == 0 || second != 0) {
        // Posted rather than called, so the next step runs from the window's message loop after
        // this click has returned.
        PostMessageA(host_.Window(), WM_TRADE_NOTIFY, 5, 0);
        return;
      }
      char date[2] = "";
      const int r = TradePlugin.QuerySettlementInfo ? TradePlugin.QuerySettlementInfo(date, 1, 1) : -1;
      if (StepAsked(r, "查询结算单失败 (%i) ", "正在查询结算单...")) ui_->ClearViewer();
      return;
    }
    case kPageStatement: {
      ui_->ClearViewer();
      ui_->ViewerFontSize(11);
      // A plugin without the function gives -1, which StepAsked treats like any other failure and
      // closes the session.
      const int r = TradePlugin.SettlementInfoConfirm ? TradePlugin.SettlementInfoConfirm() : -1;
      StepAsked(r, "确认结算单失败 (%i) ", "确认结算单...");
      return;
    }
    case kPageTasks:
      if (data_.tasks.GetCount() > 0) {
        if (MessageBoxA(host_.Window(), "中止所有的任务吗？  ", "确认", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) !=
            IDYES)
          return;
        // The callback runs before the list is emptied, while the tasks can still be looked up.
        if (abortingTasks) abortingTasks();
        data_.tasks.RemoveAll();
        WriteTradeLog(data_, TLOG_TASK, "0||1|用户中止了所有任务");
      }
      ui_->ClearViewer();
      ui_->TextButtons("确认", "退出");
      // The lock may have come while the question was open; its page then has to stay.
      if (locked) return;
      // A run that started over the list brought up for a doubt gives it
      // back, as one that comes up meanwhile takes the page at once.
      pageState = windowTag == 12 || windowTag == 15 || windowTag == kPageTradingCheckList ? windowTag : kPageTrading;
      // Only 12, 15 and the doubt's list are taken from the tag above, other values lead to
      // kPageTrading. Clearing it makes it count for one return only.
      windowTag = 0;
      ui_->Layout();
      if (showUndecidedDoubt) showUndecidedDoubt();
      return;
    default: return;
  }
}

// ---- window commands ----

void TTradingDesk::DockWindow() {
  const std::string file = AccountConsign(data_.Account());
  // The floating bounds are stored before docking changes them. A panel from 100,80 to 900,480 is
  // written as "100,80,800,400": position, then width and height.
  const RECT r = ui_->PanelBounds();
  char pos[64];
  snprintf(pos, sizeof pos, "%i,%i,%i,%i", int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
  WritePrivateProfileStringA("UI", "FloatPos", pos, file.c_str());
  char height[32] = {};
  GetPrivateProfileStringA("UI", "WndHeight", "", height, sizeof height, file.c_str());
  ui_->Dock(ParseWndHeight(height, splitterMin));
  ui_->Layout();
}

void TTradingDesk::OnTradeFloatClick(bool sender) {
  TradingOptions &o = data_.options;
  const std::string file = AccountConsign(data_.Account());
  // The option decides the direction: when set, the panel is docked, otherwise it is floated. With
  // sender false, docking leaves the option as it is, which ApplyOptionEffects has to allow for.
  if (o.FloatUI) {
    ui_->ShowQuickDeal(false);
    if (sender) {
      o.FloatUI = false;
      WritePrivateProfileStringA("Script", "FloatUI", "0", file.c_str());
    }
    if (ui_->Docked()) return;
    DockWindow();
    return;
  }
  o.FloatUI = true;
  WritePrivateProfileStringA("Script", "FloatUI", "1", file.c_str());
  if (!ui_->Docked()) return;
  const RECT bounds = ui_->PanelBounds();
  // Measured while still docked, and never stored below splitterMin, so a squeezed panel opens at
  // a usable height next time.
  const long height = std::max<long>(bounds.bottom - bounds.top, splitterMin);
  WriteNumber("UI", "WndHeight", height, file.c_str());
  WriteNumber("UI", "WndHeight", height, UserConsign().c_str());
  char text[128] = {};
  GetPrivateProfileStringA("UI", "FloatPos", "0,0,0,0", text, sizeof text, file.c_str());
  RECT stored;
  ParseFloatPos(text, &stored);
  const SIZE main = ui_->MainClientSize();
  // The stored position may come from another screen or be the zero default, so it is adjusted to
  // the main window's size before use.
  ui_->Float(SaneFloatRect(stored, main.cx, main.cy, splitterMin));
  ui_->Layout();
  if (o.QuickDeal) ui_->ShowQuickDeal(true);
}

void TTradingDesk::OnTradeHideClick() { host_.ToggleTradingWindow(); }

void TTradingDesk::OnTradeLockClick() {
  // Set first, so that whatever the following calls trigger already finds the desk locked.
  locked = true;
  // A menu or a drop-down list open when the lock comes closes: the keys
  // typed now are the password, and a menu's would run its items.
  EndMenu();
  if (const HWND captured = GetCapture()) SendMessageA(captured, WM_CANCELMODE, 0, 0);
  // No dialog holds a position's stops or a condition order back behind
  // the lock: they run while the trader is away.
  if (endPausesForLock) lockNote_ += endPausesForLock();
  SetMessage("交易已锁定，请输入交易密码解锁。", kRed, 11);
  login.loginCaption = "解锁";
  // A successful login leaves these controls disabled, so without this the trader could not type
  // the password or press the button.
  login.loginEnabled = true;
  login.passwordEnabled = true;
  login.password.clear();
  login.securityShown = false;
  ui_->LoginPageChanged();
  ShowPage(kPageLogin);
  // The keys typed now are the password: the page takes them wherever they
  // were (in a page the lock hid, or in a chart).
  if (ui_->PanelVisible()) ui_->FocusShownPage();
}

void TTradingDesk::OnTradeCloseClick(TCloseSender sender) {
  // The question is asked only for pages above 10 and not during an automatic relogin, which
  // nobody could answer.
  if (!autoRelogin && pageState > 10 &&
      MessageBoxA(host_.Window(), CloseQuestion("关闭交易系统？  ", "关闭").c_str(), "确认",
                  MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES) {
    // A doubt's list had the keyboard on its own page, not the button
    // that asked: it goes back there, where Enter does not ask again.
    if (pageState == kPageTradingCheckList)
      ui_->FocusShownPage();
    else
      ui_->RefocusOrderArea();
    return;
  }
  // The callback comes before anything is torn down, so it still finds the conditions and the
  // session in place.
  if (closing) closing();
  lockNote_.clear();
  tasksBehindLock_ = false;
  host_.SetTitle("kivo");
  automationArmed = false;
  autoRelogin = 0;
  data_.conditions.RemoveAll();
  // The account is read before TradeFinalize ends the session, because HideTradingWindow needs it
  // further down. At most 16 characters are kept, plus the terminator.
  char id[17] = {};
  if (TradingBound()) {
    char buffer[64] = {};
    TradePlugin.GetInvestor(nullptr, buffer, nullptr);
    strncopy(id, buffer, 16);
    TradePlugin.TradeFinalize();
  }
  data_.FreeContracts();
  ui_->ClearContractCombos();
  CloseTradeLog(data_);
  ui_->ShowQuickDeal(false);
  if (!ui_->Docked() && !closingBehindLock_) DockWindow();
  ShowPage(kPageLogin);
  // None marks the desk's own calls, which do the set-up themselves or are part of it. Other
  // senders also hide the window and get a new login page here.
  if (sender != TCloseSender::None) {
    host_.HideTradingWindow(id);
    SetupTradingPanel(0);
  }
  host_.PostViewsUpdate();
}

std::string TTradingDesk::CloseQuestion(const char *question, const char *verb) const {
  std::string text = question;
  // The note is also added while locked, because pageState then shows the login page although a
  // session may be running behind it.
  if ((locked || pageState >= kPageTrading) && closeNote) text += closeNote(verb);
  return text;
}

bool TTradingDesk::HoldsCheckList() const {
  // The list also counts while the task page covers it, as windowTag then still names it as the
  // page to return to.
  const bool listed =
      pageState == kPageTradingCheckList || (pageState == kPageTasks && windowTag == kPageTradingCheckList);
  return listed && doubtUndecided && doubtUndecided();
}

// True means the action was refused and the trader has been told, so the caller must stop.
bool TTradingDesk::LockRefuses() {
  if (!locked) return false;
  MessageBoxA(host_.Window(), "交易已锁定，请输入交易密码解锁后再操作。  ", "提示", MB_ICONWARNING | MB_TOPMOST);
  // The keys typed next are the password, not the clicked button's.
  if (ui_->PanelVisible()) ui_->FocusShownPage();
  return true;
}

// True lets the caller show the page. Entries 6 and 9 run a dialog instead and return false,
// matching their -1 in ShowTradingPage's table.
bool TTradingDesk::CheckTradingPageChange(int entry) {
  // Behind the lock only the password changes the page.
  if (locked) return false;
  switch (entry) {
    case 4:
      if (UserRights[kFeatureOrderByte] & kRightConditionOrders) return true;
      MessageBoxA(host_.Window(), "您没有使用条件单的权限。  ", "警告", MB_ICONWARNING | MB_TOPMOST);
      ui_->RefocusOrderArea();
      return false;
    case 9:
      host_.SetModal(true);
      ui_->RunReportDialog();
      host_.SetModal(false);
      return false;
    case 6: {
      // A copy, not a reference: the dialog works on data_.options itself, and the old values are
      // needed for the comparison below.
      const TradingOptions before = data_.options;
      host_.SetModal(true);
      const bool ok = ui_->RunOptionsDialog();
      host_.SetModal(false);
      if (ok) {
        // The idle lock may have come while the dialog was open: behind
        // it the login page stays.
        if (!locked) pageState = kPageTrading;
        ui_->OptionsConfirmed();
      }
      // Called whichever way the dialog ended; what it does depends mostly on the differences
      // between the two sets of options.
      ApplyOptionEffects(TOptionDlg::Effects{before, data_.options});
      return false;
    }
    default: return true;
  }
}

void TTradingDesk::ApplyOptionEffects(const TOptionDlg::Effects &effects) {
  LogTradeOptions(data_);
  if (effects.LayoutChanged()) {
    ui_->OrderLayoutChanged(effects.before.Layout, effects.after.Layout);
    ui_->Layout();
  }
  if (effects.KeyboardChanged() && effects.after.KeyboardLayout)
    MessageBoxA(host_.Window(),
                "您已启用“键盘下单”。当下单区域激活时，按下“1”至“6”中任一按键委托将立即发出。  ", "警告",
                MB_ICONWARNING | MB_TOPMOST);
  if (effects.before.FloatUI != effects.after.FloatUI) {
    // The float command turns the window the other way from the option's
    // state; the dialog has stored the new one already.
    data_.options.FloatUI = !effects.after.FloatUI;
    OnTradeFloatClick(false);
    // Docking with sender false leaves the option on, so the dialog's choice has to be put back.
    data_.options.FloatUI = effects.after.FloatUI;
  }
  if (effects.FloatChanged()) ui_->ShowQuickDeal(effects.QuickDealShown());
  ui_->ClearOrderStatusLine();
  ui_->RefocusOrderArea();
}

void TTradingDesk::ShowTradingPage(int entry) {
  // Page states by entry: entry 0 shows 12 and entry 7 shows 19. Entries marked -1 have no page,
  // and the range test must come before the lookup.
  static const int kStates[10] = {12, 13, 14, 15, 22, 16, -1, 19, 17, -1};
  if (locked) return;
  if (entry < 0 || entry > 9 || kStates[entry] < 0) return;
  // The quick layout filters the order list anew for entries 0 and 1, each with its own digit of
  // orderTag.
  if (entry == 0 && data_.options.Layout == kLayoutQuick) ui_->OrderFilter(orderTag / 10 == 1, false);
  if (entry == 1 && data_.options.Layout == kLayoutQuick) ui_->OrderFilter(orderTag % 10 == 1, true);
  if (entry == 4) ui_->ConditionTabsFirst();
  if (entry == 5) ui_->QueryTabChange();
  if (entry == 8) ui_->BankPageReset();
  ShowPage(kStates[entry]);
}

void TTradingDesk::XPButton25Click() {
  ui_->ReadPasswordPage(passwordPage);
  // Gives the focus back to the current password after the box, so the trader can start over at
  // once.
  auto refuse = [this](const char *text) {
    MessageBoxA(host_.Window(), text, "错误", MB_ICONERROR | MB_TOPMOST);
    ui_->RefocusOrderArea();
    ui_->FocusCurrentPassword();
  };
  if (GetPrivateProfileIntA("UI", "ChangeP", 1, kSharedConsign) == 0) return refuse("修改密码失败。  ");
  if (passwordPage.kind < 0) return refuse("请选择要修改的密码的类型。  ");
  if (passwordPage.current.empty()) return refuse("请输入当前密码。  ");
  if (passwordPage.fresh.empty()) return refuse("请输入新密码。  ");
  if (passwordPage.fresh != passwordPage.repeat) {
    // Only the two new entries are emptied; the current password stays, so it need not be typed
    // again.
    passwordPage.fresh.clear();
    passwordPage.repeat.clear();
    ui_->PasswordPageChanged(passwordPage);
    return refuse("两次输入的新密码不一致，请重新输入。  ");
  }
  // Copies are taken before the page is cleared. They are also writable, as the plugin's function
  // takes plain char pointers.
  std::string current = Cut(passwordPage.current, 63), fresh = Cut(passwordPage.fresh, 63);
  passwordPage.current.clear();
  passwordPage.fresh.clear();
  passwordPage.repeat.clear();
  ui_->PasswordPageChanged(passwordPage);
  // Zero means the plugin took the request, and no message follows here. A missing function gives
  // -1 and ends in the failure text.
  const int r = TradePlugin.ChangePassword ? TradePlugin.ChangePassword(unsigned(passwordPage.kind), current.data(),
                                                                         fresh.data())
                                           : -1;
  if (r == 0) {
    ui_->RefocusOrderArea();
    ui_->FocusCurrentPassword();
    return;
  }
  char text[64];
  snprintf(text, sizeof text, "修改密码失败 (%i) 。  ", r);
  refuse(text);
}

void TTradingDesk::XPButton48Click() {
  collapsed = !collapsed;
  ui_->Layout();
}

void TTradingDesk::RemapTradeContracts(bool fromMenu) {
  if (fromMenu) {
    CMarketMerger::Instance()->LoadDefault();
    // The merger has been reloaded by now, but without a quote client the contracts keep their
    // present stocks.
    if (!host_.HasQuoteClient()) return;
  }
  // Taken once, so every lookup in this pass uses the same minute.
  const int minute = host_.ServerMinute() + 480;
  auto rebind = [minute](const char *code, STKPTR &stock) {
    char text[9] = {};
    strncopy(text, code, 8);
    const STKPTR found = LookupContractStock(text, minute);
    // A code that is not found keeps the stock it had, so a failed lookup does not unbind a
    // contract or a position.
    if (!found.IsNone()) stock = found;
  };
  for (int32_t i = 0; i < data_.contractCount; ++i) rebind(data_.contracts[i].InstrumentID, data_.contracts[i].Stock);
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i)
    rebind(data_.positions.GetData()[i].InstrumentID, data_.positions.GetData()[i].Stock);
  for (int32_t i = 0; i < data_.conditions.GetCount(); ++i)
    rebind(data_.conditions.GetData()[i].InstrumentID, data_.conditions.GetData()[i].Stock);
  // All three are marked changed, whether or not a stock was replaced, so views that watch the
  // marks refresh.
  data_.MarkContractsChanged();
  data_.positions.MarkChanged();
  data_.conditions.MarkChanged();
}

// ---- geometry ----

void TTradingDesk::SaveWindowGeometry(const char *account) {
  // Without an account there is no folder to write to, so nothing is saved.
  if (!account || !account[0]) return;
  const std::string file = AccountConsign(account);
  const char *f = file.c_str();
  const RECT r = ui_->PanelBounds();
  // Only the form in use is stored: a floating panel leaves the docked height untouched, and a
  // docked one leaves the floating position.
  if (!ui_->Docked()) {
    char pos[64];
    snprintf(pos, sizeof pos, "%i,%i,%i,%i", int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
    WritePrivateProfileStringA("UI", "FloatPos", pos, f);
  } else {
    const long height = std::max<long>(r.bottom - r.top, splitterMin);
    WriteNumber("UI", "WndHeight", height, f);
    WriteNumber("UI", "WndHeight", height, UserConsign().c_str());
  }
  WritePrivateProfileStringA("UI", "HideTradePanel", hideTag ? "1" : "0", f);
  WriteNumber("UI", "PPercent", data_.options.PPercent, f);
  WriteNumber("UI", "PPercentWidth", data_.options.PPercentWidth, f);
  WriteNumber("UI", "OrderTag", orderTag, f);
}

void TTradingDesk::TradingIdle(DWORD now) {
  const int minutes = data_.options.AutoLockSystem;
  // Zero or less turns the idle lock off, and it applies only while a trading page is open.
  if (minutes <= 0 || locked || !OnTradingPage()) return;
  // The trader's last input anywhere in the program counts, in a box's or
  // a menu's loop too, which pass the application's hook by.
  LASTINPUTINFO last{sizeof last, 0};
  // Compares ages, not tick values, so the 32-bit counter may wrap: now 0x10 less 0xFFFFFFF0 is
  // 0x20, an age of 32 ms. The smaller age is the later input.
  if (GetLastInputInfo(&last) && now - last.dwTime < now - lastInput_) lastInput_ = last.dwTime;
  // A setting of 5 locks after 300000 ms without input.
  if (now - lastInput_ >= DWORD(minutes) * 60000u) OnTradeLockClick();
}
