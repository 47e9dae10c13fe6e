// The login's reconciliation of the journal: each record's item settled
// against the order list (sent, put back, kept while its order rests, or
// asked of the broker), and the fired stops' close tasks taken up again.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/emem.h"
#include "platform/clock.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/firingjournalshared.h"
#include "trading/firingowner.h"
#include "trading/orderbook.h"
#include "trading/stopengine.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

InvestorPosition_Lite *HeldPosition(TTradeDesk &desk, const FiringIntent &intent) {
  for (int32_t i = 0; i < desk.positions.GetCount(); ++i) {
    InvestorPosition_Lite &p = desk.positions.GetData()[i];
    if (p.PosiDirection == intent.posDirection && p.HedgeFlag == intent.posHedge && p.Volume > 0 &&
        strncasecmp(p.InstrumentID, intent.code, sizeof p.InstrumentID) == 0)
      return &p;
  }
  return nullptr;
}

bool HoldsStopImage(const InvestorPosition_Lite &position, const unsigned char *image) {
  for (const StopOrder *e = position.Stops ? position.Stops->First : nullptr; e; e = e->Next) {
    unsigned char held[kStopRecordSize];
    PutStopRecord(*e, held);
    if (memcmp(held, image, kStopImageSize) == 0) return true;
  }
  return false;
}

namespace {


// A stop whose close order is still to be sent, or may still rest at the
// broker.
bool StopUnderWay(const FiringIntent &intent) {
  return intent.kind == kFiringStop && (intent.state == kIntentOpen || intent.state == kIntentSent ||
                                        intent.state == kIntentCancelling || intent.state == kIntentUnfollowed);
}

bool Today(const FiringIntent &intent, int32_t tradeDate) {
  return intent.tradeDate == 0 || intent.tradeDate == tradeDate;
}

// A stop fired on the trade date whose close task is to go on.
bool LiveStop(const FiringIntent &intent, int32_t tradeDate) {
  return StopUnderWay(intent) && intent.state != kIntentUnfollowed && Today(intent, tradeDate);
}

// The lots the day's trades in the desk's trade list fill of the order of
// the reference.
int32_t TradedByOrder(const TTradeDesk &desk, const char *reference) {
  int32_t traded = 0;
  for (int32_t i = 0; i < desk.trades.GetCount(); ++i) {
    const Trade_Lite &t = desk.trades.GetData()[i];
    if (strncasecmp(t.OrderRef, reference, sizeof t.OrderRef) == 0) traded += std::max<int32_t>(t.Volume, 0);
  }
  return traded;
}

DWORD StartTick() {
  const DWORD now = GetTickCount();
  return now == 0 ? 1 : now;
}


}  // namespace

TFiringJournal::Settled TFiringJournal::Settle(const FiringIntent &intent, bool sent, int32_t tradeDate) {
  const Settled settled = SettleRecord(intent, sent, tradeDate);
  settledHow_[intent.number] = settled;
  return settled;
}

TFiringJournal::Settled TFiringJournal::SettleRecord(const FiringIntent &intent, bool sent, int32_t tradeDate) {
  if (intent.kind == kFiringStop) {
    const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
    InvestorPosition_Lite *position = HeldPosition(desk_, intent);
    if (!position) return sent ? Settled::Sent : Settled::NoPosition;
    if (sent) {
      // The item file may still hold the entry as it was before it fired.
      StopOrderPointer *holder = position->Stops;
      for (StopOrder **link = holder ? &holder->First : nullptr; link && *link; link = &(*link)->Next) {
        unsigned char image[kStopRecordSize];
        PutStopRecord(**link, image);
        if (memcmp(image, intent.image, kStopImageSize) != 0) continue;
        StopOrder *entry = *link;
        entry->Volume -= intent.volume;
        if (entry->Volume <= 0) {
          *link = entry->Next;
          Free(entry);
        }
        SaveStopOrders(desk_, position, false);
        return Settled::Sent;
      }
      return Settled::Sent;
    }
    if (fired.ExpiryDay != 0 && fired.ExpiryDay < tradeDate) return Settled::Expired;
    // The entry is still there as it was when it fired: nothing was taken.
    for (const StopOrder *e = position->Stops ? position->Stops->First : nullptr; e; e = e->Next) {
      unsigned char image[kStopRecordSize];
      PutStopRecord(*e, image);
      if (memcmp(image, intent.image, kStopImageSize) == 0) return Settled::StillHeld;
    }
    if (!position->AddStop(desk_.positions, intent.volume, fired.StopPrice, fired.Trailing, fired.ProfitPrice,
                           fired.TrailReference, fired.ExpiryDay != 0, fired.ExpiryDay))
      return Settled::MemoryShort;
    position->SortStops();
    position->TrimStops(desk_.positions);
    SaveStopOrders(desk_, position, false);
    return Settled::Restored;
  }
  ConditionOrder order = GetConditionRecord(intent.image);
  // What the call was to send: the whole order, or the rest a chase sends
  // again after part of it traded.
  const int32_t calling = intent.orderVolume > 0 && intent.orderVolume < order.Volume ? intent.orderVolume : order.Volume;
  // An order whose call was not made (for want of its mark, or with the
  // link down) is back in the list, paused, with the volume of that call:
  // it is still held.
  ConditionOrder unpaused = order;
  unpaused.State &= uint8_t(~kConditionPaused);
  for (int32_t i = 0; i < desk_.conditions.GetCount(); ++i) {
    unsigned char image[kConditionRecordSize];
    PutConditionRecord(desk_.conditions.GetData()[i], image);
    if (memcmp(image, intent.image, kConditionRecordSize) != 0) {
      ConditionOrder held = desk_.conditions.GetData()[i];
      if (sent || !(held.State & kConditionPaused)) continue;
      if (held.Volume != order.Volume && held.Volume != calling) continue;
      held.State &= uint8_t(~kConditionPaused);
      unpaused.Volume = held.Volume;
      unsigned char unpausedImage[kConditionRecordSize];
      PutConditionRecord(unpaused, unpausedImage);
      PutConditionRecord(held, image);
      if (memcmp(image, unpausedImage, kConditionRecordSize) != 0) continue;
    }
    if (!sent) return Settled::StillHeld;  // nothing to put back
    desk_.conditions.RemoveAt(i);
    return Settled::Sent;
  }
  if (sent) return Settled::Sent;
  const CContractInfo *contract = desk_.FindContract(order.InstrumentID);
  if (!contract) return Settled::NoContract;
  // A call of a trading day that ended, or of a day the login did not
  // tell, may have traded unheard that day, where these lists cannot show
  // it: the order comes back paused, for the trader to resume.
  const int32_t callDay = CallDay(intent);
  if ((intent.tradeDate != 0 && intent.tradeDate < tradeDate) || (callDay != 0 && callDay != tradeDate))
    order.State |= kConditionPaused;
  // What traded before the call is not sent again.
  order.Volume = calling;
  order.Stock = contract->Stock;
  return desk_.conditions.Add(order) >= 0 ? Settled::Restored : Settled::MemoryShort;
}

bool TFiringJournal::AwaitsNewerList(int32_t number) const {
  for (const auto &[waiting, wait] : unanswered_)
    if (waiting == number &&
        (desk_.orderListHeld <= wait.asked || int32_t(desk_.orderListHeldTick - wait.from) < 0))
      return true;
  return false;
}

