// The simulated broker as a broker: orders live and fill, positions and
// funds follow, transfers settle after a few polls, pushes reach the
// account's connections, and bad input is refused with a reason.
#include "standins/simbroker/simbroker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standins/simbroker/records.h"
#include "testing/fake_clock.h"

namespace {

using sim::broker::SplitLine;

class SimBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.LoadScript(sim::SimBroker::DefaultScript()));
    client_ = broker_.Connect();
    const auto login = Call(6011, "127.0.0.1|1|1", true);
    ASSERT_EQ(login.at(3), "Y");
  }
  // Sends "R|adapter||code||tag|880001|111111|fields|" and splits the answer.
  std::vector<std::string> Call(int code, const std::string &fields, bool login = false) {
    std::string line = "R|001A2B3C4D5E||" + std::to_string(code) + "||other#C#|880001|111111|";
    if (!fields.empty()) line += fields + "|";
    char answer[sim::kAnswerSize];
    const int result = login ? client_->Open("0001", "127.0.0.1", 17001, line.c_str(), answer, sizeof answer)
                             : client_->Send(line.c_str(), answer, sizeof answer);
    if (result != 0) return {"library", std::to_string(result)};
    return SplitLine(answer);
  }
  // A list: every packet's fields.
  std::vector<std::vector<std::string>> List(int code, const std::string &fields) {
    const auto first = Call(code, fields);
    std::vector<std::vector<std::string>> packets;
    if (first.size() < 5 || first[3] != "Y") return packets;
    for (int i = 0; i < std::stoi(first[4]); ++i) packets.push_back(Call(0, ""));
    return packets;
  }
  std::vector<std::string> Pushes() {
    std::vector<std::string> records;
    while (client_->PushCount() > 0) {
      char record[sim::kPushSize];
      int length = sizeof record;
      if (client_->ReceivePush(record, &length) != 0) break;
      records.emplace_back(record, size_t(length));
    }
    return records;
  }

  sim::SimBroker broker_;
  std::unique_ptr<sim::SimBroker> other_;  // a broker of a test's own
  std::unique_ptr<sim::SimClient> client_;
};

TEST_F(SimBrokerTest, AMarketableOrderFillsAndMovesPositionAndFunds) {
  const auto before = Call(6012, "20240115|");
  const auto order = Call(6021, "SHFE|cu2402|0|0|0|2|69000.000|0001|88000101");
  ASSERT_EQ(order.at(3), "Y");
  EXPECT_EQ(order.at(9), "a");  // accepted; the fill comes as a push
  const auto pushes = Pushes();
  ASSERT_EQ(pushes.size(), 3u);  // accepted, fill, filled
  EXPECT_EQ(SplitLine(pushes[0]).at(3), "16002");
  EXPECT_EQ(SplitLine(pushes[1]).at(3), "16005");
  EXPECT_EQ(SplitLine(pushes[1]).at(21), "2");
  EXPECT_EQ(SplitLine(pushes[2]).at(13), "c");

  const auto positions = List(6014, "20240115|20240115");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].at(5), "cu2402");
  EXPECT_EQ(positions[0].at(7), "2");
  const auto trades = List(6013, "20240115|20240115");
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].at(14), "2");
  // The trade list names the fill as its push does: the order's text in
  // field 18 (the fill's 27), the trade number in 19 (the fill's 28).
  EXPECT_EQ(trades[0].at(18), SplitLine(pushes[1]).at(27));
  EXPECT_EQ(trades[0].at(19), SplitLine(pushes[1]).at(28));
  EXPECT_FALSE(trades[0].at(19).empty());
  const auto after = Call(6012, "20240115|");
  EXPECT_LT(std::stod(after.at(12)), std::stod(before.at(12)));  // margin held, fee paid
}

