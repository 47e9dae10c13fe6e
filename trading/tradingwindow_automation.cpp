// The trading window's automation: the after-login check list page, the
// condition-order page and the two dialogs, bound to the desk's automation,
// the dispatcher and the list commands.
#include "trading/tradingwindow.h"

#include <cstdio>
#include <string>

#include "platform/msgbox.h"
#include "trading/automationpages.h"
#include "trading/conditiondialog.h"
#include "trading/conditiondialogform.h"
#include "trading/conditionpage.h"
#include "trading/deskautomation.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/listrows.h"
#include "trading/stopdialog.h"
#include "trading/stopdialogform.h"

void TTradingWindow::ConnectAutomation(TDeskAutomation &automation, TListCommands &commands) {
  if (automation_ || !dispatcher_) return;
  automation_ = &automation;
  TTradeDispatcher &dispatch = *dispatcher_;
  TTradeDesk &data = desk_.Data();

  if (!runConditionDialog)
    runConditionDialog = [this](TConditionDialogModel &model) { return RunConditionDialog(model, setModal); };
  if (!runStopDialog) runStopDialog = [this](TStopDialogModel &model) { RunStopDialog(model, setModal); };

  // The check list fills Panel21; "确认" arms the automation, "退出"
  // closes trading.
  TAutomationCheckList &list = automation.checkList;
  checkListPanel = new TCheckListPanel(panel_, list);
  checkListPanel->SetParent(Panel21);
  checkListPanel->SetAlign(alClient);
  // Arming rewrites the stop columns (stops the broker's trades or the
  // trader armed again among them); the list shows them at once, as after
  // a notification.
  checkListPanel->confirm = [this, &dispatch, &list] {
    // Brought up while trading, the automation is armed already: the
    // trader goes back to trading.
    if (desk_.pageState == kPageTradingCheckList) {
      list.ForgetSettled();
      desk_.pageState = checkListReturn_;
      Layout();
      FocusShownPage();
      return;
    }
    dispatch.XPButton50Click();
    if (listArea) listArea->ShowAll();
    // A doubt left undecided at the login stays on the list shown while
    // trading, as one found while trading: its row selected, the line on
    // every other page and F7 leading back.
    if (desk_.showUndecidedDoubt) desk_.showUndecidedDoubt();
  };
  checkListPanel->exit = [this] { desk_.OnTradeCloseClick(TCloseSender::OtherExit); };
  checkListPanel->focusShownPage = [this] { FocusShownPage(); };
  list.orderListChanged = [this, &dispatch] {
    OnOrderRadioClick(dispatch.book, desk_.Data(), desk_.pageState, desk_.orderTag);
  };
  list.showInstrument = [this](STKPTR stock) {
    if (showInstrument) showInstrument(stock);
  };
  dispatch.hooks.fillAutomationCheckList = [this, &list] {
    list.journalRowsOnly = desk_.pageState >= kPageTrading;
    list.Fill();
    checkListPanel->ShowRows();
    ShowLockDoubts();
    // The doubt line follows what the list holds.
    if (desk_.pageState >= kPageTrading && desk_.pageState != kPageTradingCheckList &&
        (XPButtonDoubt->Visible() || DoubtsWaiting() > 0))
      Layout();
  };
  // A doubt found while trading: the list comes up in the lists' place
  // with the doubt's row selected; on the login's list it is filled again.
  // Behind the lock the login page stays: the unlock brings the list.
  automation.hooks.showCheckList = [this, &dispatch, &automation] {
    dispatch.hooks.fillAutomationCheckList();
    if (desk_.pageState >= kPageTrading && desk_.pageState != kPageTradingCheckList) {
      checkListReturn_ = desk_.pageState == kPageTasks ? kPageTrading : desk_.pageState;
      desk_.pageState = kPageTradingCheckList;
      Layout();
    }
    checkListPanel->SelectUndecidedDoubt();
    // Out of sight (locked or not), the main window tells the trader at
    // once, once for each doubt.
    const size_t doubts = (automation.journal.Doubts().size() + automation.journal.LateDoubts().size());
    if (!panel_->Visible() && doubts > doubtsToldHidden_) {
      doubtsToldHidden_ = doubts;
      char text[240];
      snprintf(text, sizeof text,
               "检查列表中有 %zu 笔中断的委托待决定：无法确定其委托是否已经发出。\r\n请显示交易窗口，在检查列表中决定。  ",
               doubts);
      PostMessageBoxA(desk_.Data().owner, text, "提示", MB_ICONWARNING | MB_TOPMOST);
    }
    // Behind the lock its page counts them; the box above is only for a
    // window out of sight.
    ShowLockDoubts();
    // The line on the other pages counts the doubts.
    if (desk_.pageState != kPageTradingCheckList) {
      Layout();
      return;
    }
    // Out of sight, the window shows the list as it comes back, the
    // keyboard on it as it would be now.
    if (!panel_->Visible()) keyboardLeft_ = nullptr;
    FocusShownPage();
  };
  // No box over the lock's page: the unlock tells it.
  automation.hooks.tellTrader = [this](const std::string &text, const char *caption) {
    if (desk_.locked)
      desk_.KeepForUnlock(text);
    else
      PostMessageBoxA(desk_.Data().owner, text.c_str(), caption, MB_ICONWARNING | MB_TOPMOST);
  };
  // Nor a failure of the journal's: a login by itself behind the lock (a
  // new trading day) reads and writes it. The same failure kept twice is
  // told once, and may be told again once the trader has it.
  automation.journal.tellFailure = [this, &automation, posted = automation.journal.tellFailure](const char *text) {
    if (!desk_.locked) {
      if (posted) posted(text);
      return;
    }
    desk_.KeepForUnlock(text);
    automation.journal.Answered(text);
  };
  // Until the trader decided it, the window comes back to the list from
  // whatever took it away (a run's end, the unlock, the window shown
  // again); the navigation leaves it, the line on every other page leads
  // back.
  desk_.showUndecidedDoubt = [&automation] {
    if (!automation.journal.AnyDoubt()) return false;
    automation.hooks.showCheckList();
    return true;
  };
  desk_.doubtUndecided = [&automation] { return automation.journal.AnyDoubt(); };
  // The lock closes the dialogs that hold automation back, unsaved.
  desk_.endPausesForLock = [this] {
    std::string note;
    if (EndStopDialogByLock())
      note += "交易锁定时，“止损止盈设置”已关闭，修改未保存；该持仓的止损止盈在锁定期间照常运行。  ";
    if (conditionPage && conditionPage->EndModifyByLock()) {
      if (!note.empty()) note += "\r\n";
      note += "交易锁定时，条件单的修改已关闭，修改未保存；该条件单在锁定期间照常运行。  ";
    }
    return note;
  };
  desk_.closeNote = [this, &automation](const char *verb) {
    return automation.CloseNote(desk_.automationArmed, verb);
  };
  Name("TCheckListPanel", checkListPanel);

  // The condition-order page takes the place the layout gives its tabs.
  conditionPage = std::make_unique<TConditionPage>(data, automation.conditions);
  TConditionPage &page = *conditionPage;
  page.rights = automation.hooks.rights;
  page.runDialog = [this](TConditionDialogModel &model) { return runConditionDialog(model); };
  page.panelContract = [this] { return orderPanel.contract; };
  page.setPanelContract = [this](const std::string &code) { orderPanel.contract = code; };
  page.startQueue = [&dispatch] { dispatch.taskQueue.StartOrderScripts(); };
  page.refusedByLock = [this] { return desk_.LockRefuses(); };
  page.focusList = [this] {
    TWinControl *list = conditionPagePanel->XPListViewConditionOrder;
    if (list->Showing()) list->SetFocus();
  };
  conditionPagePanel = new TConditionPagePanel(panel_, page);
  conditionPagePanel->SetParent(XPTabControl4);
  conditionPagePanel->SetAlign(alClient);
  Name("TConditionPagePanel", conditionPagePanel);
  // Orders fired by quotes, the open or the clock leave the active tab at
  // once, so that no row stands for an order that has gone.
  automation.hooks.conditionPageActiveTab = [this] {
    return conditionPagePanel && conditionPagePanel->XPTabControl4->TabIndex() == 0;
  };
  automation.hooks.refillConditionPage = [this] {
    if (conditionPagePanel) conditionPagePanel->XPTabControl4Change();
  };
  // Every quote of a position's contract rewrites the profit cells of its
  // rows while the position list shows its holdings ("持仓").
  automation.hooks.positionPageShown = [this] { return listArea && listArea->XPPushRadioButton1->Checked(); };
  automation.hooks.profitCells = [this](int32_t row, const char *floating, const char *holding) {
    if (listArea) listArea->ShowPositionProfit(row, floating, holding);
  };
  // A trailing stop that moved, or an entry that fired, shows in the
  // position's stop columns at once.
  automation.hooks.updatePositionStopColumns = [this](int32_t position) {
    TTradeDesk &data = desk_.Data();
    if (!dispatcher_ || position < 0 || position >= data.positions.GetCount()) return;
    if (dispatcher_->positionBook.updateStopColumns)
      dispatcher_->positionBook.updateStopColumns(data.positions.GetData()[position]);
    if (listArea) listArea->ShowPositions();
  };

  // The stop dialog from the position list's stop columns, button and menu.
  commands.stopRight = dispatch.positionBook.stopRight;
  commands.setStopOrderForPosition = [this](int32_t position) { SetStopOrderForPosition(position); };
}

