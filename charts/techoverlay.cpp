// The K-line view's overlays and spread analysis: instruments drawn over the
// main chart with a copy of its formula, or one partner instrument whose
// difference or ratio to the shown one replaces the main formula.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "charts/techform.h"
#include "core/chartgfx.h"
#include "formula/kvindex.h"
#include "formula/kvindexlib.h"
#include "market/barseries.h"
#include "market/dataagent.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "views/selstockdlg.h"
#include "views/viewhost.h"

namespace {

// Identity of a node: its instrument, code text and data agent.
void FillNode(COverlappedStock *node, STKPTR stock, HWND window, uint8_t kind, uint32_t count) {
  // Fills the node's identity and acquires its data agent. An agent the node already holds is
  // overwritten here, so callers that reuse a node release the old one first.
  node->info = GetStockInfo(stock);
  std::memset(node->code, 0, sizeof node->code);
  if (node->info) {
    const STKINFOEX *ex = GetStockInfoEx(stock);
    // The extended code is preferred when it exists and isn't empty. The limit follows the chosen
    // field, because a code that fills its field has no terminating zero to stop the copy.
    const char *text = ex && ex->code[0] ? ex->code : node->info->code;
    const size_t limit = ex && ex->code[0] ? sizeof ex->code : sizeof node->info->code;
    for (size_t k = 0; k < sizeof node->code && k < limit && text[k]; ++k)
      node->code[k] = char(std::toupper(static_cast<unsigned char>(text[k])));
  }
  // Both are set even when the instrument has no info; the code then stays blank.
  node->stock = stock;
  node->agent = AcquireDataAgent(stock, kind, count, window);
}

// Item codes are 0 open, 1 high, 2 low; whatever else arrives gives the close. The picker's choice
// in N20Click uses the same numbers, with 3 for the close.
double PriceItem(const KLINEBAR &bar, int32_t item) {
  switch (item) {
    case 0: return bar.open;
    case 1: return bar.high;
    case 2: return bar.low;
    default: return bar.close;
  }
}

}  // namespace

// ---- Keeping the first visible date ---------------------------------------------------------------

uint32_t TTechForm::FirstVisibleTime() const {
  // Gives 0 when there is no time axis. The clamp keeps the index inside barTimes should the first
  // visible bar lie past the last time.
  if (timeCount == 0 || !barTimes) return 0;
  return barTimes[std::min(FirstVisibleBar(), timeCount - 1)];
}

// Pins the chart to a date after the axis was rebuilt. With firstBar at -1, FirstVisibleBar()
// gives the unpinned position, and the date is pinned only if it lies left of that: with an
// unpinned start of 180, a date at index 150 sets firstBar to 150, while one at 190 or one not
// found leaves -1.
void TTechForm::KeepFirstVisibleTime(uint32_t t) {
  const int index = barTimes ? FindUIntSorted(barTimes, int(timeCount), t) : -1;
  firstBar = -1;
  if (index >= 0 && uint32_t(index) < FirstVisibleBar()) firstBar = index;
}

// ---- Adding ------------------------------------------------------------------------------------

