// The account's firing journal "firing.jnl": before a stop entry gives up
// volume or a condition order leaves its list, an intent says what fired
// and which order it is to become. The task runner marks the intent when
// the plug-in's order call returns; after a restart the desk reconciles the
// open intents against the order list, so that a firing is neither lost
// nor sent twice by a crash between taking the item and the broker's
// answer.
//
// Every order a firing or an open-trigger walk sends is known by the
// broker's order reference:
// the journal marks the intent before the order call (with the highest
// order number known until then, the call's price, the program clock's
// time and the trading day) and writes the reference as soon as the call
// returns. After a crash an intent finds its order by that reference
// alone; only the one call a crash can cut short finds its order among
// those the broker numbered after the mark that no intent names: of the
// mark's trading day, at the call's price, put in within the call's
// seconds of the mark on the broker's clock (the offset the broker's own
// times of this login's orders showed is kept with the mark). An order of
// that shape the rule cannot tell for the call's (outside those seconds,
// or two, or on a clock not learnt one inside beside one outside, or one
// read before the mark) is the trader's to decide on the check list:
// nothing is sent again and no order followed meanwhile.
//
// A stop's close task follows its order until it is filled: the journal
// keeps the order it waits for, the cancel it asked and the rest it sends
// again, so that after a crash the login's end takes the chase up again
// (or sends the order the crash cut short) with at most one close order of
// the stop open at any moment.
//
// The file is rewritten whole (a flushed new file renamed over the old),
// except for the accepted sends of an open-trigger walk, whose references
// are appended until the next send's mark rewrites the file; records are
// serialised field by field, each followed by the CRC-32 of its bytes, so
// that a record a crash tore is known as such wherever the tear landed. A
// journal of the earlier make (no checksums) is read as it was written and
// rewritten with them. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "trading/deskrecords.h"
#include "trading/orderkey.h"
#include "trading/taskqueue.h"

class TTradeDesk;

// A late call: an order call whose outcome the program did not hear (a
// crash cut it short, or its answer was lost), which the lists judged the
// broker never had (or the trader did, choosing on the check list that
// its item go again), so that its item was sent again. The broker may still
// put the call's order in later than the call's seconds: such an order,
// found by the call's mark, is the program's own duplicate.
enum FiringKind : uint8_t { kFiringStop = 1, kFiringCondition = 2, kFiringPending = 3, kFiringLateCall = 4 };
// Open: the order is to be sent (again, with the rest after a cancel);
// sending: the order call is under way, the reference not known yet;
// sent: the order of the reference is followed; cancelling: its time-out
// cancel was asked; ended: the task left the queue for good; unfollowed: a
// stop's task left the queue while its order was not filled (a price that
// is not chased, an abort): the order may rest until the day ends.
enum FiringState : uint8_t {
  kIntentOpen = 0,
  kIntentSent = 1,
  kIntentRefused = 2,
  kIntentOpenTrigger = 3,
  kIntentCancelling = 4,
  kIntentEnded = 5,
  kIntentSending = 6,
  kIntentUnfollowed = 7
};

constexpr size_t kStopImageSize = 56;
constexpr size_t kConditionImageSize = 104;
// The mark of a stop's close call the lists judged never had, kept past the
// stop's entry in its record's image once the close went again (kept 1).
struct TJudgedMark {
  uint8_t kept = 0;
  uint8_t clockKnown = 0;
  int32_t markTime = 0;
  int32_t markDay = 0;
  int32_t brokerOffset = 0;
  double markPrice = 0;
  uint64_t sendMark = 0;
  // The highest of the orders of its shape the trader was shown and judged
  // none of the call's (0: none, or a record of the make before): the late
  // order, never among them, came after the lists that showed them.
  uint64_t shownUpTo = 0;
};
static_assert(sizeof(TJudgedMark) <= kConditionImageSize - kStopImageSize);

struct FiringIntent {
  int32_t number = 0;
  uint8_t kind = 0;
  uint8_t state = kIntentOpen;
  // The stop entry's position key.
  char code[8] = {};
  char posDirection = 0;
  char posHedge = 0;
  // The entry's 56 bytes (before it gave up volume) or the order's 104.
  unsigned char image[kConditionImageSize] = {};
  int32_t volume = 0;  // the volume fired
  int32_t tradeDate = 0;
  // The order the task is to send.
  char instrument[8] = {};
  char direction = 0;
  char offset = 0;
  char hedge = 0;
  uint8_t priceKind = 0;
  int32_t orderVolume = 0;
  double priceValue = 0;
  // An intent of a journal of an earlier make: the orders of that
  // contract, direction, offset, hedge and volume the broker held when the
  // intent was written.
  int32_t ordersBefore = 0;
  char reference[16] = {};
  char text[48] = {};
  // The close task's time-out, the position record's attribute and what
  // fired (0 the stop-loss, 1 the take-profit): to rebuild the task.
  int32_t timeOut = 0;
  uint8_t attribute = 0;
  uint8_t profit = 0;
  // Written by a journal that marks every order call: an open intent was
  // never sent. False for the records of an earlier make.
  bool marked = true;
  // The highest order number known when the order call began, in the
  // order list or named by an intent: the order of a call a crash cut
  // short is numbered above it.
  uint64_t sendMark = 0;
  // Written with the mark by a journal that stamps it: the call's price,
  // the program clock's time (seconds of the day) and the trading day
  // (0: not known). False for records written before marks were stamped.
  bool stamped = false;
  double markPrice = 0;
  int32_t markTime = 0;
  int32_t markDay = 0;
  // The broker's clock less the program's (seconds) when the mark was
  // written, as the broker's own times of this login's orders showed it;
  // not known for a mark written before any such return, or by a journal
  // that kept no offset.
  bool clockKnown = false;
  int32_t brokerOffset = 0;
  // In memory only: the record's checksum did not match its bytes, so a
  // crash tore it somewhere. None of its fields is trusted to bound what
  // its firing took, nor what its close call was.
  bool torn = false;
  // In memory only: a damaged record that reads as no stop and no other
  // item (its kind and its stop both past reading). It is kept as a stop's
  // for the trader to see and delete: nothing it reads is armed, followed
  // or offered.
  bool unreadable = false;
  // In memory only: the day the fired stop's file kept for the record, 0
  // when none did. Written at the firing beside the record, it witnesses the
  // record's own day: one that reads another day may be torn to it.
  int32_t firedDay = 0;
  // In memory only: the number a torn record was written with, as the one
  // fired stop's file that can only be its kept it (0: not known). Its own
  // close, heard before a crash, was heard under that number.
  int32_t firedNumber = 0;
  // In memory only: the number of the fired stop its position's file gave
  // a torn record or one past reading, sure or not (0: none). The file
  // keeps it.
  int32_t firedStopNumber = 0;
  // In memory only: the lots that fired stop's file says its firing took
  // (0: not known). The file keeps it; it bounds the record's stop where it
  // surely is the record's own.
  int32_t firedVolume = 0;
  // In memory only: read with a number another record held (or below 1),
  // it took a new one: the number it was written with is not known.
  bool renumbered = false;
};

