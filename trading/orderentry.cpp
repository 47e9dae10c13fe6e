/*
 * Keeps the order-entry fields of the ordinary, keyboard and quick panels filled and in step with
 * the chosen contract, the options and the account. SetOrderContract and OrderLayoutChanged put
 * the contract into panel_.PanelContract first and then derive volume, price and hedge choices
 * from it, ending with a copy into the bar that mirrors layouts 0 and 1. The volume query behind
 * the panels goes through QueryVolume, which spaces out the queries a user sends. Account changes
 * just set accountMoved; FollowAccount later turns that mark into one query, once the trading page
 * is open and unlocked.
 */
#include "trading/orderentry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/emem.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/manualorder.h"
#include "trading/orderentryshared.h"
#include "trading/ordergate.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/pttlink.h"
#include "trading/tradedesk.h"

namespace {

// Both letters must have the same case: "IF" and "if" match, "If" does not.
bool EntryArbitrageCode(const char *code) {
  return strncmp(code, "IF", 2) == 0 || strncmp(code, "if", 2) == 0 || strncmp(code, "TF", 2) == 0 ||
         strncmp(code, "tf", 2) == 0;
}

}  // namespace

// Drops the third character of a six-character code, so "SR2405" gives "SR405". With another kind
// or length out stays all zeros, which reads as an empty string.
void LinkSecondCode(const char *code, int kind, char out[8]) {
  memset(out, 0, 8);
  if (kind != 2 || strnlen(code, 8) != 6) return;
  out[0] = code[0];
  out[1] = code[1];
  out[2] = code[3];
  out[3] = code[4];
  out[4] = code[5];
}

TOrderEntry::TOrderEntry(TTradingDesk &desk, TOrderPanel &panel, TManualOrder &manual)
    : desk_(desk), data_(desk.Data()), panel_(panel), manual_(manual) {
  // The panel at index 2 gets no spin limits here; the bounds 1 to 32767 belong to the two panels
  // whose volume is clamped by them.
  for (int layout = 0; layout < 2; ++layout) {
    panel_.fields[layout].spinMin = 1;
    panel_.fields[layout].spinMax = 32767;
  }
}

// Folds layout 3, and a value out of range, onto panel 0, so the result can index the panel fields
// directly. Code that must tell 3 from 0 reads options.Layout itself.
int TOrderEntry::PanelLayout() const {
  const int layout = data_.options.Layout;
  return layout == 1 || layout == 2 ? layout : 0;
}

const CContractInfo *TOrderEntry::PanelContractInfo() const {
  return EntryContractOf(data_, panel_.PanelContract);
}

// other is used when kind lies outside 0 to 4 and must not be null then, since it becomes a
// std::string.
std::string TOrderEntry::WordText(int kind, const char *other) const {
  return kind >= 0 && kind < 5 ? kPriceWords[kind] : other;
}

void TOrderEntry::Status(const std::string &text, COLORREF colour) {
  panel_.hint = text;
  panel_.hintColour = colour;
  panel_.hintShown = true;
}

void TOrderEntry::ExpressWarning() {
  if (data_.options.ExpressOrder) Status(kEntryExpressText, kEntryRed);
}

// Without a contract the volume is 1. With limited set, a stored default of 0 becomes 1 and 40000
// becomes 32767; otherwise the stored value passes unchanged.
int TOrderEntry::DefaultVolume(const CContractInfo *contract, bool limited) const {
  const int volume = contract ? contract->DefaultOpenVolume : 1;
  return limited ? std::clamp(volume, 1, 32767) : volume;
}

// Text and spin position are set together, so the next spin step starts from the number shown.
void TOrderEntry::SetVolume(TOrderFields &f, int volume) {
  f.volume = std::to_string(volume);
  f.spinPosition = volume;
}

bool TOrderEntry::PageIsRefocusable() const {
  return desk_.pageState >= 12 && desk_.pageState <= 15 && !desk_.collapsed;
}

// ---- set-up ----

void TOrderEntry::ApplyGrapPriceMode(int mode) {
  // The mode is stored even when it is neither 0 nor 1; the offset list then keeps its former
  // rows.
  grapPriceMode = mode;
  if (mode == 0) {
    ordinary.offsetItems = {"1.开仓", "2.平今", "3.平仓"};
    ordinary.offsetRows = 3;
  } else if (mode == 1) {
    ordinary.offsetItems = {"1.开仓", "2.平今", "3.平仓", "4.买开", "5.卖开"};
    ordinary.offsetRows = 5;
  }
}

