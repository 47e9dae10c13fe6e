// The real main window offline over the standard data folder, with its own
// trading window, panels and order forms set up and the plug-in bound to
// stand-ins that answer the version and the investor; the trading page is
// the current one. A test binds the plug-in calls it needs on top.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/mframe.h"
#include "shell/quoteconn.h"
#include "tests/shell/frame_folder.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/msgbox_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/view_harness.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/tradedesk.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/viewattr.h"

// Offline, bound to the plug-in, with the program's own trading panel.
class TradingFrameParts : public TFrameParts {
 public:
  int ShowLoginDialog(TMFrame &, bool) override { return 3; }
  bool TradingBound() override { return true; }
  void SetupTradingPanel(TMFrame &frame) override { DefaultFrameParts().SetupTradingPanel(frame); }
};

// The orders the bound plug-in was asked to send, one a line: contract,
// direction and offset flags, lots@price ("CU2405 00 1@3500").
inline std::vector<std::string> g_sentOrders;

// The plug-in's order call as a test binds it: the order recorded, and its
// reference the count so far.
inline int RecordOrderInsert(char *contract, char *, double price, int volume, char direction, char offset, char,
                             char *ref, char *) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %c%c %i@%.0f", contract, direction, offset, volume, price);
  g_sentOrders.push_back(line);
  if (ref) std::snprintf(ref, 13, "%zu", g_sentOrders.size());
  return 0;
}

// Closes the main window as a test ends (answering "no" to keeping the
// layout), frees the market table and unbinds the plug-in, so that the next
// test starts without them.
inline void CloseTradingFrame(TMFrame *&frame, testing_support::ViewHarness &harness, MessageBoxRecorder &boxes) {
  boxes.QueueAnswer(IDNO);
  if (frame) {
    frame->Close();
    harness.Pump();
    delete frame;
    frame = nullptr;
  }
  FreeMarketTable();
  TradePlugin = TradePluginApi{};
}

template <class Parts = TradingFrameParts>
class TradingFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sentOrders.clear();
    PrepareFrameFolder(box_.Root());
    frame_ = new TMFrame(nullptr, parts_);
    frame_->Show();
    harness_.Pump();
    ASSERT_TRUE(frame_->tradingDesk && frame_->tradingWindow && frame_->orderForms);
    savedPlugin_ = TradePlugin;
    TradePlugin.GetTraderDllVersion = [] { return 1; };
    TradePlugin.GetInvestor = [](char *, char *id, char *) {
      if (id) id[0] = '\0';
    };
    frame_->tradingDesk->pageState = kPageTrading;
  }
  // The window at its normal size, 1600 x 1000, with an intraday chart
  // active in its first pane (the keyboard's home when nothing else has it).
  void ShowNormalWithAChart() {
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 1600, 1000);
    harness_.Pump();
    if (frame_->Core().ActiveView()) return;
    VIEW_ATTR_13 record{};
    InitViewAttr(VIEW_TYPE_INTRADAY, &record);
    record.stock = STKPTR(0, 0, 1);
    if (TMultiViewChild *view = frame_->page->CreateView(frame_->page->PaneAt(0)->m_node, &record, 0, 0))
      view->Activate();
    harness_.Pump();
  }
  // The desk trades one contract: cu2405 on SHFE, tick 1, one lot by default.
  void SetCopperContract() {
    CContractInfo cu{};
    std::strcpy(cu.InstrumentID, "CU2405");
    std::strcpy(cu.ExchangeID, "SHFE");
    cu.PriceTick = 1;
    cu.DefaultOpenVolume = 1;
    frame_->desk.SetContracts(&cu, 1);
  }
  // Every order panel's and the quick-deal bar's contract CU2405, one lot
  // at 3500.
  void FillOrderFields() {
    for (TOrderFields &f : frame_->orderPanel->fields) {
      f.contract = "CU2405";
      f.price = "3500";
      f.volume = '1';  // one character: a literal here trips a false GCC warning
    }
    frame_->orderEntry->bar.contract = "CU2405";
    frame_->orderEntry->bar.price = "3500";
    frame_->orderEntry->bar.volume = '1';  // one character: a literal here trips a false GCC warning
    frame_->orderForms->Refresh();
    harness_.Pump();
  }
  void TearDown() override {
    TradePlugin = savedPlugin_;
    CloseTradingFrame(frame_, harness_, boxes_);
  }

  testing_support::ViewHarness harness_;
  market_fixture::MarketSandbox box_;
  MessageBoxRecorder boxes_;
  ShellRecorder shell_;
  Parts parts_;
  TMFrame *frame_ = nullptr;
  TradePluginApi savedPlugin_{};
};
