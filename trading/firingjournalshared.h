// What the firing journal's files share: the small rules on records and
// the desk's lists that more than one of them uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trading/firingjournal.h"

class TTradeDesk;

// A condition order's state bit: paused.
inline constexpr uint8_t kConditionPaused = 0x01;

// A text into a fixed field, cut to leave its last byte 0.
void CopyText(char *out, size_t width, const char *text);
// A task of the desk's queue carries the intent.
bool TaskQueued(const TTradeDesk &desk, int32_t number);
// The index of the order of the reference in the desk's order list, -1
// when none.
int32_t OrderIndexByRef(const TTradeDesk &desk, const char *reference);
// The reference is among the named ones.
bool Named(const std::vector<std::string> &named, const char *reference);
// A record that names its order: "?" is a send whose reference the
// plug-in did not give.
bool NamesOrder(const FiringIntent &intent);