TEST_F(SimBrokerTest, ARestingOrderFillsInPartsAndTheRestIsCancelled) {
  const auto order = Call(6021, "SHFE|cu2402|1|0|0|5|69500.000||");
  ASSERT_EQ(order.at(3), "Y");
  const int ref = std::stoi(order.at(4));
  Pushes();
  ASSERT_TRUE(broker_.FillOrder(ref, 2));
  auto orders = List(6019, "20240115|20240115");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].at(8), "p");
  EXPECT_EQ(orders[0].at(18), "2");

  const auto cancel = Call(6022, "SHFE|cu2402|1|0|0|5|69500.000|" + std::to_string(ref) + "|3|||");
  ASSERT_EQ(cancel.at(3), "Y");
  EXPECT_EQ(cancel.at(7), "d");
  EXPECT_EQ(cancel.at(8), "部成部撤");
  orders = List(6019, "20240115|20240115");
  EXPECT_EQ(orders[0].at(20), "3");
  // A second cancel is refused.
  const auto again = Call(6022, "SHFE|cu2402|1|0|0|5|69500.000|" + std::to_string(ref) + "|3|||");
  EXPECT_EQ(again.at(3), "N");
  EXPECT_EQ(again.at(4), "30011");
  EXPECT_EQ(again.at(5), "报单已全部成交或已撤销，不能撤单");
  // A filled order's cancel is refused as filled: the terminal waits for
  // its fill instead of failing the task that chases it.
  const auto sell = Call(6021, "SHFE|cu2402|1|0|0|1|69500.000||");
  const int filled = std::stoi(sell.at(4));
  Pushes();
  ASSERT_TRUE(broker_.FillOrder(filled, 1));
  const auto late = Call(6022, "SHFE|cu2402|1|0|0|1|69500.000|" + std::to_string(filled) + "|3|||");
  EXPECT_EQ(late.at(3), "N");
  EXPECT_EQ(late.at(5), "委托已全部成交，不可撤单");

  // The market reaching a resting buy fills it.
  const auto buy = Call(6021, "SHFE|cu2402|0|0|0|1|68000.000||");
  Pushes();
  broker_.SetPrice("cu2402", 67990);
  const auto pushes = Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(SplitLine(pushes[0]).at(10), buy.at(4));
}

TEST_F(SimBrokerTest, OrdersTheBrokerRefuses) {
  ASSERT_TRUE(broker_.LoadScript("limits cu2405 up=72800 down=64400"));
  const struct {
    const char *fields;
    const char *code;
  } cases[] = {
      {"SHFE|zz9999|0|0|0|1|1.000||", "30003"},
      {"DCE|cu2402|0|0|0|1|69000.000||", "30003"},
      {"SHFE|cu2402|0|0|0|0|69000.000||", "30004"},
      {"SHFE|cu2402|0|0|0|1|69005.000||", "30005"},
      {"SHFE|cu2402|0|0|0|1000|69000.000||", "30001"},
      {"SHFE|cu2402|1|1|0|1|69000.000||", "30002"},
      {"SHFE|cu2405|1|0|0|1|10.000||", "30007"},  // beyond the day's limits
      {"SHFE|cu2405|0|0|0|1|72810.000||", "30007"},
      {"SHFE|cu2405|1|0|0|1|64390.000||", "30007"},
  };
  for (const auto &c : cases) {
    const auto answer = Call(6021, c.fields);
    EXPECT_EQ(answer.at(3), "N") << c.fields;
    EXPECT_EQ(answer.at(4), c.code) << c.fields;
    EXPECT_FALSE(answer.at(5).empty());
  }
  EXPECT_TRUE(Pushes().empty());
  // At the limits, and at the market's price (0), orders are taken.
  for (const char *fields : {"SHFE|cu2405|0|0|0|1|72800.000||", "SHFE|cu2405|1|0|0|1|64400.000||",
                             "SHFE|cu2405|1|0|0|1|0.000||"})
    EXPECT_EQ(Call(6021, fields).at(3), "Y") << fields;
}

TEST_F(SimBrokerTest, ATransferSettlesAfterItsPolls) {
  ASSERT_TRUE(broker_.LoadScript("transferpolls 2"));
  const std::string line = "R|001A2B3C4D5E||6041||other#C#|880001|222222|333333|1000.00|01|1|6222000012345678|";
  char answer[sim::kAnswerSize];
  ASSERT_EQ(client_->Send(line.c_str(), answer, sizeof answer), 0);
  const auto submitted = SplitLine(answer);
  ASSERT_EQ(submitted.at(3), "Y");
  EXPECT_EQ(submitted.at(12), "处理中");
  const std::string serial = submitted.at(5);
  EXPECT_EQ(List(6043, serial).at(0).at(12), "处理中");
  const auto settled = List(6043, serial);
  EXPECT_EQ(settled.at(0).at(12), "转账成功");
  EXPECT_EQ(settled.at(0).at(11), "1000.00");
  EXPECT_EQ(Call(6012, "20240115|").at(21), "1000.00");
  // A wrong bank password is refused at once.
  const std::string bad = "R|001A2B3C4D5E||6041||other#C#|880001|222222|000000|1.00|01|1|6222000012345678|";
  ASSERT_EQ(client_->Send(bad.c_str(), answer, sizeof answer), 0);
  EXPECT_EQ(SplitLine(answer).at(5), "银行密码不正确");
}