// A trade of the broker's trade history of a day, as far as a stop's close
// is known by it.
struct TDayTrade {
  std::string instrument;
  char direction = 0;  // '0' buy, '1' sell
  bool opens = false;
  int32_t volume = 0;
};
// The trades of the trade history file the plug-in writes ("Trade.txt"):
// false when the file is missing or not one (nothing is known then).
bool ReadDayTrades(const char *path, std::vector<TDayTrade> &trades);

// The intent number a task carries (0: none).
inline int32_t &TaskIntent(OrderScript &task) { return task.Reserved340; }
inline int32_t TaskIntent(const OrderScript &task) { return task.Reserved340; }

// The highest order number of the broker's orders in the array (open-
// trigger orders are the terminal's own and not counted).
uint64_t HighestBrokerOrder(const TTradeDesk &desk);

// An order call a crash cut short whose order the rule cannot tell: the
// orders of its shape the trader chooses among.
struct TCutCallDoubt {
  int32_t number = 0;
  std::vector<std::string> orders;
  // An order the program only guesses may be a late call's own (one of its
  // call's shape, put in within or after the watch's window): the number
  // is the watch's, the one order the trader cancels or keeps. Nothing is
  // cancelled meanwhile; what it closes if it fills first is his.
  bool late = false;
  // A damaged stop record whose close order may be out, though the record
  // no longer says which: the number is the record's among the damaged
  // stops, the orders those of its close's shape.
  bool damaged = false;
  // Such a record's: the most its firing may have taken, as its row shows
  // it and its choice closes or follows.
  int32_t volume = 0;
};

// What the lists asked again told of an order call that waited for them
// (the link down, or the call lost): for the task page's waiting line.
struct TSettledCall {
  int32_t number = 0;
  TWaitOutcome outcome = TWaitOutcome::Unknown;
  std::string reference;  // the order the broker has
};

class TFiringJournal {
 public:
  explicit TFiringJournal(TTradeDesk &desk);
  ~TFiringJournal();
  TFiringJournal(const TFiringJournal &) = delete;
  TFiringJournal &operator=(const TFiringJournal &) = delete;

  // Tells the trader of a failure (the journal could not be written, an
  // order paused for it); the firing goes on. By default a posted warning
  // box owned by the desk's owner.
  std::function<void(const char *text)> tellFailure;
  // A watch of the intent's call judged never had is open: a call its
  // item makes now is a send again, whose watch the desk's answered calls
  // keep (TTradeDesk::WatchedCalls). price: the price the call of the
  // earliest such watch was made at, where known (a close that follows
  // the market goes again at another).
  bool Watches(int32_t intent, double *price = nullptr) const;
  // A failure told through tellFailure, unless the same one was told and
  // its box is not answered yet: one box for each kind, not one for each
  // firing that meets it.
  void Tell(const char *text);
  // The trader has that failure's text (its box answered, or kept to be
  // told later): the same failure is told again when it comes again.
  void Answered(const char *text) { boxesUp_->erase(text); }
  // Rewrites the condition-order file after a reconcile changed the list.
  std::function<void()> saveConditionOrders;
  // An intent is on disk; the item it names is not consumed yet. Empty,
  // nothing is done: a test seam, where the crash probe ends its process.
  std::function<void(int32_t number)> onRecorded;
  // The automation is armed: the trader confirmed the login's check list.
  // Empty, it is not.
  std::function<bool()> armed;
  // Today's trading day as the plug-in gives it (0 not known), written
  // with every mark and the day a settling compares marks with.
  std::function<int32_t()> tradeDate;

