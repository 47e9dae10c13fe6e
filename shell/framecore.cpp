/*
 * Routes window events to the page's views and the terminal's other receivers, and works out which
 * stocks need live quotes. OnMfEvent sorts each event into an open request, a clock minute or a
 * pushed quote; a quote is looked up once and passed through the fixed chain of steps.
 * UpdateRealtimeSubscription builds a stock list in order of priority, has PrepareSubscription
 * compare it with the sink's current one, and hands it over only if there is something to send.
 * Receivers and links may be unset, so they are tested before use. The news ticker's list and the
 * frame border's hit test are also here.
 */
#include "shell/framecore.h"

#include <cstring>

#include "market/blocks.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/memory.h"
#include "views/mvmain.h"
#include "views/openrecord.h"

// At file level, so shared by all TFrameCore objects. The starting 0 counts as hour 8 in
// OnClockMinute, so the first call cannot pass for a change of day.
int32_t PreviousClockMinute = 0;

// What the steps share for one quote. OnQuote sets quote and info together, so a step that has
// found quote non-null may also dereference info. Both point into the market's own tables.
struct TFrameCore::QuoteArgs {
  uint32_t word;
  STKPTR stock;
  uint32_t flags;
  bool head;
  const REALQUOTE *quote;  // null when the stock is not in its market's table
  const STKINFO *info;
};

// The order every pushed quote takes through the terminal.
const TFrameCore::QuoteStep TFrameCore::kQuoteSteps[] = {
    &TFrameCore::StepViews,   &TFrameCore::StepStopOrders, &TFrameCore::StepOrderPanel, &TFrameCore::StepAlarms,
    &TFrameCore::StepAgents,  &TFrameCore::StepIndices,    &TFrameCore::StepQuoteBoard,
};

TFrameCore::TFrameCore(const TFrameLinks &links, TFrameReceivers &receivers) : links_(links), receivers_(receivers) {}

TFrameCore::~TFrameCore() { FreeTicker(); }

// Moves the ticker on by one and returns false only when there is no item. With an item 200 wide
// and a panel of 300, calls 1 to 499 just advance and call 500 ends the item. The last item is
// kept and starts over from 0.
bool TFrameCore::StepTicker(int panelWidth) {
  tickerPanelWidth = panelWidth;
  if (!tickerHead) return false;
  if (++tickerOffset < tickerHead->width + panelWidth) return true;
  tickerOffset = 0;
  if (TickerItem *next = tickerHead->next) {
    HeapFree(GetProcessHeap(), 0, tickerHead);
    tickerHead = next;
    // A following item does not start from 0: with a panel of 300 it starts at 270.
    tickerOffset = panelWidth - 30;
  }
  return true;
}

// Items are given back with HeapFree, so whoever adds one must allocate it from the process heap.
void TFrameCore::FreeTicker() {
  tickerOffset = 0;
  while (tickerHead) {
    TickerItem *next = tickerHead->next;
    HeapFree(GetProcessHeap(), 0, tickerHead);
    tickerHead = next;
  }
}

TMultiViewChild *TFrameCore::ActiveView() const {
  TMultiViewMain *page = Page();
  return page ? page->m_active : nullptr;
}

// ---- WM_MF_EVENT -----------------------------------------------------------------------

void TFrameCore::OnMfEvent(WPARAM wParam, LPARAM lParam) {
  // The high word is the group and the low word the event: 0x00010006 is group 1, event 6, a quote
  // with head set.
  const unsigned group = unsigned(wParam >> 16 & 0xFFFF), event = unsigned(wParam & 0xFFFF);
  if (group == 0 && event == 0) {
    VIEW_ATTR_13 record;
    if (TakeOpenRecord(lParam, &record)) {
      ShowStock(&record);
      // A hand-over list no view took goes with the record.
      if (TakesHandOverList(record.viewType) && record.HandOverList()) DropUnusedViewStockList(record.HandOverList());
    }
  } else if (group == 0 && event == 2) {
    OnClockMinute(int(lParam));
  } else if (group == 1 && (event == 5 || event == 6)) {
    if (const auto *slot = reinterpret_cast<const MFEVENTSLOT *>(lParam)) OnQuote(*slot, event == 6);
  }
}

void TFrameCore::OnQuote(const MFEVENTSLOT &event, bool head) {
  QuoteArgs a{};
  a.stock = STKPTR(event.stock);
  a.word = a.stock.Word();
  a.flags = event.flags;
  a.head = head;
  // A stock outside the loaded part of its market still goes through the steps, with quote and
  // info null. The views and the quote board get its word all the same.
  if (const TMarketData *market = MarketAt(a.stock.market))
    if (a.stock.stock < market->m_loadedCount) {
      a.quote = &market->m_quotes[a.stock.stock];
      a.info = &market->m_stocks[a.stock.stock];
    }
  for (QuoteStep step : kQuoteSteps) (this->*step)(a);
}

