/*
 * Keeps the account's positions, their rows on screen and the lots bound by closing orders in step
 * with the broker's position list and with the trades heard since. Broker blocks become records,
 * which are sorted, counted and shown when the list ends; later trades change those records one at
 * a time. While a new list is awaited, sets of trade keys tell which fills it already counts and
 * which must be applied after it. Row i shows position i, so a change in the number or order of
 * positions is followed by a full refill of the rows. Stop entries hang on shared,
 * reference-counted holders, which are trimmed, saved or freed as volumes change.
 */
#include "trading/positions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "market/dataio5.h"
#include "market/rights.h"
#include "platform/fileapi.h"
#include "platform/profile.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"
#include "trading/stoporders.h"
#include "trading/stopstore.h"
#include "trading/tradelog.h"

namespace {

// A full field carries no terminator, so the length is bounded by the field's width.
std::string Field(const char *text, size_t room) { return std::string(text, strnlen(text, room)); }

// A contract code (at most 8 bytes) folded to upper case as one word.
inline uint64_t CodeKey(const char *code) {
  // The first character lands in the lowest byte: "cu" and "CU" both give 0x5543. Two codes are
  // equal without regard to case exactly when their words are.
  uint64_t key = 0;
  for (int i = 0; i < 8 && code[i]; ++i) {
    const uint8_t c = uint8_t(code[i]);
    key |= uint64_t(c >= 'a' && c <= 'z' ? c - 32 : c) << (8 * i);
  }
  return key;
}

// The same for a whole 8-byte code field, a word at a time.
inline uint64_t CodeKey8(const char (&code)[8]) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t w;
  memcpy(&w, code, 8);
  // A zero byte gets its high bit set here. Bytes above the first zero may be marked falsely
  // through the borrow, but just the lowest mark is used. The first character must lie in the
  // lowest byte, as on a little-endian machine, for the result to equal CodeKey's.
  if (const uint64_t zero = (w - ones) & ~w & highs) {
    const int first = __builtin_ctzll(zero) / 8;
    // Whatever follows the terminator is masked off, so leftover bytes in the field cannot make
    // equal codes differ.
    w = first ? w & ((uint64_t(1) << (8 * first)) - 1) : 0;
  }
  // With the high bits gone, each byte's sum below stays under 0x100 and nothing carries into its
  // neighbour.
  const uint64_t low7 = w & ~highs;
  const uint64_t fromA = low7 + (0x80 - 'a') * ones, pastZ = low7 + (0x80 - 'z' - 1) * ones;
  // The first sum reaches 0x80 from 'a' on, the second only past 'z', so they differ just for
  // small letters. Bytes of 0x80 and above are left out by ~w.
  const uint64_t lower = (fromA ^ pastZ) & ~w & highs;
  // A mark of 0x80 shifted by two is 0x20, the bit between the cases: 0x61 'a' becomes 0x41 'A'.
  return w ^ (lower >> 2);
}

bool SameCode(const char *a, const char *b) { return CodeKey(a) == CodeKey(b); }

// What the lots of a position cost at their average price. Every lot's
// price lies on the tick and so does their sum, but the broker's average
// has three decimals (77800, 77760 and 77760 come back as 77773.333): the
// sum goes back onto the tick whenever the average's rounding, at most
// half a thousandth a lot, cannot reach half a tick. So the profit is the
// same from the trades as from the broker's position.
double LotsCost(double average, int32_t volume, double tick) {
  // With a tick of 20, three lots at 77773.333 make 233319.999, which goes back to 233320, the sum
  // of the three trades. With a tick of 0.01 and 20 lots the rounding may reach 0.01, more than
  // half a tick, so the plain sum is returned.
  const double sum = average * volume;
  if (!(tick > 0) || 0.0005 * volume >= tick / 2) return sum;
  return std::round(sum / tick) * tick;
}

std::string Printed(const char *format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return TrimPriceText(text);
}

// An average price as the list shows it: with the contract's decimals when
// it lies on them (69000, 482.10), else to three places (the average of
// lots at different prices), shortened.
std::string AverageText(STKPTR stock, double value) {
  const TMarketData *market = stock.IsNone() ? nullptr : MarketAt(stock.market);
  if (market && market->m_stocks && stock.stock < market->m_loadedCount) {
    const int decimals = std::clamp<int>(market->m_stocks[stock.stock].decimals, 0, 6);
    // With two decimals 482.10 scales to 48210 and is printed with both places; 77773.333 with
    // none is a third off a whole number and goes to the three-place form. The tolerance absorbs
    // the binary rounding of the product.
    const double scaled = value * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-4) {
      char text[64];
      snprintf(text, sizeof text, "%.*f", decimals, value);
      return text;
    }
  }
  return Printed("%.3f", value);
}

// The direction a trade of that position side opens with: a buy builds a
// long, a sell a short.
char OpeningDirection(char side) { return side == '2' ? '0' : '1'; }

// The offset of a close as the positions count it: '2' and '4' are
// closes, '3' only where the exchange closes today separately.
char NormalOffset(TTradeDesk &data, const char *code, char offset) {
  if (offset == '2' || offset == '4') return '1';
  // A contract that is not found is treated as one without a separate close of today's lots.
  if (offset == '3') {
    const CContractInfo *c = data.FindContract(code);
    if (!c || !IsProcessCloseToday(c->ExchangeID)) return '1';
  }
  return offset;
}

// In these two states the untraded lots of a close still bind its position. State 'p' is not among
// them, so a close kept for the opening binds none.
bool Counts(const CKivoOrderField &o) { return o.OrderStatus[1] == '3' || o.OrderStatus[1] == '1'; }

// The side of the positions an order closes: a sell closes a long.
char ClosedSide(char direction) { return (direction & 0x7F) == '1' ? '2' : '3'; }

// An order reference (at most 13 bytes) as one key: blanks left out,
// letters folded.
TPositionBook::TRefKey RefKey(const char *ref, size_t room) {
  // The key has room for 16 characters; a wider reference field would be cut and different orders
  // could share a key.
  static_assert(sizeof(CKivoOrderField::OrderRef) <= 16 && sizeof(Trade_Lite::OrderRef) <= 16);
  uint64_t words[2] = {0, 0};
  size_t at = 0;
  for (size_t i = 0; i < room && i < 16 && ref[i]; ++i) {
    const uint8_t c = uint8_t(ref[i]);
    // Skipped blanks do not advance the write position, so " 12" and "12 " give the same key,
    // however the reference was padded.
    if (c == ' ') continue;
    words[at / 8] |= uint64_t(c >= 'a' && c <= 'z' ? c - 32 : c) << (8 * (at % 8));
    ++at;
  }
  return {words[0], words[1]};
}

}  // namespace

