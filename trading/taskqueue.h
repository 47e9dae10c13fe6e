// The automatic-order task queue: every order the terminal places by itself
// (quick operations, stop closes, fired condition orders) is a task that is
// priced from the live quote when it is sent, followed through its order
// returns, cancelled after its time-out and sent again with the rest when
// so set. Every step is shown on the task page with a time stamp and
// written to the trade log.
//
// A task's order is found through the order book by its reference at every
// use; the array it lives in moves with every sort and query.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/windef.h"
#include "trading/deskrecords.h"
#include "trading/orderkey.h"

class TTradeDesk;
class TTradingDesk;
class TOrderBook;
class TDeskHost;

// Price kinds of a task.
enum : uint8_t {
  kTaskPriceOffsetTicks = 0,  // the book's other side and the option's ticks
  kTaskPriceOppositePlus = 1,
  kTaskPriceFixed = 2,
  kTaskPriceQueuePlus = 3,
  kTaskPriceLastPlus = 4,
  kTaskPriceLimitUp = 5,
  kTaskPriceLimitDown = 6
};

// What one OrderInsert of a task gave: the task as sent, the price, the
// plug-in's result, the order reference and the text.
struct TTaskInsert {
  const OrderScript *task;
  double price;
  int result;
  const char *orderRef;
  const char *text;
};

// The runner's steps that the firing journal follows besides the sends'
// outcomes: the task's order call is about to be made; the time-out cancel
// of the task's order is asked; the cancelled order's rest is queued to be
// sent again; the task leaves the queue for good (filled, done, failed or
// aborted); the order call failed with the trading link down and the task
// leaves the queue to wait for the link (a stop's close goes once the lists
// were asked again after the reconnection; a condition order goes back in
// its list, paused); the order call was lost with the link not known down
// (the broker may or may not have the order) and the task leaves the queue
// to wait for the lists asked again.
enum class TTaskChange { Sending, CancelAsked, Requeued, Ended, WaitsForLink, CallLost };

// What became of an order call that waited for the link or for the lists
// asked again: the broker has its order, still open and followed, filled,
// open but not chased, or cancelled; the broker lacks it and it is sent
// now; the order named is not in the list; a condition order the broker
// lacks after the link was down meanwhile is back in its list, paused; the
// broker lacks it and it is not sent (a stop's position is gone); the
// broker has orders of its shape the lists cannot tell for its own: the
// trader decides on the check list, and nothing is sent meanwhile; the
// broker lacks a stop's close and it is not sent, the stop armed again for
// the lots its position still holds; a stop's close of a trading day that
// ended is not sent, and whether it filled that day is asked of the broker
// (or the trader) before the stop is armed again; the broker lacks a
// stop's close and every lot of its position is held by resting closes:
// nothing is sent, the stop stays armed and marked frozen.
enum class TWaitOutcome {
  Followed,
  Filled,
  Resting,
  Cancelled,
  SentNow,
  Unknown,
  Paused,
  NotSent,
  Doubt,
  Rearmed,
  DayEnded,
  Held
};

class TTaskQueue {
 public:
  TTaskQueue(TTradingDesk &desk, TOrderBook &book, TDeskHost &host);

  void StartOrderScripts();
  void RunOrderScripts();
  // Once per second through the trading timer.
  void CheckTaskTimeouts();
  void OnTaskOrderReturn(CKivoOrderField *order);
  bool OnTaskCancelResult(const char *block);
  // The main timer's tick while trading (until the trading timer takes it).
  void TradeTimer() { CheckTaskTimeouts(); }

