// The rules that find the order a cut order call became: the call's mark,
// the orders the journal's records name or took, and the settling of
// calls a crash cut short, for the open-trigger walk and the firings alike.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/firingjournalshared.h"
#include "trading/firingowner.h"
#include "trading/orderbook.h"
#include "trading/tradelog.h"
#include "trading/stoporders.h"

namespace {

// The order number of a reference: its digits after leading blanks (at
// most 19, so the value never wraps).
uint64_t OrderNumberOf(const char *reference, size_t width) {
  size_t i = 0;
  while (i < width && reference[i] == ' ') ++i;
  uint64_t number = 0;
  for (int digits = 0; i < width && reference[i] >= '0' && reference[i] <= '9' && digits < 19; ++i, ++digits)
    number = number * 10 + uint64_t(reference[i] - '0');
  return number;
}

}  // namespace

bool Named(const std::vector<std::string> &named, const char *reference) {
  for (const std::string &name : named)
    if (strncasecmp(name.c_str(), reference, 13) == 0) return true;
  return false;
}

bool NamesOrder(const FiringIntent &intent) { return intent.reference[0] && strcmp(intent.reference, "?") != 0; }

std::string ReferenceOf(const CKivoOrderField &o) { return std::string(o.OrderRef, strnlen(o.OrderRef, sizeof o.OrderRef)); }

bool CallPriceOnTicks(double price, double tick) {
  return tick > 0 && PriceIsSet(price) && price < kLargestStopPrice &&
         std::fabs(price - std::round(price / tick) * tick) < 0.0005;
}

uint64_t OrderNumber(const std::string &reference) { return OrderNumberOf(reference.c_str(), reference.size()); }

int32_t CallDay(const FiringIntent &intent) {
  if (intent.stamped && intent.markDay != 0 && ListableDay(intent.markDay, 0)) return intent.markDay;
  return ListableDay(intent.tradeDate, 0) ? intent.tradeDate : 0;
}

// The order list holds one trading day's orders: a call of another day is
// not among them.
bool OtherDay(const FiringIntent &intent, int32_t today) {
  const int32_t day = CallDay(intent);
  return day != 0 && today != 0 && day != today;
}

bool NamesTodaysOrder(const FiringIntent &intent, int32_t today) {
  return NamesOrder(intent) && !OtherDay(intent, today);
}

