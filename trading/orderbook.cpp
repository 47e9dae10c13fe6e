/*
 * Keeps the day's orders and trades in step with what the server sends, and the list rows in step
 * with both. Requested lists arrive record by record and end with a sort and a rebuild of the
 * rows; pushed returns are merged one at a time between them. Since the two race each other,
 * orders are matched by reference and trades by key, so that nothing is held twice. An order
 * return whose VolumeTotal is 0 is a fill: FillReturn turns it into a trade, passes that to
 * TradeReturn and brings the order up to date. TradeListAsked has to precede a trade list, so that
 * trades pushed meanwhile are remembered.
 */
#include "trading/orderbook.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "trading/deskdata.h"
#include "trading/deskui.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"
#include "trading/positions.h"
#include "trading/tradelog.h"

namespace {

// A COLORREF holds red in its lowest byte.
constexpr COLORREF kRed = 0x0000FF;
constexpr const char *kTradeLostText = "内存不足，部分成交未能保存，程序可能无法正常运行。";
constexpr const char *kTradeLostLog = "2|内存不足，部分成交未能保存";
constexpr const char *kOrderLostLog = "2|内存不足，部分委托未能保存";

// A fixed-width text field as a string (never past its room).
std::string Field(const char *text, size_t room) { return std::string(text, strnlen(text, room)); }

// Copies at most room characters and fills the rest with zeros. With N 4 and "ab", two letters and
// two zeros are written; a longer source is cut to 3, so the result always ends in a zero.
template <size_t N>
void CopyField(char (&dst)[N], const char *src, size_t room) {
  const size_t n = std::min(strnlen(src, room), N - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, N - n);
}

// References that differ only in letter case give the same key. The cast is needed because toupper
// is undefined for negative char values.
std::string IndexKey(const char *ref) {
  std::string key = Field(ref, 12);
  for (char &c : key) c = char(toupper(static_cast<unsigned char>(c)));
  return key;
}


// The status is two characters: the second is the order's own state, the first that of the latest
// request on it.
char OrderState(const CKivoOrderField &o) { return o.OrderStatus[1]; }
char RequestState(const CKivoOrderField &o) { return o.OrderStatus[0]; }
// '0' is fully traded and '5' cancelled; the merge rules let neither be undone by a record that is
// not final.
bool FinalState(char state) { return state == '0' || state == '5'; }

// The offset a trade is listed and booked with.
char TradeOffset(TTradeDesk &data, const Trade_Lite &t) {
  // Forced closes and closes of yesterday's position count as plain closes. A close of today's
  // position keeps its '3' only where the exchange treats it separately, or where the contract is
  // unknown.
  if (t.OffsetFlag == '2' || t.OffsetFlag == '4') return '1';
  if (t.OffsetFlag == '3') {
    const CContractInfo *c = data.FindContract(t.InstrumentID);
    if (c && !IsProcessCloseToday(c->ExchangeID)) return '1';
  }
  return t.OffsetFlag;
}

std::string PriceText(double price, const char *format = "%.3f") {
  char text[64];
  snprintf(text, sizeof text, format, price);
  return TrimPriceText(text);
}

}  // namespace

// ---- texts ----

const char *OrderStatusText(const CKivoOrderField &order, char *buffer) {
  const char request = RequestState(order);
  const char *text = "未知";
  // The order state picks the group and the request state the wording: "31" would be read as
  // request '3' on a partly filled order, which has no wording of its own and shows the plain
  // text.
  switch (OrderState(order)) {
    case '1':
      text = request == '1'   ? "部分成交，申请撤单"
             : request == '2' ? "部分成交，申请修改"
             : request == '5' ? "部分成交，拒绝撤单"
             : request == '6' ? "部分成交，拒绝修改"
                              : "部分成交";
      break;
    case '2': text = "部分成交 (NQ)"; break;
    case '3':
      text = request == '0'   ? "正在申报"
             : request == '1' ? "未成交，申请撤单"
             : request == '2' ? "未成交，申请修改"
             : request == '3' ? "已申报，未成交"
             : request == '5' ? "未成交，拒绝撤单"
             : request == '6' ? "未成交，拒绝修改"
                              : "未成交 (Q)";
      break;
    case '4': text = request == '4' ? "拒绝申报" : "未成交 (NQ)"; break;
    case '0': text = "已成交"; break;
    case '5': text = order.VolumeTraded > 0 ? "部分成交，已撤单" : "未成交，已撤单"; break;
    case 'a': text = "正在申报"; break;
    case 'p': text = "等待申报"; break;
    default: break;
  }
  // The caller's buffer has to hold the longest text: nine characters, 27 bytes in UTF-8, plus the
  // zero. OrderRow passes 32.
  strcpy(buffer, text);
  return buffer;
}