void TFrameCore::StepViews(const QuoteArgs &a) { NotifyViews(0, a.word, 0, intptr_t(a.flags)); }

void TFrameCore::StepStopOrders(const QuoteArgs &a) {
  if (!a.head && a.quote && receivers_.checkStopOrders) receivers_.checkStopOrders(a.word, *a.quote, *a.info);
}

void TFrameCore::StepOrderPanel(const QuoteArgs &a) {
  if (!a.quote || !links_.orderStock || !SameStock(*links_.orderStock, a.stock) || !receivers_.updatePriceFields)
    return;
  // An unset orderEntryLayout counts as layout 0, the one layout that takes the new prices only
  // while orderPriceIsWord says so.
  const int layout = receivers_.orderEntryLayout ? receivers_.orderEntryLayout() : 0;
  if (layout == 0 && !(receivers_.orderPriceIsWord && receivers_.orderPriceIsWord())) return;
  receivers_.updatePriceFields(a.word, *a.quote, *a.info);
}

void TFrameCore::StepAlarms(const QuoteArgs &a) {
  if (a.quote && receivers_.checkAlarm && receivers_.alarmsOn && receivers_.alarmsOn())
    receivers_.checkAlarm(a.word, *a.quote);
}

void TFrameCore::StepAgents(const QuoteArgs &a) {
  if (a.quote) DispatchQuoteToAgents(a.word, *a.quote, a.flags);
}

void TIndexSlot::Take(const REALQUOTE &quote) {
  values[0] = quote.prevClose;
  values[1] = quote.last;
  // Copies the raw bytes of amount, with no numeric conversion, so a reader of values[2] must take
  // them back the same way.
  std::memcpy(&values[2], &quote.amount, sizeof values[2]);
}

void TFrameCore::StepIndices(const QuoteArgs &a) {
  if (!a.quote || !links_.indices) return;
  TIndexSlot *slot = nullptr;
  for (int i = 0; i < 3 && !slot; ++i)
    if (a.stock.market == kIndexSlotMarket[i] && links_.indices[i].stock == int32_t(a.stock.stock))
      slot = &links_.indices[i];
  if (!slot) return;
  slot->Take(*a.quote);
  if (receivers_.indicesChanged) receivers_.indicesChanged();
}

void TFrameCore::StepQuoteBoard(const QuoteArgs &a) {
  if (receivers_.quoteBoardCell && receivers_.quoteBoardVisible && receivers_.quoteBoardVisible())
    receivers_.quoteBoardCell(a.word);
}

void TFrameCore::NotifyViews(int code, uint32_t stock, intptr_t first, intptr_t second) {
  if (code == 10 && receivers_.quoteBoardVisible && receivers_.quoteBoardVisible() && links_.quoteBoardBlock &&
      *links_.quoteBoardBlock == int32_t(first)) {
    // The relayout comes before the subscription because BuildSubscription asks the board for its
    // number of cells.
    if (receivers_.quoteBoardRelayout) receivers_.quoteBoardRelayout();
    UpdateRealtimeSubscription(true);
    if (receivers_.quoteBoardRepaint) receivers_.quoteBoardRepaint();
  }
  TMultiViewMain *page = Page();
  if (!page) return;
  for (int i = page->PaneCount() - 1; i >= 0; --i) {
    // Panes without a view, with a view not yet laid out or with one of type 0 are passed over.
    TMultiViewChild *view = page->PaneAt(i);
    if (view && view->m_layoutDone && view->ViewType() != 0) view->Notify(code, stock, first, second);
  }
}

void TFrameCore::OnClockMinute(int minute) {
  clockMinute = minute;
  if (receivers_.clockChanged) receivers_.clockChanged();
  // Shifts the minute by eight hours: 959 gives hour 23 and 960 gives hour 0, so the day changes
  // between those two.
  const auto hour = [](int m) { return (m / 60 + 8) % 24; };
  if (hour(PreviousClockMinute) == 23 && hour(minute) == 0) {
    // Alarms are rearmed first, since the subscription built next collects the stocks of armed
    // alarms.
    if (receivers_.rearmAlarms) receivers_.rearmAlarms();
    UpdateRealtimeSubscription(true);
  }
  PreviousClockMinute = minute;
}

