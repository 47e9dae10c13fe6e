// The desk's own order calls: the orders of the broker's day that a call
// of this program put in and whose answer was heard, kept in the account's
// "owncalls.dat" across the day's logins and the program's starts.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/efile.h"
#include "platform/fileapi.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

// "owncalls.dat": the magic, then one checksummed record for each call,
// appended as its answer is heard; a later record of a reference stands
// for the earlier one. A record: the order reference (at most 15 bytes,
// NUL-padded to 16), the firing intent its call carried, the trading day
// the login told when the call was made (0: none told), the call's
// contract (NUL-padded to 8), direction, offset, 1, 1 where the call was
// made while a watch of its intent was open (else 0), volume and price in
// thousandths (8 bytes), the price the watch's call was made at in
// thousandths (8 bytes; -1: none noted); then the CRC-32 of those 56
// bytes. All numbers little-endian.
const char kOwnCallsMagic[8] = {'K', 'V', 'O', 'C', '0', '3', 0, 0};
constexpr size_t kOwnCallBytes = 56;
constexpr size_t kOwnCallStride = kOwnCallBytes + 4;
// The make before, read as it was: the same record without the watch's
// call price.
const char kOwnCallsMagicShort[8] = {'K', 'V', 'O', 'C', '0', '2', 0, 0};
constexpr size_t kOwnCallShortBytes = 48;
// The earlier make's file, rewritten whole after each call: its magic and
// the one trading day of all its calls, then each call's reference and
// intent.
const char kOwnCallsMagicWhole[8] = {'K', 'V', 'O', 'C', '0', '1', 0, 0};
constexpr size_t kOwnCallsWholeHead = sizeof kOwnCallsMagicWhole + 4;
constexpr size_t kOwnCallWholeRecord = 20;
// Enough for a day's hand orders.
constexpr size_t kOwnCallsKept = 1024;

void PutLittle(unsigned char *out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint64_t GetLittle(const unsigned char *in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
  return value;
}

uint32_t OwnCallChecksum(const unsigned char *record, size_t bytes = kOwnCallBytes) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), record, uInt(bytes)));
}

}  // namespace