void TOrderEntry::LoadGrapPriceMode() {
  // A missing file or key gives mode 0, the three-row list. The path is relative.
  ApplyGrapPriceMode(int(GetPrivateProfileIntA("Option", "GrapPriceMode", 0, "..\\cfg\\Trading.ini")));
}

// ---- shared ----

void TOrderEntry::ApplyHedgeChoices(const char *code) {
  // A null code counts as a code without the third choice. The size test keeps repeated calls from
  // adding the entry twice.
  if (code && EntryArbitrageCode(code)) {
    if (hedgeItems.size() < 3) hedgeItems.push_back("套利");
  } else if (hedgeItems.size() > 2) {
    // The third entry is about to go, so the selection and the flag fall back to the first one
    // together; otherwise the index could point past the list. A list that already has two entries
    // keeps the user's choice.
    hedgeIndex = 0;
    hedgeItems.resize(2);
    data_.options.HedgeFlag = '1';
  }
}

void TOrderEntry::HedgeChange(int item) {
  if (item < 0 || item >= int(hedgeItems.size())) return;
  hedgeIndex = item;
  // List position and flag do not run in the same order: position 1 gives '3' and position 2 gives
  // '2'.
  data_.options.HedgeFlag = item == 0 ? '1' : item == 1 ? '3' : '2';
}

void TOrderEntry::StepPrice(int delta, bool focusField) {
  const int layout = PanelLayout();
  // When the step is not taken, neither the focus nor the change handlers are touched.
  if (!panel_.SpinActivePrice(delta)) return;
  if (focusField && layout != 2 && hooks.focus) hooks.focus(layout == 0 ? "XPEdit1002" : "XPEdit2");
  if (layout == 0) XPEdit1002Change();
  if (layout == 1) XPEdit2Change();
}

void TOrderEntry::PriceFieldTyped(int layout) {
  const int panel = layout == 1 || layout == 2 ? layout : 0;
  typedPrice_[panel].typing = true;
  // The copy of the text lets PriceBeingTyped notice when something other than typing has since
  // changed the field.
  typedPrice_[panel].text = Fields(panel).price;
}

void TOrderEntry::PriceFieldLeft(int layout) {
  TTypedPrice &t = typedPrice_[layout == 1 || layout == 2 ? layout : 0];
  t.typing = false;
  t.text.clear();
}

bool TOrderEntry::PriceBeingTyped(int layout) const {
  const int panel = layout == 1 || layout == 2 ? layout : 0;
  // Text the program put in since (a contract's change, a word, an order's
  // reset) is no longer what was typed.
  return typedPrice_[panel].typing && panel_.fields[panel].price == typedPrice_[panel].text;
}

void TOrderEntry::MirrorPanelToQuickDeal(bool contract, bool volume, bool price) {
  // Layouts 2 and 3 are not mirrored, although layout 3 shares the ordinary panel's fields. Past
  // this test the option serves directly as the field index.
  if (data_.options.Layout > 1) return;
  const TOrderFields &f = Fields(data_.options.Layout);
  if (contract) EntryAssignBounded(bar.contract, f.contract, kContractTextMax);
  if (volume) {
    EntryAssignBounded(bar.volume, f.volume, kVolumeTextMax);
    // atoi gives 0 for an empty or non-numeric text, so the stepper stands at 1 while the text
    // itself stays as entered.
    bar.stepper = std::clamp(atoi(bar.volume.c_str()), 1, 32767);
  }
  if (price) EntryMirrorPrice(bar, f);
}

void TOrderEntry::MirrorQuickDealToPanel(bool contract, bool volume, bool price) {
  if (data_.options.Layout > 1) return;
  TOrderFields &f = Fields(data_.options.Layout);
  if (contract) EntryAssignBounded(f.contract, bar.contract, kContractTextMax);
  if (volume) {
    EntryAssignBounded(f.volume, bar.volume, kVolumeTextMax);
    f.spinPosition = std::clamp(atoi(f.volume.c_str()), f.spinMin, f.spinMax);
  }
  if (price) {
    EntryAssignBounded(f.price, bar.price, kPriceTextMax);
    // The price lines are derived from the price text, so they are refreshed after it has been
    // replaced.
    RefreshPriceLines();
  }
}

