#include "trading/checklist.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/emem.h"
#include "market/dataio5.h"
#include "trading/conditionorders.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/firingjournalshared.h"
#include "trading/pendingorders.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradelog.h"

namespace {

constexpr uint8_t kCheckPausedBit = 0x01;

const char *CheckSideText(char direction) { return direction == '0' ? "买" : "卖"; }
const char *CheckOffsetText(char offset) {
  return offset == '0' ? "开仓" : offset == '1' ? "平仓" : "平今";
}

std::string CheckPadded(const char *text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string CheckPiece(const char *name, double price, int decimals, size_t width) {
  char text[64];
  if (PriceIsSet(price))
    snprintf(text, sizeof text, "%s: %.*f", name, decimals, price);
  else
    snprintf(text, sizeof text, "%s: ---", name);
  return CheckPadded(text, width);
}

int CheckDecimalsOf(STKPTR stock) {
  if (stock.IsNone()) return 2;
  const STKINFO *info = GetStockInfo(stock);
  return info ? std::clamp<int>(info->decimals, 0, 6) : 2;
}

std::string CheckText(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }


}  // namespace

std::string CheckListStopCondition(double stop, double trailing, double profit, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  return CheckPiece("止损", stop, decimals, 16) + CheckPiece("浮动止损", trailing, decimals, 20) +
         CheckPiece("止盈", profit, decimals, 16);
}

std::string CheckListConditionText(const ConditionOrder &order, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  char text[192];
  std::string out;
  switch (order.TriggerKind) {
    case 0:
    case 1: {
      static const char *const sources[] = {"最新价", "买一价", "卖一价"};
      const char *source = sources[order.PriceSource < 3 ? order.PriceSource : 0];
      snprintf(text, sizeof text, "当 %s%s%.*f 时以 ", source, order.TriggerKind == 0 ? ">=" : "<=", decimals,
               order.TriggerPrice);
      out = text;
      break;
    }
    case 2: out = "当开盘时以 "; break;
    case 3: {
      const CTime32 at = TriggerTimeOf(order);
      snprintf(text, sizeof text, "当时间到达 %02u:%02u:%02u 时以 ", unsigned(at.hour), unsigned(at.minute),
               unsigned(at.second));
      out = text;
      break;
    }
    default: break;
  }
  switch (order.PriceKind) {
    case 2:
      snprintf(text, sizeof text, "%.*f", decimals, order.FixedPrice);
      out += text;
      break;
    case 3: out += "挂单价"; break;
    case 5: out += "涨停价"; break;
    case 6: out += "跌停价"; break;
    default:
      if (order.TickOffset != 0) {
        snprintf(text, sizeof text, "%s 调整%i价位", "对手价", int(order.TickOffset));
        out += text;
      } else {
        out += "对手价";
      }
  }
  snprintf(text, sizeof text, " %s%s", CheckSideText(order.Direction), CheckOffsetText(order.OffsetFlag));
  return out + text;
}

namespace {

// The row of an open-trigger order, a stop entry or a condition order.
// The decimals of an open-trigger order's instrument (2 when unknown).
int PendingDecimals(const TTradeDesk &desk, const CKivoOrderField &o) {
  char code[sizeof o.InstrumentID + 1] = {};
  std::memcpy(code, o.InstrumentID, sizeof o.InstrumentID);
  const CContractInfo *contract = desk.FindContract(code);
  return CheckDecimalsOf(contract ? contract->Stock : STKPTR());
}

TCheckListRow CheckPendingRow(const CKivoOrderField &o, int32_t index, int decimals) {
  TCheckListRow row;
  row.key = {kCheckPending, index, 0};
  row.cells[kCheckColumnKind] = "开盘触发";
  row.cells[kCheckColumnContract] = CheckText(o.InstrumentID, sizeof o.InstrumentID);
  row.cells[kCheckColumnVolume] = std::to_string(o.VolumeTotal);
  char text[160];
  snprintf(text, sizeof text, "开盘后, 以价格 %.*f %s%s", decimals, o.LimitPrice, CheckSideText(o.Direction),
           CheckOffsetText(o.OffsetFlag));
  row.cells[kCheckColumnCondition] = text;
  // One character as a character: GCC 12 takes the copy of a one-letter
  // literal into a string for an overlapping one (-Wrestrict).
  row.cells[kCheckColumnAction] = '-';
  return row;
}

TCheckListRow CheckStopRow(const InvestorPosition_Lite &p, const StopOrder &e, int32_t index, int32_t sub) {
  TCheckListRow row;
  row.key = {kCheckStop, index, sub};
  row.cells[kCheckColumnKind] = "止损止盈";
  row.cells[kCheckColumnContract] = CheckText(p.InstrumentID, sizeof p.InstrumentID);
  row.cells[kCheckColumnVolume] = std::to_string(e.Volume);
  row.cells[kCheckColumnCondition] = CheckListStopCondition(e.StopPrice, e.Trailing, e.ProfitPrice, CheckDecimalsOf(p.Stock));
  row.cells[kCheckColumnAction] = '-';
  return row;
}

// A stop's close task that a firing before the program ended left: its
// description says which stop and at what price.
TCheckListRow CheckFiredStopRow(const OrderScript &task, int32_t index) {
  TCheckListRow row;
  row.key = {kCheckFiredStop, index, TaskIntent(task)};
  row.cells[kCheckColumnKind] = "已触发";
  row.cells[kCheckColumnContract] = CheckText(task.InstrumentID, sizeof task.InstrumentID);
  row.cells[kCheckColumnVolume] = std::to_string(task.Volume);
  row.cells[kCheckColumnCondition] = CheckText(task.Description, sizeof task.Description);
  return row;
}

// A stop of an earlier day whose close may have filled: the stop as it
// was, the volume it is armed again for, and its close order.
TCheckListRow CheckUndecidedStopRow(const TTradeDesk &desk, const TFiringJournal &journal, const FiringIntent &intent) {
  TCheckListRow row;
  row.key = {kCheckUndecidedStop, intent.number, 0};
  row.cells[kCheckColumnKind] = "已触发";
  row.cells[kCheckColumnContract] = CheckText(intent.code, sizeof intent.code);
  row.cells[kCheckColumnVolume] = std::to_string(journal.UndecidedVolume(intent));
  const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
  const CContractInfo *contract = desk.FindContract(CheckText(intent.instrument, sizeof intent.instrument).c_str());
  const int decimals = CheckDecimalsOf(contract ? contract->Stock : STKPTR());
  // What the trader decides on comes first: after the stop's padded prices
  // it would stand past the column's end. The close is named by its
  // reference; a call a crash cut short has none, and is named by when and
  // at what price it was made.
  char order[64] = {};
  if (intent.reference[0] && strcmp(intent.reference, "?") != 0)
    snprintf(order, sizeof order, "%.15s", intent.reference);
  else if (intent.stamped && intent.markTime >= 0 && intent.markTime < 86400)
    snprintf(order, sizeof order, "(%02d:%02d:%02d 价格%.*f)", int(intent.markTime / 3600),
             int(intent.markTime / 60 % 60), int(intent.markTime % 60), decimals, intent.markPrice);
  else
    snprintf(order, sizeof order, "(编号未知)");
  char text[160];
  snprintf(text, sizeof text, "%d日平仓单%s可能已成交  ", int(intent.tradeDate), order);
  row.cells[kCheckColumnCondition] = text + CheckListStopCondition(fired.StopPrice, fired.Trailing, fired.ProfitPrice,
                                                                   decimals);
  row.cells[kCheckColumnAction] = '-';
  return row;
}

// What a call's row says while the lists are to decide it, and while
// those asked again fail.
constexpr char kCheckWaiting[] = "待查询委托后确定";
constexpr char kCheckListsFailing[] = "查询委托未能完成，稍后再次查询";

// What a damaged firing record still tells of its firing beside the
// stop's prices: the position's side, the day (when the damage left one)
// and the state it was in.
std::string DamagedRecordWords(const FiringIntent &record, int32_t day, bool withDay) {
  const char *side = record.posDirection == '2' ? "多头" : record.posDirection == '3' ? "空头" : "方向未知";
  const char *state = "状态未知";
  // A torn record's state byte may be what the tear left.
  switch (record.torn ? 0xff : record.state) {
    // To be sent again after a call its mark keeps (a chase's rest).
    case kIntentOpen: state = record.stamped ? "重发前中断" : "未发出"; break;
    case kIntentSending: state = "发出中"; break;
    case kIntentSent:
    case kIntentUnfollowed: state = "已发出"; break;
    case kIntentCancelling: state = "撤单中"; break;
    case kIntentRefused: state = "被拒绝"; break;
    case kIntentEnded: state = "已结束"; break;
    default: break;
  }
  char text[96];
  if (!withDay)
    snprintf(text, sizeof text, "(%s %s)", side, state);
  else if (day != 0)
    snprintf(text, sizeof text, "(%s %d日 %s)", side, int(day), state);
  else
    snprintf(text, sizeof text, "(%s 日期未知 %s)", side, state);
  return text;
}

// The stop a damaged firing record kept, as the record had it.
TCheckListRow CheckDamagedStopRow(const TTradeDesk &desk, const TFiringJournal &journal, size_t index) {
  const FiringIntent &record = journal.DamagedStops()[index];
  TCheckListRow row;
  row.key = {kCheckDamagedStop, int32_t(index), record.number};
  row.cells[kCheckColumnKind] = "止损止盈";
  row.cells[kCheckColumnContract] = CheckText(record.code, sizeof record.code);
  row.cells[kCheckColumnVolume] = std::to_string(journal.DamagedStopVolume(index));
  StopOrder stop = GetStopRecord(record.image, kStopImageSize);
  const CContractInfo *contract = desk.FindContract(CheckText(record.code, sizeof record.code).c_str());
  if (record.unreadable) {
    // Past reading, its bytes are no contract's stop: what they read as is
    // shown only where it could be one, a price on the ticks of a contract
    // the desk knows; else nothing, never a number the tear made.
    if (!contract) row.cells[kCheckColumnContract] = "无法读出";
    const double tick = contract ? contract->PriceTick : 0;
    if (!CallPriceOnTicks(stop.StopPrice, tick)) stop.StopPrice = 0;
    if (!CallPriceOnTicks(stop.ProfitPrice, tick)) stop.ProfitPrice = 0;
    // A trailing width may be no whole number of ticks: a likely width.
    if (!(tick > 0 && PriceIsSet(stop.Trailing) && stop.Trailing < 1000 * tick)) stop.Trailing = 0;
  }
  // The close order the record names and what became of it: the volume
  // shown is what it leaves.
  const int32_t day = journal.DamagedStopDay(record);
  std::string said = "自动下单记录损坏 ";
  if (journal.DamagedStopWaits(index)) {
    // Its close call may still become an order: the lists asked after the
    // call's seconds tell.
    said += std::string("平仓单") + (journal.ListsFailing() ? kCheckListsFailing : kCheckWaiting) + " " +
            DamagedRecordWords(record, day, true);
  } else if (journal.DamagedCloseMayHaveFilled(index)) {
    // Its close is not in today's list and may have filled: what the
    // broker's trades of its day may have closed is not armed (the volume
    // shown); a day without a closing trade says it did not.
    char text[64];
    if (day != 0)
      snprintf(text, sizeof text, "%d日平仓单%s ", int(day),
               journal.DamagedClosedOnItsDay(index) == 0 ? "未成交" : "可能已成交");
    else
      snprintf(text, sizeof text, "平仓单可能已成交 ");
    said += text + DamagedRecordWords(record, day, day == 0);
  } else if (!record.torn && record.reference[0] && strcmp(record.reference, "?") != 0) {
    const CKivoOrderField *order = journal.DamagedStopOrder(index);
    const char status = order ? order->OrderStatus[1] : 0;
    const char *fate = !order            ? "可能已成交"
                       : status == '0'   ? "已成交"
                       : status == '5'   ? "已撤单"
                       : order->VolumeTraded > 0 ? "部分成交"
                                                 : "未成交";
    said += "委托" + CheckText(record.reference, sizeof record.reference) + fate + " " +
            DamagedRecordWords(record, day, true);
  } else {
    said += DamagedRecordWords(record, day, true);
  }
  said += "  ";
  row.cells[kCheckColumnCondition] =
      said + CheckListStopCondition(stop.StopPrice, stop.Trailing, stop.ProfitPrice,
                                    CheckDecimalsOf(contract ? contract->Stock : STKPTR()));
  row.cells[kCheckColumnAction] = '-';
  return row;
}

// A cut call the trader decides: the item as it fired and the orders of
// its shape it may have become. Without a doubt, one the lists asked after
// its seconds are still to decide.
TCheckListRow CheckCutCallRow(const TTradeDesk &desk, const TFiringJournal *journal, const FiringIntent &intent,
                              const TCutCallDoubt *doubt, bool listsFailing = false) {
  TCheckListRow row;
  row.key = {doubt ? kCheckCutCall : kCheckCutCallWaiting, intent.number, 0};
  row.cells[kCheckColumnKind] = "已触发";
  // A damaged record knows its position and the volume that fired, no
  // longer its close.
  const bool damaged = doubt && doubt->damaged;
  const char *code = damaged ? intent.code : intent.instrument;
  row.cells[kCheckColumnContract] = CheckText(code, sizeof intent.instrument);
  // A damaged record: what may have fired, its fired volume torn or not.
  row.cells[kCheckColumnVolume] = std::to_string(damaged ? doubt->volume : intent.orderVolume);
  std::string orders;
  if (doubt)
    for (const std::string &reference : doubt->orders) orders += (orders.empty() ? "" : ",") + reference;
  char text[200];
  if (damaged)
    snprintf(text, sizeof text, "自动下单记录损坏，委托%s可能是它的平仓单 %s  ", orders.c_str(),
             DamagedRecordWords(intent, journal ? journal->DamagedStopDay(intent) : 0, true).c_str());
  else if (doubt && orders.empty())
    // Every order of its shape was taken for another record since.
    snprintf(text, sizeof text, "%s中断，可能是它的委托均已认定为其他单  ",
             intent.kind == kFiringStop ? "平仓单" : "条件单委托");
  else if (doubt)
    snprintf(text, sizeof text, "%s中断，委托%s可能是它  ", intent.kind == kFiringStop ? "平仓单" : "条件单委托",
             orders.c_str());
  else
    snprintf(text, sizeof text, "%s中断，%s  ", intent.kind == kFiringStop ? "平仓单" : "条件单委托",
             listsFailing ? kCheckListsFailing : kCheckWaiting);
  const CContractInfo *contract = desk.FindContract(CheckText(code, sizeof intent.instrument).c_str());
  const int decimals = CheckDecimalsOf(contract ? contract->Stock : STKPTR());
  if (intent.kind == kFiringStop) {
    const StopOrder fired = GetStopRecord(intent.image, kStopImageSize);
    row.cells[kCheckColumnCondition] = text + CheckListStopCondition(fired.StopPrice, fired.Trailing, fired.ProfitPrice, decimals);
  } else {
    row.cells[kCheckColumnCondition] = text + CheckListConditionText(GetConditionRecord(intent.image), decimals);
  }
  if (doubt) row.cells[kCheckColumnAction] = '-';
  return row;
}

// An order told as possibly a late call's: what it is, for the trader to
// cancel or keep.
TCheckListRow CheckLateOrderRow(const TTradeDesk &desk, const FiringIntent &late, const TCutCallDoubt &doubt) {
  TCheckListRow row;
  row.key = {kCheckLateOrder, doubt.number, 0};
  row.cells[kCheckColumnKind] = "迟到委托";
  const std::string reference = doubt.orders.empty() ? std::string() : doubt.orders.front();
  const int32_t index = OrderIndexByRef(desk, reference.c_str());
  const CKivoOrderField *o = index >= 0 ? &desk.orders.GetData()[index] : nullptr;
  row.cells[kCheckColumnContract] = CheckText(late.instrument, sizeof late.instrument);
  row.cells[kCheckColumnVolume] = std::to_string(o ? o->VolumeTotal : late.orderVolume);
  const CContractInfo *contract = desk.FindContract(row.cells[kCheckColumnContract].c_str());
  const int decimals = CheckDecimalsOf(contract ? contract->Stock : STKPTR());
  char text[240];
  snprintf(text, sizeof text, "委托%s %s%s 价格 %.*f 可能是%s中断后迟到受理的原委托，也可能是别人的：撤单或保留  ",
           reference.c_str(), late.direction == '0' ? "买入" : "卖出",
           late.offset == '0' ? "开仓" : late.offset == '3' ? "平今" : "平仓", std::clamp(decimals, 0, 6),
           o ? o->LimitPrice : late.markPrice, late.offset != '0' ? "平仓单" : "委托");
  row.cells[kCheckColumnCondition] = text;
  return row;
}

TCheckListRow CheckConditionRow(const ConditionOrder &c, int32_t index) {
  TCheckListRow row;
  row.key = {kCheckCondition, index, 0};
  row.cells[kCheckColumnKind] = c.TriggerKind == 0 || c.TriggerKind == 1 ? "价格触发"
                                : c.TriggerKind == 2                     ? "开盘触发"
                                : c.TriggerKind == 3                     ? "时间触发"
                                                                         : "未知";
  row.cells[kCheckColumnContract] = CheckText(c.InstrumentID, sizeof c.InstrumentID);
  row.cells[kCheckColumnVolume] = std::to_string(c.Volume);
  row.cells[kCheckColumnCondition] = CheckListConditionText(c, CheckDecimalsOf(c.Stock));
  row.cells[kCheckColumnAction] = '-';
  return row;
}

}  // namespace

TAutomationCheckList::TAutomationCheckList(TTradeDesk &desk, TConditionOrders &conditions)
    : desk_(desk), conditions_(conditions) {}

bool TAutomationCheckList::CloseGoesOn(int32_t number) const {
  if (!journal) return true;
  // A task that ends (its close filled, refused or given up) leaves the
  // journal's intent ended before it leaves the queue.
  for (const FiringIntent &intent : journal->Intents())
    if (intent.number == number)
      return intent.state != kIntentEnded && intent.state != kIntentUnfollowed && intent.state != kIntentRefused;
  return false;
}

bool TAutomationCheckList::ClosesOn(int32_t number) const {
  for (int32_t i = 0; i < desk_.tasks.GetCount(); ++i) {
    const OrderScript &task = desk_.tasks.GetData()[i];
    if (task.TaskKind == kTaskStop && TaskIntent(task) == number) return CloseGoesOn(number);
  }
  return false;
}

bool TAutomationCheckList::ListsFiredStops() const {
  // A call the lists settled names its close in the fired stop's place;
  // one a crash cut short is told whatever became of it.
  for (const TCheckListRow &row : rows)
    if (row.key.kind == kCheckFiredStop ||
        (row.key.kind == kCheckCutCallSettled &&
         (ClosesOn(row.key.index) || (journal && journal->CutCallJudged(row.key.index)))))
      return true;
  return false;
}

int TAutomationCheckList::UndecidedDoubtRow() const {
  if (!journal || !journal->AnyDoubt()) return -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key.kind == kCheckCutCall || rows[i].key.kind == kCheckLateOrder) return int(i);
  return -1;
}