  // Reads the account's journal; a missing file is empty, a damaged tail
  // is ignored (logged), a record of a number already read replaces it.
  // A record no make writes (an unknown kind or state, a broker's clock
  // offset beyond half a day, a stop's fired volume below 1 or above
  // what the stop held, an order volume outside the fired one, a stop's
  // close sent or followed that names no order) is damage: the trade log says so and the record is
  // dropped, the item left as its own file has it; a stop's record is
  // kept aside for the check list (DamagedStops).
  // False when the file had a foreign head. Writing an intent or settling
  // open-trigger sends reads the account's file first when it was not read
  // yet, so that no write replaces intents a crash left.
  bool Load();
  // Writes the intent (number assigned) before the item is consumed; the
  // number, or 0 when the journal could not be written.
  int32_t Record(FiringIntent &intent, const OrderScript &task);
  // The plug-in's order call returned for the task's intent.
  void OrderSent(int32_t number, const char *reference);
  void OrderRefused(int32_t number, const char *text);
  void OrderBecameTrigger(int32_t number);
  // The runner's entry point: the order call returned with result (0 sent,
  // else refused with text), reference the order's.
  void OnOrderInsert(const OrderScript &task, int result, const char *reference, const char *text);
  // The runner's other steps of a task that carries an intent: the order
  // call about to be made, the chase's cancel asked, the rest queued to be
  // sent again, the task ended, the call failed with the link down.
  // price: the order call's, with Sending. False when the step could not
  // be written; for a condition order's call about to be made its order is
  // then put back in the list, paused, and the intent dropped: the call is
  // not to be made.
  bool OnTaskChange(const OrderScript &task, TTaskChange change, double price);
  // Every order return: a stop whose order is no longer followed ends
  // once it is filled.
  void OnOrderReturn(const CKivoOrderField &order);
  // The lots the stop closes of the position record fired on the trading
  // day (0: any) have on their way to the broker or out there while the
  // order list does not hold their order yet: neither its frozen volume
  // nor its volume counts them. countedElsewhere: a close whose order
  // reference it names is counted by the caller already (the desk's close
  // calls answered and not booked), and not here.
  int32_t StopLotsUnseen(const InvestorPosition_Lite &position, int32_t tradeDate,
                         const std::function<bool(const char *reference)> &countedElsewhere = {},
                         int32_t except = 0) const;
  // The broker refused the close of the intent's stop for its volume (the
  // lists counted lots the broker holds elsewhere): the stop is armed again
  // with the refused lots, marked held, and waits for the positions asked
  // again. False when it cannot be (the position is gone, the entry lapsed,
  // memory short): the stop is lost.
  bool KeepRefusedStop(int32_t number);
  // The close of the intent's stop was never sent, the quote having had no
  // price for it through its wait: the stop is armed again with its lots,
  // to fire on the next price through it. False when it cannot be (the
  // call was made, the position is gone, the entry lapsed, memory short).
  bool RearmUnpricedStop(int32_t number);
  // A stop of the position whose close was refused waits for an order list
  // asked after the refusal: it does not fire meanwhile.
  bool AwaitsPositions(const InvestorPosition_Lite &position) const;
  // A return that carries the broker's own insert time of its order (not
  // one the program filled in): the return of an order this login's call
  // put in tells the broker's clock against the program's at the call.
  void OnBrokerInsertTime(const CKivoOrderField &order);
  // An open-trigger order about to be sent (its number kept in volume);
  // the intent number, 0 when the journal could not be written.
  int32_t RecordPending(const CKivoOrderField &order);
  // The open-trigger orders of one walk, in the order they are to be sent:
  // all intents in one flushed rewrite before the first send. Their
  // numbers in the same order, empty when the journal could not be written.
  std::vector<int32_t> RecordPendingWalk(const std::vector<const CKivoOrderField *> &orders);
  // The send of a walk's intent is about to be made: marked, flushed, with
  // the highest order number known. False when it could not be written:
  // the send must not be made.
  bool NotePendingSending(int32_t number);
  // The answer to one send of a walk. state: kIntentSent (text: the
  // reference), kIntentRefused (the order leaves its file) or
  // kIntentOpenTrigger (refused, kept for the next opening). A sent one is
  // appended as a record superseding the intent's, without flushing: a
  // crash of the program keeps it, and the next send's mark writes it
  // flushed; only the last send's may be lost with the machine, and that
  // send is then found by its mark. A refusal is written flushed, the
  // whole journal. False when it could not be written.
  bool NotePendingAnswer(int32_t number, uint8_t state, const char *text);
  // Open-trigger intents are held (a walk's whose file could not be
  // written, or a crash's not settled yet).
  bool HasPendingIntents();
  // With today's broker orders in the array: the numbers of the open-
  // trigger orders that leave their file, because their send reached the
  // broker or was refused for good. A send answered names its order; one
  // never marked was not made; the one a crash cut short takes the first
  // order alike numbered above its mark that no record names, or none.
  // The intents stay until ForgetPendingIntents, once the file is written.
  std::vector<std::string> SettlePendingSends();
  void ForgetPendingIntents();
  // A trading login (also the terminal's own once the server started the
  // session anew): it may reach another server of the broker, whose clock
  // is learnt afresh from this login's own calls. Lists asked again within
  // a login (a refresh, a reconnection) keep what was learnt.
  void NewLogin();
  // Writes the whole journal, flushed, as it stands.
  bool Rewrite() { return Save(); }
  // Drops an intent whose task could not even be queued.
  void Forget(int32_t number);
  // Drops several intents with one rewrite.
  void Forget(const std::vector<int32_t> &numbers);

  // After a complete position list's stops were loaded (and the condition
  // orders), with today's broker orders in the array: an order call a
  // crash cut short is decided first, while every intent still names its
  // order; then sent intents make sure their item is gone, unsent ones put
  // it back once, and they are dropped. An intent whose task is still
  // queued waits for its order call, one whose item memory could not take
  // back for the next list. tradeDate is today's.
  //
  // A stop fired today whose order was not sent, or whose order may still
  // rest at the broker, keeps its intent (its entry stays consumed) until
  // ResumeFiredStops; one whose order is no longer followed stays while the
  // order rests. One fired on an earlier day whose order was not filled
  // when that day ended protects its position again.
  //
  // Two intents naming one order, or an intent numbered 0, come only from
  // a damaged file: the trade log says so and the order is followed once.
  void Reconcile(int32_t tradeDate);
  // At the login's end, with the broker's orders in the array: each stop
  // kept by Reconcile gets its close task again. An order the broker holds
  // and that is still open is followed (cancelled after the time-out and
  // sent again with the rest, as before the crash); the rest of an order
  // whose cancel the chase had asked is sent; an order never sent is sent
  // once, priced from the quote at hand. The number of tasks queued.
  //
  // A condition order whose call was lost in this process with the link up
  // is taken up here too: the broker has its order, followed (or done);
  // lacks it, sent once, unless the link was down before the lists came:
  // then Reconcile put it back in its list, paused, as in an outage.
  //
  // A stop's close sent from here sends no more than the position's free
  // lots, as the stop engine's firing does: the lots held by closes at the
  // broker (or on their way) are armed again with the stop, marked held.
  int32_t ResumeFiredStops();
  // What Reconcile and ResumeFiredStops told of the calls that waited, since
  // the last take.
  std::vector<TSettledCall> TakeSettledCalls();
  // The stops ResumeFiredStops held back, since the last take: the task's
  // description, the lots sent and the lots kept armed.
  struct THeldBack {
    std::string description;
    int32_t sent, kept;
  };
  std::vector<THeldBack> TakeHeldBack();

