// The display's end as the Qt side of windows learns of it, and the
// display's clock. Internal to the platform library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace platform {

// From now on, Qt's last word before it ends the process for a display
// that went away reaches the program's windows first (WM_ENDSESSION). Run
// once, on the GUI thread.
void WatchDisplay();

// How long a question to the display's clock waits for its answer: a
// display slower than that is one that cannot tell.
constexpr int kDisplayClockWaitMs = 100;

// The display's clock now (X server time, in milliseconds, the clock of its
// input events' times), asked of the display with a round trip; false when
// it cannot tell (offscreen, no answer within kDisplayClockWaitMs, no
// connection ready yet). GUI thread only.
bool ReadDisplayClock(uint32_t &now);
// Starts making the connection that reads it, where Qt runs on an X
// server. GUI thread, once Qt's application is up.
void StartDisplayClock();

// The clock of a display (named as DISPLAY names one; empty: DISPLAY's as
// the reader is made) read where it stamps a change of a property: on a
// window of a connection of the reader's own, unmapped, whose property
// changes it hears of. The connection is made on a thread of its own, since
// a display that takes a connection and never answers would hold its maker
// for good: until it is made, and after a display refused one, the reader
// cannot tell. Its authority, the display's cookie in the authority file
// (XAUTHORITY), is read as the reader is made, by the thread that makes it.
// A question waits at most waitMs for its answer; the connection that did
// not answer in time is closed and another made.
class DisplayClockReader {
 public:
  explicit DisplayClockReader(std::string display, int waitMs = kDisplayClockWaitMs);
  ~DisplayClockReader();
  DisplayClockReader(const DisplayClockReader &) = delete;
  DisplayClockReader &operator=(const DisplayClockReader &) = delete;

  bool Now(uint32_t &now);
  // A connection is being made.
  bool Connecting() const;

  struct State;

 private:
  void StartConnecting();
  bool Close();

  std::string display_;
  int waitMs_;
  std::shared_ptr<State> state_;
  xcb_connection_t *connection_ = nullptr;
  uint32_t window_ = 0, property_ = 0;
};

}  // namespace platform