namespace {

// The mark is the highest order number known before the call: one above
// every order the day's list holds is none a sound write leaves. Torn, it
// bounds nothing: the call's order may be any alike of the day, at any
// price (the mark's own may be torn with it), and none is taken for it
// by the rule.
bool MarkHolds(const TTradeDesk &desk, const FiringIntent &intent) {
  return intent.sendMark <= HighestBrokerOrder(desk);
}

// The login told no trading day (the plug-in reads 0) while the call has
// one: the list at hand is of a day not known to be the call's. After a
// new day its orders are numbered again from the start, so one of the
// call's shape may be anybody's; none is taken by the rule.
bool DayUntold(const FiringIntent &intent, int32_t today) { return today == 0 && CallDay(intent) != 0; }

// The price of a call as the broker keeps it (to the third decimal).
bool SamePrice(double a, double b) { return std::fabs(a - b) < 0.0005; }

// The price the call was made at, when the record knows it: stamped with
// the mark, or an open-trigger order's or a fixed close's own; a market
// order's is the 0 the broker lists it at.
bool KnownCallPrice(const FiringIntent &intent, double &price) {
  if (intent.kind == kFiringPending && intent.priceKind == '1') {
    // A market order: the plug-in sends a price of 0 or below as 0, and
    // the broker lists the order at the price sent.
    const double sent = intent.stamped ? intent.markPrice : intent.priceValue;
    price = sent > 0 ? sent : 0;
    return true;
  }
  if (intent.stamped) {
    price = intent.markPrice;
    return true;
  }
  if (intent.kind == kFiringPending || intent.priceKind == kTaskPriceFixed) {
    price = intent.priceValue;
    return true;
  }
  return false;
}

// Seconds of the day of an "HH:MM:SS" time; -1 when it is none.
int32_t SecondsOfDay(const char *text, size_t width) {
  if (width < 8 || strnlen(text, width) < 8 || text[2] != ':' || text[5] != ':') return -1;
  int32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const char hi = text[i * 3], lo = text[i * 3 + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return -1;
    parts[i] = (hi - '0') * 10 + (lo - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// Seconds into the trading day, which starts with the evening session at
// 18:00: an evening order of a trading day comes before its day session.
int32_t TradingDaySeconds(int32_t secondsOfDay) { return (secondsOfDay - 18 * 3600 + 86400) % 86400; }

// The order call is synchronous: its order is put in at the broker within
// these seconds after the mark, on the broker's clock. Before the mark,
// the broker's clock may be read up to a second late at either end and its
// returns take their time; without a known offset the clocks may stand
// apart by the allowance.
constexpr int32_t kCallSeconds = 30;
constexpr int32_t kKnownClockSlack = 5;
constexpr int32_t kClockAllowanceSeconds = 30;
static_assert(TFiringJournal::kSoonestJudgedSeconds == kCallSeconds + kKnownClockSlack);

// The seconds a broker's time of day (a record's "HH:MM:SS" field) stands
// after the call's mark on the broker's clock, within one trading day;
// none when the time or the mark has none.
std::optional<int32_t> SecondsAfterMark(const char *time, size_t size, const FiringIntent &intent) {
  if (!intent.stamped || intent.markTime < 0 || intent.markTime >= 86400) return std::nullopt;
  const int32_t at = SecondsOfDay(time, size);
  if (at < 0) return std::nullopt;
  const int32_t offset = intent.clockKnown ? intent.brokerOffset : 0;
  const int32_t expected = ((intent.markTime + offset) % 86400 + 86400) % 86400;
  return TradingDaySeconds(at) - TradingDaySeconds(expected);
}

// How far before the mark the broker's clock may put the call's order.
int32_t EarliestBeforeMark(const FiringIntent &intent) {
  return intent.clockKnown ? kKnownClockSlack : kClockAllowanceSeconds;
}

// The seconds after the mark by which the broker has every order the rule
// reads as put in within the call's seconds: the call's own, and one read
// inside on the broker's clock, up to the slack later where the clock was
// known at the mark and up to the allowance where it was not.
int32_t CallWindowSeconds(const FiringIntent &intent) {
  return kCallSeconds + EarliestBeforeMark(intent);
}

// The seconds after the mark within which the broker may still put in a
// call it took late (a queue at its end): the latest the program takes an
// order for a call judged never had, and on the broker's clock read up to
// the slack or the allowance late.
int32_t LateWindowSeconds(const FiringIntent &intent) {
  return TFiringJournal::kLateCallSeconds + EarliestBeforeMark(intent);
}

// Put in within the call's seconds of the mark on the broker's clock. An
// order without a time, or a mark without one, is not known to be outside.
// Where the broker's clock was not learnt at the mark, one read before the
// mark may be the trader's, put in before the call while the program had
// not listed it yet, as well as the call's own on a clock behind: which,
// the rule cannot tell.
bool InCallsWindow(const CKivoOrderField &o, const FiringIntent &intent) {
  const std::optional<int32_t> after = SecondsAfterMark(o.InsertTime, sizeof o.InsertTime, intent);
  const int32_t earliest = intent.clockKnown ? -kKnownClockSlack : 0;
  return !after || (*after >= earliest && *after <= kCallSeconds);
}

// The orders an order call a crash cut short may have become: of the
// broker's orders alike that no intent names, numbered above the call's
// mark and at the call's price. The call's own is the one put in within
// its seconds of the mark; others of that shape are someone else's, or
// the call's on a clock the rule cannot read: a doubt for the trader.
// Where the broker's clock was not known at the mark, an order outside
// the allowance may be the call's own and the one inside another's: with
// both, nothing is taken. A stop's close of another volume (its record's
// volumes may be torn to likely numbers) is as doubtful. ownCallsAside:
// the desk's answered calls of the day are none of the call's (a firing's
// record names the order of a call whose answer was heard as soon as it is
// heard), but for those its own intent made (a crash between the answer
// and the record); an open-trigger walk's answers may be lost with its
// file's tail, and its sends are found among them.
struct TCutCallOrders {
  int32_t taken = -1;
  std::vector<int32_t> doubtful;
};
TCutCallOrders CutCallsOrders(const TTradeDesk &desk, const FiringIntent &intent,
                              const std::vector<std::string> &named, int32_t today, bool ownCallsAside) {
  TCutCallOrders found;
  // The list holds one trading day's orders: a call of another day has
  // none in it.
  if (OtherDay(intent, today)) return found;
  const bool markHolds = MarkHolds(desk, intent);
  double price = 0;
  const bool priced = markHolds && KnownCallPrice(intent, price);
  std::vector<int32_t> inWindow, otherVolume;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk.orders.GetData()[i];
    // A stop's record may hold its volumes torn to likely numbers: a close
    // of its position's side of another volume may be the call's too.
    const bool alike = OfShape(o, CallShape(intent));
    if ((!alike && !(intent.kind == kFiringStop && OfShape(o, AnyCloseOf(intent)))) || Named(named, ReferenceOf(o).c_str()) ||
        (ownCallsAside && desk.AnsweredCall(ReferenceOf(o).c_str(), intent.number)))
      continue;
    if (priced && !SamePrice(o.LimitPrice, price)) continue;
    if (markHolds && OrderNumberOf(o.OrderRef, sizeof o.OrderRef) <= intent.sendMark) continue;
    if (!markHolds)
      found.doubtful.push_back(i);
    else if (!alike)
      otherVolume.push_back(i);
    else
      (InCallsWindow(o, intent) ? inWindow : found.doubtful).push_back(i);
  }
  const bool clockAmbiguous = !intent.clockKnown && !found.doubtful.empty();
  // One of another volume may be the call's as well: nothing is taken, and
  // no close is sent beside it; the trader decides.
  if (inWindow.size() == 1 && !clockAmbiguous && otherVolume.empty() && !DayUntold(intent, today)) {
    found.taken = inWindow[0];
    found.doubtful.clear();
  } else {
    found.doubtful.insert(found.doubtful.end(), inWindow.begin(), inWindow.end());
    found.doubtful.insert(found.doubtful.end(), otherVolume.begin(), otherVolume.end());
  }
  return found;
}

// Traded no earlier than the call's mark less the allowance, on the
// broker's clock. A trade without a time, or a mark without one, is not
// known to be before.
bool TradedSinceCall(const Trade_Lite &t, const FiringIntent &intent) {
  const std::optional<int32_t> after = SecondsAfterMark(t.TradeTime, sizeof t.TradeTime, intent);
  return !after || *after >= -EarliestBeforeMark(intent);
}

// The orders of the login's trades that a cut call may have become though
// the day's order list does not hold them: the broker filled them, perhaps
// while the program did not hear. Of the call's contract, side and offset,
// named by no record, numbered above the call's mark and traded since the
// call.
std::vector<std::string> CutCallsTradedOrders(const TTradeDesk &desk, const FiringIntent &intent,
                                              const std::vector<std::string> &named, int32_t today) {
  std::vector<std::string> found;
  if (OtherDay(intent, today)) return found;
  for (int32_t i = 0; i < desk.trades.GetCount(); ++i) {
    const Trade_Lite &t = desk.trades.GetData()[i];
    if (!OfShape(t, CallShape(intent))) continue;
    const std::string reference(t.OrderRef, strnlen(t.OrderRef, sizeof t.OrderRef));
    if (reference.empty() || Named(named, reference.c_str()) || desk.AnsweredCall(reference.c_str(), intent.number) ||
        OrderIndexByRef(desk, reference.c_str()) >= 0 ||
        std::find(found.begin(), found.end(), reference) != found.end())
      continue;
    if (MarkHolds(desk, intent) &&
        (OrderNumberOf(t.OrderRef, sizeof t.OrderRef) <= intent.sendMark || !TradedSinceCall(t, intent)))
      continue;
    found.push_back(reference);
  }
  return found;
}

// For an open-trigger send: the order taken, else in a doubt the lowest
// numbered candidate (an opening order is never sent twice).
int32_t CutCallsOrder(const TTradeDesk &desk, const FiringIntent &intent, const std::vector<std::string> &named,
                      int32_t today) {
  const TCutCallOrders found = CutCallsOrders(desk, intent, named, today, false);
  if (found.taken >= 0) return found.taken;
  int32_t lowest = -1;
  for (int32_t i : found.doubtful)
    if (lowest < 0 || OrderNumberOf(desk.orders.GetData()[i].OrderRef, sizeof desk.orders.GetData()[i].OrderRef) <
                          OrderNumberOf(desk.orders.GetData()[lowest].OrderRef,
                                        sizeof desk.orders.GetData()[lowest].OrderRef))
      lowest = i;
  return lowest;
}

// The same for an open intent of an earlier make, which marked no call:
// the orders alike the broker held before it (before its walk, for an
// open-trigger send) come first in the array; past them, the first order
// no record names or took in this day's logins. An intent of another day
// than the list's has none in it.
int32_t EarlierMakesOrder(const TTradeDesk &desk, const FiringIntent &intent, const std::vector<std::string> &named,
                          int32_t today) {
  if (OtherDay(intent, today) || DayUntold(intent, today)) return -1;
  int32_t seen = 0;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk.orders.GetData()[i];
    if (!OfShape(o, CallShape(intent))) continue;
    if (++seen > intent.ordersBefore && !Named(named, ReferenceOf(o).c_str())) return i;
  }
  return -1;
}

}  // namespace

uint64_t HighestBrokerOrder(const TTradeDesk &desk) {
  uint64_t highest = 0;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk.orders.GetData()[i];
    if (o.OrderStatus[1] != 'p') highest = std::max(highest, OrderNumberOf(o.OrderRef, sizeof o.OrderRef));
  }
  return highest;
}

uint64_t TFiringJournal::SendMark() const {
  // The orders of sends answered before this one are below the mark, also
  // those whose return has not reached the array yet.
  // Orders are numbered again from the start each trading day: the order
  // of a call of another day (a record the trader has yet to decide) says
  // nothing of today's numbers.
  uint64_t mark = HighestBrokerOrder(desk_);
  const int32_t today = tradeDate ? tradeDate() : 0;
  for (const FiringIntent &other : intents_)
    if (!OtherDay(other, today)) mark = std::max(mark, OrderNumberOf(other.reference, sizeof other.reference));
  return mark;
}

