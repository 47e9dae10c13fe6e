#include "trading/dispatcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "trading/deskdata.h"
#include "trading/listarea.h"
#include "trading/pendingorders.h"
#include "trading/pluginapi.h"
#include "trading/stopcolumns.h"
#include "trading/stopdialog.h"
#include "trading/tradedesk.h"
#include "trading/tradelog.h"

using namespace tb;

namespace {

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

// The block of one notification, returned to the plug-in once, after its
// last use, whatever path the case takes.
class TBlockGuard {
 public:
  explicit TBlockGuard(void *block) : block_(block) {}
  ~TBlockGuard() { Free(); }
  TBlockGuard(const TBlockGuard &) = delete;
  TBlockGuard &operator=(const TBlockGuard &) = delete;
  void Free() {
    if (block_ && TradePlugin.TraderDllFree) TradePlugin.TraderDllFree(block_);
    block_ = nullptr;
  }
  // Someone else returns it now (a dialog the block is posted to).
  void *Release() {
    void *b = block_;
    block_ = nullptr;
    return b;
  }

 private:
  void *block_;
};

// Whether lParam of that notification is one of the plug-in's blocks.
bool CarriesBlock(uint32_t code, uint32_t high, LPARAM lParam) {
  if (lParam == 0) return false;
  switch (code) {
    case TN_CONNECTION_STATE:
    case TN_LOGIN_PROGRESS:
    case TN_EXCHANGE_STATUS:
      return false;  // values
    case TN_PASSWORD_CHANGED:
      return high != 0;  // the kind changed is a value
    case 22:
      return high != 1;  // a trade built here from a fill
    case TN_SETTLEMENT_INFO: case TN_SETTLEMENT_CONFIRMED: case 6: case TN_ORDER_ACTION_RESULT:
    case TN_CONTRACT: case TN_LOGIN_DONE: case TN_QUERY_REPORT: case TN_POSITIONS: case TN_TRADES:
    case TN_ORDERS: case TN_MAX_ORDER_VOLUME: case TN_SINGLE_POSITION: case TN_ORDER_RETURN: case TN_BANKS:
    case TN_BANK_BALANCE: case TN_BANK_TRANSFERS: case TN_BANK_TO_FUTURE_DONE: case TN_FUTURE_TO_BANK_DONE:
    case TN_BROKER_NOTICE: case TN_SYSTEM_NOTICE: case TN_CFMMC: case TN_WITHDRAW_LIMIT: case 37: case 38:
      return true;
    default:
      return false;  // codes never asked for, or without a meaning
  }
}

// The failure text of a block, read within the block, or the default.
std::string FailureText(const char *block, const char *fallback) {
  if (!block) return fallback;
  return std::string(block, strnlen(block, kMaxBlockText));
}

int TradeDateNumber() {
  char date[16] = {};
  if (TradePlugin.GetTradeDate) TradePlugin.GetTradeDate(date);
  return atoi(date);
}

// A per-account file of day data: deleted and dated anew when its date is
// not the trade date.
void ResetDayFile(const std::string &file, const char *tradeDate) {
  char stored[16] = {};
  GetPrivateProfileStringA("General", "Date", "", stored, sizeof stored, file.c_str());
  if (strncmp(stored, tradeDate, 8) == 0) return;
  DeleteFileA(file.c_str());
  WritePrivateProfileStringA("General", "Date", tradeDate, file.c_str());
}

}  // namespace

// ---- list texts ----

const char *HedgeFlagName(char flag) { return flag == '2' ? "套利" : flag == '3' ? "保值" : "投机"; }
const char *HedgeFlagShortName(char flag) { return flag == '2' ? "  套" : flag == '3' ? "  保" : "投"; }
const char *OffsetFlagName(char flag) { return flag == '1' ? "平仓" : flag == '3' ? "平今" : "开仓"; }

char *TrimPriceText(char *text) {
  const size_t n = strlen(text);
  bool cut = false;
  if (n >= 5 && strcmp(text + n - 4, ".000") == 0) {
    text[n - 4] = 0;
    cut = true;
  } else if (n >= 4 && strcmp(text + n - 3, ".00") == 0) {
    text[n - 3] = 0;
    cut = true;
  }
  if (cut) {
    if (strcmp(text, "-0") == 0) strcpy(text, "0");
    return text;
  }
  if (!strchr(text, '.')) return text;
  size_t end = n;
  while (end > 0 && text[end - 1] == '0') --end;
  text[end] = 0;
  return text;
}

std::string BlockPathInside(const char *block, size_t room) {
  if (!block) return {};
  const size_t length = strnlen(block, room);
  if (length == 0 || length == room) return {};
  const std::string path(block, length);
  const std::string resolved = platform::ResolvePath(path.c_str());
  std::string folder = platform::ResolvePath(".");
  if (folder.empty() || resolved.empty()) return {};
  if (folder.back() != '/') folder += '/';
  if (resolved.compare(0, folder.size(), folder) != 0 || resolved.size() == folder.size()) return {};
  return path;
}

// ---- the handler ----

TTradeDispatcher::TTradeDispatcher(TTradingDesk &desk, TDeskHost &host)
    : contracts(desk.Data()), book(desk.Data(), host), pending(desk.Data(), book), positionBook(desk.Data()),
      taskQueue(desk, book, host), desk_(desk), data_(desk.Data()),
      host_(host) {
  desk_.closing = [this] { contracts.Abandon(); };
  desk_.abortingTasks = [this] { taskQueue.EndAll(); };
  book.positions = &positionBook;
  positionBook.updateStopColumns = [this](const InvestorPosition_Lite &p) {
    UpdatePositionStopColumns(positionBook.rows, data_.positions, p);
  };
  positionBook.stopLotsUnseen = [this](const InvestorPosition_Lite &p) {
    return hooks.stopLotsUnseen ? hooks.stopLotsUnseen(p) : 0;
  };
  data_.closedLotsInDoubt = [this](const InvestorPosition_Lite &p) { return positionBook.ClosedLotsInDoubt(p); };
  positionBook.stopDialogChanged = [this](InvestorPosition_Lite *p) {
    const bool added = p && positionBook.stopAdded;
    positionBook.stopAdded = false;
    StopDialogPositionChanged(p, added ? &positionBook.stopAddition : nullptr);
  };
  book.onTaskOrderReturn = [this](CKivoOrderField *order) { taskQueue.OnTaskOrderReturn(order); };
  book.onTaskCancelResult = [this](const char *block) { return taskQueue.OnTaskCancelResult(block); };
  book.hasPendingOrders = [this] { return HasPendingOrders(data_); };
  book.loadPendingOrders = [this] {
    if (hooks.loadPendingOrders)
      hooks.loadPendingOrders();
    else
      pending.Load(true);
  };
  pending.armed = [this] { return desk_.automationArmed; };
  book.clearPanelFunds = [this] { panel.edit6.clear(), panel.edit7.clear(), panel.labelF65.clear(), panel.labelF66.clear(); };
  book.refocusOrderArea = [this] { desk_.Ui().RefocusOrderArea(); };
  book.tradingWindowVisible = [this] { return desk_.Ui().PanelVisible(); };
}