void TTradingWindow::SetStopOrderForPosition(int32_t position) {
  TTradeDesk &data = desk_.Data();
  if (position < 0 || position >= data.positions.GetCount()) return;
  TStopDialogRun run;
  run.runModal = [this](TStopDialogModel &model) {
    if (runStopDialog) runStopDialog(model);
  };
  // The list shows the new stop columns at once, not only after the next
  // answer from the broker refills it.
  if (dispatcher_)
    run.updateStopColumns = [this](const InvestorPosition_Lite &p) {
      if (dispatcher_->positionBook.updateStopColumns) dispatcher_->positionBook.updateStopColumns(p);
      if (listArea) listArea->ShowPositions();
    };
  run.refocusOrderPanel = [this] { RefocusOrderPanel(); };
  run.refusedByLock = [this] { return desk_.LockRefuses(); };
  // The dialog works on a copy: a position list rebuilt meanwhile leaves
  // the record it was opened for intact.
  const InvestorPosition_Lite held = data.positions.GetData()[position];
  ::SetStopOrderForPosition(data, &held, run);
}

TConditionDialogRun TTradingWindow::ConditionDialogRun() {
  TConditionDialogRun run;
  run.runModal = [this](TConditionDialogModel &model) { return runConditionDialog && runConditionDialog(model); };
  if (automation_) {
    TConditionOrders &conditions = automation_->conditions;
    run.saveConditionOrders = [&conditions] { conditions.SaveConditionOrders(); };
    run.rights = automation_->hooks.rights;
  }
  run.showConditionPage = [this] { ShowConditionPage(); };
  run.refocusOrderPanel = [this] { RefocusOrderPanel(); };
  run.refusedByLock = [this] { return desk_.LockRefuses(); };
  return run;
}

void TTradingWindow::ConditionTabsFirst() {
  if (!conditionPagePanel) return;
  conditionPagePanel->XPTabControl4->SetTabIndex(0);
  conditionPagePanel->XPTabControl4Change();
}

void TTradingWindow::ShowConditionPage() {
  // The new order waits on its page while a doubt's list keeps the area,
  // and behind the lock.
  if (desk_.locked || desk_.HoldsCheckList()) return;
  ConditionTabsFirst();
  desk_.pageState = kPageConditions;
  Layout();
  if (conditionPage && conditionPage->focusList) conditionPage->focusList();
}
