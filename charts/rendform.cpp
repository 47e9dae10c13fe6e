/*
 * Runs the intraday chart pane and its two full-pane pages, trade details and price distribution.
 * InitView and every instrument switch subscribe data agents, whose updates come back to WndProc
 * as WM_AGENT_UPDATE; most only mark a redraw as pending, and Timer1 then carries out one
 * RefreshView for however many came. RefreshView picks the page from m_attr.flags, where 0 is the
 * trend chart, and the charts are copied to the window from ChartBitmap. Agents must be subscribed
 * before the history is reloaded and the view refreshed, because drawing reads the agents' series.
 */
#include "charts/rendform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/intradaymarkets.h"
#include "core/emem.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/datafile.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "views/reportcolumns.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "views/mvmain.h"
#include "views/viewdisplay.h"
#include "views/viewhost.h"
#include "views/viewservices.h"

namespace {

TMultiViewChild *MakeIntraday(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                              EArray<VIEW_ATTR_13> *history, PaneNode *node, int) {
  // Works on a copy, since the view type is overwritten below and the caller's record is const. A
  // null record gives the default attributes of an intraday view.
  VIEW_ATTR_13 r{};
  if (record)
    r = *record;
  else
    InitViewAttr(VIEW_TYPE_INTRADAY, &r);
  r.viewType = VIEW_TYPE_INTRADAY;
  return new TRendForm(page, &r, viewData, history, node);
}


// True when the instrument's kind is marked as having no order book. An unknown market, an index
// past the loaded count or a kind outside the table gives false, so the kinds array is never read
// out of range. The view uses the answer to bar such instruments from every page but the trend
// chart.
bool IndexKind(STKPTR stock) {
  const TMarketData *m = MarketOf(stock);
  if (!m || stock.stock >= m->m_loadedCount) return false;
  const int kind = StockKindOf(m, stock.stock);
  return kind >= 0 && kind < kMaxStockKinds && m->m_info.kinds[kind].noOrderBook;
}

// The page state shared by every intraday view's data refresh.
struct RefreshMemory {
  STKPTR stock = STKPTR();
  DWORD tick = 0;
};
// One static record for the whole program: a refresh made in one view also holds back another view
// that shows the same instrument.
RefreshMemory &LastRefresh() {
  static RefreshMemory memory;
  return memory;
}

}  // namespace

void RegisterIntradayView() { RegisterViewClass(VIEW_TYPE_INTRADAY, MakeIntraday); }

// ---- Construction ------------------------------------------------------------------------

TRendForm::TRendForm(TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                     EArray<VIEW_ATTR_13> *history, PaneNode *node)
    : TDrawView(page, record, viewData, history, node) {
  // Must come first: the rest of the constructor uses Panel2 and the menu items' handlers belong
  // to this step, and ApplyFonts skips the panel colours while WatchPage is null.
  BuildRendComponents();
  Cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
  Cursors[1] = LoadCursorA(nullptr, IDC_SIZENS);
  Cursors[2] = LoadCursorA(nullptr, IDC_SIZEWE);
  Cursors[3] = LoadCursorA(nullptr, IDC_HAND);

  // The pane count of the view data: 1 one pane, anything else up to 4 two
  // (0 is the default, 3 and 4 are the K-line view's), above 4 one.
  const uint32_t panes = m_viewData ? m_viewData->paneCount : 0;
  ViewCombination = (panes == 1 || panes > 4) ? 1 : 2;
  // The price pane's share of the chart height. With two panes 0.7 goes to the price and 0.3 to
  // the lower pane, with one pane it is 1.0 and 0.0. PaneRatio, the trend, the chart and the tick
  // chart all take the same split.
  const float share = ViewCombination == 1 ? 1.0f : 0.7f;
  N7->Checked = ViewCombination == 1;
  N8->Checked = ViewCombination == 2;
  PaneRatio[0] = ViewCombination == 1 ? 1.0 : 0.7;
  PaneRatio[1] = ViewCombination == 1 ? 0.0 : 0.3;
  Trend.SetPriceRatio(share);
  SetChartPriceRatio(share);
  Tick.ratio = share;

  // Clears page flags carried over in the record before they are tested below, because an
  // instrument without an order book has only the trend chart.
  if (IndexKind(m_attr.stock)) m_attr.flags = 0;
  // The tick page cannot be opened before the window is set up, so the flag is swapped for a
  // pending one that InitView turns into a posted message.
  if (m_attr.flags & kRendPageTick) m_attr.flags = (m_attr.flags & ~kRendPageTick) | kRendPageTickPending;
  if (m_attr.flags & kRendPageDetail) Panel2->Show();
  KeyPreview = true;
  ApplyFonts();
  UpdateMenuCaptions();
}

