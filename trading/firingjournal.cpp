#include "trading/firingjournal.h"

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "core/efile.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/firingjournalshared.h"
#include "trading/orderbook.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

// Every record followed by its checksum; the earlier make wrote none.
const char kJournalMagic[8] = {'K', 'V', 'F', 'J', '0', '2', 0, 0};
const char kUncheckedMagic[8] = {'K', 'V', 'F', 'J', '0', '1', 0, 0};
// The stamp byte: a mark stamped with its price, time and day; the same
// with the broker's clock offset.
constexpr uint8_t kStamped = 1, kStampedWithClock = 2;

#pragma pack(push, 1)
struct IntentRecord {
  int32_t number;
  uint8_t kind;
  uint8_t state;
  char code[8];
  char posDirection;
  char posHedge;
  unsigned char image[kConditionImageSize];
  int32_t volume;
  int32_t tradeDate;
  char instrument[8];
  char direction;
  char offset;
  char hedge;
  uint8_t priceKind;
  int32_t orderVolume;
  double priceValue;
  int32_t ordersBefore;
  char reference[16];
  // A refusal's text; the last twelve bytes of the earlier make's are the
  // mark's price and time since (read only where stamped says so), and
  // four more the broker's clock offset (stamped 2).
  char text[48];
  int32_t brokerOffset;
  double markPrice;
  int32_t markTime;
  int32_t timeOut;
  uint8_t attribute;
  uint8_t profit;
  uint8_t marked;
  uint8_t stamped;
  uint64_t sendMark;
  int32_t markDay;
};
#pragma pack(pop)
static_assert(sizeof(IntentRecord) == kIntentRecordSize);
static_assert(offsetof(IntentRecord, image) == 16 && offsetof(IntentRecord, volume) == 120);
static_assert(offsetof(IntentRecord, instrument) == 128 && offsetof(IntentRecord, orderVolume) == 140);
static_assert(offsetof(IntentRecord, priceValue) == 144 && offsetof(IntentRecord, ordersBefore) == 152);
static_assert(offsetof(IntentRecord, reference) == 156 && offsetof(IntentRecord, text) == 172);
static_assert(offsetof(IntentRecord, brokerOffset) == 220);
static_assert(offsetof(IntentRecord, timeOut) == 236 && offsetof(IntentRecord, profit) == 241);
static_assert(offsetof(IntentRecord, marked) == 242 && offsetof(IntentRecord, sendMark) == 244);
static_assert(offsetof(IntentRecord, markPrice) == 224 && offsetof(IntentRecord, markTime) == 232);
static_assert(offsetof(IntentRecord, stamped) == 243 && offsetof(IntentRecord, markDay) == 252);

}  // namespace

void CopyText(char *out, size_t width, const char *text) {
  memset(out, 0, width);
  if (text) memcpy(out, text, strnlen(text, width - 1));
}

bool TaskQueued(const TTradeDesk &desk, int32_t number) {
  for (int32_t t = 0; t < desk.tasks.GetCount(); ++t)
    if (TaskIntent(desk.tasks.GetData()[t]) == number) return true;
  return false;
}

int32_t OrderIndexByRef(const TTradeDesk &desk, const char *reference) {
  if (!reference[0]) return -1;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i)
    if (strncasecmp(desk.orders.GetData()[i].OrderRef, reference, sizeof desk.orders.GetData()[i].OrderRef) == 0)
      return i;
  return -1;
}

void PutIntentRecord(const FiringIntent &intent, unsigned char out[kIntentRecordSize]) {
  IntentRecord r{};
  r.number = intent.number;
  r.kind = intent.kind;
  r.state = intent.state;
  memcpy(r.code, intent.code, sizeof r.code);
  r.posDirection = intent.posDirection;
  r.posHedge = intent.posHedge;
  memcpy(r.image, intent.image, sizeof r.image);
  r.volume = intent.volume;
  r.tradeDate = intent.tradeDate;
  memcpy(r.instrument, intent.instrument, sizeof r.instrument);
  r.direction = intent.direction;
  r.offset = intent.offset;
  r.hedge = intent.hedge;
  r.priceKind = intent.priceKind;
  r.orderVolume = intent.orderVolume;
  r.priceValue = intent.priceValue;
  r.ordersBefore = intent.ordersBefore;
  memcpy(r.reference, intent.reference, sizeof r.reference);
  memcpy(r.text, intent.text, sizeof r.text);
  r.timeOut = intent.timeOut;
  r.attribute = intent.attribute;
  r.profit = intent.profit;
  r.marked = intent.marked ? 1 : 0;
  r.sendMark = intent.sendMark;
  r.stamped = intent.stamped ? (intent.clockKnown ? kStampedWithClock : kStamped) : 0;
  if (intent.stamped) {
    r.markPrice = intent.markPrice;
    r.markTime = intent.markTime;
    r.markDay = intent.markDay;
    if (intent.clockKnown) r.brokerOffset = intent.brokerOffset;
  }
  memcpy(out, &r, sizeof r);
}

uint32_t IntentRecordChecksum(const unsigned char in[kIntentRecordSize]) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), in, uInt(kIntentRecordSize)));
}

namespace {

// The record as the file holds it: its bytes and their checksum.
void AppendChecked(std::string &bytes, const unsigned char *record) {
  const uint32_t sum = IntentRecordChecksum(record);
  bytes.append(reinterpret_cast<const char *>(record), kIntentRecordSize);
  for (size_t i = 0; i < kRecordChecksumSize; ++i) bytes += char(uint8_t(sum >> (8 * i)));
}

}  // namespace

FiringIntent GetIntentRecord(const unsigned char in[kIntentRecordSize]) {
  IntentRecord r;
  memcpy(&r, in, sizeof r);
  FiringIntent intent;
  intent.number = r.number;
  intent.kind = r.kind;
  intent.state = r.state;
  memcpy(intent.code, r.code, sizeof r.code - 1);
  intent.posDirection = r.posDirection;
  intent.posHedge = r.posHedge;
  memcpy(intent.image, r.image, sizeof r.image);
  intent.volume = r.volume;
  intent.tradeDate = r.tradeDate;
  memcpy(intent.instrument, r.instrument, sizeof r.instrument - 1);
  intent.direction = r.direction;
  intent.offset = r.offset;
  intent.hedge = r.hedge;
  intent.priceKind = r.priceKind;
  intent.orderVolume = r.orderVolume;
  intent.priceValue = r.priceValue;
  intent.ordersBefore = r.ordersBefore;
  memcpy(intent.reference, r.reference, sizeof r.reference - 1);
  memcpy(intent.text, r.text, sizeof r.text - 1);
  intent.timeOut = r.timeOut;
  intent.attribute = r.attribute;
  intent.profit = r.profit;
  intent.marked = r.marked != 0;
  intent.sendMark = r.sendMark;
  // The earlier make left the byte 0; its text ran on where the stamp is.
  intent.stamped = r.stamped == kStamped || r.stamped == kStampedWithClock;
  if (intent.stamped) {
    intent.markPrice = r.markPrice;
    intent.markTime = r.markTime;
    intent.markDay = r.markDay;
  }
  // Before the offset was kept, these bytes were the text's.
  intent.clockKnown = r.stamped == kStampedWithClock;
  if (intent.clockKnown) intent.brokerOffset = r.brokerOffset;
  return intent;
}