void TTechForm::AddOverlay(STKPTR stock, bool relative, bool apply) {
  // With apply false the node is linked and set up, but nothing is loaded, calculated or
  // repainted; RestoreOverlays works this way.
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  HWND window = Handle();
  COverlappedStock *node = nullptr;
  if (SpreadAnalysis()) {
    // The partner is reused for the new instrument; window 0 gets its
    // library formula back.
    node = overlays;
    // Unhooked so that the list counts as empty below and the node is linked again as its head.
    overlays = nullptr;
    node->ownScale = 1;
    node->low = node->high = 0;
    // Has to come before FillNode, which overwrites the agent index that is released here.
    COverlappedStock::ReleaseAgents(node, window);
    if (CKvIndex *main = windows[0]) {
      // The formulas chained behind the main one are unhooked while it is overwritten, then hooked
      // back whether or not the copy succeeds. The line colours are assigned after that, when the
      // chain is whole again.
      CKvIndex *chain = main->next;
      main->next = nullptr;
      if (!windowNames[0][0]) std::strcpy(windowNames[0], "K");
      if (KvIndexManager().CopyIndex(windowNames[0], main)) {
        main->LoadParamValues(m_attr.period);
        if (apply) CalcFormula(main, false, false);
      }
      main->next = chain;
      main->AssignChainLineColours(3);
    }
  } else {
    // An instrument that is already overlaid is left as it is, and the requested scale mode is
    // then ignored too.
    for (COverlappedStock *n = overlays; n; n = n->next)
      if (n->stock.market == stock.market && n->stock.stock == stock.stock) return;
    node = new COverlappedStock();
  }
  node->indicator = new CKvIndex();
  FillNode(node, stock, window, kind, count);
  node->ownScale = relative ? 1 : 0;
  // The node gets its own copy of the library formula named for window 0, so its results are
  // separate from the main chart's. Reference lines are dropped from the copy.
  KvIndexManager().CopyIndex(windowNames[0], node->indicator);
  node->indicator->LoadParamValues(m_attr.period);
  node->indicator->refLineCount = 0;
  // An overlay uses the main chart's current parameter values.
  if (CKvIndex *main = windows[0])
    for (uint32_t k = 0; k < main->paramCount && k < node->indicator->paramCount; ++k)
      if (const CKvIndexParam *p = main->GetParam(k)) node->indicator->SetParam(k, *p);
  if (!overlays) {
    overlays = node;
  } else {
    COverlappedStock *tail = overlays;
    while (tail->next) tail = tail->next;
    tail->next = node;
  }
  // The scale mode belongs to the overlays as a group: adding one instrument switches the others
  // to the same mode. Painting and the scale menu rely on this by reading the head alone.
  for (COverlappedStock *n = overlays; n; n = n->next) n->ownScale = relative ? 1 : 0;
  if (apply) {
    // The date has to be read before LoadSeries, since the new instrument can add times to the
    // axis and shift the bar indexes.
    const uint32_t t = FirstVisibleTime();
    LoadSeries(false, true, 0);
    KeepFirstVisibleTime(t);
  }
  // Formulas are calculated again after the load because the series and axis under them may have
  // changed. Selections are cleared in either case.
  for (uint32_t i = 0; i < windowCount; ++i) {
    if (apply) CalcFormula(windows[i], true, false);
    for (CKvIndex *f = windows[i]; f; f = f->next) f->selected = 0;
  }
  for (COverlappedStock *n = overlays; n; n = n->next) {
    if (n->indicator) n->indicator->selected = 0;
    if (apply) CalcOverlay(n, true, false);
  }
  AssignOverlayColours();
  if (!apply) return;
  Repaint();
  PostToFrame(WM_MF_REFRESH_SUBSCRIPTION);
}

// ---- Spread analysis ---------------------------------------------------------------------------

void TTechForm::SetSpreadAnalysis(STKPTR stock, int32_t item, uint8_t mode, bool apply) {
  // Without a main formula there is nothing to replace, so the overlays stay untouched.
  CKvIndex *main = windows[0];
  if (!main) return;
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  HWND window = Handle();
  COverlappedStock *head = overlays;
  // Spread analysis keeps exactly one node. Agents are released while the list is still complete,
  // then the nodes behind the head go. The partner has no formula of its own, so its indicator
  // stays null.
  if (head) {
    COverlappedStock::ReleaseAgents(head, window);
    delete head->next;
    head->next = nullptr;
    delete head->indicator;
    head->indicator = nullptr;
  } else {
    head = overlays = new COverlappedStock();
  }
  FillNode(head, stock, window, kind, count);
  head->spreadItem = item;
  // In spread analysis ownScale holds the mode instead of a scale choice: 0 ratio, 1 difference, 2
  // both.
  head->ownScale = mode;
  if (apply) {
    const uint32_t t = FirstVisibleTime();
    LoadSeries(false, true, 0);
    KeepFirstVisibleTime(t);
  }
  for (uint32_t i = 0; i < windowCount; ++i)
    for (CKvIndex *f = windows[i]; f; f = f->next) f->selected = 0;
  // Unhooked so that clearing and compiling the main formula leaves the chained ones alone.
  CKvIndex *chain = main->next;
  main->next = nullptr;
  main->Clear();
  std::strcpy(main->name, "套利分析");
  main->flags = (main->flags & ~uint32_t(kIndexKindMask)) | 8u | 2u;
  // The compiled text is a placeholder that provides the outputs, one or, in mode 2, two;
  // ComputeSpread overwrites their zeros. The flags are set again afterwards, so they hold
  // whatever compiling does to them.
  main->Compile(mode == 2 ? "0;0;" : "0;", true);
  main->flags = (main->flags & ~uint32_t(kIndexKindMask)) | 8u | 2u;
  main->next = chain;
  main->AssignChainLineColours(3);
  if (apply) ComputeSpread();
  V1->Checked = true;
  P1->Checked = L1->Checked = false;
  MainFrameHost()->CheckScaleItem(0);
  if (!apply) return;
  // Starts at 1 because ComputeSpread has already filled window 0.
  for (uint32_t i = 1; i < windowCount; ++i) CalcFormula(windows[i], true, false);
  Repaint();
  PostToFrame(WM_MF_REFRESH_SUBSCRIPTION);
}

