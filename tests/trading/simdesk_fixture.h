// A trading desk on the real plug-in, logged in to the simulated broker, with
// a dispatcher taking every trade notification the main window receives.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "market/dataio5.h"
#include "platform/messages.h"
#include "testing/pump.h"
#include "testing/sim_broker_link.h"
#include "tests/trading/tradedesk_fixture.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"

namespace trading_test {

class SimDeskTest : public TradingDeskTest {
 protected:
  // brokerScript follows the simulated broker's default script.
  explicit SimDeskTest(const std::string &brokerScript)
      : link_(std::string(sim::SimBroker::DefaultScript()) + brokerScript) {
    desk_.bind = nullptr;  // the real logger and plug-in
    box_.WriteText("cfg/Consign.ini", "[jsd]\ns1=电信主站\ns1a=127.0.0.1\ns1p=17001\ns1t=1\n");
  }
  ~SimDeskTest() override {
    dispatch_.reset();
    if (TradingBound()) TradePlugin.TradeFinalize();
  }

  // A stock market and a futures market quoting copper, whose quote prices
  // the orders the tests send; the market table is read from them. codes:
  // the futures' contract codes the market table knows; more: futures
  // quoted after copper, in the order of those codes after its own.
  std::unique_ptr<TDataIO> OpenCopperMarket(const std::vector<STKINFOEX> &codes = {},
                                            const std::vector<STKINFO> &more = {}) {
    MKINFO dl = market_fixture::MakeMarket("DL", "dlf", 2, 4);
    market_fixture::AddKind(dl, "期货", {{540, 690}, {810, 900}}, 480, 960);
    MKINFO sh = market_fixture::MakeMarket("SH", "shd", 1, 4);
    market_fixture::AddKind(sh, "A股", {{570, 690}, {780, 900}}, 540, 960);
    box_.WriteMarketInfo({sh, dl});
    box_.WriteTable(sh, "nametbl", std::vector<STKINFO>{market_fixture::MakeStock(0, 0, "600000", "浦发")});
    std::vector<STKINFO> futures{market_fixture::MakeStock(1, 0, "CU02", "沪铜")};
    futures.insert(futures.end(), more.begin(), more.end());
    box_.WriteTable(dl, "nametbl", futures);
    if (!codes.empty()) box_.WriteTable(dl, "nametble", codes);
    return std::make_unique<TDataIO>(nullptr);
  }

  // Logs in as 880001 and moves to the trading page. The login chain is not
  // followed: its notifications up to the login's end are let by, and the
  // dispatcher takes the ones after it.
  void LogInToSimBroker() {
    ASSERT_TRUE(link_.Attached());
    desk_.SetupTradingPanel(0);
    ASSERT_TRUE(TradingBound());
    FillLogin();
    desk_.XPButton5Click();
    ASSERT_EQ(desk_.login.message, "正在连接服务器...");
    desk_.SetupTradingPanel(1);
    desk_.pageState = kPageTrading;
    ASSERT_TRUE(testing_support::StepUntil([&] {
      clock_.Step(50);
      for (const auto &m : trace_.Messages())
        if (m.message == WM_TRADE_NOTIFY && (m.wParam & 0xFFFF) == tb::TN_LOGIN_DONE) return true;
      return false;
    }));
    // The plug-in learns the exchanges from the contract list, as it does
    // after the statement's confirmation: which one closes today's lots
    // apart decides the offset a close is sent with.
    const size_t asked = trace_.Messages().size();
    ASSERT_EQ(TradePlugin.QueryContract(), 0);
    ASSERT_TRUE(testing_support::StepUntil([&] {
      clock_.Step(50);
      const auto &messages = trace_.Messages();
      for (size_t i = asked; i < messages.size(); ++i)
        if (messages[i].message == WM_TRADE_NOTIFY && messages[i].wParam == tb::TN_CONTRACT && messages[i].lParam == 0)
          return true;
      return false;
    }));
    for (size_t i = asked; i < trace_.Messages().size(); ++i) {
      const auto &m = trace_.Messages()[i];
      if (m.message == WM_TRADE_NOTIFY && m.wParam == tb::TN_CONTRACT && m.lParam != 0)
        TradePlugin.TraderDllFree(reinterpret_cast<void *>(m.lParam));
    }
    taken_ = trace_.Messages().size();
    dispatch_ = std::make_unique<TTradeDispatcher>(desk_, host_);
    data_.SetAccount("880001");
  }
  // Copper on SHFE as the only contract, express orders on.
  void TradeCopper(STKPTR stock = STKPTR()) {
    const CContractInfo cu = CopperContract("cu2402", stock);
    data_.SetContracts(&cu, 1);
    data_.options.ExpressOrder = true;
  }

  // Serves the window, handing every trade notification to the dispatcher,
  // until the condition holds.
  bool Until(const std::function<bool()> &condition, int timeoutMs = testing_support::kEventWaitMs,
             std::source_location where = std::source_location::current()) {
    return testing_support::StepUntil([&] {
      Deliver();
      return condition();
    }, timeoutMs, where);
  }
  // 50 ms pass (the plug-in's threads wait on the platform clock), and the
  // trade notifications the window received go to the dispatcher.
  void Deliver() {
    clock_.Step(50);
    const auto &messages = trace_.Messages();
    for (; taken_ < messages.size(); ++taken_)
      if (messages[taken_].message == WM_TRADE_NOTIFY)
        dispatch_->HandleTradeNotify(messages[taken_].wParam, messages[taken_].lParam);
  }

  // The order lines the broker received: their own fields 1 (contract),
  // 2 (direction), 3 (offset), 4 (hedge), 5 (volume) and 6 (price).
  std::vector<std::vector<std::string>> OrderLines() {
    std::vector<std::vector<std::string>> out;
    for (const std::string &line : link_.Broker().RecordedLines()) {
      std::vector<std::string> fields;
      size_t at = 0;
      for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
        fields.push_back(line.substr(at, bar - at));
      if (fields.size() > 14 && fields[3] == "6021") out.emplace_back(fields.begin() + 9, fields.begin() + 15);
    }
    return out;
  }

  testing_support::SimBrokerLink link_;
  std::unique_ptr<TTradeDispatcher> dispatch_;
  size_t taken_ = 0;
};

}  // namespace trading_test
