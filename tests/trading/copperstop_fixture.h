// The simulated-broker desk with six lots of cu2402 held long at 69000,
// copper quoted on the futures market, and the automation bound to the
// dispatcher and its queue as the main window binds them.
#pragma once

#include <filesystem>
#include <memory>

#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "testing/quote_replay.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/deskautomation.h"
#include "trading/stoporders.h"

namespace trading_test {

class CopperStopSimTest : public SimDeskTest {
 protected:
  CopperStopSimTest()
      : SimDeskTest("autofill off\nposition 880001 cu2402 long=6 short=0 price=69000 hedge=0\n"),
        replay_(STKPTR(1, 0, 0)) {
    // Copper quoted on the futures market, its contract code known to the
    // market table, so that the broker's position finds its instrument.
    io_ = OpenCopperMarket({market_fixture::MakeStockEx("cu2402")});
    CMarketMerger::Instance()->LoadDefault();
    std::filesystem::create_directories(box_.Path("user/880001/stoporder"));
  }
  ~CopperStopSimTest() override {
    if (automation_) ReleaseAllStops(data_);
  }

  // The automation built afresh (as after a restart) and bound.
  void Automate() {
    automation_ = std::make_unique<TDeskAutomation>(data_);
    automation_->Bind(dispatch_->hooks);
    automation_->hooks.armed = [this] { return desk_.automationArmed; };
    automation_->hooks.rights = [] { return uint8_t(kRightStopOrders | kRightConditionOrders); };
    dispatch_->pending.journal = &automation_->journal;
    automation_->BindQueue(dispatch_->taskQueue);
    automation_->BindBook(dispatch_->book);
    replay_.receiver = [this](STKPTR s, const REALQUOTE &q, const STKINFO &i) {
      automation_->engine.CheckStopOrders(s, q, i);
    };
    replay_.Reset();
  }

  std::unique_ptr<TDataIO> io_;
  std::unique_ptr<TDeskAutomation> automation_;
  TQuoteReplay replay_;
};

}  // namespace trading_test