void TFrameCore::ShowStock(const VIEW_ATTR_13 *attributes) {
  TMultiViewMain *page = Page();
  if (!page || !attributes) return;
  // Linked views get the first chance; only if they do not take the stock is a view created in the
  // active view's node.
  if (page->ShowStockInLinkedViews(attributes, page->m_zoomed != nullptr)) return;
  TMultiViewChild *active = page->m_active;
  if (!active || !active->m_node) return;
  TMultiViewChild *view = page->CreateView(active->m_node, attributes, 0, 1);
  if (!view || view->ViewType() != VIEW_TYPE_INTRADAY) return;
  const bool tick = (view->m_attr.flags & kViewFlagTickMode) != 0;
  const bool tickFirst = links_.tickFirst && *links_.tickFirst;
  // Toggles only on a difference, so a new intraday view that already matches tickFirst is left
  // alone.
  if (tick != tickFirst)
    if (TChartViewOps *ops = view->ChartOps()) ops->ToggleTickMode();
}

// ---- The subscription ------------------------------------------------------------------

bool TSubscriptionBuilder::Insert(uint32_t key) {
  // The multiplied key's top ten bits choose the first slot, and the mask needs kSlots to be a
  // power of two. Zero marks an empty slot, so callers pass market and stock plus 1: market 0,
  // stock 0 becomes key 1.
  uint32_t at = (key * 2654435761u) >> 22 & (kSlots - 1);
  while (slots_[at] != 0) {
    if (slots_[at] == key) return false;
    at = (at + 1) & (kSlots - 1);
  }
  slots_[at] = key;
  return true;
}

// Returns true only if the stock was appended; a full list, an unknown stock, a missing market
// right or a duplicate gives false.
bool TSubscriptionBuilder::Add(int market, int stock) {
  if (Full()) return false;
  const STKMS *items = list_.GetData();
  // Views append to the list directly, past this method, so their entries are hashed here before
  // the duplicate test. Stopping at half the slots leaves empty ones, which Insert needs to end
  // its probing.
  for (; known_ < list_.GetCount() && known_ < kSlots / 2; ++known_)
    Insert((uint32_t(items[known_].market) << 16 | items[known_].stock) + 1);
  const STKINFO *info = GetStockInfo(STKPTR(market, 0, stock));
  if (!info || !HasMarketRight(market, info->kind)) return false;
  if (!Insert((uint32_t(market & 0xFF) << 16 | uint32_t(stock & 0xFFFF)) + 1)) return false;
  list_.Add(STKMS{uint8_t(market), uint16_t(stock)});
  ++known_;
  return true;
}

const STKINFO *TFrameCore::FindFuturesContract(const char *code) const {
  if (!code || !*code) return nullptr;
  // A copy: the caller's record is never changed.
  char given[16] = {}, longer[16] = {};
  std::strncpy(given, code, sizeof given - 1);
  const bool shortForm = std::strlen(given) == 5;
  // A five-character code is also tried with a 1 after its second character: AB305 becomes AB1305.
  // The four bytes copied include the terminating zero.
  if (shortForm) {
    longer[0] = given[0];
    longer[1] = given[1];
    longer[2] = '1';
    std::memcpy(longer + 3, given + 2, 4);
  }
  STKINFO *hit = nullptr;
  for (int i = 0; i < GetFuturesMarketCount() && !hit; ++i) {
    const int market = GetFuturesMarketAt(i);
    hit = FindStockByAltCode(given, market);
    if (!hit && shortForm) hit = FindStockByAltCode(longer, market);
  }
  if (!hit) return nullptr;
  // The clock minute is shifted by eight hours and wrapped at a day: 1000 becomes 40.
  return CMarketMerger::Instance()->MapStock(hit, (clockMinute + 480) % 1440);
}

const STKINFO *TFrameCore::FindLinkContract(const uint8_t *record) const {
  // One byte longer than the code field and zeroed, so a code that fills the field is still
  // terminated.
  char code[kLinkRecordSize - kLinkCodeOffset + 1] = {};
  std::memcpy(code, record + kLinkCodeOffset, kLinkRecordSize - kLinkCodeOffset);
  return FindFuturesContract(code);
}