namespace {

// What makes a record one no make writes: it was damaged. A fired stop
// gave up from 1 lot to what the entry held, and its order closes from 1
// lot to what fired (an ended firing from none: it may have given its lots
// back to the stop); anything else would take volume from a stop, or arm
// or send more than it held. A stop's close sent or followed names its
// order. tick: the price step of the call's contract (0: not known).
// Empty when the record is sound.
std::string DamageOf(const FiringIntent &intent, double tick) {
  char text[120] = {};
  if (intent.kind != kFiringStop && intent.kind != kFiringCondition && intent.kind != kFiringPending &&
      intent.kind != kFiringLateCall)
    snprintf(text, sizeof text, "kind %u", unsigned(intent.kind));
  else if (intent.state > kIntentUnfollowed)
    snprintf(text, sizeof text, "state %u", unsigned(intent.state));
  // An offset learnt is less than half a day either way: one beyond it
  // would move the call's seconds anywhere, or past any count.
  else if (intent.stamped && intent.clockKnown &&
           (intent.brokerOffset < -kBrokerOffsetLimit || intent.brokerOffset > kBrokerOffsetLimit))
    snprintf(text, sizeof text, "broker clock offset %d", intent.brokerOffset);
  // A task's call at a fixed price is made at a price: one that is none
  // was torn, and would have the call's order looked for at no price.
  else if (intent.kind != kFiringPending && intent.priceKind == kTaskPriceFixed &&
           !(PriceIsSet(intent.priceValue) && intent.priceValue < kLargestStopPrice))
    snprintf(text, sizeof text, "call at a fixed price of %g", intent.priceValue);
  // A call cut short is looked for at the price stamped with its mark. The
  // call may go at another price than the task's own (a fixed close moved
  // to the limit), so only a price no call is made at tells a tear: none,
  // or one off the contract's ticks. Read as sound, it would find no order
  // and send the close again beside the one at the broker.
  else if (intent.kind != kFiringPending && intent.state == kIntentSending && intent.stamped && tick > 0 &&
           !CallPriceOnTicks(intent.markPrice, tick))
    snprintf(text, sizeof text, "mark price %g of a call on ticks of %g", intent.markPrice, tick);
  if (text[0]) return text;
  if (intent.kind == kFiringCondition) {
    // A condition order's call is its order's own: of its contract and
    // side, with its flags, for no more than its volume.
    const ConditionOrder order = GetConditionRecord(intent.image);
    if (strncasecmp(intent.instrument, order.InstrumentID, sizeof intent.instrument - 1) != 0 ||
        intent.direction != order.Direction || intent.offset != order.OffsetFlag || intent.hedge != order.HedgeFlag)
      snprintf(text, sizeof text, "call key of a condition of %.7s", order.InstrumentID);
    else if (intent.orderVolume < 0 || intent.orderVolume > order.Volume)
      snprintf(text, sizeof text, "call volume %d of a condition of %d", intent.orderVolume, order.Volume);
    return text;
  }
  if (intent.kind != kFiringStop) return text;
  const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
  const bool heldBack = intent.state == kIntentEnded;
  // A stop's close is its position's: of its contract, on its closing side,
  // with its hedge flag.
  if ((intent.posDirection != '2' && intent.posDirection != '3') ||
      strncasecmp(intent.code, intent.instrument, sizeof intent.instrument) != 0 ||
      intent.direction != (intent.posDirection == '2' ? '1' : '0') || intent.hedge != intent.posHedge)
    snprintf(text, sizeof text, "position key of a close of %.7s", intent.instrument);
  // A firing that ended with lots held by closes at the broker gave them
  // back to its stop: it keeps what it still took, none when it gave all.
  else if (intent.volume < (heldBack ? 0 : 1) || intent.volume > fired.Volume)
    snprintf(text, sizeof text, "fired volume %d of a stop of %d", intent.volume, fired.Volume);
  else if (intent.orderVolume < (heldBack ? 0 : 1) || intent.orderVolume > intent.volume)
    snprintf(text, sizeof text, "close volume %d of %d fired", intent.orderVolume, intent.volume);
  // A close sent names its order ("?" when the plug-in gave none).
  else if (!intent.reference[0] &&
           (intent.state == kIntentSent || intent.state == kIntentCancelling || intent.state == kIntentUnfollowed))
    snprintf(text, sizeof text, "close sent, no order named");
  return text;
}

// The stamp byte tells a mark stamped from one of the earlier make, which
// left the byte and the day's four bytes at the record's end 0. A byte no
// make writes, or 0 beside a day, was torn: read as the earlier make's, a
// call cut short would be judged by a list asked before its seconds passed
// and its item sent again beside the order the broker puts in late.
bool StampTorn(const std::string &record) {
  IntentRecord r;
  memcpy(&r, record.data(), sizeof r);
  return (r.stamped != 0 && r.stamped != kStamped && r.stamped != kStampedWithClock) ||
         (r.stamped == 0 && r.markDay != 0);
}

// A record whose kind byte is no make's, yet whose rest is a stop's: the
// position's key and the stop entry as it was before it fired.
bool ReadsAsStop(const FiringIntent &intent) {
  if ((intent.posDirection != '2' && intent.posDirection != '3') || !intent.code[0]) return false;
  const StopOrder stop = GetStopRecord(intent.image, kStopImageSize);
  return stop.Volume >= 1 && (PriceIsSet(stop.StopPrice) || PriceIsSet(stop.ProfitPrice));
}

}  // namespace

TFiringJournal::TFiringJournal(TTradeDesk &desk) : tradeDate(PluginTradeDate), desk_(desk) {
  // Posted: the firing that failed to write goes on to its order call
  // without waiting for the trader's answer. Answered, the same failure
  // may be told again.
  tellFailure = [this, unanswered = std::weak_ptr(boxesUp_)](const char *text) {
    PostMessageBoxA(desk_.owner, text, "错误", MB_ICONWARNING | MB_TOPMOST, [unanswered, told = std::string(text)](int) {
      if (const auto up = unanswered.lock()) up->erase(told);
    });
  };
}

void TFiringJournal::Tell(const char *text) {
  if (tellFailure && boxesUp_->insert(text).second) tellFailure(text);
}

TFiringJournal::~TFiringJournal() { FileClose(appendFile_); }

std::string TFiringJournal::Path() const { return desk_.AccountFile("firing.jnl"); }

void TFiringJournal::NewLogin() { ForgetBrokerClock(); }

