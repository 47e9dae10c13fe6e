// The K-line view's series: periods, subscriptions, the working copy of the
// bars and the time axis, recalculation, the page's notifications and the
// agents' updates, reloading and refreshing the history.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "charts/techform.h"
#include "platform/gbk.h"
#include "core/chartgfx.h"
#include "core/emem.h"
#include "core/emenubar.h"
#include "formula/inputtext.h"
#include "formula/kvindex.h"
#include "market/barseries.h"
#include "market/dataagent.h"
#include "market/datafile.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "views/infolink.h"
#include "views/mvmain.h"
#include "views/viewhost.h"
#include "views/viewservices.h"

using platform::GbkCopyCut;

namespace {

// UserDataPath is joined without adding a separator, so it has to end with one already.
std::string SettingFile() { return std::string(UserDataPath) + "SETTING.INI"; }

IndexStockRef RefOf(STKPTR s) {
  IndexStockRef r;
  r.market = s.market;
  r.kind = s.kind;
  r.index = s.stock;
  return r;
}

// The result borrows the agent's own array, so nothing is copied or owned here. A negative id, an
// agent that isn't found or one without bars gives null and 0, and a negative itemCount is clamped
// to 0. Callers can therefore test the count alone.
void SeriesOf(int32_t agent, const KLINEBAR **bars, uint32_t *count) {
  *bars = nullptr;
  *count = 0;
  const CDataAgent *a = agent >= 0 ? DataAgentAt(agent) : nullptr;
  if (!a || !a->Bars()) return;
  *bars = a->Bars();
  *count = uint32_t(std::max(a->itemCount, 0));
}

void OutOfMemory(HWND owner) {
  MessageBoxA(owner, "内存不足，无法显示指标。  ", "错误", MB_ICONERROR | MB_TOPMOST);
}

// An unset hasRequestClient hook counts as offline.
bool Online() { return ViewServices().hasRequestClient && ViewServices().hasRequestClient(); }

// The last refresh of any K-line view: one instrument within 2 s refreshes once.
struct RefreshRecord {
  // Market 255 with index 0xFFFF is used as the start value because a zeroed key would equal index
  // 0 of market 0, and a first refresh of that one could be taken for a repeat.
  STKPTR stock{255, 0, 0xFFFF};
  DWORD tick = 0;
};
RefreshRecord &LastRefresh() {
  static RefreshRecord record;
  return record;
}

// Returns a reference to the static pointer, so the assignment in Notify's case 19 is kept and
// later requests from any view reuse the same dialog.
TInfoLinkDlg *&InfoLinkDialog() {
  static TInfoLinkDlg *dialog = nullptr;
  return dialog;
}

}  // namespace

// ---- Periods -------------------------------------------------------------------------------

void TTechForm::SetPeriod(int code) {
  if (code < 0 || code > 14) return;
  // Choosing the current period again does nothing, except for 3 and 12: these carry a count that
  // the user may want to change, so they ask again.
  if (code == m_attr.period && code != 3 && code != 12) return;
  if (code == 3 || code == 12) {
    const bool minutes = code == 3;
    const char *key = minutes ? "LastAnyMin" : "LastAnyDay";
    TInputTextDlg dialog(this);
    dialog.Setup(minutes ? "任意分钟技术分析" : "任意天技术分析", minutes ? "请输入分钟数:" : "请输入天数:", nullptr,
                 0, 10);
    char last[32];
    std::snprintf(last, sizeof last, "%u", GetPrivateProfileIntA("PARAMETER", key, 1, SettingFile().c_str()));
    dialog.Edit1->SetText(last);
    MainFrameHost()->SetDialogOpen(true);
    const int result = dialog.ShowModal();
    MainFrameHost()->SetDialogOpen(false);
    // n stays 0 when the dialog is cancelled or the field is empty, and strtol gives 0 for text
    // without leading digits. "15x" is taken as 15.
    long n = 0;
    const std::string text = dialog.Edit1->Text();
    if (result == mrOk && !text.empty()) n = std::strtol(text.c_str(), nullptr, 10);
    // Nothing in m_attr has changed yet. The buttons and menu items are set again from the old
    // period, in case the choice already moved them.
    if (n <= 0) {
      SyncFrameButtons();
      return;
    }
    // For periods 3 and 12 the count is kept in zoomStep. The clamp keeps a huge entry positive in
    // 32 bits. It is also saved under the period's own key, so minutes and days each remember
    // their last number.
    m_attr.zoomStep = int32_t(std::min<long>(n, 0x7FFFFFFF));
    char value[32];
    std::snprintf(value, sizeof value, "%u", unsigned(m_attr.zoomStep));
    WritePrivateProfileStringA("PARAMETER", key, value, SettingFile().c_str());
  }
  m_attr.period = uint8_t(code);
  // Parameter values belong to a period, so the sub-windows and overlays load theirs before
  // anything is calculated.
  for (uint32_t i = 0; i < windowCount; ++i)
    if (windows[i]) windows[i]->LoadParamValues(m_attr.period);
  for (COverlappedStock *n = overlays; n; n = n->next)
    if (n->indicator) n->indicator->LoadParamValues(m_attr.period);
  // The order matters: Subscribe points barAgent at the new period, LoadSeries copies that agent's
  // bars, and RecalcIndicators works on the copy.
  Subscribe(0, true);
  LoadSeries(true, true, 0);
  RecalcIndicators(nullptr, false);
  SyncFrameButtons();
  Repaint();
}