  // Stops fired on an earlier day whose close order may have reached the
  // broker: that order may have filled while the program did not hear it,
  // so Reconcile arms none of them. The trade dates whose trades are still
  // to be asked of the broker, each once; with damagedToo (a login's end)
  // the days of damaged stop records whose close may have filled too.
  std::vector<int32_t> DaysToAsk(bool damagedToo = true) const;
  // The broker's trades of that day, or null when it could not say: a stop
  // whose close has no closing trade of its contract and side that day did
  // not fill and is armed again; any other stays undecided. A damaged stop
  // record of that day keeps what those trades closed for its row.
  void LearnFates(int32_t day, const std::vector<TDayTrade> *trades);
  // The stops whose fate the trader decides on the check list (not yet
  // asked ones too), by intent number.
  std::vector<int32_t> Undecided() const;
  // The lots such a stop is armed again with when the trader keeps it:
  // what its close was to close, less what this process heard it fill.
  int32_t UndecidedVolume(const FiringIntent &intent) const;
  // The trader kept them: armed again. And one the trader deleted.
  void ArmUndecided();
  bool DropUndecided(int32_t number);
  // Stop records a damage made unreadable as a firing (a fired or close
  // volume no make writes, an unknown state, a sent close naming no order)
  // whose stop their position's file no longer
  // holds: the check list shows each stop as the record had it, with the
  // close order the record names, armed on "确认" (ArmUndecided) for what
  // that order leaves unless the trader deletes it. Nothing is sent for
  // them. Kept in the file until decided. No other record takes the order
  // one names; on "确认" one whose order still rests becomes a record that
  // follows that order as a stop's close no task chases: its fill uses the
  // stop up, and the next login arms again what it did not trade.
  const std::vector<FiringIntent> &DamagedStops() const { return damaged_; }
  // The close order the record names, as today's order list holds it and
  // of its position's closing side, or null (also for a record of another
  // day, and for an order another record names).
  const CKivoOrderField *DamagedStopOrder(size_t index) const;
  // The volume its stop is shown and armed with: what its firing may have
  // taken of the stop (the rest of the stop still in the position's file
  // left out), less what its close order closed or may still close, and no
  // more than the position holds beyond that order's open lots (all it
  // holds when the record names no order); none when its close may have
  // filled where today's list cannot show it. A record whose close call
  // may have gone (DamagedCallWent) is armed with no more than the stop
  // held less every close of its side since its mark (DamagedClosesSince):
  // its volumes may be torn to likely numbers.
  int32_t DamagedStopVolume(size_t index) const;
  // Any state but "to be sent" may have sent the record's close; "to be
  // sent" with a stamped mark is a rest to go again after a call that went
  // (a chase's, whose cancel took the order).
  // A torn record's state may be anything the tear left: its close may
  // have gone.
  static bool DamagedCallWent(const FiringIntent &record) {
    return record.torn || record.state != kIntentOpen || record.stamped;
  }
  bool DropDamaged(size_t index);
  // The day the record's stop fired on, as far as the damage left it (its
  // day, else its mark's; 0 when neither is a day the lists can have).
  int32_t DamagedStopDay(const FiringIntent &record) const;
  // The record's close call may have been under way (its state "sending",
  // or one no make writes) and the lists at hand were asked before the
  // call's seconds had passed (counted from now where the damage left its
  // mark unreadable): nothing is offered or armed for it until lists
  // asked after them (see CutCallsWaiting, which names it too).
  bool DamagedStopWaits(size_t index) const;
  // The record says its close may be out (any state but "to be sent", an
  // unknown one too) and today's order list cannot show it: the record is
  // of an earlier day, or of no day the damage left. That close may have
  // filled unheard: nothing is armed for what it may have closed.
  bool DamagedCloseMayHaveFilled(size_t index) const;
  // For such a record of a known day, the lots the broker's closing trades
  // of its contract and side closed that day, less those this process
  // heard traded by closes that were another's (HeardClosesOfOthers); -1
  // until the broker said.
  int32_t DamagedClosedOnItsDay(size_t index) const;

  // Order calls a crash cut short where the broker holds orders of the
  // call's shape the rule cannot tell for the call's (put in outside the
  // call's seconds of its mark on the broker's clock, or more than one; for
  // a stop's close, any close of its side at the call's price after the
  // mark whatever its volume, which the record may hold torn):
  // nothing is sent again and no order is followed until the trader
  // chooses. Reconcile finds them; a stop's entry stays used meanwhile.
  //
  // A damaged stop record whose state says its close may be out (any
  // state but "to be sent", an unknown one too) and that names no close
  // order of today's list is decided the same way when it fired today (or
  // on a day the damage left unknown): the closes of its position's side,
  // of what it may have fired at most (of any volume the stop held when
  // its fired volume is torn), resting, filled, part-filled or cancelled,
  // that no record names, sent, claimed or followed, and none of the desk's
  // answered calls but its own, are the orders it may
  // be; with none it is shown as any damaged record, and armed on "确认"
  // only where today's list tells all (see DamagedCloseMayHaveFilled).
  const std::vector<TCutCallDoubt> &Doubts() const { return doubts_; }
  // The record a doubt is about: its intent, or the damaged stop record;
  // null when the number is no doubt.
  const FiringIntent *DoubtRecord(int32_t number) const;
  // Cut calls not judged yet: the order list at hand was asked before the
  // call's seconds had passed. Nothing of them is sent, followed or
  // decided until a list asked after those seconds; the stop's entry
  // stays used meanwhile. Their intent numbers, and those of the damaged
  // stop records that wait the same (DamagedStopWaits).
  std::vector<int32_t> CutCallsWaiting() const;
  // A call a crash cut short that the latest lists judged at once (its
  // seconds had passed when they were asked): the broker had it, or never
  // had it and its close goes now.
  bool CutCallJudged(int32_t number) const;
  // Such a call's record: its intent, or, where those lists settled it for
  // good (its close filled, its position gone), the intent as it was then.
  // Null for any other number.
  const FiringIntent *JudgedCall(int32_t number) const;
  // The lists asked again for calls that wait failed on their way: until
  // lists come, what shows the calls waiting says so.
  void ListsFailed() { listsFailing_ = true; }
  bool ListsFailing() const { return listsFailing_; }
  // The refused stops waiting for the lists: their position's key and the
  // order lists asked before the refusal.
  struct TRefusedStop {
    char code[8];
    char direction, hedge;
    uint32_t listsAsked;
    // The rounds of lists the program asked for it that failed; after
    // kRefusedRounds it asks no more by itself.
    int failedRounds = 0;
  };
  std::vector<TRefusedStop> refusedStops;
  static constexpr int kRefusedRounds = 3;
  // An order list and the positions after it came: the refused stops
  // asked before it fire again as their free lots allow. Those whose wait
  // ended.
  std::vector<TRefusedStop> PositionsCame();
  // The lists the program asked again failed: a round more for each
  // refused stop. Those whose rounds ran out now, their contract codes:
  // they stay armed and held, nothing fires for them, until an order list
  // asked after the refusal comes (the trader's refresh, or any other).
  std::vector<std::string> RefusedListsFailed();
  // A refused stop the program still asks the lists for.
  bool RefusedStopsDue() const;
  // An order call waits for the lists (one a crash cut short, or one this
  // process made and lost) and no order list that came has decided it,
  // though one asked now would: its seconds have passed. The lists are to
  // be asked again, once none is on its way; a list that failed counts for
  // nothing.
  bool ListsDue() const;
  // The broker puts in a call it took late no later than these seconds
  // after the call's mark, on its clock: a watch for such a call's order
  // takes none put in later, and ends once the lists asked after them show
  // none.
  static constexpr int32_t kLateCallSeconds = 300;
  // A call is judged never had by lists asked no sooner than this after
  // its mark (its seconds, and the slack of a broker's clock known at it):
  // the mark of a close sent again for it is at least this much later.
  static constexpr int32_t kSoonestJudgedSeconds = 35;
  // The order calls whose order no list has shown or ruled out yet: lost
  // in this process, or cut short by a crash.
  size_t CallsAwaitingLists() const { return unanswered_.size() + unclosed_.size(); }
  // The trader's choice: the order of the reference is the call's (a
  // stop's close follows it); the call never reached the broker (a stop's
  // own close is sent, a condition order is back in its list); or the
  // item is deleted. False when the number is no doubt (or the reference
  // none of its orders). A stop's task comes with ResumeFiredStops.
  bool FollowDoubt(int32_t number, const std::string &reference);
  // The orders told as possibly a late call's, waiting for the trader (the
  // watch's number, the order, late set). Any doubt at all, of either kind.
  const std::vector<TCutCallDoubt> &LateDoubts() const { return lateDoubts_; }
  bool AnyDoubt() const { return !doubts_.empty() || !lateDoubts_.empty(); }
  // The trader's choice on such an order: it is the call's duplicate, to
  // be cancelled (the order, for the queue to cancel; null when the number
  // is no such doubt or the order is not listed), or it is not the call's,
  // kept (the watch goes on without it).
  const CKivoOrderField *CancelLateOrder(int32_t number);
  bool KeepLateOrder(int32_t number);
  bool SendOwnForDoubt(int32_t number);
  bool DropDoubt(int32_t number);