// Expects an offset that NormalOffset has already folded: '3' closes the record of today's lots
// (attribute 2), '1' those with attribute 0 or 1. A raw '2' or '4' would match nothing.
bool CloseMatches(char offset, char attribute) {
  return (offset == '3' && attribute == 2) || (offset == '1' && attribute != 2);
}

TQuoteScale QuoteScaleOf(STKPTR stock) {
  TQuoteScale s;
  if (stock.IsNone()) return s;
  const TMarketData *market = MarketAt(stock.market);
  // The index is checked against the loaded count before either array is read.
  if (!market || !market->m_stocks || !market->m_quotes || stock.stock >= market->m_loadedCount) return s;
  return QuoteScaleOf(market->m_quotes[stock.stock], market->m_stocks[stock.stock]);
}

TQuotePrices QuotePricesOf(STKPTR stock) { return QuotePricesOf(QuoteScaleOf(stock)); }

TQuotePrices QuotePricesOf(const TQuoteScale &s) {
  TQuotePrices q;
  q.decimals = s.decimals;
  // Without a quote there is nothing to scale: just the decimals are filled in and the divisor is
  // not used.
  if (!s.quote) return q;
  const double d = s.divisor;
  const REALQUOTE &r = *s.quote;
  q.valid = true;
  q.prevClose = r.prevClose / d;
  q.refPrice = r.refPrice / d;
  q.limitUp = r.limitUp / d;
  q.limitDown = r.limitDown / d;
  q.last = r.last / d;
  q.bid1 = r.bid[0].price / d;
  q.ask1 = r.ask[0].price / d;
  return q;
}

namespace {
// Counts changes of the day's files. A reader keeps the value it last loaded at and loads again
// when the two differ, so a change costs nothing until somebody asks.
uint64_t dayFilesGeneration = 0;
}

void NoteDayFilesChanged() { ++dayFilesGeneration; }
uint64_t DayFilesGeneration() { return dayFilesGeneration; }

// Looks up the stop, trailing and profit values stored for an order reference as three numbers
// parted by commas. The "Order" section is kept in memory until the day files' generation moves,
// so a run of trades does not read the file each time. On false the three outputs are left as they
// were.
bool TPositionBook::ScriptStops(const char *orderRef, double &stop, double &trailing, double &profit) {
  const std::string key = Field(orderRef, 13);
  std::string value;
  if (scriptGeneration_ != dayFilesGeneration) {
    scriptOrders_.clear();
    scriptWhole_ = false;
    scriptGeneration_ = dayFilesGeneration;
    const std::string file = ScriptOrderFile();
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // A missing file counts as read whole and empty, so later lookups end in memory until the
      // generation changes.
      scriptWhole_ = true;
    } else {
      std::vector<char> section(1 << 16);
      const DWORD n = GetPrivateProfileSectionA("Order", section.data(), DWORD(section.size()), file.c_str());
      // A section too long for the buffer is read key by key.
      scriptWhole_ = n < section.size() - 2;
      // The section comes as terminated strings one after another, closed by an empty one; each
      // step moves past the text and its terminator.
      for (size_t at = 0; scriptWhole_ && at < n && section[at];) {
        const std::string entry(section.data() + at);
        at += entry.size() + 1;
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) scriptOrders_.emplace(entry.substr(0, equals), entry.substr(equals + 1));
      }
    }
  }
  if (scriptWhole_) {
    const auto it = scriptOrders_.find(key);
    if (it == scriptOrders_.end()) return false;
    value = it->second;
  } else {
    char text[256] = {};
    GetPrivateProfileStringA("Order", key.c_str(), "", text, sizeof text, ScriptOrderFile().c_str());
    value = text;
  }
  const size_t first = value.find(',');
  const size_t second = first == std::string::npos ? first : value.find(',', first + 1);
  // Both commas are required. "3500,20,3600" gives stop 3500, trailing 20 and profit 3600, since
  // atof ends at the comma; "3500,20" is refused.
  if (second == std::string::npos) return false;
  stop = atof(value.c_str());
  trailing = atof(value.c_str() + first + 1);
  profit = atof(value.c_str() + second + 1);
  return true;
}

TPositionBook::TPositionBook(TTradeDesk &data) : data_(data) {
  // The rights are read at each call and not copied here, so a change of them counts from the next
  // opening on. The function can be replaced by the owner of the book.
  stopRight = [] { return (UserRights[kFeatureOrderByte] & kRightStopOrders) != 0; };
}

std::string TPositionBook::ScriptOrderFile() const { return data_.AccountFile("scriptorder.ini"); }

// ---- today's part ----

TTodayPart TPositionBook::TodayOpenPart(const char *code, char direction, char hedge, int mode,
                                        int32_t positionVolume) const {
  // Works out which of today's opened lots are still held and their average price. The lots
  // already gone are counted first, then taken from the openings in the array's order, so the
  // earliest entries are used up first. Mode 1 takes the gone lots from the closes of today and
  // ignores positionVolume; the other mode derives them from positionVolume.
  const char opening = OpeningDirection(direction);
  const Trade_Lite *t = data_.trades.GetData();
  const int32_t n = data_.trades.GetCount();
  int64_t consume = 0;
  if (mode == 1) {
    for (int32_t i = 0; i < n; ++i)
      if (t[i].OffsetFlag == '3' && t[i].Direction != opening && t[i].HedgeFlag == hedge && SameCode(t[i].InstrumentID, code))
        consume += t[i].Volume;
  } else {
    int64_t opened = 0;
    for (int32_t i = 0; i < n; ++i)
      if (t[i].OffsetFlag == '0' && t[i].Direction == opening && t[i].HedgeFlag == hedge && SameCode(t[i].InstrumentID, code))
        opened += t[i].Volume;
    // Today's openings beyond what the position still holds must have been closed: 8 opened with 2
    // held leaves 6 to consume. A position larger than today's openings consumes nothing.
    consume = std::max<int64_t>(opened - positionVolume, 0);
  }
  int64_t volume = 0;
  double amount = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!(t[i].OffsetFlag == '0' && t[i].Direction == opening && t[i].HedgeFlag == hedge && SameCode(t[i].InstrumentID, code)))
      continue;
    // With openings of 5 at 100 and 3 at 110 and 6 lots to consume, the first is used up and the
    // second keeps 2, so the part is 2 lots at 110.
    int64_t v = t[i].Volume;
    if (consume > 0) {
      const int64_t taken = std::min(consume, v);
      consume -= taken;
      v -= taken;
    }
    if (v <= 0) continue;
    volume += v;
    amount += double(v) * t[i].Price;
  }
  TTodayPart part;
  // With nothing left the part stays as constructed, and the division below is not reached.
  if (volume <= 0) return part;
  part.volume = int32_t(std::min<int64_t>(volume, INT32_MAX));
  part.price = amount / double(volume);
  return part;
}

// ---- the position list ----