namespace {

// The program clock's time of day in seconds.
int32_t ProgramSecondsOfDay() {
  SYSTEMTIME now;
  GetProgramTime(&now);
  return int32_t(now.wHour % 24u) * 3600 + int32_t(now.wMinute % 60u) * 60 + int32_t(now.wSecond % 60u);
}

// The tick count by which the seconds of the intent's call have passed,
// with the tick count now: earlier than now for a call marked long ago.
// Counted by the program clock, in whole seconds (one more for the parts
// of a second either time may have had); a clock set back since (a mark
// ahead of it) waits the call's seconds from now, and no later.
DWORD SecondsPassAt(const FiringIntent &intent, DWORD now) {
  const int32_t passed = std::max(TradingDaySeconds(ProgramSecondsOfDay()) - TradingDaySeconds(intent.markTime), 0);
  return now + DWORD(CallWindowSeconds(intent) + 1 - passed) * 1000u;
}

// The calls whose order has not told the broker's time yet: the latest
// ones are enough.
constexpr size_t kCallsKept = 64;

}  // namespace

void TFiringJournal::NoteUnclosedCalls(int32_t today) {
  const DWORD now = GetTickCount();
  const DWORD asked = desk_.orderListHeldTick != 0 ? desk_.orderListHeldTick : now;
  std::vector<std::pair<int32_t, uint32_t>> unclosed;
  // Counted once, then by the tick count; the order list decides the call
  // when it was asked after them, however late its answer came.
  const auto waits = [&](const FiringIntent &record, const std::function<DWORD()> &counted, const char *what) {
    const auto known = std::find_if(unclosed_.begin(), unclosed_.end(),
                                    [&record](const auto &entry) { return entry.first == record.number; });
    const DWORD closes = known != unclosed_.end() ? known->second : counted();
    if (int32_t(asked - closes) >= 0) return;
    unclosed.emplace_back(record.number, closes);
    char text[200];
    snprintf(text, sizeof text,
             "1|firing.jnl: %d %.7s %s, its seconds not passed when the order list was asked: "
             "waits for the lists asked after them",
             record.number, record.instrument, what);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  };
  for (const FiringIntent &intent : intents_) {
    // A call this process made and lost has its own wait.
    if (intent.kind == kFiringPending || intent.state != kIntentSending || !intent.stamped || intent.markTime < 0 ||
        intent.markTime >= 86400 || OtherDay(intent, today) ||
        std::any_of(unanswered_.begin(), unanswered_.end(),
                    [&intent](const auto &entry) { return entry.first == intent.number; }))
      continue;
    waits(intent, [&] { return SecondsPassAt(intent, now); }, "order call cut short");
  }
  // A damaged stop record whose close call may have been under way (its
  // state "sending", or one no make writes) and that names no close of
  // today's list waits the same, so that an order the broker puts in
  // within the call's seconds is among those its close may be. A mark the
  // damage left unreadable (a torn record's any) is waited for from when
  // the journal was read, with the most the broker's clock may stand apart.
  for (size_t i = 0; i < damaged_.size(); ++i) {
    const FiringIntent &record = damaged_[i];
    const int32_t day = DamagedStopDay(record);
    if (record.unreadable || (!record.torn && record.state != kIntentSending && record.state <= kIntentUnfollowed) ||
        (day != 0 && day != today) || DamagedStopOrder(i))
      continue;
    const bool readable = !record.torn && record.stamped && record.markTime >= 0 && record.markTime < 86400 &&
                          (!record.clockKnown || (record.brokerOffset >= -kBrokerOffsetLimit &&
                                                  record.brokerOffset <= kBrokerOffsetLimit));
    // Unreadable, the call was made before the crash, before the journal
    // was read: its seconds pass within the longest wait from then, once.
    waits(
        record,
        [&] {
          return readable ? SecondsPassAt(record, now)
                          : loadedAt_ + DWORD(kCallSeconds + kClockAllowanceSeconds + 1) * 1000u;
        },
        "stop of a damaged record, its close call may be under way");
  }
  unclosed_.swap(unclosed);
}

bool TFiringJournal::CutCallJudged(int32_t number) const {
  return std::find(judged_.begin(), judged_.end(), number) != judged_.end();
}

const FiringIntent *TFiringJournal::JudgedCall(int32_t number) const {
  if (!CutCallJudged(number)) return nullptr;
  for (const std::vector<FiringIntent> *records : {&intents_, &judgedSettled_})
    for (const FiringIntent &record : *records)
      if (record.number == number) return &record;
  return nullptr;
}

bool TFiringJournal::AwaitsClosedWindow(int32_t number) const {
  return std::any_of(unclosed_.begin(), unclosed_.end(), [number](const auto &entry) { return entry.first == number; });
}

std::vector<int32_t> TFiringJournal::CutCallsWaiting() const {
  std::vector<int32_t> numbers;
  for (const auto &entry : unclosed_) numbers.push_back(entry.first);
  return numbers;
}

bool TFiringJournal::ListsDue() const {
  // Each entry leaves when the lists that decide it came; a list asked
  // since that failed decided nothing.
  const DWORD now = GetTickCount();
  const auto passed = [now](DWORD from) { return int32_t(now - from) >= 0; };
  return std::any_of(unclosed_.begin(), unclosed_.end(), [&](const auto &entry) { return passed(entry.second); }) ||
         std::any_of(unanswered_.begin(), unanswered_.end(),
                     [&](const auto &entry) { return passed(entry.second.from); });
}

void TFiringJournal::WaitForLists(const FiringIntent &intent, bool lost) {
  // Failed with the link down, the lists the reconnection asks decide it.
  // Lost with the link up, the broker may still put its order in within
  // the call's seconds: only lists asked after them decide it.
  const DWORD now = GetTickCount();
  const bool marked = intent.stamped && intent.markTime >= 0 && intent.markTime < 86400;
  const DWORD from = lost && marked ? SecondsPassAt(intent, now) : now;
  unanswered_.emplace_back(intent.number, TListWait{desk_.orderListsAsked, from});
}

void TFiringJournal::ForgetBrokerClock() {
  clockKnown_ = false;
  brokerOffset_ = 0;
  calls_.clear();
}

void TFiringJournal::NoteCall(const FiringIntent &intent) {
  // Only a call whose beginning the mark holds, and whose order the
  // broker named.
  if (!intent.stamped || intent.markTime < 0 || intent.markTime >= 86400 || !NamesOrder(intent)) return;
  if (calls_.size() >= kCallsKept) calls_.erase(calls_.begin());
  calls_.push_back({intent.reference, intent.markTime});
}

void TFiringJournal::OnBrokerInsertTime(const CKivoOrderField &order) {
  // An order of another terminal, or one this login did not put in, may
  // have been put in long before its return arrives: only an order of
  // this login's own call says when the broker took it.
  const uint64_t number = OrderNumberOf(order.OrderRef, sizeof order.OrderRef);
  const auto call = std::find_if(calls_.begin(), calls_.end(), [number](const TOrderCall &c) {
    return number != 0 && OrderNumberOf(c.reference.c_str(), c.reference.size()) == number;
  });
  if (call == calls_.end()) return;
  const int32_t at = SecondsOfDay(order.InsertTime, sizeof order.InsertTime);
  if (at < 0) return;
  // The nearer way round the clock face.
  brokerOffset_ = ((at - call->calledAt) % 86400 + 86400 + kBrokerOffsetLimit) % 86400 - kBrokerOffsetLimit;
  clockKnown_ = true;
  calls_.erase(call);
}

