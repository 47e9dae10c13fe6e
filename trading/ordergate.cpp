#include "trading/ordergate.h"

#include <cmath>
#include <cstdio>

#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/pluginapi.h"

bool OrderPriceSendable(double price, TOrderPricing pricing) {
  if (!std::isfinite(price)) return false;
  if (pricing == TOrderPricing::Market && price <= 0) return true;
  // The request carries price + 0.0000001 with three decimals: anything
  // below half a thousandth goes out as 0.000.
  return price + 0.0000001 >= 0.0005;
}

int SendOrderInsert(char *code, char *exchange, double price, int volume, char direction, char offset, char hedge,
                    char *orderRef, char (&text)[kOrderTextSize], TOrderPricing pricing) {
  if (!TradePlugin.OrderInsert) return -1;
  if (!OrderPriceSendable(price, pricing)) {
    snprintf(text, sizeof text, "下单价格无效（%.3f），委托未发出。", price);
    return kOrderGateRefused;
  }
  if (volume < 1) {
    snprintf(text, sizeof text, "下单数量无效（%i），委托未发出。", volume);
    return kOrderGateRefused;
  }
  return TradePlugin.OrderInsert(code, exchange, price, volume, direction, offset, hedge, orderRef, text);
}

int SendOrderInsert(TTradeDesk &desk, char *code, char *exchange, double price, int volume, char direction,
                    char offset, char hedge, char *orderRef, char (&text)[kOrderTextSize], TOrderPricing pricing,
                    int32_t intent) {
  ++desk.orderCallsUnderWay;
  // A close holds its lots at the broker from the moment the broker takes
  // it: the stops count them before its order's return is heard.
  const int32_t close = offset != '0' ? desk.BeginCloseCall(code, direction, hedge, volume) : 0;
  const int result = SendOrderInsert(code, exchange, price, volume, direction, offset, hedge, orderRef, text, pricing);
  --desk.orderCallsUnderWay;
  if (close) desk.EndCloseCall(close, result == 0 ? orderRef : nullptr);
  if (result == 0 && orderRef) {
    // A price of 0 or below goes as a market order, listed at 0.
    const double listed = pricing == TOrderPricing::Market && price <= 0 ? 0 : price;
    desk.NoteAnsweredCall(orderRef, code, direction, offset, volume, listed, intent);
    if (desk.journal) desk.journal->NoteOwnCall(orderRef, code, direction, offset, hedge, volume, listed);
  }
  if (desk.orderCallAnswered) desk.orderCallAnswered();
  return result;
}
