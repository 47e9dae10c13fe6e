#include "trading/firingjournal.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <cmath>

#include "core/efile.h"
#include "core/emem.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/orderbook.h"
#include "trading/stopengine.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

const char kJournalMagic[8] = {'K', 'V', 'F', 'J', '0', '1', 0, 0};
// A condition order's state bit: paused.
constexpr uint8_t kConditionPaused = 0x01;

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
  // A refusal's text; its last twelve bytes of the earlier make are the
  // mark's price and time since (read only where stamped says so).
  char text[52];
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
static_assert(offsetof(IntentRecord, timeOut) == 236 && offsetof(IntentRecord, profit) == 241);
static_assert(offsetof(IntentRecord, marked) == 242 && offsetof(IntentRecord, sendMark) == 244);
static_assert(offsetof(IntentRecord, markPrice) == 224 && offsetof(IntentRecord, markTime) == 232);
static_assert(offsetof(IntentRecord, stamped) == 243 && offsetof(IntentRecord, markDay) == 252);

void CopyText(char *out, size_t width, const char *text) {
  memset(out, 0, width);
  if (text) memcpy(out, text, strnlen(text, width - 1));
}

InvestorPosition_Lite *HeldPosition(TTradeDesk &desk, const FiringIntent &intent) {
  for (int32_t i = 0; i < desk.positions.GetCount(); ++i) {
    InvestorPosition_Lite &p = desk.positions.GetData()[i];
    if (p.PosiDirection == intent.posDirection && p.HedgeFlag == intent.posHedge && p.Volume > 0 &&
        strncasecmp(p.InstrumentID, intent.code, sizeof p.InstrumentID) == 0)
      return &p;
  }
  return nullptr;
}

}  // namespace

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
  r.stamped = intent.stamped ? 1 : 0;
  if (intent.stamped) {
    r.markPrice = intent.markPrice;
    r.markTime = intent.markTime;
    r.markDay = intent.markDay;
  }
  memcpy(out, &r, sizeof r);
}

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
  intent.stamped = r.stamped == 1;
  if (intent.stamped) {
    intent.markPrice = r.markPrice;
    intent.markTime = r.markTime;
    intent.markDay = r.markDay;
  }
  return intent;
}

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

bool OrderMatches(const CKivoOrderField &o, const FiringIntent &intent) {
  return o.OrderStatus[1] != 'p' && o.Direction == intent.direction && o.OffsetFlag == intent.offset &&
         o.HedgeFlag == intent.hedge && o.VolumeTotal == intent.orderVolume &&
         strncasecmp(o.InstrumentID, intent.instrument, 8) == 0;
}

bool Named(const std::vector<std::string> &named, const char *reference) {
  for (const std::string &name : named)
    if (strncasecmp(name.c_str(), reference, 13) == 0) return true;
  return false;
}

// A record that names its order: "?" is a send whose reference the
// plug-in did not give.
bool NamesOrder(const FiringIntent &intent) { return intent.reference[0] && strcmp(intent.reference, "?") != 0; }

std::string ReferenceOf(const CKivoOrderField &o) { return std::string(o.OrderRef, strnlen(o.OrderRef, sizeof o.OrderRef)); }

// The trading day of an intent's order call: the mark's, else the firing's
// (0: not known).
int32_t CallDay(const FiringIntent &intent) {
  return intent.stamped && intent.markDay != 0 ? intent.markDay : intent.tradeDate;
}

// The order list holds one trading day's orders: a call of another day is
// not among them.
bool OtherDay(const FiringIntent &intent, int32_t today) {
  const int32_t day = CallDay(intent);
  return day != 0 && today != 0 && day != today;
}

// The price of a call as the broker keeps it (to the third decimal).
bool SamePrice(double a, double b) { return std::fabs(a - b) < 0.0005; }

