// The day's fates of stops fired on an earlier day whose close may have
// filled unheard: the broker's trades of that day, and the trader's word
// on the check list.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/efile.h"
#include "platform/fileapi.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/firingjournalshared.h"
#include "trading/stopengine.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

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

std::vector<int32_t> TFiringJournal::DaysToAsk(bool damagedToo) const {
  std::vector<int32_t> days;
  for (const FiringIntent &intent : intents_)
    if (std::find(toAsk_.begin(), toAsk_.end(), intent.number) != toAsk_.end() &&
        std::find(days.begin(), days.end(), intent.tradeDate) == days.end())
      days.push_back(intent.tradeDate);
  for (size_t i = 0; damagedToo && i < damaged_.size(); ++i) {
    const int32_t day = DamagedStopDay(damaged_[i]);
    if (day != 0 && DamagedCloseMayHaveFilled(i) &&
        std::none_of(damagedFates_.begin(), damagedFates_.end(),
                     [&](const auto &fate) { return fate.first == damaged_[i].number; }) &&
        std::find(days.begin(), days.end(), day) == days.end())
      days.push_back(day);
  }
  return days;
}

int32_t TFiringJournal::DamagedClosedOnItsDay(size_t index) const {
  if (index >= damaged_.size()) return -1;
  for (const auto &[number, closed] : damagedFates_)
    if (number == damaged_[index].number) return closed;
  return -1;
}

std::vector<int32_t> TFiringJournal::Undecided() const {
  std::vector<int32_t> numbers = undecided_;
  numbers.insert(numbers.end(), toAsk_.begin(), toAsk_.end());
  return numbers;
}

int32_t TFiringJournal::UndecidedVolume(const FiringIntent &intent) const {
  const int32_t closing =
      intent.orderVolume > 0 && intent.orderVolume < intent.volume ? intent.orderVolume : intent.volume;
  if (!NamesOrder(intent)) {
    // A cut call's: the order the rule took for it among those heard.
    const auto cut = cutCallsHeard_.find(intent.number);
    return cut == cutCallsHeard_.end() || cut->second.mark != intent.sendMark
               ? closing
               : std::max<int32_t>(closing - cut->second.traded, 0);
  }
  const auto heard = heardTraded_.find({intent.tradeDate, intent.reference});
  return heard == heardTraded_.end() ? closing : std::max<int32_t>(closing - heard->second, 0);
}

void TFiringJournal::NoteHeardTraded(const CKivoOrderField &order, int32_t today, bool keep) {
  if (today == 0 || order.OrderStatus[1] == 'p') return;
  // Only an order of today's list is the one a record of today names: the
  // numbers start again with every trading day.
  if (order.VolumeTraded > 0)
    for (const FiringIntent &intent : intents_)
      if (intent.kind == kFiringStop && intent.tradeDate == today && NamesOrder(intent) &&
          strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0) {
        int32_t &traded = heardTraded_[{today, intent.reference}];
        traded = std::max(traded, order.VolumeTraded);
      }
  if (order.OffsetFlag == '0') return;
  const std::string reference = ReferenceOf(order);
  int32_t owner = desk_.AnsweredCallIntent(reference.c_str());
  for (const FiringIntent &intent : intents_)
    if (intent.tradeDate == today && NamesOrder(intent) &&
        strncasecmp(intent.reference, order.OrderRef, sizeof order.OrderRef) == 0)
      owner = intent.number;
  const int32_t bound = HeardBound();
  const auto known = heardCloses_.find({today, reference});
  // A close of a known owner is noted once it trades; one of no known
  // owner as soon as it is heard, with the bound it was heard under.
  if (known == heardCloses_.end() && (owner < 0 ? bound == 0 : order.VolumeTraded <= 0)) return;
  THeardClose &heard = heardCloses_[{today, reference}];
  const THeardClose was = heard;
  heard.code.assign(order.InstrumentID, strnlen(order.InstrumentID, sizeof order.InstrumentID));
  heard.direction = order.Direction;
  // A later hearing that cannot tell the owner leaves the one known.
  if (owner >= 0 || known == heardCloses_.end()) heard.intent = owner;
  heard.traded = std::max(heard.traded, std::max<int32_t>(order.VolumeTraded, 0));
  if (bound != 0 && (heard.before == 0 || bound < heard.before)) heard.before = bound;
  if (keep && (was.traded != heard.traded || was.intent != heard.intent || was.direction != heard.direction ||
               was.code != heard.code || was.before != heard.before))
    KeepHeardCloses();
}