// Brings the file the calls are appended to onto the disk away from the
// GUI thread: the click that made the call is done when its answer is
// noted, and the disk takes the bytes as soon as it would have while the
// click waited.
class TOwnCallsFlush {
 public:
  ~TOwnCallsFlush() {
    {
      std::lock_guard guard(lock_);
      ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void Ask(const std::string &path) {
    {
      std::lock_guard guard(lock_);
      asked_.insert(path);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
  }
  // A file the disk refused since the last look.
  bool TakeFailure() { return failed_.exchange(false); }

 private:
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return ending_ || !asked_.empty(); });
      if (asked_.empty()) return;
      std::set<std::string> paths;
      paths.swap(asked_);
      guard.unlock();
      // A file gone meanwhile (another day's login deleted it) is nothing
      // to flush.
      for (const std::string &path : paths)
        if (!FlushFileToDisk(path) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) failed_ = true;
      guard.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::set<std::string> asked_;
  bool ending_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

void TTradeDesk::ForgetAnsweredCalls() {
  answeredCalls_.clear();
  answeredUnjudged_ = false;
  CloseAnsweredFile();
  ReadAnsweredCalls();
}

void TTradeDesk::CloseAnsweredFile() {
  FileClose(answeredFile_);
  answeredFile_ = 0;
}

bool TTradeDesk::ListedAsCalled(const TAnsweredCall &call) const {
  for (int32_t i = 0; i < orders.GetCount(); ++i) {
    const CKivoOrderField &o = orders.GetData()[i];
    if (strncasecmp(o.OrderRef, call.reference.c_str(), 13) != 0) continue;
    // The earlier make kept no shape: its reference listed is all there is.
    return !call.shaped || (strncasecmp(o.InstrumentID, call.code, sizeof o.InstrumentID) == 0 &&
                            o.Direction == call.direction && (o.OffsetFlag == '0') == (call.offset == '0') &&
                            o.VolumeTotal == call.volume && PriceThousandths(o.LimitPrice) == call.price);
  }
  return false;
}

void TTradeDesk::KeepAnsweredCall(TAnsweredCall call) {
  // The same reference again is the newer call's: the broker numbers no
  // two orders of a day alike.
  for (size_t i = 0; i < answeredCalls_.size(); ++i)
    if (strncasecmp(answeredCalls_[i].reference.c_str(), call.reference.c_str(), 13) == 0) {
      answeredCalls_.erase(answeredCalls_.begin() + ptrdiff_t(i));
      break;
    }
  if (answeredCalls_.size() >= kOwnCallsKept) answeredCalls_.erase(answeredCalls_.begin());
  answeredCalls_.push_back(std::move(call));
}

void TTradeDesk::ReadAnsweredCalls() {
  answeredRecords_ = 0;
  if (!account_[0]) return;
  const int32_t file = FileOpen(AccountFile("owncalls.dat").c_str(), "rb");
  if (file <= 0) return;
  const int32_t size = FileSize(file);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  const bool read = !bytes.empty() && FileRead(file, bytes.data(), 1, int32_t(bytes.size())) == size;
  FileClose(file);
  if (!read) return;
  const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
  // The calls read are of an earlier login: of the day this one lists when
  // they are of the day it told, judged by its list when either day is not
  // told, and gone when they are of another day told.
  size_t unreadable = 0;
  bool rewrite = false;
  const auto keep = [&](TAnsweredCall call) {
    if (loginDay_ != 0 && call.day != 0 && call.day != loginDay_) {
      rewrite = true;
      return;
    }
    call.ofThisDay = loginDay_ != 0 && call.day == loginDay_;
    answeredUnjudged_ = answeredUnjudged_ || !call.ofThisDay;
    KeepAnsweredCall(std::move(call));
  };
  if (bytes.size() >= kOwnCallsWholeHead && memcmp(in, kOwnCallsMagicWhole, sizeof kOwnCallsMagicWhole) == 0) {
    // The earlier make's file: read as it was, written again in this one's
    // make before a call is appended.
    const int32_t day = int32_t(GetLittle(in + sizeof kOwnCallsMagicWhole, 4));
    for (size_t at = kOwnCallsWholeHead; at + kOwnCallWholeRecord <= bytes.size(); at += kOwnCallWholeRecord) {
      const char *reference = reinterpret_cast<const char *>(in + at);
      if (!reference[0]) continue;
      TAnsweredCall call;
      call.reference.assign(reference, strnlen(reference, 15));
      call.intent = int32_t(GetLittle(in + at + 16, 4));
      call.day = day;
      keep(std::move(call));
    }
    rewrite = true;
  } else if (bytes.size() >= sizeof kOwnCallsMagic && (memcmp(in, kOwnCallsMagic, sizeof kOwnCallsMagic) == 0 ||
                                                       memcmp(in, kOwnCallsMagicShort, sizeof kOwnCallsMagic) == 0)) {
    const bool noted = memcmp(in, kOwnCallsMagic, sizeof kOwnCallsMagic) == 0;
    const size_t recordBytes = noted ? kOwnCallBytes : kOwnCallShortBytes;
    size_t at = sizeof kOwnCallsMagic;
    for (; at + recordBytes + 4 <= bytes.size(); at += recordBytes + 4) {
      const unsigned char *record = in + at;
      if (uint32_t(GetLittle(record + recordBytes, 4)) != OwnCallChecksum(record, recordBytes) || !record[0]) {
        ++unreadable;
        continue;
      }
      TAnsweredCall call;
      call.reference.assign(reinterpret_cast<const char *>(record), strnlen(reinterpret_cast<const char *>(record), 15));
      call.intent = int32_t(GetLittle(record + 16, 4));
      call.day = int32_t(GetLittle(record + 20, 4));
      memcpy(call.code, record + 24, 7);
      call.direction = char(record[32]);
      call.offset = char(record[33]);
      call.shaped = record[34] == 1;
      call.watched = record[35] == 1;
      call.volume = int32_t(GetLittle(record + 36, 4));
      call.price = int64_t(GetLittle(record + 40, 8));
      if (noted) call.watchPrice = std::max<int64_t>(-1, int64_t(GetLittle(record + 48, 8)));
      keep(std::move(call));
      ++answeredRecords_;
    }
    // A tail a crash cut short (or bytes past reading) is not appended
    // after: the file is written whole first.
    if (at != bytes.size()) ++unreadable;
    rewrite = rewrite || unreadable != 0 || answeredRecords_ > kOwnCallsKept;
  } else {
    ++unreadable;
    rewrite = true;
  }
  if (unreadable) {
    char text[96];
    snprintf(text, sizeof text, "1|owncalls.dat: %zu 处记录无法读出", unreadable);
    WriteTradeLog(*this, TLOG_TEXT, text);
  }
  if (rewrite) AnsweredCallsWritten(WriteAnsweredCalls());
}

bool TTradeDesk::WriteAnsweredCalls() {
  CloseAnsweredFile();
  answeredRecords_ = 0;
  if (!account_[0]) return true;
  const std::string path = AccountFile("owncalls.dat");
  if (answeredCalls_.empty()) {
    DeleteFileA(path.c_str());
    return true;
  }
  std::string bytes(kOwnCallsMagic, sizeof kOwnCallsMagic);
  for (const TAnsweredCall &call : answeredCalls_) {
    unsigned char record[kOwnCallStride];
    PutAnsweredRecord(call, record);
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  // Renamed over the old one, whole against a crash; the disk takes it
  // away from the GUI thread.
  if (!ReplaceFileBytes(path, bytes.data(), bytes.size(), false)) return false;
  answeredRecords_ = answeredCalls_.size();
  if (!answeredFlush_) answeredFlush_ = std::make_shared<TOwnCallsFlush>();
  answeredFlush_->Ask(path);
  return true;
}

void TTradeDesk::PutAnsweredRecord(const TAnsweredCall &call, unsigned char *out) {
  memset(out, 0, kOwnCallStride);
  memcpy(out, call.reference.data(), std::min<size_t>(call.reference.size(), 15));
  PutLittle(out + 16, uint32_t(call.intent), 4);
  PutLittle(out + 20, uint32_t(call.day), 4);
  memcpy(out + 24, call.code, strnlen(call.code, 7));
  out[32] = static_cast<unsigned char>(call.direction);
  out[33] = static_cast<unsigned char>(call.offset);
  out[34] = call.shaped ? 1 : 0;
  out[35] = call.watched ? 1 : 0;
  PutLittle(out + 36, uint32_t(call.volume), 4);
  PutLittle(out + 40, uint64_t(call.price), 8);
  PutLittle(out + 48, uint64_t(call.watched ? call.watchPrice : -1), 8);
  PutLittle(out + kOwnCallBytes, OwnCallChecksum(out), 4);
}

bool TTradeDesk::AppendAnsweredCall(const TAnsweredCall &call) {
  if (!account_[0]) return true;
  // A file grown past twice the calls kept is written whole again.
  if (answeredRecords_ >= 2 * kOwnCallsKept) return WriteAnsweredCalls();
  const std::string path = AccountFile("owncalls.dat");
  if (answeredFile_ <= 0) {
    // Only onto a whole file of this make: a missing, foreign or torn one
    // is written whole.
    answeredFile_ = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : FileOpen(path.c_str(), "r+b");
    char magic[sizeof kOwnCallsMagic] = {};
    const int32_t size = answeredFile_ > 0 ? FileSize(answeredFile_) : -1;
    const bool whole = size >= int32_t(sizeof magic) &&
                       FileRead(answeredFile_, magic, 1, sizeof magic) == int32_t(sizeof magic) &&
                       memcmp(magic, kOwnCallsMagic, sizeof magic) == 0 &&
                       (size_t(size) - sizeof magic) % kOwnCallStride == 0 && FileSeek(answeredFile_, 0, 2) == size;
    if (!whole) return WriteAnsweredCalls();
  }
  unsigned char record[kOwnCallStride];
  PutAnsweredRecord(call, record);
  if (FileWrite(answeredFile_, record, 1, int32_t(sizeof record)) != int32_t(sizeof record)) {
    // A part written stays the file's tail: the next call writes it whole.
    CloseAnsweredFile();
    return false;
  }
  ++answeredRecords_;
  if (!answeredFlush_) answeredFlush_ = std::make_shared<TOwnCallsFlush>();
  answeredFlush_->Ask(path);
  return true;
}

void TTradeDesk::AnsweredCallsWritten(bool written) {
  if (answeredFlush_ && answeredFlush_->TakeFailure()) written = false;
  if (written) {
    answeredWriteTold_ = false;
    return;
  }
  WriteTradeLog(*this, TLOG_TEXT, "1|写文件失败: owncalls.dat");
  // Told once, as the journal tells its own failures, until a write goes
  // through again: not once for every call that meets it.
  if (answeredWriteTold_ || !journal) return;
  answeredWriteTold_ = true;
  journal->Tell("写文件失败，本程序所下委托的记录无法保存。  ");
}

void TTradeDesk::NoteAnsweredCall(const char *reference, const char *code, char direction, char offset,
                                  int32_t volume, double price, int32_t intent) {
  if (!reference || !reference[0]) return;
  TAnsweredCall call;
  call.reference.assign(reference, strnlen(reference, 15));
  for (const TAnsweredCall &known : answeredCalls_)
    if (known.ofThisDay && strncasecmp(known.reference.c_str(), call.reference.c_str(), 13) == 0) return;
  call.intent = intent;
  call.day = loginDay_;
  if (code) memcpy(call.code, code, strnlen(code, 7));
  call.direction = direction;
  call.offset = offset;
  call.shaped = true;
  double watchPrice = -1;
  call.watched = intent > 0 && journal && journal->Watches(intent, &watchPrice);
  if (call.watched && watchPrice >= 0) call.watchPrice = PriceThousandths(watchPrice);
  call.volume = volume;
  call.price = PriceThousandths(price);
  KeepAnsweredCall(call);
  AnsweredCallsWritten(AppendAnsweredCall(call));
}

void TTradeDesk::NewLogin(int32_t tradeDate) {
  closeCalls_.clear();
  loginDay_ = tradeDate;
  loginListsAsked_ = orderListsAsked;
  // The calls of another day told go; those of the day told are of the
  // orders this login lists. A day not told (the plug-in reads 0) is not
  // known to be another, nor to be the same: the calls it cannot compare
  // are judged by the login's first whole order list.
  const size_t before = answeredCalls_.size();
  answeredCalls_.erase(std::remove_if(answeredCalls_.begin(), answeredCalls_.end(),
                                      [tradeDate](const TAnsweredCall &call) {
                                        return tradeDate != 0 && call.day != 0 && call.day != tradeDate;
                                      }),
                       answeredCalls_.end());
  answeredUnjudged_ = false;
  for (TAnsweredCall &call : answeredCalls_) {
    call.ofThisDay = tradeDate != 0 && call.day == tradeDate;
    answeredUnjudged_ = answeredUnjudged_ || !call.ofThisDay;
  }
  if (answeredCalls_.size() != before) AnsweredCallsWritten(WriteAnsweredCalls());
}

void TTradeDesk::OrderListHeld(bool whole) {
  // The list holds the orders of the login's day (the broker numbers them
  // again from the start each day): an answered call of a day it cannot
  // tell is that day's when its order is in it as it was called, and of
  // another day when it is not. Only the first whole list asked after the
  // login judges them: an order put in since may share a number with a
  // call of another day.
  if (!answeredUnjudged_ || !whole || orderListHeld <= loginListsAsked_) return;
  answeredUnjudged_ = false;
  bool changed = false;
  for (size_t i = answeredCalls_.size(); i-- > 0;) {
    TAnsweredCall &call = answeredCalls_[i];
    if (call.ofThisDay) continue;
    if (!ListedAsCalled(call)) {
      answeredCalls_.erase(answeredCalls_.begin() + ptrdiff_t(i));
      changed = true;
      continue;
    }
    call.ofThisDay = true;
    if (loginDay_ != 0 && call.day != loginDay_) {
      call.day = loginDay_;
      changed = true;
    }
  }
  if (changed) AnsweredCallsWritten(WriteAnsweredCalls());
}

int32_t TTradeDesk::AnsweredCallIntent(const char *reference) const {
  if (!reference || !reference[0]) return -1;
  // A call not judged yet is taken as the desk's own until the login's
  // list judges it.
  for (const TAnsweredCall &known : answeredCalls_)
    if (strncasecmp(known.reference.c_str(), reference, 13) == 0) return known.intent;
  return -1;
}

bool TTradeDesk::CalledForIntent(int32_t intent) const {
  return intent > 0 && std::any_of(answeredCalls_.begin(), answeredCalls_.end(),
                                   [intent](const TAnsweredCall &known) { return known.intent == intent; });
}

std::vector<std::pair<std::string, int32_t>> TTradeDesk::WatchedCalls() const {
  std::vector<std::pair<std::string, int32_t>> calls;
  for (const TAnsweredCall &known : answeredCalls_)
    if (known.watched && known.ofThisDay && known.intent > 0) calls.emplace_back(known.reference, known.intent);
  return calls;
}

bool TTradeDesk::WatchedCallPrice(const char *reference, double &price) const {
  if (!reference || !reference[0]) return false;
  for (const TAnsweredCall &known : answeredCalls_)
    if (known.ofThisDay && known.watched && known.watchPrice >= 0 &&
        strncasecmp(known.reference.c_str(), reference, 13) == 0) {
      price = double(known.watchPrice) / 1000.0;
      return true;
    }
  return false;
}

void TTradeDesk::EndWatchedCalls(int32_t intent) {
  // A later record of a reference stands for the earlier one.
  bool written = true, changed = false;
  for (TAnsweredCall &known : answeredCalls_) {
    if (!known.watched || known.intent != intent) continue;
    known.watched = false;
    changed = true;
    written = AppendAnsweredCall(known) && written;
  }
  if (changed) AnsweredCallsWritten(written);
}

bool TTradeDesk::AnsweredCall(const char *reference, int32_t notOfIntent) const {
  const int32_t intent = AnsweredCallIntent(reference);
  return intent >= 0 && (notOfIntent == 0 || intent != notOfIntent);
}
