/*
 * Turns a command number into work on the current page: switching or cycling chart periods,
 * opening reports, rankings, news and texts, or passing a request on to the frame. ExecuteCommand
 * sorts the number into a range or a case and calls one helper. The helpers that open views mostly
 * share one pattern: fill fresh attributes, look for a view of the wanted type on the page, switch
 * and activate it, or else create one in the active pane. A stock list made on the way is offered
 * to the view first and dropped afterwards if unused, so that order has to stay.
 */
#include "shell/dispatcher.h"

#include <cstdio>
#include <cstring>

#include "market/blocks.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "shell/profiletext.h"
#include "shell/settings_store.h"
#include "views/intesort.h"
#include "views/mvmain.h"
#include "views/report.h"

namespace {

bool IsChart(const TMultiViewChild *v) {
  return v && (v->ViewType() == VIEW_TYPE_INTRADAY || v->ViewType() == VIEW_TYPE_KLINE);
}
bool IsType(const TMultiViewChild *v, int type) { return v && v->ViewType() == type; }
// A quote report view (null for others, and for a report type whose class
// is not built in).
TReport *AsReport(TMultiViewChild *v) { return IsType(v, VIEW_TYPE_REPORT) ? dynamic_cast<TReport *>(v) : nullptr; }

VIEW_ATTR_13 Fresh(int type) {
  VIEW_ATTR_13 attributes{};
  InitViewAttr(type, &attributes);
  return attributes;
}

// The chart period of the commands 1 to 15.
constexpr int kCommandPeriods[15] = {0, 1, 2, 4, 5, 6, 7, 13, 14, 8, 9, 10, 11, 3, 12};

}  // namespace

void TCommandDispatcher::View(TViewAction action, TMultiViewChild *view, intptr_t arg) {
  // A missing view or an unset receiver makes this a no-op, so callers may pass the active view
  // without checking it first.
  if (view && core_.Receivers().view) core_.Receivers().view(action, view, arg);
}

void TCommandDispatcher::Frame(TFrameAction action, intptr_t arg) {
  if (core_.Receivers().frame) core_.Receivers().frame(action, arg, 0);
}

void TCommandDispatcher::BringForward(TMultiViewChild *view) {
  view->Activate();
  // The extra message goes out only when a different view holds the page's zoom; with no zoom, or
  // with this view zoomed, activation alone is enough.
  TMultiViewMain *page = core_.Page();
  if (page && page->m_zoomed && page->m_zoomed != view)
    view->PostToPage(WM_MVM_ACTIVATE_VIEW);
}

TMultiViewChild *TCommandDispatcher::CreateInActivePane(const VIEW_ATTR_13 &attributes) {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  // Callers have to expect null: there is no pane to create in without a page, an active view and
  // that view's node.
  if (!page || !active || !active->m_node) return nullptr;
  return page->CreateView(active->m_node, &attributes, 0, 1);
}

// The return value tells the caller what to clean up. A chart or text view lends the list it
// already carries, so the result is 0; a report builds a new list, whose handle the caller passes
// to DropUnusedViewStockList once the target view has had its chance to take it. For other view
// types the attributes stay untouched.
uint32_t TCommandDispatcher::HandOverList(VIEW_ATTR_13 &attributes) {
  TMultiViewChild *active = Active();
  if (!active) return 0;
  if (IsChart(active) || IsType(active, VIEW_TYPE_TEXT)) {
    attributes.SetHandOverList(active->m_attr.HandOverList());
    attributes.SetHandOverPosition(active->m_attr.HandOverPosition());
  } else if (IsType(active, VIEW_TYPE_REPORT)) {
    int32_t position = 0;
    const uint32_t made = active->MakeHandOverList(&position);
    attributes.SetHandOverList(made);
    attributes.SetHandOverPosition(position);
    return made;
  }
  return 0;
}