namespace {
// The byte-10 conversions of a position block.
void ConvertAmounts(InvestorPosition_Lite &p, const TB_POSITION &block, const CContractInfo *c) {
  // The byte tells what the block's amounts are. 0 leaves the record as its constructor made it, 1
  // turns both amounts into prices per lot, and 2 derives the holding price from a base price and
  // a profit.
  const uint8_t kind = uint8_t(block.Zero10[0]);
  if (kind == 0) return;
  const double v = p.Volume, m = c ? c->VolumeMultiple : 0;
  // All divisors are tested here: an unknown contract, no volume or no multiplier gives 0 in place
  // of a quotient.
  const bool usable = c && v != 0 && m != 0;
  if (kind == 1) {
    p.OpenAverage = usable ? block.OpenAmount / v / m : 0;
    p.HoldingAverage = usable ? block.HoldingAmount / v / m : 0;
  } else if (kind == 2) {
    double base;
    // The base price lies as raw bytes in a text field, so it is copied out and not read through a
    // cast pointer.
    memcpy(&base, block.Zero32, sizeof base);
    const double x = usable ? block.HoldingAmount / v / m : 0;
    // For a long of 2 lots with multiplier 10, base 5000 and amount 2000, x is 100 and the holding
    // price 4900; for a short it is 5100.
    p.HoldingAverage = !c ? 0 : p.PosiDirection == '2' ? base - x : base + x;
  }
  // From here on both Amount fields hold prices, not sums of money. They carry the average of the
  // lots from before today, which ApplyTradeToPositions mixes with today's part after a close.
  p.OpenAmount = p.OpenAverage;
  p.HoldingAmount = p.HoldingAverage;
}
}  // namespace

// Turns one block of the broker's list into one or two records. Returns the number stored, 0 for a
// block without volume, and -1 when the array could not take a record, even if the other one was
// stored.
int32_t TPositionBook::PositionListRecord(const TB_POSITION &block, int serverMinute) {
  if (block.Volume <= 0) return 0;
  InvestorPosition_Lite p(block, serverMinute);
  const CContractInfo *c = data_.FindContract(p.InstrumentID);
  ConvertAmounts(p, block, c);
  const int32_t v = p.Volume;
  int32_t stored = 0;
  bool lost = false;
  // Where today's lots are closed separately the block is split: q takes today's part, with
  // attribute 2, and p the rest, with attribute 1. Closes and stops can then address the two
  // apart.
  if ((p.PosiDirection == '2' || p.PosiDirection == '3') && c && IsProcessCloseToday(c->ExchangeID)) {
    const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 1, v);
    // The trades may show more lots of today than the block holds; the cap keeps the rest from
    // going below zero.
    const int32_t tv = std::min(today.volume, v);
    InvestorPosition_Lite q = p;
    q.Attribute = 2;
    q.Volume = tv;
    q.OpenAverage = q.HoldingAverage = q.OpenAmount = q.HoldingAmount = today.price;
    p.Attribute = 1;
    p.Volume = v - tv;
    if (p.Volume != 0) {
      // The broker's average covers all lots, so today's cost is taken out: 5 lots at 102 with 2
      // of today at 105 leave (510 - 210) / 3 = 100 for the older three.
      p.OpenAverage = (double(v) * p.OpenAverage - double(tv) * today.price) / p.Volume;
      p.HoldingAverage = (double(v) * p.HoldingAverage - double(tv) * today.price) / p.Volume;
    } else {
      p.OpenAverage = p.HoldingAverage = 0;
    }
    p.OpenAmount = p.OpenAverage;
    p.HoldingAmount = p.HoldingAverage;
    if (p.Volume > 0) {
      if (data_.positions.Add(p) < 0) lost = true; else ++stored;
    }
    if (tv > 0) {
      if (data_.positions.Add(q) < 0) lost = true; else ++stored;
    }
  } else {
    // Here the position stays one record with attribute 0. Its averages cover all lots, while the
    // Amount fields get the price of the older lots alone.
    const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 0, v);
    if (v > today.volume) {
      p.OpenAmount = (double(v) * p.OpenAverage - double(today.volume) * today.price) / double(v - today.volume);
      p.HoldingAmount = (double(v) * p.HoldingAverage - double(today.volume) * today.price) / double(v - today.volume);
    } else {
      p.OpenAmount = p.OpenAverage;
      p.HoldingAmount = p.HoldingAverage;
    }
    if (data_.positions.Add(p) < 0) lost = true; else ++stored;
  }
  if (lost) {
    // Remembered beyond the return value, since PositionListEnd must not load the stop files for
    // an incomplete list.
    storeFailed = 1;
    return -1;
  }
  return stored;
}

// Empties the position array and gives up its stop holders. Before a holder can go, its entries
// marked Held are noted in heldStops, so that the mark can outlast the reload of the stops.
void DropPositions(TTradeDesk &desk) {
  TStopStore *store = desk.stopStore;
  std::vector<const StopOrderPointer *> seen;
  for (int32_t i = 0; i < desk.positions.GetCount(); ++i) {
    InvestorPosition_Lite &p = desk.positions.GetData()[i];
    if (!p.Stops) continue;
    // Several records may share a holder; its entries are noted once, but each record gives up its
    // own reference below.
    if (std::find(seen.begin(), seen.end(), p.Stops) == seen.end()) {
      seen.push_back(p.Stops);
      for (const StopOrder *e = p.Stops->First; e; e = e->Next) {
        if (!e->Held) continue;
        try {
          desk.heldStops.push_back(HeldStopMark(desk, p, *e));
        } catch (const std::bad_alloc &) {
          // The entry loads again unmarked; the next price through it says
          // so again.
        }
      }
    }
    // A true answer means that the last reference has gone. The holder then goes back the way it
    // is managed: through the store where there is one, else directly.
    if (store ? store->Release(p.Stops) : p.Stops->Release()) {
      if (store)
        store->FreeHolder(p.Stops);
      else
        StopOrderPointer::Destroy(p.Stops);
    }
    p.Stops = nullptr;
  }
  desk.positions.RemoveAll();
}

// Equal records keep their order. Sorting moves records, so indices and pointers taken before are
// stale afterwards and the rows must be filled again. The array cannot see writes through its raw
// pointer, hence the explicit change mark.
void TPositionBook::SortPositions() {
  InvestorPosition_Lite *p = data_.positions.GetData();
  std::stable_sort(p, p + data_.positions.GetCount(),
                   [](const InvestorPosition_Lite &a, const InvestorPosition_Lite &b) { return ComparePositions(a, b) < 0; });
  data_.positions.MarkChanged();
}

// Closes a position list once its blocks are stored. Sorting comes first because the rows follow
// the indices; frozen volumes and stops come before the fill, so that the new rows show both.
void TPositionBook::PositionListEnd(int tradeDate) {
  SortPositions();
  RecountFrozenVolumes();
  // A list that lost a position does not load the stop files: the lost
  // position's entries would have no record to join.
  if (data_.stopStore && !storeFailed) stopLoadFailed = data_.stopStore->LoadStopOrders(tradeDate);
  FillPositionList();
  if (updateRealtimeSubscription) updateRealtimeSubscription(1);
}

