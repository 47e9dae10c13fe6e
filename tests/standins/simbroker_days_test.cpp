// The simulated broker's trading days: each day numbers its orders from
// the start, as brokers do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standins/simbroker/records.h"
#include "standins/simbroker/simbroker.h"

namespace {

using sim::broker::SplitLine;

// An order rests the day it is put in; the day ends and the next one's
// first order takes the number of the day before's first. A cancel of that
// number is today's order's, and the book keeps both days' apart by date.
TEST(SimBrokerDays, ANewDayNumbersItsOrdersFromTheStart) {
  sim::SimBroker broker;
  ASSERT_TRUE(broker.LoadScript(sim::SimBroker::DefaultScript()));
  ASSERT_TRUE(broker.LoadScript("tradedate 20240115\nautofill off"));
  std::unique_ptr<sim::SimClient> client = broker.Connect();
  const auto call = [&](int code, const std::string &fields, bool login = false) {
    const std::string line = "R|001A2B3C4D5E||" + std::to_string(code) + "||other#C#|880001|111111|" + fields + "|";
    char answer[sim::kAnswerSize];
    const int result = login ? client->Open("0001", "127.0.0.1", 17001, line.c_str(), answer, sizeof answer)
                             : client->Send(line.c_str(), answer, sizeof answer);
    return result == 0 ? SplitLine(answer) : std::vector<std::string>{"library", std::to_string(result)};
  };
  ASSERT_EQ(call(6011, "127.0.0.1|1|1", true).at(3), "Y");
  const std::string put = "SHFE|cu2402|0|0|0|1|68000.000||";
  EXPECT_EQ(call(6021, put).at(4), "1001");
  EXPECT_EQ(call(6021, put).at(4), "1002");
  ASSERT_TRUE(broker.LoadScript("reinit 20240116"));
  EXPECT_EQ(call(6021, put).at(4), "1001");
  EXPECT_EQ(call(6022, "SHFE|cu2402|0|0|0|1|68000.000|1001|3|||").at(3), "Y");
  std::vector<std::string> book;
  for (const auto &o : broker.Orders()) book.push_back(o.date + " " + std::to_string(o.ref) + " " + o.status);
  EXPECT_EQ(book, (std::vector<std::string>{"20240115 1001 d", "20240115 1002 d", "20240116 1001 d"}));
  EXPECT_EQ(broker.TradeDate(), "20240116");
}

}  // namespace