void TFiringJournal::Reconcile(int32_t tradeDate) {
  EnsureLoaded();
  WatchTornWatches();
  if (WatchFromSendsAgain(tradeDate)) Save();
  // The fired stops' files are read: the numbers they name bound those of
  // records written from here on.
  firedNumbersRead_ = true;
  // The lists tell what today's closes traded, as their returns would, and
  // which orders rest or were cancelled.
  for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
    NoteHeardTraded(desk_.orders.GetData()[i], tradeDate, false);
    NoteTakenBack(desk_.orders.GetData()[i], tradeDate);
  }
  KeepHeardCloses();
  NoteCutCallsHeard(tradeDate);
  const std::vector<int32_t> cutWaiting = CutCallsWaiting();
  const std::vector<FiringIntent> damagedBefore = damaged_;
  reconcileDate_ = tradeDate;
  MatchFiredStops();
  // The damaged stop records that protect nothing unseen go first; the
  // rest know their position from here on.
  SettleDamagedStops(tradeDate);
  NoteUnclosedCalls(tradeDate);
  // A call unanswered before the order list at hand was asked is decided
  // by it now, like any other; so is a cut call that waited for these
  // lists, and the check list that showed it waiting says what became of
  // it.
  std::vector<int32_t> decided;
  for (const auto &entry : unanswered_)
    if (!AwaitsNewerList(entry.first)) decided.push_back(entry.first);
  for (int32_t number : cutWaiting)
    if (!AwaitsClosedWindow(number)) decided.push_back(number);
  unanswered_.erase(std::remove_if(unanswered_.begin(), unanswered_.end(),
                                   [this](const auto &entry) { return !AwaitsNewerList(entry.first); }),
                    unanswered_.end());
  resume_.clear();
  toAsk_.clear();
  judged_.clear();
  judgedSettled_.clear();
  // Lists came.
  listsFailing_ = false;
  std::vector<int32_t> undecided;
  undecided.swap(undecided_);
  const std::vector<TCutCallDoubt> doubtedBefore = doubts_;
  settledHow_.clear();
  doubts_.clear();
  // A late call's order comes on its trading day or never.
  if (DropOldLateCalls(tradeDate)) Save();
  // A damaged record's close is looked for among the orders no record
  // took: once the calls these lists decide have taken theirs.
  if (intents_.empty()) {
    DoubtDamagedStops(tradeDate);
    WaitedDamagedStops(cutWaiting);
    TellRedecided(doubtedBefore, damagedBefore);
    return;
  }
  // A stop of an earlier day whose close order may have reached the
  // broker: today's order list does not show that order, and it may have
  // filled while the program did not hear it.
  std::vector<int32_t> mayHaveFilled;
  for (const FiringIntent &intent : intents_)
    if (intent.kind == kFiringStop && !Today(intent, tradeDate) && !TaskQueued(desk_, intent.number) &&
        !AwaitsNewerList(intent.number) &&
        (intent.state == kIntentSent || intent.state == kIntentCancelling || intent.state == kIntentUnfollowed ||
         intent.state == kIntentSending || (intent.state == kIntentOpen && !intent.marked)))
      mayHaveFilled.push_back(intent.number);
  // Every order an intent names of the day, ended or not, is that
  // intent's alone; a second intent naming it comes from a damaged file
  // and follows nothing.
  std::vector<std::string> named;
  std::vector<int32_t> damaged;
  for (const FiringIntent &intent : intents_) {
    if (!NamesTodaysOrder(intent, tradeDate)) continue;
    if (!Named(named, intent.reference)) {
      named.push_back(intent.reference);
      continue;
    }
    damaged.push_back(intent.number);
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: damaged, %d names order %s of another record: followed once",
             intent.number, intent.reference);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  AddClaimed(named, tradeDate);
  SettleCutCalls(named, tradeDate);
  // A call that waited for these lists is told where it waited.
  judged_.erase(std::remove_if(judged_.begin(), judged_.end(),
                               [&decided](int32_t number) {
                                 return std::find(decided.begin(), decided.end(), number) != decided.end();
                               }),
                judged_.end());
  Claim(named);
  // A stop fired today whose record names a close the day's order list
  // does not hold and no trade of the day fills, while closes of its side
  // that no record names stand after its mark: the reference may be what
  // a torn write left of the one it had. Armed again beside them, the stop
  // could close its lots twice: it is put to the trader as a damaged
  // record, with those closes offered.
  DamageUnknownCloses(tradeDate);
  DoubtDamagedStops(tradeDate);
  WaitedDamagedStops(cutWaiting);
  std::vector<FiringIntent> waiting;  // their task is still queued: not decided yet
  std::vector<int32_t> rearmed;       // stops armed again, their close not sent or ended with its day
  bool conditionsChanged = false;
  for (const FiringIntent &intent : intents_) {
    // Open-trigger sends are settled when the order list ends; a queued
    // task's intent follows its task.
    if (intent.kind == kFiringPending || TaskQueued(desk_, intent.number) || AwaitsNewerList(intent.number)) {
      waiting.push_back(intent);
      continue;
    }
    // A cut call the trader is to decide, or one a later list is to
    // decide, stays as it is.
    if (AwaitsClosedWindow(intent.number) ||
        std::any_of(doubts_.begin(), doubts_.end(), [&](const TCutCallDoubt &d) { return d.number == intent.number; })) {
      // The stop fired: its entry stays used meanwhile.
      if (intent.kind == kFiringStop) Settle(intent, true, tradeDate);
      waiting.push_back(intent);
      continue;
    }
    // A condition order's call lost with the link up: the broker has its
    // order, followed; lacks it, sent once, or, with the link down before
    // these lists came, back in its list, paused, as in an outage. So is
    // one of a trading day that has ended: these lists are of another day,
    // and its order may have filled that day unheard.
    const auto lost = std::find_if(lostConditions_.begin(), lostConditions_.end(),
                                   [&](const auto &entry) { return entry.first == intent.number; });
    if (lost != lostConditions_.end()) {
      const bool linkWasDown = lost->second != desk_.linkDrops;
      const bool dayEnded = CallDay(intent) != 0 && CallDay(intent) != tradeDate;
      lostConditions_.erase(lost);
      char text[160];
      if (intent.state == kIntentOpen && (linkWasDown || dayEnded)) {
        const Settled settled = Settle(intent, false, tradeDate);
        if (settled == Settled::Restored) desk_.conditions.GetData()[desk_.conditions.GetCount() - 1].State |= kConditionPaused;
        if (settled == Settled::MemoryShort) waiting.push_back(intent);
        if (settled == Settled::Restored || settled == Settled::StillHeld)
          settledCalls_.push_back({intent.number, TWaitOutcome::Paused, {}});
        conditionsChanged = true;
        snprintf(text, sizeof text, "1|firing.jnl: %d condition %.7s lost call, %s: %s", intent.number,
                 intent.instrument, dayEnded ? "its trading day ended" : "the link was down",
                 settled == Settled::MemoryShort ? "kept, memory short" : "paused");
        WriteTradeLog(desk_, TLOG_TEXT, text);
        continue;
      }
      if (intent.state == kIntentOpen || intent.state == kIntentSent) {
        waiting.push_back(intent);
        resume_.push_back(intent.number);
        snprintf(text, sizeof text, "1|firing.jnl: %d condition %.7s lost call to resume", intent.number,
                 intent.instrument);
        WriteTradeLog(desk_, TLOG_TEXT, text);
        continue;
      }
    }
    const bool duplicate = std::find(damaged.begin(), damaged.end(), intent.number) != damaged.end();
    // A stop fired today whose close order the record names: the day's
    // order list says what became of that order. One the list does not
    // hold may have filled unheard: the broker's trades of the day decide.
    const bool namedToday = !duplicate && intent.kind == kFiringStop && Today(intent, tradeDate) &&
                            NamesOrder(intent) &&
                            (intent.state == kIntentSent || intent.state == kIntentCancelling ||
                             intent.state == kIntentUnfollowed);
    const int32_t todaysOrder = namedToday ? OrderIndexByRef(desk_, intent.reference) : -1;
    if (namedToday && todaysOrder < 0) {
      // Not in the day's order list: the login's own trade list names the
      // order of each trade of the day, and so tells what the close did.
      const int32_t closing = intent.orderVolume > 0 ? std::min(intent.orderVolume, intent.volume) : intent.volume;
      const int32_t traded = TradedByOrder(desk_, intent.reference);
      char text[200];
      if (traded >= closing) {
        Settle(intent, true, tradeDate);
        snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s used up: the day's trades fill its close order %s",
                 intent.number, intent.instrument, intent.reference);
      } else if (traded > 0 || HeldPosition(desk_, intent)) {
        // The broker took the order, yet its list leaves it out: what it
        // has not traded may still rest and fill later. Armed again beside
        // it, the stop could close the lots twice.
        waiting.push_back(intent);
        undecided_.push_back(intent.number);
        if (traded > 0)
          snprintf(text, sizeof text,
                   "1|firing.jnl: %d stop %.7s: %d of %d lots of its close order %s traded, the order not listed: "
                   "the trader decides",
                   intent.number, intent.instrument, traded, closing, intent.reference);
        else
          snprintf(text, sizeof text,
                   "1|firing.jnl: %d stop %.7s: its close order %s neither listed nor traded, it may rest: "
                   "the trader decides",
                   intent.number, intent.instrument, intent.reference);
      } else {
        FiringIntent settling = intent;
        settling.volume = closing;
        const Settled settled = Settle(settling, false, tradeDate);
        if (settled == Settled::MemoryShort) waiting.push_back(intent);
        snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s %s: no trade of the day fills its close order %s",
                 intent.number, intent.instrument,
                 settled == Settled::Restored || settled == Settled::StillHeld ? "armed again"
                 : settled == Settled::MemoryShort                           ? "kept, memory short"
                 : settled == Settled::Expired                               ? "dropped, expired"
                                                                             : "dropped, no position",
                 intent.reference);
      }
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    // A stop whose close order is still to go or to be followed: its entry
    // stays consumed and its task comes back at the login's end.
    if (!duplicate && LiveStop(intent, tradeDate) && (!namedToday || todaysOrder >= 0) &&
        HeldPosition(desk_, intent)) {
      Settle(intent, true, tradeDate);
      waiting.push_back(intent);
      resume_.push_back(intent.number);
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s to resume", intent.number, intent.instrument);
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    // A stop's order no longer followed today: kept while it rests. Filled,
    // the stop is used up; cancelled, what it did not trade comes back,
    // unless this run saw it resting: then the cancel came while the
    // terminal ran and ends the stop, as its return would have.
    if (namedToday && todaysOrder >= 0 && intent.state == kIntentUnfollowed) {
      const CKivoOrderField &order = desk_.orders.GetData()[todaysOrder];
      const char status = order.OrderStatus[1];
      if (status != '0' && status != '5') {
        // Queued at the exchange: nothing but a cancel ends it unfilled.
        if (status == '1' || status == '3') NoteResting(intent);
        waiting.push_back(intent);
        continue;
      }
      const int32_t closing = intent.orderVolume > 0 ? std::min(intent.orderVolume, intent.volume) : intent.volume;
      const int32_t rest = status == '5' ? closing - std::max<int32_t>(order.VolumeTraded, 0) : 0;
      char text[200];
      if (rest <= 0) {
        Settle(intent, true, tradeDate);
        snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s used up: its close order %s filled", intent.number,
                 intent.instrument, intent.reference);
      } else if (SeenResting(intent)) {
        Settle(intent, true, tradeDate);
        snprintf(text, sizeof text,
                 "1|firing.jnl: %d stop %.7s ended: its close order %s was cancelled while the terminal ran, %d traded",
                 intent.number, intent.instrument, intent.reference, closing - rest);
      } else {
        FiringIntent settling = intent;
        settling.volume = rest;
        const Settled settled = Settle(settling, false, tradeDate);
        if (settled == Settled::MemoryShort) waiting.push_back(intent);
        if (settled == Settled::Restored || settled == Settled::StillHeld)
          snprintf(text, sizeof text,
                   "1|firing.jnl: %d stop %.7s armed again for %d: its close order %s was cancelled, %d traded",
                   intent.number, intent.instrument, rest, intent.reference, closing - rest);
        else
          snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s %s", intent.number, intent.instrument,
                   settled == Settled::MemoryShort ? "kept, memory short"
                   : settled == Settled::Expired   ? "dropped, expired"
                                                   : "dropped, no position");
      }
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    // A stop of an earlier day still under way: the exchange ended its
    // close order with the day, so what it did not fill is unprotected. The
    // stop takes back the volume its order was to close, cut to what the
    // position still holds.
    const bool dayEnded = !duplicate && StopUnderWay(intent) && !LiveStop(intent, tradeDate);
    const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
    const bool lapsed = fired.ExpiryDay != 0 && fired.ExpiryDay < tradeDate;
    if (!duplicate && !lapsed && HeldPosition(desk_, intent) &&
        std::find(mayHaveFilled.begin(), mayHaveFilled.end(), intent.number) != mayHaveFilled.end()) {
      // Armed again only once the broker says its close did not fill, or
      // the trader keeps it on the check list.
      waiting.push_back(intent);
      // A record without its day can only be decided by the trader; so can
      // one whose call was never heard answered, where the trader cancelled
      // an order of its shape that day: it may have been its close.
      const bool asked = intent.tradeDate == 0 ||
                         std::find(undecided.begin(), undecided.end(), intent.number) != undecided.end() ||
                         (!NamesOrder(intent) && TakenBackOfItsShape(intent));
      (asked ? undecided_ : toAsk_).push_back(intent.number);
      char text[200];
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s fired on %d, its close may have filled: %s",
               intent.number, intent.instrument, intent.tradeDate,
               asked ? "the trader decides" : "asked of the broker");
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    FiringIntent settling = intent;
    if (dayEnded && intent.orderVolume > 0 && intent.orderVolume < intent.volume) settling.volume = intent.orderVolume;
    const bool sent = !dayEnded && intent.state != kIntentOpen;
    const int32_t before = desk_.conditions.GetCount();
    // An item that memory could not take back stays for the next list.
    const Settled settled = Settle(settling, sent, tradeDate);
    if (settled == Settled::MemoryShort) waiting.push_back(intent);
    conditionsChanged = conditionsChanged || intent.kind == kFiringCondition || before != desk_.conditions.GetCount();
    static const char *const kSettledWords[] = {"sent",         "restored",          "still held",          "dropped, no position",
                                                "dropped, expired", "dropped, no contract", "kept, memory short"};
    static_assert(std::size(kSettledWords) == size_t(Settled::MemoryShort) + 1);
    char text[200];
    const bool armedAgain = settled == Settled::Restored || settled == Settled::StillHeld;
    if (intent.kind == kFiringStop && !sent && armedAgain) rearmed.push_back(intent.number);
    if (dayEnded && armedAgain)
      snprintf(text, sizeof text,
               "1|firing.jnl: %d stop %.7s armed again: its close order ended with the trading day %d unfilled",
               intent.number, intent.instrument, intent.tradeDate);
    else
      // "sent" only for a call the broker had: one that names its order.
      snprintf(text, sizeof text, "1|firing.jnl: %d %s %.7s %s", intent.number,
               intent.kind == kFiringStop ? "stop" : "condition", intent.instrument,
               settled != Settled::Sent || intent.reference[0] ? kSettledWords[int(settled)]
               : intent.state == kIntentRefused                ? "refused"
                                                               : "ended, never sent");
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  // What became of a call these lists settled here, by its order.
  const auto settledCall = [this, &rearmed, tradeDate](const FiringIntent &intent) {
    TSettledCall call{intent.number, TWaitOutcome::NotSent, {}};
    const auto among = [&intent](const std::vector<int32_t> &numbers) {
      return std::find(numbers.begin(), numbers.end(), intent.number) != numbers.end();
    };
    // Not sent: the stop is back, its position held; or its day ended, and
    // the broker's trades of that day (or the trader) are to say whether
    // its close filled before it is armed again.
    if (among(rearmed) || (!Today(intent, tradeDate) && (among(toAsk_) || among(undecided_)))) {
      call.outcome = among(rearmed) ? TWaitOutcome::Rearmed : TWaitOutcome::DayEnded;
      if (NamesOrder(intent)) call.reference = intent.reference;
    } else if (NamesOrder(intent)) {
      call.reference = intent.reference;
      const int32_t index = OrderIndexByRef(desk_, intent.reference);
      const char status = index >= 0 ? desk_.orders.GetData()[index].OrderStatus[1] : 0;
      call.outcome = index < 0       ? TWaitOutcome::Unknown
                     : status == '0' ? TWaitOutcome::Filled
                     : status == '5' ? TWaitOutcome::Cancelled
                                     : TWaitOutcome::Resting;
    }
    return call;
  };
  // A call a crash cut short that these lists judged at once and settled
  // for good (its close filled and its position gone, say): the check list
  // says which stop fired and what became of its close, as it says it of
  // a call resumed, which is told when its task is queued.
  for (int32_t number : judged_) {
    const FiringIntent *intent = Find(number);
    if (!intent || std::any_of(waiting.begin(), waiting.end(),
                               [number](const FiringIntent &kept) { return kept.number == number; }))
      continue;
    judgedSettled_.push_back(*intent);
    settledCalls_.push_back(settledCall(*intent));
  }
  // A call that waited for these lists and that they settled here (its
  // position gone meanwhile, say): the task page says what became of it.
  // One resumed is told when its task is queued; a doubt as the trader's
  // to decide, with the orders it may be.
  for (int32_t number : decided) {
    const auto named = [number](const auto &list) {
      return std::any_of(list.begin(), list.end(), [number](const auto &item) { return item.number == number; });
    };
    const FiringIntent *intent = Find(number);
    const auto doubt =
        std::find_if(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
    if (intent && doubt != doubts_.end() && !named(settledCalls_)) {
      std::string orders;
      for (const std::string &reference : doubt->orders) orders += (orders.empty() ? "" : ",") + reference;
      settledCalls_.push_back({number, TWaitOutcome::Doubt, orders});
      continue;
    }
    if (!intent || named(settledCalls_) || named(doubts_) ||
        std::find(resume_.begin(), resume_.end(), number) != resume_.end())
      continue;
    settledCalls_.push_back(settledCall(*intent));
  }
  TellRedecided(doubtedBefore, damagedBefore);
  intents_ = waiting;
  Save();
  if (conditionsChanged && saveConditionOrders) saveConditionOrders();
}