void TCommandDispatcher::SwitchFound(TMultiViewChild *view, const VIEW_ATTR_13 &attributes) {
  // The reference is added before the view is notified, and so before the caller drops unused
  // lists. View types that take no list, and a zero handle, add none.
  if (TakesHandOverList(attributes.viewType) && attributes.HandOverList())
    AddRefViewStockList(attributes.HandOverList());
  view->Notify(1, attributes.stock.Word(), intptr_t(attributes.currentBlock), reinterpret_cast<intptr_t>(&attributes));
}

bool TCommandDispatcher::TickMode(TMultiViewChild *view) {
  // The receiver's answer outranks the flag in the view's attributes, which counts only when no
  // receiver is set.
  if (core_.Receivers().tickMode) return core_.Receivers().tickMode(view);
  return (view->m_attr.flags & kViewFlagTickMode) != 0;
}

// An intraday view's mode after "闪电图优先": toggled to tick mode when the
// option is on and it shows minutes (only when both), to minutes when the
// option is off and it shows ticks.
void TCommandDispatcher::AlignTickMode(TMultiViewChild *view, bool both) {
  if (!IsType(view, VIEW_TYPE_INTRADAY)) return;
  // An unset option pointer counts as the option being off, so a view showing ticks then goes back
  // to minutes.
  const bool tickFirst = core_.Links().tickFirst && *core_.Links().tickFirst;
  const bool tick = TickMode(view);
  if ((!tickFirst && tick) || (both && tickFirst && !tick))
    if (TChartViewOps *ops = view->ChartOps()) ops->ToggleTickMode();
}

