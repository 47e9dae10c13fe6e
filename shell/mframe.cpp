/*
 * Builds and runs the main window, tying together the chrome, the page of views, the quote
 * clients, the trading desk, alarms and timers. The constructor makes controls, core and service
 * hooks and ends with DoCreate, so FormCreate runs the login and the rest of the start. Window
 * messages pass through WndProc to the core, whose receivers call back into the frame; the
 * one-second timer reaches it through TimerHost. Replaceable steps go through parts_. FormClose
 * stops timers and clients before it frees the page and the market table, and the destructor drops
 * the trading objects and the hooks that hold this frame.
 */
#include "shell/mframe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>

#include "charts/capturedlg.h"
#include "charts/drawview.h"
#include "charts/rendform.h"
#include "charts/techform.h"
#include "core/emenubar.h"
#include "core/ewnd.h"
#include "core/netutil.h"
#include "formula/formula_market.h"
#include "formula/indexmanager.h"
#include "formula/kvindexlib.h"
#include "market/blocks.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/logindlg.h"
#include "market/marketside.h"
#include "market/merger.h"
#include "market/nclient.h"
#include "market/newsindex.h"
#include "market/realclient.h"
#include "market/reqbuild.h"
#include "market/utildata.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/menu.h"
#include "platform/handles.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/postendpoint.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "shell/alarm.h"
#include "shell/alarmdlg.h"
#include "shell/chartdialogs.h"
#include "shell/hotkeys.h"
#include "shell/keypreview.h"
#include "shell/framewindow.h"
#include "shell/profiletext.h"
#include "shell/quoteconn.h"
#include "shell/settings_store.h"
#include "shell/statusbar.h"
#include "shell/viewclasses.h"
#include "core/ownerdrawpanel.h"
#include "shell/entry.h"
#include "trading/pluginapi.h"
#include "trading/deskautomation.h"
#include "trading/taskqueue.h"
#include "trading/pendingorders.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/listforms.h"
#include "trading/tradedesk.h"
#include "trading/tradelayout.h"
#include "trading/tradingwindow.h"
#include "trading/pttlink.h"
#include "trading/tradelog.h"
#include "views/blockdlg.h"
#include "views/colschemes.h"
#include "views/msgform.h"
#include "views/mvmain.h"
#include "views/pagelist.h"
#include "views/report.h"
#include "views/smartkb.h"
#include "views/textform.h"
#include "views/viewdisplay.h"
#include "views/wizardsources.h"
#include "views/zqnote.h"

// Set first in the constructor and cleared in the destructor if it still names that frame.
// CreateAlarmEngine and PttLinkStart test it before they take its window handle.
TMFrame *MainFrame = nullptr;
// Raised to 1 around modal dialogs and set back to 0 after them. It is a flag and not a count, so
// the last write decides.
uint8_t KeyHookPaused = 0;

namespace {

constexpr UINT kTopMost = MB_TOPMOST;

std::string UserFile(const char *name) { return std::string(UserDataPath) + name; }

// Every kind of every market starts from empty quotes after a login.
void ClearAllQuotes() {
  for (int m = 0; m < MarketTable.marketCount; ++m)
    if (TMarketData *market = MarketAt(m))
      for (int k = 0; k < market->m_info.kindCount && k < kMaxStockKinds; ++k) ::ClearKindQuotes(market, k);
}

void Box(HWND owner, const char *text, const char *caption, UINT flags) {
  MessageBoxA(owner, text, caption, flags | kTopMost);
}

// The newest view of the page whose requests carry this tag.
TMultiViewChild *ViewOfRequestTag(uint32_t tag) {
  TMultiViewMain *page = CurrentPage();
  // Without a page the index starts at -1 and the loop is skipped. Running from the last pane down
  // lets the highest index win when two views carry the same tag.
  for (int i = page ? page->PaneCount() - 1 : -1; i >= 0; --i) {
    TMultiViewChild *view = page->PaneAt(i);
    if (view && view->m_requestTag == tag) return view;
  }
  return nullptr;
}

}  // namespace

// ---- The parts as the program has them ----------------------------------------------

void TFrameParts::LayoutToolBarAndSkin(TMFrame &frame) {
  frame.LayoutToolBars();
  frame.LoadSkin();
}

void TFrameParts::ShowViewTools(TMFrame &frame, bool show, int kind) { frame.chrome->ShowViewTools(show, kind); }

void TFrameParts::UpdateHotKeyCaptions(TMFrame &frame) { frame.UpdateHotKeyCaptions(); }

void TFrameParts::BuildPageMenu(TMFrame &frame, int mark) { frame.RebuildPageMenus(mark); }

void TFrameParts::BuildStartupMenus(TMFrame &frame) {
  frame.BuildTradeMenu();
  frame.BuildBlockMenus();
}

void TFrameParts::BuildSettingsMenus(TMFrame &frame) { frame.BuildSettingsMenus(); }

void TFrameParts::BuildWebMenu(TMFrame &frame) { frame.BuildWebMenu(); }

void TFrameParts::LoadFormulaLibrary() { KvIndexManager().Load(); }

void TFrameParts::LoadPageList() { ::LoadPageList(); }

void TFrameParts::LoadNewsIndex(TMFrame &frame) {
  TMarketSideSetup setup;
  setup.mainWindow = frame.Handle();
  setup.arguments = frame.Arguments();
  setup.tempFolder = frame.tempFolder;
  // The client is fetched at each call instead of being stored now: no login has run yet at this
  // point of the start, and a later disconnect or new login deletes the client and makes another.
  setup.requestClient = [] { return QuoteServerClient; };
  setup.dropRequestClient = [] { DeleteQuoteServerClient(); };
  setup.viewByTag = [](uint32_t tag) -> HWND {
    TMultiViewChild *view = ViewOfRequestTag(tag);
    return view ? view->Handle() : nullptr;
  };
  // Fast-change values arrived: the quote report that asked repaints that
  // column.
  setup.redrawFastChange = [](uint32_t tag) {
    // The cast gives null both for a tag without a view and for a view that is no quote report, so
    // values that come after their view was closed repaint nothing.
    if (auto *report = dynamic_cast<TReport *>(ViewOfRequestTag(tag))) report->RedrawFastChangeColumn();
  };
  setup.reloadNote = [](const char *key) { ShowArrivedNote(key); };
  StartMarketSide(setup);
}

int TFrameParts::ShowLoginDialog(TMFrame &frame, bool relogin) {
  TClientRight dialog(&frame, relogin);
  // RunLoginDialog reads this result: mrCancel is a login given up, 3 is browsing offline, and
  // other values are taken as a login.
  return dialog.ShowModal();
}

void TFrameParts::CreateAlarmEngine() {
  // A second call keeps the engine that exists, together with the alarms it holds.
  if (AlarmEngine) return;
  AlarmEngine = new TAlarm;
  if (MainFrame) AlarmEngine->frameWindow = MainFrame->Handle();
}

void TFrameParts::DestroyAlarmEngine() {
  // The alarm windows go first, while the engine still exists. The pointer is emptied at the end
  // because the quote receivers test it before they use it.
  FreeAlarmWindows();
  delete AlarmEngine;  // writes "ALARM.SET"
  AlarmEngine = nullptr;
}

void TFrameParts::CreateKeyboardWizard(TMFrame &frame) { frame.CreateKeyboardWizard(); }

void TFrameParts::FreeKeyboardWizard(TMFrame &frame) { frame.FreeKeyboardWizard(); }

void TFrameParts::InstallKeyPreview(TMFrame &frame) { frame.InstallKeyPreview(); }

void TFrameParts::LoadMarketMerger() { CMarketMerger::Instance()->LoadDefault(); }

void TFrameParts::SaveColumnSchemes() { ::SaveColumnSchemes(); }

namespace {

// The main window as the trading desk sees it.
class TFrameDeskHost : public TDeskHost {
 public:
  explicit TFrameDeskHost(TMFrame &frame) : f(frame) {}
  HWND Window() override { return f.Handle(); }
  void SetTitle(const char *title) override { Application()->Title = title; }
  std::string Title() override { return Application()->Title; }
  // A null account is passed on as an empty text, because ToolButton17Click takes null as the
  // request to toggle and any text as the request to hide.
  void HideTradingWindow(const char *account) override { f.ToolButton17Click(account ? account : ""); }
  void ToggleTradingWindow() override { f.N37Click(); }
  bool TradingWindowChecked() override { return f.Panel7->Visible(); }
  void SetModal(bool modal) override { KeyHookPaused = modal ? 1 : 0; }
  int ServerMinute() override { return f.Core().clockMinute; }
  bool QuoteConnected() override { return RealtimeClient != nullptr; }
  uint32_t ProgramVersion() override { return ::ProgramVersion; }
  void PostViewsUpdate() override { PostMessageA(f.Handle(), WM_TRADE_VIEWS_UPDATE, 0, 0); }
  bool HasQuoteClient() override { return QuoteServerClient != nullptr; }