bool TFiringJournal::Load() {
  // Answers go only onto the file they belong to.
  FileClose(appendFile_);
  appendFile_ = 0;
  intents_.clear();
  damaged_.clear();
  damagedBytes_.clear();
  late_.clear();
  lateDoubts_.clear();
  tornWatches_.clear();
  damagedFates_.clear();
  // A login reads the journal afresh; so are its claims.
  claimed_.clear();
  claimedDay_ = 0;
  // Another account numbers its orders afresh: a fill heard of one
  // account's order counts for none of another's of the same reference.
  heardTraded_.clear();
  heardCloses_.clear();
  firedNumbersRead_ = false;
  heardPath_ = desk_.AccountFile("heardcloses.dat");
  heardKnown_ = false;
  cutCallsHeard_.clear();
  // What this run saw of a day's orders, and of its closes resting, stays
  // across the account's logins (a new trading day's among them): its
  // orders are known by their day.
  if (loadedPath_ != Path()) {
    seenResting_.clear();
    queuedSeen_.clear();
    takenBack_.clear();
  }
  // Another account may trade with another broker: its clock is learnt
  // afresh.
  ForgetBrokerClock();
  unanswered_.clear();
  lostConditions_.clear();
  settledCalls_.clear();
  unclosed_.clear();
  judged_.clear();
  judgedSettled_.clear();
  listsFailing_ = false;
  loadedPath_ = Path();
  loadedAt_ = GetTickCount();
  // The fired stops the files keep are matched to the records read here
  // at the next start's reconcile.
  for (TFiredStop &fired : desk_.firedStops) fired.unmatched = true;
  const int32_t file = FileOpen(loadedPath_.c_str(), "rb");
  // Closes heard for records no journal keeps any longer tell nothing.
  if (file <= 0) {
    KeepHeardCloses();
    return true;
  }
  char magic[sizeof kJournalMagic];
  const bool head = FileRead(file, magic, 1, sizeof magic) == int32_t(sizeof magic);
  const bool checked = head && memcmp(magic, kJournalMagic, sizeof magic) == 0;
  if (!checked && !(head && memcmp(magic, kUncheckedMagic, sizeof magic) == 0)) {
    FileClose(file);
    WriteTradeLog(desk_, TLOG_TEXT, "1|firing.jnl: unknown file head, ignored");
    return false;
  }
  ReadHeardCloses();
  unsigned char bytes[kIntentRecordSize + kRecordChecksumSize];
  const int32_t stride = int32_t(kIntentRecordSize + (checked ? kRecordChecksumSize : 0));
  int32_t got;
  // Each intent's record as the file has it (its checksum too), in the
  // intents' order.
  std::vector<std::string> asRead;
  std::vector<std::pair<FiringIntent, std::string>> unnumbered;
  std::vector<std::pair<FiringIntent, std::string>> copies;
  while ((got = FileRead(file, bytes, 1, stride)) == stride) {
    FiringIntent read = GetIntentRecord(bytes);
    std::string record(reinterpret_cast<const char *>(bytes), size_t(stride));
    if (checked) {
      uint32_t sum = 0;
      for (size_t i = 0; i < kRecordChecksumSize; ++i) sum |= uint32_t(bytes[kIntentRecordSize + i]) << (8 * i);
      read.torn = sum != IntentRecordChecksum(bytes);
    }
    // A watch's copy, numbered as the watch below 0 (Save): kept aside to
    // stand for the watch should the watch's own record not read.
    if (read.number < 0 && read.number != INT32_MIN && read.kind == kFiringLateCall && read.ordersBefore > 0) {
      copies.emplace_back(read, std::move(record));
      continue;
    }
    // No task carries a number below 1: only a damaged file has one. A
    // torn record's number may be another's: it takes the place of none.
    if (read.number <= 0 || (read.torn && Find(read.number))) {
      unnumbered.emplace_back(read, std::move(record));
      continue;
    }
    // An answer appended after the intent takes its place. Only an open-
    // trigger send's answer is appended, naming the order its intent
    // names: any other record of a number already read had its number torn
    // (a whole rewrite writes each number once), and takes a number of its
    // own rather than the place of another firing's record.
    FiringIntent *earlier = read.torn ? nullptr : Find(read.number);
    if (earlier && (earlier->kind != kFiringPending || read.kind != kFiringPending || earlier->volume != read.volume)) {
      unnumbered.emplace_back(read, std::move(record));
      continue;
    }
    if (earlier) {
      *earlier = read;
      asRead[size_t(earlier - intents_.data())] = std::move(record);
      continue;
    }
    intents_.push_back(read);
    asRead.push_back(std::move(record));
    if (read.number >= next_) next_ = read.number == INT32_MAX ? 1 : read.number + 1;
  }
  if (got > 0) WriteTradeLog(desk_, TLOG_TEXT, "1|firing.jnl: partial record ignored");
  FileClose(file);
  // A watch has a copy: where the watch's own record reads whole, the copy
  // is dropped; where it does not read (torn, or lost), a whole copy
  // watches in its place, and the torn record stays before the trader as
  // any torn record does. A torn copy beside its watch's record is
  // dropped; one alone is damage like any torn record.
  for (auto &[copy, record] : copies) {
    copy.number = -copy.number;
    const FiringIntent *own = Find(copy.number);
    const bool whole = own && !own->torn && own->kind == kFiringLateCall && own->ordersBefore == copy.ordersBefore;
    if (whole || (own && copy.torn)) continue;
    char text[160];
    if (copy.torn) {
      unnumbered.emplace_back(copy, std::move(record));
      continue;
    }
    snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: %s, watched as its copy reads",
             copy.number, copy.ordersBefore, own ? "torn" : "lost");
    WriteTradeLog(desk_, TLOG_TEXT, text);
    if (own) {
      // The torn record keeps its number for the trader's row; the copy
      // takes a number of its own.
      copy.number = TakeNumber();
    } else if (copy.number >= next_) {
      next_ = copy.number == INT32_MAX ? 1 : copy.number + 1;
    }
    late_.push_back(copy);
  }
  for (auto &[intent, record] : unnumbered) {
    char text[160];
    const int32_t was = intent.number;
    intent.number = TakeNumber();
    intent.renumbered = true;
    snprintf(text, sizeof text, "1|firing.jnl: damaged, a record numbered %d, taken as %d", was, intent.number);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    intents_.push_back(intent);
    asRead.push_back(std::move(record));
  }
  // A late call's record is no firing's: it only watches for its order.
  // A torn one may be a firing's whose kind the tear changed: it is
  // judged as damage below.
  for (size_t i = intents_.size(); i-- > 0;)
    if (intents_[i].kind == kFiringLateCall && !intents_[i].torn) {
      late_.insert(late_.begin(), intents_[i]);
      intents_.erase(intents_.begin() + ptrdiff_t(i));
      asRead.erase(asRead.begin() + ptrdiff_t(i));
    }
  // A watch is only ever written with its call's mark: one without it was
  // torn there, and would take no order at all while the call's late
  // order rests beside the close sent again. The call's own record, where
  // it is still kept, holds the mark of its last send, under which the
  // late order is numbered; the watch takes it back from there.
  for (FiringIntent &late : late_) {
    if (late.stamped) continue;
    const FiringIntent *call = Find(late.ordersBefore);
    char text[160];
    if (call && call->stamped) {
      late.stamped = true;
      late.sendMark = call->sendMark;
      late.markPrice = call->markPrice;
      late.markTime = call->markTime;
      late.markDay = call->markDay;
      late.clockKnown = call->clockKnown;
      late.brokerOffset = call->brokerOffset;
      snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: its mark torn, taken from the call",
               late.number, late.ordersBefore);
    } else {
      snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: its mark torn, the call's record gone",
               late.number, late.ordersBefore);
    }
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  // A torn watch may be a firing's whose kind the tear changed: it stays
  // before the trader as damage (below). Yet the late order of its call
  // may still come, and would rest beside the close sent again: where the
  // call's own record still reads, and agrees with the torn watch on the
  // contract, side, offset and hedge, the watch goes on as the call's
  // record gives it, from the mark of its last send (the lists asked
  // before it showed no late order), once.
  for (const FiringIntent &torn : intents_) {
    if (!torn.torn || torn.kind != kFiringLateCall) continue;
    const FiringIntent *call = Find(torn.ordersBefore);
    if (!call || call == &torn || call->torn || (call->kind != kFiringStop && call->kind != kFiringCondition) ||
        !call->stamped || strncasecmp(call->instrument, torn.instrument, sizeof torn.instrument) != 0 ||
        call->direction != torn.direction || call->offset != torn.offset || call->hedge != torn.hedge ||
        std::any_of(late_.begin(), late_.end(),
                    [call](const FiringIntent &late) { return late.ordersBefore == call->number; }))
      continue;
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: torn, watched again as %d from the call",
             torn.number, call->number, WatchFromCall(*call));
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  // A call's record that names the watch kept for it, and no watch read,
  // torn or whole, names the call: the watch's record was torn past what
  // tells a watch (its kind, its call's number), or lost. The late order
  // of the call may still come, and would rest beside the close sent
  // again: the watch goes on from the call's record, as above. (A torn
  // watch that names its call goes on as it reads, below.)
  const auto names = [](int32_t number) {
    return [number](const FiringIntent &late) { return late.kind == kFiringLateCall && late.ordersBefore == number; };
  };
  for (const FiringIntent &call : intents_) {
    if (call.torn || !call.marked || call.ordersBefore <= 0 || !call.stamped ||
        (call.kind != kFiringStop && call.kind != kFiringCondition) ||
        std::any_of(late_.begin(), late_.end(), names(call.number)) ||
        std::any_of(intents_.begin(), intents_.end(), names(call.number)))
      continue;
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: not read, watched again as %d from the call",
             call.ordersBefore, call.number, WatchFromCall(call));
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  // A torn watch whose call's record no longer tells its call (gone once
  // its close went again and filled, torn too, or another call's) still
  // watches, by what the torn record reads: judged once the lists know the
  // contracts (WatchTornWatches).
  for (const FiringIntent &torn : intents_)
    if (torn.torn && torn.kind == kFiringLateCall &&
        std::none_of(late_.begin(), late_.end(),
                     [&torn](const FiringIntent &late) { return late.ordersBefore == torn.ordersBefore; }))
      tornWatches_.push_back(torn);
  // A trading day that is no date was torn: the firing's day is its
  // mark's, stamped at its call on the same day. A stop's record with
  // neither is damaged; another item's day is not known. (The session's
  // day is no bound here: the journal may be read before a new day's
  // login.)
  const int32_t today = 0;
  for (FiringIntent &intent : intents_) {
    if (intent.tradeDate == 0 || ListableDay(intent.tradeDate, today)) continue;
    const int32_t was = intent.tradeDate;
    if (intent.stamped && ListableDay(intent.markDay, today))
      intent.tradeDate = intent.markDay;
    else if (intent.kind != kFiringStop)
      intent.tradeDate = 0;
    else
      continue;  // damaged: below
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: damaged, %d trading day %d, taken as %d", intent.number, was,
             intent.tradeDate);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  // A damaged record settles nothing: the item stays as its own file has
  // it. A stop's file may have been rewritten without the entry already:
  // its record keeps the stop as it was for the trader to see.
  for (size_t i = intents_.size(); i-- > 0;) {
    const CContractInfo *contract = desk_.FindContract(intents_[i].instrument);
    std::string damage = intents_[i].torn ? "checksum" : DamageOf(intents_[i], contract ? contract->PriceTick : 0);
    if (damage.empty() && StampTorn(asRead[i])) damage = "stamp of its mark";
    // A stop's day its mark could not give back: no day's lists can be
    // told to hold its close.
    if (damage.empty() && intents_[i].tradeDate != 0 && !ListableDay(intents_[i].tradeDate, today))
      damage = "trading day " + std::to_string(intents_[i].tradeDate);
    if (damage.empty()) continue;
    // A stop's record whose kind the damage changed may have sent a close
    // all the same: it is kept for the trader as a stop's (in memory only:
    // the file keeps the record as it was). A torn record's kind byte may
    // be what the tear changed, whatever it reads.
    const bool knownKind = intents_[i].kind == kFiringCondition || intents_[i].kind == kFiringPending ||
                           intents_[i].kind == kFiringLateCall;
    if (intents_[i].kind != kFiringStop && (!knownKind || intents_[i].torn) && ReadsAsStop(intents_[i]))
      intents_[i].kind = kFiringStop;
    // Nothing the record still reads says what fired: a stop whose file
    // was rewritten without its entry may have lost its lots' protection,
    // with its close never out, or the record may be one the trader had
    // on his check list before a later crash tore it again. Only the
    // trader can tell: it stays before him, as the bytes the file has,
    // until he deletes it.
    const bool unreadable = intents_[i].kind != kFiringStop && (!knownKind || intents_[i].torn);
    if (unreadable) {
      intents_[i].kind = kFiringStop;
      intents_[i].unreadable = true;
    }
    const bool stop = intents_[i].kind == kFiringStop;
    char text[240];
    // A stop's contract is its position's, in the record's first half.
    snprintf(text, sizeof text, "1|firing.jnl: damaged, %d %.7s: %s; %s", intents_[i].number,
             stop ? intents_[i].code : intents_[i].instrument, damage.c_str(),
             unreadable ? "unreadable, kept for the trader"
             : stop     ? "the stop is kept for the trader"
                        : "the item is left as it is");
    WriteTradeLog(desk_, TLOG_TEXT, text);
    if (stop) {
      damaged_.insert(damaged_.begin(), intents_[i]);
      damagedBytes_.emplace_back(intents_[i].number, asRead[i]);
    }
    if (unreadable)
      Tell("自动下单记录已损坏，一条记录无法读出，其中已触发的止损止盈或条件单可能已失去，"
           "请核对各持仓的止损止盈和条件单。  ");
    intents_.erase(intents_.begin() + ptrdiff_t(i));
    asRead.erase(asRead.begin() + ptrdiff_t(i));
  }
  ListLateDoubts();
  return true;
}