void TCommandDispatcher::ExecuteCommand(int code) {
  // The tests below rely on the numeric order of the codes: first the periods, then the market
  // reports, then the codes handled one by one. A new code inside one of the first two ranges
  // would be taken by that range's test and never reach the switch.
  if (code < 1 || code > kCommandCount) return;
  TMultiViewChild *active = Active();
  if (code <= CMD_PERIOD_ANY_DAYS) {
    // The table does not follow the command order: command 4 gives period 4, command 8 gives 13,
    // and commands 14 and 15 give 3 and 12.
    SetChartPeriod(kCommandPeriods[code - 1]);
    return;
  }
  if (code <= CMD_GAINERS_SZ_BOND) {
    TMultiViewChild *report = OpenReport(MarketGroupBlock(code));
    // The upper part of this range opens the same blocks as the lower part but also asks the
    // report to sort by column 11. The request is posted, so it is handled after this call, and it
    // is skipped when no report could be opened.
    if (code >= CMD_GAINERS_SH_A && report) PostMessageA(report->Handle(), WM_REPORT_SORT_COLUMN, 11, 0);
    return;
  }
  switch (code) {
    case CMD_TRADE_DETAILS:
    case CMD_TRADE_DETAILS_ALT:
    case CMD_PRICE_VOLUME:
    case CMD_PRICE_VOLUME_ALT:
      if (IsChart(active)) View(TViewAction::ExecuteViewCommand, active, code);
      return;
    case CMD_SH_LEADING_INDEX:
    case CMD_SH_LEADING_INDEX_ALT:
    case CMD_SZ_LEADING_INDEX:
    case CMD_SZ_LEADING_INDEX_ALT:
      LeadingIndex(code);
      return;
    case CMD_SWITCH_CHART:
    case CMD_SWITCH_CHART_ALT:
      SwitchChart();
      return;
    case CMD_USER_STOCKS:
    case CMD_USER_STOCKS_ALT:
      UserStocks();
      return;
    case CMD_ZOOM_PANE:
    case CMD_ZOOM_PANE_ALT:
      // A posted mouse press on the pane's command box makes the command take the same path as a
      // click there. Without a created box window nothing happens.
      if (active && active->m_cmdBox && active->m_cmdBox->m_hWnd)
        PostMessageA(active->m_cmdBox->m_hWnd, WM_LBUTTONDOWN, 0, 0);
      return;
    case CMD_CYCLE_PERIOD:
    case CMD_CYCLE_PERIOD_ALT:
      CyclePeriod(false);
      return;
    case CMD_CYCLE_PERIOD_BACK:
      CyclePeriod(true);
      return;
    case CMD_NEWS:
    case CMD_NEWS_ALT:
      News();
      return;
    case CMD_F10_INFO:
    case CMD_F10_INFO_ALT:
      BaseInformation();
      return;
    case CMD_ONLINE_TRADING: Frame(TFrameAction::ToggleTradingWindow); return;
    case CMD_INFO_MINE:
      if (active) active->Notify(19, STKPTR().Word(), 0, 0);
      return;
    case CMD_SH_NOTICES: Notes(0); return;
    case CMD_SZ_NOTICES: Notes(2); return;
    case CMD_RANKING_SH_A:
    case CMD_RANKING_SH_B:
    case CMD_RANKING_SH_BOND:
    case CMD_RANKING_SZ_A:
    case CMD_RANKING_SZ_B:
    case CMD_RANKING_SZ_BOND:
      Ranking(code);
      return;
    case CMD_CYCLE_QUOTES: Frame(TFrameAction::CycleQuotes); return;
    case CMD_FULL_SCREEN: Frame(TFrameAction::FullScreen); return;
    case CMD_CLOSE_PANE:
      if (active && core_.Page())
        active->PostToPage(WM_MVM_CLOSE_PANE);
      return;
    case CMD_CYCLE_PAGES:
    case CMD_CYCLE_PAGES_BACK:
      Frame(TFrameAction::CyclePages);
      return;
    case CMD_REFRESH_DATA: Frame(TFrameAction::RefreshData); return;
    case CMD_ADD_BLOCK_TAB:
      if (TReport *report = AsReport(active)) report->N1Click();
      return;
    case CMD_CLOSE_BLOCK_TAB:
      if (TReport *report = AsReport(active)) report->N3Click();
      return;
    case CMD_ADD_TO_USER_BLOCK: AddToUserBlock(); return;
    case CMD_INFO_WINDOW:
      if (IsChart(active)) View(TViewAction::MenuItem, active, intptr_t(TChartMenuItem::InfoWindow));
      return;
    case CMD_OVERLAY:
      if (IsChart(active)) View(TViewAction::MenuItem, active, intptr_t(TChartMenuItem::Overlay));
      return;
    case CMD_ARBITRAGE:
    case CMD_DRAWING_TOOLS:
    case CMD_FORWARD_ADJUST:
    case CMD_BACKWARD_ADJUST:
    case CMD_INDICATOR_MANAGER:
    case CMD_REVERSE_AXIS: {
      if (!IsType(active, VIEW_TYPE_KLINE)) return;
      // The entries are picked by distance from CMD_ARBITRAGE, so the six codes must stay
      // consecutive and in the order of this table; CMD_FORWARD_ADJUST, for example, has to be
      // CMD_ARBITRAGE + 2.
      static constexpr TChartMenuItem kItems[] = {TChartMenuItem::Arbitrage,          TChartMenuItem::DrawingTools,
                                                  TChartMenuItem::ForwardAdjustment,  TChartMenuItem::BackwardAdjustment,
                                                  TChartMenuItem::IndicatorManager,   TChartMenuItem::ReverseAxis};
      View(TViewAction::MenuItem, active, intptr_t(kItems[code - CMD_ARBITRAGE]));
      return;
    }
    case CMD_EXIT: Frame(TFrameAction::Exit); return;
    case CMD_INDICATOR_PREV:
    case CMD_INDICATOR_PREV_ALT:
    case CMD_INDICATOR_NEXT:
    case CMD_INDICATOR_NEXT_ALT:
      if (IsType(active, VIEW_TYPE_KLINE)) View(TViewAction::ExecuteViewCommand, active, code);
      return;
    case CMD_ALARM_SETTINGS: Frame(TFrameAction::AlarmSettings); return;
    case CMD_INTRADAY_CHART: IntradayChart(); return;
    case CMD_EXTERNAL_TRADING: {
      // The frame gets 1 when the receiver reports a binding and 2 otherwise, which includes the
      // case of no receiver being set.
      const bool bound = core_.Receivers().tradingBound && core_.Receivers().tradingBound();
      Frame(TFrameAction::ExternalTrading, bound ? 1 : 2);
      return;
    }
    default: return;
  }
}

