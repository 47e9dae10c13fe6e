// The ordinary order panel (layout 0): contract, offset, price and volume
// fields, the order buttons and the openable-volume query.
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

// Shown in red by ComboBox1001Exit when the field holds a text that finds no contract; an empty
// field clears the hint instead.
const char kEntryNotTradable[] = "指定的合约不存在或不可交易。";

// Indexed by offsetItem: 0 opens, 1 closes today's position, 2 closes, and 3 and 4 open again.
// Items 0, 3 and 4 share '0' and differ in which buttons ComboBox1002Change leaves enabled.
const char kEntryOffsetOfItem[5] = {'0', '3', '1', '0', '0'};
// Same index as the offsets above. A COLORREF holds blue in its high byte, so 0xFCECDF is red DF,
// green EC, blue FC, a pale blue.
const COLORREF kEntryOffsetColour[5] = {kEntryWhite, 0xFCECDF, 0xD8E9EC, kEntryWhite, kEntryWhite};

}  // namespace

// While contractTag is 1 the choice belongs to ContractGroupChosen and nothing of the panel is
// reset here. Otherwise the text has changed, and the panel stays without a contract until
// ComboBox1001Exit looks the text up.
void TOrderEntry::ComboBox1001Change(int selected) {
  if (ordinary.contractTag == 1) {
    ContractGroupChosen(ordinary.contractItems, ordinary.contractTag, selected);
    return;
  }
  ordinary.contractTag = 0;
  ordinary.buyEnabled = ordinary.sellEnabled = true;
  TOrderFields &f = Fields(0);
  if (ReplaceShortName(f.contract, false, "ComboBox1001")) {
    MirrorPanelToQuickDeal(true, false, false);
    if (hooks.focus) hooks.focus("XPEdit1001");
    return;
  }
  // The contract goes before UpdatePriceFields runs: with none set, that call empties the price
  // and both button hints, so nothing of the old contract stands beside a half-typed name.
  panel_.PanelContract = STKPTR();
  SetVolume(f, 1);
  MirrorPanelToQuickDeal(true, true, false);
  UpdatePriceFields(STKPTR());
  panel_.hint.clear();
}

// Takes the typed contract into the panel. With sender set, a move into the field's own list does
// not count as leaving; the quick-deal bar calls with sender false and gets the milder reset
// below.
void TOrderEntry::ComboBox1001Exit(bool sender, bool toList) {
  if (sender && toList) return;
  ordinary.contractTag = 0;
  TOrderFields &f = Fields(0);
  f.contract = EntryBounded(f.contract, kContractTextMax);
  const CContractInfo *c = data_.FindContract(f.contract.c_str());
  if (!c) {
    panel_.PanelContract = STKPTR();
    UpdatePriceFields(STKPTR());
    // A hook that is not set counts as shown, so the message still appears.
    const bool shown = !hooks.ordinaryShown || hooks.ordinaryShown();
    if (shown && !f.contract.empty())
      Status(kEntryNotTradable, kEntryRed);
    else
      panel_.hint.clear();
    return;
  }
  ApplyHedgeChoices(f.contract.c_str());
  // Leaving the field with the same contract keeps price, volume and offset as they are; just the
  // positions hook at the end runs again.
  if (panel_.PanelContract.IsNone() || !SameStock(panel_.PanelContract, c->Stock)) {
    ordinary.buyEnabled = ordinary.sellEnabled = true;
    // Set before the price refresh, which ignores a stock that is not the panel's contract.
    panel_.PanelContract = c->Stock;
    if (sender) {
      XPButton1002Click(false);
      UpdatePriceFields(c->Stock);
      panel_.hint.clear();
      // The query a contract taken makes by itself: the trader asked none,
      // so the interval between his queries is not his to be told of.
      if (ordinary.offsetItem != 0)
        ShowClosableVolumes();
      else
        XPButton1026Click(false);
    } else {
      // Emptied so that the refresh writes the price word: a typed number such as 3500 would count
      // as a price and stay in the field for the new contract. The offset choice is kept on this
      // road.
      f.price.clear();
      SetVolume(f, DefaultVolume(c, true));
      UpdatePriceFields(c->Stock);
      panel_.hint.clear();
      if (ordinary.offsetItem != 0) ShowClosableVolumes();
    }
    if (data_.options.SyncContract && hooks.syncActiveView) hooks.syncActiveView(c->Stock);
  }
  if (hooks.showContractPositions) hooks.showContractPositions(c->Stock);
}

