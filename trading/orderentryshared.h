// What the order-entry panels' handlers share across their files: bounded
// copies between fields, the bar's price mirror, the contract of an
// instrument and the order buttons' direction and offset.
#pragma once

#include <string>

#include "platform/gbk.h"
#include "trading/deskdata.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"

inline constexpr char kEntryExpressText[] = "警告: 按下买入或卖出将直接下单";

// A text cut to at most n bytes, never inside a character.
inline std::string EntryBounded(const std::string &text, size_t n) {
  return text.substr(0, platform::GbkCutLength(text, n));
}

// The same into a field, without a new buffer when the field has room.
inline void EntryAssignBounded(std::string &field, const std::string &text, size_t n) {
  field.assign(text, 0, platform::GbkCutLength(text, n));
}

// The bar's price after the panel's, bounded like every copy into the bar;
// false when the bar showed it already.
inline bool EntryMirrorPrice(TQuickDealBarModel &bar, const TOrderFields &f) {
  const size_t n = f.price.size() <= kPriceTextMax ? f.price.size() : platform::GbkCutLength(f.price, kPriceTextMax);
  const bool enabled = f.priceKind != 1;
  if (bar.priceEnabled == enabled && bar.price.size() == n && PanelSameBytes(bar.price.data(), f.price.data(), n))
    return false;
  bar.price.assign(f.price, 0, n);
  bar.priceEnabled = enabled;
  return true;
}

// The trading contract of an instrument, or null.
inline const CContractInfo *EntryContractOf(const TTradeDesk &data, STKPTR stock) {
  if (stock.IsNone()) return nullptr;
  for (int i = 0; i < data.contractCount; ++i)
    if (SameStock(data.contracts[i].Stock, stock)) return &data.contracts[i];
  return nullptr;
}

// The keyboard panel's and the bar's buttons: direction and offset.
struct EntryButton {
  bool buy;
  char offset;
};