namespace {

// The close task the stop's firing queued, as the intent keeps it.
OrderScript StopTask(const FiringIntent &intent) {
  OrderScript task;
  memset(static_cast<void *>(&task), 0, sizeof task);
  memcpy(task.InstrumentID, intent.instrument, sizeof task.InstrumentID - 1);
  InvestorPosition_Lite position;
  memset(static_cast<void *>(&position), 0, sizeof position);
  memcpy(position.InstrumentID, intent.code, sizeof intent.code - 1);
  position.PosiDirection = intent.posDirection;
  position.HedgeFlag = intent.posHedge;
  position.Attribute = intent.attribute;
  StopTaskDescription(task, position, GetStopRecord(intent.image, kStopImageSize), intent.profit == 0);
  task.Direction = intent.direction;
  task.OffsetFlag = intent.offset;
  task.HedgeFlag = intent.hedge;
  task.TaskKind = kTaskStop;
  task.Volume = uint32_t(intent.orderVolume);
  task.OrderLink = -1;
  task.PriceKind = intent.priceKind;
  task.PriceValue = intent.priceValue;
  task.TimeOut = intent.timeOut;
  TaskIntent(task) = intent.number;
  return task;
}

// The task of a condition order whose call was lost, as its intent keeps
// it: the call's volume, price and time-out. False without its contract.
bool LostConditionTask(const TTradeDesk &desk, const FiringIntent &intent, OrderScript &task) {
  const ConditionOrder order = GetConditionRecord(intent.image);
  const CContractInfo *contract = desk.FindContract(order.InstrumentID);
  if (!contract) return false;
  task = ConditionTask(order, *contract);
  if (intent.orderVolume > 0) task.Volume = uint32_t(intent.orderVolume);
  task.PriceKind = intent.priceKind;
  task.PriceValue = intent.priceValue;
  task.TimeOut = intent.timeOut;
  TaskIntent(task) = intent.number;
  return true;
}

}  // namespace

