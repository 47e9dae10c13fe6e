// The prices the order panels show beside their fields: the price field's
// word, the ordinary buttons' hints, the keyboard labels and the bar's
// price, refreshed on every quote of the panel's contract. A button or a
// label shows the price its order goes out at, the tick offsets of the
// trading options included.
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

// A fixed text into a field; false when it held it already.
bool EntryShow(std::string &out, const char *text) {
  if (out == text) return false;
  out.assign(text);
  return true;
}

bool EntryClear(std::string &out) {
  if (out.empty()) return false;
  out.clear();
  return true;
}

}  // namespace

bool TOrderEntry::QuoteRefreshes(STKPTR stock) const {
  if (panel_.PanelContract.IsNone() || !SameStock(stock, panel_.PanelContract)) return false;
  if (data_.options.Layout == 0) return PriceWordOf(panel_.fields[0].price.c_str()) >= 0;
  return true;
}

bool TOrderEntry::UpdatePriceFields(STKPTR stock) { return RefreshPriceTexts(stock, nullptr, nullptr); }

bool TOrderEntry::RefreshPriceTexts(STKPTR stock, const REALQUOTE *quote, const STKINFO *info) {
  quoteTextsChanged = 0;
  if (data_.contractCount <= 0 || !data_.contracts) return false;
  const int layout = PanelLayout();
  TOrderFields &f = Fields(layout);
  bool field = false, lines = false;  // the price field, the price lines
  if (panel_.PanelContract.IsNone()) {
    field = EntryClear(f.price);
    if (layout == 0) lines = EntryClear(ordinary.buyHint) | EntryClear(ordinary.sellHint);
    if (layout == 1) {
      bookLabels_ = {};
      lines = EntryClear(keyboard.buyLabel) | EntryClear(keyboard.sellLabel);
    }
  } else if (!stock.IsNone() && SameStock(stock, panel_.PanelContract)) {
    // The pushed quote's scale when the frame handed it on: no second look-up.
    const TQuoteScale quoteScale = quote && info ? QuoteScaleOf(*quote, *info) : QuoteScaleOf(panel_.PanelContract);
    // The field first: the lines show the prices of what it then holds. A
    // field the trader is typing in keeps the text as it stands, and so
    // does one that has the keyboard when a quote comes: written, it would
    // lose its selection and take what is typed next behind the quote's
    // price.
    const bool typing =
        PriceBeingTyped(layout) || (quote && hooks.priceFieldFocused && hooks.priceFieldFocused(layout));
    if (layout == 0) {
      if (!typing && f.priceKind == 1)
        field = EntryShow(f.price, "市价");
      else if (!typing && !(FieldPrice(f.price.c_str()) > 0) &&
               (PriceWordOf(f.price.c_str()) >= 0 || PriceFieldUnset(f.price.c_str())))
        // Typed text that is no price stays for the order button to refuse.
        field = EntryShow(f.price, kPriceWords[std::clamp(panel_.OrdinaryPriceKind, 0, 4)]);
      lines = PrintPriceLines(quoteScale);
    } else if (layout == 1) {
      const int word = PriceWordOf(f.price.c_str());
      const double typed = word >= 0 ? 0 : FieldPrice(f.price.c_str());
      const int kind = panel_.KeyboardPriceKind >= 0 && panel_.KeyboardPriceKind < 5 ? panel_.KeyboardPriceKind
                                                                                      : kWordLimitDown;
      if (!typing && f.priceKind == 1)
        field = EntryShow(f.price, "市价");
      else if (!typing && typed == 0 && word != kind && (word >= 0 || PriceFieldUnset(f.price.c_str())))
        field = EntryShow(f.price, kPriceWords[kind]);
      lines = PrintPriceLines(quoteScale);
    } else if (!typing) {
      // What the trader typed is gone (the program wrote the field since):
      // the field is the quotes' from now on.
      PriceFieldLeft(2);
      const TQuoteScale &q = quoteScale;
      const double price = q.quote ? q.Price(quick.direction == 0 ? q.quote->ask[0].price : q.quote->bid[0].price) : 0;
      field = quickPriceText_.Print(f.price, price + (price < 0 ? -0.000001 : 0.000001), q.decimals);
    }
  }
  const bool mirrored = data_.options.Layout <= 1 && EntryMirrorPrice(bar, f);
  quoteTextsChanged = (field ? kQuotePriceField : 0u) | (lines ? kQuotePriceLines : 0u);
  if (mirrored) quoteTextsChanged |= kQuoteBarPrice;
  return quoteTextsChanged != 0;
}

double TOrderEntry::WordOffsetTick(int word) const {
  const TradingOptions &o = data_.options;
  if (word < kWordOpposite || word > kWordLast || (o.ManualOffset == 0 && o.AutoAdjustPrice == 0)) return 0;
  const CContractInfo *c = PanelContractInfo();
  return c && c->PriceTick > 0 ? c->PriceTick : 0;
}

bool TOrderEntry::LabelsShowBook(int word, uint32_t bid, uint32_t ask) const {
  if (word < 0) return true;
  if (word != kWordOpposite && word != kWordQueue) return false;
  if (data_.options.UseLastClose && bid == 0 && ask == 0) return false;
  return WordOffsetTick(word) == 0;
}

