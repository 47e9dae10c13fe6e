#include "formula/indexmarket.h"

#include <vector>

#include "formula/marketscope.h"

namespace {

IIndexMarket *g_market = nullptr;
COLORREF g_ownColors[kIndexColorSlots] = {};
COLORREF *g_colors = g_ownColors;
const VIEWFONTDEF *g_fonts = nullptr;
int32_t g_kLineMode = 0;
int32_t g_antiAlias = 1;

}  // namespace

IIndexMarket *SetIndexMarket(IIndexMarket *market) {
  IIndexMarket *previous = g_market;
  g_market = market;
  return previous;
}

namespace {

// The scopes alive, oldest first, each with the provider that was in force
// when it began.
struct MarketScope {
  const ScopedIndexMarket *scope;
  IIndexMarket *market;
  IIndexMarket *before;
};
std::vector<MarketScope> &Scopes() {
  static std::vector<MarketScope> scopes;
  return scopes;
}

}  // namespace

ScopedIndexMarket::ScopedIndexMarket(IIndexMarket *market) {
  Scopes().push_back(MarketScope{this, market, g_market});
  g_market = market;
}

ScopedIndexMarket::~ScopedIndexMarket() {
  std::vector<MarketScope> &scopes = Scopes();
  for (size_t i = scopes.size(); i-- > 0;) {
    if (scopes[i].scope != this) continue;
    if (i + 1 == scopes.size()) {
      // The newest: what was in force before it comes back.
      g_market = scopes[i].before;
    } else {
      // An older one: the scope after it now falls back to what it fell back to.
      scopes[i + 1].before = scopes[i].before;
    }
    scopes.erase(scopes.begin() + ptrdiff_t(i));
    return;
  }
}

IIndexMarket *IndexMarket() { return g_market; }

IndexStockFacts IndexStockFactsOf(const STKINFO *info) {
  if (!info || !g_market) return IndexStockFacts{};
  return g_market->Facts(info);
}

COLORREF *SetIndexColorTable(COLORREF *slots) {
  COLORREF *previous = g_colors == g_ownColors ? nullptr : g_colors;
  g_colors = slots ? slots : g_ownColors;
  return previous;
}

COLORREF *IndexColorTable() { return g_colors; }

const VIEWFONTDEF *SetIndexFontTable(const VIEWFONTDEF *fonts) {
  const VIEWFONTDEF *previous = g_fonts;
  g_fonts = fonts;
  return previous;
}

const VIEWFONTDEF &IndexFontEntry(int nn) {
  static const VIEWFONTDEF kDefault{0, "宋体", 12};
  if (!g_fonts || nn < 1 || nn > kIndexFontSlots) return kDefault;
  return g_fonts[nn - 1];
}

void SetIndexKLineMode(int32_t mode) { g_kLineMode = mode; }
int32_t IndexKLineMode() { return g_kLineMode; }
void SetIndexAntiAlias(int32_t on) { g_antiAlias = on; }
int32_t IndexAntiAlias() { return g_antiAlias; }
