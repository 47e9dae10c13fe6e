// The intraday view's past days and overlays: history recall (the last 2 to
// 10 trading days or one chosen day) read from the local trend history,
// where a missing day is asked from the quote server and the older days
// wait for its answer; and the instruments laid over the chart.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "charts/datepickerdlg.h"
#include "charts/rendform.h"
#include "core/emem.h"
#include "market/calendar.h"
#include "market/dataagent.h"
#include "market/datafile.h"
#include "market/dataio5.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "views/selstockdlg.h"
#include "views/viewhost.h"

// Fills the chart's days with past trading dates and keeps the overlays in step with them. Day 0
// is the oldest and the last index the newest, so the loops run from high to low and derive each
// date from the day after it. Rows pass from ReadDayTrend through ReadPastDay into a day's
// buffers, and a count of -1 marks data still awaited. A day is read only once the day after it
// has settled; LoadArrivedDay picks the chain up again when an answer comes. An overlay's position
// in the Overlays list is its slot number in each day.
std::function<bool(PackedDateTime *)> &RendDatePicker() {
  static std::function<bool(PackedDateTime *)> picker = PickDateModal;
  return picker;
}

namespace {

// An instrument without market data counts as open, so the loops that skip closed days stop at
// once for it.
bool ClosedOn(STKPTR stock, PackedDateTime date) {
  const TMarketData *m = MarketOf(stock);
  return m && IsNonTradingDay(&date, m->m_info.calendarKey) != 0;
}

// The trading day before the date (hour and minute cleared).
PackedDateTime PreviousTradingDay(STKPTR stock, PackedDateTime date) {
  // Steps back once before the first test, so the result is earlier than the given date even when
  // that date trades. If Saturday and Sunday are closed, a Monday gives the Friday before.
  PackedPreviousDayInPlace(&date);
  for (int guard = 0; guard < 366 && ClosedOn(stock, date); ++guard) PackedPreviousDayInPlace(&date);
  return date & kPackedDateMask;
}

// Asks for all overlay buffers, including those of slots that no overlay uses at the moment.
bool BuffersReady(_TickData *day) {
  if (!day->Records()) return false;
  for (int s = 0; s < kTrendOverlaySlots; ++s)
    if (!day->OverlayRecords(s)) return false;
  return true;
}

// Zero rows count as settled; only a negative count means that the day or one of its overlays is
// still awaited.
bool Settled(const _TickData *day) {
  if (day->RawCount() < 0) return false;
  for (int s = 0; s < kTrendOverlaySlots; ++s)
    if (day->RawOverlayCount(s) < 0) return false;
  return true;
}

}  // namespace

// ---- Reading one past day ------------------------------------------------------------------

int TRendForm::ReadPastDay(_TickData *day, STKPTR stock, int slot, uint32_t tag) {
  // A negative slot selects the main instrument's buffer, any other the overlay buffer of that
  // slot.
  TRENDREC *target = slot < 0 ? day->Records() : day->OverlayRecords(slot);
  if (!target) return -1;
  auto *items = static_cast<TRENDITEM *>(Malloc(int32_t(kTrendItemsLimit * sizeof(TRENDITEM))));
  if (!items) {
    MessageBoxA(nullptr, "内存不足，无法显示更多历史回忆。  ", "提示", MB_ICONERROR | MB_TOPMOST);
    // This return leaves the day's stored count as it was, yet the caller sees the same -1 as
    // after a failed read.
    return -1;
  }
  std::memset(items, 0, kTrendItemsLimit * sizeof(TRENDITEM));
  int32_t count = 0;
  uint32_t reference = 0;
  // A failed read is stored as -1 whatever the count says, which is the mark Settled looks for; a
  // successful read of no rows gives 0.
  const int result = ReadDayTrend(stock.Word(), day->date, items, &count, &reference, tag) ? count : -1;
  // The day's reference belongs to the main instrument, so the one read for an overlay is dropped.
  if (slot < 0) {
    day->SetCount(result);
    day->dayReference = reference;
  } else {
    day->SetOverlayCount(slot, result);
  }
  // Clears the whole buffer first, so that rows of a date shown earlier do not survive behind a
  // shorter day.
  std::memset(target, 0, kTrendSlotsPerDay * sizeof(TRENDREC));
  // Never more than the buffer holds, whatever the count says.
  const int n = std::clamp(result, 0, kTrendItemsLimit);
  for (int i = 0; i < n; ++i) {
    target[i].price = items[i].price;
    target[i].volume = items[i].volume;
    target[i].amount = items[i].amount;
    target[i].leadingOffset = items[i].leadingOffset;
    target[i].advancing = items[i].advancing;
    target[i].declining = items[i].declining;
  }
  Free(items);
  return result;
}

