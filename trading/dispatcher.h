// The trading plug-in's notifications (WM_TRADE_NOTIFY) taken apart and
// acted on, and the login chain they drive: from the login summary through
// the notice, the statement, the contracts, orders, trades, positions and
// banks to the armed trading page. Every block that comes with a
// notification is returned to the plug-in exactly once; the steps that
// would re-enter the handler are posted to the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windef.h"
#include "trading/contracts.h"
#include "trading/orderbook.h"
#include "trading/pendingorders.h"
#include "trading/positions.h"
#include "trading/taskqueue.h"

class TTradingDesk;
class TTradeDesk;
class TDeskHost;
struct TListStep;

// The texts of the list columns.
const char *HedgeFlagName(char flag);
const char *HedgeFlagShortName(char flag);
const char *OffsetFlagName(char flag);
// Shortens a price printed with "%.3f" or "%.2f" in place; returns text.
char *TrimPriceText(char *text);

// What the dispatcher calls in parts of the desk that live elsewhere. An
// empty entry does nothing (or answers "nothing").
struct TDispatchHooks {
  // The open-trigger and condition orders from their files.
  std::function<void()> loadPendingOrders;
  std::function<void(int tradeDate)> loadConditionOrders;
  // An exchange opened: its open-trigger and at-open condition orders. The
  // first may stay empty: the dispatcher's own open-trigger orders (pending)
  // then send those of the exchange; filled only as a test seam.
  std::function<void(const char *exchange)> executePendingOrders;
  std::function<void(const char *exchange)> triggerOpenConditionOrders;
  // The after-login check list: something to confirm, and filling it.
  std::function<bool()> hasArmedAutomation;
  std::function<void()> fillAutomationCheckList;
  // The open account-report dialog: null when none is open. A statement
  // (or "not published" failure) block is handed to it; it reads it and
  // the dispatcher returns it afterwards.
  std::function<HWND()> reportDialog;
  std::function<void(const char *block, bool failed)> onSettlementInfo;
  // The bank page's answers (banks refused, balance, transfer records,
  // transfer results, an account changed at the bank): wParam the code,
  // with TN_TEXT_FLAG on a failure. The page takes the block over and
  // returns it itself.
  std::function<void(WPARAM wParam, LPARAM block)> bankPage;
  // The query page's side of the statement and report answers.
  std::function<void(const char *path)> queryPageFile;
  // A statement was shown on the query page: its date field is emptied
  // for the next query (the statement-kind choice run again).
  std::function<void()> queryStatementShown;
  std::function<void(const char *text, bool red)> queryPageNotice;
  // The bank page's withdrawal note and withdrawable funds.
  std::function<void(int32_t minimum, double withdrawable)> bankFunds;
  // The account summary, notice or statement into the text page.
  std::function<void(const char *text)> showNotice;
  // The open stop dialog is closed before the trader's refresh asks the
  // lists again.
  std::function<void()> closeStopDialog;
  // An order return, a fill or a new order or position list moved what
  // the account can open and close: the order panel follows.
  std::function<void()> accountMoved;
  // A trading login succeeded (also the terminal's own after the server
  // started the session anew): what a login learns afresh is forgotten.
  std::function<void()> loggedIn;
  // The login's end, before the check list is answered or when there is
  // none: the stops a crash cut short take up their close orders again.
  std::function<void()> resumeFiredStops;
  // The lots of a position record its stop closes have on their way or
  // out while the order list does not show them yet.
  std::function<int32_t(const InvestorPosition_Lite &)> stopLotsUnseen;
  // The check list as filled names a fired stop whose close goes on: the
  // list is shown for it also when nothing else awaits the trader.
  std::function<bool()> listsFiredStops;
  // The login's end, before that: the stops fired on an earlier day whose
  // close may have filled unheard. Asking the broker for one day's trades
  // (true: the answer is awaited as a trade history report), its answer
  // (the report's path, null when the broker did not answer), whether any
  // is left for the trader to decide on the check list, and arming those
  // the trader kept ("确认"). Lists outside a login's end ask only for the
  // stops they judged (loginsEnd false).
  std::function<bool(bool loginsEnd)> askStopFates;
  std::function<void(const char *path)> stopFates;
  std::function<bool()> undecidedStops;
  std::function<void()> armUndecidedStops;
  // An order call waits for lists asked after its seconds (one a crash cut
  // short, or one lost with the link up or down), those seconds have
  // passed, and no list that came has decided it.
  std::function<bool()> listsDue;
  // Lists asked again for such a call failed on their way (they are asked
  // once more): what shows the call waiting says so.
  std::function<void()> listsFailed;
};