bool IsOrderCancellable(const CKivoOrderField &order) {
  // Finished orders cannot be cancelled, nor can open ones with a cancel already requested or
  // queued ones whose submission was refused. States not named here count as cancellable.
  switch (OrderState(order)) {
    case '0': case '5': return false;
    case '1': case '3': return RequestState(order) != '1';
    case '4': return RequestState(order) != '4';
    default: return true;
  }
}

const char *StripBlanks(const char *text) {
  // The result lives in one static buffer and is overwritten by the next call, so callers copy it
  // at once. At most 255 characters are kept, and a null text gives an empty one.
  static char buffer[256];
  size_t n = 0;
  for (; text && *text && n + 1 < sizeof buffer; ++text)
    if (*text != ' ') buffer[n++] = *text;
  buffer[n] = 0;
  return buffer;
}

const char *OrderDirectionText(char direction) {
  // The top bit is dropped before comparing, so 0xB1 is read as 0x31, the character '1'.
  direction = char(direction & 0x7F);
  return direction == '0' ? "买　" : direction == '1' ? "　卖" : "";
}

const char *OrderOffsetText(char offset) {
  switch (offset) {
    case '0': return "开　";
    case '1': return "　平";
    case '2': return "强平";
    case '3': return "平今";
    case '4': return "平昨";
    default: return "";
  }
}

std::string OrderPriceText(char priceKind, double price) {
  if (priceKind == '1') return "市价";
  if (priceKind == '3') return "最优价";
  return PriceText(price);
}

// Merges src into dst rather than assigning it: volumes and states are always taken, while texts
// that a record may lack are taken only when present, so a sparse record does not erase what is
// known.
void CopyOrderFields(CKivoOrderField &dst, const CKivoOrderField &src, bool adding) {
  memcpy(dst.OrderRef, src.OrderRef, sizeof dst.OrderRef);
  // The exchange's number, which a cancel sends back, never goes once known:
  // the insert's answer carries none and may arrive after a pushed state.
  if (src.CancelText120[0]) memcpy(dst.CancelText120, src.CancelText120, sizeof dst.CancelText120);
  memcpy(dst.InstrumentID, src.InstrumentID, sizeof dst.InstrumentID);
  dst.Direction = src.Direction;
  dst.OffsetFlag = src.OffsetFlag;
  dst.HedgeFlag = src.HedgeFlag;
  dst.VolumeTotal = src.VolumeTotal;
  dst.OrderStatus[0] = src.OrderStatus[0];
  dst.OrderStatus[1] = src.OrderStatus[1];
  // An update leaves this mark alone; OrderReturn sets and clears it itself.
  if (adding) dst.Reserved164 = src.Reserved164;
  dst.VolumeTraded = src.VolumeTraded;
  // Price and kind move together. A zero price is believed only for kind '1', a market order;
  // otherwise the earlier pair stays.
  if (src.LimitPrice > 0 || (src.LimitPrice == 0 && src.PriceType == '1')) {
    dst.LimitPrice = src.LimitPrice;
    dst.PriceType = src.PriceType;
  }
  if (src.ExchangeID[0]) memcpy(dst.ExchangeID, src.ExchangeID, sizeof dst.ExchangeID);
  if (src.FillText[0]) memcpy(dst.FillText, src.FillText, sizeof dst.FillText);
  if (src.InsertTime[0]) memcpy(dst.InsertTime, src.InsertTime, sizeof dst.InsertTime);
  if (src.SecondTime[0]) memcpy(dst.SecondTime, src.SecondTime, sizeof dst.SecondTime);
  if (src.StatusMsg[0]) memcpy(dst.StatusMsg, src.StatusMsg, sizeof dst.StatusMsg);
  // The remaining volume matters only in a fill return, and FillReturn reads it before copying.
  dst.VolumeRemain = 0;
  dst.Reserved168 = src.Reserved168;
  memcpy(dst.CancelText16, src.CancelText16, sizeof dst.CancelText16);
  memcpy(dst.CancelText24, src.CancelText24, sizeof dst.CancelText24);
}

