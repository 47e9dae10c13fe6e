// What the firing journal's files share: the small rules on records and
// the desk's lists that more than one of them uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trading/firingjournal.h"

class TTradeDesk;
struct InvestorPosition_Lite;

// A condition order's state bit: paused.
inline constexpr uint8_t kConditionPaused = 0x01;

// The broker's clock less the program's is learnt the nearer way round
// the clock face: never further apart than half a day.
inline constexpr int32_t kBrokerOffsetLimit = 43200;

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
// It names an order of the day's list at hand: orders are numbered again
// from the start each trading day, so a call of another known day names
// none of today's.
bool NamesTodaysOrder(const FiringIntent &intent, int32_t today);
// An order's broker reference as text.
std::string ReferenceOf(const CKivoOrderField &o);
// A price a call is made at: set, with thousandths of its own, a whole
// number of the contract's ticks (above 0) to the third decimal the broker
// keeps, as every price the runner calls a firing's order at is (the
// quote's, a tick offset from it, or a fixed price cut to ticks). A price
// a tear left is seldom one.
bool CallPriceOnTicks(double price, double tick);
// The order number a reference holds (0: none).
uint64_t OrderNumber(const std::string &reference);
// A day the order lists can have: a date, not after today's (when known).
bool ListableDay(int32_t day, int32_t today);
// The trading day of an intent's order call: the mark's, else the firing's
// (0: not known). A day that is no date (torn) tells none.
int32_t CallDay(const FiringIntent &intent);
// The call is of a trading day known to be another than today's (when
// known): the order list at hand, numbered again from the start that day,
// holds none of its orders.
bool OtherDay(const FiringIntent &intent, int32_t today);
// The position the stop intent names, held (volume above 0), or null.
InvestorPosition_Lite *HeldPosition(TTradeDesk &desk, const FiringIntent &intent);
// Takes lots off the position's stop entries `of` names, in their order,
// an entry left with none dropped; the lots none of them held.
int32_t TakeOffStopEntries(InvestorPosition_Lite &position, const std::function<bool(const StopOrder &)> &of,
                           int32_t lots);
// The position's stop list holds the entry as the image has it.
bool HoldsStopImage(const InvestorPosition_Lite &position, const unsigned char *image);
