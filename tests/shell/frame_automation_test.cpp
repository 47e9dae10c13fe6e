// "条件单" of the order panels: what the active panel hands the condition
// dialog; the program's close questions with the automation armed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "testing/desk_ui_recorder.h"
#include "trading/conditiondialog.h"
#include "trading/manualorder.h"
#include "trading/orderbook.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/tradedesk.h"
#include "views/mvmain.h"

namespace {

TEST(FrameAutomationTest, TheConditionRequestTakesTheActivePanelAndTheOrdinaryPanelsHints) {
  TTradeDesk data;
  DeskUiRecorder ui;
  DeskHostRecorder host;
  TTradingDesk desk(data, host, ui);
  TOrderPanel panel(data);
  TOrderBook book(data, host);
  TManualOrder manual(data, panel, book, nullptr);
  TOrderEntry entry(desk, panel, manual);
  panel.fields[0] = TOrderFields{"cu2405", 0, "3", 1, 10000, 3, "对手价", 0};
  panel.fields[1] = TOrderFields{"m2409", 0, "x", 1, 10000, 1, "3500", 0};

  const struct {
    int layout;
    bool buy, sell;
    int offsetItem;
    const char *contract, *price;
    int volume, direction, offset;
  } cases[] = {
      {kLayoutNormal, false, true, 2, "cu2405", "对手价", 3, 1, 2},   // only sell left: a sell
      {kLayoutNormal, true, false, 0, "cu2405", "对手价", 3, 0, 0},   // only buy left: a buy
      {kLayoutNormal, true, true, 1, "cu2405", "对手价", 3, -1, 1},   // both: no side
      {kLayoutKeyboard, false, true, 2, "m2409", "3500", 1, -1, -1},  // no hints; a bad volume is 1
  };
  for (const auto &c : cases) {
    data.options.Layout = c.layout;
    entry.ordinary.buyEnabled = c.buy;
    entry.ordinary.sellEnabled = c.sell;
    entry.ordinary.offsetItem = c.offsetItem;
    const TConditionRequest r = ConditionRequestFromPanels(data, panel, entry);
    EXPECT_EQ(r.contract, c.contract) << c.layout;
    EXPECT_EQ(r.price, c.price) << c.layout;
    EXPECT_EQ(r.volume, c.volume) << c.layout;
    EXPECT_EQ(r.directionHint, c.direction) << c.layout << c.buy << c.sell;
    EXPECT_EQ(r.offsetHint, c.offset) << c.layout;
    EXPECT_EQ(r.hedge, data.options.HedgeFlag);
  }
}

// Both questions before the program ends (a named page's, the default
// page's) say that the armed stops and condition orders stop working when
// trading has any armed; without (the control) they ask as they always did.
class FrameCloseTest : public TradingFrameTest<> {};

TEST_F(FrameCloseTest, TheExitQuestionsSayThatTheArmedStopsStopWorking) {
  // A price condition order, active.
  ConditionOrder order{};
  strcpy(order.InstrumentID, "CU2405");
  order.TriggerKind = 1;
  order.Volume = 1;
  const std::string saved = frame_->page->m_pagePath;
  const std::string note = "\r\n\r\n退出后，已设置的止损止盈及条件单将停止工作。  ";
  for (const bool armed : {false, true})
    for (const bool named : {true, false}) {
      SCOPED_TRACE(testing::Message() << (armed ? "armed" : "not armed") << (named ? ", a named page" : ", Default"));
      frame_->desk.conditions.RemoveAll();
      if (armed) frame_->desk.conditions.Add(order);
      frame_->tradingDesk->automationArmed = armed;
      frame_->page->m_pagePath = named ? "..\\Cfg\\Mine.ppg" : "Default";
      boxes_.QueueAnswer(named ? IDNO : IDCANCEL);
      bool canClose = true;
      frame_->FormCloseQuery(nullptr, canClose);
      EXPECT_FALSE(canClose);
      ASSERT_FALSE(boxes_.Calls().empty());
      EXPECT_EQ(boxes_.Calls().back().text,
                std::string(named ? "退出kivo终端？  " : "对默认页面所作的修改不会被保存，是否另存当前页面？  ") +
                    (armed ? note : ""));
    }
  frame_->desk.conditions.RemoveAll();
  frame_->tradingDesk->automationArmed = false;
  frame_->page->m_pagePath = saved;
}

}  // namespace