// Takes fresh averages for a position from a broker block without touching its volume. Today's
// part is again taken out by the trades, as in PositionListRecord, and the result goes to the
// matching record and its row.
void TPositionBook::UpdatePositionPrices(const TB_POSITION &block, int serverMinute) {
  if (block.Volume <= 0) return;
  int64_t sum = 0;
  const InvestorPosition_Lite *all = data_.positions.GetData();
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i)
    if (strncasecmp(all[i].InstrumentID, block.InstrumentID, 8) == 0 && all[i].PosiDirection == block.PosiDirection &&
        all[i].HedgeFlag == block.HedgeFlag)
      sum += all[i].Volume;
  // The averages fit only the volume they were made for. If the records of this side do not add up
  // to the block's volume, a trade lies between the two and the block is passed over.
  if (sum != block.Volume) return;
  InvestorPosition_Lite p(block, serverMinute);
  const CContractInfo *c = data_.FindContract(p.InstrumentID);
  if (!c) return;
  ConvertAmounts(p, block, c);
  const int32_t v = p.Volume;
  char attribute;
  if (IsProcessCloseToday(c->ExchangeID)) {
    const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 1, v);
    const int32_t y = v - today.volume;
    // With no older lots there is no attribute 1 record to update; the price of today's record
    // comes from the trades.
    if (y < 1) return;
    p.OpenAverage = (double(v) * p.OpenAverage - double(today.volume) * today.price) / y;
    p.HoldingAverage = (double(v) * p.HoldingAverage - double(today.volume) * today.price) / y;
    p.OpenAmount = p.OpenAverage;
    p.HoldingAmount = p.HoldingAverage;
    attribute = 1;
  } else {
    const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 0, v);
    if (today.volume < v) {
      p.OpenAmount = (double(v) * p.OpenAverage - double(today.volume) * today.price) / double(v - today.volume);
      p.HoldingAmount = (double(v) * p.HoldingAverage - double(today.volume) * today.price) / double(v - today.volume);
    } else {
      p.OpenAmount = p.OpenAverage;
      p.HoldingAmount = p.HoldingAverage;
    }
    attribute = 0;
  }
  InvestorPosition_Lite *records = data_.positions.GetData();
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
    InvestorPosition_Lite &r = records[i];
    if (r.Attribute != attribute || r.PosiDirection != p.PosiDirection || r.HedgeFlag != p.HedgeFlag ||
        strncasecmp(r.InstrumentID, p.InstrumentID, 8) != 0)
      continue;
    r.OpenAverage = p.OpenAverage;
    r.HoldingAverage = p.HoldingAverage;
    r.OpenAmount = p.OpenAmount;
    r.HoldingAmount = p.HoldingAmount;
    // The new averages answer the request that a partial close left by setting Refresh.
    r.Refresh = 0;
    // The rows may not have been filled yet, in which case the record alone is updated.
    if (i < int32_t(rows.rows.size())) {
      TListRow &row = rows.rows[size_t(i)];
      row.items.resize(kPosColumns);
      row.items[kPosOpenAverage] = AverageText(r.Stock, r.OpenAverage);
      row.items[kPosHoldingAverage] = r.HoldingAverage == 0 ? "" : AverageText(r.Stock, r.HoldingAverage);
      WriteProfitColumns(row, r);
    }
    return;
  }
}

// ---- frozen volumes ----

namespace {
// The positions by contract: an open-addressed table of chain heads and
// the chain of each record, so that every order finds its positions
// without walking all of them. The storage is kept between recounts.
class TPositionsByCode {
 public:
  using Slot = TPositionBook::TCodeSlot;
  TPositionsByCode(std::vector<Slot> &slots, std::vector<int32_t> &next, const InvestorPosition_Lite *p, int32_t n)
      : slots_(slots), next_(next) {
    // At least twice as many slots as positions keeps the table no more than half full, so a
    // search ends at an empty slot. A power of two lets the mask stand in for a division.
    size_t size = 16;
    while (size < size_t(n) * 2) size <<= 1;
    slots_.assign(size, Slot{0, -1});
    next_.resize(size_t(n));
    mask_ = size - 1;
    // Going backwards and putting each record at the head leaves the chains in array order.
    for (int32_t i = n - 1; i >= 0; --i) {
      const uint64_t key = CodeKey8(p[i].InstrumentID);
      Slot &slot = Find(key);
      slot.key = key;
      next_[size_t(i)] = slot.head;
      slot.head = i;
    }
  }
  int32_t First(const char (&code)[8]) { return Find(CodeKey8(code)).head; }
  int32_t Next(int32_t i) const { return next_[size_t(i)]; }

 private:
  Slot &Find(uint64_t key) {
    // The multiplication spreads the code's bytes, and a taken slot passes the search on to its
    // neighbour. An empty slot is known by its negative head, not by its key; for an unknown code
    // that slot is returned, so First gives -1.
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask_;
    while (slots_[i].head >= 0 && slots_[i].key != key) i = (i + 1) & mask_;
    return slots_[i];
  }
  std::vector<Slot> &slots_;
  std::vector<int32_t> &next_;
  size_t mask_ = 0;
};
}  // namespace

// Gives the lots of a position that a closing order still binds: the untraded ones while the order
// counts, and the traded ones whose trades have not yet been taken off the position. With 10
// ordered, 4 traded and 1 taken that is 6 + 3 = 9, and 3 once the order no longer counts. An order
// return that comes ahead of its trade thus frees no lots too early.
int32_t TPositionBook::HeldByClose(const CKivoOrderField &o) const {
  int32_t lots = Counts(o) ? o.VolumeTotal - o.VolumeTraded : 0;
  if (o.VolumeTraded > 0) {
    const auto found = closedLots_.find(RefKey(o.OrderRef, sizeof o.OrderRef));
    const int32_t taken = found == closedLots_.end() ? 0 : found->second;
    if (o.VolumeTraded > taken) lots += o.VolumeTraded - taken;
  }
  return lots;
}