TEST_F(SimBrokerTest, TheTestInterfaceShapesWhatTheLibrarySees) {
  broker_.FailRequest(2, -100);
  EXPECT_EQ(Call(6042, "").at(3), "Y");
  EXPECT_EQ(Call(0, ""), (std::vector<std::string>{"library", "-100"}));
  EXPECT_EQ(Call(0, "").at(4), "1");  // the packet is still there
  broker_.QueuePush("P|1|push|16006|x||||0|");
  broker_.QueuePush("P|2|push|16006|x||||0|", "someone else");
  EXPECT_EQ(Pushes().size(), 1u);
  broker_.SetConnectionStatus(6);
  EXPECT_EQ(client_->ConnectionStatus(), 6);
  client_->Close();
  EXPECT_EQ(client_->ConnectionStatus(), 0);
  EXPECT_EQ(Call(6018, ""), (std::vector<std::string>{"library", std::to_string(sim::kErrNotConnected)}));
  EXPECT_EQ(broker_.RecordedLines().size(), 5u);
}

// A clock another thread moves on while the broker works: every reading of
// the time of day, once moving, finds it some seconds later.
class MovingClock : public ScopedFakeClock {
 public:
  using ScopedFakeClock::ScopedFakeClock;
  int64_t UtcNow100ns() override {
    if (moving) Advance(7000);
    return ScopedFakeClock::UtcNow100ns();
  }
  bool moving = false;
};

// A request the broker takes late: the call fails with the code given, and
// the broker does it the seconds later on its clock, an order entering its
// book then, with that time (also when nothing polls the broker until
// later, and when the clock moves on while it is done), listed and pushed
// from then on; two takings that fall on one request do it once. A lost
// answer (the control) has its order at once.
TEST_F(SimBrokerTest, ARequestTakenLateIsDoneItsSecondsLater) {
  MovingClock clock(SYSTEMTIME{2024, 1, 1, 15, 1, 10, 0, 0});
  struct Case {
    const char *script;
    int enteredAfter;  // seconds
    bool clockMoves;   // while the broker does it
    const char *time;  // the order's, Beijing time
  } cases[] = {{"lose 1 -5", 0, false, "09:10:00"},
               {"late 1 -5 20", 20, false, "09:11:20"},
               {"late 1 -5 20", 20, true, "09:12:45"},
               {"late 1 -5 20\nlate 1 -5 20", 20, false, "09:14:10"}};
  size_t listed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(broker_.LoadScript(c.script));
    EXPECT_EQ(Call(6021, "SHFE|cu2402|0|0|0|1|68000.000||"), (std::vector<std::string>{"library", "-5"}));
    if (c.enteredAfter > 0) {
      clock.Advance(uint64_t(c.enteredAfter) * 1000 - 1);
      EXPECT_TRUE(Pushes().empty());
      EXPECT_EQ(List(6019, "").size(), listed);
      clock.Advance(5001);
      clock.moving = c.clockMoves;
      const size_t pushed = Pushes().size();
      clock.moving = false;
      ASSERT_EQ(pushed, 1u);  // accepted, resting
    }
    const auto orders = List(6019, "");
    ASSERT_EQ(orders.size(), ++listed);
    EXPECT_EQ(orders.back().at(24), c.time);
    Pushes();
    clock.Advance(60000);
  }
  EXPECT_EQ(broker_.RestingOrders("cu2402"), 4);
}