void TCommandDispatcher::SetChartPeriod(int period) {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  if (!page) return;
  // Period 0 is the tick display of an intraday view, not a K-line period. An active intraday view
  // toggles only if it is not showing ticks yet, since a second toggle would take it back to
  // minutes; for another active view the page is asked by message.
  if (period == 0) {
    if (IsType(active, VIEW_TYPE_INTRADAY)) {
      if (!TickMode(active))
        if (TChartViewOps *ops = active->ChartOps()) ops->ToggleTickMode();
    } else if (active) {
      active->PostToPage(WM_MVM_SHOW_TICK);
    }
    return;
  }
  if (IsType(active, VIEW_TYPE_KLINE)) {
    View(TViewAction::SetPeriod, active, period);
    return;
  }
  VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_KLINE);
  if (active) {
    attributes.stock = active->m_attr.stock;
    attributes.currentBlock = active->m_attr.currentBlock;
  }
  // Periods 3 and 12 are not written into the attributes. They are set through the view receiver
  // at the end, once the view exists, the same way an active K-line view changes period.
  if (period != 3 && period != 12) attributes.period = uint8_t(period);
  const uint32_t made = HandOverList(attributes);
  TMultiViewChild *view = page->FindView(VIEW_TYPE_KLINE, 0);
  if (view) {
    SwitchFound(view, attributes);
    BringForward(view);
  } else {
    view = CreateInActivePane(attributes);
  }
  if (made) DropUnusedViewStockList(made);
  if (view && (period == 3 || period == 12)) View(TViewAction::SetPeriod, view, period);
}

TMultiViewChild *TCommandDispatcher::OpenReport(int blockId) {
  TMultiViewMain *page = core_.Page();
  if (!page) return nullptr;
  TMultiViewChild *report = Active();
  // The active report is preferred, then one found on the page, and a new one is made only when
  // both fail.
  if (!IsType(report, VIEW_TYPE_REPORT)) {
    report = page->FindView(VIEW_TYPE_REPORT, 1);
    if (report) BringForward(report);
  }
  if (!report) {
    VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_REPORT);
    if (blockId != -1) {
      bool present = false;
      // The wanted block must be among the tabs before it becomes the current one. It is appended
      // if there is room; with all kMaxTabs places taken it replaces the last tab.
      for (int i = 0; i < attributes.tabCount && i < kMaxTabs; ++i) present = present || attributes.tabIds[i] == blockId;
      if (!present) {
        if (attributes.tabCount < kMaxTabs) attributes.tabIds[attributes.tabCount++] = uint16_t(blockId);
        else attributes.tabIds[kMaxTabs - 1] = uint16_t(blockId);
      }
      attributes.currentBlock = uint32_t(blockId);
    }
    return CreateInActivePane(attributes);
  }
  // With -1 the report keeps the tab it shows. A report view that is not a TReport is returned
  // unchanged.
  if (TReport *existing = AsReport(report); existing && blockId != -1) existing->OpenBlockTab(blockId, false);
  return report;
}

// Maps a report, gainers or ranking code to a block id behind the market blocks. Reports and
// gainers repeat the same six groups, hence the remainder by 6; ranking codes count from their own
// start. With marketCount 2 and kindCount 8 the offsets are 1, 2, 5, 9, 10 and 14, so the second
// group is block 4 and the fourth is block 11. Without market 0, n is 0.
int TCommandDispatcher::MarketGroupBlock(int code) const {
  const TMarketData *zero = MarketAt(0);
  const int n = zero ? zero->m_info.kindCount : 0;
  const int offsets[6] = {1, 2, 5, n + 1, n + 2, n + 6};
  int index = code >= CMD_RANKING_SH_A ? code - CMD_RANKING_SH_A : (code - CMD_REPORT_SH_A) % 6;
  return MarketTable.marketCount + offsets[index];
}