int32_t TFiringJournal::HeardBound() const {
  if (!firedNumbersRead_ || loadedPath_ != Path()) return 0;
  int32_t bound = std::max<int32_t>(next_, 1);
  for (const std::vector<FiringIntent> *records : {&intents_, &damaged_, &late_})
    for (const FiringIntent &record : *records)
      if (record.number >= bound) bound = record.number == INT32_MAX ? INT32_MAX : record.number + 1;
  for (const TFiredStop &fired : desk_.firedStops)
    if (fired.number >= bound) bound = fired.number == INT32_MAX ? INT32_MAX : fired.number + 1;
  return bound;
}

int32_t TFiringJournal::WrittenNumber(const FiringIntent &record) {
  if (record.torn || record.renumbered) return record.firedNumber;
  return record.number;
}

bool TFiringJournal::HeardBeforeRecord(const char *reference, const FiringIntent &record) const {
  const int32_t number = WrittenNumber(record);
  if (number <= 0 || reconcileDate_ == 0) return false;
  const auto heard = heardCloses_.find({reconcileDate_, reference});
  return heard != heardCloses_.end() && heard->second.intent < 0 && heard->second.before > 0 &&
         heard->second.before <= number;
}

namespace {

// "heardcloses.dat": the magic, then for each close heard a record of the
// trading day, the order reference (NUL-padded to 16), the contract
// (NUL-padded to 8), the direction and three zero bytes, the intent whose
// close it is (0: the trader's, -1: not known), the lots heard traded and
// the bound of the records written after it was first heard (0: not
// known); then the CRC-32 of those 44 bytes. Numbers little-endian. The
// first make's file has no bound (40 bytes a record).
const char kHeardMagic[8] = {'K', 'V', 'H', 'C', '0', '2', 0, 0};
const char kHeardMagicFirst[8] = {'K', 'V', 'H', 'C', '0', '1', 0, 0};
constexpr size_t kHeardBytes = 44;
constexpr size_t kHeardStride = kHeardBytes + 4;

void PutHeard32(unsigned char *out, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint32_t GetHeard32(const unsigned char *in) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t(in[i]) << (8 * i);
  return value;
}
uint32_t HeardChecksum(const unsigned char *record, size_t bytes = kHeardBytes) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), record, uInt(bytes)));
}

}  // namespace