void TAutomationCheckList::Fill() {
  rows.clear();
  auto separate = [this] {
    if (!rows.empty()) rows.push_back(TCheckListRow{});
  };
  bool first = true;
  for (int32_t i = 0; i < desk_.tasks.GetCount(); ++i) {
    const OrderScript &task = desk_.tasks.GetData()[i];
    // One the lists settled is named by the row that says so.
    const int32_t number = TaskIntent(task);
    const bool settled = std::any_of(settled_.begin(), settled_.end(),
                                     [number](const TSettledRow &s) { return s.row.key.index == number; });
    if (task.TaskKind != kTaskStop || number <= 0 || settled || !CloseGoesOn(number)) continue;
    TCheckListRow row = CheckFiredStopRow(task, i);
    row.cells[kCheckColumnCondition] = FiredStopText(number, row.cells[kCheckColumnCondition]);
    rows.push_back(row);
    if (journalRowsOnly) continue;
    const auto shown = std::find_if(fired_.begin(), fired_.end(), [number](const auto &f) { return f.first == number; });
    if (shown == fired_.end())
      fired_.emplace_back(number, row);
    else
      shown->second = row;
  }
  // A close the login's list showed goes on being named once its task is
  // done, with what became of it.
  for (auto &[number, row] : fired_) {
    const int32_t shownAt = number;
    if (std::any_of(rows.begin(), rows.end(), [shownAt](const TCheckListRow &r) {
          return r.key.kind == kCheckFiredStop && r.key.sub == shownAt;
        }))
      continue;
    row.key.index = -1;
    // The task's description after what the row said of its close; once
    // the journal let the intent go, the row stays as it last was.
    const bool held = journal && std::any_of(journal->Intents().begin(), journal->Intents().end(),
                                             [shownAt](const FiringIntent &intent) { return intent.number == shownAt; });
    std::string &text = row.cells[kCheckColumnCondition];
    const size_t cut = text.rfind("平仓单", 0) == 0 ? text.find("  ") : std::string::npos;
    if (held) text = FiredStopText(number, cut == std::string::npos ? text : text.substr(cut + 2));
    rows.push_back(row);
  }
  if (journal)
    for (int32_t number : journal->Undecided())
      for (const FiringIntent &intent : journal->Intents())
        if (intent.number == number) rows.push_back(CheckUndecidedStopRow(desk_, *journal, intent));
  if (journal) {
    // A damaged record whose close may be out is listed as its doubt.
    for (size_t i = 0; i < journal->DamagedStops().size(); ++i)
      if (!journal->DoubtRecord(journal->DamagedStops()[i].number))
        rows.push_back(CheckDamagedStopRow(desk_, *journal, i));
    for (const TCutCallDoubt &doubt : journal->Doubts())
      if (const FiringIntent *record = journal->DoubtRecord(doubt.number))
        rows.push_back(CheckCutCallRow(desk_, journal, *record, &doubt));
    for (const TCutCallDoubt &doubt : journal->LateDoubts())
      for (const FiringIntent &late : journal->LateCalls())
        if (late.number == doubt.number) rows.push_back(CheckLateOrderRow(desk_, late, doubt));
    for (int32_t number : journal->CutCallsWaiting())
      for (const FiringIntent &intent : journal->Intents())
        if (intent.number == number)
          rows.push_back(CheckCutCallRow(desk_, journal, intent, nullptr, journal->ListsFailing()));
  }
  for (TSettledRow &settled : settled_) {
    // The row follows the call's close: a chase's order sent again, a fill.
    const std::string now =
        CloseNow(settled.row.key.index, settled.reference, settled.outcome == TWaitOutcome::Filled);
    if (!now.empty()) settled.row.cells[kCheckColumnCondition] = settled.before + settled.said + now + settled.after;
    rows.push_back(settled.row);
  }
  if (journalRowsOnly) return;

  for (int32_t i = 0; i < desk_.orders.GetCount(); ++i) {
    const CKivoOrderField &o = desk_.orders.GetData()[i];
    if (o.OrderStatus[1] != 'p') continue;
    if (first) separate(), first = false;
    rows.push_back(CheckPendingRow(o, i, PendingDecimals(desk_, o)));
  }

  // Records of one key share one list; they need not be neighbours.
  std::set<const StopOrderPointer *> listed;
  first = true;
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
    if (!p.Stops || !p.Stops->First) continue;
    if (!listed.insert(p.Stops).second) continue;
    if (first) separate(), first = false;
    int32_t sub = 0;
    for (const StopOrder *e = p.Stops->First; e; e = e->Next, ++sub) rows.push_back(CheckStopRow(p, *e, i, sub));
  }

  first = true;
  for (int32_t i = desk_.conditions.GetCount() - 1; i >= 0; --i) {
    const ConditionOrder &c = desk_.conditions.GetData()[i];
    if (c.TriggerKind == -1 || (c.State & kCheckPausedBit)) continue;
    if (first) separate(), first = false;
    rows.push_back(CheckConditionRow(c, i));
  }
}