void TCommandDispatcher::LeadingIndex(int code) {
  TMultiViewMain *page = core_.Page();
  if (!page) return;
  const bool shanghai = code <= CMD_SH_LEADING_INDEX_ALT;
  uint16_t market = shanghai ? 0 : 1;
  const STKINFO *info = LookupStock(shanghai ? "000001" : "399001", &market, 0);
  // An index that is not found ends the command before any view is touched.
  if (!info) return;
  VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_INTRADAY);
  attributes.stock = STKPTR(market, 0, info->index);
  attributes.currentBlock = market;
  ShowChart(attributes);
}

void TCommandDispatcher::ShowChart(const VIEW_ATTR_13 &attributes, bool alignNew) {
  TMultiViewMain *page = core_.Page();
  if (!page) return;
  page->ShowStockInLinkedViews(&attributes, page->m_zoomed != nullptr);
  if (TMultiViewChild *view = page->FindView(attributes.viewType, 0)) {
    BringForward(view);
    AlignTickMode(view, true);
  } else if (TMultiViewChild *created = CreateInActivePane(attributes)) {
    AlignTickMode(created, alignNew);
  }
}

// Flips between the two chart types: an intraday view leads to the K-line, while K-line, text and
// report views lead to the intraday chart. Other views are left alone.
void TCommandDispatcher::SwitchChart() {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  if (!page || !active) return;
  int target = 0;
  if (IsType(active, VIEW_TYPE_KLINE) || IsType(active, VIEW_TYPE_TEXT) || IsType(active, VIEW_TYPE_REPORT))
    target = VIEW_TYPE_INTRADAY;
  else if (IsType(active, VIEW_TYPE_INTRADAY))
    target = VIEW_TYPE_KLINE;
  if (!target) return;
  VIEW_ATTR_13 attributes{};
  bool fromHistory = false;
  if (EArray<VIEW_ATTR_13> *history = active->m_history)
    for (int i = history->GetCount() - 1; i >= 0 && !fromHistory; --i)
      if (history->GetData()[i].viewType == target) {
        attributes = history->GetData()[i];
        fromHistory = true;
      }
  if (!fromHistory) attributes = Fresh(target);
  attributes.stock = active->m_attr.stock;
  attributes.currentBlock = active->m_attr.currentBlock;
  // The four view types that get this far all set the list and position here, so a list handle
  // copied from the history does not survive.
  const uint32_t made = HandOverList(attributes);
  // From a report, the instrument of its selected row comes with the list.
  if (TReport *report = AsReport(active)) {
    // The position was set by HandOverList just above, so this has to follow it. An empty row
    // leaves the active view's own instrument in place.
    const STKPTR row = report->Core().RowStock(attributes.HandOverPosition());
    if (!row.IsNone()) attributes.stock = row;
  }
  if (TMultiViewChild *view = page->FindView(target, 0)) {
    SwitchFound(view, attributes);
    BringForward(view);
    AlignTickMode(view, true);
  } else if (TMultiViewChild *created = CreateInActivePane(attributes)) {
    AlignTickMode(created, false);
  }
  // This comes last: by now a found view has its reference, and a created one has had the
  // attributes.
  if (made) DropUnusedViewStockList(made);
}

void TCommandDispatcher::UserStocks() {
  int id = -1;
  // The first block in use with kind 4 is taken. If there is none, one is created, provided the
  // table has room, the user group exists and a block can be allocated; otherwise id stays -1 and
  // the report opens without a particular block.
  for (int i = 0; i < BlockTable.blockCount && id < 0; ++i)
    if (BlockTable.blocks[i].inUse && BlockTable.blocks[i].kind == 4) id = BlockTable.blocks[i].blockId;
  if (id < 0 && BlockTable.blockCount < kMaxBlocks)
    if (BLOCKGROUP *group = FindUserBlockGroup())
      if (BLOCK *block = AllocBlock()) {
        std::memset(block->name, 0, sizeof block->name);
        CopyGbkBounded(block->name, sizeof block->name, "我的板块");
        block->kind = 4;
        block->memberCount = 0;
        block->groupIndex = group->groupIndex;
        block->indexInGroup = group->blockCount;
        if (group->blockCount < kMaxBlocks) group->blockIds[group->blockCount++] = uint16_t(block->blockId);
        // The new block is saved and the frame's menu rebuilt before the report opens on it.
        SaveUserBlocks();
        Frame(TFrameAction::BuildUserBlockMenu);
        id = block->blockId;
      }
  OpenReport(id);
}