// A new trading day: the trade date moves on (to the next calendar day
// unless named) and every logged-in connection is pushed the notice the
// plug-in takes for a re-initialisation; the next login gives the new date.
TEST_F(SimBrokerTest, ReinitStartsANewTradingDayAndTellsEveryConnection) {
  const struct {
    const char *before;  // the trade date set first; null keeps it
    const char *statement;
    const char *date;  // the new trade date; null: refused
  } cases[] = {
      {nullptr, "reinit", "20240116"},
      {nullptr, "reinit 20240301", "20240301"},
      {nullptr, "reinit 20240301", nullptr},  // the same day
      {nullptr, "reinit 2024", nullptr},
      {"tradedate 20240228", "reinit", "20240229"},
      {"tradedate 20241231", "reinit", "20250101"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.statement);
    if (c.before) ASSERT_TRUE(broker_.LoadScript(c.before));
    EXPECT_EQ(broker_.LoadScript(c.statement), c.date != nullptr);
    const auto pushes = Pushes();
    if (!c.date) {
      EXPECT_TRUE(pushes.empty());
      continue;
    }
    ASSERT_EQ(pushes.size(), 1u);
    const auto notice = SplitLine(pushes[0]);
    EXPECT_EQ(notice.at(3), "16006");
    EXPECT_EQ(notice.at(7), "");
    EXPECT_EQ(notice.at(11), "SYSTEM");
    EXPECT_EQ(notice.at(14), c.date);
    EXPECT_EQ(Call(6011, "127.0.0.1|1|1", true).at(8), c.date);
  }
}

// Each statement date has that day's own figures: a day closed by a new
// trading day keeps its trades, positions and money as they stood at its
// close, the next day starts from that balance (positions marked to the
// last price), and a day without trades or positions has no statement.
// A round trip over two days adds up to its whole profit: bought 2 lots
// at 69000, marked at 69100, sold at 69200 (5 a point, fee 5 a lot).
TEST_F(SimBrokerTest, EachStatementDateHasThatDaysOwnFigures) {
  auto statement = [&](const std::string &date) {
    const auto first = Call(6072, "0|" + date);
    if (first.at(3) != "Y") return "refused " + first.at(5);
    std::string text;
    for (int i = 0; i < std::stoi(first.at(4)); ++i) text += Call(0, "").at(3) + "\n";
    return text;
  };
  ASSERT_TRUE(broker_.LoadScript("price cu2402 69000"));
  ASSERT_EQ(Call(6021, "SHFE|cu2402|0|0|0|2|69000.000|0001|88000101").at(3), "Y");
  ASSERT_TRUE(broker_.LoadScript("price cu2402 69100\nreinit"));  // closes 20240115
  ASSERT_TRUE(broker_.LoadScript("price cu2402 69200"));
  ASSERT_EQ(Call(6021, "SHFE|cu2402|1|1|0|2|69200.000|0001|88000101").at(3), "Y");
  ASSERT_TRUE(broker_.LoadScript("reinit\nreinit"));  // closes 20240116 and 20240117

  const std::string first = statement("20240115"), second = statement("20240116");
  for (const char *line : {"上日结存: 500000.00    当日结存: 500990.00", "手续费: 10.00", "平仓盈亏: 0.00",
                           "20240115 SHFE cu 2402 买 69000.000 2 开仓", "共 1 条\n持仓汇总",
                           "SHFE cu 2402 2 69000.000 0 0.000 69000.000 69100.000 1000.00 1000.00"})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  for (const char *line : {"上日结存: 500990.00    当日结存: 501980.00", "手续费: 10.00", "平仓盈亏: 1000.00",
                           "20240116 SHFE cu 2402 卖 69200.000 2", "共 0 条\n"})
    EXPECT_NE(second.find(line), std::string::npos) << line << "\n" << second;
  EXPECT_EQ(second.find("20240115 SHFE"), std::string::npos);
  // Nothing for a day without trades or positions, nor for the day in
  // progress: a broker publishes a day's statement once it settled it.
  for (const char *quiet : {"20240112", "20240117", "20240118"})
    EXPECT_EQ(statement(quiet), "refused 结算单未发布") << quiet;
  // Without a date (the login's statement to confirm): the last day settled.
  EXPECT_EQ(statement(""), second);
}

