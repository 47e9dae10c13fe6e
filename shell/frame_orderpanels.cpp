// The order-entry panels in the main window: built once the trading window
// and the dispatcher exist, fed by the quote road and the views' hand-over,
// and followed by the frame's own record of the panel's contract.
#include "shell/mframe.h"

#include <algorithm>
#include <vector>

#include "charts/drawview.h"
#include "classlib/combobox.h"
#include "classlib/controls.h"
#include "classlib/extctrls.h"
#include "classlib/stdctrls.h"
#include "platform/commctrl.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "shell/framecore.h"
#include "shell/framesubclass.h"
#include "trading/automationpages.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"
#include "views/mvchild.h"
#include "views/report.h"
#include "views/viewattr.h"

void TMFrame::BindOrderPanels() {
  if (orderEntry || !tradingWindow || !tradeDispatcher || !tradingDesk) return;
  orderPanel = std::make_unique<TOrderPanel>(desk);
  manualOrder = std::make_unique<TManualOrder>(desk, *orderPanel, tradeDispatcher->book, Handle());
  manualOrder->tradingWindowVisible = [this] { return Panel7 && Panel7->Visible(); };
  manualOrder->refocusOrderArea = [this] { tradingWindow->RefocusOrderArea(); };
  manualOrder->refusedByLock = [this] { return tradingDesk->LockRefuses(); };
  // The focus-back click at the panel lands where the panel's tag says: a
  // refused price puts the keyboard back into the price field.
  manualOrder->panelClick = [this] {
    TOrderFields &f = orderPanel->Active();
    const bool priceField = f.focusTag != 0;
    f.focusTag = 0;
    if (priceField && orderForms && orderForms->FocusPriceField()) return;
    tradingWindow->RefocusOrderPanel();
  };
  orderEntry = std::make_unique<TOrderEntry>(*tradingDesk, *orderPanel, *manualOrder);
  orderEntry->LoadGrapPriceMode();
  TOrderEntryHooks &h = orderEntry->hooks;
  h.activeViewStock = [this] {
    TMultiViewChild *view = Core().ActiveView();
    return view ? view->m_attr.stock : STKPTR();
  };
  h.syncActiveView = [this](STKPTR stock) {
    TMultiViewChild *view = Core().ActiveView();
    if (!view) return;
    const int type = view->ViewType();
    if (type == VIEW_TYPE_INTRADAY || type == VIEW_TYPE_KLINE)
      view->Notify(1, stock.Word(), 0, 0);
    else if (type == VIEW_TYPE_REPORT)
      static_cast<TReport *>(view)->LocateStock(stock.Word());
  };
  h.showTradingWindow = [this] {
    if (tradingHost) tradingHost->ToggleTradingWindow();
  };
  h.focus = [this](const char *name) {
    auto *control = dynamic_cast<TWinControl *>(tradingWindow->Control(name));
    if (control && control->Showing()) control->SetFocus();
  };
  h.caretToEnd = [this](const char *name) {
    auto *box = dynamic_cast<TWinControl *>(tradingWindow->Control(name));
    if (!box || !box->HandleAllocated()) return;
    const int end = int(box->Text().size());
    SendMessageA(box->Handle(), CB_SETEDITSEL, 0, MAKELPARAM(end, end));
  };
  orderForms = std::make_unique<TOrderPanelForms>(*tradingWindow, *orderEntry, this);
  orderForms->focusTarget = Handle();
  // The bar is a one-line strip along the bottom of the main window, above
  // the status bar: the place the docked trading window takes, since the bar
  // shows only while that window floats.
  orderForms->PanelQuickDeal->SetAlign(alBottom);
  orderForms->PanelQuickDeal->SetHeight(28);
  orderForms->changed = [this] { FollowOrderContract(); };
  // "全部撤单" of the keyboard panel (its button and its key) is the list
  // area's command.
  h.cancelAllOrders = [this] {
    if (listCommands) listCommands->OnOrderCancelAllClick();
  };
  // A contract the panel takes scrolls the position list to its rows.
  h.showContractPositions = [this](STKPTR stock) {
    if (tradingWindow->listArea) tradingWindow->listArea->ShowContractPositions(stock);
  };
  h.placeAutoOffsetOrders = [this](bool buy) {
    if (listCommands) listCommands->PlaceAutoOffsetOrders(buy);
  };
  // The lists' commands fill the panel on screen: the model first (the
  // commands' own step), then the widgets with the panel's handlers.
  if (listCommands) {
    listCommands->manual = manualOrder.get();
    listCommands->panel = orderPanel.get();
    listCommands->grapPriceMode = orderEntry->grapPriceMode;
    listCommands->chartOrderButton = [this](STKPTR instrument, bool buy, POINT &screen) {
      auto *chart = dynamic_cast<TDrawView *>(Core().ActiveView());
      return chart && chart->OrderButtonCentre(instrument, buy, screen);
    };
    auto prepared = listCommands->preparePanel;
    listCommands->preparePanel = [this, prepared](const TPanelPrepare &p) {
      if (prepared) prepared(p);
      if (orderForms) orderForms->Prepare(p);
      FollowOrderContract();
    };
    auto mirrored = listCommands->mirrorPanelToQuickDeal;
    listCommands->mirrorPanelToQuickDeal = [this, mirrored] {
      if (mirrored) mirrored();
      orderEntry->MirrorPanelToQuickDeal(true, true, true);
      orderForms->Refresh();
    };
  }
  receivers.orderEntryLayout = [this] { return desk.options.Layout; };
  receivers.orderPriceIsWord = [this] { return PriceWordOf(orderPanel->fields[0].price.c_str()) >= 0; };
  receivers.updatePriceFields = [this](uint32_t stock, const REALQUOTE &quote, const STKINFO &info) {
    // Only a changed text repaints the panel.
    if (orderEntry->UpdateQuotePrices(stock, quote, info)) orderForms->RefreshQuotePrices(orderEntry->quoteTextsChanged);
  };
  // The dispatcher's answers (funds, openable volume) fill the panels: it
  // sees the panel's contract, hedge flag and offset before each
  // notification and its texts are shown after it.
  auto notify = receivers.tradeNotify;
  receivers.tradeNotify = [this, notify](WPARAM wParam, LPARAM lParam) {
    if (orderEntry && tradeDispatcher) {
      TOrderPanelFields &fields = tradeDispatcher->panel;
      fields.contract = orderPanel->Active().contract;
      fields.hedge = desk.options.HedgeFlag;
      fields.offsetItem = orderEntry->ordinary.offsetItem;
      fields.label1005 = orderPanel->hint;
      fields.label1005Colour = orderPanel->hintColour;
      fields.edit6 = orderEntry->keyboard.funds;
      fields.edit7 = orderEntry->keyboard.openable;
      fields.labelF65 = orderEntry->quick.funds;
      fields.labelF66 = orderEntry->quick.openable;
      fields.followQuery = orderEntry->followQueryOut;
    }
    if (notify) notify(wParam, lParam);
    if (orderEntry && tradeDispatcher) {
      const TOrderPanelFields &fields = tradeDispatcher->panel;
      if (fields.label1005 != orderPanel->hint || fields.label1005Colour != orderPanel->hintColour) {
        orderPanel->hint = fields.label1005;
        orderPanel->hintColour = fields.label1005Colour;
        orderPanel->hintShown = true;
      }
      orderEntry->keyboard.funds = fields.edit6;
      orderEntry->keyboard.openable = fields.edit7;
      orderEntry->quick.funds = fields.labelF65;
      orderEntry->quick.openable = fields.labelF66;
      orderEntry->followQueryOut = fields.followQuery;
      if (fields.followAgain) {
        tradeDispatcher->panel.followAgain = false;
        orderEntry->accountMoved = true;
      }
      orderForms->Refresh();
    }
  };
  // Frozen volumes recounted after an order return or a fill show again in
  // the ordinary panel's closable-volume line; while a notification is
  // handled that line is the dispatcher's panel field.
  tradeDispatcher->positionBook.showClosableVolumes = [this] {
    if (!orderEntry || !tradeDispatcher) return;
    orderEntry->ShowClosableVolumes();
    tradeDispatcher->panel.label1005 = orderPanel->hint;
    tradeDispatcher->panel.label1005Colour = orderPanel->hintColour;
  };
  // What the account can open and close moved: the closable volumes show
  // at once (in the dispatcher's panel field while it handles the
  // notification), the openable volume is asked on the next trading tick.
  tradeDispatcher->hooks.accountMoved = [this] {
    if (!orderEntry || !tradeDispatcher) return;
    orderEntry->AccountMoved();
    tradeDispatcher->panel.label1005 = orderPanel->hint;
    tradeDispatcher->panel.label1005Colour = orderPanel->hintColour;
  };
  // The keyboard block turns white again once the focus left it.
  auto previous = receivers.tradeFocus;
  receivers.tradeFocus = [this, previous](LPARAM control) {
    if (previous) previous(control);
    if (!orderForms || HWND(control) != orderForms->XPButton39->Handle()) return;
    const HWND block = orderForms->OwnerDrawPanel1->Handle();
    const HWND focus = GetFocus();
    orderEntry->TradeFocus(focus && (focus == block || IsChild(block, focus)));
    orderForms->Refresh();
  };
}