// The timer is stopped first so that no tick starts a redraw while the overlays and bitmaps are
// being taken apart.
TRendForm::~TRendForm() {
  if (Timer1) Timer1->SetEnabled(false);
  DestroyOverlays();
  if (ChartBitmap) DeleteObject(ChartBitmap);
  ChartBitmap = nullptr;
  for (HBITMAP *box : {&CrossPriceBitmap, &CrossTimeBitmap}) {
    if (*box) DeleteObject(*box);
    *box = nullptr;
  }
}

// Builds the controls this view adds to the base form. Panel2 (details) and Panel3 (distribution)
// each fill the client area and start hidden; RefreshView shows the one the flags ask for and
// hides both for the trend chart.
void TRendForm::BuildRendComponents() {
  WatchPage = new TPanel(this);
  WatchPage->SetParent(this);
  WatchPage->SetBounds(1, 19, 56, 220);
  WatchPage->SetBevelOuter(bvNone);
  WatchPage->ShowCaption = false;
  WatchPage->SetVisible(false);
  WatchPage->OnMouseDown = [this](TObject *, TMouseButton, TShiftState, int, int) { Activate(); };
  for (int i = 1; i <= 17; ++i) {
    if (i == 14 || i == 15) continue;  // the form has no labels of these numbers
    WatchLabels[i] = new TLabel(this);
    WatchLabels[i]->SetParent(WatchPage);
    WatchLabels[i]->SetLeft(2);
    WatchLabels[i]->Transparent = true;
  }

  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetAlign(alClient);
  Panel2->SetVisible(false);
  Panel5 = new TPanel(this);
  Panel5->SetParent(Panel2);
  Panel5->SetAlign(alTop);
  Panel5->SetHeight(18);
  Panel5->OnMouseDown = [this](TObject *, TMouseButton, TShiftState, int, int) { Activate(); };
  OwnerDrawPanel1 = new TPanel(this);
  OwnerDrawPanel1->SetParent(Panel2);
  OwnerDrawPanel1->SetAlign(alClient);
  // The same -1 is written again when the agents are subscribed anew and when the detail page is
  // opened by command.
  OwnerDrawPanel1->Tag = -1;
  DetailBox = new TPaintBox(this);
  DetailBox->SetParent(OwnerDrawPanel1);
  DetailBox->SetAlign(alClient);
  DetailBox->OnPaint = [this](TObject *) {
    RECT area{0, 0, DetailBox->Width(), DetailBox->Height()};
    OwnerDrawPanel1Draw(DetailBox->Canvas()->Handle(), area);
  };
  // A press anywhere on the full-pane pages makes this pane the active one.
  const auto activate = [this](TObject *, TMouseButton, TShiftState, int, int) { Activate(); };
  OwnerDrawPanel1->OnMouseDown = activate;
  DetailBox->OnMouseDown = activate;

  Panel3 = new TPanel(this);
  Panel3->SetParent(this);
  Panel3->SetAlign(alClient);
  Panel3->SetVisible(false);
  Panel4 = new TPanel(this);
  Panel4->SetParent(Panel3);
  Panel4->SetAlign(alTop);
  Panel4->SetHeight(18);
  DrawGrid3 = new TDrawGrid(this);
  DrawGrid3->SetParent(Panel3);
  DrawGrid3->SetAlign(alBottom);
  DrawGrid3->SetHeight(127);
  DrawGrid2 = new TDrawGrid(this);
  DrawGrid2->SetParent(Panel3);
  DrawGrid2->SetAlign(alClient);
  DrawGrid2->OnDrawCell = [this](TObject *, int col, int row, TRect rect, TGridDrawState) {
    const TMarketData *m = MarketOf(m_attr.stock);
    const int type = m ? m->m_info.type : 0;
    DrawDistributionCell(col, row, DrawGrid2->Canvas()->Handle(), rect,
                         type == 1 || type == 4 || type == 6 || IsIndexInstrument());
  };
  DrawGrid3->OnDrawCell = [this](TObject *, int col, int row, TRect rect, TGridDrawState) {
    DrawNatureCell(col, row, DrawGrid3->Canvas()->Handle(), rect);
  };
  for (TControl *part : std::initializer_list<TControl *>{Panel3, Panel4, DrawGrid2, DrawGrid3})
    part->OnMouseDown = activate;

  auto item = [this](TMenuItem *parent, const char *caption, intptr_t tag = 0) {
    auto *it = new TMenuItem(this);
    it->Caption = caption;
    it->Tag = tag;
    parent->Add(it);
    return it;
  };
  TMenuItem *root = PopupMenu1->Items();
  N13 = item(root, "商品叠加      Ctrl+O");
  N15 = item(root, "删除叠加商品(&D)");
  N13->OnClick = [this](TObject *s) { N13Click(s); };
  N15->OnClick = [this](TObject *s) { N15Click(s); };
  NProperty->OnClick = [this](TObject *s) { NPropertyClick(s); };
  N14 = item(root, "-");
  H1 = item(root, "历史回忆(&H)");
  item(H1, "当日走势(&1)", 0);
  const char *recent[] = {"最近2日(&2)", "最近3日(&3)", "最近4日(&4)", "最近5日(&5)", "最近6日(&6)",
                          "最近7日(&7)", "最近8日(&8)", "最近9日(&9)", "最近10日(&0)"};
  // The tag is the number of days before today: "最近2日" gets 1 and "最近10日" gets 9. 0 stands for
  // today alone and 10 for the date choice.
  for (int i = 0; i < 9; ++i) item(H1, recent[i], i + 1);
  item(H1, "选择日期(&D)", 10);
  // All the entries share one handler, so the tag is what tells them apart.
  for (int i = 0; i < H1->Count(); ++i) H1->Items(i)->OnClick = [this](TObject *s) { HistoryRecall(s); };
  N7->OnClick = [this](TObject *s) { N7Click(s); };
  N8->OnClick = [this](TObject *s) { N7Click(s); };
  // N7 and N8 share a handler too; their tags equal the ViewCombination values 1 and 2 they stand
  // for.
  N7->Tag = 1;
  N8->Tag = 2;
  N9->Visible = N10->Visible = false;
  Tickfm->Tag = 0;
  Tickfm->OnClick = [this](TObject *s) { N16Click(s); };
  Minfm->OnClick = [this](TObject *s) { N16Click(s); };
  N5->OnClick = [this](TObject *s) { N5Click(s); };
  PopupMenu1->OnPopup = [this](TObject *s) { PopupMenu1Popup(s); };

  Timer1 = new TTimer(this);
  Timer1->SetInterval(kRendRedrawMs);
  Timer1->SetEnabled(false);  // runs while a redraw is pending
  Timer1->OnTimer = [this](TObject *s) { Timer1Timer(s); };
}