// Runs the placeholder formula over the partner's bars, then replaces its output with one value
// per partner bar. Index i therefore refers to the partner's series, not to the time axis or the
// shown instrument's bars.
void TTechForm::ComputeSpread() {
  CKvIndex *main = windows[0];
  if (!main || !SpreadAnalysis()) return;
  const COverlappedStock *partner = overlays;
  const KLINEBAR *series = nullptr;
  uint32_t n = 0;
  // Without an agent or bars the series is null and n is 0, so the loops below don't run.
  if (const CDataAgent *a = partner->agent >= 0 ? DataAgentAt(partner->agent) : nullptr; a && a->Bars()) {
    series = a->Bars();
    n = uint32_t(std::max(a->itemCount, 0));
  }
  uint8_t kind = 7;
  uint32_t count = 1;
  PeriodToAgentKind(m_attr.period, PeriodCount(), &kind, &count);
  main->Calculate(Handle(), ownerCode, kind, count, partner->info, series, n, true, false);
  CKvIndexVariable *out1 = main->GetVariable(0);
  const uint8_t mode = partner->ownScale;
  CKvIndexVariable *out2 = mode == 2 ? main->GetVariable(1) : nullptr;
  if (!out1 || (mode == 2 && !out2)) return;
  if (mode == 2) std::fill(std::begin(spreadScale), std::end(spreadScale), 0.0);
  // Stored prices are scaled per instrument, so each is divided by its own divisor before the two
  // are compared: 12345 with a divisor of 100 is 123.45. Missing info counts as 1.
  const double ownDivisor = stockInfo ? double(stockInfo->PriceDivisor()) : 1.0;
  const double partnerDivisor = partner->info ? double(partner->info->PriceDivisor()) : 1.0;
  // Neither the calculated values nor the partner's bars may be overrun.
  const uint32_t calculated = std::min(main->calcCount, n);
  for (uint32_t i = 0; i < calculated; ++i) {
    // The shown instrument's bar of the partner bar's time, looked up in
    // its own bars: the time axis may hold times it lacks.
    const int j = FindBarByTime(bars, int(barCount), series[i].time);
    // These values stand when the shown instrument has no bar at that time: the ratio becomes 1
    // and the difference 0.
    double a = 1.0, b = 1.0;
    if (j >= 0) {
      a = PriceItem(bars[j], partner->spreadItem) / (ownDivisor ? ownDivisor : 1.0);
      b = PriceItem(series[i], partner->spreadItem) / (partnerDivisor ? partnerDivisor : 1.0);
    }
    // A partner price of zero gives a ratio of 0 instead of a division by zero.
    const double ratio = b == 0 ? 0.0 : a / b;
    if (mode == 0) {
      out1->SetValue(i, ratio);
    } else if (mode == 1) {
      out1->SetValue(i, a - b);
    } else {
      const double d = a - b;
      out1->SetValue(i, d);
      out2->SetValue(i, ratio);
      // The first bar seeds the extremes; starting from the zeros filled in above would pull 0
      // into both ranges.
      if (i == 0) {
        spreadScale[0] = spreadScale[1] = d;
        spreadScale[2] = spreadScale[3] = ratio;
      } else {
        spreadScale[0] = std::min(spreadScale[0], d);
        spreadScale[1] = std::max(spreadScale[1], d);
        spreadScale[2] = std::min(spreadScale[2], ratio);
        spreadScale[3] = std::max(spreadScale[3], ratio);
      }
    }
  }
  if (mode != 2) return;
  // Flat ranges are widened to at least 0.0001, which keeps the division below away from zero.
  if (spreadScale[0] + 0.0001 > spreadScale[1]) spreadScale[1] = spreadScale[0] + 0.0001;
  if (spreadScale[2] + 0.0001 > spreadScale[3]) spreadScale[3] = spreadScale[2] + 0.0001;
  // Maps the ratio linearly onto the difference's range so that both lines share one scale. With
  // ratios from 0.9 to 1.1 and differences from -2 to 2, a ratio of 1.0 becomes 0.1 / 0.2 * 4 - 2
  // = 0. spreadScale keeps the unmapped extremes.
  for (uint32_t i = 0; i < calculated; ++i)
    out2->SetValue(i, (out2->GetValue(i) - spreadScale[2]) / (spreadScale[3] - spreadScale[2]) *
                              (spreadScale[1] - spreadScale[0]) +
                          spreadScale[0]);
}