 private:
  TMFrame &f;
};

// The parts of the running program: the trading set-up builds the trading
// window over Panel7 and its login page, binding the logger library and
// then the trading plug-in.
class TProgramParts : public TFrameParts {
 public:
  void SetupTradingPanel(TMFrame &frame) override {
    frame.desk.owner = frame.Handle();
    // The desk's objects are made once, each after those it refers to; a later call only runs the
    // panel set-up at the end. The frame's destructor frees them one by one in a set order, so an
    // object added here needs its place there too.
    if (!frame.tradingDesk) {
      frame.tradingHost = std::make_unique<TFrameDeskHost>(frame);
      // Static, so that it outlives this call along with the desk that is given it.
      static TDeskUi none;
      frame.tradingDesk = std::make_unique<TTradingDesk>(frame.desk, *frame.tradingHost, none);
      frame.tradingWindow =
          std::make_unique<TTradingWindow>(static_cast<TOwnerDrawPanel *>(frame.Panel7), *frame.tradingDesk);
      frame.tradeDispatcher = std::make_unique<TTradeDispatcher>(*frame.tradingDesk, *frame.tradingHost);
      frame.tradingWindow->ConnectDispatcher(*frame.tradeDispatcher);
      frame.listCommands = std::make_unique<TListCommands>(*frame.tradingDesk, *frame.tradeDispatcher);
      frame.listCommands->checkTimeConditionOrders = [&frame] {
        if (frame.automation) frame.automation->conditions.CheckTimeConditionOrders();
      };
      // Any mode other than 0 asks for a difference update of the subscription.
      frame.tradeDispatcher->positionBook.updateRealtimeSubscription = [&frame](int mode) {
        frame.UpdateRealtimeSubscription(mode != 0);
      };
      frame.tradingWindow->ShowListArea(*frame.listCommands);
      // FillReceivers made the automation in the frame's constructor, before FormCreate comes
      // here; this block joins it to the dispatcher. The armed hook looks the desk up at each
      // call, so it answers false when there is no desk.
      if (frame.automation) {
        frame.automation->Bind(frame.tradeDispatcher->hooks);
        frame.automation->hooks.armed = [&frame] { return frame.tradingDesk && frame.tradingDesk->automationArmed; };
        frame.tradeDispatcher->pending.journal = &frame.automation->journal;
        // Automatic orders go out through the dispatcher's task queue, and
        // every send's outcome settles the firing that made it.
        frame.automation->BindQueue(frame.tradeDispatcher->taskQueue);
        frame.automation->BindBook(frame.tradeDispatcher->book);
        frame.automation->hooks.hasPendingOrders = [&frame] { return HasPendingOrders(frame.desk); };
      }
      // Points into the trading window and is valid only as long as that window lives.
      frame.tradeKeys = &frame.tradingWindow->Keys();
      // The dispatcher handles the return first and the lists are drawn after it, or they would
      // show the books as they were before. Both pointers are tested, since the destructor empties
      // them while the receivers still exist.
      frame.receivers.tradeNotify = [&frame](WPARAM wParam, LPARAM lParam) {
        if (frame.tradeDispatcher) frame.tradeDispatcher->HandleTradeNotify(wParam, lParam);
        // The lists show the books as they stand after every return.
        if (frame.tradingWindow && frame.tradingWindow->listArea) frame.tradingWindow->listArea->ShowAll();
      };
      frame.receivers.tradeFocus = [&frame](LPARAM control) {
        if (frame.tradingWindow) frame.tradingWindow->TradeFocus(control);
      };
      frame.BindOrderPanels();
      frame.BindAutomationPages();
      frame.SubclassDeskControls();
      // The skin was loaded in the constructor, before there was a trading window, and
      // ApplySkinElsewhere passed over it then. This second run gives the new window its colours.
      frame.ApplySkinElsewhere(frame.chrome->skin);
    }
    frame.tradingDesk->SetupTradingPanel(0);
  }
  bool TradingBound() override { return ::TradingBound(); }
  // The trading part of the main timer: task time-outs, the single-position
  // refresh and the timed condition orders.
  void TradeTimer(TMFrame &frame) override {
    // With the plug-in bound the list commands run the trade timer; without it the dispatcher's
    // task queue alone is served, so its time-outs still run.
    if (frame.listCommands && ::TradingBound())
      frame.listCommands->OnTradeTimer();
    else if (frame.tradeDispatcher)
      frame.tradeDispatcher->taskQueue.TradeTimer();
  }
  void TradingIdle(TMFrame &frame) override {
    if (!frame.tradingDesk) return;
    const DWORD now = GetTickCount();
    frame.tradingDesk->TradingIdle(now);
    frame.FocusIdleOrderBlock(now);  // nothing once the idle lock took the window
  }
  void RemapTradeContracts(TMFrame &frame) override {
    if (frame.tradingDesk) frame.tradingDesk->RemapTradeContracts(false);
  }
  void TradingLogout(TMFrame &frame) override {
    if (!frame.tradingDesk) return;
    // A plug-in that is not bound is not finalised. The window geometry is saved in either case,
    // under the desk's account.
    if (::TradingBound()) TradePlugin.TradeFinalize();
    frame.tradingDesk->SaveWindowGeometry(frame.desk.Account());
  }
  void PttLinkStart() override {
    if (MainFrame) ::PttLinkStart(MainFrame->Handle());
  }
  void PttLinkStop() override { ::PttLinkStop(); }
  // The screen is frozen as the dialog is made: the main window paints
  // what is pending first.
  void ShowCaptureDialog(TMFrame &frame) override {
    frame.Update();
    RunScreenCapture(&frame);
  }
};

}  // namespace

TFrameParts &DefaultFrameParts() {
  // One static object lasts for the whole program, so a frame can hold on to the reference for its
  // lifetime.
  static TProgramParts parts;
  return parts;
}

// ---- The timer's view of the frame ----------------------------------------------------

class TMFrame::TimerHost : public TMainTimerHost {
 public:
  explicit TimerHost(TMFrame &frame) : f(frame) {}
  bool HasRequestClient() override { return QuoteServerClient != nullptr; }
  bool HasPushClient() override { return RealtimeClient != nullptr; }
  DWORD PushLastActivity() override { return RealtimeClient ? RealtimeClient->LastActivity() : 0; }
  bool PushCongested() override { return RealtimeClient && RealtimeClient->SlowNetwork(); }
  // There is no null test here or in the next method: the timer sends a keep-alive only after
  // HasPushClient or HasRequestClient has said yes in the same tick.
  void SendPushKeepAlive() override { RealtimeClient->SendKeepAlive(); }
  void SendRequestKeepAlive() override { QuoteServerClient->SendKeepAlive(); }
  void RequestCodeTable(int market) override {
    char path[MAX_PATH];
    // A leftover temporary table is deleted before the new one is asked for. strncat gets the room
    // left less one, because it writes a zero after the characters it copies: a path of 200 in a
    // 260-byte buffer leaves 59.
    if (TMarketData *m = MarketAt(market)) {
      m->TablePath("nametbl", path, sizeof path);
      std::strncat(path, ".tmp", sizeof path - std::strlen(path) - 1);
      DeleteFileA(path);
    }
    ::RequestCodeTable(market, 0);
  }
  void ReconnectAttempt() override { f.ReconnectQuoteServer(); }
  void PostReconnectQuestion() override { PostMessageA(f.Handle(), WM_QUOTE_EVENT, 1, 0); }
  void RepaintConnectionPanel() override {
    // The order must follow the connection constants, 0 offline, 1 normal and 2 congested, because
    // connectionText is used as the index.
    static const char *const kTexts[] = {"未联机", "已联机，网络正常", "已联机，行情堵塞"};
    f.Panel5->Tag = f.timer_.connectionCounter;
    f.Panel5->Hint = kTexts[f.timer_.connectionText];
    f.Panel5->Invalidate();
  }
  void RepaintClockPanel() override { f.Panel6->Invalidate(); }
  void PulseViews(int a) override { f.NotifyViews(8, 0, a, 0); }
  void ChartSecond() override {
    if (!f.page) return;
    for (int i = f.page->PaneCount() - 1; i >= 0; --i) {
      TMultiViewChild *view = f.page->PaneAt(i);
      if (view && (view->ViewType() == VIEW_TYPE_INTRADAY || view->ViewType() == VIEW_TYPE_KLINE))
        view->Notify(8, 0, 3, 0);
    }
  }
  void ClearKindQuotes(int market, int kind) override { ::ClearKindQuotes(MarketAt(market), kind); }
  void ClearMajorIndexValues() override {
    // Only the first two index records are cleared; the third one that FormCreate fills keeps its
    // values.
    for (int i = 0; i < 2; ++i) std::memset(f.indices[i].values, 0, sizeof f.indices[i].values);
    f.Panel2->Invalidate();
  }
  void MarketCleared(int market) override {
    (void)market;
    // A difference update, which does nothing unless both quote clients exist. The reports below
    // are repainted in any case, since quotes they may show have just been emptied.
    f.UpdateRealtimeSubscription(true);
    if (f.page)
      for (int i = f.page->PaneCount() - 1; i >= 0; --i) {
        TMultiViewChild *view = f.page->PaneAt(i);
        if (view && view->ViewType() == VIEW_TYPE_REPORT) view->Invalidate();
      }
  }
  void RebuildAgents(int market, int kind) override { ::RebuildAgents(market, kind); }
  void ReloadChartViews(int market, int kind) override {
    if (!f.page) return;
    for (int i = f.page->PaneCount() - 1; i >= 0; --i) {
      // Panes that are no chart give null. Of the charts, those on the rolled market and kind
      // reload, while one on another kind of the same market keeps its data.
      auto *chart = dynamic_cast<TDrawView *>(f.page->PaneAt(i));
      if (!chart || chart->m_attr.stock.market != market) continue;
      if (StockKindOf(MarketAt(market), chart->m_attr.stock.stock) == kind) chart->ReloadData();
    }
  }
  void RemapTradeContracts() override { f.parts_.RemapTradeContracts(f); }
  void TradeTimer() override {
    f.parts_.TradeTimer(f);
    // The order panel asks its openable volume again after the account moved.
    if (f.orderEntry) f.orderEntry->FollowAccount();
  }
  void TradingIdle() override {
    // A locked frame skips the desk's idle work, its idle lock and the return to the order block
    // included.
    if (!f.tradeLocked) f.parts_.TradingIdle(f);
  }

