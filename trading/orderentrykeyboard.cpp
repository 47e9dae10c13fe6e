// The keyboard-order panel (layout 1): its six order buttons, the
// openable-volume query, the contract and price fields and the price labels.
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

// By tag 1..6.
const EntryButton kEntryKeyboardButtons[7] = {{true, '0'},  {true, '0'}, {false, '3'}, {false, '1'},
                                              {false, '0'}, {true, '3'}, {true, '1'}};

}  // namespace

void TOrderEntry::XPButton32Click(int tag) {
  if (tag < 1 || tag > 6 || desk_.LockRefuses()) return;
  const EntryButton b = kEntryKeyboardButtons[tag];
  // A digit pressed in the block means an order: without a contract to send
  // it for, the trader is told so rather than left with a key that did
  // nothing, and the contract field takes the keys.
  const std::string code = EntryBounded(Fields(1).contract, kContractTextMax);
  if (code.empty() || !panel_.TradableContract(code)) {
    MessageBoxA(data_.owner, code.empty() ? "请先选择合约。  " : "指定的合约不存在或不可交易。  ", "提示",
                MB_OK | MB_ICONWARNING | MB_TOPMOST);
    if (PageIsRefocusable() && hooks.focus)
      hooks.focus("ComboBox1");
    else
      desk_.Ui().RefocusOrderArea();
    return;
  }
  if (manual_.PlaceManualOrder(b.buy, b.offset, 0) == 0) return;
  AfterOrder(1);
  keyboard.EnableButtons();
  TOrderFields &f = Fields(1);
  if (data_.options.ResetToNow && f.priceKind == 0) {
    const int kind = panel_.KeyboardPriceKind;
    f.price = kind == 0 || kind == 1 || kind == 3 || kind == 4 ? kPriceWords[kind] : kPriceWords[kWordLast];
    UpdatePriceFields(STKPTR());
    RefreshPriceLines();
  }
  ResetPage();
}

bool TOrderEntry::KeyboardQueryPriced() const {
  const TOrderFields &f = panel_.fields[1];
  if (f.priceKind == 1 || FieldPrice(f.price.c_str()) > 0) return true;
  const int word = PriceWordOf(f.price.c_str());
  const CContractInfo *c = data_.FindContract(EntryBounded(f.contract, kContractTextMax).c_str());
  return word >= 0 && c && WordPrice(word, true, QuotePricesOf(c->Stock), data_.options.UseLastClose) > 0.0001;
}