int TRendForm::LoadHistoryDay(_TickData *day, uint32_t tag) { return ReadPastDay(day, m_attr.stock, -1, tag); }

int TRendForm::LoadOverlayHistoryDay(_TickData *day, STKPTR stock, int slot, uint32_t tag) {
  return ReadPastDay(day, stock, slot, tag);
}

// Sets -1 only where data can still come and 0 elsewhere, or Settled would wait for slots that
// nobody fills. With one overlay laid, slot 0 gets -1 and the slots after it get 0.
void TRendForm::MarkPastDay(_TickData *day) {
  day->history = 1;
  day->SetCount(day->Records() ? -1 : 0);
  const int overlays = OverlayCount();
  for (int s = 0; s < kTrendOverlaySlots; ++s) day->SetOverlayCount(s, s < overlays && day->OverlayRecords(s) ? -1 : 0);
}

void TRendForm::LoadPastDay(_TickData *day) {
  LoadHistoryDay(day, m_requestTag);
  int slot = 0;
  for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
    LoadOverlayHistoryDay(day, o->stock, slot, m_requestTag);
}

// Clears the history mark before today's rows are loaded, and loads them only if a trend agent is
// held. Repainting is left to the caller.
void TRendForm::ReturnToLiveDay(_TickData *day, PackedDateTime date) {
  day->date = date;
  day->history = 0;
  if (TrendAgent >= 0) LoadTodayIntoTrend();
}

// ---- History recall ------------------------------------------------------------------------

void TRendForm::HistoryRecall(TObject *sender) {
  auto *component = dynamic_cast<TComponent *>(sender);
  if (component) RecallDays(int(component->Tag));
}

void TRendForm::RecallDays(int tag) {
  // Recall works on the plain minute page only; a set page flag or a negative tag ends it here.
  if (m_attr.flags != 0 || tag < 0) return;
  if (tag == 10) {
    PackedDateTime date = 0;
    if (!RendDatePicker()) return;
    // The frame is told about the dialog for just as long as the picker runs, and is released on
    // both outcomes before the view changes.
    MainFrameHost()->SetDialogOpen(true);
    const bool ok = RendDatePicker()(&date);
    MainFrameHost()->SetDialogOpen(false);
    if (ok) ShowTrendOfDate(date & kPackedDateMask);
    return;
  }
  if (tag > 9) return;
  // Tags 0 to 9 stand for 1 to 10 days, so tag 4 asks for five.
  const int wanted = tag + 1;
  const int shown = Trend.DayCount();
  // One day wanted with one day shown still has work to do if that day is a past one: it goes back
  // to the live date.
  if (wanted == 1 && shown == 1) {
    const PackedDateTime last = TrendTradingDate(m_attr.stock);
    _TickData *day = Trend.Day(0);
    if ((day->date & kPackedDateMask) == last) return;
    ReturnToLiveDay(day, last);
    RefreshView(false);
    return;
  }
  if (shown == 0 || shown == wanted) return;
  // Days leave at the old end, so the newest stay: from five days to three, two are dropped.
  if (wanted < shown) {
    for (int i = 0; i < shown - wanted; ++i) Trend.DropOldestDay();
  } else {
    _TickData *newer = Trend.Day(0);
    // A single chosen past day is turned back into the live one first, so that the added days lead
    // up to today.
    if (shown == 1 && newer->history) ReturnToLiveDay(newer, TrendTradingDate(m_attr.stock));
    const _TickData *newest = Trend.Day(shown - 1);
    int added = 0;
    while (added < wanted - shown && Trend.AddHistoryDay(nullptr, 0, m_attr)) ++added;
    // The count of days really added drives the loop, as adding may stop early. Going from one day
    // to four adds three, and indexes 2, 1 and 0 are dated in that order.
    PackedDateTime date = newer->date;
    for (int i = added - 1; i >= 0; --i) {
      _TickData *day = Trend.Day(i);
      date = PreviousTradingDay(m_attr.stock, date);
      day->date = date;
      day->mainStock = m_attr.stock;
      day->hasOverlays = newest->hasOverlays;
      day->overlaySlots = newest->overlaySlots;
      std::copy(std::begin(newest->overlayStocks), std::end(newest->overlayStocks), day->overlayStocks);
      MarkPastDay(day);
      // A day that may not be read yet keeps its -1 marks, by which LoadArrivedDay finds it later.
      if (BuffersReady(day) && (!newer->history || Settled(newer))) LoadPastDay(day);
      newer = day;
    }
  }
  RefreshView(false);
}

