// The quick order panel (layout 2) and the quick-deal bar that mirrors the
// panel of layouts 0 and 1.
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
#include "trading/deskdata.h"
#include "trading/manualorder.h"
#include "trading/orderentryshared.h"
#include "trading/ordergate.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/pttlink.h"
#include "trading/tradedesk.h"

namespace {

// The bar's buttons by tag 0..5.
const EntryButton kEntryBarButtons[6] = {{true, '0'}, {false, '0'}, {true, '3'},
                                         {false, '3'}, {true, '1'}, {false, '1'}};

}  // namespace

// ---- the quick order panel ----

void TOrderEntry::ApplyQuickOrderKeys() {
  // Yields 0 when the look-up writes no key; the texts below take that as no shortcut.
  const auto keyOf = [this](int slot) {
    char key = 0;
    data_.FindOptionShortcut(slot, &key, nullptr);
    return key;
  };
  const auto item = [&](int slot, const char *text) {
    const char key = keyOf(slot);
    if (!key) return std::string(text);
    // A key B turns 买入 into B.买入; without a key the bare word stands.
    return std::string(1, key) + "." + text;
  };
  quick.directionItems[0] = item(0, "买入");
  quick.directionItems[1] = item(1, "卖出");
  quick.offsetItems[0] = item(2, "开仓");
  // Slots 3 and 4 are crossed against the items: item 1 closes today's position with slot 4, item
  // 2 closes with slot 3. XPButtonF53Click maps the items to offsets in this same order.
  quick.offsetItems[1] = item(4, "平今");
  quick.offsetItems[2] = item(3, "平仓");
  const int slots[4] = {5, 6, 7, 8};
  for (int i = 0; i < 4; ++i) {
    const char key = keyOf(slots[i]);
    quick.keys[i] = key ? std::string(1, key) : std::string();
  }
  for (int row = 0; row < 2; ++row) {
    int32_t value = 0;
    char key = 0;
    // One slot per row is enough to read the ticks, because XPEditF20Change stores the same value
    // in slots 5 and 7 for the first row and in 6 and 8 for the second.
    data_.FindOptionShortcut(5 + row, &key, &value);
    quick.ticks[row] = std::to_string(value);
  }
  quick.orderColor = data_.options.OrderColor;
  quick.colour = OrderAreaColour(data_.options.OrderColor);
}