void TFiringJournal::StampMark(FiringIntent &intent, double price) {
  intent.sendMark = SendMark();
  intent.stamped = true;
  intent.markPrice = price;
  intent.markTime = ProgramSecondsOfDay();
  intent.markDay = tradeDate ? tradeDate() : 0;
  intent.clockKnown = clockKnown_;
  intent.brokerOffset = clockKnown_ ? brokerOffset_ : 0;
}

void TFiringJournal::AddClaimed(std::vector<std::string> &named, int32_t today) {
  // Order references start again with a new trading day.
  if (today != 0 && today != claimedDay_) {
    claimed_.clear();
    claimedDay_ = today;
  }
  for (const std::string &reference : claimed_)
    if (!Named(named, reference.c_str())) named.push_back(reference);
  // So is the order a damaged stop record names, and one a late call put
  // in: of the day, as the list's numbers are (a damaged record whose day
  // reads no date may be today's).
  for (const FiringIntent &record : damaged_) {
    const int32_t day = DamagedStopDay(record);
    if (NamesOrder(record) && (day == 0 || today == 0 || day == today) && !Named(named, record.reference))
      named.push_back(record.reference);
  }
  for (const FiringIntent &record : late_)
    if (NamesTodaysOrder(record, today) && !Named(named, record.reference))
      named.push_back(record.reference);
}

void TFiringJournal::NoteCutCallsHeard(int32_t today) {
  for (auto heard = cutCallsHeard_.begin(); heard != cutCallsHeard_.end();) {
    const FiringIntent *intent = Find(heard->first);
    if (!intent || intent->sendMark != heard->second.mark)
      heard = cutCallsHeard_.erase(heard);
    else
      ++heard;
  }
  if (today == 0) return;
  const auto cut = [today, this](const FiringIntent &intent) {
    return intent.kind == kFiringStop && intent.state == kIntentSending && !NamesOrder(intent) &&
           CallDay(intent) == today;
  };
  // Most returns come with no call cut short: nothing to look for.
  if (std::none_of(intents_.begin(), intents_.end(), cut)) return;
  // The orders other records name or took are none of a cut call's, as
  // for the lists that judge it.
  const std::vector<std::string> named = NamedOrders(today);
  for (const FiringIntent &intent : intents_) {
    if (!cut(intent)) continue;
    // Taken by the rule among what was heard: one order alike in the call's
    // seconds, no other of its shape. Another heard since makes it a doubt
    // again, and nothing heard counts for the close.
    const TCutCallOrders found = CutCallsOrders(desk_, intent, named, today, true);
    if (found.taken < 0) {
      cutCallsHeard_.erase(intent.number);
      continue;
    }
    const CKivoOrderField &order = desk_.orders.GetData()[found.taken];
    TCutCallHeard &heard = cutCallsHeard_[intent.number];
    if (heard.mark != intent.sendMark || heard.reference != ReferenceOf(order))
      heard = TCutCallHeard{intent.sendMark, ReferenceOf(order), 0};
    heard.traded = std::max(heard.traded, std::max<int32_t>(order.VolumeTraded, 0));
  }
}

std::vector<std::string> TFiringJournal::NamedOrders(int32_t today) {
  std::vector<std::string> named;
  for (const FiringIntent &intent : intents_)
    if (NamesTodaysOrder(intent, today) && !Named(named, intent.reference)) named.push_back(intent.reference);
  AddClaimed(named, today);
  return named;
}

void TFiringJournal::Claim(const std::vector<std::string> &named) {
  for (const std::string &reference : named)
    if (!Named(claimed_, reference.c_str())) claimed_.push_back(reference);
}

std::vector<std::string> TFiringJournal::SettlePendingSends() {
  EnsureLoaded();
  std::vector<std::string> leaving;
  // Every order a record names, ended or not, is that record's own.
  const int32_t today = tradeDate ? tradeDate() : 0;
  std::vector<std::string> named = NamedOrders(today);
  for (FiringIntent &intent : intents_) {
    if (intent.kind != kFiringPending) continue;
    // The send a crash cut short finds its order by its mark; an
    // unanswered intent of an earlier make, which marked no send, past the
    // orders alike the broker held before its walk. An open intent of a
    // marking journal was never sent.
    if (intent.state == kIntentSending || (intent.state == kIntentOpen && !intent.marked)) {
      const int32_t index = intent.state == kIntentSending ? CutCallsOrder(desk_, intent, named, today)
                                                           : EarlierMakesOrder(desk_, intent, named, today);
      if (index >= 0) {
        const std::string reference = ReferenceOf(desk_.orders.GetData()[index]);
        CopyText(intent.reference, sizeof intent.reference, reference.c_str());
        named.push_back(reference);
        intent.state = kIntentSent;
      } else {
        intent.state = kIntentOpen;
      }
      intent.marked = true;
    }
    const bool arrived = intent.state == kIntentSent;
    const bool refused = intent.state == kIntentRefused;
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d open-trigger %d %.7s %s%s%s", intent.number, intent.volume,
             intent.instrument, arrived ? "sent" : refused ? "refused" : "kept", arrived ? " as " : "",
             arrived ? intent.reference : "");
    WriteTradeLog(desk_, TLOG_TEXT, text);
    if (arrived || refused) leaving.push_back(std::to_string(intent.volume));
  }
  Claim(named);
  return leaving;
}