int32_t TFiringJournal::WatchFromCall(const FiringIntent &call) {
  FiringIntent late = call;
  late.kind = kFiringLateCall;
  late.state = kIntentOpen;
  late.number = TakeNumber();
  late.ordersBefore = call.number;
  late.tradeDate = CallDay(call);
  // A stop's record keeps the mark of the call judged never had: the
  // watch's own, its price what the late order is at.
  TJudgedMark judged;
  if (call.kind == kFiringStop) memcpy(&judged, call.image + kStopImageSize, sizeof judged);
  if (judged.kept == 1 && judged.markTime >= 0 && judged.markTime < 86400) {
    late.stamped = true;
    late.clockKnown = judged.clockKnown != 0;
    late.markTime = judged.markTime;
    late.markDay = judged.markDay;
    late.brokerOffset = judged.brokerOffset;
    late.markPrice = judged.markPrice;
    // The orders the trader judged none of the call's are none of its
    // watch's either, though the watch's record that kept them is gone.
    late.sendMark = std::max(judged.sendMark, judged.shownUpTo);
  } else if (late.stamped && late.markTime >= 0 && late.markTime < 86400) {
    // Else the record has the mark of the close sent again, made once the
    // lists had judged the earlier call never had: that call's mark, which
    // bounds when its late order can come, was earlier by at least the time
    // those lists waited. An order of its shape later than that bound is
    // someone else's.
    late.markTime = ((late.markTime - kSoonestJudgedSeconds) % 86400 + 86400) % 86400;
  }
  // The call's record still kept: its close went again rather than its
  // stop being armed, so no lot of it is held back.
  late.volume = -1;
  late.priceValue = 0;
  memset(late.image, 0, sizeof late.image);
  memset(late.reference, 0, sizeof late.reference);
  memset(late.text, 0, sizeof late.text);
  late_.push_back(late);
  return late.number;
}

void TFiringJournal::WatchTornWatches() {
  // Where every field the watch takes an order by reads as a watch writes
  // it, it goes on as that watch. One that does not read so stays before
  // the trader as damage, watching nothing: a field the tear left would
  // have the watch cancel an order it is not, another terminal's.
  bool rebuilt = false;
  for (const FiringIntent &torn : tornWatches_) {
    if (std::any_of(late_.begin(), late_.end(),
                    [&torn](const FiringIntent &late) { return late.ordersBefore == torn.ordersBefore; }))
      continue;
    char text[200];
    FiringIntent late;
    if (!TornWatchReads(torn, late)) {
      // What the watch takes an order by is torn: where its call's record
      // names it back, it goes on as that record gives it.
      const FiringIntent *call = Find(torn.ordersBefore);
      if (call && !call->torn && call->marked && call->ordersBefore == torn.number && call->stamped &&
          (call->kind == kFiringStop || call->kind == kFiringCondition)) {
        snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: torn, watched again as %d from the call",
                 torn.number, torn.ordersBefore, WatchFromCall(*call));
        rebuilt = true;
      } else if (TornWatchFromItsSends(torn, late)) {
        // Its copy, torn alike, went on from the same sends already.
        if (std::any_of(late_.begin(), late_.end(),
                        [&late](const FiringIntent &other) { return other.ordersBefore == late.ordersBefore; }))
          continue;
        late.number = TakeNumber();
        late_.push_back(late);
        rebuilt = true;
        snprintf(text, sizeof text,
                 "1|firing.jnl: damaged, the watch %d: its mark torn, watched again as %d from the sends of the call %d",
                 torn.number, late.number, late.ordersBefore);
      } else {
        snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: torn, its call unknown, not read",
                 torn.number, torn.ordersBefore);
      }
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    late.number = TakeNumber();
    late_.push_back(late);
    rebuilt = true;
    snprintf(text, sizeof text, "1|firing.jnl: damaged, the watch %d of the call %d: torn, watched again as %d as it reads",
             torn.number, torn.ordersBefore, late.number);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  tornWatches_.clear();
  if (rebuilt) Save();
}