void TCommandDispatcher::CyclePeriod(bool back) {
  TMultiViewChild *active = Active();
  if (!IsChart(active)) return;
  // At least one entry must be shown, or the stepping loop further down would never end.
  bool any = false;
  for (const PeriodCycleEntry &e : PeriodCycle) any = any || e.shown;
  if (!any) {
    MessageBoxA(core_.Links().window, "请先设定周期循环次序。  ", "提示", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    Frame(TFrameAction::PeriodCycleDialog);
    return;
  }
  int period = -1;
  // The minute display has no place of its own in the cycle, so from there either direction starts
  // at the first shown entry.
  if (IsType(active, VIEW_TYPE_INTRADAY) && !TickMode(active)) {
    for (const PeriodCycleEntry &e : PeriodCycle)
      if (e.shown) {
        period = e.code;
        break;
      }
  } else {
    // An intraday view that gets here shows ticks, which the cycle holds as period 0.
    const int current = IsType(active, VIEW_TYPE_INTRADAY) ? 0 : active->m_attr.period;
    int position = kPeriodCount;
    for (int i = 0; i < kPeriodCount; ++i)
      if (PeriodCycle[i].code == current) {
        position = i;
        break;
      }
    // Adding 14 is one step back in a cycle of fifteen and avoids a negative remainder: from 0 it
    // gives 14, from 5 it gives 19 % 15 = 4. Hidden entries are stepped over.
    do position = (position + (back ? 14 : 1)) % kPeriodCount;
    while (!PeriodCycle[position].shown);
    period = PeriodCycle[position].code;
  }
  SetChartPeriod(period);
}

void TCommandDispatcher::News() {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  if (!page) return;
  if (!IsType(active, VIEW_TYPE_NEWS)) {
    if (TMultiViewChild *news = page->FindView(VIEW_TYPE_NEWS, 1)) {
      BringForward(news);
    } else {
      VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_NEWS);
      if (active) attributes.currentBlock = active->m_attr.currentBlock;
      CreateInActivePane(attributes);
    }
  }
  // Looking the view up again lets an active, a found and a newly created news view all end at the
  // headlines; if creation failed, nothing is sent.
  if (TMultiViewChild *news = page->FindView(VIEW_TYPE_NEWS, 1)) View(TViewAction::BackToHeadlines, news, 0);
}

void TCommandDispatcher::BaseInformation() {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  if (!page || !(IsChart(active) || IsType(active, VIEW_TYPE_REPORT) || IsType(active, VIEW_TYPE_RANKING))) return;
  // A ranking view stands for the selected row of its current sub-ranking.
  TInteSort *ranking = IsType(active, VIEW_TYPE_RANKING) ? dynamic_cast<TInteSort *>(active) : nullptr;
  const STKPTR stock = ranking ? ranking->SelectedStock() : active->m_attr.stock;
  const TMarketData *market = MarketAt(stock.market);
  const STKINFO *info = GetStockInfo(stock);
  // This branch replaces the text view completely: when no address is listed for the key, the
  // command ends without falling back to it.
  if (F10Mode == 1 && market && market->m_info.type == 2 && info) {
    // The code's first four characters.
    char key[5] = {};
    std::memcpy(key, info->code, 4);
    char address[129] = {};
    ReadProfileField("F10", key, "", address, "..\\cfg\\F10Link.ini");
    if (!address[0]) return;
    // ShellExecute reports failure with values up to 32. The named browser is tried first, then
    // whatever program handles the address, and the message appears only when both fail.
    if (intptr_t(ShellExecuteA(nullptr, "open", "IEXPLORE.EXE", address, nullptr, SW_SHOWDEFAULT)) <= 32 &&
        intptr_t(ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWDEFAULT)) <= 32)
      MessageBoxA(core_.Links().window, "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return;
  }
  if (IsType(active, VIEW_TYPE_RANKING) && stock.IsNone()) return;  // no row selected
  VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_TEXT);
  attributes.stock = stock;
  attributes.currentBlock = active->m_attr.currentBlock;
  uint32_t made = HandOverList(attributes);
  if (TReport *report = AsReport(active)) {
    const STKPTR row = report->Core().RowStock(attributes.HandOverPosition());
    if (!row.IsNone()) attributes.stock = row;
  }
  // HandOverList does nothing for a ranking view and returned 0, so overwriting made loses no
  // handle. The list made here is dropped at the end like a report's.
  if (ranking) {
    int32_t position = 0;
    made = ranking->MakeHandOverList(&position);
    attributes.SetHandOverList(made);
    attributes.SetHandOverPosition(position);
  }
  if (TMultiViewChild *view = page->FindView(VIEW_TYPE_TEXT, 0)) {
    SwitchFound(view, attributes);
    BringForward(view);
  } else {
    CreateInActivePane(attributes);
  }
  if (made) DropUnusedViewStockList(made);
}