int32_t TFiringJournal::ResumeFiredStops() {
  std::vector<int32_t> numbers;
  numbers.swap(resume_);
  if (numbers.empty()) return 0;
  int32_t queued = 0;
  std::vector<int32_t> ended;
  for (int32_t number : numbers) {
    FiringIntent *intent = Find(number);
    if (!intent || TaskQueued(desk_, number)) continue;
    const bool stop = intent->kind == kFiringStop;
    OrderScript task;
    if (stop) {
      task = StopTask(*intent);
    } else if (!LostConditionTask(desk_, *intent, task)) {
      ended.push_back(number);
      settledCalls_.push_back({number, TWaitOutcome::Unknown, {}});
      continue;
    }
    // An open intent's order was never sent; every other names its order.
    const int32_t index = intent->state == kIntentOpen ? -1 : OrderIndexByRef(desk_, intent->reference);
    const char *said = "sent now";
    if (index >= 0) {
      const CKivoOrderField &order = desk_.orders.GetData()[index];
      const char status = order.OrderStatus[1];
      const bool chases = task.PriceKind != kTaskPriceFixed &&
                          !(task.TimeOut < 0 || (task.TimeOut == 0 && desk_.TaskTimeOut(task) < 1));
      const int32_t rest = std::max<int32_t>(intent->orderVolume - order.VolumeTraded, 0);
      if (status != '0' && status != '5' && chases) {
        // Still open: followed again, its time-out counted from now. A
        // cancel the broker is working on is awaited like the chase's own.
        memcpy(task.OrderRef, order.OrderRef, sizeof order.OrderRef);
        task.OrderLink = 1;
        task.StartTick = StartTick();
        task.CancelSent = intent->state == kIntentCancelling && !IsOrderCancellable(order) ? 1 : 0;
        intent->state = task.CancelSent ? kIntentCancelling : kIntentSent;
        CopyText(intent->reference, sizeof intent->reference, order.OrderRef);
        said = "followed again";
      } else if (status == '5' && intent->state == kIntentCancelling && rest > 0 && desk_.TaskReorder(task)) {
        // The chase's cancel went through: the rest goes again.
        task.Volume = uint32_t(rest);
        intent->state = kIntentOpen;
        // A new order, marked like any send: a record of the earlier make
        // must not take the cancelled order for it after a crash.
        intent->marked = true;
        intent->orderVolume = rest;
        memset(intent->reference, 0, sizeof intent->reference);
        said = "rest sent again";
      } else if (status != '0' && status != '5' && stop) {
        // Still open and not chased (a fixed price, or no time-out): no
        // task follows it, as none did before the crash. It may rest until
        // the day ends it: its fill ends the stop, the day's end arms it
        // again.
        intent->state = kIntentUnfollowed;
        CopyText(intent->reference, sizeof intent->reference, order.OrderRef);
        if (status == '1' || status == '3') NoteResting(*intent);
        said = "resting, not chased";
      } else if (status != '0' && status != '5') {
        // A condition order's, not chased: its task was done when sent.
        said = "ended, resting, not chased";
      } else {
        said = status == '0' ? "ended, filled" : "ended";
      }
    } else if (intent->state != kIntentOpen) {
      said = TradedByOrder(desk_, intent->reference) > 0 ? "ended, its order traded, not listed" : "ended, order unknown";
    }
    // The order the lists found is this record's own close: heard as its,
    // it is no close of another's record, torn or not, after this one ends.
    if (index >= 0 && stop && intent->state != kIntentOpen)
      NoteHeardTraded(desk_.orders.GetData()[index], reconcileDate_);
    const bool resting = intent->state == kIntentUnfollowed;
    bool resumed = !resting && strncmp(said, "ended", 5) != 0;
    // A close sent from here takes no more than the free lots, as the
    // engine's firing does: the lots closes at the broker hold stay armed
    // with the stop, marked held, and fire once they are free again.
    if (stop && resumed && !task.OrderRef[0]) {
      const int32_t free = std::max<int32_t>(FreeLots(*intent), 0);
      const int32_t kept = int32_t(task.Volume) - free;
      if (kept > 0 && HoldBack(*intent, kept)) {
        task.Volume = uint32_t(free);
        intent->orderVolume = free;
        intent->volume = std::max<int32_t>(intent->volume - kept, 0);
        heldBack_.push_back({task.Description, free, kept});
        if (free == 0) {
          said = "held by closes, kept armed";
          resumed = false;
        }
      }
    }
    if (resting) {
      // The journal keeps it while the order rests.
    } else if (resumed && desk_.tasks.Add(task) >= 0) {
      ++queued;
    } else if (resumed) {
      said = "kept, memory short";
      resume_.push_back(number);
    } else {
      ended.push_back(number);
    }
    const std::string reference = index >= 0 ? ReferenceOf(desk_.orders.GetData()[index]) : std::string(intent->reference);
    const TWaitOutcome outcome = strcmp(said, "followed again") == 0 ? TWaitOutcome::Followed
                                 : strcmp(said, "ended, filled") == 0 ? TWaitOutcome::Filled
                                 : strcmp(said, "ended") == 0         ? TWaitOutcome::Cancelled
                                 : strstr(said, "not chased")         ? TWaitOutcome::Resting
                                 : strcmp(said, "ended, order unknown") == 0 ? TWaitOutcome::Unknown
                                 : strcmp(said, "held by closes, kept armed") == 0 ? TWaitOutcome::Held
                                                                               : TWaitOutcome::SentNow;
    if (strcmp(said, "kept, memory short") != 0) settledCalls_.push_back({number, outcome, reference});
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d %s %.7s %s", number, stop ? "stop" : "condition", intent->instrument,
             said);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  for (int32_t number : ended)
    if (FiringIntent *intent = Find(number)) intent->state = kIntentEnded;
  Save();
  return queued;
}

