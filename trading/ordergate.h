// The one door every order of the desk leaves by: the manual panels, the
// quick order panel, the task runner and the open-trigger walk all call
// SendOrderInsert as their last step, never the plug-in's OrderInsert.
//
// The plug-in sends a price of 0 or below as a market order, and prints the
// price with three decimals, so a limit price that does not print above 0
// would reach the broker as a market order the user never chose. Such an
// order, or one of less than one lot, is refused here with a text in the
// caller's buffer and nothing reaches the plug-in. Only a market order the
// user chose (a market order typed in a panel, or kept as one for the open)
// goes out without a price.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TOrderPricing : uint8_t { Limit, Market };

// The result of an order the gate kept back; the plug-in's own results are
// 0 and small negatives.
constexpr int kOrderGateRefused = -1000;
// The size of the text buffer every caller hands over.
constexpr size_t kOrderTextSize = 1024;

// A limit price reaches the broker above 0; a market order's price is 0 or
// below (sent as 0) or a price that would do as a limit.
bool OrderPriceSendable(double price, TOrderPricing pricing);

// Sends one order through the bound plug-in (-1 when none is bound). An
// order the gate keeps back gives kOrderGateRefused and its reason in text;
// orderRef and text are as for OrderInsert.
int SendOrderInsert(char *code, char *exchange, double price, int volume, char direction, char offset, char hedge,
                    char *orderRef, char (&text)[kOrderTextSize], TOrderPricing pricing);

class TTradeDesk;
// The same for one of the desk's own calls: while it is under way the
// desk counts it (its order's return may come before its reference is
// known to whoever made the call: the call serves the GUI thread's
// messages meanwhile), and the reference its answer names is noted as
// that call's own (TTradeDesk::AnsweredCall, and the desk's journal).
// intent: the firing journal's intent the call is made for (0: none).
int SendOrderInsert(TTradeDesk &desk, char *code, char *exchange, double price, int volume, char direction,
                    char offset, char hedge, char *orderRef, char (&text)[kOrderTextSize], TOrderPricing pricing,
                    int32_t intent = 0);