bool TOrderEntry::PrintPriceLines(const TQuoteScale &q) {
  const int layout = PanelLayout();
  const TOrderFields &f = Fields(layout);
  const TradingOptions &o = data_.options;
  // A word is no price: the text is read as a number only otherwise.
  const int word = f.priceKind == 1 ? -1 : PriceWordOf(f.price.c_str());
  const double typed = f.priceKind == 1 || word >= 0 ? 0 : FieldPrice(f.price.c_str());
  // A word's price for a side as the order goes out at it: the tick
  // offsets included.
  const auto sent = [&](const TQuotePrices &prices, bool buy, double tick) {
    return TickAdjustedPrice(WordPrice(word, buy, prices, o.UseLastClose), word, buy, o.ManualOffset,
                             o.AutoAdjustPrice, tick);
  };
  if (layout == 0) {
    // The price each button sends at: none for a market order or for text
    // that is no price.
    if (f.priceKind == 1 || (typed <= 0 && word < 0))
      return EntryClear(ordinary.buyHint) | EntryClear(ordinary.sellHint);
    const TQuotePrices prices = QuotePricesOf(q);
    const double tick = typed > 0 ? 0 : WordOffsetTick(word);
    const double buy = typed > 0 ? typed : sent(prices, true, tick);
    const double sell = typed > 0 ? typed : sent(prices, false, tick);
    bool lines = buyHintText_.Print(ordinary.buyHint, buy + 0.000001, q.decimals, "^");
    lines |= sellHintText_.Print(ordinary.sellHint, sell + 0.000001, q.decimals, "^");
    return lines;
  }
  if (layout != 1) return false;
  // Only the prices shown are read: this runs on every quote. The book's
  // prices as the quote holds them are printed when the labels are read.
  if (typed <= 0 && q.quote && LabelsShowBook(word, q.quote->bid[0].price, q.quote->ask[0].price)) {
    const uint32_t bid = q.quote->bid[0].price, ask = q.quote->ask[0].price;
    const bool opposite = word == kWordOpposite;
    return NoteBookLabels(opposite ? ask : bid, opposite ? bid : ask, q.divisor, q.decimals);
  }
  double buy = typed, sell = typed;
  if (typed <= 0 && q.quote) {
    const TQuotePrices prices = QuotePricesOf(q);
    const double tick = WordOffsetTick(word);
    buy = sent(prices, true, tick);
    sell = sent(prices, false, tick);
  }
  bookLabels_ = {};
  bool lines = buyLabelText_.Print(keyboard.buyLabel, buy, q.decimals);
  lines |= sellLabelText_.Print(keyboard.sellLabel, sell, q.decimals);
  return lines;
}

bool TOrderEntry::RefreshPriceLines() {
  if (panel_.PanelContract.IsNone() || data_.contractCount <= 0 || !data_.contracts) return false;
  return PrintPriceLines(QuoteScaleOf(panel_.PanelContract));
}

void TOrderEntry::PrintBookLabels() {
  if (!bookLabels_.pending) return;
  bookLabels_.pending = false;
  buyLabelText_.PrintRaw(keyboard.buyLabel, bookLabels_.buy, bookLabels_.divisor, bookLabels_.decimals);
  sellLabelText_.PrintRaw(keyboard.sellLabel, bookLabels_.sell, bookLabels_.divisor, bookLabels_.decimals);
}

const std::string &TOrderEntry::BuyLabel() {
  PrintBookLabels();
  return keyboard.buyLabel;
}

const std::string &TOrderEntry::SellLabel() {
  PrintBookLabels();
  return keyboard.sellLabel;
}

bool TOrderEntry::UpdateQuotePrices(uint32_t stock, const REALQUOTE &quote, const STKINFO &info) {
  // The keyboard panel whose field holds its book word: the labels follow
  // the book and nothing else moves. Every quote of the contract comes
  // here; what RefreshPriceTexts does for it, without its other roads.
  const STKPTR contract = panel_.PanelContract;
  if (data_.options.Layout == 1 && info.priceDivisor != 0 && data_.contractCount > 0 && data_.contracts &&
      !contract.IsNone() && contract.market == (stock & 0xFF) && contract.stock == stock >> 16) {
    const TOrderFields &f = panel_.fields[1];
    const int word = f.priceKind == 1 ? -1 : PriceWordOf(f.price);
    const uint32_t bid = quote.bid[0].price, ask = quote.ask[0].price;
    if ((word == kWordOpposite || word == kWordQueue) && word == panel_.KeyboardPriceKind &&
        LabelsShowBook(word, bid, ask)) {
      const bool opposite = word == kWordOpposite;
      const bool lines = NoteBookLabels(opposite ? ask : bid, opposite ? bid : ask, info.priceDivisor,
                                        std::clamp<int>(info.decimals, 0, 6));
      quoteTextsChanged = lines ? kQuotePriceLines : 0u;
      if (EntryMirrorPrice(bar, f)) quoteTextsChanged |= kQuoteBarPrice;
      return quoteTextsChanged != 0;
    }
  }
  STKPTR s;
  s.market = uint8_t(stock & 0xFF);
  s.kind = uint8_t(stock >> 8 & 0xFF);
  s.stock = uint16_t(stock >> 16);
  return RefreshPriceTexts(s, &quote, &info);
}
