/*
 * Keeps a list of price alarms, tests incoming quotes against it and plays the sounds of those
 * that fire. A quote first passes a small hash table of watched instruments; an armed item whose
 * threshold is met records its conditions, queues its sound and has the windows and the
 * subscription refreshed. The sound thread takes entries from three queues, and the slots and
 * queues it shares with the quote side change under one lock. The constructor loads the list
 * before it starts the thread; the destructor ends the thread before it saves and frees anything.
 */
#include "shell/alarm.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/handles.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "shell/alarmdlg.h"
#include "shell/framecore.h"

TAlarm *AlarmEngine = nullptr;

namespace {

constexpr char kMagic04[] = "KVAS04";
constexpr char kMagic03[] = "KVAS03";
// Stands in a sound slot in place of a file path; RunSounds compares all four bytes, the
// terminator included, so a path that merely begins with these letters is still played as a file.
constexpr char kBeep[4] = {'B', 'E', 'P', 0};
constexpr char kDefaultSound[] = ".\\alarm.wav";
// The least time from the start of one sound to the start of the next.
constexpr DWORD kPlayGapMs = 500;

// The stored record; texts are fixed fields, a 7-character code fills its
// field without a terminator.
#pragma pack(push, 1)
struct ALARMREC {
  // The two asserts below pin the layout: 9 + 7 + 5 * 4 = 36 bytes before the sound, plus 260 =
  // 296. The older record is thus a plain prefix of the newer one, and Load can read both into
  // this struct.
  char market[9];
  char code[7];
  float priceHigh;
  float priceLow;
  float tradeSize;
  float volume;
  float amount;
  char sound[kAlarmSoundPath];
};
#pragma pack(pop)
static_assert(sizeof(ALARMREC) == kAlarmRecord04);
static_assert(offsetof(ALARMREC, sound) == kAlarmRecord03);

// A fixed text field as a terminated text (the field may fill its width).
template <size_t N>
void TakeField(char *out, const char (&field)[N]) {
  // The output needs room for N + 1 bytes, as a full field gives N characters and the terminator.
  const size_t n = strnlen(field, N);
  std::memcpy(out, field, n);
  out[n] = 0;
}

template <size_t N>
void PutField(char (&field)[N], const char *text, size_t width) {
  // The width decides about the terminator: a caller passing N - 1 always keeps one, a caller
  // passing N lets the text fill the field. The zeroing also keeps stray bytes out of the file.
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, width));
}

}  // namespace