 private:
  TMFrame &f;
};

// ---- The frame's core and its receivers ------------------------------------------------

class TMFrame::PushSink : public TSubscriptionSink {
 public:
  const EArray<STKMS> *Current() override { return RealtimeClient ? RealtimeClient->Subscription() : nullptr; }
  void Subscribe(EArray<STKMS> *list, uint16_t newEntries) override {
    // The caller gives the list away: the client gets it when there is one, and otherwise it is
    // deleted here. The caller must not use or free it afterwards.
    if (RealtimeClient) RealtimeClient->Subscribe(list, newEntries, 1);
    else delete list;
  }
};

// With a trading login the desk's own positions and cancellable orders,
// without one the local link's tables.
void TMFrame::GetChartTradeMarks(const char *, const char *code, const char *secondCode, void *positions,
                                 int positionCount, void *orders, int orderCount) {
  ::GetChartTradeMarks(desk, tradingDesk ? tradingDesk->pageState : kPageLogin, code, secondCode,
                       static_cast<unsigned char *>(positions), positionCount, static_cast<unsigned char *>(orders),
                       orderCount);
}

// Builds the core and the command dispatcher and hands the frame to the core as a set of
// callbacks. It runs in the constructor, before FormCreate, so the callbacks look up things that
// come later, such as the alarm engine, at the moment they are called.
void TMFrame::FillReceivers() {
  pushSink_ = std::make_unique<PushSink>();
  TFrameLinks links;
  links.window = Handle();
  // The address is passed and not the value: the page is made in FormShow and deleted in
  // FormClose, and the core has to see the current pointer each time.
  links.page = &page;
  links.indices = indices;
  links.quoteBoardBlock = &quoteBoardBlock;
  links.tickFirst = &tickFirst;
  links.orderStock = &orderStock;
  links.retryCounter = &timer_.retryCounter;
  core_ = std::make_unique<TFrameCore>(links, receivers);
  core_->SetSubscriptionSink(pushSink_.get());
  dispatcher_ = std::make_unique<TCommandDispatcher>(*core_);
  receivers.tradingBound = [this] { return parts_.TradingBound(); };
  // The lambda below casts raw records to LinkSubscription, so sizes that drift apart must stop
  // the build.
  static_assert(sizeof(pttlink::LinkSubscription) == kLinkRecordSize);
  receivers.linkSubscriptions = [](uint8_t (*records)[kLinkRecordSize], int max) {
    return PttLinkGetSubscriptions(reinterpret_cast<pttlink::LinkSubscription *>(records), max);
  };
  receivers.linkSendQuote = [](uint32_t stock, const REALQUOTE &quote) { PttLinkSendQuote(STKPTR(stock), quote); };
  receivers.linkFreeContract = [](LPARAM record) { PttLinkFreeContract(record); };
  if (!automation) automation = std::make_unique<TDeskAutomation>(desk);
  automation->hooks.linkSendQuote = [](STKPTR stock, const REALQUOTE &quote) { PttLinkSendQuote(stock, quote); };
  receivers.checkStopOrders = [this](uint32_t stock, const REALQUOTE &quote, const STKINFO &info) {
    automation->engine.CheckStopOrders(stock, quote, info);
  };
  // The contracts of the positions and the condition orders are always
  // subscribed: their stops and triggers need every quote.
  receivers.positionStocks = [this](TSubscriptionBuilder &builder) {
    // The loop ends early when the builder is full, and a position without a stock is passed over.
    for (int32_t i = 0; i < desk.positions.GetCount() && !builder.Full(); ++i)
      if (!desk.positions.GetData()[i].Stock.IsNone()) builder.Add(desk.positions.GetData()[i].Stock);
  };
  receivers.conditionOrderStocks = [this](TSubscriptionBuilder &builder) {
    for (int32_t i = 0; i < desk.conditions.GetCount() && !builder.Full(); ++i)
      if (!desk.conditions.GetData()[i].Stock.IsNone()) builder.Add(desk.conditions.GetData()[i].Stock);
  };
  receivers.connectionPanel = [this](int tag, const char *hint) {
    // Zero means not yet shown, so the next tick that finds both clients starts the animation
    // afresh at 1 or -1.
    timer_.connectionCounter = 0;
    timer_.connectionText = kConnectionOffline;
    Panel5->Tag = tag;
    Panel5->Hint = hint;
    Panel5->Repaint();
  };
  receivers.indicesChanged = [this] { Panel2->Invalidate(); };
  receivers.clockChanged = [this] { Panel6->Invalidate(); };
  receivers.quoteBoardVisible = [this] { return quoteBoard; };
  // An action without a branch does nothing here, and the two unnamed arguments are not used.
  receivers.frame = [this](TFrameAction action, intptr_t, uint32_t) {
    if (action == TFrameAction::ReconnectQuestionYes) C1Click(nullptr);
    if (action == TFrameAction::FullScreen) MenuItem95Click(nullptr);
    if (action == TFrameAction::RefreshData) N22Click(nullptr);
    if (action == TFrameAction::ShowTrading) ToolButton17Click();
    if (action == TFrameAction::ToggleTradingWindow) TradingWindowKey();
    if (action == TFrameAction::AlarmSettings) S1Click(nullptr);
    if (action == TFrameAction::PeriodCycleDialog) Y1Click(nullptr);
  };
  // Both are needed: the user's switch and an engine, which is not made until late in FormCreate.
  receivers.alarmsOn = [this] { return alarmSwitch && AlarmEngine; };
  receivers.checkAlarm = [](uint32_t stock, const REALQUOTE &quote) {
    if (AlarmEngine) AlarmEngine->CheckQuote(STKPTR(stock), quote);
  };
  receivers.armedAlarmStocks = [](TSubscriptionBuilder &builder) {
    if (AlarmEngine) AlarmEngine->AddArmedStocks(builder);
  };
  receivers.rearmAlarms = [] {
    if (AlarmEngine) AlarmEngine->Rearm();
  };
  receivers.showAlarmWindow = [] {
    ShowAlarmWindow();
    if (AlarmSettingsForm && AlarmSettingsForm->Visible()) AlarmSettingsForm->RefreshList();
  };
  receivers.saveAlarms = [] {
    if (AlarmEngine) AlarmEngine->Save();
  };
  receivers.loadAlarms = [] {
    if (AlarmEngine) AlarmEngine->Load();
  };
  receivers.newsType = [](TMultiViewChild *view) {
    const auto *news = dynamic_cast<TMsgForm *>(view);
    return news ? news->NewsType() : 0u;
  };
  receivers.view = ApplyViewAction;
  receivers.tickMode = [](TMultiViewChild *view) {
    // An intraday view answers with the mode it shows, other views with their stored flag. The
    // second line reads the view without a null test, so a caller must pass one that exists.
    if (auto *intraday = dynamic_cast<TRendForm *>(view)) return intraday->TickModeShown();
    return (view->m_attr.flags & kViewFlagTickMode) != 0;
  };
  receivers.pickBlock = [this](int lowest, int highest, const char *caption) {
    TEdtBlk dialog(this, 0, lowest, highest);
    dialog.SetCaption(caption);
    // Paused for as long as the modal dialog runs. Leaving with OK but without a chosen block
    // counts as no choice and gives -1, like a cancel.
    KeyHookPaused = 1;
    const bool chosen = dialog.ShowModal() == mrOk && dialog.chosen;
    KeyHookPaused = 0;
    return chosen ? int(dialog.chosenId) : -1;
  };
}

// ---- Construction --------------------------------------------------------------------