bool TAutomationCheckList::DeleteRow(int row) {
  if (row < 0 || size_t(row) >= rows.size()) return false;
  const TCheckListKey key = rows[size_t(row)].key;
  // The arrays may have changed since the list was filled: only an item
  // that still shows what the row shows is deleted.
  const auto shown = rows[size_t(row)].cells;
  bool removed = false;
  switch (key.kind) {
    case kCheckPending: {
      if (key.index >= desk_.orders.GetCount()) break;
      const CKivoOrderField o = desk_.orders.GetData()[key.index];
      if (o.OrderStatus[1] != 'p' || CheckPendingRow(o, key.index, PendingDecimals(desk_, o)).cells != shown) break;
      char text[64];
      snprintf(text, sizeof text, "2|登录前|%.12s", o.OrderRef);
      WriteTradeLog(desk_, TLOG_PENDING_EVENT, text);
      desk_.orders.RemoveAt(key.index);
      SavePendingOrders(desk_, desk_.owner);
      if (orderListChanged) orderListChanged();
      removed = true;
      break;
    }
    case kCheckStop: {
      if (key.index >= desk_.positions.GetCount()) break;
      InvestorPosition_Lite &p = desk_.positions.GetData()[key.index];
      if (!p.Stops) break;
      StopOrder **link = &p.Stops->First;
      for (int32_t n = 0; *link && n < key.sub; ++n) link = &(*link)->Next;
      StopOrder *entry = *link;
      if (!entry || CheckStopRow(p, *entry, key.index, key.sub).cells != shown) break;
      *link = entry->Next;
      Free(entry);
      MarkStopEntriesChanged();
      WriteTradeLog(desk_, TLOG_STOP_EVENT, "2|登录前");
      SaveStopOrders(desk_, &p, false);
      removed = true;
      break;
    }
    case kCheckUndecidedStop: {
      if (!journal) break;
      const FiringIntent *intent = nullptr;
      for (const FiringIntent &held : journal->Intents())
        if (held.number == key.index) intent = &held;
      if (!intent || CheckUndecidedStopRow(desk_, *journal, *intent).cells != shown) break;
      if (!journal->DropUndecided(key.index)) break;
      WriteTradeLog(desk_, TLOG_STOP_EVENT, "2|登录前");
      removed = true;
      break;
    }
    case kCheckDamagedStop: {
      // Its close order's fate may have changed the row's text since.
      if (!journal || size_t(key.index) >= journal->DamagedStops().size() ||
          journal->DamagedStops()[size_t(key.index)].number != key.sub)
        break;
      if (!journal->DropDamaged(size_t(key.index))) break;
      WriteTradeLog(desk_, TLOG_STOP_EVENT, "2|登录前");
      removed = true;
      break;
    }
    case kCheckLateOrder:
      // Kept: none of the call's; the watch goes on without it.
      if (!journal || !RowDoubt(row) || !journal->KeepLateOrder(key.index)) break;
      removed = true;
      break;
    case kCheckCutCall:
      if (!journal || !RowDoubt(row) || !journal->DropDoubt(key.index)) break;
      WriteTradeLog(desk_, TLOG_STOP_EVENT, "2|登录前");
      removed = true;
      break;
    case kCheckCondition:
      if (key.index >= desk_.conditions.GetCount() ||
          CheckConditionRow(desk_.conditions.GetData()[key.index], key.index).cells != shown)
        break;
      desk_.conditions.RemoveAt(key.index);
      WriteTradeLog(desk_, TLOG_CONDITION_EVENT, "2|登录前");
      conditions_.SaveConditionOrders();
      removed = true;
      break;
    default: break;
  }
  if (removed) Fill();
  return removed;
}

