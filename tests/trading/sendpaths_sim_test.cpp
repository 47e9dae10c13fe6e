// Every way an order leaves the desk, on the real plug-in and the simulated
// broker: the manual panels (the keyboard panel and the quick-deal bar send
// through them), the quick order panel, the task runner with quick, stop
// and condition tasks, and the open-trigger walk. A limit price the values,
// the offsets or the quote take to 0 or below never reaches the broker;
// a market order the user chose does, at price 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "market/dataio5.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/pendingorders.h"
#include "trading/taskqueue.h"

namespace trading_test {
namespace {

class SendPathsSimTest : public SimDeskTest {
 protected:
  SendPathsSimTest() : SimDeskTest("autofill off\n") {
    io_ = OpenCopperMarket();
  }
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
    TradeCopper(STKPTR(1, 0, 0));  // tick 10
    REALQUOTE &q = MarketAt(1)->m_quotes[0];
    q = REALQUOTE{};
    q.bid[0].price = 3499 * 1000;
    q.ask[0].price = 3501 * 1000;
    q.last = 3500 * 1000;
    dispatch_->pending.armed = [] { return true; };
    panel_ = std::make_unique<TOrderPanel>(data_);
    manual_ = std::make_unique<TManualOrder>(data_, *panel_, dispatch_->book, host_.window);
    entry_ = std::make_unique<TOrderEntry>(desk_, *panel_, *manual_);
    for (TOrderFields &f : panel_->fields) {
      f.contract = "cu2402";
      f.price = "3510";
      f.volume = '1';  // one character: a literal here trips a false GCC warning
    }
  }
  // The prices of the order requests the broker received.
  std::vector<double> BrokerPrices() {
    std::vector<double> out;
    for (const std::string &line : link_.Broker().RecordedLines()) {
      std::vector<std::string> fields;
      size_t at = 0;
      for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
        fields.push_back(line.substr(at, bar - at));
      if (fields.size() > 14 && fields[3] == "6021") out.push_back(atof(fields[14].c_str()));
    }
    return out;
  }
  void Task(uint8_t kind, char direction, uint8_t priceKind, double value) {
    OrderScript t{};
    strcpy(t.InstrumentID, "cu2402");
    strcpy(t.Description, "task");
    t.Direction = direction;
    t.OffsetFlag = direction == '0' ? '0' : '1';
    t.HedgeFlag = '1';
    t.Volume = 1;
    t.TaskKind = kind;
    t.PriceKind = priceKind;
    t.PriceValue = value;
    t.TimeOut = -1;
    t.OrderLink = -1;
    data_.tasks.Add(t);
    dispatch_->taskQueue.StartOrderScripts();
  }

  std::unique_ptr<TDataIO> io_;
  std::unique_ptr<TOrderPanel> panel_;
  std::unique_ptr<TManualOrder> manual_;
  std::unique_ptr<TOrderEntry> entry_;
};

TEST_F(SendPathsSimTest, APriceNotAboveZeroNeverReachesTheBroker) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  struct Case {
    const char *path;
    std::function<void()> send;
    const char *told;  // the box, or the task page's line
  } cases[] = {
      {"manual panel, the opposite price less 4000 ticks",
       [this] {
         data_.options.ManualOffset = -4000;
         panel_->Active().price = "对手价";
         EXPECT_EQ(manual_->PlaceManualOrder(true, '0', 0), 0);
         data_.options.ManualOffset = 0;
       },
       "请填入正确的下单价格。  "},
      {"quick order panel, price 0",
       [this] {
         panel_->fields[2].price = '0';  // one character: a literal here trips a false GCC warning
         entry_->XPButtonF53Click();
       },
       "请填入正确的下单价格。  "},
      {"quick operation 4000 ticks under the bid",
       [this] {
         data_.options.PriceOffset = 4000;
         Task(kTaskQuick, '1', kTaskPriceOffsetTicks, 0);
         data_.options.PriceOffset = 0;
       },
       "下单价格无效（-36501.000）"},
      {"stop close of a long 4000 ticks under the bid",
       [this] {
         data_.options.PriceOffsetS = 4000;
         Task(kTaskStop, '1', kTaskPriceOffsetTicks, 0);
         data_.options.PriceOffsetS = 0;
       },
       "下单价格无效（-36501.000）"},
      {"condition order at a fixed price 0",
       [this] { Task(kTaskCondition, '0', kTaskPriceFixed, 0); }, "下单价格无效（0.000）"},
      {"condition order at the last price less 4000",
       [this] { Task(kTaskCondition, '1', kTaskPriceLastPlus, 4000); },
       "下单价格无效（-500.000）"},
      {"open-trigger order stored as a limit order at 0",
       [this] {
         CKivoOrderField o = MakePendingOrder(data_, "SHFE", "cu2402", '0', '0', '1', 3510, 1);
         o.LimitPrice = 0;
         data_.orders.Add(o);
         dispatch_->pending.Execute(nullptr);
         EXPECT_EQ(data_.orders.GetCount(), 0);
       },
       "开盘触发执行完毕但有错误发生，请至“事件日志”中查看原因。  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    boxes_.Clear();
    dispatch_->taskQueue.progress.clear();
    c.send();
    Until([] { return false; }, 100);
    EXPECT_TRUE(BrokerPrices().empty());
    const bool boxed = boxes_.Count() == 1 && boxes_.Calls()[0].text == c.told;
    const bool shown = dispatch_->taskQueue.progress.find(c.told) != std::string::npos;
    EXPECT_TRUE(boxed || shown) << dispatch_->taskQueue.progress;
    EXPECT_TRUE(data_.tasks.IsEmpty());
  }

  // A market order the user chose goes out at 0, a priced one at its price;
  // each once.
  boxes_.Clear();
  panel_->Active().priceKind = 1;
  EXPECT_EQ(manual_->PlaceManualOrder(true, '0', 0), 1);
  panel_->Active().priceKind = 0;
  panel_->Active().price = "3510";
  EXPECT_EQ(manual_->PlaceManualOrder(true, '0', 0), 1);
  ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == 2; }));
  EXPECT_EQ(BrokerPrices(), (std::vector<double>{0, 3510}));
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace trading_test