TMFrame::TMFrame(TComponent *owner, TFrameParts &parts, std::vector<std::string> arguments)
    : TForm(owner), parts_(parts), arguments_(std::move(arguments)), timerHost_(new TimerHost(*this)), timer_(*timerHost_, random_) {
  // Set before anything else, since DoCreate at the end of this constructor runs FormCreate, and
  // the alarm engine and the link started there take their window from it.
  MainFrame = this;
  parts_.Step("construct.1");
  SetCaption("kivo");
  SetBounds(0, 0, 1024, 768);
  MainMenu1 = new TMainMenu(this);
  chrome = std::make_unique<TFrameChrome>(this, MainMenu1);
  // The chrome made these controls; the frame copies the plain pointers for short access and
  // deletes none of them itself.
  Panel9 = chrome->Panel9;
  StatusPanel = chrome->StatusBar;
  Panel1 = chrome->Panel1;
  Panel2 = chrome->Panel2;
  Panel3 = chrome->Panel3;
  Panel5 = chrome->Panel5;
  Panel6 = chrome->Panel6;
  ToolBar1 = chrome->ToolBar1;
  DrawGrid1 = chrome->DrawGrid1;
  Splitter1 = chrome->Splitter1;
  chrome->periodViewActive = [this] {
    // The chrome can ask before FillReceivers has made the core, or while no view is active; the
    // type is then 0 and the answer false.
    TMultiViewChild *view = core_ ? core_->ActiveView() : nullptr;
    const int type = view ? view->ViewType() : 0;
    return type == 0x1001 || type == 0x1002 || type == 0x2001;
  };
  chrome->repaintPage = [this] {
    if (page) page->Invalidate();
  };
  chrome->applySkinElsewhere = [this](const TFrameSkin &skin) { ApplySkinElsewhere(skin); };
  // The area of the trading window starts hidden. FormCreate replaces the height with WndHeight
  // from Consign.ini and passes 218 again as the fallback.
  Panel7 = new TOwnerDrawPanel(this);
  Panel7->SetParent(this);
  Panel7->SetAlign(alBottom);
  Panel7->SetHeight(218);
  Panel7->Hide();
  Timer1 = new TTimer(this);
  Timer1->SetInterval(1000);
  // Off until FormCreate has passed the first login, so that no tick runs against a frame that is
  // only half built.
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject *s) { Timer1Timer(s); };
  Timer2 = new TTimer(this);
  Timer2->SetInterval(30);
  Timer2->SetEnabled(false);  // a wheel step or a ticker title starts it
  Timer2->OnTimer = [this](TObject *s) { Timer2Timer(s); };
  // Wake starts the second timer through this pointer; FormClose sets it back to null, after which
  // a wake does nothing.
  wheel_.timer = Timer2;

  parts_.Step("construct.2");
  menuBar = new EMenuBar(MainMenu1, UserDataPath);
  chrome->menuBar = menuBar;
  desk.tradeLog = 0;
  tradeLocked = false;
  parts_.Step("construct.3");  // the trading arrays are members of the desk
  parts_.Step("construct.4");
  parts_.LayoutToolBarAndSkin(*this);
  parts_.Step("construct.5");
  if (TMenuItem *service = chrome->MenuItem("N64"); service && OnlineSrvMode == 1) service->Caption = "在线支持(&Q)";
  parts_.Step("construct.6");  // the offset box comes with the trading desk
  parts_.Step("construct.7");
  for (IndexRecord &r : indices) r = IndexRecord{};
  orderStock = STKPTR();
  timer_.retryCounter = -1;
  FillReceivers();
  BindStatusPanels();
  BindPageBar();
  BindMenuHandlers();
  BindQuoteBoard();
  parts_.Step("construct.8");
  parts_.UpdateHotKeyCaptions(*this);

  SetMainFrameHost(this);
  ViewDisplay().colors = ThemeColors;
  ViewDisplay().fonts = reinterpret_cast<const VIEWFONTDEF *>(ThemeFonts);
  ViewDisplay().hotKey = [](int command, uint32_t *flags, char keys[16]) {
    // Commands count from 1 and the table from 0: command 5 is read from entry 4, which must
    // itself say 5 or the lookup fails. The last key byte is set to zero, so the copied text ends
    // even when the record fills all its bytes.
    if (command < 1 || command > kHotKeyTableSize) return false;
    const HOTKEYDEF &record = HotKeyTable[command - 1];
    if (record.command != command) return false;
    *flags = record.flags;
    std::memcpy(keys, record.keys, sizeof record.keys);
    keys[sizeof record.keys - 1] = 0;
    return true;
  };
  ViewServices().hasRequestClient = [] { return QuoteServerClient != nullptr; };
  ViewServices().pauseKeyHook = [](bool paused) { KeyHookPaused = paused ? 1 : 0; };
  // The views' defaults name formulas of the library by their kind.
  FormulaServices().kindOf = [](const char *name) {
    // A name that the library does not know gives -1 instead of a kind.
    const CKvIndex *index = KvIndexManager().FindIndex(name);
    return index ? int(index->flags & kIndexKindMask) : -1;
  };
  ViewServices().notifyViews = [this](int code, uint32_t stock, intptr_t a, intptr_t b) {
    NotifyViews(code, stock, a, b);
  };
  // The formula engine's providers: the market side, the display scheme.
  static TFormulaMarket formulaMarket;
  // The provider is static because the formula engine goes on using it after this constructor has
  // returned; the destructor takes it out again with a null.
  SetIndexMarket(&formulaMarket);
  SetIndexColorTable(ThemeColors);
  SetIndexFontTable(reinterpret_cast<const VIEWFONTDEF *>(ThemeFonts));
  ViewServices().addAlarm = [this](STKPTR stock) { return AddAlarmFor(this, stock); };
  ViewServices().showOptions = [this](VIEW_ATTR_13 *record) { ShowReportOptions(record); };
  BindBlockServices();
  InstallOptionEffects();
  InstallChartDialogs();
  RegisterViewClasses();
  ConnectionTradeLog() = [this](int code, const char *text) { WriteTradeLog(desk, code, text); };
  OnCreate = [this](TObject *s) { FormCreate(s); };
  OnShow = [this](TObject *s) { FormShow(s); };
  OnCloseQuery = [this](TObject *s, bool &can) { FormCloseQuery(s, can); };
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };
  // Must stay last: it fires OnCreate, and FormCreate relies on the controls, the core and the
  // service hooks set above.
  DoCreate();
}

TMFrame::~TMFrame() {
  // Each goes before what it refers to: the order forms sit on the trading
  // window, whose list area calls the list commands; the commands use the
  // order-entry models and the dispatcher, and the dispatcher the desk.
  orderForms.reset();
  tradingWindow.reset();
  listCommands.reset();
  orderEntry.reset();
  manualOrder.reset();
  orderPanel.reset();
  tradeDispatcher.reset();
  tradingDesk.reset();
  tradingHost.reset();
  // Detaches the application's message handler and the menu hook, which would otherwise still call
  // into the frame after it is gone.
  RemoveKeyPreview();
  if (Application()->OnHint && hintInstalled) Application()->OnHint = nullptr;
  FreeKeyboardWizard();
  // The logger captured this frame and writes to its desk, so it is emptied before the desk's
  // trade log is closed.
  ConnectionTradeLog() = nullptr;
  CloseTradeLog(desk);
  delete menuBar;
  menuBar = nullptr;
  // Replacing the whole set drops the lambdas that captured this frame.
  ViewServices() = TViewServices{};
  toolTip_.reset();
  SetIndexMarket(nullptr);
  // A registration is cleared only if it still names this frame, so that another frame which has
  // taken over keeps its own.
  if (MainFrameHost() == this) SetMainFrameHost(nullptr);
  if (MainFrame == this) MainFrame = nullptr;
}

EToolTip *TMFrame::SharedToolTip() {
  // Made on first use and not before the window exists; asking HandleAllocated first keeps
  // Handle() from creating the window just for a tip. Until then the caller gets null and must
  // expect it.
  if (!toolTip_ && HandleAllocated()) toolTip_ = std::make_unique<EToolTip>(Handle());
  return toolTip_.get();
}

void TMFrame::ApplySkinElsewhere(const TFrameSkin &skin) {
  TViewDisplay &display = ViewDisplay();
  // The table pairs each colour with its place in skin.tabSet, so its order belongs to the skin's
  // layout and cannot be changed alone. A page or trading window that does not exist yet is passed
  // over below.
  COLORREF *const tabs[7] = {&display.tabSet,    &display.tabSetLight,    &display.tabSetCaption,   &display.tabSetCol,
                             &display.tabSetHot, &display.tabSetHotLight, &display.tabSetHotCaption};
  for (int i = 0; i < 7; ++i) *tabs[i] = skin.tabSet[i];
  if (page) page->SetBorderColors(skin.activeSubWndBorder, skin.subWndBorder, skin.subWndBorderInner);
  if (tradingWindow) tradingWindow->SetSkinColours(skin.splitter, skin.toolBarBottom);
}

COLORREF TMFrame::ThemeColor(int number) {
  // Numbers count from 1, so 1 reads entry 0. A number out of range gives 0, which is black.
  return number >= 1 && number <= kThemeColorCount ? ThemeColors[number - 1] : 0;
}

// Called without an account it toggles the trading window. With one, even an empty text, it takes
// the hiding path, and the text names the account whose geometry is saved. Without a bound plug-in
// neither happens and an outside program is started instead.
void TMFrame::ToolButton17Click(const char *account) {
  if (!::TradingBound()) {
    // Without the trading plug-in the button starts the first outside
    // trading program.
    MenuItem142Click(1);
    if (TToolBar *bar = chrome ? chrome->ToolBar1 : nullptr) bar->Invalidate();
    return;
  }
  if (!tradingDesk) return;
  const bool show = account == nullptr && !Panel7->Visible();
  if (show) {
    Panel7->Show();
    if (tradingWindow->Docked()) tradingWindow->Splitter2->Show();
    // The layout follows once the panel and its splitter are visible, and the keyboard is given
    // back last, because a hidden control cannot take the focus.
    tradingWindow->Layout();
    tradingWindow->GiveKeyboardBack();
    return;
  }
  char id[64] = {};
  if (account) strncopy(id, account, 16);
  else TradePlugin.GetInvestor(nullptr, id, nullptr);
  // Done while the window is still visible: an empty id or a window that is already hidden leaves
  // the stored geometry alone. The keyboard's place is noted before the hide for the same reason.
  if (id[0] && Panel7->Visible()) tradingDesk->SaveWindowGeometry(id);
  if (Panel7->Visible()) tradingWindow->NoteKeyboardAsHidden();
  tradingWindow->Splitter2->Hide();
  Panel7->Hide();
  // The keyboard goes where the trader now looks, the page's active view:
  // left in the hidden window (or in the bar a logout hid), the next digit
  // or Enter would order from a window no one sees.
  const HWND focus = GetFocus();
  // Tested after the hide, which is what makes the focused control invisible. A focus in a visible
  // control or outside this frame is left where it is.
  if (focus && !IsWindowVisible(focus) && IsChild(Handle(), focus)) {
    TMultiViewChild *view = Core().ActiveView();
    ::SetFocus(view && view->HandleAllocated() ? view->Handle() : Handle());
  }
}

// ---- Creation ------------------------------------------------------------------------