void TFiringJournal::SettleCutCalls(std::vector<std::string> &named, int32_t today) {
  const auto judgedNow = [this](const FiringIntent &intent) {
    return intent.kind != kFiringPending && !TaskQueued(desk_, intent.number) && !AwaitsNewerList(intent.number) &&
           !AwaitsClosedWindow(intent.number);
  };
  char text[200];
  // An order the rule takes for one cut call is that call's, whichever
  // record comes first: every take is made before any call is judged
  // without one, so that no call is doubted, or found never sent, for an
  // order another call of the same lists takes as its own.
  for (bool took = true; took;) {
    took = false;
    for (FiringIntent &intent : intents_) {
      if (!judgedNow(intent) || intent.state != kIntentSending) continue;
      const int32_t index = CutCallsOrders(desk_, intent, named, today, true).taken;
      if (index < 0) continue;
      const std::string reference = ReferenceOf(desk_.orders.GetData()[index]);
      intent.state = kIntentSent;
      CopyText(intent.reference, sizeof intent.reference, reference.c_str());
      named.push_back(reference);
      intent.marked = true;
      judged_.push_back(intent.number);
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, the broker has it as %s", intent.number,
               intent.instrument, reference.c_str());
      WriteTradeLog(desk_, TLOG_TEXT, text);
      took = true;
    }
  }
  for (FiringIntent &intent : intents_) {
    if (!judgedNow(intent)) continue;
    const bool cut = intent.state == kIntentSending || (intent.state == kIntentOpen && !intent.marked);
    if (!cut) continue;
    if (intent.state == kIntentSending) {
      const TCutCallOrders found = CutCallsOrders(desk_, intent, named, today, true);
      // An order the list leaves out may be the call's all the same: the
      // login's trades name it.
      const std::vector<std::string> traded =
          found.taken < 0 ? CutCallsTradedOrders(desk_, intent, named, today) : std::vector<std::string>();
      if (found.taken < 0 && (!found.doubtful.empty() || !traded.empty())) {
        // Not sent again and not taken: the trader decides.
        TCutCallDoubt doubt;
        doubt.number = intent.number;
        for (int32_t i : found.doubtful) doubt.orders.push_back(ReferenceOf(desk_.orders.GetData()[i]));
        doubt.orders.insert(doubt.orders.end(), traded.begin(), traded.end());
        std::string list;
        for (const std::string &reference : doubt.orders) list += (list.empty() ? "" : ",") + reference;
        doubts_.push_back(doubt);
        snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, orders %s of its shape%s: the trader decides",
                 intent.number, intent.instrument, list.c_str(), traded.empty() ? "" : " (traded, not listed)");
        WriteTradeLog(desk_, TLOG_TEXT, text);
        continue;
      }
    }
    const int32_t index = intent.state == kIntentSending ? CutCallsOrders(desk_, intent, named, today, true).taken
                                                         : EarlierMakesOrder(desk_, intent, named, today);
    // Where the login told no day, a call not found among the day's orders
    // may be of a day that ended: its fill that day is asked of the broker
    // before its stop is armed again, as for a call of another day.
    if (index < 0 && (OtherDay(intent, today) || DayUntold(intent, today))) {
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short on trading day %d, not in this day's orders",
               intent.number, intent.instrument, CallDay(intent));
      if (intent.kind == kFiringStop) {
        // The broker may have filled a stop's close that day: the call
        // stays one whose fate is unknown, also across a restart and the
        // lists asked later, until that day's trades (or the trader) say.
        judged_.push_back(intent.number);
        WriteTradeLog(desk_, TLOG_TEXT, text);
        continue;
      }
      intent.state = kIntentOpen;
    } else if (index >= 0) {
      const std::string reference = ReferenceOf(desk_.orders.GetData()[index]);
      intent.state = kIntentSent;
      CopyText(intent.reference, sizeof intent.reference, reference.c_str());
      named.push_back(reference);
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, the broker has it as %s", intent.number,
               intent.instrument, reference.c_str());
    } else {
      // The broker may still put the call's order in, later than its
      // seconds: its mark is kept to find that order by.
      if (intent.state == kIntentSending) LinkLateCall(intent, KeepLateCall(intent));
      intent.state = kIntentOpen;
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, the broker never had it",
               intent.number, intent.instrument);
    }
    intent.marked = true;
    judged_.push_back(intent.number);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
}

bool TFiringJournal::DamagedMarkHolds(const FiringIntent &record) const {
  // A torn record's mark may be any number the tear left.
  return !record.torn && record.stamped && reconcileDate_ != 0 && record.markDay == reconcileDate_ &&
         record.sendMark <= HighestBrokerOrder(desk_);
}

int32_t TFiringJournal::DamagedClosesSince(const FiringIntent &record, bool mayBeItsCall) const {
  const bool marked = DamagedMarkHolds(record);
  // Another firing's order; and, where only the record's call counts, one
  // of the desk's own calls answered as another's (the trader's close from
  // the panel): what such a close fills leaves the position, which caps
  // the stop already.
  const auto another = [this, &record, mayBeItsCall](const char *reference) {
    return (mayBeItsCall && AnotherCall(reference, record)) ||
           std::any_of(intents_.begin(), intents_.end(), [reference](const FiringIntent &intent) {
             return NamesOrder(intent) && strncasecmp(intent.reference, reference, sizeof intent.reference) == 0;
           });
  };
  // Its call closes no more than the stop may have fired: a bigger close
  // is none of its own, as none is offered as its doubt.
  const int32_t most = mayBeItsCall ? DamagedStopMost(record) : INT32_MAX;
  int32_t lots = 0;
  for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk_.orders.GetData()[i];
    if (!OfShape(o, StopClosesShape(record, false, most)) ||
        (marked && OrderNumberOf(o.OrderRef, sizeof o.OrderRef) <= record.sendMark) ||
        another(ReferenceOf(o).c_str()))
      continue;
    const int32_t traded = std::max<int32_t>(o.VolumeTraded, 0);
    lots += o.OrderStatus[1] == '5' ? traded : std::max<int32_t>(o.VolumeTotal, traded);
  }
  // A trade whose order the list leaves out (or names none) counts by
  // itself.
  for (int32_t i = 0; i < desk_.trades.GetCount(); ++i) {
    const Trade_Lite &t = desk_.trades.GetData()[i];
    const std::string reference(t.OrderRef, strnlen(t.OrderRef, sizeof t.OrderRef));
    if (!OfShape(t, StopClosesShape(record, false)) ||
        (!reference.empty() && (OrderIndexByRef(desk_, reference.c_str()) >= 0 || another(reference.c_str()) ||
                                (marked && OrderNumberOf(t.OrderRef, sizeof t.OrderRef) <= record.sendMark))))
      continue;
    lots += std::max<int32_t>(t.Volume, 0);
  }
  return lots;
}

namespace {

// A late call's record keeps in its image the order numbers that are not
// its call's: those its item's own sending took since, after those of its
// shape the trader judged none of the call's (the newest ones, as many as
// fit).
constexpr size_t kLateOwnKept = kConditionImageSize / sizeof(uint64_t);

// The text a late call's record carries when the trader's choice sent its
// item again.
constexpr char kLateChosen[] = "chosen";

void KeepNotTheCalls(FiringIntent &late, uint64_t number) {
  if (number == 0) return;
  memmove(late.image, late.image + sizeof number, (kLateOwnKept - 1) * sizeof number);
  memcpy(late.image + (kLateOwnKept - 1) * sizeof number, &number, sizeof number);
}

bool LateCallsOwn(const FiringIntent &late, uint64_t number) {
  for (size_t i = 0; i < kLateOwnKept; ++i) {
    uint64_t own = 0;
    memcpy(&own, late.image + i * sizeof own, sizeof own);
    if (own != 0 && own == number) return true;
  }
  return false;
}

// The price is the call's own; a record that names no price the call was
// made at takes none.
bool AtLateCallsPrice(double listed, const FiringIntent &late) {
  double price = 0;
  return KnownCallPrice(late, price) && SamePrice(listed, price);
}

// Put in within the seconds the broker may take a call late, from the
// mark, on the broker's clock (before it by no more than the clock may be
// read late): an order or a mark without a time is not known to be
// outside.
bool InLateCallsWindow(const CKivoOrderField &o, const FiringIntent &late) {
  const std::optional<int32_t> after = SecondsAfterMark(o.InsertTime, sizeof o.InsertTime, late);
  return !after || (*after >= -EarliestBeforeMark(late) && *after <= LateWindowSeconds(late));
}

// Put in before that window opened, on the broker's clock: no order of the
// call's.
bool BeforeLateCallsWindow(const CKivoOrderField &o, const FiringIntent &late) {
  const std::optional<int32_t> after = SecondsAfterMark(o.InsertTime, sizeof o.InsertTime, late);
  return after && *after < -EarliestBeforeMark(late);
}

}  // namespace

int TFiringJournal::NotedCallPrices(const std::vector<const CKivoOrderField *> &sends, double &price) const {
  int noted = 0;
  for (const CKivoOrderField *o : sends) {
    double at = 0;
    if (!desk_.WatchedCallPrice(ReferenceOf(*o).c_str(), at)) continue;
    if (noted > 0 && !SamePrice(at, price)) return 2;
    price = at;
    noted = 1;
  }
  return noted;
}