float AlarmUnset() {
  const uint32_t bits = 0xFFFFFFFFu;
  float f;
  // Copied as bytes because a numeric conversion of 0xFFFFFFFF would give a large ordinary number
  // and not a NaN.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Zero counts as set: a priceHigh of 0 would fire on the first quote tested, so an empty threshold
// has to be written as AlarmUnset().
bool AlarmIsSet(float threshold) { return !std::isnan(threshold); }

AlarmData NewAlarmItem(STKPTR stock) {
  AlarmData item;
  // The zeroes mean armed, no sound and no firing time; only the thresholds need another value for
  // "none".
  std::memset(static_cast<void *>(&item), 0, sizeof item);
  item.stock = stock;
  item.priceHigh = item.priceLow = item.tradeSize = item.volume = item.amount = AlarmUnset();
  return item;
}

bool AlarmSoundExists(const char *path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Nothing is put between the two parts, so UserDataPath has to end with its own separator.
std::string AlarmFilePath() { return std::string(UserDataPath) + "ALARM.SET"; }

// ---- Life --------------------------------------------------------------------------------

TAlarm::TAlarm(bool soundThread) {
  InitializeCriticalSection(&lock_);
  Load();
  // The slots and the three queues are set up all or none. If one allocation fails, slots_ stays
  // null, and the sound methods take that as "no sound" while quotes are still checked.
  slots_ = new (std::nothrow) ALARMSOUND[kAlarmSoundSlots]();
  bool ok = slots_ != nullptr;
  for (auto &queue : queues_) {
    queue = new (std::nothrow) ALARMSOUND *[kAlarmSoundSlots]();
    ok = ok && queue;
  }
  if (!ok) {
    delete[] slots_;
    slots_ = nullptr;
    for (auto &queue : queues_) {
      delete[] queue;
      queue = nullptr;
    }
    MessageBoxA(nullptr, "内存不足，价格预警系统无法正常运行。  ", "警告", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  if (soundThread) StartSoundThread();
}

TAlarm::~TAlarm() {
  // The thread uses the lock, the slots and the queues, so it must have ended before they are
  // freed.
  StopSoundThread();
  Save();
  delete[] slots_;
  for (auto &queue : queues_) delete[] queue;
  DeleteCriticalSection(&lock_);
  if (AlarmEngine == this) AlarmEngine = nullptr;
}

// ---- The file ----------------------------------------------------------------------------

void TAlarm::Load() {
  // The early returns below skip ListChanged; CheckQuote sees that the count differs and rebuilds
  // the table itself.
  items.RemoveAll();
  HANDLE file = CreateFileA(AlarmFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char header[kAlarmFileHeader];
  DWORD got = 0;
  int recordSize = 0;
  if (ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header) {
    if (std::memcmp(header, kMagic04, 6) == 0) recordSize = kAlarmRecord04;
    else if (std::memcmp(header, kMagic03, 6) == 0) recordSize = kAlarmRecord03;
  }
  const DWORD size = GetFileSize(file, nullptr);
  // Only whole records count: a newer file of 602 bytes gives (602 - 10) / 296 = 2. An unknown
  // header leaves recordSize at 0 and so n at 0.
  int n = recordSize && size != INVALID_FILE_SIZE ? int((int64_t(size) - kAlarmFileHeader) / recordSize) : 0;
  if (n <= 0) {
    CloseHandle(file);
    return;
  }
  if (n > kAlarmMaxItems) n = kAlarmMaxItems;
  uint32_t flags;
  // The flags follow the 6 magic bytes directly and are therefore not aligned, hence the copy. Bit
  // 0 is the sound, bit 1 the popup; 3 means both.
  std::memcpy(&flags, header + 6, sizeof flags);
  soundOn = flags & 1;
  popupOn = (flags & 2) != 0;
  // The counter advances only for items kept. With three records and the second one unknown it
  // goes 0, 1, 1, 2, and the fourth read, finding no data, ends the loop. In a file of more than
  // 100 records, later ones can so take the place of dropped ones.
  for (int i = 0; i < n;) {
    ALARMREC record;
    // A short older record fills only the first 36 bytes; the rest must be zero so that its sound
    // reads as empty.
    std::memset(&record, 0, sizeof record);
    if (!ReadFile(file, &record, DWORD(recordSize), &got, nullptr) || got != DWORD(recordSize)) break;
    char marketName[sizeof record.market + 1], code[sizeof record.code + 1];
    TakeField(marketName, record.market);
    TakeField(code, record.code);
    TMarketData *market = FindMarketByName(marketName);
    const STKINFO *info = market ? market->FindStock(code) : nullptr;
    if (!info) continue;  // gone from the tables: dropped
    // The stock pointer is looked up anew from the stored market name and code. The file holds no
    // fired state, so each loaded item starts armed.
    AlarmData item = NewAlarmItem(STKPTR(info->market, info->kind, info->index));
    item.priceHigh = record.priceHigh;
    item.priceLow = record.priceLow;
    item.tradeSize = record.tradeSize;
    item.volume = record.volume;
    item.amount = record.amount;
    // A path that fills its field has lost its end: it names no file.
    if (recordSize == kAlarmRecord04 && strnlen(record.sound, sizeof record.sound) < sizeof record.sound &&
        AlarmSoundExists(record.sound))
      std::memcpy(item.sound, record.sound, sizeof item.sound);
    if (items.Add(item) < 0) break;
    ++i;
  }
  CloseHandle(file);
  ListChanged();
}

bool TAlarm::Save() {
  // The whole file is built in memory first, so a single write and one length check tell whether
  // it is complete.
  std::string bytes(kMagic04, 6);
  const uint32_t flags = (soundOn ? 1u : 0u) | (popupOn ? 2u : 0u);
  bytes.append(reinterpret_cast<const char *>(&flags), sizeof flags);
  for (int i = 0; i < items.GetCount(); ++i) {
    const AlarmData &item = items.GetData()[i];
    const TMarketData *market = MarketAt(item.stock.market);
    const STKINFO *info = GetStockInfo(item.stock);
    // An item whose market or instrument can't be found has no name to be stored under and is left
    // out of the file.
    if (!market || !info) continue;
    ALARMREC record;
    std::memset(&record, 0, sizeof record);
    PutField(record.market, market->m_info.shortName, sizeof record.market - 1);
    PutField(record.code, info->code, sizeof record.code);
    record.priceHigh = item.priceHigh;
    record.priceLow = item.priceLow;
    record.tradeSize = item.tradeSize;
    record.volume = item.volume;
    record.amount = item.amount;
    // One byte stays free for the terminator, because Load takes a completely filled field for a
    // cut path and ignores it.
    PutField(record.sound, item.sound, sizeof record.sound - 1);
    bytes.append(reinterpret_cast<const char *>(&record), sizeof record);
  }
  const std::string path = AlarmFilePath();
  const std::string staging = path + ".tmp";
  HANDLE out = CreateFileA(staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  // Closed before the move: the handle was opened without sharing and would block the rename.
  CloseHandle(out);
  if (ok && MoveFileExA(staging.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(staging.c_str());
  return false;
}

// ---- The list ----------------------------------------------------------------------------

int TAlarm::AddAlarm(const AlarmData &item) {
  if (items.GetCount() >= kAlarmMaxItems) return -1;
  AlarmData armed = item;
  // The caller may pass a copy of an item that has already fired; with its old state it would
  // never be tested again.
  armed.state = 0;
  std::memset(&armed.firedAt, 0, sizeof armed.firedAt);
  const int index = items.Add(armed);
  ListChanged();
  return index;
}

bool TAlarm::RemoveAlarm(int index) {
  if (index < 0 || index >= items.GetCount()) return false;
  items.RemoveAt(index);
  ListChanged();
  return true;
}

// The watch table needs no rebuild, since it holds fired items too. An item whose condition still
// holds fires again on the next quote.
void TAlarm::Rearm() {
  for (int i = 0; i < items.GetCount(); ++i) {
    AlarmData &item = items.GetData()[i];
    item.state = 0;
    std::memset(&item.firedAt, 0, sizeof item.firedAt);
  }
}

void TAlarm::AddArmedStocks(TSubscriptionBuilder &builder) const {
  for (int i = 0; i < items.GetCount() && !builder.Full(); ++i) {
    const AlarmData &item = items.GetData()[i];
    // Fired items are left out because their quotes are no longer tested; CheckQuote asks for a
    // new subscription after each firing for this reason.
    if (item.state == 0) builder.Add(item.stock);
  }
}

// ---- A quote -----------------------------------------------------------------------------

namespace {
// The + 1 keeps market 0 with stock 0 apart from a free slot: its key is 1, not 0.
uint32_t WatchKey(STKPTR stock) { return (uint32_t(stock.market) << 16 | stock.stock) + 1; }
// The product wraps at 32 bits and its top 8 bits pick the slot, so the slot count must be a power
// of two and at most 256. Key 1 gives 0x9E, slot 158; key 2 gives 0x3C, slot 60.
uint32_t WatchSlot(uint32_t key, int slots) { return (key * 2654435761u) >> 24 & uint32_t(slots - 1); }
}  // namespace

void TAlarm::ListChanged() {
  // Rebuilt from nothing on each change: clearing a single slot would break the chain of probes
  // and hide keys stored behind it. Items on the same instrument share one slot. With the list
  // held to 100 items, the 256 slots always leave a free one, which ends each search.
  std::memset(watched_, 0, sizeof watched_);
  for (int i = 0; i < items.GetCount(); ++i) {
    const uint32_t key = WatchKey(items.GetData()[i].stock);
    uint32_t slot = WatchSlot(key, kWatchSlots);
    while (watched_[slot] && watched_[slot] != key) slot = (slot + 1) & (kWatchSlots - 1);
    watched_[slot] = key;
  }
  watchedCount_ = items.GetCount();
}

void TAlarm::CheckQuote(STKPTR stock, const REALQUOTE &quote) {
  // A price of 0 would otherwise meet any low limit of 0 or more. The quote is skipped whole, its
  // volume and amount included.
  if (quote.last == 0) return;
  // The starting count of -1 matches no list, so the first quote builds the table if nothing else
  // has.
  if (items.GetCount() != watchedCount_) ListChanged();
  // Most quotes are of instruments no item watches.
  const uint32_t key = WatchKey(stock);
  // Must probe just as ListChanged does; reaching a free slot proves that the instrument is not
  // watched.
  uint32_t slot = WatchSlot(key, kWatchSlots);
  while (watched_[slot] && watched_[slot] != key) slot = (slot + 1) & (kWatchSlots - 1);
  if (!watched_[slot]) return;
  bool fired = false, needDefault = false;
  const int n = items.GetCount();
  AlarmData *list = items.GetData();
  for (int i = 0; i < n; ++i) {
    AlarmData &item = list[i];
    // An item that has fired is skipped until it is armed again, so conditions met later are not
    // added to its state.
    if (item.state != 0 || !SameStock(item.stock, stock)) continue;
    uint32_t state = 0;
    if (AlarmIsSet(item.priceHigh) || AlarmIsSet(item.priceLow)) {
      const STKINFO *info = GetStockInfo(item.stock);
      // An integer price of 3500500 with a divisor of 1000 becomes 3500.5, which meets a priceHigh
      // of 3500.5. The divisor is 1000 when the instrument is not found.
      const double last = double(quote.last) / double(info ? info->PriceDivisor() : 1000u);
      if (AlarmIsSet(item.priceHigh) && last >= double(item.priceHigh)) state |= ALARM_ABOVE_HIGH;
      if (AlarmIsSet(item.priceLow) && last <= double(item.priceLow)) state |= ALARM_BELOW_LOW;
    }
    // The conditions add up within one quote: a price above the high together with a reached
    // volume gives 0x1 | 0x20 = 0x21.
    if (AlarmIsSet(item.tradeSize) && quote.lastVolume >= item.tradeSize) state |= ALARM_TRADE_SIZE;
    if (AlarmIsSet(item.volume) && quote.volume >= item.volume) state |= ALARM_VOLUME;
    if (AlarmIsSet(item.amount) && quote.amount >= item.amount) state |= ALARM_AMOUNT;
    if (state == 0) continue;
    item.state = state;
    GetLocalTime(&item.firedAt);
    fired = true;
    // Placed after the state is set: with the sound off the item still fires and shows in the
    // windows.
    if (!soundOn) continue;
    // The file is looked for again at each firing, as it may have gone since the item was made;
    // the default sound then takes its place.
    if (item.sound[0] && AlarmSoundExists(item.sound)) {
      if (slots_) {
        EnterCriticalSection(&lock_);
        QueueSound(item.sound, strnlen(item.sound, sizeof item.sound - 1));
        LeaveCriticalSection(&lock_);
      }
    } else {
      needDefault = true;
    }
  }
  if (!fired) return;
  if (slots_) {
    EnterCriticalSection(&lock_);
    // Queued once per firing quote, however many items fired and whatever soundOn says.
    // needDefault, by contrast, is set only while soundOn is true.
    QueueSound(kBeep, sizeof kBeep - 1);
    if (needDefault) QueueSound(kDefaultSound, sizeof kDefaultSound - 1);
    LeaveCriticalSection(&lock_);
    // Signalled after everything is queued, so the woken thread finds the sounds. The event is
    // null when no sound thread was started.
    if (wake_) SetEvent(wake_);
  }
  // A visible alarm window is refreshed directly; popupOn matters only when there is none to be
  // seen.
  if (AlarmWindow && AlarmWindow->Visible()) AlarmWindow->RefreshList();
  else if (popupOn && frameWindow) PostMessageA(frameWindow, WM_SHOW_ALARM_WINDOW, 0, 0);
  if (AlarmSettingsForm && AlarmSettingsForm->Visible()) AlarmSettingsForm->RefreshList();
  if (frameWindow) PostMessageA(frameWindow, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

// ---- Sounds ------------------------------------------------------------------------------

void TAlarm::QueueSound(const char *path, size_t bytes) {
  for (int s = 0; s < kAlarmSoundSlots; ++s) {
    ALARMSOUND &slot = slots_[s];
    if (slot.count > 0) continue;
    std::memset(slot.path, 0, sizeof slot.path);
    std::memcpy(slot.path, path, bytes < sizeof slot.path ? bytes : sizeof slot.path - 1);
    // The count equals the number of queues that still hold the slot. TakeSound lowers it with
    // each removal, so at 0 no queue points here and the slot can be used again.
    slot.count = kAlarmQueues;
    // One entry in each queue spreads the repeats: sounds A and B queued together play as A B A B
    // A B, since TakeSound empties the first queue before the next. A queue has as many places as
    // there are slots, so room is always found.
    for (auto &queue : queues_)
      for (int p = 0; p < kAlarmSoundSlots; ++p)
        if (!queue[p]) {
          queue[p] = &slot;
          break;
        }
    return;
  }
  // Every slot is taken: the sound is dropped.
}

// Looking at the front is enough: entries are added at the first free place and shifted down when
// one is taken, so a queue has no gaps.
bool TAlarm::AnyQueued() const {
  if (!slots_) return false;
  for (const auto &queue : queues_)
    if (queue[0]) return true;
  return false;
}

bool TAlarm::TakeSound(char (&path)[kAlarmSoundPath], uint32_t *stops) {
  if (!slots_) return false;
  bool taken = false;
  EnterCriticalSection(&lock_);
  // Read under the same lock that StopSounds holds, so the number belongs to the sound taken here;
  // a stop that follows makes it differ from stops_.
  if (stops) *stops = stops_;
  for (auto &queue : queues_) {
    ALARMSOUND *slot = queue[0];
    if (!slot) continue;
    std::memmove(queue, queue + 1, sizeof(ALARMSOUND *) * (kAlarmSoundSlots - 1));
    queue[kAlarmSoundSlots - 1] = nullptr;
    // The path is copied out because the slot may be freed and refilled while the sound is still
    // playing.
    std::memcpy(path, slot->path, sizeof path);
    path[kAlarmSoundPath - 1] = 0;
    --slot->count;
    taken = true;
    break;
  }
  LeaveCriticalSection(&lock_);
  return taken;
}

void TAlarm::StopSounds() {
  if (!slots_) return;
  EnterCriticalSection(&lock_);
  ++stops_;
  // Slots and queues must be cleared together: a pointer left in a queue would hand out an empty
  // path and take its slot's count below zero.
  std::memset(static_cast<void *>(slots_), 0, sizeof(ALARMSOUND) * kAlarmSoundSlots);
  for (auto &queue : queues_) std::memset(static_cast<void *>(queue), 0, sizeof(ALARMSOUND *) * kAlarmSoundSlots);
  LeaveCriticalSection(&lock_);
  // The sound thread's play sees the stop and ends (a wave file can play
  // for minutes); one still being read never starts.
}

void TAlarm::StartSoundThread() {
  if (thread_ || !slots_) return;
  // The wake event resets itself after one wait. The stop event is manual and stays set, so once
  // it is signalled each later wait of the thread returns at once.
  wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Set before the thread exists, as RunSounds leaves its loop when it finds 0.
  running_ = 1;
  thread_ = CreateThread(nullptr, 0, &TAlarm::SoundThread, this, 0, nullptr);
  if (!thread_) {
    running_ = 0;
    CloseHandle(wake_);
    CloseHandle(stop_);
    wake_ = stop_ = nullptr;
  }
}

void TAlarm::StopSoundThread() {
  if (!thread_) return;
  // Cleared before the event is set, so a thread woken by the event finds its loop condition
  // false.
  running_ = 0;
  ++stops_;
  SetEvent(stop_);
  // Every wait of the thread ends on the stop event and its play is cut
  // off, so closing the program never waits for a sound to end. A play
  // that began just after the cut is cut again.
  do PlaySoundA(nullptr, nullptr, 0);
  while (WaitForSingleObject(thread_, 100) == WAIT_TIMEOUT);
  // The thread waits on these events, so they are closed only after it has ended.
  CloseHandle(thread_);
  CloseHandle(wake_);
  CloseHandle(stop_);
  thread_ = wake_ = stop_ = nullptr;
}

DWORD TAlarm::SoundThread(LPVOID self) {
  static_cast<TAlarm *>(self)->RunSounds();
  return 0;
}

void TAlarm::RunSounds() {
  // A second's grace after the start.
  WaitForSingleObject(stop_, 1000);
  const HANDLE events[2] = {stop_, wake_};
  while (running_) {
    if (!AnyQueued()) {
      // A sound queued between the test above and this wait is not missed: the wake event stays
      // set until a wait takes it. Several signals may merge into one, which does no harm because
      // the loop goes on until the queues are empty.
      WaitForMultipleObjects(2, events, FALSE, INFINITE);
      continue;
    }
    char path[kAlarmSoundPath];
    uint32_t stops = 0;
    // The queues may have been emptied by a stop since the test above; the loop then simply starts
    // over.
    if (!TakeSound(path, &stops)) continue;
    const DWORD start = GetTickCount();
    if (!path[0]) {
      WaitForSingleObject(stop_, 1000);
      continue;
    }
    // Turns true after StopSounds as well as on shutdown. The number is held by value, so it keeps
    // to the sound taken in this round.
    const std::function<bool()> stopped = [this, stops] { return stops_ != stops || !running_; };
    if (std::memcmp(path, kBeep, sizeof kBeep) == 0) platform::BeepUnless(597, 500, stopped);
    else platform::PlaySoundUnless(path, stopped);
    // The unsigned difference stays right when the tick count wraps. A sound that took 120 ms is
    // followed by a wait of 380 ms, which the stop event cuts short.
    const DWORD took = GetTickCount() - start;
    if (took < kPlayGapMs) WaitForSingleObject(stop_, kPlayGapMs - took);
  }
}