void TMFrame::FormCreate(TObject *) {
  // The order of the steps matters: libraries and the market side load before the trading panel
  // and the login, and what needs the market table or a client follows the login. When the login
  // fails the method returns early and created stays false, which FormClose uses to leave the
  // saved settings alone.
  parts_.Step("create.1");
  parts_.SubclassControls(*this);
  parts_.Step("create.2");
  char temp[1024] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  // GetTempPathA returns 0 on failure and otherwise the length without the final zero, so the
  // strict comparison leaves a byte for it. A path too long for tempFolder leaves the folder as it
  // was.
  if (length > 0 && length < sizeof tempFolder) CopyGbkBounded(tempFolder, sizeof tempFolder, temp);
  parts_.LoadFormulaLibrary();
  parts_.LoadPageList();
  parts_.LoadNewsIndex(*this);
  parts_.Step("create.3");
  char wndHeight[32] = {};
  GetPrivateProfileStringA("UI", "WndHeight", "", wndHeight, sizeof wndHeight, UserFile("Consign.ini").c_str());
  Panel7->SetHeight(ParseWndHeight(wndHeight, 218));
  parts_.Step("create.4");
  parts_.SetupTradingPanel(*this);
  parts_.Step("create.5");  // the temporary folder was read with the market side's start
  parts_.Step("create.6");
  // The frame and the timer each hold this switch. Pulse reads the timer's copy, so the two must
  // be set together.
  quoteCycling = false;
  timer_.quoteCycling = false;
  trendFirst = true;
  SetWindowState(wsMaximized);
  parts_.Step("create.7");
  ReadRefreshIntervals();
  parts_.Step("create.8");
  parts_.CreateKeyboardWizard(*this);
  // Null is what lets FormShow make the page.
  page = nullptr;
  parts_.Step("create.9");
  if (!RunLoginDialog(false)) return;
  parts_.Step("create.10");
  if (!blocks) blocks = new TBlockGroup;
  parts_.Step("create.11");
  parts_.BuildStartupMenus(*this);
  parts_.Step("create.12");
  for (int kind : {0, 2, 3}) parts_.ShowViewTools(*this, false, kind);
  parts_.BuildPageMenu(*this, -1);
  parts_.Step("create.13");
  parts_.InstallKeyPreview(*this);
  parts_.Step("create.14");
  Timer1->SetEnabled(true);
  parts_.Step("create.15");
  parts_.InstallHintHandler(*this);
  parts_.Step("create.16");
  if (RealtimeClient) {
    // RunLoginDialog only prepared the client; it connects here. A success sets the counter to 12,
    // from which the timer starts its attempts when a client is lost later, while a failure leaves
    // the counter as it was.
    if (ConnectRealtimeClient()) {
      timer_.retryCounter = TMainTimer::kRetryFull;
      ClearAllQuotes();
    } else {
      Box(Handle(), "连接服务器失败，无法取得即时数据。  ", "网络错误", MB_OK | MB_ICONERROR);
    }
  }
  parts_.Step("create.17");
  parts_.BuildSettingsMenus(*this);
  const std::string setting = UserFile("setting.ini");
  ReadOptionItems();
  tradingItem = parts_.TradingBound() && GetPrivateProfileIntA("PARAMETER", "Directbysell", 1, setting.c_str()) == 0;
  ViewDisplay().trendFirst = trendFirst;
  parts_.Step("create.18");
  PostMessageA(Handle(), WM_OPEN_TRADING, 0, 0);
  parts_.Step("create.19");
  parts_.SetupQuoteBoard(*this);
  parts_.BuildWebMenu(*this);
  char caption[64] = {};
  ReadProfileField("Parameter", "Caption", "", caption, "..\\CFG\\SETTING.INI");
  if (caption[0]) menuBar->SetCaption(caption);
  // The resize handler is bound only when the bar got its window; without one there is nothing to
  // size.
  if (menuBar->Create(0, WS_CHILD | WS_VISIBLE, 0, 0, Panel9->Width(), Panel9->Height(), Panel9->Handle())) {
    menuBar->LayoutItems();
    menuBar->OnSize(Panel9->Width(), Panel9->Height());
    Panel9->OnResize = [this](TObject *sender) { Panel9Resize(sender); };
  }
  parts_.Step("create.20");
  parts_.CreateAlarmEngine();
  parts_.Step("create.21");
  static const struct {
    const char *code;
    uint16_t market;
  } kIndices[3] = {{"000001", 0}, {"399001", 1}, {"000300", 0}};
  for (int i = 0; i < 3; ++i) {
    // A copy of the table's market, because LookupStock takes its address and the market read
    // below is the one it leaves there. A code that is not found leaves its record as the
    // constructor set it.
    uint16_t market = kIndices[i].market;
    const STKINFO *info = LookupStock(kIndices[i].code, &market, 0);
    if (!info) continue;
    indices[i].stock = info->index;
    if (const TMarketData *m = MarketAt(market)) {
      const REALQUOTE &q = m->m_quotes[info->index];
      indices[i].values[0] = q.prevClose;
      indices[i].values[1] = q.last;
    }
  }
  // The views' reference index is the third record, with the previous close that the loop put into
  // values[0]. A negative stock skips this and leaves the display's values alone.
  if (indices[2].stock >= 0) {
    ViewDisplay().referenceIndexStock = indices[2].stock;
    ViewDisplay().referenceIndexPrevClose = indices[2].values[0];
  }
  parts_.Step("create.22");
  // The theme tool and the customer-service client post back to the window.
  outsidePosts_ = std::make_unique<platform::PostEndpoint>(Handle(), std::initializer_list<UINT>{WM_DISPLAY_SETTINGS_CHANGED, WM_SERVICE_CLIENT_QUIT});
  {
    char commandLine[32];
    // The started program gets the window handle as decimal text: handle 0x1A2 is passed as 418.
    std::snprintf(commandLine, sizeof commandLine, "%u", unsigned(uintptr_t(Handle())));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(".\\KivoMsgr.dll", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      // Closing the two handles does not end the new process. Nothing here waits for it, so
      // handles kept open would only leak.
      if (process.hProcess) CloseHandle(process.hProcess);
      if (process.hThread) CloseHandle(process.hThread);
    }
  }
  parts_.Step("create.23");
  if (QuoteServerClient) RequestNewestNews();
  parts_.Step("create.24");
  {
    char web[256] = {};
    ReadProfileField("UserInfo", "UserWeb", "", web, "..\\cfg\\usersetting.ini");
    // ShellExecuteA reports success with a value above 32. The named browser is tried first and
    // then the default program for the address; the message appears only after both have failed,
    // and an empty setting opens nothing.
    if (web[0] && intptr_t(ShellExecuteA(nullptr, "open", "IEXPLORE.EXE", web, nullptr, SW_SHOWMINNOACTIVE)) <= 32 &&
        intptr_t(ShellExecuteA(nullptr, "open", web, nullptr, nullptr, SW_SHOWMINNOACTIVE)) <= 32)
      Box(Handle(), "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR);
  }
  parts_.Step("create.25");
  PlaceFromSettings();
  parts_.Step("create.26");
  const std::string defui = UserFile("defui.ini");
  selectedRowParam = int(GetPrivateProfileIntA("UI", "SelectedRowParam", 1, defui.c_str()));
  const int bsZoom2 = int(GetPrivateProfileIntA("UI", "BSZoom2", 0, defui.c_str()));
  // Any positive setting gives the factor 2, so 1 and 3 act alike here, while the views get the
  // raw number in bsZoom2 as well.
  buySellZoom = bsZoom2 > 0 ? 2.0f : 1.0f;
  ViewDisplay().selectedRowStyle = uint32_t(selectedRowParam);
  ViewDisplay().bsZoom2 = bsZoom2;
  ViewDisplay().selectedRowFactor = buySellZoom;
  parts_.Step("create.27");
  parts_.LoadMarketMerger();
  parts_.Step("create.28");
  if (TMenuItem *tools = chrome->MenuItem("TestToolMenu"))
    tools->Visible = GetPrivateProfileIntA("Debug", "EnableTestTools", 0, "..\\cfg\\Setting.ini") != 0;
  parts_.Step("create.29");
  PostMessageA(Handle(), WM_START_SERVICE_CLIENT, 0, 0);
  created = true;
}

void TMFrame::ReadOptionItems() {
  const std::string file = UserFile("setting.ini");
  const char *f = file.c_str();
  // Any number other than 0 switches an option on; the fallback counts when the key is missing.
  auto option = [f](const char *key, int fallback) { return GetPrivateProfileIntA("Parameter", key, fallback, f) != 0; };
  tickFirst = option("TickFirst", 1);
  trendFirst = option("TrendFirst", 1);
  autoSavePage = option("AutoSavePage", 1);
  quoteBoard = option("QuoteBoard", 0);
  // A setting of 0 or less becomes one column.
  quoteBoardColumns = std::max(1, int(GetPrivateProfileIntA("Parameter", "QuoteCol", 2, f)));
  const bool gridding = option("ReportGridding", 0);
  const bool toolBar = option("ToolBar", 1);
  const bool statusBar = option("StatusBar", 1);
  // A name without a menu item is passed over. The tool bar and the status bar are each ticked
  // under two names, and both entries of a pair must show the same state.
  auto tick = [this](const char *name, bool on) {
    if (TMenuItem *item = chrome->MenuItem(name)) item->Checked = on;
  };
  tick("T1", tickFirst);
  tick("MenuItem94", trendFirst);
  tick("N51", gridding);
  tick("MenuItem100", toolBar);
  tick("N5", toolBar);
  tick("MenuItem103", statusBar);
  tick("N5b", statusBar);
  tick("N17", autoSavePage);
  tick("Q1", quoteBoard);
  ToolBar1->SetVisible(toolBar);
  StatusPanel->SetVisible(statusBar);
  DrawGrid1->SetVisible(quoteBoard);
  Splitter1->SetVisible(quoteBoard);
}

void TMFrame::ReadRefreshIntervals() {
  const char *file = "..\\CFG\\SETTING.INI";
  // These periods come from the program's CFG folder and not from the user's file. Pulse compares
  // the ticks gone by with them, so a period of 0 pulses at every tick.
  timer_.sortTime = GetPrivateProfileIntA("Parameter", "SortTime", 30, file);
  timer_.pageTime = GetPrivateProfileIntA("Parameter", "PageTime", 15, file);
  timer_.refreshTime = GetPrivateProfileIntA("Parameter", "RefreshTime", 30, file);
}

void TMFrame::PlaceFromSettings() {
  char text[64] = {};
  ReadProfileField("Parameter", "WndPos", "", text, UserFile("setting.ini").c_str());
  // SaveSettings writes the state first: 1 full screen, 2 not normal, 0 normal. The states 1 and 2
  // stop here, and the window stays maximized as FormCreate left it.
  if (!text[0] || text[0] == '1' || text[0] == '2') return;
  int state = 0, left = 0, top = 0, width = 0, height = 0;
  if (std::sscanf(text, "%d,%d,%d,%d,%d", &state, &left, &top, &width, &height) != 5) return;
  // The text 0,100,50,1200,800 gives the rectangle 100, 50, 1300, 850. It is used only if it
  // touches a monitor that exists now and is at least 250 by 275, so a window saved on a screen
  // that has since been removed does not come up out of sight.
  const RECT saved{left, top, left + width, top + height};
  if (!MonitorFromRect(&saved, MONITOR_DEFAULTTONULL) || width < 250 || height < 275) return;
  SetWindowState(wsNormal);
  SetBounds(left, top, width, height);
}

// ---- Login and connections ---------------------------------------------------------------

int TMFrame::RunLoginDialog(bool relogin) {
  // The dialog and its worker reach the frame through these hooks, so they are in place before it
  // opens.
  LoginHooks().connectQuoteServer = [this](HWND progress, bool again, bool updateCodes, bool useCached) {
    return ConnectQuoteServer(Handle(), progress, again, updateCodes, useCached);
  };
  LoginHooks().startRealtimeClient = [this](HWND dialog, const std::atomic<bool> &cancel) {
    return StartRealtimeClient(dialog, cancel);
  };
  LoginHooks().interruptRealtimeClient = InterruptMarketTableBuild;
  // The worker's result, on the GUI thread once the worker has ended.
  LoginHooks().realtimeClientStarted = [this](int result) {
    // A cancelled build is no failure and must not close the program below.
    // FinishMarketTableForLogin stands first in the test, so it runs for a cancelled build too.
    loginFailed_ = !FinishMarketTableForLogin(result) && result != kBuildCancelled;
  };
  loginFailed_ = false;
  // Raised before the dialog and lowered right after it, because at a relogin the main timer is
  // already running and its ticks go on during the modal loop.
  timer_.loginOpen = true;
  KeyHookPaused = 1;
  const int result = parts_.ShowLoginDialog(*this, relogin);
  KeyHookPaused = 0;
  timer_.loginOpen = false;
  ReadPushLogin();
  if (loginFailed_) {
    Box(Handle(), "初始化数据失败。  ", "提示", MB_OK | MB_ICONERROR);
    // The flag lets FormCloseQuery pass without a question and keeps FormShow from making a page.
    // WM_CLOSE is posted, so this method returns to its caller before the window goes.
    closing = true;
    PostMessageA(Handle(), WM_CLOSE, 0, 0);
    return 0;
  }
  if (result == mrCancel) {
    // Giving up the first login ends the program; giving up a relogin leaves the window open
    // without a connection.
    if (!relogin) {
      closing = true;
      PostMessageA(Handle(), WM_CLOSE, 0, 0);
    }
    return 0;
  }
  if (result == 3) {
    // Result 3 is offline browsing: the market table is built here and no push client is prepared.
    Box(Handle(), "脱机浏览时不会显示即时数据。  ", "警告", MB_OK | MB_ICONEXCLAMATION);
    if (!BuildMarketTableOffline()) {
      Box(Handle(), "初始化数据失败。  ", "提示", MB_OK | MB_ICONERROR);
      closing = true;
      PostMessageA(Handle(), WM_CLOSE, 0, 0);
      return 0;
    }
  } else if (GetConnectionState() & 1) {
    // The client is only prepared; FormCreate or C1Click connects it after this method has
    // returned.
    PrepareRealtimeClient(Handle());
  }
  parts_.PttLinkStart();
  return 1;
}

int TMFrame::StartRealtimeClient(HWND dialog, const std::atomic<bool> &cancel) {
  // The dialog's worker builds the market table only; the push client and
  // the socket's events are made on the GUI thread when the dialog returns.
  return BuildMarketTableForLogin(dialog, cancel);
}

void TMFrame::AfterConnect() {
  // The value 12 arms the automatic reconnect again for the next loss of a client.
  timer_.retryCounter = TMainTimer::kRetryFull;
  ClearAllQuotes();
  ::RebuildAgents(255, 255);
  // Sorting a report takes the place of the direct refresh: reports sorted by column 0, 1, 9, 30
  // or 31 are left as they are, and only when no report was sorted is the subscription renewed at
  // the end.
  bool sorted = false;
  if (page)
    for (int i = page->PaneCount() - 1; i >= 0; --i) {
      TMultiViewChild *view = page->PaneAt(i);
      if (!view || view->ViewType() != VIEW_TYPE_REPORT) continue;
      // The static cast rests on the type test above: a view that answers VIEW_TYPE_REPORT must be
      // a TReport.
      auto *report = static_cast<TReport *>(view);
      const int column = report->Core().sortColumn;
      if (column == 0 || column == 1 || column == 9 || column == 30 || column == 31) continue;
      report->SortRows(true);
      sorted = true;
    }
  if (!sorted) UpdateRealtimeSubscription(true);
}

void TMFrame::RequestNewestNews() {
  // Marked as loading before the request goes out, so that an answer finds the mark already set.
  if (NewsIndex) NewsIndex->SetListLoading(true);
  RequestNewsList(false, 0);
}

void TMFrame::ReconnectQuoteServer() {
  // A failed attempt changes nothing here; the timer's countdown goes on, tries again and at its
  // end asks the user.
  if (!ReconnectClients()) return;
  AfterConnect();
  RequestNewestNews();
}

void TMFrame::C1Click(TObject *) {
  // One command serves both directions: with both clients alive it asks and disconnects, otherwise
  // it removes a single client that may be left and runs the login.
  if (QuoteServerClient && RealtimeClient) {
    if (MessageBoxA(Handle(), "断开与服务器的连接？  ", "确认", MB_YESNO | MB_ICONQUESTION | kTopMost) != IDYES)
      return;
    // At -1 the timer makes no attempt of its own. Left at 12, it would reconnect on the next tick
    // after a break that the user asked for.
    timer_.retryCounter = -1;
    DeleteQuoteServerClient();
    DeleteRealtimeClient();
    timer_.connectionCounter = 0;
    timer_.connectionText = kConnectionOffline;
    Panel5->Tag = 0;
    Panel5->Hint = "未联机";
    Panel5->Repaint();
    return;
  }
  DeleteQuoteServerClient();
  DeleteRealtimeClient();
  timer_.retryCounter = -1;
  UpdateCurrentUtcTime();
  RunLoginDialog(true);
  // The login's return value is not needed: the clients were deleted above, so their presence now
  // tells whether the login made new ones.
  if (QuoteServerClient && RealtimeClient) {
    if (ConnectRealtimeClient()) {
      if (auto &log = ConnectionTradeLog()) log(TLOG_CONNECTION, "1|1|");
      AfterConnect();
    } else {
      Box(Handle(), "连接服务器失败，无法取得即时数据。  ", "网络错误", MB_OK | MB_ICONERROR);
    }
  }
  // These two need only the request client, so they go out even when the push connection has
  // failed.
  if (QuoteServerClient) {
    RequestSystemMessage();
    RequestNewestNews();
  }
}

void TMFrame::N81Click(TObject *) { RunIndexManager(this); }

// ---- Alarms ------------------------------------------------------------------------------

void TMFrame::SetAlarmSwitch(bool on) {
  alarmSwitch = on;
  if (TMenuItem *item = chrome ? chrome->MenuItem("O1") : nullptr) item->Checked = on;
}

// Gives the switch's state after the question. S1Click and L1Click do not use it and open their
// windows even when the answer is No.
bool TMFrame::AskAlarmSwitch() {
  if (alarmSwitch) return true;
  if (MessageBoxA(Handle(), "预警功能已禁用。要启用吗?  ", "确认", MB_YESNO | MB_ICONQUESTION | kTopMost) == IDYES)
    SetAlarmSwitch(true);
  return alarmSwitch;
}

void TMFrame::S1Click(TObject *) {
  AskAlarmSwitch();
  ShowAlarmSettings();
}

void TMFrame::L1Click(TObject *) {
  AskAlarmSwitch();
  ShowAlarmWindow();
}

void TMFrame::ShowIntradayChart(STKPTR stock, bool tickFirstToo) {
  VIEW_ATTR_13 attributes{};
  if (!InitViewAttr(VIEW_TYPE_INTRADAY, &attributes)) return;
  attributes.stock = stock;
  attributes.currentBlock = stock.market;
  dispatcher_->ShowChart(attributes, tickFirstToo);
}

// ---- The key preview and the keyboard wizard ---------------------------------------------

void TMFrame::CreateKeyboardWizard() {
  if (wizard) return;
  // The wizard gets a plain pointer to the sources, so they must outlive it: FreeKeyboardWizard
  // deletes the wizard and leaves the sources in place.
  wizardSources_ = std::make_unique<TWizardLibrarySources>(&KvIndexManager(), HotKeyTable);
  wizard = new TSmartKB(this, wizardSources_.get());
}

void TMFrame::FreeKeyboardWizard() {
  delete wizard;
  wizard = nullptr;
}

namespace {

// The frame's application message handler. It reaches the frame through the
// owner slot, emptied when the key preview goes, so a copy kept by a handler
// chained on top never calls into a freed frame.
struct TFrameMessageHook {
  std::shared_ptr<TMFrame *> owner;
  TMessageEvent previous;
  void operator()(MSG &msg, bool &handled) const {
    // An emptied slot skips the frame but still passes the message to the previous handler, so the
    // chain below is not cut.
    if (TMFrame *frame = *owner) frame->AppMessageHook(msg, handled);
    if (!handled && previous) previous(msg, handled);
  }
};

// The frame whose key preview sees the keys of the menus' loops.
TMFrame *g_menuKeysFrame = nullptr;
// A hook procedure is a plain function and gets no object, so the frame and the hook handle it
// needs are kept in these two globals.
HHOOK g_menuFilter = nullptr;

LRESULT MenuMessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  MSG *msg = reinterpret_cast<MSG *>(lParam);
  // Returning 1 tells the menu that the message is dealt with. Anything else must go on to the
  // next hook, or other hooks of the thread would miss it.
  if (code == MSGF_MENU && msg && g_menuKeysFrame && g_menuKeysFrame->MenuKeyTaken(*msg)) return 1;
  return CallNextHookEx(g_menuFilter, code, wParam, lParam);
}

}  // namespace