bool TRendForm::IsIndexInstrument() const { return IndexKind(m_attr.stock); }

// The order matters: agents are subscribed before the first layout and refresh, and the key and
// mouse handlers are attached last, so no input reaches them before the chart has been measured.
void TRendForm::InitView() {
  TDrawView::InitView();
  OnPaint = [this](TObject *s) { FormPaint(s); };
  SubscribeAgents(0);
  OnResize = [this](TObject *s) { FormResize(s); };
  FormResize();
  MeasureTrendAxes();
  RefreshView(true);
  MsgPagePaint();
  OnKeyDown = [this](TObject *s, WORD &k, TShiftState sh) { FormKeyDown(s, k, sh); };
  OnKeyUp = [this](TObject *s, WORD &k, TShiftState sh) { FormKeyUp(s, k, sh); };
  OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseDown(s, b, sh, x, y); };
  OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
  OnMouseUp = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseUp(s, b, sh, x, y); };
  OnDblClick = [this](TObject *s) { FormDblClick(s); };
  if (m_attr.flags & kRendPageTickPending) {
    // Cleared before posting, so the request is made once. Posting lets this initialisation finish
    // before the message is handled.
    m_attr.flags &= ~kRendPageTickPending;
    PostToPage(WM_MVM_SHOW_TICK);
  }
}