void TTechForm::SyncFrameButtons() {
  // Everything is released first and then one item is set, so at most one shows as chosen. Period
  // 0 leaves all of them clear.
  MainFrameHost()->ReleasePeriodButtons();
  for (TMenuItem *m : PeriodItems)
    if (m) m->Checked = false;
  const int p = m_attr.period;
  if (p >= 1 && p <= 14) {
    if (PeriodItems[p]) PeriodItems[p]->Checked = true;
    MainFrameHost()->PressPeriodButton(p);
  }
}

void TTechForm::ShowPeriodMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  BuildPopupMenu(menu, N1, 1);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command. It is 0 when
  // the menu is dismissed, hence the test for a positive id. FireMenuCommand gets the same 1 that
  // BuildPopupMenu was given, so both must change together.
  const int id = int(TrackPopupMenu(menu, TPM_RETURNCMD, x, y, 0, Handle(), nullptr));
  DestroyMenu(menu);
  if (id > 0) FireMenuCommand(N1, id, 1);
}

// ---- Subscriptions -------------------------------------------------------------------------

void TTechForm::Subscribe(int mode, bool withOverlays) {
  // Mode 0 binds the agents to the current instrument and period. Any other mode keeps the agents
  // as they are and makes them rebuild. Both modes first refresh the settings, stockInfo and
  // ownerCode, which the formulas receive later.
  LoadInstrumentSettings();
  stockInfo = GetStockInfo(m_attr.stock);
  ownerCode[0] = 0;
  if (stockInfo) {
    const STKINFOEX *ex = GetStockInfoEx(m_attr.stock);
    // The extended record's code is preferred, and the plain code is used when that is empty.
    // Without stockInfo, ownerCode stays empty.
    if (ex && ex->code[0]) GbkCopyCut(ex->code, sizeof ex->code, ownerCode, sizeof ownerCode);
    else GbkCopyCut(stockInfo->code, sizeof stockInfo->code, ownerCode, sizeof ownerCode);
    for (char *c = ownerCode; *c; ++c) *c = char(toupper(static_cast<unsigned char>(*c)));
  }
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  HWND window = Handle();
  if (mode == 0) {
    // Cleared first, so an instrument without info leaves no old code behind. ReloadData skips its
    // lookup when this is empty.
    stockCode[0] = 0;
    if (stockInfo) GbkCopyCut(stockInfo->code, sizeof stockInfo->code, stockCode, sizeof stockCode);
    // What is held for the same instrument stays with what it took live (a
    // period change or a reload keeps today's trades and minutes).
    TrendAgent = RenewDataAgent(TrendAgent, m_attr.stock, kAgentMinuteTrend, 0, true, window);
    RecentAgent = RenewDataAgent(RecentAgent, m_attr.stock, kAgentRecentTrades, 0, true, window);
    // The whole day's trades only in big-order mode.
    TradeAgent = RenewDataAgent(TradeAgent, m_attr.stock, kAgentTicks, 0, BigOrderThreshold > 1, window);
    barAgent = RenewDataAgent(barAgent, m_attr.stock, kind, count, true, window);
    StringGrid1->Invalidate();
    LayoutDetailList(true);
    StringGrid1->Update();
    if (withOverlays) {
      // Overlays get the same kind and count as the main bars, so that their times can be compared
      // and merged on one axis.
      for (COverlappedStock *n = overlays; n; n = n->next)
        n->agent = RenewDataAgent(n->agent, n->stock, kind, count, true, window);
    }
    return;
  }
  auto rebuild = [](int32_t id) {
    if (CDataAgent *a = id >= 0 ? DataAgentAt(id) : nullptr) a->Rebuild();
  };
  rebuild(RecentAgent);
  rebuild(TradeAgent);
  // Only one of the two is rebuilt: the bar agent if there is one, otherwise the trend agent.
  rebuild(barAgent != -1 ? barAgent : TrendAgent);
  if (withOverlays)
    for (COverlappedStock *n = overlays; n; n = n->next) rebuild(n->agent);
}