// Before it settled a day the login's statement is the money and the lots
// the broker started with, so a fresh account can confirm one.
TEST_F(SimBrokerTest, TheLoginsStatementOfAFreshDayIsWhatTheDayStartedWith) {
  ASSERT_TRUE(broker_.LoadScript("position 880001 cu2402 long=2 price=69000\nprice cu2402 69500"));
  ASSERT_EQ(Call(6021, "SHFE|cu2402|0|0|0|1|69500.000||").at(3), "Y");  // today's lot is not in it
  const auto first = Call(6072, "0|");
  ASSERT_EQ(first.at(3), "Y");
  std::string text;
  for (int i = 0; i < std::stoi(first.at(4)); ++i) text += Call(0, "").at(3) + "\n";
  for (const char *line : {"日  期:20240114", "上日结存: 500000.00    当日结存: 500000.00", "共 0 条\n持仓汇总",
                           "SHFE cu 2402 2 69000.000 0 0.000 69000.000 69000.000 0.00 0.00"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(Call(6072, "0|20240115").at(5), "结算单未发布");
}

// The order and trade queries answer the trading day's: yesterday's are in
// the history and the statements, and an order left resting ended with
// its day.
TEST_F(SimBrokerTest, TheDaysOrdersAndTradesAreTodaysOnly) {
  ASSERT_EQ(Call(6021, "SHFE|cu2402|0|0|0|2|69000.000||").at(3), "Y");
  ASSERT_EQ(Call(6021, "SHFE|cu2402|0|0|0|1|68000.000||").at(3), "Y");  // rests
  ASSERT_TRUE(broker_.LoadScript("reinit"));
  EXPECT_TRUE(List(6019, "20240116|20240116").empty());
  EXPECT_TRUE(List(6013, "20240116|20240116").empty());
  EXPECT_EQ(List(6053, "20240115|20240116").size(), 1u);
  broker_.SetPrice("cu2402", 67000);  // yesterday's resting buy is gone
  EXPECT_TRUE(List(6013, "").empty());
  ASSERT_EQ(Call(6021, "SHFE|cu2402|1|1|0|1|67000.000||").at(3), "Y");
  const auto orders = List(6019, ""), trades = List(6013, "");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].at(12), "1");
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].at(10), "1");
}

// Fill pushes held back and requests taken late lag seconds, never the
// day: the day's end sends the held pushes, in order, ahead of the next
// day's notice, and puts in the orders it took late on their own day, where
// they end with it. The next day's fills are held again.
TEST_F(SimBrokerTest, TheDaysEndSendsItsHeldPushesAndPutsInItsLateOrders) {
  const auto order = Call(6021, "SHFE|cu2402|0|0|0|2|68000.000||");  // rests
  ASSERT_EQ(order.at(3), "Y");
  Pushes();
  broker_.HoldFills(true);
  ASSERT_TRUE(broker_.FillOrder(std::stoi(order.at(4)), 1));
  EXPECT_TRUE(Pushes().empty());
  broker_.TakeLate(1, -5, 150);
  EXPECT_EQ(Call(6021, "SHFE|cu2402|0|0|0|1|67900.000||"), (std::vector<std::string>{"library", "-5"}));
  ASSERT_TRUE(broker_.LoadScript("reinit"));
  std::vector<std::string> codes;
  for (const std::string &record : Pushes()) codes.push_back(SplitLine(record).at(3));
  EXPECT_EQ(codes, (std::vector<std::string>{"16002", "16005", "16002", "16006"}));
  const auto book = broker_.Orders();
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[1].price, 67900);
  EXPECT_EQ(book[1].status, 'd');
  EXPECT_TRUE(List(6019, "").empty());

  const auto next = Call(6021, "SHFE|cu2402|0|0|0|1|68000.000||");
  ASSERT_EQ(next.at(3), "Y");
  Pushes();
  ASSERT_TRUE(broker_.FillOrder(std::stoi(next.at(4)), 1));
  EXPECT_TRUE(Pushes().empty());
}