void TOrderEntry::OrderLayoutChanged(int from, int to) {
  // Layout 3 fills the ordinary panel.
  const auto panelOf = [](int layout) { return layout == 1 || layout == 2 ? layout : 0; };
  from = panelOf(from), to = panelOf(to);
  // Going between layouts 0 and 3 ends here, as both use panel 0: contract, volume and price stay
  // as they are.
  if (from == to) return;
  TOrderFields &now = Fields(to);
  now.contract = EntryBounded(Fields(from).contract, kContractTextMax);
  const CContractInfo *c = data_.FindContract(now.contract.c_str());
  // A text that names no known contract is still carried over, but the panel contract becomes
  // empty, and the price update below then clears the price lines.
  panel_.PanelContract = c ? c->Stock : STKPTR();
  ApplyHedgeChoices(c ? now.contract.c_str() : nullptr);
  // The figures shown were another panel's query: the new panel asks its
  // own at once below (the funds follow the answer).
  keyboard.funds.clear(), keyboard.openable.clear();
  quick.funds.clear(), quick.openable.clear();
  switch (to) {
    case 0: XPButton1002Click(false); break;
    case 1:
      keyboard.EnableButtons();
      SetVolume(now, DefaultVolume(c, true));
      now.price.clear();
      now.priceKind = 0;
      keyboard.priceEnabled = true;
      break;
    default:
      // The quick panel takes the contract's default volume unclamped, unlike the keyboard panel
      // above.
      now.volume = std::to_string(c ? c->DefaultOpenVolume : 1);
      now.price.clear();
      break;
  }
  // The price field and its lines from the quote the market table holds
  // (emptied without a contract): nothing of the old contract stays.
  UpdatePriceFields(panel_.PanelContract);
  MirrorPanelToQuickDeal(true, true, true);
  // Setting the mark forces a fresh query for the new panel; without it FollowAccount would return
  // at once. It reads options.Layout, not the argument, so the option must already hold the new
  // layout when this method is called.
  accountMoved = true;
  FollowAccount();
}

void TOrderEntry::OptionsConfirmed() {
  // A DefaultPrice other than 1 counts as 0. The words must be in the fields before
  // UpdatePriceFields runs, and they replace what stood there, typed text included.
  const int kind = data_.options.DefaultPrice == 1 ? 1 : 0;
  panel_.OrdinaryPriceKind = panel_.KeyboardPriceKind = kind;
  Fields(0).price = Fields(1).price = kind == 1 ? "挂单价" : "对手价";
  quick.orderColor = data_.options.OrderColor;
  quick.colour = OrderAreaColour(data_.options.OrderColor);
  // The buttons show the price of the word now in force.
  UpdatePriceFields(panel_.PanelContract);
  MirrorPanelToQuickDeal(true, true, true);
}

// ---- the hand-over ----

