// The desk's own order calls: the orders of the broker's day that a call
// of this program put in and whose answer was heard, kept in the account's
// "owncalls.dat" across the day's logins and the program's starts.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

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
// The file is written whole again once it holds twice the records of the
// calls kept, or of this many where fewer are kept; one that cannot be
// written whole takes appends up to three times as many, and no more.
constexpr size_t kOwnCallsFileLeast = 1024;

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

// The reference as calls are told apart: its first 13 characters, without
// regard to case.
std::string ReferenceKey(const std::string &reference) {
  std::string key = reference.substr(0, 13);
  for (char &c : key) c = char(tolower(static_cast<unsigned char>(c)));
  return key;
}

// The file opened to be appended to, at its end, and the records it holds;
// 0 when it is missing, foreign or torn (a part of a record written last):
// only a whole file of this make is appended to.
int32_t OpenWholeFile(const std::string &path, size_t &records) {
  int32_t file = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : FileOpen(path.c_str(), "r+b");
  char magic[sizeof kOwnCallsMagic] = {};
  const int32_t size = file > 0 ? FileSize(file) : -1;
  const bool whole = size >= int32_t(sizeof magic) &&
                     FileRead(file, magic, 1, sizeof magic) == int32_t(sizeof magic) &&
                     memcmp(magic, kOwnCallsMagic, sizeof magic) == 0 &&
                     (size_t(size) - sizeof magic) % kOwnCallStride == 0 && FileSeek(file, 0, 2) == size;
  if (!whole) {
    if (file > 0) FileClose(file);
    return 0;
  }
  records = (size_t(size) - sizeof magic) / kOwnCallStride;
  return file;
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
  answeredIndex_.clear();
  answeredDamage_.clear();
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
  // two orders of a day alike. Every call of the day is kept, however many
  // the trader made: one forgotten would read as an order not the
  // program's own.
  std::string key = ReferenceKey(call.reference);
  const auto known = answeredIndex_.find(key);
  if (known != answeredIndex_.end()) {
    answeredCalls_.erase(answeredCalls_.begin() + ptrdiff_t(known->second));
    IndexAnsweredCalls();
  }
  answeredIndex_[std::move(key)] = answeredCalls_.size();
  answeredCalls_.push_back(std::move(call));
}

void TTradeDesk::IndexAnsweredCalls() {
  answeredIndex_.clear();
  for (size_t i = 0; i < answeredCalls_.size(); ++i) answeredIndex_[ReferenceKey(answeredCalls_[i].reference)] = i;
}

const TTradeDesk::TAnsweredCall *TTradeDesk::FindAnsweredCall(const char *reference) const {
  if (!reference || !reference[0]) return nullptr;
  const auto known = answeredIndex_.find(ReferenceKey(reference));
  return known == answeredIndex_.end() ? nullptr : &answeredCalls_[known->second];
}

std::string TTradeDesk::TakeAnsweredCallsDamage() {
  std::string text;
  text.swap(answeredDamage_);
  return text;
}