void TAutomationCheckList::DeleteAll() {
  // While trading the stops, condition orders and open-trigger orders the
  // list leaves out are armed and act: they are not the list's to delete.
  if (journalRowsOnly) {
    DeleteRows(rows);
    return;
  }
  WriteTradeLog(desk_, TLOG_PENDING_EVENT, "2|登录前|");
  for (int32_t i = desk_.orders.GetCount() - 1; i >= 0; --i)
    if (desk_.orders.GetData()[i].OrderStatus[1] == 'p') desk_.orders.RemoveAt(i);
  SavePendingOrders(desk_, desk_.owner);
  if (orderListChanged) orderListChanged();
  WriteTradeLog(desk_, TLOG_STOP_EVENT, "2|登录前");
  if (journal) {
    for (int32_t number : journal->Undecided()) journal->DropUndecided(number);
    while (!journal->DamagedStops().empty()) journal->DropDamaged(0);
    while (!journal->Doubts().empty()) journal->DropDoubt(journal->Doubts().front().number);
    while (!journal->LateDoubts().empty()) journal->KeepLateOrder(journal->LateDoubts().front().number);
  }
  for (int32_t i = 0; i < desk_.positions.GetCount(); ++i)
    if (StopOrderPointer *holder = desk_.positions.GetData()[i].Stops) holder->FreeEntries();
  SaveStopOrders(desk_, nullptr, false);
  WriteTradeLog(desk_, TLOG_CONDITION_EVENT, "2|登录前");
  desk_.conditions.RemoveAll();
  conditions_.SaveConditionOrders();
  rows.clear();
}