// Sends the quick panel's order. An unknown contract, a missing plugin function or a trade lock
// that refuses ends it before any field is checked; a volume or price that fails gets a message
// box and nothing is sent.
void TOrderEntry::XPButtonF53Click() {
  TOrderFields &f = Fields(2);
  const CContractInfo *c = f.contract.empty() ? nullptr : data_.FindContract(f.contract.c_str());
  if (!c || !TradePlugin.OrderInsert || desk_.LockRefuses()) return;
  const char offset = quick.offset == 1 ? '3' : quick.offset == 2 ? '1' : '0';
  const char direction = quick.direction == 1 ? '1' : '0';
  // A volume of 0 stands for one that cannot be sent; the box then names the permitted range.
  const int volume = PanelVolume(f);
  if (volume == 0) {
    MessageBoxA(data_.owner, VolumeRangeText(f).c_str(), "下单出错", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  // This panel sends limit orders only: price 0 would go out as a market
  // order.
  const double price = FieldPrice(f.price.c_str());
  if (!OrderPriceSendable(price, TOrderPricing::Limit)) {
    MessageBoxA(data_.owner, "请填入正确的下单价格。  ", "下单出错", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    // The keyboard back in the price field, with what was typed there
    // standing until it is left: no quote replaces the refused text.
    if (manual_.tradingWindowVisible && manual_.tradingWindowVisible() && hooks.focus) {
      hooks.focus("XPPriceEditF7");
      PriceFieldTyped(2);
    }
    return;
  }
  // The buffers start zeroed and at most 7 bytes are copied into each, so both stay terminated
  // even if the source fills those 7 bytes.
  char code[8] = {}, exchange[9] = {};
  memcpy(code, c->InstrumentID, 7);
  memcpy(exchange, c->ExchangeID, 7);
  char text[kOrderTextSize] = {};
  char orderRef[16] = {};
  const int result = SendOrderInsert(data_, code, exchange, price, volume, direction, offset, data_.options.HedgeFlag,
                                     orderRef, text, TOrderPricing::Limit);
  // Ends the message inside its buffer before the box shows it, whatever was written there.
  text[sizeof text - 1] = 0;
  if (result != 0) {
    MessageBoxA(data_.owner, text, "下单出错", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return;
  }
  AfterOrder(2);
  if (data_.options.ResetToNow) {
    const TQuotePrices q = QuotePricesOf(c->Stock);
    const bool buy = quick.direction == 0;
    const bool queue = data_.options.DefaultPrice == 1;
    // With the opposite price as default, a buy takes the ask and a sell the bid. With the queue
    // price it turns round: for a buy, true != true is false, which gives the bid.
    const double side = buy != queue ? q.ask1 : q.bid1;
    f.price = PriceWithDecimals(side + 0.000001, q.decimals);
  }
  if (data_.options.ResetToOpen) quick.offset = 0;
}

// Works on a copy, so the ask taken for the query is not written into the trader's price field.
TOrderFields TOrderEntry::QuickQueryFields() const {
  TOrderFields f = panel_.fields[2];
  // Without a price in the field the ask of the book is taken.
  if (FieldPrice(f.price.c_str()) == 0) {
    const CContractInfo *c = data_.FindContract(EntryBounded(f.contract, kContractTextMax).c_str());
    const TQuotePrices q = c ? QuotePricesOf(c->Stock) : TQuotePrices{};
    // A book without an ask leaves the price as it was, and the query then has none to ask at.
    if (q.ask1 > 0.0001) f.price = PriceWithDecimals(q.ask1, 6);
  }
  return f;
}

// Asks for the openable volume when the offset is to open; closing choices return None. The caller
// gets the answer in both cases, but a message box appears only for sender true, so the panel's
// own queries stay silent.
TVolumeQuery TOrderEntry::XPButtonF54Click(bool sender) {
  if (quick.offset != 0) return TVolumeQuery::None;
  unsigned seconds = 0;
  int result = 0;
  const TVolumeQuery answer = QueryVolume(sender, QuickQueryFields(), -1, &seconds, &result);
  char text[96] = {};
  switch (answer) {
    case TVolumeQuery::Refused: snprintf(text, sizeof text, "两次查询之间应间隔 %u 秒。", seconds); break;
    case TVolumeQuery::BadPrice: snprintf(text, sizeof text, "请填入正确的价格。"); break;
    case TVolumeQuery::Failed: snprintf(text, sizeof text, "查询可开数量失败 (%i) ", result); break;
    // The old figures go as soon as the query is sent, so they cannot be read as its answer. The
    // text stays empty here, and so no box follows.
    case TVolumeQuery::Sent: quick.funds.clear(), quick.openable.clear(); break;
    case TVolumeQuery::None: break;
  }
  if (text[0] && sender) {
    MessageBoxA(data_.owner, text, "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    desk_.Ui().RefocusOrderPanel();
  }
  return answer;
}

void TOrderEntry::XPButtonF55Click() {
  desk_.OnTradeLockClick();
  // Cleared after the lock click, so that no login message is left standing when the page is told
  // to change.
  desk_.login.message.clear();
  desk_.Ui().LoginPageChanged();
}

void TOrderEntry::XPCheckBoxF4Click(bool checked) {
  quick.shield = checked;
  if (hooks.focus) hooks.focus("XPComboBoxF1");
}

// One-click mode takes the contract of the active view and locks the fields. It also turns the
// shield on and locks that box; leaving the mode unlocks it but leaves the shield on.
void TOrderEntry::XPCheckBoxF5Click(bool checked) {
  quick.oneClick = checked;
  TOrderFields &f = Fields(2);
  if (!checked) {
    quick.shieldEnabled = true;
    quick.fieldsEnabled = true;
    if (hooks.focus) hooks.focus("XPComboBoxF1");
    return;
  }
  quick.shield = true;
  quick.shieldEnabled = false;
  quick.fieldsEnabled = false;
  ApplyQuickOrderKeys();
  const STKPTR stock = hooks.activeViewStock ? hooks.activeViewStock() : STKPTR();
  const CContractInfo *c = EntryContractOf(data_, stock);
  // Without a tradable contract in the view the name is emptied, while price, volume, direction
  // and offset stay as they were.
  if (!c) {
    f.contract.clear();
    return;
  }
  // Buy and open are set first, and the price below is a buyer's: the bid for the queue price,
  // otherwise the ask.
  quick.direction = quick.offset = 0;
  PriceFieldLeft(2);
  // The identifier is read for at most 8 characters, so it need not end in a zero.
  f.contract = std::string(c->InstrumentID, strnlen(c->InstrumentID, 8));
  const TQuotePrices q = QuotePricesOf(c->Stock);
  f.price = PriceWithDecimals(data_.options.DefaultPrice == 1 ? q.bid1 : q.ask1, q.decimals);
  f.volume = std::to_string(c->DefaultOpenVolume);
  if (hooks.focus) hooks.focus("XPComboBoxF1");
}

// A negative row steps the volume, 0 and 1 step the tick rows. The volume stays between 1 and
// INT32_MAX: 3 with a step of -5 gives 1.
void TOrderEntry::XPUpDownF14ChangingEx(int row, int step) {
  if (row < 0) {
    TOrderFields &f = Fields(2);
    const long long v = std::max<long long>((long long)atoi(f.volume.c_str()) + step, 1);
    f.volume = std::to_string(std::min<long long>(v, INT32_MAX));
    return;
  }
  if (row > 1) return;
  // Added in 64 bits and then clamped, so a step beyond the 32-bit range stops at its end instead
  // of wrapping.
  const long long v = std::clamp<long long>((long long)atoi(quick.ticks[row].c_str()) + step, INT32_MIN, INT32_MAX);
  quick.ticks[row] = std::to_string(v);
  XPEditF20Change(row);
}

// Stores a row's ticks in both of its shortcut slots. The field's text is not rewritten; an empty
// one is stored as 0.
void TOrderEntry::XPEditF20Change(int row) {
  if (row < 0 || row > 1) return;
  const int32_t value = int32_t(atoi(quick.ticks[row].c_str()));
  // Slots 5 and 7 are row 1's, 6 and 8 row 2's; their keys stay.
  for (int slot : {5 + row, 7 + row}) {
    char key = 0;
    // The setter takes key and value together, so the present key is read first and handed back
    // unchanged.
    data_.FindOptionShortcut(slot, &key, nullptr);
    data_.SetOptionShortcut(slot, key, value);
  }
}

void TOrderEntry::LabelF83DblClick(int row) {
  if (row < 0 || row > 1) return;
  quick.ticks[row].assign(1, '0');
  XPEditF20Change(row);
}

void TOrderEntry::XPPriceEditF7Exit() {
  // Left empty, the price is the quotes' again.
  if (Fields(2).price.find_first_not_of(' ') == std::string::npos) PriceFieldLeft(2);
  // Nothing typed: the book's price now, which the quotes left alone while
  // the field had the keyboard.
  if (PanelLayout() == 2 && !PriceBeingTyped(2) && !panel_.PanelContract.IsNone())
    UpdatePriceFields(panel_.PanelContract);
}

// Choosing the same side again keeps a typed price; a change of side gives the field back to the
// quotes.
void TOrderEntry::XPComboBoxF9Change(int item) {
  const int direction = item == 1 ? 1 : 0;
  // The other side's price follows with the next quote.
  if (direction != quick.direction) PriceFieldLeft(2);
  quick.direction = direction;
}

// An edited name drops the panel's contract, so that no quote refreshes the panel until
// XPComboBoxF1Exit has found the new one. A replaced short name returns before that.
void TOrderEntry::XPComboBoxF1Change() {
  TOrderFields &f = Fields(2);
  if (ReplaceShortName(f.contract, false, "XPComboBoxF1")) return;
  panel_.PanelContract = STKPTR();
  PriceFieldLeft(2);
  f.volume.assign(1, '1');
}

void TOrderEntry::XPComboBoxF1Exit(bool sender, bool toList) {
  if (sender && toList) return;
  TOrderFields &f = Fields(2);
  f.contract = EntryBounded(f.contract, kContractTextMax);
  const CContractInfo *c = data_.FindContract(f.contract.c_str());
  if (!c) {
    panel_.PanelContract = STKPTR();
    PriceFieldLeft(2);
    f.price.clear();
    return;
  }
  ApplyHedgeChoices(f.contract.c_str());
  // The same contract again keeps the typed price and volume.
  if (panel_.PanelContract.IsNone() || !SameStock(panel_.PanelContract, c->Stock)) {
    panel_.PanelContract = c->Stock;
    PriceFieldLeft(2);
    // The price shown was the old contract's: the new one's at once, from
    // the quote the market table holds, so that a quiet contract has a
    // price before its next quote.
    f.price.clear();
    if (sender) {
      f.volume = std::to_string(c->DefaultOpenVolume);
      // A contract no quote has reached yet has no ask to ask at: the
      // trading timer asks once its book has one.
      if (quick.offset == 0 && XPButtonF54Click(false) == TVolumeQuery::BadPrice) accountMoved = true;
    }
    UpdatePriceFields(c->Stock);
    if (data_.options.SyncContract && hooks.syncActiveView) hooks.syncActiveView(c->Stock);
  }
  if (hooks.showContractPositions) hooks.showContractPositions(c->Stock);
}

// ---- the quick-deal bar ----

void TOrderEntry::XPButton42Click(int tag) {
  if (tag < 0 || tag > 5 || data_.options.Layout > 1) return;
  // The even tags buy and the odd ones sell; tag 5, for example, sells with offset '1'.
  const EntryButton b = kEntryBarButtons[tag];
  MirrorQuickDealToPanel(true, true, true);
  if (manual_.PlaceManualOrder(b.buy, b.offset, 0) == 0) return;
  AfterOrder(data_.options.Layout);
  if (data_.options.ResetToNow && bar.priceEnabled) {
    const int kind = panel_.OrdinaryPriceKind;
    // A kind outside 0 to 4 has no word, and the bar keeps its price.
    if (kind >= 0 && kind < 5) bar.price = kPriceWords[kind];
    MirrorQuickDealToPanel(false, false, true);
    UpdatePriceFields(STKPTR());
  }
  ResetPage();
  // An unset visibility hook counts as a hidden window, which is then shown.
  if (!(manual_.tradingWindowVisible && manual_.tradingWindowVisible()) && hooks.showTradingWindow)
    hooks.showTradingWindow();
}

void TOrderEntry::XPComboBox8Change() {
  const int layout = data_.options.Layout;
  if (layout > 1) return;
  if (ReplaceShortName(bar.contract, false, "XPComboBox8")) {
    MirrorQuickDealToPanel(true, false, false);
    if (layout != 1 && hooks.focus) hooks.focus("XPEdit12");
    return;
  }
  panel_.PanelContract = STKPTR();
  bar.volume.assign(1, '1');
  bar.stepper = 1;
  // The price is not copied here: the next call empties the panel's price, as no contract is set,
  // and passes that on to the bar.
  MirrorQuickDealToPanel(true, true, false);
  UpdatePriceFields(STKPTR());
  if (layout == 0 && data_.options.ExpressOrder) Status(kEntryExpressText, kEntryRed);
}

// The panel does the look-up for the bar: the contract goes over, the panel's own exit runs, and
// all three fields come back, since a new contract can change volume and price too.
void TOrderEntry::XPComboBox8Exit() {
  const int layout = data_.options.Layout;
  if (layout > 1) return;
  MirrorQuickDealToPanel(true, false, false);
  if (layout == 0)
    ComboBox1001Exit(false);
  else
    ComboBox1Exit(false);
  MirrorPanelToQuickDeal(true, true, true);
}

// The three flags of the mirror calls stand for contract, volume and price, in that order.
void TOrderEntry::XPEdit12Change() { MirrorQuickDealToPanel(false, true, false); }

void TOrderEntry::XPPriceEdit2Change() { MirrorQuickDealToPanel(false, false, true); }

// The panel's exit handler decides what an empty price becomes, so the bar's fields go there first
// and the price is fetched back afterwards.
void TOrderEntry::XPPriceEdit2Exit() {
  const int layout = data_.options.Layout;
  if (layout > 1) return;
  MirrorQuickDealToPanel(true, true, true);
  if (layout == 0)
    XPEdit1002Exit();
  else
    XPEdit2Exit();
  MirrorPanelToQuickDeal(false, false, true);
}

// The step is made on the panel's price, which must first hold what the bar shows; the result is
// then copied back.
void TOrderEntry::XPUpDown2ChangingEx(int delta) {
  if (data_.options.Layout > 1) return;
  MirrorQuickDealToPanel(true, true, true);
  // The focus stays in the bar: leaving it for the panel's price field
  // would copy the bar's old price back over the step.
  StepPrice(delta, false);
  MirrorPanelToQuickDeal(false, false, true);
}

// The digits do not follow the button numbers: 2 leads to XPButton45 and 4 to XPButton43. A digit
// outside 1 to 6 gives a null pointer, which the caller has to check.
const char *TOrderEntry::QuickDealDigitTarget(int digit) {
  static const char *const targets[6] = {"XPButton42", "XPButton45", "XPButton47",
                                         "XPButton43", "XPButton44", "XPButton46"};
  return digit >= 1 && digit <= 6 ? targets[digit - 1] : nullptr;
}