bool TFiringJournal::TornWatchFromItsSends(const FiringIntent &torn, FiringIntent &late) const {
  if (torn.state != kIntentOpen || torn.orderVolume < 1 || (torn.direction != '0' && torn.direction != '1') ||
      !ListableDay(torn.tradeDate, 0))
    return false;
  const double tick = TornCallTick(torn);
  if (tick <= 0) return false;
  // The first of its item's sends, all of one intent: at one price, the
  // call's, where the call's price was fixed; at the price the desk noted
  // with them where it followed the market.
  TCallShape sendsShape = CallShape(torn);
  sendsShape.volume = 0;
  const CKivoOrderField *first = nullptr;
  std::vector<const CKivoOrderField *> sends;
  uint64_t firstNumber = 0;
  int32_t intent = 0;
  bool onePrice = true;
  for (size_t slot = 0; slot < kLateOwnKept; ++slot) {
    uint64_t number = 0;
    memcpy(&number, torn.image + slot * sizeof number, sizeof number);
    if (number == 0) continue;
    for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
      const CKivoOrderField &o = desk_.orders.GetData()[i];
      if (OrderNumberOf(o.OrderRef, sizeof o.OrderRef) != number || !OfShape(o, sendsShape)) continue;
      // One the trader was shown and judged none of the call's, or his
      // own call, is no send of its item.
      const int32_t of = desk_.AnsweredCallIntent(ReferenceOf(o).c_str());
      if (of <= 0) continue;
      if (first && of != intent) return false;
      onePrice = onePrice && (!first || SamePrice(o.LimitPrice, first->LimitPrice));
      if (!first || number < firstNumber) first = &o, firstNumber = number;
      sends.push_back(&o);
      intent = of;
    }
  }
  if (!first) return false;
  double price = first->LimitPrice;
  const int noted = NotedCallPrices(sends, price);
  if (noted > 1 || (noted == 0 && (torn.priceKind != kTaskPriceFixed || !onePrice))) return false;
  if (!CallPriceOnTicks(price, tick)) return false;
  FiringIntent watch = torn;
  watch.torn = false;
  watch.unreadable = false;
  if (!MarkFromFirstSend(watch, *first, intent, torn.tradeDate, price)) return false;
  late = watch;
  return true;
}

bool TFiringJournal::MarkFromFirstSend(FiringIntent &late, const CKivoOrderField &first, int32_t intent, int32_t day,
                                       double callPrice) {
  const int32_t sent = SecondsOfDay(first.InsertTime, sizeof first.InsertTime);
  if (sent < 0) return false;
  late.ordersBefore = intent;
  late.stamped = true;
  late.markPrice = callPrice;
  late.markDay = day;
  // The send's time is the broker's, read on the program clock within the
  // allowance the two may stand apart by; the call judged never had was
  // made at least the seconds the lists waited before it went.
  late.markTime = ((sent - kSoonestJudgedSeconds) % 86400 + 86400) % 86400;
  late.clockKnown = false;
  late.brokerOffset = 0;
  // The late order may be numbered below the sends: the lists that judged
  // its call never had bound it, and their highest number is not kept.
  late.sendMark = 0;
  late.volume = -1;
  late.priceValue = 0;
  memset(late.reference, 0, sizeof late.reference);
  memset(late.text, 0, sizeof late.text);
  return true;
}

bool TFiringJournal::Watches(int32_t intent, double *price) const {
  if (intent <= 0) return false;
  const auto open = std::find_if(late_.begin(), late_.end(), [intent](const FiringIntent &late) {
    return late.ordersBefore == intent && late.state == kIntentOpen;
  });
  if (open == late_.end()) return false;
  if (price && !KnownCallPrice(*open, *price)) *price = -1;
  return true;
}

bool TFiringJournal::WatchFromSendsAgain(int32_t today) {
  bool rebuilt = false;
  std::vector<std::pair<std::string, int32_t>> calls = desk_.WatchedCalls();
  for (const auto &[reference, intent] : calls) {
    if (std::any_of(late_.begin(), late_.end(), [intent](const FiringIntent &late) { return late.ordersBefore == intent; }))
      continue;
    // The first of the intent's sends listed, all of one shape, at the
    // price its call was made at as the desk noted it with them; where it
    // noted none (a file of the make before), all at one price: a watch
    // whose sends went at two prices is then not known to be at either.
    const CKivoOrderField *first = nullptr;
    std::vector<const CKivoOrderField *> sends;
    uint64_t firstNumber = 0;
    bool oneShape = true, onePrice = true;
    for (const auto &[other, of] : calls) {
      if (of != intent) continue;
      const int32_t index = OrderIndexByRef(desk_, other.c_str());
      if (index < 0) continue;
      const CKivoOrderField &o = desk_.orders.GetData()[index];
      const uint64_t number = OrderNumberOf(o.OrderRef, sizeof o.OrderRef);
      if (first && !SameShape(o, *first)) oneShape = false;
      onePrice = onePrice && (!first || SamePrice(o.LimitPrice, first->LimitPrice));
      if (!first || number < firstNumber) first = &o, firstNumber = number;
      sends.push_back(&o);
    }
    if (!first || !oneShape || first->OrderStatus[1] == 'p' || first->VolumeTotal < 1) continue;
    double price = first->LimitPrice;
    const int noted = NotedCallPrices(sends, price);
    if (noted > 1 || (noted == 0 && !onePrice)) continue;
    if (!PriceIsSet(price)) continue;
    FiringIntent late;
    late.kind = kFiringLateCall;
    late.state = kIntentOpen;
    late.tradeDate = today;
    if (!MarkFromFirstSend(late, *first, intent, today, price)) continue;
    CopyText(late.instrument, sizeof late.instrument, first->InstrumentID);
    late.direction = first->Direction;
    late.offset = first->OffsetFlag;
    late.hedge = first->HedgeFlag;
    late.priceKind = kTaskPriceFixed;
    late.orderVolume = first->VolumeTotal;
    // A close's position is the one it closes.
    if (late.offset != '0') {
      memcpy(late.code, late.instrument, sizeof late.code - 1);
      late.posDirection = late.direction == '1' ? '2' : '3';
      late.posHedge = late.hedge;
    }
    for (const auto &[other, of] : calls)
      if (of == intent) KeepNotTheCalls(late, OrderNumberOf(other.c_str(), other.size()));
    late.number = TakeNumber();
    late_.push_back(late);
    rebuilt = true;
    char text[200];
    snprintf(text, sizeof text,
             "1|firing.jnl: damaged, the watch of the call %d not read: watched again as %d from its send %s",
             intent, late.number, ReferenceOf(*first).c_str());
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  return rebuilt;
}

void TFiringJournal::EndWatchedCalls() {
  for (const auto &[reference, intent] : desk_.WatchedCalls()) {
    const auto of = [intent](const FiringIntent &late) { return late.ordersBefore == intent; };
    if (std::any_of(late_.begin(), late_.end(), of) && !Watches(intent)) desk_.EndWatchedCalls(intent);
  }
}

void TFiringJournal::LinkLateCall(FiringIntent &call, int32_t watch, const std::vector<std::string> &shown) {
  if (watch <= 0 || !call.marked) return;
  call.ordersBefore = watch;
  if (call.kind != kFiringStop || !call.stamped) return;
  TJudgedMark judged{};
  judged.kept = 1;
  judged.clockKnown = call.clockKnown ? 1 : 0;
  judged.markTime = call.markTime;
  judged.markDay = call.markDay;
  judged.brokerOffset = call.brokerOffset;
  judged.markPrice = call.markPrice;
  judged.sendMark = call.sendMark;
  for (const std::string &reference : shown)
    judged.shownUpTo = std::max(judged.shownUpTo, OrderNumberOf(reference.c_str(), reference.size()));
  memcpy(call.image + kStopImageSize, &judged, sizeof judged);
}

int32_t TFiringJournal::KeepLateCall(const FiringIntent &intent, const std::vector<std::string> &notIts, bool chosen) {
  FiringIntent late = intent;
  if (!intent.stamped) {
    // A mark without its stamp (an earlier make's, or torn with it): the
    // call's own price, where its record keeps one, and its day are
    // watched for among the orders the broker puts in from now on, at any
    // time of that day.
    double price = 0;
    if (!KnownCallPrice(intent, price) || !PriceIsSet(price) || CallDay(intent) == 0) return 0;
    late.stamped = true;
    late.markPrice = price;
    // The call was made before the journal was read: the watch's window
    // runs from then.
    late.markTime = LoadSecondsOfDay();
    late.markDay = CallDay(intent);
    late.clockKnown = false;
    late.brokerOffset = 0;
    late.sendMark = HighestBrokerOrder(desk_);
  }
  late.kind = kFiringLateCall;
  late.state = kIntentOpen;
  late.number = TakeNumber();
  late.ordersBefore = intent.number;
  late.tradeDate = CallDay(intent);
  // Nothing of its stop armed again yet.
  late.volume = -1;
  late.priceValue = 0;
  // A torn mark watches for orders above those the day has now.
  if (!MarkHolds(desk_, late)) late.sendMark = HighestBrokerOrder(desk_);
  memset(late.image, 0, sizeof late.image);
  memset(late.reference, 0, sizeof late.reference);
  memset(late.text, 0, sizeof late.text);
  for (const std::string &reference : notIts)
    KeepNotTheCalls(late, OrderNumberOf(reference.c_str(), reference.size()));
  // The desk's own calls of its shape since the mark are none of its: kept
  // with it, so that a later start does not take them either.
  for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk_.orders.GetData()[i];
    const uint64_t number = OrderNumberOf(o.OrderRef, sizeof o.OrderRef);
    if (OfShape(o, CallShape(late)) && number > late.sendMark && AtLateCallsPrice(o.LimitPrice, late) &&
        desk_.AnsweredCall(ReferenceOf(o).c_str()) && !LateCallsOwn(late, number))
      KeepNotTheCalls(late, number);
  }
  if (chosen) CopyText(late.text, sizeof late.text, kLateChosen);
  late_.push_back(late);
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call judged never had%s: watched as %d for an order the broker puts in late",
           intent.number, intent.instrument, chosen ? " by the trader" : "", late.number);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  return late.number;
}

