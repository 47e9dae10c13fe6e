/*
 * Places one buy or sell order from the active panel and handles the answer. PlaceManualOrder
 * settles the price and volume first, then logs the request, asks for confirmation unless express
 * ordering is on, and calls SendOrderInsert, whose result decides the rest. A refusal blamed on a
 * closed exchange may instead become a record in the desk's order array, saved and shown in the
 * order list. The lock, window and focus hooks are optional, and an unset one is skipped.
 */
#include "trading/manualorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/msgbox.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/orderbook.h"
#include "trading/ordergate.h"
#include "trading/orderpanel.h"
#include "trading/pendingorders.h"
#include "trading/pluginapi.h"
#include "trading/tradelog.h"

namespace {

// The zero texts of the price words by side.
const char *ZeroText(int word, bool buy) {
  // Opposite and queue mirror each other: a buyer's opposite price is the first ask and his queue
  // price the first bid, for a seller the reverse. Any word not listed gets the limit-down text.
  switch (word) {
    case kWordOpposite: return buy ? "卖一价为 0 ，请手工设定下单价格。" : "买一价为 0 ，请手工设定下单价格。";
    case kWordQueue: return buy ? "买一价为 0 ，请手工设定下单价格。" : "卖一价为 0 ，请手工设定下单价格。";
    case kWordLast: return "最新价为 0 ，请手工设定下单价格。";
    case kWordLimitUp: return "涨停价为 0 ，请手工设定下单价格。";
    default: return "跌停价为 0 ，请手工设定下单价格。";
  }
}

// Anything but '0' and '3' reads as a plain close, so '1' needs no case of its own.
const char *OffsetLongName(char offset) { return offset == '0' ? "开仓" : offset == '3' ? "平今" : "平仓"; }

// The closed exchange is recognised only by these two phrases in the refusal text; a refusal
// worded otherwise is shown as an ordinary error and the order cannot be kept.
bool ClosedExchangeText(const std::string &text) {
  return text.find("未处于开盘状态") != std::string::npos || text.find("不是交易时间") != std::string::npos;
}

}  // namespace

// The desk, panel and book are held by reference and must outlive this object.
TManualOrder::TManualOrder(TTradeDesk &data, TOrderPanel &panel, TOrderBook &book, HWND owner)
    : data_(data), panel_(panel), book_(book), owner_(owner) {}

void TManualOrder::FocusPriceField() {
  if (!Visible()) return;
  panel_.Active().focusTag = priceFieldHandle;
  if (panelClick) panelClick();
}