bool TOrderEntry::SetOrderContract(STKPTR stock) {
  // The linked program is told of the contract before the trading contracts are looked at, so it
  // follows even when this method then returns false.
  if (!stock.IsNone()) {
    const STKINFO *info = GetStockInfo(stock);
    const STKINFO *combo = info ? CMarketMerger::Instance()->FindComboStock(info) : nullptr;
    const TMarketData *market = combo ? MarketAt(combo->market) : nullptr;
    if (market && market->m_stocksEx) {
      const STKINFOEX *ex = GetStockInfoEx(STKPTR(combo->market, 0, combo->index));
      if (ex) {
        // The code is taken from the combo stock's extended record, while the kind that decides on
        // a second code comes from the original stock.
        char code[8] = {}, second[8];
        memcpy(code, ex->code, sizeof ex->code);
        LinkSecondCode(code, info->kind, second);
        PttLinkSendContract(code, second, 0, 0, 0, 0);
      }
    }
  }
  if (data_.contractCount <= 0 || !data_.contracts) return false;
  if (data_.options.Layout == 3 && hooks.showPositionFilter) hooks.showPositionFilter();
  const CContractInfo *c = EntryContractOf(data_, stock);
  char code[8] = {};
  if (c) memcpy(code, c->InstrumentID, 7);
  ApplyHedgeChoices(c ? code : nullptr);
  // Choosing the contract already in the panel leaves volume, price and funds as they are; just
  // the positions view is refreshed. The hedge choices were applied before this test.
  if (c && !panel_.PanelContract.IsNone() && SameStock(panel_.PanelContract, stock)) {
    if (hooks.showContractPositions) hooks.showContractPositions(stock);
    return true;
  }
  keyboard.funds.clear(), keyboard.openable.clear();
  quick.funds.clear(), quick.openable.clear();
  const int layout = PanelLayout();
  TOrderFields &f = Fields(layout);
  if (c) {
    if (layout == 0) {
      f.contract = code;
      // PanelContract is set before the click handler and the price update, which work on the
      // panel's current contract.
      panel_.PanelContract = c->Stock;
      XPButton1002Click(false);
      if (data_.options.ExpressOrder) Status(kEntryExpressText, kEntryRed);
    } else if (layout == 1) {
      f.contract = code;
      SetVolume(f, DefaultVolume(c, true));
      panel_.PanelContract = c->Stock;
      UpdatePriceFields(c->Stock);
    } else {
      f.contract = code;
      f.volume = std::to_string(c->DefaultOpenVolume);
      quick.direction = quick.offset = 0;
      // Ends the typing state before the price is emptied, so the old contract's typed price is no
      // longer remembered.
      PriceFieldLeft(2);
      f.price.clear();
      panel_.PanelContract = c->Stock;
      UpdatePriceFields(c->Stock);
    }
    ShowClosableVolumes();
    if (hooks.showContractPositions) hooks.showContractPositions(c->Stock);
  } else {
    // A stock without a trading contract empties the panel: no code, volume 1, no panel contract.
    // The method then returns false at its end.
    f.contract.clear();
    SetVolume(f, 1);
    if (layout == 2) {
      quick.direction = quick.offset = 0;
      f.price.clear();
      PriceFieldLeft(2);
    }
    panel_.PanelContract = STKPTR();
    UpdatePriceFields(STKPTR());
  }
  panel_.KeyboardPriceKind = data_.options.DefaultPrice;
  // A price the trader is typing in the keyboard panel stays as typed: the
  // word written over it would take the rest of the typing behind it.
  if (!PriceBeingTyped(1)) panel_.fields[1].price = data_.options.DefaultPrice == 1 ? "挂单价" : "对手价";
  // The keyboard labels after the word it now holds.
  if (layout == 1) UpdatePriceFields(panel_.PanelContract);
  MirrorPanelToQuickDeal(true, true, true);
  return c != nullptr;
}

bool TOrderEntry::SetOrderContractAndPrice(STKPTR stock, double price) {
  if (data_.options.Layout == 0) {
    if (grapPriceMode == 0) {
      XPButton1002Click(false);
    } else if (grapPriceMode == 1) {
      // In mode 1 the click is skipped when one of the two added rows is chosen, or when a row is
      // chosen while a buy or sell button is disabled. The test for a negative row covers no
      // selection with a disabled button.
      const bool plain = ordinary.offsetItem < 3 && ordinary.buyEnabled && ordinary.sellEnabled;
      if (plain || ordinary.offsetItem < 0) XPButton1002Click(true);
    }
  }
  // Must come before the price is written: it puts a price word into the field and sets
  // PanelContract, from which the decimals below are taken.
  if (!SetOrderContract(stock)) return false;
  const int layout = PanelLayout();
  if (layout != 2) {
    const TQuotePrices q = QuotePricesOf(panel_.PanelContract);
    Fields(layout).price = PriceWithDecimals(price, q.decimals);
    if (layout == 0)
      XPEdit1002Change();
    else
      XPEdit2Change();
  }
  MirrorPanelToQuickDeal(true, true, true);
  return true;
}

// ---- contract fields ----

bool TOrderEntry::ReplaceShortName(std::string &text, bool firstOnly, const char *field) {
  text = EntryBounded(text, kContractTextMax);
  bool replaced = false;
  for (int i = 0; i < data_.shortNames.GetCount(); ++i) {
    // Both names may fill their 8 bytes without a terminator; the ninth zero byte of the buffers
    // ends them.
    const ShortContractName &s = data_.shortNames.GetData()[i];
    char name[9] = {}, code[9] = {};
    memcpy(name, s.ShortName, 8);
    memcpy(code, s.Contract, 8);
    if (strcasecmp(text.c_str(), name) != 0) continue;
    text = code;
    replaced = true;
    // Without firstOnly the search goes on with the replaced text, so entries can chain: with A to
    // B and a later B to C, typing A ends as C.
    if (firstOnly) break;
  }
  if (replaced && hooks.caretToEnd) hooks.caretToEnd(field);
  // Tells whether the final text is a known contract, not whether a replacement took place.
  return data_.FindContract(text.c_str()) != nullptr;
}

