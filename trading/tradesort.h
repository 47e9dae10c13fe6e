// The sort orders of the trading desk's arrays: contracts by instrument,
// orders by reference, trades by time (with the night-session rule) and
// positions by contract, direction and attribute. Each comparator returns
// negative, zero or positive.
#pragma once

#include "trading/deskrecords.h"

// Contracts by their instrument: market byte, kind byte, stock index.
int CompareContractsByStock(const CContractInfo &a, const CContractInfo &b);
// Orders by the order reference taken as a decimal number.
int CompareOrderRefs(const CKivoOrderField &a, const CKivoOrderField &b);
// Positions by contract code (any case), direction, then attribute.
int ComparePositions(const InvestorPosition_Lite &a, const InvestorPosition_Lite &b);

// The night-session rule of the trade order: with "..\cfg\NightTrade.ini"
// [Option] ResortTrade set, trades from BeginMinute (default 21:00) on come
// before the day's own, since the night session opens the trading day.
struct TTradeSortRule {
  bool resort = false;
  int beginMinute = 1260;
};
TTradeSortRule ReadTradeSortRule();
// Trades by their time text (night trades first under the rule), then by
// the number of their first text.
int CompareTradeTimes(const Trade_Lite &a, const Trade_Lite &b, const TTradeSortRule &rule);
// The same, reading the rule for this one comparison.
int CompareTradeTimes(const Trade_Lite &a, const Trade_Lite &b);
// Sorts the trades, keeping the order of equal ones, under the rule.
void SortTrades(Trade_Lite *trades, int count, const TTradeSortRule &rule);
// The same, reading the rule once for the whole sort.
void SortTrades(Trade_Lite *trades, int count);