// ---- The working series --------------------------------------------------------------------

bool TTechForm::LoadSeries(bool reloadLines, bool resetScroll, int historyMode) {
  // historyMode decides who is asked for older bars. With 1 it is the main agent and the overlays,
  // with 0 only overlays that begin later than the main series, and with 2 nobody. The count is
  // zeroed first, so a failed allocation leaves an empty series.
  barCount = 0;
  const uint32_t capacity = uint32_t(std::max(MaxDataRecords, 1));
  // Allocated once and reused by later loads. A MaxDataRecords of 1000 asks for 40000 bytes; zero
  // or less still gives room for one bar.
  if (!bars) bars = static_cast<KLINEBAR *>(Malloc(int32_t(std::min<uint64_t>(uint64_t(capacity) * 40, 0x7FFFFFFF))));
  if (!bars) {
    firstBar = cursorBar = -1;
    OutOfMemory(Handle());
    return false;
  }
  const KLINEBAR *series;
  uint32_t count;
  SeriesOf(barAgent, &series, &count);
  // The copy is bounded by the buffer, whatever the agent holds.
  const uint32_t room = uint32_t(MSize(bars) / sizeof(KLINEBAR));
  // Bars run from oldest to newest, so the surplus is dropped at the front. With 1200 bars and
  // room for 1000, the pointer moves on by 200 and the newest 1000 are copied.
  if (count > room) {
    series += count - room;
    count = room;
  }
  if (count) std::memcpy(bars, series, size_t(count) * sizeof(KLINEBAR));
  barCount = count;
  if (historyMode == 1)
    if (CDataAgent *a = DataAgentAt(barAgent)) a->RequestHistory();
  // The adjustment changes only the working copy. As each load copies the agent's bars anew,
  // weights are not applied twice.
  if (N27->Checked) AdjustBarsForward(bars, barCount, weights, weightCount);
  else if (N28->Checked) AdjustBarsBackward(bars, barCount, weights, weightCount);

  const bool day = KLineDayPeriod(m_attr.period);
  auto history = [&](int32_t agent) {
    CDataAgent *a = agent >= 0 ? DataAgentAt(agent) : nullptr;
    if (!a) return;
    if (historyMode == 1) {
      a->RequestHistory();
      return;
    }
    if (historyMode != 0) return;
    const KLINEBAR *s;
    uint32_t n;
    SeriesOf(agent, &s, &n);
    if (n == 0 || barCount == 0) return;
    // Day periods compare the date part only, so a differing time of day doesn't count as a later
    // start. An overlay whose first bar is on the 9th, against the 5th for the main series, asks
    // for more history.
    const uint32_t mine = day ? bars[0].time & kPackedDateMask : bars[0].time;
    const uint32_t theirs = day ? s[0].time & kPackedDateMask : s[0].time;
    if (mine < theirs) a->RequestHistory();
  };
  // Spread analysis works with the first overlay only, and this branch needs that overlay to
  // exist.
  if (SpreadAnalysis()) {
    BuildTimeAxis();
    history(overlays->agent);
  } else {
    for (COverlappedStock *n = overlays; n; n = n->next) history(n->agent);
    BuildTimeAxis();
  }
  // A value of -1 means no position is set. The check against timeCount has to follow
  // BuildTimeAxis, because a rebuilt axis may be shorter than the one the positions were made for.
  if (resetScroll) {
    firstBar = cursorBar = -1;
  } else {
    if (firstBar != -1 && uint32_t(firstBar) >= timeCount) firstBar = -1;
    if (cursorBar != -1 && uint32_t(cursorBar) >= timeCount) cursorBar = -1;
  }
  if (reloadLines) {
    LoadLines();
    LoadRefLines();
  }
  return true;
}