void TOrderEntry::ContractDropDown(int layout) {
  // The tag says what the list holds: 1 for group names, 2 for the codes of a chosen group, 0
  // after a selection outside the groups. ContractGroupChosen moves it from 1 to 2 or 0.
  std::vector<std::string> &items = layout == 1 ? keyboard.contractItems : ordinary.contractItems;
  items.clear();
  for (int i = 0; i < data_.groups.GetCount(); ++i) {
    char name[9] = {};
    memcpy(name, data_.groups.GetData()[i].GroupName, 8);
    items.push_back(name);
  }
  (layout == 1 ? keyboard.contractTag : ordinary.contractTag) = 1;
}

std::vector<std::string> TOrderEntry::ContractCodes() const {
  std::vector<std::string> codes;
  if (!data_.contracts) return codes;
  // A negative count is treated as 0, since the conversion to size_t would otherwise ask for a
  // huge reservation.
  codes.reserve(size_t(std::max(data_.contractCount, 0)));
  for (int32_t i = 0; i < data_.contractCount; ++i)
    codes.emplace_back(data_.contracts[i].InstrumentID, strnlen(data_.contracts[i].InstrumentID, 8));
  return codes;
}

void TOrderEntry::ContractGroupChosen(std::vector<std::string> &items, int &tag, int selected) {
  if (selected < 0 || selected >= data_.groups.GetCount()) {
    tag = 0;
    return;
  }
  items = ContractGroupCodes(data_, selected);
  tag = 2;
}

// ---- shared by the panels' handlers ----

void TOrderEntry::ResetPage() {
  // Pages 12 and 13 stay open; another page goes back to 12, provided the option is on and neither
  // test below holds it.
  if (!data_.options.ResetUI || desk_.pageState == 12 || desk_.pageState == 13) return;
  // Behind the lock the login page stays; the list of a doubt still to
  // decide, or the run's page over it, stays too.
  if (desk_.locked || desk_.HoldsCheckList()) return;
  desk_.pageState = 12;
  desk_.Ui().Layout();
}

TVolumeQuery TOrderEntry::QueryVolume(bool sender, const TOrderFields &f, int word, unsigned *seconds, int *result,
                                      bool remember) {
  const std::string code = EntryBounded(f.contract, kContractTextMax);
  if (code.empty()) return TVolumeQuery::None;
  DWORD now = GetTickCount();
  // Tick 0 marks that no query has been remembered yet, so a real reading of 0 is stored as 1.
  if (now == 0) now = 1;
  const DWORD interval = DWORD(std::max(desk_.queryInterval, 0));
  // Refuses a user's repeat for the same contract within the interval; another contract goes
  // through at once. With an interval of 3000 ms, *seconds becomes 3. It is written on a refusal
  // and left alone otherwise.
  if (sender && lastVolumeQueryTick != 0 && !TicksElapsed(lastVolumeQueryTick, now, interval) &&
      strcasecmp(code.c_str(), lastVolumeQueryContract) == 0) {
    *seconds = unsigned(interval / 1000);
    return TVolumeQuery::Refused;
  }
  // Remembered before the contract and price are checked, so an attempt that ends with None or
  // BadPrice also starts the interval.
  if (remember) {
    lastVolumeQueryTick = now;
    CopyGbkCut(lastVolumeQueryContract, sizeof lastVolumeQueryContract, code.c_str());
  }
  const CContractInfo *c = data_.FindContract(code.c_str());
  if (!c) return TVolumeQuery::None;
  const TQuotePrices q = QuotePricesOf(c->Stock);
  double price = 0;
  // Price kind 1 sends price 0. Otherwise a field that yields no number falls back to its price
  // word, and a word below 0 means there is none, which gives BadPrice.
  if (f.priceKind != 1) {
    price = FieldPrice(f.price.c_str());
    if (price == 0) {
      if (word < 0) return TVolumeQuery::BadPrice;
      price = WordPrice(word, true, q, data_.options.UseLastClose);
    }
  }
  char contract[8] = {}, exchange[9] = {};
  memcpy(contract, c->InstrumentID, 7);
  memcpy(exchange, c->ExchangeID, 7);
  *result = TradePlugin.QueryMaxOrderVolume
                ? TradePlugin.QueryMaxOrderVolume(contract, exchange, price, '1', '0', data_.options.HedgeFlag)
                : -1;
  // A plug-in without the query function gives -1 and thus Failed. *result is not written on the
  // earlier returns, so callers must set it beforehand.
  return *result == 0 ? TVolumeQuery::Sent : TVolumeQuery::Failed;
}

