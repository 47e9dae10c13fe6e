// The after-login check list: every open-trigger order, stop entry and
// armed condition order that could act once the automation is armed,
// listed for the user to delete before confirming. Each row points into
// the desk's arrays through its key; separators have kind 0. Widget-free:
// the page draws rows and forwards clicks here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "market/marketrecords.h"
#include "trading/deskrecords.h"

class TTradeDesk;
class TConditionOrders;
class TFiringJournal;
struct TCutCallDoubt;
enum class TWaitOutcome;

enum : int {
  kCheckSeparator = 0,
  kCheckPending = 1,
  kCheckStop = 2,
  kCheckCondition = 3,
  // A stop that fired before the program ended, whose close goes on
  // whatever the answer: named, not deletable.
  kCheckFiredStop = 4,
  // A stop fired on an earlier day whose close may have filled unheard:
  // armed again on "确认" unless deleted. Its index is the journal's intent
  // number.
  kCheckUndecidedStop = 5,
  // A stop as a damaged firing record had it, no longer in its position's
  // list: armed on "确认" for what its close order leaves unless deleted.
  // Its index is the record's place among the journal's damaged stops,
  // its sub-index the record's number.
  kCheckDamagedStop = 6,
  // A stop or condition order whose order call a crash cut short, with
  // orders of its shape the journal cannot tell for the call's: nothing is
  // sent or followed until the trader chooses one of them as its order,
  // has its own order sent, or deletes it. Its index is the journal's
  // intent number.
  kCheckCutCall = 7,
  // Such a call whose order list was asked before the call's seconds had
  // passed: named, nothing to choose or delete until the lists asked
  // after them decide it. Its index is the journal's intent number.
  kCheckCutCallWaiting = 8,
  // Such a call the lists judged while the list showed it waiting: what
  // became of it, named until the list is answered. Its index is the
  // journal's intent number.
  kCheckCutCallSettled = 9,
  // An order the program only guesses may be a late call's own (of the
  // call's shape, put in within its window or after): nothing is cancelled
  // until the trader has it cancelled or keeps it. Its index is the
  // watch's number in the journal.
  kCheckLateOrder = 10,
};

// What a row shows: the open-trigger order's place in the order array, the
// position's place in the position array with the entry's number in its
// stop list, or the condition order's place in its list.
struct TCheckListKey {
  int kind = kCheckSeparator;
  int32_t index = 0;
  int32_t sub = 0;
};

enum : int { kCheckColumnKind, kCheckColumnContract, kCheckColumnVolume, kCheckColumnCondition, kCheckColumnAction,
             kCheckColumns };

struct TCheckListRow {
  TCheckListKey key;
  std::array<std::string, kCheckColumns> cells;
};

// The condition text of a stop entry: three blank-padded pieces of 16, 20
// and 16 bytes, prices printed with decimals (held to 0..6).
std::string CheckListStopCondition(double stop, double trailing, double profit, int decimals);
// The condition text of a condition order, printed with decimals (held to
// 0..6).
std::string CheckListConditionText(const struct ConditionOrder &order, int decimals);

class TAutomationCheckList {
 public:
  TAutomationCheckList(TTradeDesk &desk, TConditionOrders &conditions);

  std::vector<TCheckListRow> rows;
  // The firing journal: a fired stop's row stays only while its close goes
  // on (none: every stop task of a firing is listed).
  TFiringJournal *journal = nullptr;

  // The order list must be rebuilt (an open-trigger order left the array).
  std::function<void()> orderListChanged;
  // Shows an instrument in the page's active view ("SyncContract").
  std::function<void(STKPTR)> showInstrument;
  // While trading the list holds only what the journal has the trader
  // decide or see (fired stops, doubts, calls still to be judged): what
  // is armed acts already and is not the list's to delete.
  bool journalRowsOnly = false;