// Tells how many lots bound to this position belong to fills that are being held back until the
// list comes, and which that list may or may not count already. Outside such a wait, or with no
// fill held, the answer is 0.
int32_t TPositionBook::ClosedLotsInDoubt(const InvestorPosition_Lite &p) const {
  if (!untold_ || !holding_ || held_.empty()) return 0;
  const uint64_t code = CodeKey(p.InstrumentID);
  int32_t lots = 0;
  const CKivoOrderField *o = data_.orders.GetData();
  for (int32_t k = 0; k < data_.orders.GetCount(); ++k) {
    if (o[k].OffsetFlag == '0' || o[k].VolumeTraded <= 0 || ClosedSide(o[k].Direction) != p.PosiDirection ||
        o[k].HedgeFlag != p.HedgeFlag || CodeKey(o[k].InstrumentID) != code)
      continue;
    const char offset = NormalOffset(data_, o[k].InstrumentID, o[k].OffsetFlag);
    if ((offset != '1' && offset != '3') || !CloseMatches(offset, p.Attribute)) continue;
    // What HeldByClose holds of its traded lots, as far as held fills
    // traded them.
    const TRefKey ref = RefKey(o[k].OrderRef, sizeof o[k].OrderRef);
    const auto found = closedLots_.find(ref);
    // Traded lots not yet taken off the position, the same part that HeldByClose adds.
    const int32_t untaken = o[k].VolumeTraded - (found == closedLots_.end() ? 0 : found->second);
    int32_t held = 0;
    for (const Trade_Lite &t : held_)
      if (t.OffsetFlag != '0' && RefKey(t.OrderRef, sizeof t.OrderRef) == ref) held += t.Volume;
    // Just lots that both sides confirm are in doubt: 4 untaken with held fills of 3 give 3. The
    // lower bound keeps an order whose trades ran ahead of its return from counting negative.
    lots += std::max<int32_t>(std::min(untaken, held), 0);
  }
  return lots;
}

// Counts the frozen lots of all positions anew from the order array. Starting from zero makes the
// result independent of earlier counts and of the sequence in which orders and trades arrived.
void TPositionBook::RecountFrozenVolumes() {
  InvestorPosition_Lite *p = data_.positions.GetData();
  const int32_t np = data_.positions.GetCount();
  for (int32_t i = 0; i < np; ++i) p[i].Frozen = 0;
  if (np == 0) return;
  TPositionsByCode byCode(slots_, next_, p, np);
  const CKivoOrderField *o = data_.orders.GetData();
  const int32_t no = data_.orders.GetCount();
  for (int32_t k = 0; k < no; ++k) {
    // Openings bind no position. A close that no longer counts still matters if it traded, because
    // its trade may not have been applied yet.
    if (o[k].OffsetFlag == '0' || (!Counts(o[k]) && o[k].VolumeTraded <= 0)) continue;
    const int32_t first = byCode.First(o[k].InstrumentID);
    if (first < 0) continue;
    const char offset = NormalOffset(data_, o[k].InstrumentID, o[k].OffsetFlag);
    if (offset != '1' && offset != '3') continue;
    const char side = ClosedSide(o[k].Direction);
    const int32_t open = HeldByClose(o[k]);
    for (int32_t i = first; i >= 0; i = byCode.Next(i))
      if (p[i].PosiDirection == side && p[i].HedgeFlag == o[k].HedgeFlag && CloseMatches(offset, p[i].Attribute))
        p[i].Frozen += open;
  }
  // Rows are touched only when there is one for each position; after a change in number they are
  // filled again elsewhere.
  if (int32_t(rows.rows.size()) == np)
    for (int32_t i = 0; i < np; ++i) RowAvailable(i);
}

// Writes the closable volume into a row and clears the Held marks of the position's stops once
// lots are free again. The frozen count must be complete before the call, since a partial one
// could clear a mark too early.
void TPositionBook::RowAvailable(int32_t index) {
  if (index < 0 || index >= int32_t(rows.rows.size()) || index >= data_.positions.GetCount()) return;
  InvestorPosition_Lite &p = data_.positions.GetData()[index];
  TListRow &row = rows.rows[size_t(index)];
  row.items.resize(kPosColumns);
  row.items[kPosAvailable] = std::to_string(int64_t(p.Volume) - p.Frozen);
  // A stop hit while its lots were held by closes says so while they are:
  // the lots its own closes took are not free for it.
  bool freed = false;
  bool held = false;
  for (const StopOrder *e = p.Stops && p.Volume > p.Frozen ? p.Stops->First : nullptr; e && !held; e = e->Next)
    held = e->Held != 0;
  // Free lots count just beyond those that stopLotsUnseen reports for this position, with 0 where
  // no such function is set.
  if (held && p.Volume - p.Frozen > (stopLotsUnseen ? stopLotsUnseen(p) : 0))
    for (StopOrder *e = p.Stops->First; e; e = e->Next)
      if (e->Held) {
        e->Held = 0;
        freed = true;
      }
  // The stop columns are redrawn only if a mark was cleared, which keeps ordinary recounts cheap.
  if (freed && updateStopColumns) updateStopColumns(p);
}

// The narrower form of RecountFrozenVolumes after one order or trade: just the records with the
// same contract, side and hedge flag are counted again. The order serves as a key, so it need not
// be in the array itself.
void TPositionBook::RecountFrozenForOrder(const CKivoOrderField &order) {
  const char offset = NormalOffset(data_, order.InstrumentID, order.OffsetFlag);
  if (offset != '1' && offset != '3') return;
  const char side = ClosedSide(order.Direction);
  const char direction = char(order.Direction & 0x7F);
  const uint64_t code = CodeKey(order.InstrumentID);
  InvestorPosition_Lite *p = data_.positions.GetData();
  const int32_t np = data_.positions.GetCount();
  // The positions this order's kind of close can bind, found once.
  int32_t matched[8];
  std::vector<int32_t> more;
  int32_t count = 0;
  for (int32_t i = 0; i < np; ++i) {
    if (p[i].PosiDirection != side || p[i].HedgeFlag != order.HedgeFlag || CodeKey(p[i].InstrumentID) != code) continue;
    // Records are reset whatever their attribute, so the loop over the orders has to count both
    // kinds of close, not just the kind of the given order.
    p[i].Frozen = 0;
    if (count < 8) matched[count] = i; else more.push_back(i);
    ++count;
  }
  if (count == 0) return;
  const auto at = [&](int32_t n) { return n < 8 ? matched[n] : more[size_t(n - 8)]; };
  const CKivoOrderField *o = data_.orders.GetData();
  for (int32_t k = 0; k < data_.orders.GetCount(); ++k) {
    if ((!Counts(o[k]) && o[k].VolumeTraded <= 0) || (o[k].Direction & 0x7F) != direction ||
        o[k].HedgeFlag != order.HedgeFlag || o[k].OffsetFlag == '0' || CodeKey(o[k].InstrumentID) != code)
      continue;
    const char f = NormalOffset(data_, o[k].InstrumentID, o[k].OffsetFlag);
    if (f != '1' && f != '3') continue;
    const int32_t held = HeldByClose(o[k]);
    for (int32_t n = 0; n < count; ++n)
      if (CloseMatches(f, p[at(n)].Attribute)) p[at(n)].Frozen += held;
  }
  // Done after all orders are added up, because RowAvailable acts on the final count.
  for (int32_t n = 0; n < count; ++n) RowAvailable(at(n));
  if (showClosableVolumes) showClosableVolumes();
}