// Closes follow the exchange. Copper (SHFE) held 2 lots from yesterday at
// 69000 and 1 bought today at 69100; sugar (CZCE) the same at 6400 and
// 6410. On SHFE a close takes only yesterday's lots and a close-today only
// today's; on CZCE either takes any, the oldest first. A close placed
// elsewhere (a script's order line, filled as placed) meets the same rule
// in the same words, and a refused one leaves the books as they were.
TEST_F(SimBrokerTest, ClosesTakeTheLotsTheExchangeAllows) {
  const struct {
    const char *contract, *offset;
    int volume;
    const char *refused;  // empty: fills
    int closeYesterday, closeToday;  // closable afterwards with each offset
    const char *profit;              // the close's profit
  } cases[] = {
      {"cu2402", "1", 3, "平仓数量超过可平仓数量", 2, 1, ""},
      {"cu2402", "2", 2, "平今数量超过可平今数量", 2, 1, ""},
      {"cu2402", "1", 2, "", 0, 1, "10000.00"},  // 1000 points, 5 a point
      {"cu2402", "2", 1, "", 2, 0, "4500.00"},
      {"SR405", "1", 3, "", 0, 0, "5900.00"},  // 200 and 190 points, 10 a point
      {"SR405", "2", 2, "", 1, 1, "4000.00"},
      {"SR405", "1", 4, "平仓数量超过可平仓数量", 3, 3, ""},
  };
  for (const bool elsewhere : {false, true})
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.contract) + " offset " + c.offset + " volume " + std::to_string(c.volume) +
                 (elsewhere ? " elsewhere" : ""));
    client_.reset();
    other_ = std::make_unique<sim::SimBroker>();
    sim::SimBroker &broker = *other_;
    ASSERT_TRUE(broker.LoadScript(std::string(sim::SimBroker::DefaultScript()) +
                                  "position 880001 cu2402 long=2 price=69000\nposition 880001 SR405 long=2 price=6400\n"
                                  "price cu2402 69100\nprice SR405 6410\n"));
    client_ = broker.Connect();
    ASSERT_EQ(Call(6011, "127.0.0.1|1|1", true).at(3), "Y");
    const std::string exchange = c.contract[0] == 'c' ? "SHFE" : "CZCE";
    const std::string price = c.contract[0] == 'c' ? "69100.000" : "6410.000";
    ASSERT_EQ(Call(6021, exchange + "|" + c.contract + "|0|0|0|1|" + price + "||").at(3), "Y");
    ASSERT_TRUE(broker.LoadScript(std::string("price ") + c.contract + (c.contract[0] == 'c' ? " 70000" : " 6600")));
    const std::string close = c.contract[0] == 'c' ? "70000.000" : "6600.000";
    std::vector<std::string> answer;
    std::string refusal;
    if (elsewhere) {
      const std::string lots = std::to_string(c.volume);
      if (!broker.LoadScript(std::string("order 880001 ") + c.contract + " direction=1 offset=" + c.offset +
                                 " hedge=0 volume=" + lots + " price=" + close + " traded=" + lots,
                             &refusal))
        answer = {"", "", "", "N", "", refusal.substr(refusal.find(": ") + 2)};
      else
        answer = {"", "", "", "Y"};
    } else {
      answer =
          Call(6021, exchange + "|" + c.contract + "|1|" + c.offset + "|0|" + std::to_string(c.volume) + "|" + close + "||");
    }
    if (*c.refused) {
      EXPECT_EQ(answer.at(3), "N");
      EXPECT_EQ(answer.at(5), c.refused);
      EXPECT_EQ(List(6013, "").size(), 1u);  // the opening alone
    } else {
      ASSERT_EQ(answer.at(3), "Y") << answer.at(5);
      const auto trades = List(6013, "");
      ASSERT_EQ(trades.size(), 2u);
      EXPECT_EQ(Call(6015, "").at(7), c.profit);
    }
    const auto closable = List(6068, std::string(c.contract) + "|" + exchange + "|0|1|0");
    ASSERT_EQ(closable.size(), 1u);
    EXPECT_EQ(closable[0].at(6), std::to_string(c.closeYesterday));
    EXPECT_EQ(closable[0].at(7), std::to_string(c.closeToday));
  }
}