// The order panels' fields the funds and volume answers fill, by layout:
// normal Label1005, keyboard XPEdit6 (funds) and XPEdit7 (volume), quick
// LabelF65 and LabelF66; and what the answer must still match.
struct TOrderPanelFields {
  std::string contract;  // the layout's contract field
  char hedge = '1';      // the current hedge flag
  int offsetItem = 0;    // ComboBox1002's selected item (normal layout)
  std::string label1005;
  COLORREF label1005Colour = 0;
  std::string edit6, edit7, labelF65, labelF66;
  // The openable-volume query out is the panel's own, following the
  // account: a busy plug-in's refusal of it is dropped and again asks the
  // panel to follow the account.
  bool followQuery = false, followAgain = false;
};

class TTradeDispatcher {
 public:
  TTradeDispatcher(TTradingDesk &desk, TDeskHost &host);
  ~TTradeDispatcher();
  TTradeDispatcher(const TTradeDispatcher &) = delete;
  TTradeDispatcher &operator=(const TTradeDispatcher &) = delete;

  // Every WM_TRADE_NOTIFY of the main window; always 0.
  LRESULT HandleTradeNotify(WPARAM wParam, LPARAM lParam);

  // ---- the list queries (without a sender: the chain's or a refresh's) ----
  // The program's own asking (ownAsking) leaves the trader's open stop
  // dialog alone: what it asks replaces nothing before it came.
  void XPButton4Click(bool sender, bool ownAsking = false);
  void XPButton20Click();
  void OnPositionRefreshClick();
  // The end of the chain's confirmation: arms the automation and shows
  // the trading page.
  void XPButton50Click();
  // The trading timer's second: the lists are asked again for an order
  // call that waits for them once its seconds have passed, and again after
  // a list that failed, and for positions no trade list asked after them
  // told of (listsreask.cpp).
  void ListsTimer();

  TDispatchHooks hooks;
  TContractList contracts;
  // Today's orders and trades, and the positions.
  TOrderBook book;
  // The open-trigger orders of the book (when no hook replaces them).
  TPendingOrders pending;
  TPositionBook positionBook;
  // The automatic-order tasks, following the order returns.
  TTaskQueue taskQueue;
  TOrderPanelFields panel;

  // ---- state the window keeps in tags ----
  int refreshTag = 0;          // XPButton4: a user refresh is running
  int orderStoreFailed = 0;    // Panel8
  int tradeStoreFailed = 0;    // Panel14
  int positionStoreFailed = 0; // Panel16
  int32_t withdrawMinimum = 0; // PanelBank
  DWORD lastQueryTick = 0;
  // The bank the account step asks next.
  int bankAccountIndex = 0;
  // The funds query after a volume answer went out without waiting: its
  // one busy answer is dropped.
  bool fundsAsked = false;
  // The login's end waits for the trades of a day its stops' closes may
  // have filled on.
  bool fatesAsked = false;
  // The report answers the trader's queries and the funds query still
  // wait for, and how many of them were asked before the stops' trades:
  // the plug-in answers in the order it took the queries, so those come
  // first and the next one is the trades'. While the trades are asked,
  // nothing else that answers on the report's code is asked.
  int reportsOut = 0;
  int reportsAheadOfFates = 0;
  void ReportAsked() { ++reportsOut; }
  bool ReportsHeld() const { return fatesAsked; }
  // A login by itself that the new trading day's notice started while the
  // check list waited for the trader's 确认: its end puts the check list
  // before him again, as his own login would.
  bool reloginUnconfirmed = false;

 private:
  void CloseTrading(const char *text);
  void Post(uint32_t wParam, LPARAM lParam);
  void Progress(const char *text);