void TFiringJournal::TellRedecided(const std::vector<TCutCallDoubt> &before, const std::vector<FiringIntent> &damaged) {
  for (const TCutCallDoubt &doubt : before) {
    if (std::any_of(doubts_.begin(), doubts_.end(), [&doubt](const TCutCallDoubt &d) {
          return d.number == doubt.number && d.damaged == doubt.damaged;
        }))
      continue;
    const FiringIntent *record = nullptr;
    for (const FiringIntent &r : doubt.damaged ? damaged : intents_)
      if (r.number == doubt.number) record = &r;
    const bool stop = !record || record->kind == kFiringStop;
    char what[80];
    snprintf(what, sizeof what, "[%s %.7s]", stop ? "止损止盈" : "条件单", record ? record->instrument : "");
    const char *became = "已不再待决定。";
    const auto how = settledHow_.find(doubt.number);
    if (doubt.damaged) {
      became = std::any_of(damaged_.begin(), damaged_.end(), [&doubt](const FiringIntent &r) {
        return r.number == doubt.number;
      })
                   ? "仍在检查列表中，确认后生效。"
                   : "持仓已无或止损止盈仍在，不再待决定。";
    } else if (std::find(resume_.begin(), resume_.end(), doubt.number) != resume_.end()) {
      became = "查询委托已能确定：跟踪其委托，或现在发出。";
    } else if (how != settledHow_.end()) {
      switch (how->second) {
        case Settled::Sent: became = "查询委托得知已下单，不再发出。"; break;
        case Settled::Restored:
          became = stop ? "查询委托未见此单，止损止盈已重新生效。" : "查询委托未见此单，条件单已放回列表。";
          break;
        case Settled::StillHeld: became = "查询委托未见此单，止损止盈仍然有效。"; break;
        case Settled::NoPosition: became = "持仓已无，不再下单。"; break;
        case Settled::Expired: became = "已过期，不再下单。"; break;
        case Settled::NoContract: became = "合约已无，不再下单。"; break;
        case Settled::MemoryShort: became = "内存不足，待下次查询委托后再定。"; break;
      }
    } else if (std::find(toAsk_.begin(), toAsk_.end(), doubt.number) != toAsk_.end()) {
      became = "其委托可能已在前一交易日成交，查询当日成交后确定。";
    } else if (std::find(undecided_.begin(), undecided_.end(), doubt.number) != undecided_.end()) {
      became = "其委托可能已成交，请在检查列表中决定是否重新启用。";
    } else if (AwaitsNewerList(doubt.number) || AwaitsClosedWindow(doubt.number)) {
      became = "待下次查询委托后确定。";
    }
    redecided_.push_back(std::string(what) + " " + became);
  }
}

std::vector<std::string> TFiringJournal::TakeRedecidedDoubts() {
  std::vector<std::string> told;
  told.swap(redecided_);
  return told;
}

int32_t TFiringJournal::FreeLots(const FiringIntent &intent) const {
  // The records the close's offset closes: today's with "平今", the
  // others with "平仓".
  const bool today = intent.offset == '3';
  const auto counted = [this](const char *reference) { return desk_.CloseCallUnbooked(reference); };
  int32_t free = 0;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    if (p.PosiDirection != intent.posDirection || p.HedgeFlag != intent.posHedge || p.Volume <= 0 ||
        (p.Attribute == 2) != today || strncasecmp(p.InstrumentID, intent.code, sizeof p.InstrumentID) != 0)
      continue;
    free += p.Volume - p.Frozen - StopLotsUnseen(p, reconcileDate_, counted, intent.number);
  }
  // The desk's own closes the broker has or may have taken, their returns
  // not heard yet.
  return free - desk_.ClosingUnbooked(intent.code, intent.posDirection == '2' ? '1' : '0', intent.posHedge);
}

bool TFiringJournal::HoldBack(const FiringIntent &intent, int32_t kept) {
  InvestorPosition_Lite *position = HeldPosition(desk_, intent);
  if (!position || kept <= 0) return false;
  const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
  if (!position->AddStop(desk_.positions, kept, fired.StopPrice, fired.Trailing, fired.ProfitPrice,
                         fired.TrailReference, fired.ExpiryDay != 0, fired.ExpiryDay))
    return false;
  position->SortStops();
  position->TrimStops(desk_.positions);
  // Marked as the stop column says it for lots held by closes: it fires
  // what is free once they are.
  for (StopOrder *e = position->Stops ? position->Stops->First : nullptr; e; e = e->Next)
    if (e->StopPrice == fired.StopPrice && e->Trailing == fired.Trailing && e->ProfitPrice == fired.ProfitPrice)
      e->Held = intent.profit ? 2 : 1;
  // The file first: the journal written after it sends no more than is
  // left.
  SaveStopOrders(desk_, position, false);
  NoteLateHeldBack(intent, kept);
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: %d lots held by closes armed again, %d sent", intent.number,
           intent.instrument, int(kept), int(intent.orderVolume - kept));
  WriteTradeLog(desk_, TLOG_TEXT, text);
  return true;
}

namespace {

// The lots a late call's stop armed again instead of sending them.
int32_t LateHeldBack(const FiringIntent &late) { return late.volume < 0 ? -1 - late.volume : 0; }

// The entry is of the late call's stop: at its price, of its kind.
bool OfLateCallsStop(const StopOrder &e, const FiringIntent &late) {
  return late.profit ? e.ProfitPrice == late.priceValue : e.StopPrice == late.priceValue;
}

// Takes lots off the late call's stop, an entry left with none dropped;
// says how many of them it did not hold.
int32_t TakeOffLateCallsStop(InvestorPosition_Lite &position, const FiringIntent &late, int32_t lots) {
  return TakeOffStopEntries(position, [&late](const StopOrder &e) { return OfLateCallsStop(e, late); }, lots);
}

}  // namespace

int32_t TakeOffStopEntries(InvestorPosition_Lite &position, const std::function<bool(const StopOrder &)> &of,
                           int32_t lots) {
  for (StopOrder **link = position.Stops ? &position.Stops->First : nullptr; link && *link && lots > 0;) {
    StopOrder *e = *link;
    if (!of(*e)) {
      link = &e->Next;
      continue;
    }
    const int32_t taken = std::min(e->Volume, lots);
    e->Volume -= taken;
    lots -= taken;
    if (e->Volume <= 0) {
      *link = e->Next;
      Free(e);
    } else {
      link = &e->Next;
    }
  }
  return lots;
}

void TFiringJournal::NoteLateHeldBack(const FiringIntent &intent, int32_t lots) {
  if (intent.kind != kFiringStop || lots <= 0) return;
  const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
  for (FiringIntent &late : late_) {
    if (late.state != kIntentOpen || late.ordersBefore != intent.number || late.volume >= 0) continue;
    late.volume -= lots;
    late.profit = intent.profit;
    late.priceValue = intent.profit ? fired.ProfitPrice : fired.StopPrice;
  }
}

bool TFiringJournal::TakeLateAsStops(FiringIntent &late, const CKivoOrderField &order) {
  // Every lot of the call armed again: none of it went again.
  const int32_t held = LateHeldBack(late);
  if (held <= 0 || held < late.orderVolume || !PriceIsSet(late.priceValue)) return false;
  InvestorPosition_Lite *position = HeldPosition(desk_, late);
  if (!position || !position->Stops) return false;
  // Still armed: not fired again since, nor deleted by the trader.
  int64_t armed = 0;
  const StopOrder *first = nullptr;
  for (const StopOrder *e = position->Stops->First; e; e = e->Next)
    if (OfLateCallsStop(*e, late)) {
      armed += e->Volume;
      if (!first) first = e;
    }
  if (armed < late.orderVolume) return false;
  // The record that follows the order: the stop as it was armed again.
  FiringIntent stop = late;
  StopOrder entry = *first;
  entry.Next = nullptr;
  entry.Held = 0;
  entry.Volume = std::max(entry.Volume, late.orderVolume);
  memset(stop.image, 0, sizeof stop.image);
  PutStopRecord(entry, stop.image);
  stop.kind = kFiringStop;
  stop.number = TakeNumber();
  stop.volume = late.orderVolume;
  stop.priceValue = late.markPrice;
  stop.ordersBefore = 0;
  memset(stop.text, 0, sizeof stop.text);
  CopyText(stop.reference, sizeof stop.reference, ReferenceOf(order).c_str());
  const bool resting = order.OrderStatus[1] != '0' && order.OrderStatus[1] != '5';
  stop.state = resting ? kIntentUnfollowed : kIntentEnded;
  // Its lots leave the stop, as the firing's would have.
  TakeOffLateCallsStop(*position, late, late.orderVolume);
  SaveStopOrders(desk_, position, false);
  if (resting) {
    intents_.push_back(stop);
    // Its record comes after its order was heard: the order is noted as
    // its own before the record is kept, never as a close heard before it.
    NoteHeardTraded(order, stop.tradeDate, false);
  }
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: the late order %s is its own close, nothing went again: %d lots off the stop%s",
           late.number, late.code, stop.reference, int(late.orderVolume), resting ? ", followed as " : "");
  std::string said = text;
  if (resting) said += std::to_string(stop.number);
  WriteTradeLog(desk_, TLOG_TEXT, said.c_str());
  return true;
}