void TRendForm::ApplyFonts() {
  TDrawView::ApplyFonts();
  // The cached fonts are dropped so that none made with the earlier settings stays in use.
  CrossLabelFont.Release();
  CellFont.Release();
  if (!WatchPage) return;
  WatchPage->SetColor(TColor(ViewColor(1)));
  WatchPage->Font()->SetColor(TColor(ViewColor(31)));
  OwnerDrawPanel1->SetColor(TColor(ViewColor(1)));
  DrawGrid2->SetColor(TColor(ViewColor(1)));
  DrawGrid3->SetColor(TColor(ViewColor(1)));
  Panel2->SetColor(TColor(ViewColor(1)));
  Panel5->SetColor(TColor(ViewColor(34)));
  Panel5->Font()->SetColor(TColor(ViewColor(22)));
  // OnResize is set only in InitView, so the call from the constructor sets fonts and colours
  // without laying anything out.
  if (OnResize) OnResize(this);
}

// When no hot-key service is set or it finds no key, text stays empty and the overlay entry shows
// no key at all, in place of the "Ctrl+O" it was built with.
void TRendForm::UpdateMenuCaptions() {
  char keys[16] = {};
  uint32_t flags = 0;
  char text[64] = {};
  if (ViewDisplay().hotKey && ViewDisplay().hotKey(67, &flags, keys)) FormatHotKeyText(flags, keys, text);
  if (N13) N13->Caption = std::string("商品叠加      ") + text;
  TDrawView::UpdateMenuCaptions();
}

void TRendForm::SyncFrameButtons() { MainFrameHost()->ReleasePeriodButtons(); }

// Adds this view's pane count and overlays to what the base class stores. Overlays past
// kMaxOverlays are left out, and null data is ignored.
void TRendForm::StoreChartData(MVCDATA_12 *data) {
  if (!data) return;
  TDrawView::StoreChartData(data);
  data->paneCount = ViewCombination;
  int i = 0;
  for (COverlappedStock *o = Overlays; o && i < kMaxOverlays; o = o->next) data->overlays[i++] = o->stock;
  // The rest is the end mark: (0, 0, 0) is the first instrument of market 0,
  // which a K-line view taking over the pane would show as an overlay.
  for (; i < kMaxOverlays; ++i) data->overlays[i] = STKPTR();
}

// Adds the view's instrument unless the list is missing or already holds 256, the user has no
// right to its market and kind, or the same market and stock number is there already.
void TRendForm::CollectStocks(EArray<STKMS> *stocks) {
  if (!stocks || stocks->GetCount() >= 256) return;
  const STKINFO *info = GetStockInfo(m_attr.stock);
  if (!info || !HasMarketRight(m_attr.stock.market, info->kind)) return;
  for (int i = stocks->GetCount() - 1; i >= 0; --i)
    if (stocks->GetAt(i).market == m_attr.stock.market && stocks->GetAt(i).stock == m_attr.stock.stock) return;
  stocks->Add(STKMS{m_attr.stock.market, m_attr.stock.stock});
}

// ---- Agents --------------------------------------------------------------------------------

void TRendForm::SubscribeAgents(int mode) {
  // Mode 1 makes the agents already held rebuild their data and changes nothing else. Any other
  // mode is a full subscription for the current instrument, with this window handed over for the
  // agents' updates.
  HWND window = Handle();
  if (mode == 1) {
    for (int32_t id : {TrendAgent, RecentAgent, TradeAgent})
      if (CDataAgent *a = DataAgentAt(id)) a->Rebuild();
    for (COverlappedStock *o = Overlays; o; o = o->next)
      if (CDataAgent *a = DataAgentAt(o->agent)) a->Rebuild();
    return;
  }
  LoadInstrumentSettings();
  if (const STKINFO *info = GetStockInfo(m_attr.stock)) {
    // The code and name are fixed-width fields that may have no closing zero, so they go through
    // zeroed buffers before "%s" reads them. ShownCode keeps the code so that ReloadData can find
    // the instrument again.
    char code[8] = {}, name[10] = {};
    std::memcpy(code, info->code, sizeof info->code);
    std::memcpy(name, info->name, sizeof info->name);
    std::snprintf(StockCode, sizeof StockCode, "%s%s", code, name);
    std::memcpy(ShownCode, code, sizeof ShownCode);
  }
  // An agent the view keeps (the same instrument, say when an overlay comes
  // or goes) stays alive with the trades and minutes it has taken live,
  // instead of being freed and started again from the cache files.
  auto resubscribe = [window](int32_t *id, STKPTR stock, int kind, bool wanted) {
    *id = RenewDataAgent(*id, stock, kind, 0, wanted, window);
  };
  resubscribe(&TrendAgent, m_attr.stock, kAgentMinuteTrend, true);
  for (COverlappedStock *o = Overlays; o; o = o->next) resubscribe(&o->agent, o->stock, kAgentMinuteTrend, true);
  resubscribe(&RecentAgent, m_attr.stock, kAgentRecentTrades, true);
  // The full tick agent is wanted only for a big-order threshold above 1 or a page that needs the
  // trades. Without it the id is -1, WndProc lets RecentAgent drive the trade list, and
  // ExecuteViewCommand acquires the agent on demand.
  resubscribe(&TradeAgent, m_attr.stock, kAgentTicks,
              BigOrderThreshold > 1 || (m_attr.flags & (kRendPageDetail | kRendPageDistribution | kRendPageTick)));
  Tick.windowStart = -1;
  StringGrid1->Invalidate();
  LayoutDetailList(true);
  OwnerDrawPanel1->Tag = -1;
}

