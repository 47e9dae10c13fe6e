// The display's clock (X server time, which stamps input events) for tests
// while it lives: it starts at `start` and runs with the platform clock,
// slower by `ppm` parts per million (faster for a negative ppm), as the
// clock of another machine drifts. It answers while `answers` is set.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/qtbridge.h"

class ScopedDisplayClock {
 public:
  ScopedDisplayClock(uint32_t start, int ppm)
      : startTick_(platform::Clock().TickMs()), start_(start), ppm_(ppm) {
    previous_ = platform::SetDisplayClockForTest([this](uint32_t &now) {
      if (answers) now = Now();
      return answers;
    });
  }
  ~ScopedDisplayClock() { platform::SetDisplayClockForTest(std::move(previous_)); }
  ScopedDisplayClock(const ScopedDisplayClock &) = delete;
  ScopedDisplayClock &operator=(const ScopedDisplayClock &) = delete;

  // The display's time now, as it stamps an event made now.
  uint32_t Now() const {
    const int64_t ran = int64_t(platform::Clock().TickMs() - startTick_);
    return uint32_t(int64_t(start_) + ran - ran * ppm_ / 1000000);
  }

  bool answers = true;

 private:
  uint64_t startTick_;
  uint32_t start_;
  int ppm_;
  platform::DisplayClock previous_;
};