// The broker stamps orders and trades with the exchange's clock (Beijing
// time), also on a machine that keeps another zone: at 17:05:30 UTC a
// night-session order in New York's afternoon is stamped 01:05:30.
TEST(SimBrokerClock, OrdersAndTradesCarryTheExchangesTimeWhateverTheMachinesZone) {
  ScopedFakeClock clock(SYSTEMTIME{2024, 1, 1, 15, 17, 5, 30, 0});
  TIME_ZONE_INFORMATION newYork{};
  newYork.Bias = 300;
  clock.SetZone(newYork);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  ASSERT_EQ(local.wHour, 12);  // the machine's own hour

  sim::SimBroker broker;
  ASSERT_TRUE(broker.LoadScript(sim::SimBroker::DefaultScript()));
  auto client = broker.Connect();
  char answer[sim::kAnswerSize];
  ASSERT_EQ(client->Open("0001", "127.0.0.1", 17001, "R|||6011||other#C#|880001|111111|127.0.0.1|1|1|", answer,
                         sizeof answer),
            0);
  const std::string order = "R|||6021||other#C#|880001|111111|SHFE|cu2402|0|0|0|1|69000.000|0001|88000101|";
  ASSERT_EQ(client->Send(order.c_str(), answer, sizeof answer), 0);
  const auto accepted = SplitLine(answer);
  ASSERT_EQ(accepted.at(3), "Y");
  EXPECT_EQ(accepted.at(25), "01:05:30");
  // The pushed states and the fill carry the same time.
  std::vector<std::vector<std::string>> pushes;
  while (client->PushCount() > 0) {
    char record[sim::kPushSize];
    int length = sizeof record;
    ASSERT_EQ(client->ReceivePush(record, &length), 0);
    pushes.push_back(SplitLine(std::string(record, size_t(length))));
  }
  ASSERT_EQ(pushes.size(), 3u);  // accepted, fill, filled
  EXPECT_EQ(pushes[0].at(29), "01:05:30");
  EXPECT_EQ(pushes[1].at(3), "16005");
  EXPECT_EQ(pushes[1].at(30), "01:05:30");
}

TEST(SimBrokerScript, ALineItDoesNotKnowIsToldWithItsNumber) {
  sim::SimBroker broker;
  std::string error;
  EXPECT_FALSE(broker.LoadScript("tradedate 20240115\n# a comment\nsell everything\n", &error));
  EXPECT_EQ(error, "line 3: unknown statement \"sell\"");
  EXPECT_FALSE(broker.LoadScript("position 999 cu2402 long=1", &error));
  EXPECT_FALSE(broker.LoadScript("tradedate 2024", &error));
}

TEST(SimBrokerLogin, RefusalsAndTheTradingCentre) {
  sim::SimBroker broker;
  ASSERT_TRUE(broker.LoadScript(std::string(sim::SimBroker::DefaultScript()) +
                                "account 880001 centre=B\nserver A 127.0.0.1 17001\nserver B 127.0.0.1 17002\n"));
  auto client = broker.Connect();
  char answer[sim::kAnswerSize];
  const struct {
    const char *account, *password;
    int port;
    const char *code;
  } cases[] = {
      {"880009", "111111", 17002, "10001"},
      {"880001", "000000", 17002, "10002"},
      {"880001", "111111", 17001, "50001"},
      {"880001", "111111", 17002, ""},
  };
  for (const auto &c : cases) {
    const std::string line = std::string("R|||6011||other#C#|") + c.account + "|" + c.password + "|127.0.0.1|1|1|";
    ASSERT_EQ(client->Open("0001", "127.0.0.1", c.port, line.c_str(), answer, sizeof answer), 0);
    const auto fields = SplitLine(answer);
    EXPECT_EQ(fields.at(3), *c.code ? "N" : "Y") << c.account << c.port;
    if (*c.code) EXPECT_EQ(fields.at(4), c.code);
  }
  EXPECT_EQ(client->Account(), "880001");
}

}  // namespace

// The trading day after or before a date: across months and years, and none
// outside the dates of eight digits or for a text that is no date.
TEST(SimBrokerDates, NextAndPreviousDay) {
  struct Case {
    const char *date, *next, *previous;
  };
  for (const Case &c : std::vector<Case>{{"20240131", "20240201", "20240130"},
                                         {"20240229", "20240301", "20240228"},
                                         {"20240101", "20240102", "20231231"},
                                         {"99991231", "", "99991230"},
                                         {"00000101", "00000102", ""},
                                         {"2024011", "", ""},
                                         {"2024013x", "", ""}}) {
    EXPECT_EQ(sim::broker::NextDay(c.date), c.next) << c.date;
    EXPECT_EQ(sim::broker::PreviousDay(c.date), c.previous) << c.date;
  }
}