bool TMFrame::MenuKeyTaken(MSG &msg) {
  // A menu's own loop does not pass through the application's message handler, so a key the
  // preview wants is run through it here and, if it is still unhandled, translated and dispatched
  // by hand. The true result then keeps it from the menu in either case.
  if (!keyPreview_ || !keyPreview_->MenuKey(msg)) return false;
  bool handled = false;
  AppMessageHook(msg, handled);
  if (!handled) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

void TMFrame::InstallKeyPreview() {
  // Taking out an earlier installation first keeps the handler from being chained onto itself.
  RemoveKeyPreview();
  TKeyPreviewLinks links;
  links.frame = Handle();
  links.core = core_.get();
  links.tradingWindow = [this] { return Panel7->Handle(); };
  links.openPage = [this](int index) {
    wizardPageIndex = index;
    OpenPageClick(TPageSource::None, 0);
  };
  // Looked up at each call, as is the wizard below: FormClose frees the wizard while the preview
  // is still installed.
  links.trading = [this] { return tradeKeys; };
  links.wizard = [this] { return wizard; };
  links.execute = [this](int command) { ExecuteCommand(command); };
  links.trendFirst = [this] { return trendFirst; };
  links.fullScreen = [this] { return fullScreen; };
  links.leaveFullScreen = [this] { MenuItem95Click(nullptr); };
  links.showChart = [this](const VIEW_ATTR_13 &attributes) { dispatcher_->ShowChart(attributes); };
  links.wheel = &wheel_;
  links.applyIndicator = [](TMultiViewChild *view, const char *indicator) {
    if (auto *kline = dynamic_cast<TTechForm *>(view)) kline->ApplyIndicator(indicator, true);
  };
  // The page menu's "open page" comes with its own part; until then a page
  // chosen in the wizard changes nothing.
  keyPreview_ = std::make_unique<TKeyPreview>(std::move(links));
  messageHookOwner_ = std::make_shared<TMFrame *>(this);
  // The handler found now is kept as the previous one and gets what the frame leaves unhandled;
  // RemoveKeyPreview puts it back.
  Application()->SetOnMessage(TFrameMessageHook{messageHookOwner_, Application()->OnMessage()});
  menuFilter_ = g_menuFilter = SetWindowsHookExA(WH_MSGFILTER, MenuMessageFilter, nullptr, GetCurrentThreadId());
  g_menuKeysFrame = this;
}

void TMFrame::RemoveKeyPreview() {
  if (!messageHookOwner_) return;
  if (menuFilter_) UnhookWindowsHookEx(std::exchange(menuFilter_, nullptr));
  if (g_menuKeysFrame == this) {
    g_menuKeysFrame = nullptr;
    g_menuFilter = nullptr;
  }
  // A handler chained on top of ours (a news view's) keeps calling it: it
  // only passes the messages on from now on.
  *messageHookOwner_ = nullptr;
  // Our handler is taken off only if it is still on top, recognised by the shared owner slot. The
  // local copy keeps it and its previous handler alive while SetOnMessage replaces the original.
  const TMessageEvent current = Application()->OnMessage();
  if (const auto *ours = current.target<TFrameMessageHook>(); ours && ours->owner == messageHookOwner_)
    Application()->SetOnMessage(ours->previous);
  messageHookOwner_.reset();
  keyPreview_.reset();
}

void TMFrame::AppMessageHook(MSG &msg, bool &handled) {
  // Every input message counts as activity for the trading desk's idle lock
  // and its return to the order block.
  if (tradingDesk && ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                      (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)))
    tradingDesk->NoteInput(GetTickCount());
  if (keyPreview_) keyPreview_->Hook(msg, handled);
}