  // The fired stops whose close tasks go on, open-trigger orders, stop
  // entries (each shared list once) and the condition orders that are
  // neither pre-set nor paused, newest first; a separator before every
  // block that follows rows.
  void Fill();
  // Deletes what the row shows, rewrites its file and fills the list
  // again. False for a separator, a row outside the list or an item that
  // is gone.
  bool DeleteRow(int row);
  // Every open-trigger order, stop entry and condition order, each file
  // rewritten; the list is emptied. Brought up while trading, only what
  // the list shows and lets delete (DeleteRows of the rows).
  void DeleteAll();
  // Each of the rows that still shows as it did, wherever a refill put it,
  // deleted; a row that changed or went, and one that came since, stay.
  // The number deleted.
  size_t DeleteRows(const std::vector<TCheckListRow> &shown);
  // The row's item can be deleted from the list (its "删除" shows).
  bool RowDeletable(int row) const;
  // The row that shows what shown did, its item and its text, wherever a
  // refill put it; -1 when none does any more.
  int RowOf(const TCheckListRow &shown) const;
  // The row was selected: with "SyncContract" on its instrument is shown.
  void SelectRow(int row);
  // The instrument a row names; none for a separator or a stale key.
  STKPTR RowInstrument(int row) const;
  // A row names a fired stop whose close goes on.
  bool ListsFiredStops() const;
  // The first row of a cut call the trader has not decided yet, -1 when
  // none is left: "确认" waits for every one of them.
  int UndecidedDoubtRow() const;
  // A cut call's row: the orders of its shape the trader chooses among
  // (empty for any other row, and for a doubt whose orders other records
  // took meanwhile); the trader's choice of one of them as the call's order
  // (a stop's close follows it), or of the item's own order sent now (a
  // condition order goes back in its list). False when the row is no cut
  // call's or the order none of its. The list is filled again.
  std::vector<std::string> RowOrders(int row) const;
  // The doubt a row shows as it shows it; null for any other row.
  const TCutCallDoubt *RowDoubt(int row) const;
  bool FollowRowOrder(int row, const std::string &reference);
  bool SendRowOwnOrder(int row);
  // A late order's row: cancelled as the call's (FollowRowOrder with its
  // order; the queue cancels it through cancelLateOrder) or kept
  // (DeleteRow).
  std::function<void(const CKivoOrderField &order)> cancelLateOrder;
  // Queues the stops' close tasks the trader's choice left (the desk's
  // ResumeFiredStops).
  std::function<void()> resumeFiredStops;
  // The lists told what became of a call: a row that showed it waiting
  // says so in its place from the next filling on (reference: the order
  // the broker has, empty when none). Forgotten once the list is answered
  // or at the next login.
  void NoteSettled(int32_t number, TWaitOutcome outcome, const std::string &reference);
  void ForgetSettled() {
    settled_.clear();
    fired_.clear();
  }
  // The list names a close the login sent or follows (a fired stop's, or
  // one of a call the lists settled): its row follows that close, so the
  // list is to be filled again as the close's order changes.
  bool NamesCloses() const { return !settled_.empty() || !fired_.empty() || ListsFiredStops(); }

 private:
  // The fired stop's close task of the intent goes on.
  bool CloseGoesOn(int32_t number) const;
  // A stop's close task of the intent is queued and goes on.
  bool ClosesOn(int32_t number) const;

  // What became of the intent's close since a row named its order
  // (reference; none when it named none): the order a chase sent again in
  // its place, filled. Empty when there is nothing more to say, or the
  // journal no longer holds the intent. filledSaid: the row says it filled.
  std::string CloseNow(int32_t number, const std::string &reference, bool filledSaid = false) const;
  // The condition text of a row of a fired stop's close: the order it went
  // as, once sent, before the task's description.
  std::string FiredStopText(int32_t number, const std::string &description) const;

  TTradeDesk &desk_;
  TConditionOrders &conditions_;
  // A row that names a call the lists settled: the row, its condition
  // text before and after what is said of the call, what the lists found.
  struct TSettledRow {
    TCheckListRow row;
    std::string before, said, after;
    TWaitOutcome outcome;
    std::string reference;
  };
  std::vector<TSettledRow> settled_;
  // The rows of the fired stops' closes the login's list showed, by intent
  // number: a close the login sent stays named, with what became of it,
  // once its task is done.
  std::vector<std::pair<int32_t, TCheckListRow>> fired_;
};