void TFiringJournal::KeepHeardCloses() {
  // Not while a firing is recorded: its send waits for no more than its
  // own record. The journal's next write keeps them. Unflushed: what a
  // crash of the program must not lose, a power cut may (a close heard
  // then is one that may have been the record's, as before it was kept),
  // and a send never waits for the disk here.
  if (heardPath_.empty() || recording_) return;
  // Only the closes of the days, contracts and sides a stop of the journal
  // fired on: no other record asks what closed on a day.
  const auto kept = [this](int32_t day, const THeardClose &heard) {
    for (const std::vector<FiringIntent> *records : {&intents_, &damaged_})
      for (const FiringIntent &record : *records)
        if (record.kind == kFiringStop && heard.direction == (record.posDirection == '2' ? '1' : '0') &&
            strncasecmp(heard.code.c_str(), record.code, sizeof record.code) == 0 &&
            (day == record.tradeDate || (record.stamped && day == record.markDay) || day == DamagedStopDay(record)))
          return true;
    return false;
  };
  std::string bytes;
  for (const auto &[key, heard] : heardCloses_) {
    // One of no known owner heard before a record is kept untraded too:
    // what it trades after a crash is still not that record's close.
    if ((heard.traded <= 0 && (heard.intent >= 0 || heard.before <= 0)) || !kept(key.day, heard)) continue;
    if (bytes.empty()) bytes.assign(kHeardMagic, sizeof kHeardMagic);
    unsigned char record[kHeardStride] = {};
    PutHeard32(record, uint32_t(key.day));
    memcpy(record + 4, key.number.data(), std::min<size_t>(key.number.size(), 15));
    memcpy(record + 20, heard.code.data(), std::min<size_t>(heard.code.size(), 7));
    record[28] = static_cast<unsigned char>(heard.direction);
    PutHeard32(record + 32, uint32_t(heard.intent));
    PutHeard32(record + 36, uint32_t(heard.traded));
    PutHeard32(record + 40, uint32_t(heard.before));
    PutHeard32(record + kHeardBytes, HeardChecksum(record));
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  if (heardKnown_ && bytes == heardWritten_) return;
  const bool written = bytes.empty() ? DeleteFileA(heardPath_.c_str()) ||
                                           GetFileAttributesA(heardPath_.c_str()) == INVALID_FILE_ATTRIBUTES
                                     : ReplaceFileBytes(heardPath_, bytes.data(), bytes.size(), false);
  if (written) {
    heardWritten_ = bytes;
    heardKnown_ = true;
    return;
  }
  WriteTradeLog(desk_, TLOG_TEXT, "1|写文件失败: heardcloses.dat");
  if (heardWriteTold_) return;
  heardWriteTold_ = true;
  Tell("写文件失败，本程序听到的平仓成交记录无法保存。  ");
}

void TFiringJournal::ReadHeardCloses() {
  heardWritten_.clear();
  heardKnown_ = false;
  if (heardPath_.empty()) return;
  if (GetFileAttributesA(heardPath_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    heardKnown_ = true;
    return;
  }
  const int32_t file = FileOpen(heardPath_.c_str(), "rb");
  if (file <= 0) return;
  // No day's closes come near the bound: what lies past it is damage.
  constexpr size_t kHeardMostBytes = sizeof kHeardMagic + 65536 * kHeardStride;
  std::string text;
  char buffer[4096];
  int32_t got;
  bool over = false;
  while (!over && (got = FileRead(file, buffer, 1, sizeof buffer)) > 0) {
    text.append(buffer, size_t(got));
    over = text.size() > kHeardMostBytes;
  }
  FileClose(file);
  const bool first = text.size() >= sizeof kHeardMagic && memcmp(text.data(), kHeardMagicFirst, sizeof kHeardMagic) == 0;
  if (text.size() < sizeof kHeardMagic || (!first && memcmp(text.data(), kHeardMagic, sizeof kHeardMagic) != 0)) {
    WriteTradeLog(desk_, TLOG_TEXT, "1|heardcloses.dat: unknown file head, ignored");
    return;
  }
  if (over) text.resize(kHeardMostBytes);
  const size_t bytes = first ? 40 : kHeardBytes, stride = bytes + 4;
  // A record that does not read is one close less known to be another's:
  // what it traded stays a close the damaged record's may have been.
  size_t unreadable = over || (text.size() - sizeof kHeardMagic) % stride != 0 ? 1 : 0;
  for (size_t at = sizeof kHeardMagic; at + stride <= text.size(); at += stride) {
    const unsigned char *record = reinterpret_cast<const unsigned char *>(text.data() + at);
    const int32_t day = int32_t(GetHeard32(record));
    const int32_t intent = int32_t(GetHeard32(record + 32));
    const int32_t traded = int32_t(GetHeard32(record + 36));
    const int32_t before = first ? 0 : int32_t(GetHeard32(record + 40));
    const char direction = char(record[28]);
    if (GetHeard32(record + bytes) != HeardChecksum(record, bytes) || !ListableDay(day, 0) || intent < -1 ||
        before < 0 || traded < 0 || (traded == 0 && (intent >= 0 || before == 0)) ||
        (direction != '0' && direction != '1') || !record[4] || !record[20]) {
      ++unreadable;
      continue;
    }
    const std::string reference(reinterpret_cast<const char *>(record + 4), strnlen(reinterpret_cast<const char *>(record + 4), 15));
    THeardClose &heard = heardCloses_[{day, reference}];
    heard.code.assign(reinterpret_cast<const char *>(record + 20), strnlen(reinterpret_cast<const char *>(record + 20), 7));
    heard.direction = direction;
    heard.intent = intent;
    heard.traded = std::max(heard.traded, traded);
    heard.before = before;
  }
  heardWritten_ = text;
  // One that does not read goes at the next write, as does the first
  // make's form.
  heardKnown_ = unreadable == 0 && !first;
  if (unreadable == 0) return;
  char line[120];
  snprintf(line, sizeof line, "1|heardcloses.dat: unreadable records dropped: %zu", unreadable);
  WriteTradeLog(desk_, TLOG_TEXT, line);
}

int32_t TFiringJournal::HeardClosesOfOthers(const FiringIntent &record, int32_t day) const {
  const char closing = record.posDirection == '2' ? '1' : '0';
  // A torn record's number may be the tear's: a close heard as a firing's
  // whose record is no longer read may be its own (kept across the crash
  // under its number as written). Only the trader's, those of records read
  // sound, and, where its fired stop's file tells the number it was written
  // with, those of other numbers are surely another's.
  const auto sound = [this](int32_t number) {
    for (const std::vector<FiringIntent> *records : {&intents_, &damaged_, &late_})
      for (const FiringIntent &other : *records)
        if (other.number == number && !other.torn) return true;
    return false;
  };
  // One of no known owner is another's where it was heard before the
  // record was written (by the number it was written with).
  const int32_t written = WrittenNumber(record);
  int32_t lots = 0;
  for (const auto &[key, heard] : heardCloses_)
    if (key.day == day && heard.intent != record.number && heard.direction == closing &&
        strncasecmp(heard.code.c_str(), record.code, sizeof record.code) == 0 &&
        (heard.intent < 0 ? written > 0 && heard.before > 0 && heard.before <= written
                          : !record.torn || heard.intent == 0 || sound(heard.intent) ||
                                (record.firedNumber != 0 && heard.intent != record.firedNumber)))
      lots += heard.traded;
  return lots;
}

void TFiringJournal::ArmAgain(int32_t number, const char *why, int32_t lots) {
  const FiringIntent *intent = Find(number);
  if (!intent) return;
  // The volume its close order was to close and was not heard to fill,
  // cut to what the position still holds.
  FiringIntent settling = *intent;
  settling.volume = lots > 0 ? lots : UndecidedVolume(*intent);
  if (settling.volume <= 0) {
    Settle(*intent, true, reconcileDate_);
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s used up: its close order %s was heard to fill", number,
             intent->instrument, intent->reference);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    Forget(number);
    return;
  }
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
  // A damaged record's close of that day: every closing trade of its
  // contract and side may be it. Asked once a login, answered or not.
  for (size_t i = 0; i < damaged_.size(); ++i) {
    const FiringIntent &record = damaged_[i];
    if (DamagedStopDay(record) != day || !DamagedCloseMayHaveFilled(i) ||
        std::any_of(damagedFates_.begin(), damagedFates_.end(),
                    [&](const auto &fate) { return fate.first == record.number; }))
      continue;
    const char closing = record.posDirection == '2' ? '1' : '0';
    int32_t closed = trades ? 0 : -1;
    if (trades)
      for (const TDayTrade &trade : *trades)
        if (!trade.opens && trade.direction == closing &&
            strncasecmp(trade.instrument.c_str(), record.code, sizeof record.code) == 0)
          closed += std::max<int32_t>(trade.volume, 1);
    // What closes this process heard to be another's (the trader's own,
    // another firing's) traded that day is not what its close took.
    const int32_t others = trades ? std::min(HeardClosesOfOthers(record, day), closed) : 0;
    damagedFates_.emplace_back(record.number, closed - others);
    char text[200];
    if (closed < 0)
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s of a damaged record: the broker did not say what closed on %d",
               record.number, record.code, day);
    else
      snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s of a damaged record: %d lots closed on %d, %d of them heard as other orders'",
               record.number, record.code, closed, day, others);
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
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
    // Every closing trade of the day is what this process heard its close
    // fill: the rest of its close did not.
    const int32_t closing =
        intent.orderVolume > 0 && intent.orderVolume < intent.volume ? intent.orderVolume : intent.volume;
    if (trades && closed <= closing - UndecidedVolume(intent)) {
      snprintf(why, sizeof why, "the broker's fills of its close on %d were all heard", day);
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
  if (numbers.empty() && damaged_.empty()) return;
  undecided_.clear();
  toAsk_.clear();
  for (int32_t number : numbers) ArmAgain(number, "the trader kept it");
  ArmDamaged(nullptr);
}

void TFiringJournal::ArmDamaged(const std::vector<int32_t> *only) {
  // A damaged record's stop as the check list showed it: what its close
  // order leaves. An order that may still close lots is followed.
  std::vector<FiringIntent> kept;
  for (size_t i = 0; i < damaged_.size(); ++i) {
    const FiringIntent &record = damaged_[i];
    // One whose close may be out waits for the trader's choice, one whose
    // close call may still become an order for the lists: no stop stands
    // beside an order that may be its close.
    if (IsDoubt(record.number) || AwaitsClosedWindow(record.number) ||
        (only && std::find(only->begin(), only->end(), record.number) == only->end())) {
      kept.push_back(record);
      continue;
    }
    // Confirmed, a record past reading has been before the trader: nothing
    // it reads is armed, followed or watched for.
    if (record.unreadable) {
      char text[160];
      snprintf(text, sizeof text, "1|firing.jnl: %d record past reading, confirmed by the trader: not armed",
               record.number);
      WriteTradeLog(desk_, TLOG_TEXT, text);
      continue;
    }
    // The trader cancelled a close of its shape that this run saw resting:
    // he took its firing back, as his cancel of a whole record's close
    // ends that one. Nothing of it is armed again.
    if (const std::string taken = DamagedCloseTakenBack(record); !taken.empty()) {
      WriteTradeLog(desk_, TLOG_TEXT,
                    ("1|firing.jnl: " + std::to_string(record.number) + " stop of a damaged record ended: order " +
                     taken + " of its close's shape was cancelled while the terminal ran")
                        .c_str());
      continue;
    }
    const StopOrder stop = GetStopRecord(record.image, kStopImageSize);
    InvestorPosition_Lite *position = HeldPosition(desk_, record);
    const int32_t volume = DamagedStopVolume(i);
    const CKivoOrderField *order = DamagedStopOrder(i);
    const char *said = "no position";
    if (position && HoldsStopImage(*position, record.image)) {
      said = "its stop is in its file";
    } else if (position && volume > 0 &&
               !position->AddStop(desk_.positions, volume, stop.StopPrice, stop.Trailing, stop.ProfitPrice,
                                  stop.TrailReference, stop.ExpiryDay != 0, stop.ExpiryDay)) {
      kept.push_back(record);
      said = "kept, memory short";
    } else if (position) {
      if (volume > 0) {
        position->SortStops();
        position->TrimStops(desk_.positions);
        SaveStopOrders(desk_, position, false);
      }
      said = volume > 0                          ? "armed again: the trader kept it"
             : DamagedCloseMayHaveFilled(i)      ? "not armed: its close may have filled"
                                                 : "not armed: its close order closes it";
    }
    // No order of its close is known: the broker may still put in the
    // one its call made.
    if (position && !order && strncmp(said, "kept", 4) != 0)
      WatchDamagedCall(record, strncmp(said, "armed", 5) == 0 ? volume : 0);
    const bool open = order && order->OrderStatus[1] != '0' && order->OrderStatus[1] != '5' && order->VolumeTotal > 0;
    const bool namedElsewhere =
        order && std::any_of(intents_.begin(), intents_.end(), [order](const FiringIntent &intent) {
          return NamesOrder(intent) && strncasecmp(intent.reference, order->OrderRef, sizeof order->OrderRef) == 0;
        });
    if (position && open && !namedElsewhere && strncmp(said, "kept", 4) != 0) {
      // Followed as a close no task chases: sound again, with the volumes
      // its order gives.
      FiringIntent follows = record;
      StopOrder fired = stop;
      fired.Volume = std::max<int32_t>(fired.Volume, order->VolumeTotal);
      PutStopRecord(fired, follows.image);
      follows.volume = follows.orderVolume = order->VolumeTotal;
      follows.state = kIntentUnfollowed;
      follows.marked = true;
      if (reconcileDate_ != 0) follows.tradeDate = reconcileDate_;
      CopyText(follows.reference, sizeof follows.reference, order->OrderRef);
      intents_.push_back(follows);
    }
    char text[200];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s of a damaged record %s (%d lots)%s%.13s%s", record.number,
             record.code, said, int(volume), order ? ", its close order " : "", order ? order->OrderRef : "",
             open ? " followed" : "");
    WriteTradeLog(desk_, TLOG_TEXT, text);
  }
  damaged_ = kept;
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

namespace {

// A damaged stop record made whole for the trader's choice: what it still
// holds (the position's key, the stop as it was) with the volume that may
// have fired, today's day (the close it follows or sends is today's) and
// the close the stop engine would queue for it now: a record no make
// would call damaged, so that a later crash takes its close up again.
FiringIntent RepairedStop(const TTradeDesk &desk, const FiringIntent &record, int32_t fired, int32_t today) {
  FiringIntent intent;
  intent.number = record.number;
  intent.kind = kFiringStop;
  intent.state = record.state;
  memcpy(intent.code, record.code, sizeof intent.code);
  intent.posDirection = record.posDirection;
  intent.posHedge = record.posHedge;
  memcpy(intent.image, record.image, sizeof intent.image);
  StopOrder stop = GetStopRecord(record.image, kStopImageSize);
  if (stop.Volume < fired) {
    stop.Volume = fired;
    PutStopRecord(stop, intent.image);
  }
  intent.volume = intent.orderVolume = fired;
  intent.tradeDate = today != 0 ? today : record.tradeDate;
  memcpy(intent.instrument, record.code, sizeof intent.instrument - 1);
  intent.direction = record.posDirection == '2' ? '1' : '0';
  intent.hedge = record.posHedge;
  // The engine's first pass closes the lots other than yesterday's, today's
  // apart.
  intent.attribute = 1;
  for (int32_t i = 0; i < desk.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk.positions.GetData()[i];
    if (p.PosiDirection == record.posDirection && p.HedgeFlag == record.posHedge && p.Volume > 0 &&
        p.Attribute != 1 && strncasecmp(p.InstrumentID, record.code, sizeof p.InstrumentID) == 0) {
      intent.attribute = uint8_t(p.Attribute);
      break;
    }
  }
  intent.offset = intent.attribute == 2 ? '3' : '1';
  intent.profit = PriceIsSet(stop.StopPrice) ? 0 : 1;
  intent.priceKind = 1;
  if (const CContractInfo *contract = desk.FindContract(intent.instrument)) {
    OrderScript task;
    memset(static_cast<void *>(&task), 0, sizeof task);
    task.Direction = intent.direction;
    PriceStopTask(task, desk.options, stop, intent.profit == 0, contract->PriceTick);
    intent.priceKind = task.PriceKind;
    intent.priceValue = task.PriceValue;
    intent.timeOut = task.TimeOut;
  }
  return intent;
}

}  // namespace

std::string TFiringJournal::DamagedCloseTakenBack(const FiringIntent &record) const {
  const int32_t day = DamagedStopDay(record);
  if (record.unreadable || reconcileDate_ == 0 || (day != 0 && day != reconcileDate_)) return std::string();
  // The close the stop engine makes for its stop now is at the price its
  // call was made at.
  const FiringIntent shape = RepairedStop(desk_, record, 1, reconcileDate_);
  const int32_t most = DamagedStopMost(record);
  for (const TTakenBack &taken : takenBack_) {
    if (taken.day != reconcileDate_ || taken.direction != shape.direction || taken.volume < 1 || taken.volume > most ||
        std::fabs(taken.price - shape.priceValue) > 1e-6 ||
        strncasecmp(taken.code.c_str(), record.code, sizeof record.code) != 0)
      continue;
    const auto names = [&taken](const FiringIntent &other) {
      return NamesOrder(other) && strncasecmp(other.reference, taken.reference.c_str(), sizeof other.reference) == 0;
    };
    if (std::any_of(intents_.begin(), intents_.end(), names) || std::any_of(late_.begin(), late_.end(), names))
      continue;
    // The trader's own order, its call answered here, is known to be his:
    // his cancel of it ends nothing he set.
    if (desk_.AnsweredCallIntent(taken.reference.c_str()) == 0) continue;
    return taken.reference;
  }
  return std::string();
}

bool TFiringJournal::DamagedCloseRests(const FiringIntent &record, const std::string &reference) const {
  const int32_t at = OrderIndexByRef(desk_, reference.c_str());
  if (at < 0) return false;
  const CKivoOrderField &o = desk_.orders.GetData()[at];
  if (o.OrderStatus[1] != '1' && o.OrderStatus[1] != '3') return false;
  // A close at a price of its own is at the stop's; one that follows the
  // market is at whatever price its call met.
  const FiringIntent shape = RepairedStop(desk_, record, 1, reconcileDate_);
  return o.Direction == shape.direction && (shape.priceKind != 2 || std::fabs(o.LimitPrice - shape.priceValue) <= 1e-6);
}

FiringIntent *TFiringJournal::TakeDoubt(int32_t number) {
  for (size_t i = 0; i < doubts_.size(); ++i)
    if (doubts_[i].number == number) {
      // The orders the trader was shown and decided on are no late call's
      // to cancel unasked.
      NotTheLateCalls(doubts_[i].orders);
      const bool damaged = doubts_[i].damaged;
      const int32_t volume = doubts_[i].volume;
      doubts_.erase(doubts_.begin() + ptrdiff_t(i));
      if (!damaged) return Find(number);
      // A damaged record becomes an intent again: the trader's choice
      // names its close.
      for (size_t k = 0; k < damaged_.size(); ++k)
        if (damaged_[k].number == number) {
          // What may have fired, as its row showed it, no more than the
          // position holds: the close the trader's choice follows or sends.
          int32_t fired = volume;
          if (const InvestorPosition_Lite *position = HeldPosition(desk_, damaged_[k]))
            fired = std::min(fired, position->Volume);
          intents_.push_back(RepairedStop(desk_, damaged_[k], std::max<int32_t>(fired, 1), reconcileDate_));
          damaged_.erase(damaged_.begin() + ptrdiff_t(k));
          return &intents_.back();
        }
      return nullptr;
    }
  return nullptr;
}

bool TFiringJournal::FollowDoubt(int32_t number, const std::string &reference) {
  const auto doubt = std::find_if(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
  if (doubt == doubts_.end() || std::find(doubt->orders.begin(), doubt->orders.end(), reference) == doubt->orders.end())
    return false;
  // An order another doubt's choice took since is that record's.
  if (Named(claimed_, reference.c_str())) return false;
  const bool damaged = doubt->damaged;
  FiringIntent *intent = TakeDoubt(number);
  if (!intent) return false;
  intent->state = kIntentSent;
  CopyText(intent->reference, sizeof intent->reference, reference.c_str());
  const int32_t at = OrderIndexByRef(desk_, reference.c_str());
  // A damaged record's close is the order as the broker has it.
  if (damaged && at >= 0) intent->orderVolume = std::min(desk_.orders.GetData()[at].VolumeTotal, intent->volume);
  // A stop's close of more lots than its call closes them all the same:
  // the stop's other lots it takes are this call's from now on.
  const int32_t beyond =
      !damaged && at >= 0 && intent->kind == kFiringStop ? desk_.orders.GetData()[at].VolumeTotal - intent->orderVolume : 0;
  Claim({reference});
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short: the trader takes order %s for it",
           number, intent->instrument, reference.c_str());
  WriteTradeLog(desk_, TLOG_TEXT, text);
  // No other doubt offers it any more. A damaged record left with no order
  // of its shape is shown as any damaged record; a cut call's stays the
  // trader's to decide, by its own order or its deletion.
  for (size_t i = doubts_.size(); i-- > 0;) {
    TCutCallDoubt &other = doubts_[i];
    other.orders.erase(std::remove(other.orders.begin(), other.orders.end(), reference), other.orders.end());
    if (other.damaged && other.orders.empty()) doubts_.erase(doubts_.begin() + ptrdiff_t(i));
  }
  if (beyond > 0) {
    // (Records it spends leave the journal: the intent is found again.)
    const int32_t took = TakeBeyondCall(*intent, beyond);
    intent = Find(number);
    if (!intent) return true;
    intent->orderVolume += took;
    intent->volume += took;
  }
  SettleDoubt(*intent, true);
  return true;
}

int32_t TFiringJournal::TakeBeyondCall(const FiringIntent &taken, int32_t lots) {
  const StopOrder fired = GetStopRecord(taken.image, kStopImageSize);
  const auto sameStop = [&taken, &fired](const FiringIntent &other) {
    const StopOrder stop = GetStopRecord(other.image, kStopImageSize);
    return other.kind == kFiringStop && other.number != taken.number && other.posDirection == taken.posDirection &&
           other.posHedge == taken.posHedge && other.profit == taken.profit &&
           strncasecmp(other.code, taken.code, sizeof other.code) == 0 && stop.StopPrice == fired.StopPrice &&
           stop.Trailing == fired.Trailing && stop.ProfitPrice == fired.ProfitPrice;
  };
  int32_t left = lots;
  std::vector<int32_t> spent;
  // The firing's other calls whose close is not out: a doubt, or one the
  // lists still judge.
  for (FiringIntent &other : intents_) {
    if (left <= 0) break;
    if (!sameStop(other) || NamesOrder(other) || other.torn || TaskQueued(desk_, other.number) ||
        (other.state != kIntentSending && other.state != kIntentOpen) || other.orderVolume <= 0)
      continue;
    const int32_t off = std::min(left, other.orderVolume);
    other.orderVolume -= off;
    other.volume = std::max<int32_t>(other.volume - off, 0);
    left -= off;
    if (other.orderVolume == 0) spent.push_back(other.number);
  }
  char text[200];
  for (int32_t number : spent) {
    // Nothing left to close: it fired, and its lots are the taken order's.
    doubts_.erase(std::remove_if(doubts_.begin(), doubts_.end(),
                                 [number](const TCutCallDoubt &d) { return d.number == number && !d.damaged; }),
                  doubts_.end());
    if (FiringIntent *other = Find(number)) Settle(*other, true, reconcileDate_);
    Forget(number);
  }
  // Then what the stop armed again at its price on the position.
  if (InvestorPosition_Lite *position = left > 0 ? HeldPosition(desk_, taken) : nullptr; position && position->Stops) {
    const int32_t before = left;
    left = TakeOffStopEntries(
        *position,
        [&fired](const StopOrder &e) {
          return e.StopPrice == fired.StopPrice && e.Trailing == fired.Trailing && e.ProfitPrice == fired.ProfitPrice;
        },
        left);
    if (left < before) SaveStopOrders(desk_, position, false);
  }
  snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s: its order %s closes %d lots beyond its call, %d off the stop",
           taken.number, taken.code, taken.reference, int(lots), int(lots - left));
  WriteTradeLog(desk_, TLOG_TEXT, text);
  Save();
  return lots - left;
}