size_t TAutomationCheckList::DeleteRows(const std::vector<TCheckListRow> &shown) {
  // Each deletion fills the list again: the copy keeps what was shown.
  const std::vector<TCheckListRow> asked = shown;
  size_t deleted = 0;
  for (const TCheckListRow &row : asked)
    if (const int at = RowOf(row); RowDeletable(at) && DeleteRow(at)) ++deleted;
  return deleted;
}

bool TAutomationCheckList::RowDeletable(int row) const {
  return row >= 0 && size_t(row) < rows.size() && rows[size_t(row)].cells[kCheckColumnAction] == "-";
}

int TAutomationCheckList::RowOf(const TCheckListRow &shown) const {
  if (shown.key.kind == kCheckSeparator) return -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key.kind == shown.key.kind && rows[i].key.index == shown.key.index &&
        rows[i].key.sub == shown.key.sub && rows[i].cells == shown.cells)
      return int(i);
  return -1;
}

STKPTR TAutomationCheckList::RowInstrument(int row) const {
  if (row < 0 || size_t(row) >= rows.size()) return STKPTR();
  const TCheckListKey &key = rows[size_t(row)].key;
  switch (key.kind) {
    case kCheckPending:
      if (key.index < desk_.orders.GetCount()) {
        const CContractInfo *c = desk_.FindContract(
            CheckText(desk_.orders.GetData()[key.index].InstrumentID, sizeof(CKivoOrderField::InstrumentID)).c_str());
        if (c) return c->Stock;
      }
      break;
    case kCheckStop:
      if (key.index < desk_.positions.GetCount()) return desk_.positions.GetData()[key.index].Stock;
      break;
    case kCheckCondition:
      if (key.index < desk_.conditions.GetCount()) return desk_.conditions.GetData()[key.index].Stock;
      break;
    default: break;
  }
  return STKPTR();
}