void TFiringJournal::WatchDamagedCall(const FiringIntent &record, int32_t armed) {
  if (record.kind != kFiringStop || !DamagedCallWent(record) || (!record.torn && !DamagedMarkHolds(record))) return;
  // A stop's close call is its position's close: of the contract, closing
  // side and hedge flag of the position its stop is armed on. Where the
  // damage tore those of the call, the position's key tells them: a watch
  // by the torn ones would take another's order or none, and the call's
  // late order would rest beside the stop armed again.
  FiringIntent call = record;
  memcpy(call.instrument, record.code, sizeof call.instrument);
  call.direction = record.posDirection == '2' ? '1' : '0';
  call.hedge = record.posHedge;
  if (record.torn) {
    // A torn record's mark, its time and its close's volume may be any the
    // tear left, yet the stop armed again beside the call's late order
    // would close its lots twice: the order is watched for among those the
    // broker puts in from now on, at any time of the day the stop fired,
    // at the call's price where it reads as one on the contract's ticks,
    // for the volume the record still gives (what the stop may have fired
    // where the tear took it). A stop not armed again is left to the
    // trader as before.
    char code[sizeof record.code + 1] = {};
    memcpy(code, record.code, sizeof record.code);
    const CContractInfo *contract = desk_.FindContract(code);
    const double tick = contract ? contract->PriceTick : 0;
    const double price = call.markPrice;
    if (armed <= 0 || reconcileDate_ == 0 || DamagedStopDay(record) != reconcileDate_ ||
        !CallPriceOnTicks(price, tick))
      return;
    const int32_t fired = DamagedStopFired(record);
    if (call.orderVolume < 1 || call.orderVolume > fired) call.orderVolume = fired;
    call.stamped = true;
    // The call was made before the crash, before the journal was read: the
    // watch's window runs from then, however long the lists took to judge
    // the call (an order of its shape put in past it is someone else's).
    call.markTime = LoadSecondsOfDay();
    call.markDay = reconcileDate_;
    call.clockKnown = false;
    call.brokerOffset = 0;
    call.sendMark = HighestBrokerOrder(desk_);
    call.torn = false;
  }
  if (call.orderVolume < 1 || !PriceIsSet(call.markPrice)) return;
  if (std::any_of(late_.begin(), late_.end(), [&call](const FiringIntent &late) {
        return late.ordersBefore == call.number;
      }))
    return;
  // The orders of its shape listed now were shown or judged already: the
  // watch is for one the broker puts in from here on.
  std::vector<std::string> listed;
  for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk_.orders.GetData()[i];
    if (OfShape(o, CallShape(call)) && OrderNumberOf(o.OrderRef, sizeof o.OrderRef) > call.sendMark)
      listed.push_back(ReferenceOf(o));
  }
  KeepLateCall(call, listed);
  NoteLateHeldBack(call, armed);
}

void TFiringJournal::NotTheLateCalls(const std::vector<std::string> &shown) {
  for (FiringIntent &late : late_) {
    if (late.state != kIntentOpen) continue;
    for (const std::string &reference : shown)
      if (const uint64_t number = OrderNumberOf(reference.c_str(), reference.size()); !LateCallsOwn(late, number))
        KeepNotTheCalls(late, number);
  }
}

void TFiringJournal::NoteOwnCall(const char *reference, const char *code, char direction, char offset, char hedge,
                                 int32_t volume, double price) {
  const uint64_t number = reference ? OrderNumberOf(reference, strnlen(reference, 16)) : 0;
  if (number == 0 || !code) return;
  // A call may be answered before the lists had the journal read.
  EnsureLoaded();
  bool changed = false;
  for (FiringIntent &late : late_) {
    if (late.state != kIntentOpen || number <= late.sendMark || LateCallsOwn(late, number) ||
        !OfShape(code, direction, offset, hedge, volume, CallShape(late)) || !AtLateCallsPrice(price, late))
      continue;
    KeepNotTheCalls(late, number);
    changed = true;
  }
  if (changed) Save();
}

void TFiringJournal::NoteLateCallsOwn(int32_t number, const char *reference) {
  const uint64_t own = OrderNumberOf(reference, strnlen(reference, 16));
  if (own == 0) return;
  for (FiringIntent &late : late_)
    if (late.ordersBefore == number && !LateCallsOwn(late, own)) KeepNotTheCalls(late, own);
}

bool TFiringJournal::DropOldLateCalls(int32_t today) {
  const size_t before = late_.size();
  late_.erase(std::remove_if(late_.begin(), late_.end(),
                             [today](const FiringIntent &late) { return OtherDay(late, today); }),
              late_.end());
  return late_.size() != before;
}

