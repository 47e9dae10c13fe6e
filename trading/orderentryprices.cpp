// The prices the order panels show beside their fields: the price field's
// word, the ordinary buttons' hints, the keyboard labels and the bar's
// price, refreshed on every quote of the panel's contract.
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
    const bool lastClose = data_.options.UseLastClose;
    // The pushed quote's scale when the frame handed it on: no second look-up.
    const TQuoteScale quoteScale = quote && info ? QuoteScaleOf(*quote, *info) : QuoteScaleOf(panel_.PanelContract);
    if (layout == 0) {
      const TQuotePrices q = QuotePricesOf(quoteScale);
      if (f.priceKind == 1) {
        field = EntryShow(f.price, "市价");
        lines = EntryClear(ordinary.buyHint) | EntryClear(ordinary.sellHint);
      } else if (const double typed = FieldPrice(f.price.c_str()); typed > 0) {
        lines = buyHintText_.Print(ordinary.buyHint, typed + 0.000001, q.decimals, "^");
        lines |= sellHintText_.Print(ordinary.sellHint, typed + 0.000001, q.decimals, "^");
      } else if (PriceWordOf(f.price.c_str()) < 0 && !PriceFieldUnset(f.price.c_str())) {
        // Typed text that is no price stays for the order button to refuse.
        lines = EntryClear(ordinary.buyHint) | EntryClear(ordinary.sellHint);
      } else {
        const int word = std::clamp(panel_.OrdinaryPriceKind, 0, 4);
        field = EntryShow(f.price, kPriceWords[word]);
        lines = buyHintText_.Print(ordinary.buyHint, WordPrice(word, true, q, lastClose) + 0.000001, q.decimals, "^");
        lines |= sellHintText_.Print(ordinary.sellHint, WordPrice(word, false, q, lastClose) + 0.000001, q.decimals,
                                     "^");
      }
    } else if (layout == 1) {
      // Only the prices shown are read: this runs on every quote.
      const TQuoteScale &q = quoteScale;
      // A word is no price: the text is read as a number only otherwise.
      const int word = PriceWordOf(f.price.c_str());
      const double typed = word >= 0 ? 0 : FieldPrice(f.price.c_str());
      if (typed > 0 || word == kWordLast || word == kWordLimitUp || word == kWordLimitDown || !q.quote) {
        const double price =
            typed > 0 || !q.quote ? typed : WordPrice(word, true, QuotePricesOf(q), false);
        bookLabels_ = {};
        lines = buyLabelText_.Print(keyboard.buyLabel, price, q.decimals);
        lines |= sellLabelText_.Print(keyboard.sellLabel, price, q.decimals);
      } else {
        // The book's prices as the quote holds them, printed when the
        // labels are read.
        const uint32_t bid = q.quote->bid[0].price, ask = q.quote->ask[0].price;
        const bool opposite = word == kWordOpposite;
        lines = NoteBookLabels(opposite ? ask : bid, opposite ? bid : ask, q.divisor, q.decimals);
      }
      const int kind = panel_.KeyboardPriceKind >= 0 && panel_.KeyboardPriceKind < 5 ? panel_.KeyboardPriceKind
                                                                                      : kWordLimitDown;
      if (f.priceKind == 1)
        field = EntryShow(f.price, "市价");
      else if (typed == 0 && word != kind && (word >= 0 || PriceFieldUnset(f.price.c_str())))
        field = EntryShow(f.price, kPriceWords[kind]);
    } else {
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
    if ((word == kWordOpposite || word == kWordQueue) && word == panel_.KeyboardPriceKind) {
      const uint32_t bid = quote.bid[0].price, ask = quote.ask[0].price;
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