void TAutomationCheckList::SelectRow(int row) {
  if (!desk_.options.SyncContract) return;
  const STKPTR stock = RowInstrument(row);
  if (!stock.IsNone() && showInstrument) showInstrument(stock);
}

const TCutCallDoubt *TAutomationCheckList::RowDoubt(int row) const {
  if (!journal || row < 0 || size_t(row) >= rows.size()) return nullptr;
  const TCheckListRow &shown = rows[size_t(row)];
  if (shown.key.kind == kCheckLateOrder) {
    for (const TCutCallDoubt &doubt : journal->LateDoubts())
      for (const FiringIntent &late : journal->LateCalls())
        if (doubt.number == shown.key.index && late.number == doubt.number &&
            CheckLateOrderRow(desk_, late, doubt).cells == shown.cells)
          return &doubt;
    return nullptr;
  }
  if (shown.key.kind != kCheckCutCall) return nullptr;
  for (const TCutCallDoubt &doubt : journal->Doubts()) {
    const FiringIntent *record = doubt.number == shown.key.index ? journal->DoubtRecord(doubt.number) : nullptr;
    if (record && CheckCutCallRow(desk_, journal, *record, &doubt).cells == shown.cells) return &doubt;
  }
  return nullptr;
}

std::vector<std::string> TAutomationCheckList::RowOrders(int row) const {
  const TCutCallDoubt *doubt = RowDoubt(row);
  return doubt ? doubt->orders : std::vector<std::string>{};
}