bool TTechForm::BuildTimeAxis() {
  // The axis starts as the times of the working bars. In spread analysis the overlays' times are
  // merged in, so an axis position may then differ from the index into bars.
  timeCount = 0;
  uint64_t capacity = timeCapacity;
  if (!barTimes) {
    // The first buffer is at least MaxDataRecords long, and in spread analysis also as long as the
    // longest overlay, which saves growing it in many cases.
    capacity = std::max<uint64_t>(barCount, uint64_t(std::max(MaxDataRecords, 1)));
    if (SpreadAnalysis()) {
      for (COverlappedStock *n = overlays; n; n = n->next) {
        const KLINEBAR *s;
        uint32_t c;
        SeriesOf(n->agent, &s, &c);
        capacity = std::max<uint64_t>(capacity, c);
      }
    }
    barTimes = static_cast<uint32_t *>(Malloc(int32_t(std::min<uint64_t>(capacity * 4, 0x7FFFFFFF))));
    if (!barTimes) {
      timeCapacity = 0;
      OutOfMemory(Handle());
      return false;
    }
    timeCapacity = uint32_t(MSize(barTimes) / 4);
  }
  const uint32_t n = std::min(barCount, timeCapacity);
  for (uint32_t i = 0; i < n; ++i) barTimes[i] = bars[i].time;
  timeCount = n;
  if (!SpreadAnalysis()) return true;
  // The merge runs in a separate vector, so its length is known before barTimes is written or
  // replaced.
  std::vector<uint32_t> axis(barTimes, barTimes + timeCount);
  for (COverlappedStock *node = overlays; node; node = node->next) {
    const KLINEBAR *s;
    uint32_t c;
    SeriesOf(node->agent, &s, &c);
    MergeTimes(axis, s, c);
  }
  if (axis.size() > timeCapacity) {
    // Eight bytes for each 4-byte entry leaves room for twice the present length: 1500 times ask
    // for 12000 bytes, enough for 3000. If this fails, the old buffer is freed and the pointer
    // cleared, so the next call allocates from the start.
    auto *grown = static_cast<uint32_t *>(Malloc(int32_t(std::min<uint64_t>(uint64_t(axis.size()) * 8, 0x7FFFFFFF))));
    if (!grown) {
      Free(barTimes);
      barTimes = nullptr;
      timeCount = timeCapacity = 0;
      OutOfMemory(Handle());
      return false;
    }
    Free(barTimes);
    barTimes = grown;
    timeCapacity = uint32_t(MSize(barTimes) / 4);
  }
  std::copy(axis.begin(), axis.end(), barTimes);
  timeCount = uint32_t(axis.size());
  return true;
}

// ---- Recalculation -------------------------------------------------------------------------

void TTechForm::CalcFormula(CKvIndex *f, bool withChain, bool incremental) {
  // A null formula or one with an empty name is an unused slot and is skipped.
  if (!f || !f->name[0]) return;
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  // The main formulas read the working copy, so they see the adjusted prices.
  f->Calculate(Handle(), ownerCode, kind, count, stockInfo, bars, barCount, withChain, incremental);
}

void TTechForm::CalcOverlay(COverlappedStock *node, bool withChain, bool incremental) {
  if (!node || !node->indicator || !node->indicator->name[0]) return;
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  const KLINEBAR *s;
  uint32_t n;
  // Overlays are calculated straight from their agent's bars. The working copy and its price
  // adjustment play no part here.
  SeriesOf(node->agent, &s, &n);
  // The engine reads a 32-byte owner record; the node's code has 8 bytes.
  char owner[32] = {};
  std::memcpy(owner, node->code, sizeof node->code);
  node->indicator->Calculate(Handle(), owner, kind, count, node->info, s, n, withChain, incremental);
}