  // The task page: its text (XPRichEdit1) and the button's caption and
  // failure count (XPButton19 and its tag).
  std::string progress;
  std::string buttonCaption = "确认";
  int failures = 0;
  // Each OrderInsert outcome of a task (the firing journal listens).
  std::function<void(const TTaskInsert &)> onOrderInsert;
  // Each other step of a task (the firing journal listens); price: the
  // order call's, with Sending (0 with the others). False when the step
  // could not be written: a condition order's task is then not sent
  // (Sending), its order stays, paused.
  std::function<bool(const OrderScript &, TTaskChange, double price)> onTaskChange;
  // Every order return, a task's or not (the firing journal listens for
  // the orders of stops it no longer follows).
  std::function<void(const CKivoOrderField &)> onOrderReturn;
  // A stop's close the broker refused for its volume: true when the stop
  // is armed again (the firing journal keeps it), the lists to tell what
  // is free.
  std::function<bool(const OrderScript &)> keepRefusedStop;
  // A stop's close that waited for a quote to price it and had none within
  // the wait: true when the stop is armed again (the firing journal gives
  // it back), to fire on the next price through it.
  std::function<bool(const OrderScript &)> rearmUnpricedStop;
  // The task page's abort empties the queue: every task ends.
  void EndAll();
  // The lists told what became of the call of the intent that waited: its
  // waiting line on the task page gives way to what became of it, at once.
  // reference: the order the broker has (empty when none; for a doubt the
  // orders it may be, by commas).
  void SettleWaiting(int32_t intent, TWaitOutcome outcome, const std::string &reference);
  // A stop hit while lots of its position are held by closes: the page
  // says what it sent of the free lots and that the rest stays armed
  // (description: its close's).
  void StopHeld(const std::string &description, int32_t sent, int32_t kept);
  // The lists asked again for a refused stop failed every round: it stays
  // held until the trader's refresh.
  void RefusedStopUnasked(const std::string &code);
  // The lists the program asked again for the calls that wait failed: the
  // page says so (the link only when it is known down); they are asked
  // again.
  void ListsFailed();
  // An order a late call may have put in (the lists had judged that the
  // broker never had the call, or the trader had chosen on the check list,
  // and its item went again), by its shape, price and time alone: no
  // answer named it. The task page tells it at once as the trader's to
  // cancel or keep on the check list (after: put in past the call's
  // window); nothing is cancelled meanwhile.
  void LateOrderFound(const CKivoOrderField &order, bool chosen, bool after = false);
  // The trader had such an order cancelled as the call's duplicate.
  void LateOrderCancel(const CKivoOrderField &order);
  // The lists came: a late order whose cancel failed (the call, or its
  // answer, not the broker's word that the order is done) is cancelled
  // again while it rests, a few times before the trader is asked to.
  void RetryLateCancels();
  // Such a cancel waits for the lists: the trading timer asks them.
  bool LateCancelsDue() const { return !failedLateCancels_.empty(); }
  // A login, telling the trading day its orders are of (0: not told). The
  // program's cancels are of the orders of the login's day: those of
  // another day go (its orders ended with it), and so do those of a day
  // either login did not tell, the trader told to cancel the order
  // himself; none goes to an order of the new day that has its number.
  void NewLogin(int32_t day);
  // Such an order of a stop whose close went nowhere again: the stop's own
  // close, heard late. The task page says so; nothing is cancelled.
  void LateOrderIsTheStops(const CKivoOrderField &order);
  // What became of it: cancelled (with what it traded before), or filled;
  // the lots it traded are the position's too many closed (or opened),
  // but for offStop of them, the lots its stop had armed again: those were
  // the stop's to close, and left it.
  // undecided: it ended before the trader decided on it; what it traded
  // is his.
  void LateOrderEnded(const CKivoOrderField &order, int32_t offStop = 0, bool undecided = false);

 private:
  void Progress(const std::string &line);
  void Log(const OrderScript &task, int level, const char *text);
  void LogError(const OrderScript &task, const char *text);
  // Removes the task and the one that waits for it.
  void RemoveFailed(int32_t index);
  // Removes a finished task; true when the next one waited for it.
  bool RemoveDone(int32_t index);
  void Finish();
  int32_t FindTask(const char *orderRef) const;
  bool Changed(const OrderScript &task, TTaskChange change, double price = 0);
  // The failed order call never had the broker's answer: the trading link
  // is down.
  bool LinkFailure(int result) const;
  // The failure says the call or the link was lost, not that the broker
  // refused it: the broker may or may not have the order.
  static bool CallLost(int result);
  // The task page's waiting line of the intent's call goes (one the lists
  // settled stays as it was settled).
  void DropWaitingLine(int32_t intent);
  // A progress line as the page writes it: the time stamp, the text, the
  // line break.
  static std::string Stamped(const std::string &line);