// An item outside the list leaves the choice as it was, though both buttons are enabled by then.
// Items 1 and 2 show closable volumes in place of the query; 3 leaves the buy button and 4 the
// sell button.
void TOrderEntry::ComboBox1002Change(int item) {
  ordinary.buyEnabled = ordinary.sellEnabled = true;
  if (item < 0 || item >= int(ordinary.offsetItems.size())) return;
  ordinary.offsetItem = item;
  ordinary.colour = kEntryOffsetColour[item];
  if (item == 1 || item == 2) {
    ordinary.queryShown = false;
    ShowClosableVolumes();
    return;
  }
  ordinary.queryShown = true;
  // The closable volumes of a closing choice say nothing about opening.
  if (panel_.hint.rfind("可买平", 0) == 0) panel_.hint.clear();
  ExpressWarning();
  if (item == 3) ordinary.sellEnabled = false;
  if (item == 4) ordinary.buyEnabled = false;
}

// Adds up what can still be closed for the panel's contract under the chosen hedge flag, and shows
// it per order side. It reads the positions already held and sends no query.
void TOrderEntry::ShowClosableVolumes() {
  if (data_.options.Layout != 0 || ordinary.offsetItem == 0) return;
  const TOrderFields &f = Fields(0);
  const CContractInfo *c = f.contract.empty() ? nullptr : data_.FindContract(f.contract.c_str());
  if (!c) {
    ExpressWarning();
    return;
  }
  char exchange[9] = {};
  memcpy(exchange, c->ExchangeID, 7);
  const bool separate = IsProcessCloseToday(exchange);
  const bool today = ordinary.offsetItem == 1;
  long long buyable = 0, sellable = 0;
  for (int i = 0; i < data_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = data_.positions.GetData()[i];
    if (strncasecmp(p.InstrumentID, c->InstrumentID, 8) != 0 || p.HedgeFlag != data_.options.HedgeFlag) continue;
    // Where the exchange closes today's positions separately, item 1 counts the rows with
    // Attribute 2; elsewhere item 1 counts every row. Item 2 leaves out the rows with Attribute 2.
    const bool counts = today ? (!separate || p.Attribute == 2) : p.Attribute != 2;
    if (!counts) continue;
    // Frozen lots are already bound, so they come off. A short row ('3') is closed by buying: rows
    // of 5 with 2 frozen and 4 with none give 7 buyable. The cast comes first, so the subtraction
    // runs in 64 bits.
    const long long free = (long long)p.Volume - p.Frozen;
    if (p.PosiDirection == '3') buyable += free;
    if (p.PosiDirection == '2') sellable += free;
  }
  char text[96];
  // Both texts begin with the words ComboBox1002Change looks for when it clears the hint; a
  // changed beginning must be changed there too.
  snprintf(text, sizeof text, separate && today ? "可买平今: %lli  可卖平今: %lli" : "可买平: %lli  可卖平: %lli",
           buyable, sellable);
  Status(text, kEntryBlue);
}

// The bar gets the new price even when no hint is printed. A market order (priceKind 1) has no
// price to show on the buttons.
void TOrderEntry::XPEdit1002Change() {
  MirrorPanelToQuickDeal(false, false, true);
  if (panel_.PanelContract.IsNone() || Fields(0).priceKind == 1) return;
  RefreshPriceLines();
}

// Sends the panel's order and then applies the reset options. With autoOffset on, the hook
// receives the side alone, and neither the offset choice nor the resets below are used.
void TOrderEntry::XPButton1032Click(bool buy) {
  if (data_.options.Layout == 3 && hooks.showPositionFilter) hooks.showPositionFilter();
  const int item = std::clamp(ordinary.offsetItem, 0, 4);
  const char offset = kEntryOffsetOfItem[item];
  if (ordinary.autoOffset) {
    if (hooks.placeAutoOffsetOrders) hooks.placeAutoOffsetOrders(buy);
    return;
  }
  // With 0 returned, the fields stay as the trader left them and no reset follows.
  if (manual_.PlaceManualOrder(buy, offset, 0) == 0) return;
  AfterOrder(0);
  ordinary.buyEnabled = ordinary.sellEnabled = true;
  TOrderFields &f = Fields(0);
  if (data_.options.ResetToOpen && ordinary.offsetItem != 0) {
    SetVolume(f, DefaultVolume(PanelContractInfo(), true));
    ComboBox1002Change(0);
  }
  if (data_.options.ResetToNow && f.priceKind == 0) {
    f.price = WordText(panel_.OrdinaryPriceKind, kPriceWords[kWordLimitDown]);
    // With a contract set, the empty stock matches nothing, so this call just carries the new
    // price word to the bar; the button hints are printed by RefreshPriceLines after it.
    UpdatePriceFields(STKPTR());
    RefreshPriceLines();
  }
  ResetPage();
}