void TTradeDesk::ReadAnsweredCalls() {
  answeredRecords_ = 0;
  if (!account_[0]) return;
  const int32_t file = FileOpen(AccountFile("owncalls.dat").c_str(), "rb");
  if (file <= 0) return;
  const int32_t size = FileSize(file);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  const bool read = size == 0 || (size > 0 && FileRead(file, bytes.data(), 1, int32_t(bytes.size())) == size);
  FileClose(file);
  if (!read) return;
  const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
  // The calls read are of an earlier login: of the day this one lists when
  // they are of the day it told, judged by its list when either day is not
  // told, and gone when they are of another day told.
  size_t unreadable = 0;
  bool rewrite = false;
  std::vector<TAnsweredCall> calls;
  const auto keep = [&](TAnsweredCall call) {
    if (loginDay_ != 0 && call.day != 0 && call.day != loginDay_) {
      rewrite = true;
      return;
    }
    call.ofThisDay = loginDay_ != 0 && call.day == loginDay_;
    calls.push_back(std::move(call));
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
    rewrite = rewrite || unreadable != 0;
  } else {
    // Empty (a machine that stopped before the disk took the bytes of a
    // file renamed in), or no file of any make: what it held is lost.
    unreadable = SIZE_MAX;
    rewrite = true;
  }
  // A later record of a reference stands for the earlier one.
  std::unordered_set<std::string> later;
  for (size_t i = calls.size(); i-- > 0;)
    if (!later.insert(ReferenceKey(calls[i].reference)).second) calls[i].reference.clear();
  for (TAnsweredCall &call : calls) {
    if (call.reference.empty()) continue;
    answeredUnjudged_ = answeredUnjudged_ || !call.ofThisDay;
    answeredCalls_.push_back(std::move(call));
  }
  IndexAnsweredCalls();
  rewrite = rewrite || answeredRecords_ >= 2 * std::max(answeredCalls_.size(), kOwnCallsFileLeast);
  if (unreadable) {
    // The trader is told with the stop files' damage at the next load of
    // them: an order of a call lost with it reads as not the program's.
    char text[160];
    if (unreadable == SIZE_MAX) {
      snprintf(text, sizeof text, "1|owncalls.dat: 无法读出");
      answeredDamage_ = "本程序所下委托的记录文件已损坏，无法读取，其中记录的委托已不再被认作本程序所下。";
    } else {
      snprintf(text, sizeof text, "1|owncalls.dat: %zu 处记录无法读出", unreadable);
      char told[200];
      snprintf(told, sizeof told, "本程序所下委托的记录文件已损坏，其中%zu条记录无法读取，其委托已不再被认作本程序所下。",
               unreadable);
      answeredDamage_ = told;
    }
    WriteTradeLog(*this, TLOG_TEXT, text);
    answeredDamage_ += "请核对委托列表中的未成交委托，需要时自行撤单。";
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
  // Flushed, renamed over the old one and its folder flushed: whole
  // against a crash and a power cut alike, never an empty file where the
  // old one's calls were. On a failure the old file stays as it was.
  return ReplaceFileBytes(path, bytes.data(), bytes.size());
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
  const std::string path = AccountFile("owncalls.dat");
  // A missing, foreign or torn file is written whole.
  if (answeredFile_ <= 0 && (answeredFile_ = OpenWholeFile(path, answeredRecords_)) <= 0) return WriteAnsweredCalls();
  // A file grown past twice the calls kept (records a later one stands
  // for, calls of another day) is written whole again. One that cannot be
  // (the disk full, no new file let into the folder) takes the call while
  // it holds fewer than three times that; past it the calls are the
  // session's alone until a write goes through, which writes them all.
  const size_t least = std::max(answeredCalls_.size(), kOwnCallsFileLeast);
  if (answeredRecords_ >= 2 * least) {
    if (WriteAnsweredCalls()) return true;
    answeredFile_ = OpenWholeFile(path, answeredRecords_);
    if (answeredFile_ <= 0 || answeredRecords_ >= 3 * least) {
      CloseAnsweredFile();
      return false;
    }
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
  const TAnsweredCall *known = FindAnsweredCall(call.reference.c_str());
  if (known && known->ofThisDay) return;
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
  if (answeredCalls_.size() == before) return;
  IndexAnsweredCalls();
  AnsweredCallsWritten(WriteAnsweredCalls());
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
  if (!changed) return;
  IndexAnsweredCalls();
  AnsweredCallsWritten(WriteAnsweredCalls());
}

int32_t TTradeDesk::AnsweredCallIntent(const char *reference) const {
  // A call not judged yet is taken as the desk's own until the login's
  // list judges it.
  const TAnsweredCall *known = FindAnsweredCall(reference);
  return known ? known->intent : -1;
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
  const TAnsweredCall *known = FindAnsweredCall(reference);
  if (!known || !known->ofThisDay || !known->watched || known->watchPrice < 0) return false;
  price = double(known->watchPrice) / 1000.0;
  return true;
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