void TMFrame::FollowOrderContract() {
  const STKPTR now = orderPanel ? orderPanel->PanelContract : STKPTR();
  if (SameStock(now, orderStock)) return;
  orderStock = now;
  // The panel's contract is part of the push subscription.
  UpdateRealtimeSubscription(true);
}

bool TMFrame::SetOrderContract(uint32_t stockWord, int flag) {
  (void)flag;
  if (!orderEntry) return false;
  const bool found = orderEntry->SetOrderContract(STKPTR(stockWord));
  FollowOrderContract();
  orderForms->Refresh();
  return found;
}

void TMFrame::SetOrderContractAndPrice(uint32_t stockWord, double price) {
  if (!orderEntry) return;
  orderEntry->SetOrderContractAndPrice(STKPTR(stockWord), price);
  FollowOrderContract();
  orderForms->Refresh();
}

void TMFrame::PressPanelOrderButton() {
  if (orderForms) orderForms->PressPanelOrderButton();
}

void TMFrame::SubclassDeskControls() {
  if (!tradingWindow) return;
  TTradingWindow &w = *tradingWindow;
  std::vector<TXPListView *> lists;
  if (w.listArea) lists.insert(lists.end(), {w.listArea->XPListView1, w.listArea->XPListView2, w.listArea->XPListView3});
  if (w.conditionPagePanel) lists.push_back(w.conditionPagePanel->XPListViewConditionOrder);
  if (w.checkListPanel) lists.push_back(w.checkListPanel->XPListView5);
  for (TXPListView *list : lists)
    if (list) InstallListHeaderProc(reinterpret_cast<HWND>(SendMessageA(list->Handle(), LVM_GETHEADER, 0, 0)));
  for (const char *name : {"ComboBox1001", "ComboBox1"})
    if (auto *box = dynamic_cast<TComboBox *>(w.Control(name)); box && box->Edit())
      InstallContractEditProc(box->Edit()->Handle());
  if (w.Panel13) InstallTradeNoticeProc(w.Panel13->Handle());
}

