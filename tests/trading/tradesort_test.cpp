// The sort orders of the desk's arrays: trades by time with the night
// rule, orders by their reference as a number, contracts by instrument and
// positions by contract, direction and attribute.
#include "trading/tradesort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "testing/skin_fixture.h"

namespace {

using skin_fixture::SkinSandbox;

// The struct starts zeroed and each copy stops at the field's size, so a short value ends in NULs
// and one that fills its field has none.
Trade_Lite Trade(const char *time, const char *id) {
  Trade_Lite t{};
  std::memcpy(t.TradeTime, time, std::min(std::strlen(time), sizeof t.TradeTime));
  std::memcpy(t.Text19, id, std::min(std::strlen(id), sizeof t.Text19));
  return t;
}

TEST(TradeSort, NightTradesComeFirstWithResortTrade) {
  SkinSandbox box;
  const char *ini = "..\\cfg\\NightTrade.ini";
  struct Case {
    const char *resort;
    const char *begin;
    const char *a;
    const char *b;
    int sign;  // of Compare(a, b)
  } cases[] = {
      {"0", "", "21:05:00", "09:30:00", 1},
      {"1", "", "21:05:00", "09:30:00", -1},
      {"1", "", "20:59:59", "09:30:00", 1},
      {"1", "1290", "21:05:00", "09:30:00", 1},  // begins 21:30
      {"1", "", "21:05:00", "23:10:00", -1},
  };
  for (const Case &c : cases) {
    WritePrivateProfileStringA("Option", "ResortTrade", c.resort, ini);
    // A null value deletes the key, so the 1290 of the fourth row doesn't reach the fifth. There
    // it would make 21:05 a day trade and 23:10 a night one, and turn the expected sign round.
    WritePrivateProfileStringA("Option", "BeginMinute", c.begin[0] ? c.begin : nullptr, ini);
    const Trade_Lite a = Trade(c.a, "1"), b = Trade(c.b, "1");
    const int r = CompareTradeTimes(a, b);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before the check.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.resort << " " << c.begin << " " << c.a << " " << c.b;
  }
}

TEST(TradeSort, EqualTimesGoByTheTradeNumberAndASortReadsTheRuleOnce) {
  SkinSandbox box;
  WritePrivateProfileStringA("Option", "ResortTrade", "1", "..\\cfg\\NightTrade.ini");
  // As text "   12" would sort before "9"; with the leading blanks skipped and the digits read as
  // a number, 12 comes after 9.
  const Trade_Lite a = Trade("10:00:00", "   12"), b = Trade("10:00:00", "9");
  EXPECT_GT(CompareTradeTimes(a, b), 0);
  std::vector<Trade_Lite> trades = {Trade("10:00:00", "7"), Trade("21:01:00", "3"), Trade("09:00:00", "5"),
                                    Trade("10:00:00", "2")};
  // a full 21-character number field without a NUL
  std::memset(trades[0].Text19, '9', sizeof trades[0].Text19);
  SortTrades(trades.data(), int(trades.size()));
  std::vector<std::string> order;
  for (const Trade_Lite &t : trades) order.emplace_back(t.TradeTime, 8);
  EXPECT_EQ(order, (std::vector<std::string>{"21:01:00", "09:00:00", "10:00:00", "10:00:00"}));
  // The last two times are equal, so the list of times can't tell these trades apart; the first
  // digit shows that number 2 went ahead of the row of nines.
  EXPECT_EQ(trades[2].Text19[0], '2');
}

TEST(TradeSort, OrdersContractsAndPositions) {
  CKivoOrderField o1{}, o2{};
  std::memcpy(o1.OrderRef, "100", 3);
  std::memcpy(o2.OrderRef, "99", 2);
  // Text order would put "100" before "99".
  EXPECT_GT(CompareOrderRefs(o1, o2), 0);
  std::memset(o1.OrderRef, '9', sizeof o1.OrderRef);  // 13 digits, no NUL, beyond 32 bits
  EXPECT_GT(CompareOrderRefs(o1, o2), 0);
  EXPECT_LT(CompareOrderRefs(o2, o1), 0);

  CContractInfo c1{}, c2{};
  c1.Stock = STKPTR(2, 0, 5);
  c2.Stock = STKPTR(2, 0, 300);
  EXPECT_LT(CompareContractsByStock(c1, c2), 0);
  // The kind outranks the third part of the key, where c1 is still lower (5 against 300). It must
  // compare as unsigned: 200 as a signed byte is -56, below 3.
  c1.Stock.kind = 200;
  c2.Stock.kind = 3;
  EXPECT_GT(CompareContractsByStock(c1, c2), 0);
  // Market 1 against 2 decides before the kinds, 200 and 3, are looked at.
  c1.Stock.market = 1;
  EXPECT_LT(CompareContractsByStock(c1, c2), 0);

  InvestorPosition_Lite p1{}, p2{};
  std::memcpy(p1.InstrumentID, "cu2405", 6);
  std::memcpy(p2.InstrumentID, "CU2405", 6);
  p1.PosiDirection = p2.PosiDirection = '2';
  p1.Attribute = 1;
  p2.Attribute = 2;
  // The codes differ only in case and must count as equal, since 'c' is above 'C' in byte order;
  // attribute 1 against 2 then decides.
  EXPECT_LT(ComparePositions(p1, p2), 0);
  // Direction goes before attribute: '3' against '2' wins although p1 has the lower attribute.
  p1.PosiDirection = '3';
  EXPECT_GT(ComparePositions(p1, p2), 0);
  std::memcpy(p2.InstrumentID, "AU2406", 6);
  EXPECT_GT(ComparePositions(p1, p2), 0);
}

}  // namespace
