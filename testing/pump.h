// Serves the GUI thread's messages until a condition holds, for tests that
// wait for something another thread or the network does.
#pragma once

#include <functional>

namespace testing_support {

// True when the condition held within the time (milliseconds of the
// machine's time given to this process: the time the pumping thread stood
// ready but waited for a processor is not counted, so a loaded machine
// makes the wait longer, not a failure).
bool PumpUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Milliseconds the calling thread has stood ready to run but waited for a
// processor since it started; 0 where the system does not say.
long long WaitedForProcessorMs();

}  // namespace testing_support