namespace {

// What the lists made of a cut call, in the words of the task page.
std::string CheckSettledText(TWaitOutcome outcome, const std::string &reference, bool stop) {
  const char *ref = reference.c_str();
  char text[200] = {};
  switch (outcome) {
    case TWaitOutcome::Followed: snprintf(text, sizeof text, "查询委托得知已下单，委托号-%s", ref); break;
    case TWaitOutcome::Filled: snprintf(text, sizeof text, "查询委托得知已下单，委托号-%s，已全部成交", ref); break;
    case TWaitOutcome::Resting: snprintf(text, sizeof text, "查询委托得知已下单（不保证成交），委托号-%s", ref); break;
    case TWaitOutcome::SentNow: snprintf(text, sizeof text, "查询委托未见此单，现在发出"); break;
    case TWaitOutcome::Cancelled:
      snprintf(text, sizeof text, "查询委托得知委托 %s 已撤销%s", ref, stop ? "，该持仓已失去此止损止盈" : "");
      break;
    case TWaitOutcome::Unknown: snprintf(text, sizeof text, "查询委托未见委托 %s，不再发出", ref); break;
    case TWaitOutcome::NotSent:
      snprintf(text, sizeof text, "%s", stop ? "查询委托未见此单，该持仓已平，不再发出" : "查询委托未见此单，未发出");
      break;
    case TWaitOutcome::Rearmed: snprintf(text, sizeof text, "查询委托未见此单，未发出，止损止盈已重新生效"); break;
    case TWaitOutcome::DayEnded:
      snprintf(text, sizeof text, "交易日已结束，查询委托未见此单，未发出，待查询当日成交后确定止损止盈是否重新生效");
      break;
    case TWaitOutcome::Paused: snprintf(text, sizeof text, "交易连接中断，条件单未发出，已暂停"); break;
    case TWaitOutcome::Held: snprintf(text, sizeof text, "查询委托未见此单，可用数量为0，止损止盈仍然有效（冻结）"); break;
    case TWaitOutcome::Doubt: break;
  }
  return text;
}

}  // namespace