// Finds the first order with this reference, ignoring case, and copies its CancelText120. The
// caller's buffer must hold the field's full width; without a match it is left untouched.
bool TPositionBook::FindOrderNumber(const char *orderRef, char *out) const {
  const CKivoOrderField *o = data_.orders.GetData();
  for (int32_t k = 0; k < data_.orders.GetCount(); ++k)
    if (strncasecmp(o[k].OrderRef, orderRef, sizeof o[k].OrderRef) == 0) {
      memcpy(out, o[k].CancelText120, sizeof o[k].CancelText120);
      out[sizeof o[k].CancelText120 - 1] = 0;
      return true;
    }
  return false;
}

// ---- rows ----

TProfitTexts PositionProfitTexts(const InvestorPosition_Lite &p, const CContractInfo &c, double price) {
  TProfitTexts t;
  // Without a volume multiple a profit is no number at all.
  if (price == 0 || c.VolumeMultiple == 0 || p.Volume <= 0 || (p.PosiDirection != '2' && p.PosiDirection != '3'))
    return t;
  // The sign turns the same difference into a gain for a long when the price rises and for a short
  // when it falls.
  const double s = p.PosiDirection == '3' ? -1 : 1;
  const double worth = price * p.Volume;
  const auto profit = [&](double average, char (&out)[32]) {
    // Three long lots at 77773.333 with tick 20 cost 233320; at 77800 they are worth 233400, so
    // with multiplier 5 the profit is 400.
    snprintf(out, sizeof out, "%.2f", s * (worth - LotsCost(average, p.Volume, c.PriceTick)) * c.VolumeMultiple);
    TrimPriceText(out);
  };
  profit(p.OpenAverage, t.floating);
  // A zero holding average means that none is known, so the text stays empty and shows no huge
  // profit.
  if (p.HoldingAverage != 0) profit(p.HoldingAverage, t.holding);
  return t;
}

void TPositionBook::WriteProfitColumns(TListRow &row, const InvestorPosition_Lite &p) const {
  row.items.resize(kPosColumns);
  // Cleared first, so that a missing contract or quote leaves blanks and not the figures of an
  // earlier price.
  row.items[kPosFloatProfit].clear();
  row.items[kPosHoldingProfit].clear();
  const CContractInfo *c = data_.FindContract(p.InstrumentID);
  if (!c) return;
  const TQuotePrices q = QuotePricesOf(p.Stock);
  if (!q.valid) return;
  // Before the first trade of the day the last price is 0; the previous close stands in for it.
  const TProfitTexts t = PositionProfitTexts(p, *c, q.last != 0 ? q.last : q.prevClose);
  row.items[kPosFloatProfit] = t.floating;
  row.items[kPosHoldingProfit] = t.holding;
}

// Builds the row of one position from its record and the current quote. Averages and profits are
// left blank for an unknown contract, an empty position or a side other than '2' and '3'.
TListRow TPositionBook::PositionRow(int32_t index) const {
  const InvestorPosition_Lite &p = data_.positions.GetData()[index];
  TListRow row;
  row.data = index;
  row.caption = Field(p.InstrumentID, sizeof p.InstrumentID);
  row.items.resize(kPosColumns);
  row.items[kPosDirection] = p.PosiDirection == '2' ? "买　" : p.PosiDirection == '3' ? "　卖" : "";
  row.items[kPosAttribute] = p.Attribute == 2 ? "今仓" : p.Attribute != 0 ? "昨仓" : "-";
  row.items[kPosVolume] = std::to_string(p.Volume);
  row.items[kPosAvailable] = std::to_string(int64_t(p.Volume) - p.Frozen);
  if (data_.FindContract(p.InstrumentID) && p.Volume > 0 && (p.PosiDirection == '2' || p.PosiDirection == '3')) {
    row.items[kPosOpenAverage] = AverageText(p.Stock, p.OpenAverage);
    row.items[kPosHoldingAverage] = p.HoldingAverage == 0 ? "" : AverageText(p.Stock, p.HoldingAverage);
    WriteProfitColumns(row, p);
  }
  row.items[kPosHedge] = HedgeFlagName(p.HedgeFlag);
  return row;
}

void TPositionBook::FillPositionList() {
  // Rebuilding from nothing restores the rule that row i belongs to position i. The stop columns
  // follow in a second pass, when all rows exist.
  rows.rows.clear();
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i) rows.rows.push_back(PositionRow(i));
  if (updateStopColumns)
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) updateStopColumns(data_.positions.GetData()[i]);
  ++listFills;
}

// ---- trades ----

bool TPositionBook::AttachStops(InvestorPosition_Lite &p, const CContractInfo &c, const Trade_Lite &t, bool script,
                                double s, double g, double f) {
  // Adds the stops a new opening brings with it and tells whether there were any. Stops of a
  // condition task come first and need no stop right; otherwise the contract's default distances
  // apply. The entry is neither sorted nor saved here: the caller does both once the record is in
  // its place.
  TStopStore *store = data_.stopStore;
  stopAdded = false;
  if (!store) return false;
  const int expiry = data_.options.StopExpiredDefault;
  // Keeps the values of the entry just added beside the flag, with the same rounding and expiry as
  // the store was given.
  auto note = [this, expiry](int32_t volume, double stop, double trailing, double profit, double reference) {
    stopAdded = true;
    stopAddition = {volume, stop, trailing, profit, reference, expiry};
  };
  const double x = t.Price, tick = c.PriceTick;
  if (script) {
    WriteTradeLog(data_, TLOG_STOP_EVENT, "0|条件单");
    const double stop = s > 0.0001 ? s : 0;
    // A trailing distance is dropped without a stop price, since it has nothing to trail.
    const double trailing = s > 0.0001 && g > 0.0001 ? g : 0;
    const double profit = f > 0.0001 ? f : 0;
    store->AddStop(p, t.Volume, stop, trailing, profit, x, expiry);
    note(t.Volume, stop, trailing, profit, x);
    return true;
  }
  if (!stopRight || !stopRight()) return false;
  const bool buy = t.Direction == '0';
  // The contract's values are distances in ticks. A buy at 3500 with tick 1, loss 20 and profit 30
  // gets a stop at 3480 and a target at 3530; a sell gets 3520 and 3470.
  const uint32_t loss = buy ? c.BuyLoss : c.SellLoss;
  const uint32_t profitTicks = buy ? c.BuyProfit : c.SellProfit;
  const uint32_t trailTicks = buy ? c.BuyTrailing : c.SellTrailing;
  const double profit = profitTicks == 0 ? 0 : buy ? x + profitTicks * tick : x - profitTicks * tick;
  if (loss != 0) {
    WriteTradeLog(data_, TLOG_STOP_EVENT, "0|自动");
    const double stop = buy ? x - loss * tick : x + loss * tick;
    store->AddStop(p, t.Volume, stop, trailTicks * tick, profit, x, expiry);
    note(t.Volume, stop, trailTicks * tick, profit, x);
    return true;
  }
  if (profitTicks != 0) {
    WriteTradeLog(data_, TLOG_STOP_EVENT, "0|自动");
    // With a target alone there is no stop to move, so the trailing distance and the reference
    // price are given as 0.
    store->AddStop(p, t.Volume, 0, 0, profit, 0, expiry);
    note(t.Volume, 0, 0, profit, 0);
    return true;
  }
  return false;
}