  TTradingDesk &desk_;
  TTradeDesk &data_;
  TOrderBook &book_;
  TDeskHost &host_;
  bool running_ = false;
  int depth_ = 0;
  // A stop that closes hold was told during the run: the page stays once
  // the run is done.
  bool heldTold_ = false;
  // The task page's lines of the calls that wait for the trading link or
  // for the lists, by intent number: kept on the page until the lists say
  // what became of the call. A settled one is the line that took the
  // waiting line's place; it stays until the run that sends or follows its
  // task started.
  struct TWaitingLine {
    std::string text;
    std::string description;
    uint8_t kind = 0;
    bool settled = false;
    bool link = false;  // waits for the link, else for the lists
  };
  std::map<int32_t, TWaitingLine> waitingLines_;
  // The stop and condition closes priced from the quote that had no price
  // yet (no quote since the start, or the book's side empty), by intent:
  // the tick their wait began and its line on the page. Each run and each
  // second looks again; the close goes once the quote prices it, and after
  // kQuoteWaitSeconds without one it fails as a missing price does, a stop
  // armed again.
  struct TQuoteWait {
    DWORD since = 0;
    std::string line;
  };
  std::map<int32_t, TQuoteWait> quoteWaits_;
  static constexpr DWORD kQuoteWaitSeconds = 20;
  // The orders of stops' chases whose cancel failed: the broker may have
  // cancelled them all the same, and their cancelled return is the
  // chase's.
  std::set<std::string> cancelsInDoubt_;
  // The wait's line leaves the page.
  void DropQuoteWait(int32_t intent);
  // A stop's close failed for want of a price after its wait: the stop is
  // armed again, or the page says the position lost it.
  void StopUnpriced(const OrderScript &task);
  // The run's closing line while calls wait, to be told again as they are
  // settled.
  std::string waitSummary_;
  // The trading day of the login (0: not told), and an order of it by its
  // number.
  int32_t day_ = 0;
  TOrderKey OfThisDay(const char *ref) const { return TOrderKey(day_, ref); }
  // The late orders whose cancel was asked: its refusal is the page's.
  std::vector<TOrderKey> lateCancels_;
  // Those whose cancel failed, with the tries made: cancelled again when
  // the lists show them resting.
  std::map<TOrderKey, int> failedLateCancels_;
  static constexpr int kLateCancelTries = 3;
  // A late order's cancel failed after tries: the page says whether it goes
  // again or the trader is to cancel it.
  void LateCancelFailed(const TOrderKey &order, const std::string &why);
  bool SendLateCancel(const CKivoOrderField &order);
  // The program's own cancels (a task's chase, a late order's) whose order
  // ended before their answer came: the page told what became of the
  // order, and the refusal that may still come says nothing more. The
  // newest few.
  std::vector<TOrderKey> endedCancels_;
  void NoteEndedCancel(const TOrderKey &order);
  // A line told outside a run: the task page comes up with it.
  void TellOutsideRun(const std::string &line);
  // The page has something for the trader: it comes up over the trader's
  // page (the after-login check list stays until answered); behind the
  // lock's page it waits for the unlock.
  void BringUpPage();
  // The run started behind the lock's page while the page had something to
  // tell there already: the run adds to it, and the page stays.
  bool toldBehindLock_ = false;
  int32_t Waiting() const;
  // The closing line of a run while calls wait, by what they wait for;
  // log: the trade log's text.
  std::string WaitSummary(std::string *log) const;
};