void TRendForm::ShowTrendOfDate(uint32_t date) {
  const PackedDateTime last = TrendTradingDate(m_attr.stock);
  PackedDateTime d = date & kPackedDateMask;
  // Unlike PreviousTradingDay, this tests the date itself first, so a chosen trading day stays as
  // it is.
  for (int guard = 0; guard < 366 && ClosedOn(m_attr.stock, d); ++guard) PackedPreviousDayInPlace(&d);
  d &= kPackedDateMask;
  // A date after the last trading date is pulled back to it and so ends up as the live day.
  if (last < d) d = last;
  // With no day in the model an empty one is set up first, to have something that can carry the
  // chosen date.
  if (Trend.DayCount() == 0) {
    Trend.SetToday(nullptr, 0, m_attr);
    if (Trend.DayCount() == 0) return;  // the model has told of the lack of memory
    if (OverlaysShown()) {
      int slot = 0;
      for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
        Trend.SetTodayOverlay(nullptr, 0, o->stock, slot);
    }
  } else if (Trend.DayCount() > 1) {
    Trend.KeepLastDay();
  }
  _TickData *day = Trend.Day(0);
  if ((day->date & kPackedDateMask) == d) return;
  day->date = d;
  day->history = d != last;
  if (d == last) {
    ReturnToLiveDay(day, d);
  } else {
    // The count is zeroed before the read, so a day without a buffer does not keep the count of
    // the former date.
    day->SetCount(0);
    if (day->Records()) LoadHistoryDay(day, m_requestTag);
    int slot = 0;
    for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot) {
      day->SetOverlayCount(slot, 0);
      if (day->OverlayRecords(slot)) LoadOverlayHistoryDay(day, o->stock, slot, m_requestTag);
    }
  }
  RefreshView(false);
}

// ---- The loading chain ---------------------------------------------------------------------

void TRendForm::ReloadHistoryDays() {
  // Rereads past days only and does not repaint; that is up to the caller.
  const int days = Trend.DayCount();
  if (days == 1) {
    _TickData *day = Trend.Day(0);
    if (!day->history) return;
    day->SetCount(0);
    for (int s = 0; s < kTrendOverlaySlots; ++s) day->SetOverlayCount(s, 0);
    if (BuffersReady(day)) LoadPastDay(day);
    return;
  }
  _TickData *newer = nullptr;
  // Starts below the newest day, which is left alone. The first past day met has no newer one to
  // wait for and is read straight away.
  for (int i = days - 2; i >= 0; --i) {
    _TickData *day = Trend.Day(i);
    if (!day->history) continue;
    MarkPastDay(day);
    if (BuffersReady(day) && (!newer || Settled(newer))) LoadPastDay(day);
    newer = day;
  }
}

void TRendForm::LoadArrivedDay(uint32_t date) {
  date &= kPackedDateMask;
  int found = -1;
  for (int i = 0; i < Trend.DayCount() && found < 0; ++i)
    if ((Trend.Day(i)->date & kPackedDateMask) == date) found = i;
  // The answer may be for a date that is no longer on the chart; then nothing changes.
  if (found < 0) return;
  _TickData *day = Trend.Day(found);
  day->SetCount(0);
  // A read that still fails here is settled as zero rows, or the days before it would go on
  // waiting for this date.
  if (day->Records() && LoadHistoryDay(day, 0) < 0) day->SetCount(0);
  int slot = 0;
  for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot) {
    day->SetOverlayCount(slot, 0);
    if (day->OverlayRecords(slot) && LoadOverlayHistoryDay(day, o->stock, slot, 0) < 0)
      day->SetOverlayCount(slot, 0);
  }
  // The older days waited for this one: load them until the next day that
  // has to be asked for.
  bool stop = false;
  for (int i = found - 1; i >= 0 && !stop; --i) {
    _TickData *older = Trend.Day(i);
    // Only a main count still at -1 is read. If it stays at -1, the walk ends before this day's
    // overlays are tried.
    if (older->RawCount() == -1 && older->Records() && LoadHistoryDay(older, m_requestTag) == -1) break;
    slot = 0;
    // A failed overlay ends the walk too, but only after the other overlays of the same day have
    // had their turn.
    for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
      if (older->RawOverlayCount(slot) == -1 && older->OverlayRecords(slot) &&
          LoadOverlayHistoryDay(older, o->stock, slot, m_requestTag) == -1)
        stop = true;
  }
  RefreshView(false);
}