double TFiringJournal::TornCallTick(const FiringIntent &torn) const {
  if (torn.direction != '0' && torn.direction != '1') return 0;
  // The call's contract, one known.
  char code[sizeof torn.instrument + 1] = {};
  memcpy(code, torn.instrument, sizeof torn.instrument);
  const CContractInfo *contract = code[0] ? desk_.FindContract(code) : nullptr;
  const double tick = contract ? contract->PriceTick : 0;
  if (tick <= 0) return 0;
  // A stop's call is its position's close, which the watch keeps beside
  // the call's own key: the two agree. A condition order's names no
  // position.
  if (torn.posDirection == '2' || torn.posDirection == '3')
    return strncasecmp(torn.code, torn.instrument, sizeof torn.instrument) == 0 &&
                   torn.direction == (torn.posDirection == '2' ? '1' : '0') && torn.hedge == torn.posHedge &&
                   (torn.offset == '1' || torn.offset == '3' || torn.offset == '4')
               ? tick
               : 0;
  return torn.posDirection != 0 || torn.code[0] ? 0 : tick;
}

bool TFiringJournal::TornWatchReads(const FiringIntent &torn, FiringIntent &late) const {
  // A watch waiting for its order, or following the one it took.
  const bool open = torn.state == kIntentOpen && !torn.reference[0];
  const size_t blanks = strspn(torn.reference, " ");
  const bool sent = (torn.state == kIntentSent || torn.state == kIntentCancelling) && torn.reference[blanks] &&
                    strspn(torn.reference + blanks, "0123456789") == strlen(torn.reference + blanks);
  // One whose window passed, telling an order of its call's shape put in
  // later.
  const bool past = torn.state == kIntentUnfollowed && !torn.reference[0];
  if (!open && !sent && !past) return false;
  // The call's price on its contract's ticks: a price the tear left takes
  // none of the orders at the call's.
  const double tick = TornCallTick(torn);
  if (torn.orderVolume < 1 || !CallPriceOnTicks(torn.markPrice, tick)) return false;
  // The mark bounds the orders it takes, by number and by the broker's
  // time: stamped, of the day the watch keeps for its call, at a time of
  // that day, with an offset a clock learnt can have.
  if (!torn.stamped || torn.markDay != torn.tradeDate || !ListableDay(torn.markDay, 0) ||
      torn.markTime < 0 || torn.markTime >= 86400 ||
      (torn.clockKnown && (torn.brokerOffset < -kBrokerOffsetLimit || torn.brokerOffset > kBrokerOffsetLimit)))
    return false;
  late = torn;
  late.torn = false;
  late.unreadable = false;
  // The lots of its stop armed again instead of sent: from none to what
  // the call was to close; past that, none is known to be.
  if (late.volume > -1 || late.volume < -1 - late.orderVolume) {
    late.volume = -1;
    late.priceValue = 0;
  }
  return true;
}

bool TFiringJournal::Save() {
  // A rewrite puts a new file in the old one's place.
  FileClose(appendFile_);
  appendFile_ = 0;
  // The intents go back to the account file they came from, even when the
  // desk has moved to another account since.
  if (loadedPath_.empty()) Load();
  ListLateDoubts();
  const std::string path = loadedPath_;
  bool written = false;
  if (intents_.empty() && damaged_.empty() && late_.empty()) {
    written = DeleteFileA(path.c_str()) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  } else {
    std::string bytes(kJournalMagic, sizeof kJournalMagic);
    // Damaged records stay as read until the trader decides on them: the
    // bytes the file had, not the record memory made of them.
    for (const std::vector<FiringIntent> *records : {&intents_, &damaged_, &late_})
      for (const FiringIntent &intent : *records) {
        if (records == &damaged_) {
          const auto read = std::find_if(damagedBytes_.begin(), damagedBytes_.end(),
                                         [&intent](const auto &entry) { return entry.first == intent.number; });
          // A torn record keeps the checksum it failed; one of the earlier
          // make's file gets its own, and reads as the damage it was.
          if (read != damagedBytes_.end() && read->second.size() == kIntentRecordSize + kRecordChecksumSize) {
            bytes += read->second;
            continue;
          }
          if (read != damagedBytes_.end()) {
            AppendChecked(bytes, reinterpret_cast<const unsigned char *>(read->second.data()));
            continue;
          }
        }
        unsigned char record[kIntentRecordSize];
        PutIntentRecord(intent, record);
        AppendChecked(bytes, record);
        // A watch has a copy of its own (numbered as the watch below 0):
        // its call's record, which could tell it again, goes once its
        // close sent again ends, and one record torn leaves the other to
        // watch by.
        if (records == &late_ && intent.number > 0) {
          FiringIntent copy = intent;
          copy.number = -intent.number;
          PutIntentRecord(copy, record);
          AppendChecked(bytes, record);
        }
      }
    written = ReplaceFileBytes(path, bytes.data(), bytes.size());
  }
  if (!written) {
    WriteTradeLog(desk_, TLOG_TEXT, "1|写文件失败: firing.jnl");
    Tell("写文件失败，自动下单记录无法保存。  ");
  }
  if (written) {
    KeepFiredStops();
    KeepHeardCloses();
    // A watch ended in the file written ends its calls' note after it.
    EndWatchedCalls();
  }
  return written;
}

namespace {

bool SameFiredStop(const TFiredStop &a, const TFiredStop &b) {
  return memcmp(a.code, b.code, sizeof a.code) == 0 && a.direction == b.direction && a.hedge == b.hedge &&
         a.number == b.number && a.tradeDate == b.tradeDate && a.volume == b.volume &&
         memcmp(a.image, b.image, sizeof a.image) == 0 &&
         a.unmatched == b.unmatched;
}

}  // namespace

void TFiringJournal::KeepFiredStops() {
  // The desk's stop files are another account's.
  if (loadedPath_ != Path()) return;
  std::vector<TFiredStop> kept;
  try {
    for (const std::vector<FiringIntent> *records : {&intents_, &damaged_})
      for (const FiringIntent &record : *records) {
        if (record.kind != kFiringStop || record.unreadable || !record.code[0] ||
            (record.posDirection != '2' && record.posDirection != '3') ||
            GetStopRecord(record.image, kStopImageSize).Volume < 1)
          continue;
        TFiredStop fired{};
        memcpy(fired.code, record.code, sizeof fired.code);
        fired.direction = record.posDirection;
        fired.hedge = record.posHedge;
        // The number and day the file witnessed stay, should the record
        // read others.
        fired.number = record.firedStopNumber != 0 ? record.firedStopNumber : record.number;
        fired.tradeDate = record.firedDay != 0 ? record.firedDay : record.tradeDate;
        // So do the lots its firing took: a torn record's may read others.
        fired.volume = record.firedStopNumber != 0 || record.torn ? record.firedVolume : record.volume;
        memcpy(fired.image, record.image, sizeof fired.image);
        kept.push_back(fired);
      }
    // Those the files kept wait for the start's matching.
    for (const TFiredStop &fired : desk_.firedStops)
      if (fired.unmatched) kept.push_back(fired);
  } catch (const std::bad_alloc &) {
    return;  // the files keep what they had
  }
  std::vector<std::string> files;
  const auto changed = [&](const std::vector<TFiredStop> &from, const std::vector<TFiredStop> &to) {
    for (const TFiredStop &fired : from)
      if (std::none_of(to.begin(), to.end(), [&fired](const TFiredStop &other) { return SameFiredStop(fired, other); }))
        files.push_back(StopFilePath(desk_, fired.code, fired.direction, fired.hedge));
  };
  changed(kept, desk_.firedStops);
  changed(desk_.firedStops, kept);
  desk_.firedStops.swap(kept);
  if (recording_) return;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    const std::string file = StopFilePath(desk_, p.InstrumentID, p.PosiDirection, p.HedgeFlag);
    if (file.empty() || std::find(files.begin(), files.end(), file) == files.end()) continue;
    files.erase(std::remove(files.begin(), files.end(), file), files.end());
    SaveStopOrders(desk_, &p, false);
  }
}