void TCommandDispatcher::Notes(int channel) {
  TMultiViewMain *page = core_.Page();
  if (!page) return;
  VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_NOTES);
  attributes.currentBlock = uint32_t(channel);
  if (TMultiViewChild *view = page->FindView(VIEW_TYPE_NOTES, 1)) {
    view->Activate();
    // The channel travels in the block argument, matching currentBlock for a new view. No
    // attributes are passed, so no stock list is involved.
    view->Notify(1, attributes.stock.Word(), channel, 0);
    if (page->m_zoomed && page->m_zoomed != view)
      view->PostToPage(WM_MVM_ACTIVATE_VIEW);
  } else {
    CreateInActivePane(attributes);
  }
}

void TCommandDispatcher::Ranking(int code) {
  TMultiViewMain *page = core_.Page();
  if (!page) return;
  const int block = MarketGroupBlock(code);
  VIEW_ATTR_13 attributes = Fresh(VIEW_TYPE_RANKING);
  // The view gets exactly one tab, the block of the command, which is also its current block; an
  // existing view receives the same block through Notify.
  attributes.tabCount = 1;
  attributes.tabIds[0] = uint16_t(block);
  attributes.currentBlock = uint32_t(block);
  if (TMultiViewChild *view = page->FindView(VIEW_TYPE_RANKING, 0)) {
    view->Activate();
    view->Notify(1, attributes.stock.Word(), block, 0);
    if (page->m_zoomed && page->m_zoomed != view)
      view->PostToPage(WM_MVM_ACTIVATE_VIEW);
  } else {
    CreateInActivePane(attributes);
  }
}

void TCommandDispatcher::AddToUserBlock() {
  TMultiViewChild *active = Active();
  if (!(IsChart(active) || IsType(active, VIEW_TYPE_REPORT)) || !core_.Receivers().pickBlock) return;
  const int block = core_.Receivers().pickBlock(4, 4, "加入自选板块");
  // A negative result means there is no block to add to. Otherwise a report adds its selected rows
  // itself, while a chart's instrument is added by the view receiver.
  if (block < 0) return;
  if (TReport *report = AsReport(active)) report->AddSelectedToBlock(block);
  else View(TViewAction::AddShownToBlock, active, block);
}

void TCommandDispatcher::IntradayChart() {
  TMultiViewMain *page = core_.Page();
  TMultiViewChild *active = Active();
  if (!page || !active) return;
  if (IsType(active, VIEW_TYPE_INTRADAY)) {
    if (TickMode(active))
      if (TChartViewOps *ops = active->ChartOps()) ops->ToggleTickMode();
    return;
  }
  if (EArray<VIEW_ATTR_13> *history = active->m_history)
    for (int i = history->GetCount() - 1; i >= 0; --i)
      if (history->GetData()[i].viewType == VIEW_TYPE_INTRADAY) {
        // The newest intraday entry loses its tick flag before the page is asked for minutes, so
        // that entry no longer calls for ticks; older entries keep theirs.
        history->GetData()[i].flags &= ~kViewFlagTickMode;
        break;
      }
  active->PostToPage(WM_MVM_SHOW_MINUTE);
}
