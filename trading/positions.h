// The account's positions between and after position queries: the position
// list's records and its end, the single-position refresh, today's part of
// a position, the frozen volumes bound by open close orders, the position
// update from every trade (with the stop entries of a new opening) and the
// rows of the position list.
//
// Stop entries go through the desk's stop store only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "trading/deskrecords.h"
#include "trading/orderbook.h"
#include "trading/stopdialog.h"

class TTradeDesk;

// Sub-items of a position-list row.
enum : int {
  kPosDirection = 0,
  kPosAttribute = 1,
  kPosVolume = 2,
  kPosAvailable = 3,
  kPosOpenAverage = 4,
  kPosHoldingAverage = 5,
  kPosFloatProfit = 6,
  kPosHoldingProfit = 7,
  kPosStop = 8,
  kPosProfit = 9,
  kPosHedge = 10,
  kPosColumns = 11
};

// Whether a close order with that offset matches a position record of that
// attribute; offset already normalised ('1' or '3').
bool CloseMatches(char offset, char attribute);

// Empties the position array before it is asked for again; each position
// gives its stop holder back, and the store frees a holder none uses.
void DropPositions(TTradeDesk &desk);

// The quote prices of an instrument divided by its divisor. A divisor of 0
// (or a missing quote) gives no price: valid is false and every price 0.
struct TQuotePrices {
  bool valid = false;
  double prevClose = 0, limitUp = 0, limitDown = 0, last = 0, bid1 = 0, ask1 = 0;
  double refPrice = 0;
  int decimals = 2;  // clamped to 0..6
};
TQuotePrices QuotePricesOf(STKPTR stock);
// A stock's raw quote with what turns its prices into money, for who needs
// only a few of them on every quote: null without a quote or divisor.
struct TQuoteScale {
  const REALQUOTE *quote = nullptr;
  double divisor = 0;
  int decimals = 2;  // clamped to 0..6
  double Price(uint32_t raw) const { return quote ? raw / divisor : 0; }
};
TQuoteScale QuoteScaleOf(STKPTR stock);
// The same from the quote and the instrument record at hand.
inline TQuoteScale QuoteScaleOf(const REALQUOTE &quote, const STKINFO &info) {
  TQuoteScale s;
  s.decimals = std::clamp<int>(info.decimals, 0, 6);
  // A price read with a guessed divisor could send a wrong order.
  if (info.priceDivisor == 0) return s;
  s.divisor = info.priceDivisor;
  s.quote = &quote;
  return s;
}
// The prices of a scale already at hand.
TQuotePrices QuotePricesOf(const TQuoteScale &scale);

// The floating and holding profits of a position marked at a price, as the
// position list shows them ("%.2f", shortened): the one computation behind
// the list's rows and every quote's rewrite of their cells, so the figure
// does not move with the path that wrote it. A text is empty where there
// is no figure: no price, no volume multiple, neither long nor short, and
// the holding one without a holding average.
struct TProfitTexts {
  char floating[32] = "";
  char holding[32] = "";
};
TProfitTexts PositionProfitTexts(const InvestorPosition_Lite &p, const CContractInfo &c, double price);

// The per-day files of the account ("ordrtime.ini", "scriptorder.ini")
// were written or reset by someone: the copies kept in memory are read
// again.
void NoteDayFilesChanged();
uint64_t DayFilesGeneration();

struct TTodayPart {
  int32_t volume = 0;
  double price = 0;
};

class TPositionBook {
 public:
  explicit TPositionBook(TTradeDesk &data);

  // ---- the position list ----
  // One block: the records it stored (0, 1 or 2), -1 when one was lost.
  int32_t PositionListRecord(const TB_POSITION &block, int serverMinute);
  // The end: sort, frozen volumes, stop entries, the list, subscription.
  void PositionListEnd(int tradeDate);
  // TN_SINGLE_POSITION's body.
  void UpdatePositionPrices(const TB_POSITION &block, int serverMinute);

  // mode 1: close-today counting; mode 0: plain counting against the
  // position's volume.
  TTodayPart TodayOpenPart(const char *code, char direction, char hedge, int mode, int32_t positionVolume) const;

