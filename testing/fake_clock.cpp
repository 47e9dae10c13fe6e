/*
 * Keeps a UTC time in 100 ns units and a millisecond tick count that change only through calls,
 * both guarded by one mutex because other threads may read them. Advance moves both, and Step also
 * waits for the threads that depend on the clock and reports those left behind. An optional zone
 * decides local time; without one the base class answers.
 */
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock_turns.h"
#include "testing/pump.h"

namespace {

// The high half is widened first, since shifting a 32-bit value by 32 is undefined.
int64_t Ticks(const FILETIME &ft) {
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int64_t Ticks(const SYSTEMTIME &st) {
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);  // an invalid time leaves 1601-01-01
  return Ticks(ft);
}

}  // namespace

// The third value is the day of the week, so this reads year 2024, month 1, Monday, day 15, 02:00.
FakeClock::FakeClock() : FakeClock(SYSTEMTIME{2024, 1, 1, 15, 2, 0, 0, 0}) {}

FakeClock::FakeClock(const SYSTEMTIME &utc, uint64_t tickMs) : utc_(Ticks(utc)), tick_(tickMs) {}

FakeClock::FakeClock(const FILETIME &utc, uint64_t tickMs) : utc_(Ticks(utc)), tick_(tickMs) {}

void FakeClock::SetUtc(const SYSTEMTIME &utc) {
  std::lock_guard guard(lock_);
  utc_ = Ticks(utc);
}

void FakeClock::SetUtc(const FILETIME &utc) {
  std::lock_guard guard(lock_);
  utc_ = Ticks(utc);
}

// Moves the tick count alone, UTC stays. The lock is released before ClockMoved because the mutex
// isn't recursive and code reached from there may read this clock.
void FakeClock::SetTick(uint64_t ms) {
  {
    std::lock_guard guard(lock_);
    tick_ = ms;
  }
  platform::ClockMoved();
}

void FakeClock::Advance(uint64_t ms) {
  {
    std::lock_guard guard(lock_);
    // One millisecond is 10000 units of 100 ns: Advance(1500) adds 15000000 here and 1500 to the
    // tick count.
    utc_ += int64_t(ms) * 10000;
    tick_ += ms;
  }
  platform::ClockMoved();
}

void FakeClock::SetZone(const TIME_ZONE_INFORMATION &zone) {
  std::lock_guard guard(lock_);
  zone_ = zone;
}

void FakeClock::UseProcessZone() {
  std::lock_guard guard(lock_);
  zone_.reset();
}

std::vector<SYSTEMTIME> FakeClock::SystemTimeRequests() const {
  std::lock_guard guard(lock_);
  return timeRequests_;
}

std::vector<TIME_ZONE_INFORMATION> FakeClock::TimeZoneRequests() const {
  std::lock_guard guard(lock_);
  return zoneRequests_;
}

int64_t FakeClock::UtcNow100ns() {
  std::lock_guard guard(lock_);
  return utc_;
}

uint64_t FakeClock::TickMs() {
  std::lock_guard guard(lock_);
  return tick_;
}

void FakeClock::Step(uint64_t ms, std::source_location where) {
  Advance(ms);
  // Once a wait of the test failed the clock settles no more (each look is
  // a single one): that failure was told.
  if (testing_support::SettleClock() || testing_support::WaitFailedInTest()) return;
  std::string behind;
  for (const std::string &thread : platform::ThreadsBehindClock()) behind += "\n  " + thread;
  if (behind.empty()) behind = "\n  (none left now: they came back only after the wait ended)";
  ADD_FAILURE_AT(where.file_name(), int(where.line()))
      << "the fake clock moved on " << ms << " ms to tick " << TickMs()
      << ", and these threads never caught up with it:" << behind;
  testing_support::NoteFailedWait();
}

void FakeClock::Sleep(DWORD ms) { Advance(ms); }

// Changes UTC but not the tick count, so setting the system time doesn't alter measured intervals.
BOOL FakeClock::SetSystemTimeUtc(const SYSTEMTIME &utc) {
  std::lock_guard guard(lock_);
  timeRequests_.push_back(utc);
  utc_ = Ticks(utc);
  return TRUE;
}

BOOL FakeClock::SetTimeZone(const TIME_ZONE_INFORMATION &zone) {
  std::lock_guard guard(lock_);
  zoneRequests_.push_back(zone);
  zone_ = zone;
  return TRUE;
}

int32_t FakeClock::UtcOffsetSeconds(int64_t utc100ns) {
  std::unique_lock guard(lock_);
  if (!zone_) {
    // The base class is called without the lock, so it can use this clock's locking methods.
    guard.unlock();
    return ClockSource::UtcOffsetSeconds(utc100ns);
  }
  return platform::ZoneOffsetSeconds(*zone_, utc100ns);
}

DWORD FakeClock::TimeZone(TIME_ZONE_INFORMATION &zone) {
  std::unique_lock guard(lock_);
  if (!zone_) {
    guard.unlock();
    return ClockSource::TimeZone(zone);
  }
  zone = *zone_;
  DWORD id = TIME_ZONE_ID_UNKNOWN;
  // Called for the id only: it tells which part of the zone's year the fake UTC falls in, and the
  // offset is dropped.
  platform::ZoneOffsetSeconds(zone, utc_, &id);
  return id;
}