void TRendForm::LoadTodayIntoTrend() {
  auto series = [](int32_t id, const TRENDREC **items, int32_t *count) {
    const CDataAgent *a = DataAgentAt(id);
    *items = nullptr;
    *count = 0;
    // The record size is checked because the pointer is cast to TRENDREC below; an agent with
    // other records would be misread. True may still come with a count of 0.
    if (!a || a->itemSize != int32_t(sizeof(TRENDREC))) return false;
    const void *p = nullptr;
    a->GetSeries(&p, count);
    *items = static_cast<const TRENDREC *>(p);
    return true;
  };
  const TRENDREC *items;
  int32_t count;
  if (!series(TrendAgent, &items, &count)) return;
  Trend.SetToday(items, count, m_attr);
  int slot = 0;
  // The slot moves on even when an overlay has no series, so each overlay keeps the slot of its
  // place in the list. Overlays past kTrendOverlaySlots are not loaded.
  for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
    if (series(o->agent, &items, &count)) Trend.SetTodayOverlay(items, count, o->stock, slot);
}

void TRendForm::DestroyOverlays() {
  if (Overlays) {
    // The agents are released while the list still exists to be walked. A null window is passed
    // when no handle is allocated, so that teardown does not create one just for this.
    COverlappedStock::ReleaseAgents(Overlays, HandleAllocated() ? Handle() : nullptr);
    delete Overlays;
  }
  Overlays = nullptr;
  HasOverlays = false;
}

// ---- Messages ------------------------------------------------------------------------------

void TRendForm::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_SETCURSOR:
      // Only the form's own window gets these cursors; messages for child controls fall through to
      // the base class. The clamp keeps CursorKind within the four loaded cursors.
      if (HWND(m.WParam) == Handle()) {
        SetCursor(Cursors[std::clamp(CursorKind, 0, 3)]);
        m.Result = 1;
        return;
      }
      break;
    case WM_MOUSELEAVE:
      // Windows reports a leave once per tracking request, so the flag is cleared to show that a
      // new request is needed.
      if (MouseTracking) {
        MouseTracking = false;
        if (CrossHairOn) {
          EraseTrendCrossHair();
          UpdateWatchPage(0, nullptr, true, false);
        }
      }
      m.Result = 0;
      return;
    case WM_VIEW_TOGGLE_INFO:
      N5Click(N5);
      break;
    case WM_AGENT_UPDATE: {
      // 1 to 99 is a loading percentage and only moves the progress display. 100 means a finished
      // load and 0 a live change; both go on to the redraw below, but only 100 lays the trade list
      // out again.
      const WPARAM progress = m.WParam;
      const int32_t id = int32_t(m.LParam);
      m.Result = 0;
      if (progress != 0 && progress != 100) {
        SetLoadPercent(uint32_t(progress));
        return;
      }
      LoadPercent = 100;
      // Without a tick agent the recent-trades agent feeds the list, so its updates count here
      // instead.
      if (id == TradeAgent || (TradeAgent == -1 && id == RecentAgent)) {
        if (progress == 100) {
          StringGrid1->Invalidate();
          LayoutDetailList(true);
        } else {
          NoteDetailList();
        }
        PriceVolume->Invalidate();
      }
      if (progress == 100) Tick.windowStart = -1;
      if (id == TrendAgent) {
        if (Panel1->Visible()) NoteQuotePanel();
        PriceVolume->Invalidate();
      }
      // The detail page can be refreshed at once: that only invalidates the panel and sets its
      // caption, and Windows merges repeated invalidations into one paint.
      if (m_attr.flags & kRendPageDetail) {
        RefreshView(true);
      } else {
        // Drawn when the loop turns, once for however many updates came.
        RedrawPending = true;
        Timer1->SetEnabled(true);
        NoteQuoteChange();
      }
      return;
    }
    default:
      break;
  }
  TDrawView::WndProc(m);
}