// Earlier sources win when the list fills up, and a stock that Add meets again keeps its first
// place.
void TFrameCore::BuildSubscription(TSubscriptionBuilder &b) {
  // The order panel's contract first (the quick-deal bar holds the same):
  // a contract typed there gets its quotes whether a view shows it or not,
  // so its price words and button prices follow at once.
  if (links_.orderStock && !links_.orderStock->IsNone()) b.Add(*links_.orderStock);
  if (receivers_.linkSubscriptions) {
    uint8_t records[kLinkMaxRecords][kLinkRecordSize];
    const int n = receivers_.linkSubscriptions(records, kLinkMaxRecords);
    for (int i = 0; i < n && i < kLinkMaxRecords && !b.Full(); ++i) {
      if (const STKINFO *info = FindLinkContract(records[i])) b.Add(info->market, info->index);
    }
  }
  if (receivers_.positionStocks && !b.Full()) receivers_.positionStocks(b);
  if (receivers_.conditionOrderStocks && !b.Full()) receivers_.conditionOrderStocks(b);
  if (receivers_.armedAlarmStocks && !b.Full()) receivers_.armedAlarmStocks(b);
  // A report that is not the active pane comes last (below): the active
  // one's rows stay in when the list runs full.
  TMultiViewMain *page = Page();
  auto otherReport = [page](TMultiViewChild *view) {
    return view->ViewType() == VIEW_TYPE_REPORT && page->m_active && view != page->m_active;
  };
  if (page)
    for (int i = page->PaneCount() - 1; i >= 0 && !b.Full(); --i)
      if (TMultiViewChild *view = page->PaneAt(i); view && !otherReport(view)) view->CollectStocks(&b.List());
  EArray<CDataAgent> &agents = DataAgents();
  for (int i = 0; i < agents.GetCount() && !b.Full(); ++i) {
    const CDataAgent &agent = agents.GetData()[i];
    if (agent.InUse()) b.Add(agent.stock);
  }
  if (links_.indices)
    for (int i = 0; i < 3 && !b.Full(); ++i)
      if (links_.indices[i].stock >= 0) b.Add(kIndexSlotMarket[i], links_.indices[i].stock);
  if (links_.quoteBoardBlock && *links_.quoteBoardBlock >= 0 && receivers_.quoteBoardVisible &&
      receivers_.quoteBoardVisible())
    if (const BLOCK *block = FindBlockById(*links_.quoteBoardBlock)) {
      int cells = receivers_.quoteBoardCells ? receivers_.quoteBoardCells() : 0;
      // A board of 40 cells over a block of 12 members asks for 12.
      if (cells > block->memberCount) cells = block->memberCount;
      for (int i = 0; i < cells && !b.Full(); ++i) b.Add(block->members[i].market, block->members[i].stock);
    }
  if (page)
    for (int i = page->PaneCount() - 1; i >= 0 && !b.Full(); --i)
      if (TMultiViewChild *view = page->PaneAt(i); view && otherReport(view)) view->CollectStocks(&b.List());
  // CollectStocks can take the list past the limit. PrepareSubscription's fixed arrays hold no
  // more than kMaxEntries.
  if (b.List().GetCount() > TSubscriptionBuilder::kMaxEntries) b.List().SetSize(TSubscriptionBuilder::kMaxEntries);
}

// Returns whether the list must be sent, with count telling how many entries at its front are new.
// In difference mode, current A, B and list B, C give C, B with count 1.
bool PrepareSubscription(EArray<STKMS> &list, const EArray<STKMS> *current, bool difference, uint16_t *count) {
  const int n = list.GetCount();
  if (!difference || !current) {
    *count = uint16_t(n);
    return true;
  }
  const STKMS *old = current->GetData();
  const int oldCount = current->GetCount();
  STKMS fresh[TSubscriptionBuilder::kMaxEntries], kept[TSubscriptionBuilder::kMaxEntries];
  int freshCount = 0, keptCount = 0;
  STKMS *items = list.GetData();
  for (int i = 0; i < n && i < TSubscriptionBuilder::kMaxEntries; ++i) {
    bool known = false;
    for (int j = 0; j < oldCount && !known; ++j) known = old[j].market == items[i].market && old[j].stock == items[i].stock;
    (known ? kept[keptCount++] : fresh[freshCount++]) = items[i];
  }
  if (freshCount > 0) {
    std::memcpy(items, fresh, sizeof(STKMS) * size_t(freshCount));
    std::memcpy(items + freshCount, kept, sizeof(STKMS) * size_t(keptCount));
    *count = uint16_t(freshCount);
    return true;
  }
  // Nothing new, but stocks were dropped: current A, B, C and list A, B return true with count 0.
  if (keptCount < oldCount) {
    *count = 0;
    return true;
  }
  return false;
}

// Does nothing without a sink or a page. The list is deleted here only if there is nothing to
// send; otherwise it goes to the sink and is not touched again.
void TFrameCore::UpdateRealtimeSubscription(bool difference) {
  if (!sink_ || !Page()) return;
  auto *list = new (std::nothrow) EArray<STKMS>(384);
  if (!list) return;
  TSubscriptionBuilder builder(*list);
  BuildSubscription(builder);
  uint16_t count = 0;
  if (!PrepareSubscription(*list, sink_->Current(), difference, &count)) {
    delete list;
    return;
  }
  sink_->Subscribe(list, count);
}

// ---- The frame's border ----------------------------------------------------------------

int FrameHitTest(bool maximised, int x, int y, int width, int height) {
  if (maximised) return -1;
  if (x < 0) return y < 0 ? 13 : y < height - 4 ? 10 : 16;
  if (x < width - 4) return y < 0 ? 12 : y < height - 4 ? -1 : 15;
  return y < 0 ? 14 : y < height - 4 ? 11 : 17;
}