void TFiringJournal::EnsureLoaded() {
  if (loadedPath_ != Path()) Load();
}

int32_t TFiringJournal::TakeNumber() {
  // Past the largest number the count starts again at 1, passing over the
  // numbers of the intents held.
  for (;;) {
    if (next_ < 1) next_ = 1;
    const int32_t number = next_;
    next_ = number == INT32_MAX ? 1 : number + 1;
    // A damaged record read again must not take the place of a new one,
    // nor a new one be taken for an ended firing whose call the desk keeps.
    const auto numbered = [number](const FiringIntent &record) { return record.number == number; };
    const bool damaged = std::any_of(damaged_.begin(), damaged_.end(), numbered);
    const bool late = std::any_of(late_.begin(), late_.end(), numbered);
    // Nor the number a fired stop's file keeps for a torn record: it is
    // that record's witness.
    const bool witnessed = std::any_of(desk_.firedStops.begin(), desk_.firedStops.end(),
                                       [number](const TFiredStop &fired) { return fired.number == number; });
    if (!Find(number) && !damaged && !late && !witnessed && !desk_.CalledForIntent(number)) return number;
  }
}

FiringIntent *TFiringJournal::Find(int32_t number) {
  for (FiringIntent &intent : intents_)
    if (intent.number == number) return &intent;
  return nullptr;
}

int32_t TFiringJournal::Record(FiringIntent &intent, const OrderScript &task) {
  EnsureLoaded();
  intent.number = TakeNumber();
  intent.state = kIntentOpen;
  memcpy(intent.instrument, task.InstrumentID, sizeof intent.instrument - 1);
  intent.direction = task.Direction;
  intent.offset = task.OffsetFlag;
  intent.hedge = task.HedgeFlag;
  intent.priceKind = task.PriceKind;
  intent.orderVolume = int32_t(task.Volume);
  intent.priceValue = task.PriceValue;
  intent.ordersBefore = 0;
  intent.marked = true;
  intent.sendMark = 0;
  intents_.push_back(intent);
  recording_ = true;
  const bool saved = Save();
  recording_ = false;
  if (saved) {
    if (onRecorded) onRecorded(intent.number);
    return intent.number;
  }
  intents_.pop_back();
  return 0;
}

int32_t TFiringJournal::RecordPending(const CKivoOrderField &order) {
  const std::vector<int32_t> numbers = RecordPendingWalk({&order});
  return numbers.empty() ? 0 : numbers[0];
}

std::vector<int32_t> TFiringJournal::RecordPendingWalk(const std::vector<const CKivoOrderField *> &orders) {
  EnsureLoaded();
  std::vector<int32_t> numbers;
  for (const CKivoOrderField *order : orders) {
    FiringIntent intent;
    intent.number = TakeNumber();
    intent.kind = kFiringPending;
    intent.state = kIntentOpen;
    intent.volume = int32_t(strtol(order->OrderRef, nullptr, 10));
    memcpy(intent.instrument, order->InstrumentID, sizeof intent.instrument - 1);
    intent.direction = order->Direction;
    intent.offset = order->OffsetFlag;
    intent.hedge = order->HedgeFlag;
    intent.priceKind = uint8_t(order->PriceType);
    intent.orderVolume = order->VolumeTotal;
    intent.priceValue = order->LimitPrice;
    intents_.push_back(intent);
    numbers.push_back(intent.number);
  }
  if (numbers.empty() || Save()) return numbers;
  intents_.resize(intents_.size() - numbers.size());
  return {};
}

bool TFiringJournal::NotePendingSending(int32_t number) {
  FiringIntent *intent = Find(number);
  if (!intent) return false;
  intent->state = kIntentSending;
  intent->marked = true;
  StampMark(*intent, intent->priceValue);
  memset(intent->reference, 0, sizeof intent->reference);
  if (Save()) return true;
  // Not on disk: the send is not made, the intent says so.
  if ((intent = Find(number))) intent->state = kIntentOpen;
  return false;
}

bool TFiringJournal::NotePendingAnswer(int32_t number, uint8_t state, const char *text) {
  FiringIntent *intent = Find(number);
  if (!intent) return false;
  intent->state = state;
  if (state == kIntentSent) {
    CopyText(intent->reference, sizeof intent->reference, text && *text ? text : "?");
    NoteCall(*intent);
  } else
    CopyText(intent->text, sizeof intent->text, text);
  if (state != kIntentSent) return Save();
  unsigned char record[kIntentRecordSize];
  PutIntentRecord(*intent, record);
  std::string checked;
  AppendChecked(checked, record);
  // Only onto the whole journal a rewrite left: never onto a missing or
  // foreign file.
  if (appendFile_ <= 0) {
    const std::string &path = loadedPath_;
    appendFile_ = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : FileOpen(path.c_str(), "r+b");
    char magic[sizeof kJournalMagic] = {};
    const int32_t size = appendFile_ > 0 ? FileSize(appendFile_) : -1;
    const bool head = size >= int32_t(sizeof magic) && FileRead(appendFile_, magic, 1, sizeof magic) == int32_t(sizeof magic);
    // A file of the earlier make is not appended to: it is rewritten
    // whole, with checksums, flushed.
    if (head && memcmp(magic, kUncheckedMagic, sizeof magic) == 0) {
      FileClose(appendFile_);
      appendFile_ = 0;
      return Save();
    }
    const bool whole = head && memcmp(magic, kJournalMagic, sizeof magic) == 0 &&
                       (size - int32_t(sizeof magic)) % int32_t(checked.size()) == 0 &&
                       FileSeek(appendFile_, 0, 2) == size;
    if (!whole) {
      FileClose(appendFile_);
      appendFile_ = 0;
    }
  }
  const bool written =
      appendFile_ > 0 && FileWrite(appendFile_, checked.data(), 1, int32_t(checked.size())) == int32_t(checked.size());
  if (!written) {
    // A part written stays the file's tail: no record goes after it.
    FileClose(appendFile_);
    appendFile_ = 0;
    WriteTradeLog(desk_, TLOG_TEXT, "1|写文件失败: firing.jnl");
  }
  return written;
}

bool TFiringJournal::HasPendingIntents() {
  EnsureLoaded();
  for (const FiringIntent &intent : intents_)
    if (intent.kind == kFiringPending) return true;
  return false;
}

void TFiringJournal::ForgetPendingIntents() {
  const size_t before = intents_.size();
  for (size_t i = intents_.size(); i-- > 0;)
    if (intents_[i].kind == kFiringPending) intents_.erase(intents_.begin() + ptrdiff_t(i));
  if (intents_.size() != before) Save();
}