TTradeDispatcher::~TTradeDispatcher() {
  desk_.closing = nullptr;
  desk_.abortingTasks = nullptr;
  data_.closedLotsInDoubt = nullptr;
}

void TTradeDispatcher::Post(uint32_t wParam, LPARAM lParam) {
  PostMessageA(host_.Window(), WM_TRADE_NOTIFY, wParam, lParam);
}

void TTradeDispatcher::Progress(const char *text) {
  desk_.SetMessage(text, kBlue, 9);
  desk_.Ui().LoginPageChanged();
}

void TTradeDispatcher::CloseTrading(const char *text) {
  contracts.Abandon();
  desk_.CloseTrading(text);
}

LRESULT TTradeDispatcher::HandleTradeNotify(WPARAM wParam, LPARAM lParam) {
  if (!TradingBound()) return 0;
  const uint32_t code = uint32_t(wParam) & 0xFFFF;
  const uint32_t high = uint32_t(wParam) >> 16;
  if (code > 38) return 0;
  const bool owned = CarriesBlock(code, high, lParam);
  char *block = owned ? reinterpret_cast<char *>(lParam) : nullptr;
  TBlockGuard guard(block);
  switch (code) {
    case TN_CONNECTION_STATE: ConnectionState(int32_t(lParam)); break;
    case TN_LOGIN_PROGRESS:
      if (int(desk_.login.servers.size()) > int(high)) {
        desk_.login.serverIndex = int(high);
        desk_.Ui().LoginPageChanged();
      }
      break;
    case TN_SETTLEMENT_INFO: {
      const HWND dialog = hooks.reportDialog ? hooks.reportDialog() : nullptr;
      const bool failed = high != 0 || !block;
      if (dialog && failed) {
        const std::string text = FailureText(block, "");
        if (!(text.find("未发布") != std::string::npos || text.find("未生成") != std::string::npos)) {
          // The dialog shows the text and returns the block.
          if (!PostMessageA(dialog, WM_TONGJI_SETTLEMENT, WPARAM(guard.Release()), 0)) guard.Free();
          break;
        }
      }
      if (dialog) {
        if (hooks.onSettlementInfo) hooks.onSettlementInfo(block, failed);
        break;
      }
      SettlementInfo(high, block);
      break;
    }
    case TN_SETTLEMENT_CONFIRMED: SettlementConfirmed(high, block); break;
    case 6:  // an order-insert error
      if (high != 0) book.InsertError(block);
      break;
    case TN_ORDER_ACTION_RESULT:
      if (high != 0 || block) book.CancelError(block);
      break;
    case TN_ORDER_RETURN:
      book.OrderReturn(reinterpret_cast<const CKivoOrderField *>(block));
      AccountMoved();
      break;
    case 22:  // a trade: the plug-in's block, or one built from a fill (high word 1)
      book.TradeReturn(reinterpret_cast<const TB_TRADE *>(lParam));
      AccountMoved();
      break;
    case TN_SINGLE_POSITION:
      if (high == 0 && block)
        positionBook.UpdatePositionPrices(*reinterpret_cast<const TB_POSITION *>(block),
                                          data_.serverMinute ? data_.serverMinute() : 0);
      break;
    case TN_CONTRACT: Contract(high, block); break;
    case TN_LOGIN_DONE: LoginDone(high, block); break;
    case TN_QUERY_REPORT: QueryReport(high, block); break;
    case TN_POSITIONS: Positions(high, block); break;
    case TN_TRADES: Trades(high, block); break;
    case TN_ORDERS: Orders(high, block); break;
    case TN_PASSWORD_CHANGED:
      if (high != 0)
        MessageBoxA(host_.Window(), FailureText(block, "系统内存不足。  ").c_str(), "修改密码失败",
                    MB_OK | MB_ICONERROR | MB_TOPMOST);
      else
        MessageBoxA(host_.Window(),
                    lParam == 0 ? "修改交易密码成功，下次登录请使用新密码。  " : "修改资金密码成功，下次请使用新密码。",
                    "修改密码成功", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
      desk_.Ui().RefocusOrderArea();
      break;
    case TN_MAX_ORDER_VOLUME: MaxOrderVolume(high, block); break;
    case TN_CFMMC: MarginMonitor(high, block); break;
    case TN_BANKS:
      if (high != 0 && hooks.bankPage) {
        hooks.bankPage(code | TN_TEXT_FLAG, LPARAM(guard.Release()));
        block = nullptr;
      }
      Banks(high, block);
      break;
    case TN_BANK_BALANCE: case TN_BANK_TRANSFERS: case TN_BANK_TO_FUTURE_DONE: case TN_FUTURE_TO_BANK_DONE:
    case 38:
      if (hooks.bankPage) hooks.bankPage(code | (high != 0 || !block ? TN_TEXT_FLAG : 0), LPARAM(guard.Release()));
      break;
    case TN_BROKER_NOTICE: BrokerNotice(high); break;
    case TN_SYSTEM_NOTICE:
      if (block)
        data_.TellBox(host_.Window(), FailureText(block, "").c_str(), "交易系统提示",
                      MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
      break;
    case TN_EXCHANGE_STATUS: ExchangeStatus(uint32_t(lParam)); break;
    case TN_WITHDRAW_LIMIT:
      // A failure leaves no minimum known: the bank page then names none.
      withdrawMinimum = 0;
      if (high == 0 && block) {
        int32_t minimum;
        memcpy(&minimum, block, sizeof minimum);
        withdrawMinimum = minimum;
      }
      guard.Free();
      ChainEnd();
      break;
    case 37: BankAccount(high, block); break;
    default: break;  // 0, 1, 17 to 20, 31 to 34: nothing
  }
  return 0;
}

// ---- the session ----

void TTradeDispatcher::LoginDone(uint32_t high, const char *block) {
  fatesAsked = false;
  reportsOut = reportsAheadOfFates = 0;
  if (high != 0 || !block) {
    CloseTrading(FailureText(block, "查询投资者信息失败。").c_str());
    return;
  }
  char name[64] = {}, id[64] = {};
  TradePlugin.GetInvestor(name, id, nullptr);
  data_.SetAccount(id);
  data_.accountReport.NewLogin();
  if (hooks.loggedIn) hooks.loggedIn();
  char command[128];
  snprintf(command, sizeof command, "..\\svcdesk\\svcdesk.exe -HIDE-%s 2", id);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, "..\\svcdesk\\", &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  desk_.holderName = name;
  data_.LoadOptionShortcuts();
  char title[96];
  snprintf(title, sizeof title, "kivo %s", name);
  host_.SetTitle(title);

  char tradeDate[16] = {};
  TradePlugin.GetTradeDate(tradeDate);
  const int date = atoi(tradeDate);
  PurgeTradeLogs(data_, date);
  // A log that cannot be opened has shown its box; trading goes on unlogged.
  const bool logged = OpenTradeLog(data_, date) == 1;
  if (logged) {
    WriteTradeLog(data_, TLOG_CONNECTION, host_.QuoteConnected() ? "1|1|" : "1|0|");
    LogDiskSpace(data_);
  }
  ResetDayFile(data_.AccountFile("ordrtime.ini"), tradeDate);
  ResetDayFile(data_.AccountFile("scriptorder.ini"), tradeDate);
  NoteDayFilesChanged();
  if (TradePlugin.QueryCFMMC && GetPrivateProfileIntA("UI", "CFMMC", 1, kSharedConsign) != 0) {
    const std::string file = data_.AccountFile("consign.ini");
    char last[16] = {};
    GetPrivateProfileStringA("Config", "LASTCFMMC", "", last, sizeof last, file.c_str());
    if (strcmp(last, tradeDate) != 0) {
      WritePrivateProfileStringA("Config", "LASTCFMMC", tradeDate, file.c_str());
      TradePlugin.QueryCFMMC();
    }
  }
  if (logged) {
    const uint32_t n = host_.ProgramVersion();
    char version[48];
    snprintf(version, sizeof version, "0|%u.%u.%u", n / 10000000, n % 10000000 / 10000, n % 10000);
    WriteTradeLog(data_, TLOG_VERSION, version);
  }
  desk_.automationArmed = false;
  if (logged)
    for (int code : {TLOG_PENDING_EVENT, TLOG_STOP_EVENT, TLOG_CONDITION_EVENT}) WriteTradeLog(data_, code, "3|");
  desk_.SetupTradingPanel(1);
  desk_.Ui().ShowQuickKeys();

  const auto *login = reinterpret_cast<const TB_LOGIN *>(block);
  const int first = login->Flags[0] - '0', second = login->Flags[1] - '0';
  desk_.loginFlags = int32_t(uint32_t(first & 0xFFFF) | uint32_t(second & 0xFFFF) << 16);
  desk_.ShowPage(kPageLoggedIn);
  desk_.Ui().ClearViewer();
  const std::string summary = BlockPathInside(login->SummaryPath, sizeof login->SummaryPath);
  if (!summary.empty()) {
    desk_.Ui().LoadViewer(summary.c_str());
    DeleteFileA(summary.c_str());
  }
  desk_.Ui().FocusTextConfirm();
  const int shortName = TradePlugin.GetShortNameOfTradeSystem(nullptr);
  if (desk_.autoRelogin || (shortName == 0 && (first == 0 || second != 0))) desk_.XPButton19Click();
}

void TTradeDispatcher::SettlementInfo(uint32_t high, char *block) {
  const bool failed = high != 0 || !block;
  if (desk_.pageState == kPageLogin) {
    if (failed) {
      desk_.SetMessage(FailureText(block, "查询结算单失败，系统内存不足。").c_str(), kRed, 9);
      desk_.Ui().LoginPageChanged();
      Post(TN_SETTLEMENT_CONFIRMED, 0);
      return;
    }
    desk_.ShowPage(kPageStatement);
    desk_.Ui().ClearViewer();
    desk_.Ui().ViewerFontSize(12);
    const std::string path = BlockPathInside(block, kResultBlockSize);
    if (!path.empty()) {
      desk_.Ui().LoadViewer(path.c_str());
      DeleteFileA(path.c_str());
    }
    desk_.Ui().FocusTextConfirm();
    return;
  }
  if (desk_.pageState == kPageQuery) {
    if (failed) {
      if (hooks.queryPageNotice)
        hooks.queryPageNotice(FailureText(block, "查询结算单失败，系统内存不足。").c_str(), true);
      return;
    }
    const std::string path = BlockPathInside(block, kResultBlockSize);
    if (!path.empty()) {
      if (hooks.queryPageFile) hooks.queryPageFile(path.c_str());
      DeleteFileA(path.c_str());
      if (hooks.queryStatementShown) hooks.queryStatementShown();
    }
  }
}

void TTradeDispatcher::SettlementConfirmed(uint32_t high, const char *block) {
  if (high != 0) {
    CloseTrading(FailureText(block, "确认结算单失败，系统内存不足。").c_str());
    return;
  }
  contracts.Begin();
  desk_.Ui().ClearContractCombos();
  const int r = TradePlugin.QueryContract();
  if (r != 0) {
    char text[64];
    snprintf(text, sizeof text, "查询合约失败 (%i) ", r);
    CloseTrading(text);
    return;
  }
  Progress("更新合约列表...");
  desk_.ShowPage(kPageLogin);
  desk_.Ui().ClearViewer();
}

void TTradeDispatcher::BrokerNotice(uint32_t high) {
  const char *file = ".\\BrokerNote.txt";
  HANDLE f = high != 0 ? INVALID_HANDLE_VALUE
                       : CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    desk_.pageState = kPageNoticeRead;
    desk_.XPButton19Click();
    return;
  }
  DWORD size = GetFileSize(f, nullptr);
  std::string text;
  if (size != INVALID_FILE_SIZE) {
    text.resize(size);
    DWORD read = 0;
    ReadFile(f, text.data(), size, &read, nullptr);
    text.resize(read);
  }
  CloseHandle(f);
  desk_.Ui().ClearViewer();
  if (hooks.showNotice) hooks.showNotice(text.c_str());
  desk_.ShowPage(kPageNoticeRead);
  desk_.Ui().FocusTextConfirm();
  if (desk_.autoRelogin) desk_.XPButton19Click();
}

// ---- the lists of the chain ----

void TTradeDispatcher::Contract(uint32_t high, const char *block) {
  if (high != 0) {
    CloseTrading(FailureText(block, "查询合约失败，系统内存不足。").c_str());
    return;
  }
  if (block) {
    const bool written = contracts.Add(*reinterpret_cast<const TB_CONTRACT *>(block));
    if (!written) {
      desk_.SetMessage("写入临时文件失败。", kRed, 9);
      desk_.Ui().LoginPageChanged();
      return;
    }
    char text[64];
    snprintf(text, sizeof text, "更新合约列表...%i", contracts.Count());
    Progress(text);
    return;
  }
  if (const char *failure = contracts.Finish()) {
    CloseTrading(failure);
    return;
  }
  desk_.Ui().FillContractCombos();
  if (hooks.loadPendingOrders)
    hooks.loadPendingOrders();
  else
    pending.Load(false);
  if (hooks.loadConditionOrders) hooks.loadConditionOrders(TradeDateNumber());
  desk_.ShowPage(kPageContracts);
  XPButton4Click(false);
}

// A list of the chain: the page it runs on, the page that shows it, its
// texts and what its end logs when records were lost.
struct TListStep {
  int chainPage, ownPage;
  const char *refused, *failure, *progress, *lost, *lostLine;
};

namespace {
constexpr TListStep kOrderList{kPageContracts,      kPageOrders, "查询当日委托失败 (%i) ", "查询当日委托失败，系统内存不足。",
                               "正在查询当日委托...", "2|内存不足，部分委托未能保存",
                               "内存不足，部分委托未能保存，程序可能无法正常运行。"};
constexpr TListStep kTradeList{kPageOrdersLoaded,   kPageTrades, "查询当日成交失败 (%i) ", "查询当日成交失败，系统内存不足。",
                               "正在查询当日成交...", "2|内存不足，部分成交未能保存",
                               "内存不足，部分成交未能保存，程序可能无法正常运行。"};
constexpr TListStep kPositionList{kPageTradesLoaded, kPagePositions, "查询持仓失败 (%i) ", "查询持仓失败，系统内存不足。",
                                  "正在查询持仓...", "2|内存不足，部分持仓未能保存",
                                  "内存不足，部分持仓未能保存，程序可能无法正常运行。"};

}  // namespace

void TTradeDispatcher::ListAsked(int result, const TListStep &step) {
  listUnderWay_ = result == 0;
  if (result != 0) {
    char text[64];
    snprintf(text, sizeof text, step.refused, result);
    ListFailed(text, step.chainPage, step.ownPage);
    return;
  }
  if (desk_.pageState == step.chainPage)
    Progress(step.progress);
  else if (step.ownPage == kPageTrades)
    TradeNotice(step.progress, false);
}

bool TTradeDispatcher::ListItem(uint32_t high, const char *block, const TListStep &step, int &storeFailed,
                                const std::function<int32_t(const char *)> &add) {
  if (high != 0) {
    // Records that arrived stay; the end's steps are skipped.
    listUnderWay_ = false;
    ListFailed(FailureText(block, step.failure).c_str(), step.chainPage, step.ownPage);
    ListsAgainIfAsked();
    return false;
  }
  if (block) {
    const int32_t count = add(block);
    if (count < 0) storeFailed = 1;
    // While logging in the message line tells of the lost records; the
    // count of a later record does not hide it.
    if (desk_.pageState == step.chainPage && storeFailed) {
      desk_.SetMessage(step.lostLine, kRed, 9);
      desk_.Ui().LoginPageChanged();
    } else if (desk_.pageState == step.chainPage) {
      char text[64];
      snprintf(text, sizeof text, "%s%i", step.progress, int(count));
      Progress(text);
    }
    return false;
  }
  listUnderWay_ = false;
  if (storeFailed) WriteTradeLog(data_, TLOG_TEXT, step.lost);
  return true;
}

namespace {
// The lists of the login's chain are waited for; those asked past it (the
// lock's page in front of the session included) come as notifications.
int ListWait(const TTradingDesk &desk) { return desk.SessionPage() < 11; }
}  // namespace

void TTradeDispatcher::XPButton4Click(bool sender, bool ownAsking) {
  if (!ownAsking && hooks.closeStopDialog) hooks.closeStopDialog();
  if (sender) {
    const DWORD interval = desk_.queryInterval > 0 ? DWORD(desk_.queryInterval) : 0;
    const TRefreshRefusal refusal = CheckUserRefresh(lastQueryTick, refreshTag, interval, GetTickCount());
    if (refusal != TRefreshRefusal::None) {
      MessageBoxA(host_.Window(), RefreshRefusalText(refusal, interval).c_str(), "提示",
                  MB_OK | MB_ICONWARNING | MB_TOPMOST);
      desk_.Ui().RefocusOrderPanel();
      return;
    }
    refreshTag = 1;
    tradeStoreFailed = positionStoreFailed = 0;
    // The trades and positions stay until their own lists come.
  }
  orderStoreFailed = 0;
  const CKivoOrderField *before = data_.orders.GetData();
  ordersBefore_.assign(before, before + data_.orders.GetCount());
  data_.orders.RemoveAll();
  book.lists.orderRows.rows.clear();
  orderListAsk_ = ++data_.orderListsAsked;
  const DWORD now = GetTickCount();
  orderListAskTick_ = data_.orderListAskedTick = now == 0 ? 1 : now;
  ListAsked(TradePlugin.QueryOrder(ListWait(desk_)), kOrderList);
}

namespace {
constexpr int kPositionRounds = 3;
}  // namespace

bool TTradeDispatcher::AskTradesAfterPositions() {
  // Trades keep coming while the lists are asked: the fills heard change
  // the positions, as between any two lists.
  if (++positionRounds_ > kPositionRounds) {
    WriteTradeLog(data_, TLOG_TEXT, "1|持仓查询期间不断有新成交，按成交回报更新持仓");
    return false;
  }
  if (!TradePlugin.QueryTrade || TradePlugin.QueryTrade(nullptr, nullptr, ListWait(desk_)) != 0) return false;
  // The list comes as posted notifications, after this returned.
  tradeStoreFailed = 0;
  AskingTrades();
  tradesAfterPositions_ = true;
  listUnderWay_ = true;
  // As a refresh: no other list is asked over it.
  refreshTag = 1;
  return true;
}

bool TTradeDispatcher::PositionsAskedAgain() const {
  // As PositionsUntold decides it.
  return tradesAfterPositions_ && positionRounds_ < kPositionRounds && desk_.connectionState >= 0;
}

void TTradeDispatcher::PositionsUntold(bool again) {
  if (!positionBook.HeardFillsHeld()) {
    // No fill was heard since the list was asked: it is what the broker
    // holds (a position opened on another terminal shows, its stop arms).
    // A fill heard from now on may be one it counts already, its push
    // late: held until the lists asked again tell.
    positionRounds_ = 0;
    positionBook.ListStandsUntold();
    positionsDue_ = true;
    WriteTradeLog(data_, TLOG_TEXT, "1|持仓查询后未能查得成交，按查得的持仓显示，稍后重新查询");
    PositionListDone(false);
    return;
  }
  // A fill heard may be in the list or not: the positions kept are what
  // the program holds. Kept on a list nothing told of, they take no fill
  // (it may be one they count already) until the lists asked again tell.
  positionsKept_ = false;
  positionsComing_.clear();
  if (!positionBook.StandsUntold()) {
    positionBook.ApplyHeldTrades();
    // The trades a list brought whose fills were never heard change them
    // as their fills would have; their pushes count no more.
    positionBook.ApplyUnheardTrades();
  }
  WriteTradeLog(data_, TLOG_TEXT, "1|持仓查询后未能查得成交，保留按成交回报更新的持仓");
  // Until a trade list asked after the positions tells, the trading timer
  // asks the lists again, as for any list the program needs that did not
  // come (also when those asked now fail).
  positionsDue_ = true;
  if (again && positionRounds_ < kPositionRounds && desk_.connectionState >= 0) {
    refreshTag = 1;
    OnPositionRefreshClick();
    return;
  }
  positionRounds_ = 0;
  refreshTag = 0;
  ReaskFailed();
  ListsAgainIfAsked();
  host_.PostViewsUpdate();
}

void TTradeDispatcher::AskingTrades() {
  const Trade_Lite *before = data_.trades.GetData();
  tradesBefore_.assign(before, before + data_.trades.GetCount());
  data_.trades.RemoveAll();
  book.lists.tradeRows.rows.clear();
  book.TradeListAsked();
}

void TTradeDispatcher::XPButton20Click() {
  tradeStoreFailed = 0;
  AskingTrades();
  ListAsked(TradePlugin.QueryTrade(nullptr, nullptr, ListWait(desk_)), kTradeList);
}

void TTradeDispatcher::OnPositionRefreshClick() {
  positionStoreFailed = 0;
  // While logging in there is nothing armed to keep.
  positionsKept_ = desk_.PastLogin();
  positionsComing_.clear();
  if (!positionsKept_) DropPositions(data_);
  // Past the login's chain a trade list asked after the positions tells
  // whether they count a trade the one before did not name.
  positionBook.PositionListAsked(desk_.PastLogin());
  ListAsked(TradePlugin.QueryInvestorPosition(ListWait(desk_)), kPositionList);
}

void TTradeDispatcher::ListFailed(const char *text, int chainPage, int ownPage) {
  refreshTag = 0;
  if (desk_.pageState == chainPage) {
    CloseTrading(text);
    return;
  }
  ListFailedKeeps(ownPage);
  const bool trades = ownPage == kPageTrades;
  if (trades) TradeNotice(text, true);
  if (ReaskFailed()) return;
  // The trade list asked after the positions: the program asks the
  // positions again by itself, the trade log says so; a box only when it
  // gives up.
  if (trades && PositionsAskedAgain()) {
    WriteTradeLog(data_, TLOG_TEXT, (std::string("1|") + text + "，重新查询持仓").c_str());
    return;
  }
  if (desk_.pageState == ownPage) return;
  // No box over the lock's page: the unlock tells it.
  if (desk_.locked) {
    desk_.KeepForUnlock(text);
    return;
  }
  MessageBoxA(host_.Window(), text, trades ? "错误" : "提示", MB_OK | MB_ICONERROR | (trades ? 0 : MB_TOPMOST));
  desk_.Ui().RefocusOrderPanel();
}

void TTradeDispatcher::ListFailedKeeps(int ownPage) {
  if (ownPage == kPageOrders) {
    // An order whose return was heard since the list was asked keeps the
    // newer of its two states, as when the list brings it.
    for (const CKivoOrderField &o : ordersBefore_) book.OrderListRecord(o);
    ordersBefore_.clear();
    book.SortOrders();
    positionBook.RecountFrozenVolumes();
    book.RebuildOrderRows();
  } else if (ownPage == kPageTrades) {
    std::unordered_set<std::string> heard;
    const Trade_Lite *now = data_.trades.GetData();
    for (int32_t i = 0; i < data_.trades.GetCount(); ++i) heard.insert(TradeKey(now[i]));
    for (const Trade_Lite &t : tradesBefore_) {
      const std::string key = TradeKey(t);
      if (key.empty() || !heard.count(key)) data_.trades.Add(t);
    }
    tradesBefore_.clear();
    book.SortTrades();
    book.RebuildTradeRows();
  } else if (ownPage == kPagePositions && positionsKept_) {
    positionsKept_ = false;
    positionRounds_ = 0;
    positionsComing_.clear();
    // The fills heard since change the positions kept; not those standing
    // on a list nothing told of, which may count them already: the timer
    // asks the lists again.
    if (!positionBook.StandsUntold()) positionBook.ApplyHeldTrades();
  }
}

bool TTradeDispatcher::PositionsCame() {
  if (!positionsKept_) return true;
  positionsKept_ = false;
  positionBook.PositionListCame();
  DropPositions(data_);
  bool stored = true;
  for (const auto &[block, minute] : positionsComing_) stored = positionBook.PositionListRecord(block, minute) >= 0 && stored;
  positionsComing_.clear();
  return stored;
}

void TTradeDispatcher::TradeNotice(const char *text, bool failed) {
  book.lists.tradeWarning = text;
  book.lists.tradeWarningColour = failed ? RGB(255, 0, 0) : RGB(0, 0, 255);
  book.lists.tradeWarningShown = true;
  ++book.lists.tradePaneLayouts;
}

void TTradeDispatcher::Orders(uint32_t high, const char *block) {
  const bool end = ListItem(high, block, kOrderList, orderStoreFailed, [this](const char *b) {
    return book.OrderListRecord(*reinterpret_cast<const CKivoOrderField *>(b));
  });
  if (!end) return;
  ordersBefore_.clear();
  data_.orderListHeld = orderListAsk_;
  data_.orderListHeldTick = orderListAskTick_;
  data_.OrderListHeld(orderStoreFailed == 0);
  book.OrderListEnd();
  AccountMoved();
  if (desk_.pageState == kPageContracts) {
    desk_.ShowPage(kPageOrdersLoaded);
    XPButton20Click();
  } else if (refreshTag == 1) {
    XPButton20Click();
  }
  ListsAgainIfAsked();
  host_.PostViewsUpdate();
}

void TTradeDispatcher::Trades(uint32_t high, const char *block) {
  const bool end = ListItem(high, block, kTradeList, tradeStoreFailed, [this](const char *b) {
    return book.TradeListRecord(*reinterpret_cast<const TB_TRADE *>(b));
  });
  if (!end) {
    // No list tells what the positions count.
    if (high != 0 && tradesAfterPositions_) {
      tradesAfterPositions_ = false;
      PositionsUntold(true);
    }
    return;
  }
  tradesBefore_.clear();
  book.TradeListEnd(tradeStoreFailed != 0);
  if (tradesAfterPositions_) {
    tradesAfterPositions_ = false;
    if (positionBook.TradesListedAfter(book.ListedTrades())) {
      positionRounds_ = 0;
      PositionListDone();
      return;
    }
    // A trade came between: the positions are asked again, the kept ones
    // changed first by the trades listed whose fills were never heard (the
    // list asked next counts them). Kept on a list nothing told of, they
    // take none: it may count them already.
    if (!positionBook.StandsUntold()) {
      positionBook.ApplyHeldTrades();
      positionBook.ApplyUnheardTrades();
    }
    refreshTag = 1;
    OnPositionRefreshClick();
    return;
  }
  if (desk_.pageState == kPageOrdersLoaded) {
    desk_.ShowPage(kPageTradesLoaded);
    OnPositionRefreshClick();
  } else if (refreshTag == 1) {
    // The positions kept while their list is asked hold the trades this
    // list brought whose fills were never heard: their stops never close
    // lots already closed. The list asked next counts them already.
    if (desk_.PastLogin()) positionBook.ApplyUnheardTrades();
    OnPositionRefreshClick();
  }
  ListsAgainIfAsked();
}

void TTradeDispatcher::Positions(uint32_t high, const char *block) {
  const int minute = data_.serverMinute ? data_.serverMinute() : 0;
  const bool end = ListItem(high, block, kPositionList, positionStoreFailed, [this, minute](const char *b) {
    if (positionsKept_) {
      positionsComing_.emplace_back(*reinterpret_cast<const TB_POSITION *>(b), minute);
      return int32_t(positionsComing_.size());
    }
    return positionBook.PositionListRecord(*reinterpret_cast<const TB_POSITION *>(b), minute) < 0
               ? -1
               : data_.positions.GetCount();
  });
  if (!end) return;
  listRefreshed_ = refreshTag == 1;
  // The positions kept stay what the program holds, every fill heard
  // changing them, until a trade list asked after this one tells what it
  // counts: a fill heard before that answer may be in it or not.
  if (positionsKept_ && positionBook.HoldsFills()) {
    if (!AskTradesAfterPositions()) PositionsUntold(false);
    return;
  }
  PositionListDone();
}

void TTradeDispatcher::PositionListDone(bool told) {
  if (!PositionsCame()) {
    positionStoreFailed = 1;
    WriteTradeLog(data_, TLOG_TEXT, kPositionList.lost);
  }
  positionBook.storeFailed = positionStoreFailed;
  const bool refreshed = listRefreshed_;
  positionBook.PositionListEnd(TradeDateNumber());
  // The fills heard since the list was asked change what it listed. A list
  // nothing told of holds them: the lists are asked again.
  if (told) {
    if (positionBook.HoldsFills() || positionBook.StandsUntold()) positionBook.ApplyHeldTrades();
    positionsDue_ = false;
  }
  // A stop dialog the program's own asking left open follows the list.
  if (positionBook.stopDialogChanged) positionBook.stopDialogChanged(nullptr);
  refreshTag = 0;
  reaskList_ = 0;
  AccountMoved();
  host_.PostViewsUpdate();
  // The orders, trades and positions were all asked again (a refresh, or
  // the reconnection's): a stop that fired while the link was down finds
  // its order among them, or sends it now. A login's chain does so at its
  // end.
  // On the check list, as at the login's end, before it is answered; the
  // list then shows what the lists decided of a call a crash cut short.
  const bool listed = desk_.pageState == kPageCheckList;
  if (refreshed && (desk_.automationArmed || listed) && desk_.pageState != kPageTradesLoaded && hooks.resumeFiredStops)
    hooks.resumeFiredStops();
  // A stop these lists found fired on a day that has ended, its close
  // perhaps filled unheard, is asked of that day's trades now, as a
  // login's end asks them: not left unarmed until the next login.
  if (refreshed && desk_.pageState != kPageTradesLoaded && !fatesAsked && hooks.askStopFates) {
    // The report's answers already asked come before the trades'.
    fatesAsked = true;
    reportsAheadOfFates = reportsOut;
    fatesAsked = hooks.askStopFates(false);
  }
  if (refreshed && listed && hooks.fillAutomationCheckList) hooks.fillAutomationCheckList();
  ListsAgainIfAsked();
  if (desk_.pageState != kPageTradesLoaded) return;
  data_.banks.RemoveAll();
  bankAccountIndex = 0;
  if (!TradePlugin.QueryBank || TradePlugin.QueryBank() != 0) {
    Post(TN_BANKS | TN_TEXT_FLAG, 0);
    return;
  }
  Progress("正在查询转帐银行...");
}

// ---- banks and the end of the chain ----

void TTradeDispatcher::Banks(uint32_t high, const char *block) {
  const bool chain = desk_.pageState == kPageTradesLoaded;
  if (high != 0 || !block) {
    if (chain) NextBankStep();
    return;
  }
  CKivoTransferBankField bank;
  memcpy(&bank, block, sizeof bank);
  bank.Flag = 0;
  data_.banks.Add(bank);
}

void TTradeDispatcher::BankAccount(uint32_t high, const char *block) {
  if (high == 0 && block && bankAccountIndex < data_.banks.GetCount()) {
    CKivoTransferBankField &bank = data_.banks.GetData()[bankAccountIndex];
    memcpy(bank.BankAccount, block + offsetof(CKivoTransferBankField, BankAccount), sizeof bank.BankAccount);
    bank.BankAccount[sizeof bank.BankAccount - 1] = 0;
    bank.Flag = 1;
    return;
  }
  // The end of one bank's answer (or its failure): the next step.
  if (bankAccountIndex < data_.banks.GetCount()) data_.banks.GetData()[bankAccountIndex].Flag = 1;
  if (desk_.pageState == kPageTradesLoaded) NextBankStep();
}

void TTradeDispatcher::NextBankStep() {
  if (TradePlugin.QueryBankAccount) {
    for (bankAccountIndex = 0; bankAccountIndex < data_.banks.GetCount(); ++bankAccountIndex) {
      CKivoTransferBankField &bank = data_.banks.GetData()[bankAccountIndex];
      if (bank.Flag != 0 || bank.BankAccount[0] != 0) continue;
      char id[10] = {};
      memcpy(id, bank.BankID, 9);
      if (TradePlugin.QueryBankAccount(id) == 0) {
        Progress("正在查询银行帐号...");
        return;
      }
      bank.Flag = 1;
    }
  }
  if (!TradePlugin.QueryFutureToBankLimit || TradePlugin.QueryFutureToBankLimit(nullptr, nullptr) != 0) {
    Post(TN_WITHDRAW_LIMIT | TN_TEXT_FLAG, 0);
    return;
  }
  Progress("正在查询转帐限额...");
}

void TTradeDispatcher::ChainEnd() {
  if (desk_.pageState != kPageTradesLoaded) return;
  // A stop whose close may have filled while the program did not hear it
  // is armed again only when the broker's trades say it did not; else the
  // trader decides on the check list, also after a login of its own.
  if (!fatesAsked && hooks.askStopFates) {
    // The report's answers already asked come before the trades'.
    fatesAsked = true;
    reportsAheadOfFates = reportsOut;
    if (hooks.askStopFates(true)) {
      Progress("正在查询历史成交...");
      return;
    }
    fatesAsked = false;
  }
  const bool undecided = hooks.undecidedStops && hooks.undecidedStops();
  const bool byItself = desk_.autoRelogin && !reloginUnconfirmed;
  const bool toConfirm = !byItself && hooks.hasArmedAutomation && hooks.hasArmedAutomation();
  if (undecided || !byItself) {
    // The check list holds back only what has not fired yet: a stop whose
    // close a crash cut short goes on now, whatever the answer, and the
    // list names it, also when nothing else is on it. Its tasks run behind
    // the list.
    desk_.pageState = kPageCheckList;
    if (hooks.resumeFiredStops) hooks.resumeFiredStops();
    if (hooks.fillAutomationCheckList) hooks.fillAutomationCheckList();
    if (undecided || toConfirm || (hooks.listsFiredStops && hooks.listsFiredStops())) {
      desk_.ShowPage(kPageCheckList);
      desk_.Ui().FocusShownPage();
      desk_.LoginChainEnded();
      return;
    }
  }
  XPButton50Click();
}

void TTradeDispatcher::XPButton50Click() {
  desk_.autoRelogin = 0;
  reloginUnconfirmed = false;
  desk_.pageState = kPageTrading;
  // The stops the trader kept on the check list are armed with the rest.
  if (hooks.armUndecidedStops) hooks.armUndecidedStops();
  if (data_.options.FloatUI) {
    // Floating again stores the option again.
    data_.options.FloatUI = false;
    desk_.OnTradeFloatClick(true);
  }
  if (data_.options.QuickDeal) desk_.Ui().ShowQuickDeal(true);
  LogTradeOptions(data_);
  LogStopSettings(data_);
  LogConditionOrders(data_);
  LogPendingOrders(data_);
  for (int code : {TLOG_PENDING_EVENT, TLOG_STOP_EVENT, TLOG_CONDITION_EVENT}) WriteTradeLog(data_, code, "4|");
  if (positionBook.updateStopColumns)
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) positionBook.updateStopColumns(data_.positions.GetData()[i]);
  desk_.automationArmed = true;
  if (hooks.executePendingOrders)
    hooks.executePendingOrders(nullptr);
  else
    pending.Execute(nullptr);
  if (hooks.resumeFiredStops) hooks.resumeFiredStops();
  desk_.Ui().Layout();
  // The focus-back click aims at the panels of layouts 0 and 1; the quick
  // order panel takes the keyboard in its contract field, as its page key
  // gives it, so that a code typed after the login lands there.
  if (data_.options.Layout == kLayoutQuick)
    desk_.Ui().FocusShownPage();
  else
    desk_.Ui().RefocusOrderArea();
  desk_.LoginChainEnded();
  host_.PostViewsUpdate();
}