int32_t TFiringJournal::TakeLateFillOffStop(const FiringIntent &late, const CKivoOrderField &order) {
  const int32_t traded = std::min(std::max(order.VolumeTraded, 0), LateHeldBack(late));
  if (traded <= 0 || !PriceIsSet(late.priceValue)) return 0;
  InvestorPosition_Lite *position = HeldPosition(desk_, late);
  if (!position || !position->Stops) return 0;
  const int32_t left = TakeOffLateCallsStop(*position, late, traded);
  const int32_t off = traded - left;
  if (off <= 0) return 0;
  SaveStopOrders(desk_, position, false);
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: the late order %.13s filled %d lots before its cancel: %d lots off the stop",
           late.number, late.code, order.OrderRef, int(order.VolumeTraded), int(off));
  WriteTradeLog(desk_, TLOG_TEXT, text);
  return off;
}

std::vector<TFiringJournal::THeldBack> TFiringJournal::TakeHeldBack() {
  std::vector<THeldBack> held;
  held.swap(heldBack_);
  return held;
}

std::vector<TSettledCall> TFiringJournal::TakeSettledCalls() {
  std::vector<TSettledCall> calls;
  calls.swap(settledCalls_);
  return calls;
}


const CKivoOrderField *TFiringJournal::DamagedStopOrder(size_t index) const {
  // A torn record's reference may name any order: none is taken as its.
  if (index >= damaged_.size() || damaged_[index].torn || damaged_[index].unreadable || !NamesOrder(damaged_[index]))
    return nullptr;
  const FiringIntent &record = damaged_[index];
  const int32_t at = OrderIndexByRef(desk_, record.reference);
  if (at < 0) return nullptr;
  // A reference the damage changed may name another order: only a close
  // of the record's position is its.
  const CKivoOrderField &order = desk_.orders.GetData()[at];
  if (!OfShape(order, StopClosesShape(record, false))) return nullptr;
  // References start again each day: an earlier day's record names none
  // of today's orders.
  const int32_t day = DamagedStopDay(record);
  if (day != 0 && reconcileDate_ != 0 && day != reconcileDate_) return nullptr;
  // Nor one another record of the day sent or follows.
  for (const FiringIntent &intent : intents_)
    if (NamesTodaysOrder(intent, reconcileDate_) && strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0)
      return nullptr;
  return &order;
}

bool ListableDay(int32_t day, int32_t today) {
  const int32_t month = day / 100 % 100, date = day % 100;
  return day >= 19900101 && day <= 29991231 && month >= 1 && month <= 12 && date >= 1 && date <= 31 &&
         (today == 0 || day <= today);
}

int32_t TFiringJournal::DamagedStopDay(const FiringIntent &record) const {
  if (ListableDay(record.tradeDate, reconcileDate_)) return record.tradeDate;
  if (record.stamped && ListableDay(record.markDay, reconcileDate_)) return record.markDay;
  return 0;
}

bool TFiringJournal::DamagedStopWaits(size_t index) const {
  return index < damaged_.size() && AwaitsClosedWindow(damaged_[index].number);
}

bool TFiringJournal::DamagedCloseMayHaveFilled(size_t index) const {
  if (index >= damaged_.size()) return false;
  const FiringIntent &record = damaged_[index];
  if (record.unreadable || !DamagedCallWent(record) || IsDoubt(record.number) || DamagedStopWaits(index) ||
      DamagedStopOrder(index))
    return false;
  const int32_t day = DamagedStopDay(record);
  return day == 0 || (reconcileDate_ != 0 && day != reconcileDate_);
}

int32_t TFiringJournal::DamagedStopMost(const FiringIntent &record) const {
  const StopOrder stop = GetStopRecord(record.image, kStopImageSize);
  int32_t held = 0;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    if (p.PosiDirection == record.posDirection && p.HedgeFlag == record.posHedge && p.Volume > 0 &&
        strncasecmp(p.InstrumentID, record.code, sizeof p.InstrumentID) == 0)
      held += p.Volume;
  }
  // A torn record's stop may hold any volume the tear left: what its firing
  // took is no more than the position it was armed on held, the lots held
  // now and those every close of its side took today. A stop is armed for
  // no more than its position holds, so the stop as the trader set it
  // bounds it too, where the record still reads as one.
  if (record.torn) {
    held += DamagedClosesSince(record);
    // Fired on an earlier day: what that day's closes of its side may have
    // closed of it was held then too (the lists of today know none of
    // them), and is what its row takes off again.
    const int32_t day = DamagedStopDay(record);
    if (day != 0 && reconcileDate_ != 0 && day != reconcileDate_)
      for (const auto &[number, closed] : damagedFates_)
        if (number == record.number && closed > 0) held += closed;
  }
  int32_t most = stop.Volume > 0 ? (record.torn ? std::min(stop.Volume, held) : stop.Volume) : held;
  // A firing that took part of the stop left the rest in the position's
  // file: the entry as it was, with the volume it kept.
  if (const InvestorPosition_Lite *position = HeldPosition(desk_, record); position && stop.Volume > 0)
    for (const StopOrder *e = position->Stops ? position->Stops->First : nullptr; e; e = e->Next) {
      if (e->Volume < 1 || e->Volume >= stop.Volume) continue;
      StopOrder kept = stop;
      kept.Volume = e->Volume;
      unsigned char was[kStopRecordSize], is[kStopRecordSize];
      PutStopRecord(kept, was);
      PutStopRecord(*e, is);
      if (memcmp(was, is, kStopImageSize) != 0) continue;
      most -= e->Volume;
      break;
    }
  // The fired stop's file that surely is its own says what its firing took:
  // the rest of its entry may since have joined lots another firing of it
  // gave back, and reads as none of the entry.
  if (record.firedNumber != 0 && record.firedVolume > 0) most = std::min(most, record.firedVolume);
  return std::max<int32_t>(most, 0);
}

int32_t TFiringJournal::DamagedStopFired(const FiringIntent &record) const {
  const int32_t most = DamagedStopMost(record);
  return !record.torn && record.volume >= 1 && record.volume <= most ? record.volume : most;
}

int32_t TFiringJournal::DamagedStopVolume(size_t index) const {
  // Nothing is armed while its close call may still become an order.
  if (index >= damaged_.size() || DamagedStopWaits(index) || damaged_[index].unreadable) return 0;
  const FiringIntent &record = damaged_[index];
  // The trader cancelled its close, seen resting: its firing is over.
  if (!DamagedCloseTakenBack(record).empty()) return 0;
  int32_t held = 0;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    if (p.PosiDirection == record.posDirection && p.HedgeFlag == record.posHedge && p.Volume > 0 &&
        strncasecmp(p.InstrumentID, record.code, sizeof p.InstrumentID) == 0)
      held += p.Volume;
  }
  // What fired, not the whole stop: the rest of it is still in its file.
  const int32_t volume = DamagedStopFired(record);
  const CKivoOrderField *order = DamagedStopOrder(index);
  int32_t armed = 0;
  if (!order && !DamagedCloseMayHaveFilled(index)) {
    // Armed, a stop is cut to what the position holds.
    armed = std::min(volume, held);
  } else if (!order) {
    // Of an earlier day: what the broker's closing trades that day may
    // have closed is not armed; all of it until the broker said.
    const int32_t closed = DamagedClosedOnItsDay(index);
    armed = closed < 0 ? 0 : std::min(volume - closed, held);
  } else {
    // A cancelled close closed what it traded; any other closed, or may
    // still close, its whole volume. The order is the firing's last: a
    // chase's rest after its earlier orders traded the rest of what fired.
    const char status = order->OrderStatus[1];
    const int32_t traded = std::max<int32_t>(order->VolumeTraded, 0);
    const int32_t closes = status == '5' ? traded : std::max<int32_t>(order->VolumeTotal, traded);
    const int32_t open = status == '0' || status == '5' ? 0 : std::max<int32_t>(order->VolumeTotal - traded, 0);
    armed = std::min(std::min(volume, std::max<int32_t>(order->VolumeTotal, 0)) - closes, held - open);
  }
  // The record's volumes may be torn to likely numbers: a close that may
  // have gone leaves no more than the stop held less every close of its
  // side since its mark. Today's closes are none of an earlier day's call
  // (the numbers start again each day), where the fired stop's file
  // witnesses that day: that day's trades told its own above.
  const int32_t day = DamagedStopDay(record);
  const bool earlierDay = day != 0 && reconcileDate_ != 0 && day != reconcileDate_ && record.firedDay == day;
  if (DamagedCallWent(record) && !earlierDay)
    armed = std::min(armed, DamagedStopMost(record) - DamagedClosesSince(record, true));
  return std::max<int32_t>(armed, 0);
}