// The price the call was made at, when the record knows it: stamped with
// the mark, or an open-trigger order's or a fixed close's own. A market
// order's price is whatever the broker lists.
bool KnownCallPrice(const FiringIntent &intent, double &price) {
  if (intent.kind == kFiringPending && intent.priceKind == '1') return false;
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

// The broker's clock and the program's may stand a little apart: an order
// time this much before the mark still counts as put in after it.
constexpr int32_t kClockAllowanceSeconds = 30;

// Put in before the mark: in the twelve hours before it, on a clock of the
// day that runs through midnight (a night session's trading day does). An
// order without a time is not known to be earlier.
bool InsertedBefore(const CKivoOrderField &o, const FiringIntent &intent) {
  if (!intent.stamped || intent.markTime < 0 || intent.markTime >= 86400) return false;
  const int32_t at = SecondsOfDay(o.InsertTime, sizeof o.InsertTime);
  if (at < 0) return false;
  const int32_t before = (intent.markTime - at + 86400) % 86400;
  return before > kClockAllowanceSeconds && before <= 12 * 3600;
}

// The order an order call a crash cut short became: of the broker's orders
// alike that no intent names, the first numbered above the call's mark, at
// the call's price and put in no earlier than the mark; -1 when the call
// never reached the broker (or reached it on another trading day than the
// list's).
int32_t CutCallsOrder(const TTradeDesk &desk, const FiringIntent &intent, const std::vector<std::string> &named,
                      int32_t today) {
  if (OtherDay(intent, today)) return -1;
  double price = 0;
  const bool priced = KnownCallPrice(intent, price);
  int32_t found = -1;
  uint64_t lowest = 0;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk.orders.GetData()[i];
    if (!OrderMatches(o, intent) || Named(named, ReferenceOf(o).c_str())) continue;
    if ((priced && !SamePrice(o.LimitPrice, price)) || InsertedBefore(o, intent)) continue;
    const uint64_t number = OrderNumberOf(o.OrderRef, sizeof o.OrderRef);
    if (number <= intent.sendMark || (found >= 0 && number >= lowest)) continue;
    found = i;
    lowest = number;
  }
  return found;
}

// The same for an open intent of an earlier make, which marked no call:
// the orders alike the broker held before it (before its walk, for an
// open-trigger send) come first in the array; past them, the first order
// no record names or took in this day's logins. An intent of another day
// than the list's has none in it.
int32_t EarlierMakesOrder(const TTradeDesk &desk, const FiringIntent &intent, const std::vector<std::string> &named,
                          int32_t today) {
  if (OtherDay(intent, today)) return -1;
  int32_t seen = 0;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk.orders.GetData()[i];
    if (!OrderMatches(o, intent)) continue;
    if (++seen > intent.ordersBefore && !Named(named, ReferenceOf(o).c_str())) return i;
  }
  return -1;
}

}  // namespace