// ---- the connection and the exchanges ----

void TTradeDispatcher::ConnectionState(int32_t value) {
  refreshTag = 0;
  // The session goes on behind the lock's page: its link is kept there too.
  // So it does on the check list, past the login's chain: a refresh the
  // link cut short there is asked again once it is back, or a fill whose
  // push was lost would stay out of the positions the trader confirms.
  if (!desk_.PastLogin()) return;
  const bool reconnected = desk_.connectionState < 0 && value > 0;
  if (value < 0 && desk_.connectionState >= 0) ++data_.linkDrops;
  desk_.connectionState = value;
  desk_.Ui().ConnectionBand(value < 0 ? 22 : 10);
  if (!desk_.Ui().Docked()) desk_.Ui().RepaintFrame();
  if (reconnected) AskListsAgain();
  // The advice waits for a trader who sees it: no box over the lock's page.
  if (value != -1 || desk_.locked) return;
  SYSTEMTIME now;
  GetProgramTime(&now);
  const unsigned today = unsigned(now.wYear) * 10000 + now.wMonth * 100 + now.wDay;
  const std::string file = data_.AccountFile("Consign.ini");
  if (GetPrivateProfileIntA("Config", "lndw", 0, file.c_str()) >= today) return;
  char text[16];
  snprintf(text, sizeof text, "%u%02u%02u", unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay));
  WritePrivateProfileStringA("Config", "lndw", text, file.c_str());
  MessageBoxA(host_.Window(),
              "与交易服务器的网络连接已断开，正在重新连接。  \r\n\r\n"
              "要提高网络的可靠性，登录交易时应选择与您网络类型对应的交易站点，即电信用户登录电信站点、\r\n"
              "联通用户登录联通站点。交易期间，请勿运行占用网络带宽大的程序。\r\n\r\n本信息每日仅提示一次。",
              "警告", MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

void TTradeDispatcher::ExchangeStatus(uint32_t value) {
  if (value == 0) {
    // The check list ends the login chain: a session left on the old day
    // there would send the firings the trader's 确认 arms on the new one
    // under the old day's date.
    // Behind the lock's page the session logs in again behind it, and the
    // lock stays.
    const int page = desk_.SessionPage();
    if (page < kPageTrading && page != kPageCheckList) return;
    reloginUnconfirmed = page == kPageCheckList;
    WriteTradeLog(data_, TLOG_SESSION, "0|");
    char id[64] = {}, password[64] = {};
    TradePlugin.GetInvestor(nullptr, id, password);
    if (desk_.locked) {
      desk_.ReloginBehindLock(id, password);
      return;
    }
    desk_.autoRelogin = 1;
    desk_.OnTradeCloseClick(TCloseSender::CmdClose);
    desk_.login.account = id;
    desk_.login.password = password;
    // The drawn code is typed for the user: a login by itself has no one to read it.
    desk_.login.code = desk_.login.verifyCode;
    // The login reads the page: the session's values go onto it first.
    desk_.Ui().LoginPageChanged();
    if (!host_.TradingWindowChecked()) host_.ToggleTradingWindow();
    desk_.autoRelogin = 1;
    desk_.XPButton5Click();
    return;
  }
  const uint32_t state = value & 0xFFFF;
  if ((state != 1 && state != 2) || !TradePlugin.GetExchangeID) return;
  char exchange[64] = {};
  TradePlugin.GetExchangeID(value >> 16, exchange);
  // An unknown index gives no id: nothing is sent for "every exchange".
  if (exchange[0] == 0) return;
  char text[80];
  snprintf(text, sizeof text, "%u|%s", state, exchange);
  WriteTradeLog(data_, TLOG_SESSION, text);
  if (state != 1) return;
  if (hooks.executePendingOrders)
    hooks.executePendingOrders(exchange);
  else
    pending.Execute(exchange);
  if (hooks.triggerOpenConditionOrders) hooks.triggerOpenConditionOrders(exchange);
}

// ---- funds, volumes and the margin-monitoring link ----

std::string FundsCaption(const std::string &caption, double funds) {
  char text[48];
  const std::string shown = caption.substr(0, 63);
  if (shown.compare(0, strlen("可开: "), "可开: ") != 0) {
    snprintf(text, sizeof text, "资金: %.2f", funds);
    return text;
  }
  std::string volume = shown;
  const size_t at = volume.find("资金: ");
  if (at != std::string::npos) {
    size_t from = at;
    while (from > 0 && volume[from - 1] == ' ') --from;
    volume.erase(from);
  }
  snprintf(text, sizeof text, "  资金: %.2f", funds);
  return volume + text;
}

void TTradeDispatcher::QueryReport(uint32_t high, const char *block) {
  if (fatesAsked && reportsAheadOfFates == 0) {
    // The login's end (or lists outside it) asked for these trades; the
    // answers of what was asked before them have come.
    fatesAsked = false;
    const std::string path =
        high != 0 || !block ? std::string() : BlockPathInside(block, kResultBlockSize - 2 * sizeof(double));
    if (hooks.stopFates) hooks.stopFates(path.empty() ? nullptr : path.c_str());
    if (!path.empty()) DeleteFileA(path.c_str());
    ChainEnd();
    return;
  }
  if (reportsAheadOfFates > 0) --reportsAheadOfFates;
  if (reportsOut > 0) --reportsOut;
  if (high != 0 || !block) {
    const std::string text = FailureText(block, "查询失败，系统内存不足。");
    // The funds query that did not wait may meet a running query once.
    if (fundsAsked && text.rfind("前次查询尚未完成", 0) == 0) {
      fundsAsked = false;
      return;
    }
    if (hooks.queryPageNotice) hooks.queryPageNotice(text.c_str(), true);
    return;
  }
  fundsAsked = false;
  const char *pathText;
  double funds = 0, withdrawable = 0;
  if (!ReadReport(block, &pathText, &funds, &withdrawable)) return;
  const std::string path = BlockPathInside(block, kResultBlockSize - 2 * sizeof(double));
  if (!path.empty()) {
    if (hooks.queryPageFile) hooks.queryPageFile(path.c_str());
    DeleteFileA(path.c_str());
  }
  if (funds != 0) {
    char text[48];
    snprintf(text, sizeof text, "%.2f", funds);
    switch (data_.options.Layout) {
      case kLayoutNormal: panel.label1005 = FundsCaption(panel.label1005, funds); break;
      case kLayoutKeyboard: panel.edit6 = text; break;
      case kLayoutQuick: panel.labelF65 = text; break;
      default: break;
    }
  }
  if (hooks.bankFunds) hooks.bankFunds(withdrawMinimum, withdrawable);
  if (hooks.queryPageNotice) hooks.queryPageNotice("日期格式为YYYYMMDD，如20070801。", false);
}

void TTradeDispatcher::MaxOrderVolume(uint32_t high, const char *block) {
  const int layout = data_.options.Layout;
  const bool following = panel.followQuery;
  panel.followQuery = false;
  if (high != 0 || !block) {
    if (following && FailureText(block, "").rfind("前次查询尚未完成", 0) == 0) {
      panel.followAgain = true;
      return;
    }
    if (layout == kLayoutNormal) {
      panel.label1005 = FailureText(block, "查询可开平数量失败，系统内存不足。");
      panel.label1005Colour = kRed;
    } else {
      MessageBoxA(host_.Window(), FailureText(block, "查询可开数量失败，系统内存不足。  ").c_str(), "提示",
                  MB_OK | MB_ICONWARNING | MB_TOPMOST);
      desk_.Ui().RefocusOrderArea();
    }
    return;
  }
  const auto *answer = reinterpret_cast<const TB_MAXVOL *>(block);
  char code[9] = {};
  memcpy(code, answer->InstrumentID, 8);
  bool matches = strcasecmp(code, panel.contract.c_str()) == 0 && answer->HedgeFlag == panel.hedge;
  if (layout == kLayoutNormal) {
    const int item = panel.offsetItem;
    matches = matches && ((answer->OffsetFlag == '0' && (item == 0 || item == 3 || item == 4)) ||
                          (answer->OffsetFlag == '1' && item == 2) || (answer->OffsetFlag == '3' && item == 1));
  } else {
    matches = matches && answer->OffsetFlag == '0';
  }
  if (matches) {
    char text[48];
    if (layout == kLayoutNormal) {
      const char *format = answer->OffsetFlag == '3' ? "可平今: %i" : answer->OffsetFlag == '1' ? "可平: %i" : "可开: %i";
      snprintf(text, sizeof text, format, int(answer->MaxVolume));
      panel.label1005 = text;
      panel.label1005Colour = kBlue;
    } else {
      snprintf(text, sizeof text, "%i", int(answer->MaxVolume));
      (layout == kLayoutKeyboard ? panel.edit7 : panel.labelF66) = text;
    }
  }
  // The stops' trades asked take the report's answer: the funds wait for
  // the next volume.
  if (ReportsHeld()) return;
  char date[16] = {};
  TradePlugin.GetTradeDate(date);
  // Without waiting: a bank poll may hold the plug-in for seconds.
  const int r = TradePlugin.QueryTradingAccount ? TradePlugin.QueryTradingAccount(date, 0) : -1;
  fundsAsked = r == 0;
  if (r == 0) ReportAsked();
  if (r != 0 && layout != kLayoutNormal) {
    char text[64];
    snprintf(text, sizeof text, "查可用资金失败 (%i) ", r);
    MessageBoxA(host_.Window(), text, "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    desk_.Ui().RefocusOrderArea();
  }
}

void TTradeDispatcher::MarginMonitor(uint32_t high, const char *block) {
  const bool queryTab = desk_.pageState == kPageQuery;
  if (high != 0 || !block) {
    if (queryTab && hooks.queryPageNotice) hooks.queryPageNotice(FailureText(block, "系统内存不足。").c_str(), true);
    return;
  }
  const auto *key = reinterpret_cast<const TB_CFMMC *>(block);
  char host[128] = {};
  GetPrivateProfileStringA("UI", "MonitorHost", "", host, sizeof host, kSharedConsign);
  bool opened = false;
  if (host[0]) {
    char company[12] = {}, account[14] = {}, password[22] = {};
    memcpy(company, key->CompanyID, sizeof key->CompanyID);
    memcpy(account, key->AccountID, sizeof key->AccountID);
    memcpy(password, key->Password, sizeof key->Password);
    char address[512];
    snprintf(address, sizeof address, "https://%s/loginByKey.do?companyID=%s&userid=%s&keyid=%i&passwd=%s", host,
             company, account, int(key->KeyID), password);
    opened = INT_PTR(ShellExecuteA(host_.Window(), "open", "IEXPLORE.EXE", address, nullptr, 10)) > 32 ||
             INT_PTR(ShellExecuteA(host_.Window(), "open", address, nullptr, nullptr, 10)) > 32;
  }
  if (!opened && queryTab)
    MessageBoxA(host_.Window(), "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
}