  void LoginDone(uint32_t high, const char *block);
  void SettlementInfo(uint32_t high, char *block);
  void SettlementConfirmed(uint32_t high, const char *block);
  void BrokerNotice(uint32_t high);
  void Contract(uint32_t high, const char *block);
  void Orders(uint32_t high, const char *block);
  void Trades(uint32_t high, const char *block);
  void Positions(uint32_t high, const char *block);
  void Banks(uint32_t high, const char *block);
  void BankAccount(uint32_t high, const char *block);
  void NextBankStep();
  void ChainEnd();
  void ConnectionState(int32_t value);
  void QueryReport(uint32_t high, const char *block);
  void MaxOrderVolume(uint32_t high, const char *block);
  void MarginMonitor(uint32_t high, const char *block);
  void ExchangeStatus(uint32_t value);
  void AccountMoved() {
    if (hooks.accountMoved) hooks.accountMoved();
  }
  // ---- the lists asked again (listsreask.cpp) ----
  // The link is back: the lists are asked again (after the one under way,
  // whose order list may be older than the drop), and their end finds the
  // order of a call that waited for the link or sends it.
  void AskListsAgain();
  bool listsAgain_ = false;
  // The lists the timer asked for a call that waits, by the count of their
  // order list (0: none under way): their failure is a line on the task
  // page, not a box, and they are asked again. The tick count of the
  // latest such ask.
  uint32_t reaskList_ = 0;
  DWORD reaskTick_ = 0;
  // Those lists were asked for such a call (not only for positions).
  bool reaskForCalls_ = false;
  // A list failed: true when the timer had asked it (told).
  bool ReaskFailed();
  // The positions were asked after the login: the trade list is asked
  // again once they answered, and tells whether the broker made a trade
  // between the trade list before them and their answer (then they are
  // asked again, a few rounds at most).
  // False when it was not asked (the rounds are over, or the call failed).
  bool AskTradesAfterPositions();
  bool tradesAfterPositions_ = false;
  int positionRounds_ = 0;
  // No trade list asked after the positions told what they count (it
  // failed, was refused as the plug-in was busy, could not be asked, or
  // the rounds are over). With no fill heard meanwhile the list came
  // stands, and the fills heard from then on wait for the lists asked
  // again (it may count them, their pushes late). Otherwise it may count
  // the fills heard or not: the positions kept, which every fill heard
  // changed, stay what the program holds, and with again the positions are
  // asked again while rounds are left. Else the trading timer asks the
  // lists again (positionsDue_) until a trade list tells.
  void PositionsUntold(bool again);
  bool positionsDue_ = false;
  // A list query is under way (asked, its end or failure not come yet).
  bool listUnderWay_ = false;
  // Lists asked again while another was under way are asked once it
  // ended, unless a chain goes on.
  void ListsAgainIfAsked();
  // The order list under way: its count among those asked.
  uint32_t orderListAsk_ = 0;
  DWORD orderListAskTick_ = 0;
  // A list query failed: closes trading on its chain page, else a box.
  void ListFailed(const char *text, int chainPage, int ownPage);
  // A list replaces what it lists only once it came. The orders and trades
  // as they stood when their list was asked go back in place when it fails
  // (merged with the returns heard meanwhile); the records of a position
  // list asked after the login wait for its end, the positions and their
  // stops armed until then and kept when it fails.
  std::vector<CKivoOrderField> ordersBefore_;
  std::vector<Trade_Lite> tradesBefore_;
  bool positionsKept_ = false;
  std::vector<std::pair<TB_POSITION, int>> positionsComing_;
  void AskingTrades();
  void ListFailedKeeps(int ownPage);
  // The position list's end: the positions that came take the place of
  // those kept; false when a record could not be stored.
  bool PositionsCame();
  // The trade list asked after the positions failed, and the positions are
  // asked again by the program itself.
  bool PositionsAskedAgain() const;
  // The position list is done with: it replaces the positions kept, the
  // fills heard since it was asked change it, its stops load and the
  // refresh it ended goes on. listRefreshed_: it was a refresh's. Not
  // told: no trade list asked after it told what it counts (the fills
  // heard from now on wait for the lists asked again).
  void PositionListDone(bool told = true);
  bool listRefreshed_ = false;
  // Label15 of the trade pane: a failure in red, the query in blue.
  void TradeNotice(const char *text, bool failed);
  // A list query's result: refused, the list fails; asked, the progress.
  void ListAsked(int result, const TListStep &step);
  // One notification of a list: a failure, a record stored by add (the
  // new count, -1 when it could not be stored), or the end (true).
  bool ListItem(uint32_t high, const char *block, const TListStep &step, int &storeFailed,
                const std::function<int32_t(const char *)> &add);

  TTradingDesk &desk_;
  TTradeDesk &data_;
  TDeskHost &host_;
};

// The normal order panel's caption after a funds answer: an openable-
// volume caption keeps its volume and gets the funds in place of any
// earlier funds part; any other becomes the funds alone.
std::string FundsCaption(const std::string &caption, double funds);

// A path named by a block: read within the room of the block, accepted
// only when it resolves inside the program's current folder. Empty when
// not.
std::string BlockPathInside(const char *block, size_t room);