// Marks the moment a new position list is asked. Trades already in the array are taken as counted
// by that list, and those heard afterwards are sorted out by CountTrade. With confirmed set, later
// fills are also kept for the time after the list.
void TPositionBook::PositionListAsked(bool confirmed) {
  countedTrades_.clear();
  const Trade_Lite *t = data_.trades.GetData();
  for (int32_t i = 0; i < data_.trades.GetCount(); ++i)
    if (std::string key = TradeKey(t[i]); !key.empty()) countedTrades_.insert(std::move(key));
  // A fill held before was heard before this list was asked: the broker
  // made its trade before, and counts it.
  held_.clear();
  holding_ = confirmed;
  // The positions standing on a list nothing told of take no fill heard
  // while this one is asked: it may be one they count already.
  if (!confirmed) untold_ = false;
  // The positions on screen go on taking fills during the wait, unless they stand on a list that
  // is itself in doubt.
  keeping_ = confirmed && !untold_;
  keptTook_.clear();
  askedWith_ = confirmed ? countedTrades_ : std::unordered_set<std::string>();
  // The list counts every close the array holds; positions it replaces at
  // once take them now, those kept when it comes.
  askedClosedLots_.clear();
  for (int32_t i = 0; i < data_.trades.GetCount(); ++i)
    if (t[i].OffsetFlag != '0' && t[i].Volume > 0)
      askedClosedLots_[RefKey(t[i].OrderRef, sizeof t[i].OrderRef)] += t[i].Volume;
  // Positions replaced at once use the new sums now; in the confirmed case the sums wait for
  // PositionListCame, as the old positions are still in use.
  if (!confirmed) closedLots_ = askedClosedLots_;
}

// Decides whether a fill is to be applied now. A trade without a key cannot be recognised again
// and is let through; a known key is refused as a repeat. During a confirmed wait the fill is
// either applied to the kept positions and remembered, or only queued.
bool TPositionBook::CountTrade(const Trade_Lite &t) {
  std::string key = TradeKey(t);
  if (key.empty()) return true;
  if (!countedTrades_.insert(std::move(key)).second) return false;
  if (!holding_) return true;
  // The positions kept are what the program holds until the list comes:
  // a close heard now leaves their stops no lots to close.
  if (keeping_) {
    keptTook_.push_back(t);
    return true;
  }
  held_.push_back(t);
  return false;
}

// Applies trades that are in the array but were not heard one by one. They are gathered first and
// put in order of time, so that an opening comes before its close; trades of the same time keep
// the array's order. During a wait nothing is done.
void TPositionBook::ApplyUnheardTrades() {
  if (holding_) return;
  std::vector<Trade_Lite> unheard;
  const Trade_Lite *t = data_.trades.GetData();
  for (int32_t i = 0; i < data_.trades.GetCount(); ++i)
    if (std::string key = TradeKey(t[i]); !key.empty() && !countedTrades_.count(key)) unheard.push_back(t[i]);
  std::stable_sort(unheard.begin(), unheard.end(), [](const Trade_Lite &a, const Trade_Lite &b) {
    return strncmp(a.TradeTime, b.TradeTime, sizeof a.TradeTime) < 0;
  });
  for (const Trade_Lite &u : unheard)
    if (CountTrade(u)) ApplyTradeToPositions(u);
}

void TPositionBook::PositionListCame() {
  // The list counts the closes the trade array held when it was asked,
  // also when it replaces positions that stood on a list nothing told of.
  if (holding_) closedLots_ = askedClosedLots_;
  if (!keeping_) return;
  keeping_ = false;
  // The kept positions took these fills, but the list replacing them does not count them. They go
  // ahead of the queue, to be applied once more to the new records.
  held_.insert(held_.begin(), keptTook_.begin(), keptTook_.end());
  keptTook_.clear();
}

// Answers whether the given trades were all in the array when the list was asked. One that was not
// may or may not be counted by the list, so the answer is then false.
bool TPositionBook::TradesListedAfter(const std::unordered_set<std::string> &listed) const {
  if (!holding_) return true;
  for (const std::string &key : listed)
    if (!askedWith_.count(key)) return false;
  return true;
}

// Ends the wait and applies the queued fills in order. They bypass CountTrade, which has already
// noted their keys and would refuse them as repeats.
void TPositionBook::ApplyHeldTrades() {
  holding_ = keeping_ = untold_ = false;
  keptTook_.clear();
  askedWith_.clear();
  std::vector<Trade_Lite> held;
  // The queue is emptied before the first fill is applied, so what runs meanwhile sees no fills
  // still held.
  held.swap(held_);
  for (const Trade_Lite &t : held) ApplyTradeToPositions(t);
}