void TRendForm::LoadHistoryOverlays() {
  const int days = Trend.DayCount();
  if (days < 2 || !Overlays) return;
  const _TickData *newest = Trend.Day(days - 1);
  for (int i = days - 2; i >= 0; --i) {
    _TickData *day = Trend.Day(i);
    const _TickData *next = Trend.Day(i + 1);
    day->hasOverlays = newest->hasOverlays;
    day->overlaySlots = newest->overlaySlots;
    std::copy(std::begin(newest->overlayStocks), std::end(newest->overlayStocks), day->overlayStocks);
    day->mainStock = m_attr.stock;
    const int overlays = OverlayCount();
    // Marks the overlay slots as MarkPastDay does but leaves the main count alone, since those
    // rows are already loaded.
    for (int s = 0; s < kTrendOverlaySlots; ++s)
      day->SetOverlayCount(s, s < overlays && day->OverlayRecords(s) ? -1 : 0);
    // Goes on rather than ending the loop, so that older days also get the new overlay list and
    // their waiting marks.
    if (!Settled(next) || !BuffersReady(day)) continue;
    int slot = 0;
    for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
      LoadOverlayHistoryDay(day, o->stock, slot, m_requestTag);
  }
}

// ---- Overlays ------------------------------------------------------------------------------

int TRendForm::OverlayCount() const {
  int n = 0;
  for (const COverlappedStock *o = Overlays; o; o = o->next) ++n;
  return n;
}

void TRendForm::AddOverlay(STKPTR stock, bool redraw) {
  const STKINFO *info = GetStockInfo(stock);
  // Refuses an unknown instrument, the one already on the chart, and more overlays than there are
  // slots.
  if (!info || SameStock(stock, m_attr.stock) || OverlayCount() >= kTrendOverlaySlots) return;
  for (const COverlappedStock *o = Overlays; o; o = o->next)
    if (SameStock(o->stock, stock)) return;
  auto *node = new COverlappedStock;
  const STKINFOEX *ex = MarketOf(stock) && MarketOf(stock)->m_stocksEx ? GetStockInfoEx(stock) : nullptr;
  if (ex && ex->code[0])
    std::memcpy(node->code, ex->code, strnlen(ex->code, sizeof ex->code));
  else
    std::memcpy(node->code, info->code, strnlen(info->code, std::min(sizeof info->code, sizeof node->code)));
  // The cast matters because toupper is undefined for negative char values, which bytes of Chinese
  // text can be.
  for (char &c : node->code) c = char(std::toupper(static_cast<unsigned char>(c)));
  node->info = info;
  node->stock = stock;
  node->agent2 = -1;
  node->agent = AcquireDataAgent(stock, kAgentMinuteTrend, 0, HandleAllocated() ? Handle() : nullptr);
  // Appends at the tail: a node put in front would shift the slot numbers of the overlays already
  // loaded.
  COverlappedStock **link = &Overlays;
  while (*link) link = &(*link)->next;
  *link = node;
  HasOverlays = true;
  _TickData *only = Trend.DayCount() == 1 ? Trend.Day(0) : nullptr;
  if (only && only->history && OverlaysShown()) {
    // The date is kept aside and written back after the day's own LoadHistoryDay call, so that
    // LoadPastDay reads the date on show.
    const PackedDateTime date = only->date;
    const int slots = OverlayCount();
    only->hasOverlays = 1;
    only->overlaySlots = slots;
    int slot = 0;
    for (COverlappedStock *o = Overlays; o && slot < kTrendOverlaySlots; o = o->next, ++slot)
      only->overlayStocks[slot] = o->stock;
    only->mainStock = m_attr.stock;
    only->LoadHistoryDay(nullptr, 0, m_attr);
    only->date = date;
    only->SetCount(0);
    for (int s = 0; s < kTrendOverlaySlots; ++s) only->SetOverlayCount(s, 0);
    LoadPastDay(only);
    RefreshView(false);
    return;
  }
  // Without redraw the caller has to subscribe and repaint. The past-day branch above repaints
  // regardless of this argument.
  if (redraw) {
    SubscribeAgents(0);
    RefreshView(true);
    if (HWND main = MainFrameHost()->MainWindow()) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
  }
}

void TRendForm::N13Click(TObject *) {
  if (OpenStockPicker) return;
  TSelStockDlg dialog(this, m_attr.stock.market, 3);
  if (dialog.Pick()) AddOverlay(dialog.chosen, true);
}

void TRendForm::N15Click(TObject *) {
  // The overlays go first, so that the subscription made next is built without them.
  DestroyOverlays();
  SubscribeAgents(0);
  RefreshView(true);
  if (HWND main = MainFrameHost()->MainWindow()) PostMessageA(main, WM_MF_REFRESH_SUBSCRIPTION, 0, 0);
}