  // A close holds of its positions its open part while it rests, and what
  // it traded until its trade moves them: an order return saying traded
  // frees no lot the position still counts, as the broker's books do.
  void RecountFrozenVolumes();
  void RecountFrozenForOrder(const CKivoOrderField &order);
  // The position update of one stored trade.
  void ApplyTradeToPositions(const Trade_Lite &trade);
  // A position list is asked: the broker counts in it every trade the
  // trade array holds by now. confirmed: the positions shown are kept until
  // the list replaces them, once a trade list asked after it told whether
  // it counts more (TradesListedAfter). Until then a fill of a trade the
  // array did not hold changes the positions kept at once (their stops
  // never close more than is held), and is held for the list: the broker
  // may have made it before it answered the position list, or after.
  void PositionListAsked(bool confirmed = false);
  // A trade is about to change the positions: false when the positions
  // count it already (the position list that followed it, or its own
  // update), or when it is held; true once for every other, and always for
  // a trade without the broker's number.
  bool CountTrade(const Trade_Lite &trade);
  // The trades the trade array holds that the positions do not count (a
  // list brought them, their fills never heard) change the positions now,
  // in the order they were made, as their fills would have; not while
  // fills are held.
  void ApplyUnheardTrades();
  // The position list asked with confirmed replaces the positions kept:
  // the fills they took since the asking are held for it
  // (ApplyHeldTrades).
  void PositionListCame();
  // The trades of a trade list asked after the position list answered. All
  // of them known when the positions were asked: no trade was made between,
  // the position list counts exactly those, and the held fills (made after
  // this list) are to change it; true. Otherwise the position list may or
  // may not count the new ones: false, the positions are to be asked again
  // (a fill held is counted by that list, as it was made before it).
  bool TradesListedAfter(const std::unordered_set<std::string> &listed) const;
  // The held fills change the positions the list brought (a trade list
  // asked after it told it counts none of them, or none can tell). Also
  // when the position list failed: the positions kept already count the
  // fills heard meanwhile, and nothing is held any more.
  void ApplyHeldTrades();
  // Fills are held until a trade list asked after the positions answers.
  bool HoldsFills() const { return holding_; }
  // A fill heard since the position list was asked that the list may not
  // count: it changed the positions kept, or waits for the list.
  bool HeardFillsHeld() const { return !keptTook_.empty() || !held_.empty(); }
  // No trade list asked after the position list told what it counts, and
  // no fill was heard meanwhile: the list stands as the broker gave it. A
  // fill heard from now on may be one it counts already (its push late):
  // it is held, also while the positions are asked again, until a trade
  // list asked after a position list tells (ApplyHeldTrades) or a position
  // list asked counts it.
  void ListStandsUntold() { untold_ = true; }
  bool StandsUntold() const { return untold_; }
  // The lots of the position's closes whose fills are held while the
  // positions stand untold: the list may count them already (the lots are
  // not the position's), or not (the broker closed them since); the
  // frozen volume holds them as the latter. Not frozen by a resting close
  // either way.
  int32_t ClosedLotsInDoubt(const InvestorPosition_Lite &p) const;
  // The broker number of the order with that reference into out (21 bytes);
  // out untouched when there is none.
  bool FindOrderNumber(const char *orderRef, char *out) const;

  // The row of a record, and the profit columns of a row.
  TListRow PositionRow(int32_t index) const;
  void WriteProfitColumns(TListRow &row, const InvestorPosition_Lite &p) const;
  // XPPushRadioButton1Click: every record into the list.
  void FillPositionList();
  // "scriptorder.ini" of the account, and the stops kept in it under an
  // order reference (false when none).
  std::string ScriptOrderFile() const;
  bool ScriptStops(const char *orderRef, double &stop, double &trailing, double &profit);

  TListModel rows;  // XPListView3
  int listFills = 0;
  // A record could not be stored while the list arrived (Panel16's tag).
  int storeFailed = 0;
  // The stop files ran out of memory while loading at the last list end.
  bool stopLoadFailed = false;
  // Where the bookkeeping calls out: the subscription of the position
  // contracts (mode), the stop columns of a row, the stop dialog, the
  // order panel's closable-volume line.
  std::function<void(int mode)> updateRealtimeSubscription;
  std::function<void(const InvestorPosition_Lite &)> updateStopColumns;
  std::function<void(InvestorPosition_Lite *)> stopDialogChanged;
  // The lots of a record its stop closes have on their way while the order
  // list does not show them: not free for a stop that waits for lots.
  std::function<int32_t(const InvestorPosition_Lite &)> stopLotsUnseen;
  // The automatic stop the last fill attached (valid while stopAdded):
  // volume, stop, trailing, take-profit, reference and expiry kind, for
  // the open stop dialog's copy.
  bool stopAdded = false;
  TStopAddition stopAddition;
  std::function<void()> showClosableVolumes;
  // The account's stop rights (bit 0x04 of the rights block) by default.
  std::function<bool()> stopRight;

 private:
  bool AttachStops(InvestorPosition_Lite &p, const CContractInfo &c, const Trade_Lite &t, bool script, double s,
                   double g, double f);
  void RowAvailable(int32_t index);
  void SortPositions();
  // The lots a close order holds of the positions it closes.
  int32_t HeldByClose(const CKivoOrderField &order) const;

  TTradeDesk &data_;
  // The trades (TradeKey) the positions count.
  std::unordered_set<std::string> countedTrades_;
  // Those known when the position list was asked; the fills held since,
  // while no trade list asked after it has answered.
  std::unordered_set<std::string> askedWith_;
  std::vector<Trade_Lite> held_;
  bool holding_ = false;
  // The positions shown are kept while their list is asked; the fills
  // they took meanwhile.
  bool keeping_ = false;
  std::vector<Trade_Lite> keptTook_;
  // The positions stand on a list whose trade list could not be asked:
  // fills heard since are held until lists asked again tell what it counts.
  bool untold_ = false;
  // The lots of each order's closing trades the positions took, by order
  // reference; those the position list asked counts.
 public:
  struct TRefKey {
    uint64_t low, high;
    bool operator==(const TRefKey &) const = default;
  };
  struct TRefHash {
    size_t operator()(const TRefKey &k) const {
      return size_t((k.low ^ (k.high * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full >> 17);
    }
  };

 private:
  std::unordered_map<TRefKey, int32_t, TRefHash> closedLots_;
  std::unordered_map<TRefKey, int32_t, TRefHash> askedClosedLots_;
  // [Order] of "scriptorder.ini" as last read, and the files' generation.
  std::unordered_map<std::string, std::string> scriptOrders_;
  uint64_t scriptGeneration_ = ~uint64_t(0);
  bool scriptWhole_ = false;
  // The recount's look-up storage, kept between recounts.
 public:
  struct TCodeSlot {
    uint64_t key;
    int32_t head;
  };

 private:
  std::vector<TCodeSlot> slots_;
  std::vector<int32_t> next_;
};
