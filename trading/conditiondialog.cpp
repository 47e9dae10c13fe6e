/*
 * Turns the text and choices of the condition-order form into a ConditionOrder and back, and
 * stores the result in the desk's list. An Init method fills the fields and sets the contract,
 * edits change the fields, and Ok builds a zeroed order from them, checks it and only then adds it
 * or replaces the edited one. The field texts stay the source of truth until Ok, so visibility,
 * decimals and steps are worked out from them and the contract on each call. OpenNewConditionOrder
 * wraps this for a new order: rights and input checks first, then the modal run, then the window's
 * follow-up calls.
 */
#include "trading/conditiondialog.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "market/dataio5.h"
#include "market/rights.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/positions.h"
#include "trading/stoporders.h"
#include "trading/tradedesk.h"
#include "trading/tradelog.h"

// The order matters: CondWordIndex returns a place in this array, Ok maps that place through its
// kinds table, and CancelOptionsVisible relies on the first two entries being the ones that can be
// cancelled after a delay.
const char *const kConditionPriceWords[4] = {"对手价", "挂单价", "涨停价", "跌停价"};

namespace {

// Serves twice: a price at or below it counts as not given, and it is the slack allowed when
// prices are compared with ticks or limits.
constexpr double kCondSetThreshold = 0.0001;

// Reads only the leading number, so "12x" gives 12 and a price word gives 0. Where the whole text
// must be a number, use CondWholeNumber.
double CondNumber(const std::string &text) { return text.empty() ? 0 : strtod(text.c_str(), nullptr); }

// A text that is a number and nothing else (blanks around it aside).
bool CondWholeNumber(const std::string &text, double &value) {
  const char *begin = text.c_str();
  char *end = nullptr;
  value = strtod(begin, &end);
  // Nothing was converted: the text is empty or begins with something that is no number.
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // strtod also accepts "inf" and "nan", hence the finite test. "12.5 " passes, "12.5x" does not.
  return *end == 0 && std::isfinite(value);
}

int CondWordIndex(const std::string &text) {
  for (int i = 0; i < 4; ++i)
    if (text == kConditionPriceWords[i]) return i;
  return -1;
}

// The record's character arrays may be filled to the last byte without a terminator, so the length
// is bounded by the array size.
std::string CondCode(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// The shared file's value is the fallback for the account's own file, so an account that has the
// key overrides the shared setting.
int CondValidityDefault(const TTradeDesk &desk) {
  const int shared = GetPrivateProfileIntA("Script", "COExpiredDefault", 0, kSharedConsign);
  return GetPrivateProfileIntA("Script", "COExpiredDefault", shared, desk.AccountFile("Consign.ini").c_str());
}

}  // namespace

// Takes the whole ticks below the price and compares what is left. The 1e-7 keeps a quotient that
// division left a hair under a whole number from dropping a full tick. With tick 0.2, 3500.3 gives
// 17501 ticks or 3500.2, leaving 0.1, so it fails. Without a usable tick every price passes.
bool ConditionTickMultiple(double price, double tick) {
  if (!(tick > 0)) return true;
  return std::fabs(price - std::floor(price / tick + 1e-7) * tick) <= kCondSetThreshold;
}

std::string ConditionFormatWithDecimals(const char *format, int decimals, double value) {
  char inner[512], text[512];
  // With decimals 2 the first pass turns "%%.%if" into "%.2f", which the second pass fills with
  // the value. A literal percent sign in such a format would have to survive both passes.
  snprintf(inner, sizeof inner, format, std::clamp(decimals, 0, 6));
  // The inner format holds exactly one conversion made above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(text, sizeof text, inner, value);
#pragma GCC diagnostic pop
  return text;
}

TConditionDialogModel::TConditionDialogModel(TTradeDesk &desk) : desk_(desk) {}

// Falls back to 2 when there is no contract, no linked instrument or no record of it, so prices
// can be formatted at any time.
int TConditionDialogModel::Decimals() const {
  if (!contract_ || contract_->Stock.IsNone()) return 2;
  const STKINFO *info = GetStockInfo(contract_->Stock);
  return info ? std::clamp<int>(info->decimals, 0, 6) : 2;
}

void TConditionDialogModel::SetContract(const std::string &text) {
  std::string code = text;
  // The first short name that matches, ignoring case, wins. Text that matches none is taken as a
  // code itself.
  for (int32_t i = 0; i < desk_.shortNames.GetCount(); ++i) {
    const ShortContractName &s = desk_.shortNames.GetData()[i];
    if (strcasecmp(CondCode(s.ShortName, sizeof s.ShortName).c_str(), text.c_str()) == 0) {
      code = CondCode(s.Contract, sizeof s.Contract);
      break;
    }
  }
  fields.contract = code;
  // An unknown code leaves the contract null; Summary then says so and Ok refuses.
  contract_ = code.empty() ? nullptr : desk_.FindContract(code.c_str());
}

bool TConditionDialogModel::CancelOptionsVisible() const {
  return fields.price == kConditionPriceWords[0] || fields.price == kConditionPriceWords[1];
}

void TConditionDialogModel::PriceFieldLeft() {
  // A leading number is enough to keep the text here; Ok applies the stricter test to a fixed
  // price.
  if (CondNumber(fields.price) > kCondSetThreshold || CondWordIndex(fields.price) >= 0) return;
  fields.price = desk_.options.DefaultPrice != 0 ? kConditionPriceWords[1] : kConditionPriceWords[0];
}

std::string TConditionDialogModel::Summary() const {
  if (!contract_) return "指定的合约不可交易";
  char text[160];
  snprintf(text, sizeof text, "%s，价格 %s，数量 %i", fields.contract.c_str(), fields.price.c_str(),
           atoi(fields.volume.c_str()));
  return text;
}

std::string &TConditionDialogModel::Text(TConditionField field) {
  switch (field) {
    case TConditionField::TriggerPrice: return fields.triggerPrice;
    case TConditionField::Stop: return fields.stop;
    case TConditionField::Trailing: return fields.trailing;
    case TConditionField::Profit: return fields.profit;
    default: return fields.price;
  }
}

// Moves the field's value by one tick and writes it back on the tick grid. Does nothing without a
// contract or a positive tick.
void TConditionDialogModel::Step(TConditionField field, bool up) {
  const double tick = contract_ ? contract_->PriceTick : 0;
  if (!(tick > 0)) return;
  std::string &text = Text(field);
  double value = CondNumber(text);
  // An empty price field starts from the quote. The trailing field is left out and starts from 0,
  // since a market price would make no sense as its distance.
  if (!(value > 0) && field != TConditionField::Trailing) {
    double bid = 0, ask = 0;
    if (market) {
      market(bid, ask);
    } else if (!contract_->Stock.IsNone()) {
      const TMarketData *m = MarketAt(contract_->Stock.market);
      // The quote arrays may be indexed only when the instrument lies within the loaded count and
      // the quotes exist; otherwise bid and ask stay 0.
      if (m && contract_->Stock.stock < m->m_loadedCount && m->m_quotes) {
        const REALQUOTE &q = m->m_quotes[contract_->Stock.stock];
        const double divisor = m->m_stocks[contract_->Stock.stock].PriceDivisor();
        bid = q.bid[0].price / divisor;
        ask = q.ask[0].price / divisor;
      }
    }
    // Starts one tick short of the quote because the move below adds it back: with ask 3500.4 and
    // tick 0.2, the first step up shows 3500.4 itself. If one side has no price the other is used.
    value = up ? (ask > 0 ? ask : bid) - tick : (bid > 0 ? bid : ask) + tick;
  }
  const double moved = up ? value + tick : value - tick;
  // Cuts to whole ticks, so an off-grid value lands on the grid: 3500.3 up by 0.2 is 3500.5, cut
  // to 3500.4. The 1e-6 absorbs division error, and the result never goes below 0.
  const double result = std::max(0.0, std::trunc(moved / tick + 1e-6) * tick);
  char out[64];
  snprintf(out, sizeof out, "%.*f", Decimals(), result + 0.00001);
  text = out;
  focus = field;
}

void TConditionDialogModel::InitForNew(const CContractInfo *contract, int directionHint, int offsetHint,
                                       const std::string &price, int32_t volume) {
  fields = TConditionDialogFields{};
  contract_ = contract;
  fields.contract = contract ? CondCode(contract->InstrumentID, sizeof contract->InstrumentID) : std::string();
  fields.sell = directionHint > 0;
  fields.offset = offsetHint <= 0 ? kOffsetOpen : offsetHint == 2 ? kOffsetClose : kOffsetCloseToday;
  // The layout last stored by a successful Ok for this account.
  fields.advanced = GetPrivateProfileIntA("UI", "SetCO", 0, desk_.AccountFile("Consign.ini").c_str()) == 1;
  fields.volume = std::to_string(volume);
  fields.price = price;
  // CancelOptionsVisible reads fields.price, so the price must be set before this. Only an
  // advanced form with one of the first two price words takes the remembered validity; any other
  // starts as valid for the day.
  const bool withCancel = fields.advanced && CancelOptionsVisible();
  fields.validity = withCancel ? CondValidityDefault(desk_) : 1;
  fields.cancelIf = withCancel;
  fields.reorder = true;
  fields.seconds = 5;
  SYSTEMTIME now;
  GetProgramTime(&now);
  fields.hour = now.wHour, fields.minute = now.wMinute, fields.second = now.wSecond;
  // A negative index makes Ok add an order instead of replacing one.
  editing = -1;
  editedGone = false;
}

void TConditionDialogModel::InitFromOrder(const CContractInfo *contract, int32_t index) {
  // An index outside the list leaves the model as it was.
  if (index < 0 || index >= desk_.conditions.GetCount()) return;
  const ConditionOrder o = desk_.conditions.GetData()[index];
  fields = TConditionDialogFields{};
  contract_ = contract;
  editing = index;
  // Kept as the order was when the edit began: Ok finds it again by this copy and compares the
  // trigger with it.
  edited_ = o;
  editedGone = false;
  fields.contract = CondCode(o.InstrumentID, sizeof o.InstrumentID);
  fields.volume = std::to_string(o.Volume);
  // The reverse of the flags Ok writes; any flag other than '0' and '1' shows as close today.
  fields.offset = o.OffsetFlag == '0' ? kOffsetOpen : o.OffsetFlag == '1' ? kOffsetClose : kOffsetCloseToday;
  fields.sell = o.Direction != '0';
  switch (o.TriggerKind) {
    case -1: fields.condition = kConditionByHand; break;
    case 2: fields.condition = kConditionAtOpen; break;
    case 3: {
      fields.condition = kConditionAtTime;
      const CTime32 at = TriggerTimeOf(o);
      fields.hour = at.hour, fields.minute = at.minute, fields.second = at.second;
      break;
    }
    default: fields.condition = kConditionOnPrice; fields.comparison = o.TriggerKind == 1 ? 1 : 0;
  }
  fields.source = o.PriceSource < 3 ? o.PriceSource : 0;
  fields.ticks = std::clamp<int>(o.Ticks, 1, 6);
  char text[64];
  // Only the price kinds hold a number here. For a timed order the same bytes hold the time of
  // day, which must not be printed as a price.
  if (o.TriggerKind == 0 || o.TriggerKind == 1) {
    snprintf(text, sizeof text, "%.*f", Decimals(), o.TriggerPrice);
    fields.triggerPrice = text;
  }
  // Opens the advanced layout when the order carries a stop, a profit price, a cancel delay or an
  // expiry, so that these settings are in view.
  fields.advanced = PriceIsSet(o.StopPrice) || PriceIsSet(o.ProfitPrice) || o.CancelAfter > 0 || o.Expiry != 0;
  fields.validity = o.Expiry != 0 ? 1 : 0;
  switch (o.PriceKind) {
    case 2:
      snprintf(text, sizeof text, "%.*f", Decimals(), o.FixedPrice);
      fields.price = text;
      break;
    case 1: fields.price = kConditionPriceWords[0]; break;
    case 3: fields.price = kConditionPriceWords[1]; break;
    case 5: fields.price = kConditionPriceWords[2]; break;
    case 6: fields.price = kConditionPriceWords[3]; break;
    default: break;
  }
  // Must come after the price switch, since visibility depends on the word just put in
  // fields.price.
  if (CancelOptionsVisible()) {
    fields.cancelIf = o.CancelAfter > 0;
    fields.reorder = o.Reorder != 0;
    // Ok stores -1 for no delay; the field then offers 5 seconds.
    fields.seconds = o.CancelAfter < 1 ? 5 : o.CancelAfter;
  }
  auto price = [&](double value) {
    if (!PriceIsSet(value)) return std::string();
    snprintf(text, sizeof text, "%.*f", Decimals(), value);
    return std::string(text);
  };
  fields.stop = price(o.StopPrice);
  // A trailing distance is shown only beside a stop, the one combination Ok accepts.
  fields.trailing = PriceIsSet(o.StopPrice) ? price(o.Trailing) : std::string();
  fields.profit = price(o.ProfitPrice);
}

// Returns false so that a check in Ok can report, set the focus and leave in one statement.
bool TConditionDialogModel::Refuse(const char *text, TConditionField field) {
  MessageBoxA(desk_.owner, text, "提示", MB_OK | MB_ICONWARNING);
  focus = field;
  return false;
}

bool TConditionDialogModel::Ok() {
  // Comes before anything is built or written, so a locked window changes neither the list nor the
  // profile.
  if (endedByLock || (refusedByLock && refusedByLock())) return false;
  if (!contract_) return Refuse("指定的合约不可交易。  ", TConditionField::Contract);
  ConditionOrder o;
  // Whatever the chosen case does not set stays 0. A closing order thus has no stop or profit
  // price, and the checks on them are skipped.
  memset(static_cast<void *>(&o), 0, sizeof o);
  memcpy(o.InstrumentID, contract_->InstrumentID, sizeof o.InstrumentID);
  o.InstrumentID[7] = 0;
  o.Stock = contract_->Stock;
  o.Direction = fields.sell ? '1' : '0';
  o.OffsetFlag = fields.offset == kOffsetOpen ? '0' : fields.offset == kOffsetClose ? '1' : '3';
  o.HedgeFlag = hedge;
  // Text without a number becomes 1 and "20000" becomes 9999; the value used is put back in the
  // field.
  o.Volume = int32_t(std::clamp<long>(strtol(fields.volume.c_str(), nullptr, 10), 1, 9999));
  fields.volume = std::to_string(o.Volume);

  switch (fields.condition) {
    case kConditionOnPrice:
      o.PriceSource = uint8_t(std::clamp(fields.source, 0, 2));
      o.Ticks = uint8_t(std::clamp(fields.ticks, 1, 6));
      o.TriggerKind = int8_t(fields.comparison == 1 ? 1 : 0);
      o.TriggerPrice = CondNumber(fields.triggerPrice);
      break;
    case kConditionAtTime: {
      SYSTEMTIME now;
      GetProgramTime(&now);
      // Clamped only so that a valid time can be built; the raw fields are tested further down,
      // and an out-of-range time is refused there.
      now.wHour = WORD(std::clamp(fields.hour, 0, 23));
      now.wMinute = WORD(std::clamp(fields.minute, 0, 59));
      now.wSecond = WORD(std::clamp(fields.second, 0, 59));
      const CTime32 at(now);
      o.TriggerKind = 3;
      // The time is stored in the bytes of TriggerPrice, so that member is a price only for kinds
      // 0 and 1. TriggerTimeOf reads it back when the order is edited.
      memcpy(static_cast<void *>(&o.TriggerPrice), &at, sizeof at);
      break;
    }
    case kConditionAtOpen: o.TriggerKind = 2; break;
    default: o.TriggerKind = -1; break;
  }

  // In step with kConditionPriceWords, and with the switch in InitFromOrder that maps the kinds
  // back. Kind 2 is the typed price.
  static const int8_t kinds[4] = {1, 3, 5, 6};
  const int word = CondWordIndex(fields.price);
  if (word >= 0) {
    o.PriceKind = kinds[word];
  } else {
    o.PriceKind = 2;
    o.FixedPrice = CondNumber(fields.price);
  }
  o.CancelAfter = -1;
  if ((o.PriceKind == 1 || o.PriceKind == 3) && fields.cancelIf) {
    o.CancelAfter = std::clamp(fields.seconds, 1, 32767);
    o.Reorder = fields.reorder ? 1 : 0;
  }
  // Stop, profit and trailing are taken only for an opening order, even if their texts are still
  // filled from before a change of offset.
  if (o.OffsetFlag == '0') {
    o.StopPrice = CondNumber(fields.stop);
    o.ProfitPrice = CondNumber(fields.profit);
    o.Trailing = CondNumber(fields.trailing);
  }
  if (fields.condition == kConditionAtTime &&
      (fields.hour < 0 || fields.hour > 23 || fields.minute < 0 || fields.minute > 59 || fields.second < 0 ||
       fields.second > 59))
    return Refuse("请指定正确的触发时间。  ", TConditionField::Time);
  // 0 means the order has no expiry; a day order carries the trade date.
  o.Expiry = fields.validity == 1 ? (tradeDate ? tradeDate() : PluginTradeDate()) : 0;
  WritePrivateProfileStringA("Script", "COExpiredDefault", fields.validity == 1 ? "1" : "0",
                             desk_.AccountFile("Consign.ini").c_str());

  const bool buy = o.Direction == '0';
  const bool stop = o.StopPrice > kCondSetThreshold, profit = o.ProfitPrice > kCondSetThreshold;
  if (fields.condition == kConditionOnPrice) {
    if (!(o.TriggerPrice > kCondSetThreshold)) return Refuse("请指定条件价格。  ", TConditionField::TriggerPrice);
    // A trigger beyond the day's limits is a typing slip for an order valid
    // today only: the market cannot reach it before the order expires, or
    // (on the other side) it would fire at once. An order valid until it
    // fires may wait for other days' limits, and a trigger kept from the
    // edited order is not judged again.
    const bool keptTrigger = editing >= 0 && (edited_.TriggerKind == 0 || edited_.TriggerKind == 1) &&
                             strncmp(o.InstrumentID, edited_.InstrumentID, sizeof o.InstrumentID) == 0 &&
                             std::fabs(o.TriggerPrice - edited_.TriggerPrice) < 0.000001;
    // Limits are looked up only for a day order whose trigger is new; in other cases both tests
    // below see no limits.
    const bool checked = fields.validity == 1 && !keptTrigger;
    const TQuotePrices q = !checked || contract_->Stock.IsNone() ? TQuotePrices{} : QuotePricesOf(contract_->Stock);
    // A limit of 0 counts as not known and checks nothing.
    const bool aboveUp = q.limitUp > kCondSetThreshold && o.TriggerPrice > q.limitUp + kCondSetThreshold;
    const bool belowDown = q.limitDown > kCondSetThreshold && o.TriggerPrice < q.limitDown - kCondSetThreshold;
    if (aboveUp || belowDown) {
      char text[160];
      if (aboveUp)
        snprintf(text, sizeof text, "条件价格不能高于涨停价 %.*f。  ", Decimals(), q.limitUp + 0.000001);
      else
        snprintf(text, sizeof text, "条件价格不能低于跌停价 %.*f。  ", Decimals(), q.limitDown + 0.000001);
      return Refuse(text, TConditionField::TriggerPrice);
    }
    // For a buy the stop must lie below the trigger and the profit price above it, for a sell the
    // other way round; equality is refused too. A buy triggered at 3500 accepts a stop of 3499 but
    // not 3500.
    if (stop && (buy ? o.StopPrice >= o.TriggerPrice : o.StopPrice <= o.TriggerPrice))
      return Refuse(buy ? "止损价应小于触发价格。  " : "止损价应大于触发价格。  ", TConditionField::Stop);
    if (profit && (buy ? o.ProfitPrice <= o.TriggerPrice : o.ProfitPrice >= o.TriggerPrice))
      return Refuse(buy ? "止盈价应大于触发价格。  " : "止盈价应小于触发价格。  ", TConditionField::Profit);
  }
  if (o.PriceKind == 2) {
    // A fixed price must be a number above 0: the broker takes 0 as a
    // market order.
    double typed = 0;
    // The number stored above came from CondNumber, which would take "3500x" as 3500, so the text
    // is parsed again in full.
    if (!CondWholeNumber(fields.price, typed) || !(typed > kCondSetThreshold))
      return Refuse("请填入正确的下单价格。  ", TConditionField::Price);
    if (stop && (buy ? o.StopPrice >= o.FixedPrice : o.StopPrice <= o.FixedPrice))
      return Refuse(buy ? "止损价应小于下单价格。  " : "止损价应大于下单价格。  ", TConditionField::Stop);
    if (profit && (buy ? o.ProfitPrice <= o.FixedPrice : o.ProfitPrice >= o.FixedPrice))
      return Refuse(buy ? "止盈价应大于下单价格。  " : "止盈价应小于下单价格。  ", TConditionField::Profit);
  }
  // Needed on its own because an order triggered by time, at the open or by hand with a price word
  // has passed neither comparison above.
  if (stop && profit && (buy ? o.StopPrice >= o.ProfitPrice : o.StopPrice <= o.ProfitPrice))
    return Refuse(buy ? "止损价应小于止盈价。  " : "止损价应大于止盈价。  ", TConditionField::Stop);
  if (o.Trailing > kCondSetThreshold && !stop)
    return Refuse("浮动止损必须与止损同时指定，单独使用时浮动止损无效。  ", TConditionField::Trailing);

  struct Multiple {
    double value;
    const char *format;
    TConditionField field;
  } multiples[] = {
      {o.StopPrice,
       "止损价不是 %%.%if 的倍数。如启用了“止损时以止损价下单”功能，下单可能失败。  \r\n如需修改止损价，请点击“取消”。  ",
       TConditionField::Stop},
      {o.Trailing,
       "浮动止损不是 %%.%if 的倍数。如启用了“止损时以止损价下单”功能，下单可能失败。  \r\n如需修改浮动止损，请点击“取消”。  ",
       TConditionField::Trailing},
      {o.ProfitPrice,
       "止盈价不是 %%.%if 的倍数。如启用了“止盈时以止盈价下单”功能，下单可能失败。  \r\n如需修改止盈价，请点击“取消”。  ",
       TConditionField::Profit},
  };
  for (const Multiple &m : multiples) {
    // Values not given are skipped. An off-tick value is a warning, not a refusal: the trader may
    // go on, and each such value asks separately.
    if (!(m.value > kCondSetThreshold) || ConditionTickMultiple(m.value, contract_->PriceTick)) continue;
    // The number printed in the message is the tick, not the value typed.
    const std::string text = ConditionFormatWithDecimals(m.format, Decimals(), contract_->PriceTick);
    if (MessageBoxA(desk_.owner, text.c_str(), "提示", MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
      focus = m.field;
      return false;
    }
  }

  // Stamped after the last question, so time spent in the message boxes is not counted.
  GetProgramTime(&o.Made);
  if (editing >= 0) {
    // The list may have changed while the dialog or a message box was open, so the old index
    // cannot be trusted. When the order is gone, editing is left negative, which would mean a new
    // order to another Ok; editedGone tells the form to close instead.
    editing = FindConditionOrder(desk_, edited_, editing);
    if (editing < 0) {
      MessageBoxA(desk_.owner, "该条件单已触发或已被删除，修改未能保存。  ", "提示", MB_OK | MB_ICONWARNING);
      editedGone = true;
      focus = TConditionField::None;
      return false;
    }
    desk_.conditions.SetAt(editing, o);
    WriteTradeLog(desk_, TLOG_CONDITION_EVENT, "1|");
  } else {
    // A negative result means the order was not added, so nothing is logged and the dialog stays
    // open.
    if (desk_.conditions.Add(o) < 0) {
      MessageBoxA(desk_.owner, "内存不足，无法添加条件单。", "提示", MB_OK | MB_ICONERROR);
      return false;
    }
    WriteTradeLog(desk_, TLOG_CONDITION_EVENT, "0|");
  }
  WritePrivateProfileStringA("UI", "SetCO", fields.advanced ? "1" : "0", desk_.AccountFile("Consign.ini").c_str());
  return true;
}

bool OpenNewConditionOrder(TTradeDesk &desk, const TConditionRequest &request, const TConditionDialogRun &run) {
  // A missing rights callback refuses, the same as a missing right.
  if (!run.rights || !(run.rights() & kRightConditionOrders)) {
    MessageBoxA(desk.owner, "您没有使用条件单的权限。  ", "警告", MB_OK | MB_ICONWARNING);
    return false;
  }
  // Later refusals also hand the focus back to the order panel; the rights refusal above does not.
  auto refuse = [&](const std::string &text) {
    MessageBoxA(desk.owner, text.c_str(), "提示", MB_OK | MB_ICONWARNING);
    if (run.refocusOrderPanel) run.refocusOrderPanel();
    return false;
  };
  if (request.contract.empty()) return refuse("请先选择合约。  ");
  const double price = CondNumber(request.price);
  const bool word = CondWordIndex(request.price) >= 0;
  if (!word && !(price > kCondSetThreshold)) return refuse("请填入正确的下单价格。  ");
  const CContractInfo *contract = desk.FindContract(request.contract.c_str());
  if (!contract) return refuse("指定的合约不存在或不可交易。  ");
  TConditionDialogModel model(desk);
  model.hedge = request.hedge;
  if (!word && !ConditionTickMultiple(price, contract->PriceTick)) {
    // Filled only to give the model a contract, so that Decimals can print the tick in the
    // message; this model is never shown.
    model.InitForNew(contract, -1, -1, {}, 1);
    return refuse(ConditionFormatWithDecimals("下单价格应为 %%.%if 的倍数。  ", model.Decimals(), contract->PriceTick));
  }
  model.InitForNew(contract, request.directionHint, request.offsetHint, request.price, request.volume);
  // Must be set before the modal run, as Ok asks it while the dialog is open.
  model.refusedByLock = run.refusedByLock;
  if (!run.runModal || !run.runModal(model)) return false;
  // Ok has only changed the desk's list in memory, so the save comes first, before the panel and
  // page are touched. Each callback may be empty.
  if (run.saveConditionOrders) run.saveConditionOrders();
  if (run.resetOrderPanel) run.resetOrderPanel();
  if (run.showConditionPage) run.showConditionPage();
  return true;
}