  // The late calls kept until their trading day ends (kFiringLateCall
  // records: the call's mark and order as its intent had them when the
  // lists judged it, or the trader had it sent again; ordersBefore the
  // intent's number; reference the order told for it; state open while
  // its window lasts, unfollowed once it passed (an order of its shape
  // that comes later is told the same way), sent while the order told
  // waits for the trader, cancelling once he had it cancelled, ended once
  // that order was done; volume -1 less the lots of the call's stop armed
  // again instead of sent again (held by closes, or refused), priceValue
  // and profit the price and kind of that stop's entry: a record of an
  // earlier make keeps the fired volume there, and nothing is known of
  // them).
  const std::vector<FiringIntent> &LateCalls() const { return late_; }
  // The orders that late calls may have put in since, as the order array
  // holds them: of the call's contract, side, offset, hedge and volume,
  // numbered above its mark, at its price, of its day, put in no earlier
  // than the mark allows on the broker's clock, and no record's, none of
  // the day's answered calls (NoteOwnCall) and none its item's own sending
  // took. No answer named any of them: each is put to the trader at once
  // (LateDoubts), who cancels it or keeps it; nothing is cancelled
  // meanwhile. Nothing is taken while an order call is under way: its own
  // order may be listed before its answer names it. ended: the orders told
  // earlier that are now filled or cancelled, each once.
  //
  // A stop's call whose close went nowhere again (every lot of it armed
  // again, held by closes or refused, and still armed) is not doubled by
  // its late order: that order is the stop's own close, as if its call had
  // been heard in time. The lots armed again leave the stop, the order is
  // followed as a close no task chases (its fill uses the stop up, the
  // day's end arms again what it did not trade), and nothing is cancelled.
  struct TLateOrder {
    CKivoOrderField order;
    // The trader had the call's item sent again on the check list.
    bool chosen = false;
    // The stop's own close, taken as such (see above).
    bool own = false;
    // Put in after the call's window: possibly its late order.
    bool after = false;
  };
  // A late call's order done: offStop, the lots of its fill its stop had
  // armed again, which leave the stop as its own close's would; undecided,
  // it ended before the trader decided on it: what it traded is his.
  struct TLateEnded {
    CKivoOrderField order;
    int32_t offStop = 0;
    bool undecided = false;
  };
  struct TLateOrders {
    std::vector<TLateOrder> found;
    std::vector<TLateEnded> ended;
  };
  TLateOrders TakeLateOrders();
  // The late call's window on the broker's clock had passed at the tick;
  // at the tick the order list held was asked.
  bool LateWindowPassed(const FiringIntent &late, DWORD tick) const;
  bool LateWindowListed(const FiringIntent &late) const;
  // The program clock's time of day (seconds) when the journal was read:
  // a record read then whose mark is past reading was written before it.
  int32_t LoadSecondsOfDay() const;
  // The desk's order call was answered with the order of the reference,
  // sent with these fields (price: as the broker lists it): it is the
  // program's own, never a late call's. A late call watching for that
  // shape keeps it on disk, for the day's later logins and starts.
  void NoteOwnCall(const char *reference, const char *code, char direction, char offset, char hedge, int32_t volume,
                   double price);
  // Doubts that lists asked later decided by themselves (a new login after
  // the broker restarted, say): what became of each, said for the trader,
  // since the last take.
  std::vector<std::string> TakeRedecidedDoubts();

  const std::vector<FiringIntent> &Intents() const { return intents_; }
  std::string Path() const;