void TFiringJournal::OrderSent(int32_t number, const char *reference) {
  FiringIntent *intent = Find(number);
  if (!intent) return;
  intent->state = kIntentSent;
  CopyText(intent->reference, sizeof intent->reference, reference && *reference ? reference : "?");
  NoteCall(*intent);
  NoteLateCallsOwn(number, intent->reference);
  Save();
}

void TFiringJournal::OrderRefused(int32_t number, const char *text) {
  FiringIntent *intent = Find(number);
  if (!intent) return;
  intent->state = kIntentRefused;
  CopyText(intent->text, sizeof intent->text, text);
  Save();
}

void TFiringJournal::OrderBecameTrigger(int32_t number) {
  FiringIntent *intent = Find(number);
  if (!intent) return;
  intent->state = kIntentOpenTrigger;
  Save();
}

void TFiringJournal::OnOrderInsert(const OrderScript &task, int result, const char *reference, const char *text) {
  const int32_t number = TaskIntent(task);
  if (number <= 0) return;
  if (result == 0)
    OrderSent(number, reference);
  else
    OrderRefused(number, text);
}

void TFiringJournal::Forget(int32_t number) {
  for (size_t i = 0; i < intents_.size(); ++i)
    if (intents_[i].number == number) {
      intents_.erase(intents_.begin() + ptrdiff_t(i));
      Save();
      return;
    }
}

void TFiringJournal::Forget(const std::vector<int32_t> &numbers) {
  const size_t before = intents_.size();
  for (int32_t number : numbers)
    for (size_t i = 0; i < intents_.size(); ++i)
      if (intents_[i].number == number) {
        intents_.erase(intents_.begin() + ptrdiff_t(i));
        break;
      }
  if (intents_.size() != before) Save();
}

bool TFiringJournal::OnTaskChange(const OrderScript &task, TTaskChange change, double price) {
  FiringIntent *intent = Find(TaskIntent(task));
  if (!intent) return true;
  switch (change) {
    case TTaskChange::Sending:
      // The order as it goes: the limit state may have fixed its price.
      intent->state = kIntentSending;
      intent->orderVolume = int32_t(task.Volume);
      intent->priceKind = task.PriceKind;
      intent->priceValue = task.PriceValue;
      intent->timeOut = task.TimeOut;
      StampMark(*intent, price);
      memset(intent->reference, 0, sizeof intent->reference);
      break;
    case TTaskChange::CancelAsked:
      intent->state = kIntentCancelling;
      break;
    case TTaskChange::Requeued:
      // The rest is a new order, sent with a call of its own.
      intent->state = kIntentOpen;
      intent->marked = true;
      intent->orderVolume = int32_t(task.Volume);
      memset(intent->reference, 0, sizeof intent->reference);
      break;
    case TTaskChange::WaitsForLink:
    case TTaskChange::CallLost: {
      if (intent->kind == kFiringCondition && change == TTaskChange::WaitsForLink) {
        HoldBackCondition(intent->number, task, true);
        return true;
      }
      // The intent stays as the call left it, marked: the lists asked
      // again after the call's seconds (after the reconnection, when the
      // link went down) tell whether the broker had it.
      WaitForLists(*intent, change == TTaskChange::CallLost);
      if (intent->kind == kFiringCondition) lostConditions_.emplace_back(intent->number, desk_.linkDrops);
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d %s %.7s waits for the lists asked after its call", intent->number,
               intent->kind == kFiringStop ? "stop" : "condition", intent->instrument);
      WriteTradeLog(desk_, TLOG_TEXT, text);
      return true;
    }
    case TTaskChange::Ended: {
      if (intent->state != kIntentOpen && intent->state != kIntentSent && intent->state != kIntentCancelling &&
          intent->state != kIntentSending)
        return true;
      intent->state = kIntentEnded;
      // A stop's order that was sent and is not known filled or cancelled
      // may rest until the day ends.
      const int32_t index = task.OrderRef[0] ? OrderIndexByRef(desk_, task.OrderRef) : -1;
      const char status = index >= 0 ? desk_.orders.GetData()[index].OrderStatus[1] : 0;
      if (intent->kind == kFiringStop && task.OrderRef[0] && status != '0' && status != '5') {
        intent->state = kIntentUnfollowed;
        CopyText(intent->reference, sizeof intent->reference, task.OrderRef);
        // Queued at the exchange: nothing but a cancel ends it unfilled.
        if (status == '1' || status == '3') NoteResting(*intent);
      }
      break;
    }
  }
  if (Save()) return true;
  if (change == TTaskChange::Sending && intent->kind == kFiringCondition) HoldBackCondition(intent->number, task, false);
  return false;
}

void TFiringJournal::HoldBackCondition(int32_t number, const OrderScript &task, bool linkDown) {
  FiringIntent *intent = Find(number);
  if (!intent) return;
  // The volume the call was to send: the whole order, or a chase's rest.
  ConditionOrder order = GetConditionRecord(intent->image);
  const CContractInfo *contract = desk_.FindContract(order.InstrumentID);
  if (task.Volume > 0) order.Volume = int32_t(task.Volume);
  order.State |= kConditionPaused;
  if (contract) order.Stock = contract->Stock;
  const bool back = contract && desk_.conditions.Add(order) >= 0;
  // Not sent: never a call the broker may have had.
  intent->state = kIntentOpen;
  memset(intent->reference, 0, sizeof intent->reference);
  char text[200];
  const char *why = linkDown ? "交易连接中断" : "自动下单记录无法保存";
  snprintf(text, sizeof text, back ? "2|%s，条件单%.7s未发出，已暂停" : "2|%s，条件单%.7s未发出", why,
           intent->instrument);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  // Kept on disk as it was (open, never sent) until a rewrite succeeds:
  // after a crash it finds its order in the list, paused, and leaves it.
  if (back) {
    intents_.erase(intents_.begin() + (intent - intents_.data()));
    // The list's file first: a crash between the two finds the order held.
    if (saveConditionOrders) saveConditionOrders();
    if (linkDown) Save();
  }
  // The task page told of the link; a file that cannot be written is told
  // once more here.
  if (!linkDown) Tell(back ? "自动下单记录无法保存，条件单未发出，已暂停。  " : "自动下单记录无法保存，条件单未发出。  ");
}

int32_t TFiringJournal::StopLotsUnseen(const InvestorPosition_Lite &position, int32_t tradeDate,
                                       const std::function<bool(const char *reference)> &countedElsewhere,
                                       int32_t except) const {
  int32_t lots = 0;
  for (const FiringIntent &intent : intents_) {
    if (intent.kind != kFiringStop || (except != 0 && intent.number == except) || intent.posDirection != position.PosiDirection ||
        intent.posHedge != position.HedgeFlag || intent.attribute != uint8_t(position.Attribute) ||
        (tradeDate != 0 && intent.tradeDate != 0 && intent.tradeDate != tradeDate) ||
        strncasecmp(intent.code, position.InstrumentID, sizeof intent.code) != 0)
      continue;
    bool unseen = false;
    switch (intent.state) {
      case kIntentOpen:
      case kIntentSending:
        unseen = true;
        break;
      case kIntentSent:
      case kIntentCancelling:
      case kIntentUnfollowed:
        unseen = !intent.reference[0] || OrderIndexByRef(desk_, intent.reference) < 0;
        if (unseen && intent.reference[0] && countedElsewhere && countedElsewhere(intent.reference)) unseen = false;
        break;
      default:
        break;
    }
    if (!unseen) continue;
    int32_t called = intent.orderVolume > 0 ? intent.orderVolume : intent.volume;
    // A call in doubt before the trader: its order, if the broker had it,
    // is one of the listed orders of its shape, whose lots are counted
    // where they stand (held while it rests, the position's no more once
    // traded), not again here. Its lots left unlisted stay unseen.
    const auto doubt = std::find_if(doubts_.begin(), doubts_.end(), [&intent](const TCutCallDoubt &d) {
      return d.number == intent.number && !d.damaged;
    });
    if (doubt != doubts_.end()) {
      int32_t listed = 0;
      for (const std::string &reference : doubt->orders)
        if (const int32_t at = OrderIndexByRef(desk_, reference.c_str()); at >= 0)
          listed = std::max(listed, desk_.orders.GetData()[at].VolumeTotal);
      called = std::max<int32_t>(called - listed, 0);
    }
    lots += called;
  }
  return lots;
}