void TRendForm::Timer1Timer(TObject *) {
  // Nothing pending: no tick until the next update.
  Timer1->SetEnabled(false);
  // ShowNotedQuotes calls this directly, so it may run with nothing to draw.
  if (!RedrawPending) return;
  // Lets RefreshView try DrawQuoteChange before a full drawing. It is reset right after the call,
  // so refreshes from elsewhere always draw the whole trend chart.
  QuoteRedraw = true;
  RefreshView(true);
  QuoteRedraw = false;
  RedrawPending = false;
}

// Carries out a pending redraw now instead of waiting for the timer, then lets the base class show
// its own noted changes.
void TRendForm::ShowNotedQuotes() {
  Timer1Timer();
  TDrawView::ShowNotedQuotes();
}

// Codes not handled here are dropped rather than passed to the base class, and the result is 0 in
// every case. Code 0 reaches the base class only when it concerns this view's instrument; code 1
// switches only to a different one, with a as the block and b as the sender's record or 0.
int TRendForm::Notify(int code, uint32_t stockWord, intptr_t a, intptr_t b) {
  const STKPTR stock(stockWord);
  const bool same = stock.market == m_attr.stock.market && stock.stock == m_attr.stock.stock;
  switch (code) {
    case 0:
      if (same) TDrawView::Notify(code, stockWord, a, b);
      break;
    case 1:
      if (!same) SwitchInstrument(stock, a, reinterpret_cast<const VIEW_ATTR_13 *>(b));
      break;
    case 8:
      if (a == 0 && HandleAllocated()) {
        // Sent as key presses so that paging takes the same path as the keyboard. Posting keeps it
        // out of the current notification.
        PostMessageA(Handle(), WM_KEYDOWN, VK_NEXT, 0);
        PostMessageA(Handle(), WM_KEYUP, VK_NEXT, 0);
      }
      break;
    case 15:
      if ((a == 1 || a == -1) && HandleAllocated()) PostMessageA(Handle(), WM_KEYDOWN, a == 1 ? VK_UP : VK_DOWN, 0);
      break;
    case 18:
      // A past day's trend arrived.
      LoadArrivedDay(uint32_t(a));
      break;
    default:
      break;
  }
  return 0;
}

void TRendForm::SwitchInstrument(STKPTR stock, intptr_t block, const VIEW_ATTR_13 *sender) {
  if (IndexKind(stock) && m_attr.flags != 0) m_attr.flags = 0;
  // The old stock list is released unless KeepStockList is set, which protects it for a single
  // switch only.
  if (!KeepStockList && StockList) {
    ReleaseViewStockList(StockList);
    StockList = 0;
  }
  KeepStockList = false;
  if (sender) {
    // A list that was kept above must be released before the sender's list replaces it, or its id
    // would be lost.
    if (StockList) ReleaseViewStockList(StockList);
    StockList = sender->HandOverList();
    StockListPosition = uint32_t(sender->HandOverPosition());
  }
  m_attr.stock = STKPTR(stock.market, 0, stock.stock);
  m_attr.currentBlock = uint32_t(block);
  if (m_linked) MainFrameHost()->SetOrderContract(m_attr.stock.Word(), 1);
  SubscribeAgents(0);
  ReloadHistoryDays();
  Tick.windowStart = -1;
  RefreshView(true);
  ScrollDetailListToEnd();
  MsgPagePaint();
  if (HWND main = MainFrameHost()->MainWindow()) {
    // Sent, so the main window has dealt with the new instrument before this returns. The
    // subscription refresh is only posted, and is left out while StockPagingActive is set.
    SendMessageA(main, WM_LINKED_STOCK_CHANGED, 0, PaneParam());
    if (!StockPagingActive) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
  }
}

// ---- Refreshing ----------------------------------------------------------------------------