// Always returns 0, so a caller can return it directly as "no order placed".
int TManualOrder::Refuse(const char *text) {
  MessageBoxA(owner_, text, "下单出错", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  FocusPriceField();
  return 0;
}

int TManualOrder::PlaceManualOrder(bool buy, char offset, int volumeArgument) {
  // An unset hook counts as unlocked.
  if (refusedByLock && refusedByLock()) return 0;
  const TradingOptions &options = data_.options;
  TOrderFields &f = panel_.Active();
  if (f.contract.empty()) return 0;
  // Unknown, or without a positive tick: nothing can be priced or sent.
  const CContractInfo *c = panel_.TradableContract(f.contract);
  if (!c) return 0;
  const TQuotePrices quote = QuotePricesOf(c->Stock);
  const double tick = c->PriceTick;
  double price;
  const bool market = f.priceKind == 1;
  if (market) {
    // -1 marks a market order from here on, in the request log too; it is turned into 0 before
    // such an order is kept.
    price = -1;
  } else if (const double typed = FieldPrice(f.price.c_str()); typed > 0) {
    if (!IsTickMultiple(typed, tick)) {
      char format[64], text[128];
      // Formatted twice: the first call writes the decimals into a format, the second prints the
      // tick with it. With 1 decimal and a tick of 0.2, "%%.%if" becomes "%.1f" and the text says
      // 0.2. The clamp keeps the precision a single digit.
      snprintf(format, sizeof format, "下单价格应为 %%.%if 的倍数。  ", std::clamp(quote.decimals, 0, 6));
      snprintf(text, sizeof text, format, tick);
      return Refuse(text);
    }
    price = typed;
  } else if (const int word = PriceWordOf(f.price.c_str()); word >= 0) {
    price = WordPrice(word, buy, quote, options.UseLastClose);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // prices.
    if (!(price > 0.0001)) return Refuse(ZeroText(word, buy));
    // The order buttons and the keyboard labels show the same price.
    price = TickAdjustedPrice(price, word, buy, options.ManualOffset, options.AutoAdjustPrice, tick);
  } else {
    return Refuse("请填入正确的下单价格。  ");
  }
  if (options.ExpressOrder) {
    panel_.hint = "警告: 按下买入或卖出将直接下单";
    panel_.hintColour = 0x0000FF;
    panel_.hintShown = true;
  }
  // The panel's volume must be a whole number of lots in the spin's range:
  // anything else is refused, never changed into another volume.
  int volume = volumeArgument;
  if (volume == 0) {
    volume = PanelVolume(f);
    if (volume == 0) {
      MessageBoxA(owner_, VolumeRangeText(f).c_str(), "下单出错", MB_OK | MB_ICONWARNING | MB_TOPMOST);
      return 0;
    }
    // Only a volume read from the panel moves the spin; one passed as an argument leaves it alone.
    f.spinPosition = volume;
  }
  // A word moved by the tick offsets to 0 or below would reach the broker
  // as a market order.
  const TOrderPricing pricing = market ? TOrderPricing::Market : TOrderPricing::Limit;
  if (!OrderPriceSendable(price, pricing)) return Refuse("请填入正确的下单价格。  ");
  const char direction = buy ? '0' : '1';
  const char hedge = options.HedgeFlag;
  char code[8] = {}, exchange[9] = {};
  // Seven bytes go into zeroed, larger buffers, so both strings end in a zero even when the source
  // field is full.
  memcpy(code, c->InstrumentID, 7);
  memcpy(exchange, c->ExchangeID, 7);
  {
    char text[160];
    snprintf(text, sizeof text, "%s|%c|%c|%c|%.3f|%i|手动", code, direction, offset, hedge, price, volume);
    // Logged before the question and before the close-today replacement below, so a declined order
    // also leaves a request line, and that line shows the offset as it was asked.
    WriteTradeLog(data_, TLOG_ORDER_REQUEST, text);
  }
  // Replaced before the question is built, so the trader confirms the offset that is really sent.
  if (offset == '3' && !IsProcessCloseToday(exchange)) {
    char text[96];
    snprintf(text, sizeof text, "0|市场%s无需使用平今，以平仓代替", exchange);
    WriteTradeLog(data_, TLOG_TEXT, text);
    offset = '1';
  }
  if (!options.ExpressOrder) {
    char question[256];
    if (market)
      snprintf(question, sizeof question, "%s %s %s %i手 价格: 市价（任意价），%s，确认吗？  ", code,
               buy ? "买入" : "卖出", OffsetLongName(offset), volume, HedgeFlagName(hedge));
    else
      snprintf(question, sizeof question, "%s %s %s %i手 价格: %.*f，%s，确认吗？  ", code, buy ? "买入" : "卖出",
               OffsetLongName(offset), volume, std::clamp(quote.decimals, 0, 6), price, HedgeFlagName(hedge));
    // Price and volume are already fixed here; a quote that moves while the box is open does not
    // change what is sent.
    const int answer = MessageBoxA(owner_, question, "确认", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
    if (answer != IDYES) {
      WriteTradeLog(data_, TLOG_TEXT, "0|用户放弃下单");
      if (Visible() && panelClick) panelClick();
      return 0;
    }
    if (Visible() && panelClick) panelClick();
    if (refusedByLock && refusedByLock()) {
      WriteTradeLog(data_, TLOG_TEXT, "0|交易已锁定，委托未发出");
      return 0;
    }
  }
  if (!TradePlugin.OrderInsert) return 0;
  char orderRef[16] = {};
  char text[kOrderTextSize] = "手工下单";
  const int result = SendOrderInsert(data_, code, exchange, price, volume, direction, offset, hedge, orderRef, text, pricing);
  // The same buffer goes into the call and is read back as the refusal text, so its last byte is
  // forced to zero before it is used as a string.
  text[sizeof text - 1] = 0;
  if (result == 0) {
    WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "0|", orderRef);
    return 1;
  }
  std::string message = CutServerMessage(text);
  WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "1||", message.c_str());
  if (offset != '0' && IsCloseVolumeText(message)) message += kCloseHelpText;
  bool stored = false;
  // Autopending1 of 2 never keeps an order, 1 keeps it without asking, and other values ask. With
  // 1 the || below stops early, so the refusal itself is not shown in a box.
  if (options.Autopending1 == 2 || !ClosedExchangeText(message)) {
    MessageBoxA(owner_, message.c_str(), "错误", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  } else {
    message += "\r\n\r\n是否将该委托保存，待开盘后自动发出？";
    const bool keep = options.Autopending1 == 1 ||
                      MessageBoxA(owner_, message.c_str(), "下单出错", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
    if (keep) {
      // A market order is kept as one (price 0, kind '1'), never at -1.
      const double keptPrice = price > 0 ? price : 0;
      const CKivoOrderField pending =
          MakePendingOrder(data_, exchange, code, direction, offset, hedge, keptPrice, volume);
      // A negative result means the record was not added; nothing is then saved and the method
      // returns 0.
      if (data_.orders.Add(pending) < 0) {
        WriteTradeLog(data_, TLOG_TEXT, "2|内存不足，添加开盘触发单失败");
        MessageBoxA(owner_, "内存不足，保存委托失败。  ", "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
      } else {
        char event[160];
        snprintf(event, sizeof event, "0|手动|%s|%s|%.3f|%c|%c|%c|%i", pending.OrderRef, code, keptPrice, direction,
                 offset, hedge, volume);
        WriteTradeLog(data_, TLOG_PENDING_EVENT, event);
        // Sorting comes before the list is told, because list rows carry their record's index and
        // a sort can move records.
        book_.SortOrders();
        SavePendingOrders(data_, owner_);
        book_.OrderListChanged();
        stored = true;
      }
    }
  }
  if (Visible() && refocusOrderArea) refocusOrderArea();
  return stored ? 1 : 0;
}