// ---- the trading window's key and the keyboard block's focus ----

void TMFrame::N37Click() {
  ToolButton17Click();
  const bool shown = Panel7->Visible();
  if (TToolButton *button = chrome ? chrome->Button("ToolButton17") : nullptr) button->SetDown(shown);
  if (TMenuItem *item = chrome ? chrome->MenuItem("N37") : nullptr) item->Checked = shown;
}

void TMFrame::TradingWindowKey() {
  N37Click();
  if (!Panel7->Visible() || !tradingDesk || !tradingWindow || !orderForms) return;
  if (desk.options.Layout != kLayoutKeyboard || tradingDesk->collapsed) return;
  // The window came back with the keyboard where the trader left it (the
  // price half typed, say), or the quick-deal bar kept it: the next digit
  // is typed there, never an order of the block. The keyboard that comes
  // from the page goes to the block.
  const HWND focus = GetFocus();
  for (TWinControl *kept : std::initializer_list<TWinControl *>{tradingWindow->Panel7(), orderForms->PanelQuickDeal})
    if (focus && kept && kept->HandleAllocated() && (focus == kept->Handle() || IsChild(kept->Handle(), focus)))
      return;
  TOwnerDrawPanel *block = orderForms->OwnerDrawPanel1;
  RECT frame{}, panel{};
  if (!block->HandleAllocated() || !GetWindowRect(Handle(), &frame) || !GetWindowRect(block->Handle(), &panel)) return;
  if (panel.left < frame.left || panel.top < frame.top || panel.right > frame.right || panel.bottom > frame.bottom)
    return;
  ClickOrderBlock();
}

