/*
 * Keeps an account's condition orders: loads and saves them in DEALLIST.SET, tests their triggers
 * and turns due ones into tasks for the order queue. Loading brings older record layouts to the
 * present one and puts records it must not arm into aside_, from where each save writes them back.
 * The opening and time checks share FireDue, which walks the list and passes due orders to
 * FireConditionOrder. That method journals the intent, queues the task, notes the order in
 * Dealed.dat and only then removes it and saves. The byte image made by PutConditionRecord serves
 * the files, the journal and the comparison of orders alike.
 */
#include "trading/conditionorders.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/efile.h"
#include "market/dataio5.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/stoporders.h"
#include "trading/tradelog.h"

namespace {

#pragma pack(push, 1)
// The stored record, field by field.
struct ConditionRecord {
  char instrument[8];
  char direction;
  char offset;
  char hedge;
  uint8_t priceSource;
  uint8_t ticks;
  // 0 fires at or above the trigger price, 1 at or below it, 2 at the opening and 3 at a time of
  // day. Orders with -1 wait to be sent by hand.
  int8_t triggerKind;
  // 2 is a fixed price, taken from fixedPrice. Kinds 5 and 6 carry no price value, and the rest
  // use tickOffset.
  int8_t priceKind;
  uint8_t reserved15;
  int32_t volume;
  int32_t tickOffset;
  int32_t cancelAfter;
  int32_t reserved28;
  unsigned char trigger[8];  // a double, or a CTime32 and 4 zero bytes
  double fixedPrice;
  double stopPrice;
  double profitPrice;
  double trailing;
  // The last trade date on which the order is still loaded; 0 means it does not expire.
  int32_t expiry;
  int32_t reserved76;
  uint8_t reorder;
  // Holds the kPaused and kByHand bits. Comparisons leave this byte out.
  uint8_t state;
  uint8_t reserved82[6];
  uint16_t made[8];  // SYSTEMTIME
};
#pragma pack(pop)
// The load and Dealed.dat code patch records by plain byte offset (14, 48, 80, 81, 88), so a moved
// field would corrupt files without any other sign.
static_assert(sizeof(ConditionRecord) == kConditionRecordSize);
static_assert(offsetof(ConditionRecord, ticks) == 12 && offsetof(ConditionRecord, volume) == 16);
static_assert(offsetof(ConditionRecord, cancelAfter) == 24 && offsetof(ConditionRecord, trigger) == 32);
static_assert(offsetof(ConditionRecord, fixedPrice) == 40 && offsetof(ConditionRecord, stopPrice) == 48);
static_assert(offsetof(ConditionRecord, trailing) == 64 && offsetof(ConditionRecord, expiry) == 72);
static_assert(offsetof(ConditionRecord, reorder) == 80 && offsetof(ConditionRecord, state) == 81);
static_assert(offsetof(ConditionRecord, made) == 88);

struct Version {
  const char *magic;
  size_t size;
};
// The index is the version number that the load code tests, oldest first, so entries must keep
// their places. Each size is the length of one record in a file with that tag.
const Version kVersions[] = {{"KVDL10", 72}, {"KVDL11", 72}, {"KVDL12", 80},
                             {"KVDL13", 88}, {"KVDL14", 104}, {"KVDL20", 104}};
const char kDealedMagic[] = "KVDD13";
constexpr uint8_t kPaused = 0x01, kByHand = 0x02;

// The words are in SYSTEMTIME order, with the day of the week before the day. GetConditionRecord
// reads them back by the same positions.
void SystemTimeWords(const SYSTEMTIME &t, uint16_t out[8]) {
  const uint16_t words[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  memcpy(out, words, sizeof words);
}

// The result goes into a printf format as the precision, so it is held within 0 to 6. A contract
// without stock information gets 2.
int DecimalsOf(const CContractInfo &contract) {
  const STKINFO *info = GetStockInfo(contract.Stock);
  const int decimals = info ? info->decimals : 2;
  return decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
}

// Quote prices are integers; dividing by this gives the real price. With the fallback of 1000, a
// raw 3520000 is 3520.0.
uint32_t DivisorOf(STKPTR stock) {
  const STKINFO *info = GetStockInfo(stock);
  return info ? info->PriceDivisor() : 1000;
}

// Null when the market is absent, the index is beyond the loaded stocks or there are no quotes
// yet; callers have to test for it.
const REALQUOTE *QuoteOf(STKPTR stock) {
  const TMarketData *market = MarketAt(stock.market);
  if (!market || stock.stock >= market->m_loadedCount || !market->m_quotes) return nullptr;
  return &market->m_quotes[stock.stock];
}

// The task text: a format printed with the decimals, then with the values.
void Describe(const ConditionOrder &c, int decimals, char *out, size_t size) {
  char format[160];
  const std::string code(c.InstrumentID, strnlen(c.InstrumentID, sizeof c.InstrumentID));
  if (c.TriggerKind == 2) {
    snprintf(out, size, "条件单: %s(开盘时)", code.c_str());
  } else if (c.TriggerKind == 3) {
    const CTime32 t = TriggerTimeOf(c);
    snprintf(out, size, "条件单: %s(%02u:%02u:%02u)", code.c_str(), unsigned(t.hour), unsigned(t.minute),
             unsigned(t.second));
  } else if (c.TriggerKind == 0 || c.TriggerKind == 1) {
    static const char *const kSources[] = {"最新价", "买一价", "卖一价"};
    // The first pass fills in the precision and turns each doubled percent sign into a single one.
    // With 2 decimals the last part becomes "%.2f", and the second pass prints the values with it.
    snprintf(format, sizeof format, "条件单: %%s(%%s) %%s %%.%if", decimals);
    snprintf(out, size, format, code.c_str(), kSources[c.PriceSource <= 2 ? c.PriceSource : 0],
             c.TriggerKind == 1 ? "<=" : ">=", c.TriggerPrice);
  } else {
    snprintf(out, size, "条件单: %s(预埋)", code.c_str());
  }
  if (PriceIsSet(c.StopPrice) || PriceIsSet(c.ProfitPrice)) {
    snprintf(format, sizeof format, ", 止损 %%.%if 浮动 %%.%if 止盈 %%.%if", decimals, decimals, decimals);
    // The stops are appended behind the text already there, and only if there is room for more
    // than the terminator.
    const size_t used = strnlen(out, size);
    if (used + 1 < size) snprintf(out + used, size - used, format, c.StopPrice, c.Trailing, c.ProfitPrice);
  }
}

}  // namespace

void PutConditionRecord(const ConditionOrder &c, unsigned char out[kConditionRecordSize]) {
  // The reserved bytes start as zero. Without that two equal orders could differ in bytes no field
  // sets, and memcmp would call them different.
  ConditionRecord r{};
  memcpy(r.instrument, c.InstrumentID, sizeof r.instrument);
  r.direction = c.Direction;
  r.offset = c.OffsetFlag;
  r.hedge = c.HedgeFlag;
  r.priceSource = c.PriceSource;
  r.ticks = c.Ticks;
  r.triggerKind = c.TriggerKind;
  r.priceKind = c.PriceKind;
  r.volume = c.Volume;
  r.tickOffset = c.TickOffset;
  r.cancelAfter = c.CancelAfter;
  // Copied as raw bytes, because for kind 3 this field holds a packed time and not a number.
  memcpy(r.trigger, &c.TriggerPrice, sizeof r.trigger);
  r.fixedPrice = c.FixedPrice;
  r.stopPrice = c.StopPrice;
  r.profitPrice = c.ProfitPrice;
  r.trailing = c.Trailing;
  r.expiry = c.Expiry;
  r.reorder = c.Reorder;
  r.state = c.State;
  SystemTimeWords(c.Made, r.made);
  memcpy(out, &r, sizeof r);
}

ConditionOrder GetConditionRecord(const unsigned char in[kConditionRecordSize]) {
  ConditionRecord r;
  memcpy(&r, in, sizeof r);
  ConditionOrder c;
  memset(static_cast<void *>(&c), 0, sizeof c);
  // The last byte is left at the zero from the memset, so the code is terminated even if the
  // stored one fills its field.
  memcpy(c.InstrumentID, r.instrument, sizeof c.InstrumentID - 1);
  c.Direction = r.direction;
  c.OffsetFlag = r.offset;
  c.HedgeFlag = r.hedge;
  c.PriceSource = r.priceSource;
  c.Ticks = r.ticks;
  c.TriggerKind = r.triggerKind;
  c.PriceKind = r.priceKind;
  c.Volume = r.volume;
  c.TickOffset = r.tickOffset;
  c.CancelAfter = r.cancelAfter;
  memcpy(&c.TriggerPrice, r.trigger, sizeof r.trigger);
  c.FixedPrice = r.fixedPrice;
  c.StopPrice = r.stopPrice;
  c.ProfitPrice = r.profitPrice;
  c.Trailing = r.trailing;
  c.Expiry = r.expiry;
  c.Reorder = r.reorder;
  c.State = r.state;
  c.Made.wYear = r.made[0];
  c.Made.wMonth = r.made[1];
  c.Made.wDayOfWeek = r.made[2];
  c.Made.wDay = r.made[3];
  c.Made.wHour = r.made[4];
  c.Made.wMinute = r.made[5];
  c.Made.wSecond = r.made[6];
  c.Made.wMilliseconds = r.made[7];
  // The stock pointer is not part of the record; the loader sets it from the contract it finds.
  c.Stock = STKPTR();
  return c;
}

bool SameConditionOrder(const ConditionOrder &a, const ConditionOrder &b) {
  unsigned char x[kConditionRecordSize], y[kConditionRecordSize];
  PutConditionRecord(a, x);
  PutConditionRecord(b, y);
  // Byte 81 is the state. Clearing it in both copies keeps an order recognisable after it was
  // paused or resumed.
  x[81] = y[81] = 0;
  return memcmp(x, y, sizeof x) == 0;
}

// Finds the order again after the list may have shifted. The hinted index is tried first, then the
// whole list. Indices in taken are passed over, so that two identical orders are matched to two
// different entries. Returns -1 if no free entry matches.
int32_t FindConditionOrder(const TTradeDesk &desk, const ConditionOrder &order, int32_t hint,
                           const std::vector<int32_t> &taken) {
  const auto free = [&](int32_t i) { return std::find(taken.begin(), taken.end(), i) == taken.end(); };
  const int32_t count = desk.conditions.GetCount();
  if (hint >= 0 && hint < count && free(hint) && SameConditionOrder(desk.conditions.GetData()[hint], order))
    return hint;
  for (int32_t i = 0; i < count; ++i)
    if (free(i) && SameConditionOrder(desk.conditions.GetData()[i], order)) return i;
  return -1;
}

double ConditionSourcePrice(const ConditionOrder &order, const REALQUOTE &quote, uint32_t divisor) {
  // An empty bid or ask side has price 0, and the last price is used in its place.
  uint32_t price = quote.last;
  if (order.PriceSource == 1 && quote.bid[0].price) price = quote.bid[0].price;
  if (order.PriceSource == 2 && quote.ask[0].price) price = quote.ask[0].price;
  return double(price) / divisor;
}

bool ConditionPriceMet(const ConditionOrder &order, const REALQUOTE &quote, const PRICEHIST &history,
                       uint32_t divisor) {
  const uint32_t *previous = order.PriceSource == 1   ? history.bids
                             : order.PriceSource == 2 ? history.asks
                                                      : history.trades;
  const bool atOrAbove = order.TriggerKind == 0;
  auto meets = [&](double price) { return atOrAbove ? price >= order.TriggerPrice : price <= order.TriggerPrice; };
  if (!meets(ConditionSourcePrice(order, quote, divisor))) return false;
  // The quote itself counts as the first tick, so 3 ticks need the quote plus previous[0] and
  // previous[1]. The limit of 6 means previous[4] is the furthest entry read.
  const int ticks = order.Ticks < 1 ? 1 : order.Ticks > 6 ? 6 : order.Ticks;
  for (int k = 2; k <= ticks; ++k) {
    const uint32_t p = previous[k - 2];
    // A 0 in the history means that tick has not been seen yet. It must fail outright, or an "at
    // or below" condition would take it for a very low price.
    if (p == 0 || !meets(double(p) / divisor)) return false;
  }
  return true;
}

TConditionOrders::TConditionOrders(TTradeDesk &desk, TAutomationHooks &hooks)
    : tradeDate(PluginTradeDate), desk_(desk), hooks_(hooks) {}

bool TConditionOrders::ContractUsable(const CContractInfo *contract) const {
  return contract && contract->PriceTick > 0;
}

// Both lists are emptied before the file is opened, so an account without a file ends up with no
// orders instead of those loaded before. Inside this method tradeDate is the parameter, not the
// callback member of the same name.
void TConditionOrders::LoadConditionOrders(int32_t tradeDate) {
  desk_.conditions.RemoveAll();
  aside_.clear();
  const std::string path = desk_.AccountFile("DEALLIST.SET");
  const int32_t file = FileOpen(path.c_str(), "rb");
  if (file <= 0) return;
  char magic[6] = {};
  int version = -1;
  if (FileRead(file, magic, 1, 6) == 6)
    for (int v = 0; v < 6; ++v)
      if (memcmp(magic, kVersions[v].magic, 6) == 0) version = v;
  // Versions below 4 have shorter records, so the file is written back in the current layout once
  // it has been read.
  bool rewrite = version < 4;
  if (version >= 0) {
    const size_t size = kVersions[version].size;
    const int32_t length = FileSize(file);
    // The division drops a torn tail: an 80-byte-record file of 170 bytes gives (170 - 6) / 80 = 2
    // records and ignores the last 4 bytes.
    const int32_t count = length > 6 ? int32_t((length - 6) / int32_t(size)) : 0;
    unsigned char bytes[kConditionRecordSize];
    for (int32_t i = 0; i < count; ++i) {
      // Cleared for every record, so the fields an older, shorter record lacks read as zero and
      // not as the previous record's bytes.
      memset(bytes, 0, sizeof bytes);
      if (FileRead(file, bytes, 1, int32_t(size)) != int32_t(size)) break;
      if (version == 2) {
        // Clears stop, profit and trailing (bytes 48 to 71) but keeps the expiry at 72, which this
        // version already has. Reorder, byte 80, lies beyond the stored record and is set to 1.
        memset(bytes + 48, 0, 24);
        bytes[80] = 1;
      } else if (version <= 1) {
        // These versions have no expiry either, so the clearing runs through byte 75.
        memset(bytes + 48, 0, 28);
        bytes[80] = 1;
        // The oldest version numbered the price kinds one lower: a stored 1 becomes 2, the fixed
        // price.
        if (version == 0) bytes[14] = uint8_t(bytes[14] + 1);
      }
      ConditionOrder order = GetConditionRecord(bytes);
      // An order is still good on its expiry date itself. A skipped one goes into neither list and
      // so disappears from the file at the next save.
      if (version >= 2 && order.Expiry != 0 && order.Expiry < tradeDate) continue;
      if (version == 4) order.State = 0;
      const CContractInfo *contract = desk_.FindContract(order.InstrumentID);
      // A fixed price not above 0 would go out as a market order: the
      // record is never armed, but kept in the file as it is.
      const bool badPrice = order.PriceKind == 2 && !(order.FixedPrice > 0.0001);
      if (badPrice) {
        char text[160];
        snprintf(text, sizeof text, "2|条件单%s的下单价格%.3f无效，未载入", order.InstrumentID, order.FixedPrice);
        WriteTradeLog(desk_, TLOG_TEXT, text);
      }
      if (!contract || badPrice) {
        // An unknown contract is a reason to drop the record only when the contract list is
        // complete; until then the contract may still turn up. A record with a bad price is kept
        // in either case.
        if (!contractsComplete || badPrice) {
          std::array<unsigned char, kConditionRecordSize> kept;
          PutConditionRecord(order, kept.data());
          aside_.push_back(kept);
        }
        continue;
      }
      order.Stock = contract->Stock;
      if (desk_.conditions.Add(order) < 0) {
        desk_.TellBox(desk_.owner, "内存不足，部分条件单未能读入。  ", "错误", MB_ICONWARNING | MB_TOPMOST);
        break;
      }
    }
  }
  FileClose(file);
  if (rewrite) SaveConditionOrders();
}

void TConditionOrders::SaveConditionOrders() {
  // Without contracts the list in memory does not reflect the file, so the file is left untouched.
  // The log entry below is made regardless.
  if (desk_.contractCount > 0) {
    std::string bytes("KVDL20");
    for (int32_t i = 0; i < desk_.conditions.GetCount(); ++i) {
      unsigned char record[kConditionRecordSize];
      PutConditionRecord(desk_.conditions.GetData()[i], record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    // Records set aside follow the live ones, so their place in the file can change from one save
    // to the next.
    for (const auto &kept : aside_) bytes.append(reinterpret_cast<const char *>(kept.data()), kept.size());
    if (!ReplaceFileBytes(desk_.AccountFile("DEALLIST.SET"), bytes.data(), bytes.size()))
      desk_.TellBox(desk_.owner, "写文件失败，条件单无法保存。  ", "错误", MB_ICONWARNING | MB_TOPMOST);
  }
  LogConditionOrders(desk_);
}

// Adds a fired order to the history file. It returns nothing: a failure here does not hold up the
// order, whose task is already queued.
void TConditionOrders::AppendDealed(const ConditionOrder &order, bool byHand) {
  const std::string path = desk_.AccountFile("Dealed.dat");
  int32_t file = FileOpen(path.c_str(), "r+b");
  if (file <= 0) return;
  char magic[6] = {};
  const bool ours = FileSize(file) >= 6 && FileRead(file, magic, 1, 6) == 6 && memcmp(magic, kDealedMagic, 6) == 0;
  bool ok = true;
  if (!ours) {
    ok = FileTruncate(file, 0) == 0 && FileWrite(file, kDealedMagic, 1, 6) == 6;
  } else {
    // A torn last record is cut off so that the records stay aligned.
    const int32_t length = FileSize(file);
    // With 250 bytes there are (250 - 6) / 104 = 2 whole records, so the file is cut to 6 + 208 =
    // 214. No seek follows, so the record is written wherever FileTruncate leaves the position.
    ok = FileTruncate(file, 6 + (length - 6) / int32_t(kConditionRecordSize) * int32_t(kConditionRecordSize)) >= 0;
  }
  if (ok) {
    unsigned char record[kConditionRecordSize];
    PutConditionRecord(order, record);
    if (byHand) record[81] |= kByHand;
    SYSTEMTIME now;
    GetProgramTime(&now);
    uint16_t words[8];
    SystemTimeWords(now, words);
    // Byte 88 held the time the order was made; in this file it becomes the time it was fired.
    memcpy(record + 88, words, sizeof words);
    FileWrite(file, record, 1, sizeof record);
  }
  FileClose(file);
}

// Builds the queue task from the order without touching any list. Fields not set here stay zero
// from the memset, among them the price value for kinds 5 and 6.
OrderScript ConditionTask(const ConditionOrder &order, const CContractInfo &contract) {
  OrderScript task;
  memset(static_cast<void *>(&task), 0, sizeof task);
  memcpy(task.InstrumentID, order.InstrumentID, sizeof task.InstrumentID - 1);
  Describe(order, DecimalsOf(contract), task.Description, sizeof task.Description);
  task.Direction = order.Direction;
  task.OffsetFlag = order.OffsetFlag;
  task.HedgeFlag = order.HedgeFlag;
  task.TaskKind = kTaskCondition;
  // Kinds 0 and 4 are never made; a stored one goes out like kind 1, at the
  // opposite price with the order's own tick offset.
  task.PriceKind = order.PriceKind == 0 || order.PriceKind == 4 ? uint8_t(1) : uint8_t(order.PriceKind);
  task.Reorder = order.Reorder;
  task.Volume = uint32_t(order.Volume);
  // A wait of 0 seconds becomes -1. Price kinds 2, 5 and 6 get -1 as well, whatever wait the order
  // holds.
  task.TimeOut = order.CancelAfter == 0 ? -1 : order.CancelAfter;
  if (order.PriceKind == 2 || order.PriceKind == 5 || order.PriceKind == 6) task.TimeOut = -1;
  if (order.PriceKind == 2)
    task.PriceValue = order.FixedPrice;
  else if (order.PriceKind != 5 && order.PriceKind != 6)
    task.PriceValue = order.TickOffset * contract.PriceTick;
  // Stops protect a position being opened, so an order that closes one passes none on.
  if (order.OffsetFlag == '0') {
    task.StopPrice = order.StopPrice;
    task.ProfitPrice = order.ProfitPrice;
    task.Trailing = order.Trailing;
  }
  task.OrderLink = -1;
  return task;
}

// A null contract means the order is sent by hand, which adds the stop checks. The result is true
// when the order is no longer in the list, including an index out of range or an untradable
// contract, and false when it stays there.
bool TConditionOrders::FireConditionOrder(int32_t index, const CContractInfo *contract) {
  if (index < 0 || index >= desk_.conditions.GetCount()) return true;
  const bool byHand = contract == nullptr;
  // A copy, because the entry is removed from the list while its values are still needed.
  ConditionOrder order = desk_.conditions.GetData()[index];
  const std::string code(order.InstrumentID, strnlen(order.InstrumentID, sizeof order.InstrumentID));
  char text[512];
  if (!contract) contract = desk_.FindContract(order.InstrumentID);
  if (!ContractUsable(contract)) {
    snprintf(text, sizeof text, "2|合约%s不可交易", code.c_str());
    WriteTradeLog(desk_, TLOG_TEXT, text);
    desk_.conditions.RemoveAt(index);
    SaveConditionOrders();
    snprintf(text, sizeof text, "合约 %s 不可交易。  ", code.c_str());
    MessageBoxA(desk_.owner, text, "提示", MB_ICONERROR | MB_TOPMOST);
    return true;
  }
  if (byHand && order.OffsetFlag == '0') {
    // Before the first trade or with an empty book side the last price
    // stands in; with no price at all nothing is refused.
    const REALQUOTE *quote = QuoteOf(contract->Stock);
    const uint32_t divisor = DivisorOf(contract->Stock);
    const bool buy = order.Direction == '0';
    auto current = [&](int method) {
      if (!quote) return 0.0;
      const uint32_t side = buy ? quote->bid[0].price : quote->ask[0].price;
      // Method 1 compares with the side the position would be closed on, the bid for a buy and the
      // ask for a sell.
      return double(method == 1 && side ? side : quote->last) / divisor;
    };
    const double c1 = current(desk_.options.StopTriggerMethodL);
    // A stop already reached would close the position as soon as it opened. For a buy with stop
    // 3500, a current price of 3498 is refused; for a sell the comparison is turned round. A price
    // of 0 means there is no quote, and the check is skipped.
    if (PriceIsSet(order.StopPrice) && c1 != 0 && (buy ? c1 <= order.StopPrice : c1 >= order.StopPrice)) {
      WriteTradeLog(desk_, TLOG_TEXT, "2|最新价已超过条件单的止损价");
      MessageBoxA(desk_.owner, "最新价已达到或超过止损价，请先修改止损价。  ", "提示", MB_ICONERROR);
      return false;
    }
    const double c2 = current(desk_.options.StopTriggerMethodP);
    if (PriceIsSet(order.ProfitPrice) && c2 != 0 && (buy ? c2 >= order.ProfitPrice : c2 <= order.ProfitPrice)) {
      WriteTradeLog(desk_, TLOG_TEXT, "2|最新价已超过条件单的止盈价");
      MessageBoxA(desk_.owner, "最新价已达到或超过止盈价，请先修改止盈价。  ", "提示", MB_ICONERROR);
      return false;
    }
  }
  snprintf(text, sizeof text, "7|%s|%s|%c|%c|%c|%u|%u|%i|%i|%i|%i|%i|%.3f|%.3f|%.3f|%.3f|%.3f|%i|%u|%u",
           byHand ? "手动" : "自动", code.c_str(), order.Direction, order.OffsetFlag, order.HedgeFlag,
           unsigned(order.PriceSource), unsigned(order.Ticks), int(order.TriggerKind), int(order.PriceKind),
           order.Volume, order.TickOffset, order.CancelAfter, order.TriggerKind == 3 ? 0.0 : order.TriggerPrice,
           order.FixedPrice, order.StopPrice, order.ProfitPrice, order.Trailing, order.Expiry,
           unsigned(order.Reorder), unsigned(order.State));
  WriteTradeLog(desk_, TLOG_CONDITION_EVENT, text);

  OrderScript task = ConditionTask(order, *contract);
  // The intent first: the order leaves the list only once it is written.
  if (hooks_.journal) {
    FiringIntent intent;
    intent.kind = kFiringCondition;
    PutConditionRecord(order, intent.image);
    intent.volume = order.Volume;
    intent.tradeDate = tradeDate ? tradeDate() : 0;
    // Record returns 0 when the intent could not be written. Otherwise the task carries the
    // number, which ties it to its journal entry.
    TaskIntent(task) = hooks_.journal->Record(intent, task);
    // Not written: not sent, as a call that cannot be marked. After a crash
    // nothing would say it went, and it would go again. It stays, paused.
    if (TaskIntent(task) == 0) {
      desk_.conditions.GetData()[index].State |= kPaused;
      SaveConditionOrders();
      snprintf(text, sizeof text, "2|自动下单记录无法保存，条件单%s未发出，已暂停", code.c_str());
      WriteTradeLog(desk_, TLOG_TEXT, text);
      // Posted: the walk's other orders fire without waiting for the answer.
      hooks_.journal->Tell("自动下单记录无法保存，条件单未发出，已暂停。  ");
      return false;
    }
  }
  if (desk_.tasks.Add(task) < 0) {
    // The task never reached the queue, so its intent is withdrawn; left in place it would stand
    // for an order that was never sent. The condition order stays in the list.
    if (hooks_.journal && TaskIntent(task)) hooks_.journal->Forget(TaskIntent(task));
    WriteTradeLog(desk_, TLOG_TEXT, "1|内存不足，条件单未能下单");
    return false;
  }
  AppendDealed(order, byHand);
  desk_.conditions.RemoveAt(index);
  SaveConditionOrders();
  return true;
}

void TConditionOrders::RefillShownPage() {
  if (hooks_.conditionPageActiveTab && hooks_.conditionPageActiveTab() && hooks_.refillConditionPage)
    hooks_.refillConditionPage();
}

void TConditionOrders::AfterWalk(bool fired, bool wasEmpty) {
  if (fired) RefillShownPage();
  hooks_.StartQueue(desk_.tasks, wasEmpty);
}

// The shared walk of the trigger checks: due decides for one order and its contract, and the rest
// is the same for each trigger.
template <typename Due>
void TConditionOrders::FireDue(Due due) {
  // Taken before any order fires, since firing fills the queue and StartQueue needs to know
  // whether it was empty before.
  const bool wasEmpty = desk_.tasks.IsEmpty();
  if (!hooks_.Armed() || !hooks_.Allows(kRightConditionOrders)) return;
  bool fired = false;
  for (int32_t i = 0; i < desk_.conditions.GetCount();) {
    const ConditionOrder &order = desk_.conditions.GetData()[i];
    const CContractInfo *contract = nullptr;
    // A paused order gets no contract lookup; the null contract then fails ContractUsable and the
    // order is passed over.
    if (!(order.State & kPaused)) contract = desk_.FindContract(order.InstrumentID);
    if (ContractUsable(contract) && due(order, *contract)) {
      const int32_t before = desk_.conditions.GetCount();
      FireConditionOrder(i, contract);
      // A shorter list means order i was removed and the next one has moved into its place, so i
      // must not advance or that one would be skipped.
      if (desk_.conditions.GetCount() < before) {
        fired = true;
        continue;
      }
      // Paused by a journal that could not be written: the page shows it.
      if (desk_.conditions.GetData()[i].State & kPaused) fired = true;
    }
    ++i;
  }
  AfterWalk(fired, wasEmpty);
}

void TConditionOrders::TriggerOpenConditionOrders(const char *exchange) {
  FireDue([exchange](const ConditionOrder &order, const CContractInfo &contract) {
    return order.TriggerKind == 2 && strncasecmp(contract.ExchangeID, exchange, sizeof contract.ExchangeID) == 0;
  });
}

// Fires the orders whose time lies in the last minute, the start excluded and the present second
// included. Times are compared as hhmmss numbers: at 09:30:15 the window runs from 92915 to 93015,
// so 93000 is due. An order that fires leaves the list, so overlapping windows do not send it
// twice.
void TConditionOrders::CheckTimeConditionOrders() {
  SYSTEMTIME local;
  GetProgramTime(&local);
  CTime32 time(local);
  const int32_t now = int32_t(time.hour) * 10000 + int32_t(time.minute) * 100 + int32_t(time.second);
  time.PrevMinute();
  int32_t start = int32_t(time.hour) * 10000 + int32_t(time.minute) * 100 + int32_t(time.second);
  // Just after midnight the start still belongs to the day before: at 00:00:20 it is 235920
  // against 20. Setting it to -1 lets the window begin with 00:00:00 itself.
  if (now < start) start = -1;
  FireDue([now, start](const ConditionOrder &order, const CContractInfo &) {
    if (order.TriggerKind != 3) return false;
    const CTime32 at = TriggerTimeOf(order);
    const int32_t t = int32_t(at.hour) * 10000 + int32_t(at.minute) * 100 + int32_t(at.second);
    return start < t && t <= now;
  });
}

// True if something could still act without the user: an unpaused order that is not sent by hand,
// a pending order, or a position with stops. Records set aside do not count, as they are never
// armed.
bool TConditionOrders::HasArmedAutomation() const {
  for (int32_t i = 0; i < desk_.conditions.GetCount(); ++i) {
    const ConditionOrder &order = desk_.conditions.GetData()[i];
    if (order.TriggerKind != -1 && !(order.State & kPaused)) return true;
  }
  if (hooks_.hasPendingOrders && hooks_.hasPendingOrders()) return true;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i)
    if (desk_.positions.GetData()[i].StopCount() > 0) return true;
  return false;
}