// Brings one fill into the positions. It either adds to a record, reduces or removes one, or
// creates a new one, and then updates stops, frozen lots and rows. The trade should be in the
// trade array already, because today's part is worked out from there.
void TPositionBook::ApplyTradeToPositions(const Trade_Lite &t) {
  const CContractInfo *c = data_.FindContract(t.InstrumentID);
  if (!c || t.Volume <= 0) return;
  // The lots its close held are the position's no more.
  if (t.OffsetFlag != '0') closedLots_[RefKey(t.OrderRef, sizeof t.OrderRef)] += t.Volume;
  const bool closeToday = IsProcessCloseToday(c->ExchangeID);
  TStopStore *store = data_.stopStore;
  // Stops an opening order of a condition task carries.
  bool script = false;
  double s = 0, g = 0, f = 0;
  // Only an opening attaches stops.
  if (t.OffsetFlag == '0' && ScriptStops(t.OrderRef, s, g, f)) script = s > 0.0001 || f > 0.0001;
  InvestorPosition_Lite *all = data_.positions.GetData();
  int32_t found = -1;
  bool opening = false;
  for (int32_t i = 0; i < data_.positions.GetCount() && found < 0; ++i) {
    const InvestorPosition_Lite &p = all[i];
    if (p.HedgeFlag != t.HedgeFlag || strncasecmp(p.InstrumentID, t.InstrumentID, 8) != 0) continue;
    const char opener = p.PosiDirection == '2' ? '0' : p.PosiDirection == '3' ? '1' : 0;
    if (!opener) continue;
    // An opening joins a record with attribute 0 or 2; one with attribute 1 holds older lots and
    // is not enlarged.
    if (t.Direction == opener && t.OffsetFlag == '0' && (p.Attribute == 0 || p.Attribute == 2)) {
      found = i;
      opening = true;
    } else if (t.Direction != opener &&
               ((t.OffsetFlag == '1' && (p.Attribute == 0 || p.Attribute == 1)) || (t.OffsetFlag == '3' && p.Attribute == 2))) {
      found = i;
    }
  }
  const int32_t n = t.Volume;
  const double x = t.Price;
  bool changed = false;  // a record was added or removed
  if (found >= 0 && opening) {
    InvestorPosition_Lite &p = all[found];
    const double v = p.Volume;
    // The average is weighted by lots: 2 at 100 and 1 at 106 give 102. The Amount fields stay, as
    // they describe the lots from before today.
    p.OpenAverage = (v * p.OpenAverage + n * x) / (v + n);
    p.HoldingAverage = (v * p.HoldingAverage + n * x) / (v + n);
    p.Volume += n;
    if (AttachStops(p, *c, t, script, s, g, f) && store) {
      store->SortStops(p);
      store->TrimStops(p);
      store->SaveStopOrders(&p, true);
      if (stopDialogChanged) stopDialogChanged(&p);
    }
  } else if (found >= 0) {
    InvestorPosition_Lite &p = all[found];
    const int32_t rest = p.Volume - n;
    p.Volume = rest;
    if (rest > 0) {
      if (p.Attribute == 1) {
        // Which of the older lots were closed cannot be told from the trades, so the broker's new
        // average is asked for and UpdatePositionPrices clears the mark.
        p.Refresh = 1;
      } else if (p.Attribute == 2) {
        const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 1, rest);
        p.OpenAverage = p.HoldingAverage = today.price;
      } else {
        const TTodayPart today = TodayOpenPart(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 0, rest);
        const int32_t q = std::min(today.volume, rest);
        // The two parts are mixed again: with 5 lots left, 2 of them from today at 105 and older
        // ones at 100, the average is (300 + 210) / 5 = 102.
        p.OpenAverage = (double(rest - q) * p.OpenAmount + q * today.price) / rest;
        p.HoldingAverage = (double(rest - q) * p.HoldingAmount + q * today.price) / rest;
        if (q < rest) p.Refresh = 1;
      }
      if (store && store->TrimStops(p)) store->SaveStopOrders(&p, true);
      if (stopDialogChanged) stopDialogChanged(nullptr);
    } else {
      // Counted before the release, which may free the holder; the save below needs to know
      // whether there were entries.
      const int32_t k = store ? store->StopCount(p) : 0;
      if (store && p.Stops) {
        if (store->Release(p.Stops)) {
          store->FreeHolder(p.Stops);
          p.Stops = nullptr;
        } else {
          // Another record still shares the holder. A volume of 0 makes the trim work for a
          // position without lots, also when the close was larger than the position.
          p.Volume = 0;
          store->TrimStops(p);
        }
      }
      if (stopDialogChanged) stopDialogChanged(nullptr);
      // Saved before the removal, since p points into the array and would then denote another
      // record or none.
      if (store) store->SaveStopOrders(&p, k > 0);
      data_.positions.RemoveAt(found);
      changed = true;
    }
  } else if (t.OffsetFlag == '0') {
    InvestorPosition_Lite p{};
    memcpy(p.InstrumentID, t.InstrumentID, sizeof p.InstrumentID);
    p.InstrumentID[7] = 0;
    p.PosiDirection = t.Direction == '0' ? '2' : '3';
    p.HedgeFlag = t.HedgeFlag;
    p.Attribute = closeToday ? 2 : 0;
    p.Volume = n;
    p.OpenAverage = p.HoldingAverage = p.OpenAmount = p.HoldingAmount = x;
    p.Stock = LookupContractStock(p.InstrumentID, data_.MergerMinute());
    // A record of the same stock, side and hedge flag may already have stops, such as the older
    // lots beside today's. The new one then joins that holder with a reference of its own.
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &o = all[i];
      if (o.Stops && o.PosiDirection == p.PosiDirection && o.HedgeFlag == p.HedgeFlag && SameStock(o.Stock, p.Stock) &&
          !p.Stock.IsNone()) {
        p.Stops = store ? store->AddRef(o.Stops) : nullptr;
        break;
      }
    }
    const bool attached = AttachStops(p, *c, t, script, s, g, f);
    const int32_t index = data_.positions.Add(p);
    if (index >= 0) {
      // Taken afresh from the array, because the store and the dialog must work on the stored
      // record and not on the local one.
      InvestorPosition_Lite &added = data_.positions.GetData()[index];
      // A fresh holder is saved at once like a shared one: an automatic
      // stop must survive a restart.
      if (store && (attached || added.Stops)) {
        store->SortStops(added);
        store->TrimStops(added);
        store->SaveStopOrders(&added, true);
        if (stopDialogChanged) stopDialogChanged(&added);
      }
      // Comes last, as sorting may move the record that the reference above denotes.
      SortPositions();
    } else if (store && p.Stops) {
      // The record was not stored, so the reference it took on the holder is given back.
      if (store->Release(p.Stops)) store->FreeHolder(p.Stops);
    }
    changed = true;
  } else {
    return;
  }
  if (t.OffsetFlag != '0') {
    // The lots the close held are the position's no more: what its side
    // holds is counted again, as an order return would count it.
    CKivoOrderField closing{};
    memcpy(closing.InstrumentID, t.InstrumentID, sizeof closing.InstrumentID);
    closing.Direction = t.Direction;
    closing.OffsetFlag = t.OffsetFlag;
    closing.HedgeFlag = t.HedgeFlag;
    RecountFrozenForOrder(closing);
  }
  if (changed) {
    FillPositionList();
    if (updateRealtimeSubscription) updateRealtimeSubscription(1);
    return;
  }
  // No record was added, removed or sorted on this path, so the index found above still holds.
  InvestorPosition_Lite &p = data_.positions.GetData()[found];
  if (found < int32_t(rows.rows.size())) {
    TListRow &row = rows.rows[size_t(found)];
    row.items.resize(kPosColumns);
    row.items[kPosVolume] = std::to_string(p.Volume);
    row.items[kPosAvailable] = std::to_string(int64_t(p.Volume) - p.Frozen);
    // An emptied position cannot get here, as it counts as a change of the list; the test guards
    // the averages and profits against a volume of 0.
    if (p.Volume > 0) {
      row.items[kPosOpenAverage] = AverageText(p.Stock, p.OpenAverage);
      row.items[kPosHoldingAverage] = p.HoldingAverage == 0 ? "" : AverageText(p.Stock, p.HoldingAverage);
      WriteProfitColumns(row, p);
    }
  }
  if (updateStopColumns) updateStopColumns(p);
}