 private:
  bool Save();
  // A stop's firing is kept in its position's stop file, beside the armed
  // entries, while a record of it is kept here (sound, or damaged and not
  // decided): the desk's fired stops follow the records after every
  // write, and the files of the keys whose fired stops changed are written
  // again (not while an intent is recorded: the stop engine writes the
  // position's file as the entry gives up its lots).
  void KeepFiredStops();
  bool recording_ = false;
  // At a start (the stop files just read): a fired stop that a record
  // read sound keeps is that record's. A torn record takes the stop the
  // file kept for it (the fired stop of its number, else of its position's
  // key, else, torn past reading, one no record took), the rest of it
  // still as the damage left it: its row shows the stop as the trader set
  // it, and it is decided as any damaged record. A fired stop no record
  // can be is one whose record went before its file was written again.
  void MatchFiredStops();
  void EnsureLoaded();
  // A torn watch's record reads as the watch a sound write makes: an open
  // one or one following its order, of a known contract at a price on its
  // ticks, its stop's key agreeing with its call's, its mark stamped on the
  // day it keeps. Then `late` is that watch, to be numbered afresh.
  bool TornWatchReads(const FiringIntent &torn, FiringIntent &late) const;
  // The tick of a torn late call's contract, where that contract is known
  // and the key the watch keeps agrees with its call's (a stop's call is
  // its position's close); 0 otherwise.
  double TornCallTick(const FiringIntent &torn) const;
  // A torn watch whose mark does not read, still waiting, of a call at a
  // price every send of its item keeps: the sends of its item it keeps as
  // none of its call's, listed today as the desk's answered calls of one
  // intent, give back its call's price, its intent and a mark: the first
  // of them less the seconds the lists waited before it went, no earlier
  // than the call, whose late order comes after those lists or never.
  // Then `late` is that watch, to be numbered afresh.
  bool TornWatchFromItsSends(const FiringIntent &torn, FiringIntent &late) const;
  // A watch's call and mark as the first send of its item gives them back
  // (intent, the send's time less the seconds the lists waited before it
  // went, of day) at its call's price; false when the send has no time.
  static bool MarkFromFirstSend(FiringIntent &late, const CKivoOrderField &first, int32_t intent, int32_t day,
                                double callPrice);
  // The price the call was made at that the desk noted with the sends again
  // (TTradeDesk::WatchedCallPrice): how many prices they noted, 0, 1 (then
  // price) or 2 (two calls' watches, at two prices: neither is known to be
  // the watch's).
  int NotedCallPrices(const std::vector<const CKivoOrderField *> &sends, double &price) const;
  // Torn watches their call's record did not give back, as Load read
  // them: each goes on as it reads once Reconcile has the contracts.
  std::vector<FiringIntent> tornWatches_;
  void WatchTornWatches();
  // The desk's answered calls made while their intent's watch was open,
  // whose watch the journal no longer holds, open or ended (its record
  // torn past reading, or lost with its copy): each intent's watch goes on
  // from the first of them the lists show, as TornWatchFromItsSends takes
  // it, on the lists' trading day (today). True when one did.
  bool WatchFromSendsAgain(int32_t today);
  // The watches the journal holds ended: their calls are noted so.
  void EndWatchedCalls();
  // A watch taken again from its call's record, which names it; its
  // number.
  int32_t WatchFromCall(const FiringIntent &call);
  // The order of the reference is an answered call of the desk's that is
  // not the record's own: the trader's, or a firing's another record holds
  // the number of. A torn record's number may be any the tear left: a
  // firing's call whose number no other record holds may be its own. An
  // order of no answered call is another's where it was heard before the
  // record was written.
  bool AnotherCall(const char *reference, const FiringIntent &record) const;
  FiringIntent *Find(int32_t number);
  // The next intent number: positive and not one an intent holds.
  int32_t TakeNumber();
  // What settling an item did; the trade log says it.
  enum class Settled { Sent, Restored, StillHeld, NoPosition, Expired, NoContract, MemoryShort };
  // MemoryShort: an unsent item could not be put back for lack of memory.
  Settled Settle(const FiringIntent &intent, bool sent, int32_t tradeDate);
  Settled SettleRecord(const FiringIntent &intent, bool sent, int32_t tradeDate);
  // How Reconcile settled each item, for the doubts it decided.
  std::map<int32_t, Settled> settledHow_;
  std::vector<std::string> redecided_;
  // What became of the doubts a Reconcile found decided, said for the
  // trader.
  void TellRedecided(const std::vector<TCutCallDoubt> &before, const std::vector<FiringIntent> &kept);