void TRendForm::RefreshView(bool reload) {
  // The page tests run in a fixed order: details, distribution, tick chart, trend chart. The first
  // two end here without touching the bitmap or the cross-hair.
  const bool index = IsIndexInstrument();
  if ((m_attr.flags & kRendPageDetail) && !index) {
    Panel2->Show();
    OwnerDrawPanel1->Invalidate();
    if (const STKINFO *info = GetStockInfo(m_attr.stock)) {
      char title[128];
      std::snprintf(title, sizeof title, " 成交明细－%.9s(%.7s)    PageUp 上翻、PageDown 下翻", info->name, info->code);
      Panel5->SetCaption(title);
    }
    return;
  }
  if ((m_attr.flags & kRendPageDistribution) && !index) {
    Panel3->Show();
    Panel4->Show();
    Panel4->SetColor(TColor(ViewColor(34)));
    Panel4->Font()->SetColor(TColor(ViewColor(22)));
    if (const STKINFO *info = GetStockInfo(m_attr.stock)) {
      char title[64];
      std::snprintf(title, sizeof title, " 价量分布－%.9s(%.7s)", info->name, info->code);
      Panel4->SetCaption(title);
    }
    LayoutDistribution();
    return;
  }
  if (m_attr.flags != 0 || !ChartBitmap) {
    // Beyond the two full pages, flags other than 0 mean the tick chart. Nothing is drawn without
    // a bitmap or while the user is dragging, and the mouse read-out is then left alone too.
    if (index || m_attr.flags == 0 || !ChartBitmap || Dragging) return;
    LayoutTickChart(reload);
    CopyChartToWindow();
  } else {
    if (Dragging) return;
    // The overlays are cleared and filled again on each refresh, today's series first and the past
    // days after it, and the axes are measured only once all of them are in.
    Trend.ClearOverlays();
    if (TrendAgent >= 0) LoadTodayIntoTrend();
    LoadHistoryOverlays();
    Panel2->Hide();
    Panel3->Hide();
    MeasureTrendAxes();
    // The partial drawing is tried only for a quote redraw from the timer. When DrawQuoteChange
    // returns false, the whole chart is drawn and copied as usual.
    if (!QuoteRedraw || !DrawQuoteChange()) {
      DrawTrendChart();
      CopyChartToWindow();
    }
  }
  // The read-out and the cross-hair follow the new data at the last mouse
  // (or key-driven) position.
  if (MouseX >= 0 && MouseY >= 0) FormMouseMove(this, TShiftState(), MouseX, MouseY);
}

void TRendForm::TradeMarksChanged() {
  LoadTradeMarks();
  DrawnState.clear();
  RefreshView(false);
}

void TRendForm::CopyChartToWindow() {
  if (!HandleAllocated() || !ChartBitmap) return;
  HDC dc = GetDC(Handle());
  CopyChart(dc);
  ReleaseDC(Handle(), dc);
}

void TRendForm::CopyChart(HDC dc) {
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, ChartBitmap);
  // The bitmap uses window coordinates, so source and target offsets are the same.
  BitBlt(dc, ChartRect.Left, ChartRect.Top, ChartRect.Width(), ChartRect.Height(), mem, ChartRect.Left,
         ChartRect.Top, SRCCOPY);
  // The bitmap has to be taken out of the DC before the DC is deleted, since ChartBitmap is used
  // again.
  SelectObject(mem, old);
  DeleteDC(mem);
}

void TRendForm::RefreshHistory() {
  RefreshMemory &last = LastRefresh();
  const DWORD now = GetTickCount();
  // A repeat for the same instrument within two seconds is ignored. The unsigned difference stays
  // right when the tick count wraps: from 0xFFFFFF00 to 500 it gives 756 ms.
  if (SameStock(last.stock, m_attr.stock) && DWORD(now - last.tick) < 2000) return;
  last.stock = m_attr.stock;
  last.tick = now;
  // Without a request client the cache files are kept, as there would be nothing to fetch them
  // again. The time was noted above, so this attempt also counts towards the two seconds.
  if (!ViewServices().hasRequestClient || !ViewServices().hasRequestClient()) return;
  const TMarketData *market = MarketOf(m_attr.stock);
  const STKINFO *info = GetStockInfo(m_attr.stock);
  if (!market || !info) return;
  char code[8] = {};
  std::memcpy(code, info->code, sizeof info->code);
  static const char *const kFiles[] = {"%sdata\\%s\\tick\\%s.tik", "%sdata\\%s\\trend\\%s.ot3",
                                       "%sdata\\%s\\tick\\%s.tr3", "%sdata\\%s\\tick\\%s.nnt"};
  // The files go before SubscribeAgents(1), so that the rebuild cannot start from the old cache. A
  // file that does not exist makes DeleteFileA fail, which does no harm.
  for (const char *pattern : kFiles) {
    char path[260];
    std::snprintf(path, sizeof path, pattern, "..\\", market->m_info.shortName, code);
    DeleteFileA(path);
  }
  Tick.windowStart = -1;
  SubscribeAgents(1);
  ReloadHistoryDays();
  RefreshView(true);
}

