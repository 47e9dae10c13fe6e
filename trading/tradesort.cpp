/*
 * Orders the desk's record arrays. Fields read as numbers or times are first copied into a buffer
 * one byte longer, because they may fill their array without a NUL. For trades, a TTradeSortRule
 * from the ini file decides whether SortableTime alters the time text, and SortTrades carries one
 * rule through the whole sort so that its comparisons agree.
 */
#include "trading/tradesort.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/profile.h"
#include "trading/contracts.h"

namespace {

// The decimal number at the start of a text field that need not end in a NUL.
template <size_t N>
long long FieldNumber(const char (&field)[N]) {
  // A text without a leading number gives 0. Comparing the numbers puts "9" before "10", where a
  // text comparison would put it after.
  char text[N + 1];
  std::memcpy(text, field, N);
  text[N] = 0;
  return std::strtoll(text, nullptr, 10);
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The time text as it sorts: a time from the rule's first minute on gets
// "/" for its first digit, which sorts before every digit.
void SortableTime(const Trade_Lite &trade, const TTradeSortRule &rule, char (&out)[sizeof trade.TradeTime + 1]) {
  std::memcpy(out, trade.TradeTime, sizeof trade.TradeTime);
  out[sizeof trade.TradeTime] = 0;
  if (!rule.resort) return;
  char *first = out;
  while (*first && !std::isdigit(static_cast<unsigned char>(*first))) ++first;
  if (!*first) return;
  const char *p = first;
  int hours = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) hours = hours * 10 + (*p++ - '0');
  if (*p) ++p;  // the separator
  int minutes = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) minutes = minutes * 10 + (*p++ - '0');
  // With beginMinute 1260, "21:05:00" is minute 1265 and becomes "/1:05:00", ahead of "02:30:00"
  // and "09:00:00", which stay as they are. The hours 21 to 23 share their first digit, so
  // replacing it keeps their order.
  if (hours * 60 + minutes >= rule.beginMinute) *first = '/';
}

}  // namespace

// The contract list's own order, as its load sorts it.
int CompareContractsByStock(const CContractInfo &a, const CContractInfo &b) {
  return ContractBefore(a, b) ? -1 : ContractBefore(b, a) ? 1 : 0;
}

int CompareOrderRefs(const CKivoOrderField &a, const CKivoOrderField &b) {
  return Order(FieldNumber(a.OrderRef), FieldNumber(b.OrderRef));
}

int ComparePositions(const InvestorPosition_Lite &a, const InvestorPosition_Lite &b) {
  // The length bounds the comparison, as the code may fill its field without a NUL.
  if (const int c = strncasecmp(a.InstrumentID, b.InstrumentID, sizeof a.InstrumentID)) return c < 0 ? -1 : 1;
  if (a.PosiDirection != b.PosiDirection) return Order(a.PosiDirection, b.PosiDirection);
  return Order(a.Attribute, b.Attribute);
}

TTradeSortRule ReadTradeSortRule() {
  TTradeSortRule rule;
  const char *ini = "..\\cfg\\NightTrade.ini";
  rule.resort = GetPrivateProfileIntA("Option", "ResortTrade", 0, ini) != 0;
  if (rule.resort) rule.beginMinute = int(GetPrivateProfileIntA("Option", "BeginMinute", 1260, ini));
  return rule;
}

int CompareTradeTimes(const Trade_Lite &a, const Trade_Lite &b, const TTradeSortRule &rule) {
  char ta[sizeof a.TradeTime + 1], tb[sizeof b.TradeTime + 1];
  SortableTime(a, rule, ta);
  SortableTime(b, rule, tb);
  if (const int c = std::strcmp(ta, tb)) return c < 0 ? -1 : 1;
  return Order(FieldNumber(a.Text19), FieldNumber(b.Text19));
}

// Reads the ini file on each call, so as a sort's comparator it would read it for every comparison
// and could see the rule change midway.
int CompareTradeTimes(const Trade_Lite &a, const Trade_Lite &b) {
  return CompareTradeTimes(a, b, ReadTradeSortRule());
}

void SortTrades(Trade_Lite *trades, int count, const TTradeSortRule &rule) {
  if (!trades || count < 2) return;
  std::stable_sort(trades, trades + count,
                   [&rule](const Trade_Lite &a, const Trade_Lite &b) { return CompareTradeTimes(a, b, rule) < 0; });
}

void SortTrades(Trade_Lite *trades, int count) { SortTrades(trades, count, ReadTradeSortRule()); }