void TTechForm::RecalcIndicators(const STKPTR *stock, bool incremental) {
  // A null stock means everything is recalculated. When own is false, stock is therefore not null,
  // which the dereferences below rely on.
  const bool own = !stock || SameStock(*stock, m_attr.stock);
  if (SpreadAnalysis()) {
    if (!stock || own || SameStock(*stock, overlays->stock)) ComputeSpread();
  } else {
    if (own) {
      CalcFormula(windows[0], false, incremental);
      // The further formulas of the first window are calculated only when there are no overlays.
      // On an incremental pass they are left to FrameTimer.
      if (!overlays && !incremental)
        for (CKvIndex *f = windows[0] ? windows[0]->next : nullptr; f; f = f->next) CalcFormula(f, false, false);
    } else {
      // Another instrument's update matters only to formulas that refer to it, so the others keep
      // their values.
      const IndexStockRef ref = RefOf(*stock);
      if (windows[0] && windows[0]->ReferencesStock(ref, false)) CalcFormula(windows[0], false, incremental);
      if (!overlays && !incremental)
        for (CKvIndex *f = windows[0] ? windows[0]->next : nullptr; f; f = f->next)
          if (f->ReferencesStock(ref, false)) CalcFormula(f, false, false);
    }
    // Overlays are skipped when the update is for the main instrument. Otherwise those with the
    // matching stock are calculated, or all of them for a null stock.
    if (!stock || !SameStock(*stock, m_attr.stock))
      for (COverlappedStock *n = overlays; n; n = n->next)
        if (!stock || SameStock(n->stock, *stock)) CalcOverlay(n, false, incremental);
  }
  // The sub-windows are not touched on a live update. AgentUpdate has set pendingIncremental, and
  // FrameTimer calculates them once for all the updates since its last run.
  if (incremental) return;
  for (uint32_t i = 1; i < windowCount; ++i) {
    if (!own) {
      const IndexStockRef ref = RefOf(*stock);
      for (CKvIndex *f = windows[i]; f; f = f->next)
        if (f->ReferencesStock(ref, false)) CalcFormula(f, false, false);
    } else {
      CalcFormula(windows[i], true, false);
    }
  }
}

void TTechForm::FrameTimer() {
  // Today's values of the sub-charts are drawn into the columns a quote
  // changes; a whole calculation may move any value: all is drawn.
  bool calculated = false, whole = false;
  // Reached from Notify with code 8 and c equal to 3. The flag is cleared before the work, and any
  // number of updates between two ticks costs one calculation.
  if (pendingIncremental) {
    pendingIncremental = 0;
    if (!overlays)
      for (CKvIndex *f = windows[0] ? windows[0]->next : nullptr; f; f = f->next) CalcFormula(f, false, true);
    for (uint32_t i = 1; i < windowCount; ++i) CalcFormula(windows[i], true, true);
    calculated = true;
  }
  if (pendingFuture) {
    pendingFuture = 0;
    // Formulas marked kIndexFullRecalcOnly can't be brought up to date from the last bar alone, so
    // they are run over the whole series here.
    auto full = [&](CKvIndex *f) {
      if (f && (f->flags & kIndexFullRecalcOnly)) {
        CalcFormula(f, false, false);
        calculated = whole = true;
      }
    };
    full(windows[0]);
    if (overlays) {
      for (COverlappedStock *n = overlays; n; n = n->next)
        if (n->indicator && (n->indicator->flags & kIndexFullRecalcOnly)) {
          CalcOverlay(n, false, false);
          calculated = whole = true;
        }
    } else {
      for (CKvIndex *f = windows[0] ? windows[0]->next : nullptr; f; f = f->next) full(f);
    }
    for (uint32_t i = 1; i < windowCount; ++i)
      for (CKvIndex *f = windows[i]; f; f = f->next) full(f);
  }
  // DrawQuoteChange returns false when it could not draw the change by itself, and then the whole
  // chart is painted.
  if (whole || (calculated && !DrawQuoteChange())) Repaint();
}

// ---- Notifications -------------------------------------------------------------------------