// Codes 28 and 29 open the detail page, 30 and 31 the distribution page; others are ignored, as
// are all of them for an instrument without an order book.
void TRendForm::ExecuteViewCommand(int code) {
  const bool detail = code == 28 || code == 29;
  const bool distribution = code == 30 || code == 31;
  if ((!detail && !distribution) || IsIndexInstrument()) return;
  if (TradeAgent == -1) {
    TradeAgent = AcquireDataAgent(m_attr.stock, kAgentTicks, 0, Handle());
    StringGrid1->Invalidate();
    LayoutDetailList(true);
  }
  if (detail) {
    // Each page clears the other's flag. If both were set, RefreshView would show the details,
    // which it tests first.
    m_attr.flags = (m_attr.flags & ~kRendPageDistribution) | kRendPageDetail;
    OwnerDrawPanel1->Tag = -1;
    Panel3->Hide();
  } else {
    m_attr.flags = (m_attr.flags & ~kRendPageDetail) | kRendPageDistribution;
    Panel2->Hide();
  }
  WatchPage->Hide();
  CrossHairOn = false;
  EraseTrendCrossHair();
  // Comes before the focus change because it shows the panel, and a hidden control cannot take the
  // focus.
  RefreshView(false);
  if (detail)
    OwnerDrawPanel1->SetFocus();
  else
    DrawGrid2->SetFocus();
  if (m_cmdBox && m_cmdBox->m_hWnd) ShowWindow(m_cmdBox->m_hWnd, SW_HIDE);
}

void TRendForm::ReloadData() {
  // The table may have been rebuilt: find the instrument again by its code.
  uint16_t market = m_attr.stock.market;
  // If the code is no longer found, the old reference stays. The lookup gets the market by
  // address, and the value it leaves there goes into the new reference.
  if (ShownCode[0])
    if (const STKINFO *found = LookupStock(ShownCode, &market, 0)) m_attr.stock = STKPTR(market, 0, found->index);
  Tick.windowStart = -1;
  SubscribeAgents(0);
  Trend.KeepLastDay();
  // A single remaining day is marked as today with history 0 before today's series is loaded into
  // the trend.
  if (Trend.DayCount() == 1) Trend.Day(0)->history = 0;
  if (TrendAgent >= 0) LoadTodayIntoTrend();
  RefreshView(true);
  MsgPagePaint();
}

// ---- Progress ------------------------------------------------------------------------------

void TRendForm::SetLoadPercent(uint32_t percent) {
  // WndProc writes 100 into LoadPercent itself and passes on only the values between. The caption
  // set here stays until RefreshView writes the page title again.
  if (percent == LoadPercent) return;
  LoadPercent = percent;
  if (percent != 100) DrawLoadProgress(nullptr);
  char text[48];
  std::snprintf(text, sizeof text, " 正在读取数据: %u%%", percent);
  if (Panel2->Visible()) Panel5->SetCaption(text);
  if (Panel3->Visible()) Panel4->SetCaption(text);
}

void TRendForm::DrawLoadProgress(HDC dc) {
  if (LoadPercent == 100 || ChartRect.Width() < 4 || !HandleAllocated()) return;
  const bool own = dc == nullptr;
  if (own) dc = GetDC(Handle());
  // Multiplied before dividing so that the whole-number division keeps its precision: 600 pixels
  // at 40 percent give 240. A null dc means drawing straight to the window with a DC taken and
  // released here.
  RECT bar = {ChartRect.Left, ChartRect.Top, ChartRect.Left + LONG(ChartRect.Width() * int(LoadPercent) / 100),
              ChartRect.Top + kRendCaptionHeight};
  HBRUSH brush = CreateSolidBrush(ViewColor(33));
  FillRect(dc, &bar, brush);
  DeleteObject(brush);
  HFONT font = CreateViewFont(ViewFont(16), 0, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ViewColor(1));
  char text[16];
  std::snprintf(text, sizeof text, "%u%%", LoadPercent);
  TextOutA(dc, ChartRect.Left + 2, ChartRect.Top + 3, text, int(std::strlen(text)));
  SelectObject(dc, oldFont);
  DeleteObject(font);
  if (own) ReleaseDC(Handle(), dc);
}