// ---- Removing ----------------------------------------------------------------------------------

void TTechForm::RemoveSpreadAnalysis() {
  // Agents are released before the node that holds their index is deleted.
  if (overlays) {
    COverlappedStock::ReleaseAgents(overlays, Handle());
    delete overlays;
    overlays = nullptr;
  }
  CKvIndex *main = windows[0];
  if (!main) return;
  CKvIndex *chain = main->next;
  main->next = nullptr;
  if (!windowNames[0][0]) std::strcpy(windowNames[0], "K");
  if (KvIndexManager().CopyIndex(windowNames[0], main)) {
    main->LoadParamValues(m_attr.period);
    main->next = chain;
    main->AssignChainLineColours(3);
    // The axis is rebuilt after the partner is gone and before the calculation, so the restored
    // formula runs on the new axis.
    BuildTimeAxis();
    CalcFormula(main, true, false);
  } else {
    delete chain;
    BuildTimeAxis();
  }
}

// Drops the whole list but leaves window 0's formula as it is, unlike RemoveSpreadAnalysis.
void TTechForm::RemoveOverlays() {
  const uint32_t t = FirstVisibleTime();
  if (overlays) {
    COverlappedStock::ReleaseAgents(overlays, Handle());
    delete overlays;
    overlays = nullptr;
  }
  BuildTimeAxis();
  // Both are column indexes on the old axis and mean nothing on the rebuilt one.
  firstBar = cursorBar = -1;
  KeepFirstVisibleTime(t);
}

// Does nothing for a null node or one that isn't in the list.
void TTechForm::RemoveOverlayNode(COverlappedStock *node) {
  if (!node || !overlays) return;
  const uint32_t t = FirstVisibleTime();
  if (overlays == node) {
    overlays = node->next;
  } else {
    COverlappedStock *before = overlays;
    while (before && before->next != node) before = before->next;
    if (!before) return;
    before->next = node->next;
  }
  // Cut from its successors, so that releasing and deleting affect this node alone.
  node->next = nullptr;
  COverlappedStock::ReleaseAgents(node, Handle());
  delete node;
  LoadSeries(false, true, 2);
  KeepFirstVisibleTime(t);
  cursorBar = -1;
  // The axis may have lost the removed instrument's times, so windows and remaining overlays are
  // calculated again.
  for (uint32_t i = 0; i < windowCount; ++i) {
    CalcFormula(windows[i], true, false);
    for (CKvIndex *f = windows[i]; f; f = f->next) f->selected = 0;
  }
  for (COverlappedStock *n = overlays; n; n = n->next) {
    CalcOverlay(n, true, false);
    if (n->indicator) n->indicator->selected = 0;
  }
  if (windows[0]) windows[0]->AssignChainLineColours(3);
  AssignOverlayColours();
  PostToFrame(WM_MF_REFRESH_SUBSCRIPTION);
}