namespace {

// What makes a record one no make writes: it was damaged. A fired stop
// gave up from 1 lot to what the entry held, and its order closes from 1
// lot to what fired; anything else would take volume from a stop, or arm
// or send more than it held. Empty when the record is sound.
std::string DamageOf(const FiringIntent &intent) {
  char text[120] = {};
  if (intent.kind != kFiringStop && intent.kind != kFiringCondition && intent.kind != kFiringPending)
    snprintf(text, sizeof text, "kind %u", unsigned(intent.kind));
  else if (intent.state > kIntentUnfollowed)
    snprintf(text, sizeof text, "state %u", unsigned(intent.state));
  if (text[0] || intent.kind != kFiringStop) return text;
  const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
  if (intent.volume < 1 || intent.volume > fired.Volume)
    snprintf(text, sizeof text, "fired volume %d of a stop of %d", intent.volume, fired.Volume);
  else if (intent.orderVolume < 1 || intent.orderVolume > intent.volume)
    snprintf(text, sizeof text, "close volume %d of %d fired", intent.orderVolume, intent.volume);
  return text;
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

TFiringJournal::TFiringJournal(TTradeDesk &desk) : tradeDate(PluginTradeDate), desk_(desk) {
  // Posted: the firing that failed to write goes on to its order call
  // without waiting for the trader's answer.
  tellFailure = [this](const char *text) {
    PostMessageBoxA(desk_.owner, text, "错误", MB_ICONWARNING | MB_TOPMOST);
  };
}

TFiringJournal::~TFiringJournal() { FileClose(appendFile_); }

std::string TFiringJournal::Path() const { return desk_.AccountFile("firing.jnl"); }

bool TFiringJournal::Load() {
  // Answers go only onto the file they belong to.
  FileClose(appendFile_);
  appendFile_ = 0;
  intents_.clear();
  // A login reads the journal afresh; so are its claims.
  claimed_.clear();
  claimedDay_ = 0;
  loadedPath_ = Path();
  const int32_t file = FileOpen(loadedPath_.c_str(), "rb");
  if (file <= 0) return true;
  char magic[sizeof kJournalMagic];
  if (FileRead(file, magic, 1, sizeof magic) != int32_t(sizeof magic) || memcmp(magic, kJournalMagic, sizeof magic)) {
    FileClose(file);
    WriteTradeLog(desk_, TLOG_TEXT, "1|firing.jnl: unknown file head, ignored");
    return false;
  }
  unsigned char bytes[kIntentRecordSize];
  int32_t got;
  std::vector<FiringIntent> unnumbered;
  while ((got = FileRead(file, bytes, 1, sizeof bytes)) == int32_t(sizeof bytes)) {
    const FiringIntent read = GetIntentRecord(bytes);
    // No task carries a number below 1: only a damaged file has one.
    if (read.number <= 0) {
      unnumbered.push_back(read);
      continue;
    }
    // An answer appended after the intent takes its place.
    if (FiringIntent *earlier = Find(read.number)) {
      *earlier = read;
      continue;
    }
    intents_.push_back(read);
    if (read.number >= next_) next_ = read.number == INT32_MAX ? 1 : read.number + 1;
  }
  if (got > 0) WriteTradeLog(desk_, TLOG_TEXT, "1|firing.jnl: partial record ignored");
  FileClose(file);
  for (FiringIntent &intent : unnumbered) {
    char text[160];
    const int32_t was = intent.number;
    intent.number = TakeNumber();
    snprintf(text, sizeof text, "1|firing.jnl: damaged, a record numbered %d, taken as %d", was, intent.number);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    intents_.push_back(intent);
  }
  // A damaged record is dropped: the item stays as its own file has it.
  for (size_t i = intents_.size(); i-- > 0;) {
    const std::string damage = DamageOf(intents_[i]);
    if (damage.empty()) continue;
    char text[240];
    snprintf(text, sizeof text, "1|firing.jnl: damaged, %d %.7s: %s; the item is left as it is", intents_[i].number,
             intents_[i].instrument, damage.c_str());
    WriteTradeLog(desk_, TLOG_TEXT, text);
    intents_.erase(intents_.begin() + ptrdiff_t(i));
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
  const std::string path = loadedPath_;
  bool written = false;
  if (intents_.empty()) {
    written = DeleteFileA(path.c_str()) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  } else {
    std::string bytes(kJournalMagic, sizeof kJournalMagic);
    for (const FiringIntent &intent : intents_) {
      unsigned char record[kIntentRecordSize];
      PutIntentRecord(intent, record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    written = ReplaceFileBytes(path, bytes.data(), bytes.size());
  }
  if (!written) {
    WriteTradeLog(desk_, TLOG_TEXT, "1|写文件失败: firing.jnl");
    if (!told_ && tellFailure) tellFailure("写文件失败，自动下单记录无法保存。  ");
    told_ = true;
  }
  return written;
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
    if (!Find(number)) return number;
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
  if (Save()) {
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

uint64_t TFiringJournal::SendMark() const {
  // The orders of sends answered before this one are below the mark, also
  // those whose return has not reached the array yet.
  uint64_t mark = HighestBrokerOrder(desk_);
  for (const FiringIntent &other : intents_) mark = std::max(mark, OrderNumberOf(other.reference, sizeof other.reference));
  return mark;
}

void TFiringJournal::StampMark(FiringIntent &intent, double price) {
  intent.sendMark = SendMark();
  intent.stamped = true;
  intent.markPrice = price;
  SYSTEMTIME now;
  GetProgramTime(&now);
  intent.markTime = int32_t(now.wHour % 24u) * 3600 + int32_t(now.wMinute % 60u) * 60 + int32_t(now.wSecond % 60u);
  intent.markDay = tradeDate ? tradeDate() : 0;
}

void TFiringJournal::AddClaimed(std::vector<std::string> &named, int32_t today) {
  // Order references start again with a new trading day.
  if (today != 0 && today != claimedDay_) {
    claimed_.clear();
    claimedDay_ = today;
  }
  for (const std::string &reference : claimed_)
    if (!Named(named, reference.c_str())) named.push_back(reference);
}

void TFiringJournal::Claim(const std::vector<std::string> &named) {
  for (const std::string &reference : named)
    if (!Named(claimed_, reference.c_str())) claimed_.push_back(reference);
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
  if (state == kIntentSent)
    CopyText(intent->reference, sizeof intent->reference, text && *text ? text : "?");
  else
    CopyText(intent->text, sizeof intent->text, text);
  if (state != kIntentSent) return Save();
  unsigned char record[kIntentRecordSize];
  PutIntentRecord(*intent, record);
  // Only onto the whole journal a rewrite left: never onto a missing or
  // foreign file.
  if (appendFile_ <= 0) {
    const std::string &path = loadedPath_;
    appendFile_ = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : FileOpen(path.c_str(), "r+b");
    char magic[sizeof kJournalMagic] = {};
    const int32_t size = appendFile_ > 0 ? FileSize(appendFile_) : -1;
    const bool whole = size >= int32_t(sizeof magic) &&
                       (size - int32_t(sizeof magic)) % int32_t(kIntentRecordSize) == 0 &&
                       FileRead(appendFile_, magic, 1, sizeof magic) == int32_t(sizeof magic) &&
                       memcmp(magic, kJournalMagic, sizeof magic) == 0 && FileSeek(appendFile_, 0, 2) == size;
    if (!whole) {
      FileClose(appendFile_);
      appendFile_ = 0;
    }
  }
  const bool written = appendFile_ > 0 && FileWrite(appendFile_, record, 1, sizeof record) == int32_t(sizeof record);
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

std::vector<std::string> TFiringJournal::SettlePendingSends() {
  EnsureLoaded();
  std::vector<std::string> leaving;
  // Every order a record names, ended or not, is that record's own.
  std::vector<std::string> named;
  for (const FiringIntent &intent : intents_)
    if (NamesOrder(intent) && !Named(named, intent.reference)) named.push_back(intent.reference);
  const int32_t today = tradeDate ? tradeDate() : 0;
  AddClaimed(named, today);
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

TFiringJournal::Settled TFiringJournal::Settle(const FiringIntent &intent, bool sent, int32_t tradeDate) {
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
  // An order whose call was not made for want of its mark is back in the
  // list, paused: it is still held.
  ConditionOrder unpaused = order;
  unpaused.State &= uint8_t(~kConditionPaused);
  unsigned char unpausedImage[kConditionRecordSize];
  PutConditionRecord(unpaused, unpausedImage);
  for (int32_t i = 0; i < desk_.conditions.GetCount(); ++i) {
    unsigned char image[kConditionRecordSize];
    PutConditionRecord(desk_.conditions.GetData()[i], image);
    if (memcmp(image, intent.image, kConditionRecordSize) != 0) {
      ConditionOrder held = desk_.conditions.GetData()[i];
      if (sent || !(held.State & kConditionPaused)) continue;
      held.State &= uint8_t(~kConditionPaused);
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
  if (intent.tradeDate != 0 && intent.tradeDate < tradeDate) order.State |= 0x01;
  order.Stock = contract->Stock;
  return desk_.conditions.Add(order) >= 0 ? Settled::Restored : Settled::MemoryShort;
}

namespace {

bool TaskQueued(const TTradeDesk &desk, int32_t number) {
  for (int32_t t = 0; t < desk.tasks.GetCount(); ++t)
    if (TaskIntent(desk.tasks.GetData()[t]) == number) return true;
  return false;
}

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

int32_t OrderIndexByRef(const TTradeDesk &desk, const char *reference) {
  if (!reference[0]) return -1;
  for (int32_t i = 0; i < desk.orders.GetCount(); ++i)
    if (strncasecmp(desk.orders.GetData()[i].OrderRef, reference, sizeof desk.orders.GetData()[i].OrderRef) == 0)
      return i;
  return -1;
}

DWORD StartTick() {
  const DWORD now = GetTickCount();
  return now == 0 ? 1 : now;
}

}  // namespace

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
    case TTaskChange::WaitsForLink: {
      if (intent->kind == kFiringCondition) {
        HoldBackCondition(intent->number, task, true);
        return true;
      }
      // The intent stays as the call left it, marked: the lists asked
      // again after the reconnection tell whether the broker had it.
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s waits for the trading link", intent->number,
               intent->instrument);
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
  if (tellFailure && !linkDown)
    tellFailure(back ? "自动下单记录无法保存，条件单未发出，已暂停。  " : "自动下单记录无法保存，条件单未发出。  ");
}

void TFiringJournal::OnOrderReturn(const CKivoOrderField &order) {
  const char status = order.OrderStatus[1];
  if (status != '0' && status != '5') return;
  bool changed = false;
  for (FiringIntent &intent : intents_)
    if (intent.state == kIntentUnfollowed && strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0) {
      intent.state = kIntentEnded;
      changed = true;
    }
  if (changed) Save();
}

void TFiringJournal::SettleCutCalls(std::vector<std::string> &named, int32_t today) {
  for (FiringIntent &intent : intents_) {
    if (intent.kind == kFiringPending || TaskQueued(desk_, intent.number)) continue;
    const bool cut = intent.state == kIntentSending || (intent.state == kIntentOpen && !intent.marked);
    if (!cut) continue;
    const int32_t index = intent.state == kIntentSending ? CutCallsOrder(desk_, intent, named, today)
                                                         : EarlierMakesOrder(desk_, intent, named, today);
    char text[160];
    if (index < 0 && OtherDay(intent, today)) {
      intent.state = kIntentOpen;
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short on trading day %d, not in this day's orders",
               intent.number, intent.instrument, CallDay(intent));
    } else if (index >= 0) {
      const std::string reference = ReferenceOf(desk_.orders.GetData()[index]);
      intent.state = kIntentSent;
      CopyText(intent.reference, sizeof intent.reference, reference.c_str());
      named.push_back(reference);
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, the broker has it as %s", intent.number,
               intent.instrument, reference.c_str());
    } else {
      intent.state = kIntentOpen;
      snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short, the broker never had it",
               intent.number, intent.instrument);
    }
    intent.marked = true;
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
}

void TFiringJournal::Reconcile(int32_t tradeDate) {
  EnsureLoaded();
  resume_.clear();
  toAsk_.clear();
  reconcileDate_ = tradeDate;
  std::vector<int32_t> undecided;
  undecided.swap(undecided_);
  if (intents_.empty()) return;
  // A stop of an earlier day whose close order may have reached the
  // broker: today's order list does not show that order, and it may have
  // filled while the program did not hear it.
  std::vector<int32_t> mayHaveFilled;
  for (const FiringIntent &intent : intents_)
    if (intent.kind == kFiringStop && !Today(intent, tradeDate) && !TaskQueued(desk_, intent.number) &&
        (intent.state == kIntentSent || intent.state == kIntentCancelling || intent.state == kIntentUnfollowed ||
         intent.state == kIntentSending || (intent.state == kIntentOpen && !intent.marked)))
      mayHaveFilled.push_back(intent.number);
  // Every order an intent names, ended or not, is that intent's alone; a
  // second intent naming it comes from a damaged file and follows nothing.
  std::vector<std::string> named;
  std::vector<int32_t> damaged;
  for (const FiringIntent &intent : intents_) {
    if (!NamesOrder(intent)) continue;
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
  Claim(named);
  std::vector<FiringIntent> waiting;  // their task is still queued: not decided yet
  bool conditionsChanged = false;
  for (const FiringIntent &intent : intents_) {
    // Open-trigger sends are settled when the order list ends; a queued
    // task's intent follows its task.
    if (intent.kind == kFiringPending || TaskQueued(desk_, intent.number)) {
      waiting.push_back(intent);
      continue;
    }
    const bool duplicate = std::find(damaged.begin(), damaged.end(), intent.number) != damaged.end();
    // A stop whose close order is still to go or to be followed: its entry
    // stays consumed and its task comes back at the login's end.
    if (!duplicate && LiveStop(intent, tradeDate) && HeldPosition(desk_, intent)) {
      Settle(intent, true, tradeDate);
      waiting.push_back(intent);
      resume_.push_back(intent.number);
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s to resume", intent.number, intent.instrument);
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    // A stop's order no longer followed today: kept while it rests.
    if (!duplicate && intent.state == kIntentUnfollowed && Today(intent, tradeDate)) {
      const int32_t index = OrderIndexByRef(desk_, intent.reference);
      const char status = index >= 0 ? desk_.orders.GetData()[index].OrderStatus[1] : '0';
      if (status != '0' && status != '5') {
        waiting.push_back(intent);
        continue;
      }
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
      const bool asked = std::find(undecided.begin(), undecided.end(), intent.number) != undecided.end();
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
    if (dayEnded && (settled == Settled::Restored || settled == Settled::StillHeld))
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
    OrderScript task = StopTask(*intent);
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
      } else if (status != '0' && status != '5') {
        // Still open and not chased (a fixed price, or no time-out): no
        // task follows it, as none did before the crash. It may rest until
        // the day ends it: its fill ends the stop, the day's end arms it
        // again.
        intent->state = kIntentUnfollowed;
        CopyText(intent->reference, sizeof intent->reference, order.OrderRef);
        said = "resting, not chased";
      } else {
        said = status == '0' ? "ended, filled" : "ended";
      }
    } else if (intent->state != kIntentOpen) {
      said = "ended, order unknown";
    }
    const bool resting = intent->state == kIntentUnfollowed;
    const bool resumed = !resting && strncmp(said, "ended", 5) != 0;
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
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s %s", number, intent->instrument, said);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  for (int32_t number : ended)
    if (FiringIntent *intent = Find(number)) intent->state = kIntentEnded;
  Save();
  return queued;
}

bool ReadDayTrades(const char *path, std::vector<TDayTrade> &trades) {
  trades.clear();
  if (!path || !*path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
  const int32_t file = FileOpen(path, "rb");
  if (file <= 0) return false;
  std::string text;
  char buffer[4096];
  int32_t got;
  while ((got = FileRead(file, buffer, 1, sizeof buffer)) > 0) text.append(buffer, size_t(got));
  FileClose(file);
  if (text.find("查询时段内无成交") != std::string::npos) return true;
  // The head, then a line per trade: date, time, contract, side, offset,
  // price, volume, fee, hedge, trade number, blank-separated.
  const size_t head = text.find("成交号");
  if (head == std::string::npos) return false;
  size_t at = text.find('\n', head);
  while (at != std::string::npos && at < text.size()) {
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\r' || line[i] == '\t')) ++i;
      const size_t from = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\r' && line[i] != '\t') ++i;
      if (i > from) words.push_back(line.substr(from, i - from));
    }
    if (words.empty()) continue;
    // A line that is not a trade makes the whole answer unknown.
    if (words.size() < 7) return false;
    TDayTrade trade;
    trade.instrument = words[2];
    const std::string &side = words[3], &offset = words[4];
    if (side.rfind("买", 0) == 0)
      trade.direction = '0';
    else if (side.rfind("卖", 0) == 0)
      trade.direction = '1';
    else
      return false;
    trade.opens = offset.rfind("开", 0) == 0;
    trade.volume = int32_t(strtol(words[6].c_str(), nullptr, 10));
    trades.push_back(trade);
  }
  return true;
}

std::vector<int32_t> TFiringJournal::DaysToAsk() const {
  std::vector<int32_t> days;
  for (const FiringIntent &intent : intents_)
    if (std::find(toAsk_.begin(), toAsk_.end(), intent.number) != toAsk_.end() &&
        std::find(days.begin(), days.end(), intent.tradeDate) == days.end())
      days.push_back(intent.tradeDate);
  return days;
}

std::vector<int32_t> TFiringJournal::Undecided() const {
  std::vector<int32_t> numbers = undecided_;
  numbers.insert(numbers.end(), toAsk_.begin(), toAsk_.end());
  return numbers;
}

void TFiringJournal::ArmAgain(int32_t number, const char *why) {
  const FiringIntent *intent = Find(number);
  if (!intent) return;
  // The volume its close order was to close, cut to what the position
  // still holds.
  FiringIntent settling = *intent;
  if (intent->orderVolume > 0 && intent->orderVolume < intent->volume) settling.volume = intent->orderVolume;
  const Settled settled = Settle(settling, false, reconcileDate_);
  char text[200];
  if (settled == Settled::MemoryShort) {
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s kept, memory short", number, intent->instrument);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    undecided_.push_back(number);
    return;
  }
  if (settled == Settled::Restored || settled == Settled::StillHeld)
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s armed again: %s", number, intent->instrument, why);
  else
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s dropped, %s", number, intent->instrument,
             settled == Settled::Expired ? "expired" : "no position");
  WriteTradeLog(desk_, TLOG_TEXT, text);
  for (size_t i = 0; i < intents_.size(); ++i)
    if (intents_[i].number == number) {
      intents_.erase(intents_.begin() + ptrdiff_t(i));
      break;
    }
}

void TFiringJournal::LearnFates(int32_t day, const std::vector<TDayTrade> *trades) {
  std::vector<int32_t> asking;
  for (int32_t number : toAsk_) {
    const FiringIntent *intent = Find(number);
    if (intent && intent->tradeDate == day) asking.push_back(number);
  }
  if (asking.empty()) return;
  for (int32_t number : asking) toAsk_.erase(std::find(toAsk_.begin(), toAsk_.end(), number));
  for (int32_t number : asking) {
    const FiringIntent &intent = *Find(number);
    // The broker's trades name no order: every closing trade of the
    // contract and side that day may be the close's.
    int32_t closed = 0;
    if (trades)
      for (const TDayTrade &trade : *trades)
        if (!trade.opens && trade.direction == intent.direction &&
            strncasecmp(trade.instrument.c_str(), intent.instrument, sizeof intent.instrument) == 0)
          closed += std::max<int32_t>(trade.volume, 1);
    char why[120];
    if (trades && closed == 0) {
      snprintf(why, sizeof why, "the broker has no fill of its close on %d", day);
      ArmAgain(number, why);
      continue;
    }
    char text[200];
    if (trades)
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: %d lots closed on %d may be its close: the trader decides",
               number, intent.instrument, closed, day);
    else
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: the broker did not say whether its close filled on %d: the trader decides",
               number, intent.instrument, day);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    undecided_.push_back(number);
  }
  Save();
}

void TFiringJournal::ArmUndecided() {
  std::vector<int32_t> numbers = Undecided();
  if (numbers.empty()) return;
  undecided_.clear();
  toAsk_.clear();
  for (int32_t number : numbers) ArmAgain(number, "the trader kept it");
  Save();
}

bool TFiringJournal::DropUndecided(int32_t number) {
  const auto held = [number](std::vector<int32_t> &list) {
    const auto at = std::find(list.begin(), list.end(), number);
    if (at == list.end()) return false;
    list.erase(at);
    return true;
  };
  if (!held(undecided_) && !held(toAsk_)) return false;
  if (const FiringIntent *intent = Find(number)) {
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s dropped by the trader", number, intent->instrument);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  Forget(number);
  return true;
}