  TTradeDesk &desk_;
  std::vector<FiringIntent> intents_;
  int32_t next_ = 1;
  // The failures told whose box is still up, by text. Shared with the
  // boxes, which may be answered after the journal is gone.
  std::shared_ptr<std::set<std::string>> boxesUp_ = std::make_shared<std::set<std::string>>();
  // The file answers are appended to, open from the first answer until the
  // next whole rewrite or load.
  int32_t appendFile_ = 0;
  // The file Load read: the one the intents in memory are written to.
  std::string loadedPath_;
  // The tick count when it was read.
  DWORD loadedAt_ = 0;
  // The intents Reconcile kept for ResumeFiredStops.
  std::vector<int32_t> resume_;
  // The stops whose close this run saw resting, unfollowed, by record, day
  // and order, across the account's logins: a cancel of it that only a list
  // tells came while the terminal ran, as one its return tells would have.
  std::set<std::pair<int32_t, TOrderKey>> seenResting_;
  void NoteResting(const FiringIntent &intent);
  bool SeenResting(const FiringIntent &intent) const;
  // Orders of the day this run saw queued at the exchange, and those of
  // them it then saw cancelled with lots left: a stop whose call it never
  // heard answered may have had one of them, and the trader, who cancelled
  // it, took that close back. Such a stop is his to keep again, never armed
  // again by the day's end alone.
  struct TTakenBack {
    int32_t day = 0;
    std::string reference, code;
    char direction = 0;
    double price = 0;
    int32_t volume = 0;
  };
  std::set<TOrderKey> queuedSeen_;
  std::vector<TTakenBack> takenBack_;
  void NoteTakenBack(const CKivoOrderField &order, int32_t day);
  bool TakenBackOfItsShape(const FiringIntent &intent) const;
  // The close of a damaged record's shape (its stop's close price, side and
  // no more lots than it may have fired) this run saw queued and then the
  // trader cancelled with lots left, no record the program follows naming
  // it: its reference, empty when there is none.
  std::string DamagedCloseTakenBack(const FiringIntent &record) const;
  // The order of the reference rests as a damaged record's close would:
  // of its side, at its stop's close price where that price is its own.
  bool DamagedCloseRests(const FiringIntent &record, const std::string &reference) const;
  std::vector<THeldBack> heldBack_;
  // The lots of the position's key the close of the intent may take: what
  // its records the offset closes hold, less what closes at the broker and
  // those on their way hold. Puts `kept` lots of the intent's stop back in
  // its position, marked held; false when they cannot be.
  int32_t FreeLots(const FiringIntent &intent) const;
  bool HoldBack(const FiringIntent &intent, int32_t kept);
  // Stops of an earlier day whose close may have filled: to ask the broker
  // about, and asked without an answer that decides.
  std::vector<int32_t> toAsk_, undecided_;
  // The trade date Reconcile settled for.
  int32_t reconcileDate_ = 0;
  // Damaged stop records, as Load read them.
  std::vector<FiringIntent> damaged_;
  // Their records' bytes as the file had them, by the number each is kept
  // under: written back unchanged until the trader decides on it, so that
  // what the damage left is read as damage again after a restart.
  std::vector<std::pair<int32_t, std::string>> damagedBytes_;
  // Of those whose close may have filled on an earlier day, by number: the
  // lots the broker's trades of that day closed (-1: it could not say).
  std::vector<std::pair<int32_t, int32_t>> damagedFates_;
  // Drops the damaged stop records that protect nothing unseen: no
  // position, expired, or their stop still in the position's list.
  void SettleDamagedStops(int32_t tradeDate);
  // Makes doubts of the damaged stop records whose close may be out.
  void DoubtDamagedStops(int32_t tradeDate);
  // Another record (or a claim) names the order the damaged record at the
  // index names.
  bool NamedByAnother(const FiringIntent &record, size_t index) const;
  // The closes of today's list a damaged stop record's close may be: of its
  // contract and closing side, of no more than the stop may have fired,
  // after its mark when that holds, and named by none of named.
  std::vector<std::string> DamagedStopCloses(const FiringIntent &record, const std::vector<std::string> &named) const;
  // Today's stop records whose sent close the day's orders and trades do
  // not know, beside closes DamagedStopCloses offers, become damaged stop
  // records.
  void DamageUnknownCloses(int32_t tradeDate);
  // Of the damaged stop records that waited for these lists (waited: the
  // numbers waiting before them), one now a doubt brings the check list
  // up; one with no order of its shape, kept on "确认" meanwhile, is armed.
  void WaitedDamagedStops(const std::vector<int32_t> &waited);
  // Arms the damaged stop records as the check list shows them (only
  // those numbered, when given); doubts and those still waiting stay.
  void ArmDamaged(const std::vector<int32_t> *only);
  // The most a damaged record's firing may have taken of its stop: all the
  // stop held, less what the position's file still holds of that stop.
  int32_t DamagedStopMost(const FiringIntent &record) const;
  // What a damaged record's firing took as the record says it: its fired
  // volume where it lies within that most, the most where it does not.
  int32_t DamagedStopFired(const FiringIntent &record) const;
  // The record's mark reads as one of today's order list: stamped, of
  // today's trading day, and no higher than the list's highest order.
  bool DamagedMarkHolds(const FiringIntent &record) const;
  // The lots the closes of a damaged record's contract and side (of any
  // hedge flag) closed or may still close, whatever their volume: each close order after its
  // mark (every one of the day where the mark does not hold), filled or
  // resting its whole volume, cancelled what it traded, and the closing
  // trades of orders the list leaves out. Those a sound record names are
  // another firing's. mayBeItsCall: only the closes the record's own call
  // may have become: the desk's calls answered as another's, and closes of
  // more lots than the stop may have fired, left out.
  int32_t DamagedClosesSince(const FiringIntent &record, bool mayBeItsCall = false) const;
  bool IsDoubt(int32_t number) const;
  // An undecided stop armed again for the volume its close was to close
  // and was not heard to fill (lots, when above 0: for those only).
  void ArmAgain(int32_t number, const char *why, int32_t lots = 0);
  // The lots of its close order this process heard traded, by the order's
  // trading day and reference (of the account whose journal was read):
  // an order return is the broker's word on that order, whatever the
  // day's other closes of its side were.
  std::map<TOrderKey, int32_t> heardTraded_;
  // keep: what changed is written at once (a list's orders are written
  // once the list is through).
  void NoteHeardTraded(const CKivoOrderField &order, int32_t today, bool keep = true);
  // The closes this process heard: by the order's trading day and
  // reference, with the intent whose call or record it is where the owner
  // is known (the desk's answered calls: 0 the trader's own from the
  // panel, or a firing's; the orders sound records of their day name), -1
  // where it is not (another terminal's, or a call whose answer was never
  // heard), and the lots it was heard to trade. The broker's trades of an
  // earlier day name no order: what such a close traded is no damaged
  // record's close but its own intent's, or, heard before the record was
  // written, no close of its call.
  struct THeardClose {
    std::string code;
    char direction = 0;
    int32_t intent = 0;
    int32_t traded = 0;
    // The lowest number a record written after the close was first heard
    // can have (0: not known): a record numbered at or above it is not
    // the close's call.
    int32_t before = 0;
  };
  // That bound as it stands: past every number the journal has given, and
  // every number the fired stops' files name (a torn record may read a
  // number below the one it was written with); 0 until this journal's
  // start has read those files.
  int32_t HeardBound() const;
  bool firedNumbersRead_ = false;
  // True when the close (of the lists of the day reconciled) was heard
  // before the record's call could have been made: the number the record
  // was written with is at or above its bound. A torn record's is known
  // only from its fired stop's file.
  bool HeardBeforeRecord(const char *reference, const FiringIntent &record) const;
  // The number the record was written with, 0 when not known.
  static int32_t WrittenNumber(const FiringIntent &record);
  std::map<TOrderKey, THeardClose> heardCloses_;
  // Those of the days the journal's stops fired on are kept in the
  // account's "heardcloses.dat" beside the journal, rewritten as they
  // change: a start after a crash (of a new day too) still knows which of
  // that day's closing trades were others'. heardPath_ the file, and the
  // bytes it was last given.
  void KeepHeardCloses();
  void ReadHeardCloses();
  std::string heardPath_;
  std::string heardWritten_;
  bool heardKnown_ = false;  // the file holds heardWritten_
  bool heardWriteTold_ = false;
  // The lots those closes of the day, of the record's contract and
  // closing side and not of its own intent, were heard to trade.
  int32_t HeardClosesOfOthers(const FiringIntent &record, int32_t day) const;
  // A stop's call a crash cut short names no order until lists asked after
  // its seconds judge it, and its day may end first. Meanwhile the orders
  // of its day this process heard (lists and returns) may show the order
  // the rule takes for the call's: that order and the lots it was heard to
  // trade, by intent number (mark: the intent's, so that a number given
  // again is not taken for it). Such a fill is the close's as a named
  // order's is.
  struct TCutCallHeard {
    uint64_t mark = 0;
    std::string reference;
    int32_t traded = 0;
  };
  std::map<int32_t, TCutCallHeard> cutCallsHeard_;
  void NoteCutCallsHeard(int32_t today);
  // A condition order whose call could not be marked, or was not made for
  // the link being down, goes back in the list, paused, with the volume the
  // call was to send; the intent goes.
  void HoldBackCondition(int32_t number, const OrderScript &task, bool linkDown);
  // Decides the intents whose order call a crash may have cut short.
  // today: the trading day of the order list (0 not known).
  void SettleCutCalls(std::vector<std::string> &named, int32_t today);
  // The orders records took since the journal was read, also those of
  // records settled and dropped since, and those damaged stop records
  // name: no other record takes them. Added to named; today starts them
  // afresh on a new day.
  void AddClaimed(std::vector<std::string> &named, int32_t today);
  // Every order a record names, ended or not, and those claimed: the
  // orders no cut call or late call may take.
  std::vector<std::string> NamedOrders(int32_t today);
  void Claim(const std::vector<std::string> &named);
  std::vector<std::string> claimed_;
  int32_t claimedDay_ = 0;
  // The broker's clock less the program's, learnt from the orders this
  // login's calls put in: each call's reference and the program clock's
  // time of day (seconds) when it began, until a return of its order
  // tells the broker's time. A new login (NewLogin, or another account's
  // journal read) learns afresh.
  struct TOrderCall {
    std::string reference;
    int32_t calledAt = 0;
  };
  void NoteCall(const FiringIntent &intent);
  void ForgetBrokerClock();
  std::vector<TOrderCall> calls_;
  int32_t brokerOffset_ = 0;
  bool clockKnown_ = false;
  std::vector<TCutCallDoubt> doubts_;
  std::vector<FiringIntent> late_;
  // The late calls' orders told and not decided, as late_ holds them.
  std::vector<TCutCallDoubt> lateDoubts_;
  void ListLateDoubts();
  // The intent's call the lists judged never had is to be sent again: its
  // mark is kept as a late call. notIts: the orders of its shape the
  // trader was shown and judged none of the call's (chosen: the trader's
  // choice sends it again); they are never taken for it. The watch's
  // number (0: none kept), which the call's own record keeps (LinkLateCall):
  // a crash that tears the watch's record past reading leaves the call's
  // to watch again from.
  int32_t KeepLateCall(const FiringIntent &intent, const std::vector<std::string> &notIts = {}, bool chosen = false);
  // A call record of this make (marked) keeps in ordersBefore, unused by
  // it otherwise, the number of the watch kept for its call judged never
  // had; a stop's record keeps that call's mark too, past its entry in the
  // image, since its next send marks the record afresh (at the price of
  // then, where its close follows the market).
  // shown: the orders of its shape the trader was shown and judged none of
  // the call's, where he judged it.
  void LinkLateCall(FiringIntent &call, int32_t watch, const std::vector<std::string> &shown = {});
  // A damaged stop record leaves the check list with no order of its
  // close named or offered, armed with `armed` lots: its close call may
  // have gone all the same, and the broker may put its order in later.
  // Where the mark the record wrote before the call still holds and its
  // call reads as its position's close, the call is watched for as one
  // the lists judged never had.
  void WatchDamagedCall(const FiringIntent &record, int32_t armed);
  // An order the intent's own sending took is none of its late call's.
  void NoteLateCallsOwn(int32_t number, const char *reference);
  // Orders a doubt showed the trader, who decided it: none of the late
  // calls watching takes them.
  void NotTheLateCalls(const std::vector<std::string> &shown);
  // The intent's stop armed the lots again instead of sending them: its
  // late call, if one watches, says so.
  void NoteLateHeldBack(const FiringIntent &intent, int32_t lots);
  // A late call's order closes what its stop armed again: those lots leave
  // the stop and a stop record follows the order. False (nothing changed)
  // when some of the call went again, or the stop no longer holds them.
  bool TakeLateAsStops(FiringIntent &late, const CKivoOrderField &order);
  // A late call's order filled before its cancel: what it traded closed
  // the lots its stop armed again first; those leave the stop (no more
  // than it armed again for the call). The lots taken off.
  int32_t TakeLateFillOffStop(const FiringIntent &late, const CKivoOrderField &order);
  // Late calls of another trading day than today's are dropped.
  bool DropOldLateCalls(int32_t today);
  // Stops whose close call failed unanswered in this process (the link
  // down, or the call lost), with the count of order lists asked by then
  // and the tick count from which an order list asked decides it: one
  // asked earlier may not show the call's order yet, and decides nothing
  // about it. A call lost with the link up waits its seconds, as one a
  // crash cut short does: the broker may put its order in late.
  struct TListWait {
    uint32_t asked = 0;
    uint32_t from = 0;
  };
  std::vector<std::pair<int32_t, TListWait>> unanswered_;
  // The call of the intent failed unanswered (lost: with the link up).
  void WaitForLists(const FiringIntent &intent, bool lost);
  // Of those, the condition orders whose call was lost with the link up,
  // with the count of link drops heard by then.
  std::vector<std::pair<int32_t, uint32_t>> lostConditions_;
  std::vector<TSettledCall> settledCalls_;
  bool AwaitsNewerList(int32_t number) const;
  // Calls a crash cut short whose seconds had not passed when the order
  // list at hand was asked, with the tick count by which they pass: that
  // list may not show the call's own order yet, nor every other put in
  // within its seconds, and decides nothing about it. Renewed by each
  // Reconcile with today's trading day.
  std::vector<std::pair<int32_t, uint32_t>> unclosed_;
  void NoteUnclosedCalls(int32_t today);
  bool AwaitsClosedWindow(int32_t number) const;
  // The cut calls the latest Reconcile judged.
  std::vector<int32_t> judged_;
  // Of those, the ones it settled for good, as they were.
  std::vector<FiringIntent> judgedSettled_;
  bool listsFailing_ = false;
  // A doubt leaves the list; the intent it names, or null.
  FiringIntent *TakeDoubt(int32_t number);
  // A doubt the trader decided: a stop's close task is resumed, a
  // condition or open-trigger item is settled (sent: it stays used) and
  // its intent goes.
  void SettleDoubt(FiringIntent &intent, bool sent);
  // The trader took an order of more lots than a stop's call was for (a
  // close of its side offered as its own): the lots beyond the call come
  // off what the same firing still has to close, its other calls not out
  // first, then the lots armed again at its price; how many came off.
  int32_t TakeBeyondCall(const FiringIntent &taken, int32_t lots);
  // Writes the mark of an order call about to be made at price.
  void StampMark(FiringIntent &intent, double price);
  // An order call's mark: the highest order number in the array or named
  // by an intent.
  uint64_t SendMark() const;
};

// The journal's file record, field by field (exposed for tests). In the
// file each record is followed by kRecordChecksumSize bytes: the CRC-32 of
// the record, little-endian (not in a file of the earlier make).
constexpr size_t kIntentRecordSize = 256;
constexpr size_t kRecordChecksumSize = 4;
uint32_t IntentRecordChecksum(const unsigned char in[kIntentRecordSize]);
void PutIntentRecord(const FiringIntent &intent, unsigned char out[kIntentRecordSize]);
FiringIntent GetIntentRecord(const unsigned char in[kIntentRecordSize]);