void TFiringJournal::MatchFiredStops() {
  std::vector<TFiredStop> &fired = desk_.firedStops;
  const auto sameKey = [](const FiringIntent &record, const TFiredStop &stop) {
    return record.posDirection == stop.direction && record.posHedge == stop.hedge &&
           strncasecmp(record.code, stop.code, sizeof record.code) == 0;
  };
  // A torn record's position key may be what the tear took (a contract
  // the table does not know, no side, no hedge flag), where its close's
  // contract, side and hedge flag still name the position.
  const auto closesKey = [this](const FiringIntent &record, const TFiredStop &stop) {
    char code[sizeof record.code + 1] = {};
    memcpy(code, record.code, sizeof record.code);
    const bool keyTorn = (record.posDirection != '2' && record.posDirection != '3') || record.posHedge < '1' ||
                         record.posHedge > '3' || desk_.FindContract(code) == nullptr;
    return keyTorn && record.direction == (stop.direction == '2' ? '1' : '0') && record.hedge == stop.hedge &&
           strncasecmp(record.instrument, stop.code, std::min(sizeof record.instrument, sizeof stop.code)) == 0;
  };
  for (TFiredStop &stop : fired) {
    if (!stop.unmatched) continue;
    for (std::vector<FiringIntent> *records : {&intents_, &damaged_})
      for (FiringIntent &record : *records)
        if (!record.torn && !record.unreadable && record.kind == kFiringStop && record.number == stop.number &&
            sameKey(record, stop)) {
          stop.unmatched = false;
          record.firedDay = stop.tradeDate;
        }
  }
  bool changed = false;
  const auto take = [&fired](const std::function<bool(const TFiredStop &)> &fits) {
    const auto at = std::find_if(fired.begin(), fired.end(),
                                 [&fits](const TFiredStop &stop) { return stop.unmatched && fits(stop); });
    return at == fired.end() ? nullptr : &*at;
  };
  // The fired stop of the record's number first, then one of the key a
  // torn record still reads; a record past reading takes any left.
  for (int pass = 0; pass < 3; ++pass)
    for (FiringIntent &record : damaged_) {
      if ((!record.torn && !record.unreadable) || (pass == 1 && record.unreadable) ||
          (pass == 2 && !record.unreadable))
        continue;
      // Of the key, the one left is surely its.
      const auto keyed = [&](const TFiredStop &s) {
        return sameKey(record, s) || (record.torn && closesKey(record, s));
      };
      const bool sure = pass == 0 || (pass == 1 && std::count_if(fired.begin(), fired.end(), [&](const TFiredStop &s) {
                                                     return s.unmatched && keyed(s);
                                                   }) == 1);
      TFiredStop *stop = pass == 0   ? take([&record](const TFiredStop &s) { return s.number == record.number; })
                         : pass == 1 ? take(keyed)
                                     : take([](const TFiredStop &) { return true; });
      if (!stop) continue;
      record.firedNumber = sure ? stop->number : 0;
      record.firedStopNumber = stop->number;
      record.firedVolume = stop->volume;
      const bool unreadable = record.unreadable;
      record.kind = kFiringStop;
      record.unreadable = false;
      // Nothing else it reads is trusted: its close may have gone.
      record.torn = true;
      memcpy(record.code, stop->code, sizeof record.code);
      record.posDirection = stop->direction;
      record.posHedge = stop->hedge;
      memset(record.image, 0, sizeof record.image);
      memcpy(record.image, stop->image, kStopImageSize);
      if (stop->tradeDate != 0 || unreadable) record.tradeDate = stop->tradeDate;
      record.firedDay = stop->tradeDate;
      // Its close is its position's.
      memset(record.instrument, 0, sizeof record.instrument);
      memcpy(record.instrument, stop->code, sizeof record.instrument - 1);
      record.direction = stop->direction == '2' ? '1' : '0';
      record.hedge = stop->hedge;
      // The stop keeps the number its record was written with: a start
      // after the next crash reads the same witness.
      stop->unmatched = false;
      changed = true;
      char text[200];
      snprintf(text, sizeof text, "1|firing.jnl: %d record %s: the stop %.7s its position's file kept for it",
               record.number, unreadable ? "past reading" : "torn", record.code);
      WriteTradeLog(desk_, TLOG_TEXT, text);
    }
  for (size_t i = fired.size(); i-- > 0;) {
    if (!fired[i].unmatched) continue;
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: the fired stop %.7s of %d has no record left: dropped from its file",
             fired[i].code, fired[i].number);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    fired.erase(fired.begin() + ptrdiff_t(i));
    changed = true;
  }
  if (changed) SaveStopOrders(desk_, nullptr, false);
}