// ---- Menu commands -----------------------------------------------------------------------------

namespace {

// Runs the instrument picker in a mode; the dialog when OK gave an
// instrument, else null.
std::unique_ptr<TSelStockDlg> PickStock(TTechForm *owner, int mode) {
  // While a picker is open, no second one is started and the caller sees the same result as a
  // cancel.
  if (OpenStockPicker) return nullptr;
  auto dialog = std::make_unique<TSelStockDlg>(owner, owner->m_attr.stock.market, mode);
  if (!dialog->Pick()) return nullptr;
  return dialog;
}

}  // namespace

void TTechForm::N29Click(TObject *) {
  if (auto dialog = PickStock(this, 1)) AddOverlay(dialog->chosen, dialog->RadioButton2->Checked(), true);
}

void TTechForm::N20Click(TObject *) {
  auto dialog = PickStock(this, 2);
  if (!dialog) return;
  // The numbers are the modes ComputeSpread reads: 0 ratio, 1 difference, 2 both.
  const uint8_t mode = dialog->RadioButton3->Checked() ? 1 : dialog->XPRadioButton1->Checked() ? 2 : 0;
  const int32_t item = dialog->RadioButton7->Checked()   ? 3
                       : dialog->RadioButton8->Checked() ? 0
                       : dialog->RadioButton9->Checked() ? 1
                                                         : 2;
  SetSpreadAnalysis(dialog->chosen, item, mode, true);
}

// A Tag of 1 asks for the shared scale, other tags for a scale per overlay. A repaint is enough,
// because PaintWindows works out the ranges again from values already calculated.
void TTechForm::R1Click(TObject *sender) {
  const auto *item = static_cast<TMenuItem *>(sender);
  const uint8_t wanted = item && item->Tag == 1 ? 0 : 1;
  if (!overlays || overlays->ownScale == wanted) return;
  for (COverlappedStock *n = overlays; n; n = n->next) n->ownScale = wanted;
  Repaint();
}

// ---- The view data ------------------------------------------------------------------------------

void TTechForm::RestoreOverlays(const MVCDATA_12 &data) {
  // Market 255 marks an unused slot, so an unused first slot means there is nothing to restore.
  if (data.overlays[0].market == 255) return;
  auto known = [](STKPTR s) { return s.market != 255 && GetStockInfo(STKPTR(s.market, 0, s.stock)) != nullptr; };
  // A stored spread uses the first slot, with the mode in firstOverlayByte and the price item in
  // firstOverlaySetting. If its partner is unknown, control falls to the loop below, which skips
  // that slot.
  if (data.firstOverlayOwnFormula && known(data.overlays[0])) {
    const STKPTR s = data.overlays[0];
    SetSpreadAnalysis(STKPTR(s.market, 0, s.stock), int32_t(data.firstOverlaySetting), data.firstOverlayByte, false);
    return;
  }
  // The first unused slot ends the list, while an unknown instrument is merely passed over.
  for (int k = 0; k < kMaxOverlays && data.overlays[k].market != 255; ++k)
    if (known(data.overlays[k]))
      AddOverlay(STKPTR(data.overlays[k].market, 0, data.overlays[k].stock), data.firstOverlayByte != 0, false);
}

// Clearing the slots first leaves 255 behind the last stored overlay, which is where
// RestoreOverlays stops. Overlays beyond kMaxOverlays are not stored.
void TTechForm::StoreOverlays(MVCDATA_12 *data) const {
  for (STKPTR &s : data->overlays) s = STKPTR(255, 0, 0);
  int k = 0;
  for (const COverlappedStock *n = overlays; n && k < kMaxOverlays; n = n->next) data->overlays[k++] = n->stock;
  data->firstOverlayOwnFormula = SpreadAnalysis() ? 1 : 0;
  // This byte is a spread mode or a scale choice, depending on firstOverlayOwnFormula.
  data->firstOverlayByte = overlays ? overlays->ownScale : 0;
  data->firstOverlaySetting = SpreadAnalysis() ? uint32_t(overlays->spreadItem) : 0;
}