void TAutomationCheckList::NoteSettled(int32_t number, TWaitOutcome outcome, const std::string &reference) {
  // A doubt has a row of its own.
  if (outcome == TWaitOutcome::Doubt) return;
  // The row that showed the call waiting; for a call the lists judged at
  // once (its seconds had passed when they were asked), the row it would
  // have had: either says what became of it.
  const auto waiting = std::find_if(rows.begin(), rows.end(), [number](const TCheckListRow &row) {
    return row.key.kind == kCheckCutCallWaiting && row.key.index == number;
  });
  TCheckListRow done;
  if (waiting != rows.end()) {
    done = *waiting;
  } else {
    const FiringIntent *judged = journal ? journal->JudgedCall(number) : nullptr;
    if (!judged) return;
    done = CheckCutCallRow(desk_, journal, *judged, nullptr);
  }
  done.key.kind = kCheckCutCallSettled;
  std::string &text = done.cells[kCheckColumnCondition];
  const bool stop = text.rfind("平仓单", 0) == 0;
  TSettledRow settled{done, text, {}, {}, outcome, reference};
  for (const char *said : {kCheckWaiting, kCheckListsFailing})
    if (const size_t at = text.find(said); at != std::string::npos) {
      settled.before = text.substr(0, at);
      settled.said = CheckSettledText(outcome, reference, stop);
      settled.after = text.substr(at + strlen(said));
      text.replace(at, strlen(said), settled.said);
      break;
    }
  settled.row = done;
  settled_.erase(std::remove_if(settled_.begin(), settled_.end(),
                                [number](const TSettledRow &s) { return s.row.key.index == number; }),
                 settled_.end());
  settled_.push_back(settled);
}

std::string TAutomationCheckList::CloseNow(int32_t number, const std::string &reference, bool filledSaid) const {
  const FiringIntent *intent = nullptr;
  if (journal)
    for (const FiringIntent &held : journal->Intents())
      if (held.number == number) intent = &held;
  if (!intent) return {};
  // A chase's order in the place of the one named; the rest to be sent
  // again names none for a moment.
  const std::string now = NamesOrder(*intent) ? std::string(intent->reference) : std::string();
  std::string words;
  if (!now.empty() && strcasecmp(now.c_str(), reference.c_str()) != 0)
    words = (reference.empty() ? "，委托号-" : "，撤单后重发，委托号-") + now;
  else if (now.empty() && !reference.empty() && (intent->state == kIntentOpen || intent->state == kIntentSending))
    words = "，已撤单，余量重新发出";
  const std::string &last = now.empty() ? reference : now;
  const int32_t index = last.empty() ? -1 : OrderIndexByRef(desk_, last.c_str());
  const bool filled = index >= 0 && desk_.orders.GetData()[index].OrderStatus[1] == '0';
  if (filled && (!filledSaid || words.size() > 0)) words += "，已全部成交";
  // An order told as possibly the call's own the broker put in late: its
  // row waits for the trader, or he had it cancelled.
  for (const FiringIntent &late : journal->LateCalls()) {
    if (late.ordersBefore != number || !NamesOrder(late)) continue;
    const int32_t at = OrderIndexByRef(desk_, late.reference);
    const CKivoOrderField *order = at >= 0 ? &desk_.orders.GetData()[at] : nullptr;
    const char status = order ? order->OrderStatus[1] : 0;
    char text[160];
    if (order && order->VolumeTraded > 0)
      snprintf(text, sizeof text, "，可能迟到受理的原委托%s已成交%d手", late.reference, int(order->VolumeTraded));
    else if (late.state == kIntentSent)
      snprintf(text, sizeof text, "，可能迟到受理的原委托%s待您决定", late.reference);
    else
      snprintf(text, sizeof text, "，迟到受理的原委托%s%s", late.reference, status == '5' ? "已撤单" : "撤单中");
    words += text;
  }
  return words;
}

std::string TAutomationCheckList::FiredStopText(int32_t number, const std::string &description) const {
  const FiringIntent *intent = nullptr;
  if (journal)
    for (const FiringIntent &held : journal->Intents())
      if (held.number == number) intent = &held;
  if (intent && intent->state == kIntentRefused) return "平仓单下单失败  " + description;
  const std::string now = CloseNow(number, {});
  return now.empty() ? description : "平仓单已下单" + now + "  " + description;
}

bool TAutomationCheckList::FollowRowOrder(int row, const std::string &reference) {
  const std::vector<std::string> orders = RowOrders(row);
  if (std::find(orders.begin(), orders.end(), reference) == orders.end()) return false;
  if (rows[size_t(row)].key.kind == kCheckLateOrder) {
    // The call's duplicate, by the trader's word: cancelled.
    const CKivoOrderField *order = journal->CancelLateOrder(rows[size_t(row)].key.index);
    if (!order) return false;
    const CKivoOrderField copy = *order;
    if (cancelLateOrder) cancelLateOrder(copy);
    Fill();
    return true;
  }
  if (!journal->FollowDoubt(rows[size_t(row)].key.index, reference)) return false;
  if (resumeFiredStops) resumeFiredStops();
  Fill();
  return true;
}

bool TAutomationCheckList::SendRowOwnOrder(int row) {
  if (!RowDoubt(row) || rows[size_t(row)].key.kind == kCheckLateOrder || !journal->SendOwnForDoubt(rows[size_t(row)].key.index)) return false;
  if (resumeFiredStops) resumeFiredStops();
  Fill();
  return true;
}