void TFiringJournal::SettleDamagedStops(int32_t tradeDate) {
  const size_t before = damaged_.size();
  bool rekeyed = false;
  // A position's key a record may name: a contract the table knows, a side
  // and a hedge flag.
  const auto namesPosition = [this](const char (&code)[8], char side, char hedge) {
    char text[sizeof code + 1] = {};
    memcpy(text, code, sizeof code);
    return (side == '2' || side == '3') && hedge >= '1' && hedge <= '3' && desk_.FindContract(text) != nullptr;
  };
  for (size_t i = damaged_.size(); i-- > 0;) {
    FiringIntent &record = damaged_[i];
    const StopOrder stop = GetStopRecord(record.image, kStopImageSize);
    const InvestorPosition_Lite *position = HeldPosition(desk_, record);
    const char *said = "the trader decides";
    // One past reading names no position for sure, nor that it is gone.
    if (record.unreadable) {
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d record past reading: the trader decides", record.number);
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    if (!position && (record.direction == '0' || record.direction == '1') && record.instrument[0]) {
      // The position's key may be what the damage took: the close's
      // contract, side and hedge flag name the position too.
      FiringIntent closes = record;
      memcpy(closes.code, record.instrument, sizeof closes.code - 1);
      closes.posDirection = record.direction == '1' ? '2' : '3';
      closes.posHedge = record.hedge;
      if ((position = HeldPosition(desk_, closes)) != nullptr) {
        memcpy(record.code, closes.code, sizeof record.code);
        record.posDirection = closes.posDirection;
        record.posHedge = closes.posHedge;
        said = "the trader decides, its position taken from its close";
        rekeyed = true;
      }
    }
    // Gone is said of a position the record names: a key the damage made
    // unreadable (a contract the table does not know, no side, no hedge
    // flag) names none, and a stop that may still protect lots stays the
    // trader's to decide, as does an expiry that reads as no trading day.
    if (!position && !namesPosition(record.code, record.posDirection, record.posHedge) &&
        !((record.direction == '0' || record.direction == '1') &&
          namesPosition(record.instrument, record.direction == '1' ? '2' : '3', record.hedge)))
      said = "the trader decides, its position unreadable";
    else if (!position)
      said = "dropped, no position";
    else if (stop.ExpiryDay != 0 && stop.ExpiryDay < tradeDate && ListableDay(stop.ExpiryDay, tradeDate))
      said = "dropped, expired";
    else if (HoldsStopImage(*position, record.image))
      said = "dropped, its stop is in its file";
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s of a damaged record: %s", record.number, record.code, said);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    if (strncmp(said, "dropped", 7) == 0) damaged_.erase(damaged_.begin() + ptrdiff_t(i));
  }
  if (rekeyed || damaged_.size() != before) Save();
}

std::vector<std::string> TFiringJournal::DamagedStopCloses(const FiringIntent &record,
                                                          const std::vector<std::string> &named) const {
  // The record's own volume may be torn to a likely number: its close is
  // looked for up to all the stop may have fired.
  const int32_t most = DamagedStopMost(record);
  // A mark that holds was written before the call: its close is numbered
  // above it.
  const bool marked = DamagedMarkHolds(record);
  std::vector<std::string> orders;
  for (int32_t k = 0; k < desk_.orders.GetCount(); ++k) {
    const CKivoOrderField &o = desk_.orders.GetData()[k];
    const std::string reference = ReferenceOf(o);
    // Resting, filled, part-filled or cancelled: a close cancelled after
    // part of it traded closed that part.
    if (!OfShape(o, StopClosesShape(record, true, most)) || Named(named, reference.c_str()) ||
        AnotherCall(reference.c_str(), record) || (marked && OrderNumber(reference) <= record.sendMark))
      continue;
    orders.push_back(reference);
  }
  return orders;
}

bool TFiringJournal::AnotherCall(const char *reference, const FiringIntent &record) const {
  const int32_t intent = desk_.AnsweredCallIntent(reference);
  if (intent < 0) {
    // A close heard as another record's own, where this one's number is
    // known; and one heard before the record was written: none of its
    // calls.
    const int32_t written = WrittenNumber(record);
    const auto heard = reconcileDate_ != 0 ? heardCloses_.find({reconcileDate_, reference}) : heardCloses_.end();
    if (written > 0 && heard != heardCloses_.end() && heard->second.intent > 0 && heard->second.intent != written)
      return true;
    return HeardBeforeRecord(reference, record);
  }
  if (intent == record.number) return false;
  if (intent == 0 || !record.torn) return true;
  // A torn record whose number its fired stop's file tells: another
  // number's call is another record's, ended or not.
  if (const int32_t written = WrittenNumber(record); written > 0) return intent != written;
  const auto holds = [intent, &record](const FiringIntent &other) { return &other != &record && other.number == intent; };
  return std::any_of(intents_.begin(), intents_.end(), holds) || std::any_of(damaged_.begin(), damaged_.end(), holds);
}

void TFiringJournal::DamageUnknownCloses(int32_t tradeDate) {
  const std::vector<std::string> named = NamedOrders(tradeDate);
  for (size_t i = intents_.size(); i-- > 0;) {
    const FiringIntent &intent = intents_[i];
    if (intent.kind != kFiringStop || !Today(intent, tradeDate) || !NamesOrder(intent) ||
        (intent.state != kIntentSent && intent.state != kIntentCancelling && intent.state != kIntentUnfollowed) ||
        TaskQueued(desk_, intent.number) || AwaitsNewerList(intent.number) || AwaitsClosedWindow(intent.number) ||
        OrderIndexByRef(desk_, intent.reference) >= 0 || TradedByOrder(desk_, intent.reference) > 0 ||
        !HeldPosition(desk_, intent) || DamagedStopCloses(intent, named).empty())
      continue;
    char text[200];
    snprintf(text, sizeof text,
             "1|firing.jnl: damaged, %d %.7s: its close order %s neither listed nor traded beside closes of its side: "
             "the stop is kept for the trader",
             intent.number, intent.code, intent.reference);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    damaged_.push_back(intent);
    intents_.erase(intents_.begin() + ptrdiff_t(i));
  }
}

bool TFiringJournal::NamedByAnother(const FiringIntent &record, size_t index) const {
  const auto names = [this, &record](const FiringIntent &other) {
    return NamesTodaysOrder(other, reconcileDate_) &&
           strncasecmp(other.reference, record.reference, sizeof record.reference) == 0;
  };
  if (Named(claimed_, record.reference) || std::any_of(intents_.begin(), intents_.end(), names) ||
      std::any_of(late_.begin(), late_.end(), names))
    return true;
  for (size_t k = 0; k < damaged_.size(); ++k)
    if (k != index && names(damaged_[k])) return true;
  return false;
}

void TFiringJournal::DoubtDamagedStops(int32_t tradeDate) {
  // The orders the records name or took are theirs.
  std::vector<std::string> named;
  for (const FiringIntent &intent : intents_)
    if (NamesTodaysOrder(intent, tradeDate) && !Named(named, intent.reference)) named.push_back(intent.reference);
  AddClaimed(named, tradeDate);
  for (size_t i = 0; i < damaged_.size(); ++i) {
    const FiringIntent &record = damaged_[i];
    // Only "to be sent" says no close is out (one sent again after a
    // chase's cancel took its order is bounded by what that order traded,
    // see DamagedStopVolume); any other state, an unknown one too, may
    // have sent its close. A close it names is in the list: its row says
    // what became of it. One of another day is not in today's.
    const int32_t day = DamagedStopDay(record);
    if (record.unreadable || (record.state == kIntentOpen && !record.torn) || DamagedStopOrder(i) ||
        (day != 0 && tradeDate != 0 && day != tradeDate))
      continue;
    // While its close call may still become an order, the lists asked after
    // the call's seconds decide it; a close of its shape resting already
    // is offered meanwhile, so that the trader's choice covers it.
    const bool waits = AwaitsClosedWindow(record.number);
    TCutCallDoubt doubt;
    doubt.number = record.number;
    doubt.damaged = true;
    // The row shows the volume the record says.
    doubt.volume = DamagedStopFired(record);
    // The order a torn record still names is not taken as its close, but
    // it is the likeliest of its shape: offered with them unless another
    // record names or took it too.
    std::vector<std::string> others = named;
    if (NamesOrder(record) && !NamedByAnother(record, i))
      others.erase(std::remove_if(others.begin(), others.end(),
                                  [&record](const std::string &reference) {
                                    return strncasecmp(reference.c_str(), record.reference, sizeof record.reference) == 0;
                                  }),
                   others.end());
    doubt.orders = DamagedStopCloses(record, others);
    if (waits)
      doubt.orders.erase(std::remove_if(doubt.orders.begin(), doubt.orders.end(),
                                        [this, &record](const std::string &reference) {
                                          return !DamagedCloseRests(record, reference);
                                        }),
                         doubt.orders.end());
    if (doubt.orders.empty()) continue;
    std::string list;
    for (const std::string &reference : doubt.orders) list += (list.empty() ? "" : ",") + reference;
    doubts_.push_back(doubt);
    char text[200];
    snprintf(text, sizeof text,
             "1|firing.jnl: %d stop %.7s of a damaged record, its close may be out: orders %s of its shape, "
             "the trader decides",
             record.number, record.code, list.c_str());
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
}

void TFiringJournal::WaitedDamagedStops(const std::vector<int32_t> &waited) {
  std::vector<int32_t> kept;
  for (const FiringIntent &record : damaged_) {
    const int32_t number = record.number;
    if (std::find(waited.begin(), waited.end(), number) == waited.end() || AwaitsClosedWindow(number)) continue;
    // An order of its close's shape came: the check list comes up with it.
    const auto doubt =
        std::find_if(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
    if (doubt != doubts_.end()) {
      std::string orders;
      for (const std::string &reference : doubt->orders) orders += (orders.empty() ? "" : ",") + reference;
      settledCalls_.push_back({number, TWaitOutcome::Doubt, orders});
    } else if (armed && armed()) {
      // None came, and the trader kept its row on "确认" meanwhile: armed
      // now, as the row would have been had the lists decided it then.
      kept.push_back(number);
    }
  }
  if (!kept.empty()) ArmDamaged(&kept);
}

bool TFiringJournal::IsDoubt(int32_t number) const {
  return std::any_of(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
}

const FiringIntent *TFiringJournal::DoubtRecord(int32_t number) const {
  const auto doubt =
      std::find_if(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
  if (doubt == doubts_.end()) return nullptr;
  for (const FiringIntent &record : doubt->damaged ? damaged_ : intents_)
    if (record.number == number) return &record;
  return nullptr;
}

bool TFiringJournal::DropDamaged(size_t index) {
  if (index >= damaged_.size()) return false;
  const int32_t number = damaged_[index].number;
  doubts_.erase(std::remove_if(doubts_.begin(), doubts_.end(),
                               [number](const TCutCallDoubt &d) { return d.damaged && d.number == number; }),
                doubts_.end());
  unclosed_.erase(std::remove_if(unclosed_.begin(), unclosed_.end(),
                                 [number](const auto &entry) { return entry.first == number; }),
                  unclosed_.end());
  char text[160];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s of a damaged record dropped by the trader",
           damaged_[index].number, damaged_[index].code);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  damaged_.erase(damaged_.begin() + ptrdiff_t(index));
  Save();
  return true;
}