int TListModel::RowOf(int32_t data) const {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].data == data) return int(i);
  return -1;
}

const char *const kCloseHelpText =
    "\r\n\r\n\r\n解决方法：\r\n1. 如持仓数量显示不正确，请在持仓列表中点击鼠标右键，选择“刷新”；\r\n"
    "2. 对于上海期货交易所合约，今仓请使用“平今”，昨仓请使用“平仓”；\r\n"
    "3. 登录交易时，电信用户请选择电信站点，联通用户请选择联通站点。";

bool IsCloseVolumeText(const std::string &text) {
  for (const char *word : {"过平仓", "超过可平仓数量", "超过可平今数量", "大于可平仓数量", "超过可平数量"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// Keeps the part before the marker: "abc Server message: x" becomes "abc ". The length limit
// covers a block without a closing zero, and null gives an empty text.
std::string CutServerMessage(const char *text) {
  std::string s = text ? std::string(text, strnlen(text, tb::kMaxBlockText)) : std::string();
  const size_t at = s.find("Server message:");
  if (at != std::string::npos) s.resize(at);
  return s;
}

// ---- the book ----

TOrderBook::TOrderBook(TTradeDesk &data, TDeskHost &host) : data_(data), host_(host) {}
TOrderBook::~TOrderBook() = default;

void TOrderBook::RebuildIndex() {
  index_.clear();
  const CKivoOrderField *orders = data_.orders.GetData();
  const int32_t n = data_.orders.GetCount();
  index_.reserve(size_t(n) * 2);
  // emplace does not replace, so of several records with the same key the first place is kept.
  for (int32_t i = 0; i < n; ++i) index_.emplace(IndexKey(orders[i].OrderRef), i);
  indexed_ = n;
}

int32_t TOrderBook::FindOrder(const char *orderRef) {
  if (!orderRef || !orderRef[0]) return -1;
  const std::string key = IndexKey(orderRef);
  // The index is checked against the array on every hit. If A and B changed places elsewhere, the
  // count is still 2, but A's old place now holds B; the index is then rebuilt, and the second
  // round finds A at its new place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (indexed_ != data_.orders.GetCount()) RebuildIndex();
    const auto it = index_.find(key);
    // A miss stands: sorting keeps the set of references, and emptying or
    // growing the array changes its count.
    if (it == index_.end()) return -1;
    if (it->second < data_.orders.GetCount() && IndexKey(data_.orders.GetData()[it->second].OrderRef) == key)
      return it->second;
    indexed_ = -1;  // the array was re-sorted elsewhere
  }
  return -1;
}

// The pointer names a place in the array, so it is good only until the next add or sort.
CKivoOrderField *TOrderBook::OrderByRef(const char *orderRef) {
  const int32_t i = FindOrder(orderRef);
  return i < 0 ? nullptr : data_.orders.GetData() + i;
}

int32_t TOrderBook::AddOrder(const CKivoOrderField &source) {
  CKivoOrderField record{};
  CopyOrderFields(record, source, true);
  const int32_t i = data_.orders.Add(record);
  // The index is extended only if it covered every earlier record. Otherwise it stays out of step
  // with the count, and the next FindOrder rebuilds it.
  if (i >= 0 && indexed_ == i) {
    index_.emplace(IndexKey(record.OrderRef), i);
    indexed_ = i + 1;
  }
  return i;
}

void TOrderBook::SortOrders() {
  CKivoOrderField *o = data_.orders.GetData();
  std::stable_sort(o, o + data_.orders.GetCount(),
                   [](const CKivoOrderField &a, const CKivoOrderField &b) { return CompareOrderRefs(a, b) < 0; });
  // A sort leaves the count unchanged, so FindOrder would not notice by itself that the places
  // moved.
  RebuildIndex();
}

void TOrderBook::SortTrades() {
  // The rule is read afresh and kept, because PlaceLastTrade must search by the same rule the
  // array was sorted with.
  sortRule_ = ReadTradeSortRule();
  ::SortTrades(data_.trades.GetData(), data_.trades.GetCount(), *sortRule_);
}

void TOrderBook::PlaceLastTrade() {
  if (!sortRule_) sortRule_ = ReadTradeSortRule();
  const TTradeSortRule &rule = *sortRule_;
  Trade_Lite *t = data_.trades.GetData();
  const int32_t n = data_.trades.GetCount();
  if (n < 2) return;
  // A copy is needed, as the shift below overwrites the last place. With times 1, 5, 9 in
  // ascending order and a new 5, the search stops at the 9, that one record moves up, and the new
  // trade follows its equal.
  const Trade_Lite last = t[n - 1];
  // The array was sorted before the append: the same order a full sort
  // gives, found by a binary search.
  Trade_Lite *at = std::upper_bound(t, t + n - 1, last, [&rule](const Trade_Lite &a, const Trade_Lite &b) {
    return CompareTradeTimes(a, b, rule) < 0;
  });
  if (at == t + n - 1) return;
  memmove(static_cast<void *>(at + 1), at, size_t(t + n - 1 - at) * sizeof *at);
  *at = last;
}

// ---- "ordrtime.ini" ----

std::string TOrderBook::InsertTimeFile() const { return data_.AccountFile("ordrtime.ini"); }

bool TOrderBook::ReadInsertTime(const char *orderRef, char out[9]) {
  const std::string key = StripBlanks(Field(orderRef, 13).c_str());
  char value[16] = {};
  // Size 9 allows eight characters, as in "09:30:00", and the zero. All nine bytes are copied to
  // out even when nothing is found, which leaves it empty.
  GetPrivateProfileStringA("Insert", key.c_str(), "", value, 9, InsertTimeFile().c_str());
  value[8] = 0;
  memcpy(out, value, 9);
  if (value[0]) insertTimes_[key] = value;
  return value[0] != 0;
}

void TOrderBook::WriteInsertTime(const char *orderRef, const char *time) {
  const std::string key = StripBlanks(Field(orderRef, 13).c_str());
  const std::string value = Field(time, 8);
  if (key.empty()) return;
  // The remembered times belong to one generation of the day files; once that changes they no
  // longer tell what the file holds.
  if (insertGeneration_ != DayFilesGeneration()) {
    insertTimes_.clear();
    insertGeneration_ = DayFilesGeneration();
  }
  const auto it = insertTimes_.find(key);
  // Repeated returns of an order bring the same time, and this saves them any file access.
  if (it != insertTimes_.end() && it->second == value) return;
  char stored[16] = {};
  GetPrivateProfileStringA("Insert", key.c_str(), "", stored, 9, InsertTimeFile().c_str());
  // The file may hold the time from an earlier run, in which case only the memory is filled.
  if (value != stored) WritePrivateProfileStringA("Insert", key.c_str(), value.c_str(), InsertTimeFile().c_str());
  insertTimes_[key] = value;
}

// ---- rows ----

TListRow TOrderBook::OrderRow(int32_t index) const {
  const CKivoOrderField &o = data_.orders.GetData()[index];
  TListRow row;
  // The row remembers the order's place in the array, which RowOf searches for; a sort therefore
  // calls for new rows.
  row.data = index;
  row.caption = Field(o.InsertTime, sizeof o.InsertTime);
  char state[32];
  row.items = {Field(o.InstrumentID, sizeof o.InstrumentID),
               OrderDirectionText(o.Direction),
               OrderOffsetText(o.OffsetFlag),
               OrderPriceText(o.PriceType, o.LimitPrice),
               std::to_string(o.VolumeTotal),
               std::to_string(o.VolumeTraded),
               "",
               OrderStatusText(o, state),
               Field(o.SecondTime, sizeof o.SecondTime),
               Field(o.StatusMsg, sizeof o.StatusMsg),
               HedgeFlagShortName(o.HedgeFlag),
               Field(o.OrderRef, sizeof o.OrderRef)};
  return row;
}

TListRow TOrderBook::TradeRow(const Trade_Lite &t, int32_t data) const {
  TListRow row;
  row.data = data;
  row.caption = Field(t.TradeTime, sizeof t.TradeTime);
  // MergeTradeRow and AddTradeToSummaryRow address these items by number: 3 is the price, 4 the
  // volume, 6 the order reference. Their order cannot change alone.
  row.items = {Field(t.InstrumentID, sizeof t.InstrumentID),
               OrderDirectionText(t.Direction),
               OrderOffsetText(t.OffsetFlag),
               PriceText(t.Price),
               std::to_string(t.Volume),
               HedgeFlagShortName(t.HedgeFlag),
               Field(t.OrderRef, sizeof t.OrderRef)};
  return row;
}

// ---- the order list ----

int32_t TOrderBook::OrderListRecord(const CKivoOrderField &record) {
  CKivoOrderField r = record;
  // A listed order without a time gets the one saved from an earlier return, if there is one.
  if (!r.InsertTime[0]) ReadInsertTime(r.OrderRef, r.InsertTime);
  // An order whose return was heard while the list came is held once:
  // the newer of the two states stays.
  if (CKivoOrderField *o = r.OrderRef[0] ? OrderByRef(r.OrderRef) : nullptr) {
    // A held order with VolumeTotal 0 came from a fill alone, so any listed record replaces it.
    // Otherwise more traded volume or a final state wins: with 3 traded here, a listed 2 is
    // ignored and a listed 5 is copied.
    const bool newer = o->VolumeTotal == 0 || r.VolumeTraded > o->VolumeTraded ||
                       (FinalState(OrderState(r)) && !FinalState(OrderState(*o)));
    if (newer) CopyOrderFields(*o, r, false);
    // A merged or ignored record counts as success; only a failed add gives -1.
    return data_.orders.GetCount();
  }
  return AddOrder(r) < 0 ? -1 : data_.orders.GetCount();
}

void TOrderBook::OrderListEnd() {
  // The order matters: loading the pending orders may change the array, so the index is dropped
  // afterwards, and the rows come last because they store array places.
  SortOrders();
  if (positions) positions->RecountFrozenVolumes();
  if (loadPendingOrders) {
    loadPendingOrders();
    InvalidateIndex();
  }
  RebuildOrderRows();
}

// ---- the trade list ----

void TOrderBook::TradeListAsked() {
  // From here until TradeListEnd, TradeReturn notes the key of each trade it stores.
  tradeListAsked_ = true;
  returnedDuringList_.clear();
  listedTrades_.clear();
}

int32_t TOrderBook::TradeListRecord(const TB_TRADE &block) {
  Trade_Lite t(block);
  if (!t.Text18[0] && positions) positions->FindOrderNumber(t.OrderRef, t.Text18);
  // The offset is settled before the key is taken, as TradeReturn does, so both paths describe a
  // trade alike.
  t.OffsetFlag = TradeOffset(data_, t);
  if (std::string key = TradeKey(t); !key.empty()) listedTrades_.insert(std::move(key));
  // The trade was already pushed and stored while the list was on its way, so it is skipped but
  // still reported as success.
  if (!returnedDuringList_.empty() && returnedDuringList_.count(TradeKey(t))) return data_.trades.GetCount();
  return data_.trades.Add(t) < 0 ? -1 : data_.trades.GetCount();
}

void TOrderBook::TradeListEnd(bool storeFailed) {
  tradeListAsked_ = false;
  returnedDuringList_.clear();
  // A complete list replaces whatever was lost earlier and removes the warning; after a failed one
  // the warning stays.
  if (!storeFailed) {
    lists.tradeWarning.clear();
    lists.tradeWarningShown = false;
    ++lists.tradePaneLayouts;
  }
  SortTrades();
  RebuildTradeRows();
}

void TOrderBook::TradeStoreFailed() {
  lists.tradeWarning = kTradeLostText;
  lists.tradeWarningColour = kRed;
  WriteTradeLog(data_, TLOG_TEXT, kTradeLostLog);
  lists.tradeWarningShown = true;
  ++lists.tradePaneLayouts;
}

// ---- order returns ----

void TOrderBook::FillReturn(CKivoOrderField &r) {
  // The trade is built first, because r is overwritten below: its VolumeTraded is this fill's
  // volume now and the order's running total afterwards.
  TB_TRADE trade{};
  CopyField(trade.InstrumentID, r.InstrumentID, 7);
  CopyField(trade.OrderRef, r.OrderRef, 12);
  CopyField(trade.Text21, r.FillText, 20);
  trade.Direction = char(r.Direction & 0x7F);
  CopyField(trade.Text43, r.CancelText120, 20);
  trade.OffsetFlag = r.OffsetFlag;
  trade.HedgeFlag = r.HedgeFlag;
  trade.Price = r.LimitPrice;
  trade.Volume = r.VolumeTraded;
  CopyField(trade.TradeTime, r.InsertTime, 8);
  if (CKivoOrderField *o = OrderByRef(r.OrderRef)) {
    // R is what the held order still leaves open, F what was open before this fill. Take an order
    // for 10 and a fill of 2 that leaves 4, so F is 6. With 4 traded, R is 6 and the fill is
    // added. With 6 traded, R is 4 and a state record has counted it. With 0 traded, R is 10, an
    // earlier fill was missed, and the total becomes 10 - 4 = 6. The 64-bit sums cannot overflow.
    const int64_t R = int64_t(o->VolumeTotal) - o->VolumeTraded;
    const int64_t F = int64_t(r.VolumeRemain) + r.VolumeTraded;
    if (R < F) {
      CopyOrderFields(r, *o, false);  // the fill is counted already
    } else {
      o->OrderStatus[0] = r.OrderStatus[0];
      o->OrderStatus[1] = r.OrderStatus[1];
      memcpy(o->StatusMsg, r.StatusMsg, sizeof o->StatusMsg);
      memcpy(o->CancelText120, r.CancelText120, sizeof o->CancelText120);
      if (R == F) {
        o->VolumeTraded += r.VolumeTraded;
      } else {
        // The traded volume is what the order leaves open, never outside
        // the order's own volume.
        const int64_t traded = int64_t(o->VolumeTotal) - r.VolumeRemain;
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        o->VolumeTraded = int32_t(std::clamp<int64_t>(traded, 0, std::max<int32_t>(o->VolumeTotal, 0)));
      }
      o->VolumeRemain = 0;
      // r now carries the whole order, so the caller can go on as with a state record.
      CopyOrderFields(r, *o, false);
    }
  }
  // The trade is reported even if the order is unknown; OrderReturn then adds the order from the
  // fill alone.
  TradeReturn(&trade);
}

void TOrderBook::OrderReturn(const CKivoOrderField *record) {
  if (!record) {
    WriteTradeLog(data_, TLOG_TEXT, kOrderLostLog);
    return;
  }
  CKivoOrderField r = *record;
  // The time a state record brings is the broker's own (a fill return's is
  // its trade's; a time the program fills in below tells nothing).
  if (r.VolumeTotal != 0 && r.InsertTime[0] && onBrokerInsertTime) onBrokerInsertTime(r);
  if (r.VolumeTotal != 0) {
    if (const CKivoOrderField *o = OrderByRef(r.OrderRef)) {
      // A state record can arrive after a later one. If the held order has more traded or has
      // already ended, its fields replace the record's, and the merge below changes nothing
      // backwards.
      const bool newer = o->VolumeTraded > r.VolumeTraded || (FinalState(OrderState(*o)) && !FinalState(OrderState(r)));
      if (newer) CopyOrderFields(r, *o, false);
    }
  } else {
    FillReturn(r);
  }
  // The time comes from the record, else from the saved file, else from the program's clock; the
  // clock's time is not written to the file here.
  if (r.InsertTime[0]) {
    WriteInsertTime(r.OrderRef, r.InsertTime);
  } else if (!ReadInsertTime(r.OrderRef, r.InsertTime)) {
    SYSTEMTIME now;
    GetProgramTime(&now);
    snprintf(r.InsertTime, sizeof r.InsertTime, "%02u:%02u:%02u", unsigned(now.wHour) % 100u,
             unsigned(now.wMinute) % 100u, unsigned(now.wSecond) % 100u);
  }
  bool dropped = false;
  const int32_t at = FindOrder(r.OrderRef);
  if (at >= 0) {
    CKivoOrderField &o = data_.orders.GetData()[at];
    CopyOrderFields(o, r, false);
    // Any further return for a known order ends the waiting mark that its first one may have set.
    o.Reserved164 = 0;
    r = o;
    if (onTaskOrderReturn) onTaskOrderReturn(&o);
    // The place is looked up again, and o is not used past the callback, because an add or sort in
    // there would move the records.
    const int32_t index = FindOrder(r.OrderRef);
    const int row = index < 0 ? -1 : lists.orderRows.RowOf(index);
    if (row >= 0) {
      // Under the cancellable-only filter, a row leaves the list as soon as its order can no
      // longer be cancelled.
      if (!lists.cancellableOnly || IsOrderCancellable(data_.orders.GetData()[index]))
        lists.orderRows.rows[size_t(row)] = OrderRow(index);
      else
        lists.orderRows.rows.erase(lists.orderRows.rows.begin() + row);
    }
  } else if (r.VolumeTraded >= 0) {
    CKivoOrderField fresh{};
    CopyOrderFields(fresh, r, true);
    fresh.Reserved164 = 0;
    if (OrderState(r) == '3' && RequestState(r) == '0') {
      const DWORD tick = GetTickCount();
      // 0 means no mark, so a tick count of exactly 0 is stored as 1.
      fresh.Reserved164 = int32_t(tick == 0 ? 1 : tick);
    }
    // CopyOrderFields skipped the zero price and left the kind empty, so the order is listed as a
    // market order.
    if (r.LimitPrice == 0 && (r.PriceType == '2' || fresh.PriceType == 0)) fresh.PriceType = '1';
    const int32_t index = AddOrder(fresh);
    if (onTaskOrderReturn) onTaskOrderReturn(index < 0 ? nullptr : data_.orders.GetData() + index);
    if (index < 0) {
      WriteTradeLog(data_, TLOG_TEXT, kOrderLostLog);
    } else if (hasPendingOrders && hasPendingOrders()) {
      // The sort moves the open-trigger orders' places: the rows are built
      // again from the array.
      SortOrders();
      OrderListChanged();
    } else if (!lists.cancellableOnly || IsOrderCancellable(data_.orders.GetData()[index])) {
      lists.orderRows.InsertTop(OrderRow(index));
    }
  } else {
    // A negative traded volume for an unknown order is not stored, and no frozen volume is
    // recounted for it.
    dropped = true;
  }
  if (!dropped && positions) positions->RecountFrozenForOrder(r);
  host_.PostViewsUpdate();
}

// ---- trades ----

void AddTradeToSummaryRow(TListRow &row, const Trade_Lite &t) {
  // The running average is worked out from the row's own text: 2 at 100 and a trade of 3 at 105
  // give (200 + 315) / 5 = 103. The old price is thus the rounded one shown. A total that is not
  // positive leaves the price alone.
  const int64_t oldVolume = atol(row.items[4].c_str());
  const double oldPrice = atof(row.items[3].c_str());
  const int64_t volume = oldVolume + t.Volume;
  if (volume > 0) row.items[3] = PriceText((double(oldVolume) * oldPrice + double(t.Volume) * t.Price) / double(volume));
  row.items[4] = std::to_string(volume);
  row.caption = Field(t.TradeTime, sizeof t.TradeTime);
}

void TOrderBook::MergeTradeRow(const Trade_Lite &t, int32_t data) {
  TListModel &model = lists.tradeRows;
  const std::string code = Field(t.InstrumentID, sizeof t.InstrumentID);
  const std::string ref = Field(t.OrderRef, sizeof t.OrderRef);
  TListRow fresh = TradeRow(t, data);
  // The first row that matches takes the trade and keeps its place. By order, code and reference
  // must agree; otherwise code, direction, offset and hedge flag must, compared as the texts
  // shown.
  for (TListRow &row : model.rows) {
    if (row.items.size() < 7 || strcasecmp(row.items[0].c_str(), code.c_str()) != 0) continue;
    const bool match = lists.tradeMode == TTradeListMode::ByOrder
                           ? row.items[6] == ref
                           : row.items[1] == fresh.items[1] && row.items[2] == fresh.items[2] &&
                                 row.items[5] == fresh.items[5];
    if (!match) continue;
    AddTradeToSummaryRow(row, t);
    return;
  }
  model.InsertTop(std::move(fresh));
}

bool TOrderBook::TradeListed(const std::string &key) const {
  const Trade_Lite *t = data_.trades.GetData();
  for (int32_t i = data_.trades.GetCount() - 1; i >= 0; --i)
    if (TradeKey(t[i]) == key) return true;
  return false;
}

void TOrderBook::TradeReturn(const TB_TRADE *block) {
  if (!block) {
    TradeStoreFailed();
    return;
  }
  Trade_Lite t(*block);
  // A trade without volume changes no list and no position; the views are still refreshed.
  if (t.Volume > 0) {
    if (clearPanelFunds) clearPanelFunds();
    if (data_.options.PlayDealSound && data_.options.DealSound[0])
      PlaySoundA(data_.options.DealSound, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
    t.OffsetFlag = TradeOffset(data_, t);
    // A fill whose trade a refreshed list brought already is listed and
    // counted once: the lists and the fill return race each other.
    const std::string key = TradeKey(t);
    // A trade without a key cannot be compared with others, so it is always added.
    if (key.empty() || !TradeListed(key)) {
      const int32_t index = data_.trades.Add(t);
      if (index < 0) {
        TradeStoreFailed();
      } else {
        if (tradeListAsked_ && !key.empty()) returnedDuringList_.insert(key);
        if (lists.tradeMode == TTradeListMode::Detail)
          lists.tradeRows.InsertTop(TradeRow(t, index));
        else
          MergeTradeRow(t, index);
        // The new record sits at the end, the one place PlaceLastTrade moves it from.
        PlaceLastTrade();
      }
    }
    // Positions are decided apart from the list: a trade already listed, or one that could not be
    // stored, still reaches them if CountTrade accepts it.
    if (positions && positions->CountTrade(t)) positions->ApplyTradeToPositions(t);
  }
  host_.PostViewsUpdate();
}

// ---- errors ----

void TOrderBook::InsertError(const char *text) {
  if (text) {
    std::string message = CutServerMessage(text);
    WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "1||", message.c_str());
    // The advice is added after logging, so the log holds only the server's words.
    if (IsCloseVolumeText(message)) message += kCloseHelpText;
    data_.TellBox(host_.Window(), message.c_str(), "错误", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  } else {
    data_.TellBox(host_.Window(), "系统内存不足。", "错误", MB_OK | MB_ICONERROR);
  }
  // Without a visibility callback the window counts as visible.
  if (refocusOrderArea && (!tradingWindowVisible || tradingWindowVisible())) refocusOrderArea();
}

void TOrderBook::CancelError(const char *block) {
  // A task that accepts the result suppresses both the log entry and the box.
  if (block && onTaskCancelResult && onTaskCancelResult(block)) return;
  // The log and the box both take the error text after the reference.
  const std::string text = block ? Field(tb::ActionErrorText(block), tb::kResultBlockSize - tb::kActionErrorTextOffset)
                                 : std::string();
  WriteTradeLogValues(data_, TLOG_CANCEL_RESULT, "1|", block ? text.c_str() : "系统内存不足");
  data_.TellBox(host_.Window(), block ? text.c_str() : "撤单出错，系统内存不足。", "错误",
                MB_OK | MB_ICONERROR | MB_TOPMOST);
  if (refocusOrderArea) refocusOrderArea();
}