int TTechForm::Notify(int code, uint32_t key, intptr_t c, intptr_t second) {
  const STKPTR stock(key);
  const bool mine = SameStock(stock, m_attr.stock);
  switch (code) {
    case 0:
      // A quote only asks for a snapshot; the base view notes the panel.
      return TDrawView::Notify(code, key, c, second);
    case 1: {
      // The instrument is already on show, so nothing is reloaded and a list passed in second is
      // not taken over.
      if (mine) return 0;
      const auto *record = reinterpret_cast<const VIEW_ATTR_13 *>(second);
      if (record) {
        // The view's own list is released before the record hands over its list and position. From
        // then on this view holds the new list.
        if (StockList) ReleaseViewStockList(StockList);
        StockList = record->HandOverList();
        StockListPosition = uint32_t(record->HandOverPosition());
      }
      m_attr.stock = STKPTR(stock.market, 0, stock.stock);
      m_attr.currentBlock = uint32_t(c);
      // Only the active view may set the order contract, so a background view that follows a
      // change leaves it alone.
      if (m_active) MainFrameHost()->SetOrderContract(m_attr.stock.Word(), 1);
      // Weights come before LoadSeries, which uses them to adjust the copied bars.
      LoadWeights();
      Subscribe(0, true);
      LoadSeries(true, true, 0);
      LoadInfoMarkers(true);
      RecalcIndicators(&m_attr.stock, false);
      Repaint();
      ScrollDetailListToEnd();
      DrawQuotePanel();
      UpdateBarPanel();
      if (HWND frame = MainFrameHost()->MainWindow()) {
        // The first message is sent, so linked views are told before this returns. The
        // subscription refresh is posted and runs later from the queue.
        SendMessageA(frame, WM_LINKED_STOCK_CHANGED, 0, PaneParam());
        PostMessageA(frame, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
      }
      return 0;
    }
    case 8:
      if (c == 3) FrameTimer();
      else if (c == 0) {
        // The step is made by posting a Page Down key press to the view itself, so it takes the
        // same path as the user's key.
        PostMessageA(Handle(), WM_KEYDOWN, VK_NEXT, 0);
        PostMessageA(Handle(), WM_KEYUP, VK_NEXT, 0);
      }
      return 0;
    case 14:
      if (mine) {
        LoadInfoMarkers(false);
        Repaint();
      }
      return 0;
    case 15: {
      const WORD k = c == 1 ? VK_UP : VK_DOWN;
      PostMessageA(Handle(), WM_KEYDOWN, k, 0);
      PostMessageA(Handle(), WM_KEYUP, k, 0);
      return 0;
    }
    case 16:
      if (mine) Repaint();
      return 0;
    case 17:
      if (mine) {
        // New weights need a fresh copy of the agent's unadjusted bars and a full calculation. The
        // scroll position is kept and no history is requested.
        LoadWeights();
        LoadSeries(false, false, 2);
        RecalcIndicators(nullptr, false);
        Repaint();
        UpdateBarPanel();
      }
      return 0;
    case 19: {
      TInfoLinkDlg *&dialog = InfoLinkDialog();
      if (dialog) dialog->ShowStock(2, 0, m_attr.stock);
      else dialog = new TInfoLinkDlg(2, nullptr, 0, m_attr.stock);
      dialog->Show();
      dialog->SetFocus();
      return 0;
    }
    default:
      return 0;
  }
}

void TTechForm::AgentUpdate(WPARAM w, int32_t a) {
  // w is 0 for a live update and 100 for a finished load. Any other value is progress and only
  // moves the percentage.
  if (w != 0 && w != 100) {
    SetLoadPercent(uint32_t(w));
    return;
  }
  loadPercent = 100;
  // The trade list follows TradeAgent when there is one, and RecentAgent otherwise. With both
  // present, updates from RecentAgent are dropped further down.
  if (a == TradeAgent || (a == RecentAgent && TradeAgent == -1)) {
    // A finished load lays the list out at once. Live updates are only noted, since many can
    // arrive together.
    if (w == 100) {
      StringGrid1->Invalidate();
      LayoutDetailList(true);
      StringGrid1->Update();
    } else {
      NoteDetailList();
    }
    // The quote line: drawn when the loop turns, once for however many came.
    quoteLineNoted_ = true;
    NoteQuoteChange();
    return;
  }
  if (a == RecentAgent) return;
  if (a == TrendAgent) {
    NoteQuotePanel();
    return;
  }
  // Set for bar updates of the main series and the overlays alike. FrameTimer picks both flags up
  // at its next tick.
  if (w == 0) pendingIncremental = pendingFuture = 1;
  if (a == barAgent) {
    // Mode 2 requests no history, so an update doesn't set off another request. The scroll
    // position and the drawn lines stay.
    LoadSeries(false, false, 2);
    RecalcIndicators(&m_attr.stock, w == 0);
    if (w == 0) {
      // A quote's bar: drawn when the loop turns, once for however many came.
      chartNoted_ = true;
      NoteQuoteChange();
      return;
    }
    Repaint();
    UpdateBarPanel();
    return;
  }
  const CDataAgent *agent = DataAgentAt(a);
  if (!agent) return;
  const STKPTR stock = agent->stock;
  // What is left is an overlay's agent. The series is loaded again because new overlay bars can
  // change the merged time axis.
  LoadSeries(false, false, 2);
  RecalcIndicators(&stock, w == 0);
  Repaint();
}

void TTechForm::ShowNotedQuotes() {
  // Each flag is cleared before drawing, so many noted updates end in one drawing.
  if (quoteLineNoted_) {
    quoteLineNoted_ = false;
    DrawQuoteLine(nullptr);
  }
  if (chartNoted_) {
    chartNoted_ = false;
    if (!DrawQuoteChange()) Repaint();
    UpdateBarPanel();
  }
  TDrawView::ShowNotedQuotes();
}

void TTechForm::ReloadData() {
  // The instrument's index may differ after a reload, so it is looked up again by code. This has
  // to come before Subscribe, which rewrites stockCode from the index. If the code isn't found,
  // the old index stays.
  if (stockCode[0]) {
    uint16_t market = m_attr.stock.market;
    if (const STKINFO *info = LookupStock(stockCode, &market, 0)) m_attr.stock.stock = info->index;
  }
  Subscribe(0, true);
  LoadSeries(true, true, 0);
  RecalcIndicators(nullptr, false);
  Repaint();
  DrawQuotePanel();
  UpdateBarPanel();
}

void TTechForm::RefreshHistory() {
  RefreshRecord &last = LastRefresh();
  const DWORD now = GetTickCount();
  // A refresh at tick 10000 makes one for the same instrument at 11500 return here, while one at
  // 12500 goes through. Only the latest instrument is remembered, so refreshing another in between
  // lifts the limit.
  if (SameStock(last.stock, m_attr.stock) && !TicksElapsed(last.tick, now, 2000)) return;
  last.stock = m_attr.stock;
  last.tick = now;
  auto remove = [](STKPTR s, CacheKind kind) {
    const TMarketData *m = MarketAt(s.market);
    char path[MAX_PATH];
    if (m && CacheFilePath(m, s.stock, kind, path, sizeof path)) DeleteFileA(path);
  };
  const CacheKind history = KLineHistoryFile(m_attr.period, PeriodCount());
  // The main instrument's files are deleted only with a connection, as the server is needed to
  // fill them again.
  if (Online() && stockInfo) {
    remove(m_attr.stock, history);
    remove(m_attr.stock, kCacheTodayTrend);
    remove(m_attr.stock, kCacheRecentTrades);
  }
  const int p = m_attr.period;
  // Today's trend and trades of the overlays are dropped only for these periods. For the others
  // the history file alone is removed.
  const bool minutes = (p >= 1 && p <= 7) || p == 13 || p == 14;
  for (COverlappedStock *n = overlays; n; n = n->next) {
    remove(n->stock, history);
    if (minutes) {
      remove(n->stock, kCacheTodayTrend);
      remove(n->stock, kCacheRecentTrades);
    }
  }
  // The agents kept through the subscription build again from the emptied
  // files, asking the server for everything.
  Subscribe(0, true);
  // Mode 1 is needed after mode 0, because a renewed agent for the same instrument keeps what it
  // holds until it is rebuilt.
  Subscribe(1, true);
  // The position is reset because the bars may now be fewer. Mode 2 adds no history request, as
  // the rebuild has already been started.
  LoadSeries(false, true, 2);
  RecalcIndicators(nullptr, false);
  Repaint();
}