void TMFrame::ClickOrderBlock() {
  if (!orderForms || !orderForms->OwnerDrawPanel1->HandleAllocated()) return;
  const HWND block = orderForms->OwnerDrawPanel1->Handle();
  RECT r{};
  if (!IsWindowVisible(block) || !GetWindowRect(block, &r)) return;
  // A press goes to the window holding the capture wherever the cursor is:
  // while another holds it (a drag, a held button) the click would land there.
  if (const HWND captured = GetCapture(); captured && captured != block) return;
  // A window in front of the block (a box, a menu) would take the click.
  const POINT corner{r.left + 1, r.top + 1};
  if (WindowFromPoint(corner) != block) return;
  POINT saved{};
  GetCursorPos(&saved);
  SetCursorPos(corner.x, corner.y);
  mouse_event(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  SetCursorPos(saved.x, saved.y);
}

bool TMFrame::IdleFocusMayLeave(HWND focus) {
  // The frame itself, or nothing focused: the keys go nowhere.
  if (!focus || focus == Handle()) return true;
  // Outside the trading window the keys belong to the page: the charts, the
  // quote report and the other views, and the quick-deal bar with its own
  // fields and buttons. Inside it, a pause while typing the volume, price or
  // contract (or with a list dropped down) must not turn the next digit into
  // an order, and a row chosen in a list with the arrow keys is cancelled or
  // modified from there.
  const HWND window = tradingWindow->Panel7()->Handle();
  if (!IsChild(window, focus)) return false;
  const auto inside = [focus](TWinControl *area) {
    if (!area || !area->HandleAllocated()) return false;
    const HWND h = area->Handle();
    return focus == h || IsChild(h, focus) != FALSE;
  };
  // The keyboard panel itself, or a pane of it, holds no field: there the
  // keys mean nothing, as on the frame.
  if (inside(tradingWindow->Panel12) && !inside(orderForms->OwnerDrawPanel1))
    return dynamic_cast<TCustomPanel *>(TWinControl::FindControl(focus)) != nullptr;
  if (inside(tradingWindow->Panel12) || inside(tradingWindow->listArea) || inside(orderForms->PanelQuickDeal))
    return false;
  // What is left of the window takes keys only as a button's press or a
  // step in the navigation: a field, a drop-down, a list or a tab there
  // keeps the focus as well.
  TWinControl *control = TWinControl::FindControl(focus);
  return dynamic_cast<TButton *>(control) || (control && control == tradingWindow->XPTreeView1);
}

void TMFrame::FocusIdleOrderBlock(DWORD now) {
  if (!tradingDesk || !tradingWindow || !orderForms) return;
  const TTradingDesk &trading = *tradingDesk;
  if (trading.locked || trading.pageState < kPageTrading) return;
  if (desk.options.Layout != kLayoutKeyboard || trading.collapsed) return;
  if (!Panel7->Visible() || !tradingWindow->Panel12->Visible() || GetActiveWindow() != Handle()) return;
  if (!tradingWindow->Panel12->HandleAllocated()) return;
  if (!IdleFocusMayLeave(GetFocus())) return;
  const DWORD idle = DWORD(std::max(desk.options.FocusInputOrder, 0)) * 1000u;
  // The trader's last input anywhere in the program counts (a box's or a
  // menu's loop passes the application's hook by: the Enter that answered a
  // confirmation is input too), and so does a key or a press already made
  // and not yet taken: the block's click would come after it and take the
  // keyboard from where that key sent it.
  DWORD input = trading.LastInput();
  LASTINPUTINFO last{sizeof last, 0};
  if (GetLastInputInfo(&last) && last.dwTime != 0 && now - last.dwTime < now - input) input = last.dwTime;
  if (now - input < idle || GetInputState()) return;
  ClickOrderBlock();
}