TFiringJournal::TLateOrders TFiringJournal::TakeLateOrders() {
  TLateOrders taken;
  // A return may come before the lists had the journal read.
  EnsureLoaded();
  if (late_.empty()) return taken;
  // The day the lists at hand were settled for.
  const int32_t today = reconcileDate_ != 0 ? reconcileDate_ : tradeDate ? tradeDate() : 0;
  bool changed = DropOldLateCalls(today);
  // One told earlier tells once what became of it: one the trader had
  // cancelled as the call's, or one he had not decided on yet (his).
  for (FiringIntent &late : late_) {
    if (late.state != kIntentSent && late.state != kIntentCancelling) continue;
    const int32_t index = OrderIndexByRef(desk_, late.reference);
    if (index < 0) continue;
    const CKivoOrderField &o = desk_.orders.GetData()[index];
    if (o.OrderStatus[1] != '0' && o.OrderStatus[1] != '5') continue;
    const bool undecided = late.state == kIntentSent;
    late.state = kIntentEnded;
    taken.ended.push_back({o, undecided ? 0 : TakeLateFillOffStop(late, o), undecided});
    changed = true;
  }
  // A call under way may have its own order listed before its answer.
  if (desk_.orderCallsUnderWay == 0) {
    std::vector<std::string> named = NamedOrders(today);
    // The lists asked once a watch's window had passed hold every late
    // order of its call: the window ends, and an order of its shape put in
    // after is told as possibly its late order, until the day ends.
    for (FiringIntent &late : late_) {
      if (late.state != kIntentOpen || OtherDay(late, today) || !LateWindowListed(late)) continue;
      late.state = kIntentUnfollowed;
      changed = true;
      char text[200];
      snprintf(text, sizeof text,
               "1|firing.jnl: %d %.7s no late order of the call %d within %d s of its mark: the watch ends, an order "
               "of its shape put in later is told",
               late.number, late.instrument, late.ordersBefore, int(kLateCallSeconds));
      WriteTradeLog(desk_, TLOG_TEXT, text);
    }
    // The newest call first: of two calls alike whose windows both hold
    // an order, the later one is the nearer its time; the earlier takes
    // none the later took.
    for (auto it = late_.rbegin(); it != late_.rend(); ++it) {
      FiringIntent &late = *it;
      if ((late.state != kIntentOpen && late.state != kIntentUnfollowed) || OtherDay(late, today)) continue;
      for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
        const CKivoOrderField &o = desk_.orders.GetData()[i];
        const std::string reference = ReferenceOf(o);
        const uint64_t number = OrderNumberOf(o.OrderRef, sizeof o.OrderRef);
        // A cancelled order rests no more: nothing to tell. One of its
        // shape put in after the window is told as well.
        if (!OfShape(o, CallShape(late)) || o.OrderStatus[1] == '5' || number <= late.sendMark ||
            !AtLateCallsPrice(o.LimitPrice, late) || BeforeLateCallsWindow(o, late) ||
            Named(named, reference.c_str()) || desk_.AnsweredCall(reference.c_str()) || LateCallsOwn(late, number))
          continue;
        // A call not judged yet (lost, or cut short and waiting for its
        // lists) may have become it: its lists decide.
        if (std::any_of(intents_.begin(), intents_.end(), [&](const FiringIntent &intent) {
              return intent.state == kIntentSending && number > intent.sendMark &&
                     OfShape(o, CallShape(intent));
            }))
          continue;
        const bool after = !InLateCallsWindow(o, late);
        const bool own = !after && TakeLateAsStops(late, o);
        // Filled already: nothing to choose; what it closed is the trader's.
        late.state = own || o.OrderStatus[1] == '0' ? kIntentEnded : kIntentSent;
        CopyText(late.reference, sizeof late.reference, reference.c_str());
        named.push_back(reference);
        taken.found.push_back({o, strncmp(late.text, kLateChosen, sizeof late.text) == 0, own, after});
        changed = true;
        char text[200];
        snprintf(text, sizeof text,
                 "1|firing.jnl: %d %.7s order %s may be the late order of the call %d judged never had%s: %s",
                 late.number, late.instrument, reference.c_str(), late.ordersBefore, after ? " (after its window)" : "",
                 own ? "its stop's own close" : late.state == kIntentEnded ? "filled already" : "the trader decides");
        WriteTradeLog(desk_, TLOG_TEXT, text);
        break;
      }
    }
    Claim(named);
  }
  if (changed) {
    Save();
    ListLateDoubts();
  }
  return taken;
}

void TFiringJournal::ListLateDoubts() {
  lateDoubts_.clear();
  for (const FiringIntent &late : late_)
    if (late.state == kIntentSent && NamesOrder(late)) {
      TCutCallDoubt doubt;
      doubt.number = late.number;
      doubt.orders.push_back(late.reference);
      doubt.late = true;
      lateDoubts_.push_back(doubt);
    }
}

const CKivoOrderField *TFiringJournal::CancelLateOrder(int32_t number) {
  for (FiringIntent &late : late_) {
    if (late.number != number || late.state != kIntentSent) continue;
    const int32_t index = OrderIndexByRef(desk_, late.reference);
    if (index < 0) return nullptr;
    late.state = kIntentCancelling;
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order %s is the late order of the call %d: the trader cancels it",
             late.number, late.instrument, late.reference, late.ordersBefore);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    Save();
    ListLateDoubts();
    return &desk_.orders.GetData()[index];
  }
  return nullptr;
}

bool TFiringJournal::KeepLateOrder(int32_t number) {
  for (FiringIntent &late : late_) {
    if (late.number != number || late.state != kIntentSent) continue;
    // None of the call's: the watch goes on without it, in its window or
    // past it.
    KeepNotTheCalls(late, OrderNumber(late.reference));
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order %s kept by the trader: none of the call %d's",
             late.number, late.instrument, late.reference, late.ordersBefore);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    memset(late.reference, 0, sizeof late.reference);
    late.state = LateWindowListed(late) ? kIntentUnfollowed : kIntentOpen;
    Save();
    ListLateDoubts();
    return true;
  }
  return false;
}

namespace {

// The time of day (seconds) on the program clock at an earlier tick.
int32_t ProgramSecondsOfDayAt(DWORD tick) {
  const int32_t at = ProgramSecondsOfDay() - int32_t(DWORD(GetTickCount() - tick) / 1000u);
  return (at % 86400 + 86400) % 86400;
}

}  // namespace

int32_t TFiringJournal::LoadSecondsOfDay() const { return ProgramSecondsOfDayAt(loadedAt_); }

bool TFiringJournal::LateWindowPassed(const FiringIntent &late, DWORD tick) const {
  if (!late.stamped || late.markTime < 0 || late.markTime >= 86400) return false;
  // The tick's time of day on the program clock, which the mark was read
  // on; the broker's offset, where known, moves both alike.
  const int32_t passed = TradingDaySeconds(ProgramSecondsOfDayAt(tick)) - TradingDaySeconds(late.markTime);
  return passed > LateWindowSeconds(late) + 1;
}

bool TFiringJournal::LateWindowListed(const FiringIntent &late) const {
  return desk_.orderListHeldTick != 0 && LateWindowPassed(late, desk_.orderListHeldTick);
}