void TMFrame::Panel9Resize(TObject *) {
  if (!menuBar || !menuBar->m_hWnd) return;
  // SWP_NOMOVE makes the two zeros count for nothing, so the bar keeps its place and only takes
  // the panel's size.
  SetWindowPos(menuBar->m_hWnd, nullptr, 0, 0, Panel9->Width(), Panel9->Height(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOOWNERZORDER |
                   SWP_NOSENDCHANGING | SWP_SHOWWINDOW);
}

void TMFrame::UpdateHotKeyCaptions() {
  ForEachHotKeyCaption([this](const char *name, bool hint, const char *text) {
    if (hint) {
      if (TToolButton *button = chrome->Button(name)) button->Hint = text;
    } else if (TMenuItem *item = chrome->MenuItem(name)) {
      item->Caption = text;
    }
  });
  // Views that are already open get their menu captions renewed too; without a page the loop is
  // skipped.
  for (int i = page ? page->PaneCount() - 1 : -1; i >= 0; --i)
    if (TMultiViewChild *view = page->PaneAt(i)) view->UpdateMenuCaptions();
}

void TMFrame::MenuItem95Click(TObject *) {
  fullScreen = !fullScreen;
  if (fullScreen) {
    // The state is kept before the change to normal and the bounds after it, so the saved
    // rectangle is that of the normal window and not of the maximized one. Leaving puts the bounds
    // back first and the state after them, for the same reason.
    savedState_ = WindowState();
    SetWindowState(wsNormal);
    savedBounds_[0] = Left();
    savedBounds_[1] = Top();
    savedBounds_[2] = Width();
    savedBounds_[3] = Height();
    ShowTaskBar(false);
    // Over the whole screen the window covers the desktop's bars too.
    SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    BringToFront();
  } else {
    SetBounds(savedBounds_[0], savedBounds_[1], savedBounds_[2], savedBounds_[3]);
    SetWindowState(savedState_);
    ShowTaskBar(true);
    BringToFront();
    PostMessageA(Handle(), WM_ACTIVATE, 1, 0);
  }
}

// ---- Timers ------------------------------------------------------------------------------

void TMFrame::Timer1Timer(TObject *) { timer_.Tick(GetTickCount()); }

void TMFrame::ShowTaskBar(bool show) {
  if (HWND bar = FindWindowA("Shell_trayWnd", nullptr)) ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
}

void TMFrame::Timer2Timer(TObject *) {
  if (wheel_.WheelRested(GetTickCount())) SendMessageA(Handle(), WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
  const int width = Panel1->Width();
  // Both are kept from before the step: the same head with an offset one higher means a plain move
  // by one pixel, while a new head or another offset needs the whole panel repainted.
  const TFrameCore::TickerItem *head = core_->tickerHead;
  const int offset = core_->tickerOffset;
  if (core_->StepTicker(width)) {
    if (core_->tickerHead == head && core_->tickerOffset == offset + 1) {
      // One pixel on: only the strip where text was or is now changes, the
      // rows of its line and the columns of its titles; a step with no text
      // on the panel changes nothing.
      int left = width, right = 0;
      // Joins the old and the new columns of the text into one strip: 100 to 200 and then 99 to
      // 199 give 99 to 200. Left starts at the full width and right at 0, so without text they
      // stay crossed and nothing is redrawn.
      for (const auto &[from, to] : {TickerTextColumns(head, offset, width), TickerTextColumns(head, offset + 1, width)})
        if (from < to) left = std::min(left, from), right = std::max(right, to);
      const auto [top, bottom] = chrome->tickerFont.TextRows(Panel1->Height());
      if (left < right && top < bottom) {
        const RECT changed{left, top, right, bottom};
        InvalidateRect(Panel1->Handle(), &changed, FALSE);
        Panel1->Update();
      }
    } else {
      Panel1->Repaint();
    }
  }
  // Nothing left to move: no tick until the next wheel step or title.
  if (!wheel_.wheelStamp && !core_->tickerHead) Timer2->SetEnabled(false);
}

// ---- Views and the subscription ----------------------------------------------------------

void TMFrame::NotifyViews(int code, uint32_t stock, intptr_t first, intptr_t second) {
  core_->NotifyViews(code, stock, first, second);
}

void TMFrame::UpdateRealtimeSubscription(bool difference) {
  // With either client missing nothing is sent. AfterConnect brings the subscription up again once
  // the connection is back.
  if (QuoteServerClient && RealtimeClient) core_->UpdateRealtimeSubscription(difference);
}

void TMFrame::CreateParams(TCreateParams &params) {
  TForm::CreateParams(params);
  // Without the caption style Windows draws no title bar, so WndProc paints the border and answers
  // the hit tests for sizing.
  params.Style &= ~DWORD(WS_CAPTION);
}

void TMFrame::WMActivate(TMessage &message) {
  if (message.WParam != 0) {
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
  message.Result = 1;
}

void TMFrame::WndProc(TMessage &message) {
  // Cases that return are answered in full here. Those that break go on to the hit test, then to
  // the core and last to the base class, so a new case must choose between the two.
  switch (message.Msg) {
    case WM_GETMINMAXINFO: {
      auto *info = reinterpret_cast<MINMAXINFO *>(message.LParam);
      RECT window{};
      if (!info || !GetWindowRect(Handle(), &window)) break;
      const TMinMaxAnswer answer = FrameMinMaxInfo(FrameDesktopAt(window), FrameWindowFlags, *info);
      if (answer.placeRestored) {
        WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
        if (GetWindowPlacement(Handle(), &placement)) {
          // Only the restored rectangle is changed in the placement just read, so the show state
          // and the other fields go back as they were.
          placement.rcNormalPosition = answer.restored;
          SetWindowPlacement(Handle(), &placement);
        }
      }
      if (answer.resultSet) message.Result = 0;
      return;
    }
    case WM_NCPAINT: {
      RECT window{};
      if (HDC dc = GetWindowDC(Handle())) {
        GetWindowRect(Handle(), &window);
        PaintFrameBorder(dc, window.right - window.left, window.bottom - window.top, windowBorder);
        ReleaseDC(Handle(), dc);
      }
      message.Result = 0;
      return;
    }
    case WM_SYSCOMMAND:
      TForm::WndProc(message);
      // Noted after the base class has done the restore, so that size questions asked during it
      // still see the earlier value. The mask drops the low four bits, which Windows uses for
      // itself.
      if ((message.WParam & 0xFFF0) == SC_RESTORE) FrameWindowFlags.restoredOnce = true;
      return;
    case WM_ACTIVATE:
      WMActivate(message);
      return;
    case WM_ENDSESSION:
      // WParam is zero when the end of the session was called off, and then nothing is shut down.
      if (message.WParam) SessionEnding();
      message.Result = 0;
      return;
    default: break;
  }
  if (message.Msg == WM_NCHITTEST) {
    // The borderless frame's edges size it like a normal window's.
    POINT at{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
    ::ScreenToClient(Handle(), &at);
    // A result below 0 means that the frame has no answer for this point, and the message goes on
    // to the core and the base class.
    const int code = FrameHitTest(WindowState() == wsMaximized, at.x, at.y, Width(), Height());
    if (code >= 0) {
      message.Result = code;
      return;
    }
  }
  LRESULT result = 0;
  // The core does not exist yet for messages that arrive while the window is being made; those go
  // straight to the base class.
  if (core_ && core_->HandleMessage(message.Msg, message.WParam, message.LParam, result)) {
    message.Result = result;
    // The news may have put titles into the ticker, whose timer stops itself when nothing is left
    // to move.
    if (message.Msg == WM_NEWS_ARRIVED && core_->tickerHead) wheel_.Wake();
    return;
  }
  TForm::WndProc(message);
}

// ---- First show and the close ------------------------------------------------------------

void TMFrame::FormShow(TObject *) {
  // The event can come again at a later show, and an existing page must then be kept. After a
  // failed login no page is made.
  if (closing || page) return;
  page = new TMultiViewMain(this, 0, nullptr);
  // Posted and not sent, so that connecting and subscribing do not run inside the show event.
  PostMessageA(Handle(), WM_MF_CONNECT, 0, 0);
  PostMessageA(Handle(), WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}

void TMFrame::FormCloseQuery(TObject *, bool &canClose) {
  canClose = true;
  // The program itself asked for this close, after a failed or cancelled login, so the user is not
  // questioned.
  if (closing) return;
  const std::string name = page ? page->m_pagePath : std::string();
  // Either question says what leaving ends of a trading session.
  const auto question = [this](const char *text) {
    return tradingDesk ? tradingDesk->CloseQuestion(text, "退出") : std::string(text);
  };
  // A page with a name of its own takes a plain yes or no. A page without a name and the default
  // page go on to the question that also offers to save; the default path is compared without
  // regard to case.
  if (!name.empty() && name != "Default" && strcasecmp(name.c_str(), "..\\Cfg\\Default.ppg") != 0) {
    canClose = MessageBoxA(Handle(), question("退出kivo终端？  ").c_str(), "确认",
                           MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | kTopMost) == IDYES;
    return;
  }
  // Yes saves and then closes, No closes without saving, and Cancel, the preset button, keeps the
  // window.
  const int answer =
      MessageBoxA(Handle(), question("对默认页面所作的修改不会被保存，是否另存当前页面？  ").c_str(), "确认",
                  MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION | kTopMost);
  if (answer == IDCANCEL) {
    canClose = false;
    return;
  }
  if (answer != IDYES || !page) return;
  // A view of type 0 is a blank pane, and a page that has one is not saved. The close is called
  // off so that the user can fill it first.
  for (int i = page->PaneCount() - 1; i >= 0; --i) {
    TMultiViewChild *view = page->PaneAt(i);
    if (view && view->ViewType() == 0) {
      Box(Handle(), "请先指定空白窗口的内容。  ", "提示", MB_OK | MB_ICONINFORMATION);
      canClose = false;
      return;
    }
  }
  // A save that was cancelled or failed keeps the window and its page.
  canClose = page->SavePage(1);
}

void TMFrame::SaveSettings() {
  const std::string file = UserFile("SETTING.INI");
  const char *f = file.c_str();
  WritePrivateProfileStringA("Parameter", "TickFirst", tickFirst ? "1" : "0", f);
  WritePrivateProfileStringA("Parameter", "TrendFirst", trendFirst ? "1" : "0", f);
  WritePrivateProfileStringA("Parameter", "Directbysell", tradingItem ? "1" : "0", f);
  char text[64];
  std::snprintf(text, sizeof text, "%d", int(CurrentTheme));
  WritePrivateProfileStringA("Parameter", "LastTheme", text, f);
  WritePrivateProfileStringA("Parameter", "QuoteBoard", quoteBoard ? "1" : "0", f);
  std::snprintf(text, sizeof text, "%d", int(quoteBoardColumns));
  WritePrivateProfileStringA("Parameter", "QuoteCol", text, f);
  // The block is stored by its name and not by its number, at most 16 bytes and a zero. With no
  // block set, or one that is not found, the key is written empty.
  const BLOCK *block = quoteBoardBlock >= 0 ? FindBlockById(quoteBoardBlock) : nullptr;
  char blockName[17] = {};
  if (block) CopyGbkBounded(blockName, sizeof blockName, block->name);
  WritePrivateProfileStringA("Parameter", "QuoteBlock", blockName, f);
  // Full screen is asked first, because MenuItem95Click sets the window state to normal while it
  // lasts and the state alone would give 0.
  const int state = fullScreen ? 1 : (WindowState() != wsNormal ? 2 : 0);
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", state, Left(), Top(), Width(), Height());
  WritePrivateProfileStringA("Parameter", "WndPos", text, f);
}

void TMFrame::SessionEnding() {
  // The firing journal, the stop and condition files are written as they
  // change: what was written stands. An order call under way is waited
  // for (the plug-in ends its threads), and the link's worker is stopped.
  parts_.PttLinkStop();
  parts_.TradingLogout(*this);
}

void TMFrame::FormClose(TObject *, TCloseAction &) {
  parts_.Step("close.1");
  // The timers stop first, since a tick would use the clients, the ticker and the market table
  // that are freed below. With the wheel's pointer emptied, a late wake cannot start the second
  // timer again.
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  wheel_.timer = nullptr;
  parts_.Step("close.2");
  parts_.QuitServiceClient();
  parts_.Step("close.3");
  parts_.PttLinkStop();
  parts_.Step("close.4");
  parts_.Step("close.5");
  parts_.TradingLogout(*this);
  parts_.Step("close.6");
  core_->FreeTicker();
  timer_.retryCounter = -1;
  parts_.Step("close.7");
  DeleteQuoteServerClient();
  parts_.Step("close.8");
  DeleteRealtimeClient();
  parts_.Step("close.9");
  parts_.FreeKeyboardWizard(*this);
  // A creation that ended at the login never read the user's settings:
  // what the window holds then are its initial states, which must not be
  // written over the saved ones.
  if (created) {
    // The alarm engine is made after the login, so a creation that ended there has none to
    // destroy, and the same test covers it.
    parts_.Step("close.10");
    SaveSettings();
    parts_.Step("close.11");
    parts_.SaveColumnSchemes();
    parts_.Step("close.12");
    parts_.DestroyAlarmEngine();
  }
  parts_.Step("close.13");
  if (page) {
    if (!page->m_pagePath.empty()) {
      char path[260] = {};
      CopyGbkBounded(path, sizeof path, page->m_pagePath.c_str());
      // A new file renamed over the old one: a failed write keeps the last page.
      WriteLastPage(path);
    }
    // The page and its views go before the market table they read from is freed below. The pointer
    // is emptied so that later loops over the panes find no page.
    page->FormClose();
    delete page;
    page = nullptr;
  }
  parts_.Step("close.14");
  // Undoes a full screen that was still on, which had hidden the task bar for the whole desktop.
  ShowTaskBar(true);
  parts_.Step("close.15");
  parts_.Step("close.16");
  FreeMarketTable();
  delete blocks;
  blocks = nullptr;
  CMarketMerger::FreeInstance();
  StopMarketSide();
  outsidePosts_.reset();
  parts_.Step("close.17");
  // Only the bar's window goes here; the object itself is deleted in the destructor.
  if (menuBar) menuBar->Destroy();
  // A frame that is not the application's main form closes without ending the program.
  if (Application()->MainForm() == this) Application()->Terminate();
}