void TOrderEntry::PressPanelOrderButton() {
  // A double click on a chart's quote panel presses the button the offset
  // choice names; a closing choice presses the one button left enabled.
  if (data_.options.Layout != 0) return;
  switch (ordinary.offsetItem) {
    case 1:
    case 2:
      // Two enabled buttons name no side, so nothing is sent.
      if (ordinary.buyEnabled && ordinary.sellEnabled) return;
      XPButton1032Click(ordinary.buyEnabled);
      return;
    case 3: XPButton1032Click(true); return;
    case 4: XPButton1032Click(false); return;
    default: return;
  }
}

// Puts the panel back to its defaults: opening volume, offset item 0 and the default price word.
// With sender false, as after a change of contract, the hedge choice is left alone.
void TOrderEntry::XPButton1002Click(bool sender) {
  ordinary.buyEnabled = ordinary.sellEnabled = true;
  TOrderFields &f = Fields(0);
  SetVolume(f, DefaultVolume(PanelContractInfo(), true));
  ComboBox1002Change(0);
  f.price = data_.options.DefaultPrice == 1 ? "挂单价" : "对手价";
  panel_.OrdinaryPriceKind = data_.options.DefaultPrice;
  // Comes after the word and its kind are set, because it ends the market price and refreshes the
  // hints from what the field then holds.
  ComboBox1005Change(0);
  if (sender) {
    hedgeIndex = 0;
    data_.options.HedgeFlag = '1';
  }
  ExpressWarning();
}

// Serves the ordinary and the keyboard panel alike. Kind 1 is the market price and locks the price
// field; any other value counts as 0.
void TOrderEntry::ComboBox1005Change(int kind) {
  const int layout = PanelLayout() == 1 ? 1 : 0;
  TOrderFields &f = Fields(layout);
  f.priceKind = kind == 1 ? 1 : 0;
  const bool enabled = f.priceKind == 0;
  (layout == 0 ? ordinary.priceEnabled : keyboard.priceEnabled) = enabled;
  UpdatePriceFields(panel_.PanelContract);
}

// The closing items 1 and 2 have no openable volume, so they return None without asking. Each
// other outcome is put into the hint line, also when the panel asks by itself.
TVolumeQuery TOrderEntry::XPButton1026Click(bool sender) {
  const int item = ordinary.offsetItem;
  if (item != 0 && item != 3 && item != 4) return TVolumeQuery::None;
  const TOrderFields &f = Fields(0);
  unsigned seconds = 0;
  int result = 0;
  const TVolumeQuery answer = QueryVolume(sender, f, PriceWordOf(f.price.c_str()), &seconds, &result);
  char text[96];
  switch (answer) {
    case TVolumeQuery::Refused:
      snprintf(text, sizeof text, "两次查询之间应间隔 %u 秒。", seconds);
      Status(text, kEntryRed);
      break;
    case TVolumeQuery::BadPrice: Status("请填入正确的价格。", kEntryRed); break;
    case TVolumeQuery::Failed:
      snprintf(text, sizeof text, "查询可开数量失败 (%i) ", result);
      Status(text, kEntryRed);
      break;
    case TVolumeQuery::Sent: Status("正在查询可开数量...", kEntryBlue); break;
    case TVolumeQuery::None: break;
  }
  return answer;
}

void TOrderEntry::XPEdit1002Exit() {
  PriceFieldLeft(0);
  TOrderFields &f = Fields(0);
  // Only a field without a price takes the word; anything else typed stays
  // for the order button to refuse with its message.
  if (!PriceFieldUnset(f.price.c_str())) return;
  f.price = panel_.PanelContract.IsNone() ? std::string() : WordText(panel_.OrdinaryPriceKind, kPriceWords[4]);
  XPEdit1002Change();
}

// The item is remembered as well as written, since later refreshes put this kind's word back into
// a field without a price.
void TOrderEntry::XPListBox1012Click(int item) {
  panel_.OrdinaryPriceKind = item;
  Fields(0).price = WordText(item, kPriceWords[kWordLimitDown]);
  ordinary.wordListShown = false;
  XPEdit1002Change();
}

void TOrderEntry::XPCheckBox2Click(bool checked) {
  ordinary.autoOffset = checked;
  ordinary.offsetEnabled = !checked;
}