// ---- following the account ----

void TOrderEntry::AccountMoved() {
  // Closable volumes are refreshed at once, but the query waits for FollowAccount; several moves
  // before that call lead to a single query.
  ShowClosableVolumes();
  accountMoved = true;
}

void TOrderEntry::FollowAccount() {
  // Returning here keeps the mark, so the query is made up for once the trading page is shown and
  // unlocked.
  if (!accountMoved || desk_.pageState < kPageTrading || desk_.locked) return;
  accountMoved = false;
  unsigned seconds = 0;
  int result = 0;
  TVolumeQuery answer = TVolumeQuery::None;
  // Uses the raw option, so layout 3 reaches the default branch and sends no query, although it
  // shares the ordinary panel.
  switch (data_.options.Layout) {
    case kLayoutNormal: {
      // A closing choice shows its closable volumes, which are current.
      if (ordinary.offsetItem == 1 || ordinary.offsetItem == 2) break;
      const TOrderFields &f = Fields(0);
      // The two false arguments keep this query apart from the user's own: it is not refused by
      // the interval, nor does it delay the user's next one.
      answer = QueryVolume(false, f, PriceWordOf(f.price.c_str()), &seconds, &result, false);
      break;
    }
    case kLayoutKeyboard:
      if (KeyboardQueryPriced())
        answer = QueryVolume(false, Fields(1), PriceWordOf(Fields(1).price.c_str()), &seconds, &result, false);
      else
        accountMoved = true;  // asked once its price word has a price
      break;
    case kLayoutQuick:
      if (quick.offset != 0) break;
      answer = QueryVolume(false, QuickQueryFields(), -1, &seconds, &result, false);
      if (answer == TVolumeQuery::BadPrice) accountMoved = true;  // asked once the book has an ask
      break;
    default: break;
  }
  // True just while this pass has sent a query. One that failed is not repeated until the account
  // moves again.
  followQueryOut = answer == TVolumeQuery::Sent;
}

// ---- the volume buttons and price-word lists of layouts 0 and 1 ----

void TOrderEntry::VolumeFieldClick(int layout) {
  (layout == 1 ? keyboard.volumeButtonsShown : ordinary.volumeButtonsShown) = true;
}

void TOrderEntry::VolumeButtonClick(int layout, const char *caption) {
  TOrderFields &f = Fields(layout == 1 ? 1 : 0);
  // A null or non-numeric caption reads as 0 and is raised to spinMin, which the constructor sets
  // to 1.
  const int volume = std::clamp(atoi(caption ? caption : ""), f.spinMin, f.spinMax);
  SetVolume(f, volume);
  (layout == 1 ? keyboard.volumeButtonsShown : ordinary.volumeButtonsShown) = false;
  // The bar follows the panel in use; a click belonging to the other panel must not overwrite its
  // volume.
  if (PanelLayout() == (layout == 1 ? 1 : 0)) MirrorPanelToQuickDeal(false, true, false);
}

void TOrderEntry::PriceFieldClick(int layout) { (layout == 1 ? keyboard.wordListShown : ordinary.wordListShown) = true; }

void TOrderEntry::PanelMouseMove(int layout) {
  if (layout == 1)
    keyboard.volumeButtonsShown = keyboard.wordListShown = false;
  else
    ordinary.volumeButtonsShown = ordinary.wordListShown = false;
}

void TOrderEntry::NewConditionOrder() {
  // The lock is asked first, so a locked desk does not open the dialog.
  if (desk_.LockRefuses()) return;
  if (desk_.conditionDialogHook) desk_.conditionDialogHook();
}