void TFiringJournal::SettleDoubt(FiringIntent &intent, bool sent) {
  const int32_t number = intent.number;
  if (intent.kind == kFiringStop && !HeldPosition(desk_, intent)) {
    // The position is gone (closed from elsewhere meanwhile): no close is
    // sent for it and no order followed or chased.
    char text[160];
    snprintf(text, sizeof text, "1|firing.jnl: %d stop %.7s dropped, no position: nothing sent", number,
             intent.instrument);
    WriteTradeLog(desk_, TLOG_TEXT, text);
    Forget(number);
    return;
  }
  if (intent.kind == kFiringStop) {
    // Followed or sent by its close task at the login's end.
    Settle(intent, true, reconcileDate_);
    resume_.push_back(number);
    Save();
    return;
  }
  const bool condition = intent.kind == kFiringCondition;
  Settle(intent, sent, reconcileDate_);
  Forget(number);
  if (condition && saveConditionOrders) saveConditionOrders();
}

bool TFiringJournal::SendOwnForDoubt(int32_t number) {
  const auto doubt = std::find_if(doubts_.begin(), doubts_.end(), [number](const TCutCallDoubt &d) { return d.number == number; });
  if (doubt == doubts_.end()) return false;
  // The orders the trader was shown and judged none of the call's.
  const std::vector<std::string> shown = doubt->orders;
  FiringIntent *intent = TakeDoubt(number);
  if (!intent) return false;
  char text[200];
  snprintf(text, sizeof text, "1|firing.jnl: %d %.7s order call cut short: the trader says the broker never had it",
           number, intent->instrument);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  // The broker may put the call's order in all the same, later than its
  // seconds: watched for by the call's mark, as a call the lists judged
  // never had.
  if (intent->state == kIntentSending) LinkLateCall(*intent, KeepLateCall(*intent, shown, true), shown);
  intent->state = kIntentOpen;
  memset(intent->reference, 0, sizeof intent->reference);
  SettleDoubt(*intent, false);
  return true;
}

bool TFiringJournal::DropDoubt(int32_t number) {
  FiringIntent *intent = TakeDoubt(number);
  if (!intent) return false;
  char text[160];
  snprintf(text, sizeof text, "1|firing.jnl: %d %.7s dropped by the trader", number, intent->instrument);
  WriteTradeLog(desk_, TLOG_TEXT, text);
  // The item fired: it stays used.
  const bool condition = intent->kind == kFiringCondition;
  Settle(*intent, true, reconcileDate_);
  Forget(number);
  if (condition && saveConditionOrders) saveConditionOrders();
  return true;
}
