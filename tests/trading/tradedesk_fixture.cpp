/*
 * Supplies the desk under test and the fake plug-in that answers it. The plug-in functions take no
 * context argument, so they share the global Fake: a test sets their results there and reads the
 * desk's requests back from its call list. The constructor resets Fake and gives the desk a bind
 * function, so the plug-in table is filled when the desk binds and not at construction. A test
 * that needs a running session calls LogInToTradingPage first and then drives desk_ itself. The
 * destructor empties the plug-in table and the rights, because these globals outlive the fixture.
 */
#include "tests/trading/tradedesk_fixture.h"

#include <cstdio>
#include <cstring>

#include "core/netutil.h"
#include "market/rights.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "trading/pluginapi.h"
#include "trading/tradelog.h"

namespace trading_test {

CContractInfo CopperContract(const char *code, STKPTR stock) {
  CContractInfo c{};
  // The copy stops one short of the array and c starts zeroed, so an overlong code is cut but
  // still ends in a null.
  strncpy(c.InstrumentID, code, sizeof c.InstrumentID - 1);
  strcpy(c.ExchangeID, "SHFE");
  c.PriceTick = 10;
  c.VolumeMultiple = 5;
  c.Stock = stock;
  return c;
}

InvestorPosition_Lite LongCopperPosition(int volume, double price, STKPTR stock) {
  InvestorPosition_Lite p{};
  strcpy(p.InstrumentID, "cu2405");
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.Attribute = 1;
  p.Volume = volume;
  p.OpenAverage = p.HoldingAverage = price;
  p.Stock = stock;
  return p;
}

OrderScript CopperStopCloseTask(double price) {
  OrderScript task{};
  strcpy(task.InstrumentID, "cu2405");
  strcpy(task.Description, "对 cu2405(买,投) 执行止损");
  task.Direction = task.OffsetFlag = task.HedgeFlag = '1';
  task.TaskKind = kTaskStop;
  task.Volume = 1;
  task.PriceKind = 2;
  task.PriceValue = price;
  return task;
}

FakeBroker Fake;

// Matching by prefix finds a call whatever its arguments are; the order of the calls is kept.
std::vector<std::string> FakeBroker::Calls(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const std::string &c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

namespace {

int Version() { return 26; }
int ShortName(char *out) {
  if (out) strcpy(out, "JSD");
  return 1;
}
char *SystemName(char *out) {
  strcpy(out, "金仕达");
  return out;
}
int ServerCount() { return int(Fake.servers.size()); }
void ServerName(int index, char *out, int size) { snprintf(out, size_t(size), "%s", Fake.servers[size_t(index)].c_str()); }
// The code is recorded in brackets so that an empty one still shows, as "[]".
int Initialize(HWND, UINT message, int server, char *account, char *password, char *code, char *settings) {
  Fake.calls.push_back("TradeInitialize " + std::to_string(message) + " " + std::to_string(server) + " " + account +
                       " " + password + " [" + code + "] " + settings);
  return Fake.initResult;
}
void Finalize() { Fake.calls.push_back("TradeFinalize"); }
void Investor(char *, char *id, char *) {
  if (id) strcpy(id, Fake.investor.c_str());
}
int Notice() {
  Fake.calls.emplace_back(std::string_view("QueryBrokerNotice"));
  return Fake.noticeResult;
}
int Settlement(char *date, unsigned number, int wait) {
  Fake.calls.push_back("QuerySettlementInfo [" + std::string(date) + "] " + std::to_string(number) + " " +
                       std::to_string(wait));
  return Fake.settleResult;
}
int Confirm() {
  Fake.calls.emplace_back(std::string_view("SettlementInfoConfirm"));
  return Fake.confirmResult;
}
int Change(unsigned kind, char *current, char *fresh) {
  Fake.calls.push_back("ChangePassword " + std::to_string(kind) + " " + current + " " + fresh);
  return Fake.changeResult;
}
int TradeDate(char *out) {
  strcpy(out, "20240115");
  return 0;
}

}  // namespace

// Starting from an empty table leaves the entries not set here null. Calling it again also
// restores an entry that a test has nulled.
void InstallFakePlugin() {
  TradePlugin = TradePluginApi{};
  TradePlugin.GetTraderDllVersion = Version;
  TradePlugin.GetNameOfTradeSystem = SystemName;
  TradePlugin.GetShortNameOfTradeSystem = ShortName;
  TradePlugin.GetServerCount = ServerCount;
  TradePlugin.GetServerName = ServerName;
  TradePlugin.TradeInitialize = Initialize;
  TradePlugin.TradeFinalize = Finalize;
  TradePlugin.GetInvestor = Investor;
  TradePlugin.GetTradeDate = TradeDate;
  TradePlugin.QueryBrokerNotice = Notice;
  TradePlugin.QuerySettlementInfo = Settlement;
  TradePlugin.SettlementInfoConfirm = Confirm;
  TradePlugin.ChangePassword = Change;
}

TradingDeskTest::TradingDeskTest()
    : clock_(market_fixture::UtcAt(2024, 1, 15, 2, 0)), desk_(data_, host_, ui_) {
  Fake = FakeBroker{};
  ui_.desk = &desk_;
  host_.desk = &desk_;
  // The window belongs to the message trace, which is how PostedNotifications can see what the
  // desk posts to it.
  host_.window = trace_.Create(0);
  desk_.bind = [] {
    InstallFakePlugin();
    return true;
  };
  BindLoggerLibrary();
  memset(UserRights, 0, sizeof UserRights);
}

TradingDeskTest::~TradingDeskTest() {
  // The body runs before the members are destroyed, so data_ still exists while its log is closed.
  CloseTradeLog(data_);
  TradePlugin = TradePluginApi{};
  memset(UserRights, 0, sizeof UserRights);
  if (host_.window) DestroyWindow(host_.window);
}

void TradingDeskTest::FillLogin() {
  desk_.login.serverIndex = 0;
  desk_.login.account = "880001";
  desk_.login.password = "111111";
  // Copies the code already drawn, so the login page has to be set up first.
  desk_.login.code = desk_.login.verifyCode;
}

void TradingDeskTest::LogInToTradingPage() {
  desk_.SetupTradingPanel(0);
  FillLogin();
  desk_.XPButton5Click();
  ASSERT_EQ(desk_.login.message, "正在连接服务器...");
  // The fake plug-in sends no messages back, so the steps that follow a connection are made by
  // hand.
  desk_.SetupTradingPanel(1);
  desk_.pageState = kPageTrading;
}

std::string TradingDeskTest::UserIni(const std::string &section, const std::string &key) {
  char text[256] = {};
  // The default "(none)" tells a missing key from one stored empty.
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "(none)", text, sizeof text, UserConsign().c_str());
  return text;
}

std::string TradingDeskTest::AccountIni(const std::string &section, const std::string &key) {
  char text[256] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "(none)", text, sizeof text,
                           data_.AccountFile("Consign.ini").c_str());
  return text;
}

std::vector<WPARAM> TradingDeskTest::PostedNotifications() {
  // Posted messages reach the trace only when dispatched, so the queue is drained first. The trace
  // is not cleared here; a caller that wants only new messages clears it beforehand.
  MSG msg;
  while (PeekMessageA(&msg, host_.window, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  std::vector<WPARAM> out;
  for (const auto &m : trace_.Messages())
    if (m.message == WM_TRADE_NOTIFY) out.push_back(m.wParam);
  return out;
}

}  // namespace trading_test