bool TFiringJournal::KeepRefusedStop(int32_t number) {
  const FiringIntent *intent = Find(number);
  if (!intent || intent->kind != kFiringStop) return false;
  FiringIntent settling = *intent;
  if (intent->orderVolume > 0 && intent->orderVolume < intent->volume) settling.volume = intent->orderVolume;
  const Settled settled = Settle(settling, false, reconcileDate_);
  if (settled != Settled::Restored && settled != Settled::StillHeld) return false;
  // Marked as the stop column says it for lots held by closes: it fires
  // what is free once the lists told what the broker holds.
  if (InvestorPosition_Lite *position = HeldPosition(desk_, *intent); position && position->Stops) {
    const StopOrder fired = GetStopRecord(intent->image, kStopImageSize);
    for (StopOrder *e = position->Stops->First; e; e = e->Next)
      if (e->StopPrice == fired.StopPrice && e->Trailing == fired.Trailing && e->ProfitPrice == fired.ProfitPrice)
        e->Held = intent->profit ? 2 : 1;
  }
  // A late call of this stop finds that its lots went nowhere again.
  NoteLateHeldBack(*intent, settling.volume);
  TRefusedStop refused{};
  CopyText(refused.code, sizeof refused.code, intent->code);
  refused.direction = intent->posDirection;
  refused.hedge = intent->posHedge;
  refused.listsAsked = desk_.orderListsAsked;
  refusedStops.push_back(refused);
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s armed again: its close refused for its volume, lists asked again",
           number, intent->instrument);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  Forget(number);
  return true;
}

bool TFiringJournal::RearmUnpricedStop(int32_t number) {
  const FiringIntent *intent = Find(number);
  if (!intent || intent->kind != kFiringStop || intent->state != kIntentOpen) return false;
  FiringIntent settling = *intent;
  if (intent->orderVolume > 0 && intent->orderVolume < intent->volume) settling.volume = intent->orderVolume;
  const Settled settled = Settle(settling, false, reconcileDate_);
  if (settled != Settled::Restored && settled != Settled::StillHeld) return false;
  char text[160];
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s armed again: no price to send its close at", number,
           intent->instrument);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  Forget(number);
  return true;
}

bool TFiringJournal::AwaitsPositions(const InvestorPosition_Lite &position) const {
  return std::any_of(refusedStops.begin(), refusedStops.end(), [&position](const TRefusedStop &r) {
    return r.direction == position.PosiDirection && r.hedge == position.HedgeFlag &&
           strncasecmp(r.code, position.InstrumentID, sizeof r.code) == 0;
  });
}

std::vector<std::string> TFiringJournal::RefusedListsFailed() {
  std::vector<std::string> spent;
  for (TRefusedStop &r : refusedStops)
    if (r.failedRounds < kRefusedRounds && ++r.failedRounds == kRefusedRounds) {
      spent.emplace_back(r.code, strnlen(r.code, sizeof r.code));
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: stop %.7s held: the lists asked again failed %d times, not asked again",
               r.code, kRefusedRounds);
      WriteTradeLog(desk_, TLOG_TEXT, text);
    }
  return spent;
}

bool TFiringJournal::RefusedStopsDue() const {
  return std::any_of(refusedStops.begin(), refusedStops.end(),
                     [](const TRefusedStop &r) { return r.failedRounds < kRefusedRounds; });
}

std::vector<TFiringJournal::TRefusedStop> TFiringJournal::PositionsCame() {
  const uint32_t held = desk_.orderListHeld;
  const auto told = [held](const TRefusedStop &r) { return int32_t(held - r.listsAsked) > 0; };
  std::vector<TRefusedStop> ended;
  std::copy_if(refusedStops.begin(), refusedStops.end(), std::back_inserter(ended), told);
  refusedStops.erase(std::remove_if(refusedStops.begin(), refusedStops.end(), told), refusedStops.end());
  return ended;
}

void TFiringJournal::NoteResting(const FiringIntent &intent) {
  seenResting_.emplace(intent.number, TOrderKey::Of(intent.tradeDate, intent.reference));
}

bool TFiringJournal::SeenResting(const FiringIntent &intent) const {
  return seenResting_.count({intent.number, TOrderKey::Of(intent.tradeDate, intent.reference)}) > 0;
}

void TFiringJournal::NoteTakenBack(const CKivoOrderField &order, int32_t day) {
  if (day == 0 || !order.OrderRef[0] || order.OffsetFlag == '0') return;
  // A new day: what was seen of the days before the last judges no call.
  if (!queuedSeen_.empty() && day > queuedSeen_.rbegin()->day) {
    const int32_t last = queuedSeen_.rbegin()->day;
    queuedSeen_.erase(queuedSeen_.begin(), queuedSeen_.lower_bound({last, std::string()}));
    takenBack_.erase(std::remove_if(takenBack_.begin(), takenBack_.end(),
                                    [last](const TTakenBack &taken) { return taken.day < last; }),
                     takenBack_.end());
  }
  const TOrderKey key = TOrderKey::Of(day, order.OrderRef);
  const char status = order.OrderStatus[1];
  if (status == '1' || status == '3') {
    queuedSeen_.insert(key);
    return;
  }
  if (status != '5' || order.VolumeTraded >= order.VolumeTotal || !queuedSeen_.count(key)) return;
  if (std::any_of(takenBack_.begin(), takenBack_.end(),
                  [&key](const TTakenBack &taken) { return taken.day == key.day && taken.reference == key.number; }))
    return;
  TTakenBack taken;
  taken.day = day;
  taken.reference = key.number;
  taken.code.assign(order.InstrumentID, strnlen(order.InstrumentID, sizeof order.InstrumentID));
  taken.direction = order.Direction;
  taken.price = order.LimitPrice;
  taken.volume = order.VolumeTotal;
  takenBack_.push_back(taken);
}

bool TFiringJournal::TakenBackOfItsShape(const FiringIntent &intent) const {
  const int32_t calling = intent.orderVolume > 0 ? intent.orderVolume : intent.volume;
  return std::any_of(takenBack_.begin(), takenBack_.end(), [&](const TTakenBack &taken) {
    return taken.day == intent.tradeDate && taken.direction == intent.direction && taken.volume == calling &&
           std::fabs(taken.price - intent.priceValue) < 1e-6 &&
           strncasecmp(taken.code.c_str(), intent.instrument, sizeof intent.instrument) == 0;
  });
}

void TFiringJournal::OnOrderReturn(const CKivoOrderField &order) {
  NoteHeardTraded(order, tradeDate ? tradeDate() : 0);
  NoteCutCallsHeard(tradeDate ? tradeDate() : 0);
  NoteTakenBack(order, tradeDate ? tradeDate() : 0);
  const char status = order.OrderStatus[1];
  if (status == '1' || status == '3') {
    for (const FiringIntent &intent : intents_)
      if (intent.state == kIntentUnfollowed && strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0)
        NoteResting(intent);
    return;
  }
  if (status != '0' && status != '5') return;
  bool changed = false;
  for (FiringIntent &intent : intents_)
    if (intent.state == kIntentUnfollowed && strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0) {
      intent.state = kIntentEnded;
      changed = true;
    }
  if (changed) Save();
}