TVolumeQuery TOrderEntry::XPButton39Click(bool sender) {
  keyboard.EnableButtons();
  const TOrderFields &f = Fields(1);
  // The check a contract change runs by itself waits while no price can be
  // had (no quote yet, text that is no price): only a press explains why.
  // The trading timer asks once there is one.
  if (!sender && !KeyboardQueryPriced()) {
    accountMoved = true;
    return TVolumeQuery::None;
  }
  unsigned seconds = 0;
  int result = 0;
  const TVolumeQuery answer = QueryVolume(sender, f, PriceWordOf(f.price.c_str()), &seconds, &result);
  char text[96];
  const bool visible = manual_.tradingWindowVisible && manual_.tradingWindowVisible();
  switch (answer) {
    case TVolumeQuery::Refused:
      snprintf(text, sizeof text, "为减轻对交易服务器的压力，两次查询之间应间隔 %u 秒。  ", seconds);
      MessageBoxA(data_.owner, text, "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
      if (visible && PageIsRefocusable() && hooks.focus)
        hooks.focus("XPButton39");
      else
        desk_.Ui().RefocusOrderArea();
      break;
    case TVolumeQuery::BadPrice:
      MessageBoxA(data_.owner, "请填入正确的价格。  ", "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
      if (visible && PageIsRefocusable() && hooks.focus)
        hooks.focus("XPEdit2");
      else
        desk_.Ui().RefocusOrderArea();
      break;
    case TVolumeQuery::Failed:
      snprintf(text, sizeof text, "查询可开数量失败(%i)。  ", result);
      MessageBoxA(data_.owner, text, "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
      desk_.Ui().RefocusOrderArea();
      break;
    default: break;
  }
  return answer;
}

void TOrderEntry::ComboBox1Change(int selected) {
  if (keyboard.contractTag == 1) {
    ContractGroupChosen(keyboard.contractItems, keyboard.contractTag, selected);
    return;
  }
  keyboard.contractTag = 0;
  keyboard.EnableButtons();
  TOrderFields &f = Fields(1);
  if (ReplaceShortName(f.contract, true, "ComboBox1")) {
    MirrorPanelToQuickDeal(true, false, false);
    return;
  }
  panel_.PanelContract = STKPTR();
  SetVolume(f, 1);
  MirrorPanelToQuickDeal(true, true, false);
  UpdatePriceFields(STKPTR());
}

void TOrderEntry::ComboBox1Exit(bool sender, bool toList) {
  if ((sender && toList) || contractBoxShown_) return;
  keyboard.contractTag = 0;
  TOrderFields &f = Fields(1);
  f.contract = EntryBounded(f.contract, kContractTextMax);
  const CContractInfo *c = data_.FindContract(f.contract.c_str());
  if (!c) {
    panel_.PanelContract = STKPTR();
    UpdatePriceFields(STKPTR());
    if (sender && !f.contract.empty()) {
      contractBoxShown_ = true;
      MessageBoxA(data_.owner, "指定的合约不存在或不可交易。  ", "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
      contractBoxShown_ = false;
      if (PageIsRefocusable() && hooks.focus)
        hooks.focus("ComboBox1");
      else
        desk_.Ui().RefocusOrderArea();
    }
    return;
  }
  ApplyHedgeChoices(f.contract.c_str());
  if (panel_.PanelContract.IsNone() || !SameStock(panel_.PanelContract, c->Stock)) {
    keyboard.EnableButtons();
    panel_.PanelContract = c->Stock;
    keyboard.openable.clear();
    quick.openable.clear();
    // The price word and the labels at once, from the quote the market
    // table holds: the panel can price an order before the next quote.
    f.price.clear();
    SetVolume(f, DefaultVolume(c, true));
    UpdatePriceFields(c->Stock);
    if (sender) XPButton39Click(false);
    if (data_.options.SyncContract && hooks.syncActiveView) hooks.syncActiveView(c->Stock);
  }
  if (hooks.showContractPositions) hooks.showContractPositions(c->Stock);
}

void TOrderEntry::ComboBox5Change(int kind) { ComboBox1005Change(kind); }

void TOrderEntry::XPEdit2Change() {
  MirrorPanelToQuickDeal(false, false, true);
  UpdatePriceFields(panel_.PanelContract);
}

void TOrderEntry::XPEdit2Exit() {
  PriceFieldLeft(1);
  TOrderFields &f = Fields(1);
  // Only a field without a price takes the word; anything else typed stays
  // for the order button to refuse with its message.
  if (!PriceFieldUnset(f.price.c_str())) return;
  f.price = panel_.PanelContract.IsNone() ? std::string() : WordText(panel_.KeyboardPriceKind, kPriceWords[0]);
  XPEdit2Change();
}

void TOrderEntry::XPListBox2Click(int item) {
  panel_.KeyboardPriceKind = item;
  Fields(1).price = WordText(item, kPriceWords[kWordLimitDown]);
  keyboard.wordListShown = false;
  XPEdit2Change();
}

void TOrderEntry::Label20Click(bool sell) {
  std::string text = sell ? SellLabel() : BuyLabel();
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
  if (FieldPrice(text.c_str()) == 0) return;
  Fields(1).price = EntryBounded(text, kPriceTextMax);
  XPEdit2Change();
}
