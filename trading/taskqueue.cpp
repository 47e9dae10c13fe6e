#include "trading/taskqueue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <utility>

#include "platform/clock.h"
#include "platform/profile.h"
#include "trading/deskdata.h"
#include "trading/firingjournal.h"
#include "trading/firingjournalshared.h"
#include "trading/dispatcher.h"
#include "trading/orderbook.h"
#include "trading/ordergate.h"
#include "trading/orderpanel.h"
#include "trading/pendingorders.h"
#include "trading/positions.h"
#include "trading/pluginapi.h"
#include "trading/tradedesk.h"
#include "trading/tradelog.h"

namespace {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Description(const OrderScript &t) { return std::string(t.Description, strnlen(t.Description, sizeof t.Description)); }
std::string Ref(const OrderScript &t) { return std::string(t.OrderRef, strnlen(t.OrderRef, sizeof t.OrderRef)); }

bool ClosedExchangeText(const std::string &text) {
  return text.find("未处于开盘状态") != std::string::npos || text.find("不是交易时间") != std::string::npos;
}

DWORD Tick() {
  const DWORD now = GetTickCount();
  return now == 0 ? 1 : now;
}

// The quote lacks what prices the task: the side of the book its kind
// needs, or the price it starts from. A one-sided book the limit state
// prices (where the option says so) lacks nothing.
bool QuoteLacksPrice(const OrderScript &task, const TQuotePrices &q, bool actionOnLimit) {
  const bool buy = task.Direction == '0';
  if (actionOnLimit && (buy ? q.ask1 == 0 && q.bid1 != 0 : q.bid1 == 0 && q.ask1 != 0)) return false;
  switch (task.PriceKind) {
    case kTaskPriceOffsetTicks:
    case kTaskPriceOppositePlus:
    case kTaskPriceQueuePlus: return ((task.PriceKind == kTaskPriceQueuePlus) != buy ? q.ask1 : q.bid1) == 0;
    case kTaskPriceLastPlus: return q.last == 0;
    case kTaskPriceLimitUp: return q.limitUp == 0;
    case kTaskPriceLimitDown: return q.limitDown == 0;
    default: return false;
  }
}

// What the page says the quote lacks.
const char *LackingText(const OrderScript &task) {
  const bool buy = task.Direction == '0';
  switch (task.PriceKind) {
    case kTaskPriceLastPlus: return "最新价为 0";
    case kTaskPriceLimitUp: return "涨停价为 0";
    case kTaskPriceLimitDown: return "跌停价为 0";
    default: return (task.PriceKind == kTaskPriceQueuePlus) != buy ? "没有卖盘" : "没有买盘";
  }
}

}  // namespace

TTaskQueue::TTaskQueue(TTradingDesk &desk, TOrderBook &book, TDeskHost &host)
    : desk_(desk), data_(desk.Data()), book_(book), host_(host) {}

std::string TTaskQueue::Stamped(const std::string &line) {
  SYSTEMTIME now;
  GetProgramTime(&now);
  char stamp[48];
  snprintf(stamp, sizeof stamp, "<%u-%02u-%02u %02u:%02u:%02u.%03u>", unsigned(now.wYear), unsigned(now.wMonth) % 100u,
           unsigned(now.wDay) % 100u, unsigned(now.wHour) % 100u, unsigned(now.wMinute) % 100u,
           unsigned(now.wSecond) % 100u, unsigned(now.wMilliseconds) % 1000u);
  return stamp + line + "\r\n";
}

void TTaskQueue::Progress(const std::string &line) {
  progress += line.empty() ? std::string("\r\n") : Stamped(line);
  desk_.Ui().TaskProgress(progress);
}

void TTaskQueue::Log(const OrderScript &task, int level, const char *text) {
  WriteTradeLog(data_, TLOG_TASK, Format("0|%i|%i|%s", int(task.TaskKind), level, text).c_str());
}

void TTaskQueue::LogError(const OrderScript &task, const char *text) {
  WriteTradeLogValues(data_, TLOG_TASK, Format("0|%i|2|", int(task.TaskKind)).c_str(), text);
}

bool TTaskQueue::Changed(const OrderScript &task, TTaskChange change, double price) {
  return !onTaskChange || onTaskChange(task, change, price);
}

bool TTaskQueue::LinkFailure(int result) const {
  // Decided by the link, not by the code: the link known down, or no
  // session for the plug-in to call through. Any other failure came with
  // the link up: the broker's refusal, or a call the library lost.
  if (result == 0 || result == kOrderGateRefused) return false;
  return desk_.connectionState < 0 || result == int(tb::kNoSession);
}

bool TTaskQueue::CallLost(int result) {
  // Only the broker's own answer is a refusal: the plug-in gives its code
  // (any number), or -1 for an answer without one (and for a call the
  // plug-in never made). The gate's refusals never went. A call the broker
  // library failed, whatever the library's code, the plug-in gives as
  // kCallFailed (with the library's text, its generic "网络通讯失败" too):
  // the call may or may not have reached the broker, and only the lists
  // asked after it tell. So may one made without a session.
  return result == int(tb::kCallFailed) || result == int(tb::kNoSession);
}

void TTaskQueue::DropWaitingLine(int32_t intent) {
  const auto waited = waitingLines_.find(intent);
  if (intent <= 0 || waited == waitingLines_.end()) return;
  if (!waited->second.settled) {
    const size_t at = progress.find(waited->second.text);
    if (at != std::string::npos) progress.erase(at, waited->second.text.size());
  }
  waitingLines_.erase(waited);
  desk_.Ui().TaskProgress(progress);
}

int32_t TTaskQueue::Waiting() const {
  return int32_t(std::count_if(waitingLines_.begin(), waitingLines_.end(),
                               [](const auto &line) { return !line.second.settled; }));
}

std::string TTaskQueue::WaitSummary(std::string *log) const {
  // Each call waits for what its line says: the link, or the lists.
  const int link = int(std::count_if(waitingLines_.begin(), waitingLines_.end(),
                                     [](const auto &line) { return !line.second.settled && line.second.link; }));
  const int lists = Waiting() - link;
  std::string line = "所有任务均已结束，其中 ", logged = "所有任务均已结束，其中";
  if (link > 0) {
    line += Format("%i 个任务等待交易连接恢复后发出", link);
    logged += Format("%i个任务等待交易连接恢复后发出", link);
  }
  if (link > 0 && lists > 0) {
    line += "，";
    logged += "，";
  }
  if (lists > 0) {
    line += Format("%i 个任务待查询委托后确定是否发出", lists);
    logged += Format("%i个任务待查询委托后确定是否发出", lists);
  }
  if (log) *log = logged;
  return line + "。";
}

void TTaskQueue::ListsFailed() {
  // The plug-in's text of a list lost on its way speaks of the link also
  // while the link is up: the line says what the trader can rely on.
  const char *what = desk_.connectionState < 0 ? "查询委托未能完成，交易连接中断，待连接恢复后再次查询"
                                               : "查询委托未能完成，未收到查询结果，稍后再次查询";
  Progress(Format("警告: %s。", what));
  WriteTradeLog(data_, TLOG_TASK, Format("0||1|%s", what).c_str());
}

void TTaskQueue::RefusedStopUnasked(const std::string &code) {
  const std::string what = Format("重新查询持仓 3 次均未能完成，%s 的止损止盈仍然有效，暂被冻结，请手动刷新", code.c_str());
  Progress(Format("警告: %s；查得委托和持仓后，有可用数量时再次平仓。", what.c_str()));
  WriteTradeLog(data_, TLOG_TASK, Format("0||1|%s", what.c_str()).c_str());
}

void TTaskQueue::StopHeld(const std::string &description, int32_t sent, int32_t kept) {
  if (sent < 1)
    Progress(Format("警告: 可用数量为0（持仓已被平仓委托冻结），[%s]未能平仓。此止损止盈仍然有效，有可用数量时再次平仓。",
                    description.c_str()));
  else
    Progress(Format("警告: 可用数量（%i）小于止损止盈数量，[%s]以可用数量下单；其余 %i 手被平仓委托冻结，仍然有效，有可用数量时再次平仓。",
                    int(sent), description.c_str(), int(kept)));
  // A run under way shows its page, and keeps it; else the page comes up
  // as a run's does, its button back to where the trader was.
  if (running_) {
    heldTold_ = true;
    return;
  }
  BringUpPage();
  if (desk_.pageState != kPageTasks && !desk_.TasksWaitBehindLock()) return;
  buttonCaption = "确定";
  desk_.Ui().TextButtons("确定", "退出");
}

void TTaskQueue::SettleWaiting(int32_t intent, TWaitOutcome outcome, const std::string &reference) {
  const auto waited = waitingLines_.find(intent);
  if (intent <= 0 || waited == waitingLines_.end() || waited->second.settled) return;
  TWaitingLine &w = waited->second;
  const char *d = w.description.c_str(), *ref = reference.c_str();
  const bool stop = w.kind == kTaskStop;
  std::string line;
  bool failed = false;
  switch (outcome) {
    case TWaitOutcome::Followed: line = Format("查询委托得知[%s]已下单，委托号-%s。", d, ref); break;
    case TWaitOutcome::Filled: line = Format("完成: 查询委托得知[%s]已下单，委托号-%s，已全部成交。", d, ref); break;
    case TWaitOutcome::Resting:
      line = Format("完成: 查询委托得知[%s]已下单（不保证成交），委托号-%s。", d, ref);
      break;
    case TWaitOutcome::SentNow: line = Format("查询委托未见此单，[%s]现在发出。", d); break;
    case TWaitOutcome::Cancelled:
      line = stop ? Format("错误: 查询委托得知[%s]的委托 %s 已撤销，该持仓已失去此止损止盈，请自行处理。", d, ref)
                  : Format("错误: 查询委托得知[%s]的委托 %s 已撤销，任务无法完成。", d, ref);
      failed = true;
      break;
    case TWaitOutcome::Unknown:
      line = stop ? Format("错误: 查询委托未见委托 %s，[%s]不再发出，该持仓已失去此止损止盈，请自行处理。", ref, d)
                  : Format("错误: 查询委托未见委托 %s，[%s]不再发出。", ref, d);
      failed = true;
      break;
    case TWaitOutcome::NotSent:
      line = stop ? Format("完成: 查询委托未见此单，该持仓已平，[%s]不再发出。", d)
                  : Format("错误: 查询委托未见此单，[%s]未发出。", d);
      failed = !stop;
      break;
    case TWaitOutcome::Rearmed:
      line = Format("完成: 查询委托未见此单，[%s]未发出，止损止盈已重新生效。", d);
      break;
    case TWaitOutcome::DayEnded:
      line = Format("待定: 交易日已结束，查询委托未见此单，[%s]未发出；此单可能已在当日成交，待查询当日成交后确定止损止盈是否重新生效。", d);
      break;
    case TWaitOutcome::Paused:
      line = Format("错误: 交易连接中断，条件单未发出，已暂停。[%s]", d);
      failed = true;
      break;
    case TWaitOutcome::Held:
      line = Format("查询委托未见此单，可用数量为0（持仓已被平仓委托冻结），[%s]未能平仓。此止损止盈仍然有效，有可用数量时再次平仓。", d);
      break;
    case TWaitOutcome::Doubt:
      line = Format("待定: 查询委托无法确定[%s]是否已下单，委托 %s 可能是此单，请在检查列表中决定。", d, ref);
      break;
  }
  WriteTradeLog(data_, TLOG_TASK, Format("0|%i|%i|%s", int(w.kind), failed ? 2 : 0, line.c_str()).c_str());
  // The waiting line gives way to what became of the call, told where
  // the page stands now: its lines stand in the order of their times.
  const std::string text = Stamped(line);
  const size_t at = progress.find(w.text);
  if (at != std::string::npos) progress.erase(at, w.text.size());
  progress += text;
  w.text = text;
  w.settled = true;
  if (failed) ++failures;
  // Behind the lock the page keeps it for the unlock: a run's page that
  // stood with its waiting calls would show it at once.
  if (desk_.locked && (failed || outcome == TWaitOutcome::Doubt)) desk_.TasksBehindLock();
  // A task queued for it goes on with the run that sends or follows it;
  // the line stays through that run's start.
  bool queued = false;
  for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) queued = queued || TaskIntent(data_.tasks.GetData()[i]) == intent;
  if (!queued) waitingLines_.erase(waited);
  // The run had ended with calls waiting: its closing line says what is
  // left.
  if (!running_ && !waitSummary_.empty()) {
    const int waiting = Waiting();
    std::string summary;
    if (waiting > 0) {
      summary = Stamped(WaitSummary(nullptr));
    } else if (failures > 0) {
      summary = Stamped(Format("所有任务均已结束，其中 %i 个任务失败。", failures));
      WriteTradeLog(data_, TLOG_TASK, Format("0||1|所有任务均已结束，其中%i个任务失败", failures).c_str());
    } else {
      summary = Stamped("所有任务均已结束。");
      WriteTradeLog(data_, TLOG_TASK, "0||0|所有任务均已结束");
    }
    const size_t from = progress.find(waitSummary_);
    if (from != std::string::npos) progress.erase(from, waitSummary_.size());
    progress += summary;
    waitSummary_ = waiting > 0 ? summary : std::string();
  }
  desk_.Ui().TaskProgress(progress);
}

void TTaskQueue::TellOutsideRun(const std::string &line) {
  Progress(line);
  if (running_) return;
  buttonCaption = "确定";
  desk_.Ui().TextButtons("确定", "退出");
  BringUpPage();
}

void TTaskQueue::BringUpPage() {
  if (desk_.locked) {
    desk_.TasksBehindLock();
    return;
  }
  if (desk_.pageState == kPageTasks || desk_.pageState == kPageCheckList) return;
  desk_.windowTag = desk_.pageState;
  desk_.pageState = kPageTasks;
  desk_.Ui().Layout();
}

namespace {

std::string LateOrderText(const CKivoOrderField &o) {
  const std::string code(o.InstrumentID, strnlen(o.InstrumentID, sizeof o.InstrumentID));
  return Format("%s %s %s %i手 价格: %.3f", code.c_str(), o.Direction == '0' ? "买入" : "卖出",
                o.OffsetFlag == '0' ? "开仓" : o.OffsetFlag == '3' ? "平今" : "平仓", int(o.VolumeTotal), o.LimitPrice);
}

}  // namespace

void TTaskQueue::LateOrderFound(const CKivoOrderField &order, bool chosen, bool after) {
  const std::string ref(order.OrderRef, strnlen(order.OrderRef, sizeof order.OrderRef));
  const std::string what = LateOrderText(order);
  const bool done = order.OrderStatus[1] == '0';
  const std::string line =
      Format("警告: 委托 %s [%s] 可能是下单结果不明、%s的那笔委托，由交易系统%s受理，与%s的委托重复；也可能是别人的委托。%s",
             ref.c_str(), what.c_str(), chosen ? "在检查列表中选择另发此单" : "查询委托未见而已重新发出",
             after ? "在等待时间过后" : "迟到", chosen ? "另发" : "重发",
             done ? "已成交，由您处理。" : "程序不撤单：请在检查列表中选择撤单或保留。");
  TellOutsideRun(line);
  WriteTradeLog(data_, TLOG_TASK, Format("0||1|%s", line.c_str() + strlen("警告: ")).c_str());
}

void TTaskQueue::LateOrderCancel(const CKivoOrderField &order) {
  const std::string ref(order.OrderRef, strnlen(order.OrderRef, sizeof order.OrderRef));
  const std::string line = Format("委托 %s [%s] 按您的选择撤单。", ref.c_str(), LateOrderText(order).c_str());
  TellOutsideRun(line);
  WriteTradeLog(data_, TLOG_TASK, Format("0||0|%s", line.c_str()).c_str());
  failedLateCancels_.erase(OfThisDay(ref.c_str()));
  SendLateCancel(order);
}

bool TTaskQueue::SendLateCancel(const CKivoOrderField &order) {
  const TOrderKey key = TOrderKey::Of(day_, order.OrderRef);
  WriteTradeLog(data_, TLOG_CANCEL_REQUEST, Format("%s|自动", key.number.c_str()).c_str());
  lateCancels_.push_back(key);
  const int result = TradePlugin.OrderAction ? TradePlugin.OrderAction(&order, 0) : -1;
  if (result == 0) return true;
  lateCancels_.pop_back();
  WriteTradeLog(data_, TLOG_CANCEL_RESULT, Format("1|%i", result).c_str());
  LateCancelFailed(key, Format(" (%i)", result));
  return false;
}

void TTaskQueue::LateCancelFailed(const TOrderKey &order, const std::string &why) {
  // A cancel call that failed may never have reached the broker: the order
  // may rest, and is cancelled again once the lists show it does.
  const int tries = ++failedLateCancels_[order];
  const char *ref = order.number.c_str();
  std::string line;
  if (tries < kLateCancelTries) {
    line = Format("错误: 迟到的委托 %s 撤单出错%s，查询委托后再次撤单。", ref, why.c_str());
  } else {
    failedLateCancels_.erase(order);
    line = Format("错误: 迟到的委托 %s 撤单出错%s，仍可能成交，请自行撤单。", ref, why.c_str());
  }
  TellOutsideRun(line);
  WriteTradeLog(data_, TLOG_TASK, Format("0||2|%s", line.c_str() + strlen("错误: ")).c_str());
}

void TTaskQueue::RetryLateCancels() {
  for (auto it = failedLateCancels_.begin(); it != failedLateCancels_.end();) {
    const TOrderKey key = it->first;
    // The order array holds the orders of the login's day alone.
    const int32_t index = key.day == day_ ? OrderIndexByRef(data_, key.number.c_str()) : -1;
    const char status = index >= 0 ? data_.orders.GetData()[index].OrderStatus[1] : 0;
    // Done at the broker (its end told as any late order's), or gone from
    // the day's lists (a new day ended it).
    if (status == '0' || status == '5' || index < 0) {
      it = failedLateCancels_.erase(it);
      continue;
    }
    ++it;
    if (std::find(lateCancels_.begin(), lateCancels_.end(), key) != lateCancels_.end()) continue;
    const CKivoOrderField order = data_.orders.GetData()[index];
    SendLateCancel(order);
    // (A failure may have erased the entry: the walk goes on from the next.)
    it = failedLateCancels_.upper_bound(key);
  }
}

void TTaskQueue::NewLogin(int32_t day) {
  const bool sameDay = day != 0 && day == day_;
  day_ = day;
  if (sameDay) return;
  cancelsInDoubt_.clear();
  // The cancels under way were of the earlier login's orders: an answer
  // that comes now is not of an order of this day.
  lateCancels_.clear();
  endedCancels_.clear();
  for (const auto &[order, tries] : failedLateCancels_) {
    (void)tries;
    if (order.day != 0 && day != 0) {
      // Another day: its orders ended with it.
      WriteTradeLog(data_, TLOG_TASK,
                    Format("0||1|迟到的委托 %s 撤单出错，交易日 %d 已结束，不再撤单", order.number.c_str(), int(order.day))
                        .c_str());
      continue;
    }
    // The day is not known to be the same one: the order of that number
    // may be another; the trader cancels it himself if it still rests.
    const std::string line = Format("错误: 迟到的委托 %s 撤单出错，重新登录后无法确定其交易日，不再自动撤单，仍可能成交，请自行撤单。",
                                    order.number.c_str());
    TellOutsideRun(line);
    WriteTradeLog(data_, TLOG_TASK, Format("0||2|%s", line.c_str() + strlen("错误: ")).c_str());
  }
  failedLateCancels_.clear();
}

void TTaskQueue::LateOrderIsTheStops(const CKivoOrderField &order) {
  const std::string ref(order.OrderRef, strnlen(order.OrderRef, sizeof order.OrderRef));
  const std::string line =
      Format("完成: 委托 %s [%s] 是下单结果不明、查询委托未见的那笔止损止盈平仓委托，由交易系统迟到受理；此止损止盈未曾重发，"
             "此单即其平仓委托，不撤单%s",
             ref.c_str(), LateOrderText(order).c_str(), order.OrderStatus[1] == '0' ? "，已成交。" : "。");
  TellOutsideRun(line);
  WriteTradeLog(data_, TLOG_TASK, Format("0||0|%s", line.c_str() + strlen("完成: ")).c_str());
}

void TTaskQueue::NoteEndedCancel(const TOrderKey &order) {
  constexpr size_t kKept = 64;
  if (endedCancels_.size() >= kKept) endedCancels_.erase(endedCancels_.begin());
  endedCancels_.push_back(order);
}

void TTaskQueue::LateOrderEnded(const CKivoOrderField &order, int32_t offStop, bool undecided) {
  const std::string ref(order.OrderRef, strnlen(order.OrderRef, sizeof order.OrderRef));
  if (undecided) {
    const int traded = std::max(order.VolumeTraded, 0);
    const std::string line =
        traded == 0 ? Format("完成: 可能迟到的委托 %s 已撤单，未成交。", ref.c_str())
                    : Format("警告: 可能迟到的委托 %s 在您决定前已成交 %i 手，由您处理。", ref.c_str(), traded);
    TellOutsideRun(line);
    WriteTradeLog(data_, TLOG_TASK, Format("0||%i|%s", traded == 0 ? 0 : 1, line.c_str()).c_str());
    return;
  }
  const TOrderKey key = OfThisDay(ref.c_str());
  const auto asked = std::remove(lateCancels_.begin(), lateCancels_.end(), key);
  if (asked != lateCancels_.end()) NoteEndedCancel(key);
  lateCancels_.erase(asked, lateCancels_.end());
  const int traded = std::max(order.VolumeTraded, 0);
  const int stops = std::clamp(int(offStop), 0, traded), more = traded - stops;
  const char *moreText = order.OffsetFlag == '0' ? "多开" : "多平";
  std::string line;
  if (traded == 0)
    line = Format("完成: 迟到的委托 %s 已撤单，未成交。", ref.c_str());
  else if (more == 0)
    line = Format("完成: 迟到的委托 %s 撤单前已成交 %i 手，即其止损止盈的平仓，该止损止盈相应减少 %i 手。", ref.c_str(),
                  traded, stops);
  else if (stops > 0)
    line = Format("错误: 迟到的委托 %s 撤单前已成交 %i 手，其中 %i 手为其止损止盈的平仓，该持仓因此%s %i 手，请自行处理。",
                  ref.c_str(), traded, stops, moreText, more);
  else
    line = Format("错误: 迟到的委托 %s 撤单前已成交 %i 手，该持仓因此%s %i 手，请自行处理。", ref.c_str(), traded,
                  moreText, traded);
  TellOutsideRun(line);
  WriteTradeLog(data_, TLOG_TASK, Format("0||%i|%s", more == 0 ? 0 : 2, line.c_str()).c_str());
}

void TTaskQueue::DropQuoteWait(int32_t intent) {
  const auto waited = quoteWaits_.find(intent);
  if (waited == quoteWaits_.end()) return;
  const size_t at = progress.find(waited->second.line);
  if (at != std::string::npos) progress.erase(at, waited->second.line.size());
  quoteWaits_.erase(waited);
  desk_.Ui().TaskProgress(progress);
}

void TTaskQueue::StopUnpriced(const OrderScript &task) {
  if (task.TaskKind != kTaskStop) return;
  const std::string code(task.InstrumentID, strnlen(task.InstrumentID, sizeof task.InstrumentID));
  if (rearmUnpricedStop && rearmUnpricedStop(task)) {
    Progress(Format("警告: %s 的止损止盈未能平仓，止损止盈已重新生效，价格再次触及时平仓。", code.c_str()));
    Log(task, 1, "行情无价，止损止盈已重新生效");
  } else {
    Progress(Format("警告: %s 的止损止盈平仓单未能发出，该持仓已失去此止损止盈，不会再自动平仓，请自行处理。", code.c_str()));
    Log(task, 2, "行情无价，持仓已失去此止损止盈");
  }
}

void TTaskQueue::EndAll() {
  waitingLines_.clear();
  quoteWaits_.clear();
  waitSummary_.clear();
  for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) Changed(data_.tasks.GetData()[i], TTaskChange::Ended);
}

void TTaskQueue::RemoveFailed(int32_t index) {
  ++failures;
  Changed(data_.tasks.GetData()[index], TTaskChange::Ended);
  data_.tasks.RemoveAt(index);
  if (index >= data_.tasks.GetCount()) return;
  const OrderScript next = data_.tasks.GetData()[index];
  if (next.WaitForPrevious != 1) return;
  Progress(Format("由于前一任务未能完成，[%s]已被撤销。", Description(next).c_str()));
  Log(next, 0, Description(next).c_str());
  Log(next, 2, "因前置任务未完成而撤销");
  Changed(next, TTaskChange::Ended);
  data_.tasks.RemoveAt(index);
}

bool TTaskQueue::RemoveDone(int32_t index) {
  Changed(data_.tasks.GetData()[index], TTaskChange::Ended);
  data_.tasks.RemoveAt(index);
  if (index >= data_.tasks.GetCount()) return false;
  OrderScript &next = data_.tasks.GetData()[index];
  if (next.WaitForPrevious != 1) return false;
  next.WaitForPrevious = 0;
  return true;
}

int32_t TTaskQueue::FindTask(const char *orderRef) const {
  if (!orderRef || !orderRef[0]) return -1;
  const OrderScript *t = data_.tasks.GetData();
  for (int32_t i = 0; i < data_.tasks.GetCount(); ++i)
    if (t[i].OrderRef[0] && strncasecmp(t[i].OrderRef, orderRef, 13) == 0) return i;
  return -1;
}

void TTaskQueue::StartOrderScripts() {
  if (data_.tasks.IsEmpty()) return;
  // Behind the lock's page what the page has for the trader stays, its
  // waiting lines in it; else closes that wait for the link keep their
  // lines until they are sent.
  toldBehindLock_ = desk_.locked && desk_.TasksWaitBehindLock();
  if (toldBehindLock_) {
    const size_t from = waitSummary_.empty() ? std::string::npos : progress.find(waitSummary_);
    if (from != std::string::npos) progress.erase(from, waitSummary_.size());
  } else {
    progress.clear();
  }
  waitSummary_.clear();
  for (auto line = waitingLines_.begin(); line != waitingLines_.end();) {
    if (!toldBehindLock_) progress += line->second.text;
    line = line->second.settled ? waitingLines_.erase(line) : std::next(line);
  }
  for (const auto &[intent, wait] : quoteWaits_) progress += wait.line;
  desk_.Ui().TaskProgress(progress);
  buttonCaption = "中止";
  failures = 0;
  running_ = true;
  heldTold_ = false;
  desk_.Ui().TextButtons("中止", "退出");
  // The after-login check list stays until the trader answers it.
  if (!desk_.locked && desk_.pageState != kPageTasks && desk_.pageState != kPageCheckList) {
    desk_.windowTag = desk_.pageState;
    desk_.pageState = kPageTasks;
    desk_.Ui().Layout();
  }
  RunOrderScripts();
}

void TTaskQueue::Finish() {
  if (!running_) return;
  running_ = false;
  const bool told = std::exchange(toldBehindLock_, false);
  const int waiting = Waiting();
  if (failures == 0 && waiting > 0) {
    // The page stays: a close that waits for the link is not done.
    Progress("");
    std::string log;
    waitSummary_ = Stamped(WaitSummary(&log));
    progress += waitSummary_;
    desk_.Ui().TaskProgress(progress);
    WriteTradeLog(data_, TLOG_TASK, ("0||1|" + log).c_str());
    buttonCaption = "确定";
    desk_.Ui().TextButtons("确定", "退出");
    BringUpPage();
    return;
  }
  const bool held = heldTold_;
  heldTold_ = false;
  if (failures == 0 && (held || told)) {
    // The page stays with what the closes hold of a stop, or with what it
    // had to tell behind the lock's page before the run started there.
    WriteTradeLog(data_, TLOG_TASK, "0||0|所有任务均已结束");
    buttonCaption = "确定";
    desk_.Ui().TextButtons("确定", "退出");
    BringUpPage();
    return;
  }
  if (failures == 0) {
    WriteTradeLog(data_, TLOG_TASK, "0||0|所有任务均已结束");
    buttonCaption = "确认";
    desk_.XPButton19Click();
    return;
  }
  Progress("");
  Progress(Format("所有任务均已结束，其中 %i 个任务失败。", failures));
  WriteTradeLog(data_, TLOG_TASK, Format("0||1|所有任务均已结束，其中%i个任务失败", failures).c_str());
  buttonCaption = "确定";
  failures = 0;
  desk_.Ui().TextButtons("确定", "退出");
  BringUpPage();
}

void TTaskQueue::RunOrderScripts() {
  // OrderInsert may dispatch the GUI thread's messages; a nested run would
  // send a task twice.
  if (depth_ > 0) return;
  ++depth_;
  if (!data_.tasks.IsEmpty()) running_ = true;
  bool pendingAdded = false;
  // A wait whose task left the queue (aborted, or taken back) is over.
  for (auto wait = quoteWaits_.begin(); wait != quoteWaits_.end();) {
    bool queued = false;
    for (int32_t i = 0; i < data_.tasks.GetCount() && !queued; ++i)
      queued = TaskIntent(data_.tasks.GetData()[i]) == wait->first && !data_.tasks.GetData()[i].OrderRef[0];
    if (queued) {
      ++wait;
      continue;
    }
    const size_t at = progress.find(wait->second.line);
    if (at != std::string::npos) progress.erase(at, wait->second.line.size());
    wait = quoteWaits_.erase(wait);
  }
  for (int32_t r = 0; r < data_.tasks.GetCount(); ++r) {
    OrderScript &task = data_.tasks.GetData()[r];
    // A call that waited and whose order the broker turned out to have is
    // followed: the line that said so stays, its entry goes.
    if (task.OrderRef[0]) DropWaitingLine(TaskIntent(task));
    if (task.OrderRef[0] || (task.WaitForPrevious == 1 && r > 0)) continue;
    const std::string description = Description(task);
    const CContractInfo *c = data_.FindContract(task.InstrumentID);
    // A contract without a positive tick cannot be priced: not tradable.
    if (!c || !(c->PriceTick > 0)) {
      Progress(Format("错误: 合约不可交易，[%s]无法完成。", description.c_str()));
      Log(task, 0, description.c_str());
      Log(task, 2, "因合约不可交易而撤销");
      RemoveFailed(r--);
      continue;
    }
    const TQuotePrices q = QuotePricesOf(c->Stock);
    // A stop's or a condition order's close priced from a quote that has
    // no price for it yet (none came since the program started, or the
    // book's side is empty) waits for one: failed now, the stop would be
    // lost with no price ever tried. The page says what it waits for; each
    // run and each second look again, and past the wait it fails as the
    // missing price says, a stop given back armed.
    const int32_t intent = TaskIntent(task);
    const auto waiting = quoteWaits_.find(intent);
    const bool waited = intent > 0 && waiting != quoteWaits_.end();
    if (intent > 0 && (task.TaskKind == kTaskStop || task.TaskKind == kTaskCondition) &&
        QuoteLacksPrice(task, q, data_.TaskActionOnLimit(task))) {
      if (!waited) {
        Progress("");
        Progress(description + "。");
        Log(task, 0, description.c_str());
        const std::string line = Format("等待: %s，[%s]待收到行情后发出。", LackingText(task), description.c_str());
        quoteWaits_[intent] = TQuoteWait{Tick(), Stamped(line)};
        Progress(line);
        Log(task, 1, Format("%s，待收到行情后发出", LackingText(task)).c_str());
        continue;
      }
      if (DWORD(GetTickCount() - waiting->second.since) < kQuoteWaitSeconds * 1000) continue;
    }
    if (waited) {
      DropQuoteWait(intent);
    } else {
      Progress("");
      Progress(description + "。");
      Log(task, 0, description.c_str());
    }
    const bool buy = task.Direction == '0';
    const double tick = c->PriceTick;
    if (data_.TaskActionOnLimit(task)) {
      if (buy && q.ask1 == 0 && q.bid1 != 0) {
        Progress("警告: 没有卖盘，可能为涨停状态。使用买一价下单（可能无法成交）。");
        Log(task, 1, "涨停状态，使用涨停价下单");
        task.PriceKind = kTaskPriceFixed;
        task.PriceValue = q.bid1;
        task.TimeOut = -1;
      } else if (!buy && q.bid1 == 0 && q.ask1 != 0) {
        Progress("警告: 没有买盘，可能为跌停状态。使用卖一价下单（可能无法成交）。");
        Log(task, 1, "跌停状态，使用跌停价下单");
        task.PriceKind = kTaskPriceFixed;
        task.PriceValue = q.ask1;
        task.TimeOut = -1;
      }
    }
    double price = 0;
    const char *missing = nullptr;  // the log's text of a missing price
    std::string missingLine;
    const uint8_t kind = task.PriceKind;
    if (kind == kTaskPriceFixed) {
      price = task.PriceValue;
    } else if (kind == kTaskPriceOffsetTicks || kind == kTaskPriceOppositePlus || kind == kTaskPriceQueuePlus) {
      const bool askSide = (kind == kTaskPriceQueuePlus) != buy;
      const double side = askSide ? q.ask1 : q.bid1;
      if (side == 0) {
        missing = askSide ? "没有卖盘，任务无法完成" : "没有买盘，任务无法完成";
        missingLine = askSide ? "错误: 没有卖盘，任务无法完成。" : "错误: 没有买盘，任务无法完成。";
      } else {
        const double step = kind == kTaskPriceOffsetTicks ? data_.TaskPriceOffset(task) * tick : task.PriceValue;
        if (kind == kTaskPriceQueuePlus)
          price = buy ? side - step : side + step;
        else
          price = buy ? side + step : side - step;
      }
    } else {
      const double base = kind == kTaskPriceLastPlus  ? q.last
                          : kind == kTaskPriceLimitUp ? q.limitUp
                          : kind == kTaskPriceLimitDown ? q.limitDown
                                                        : 0;
      if (base == 0) {
        const char *name = kind == kTaskPriceLimitUp ? "涨停价" : kind == kTaskPriceLimitDown ? "跌停价" : "价位";
        missingLine = Format("错误: %s为 0，任务无法完成。", kind == kTaskPriceLimitUp     ? "涨停价"
                                                         : kind == kTaskPriceLimitDown ? "跌停价"
                                                                                       : "最新价");
        const std::string text = Format("0|%i|2|%s为0，任务无法完成", int(task.TaskKind), name);
        WriteTradeLog(data_, TLOG_TASK, text.c_str());
        Progress(missingLine);
        if (waited) StopUnpriced(task);
        RemoveFailed(r--);
        continue;
      }
      price = kind == kTaskPriceLastPlus ? (buy ? base + task.PriceValue : base - task.PriceValue) : base;
    }
    if (missing) {
      LogError(task, missing);
      Progress(missingLine);
      if (waited) StopUnpriced(task);
      RemoveFailed(r--);
      continue;
    }
    char code[8] = {}, exchange[9] = {};
    memcpy(code, c->InstrumentID, 7);
    memcpy(exchange, c->ExchangeID, 7);
    const char offset = task.OffsetFlag;
    Progress(Format("自动下单: %s %s %s %i手 价格: %.3f，%s。", code, buy ? "买入" : "卖出",
                    offset == '0' ? "开仓" : offset == '3' ? "平今" : "平仓", int(task.Volume), price,
                    HedgeFlagName(task.HedgeFlag)));
    WriteTradeLog(data_, TLOG_ORDER_REQUEST,
                  Format("%s|%c|%c|%c|%.3f|%i|自动", code, task.Direction, offset, task.HedgeFlag, price,
                         int(task.Volume))
                      .c_str());
    char text[kOrderTextSize] = {};
    memcpy(text, task.Description, strnlen(task.Description, sizeof task.Description));
    char orderRef[16] = {};
    const OrderScript sent = task;
    // The call is marked before it is made, so that after a crash the
    // order is found at the broker by its mark, or known never sent. A
    // condition order whose mark is not on disk is not sent: after a crash
    // its intent would read "never sent" and it would go a second time. It
    // stays, paused (the journal put it back). A stop's close goes out all
    // the same: the position is not left without its protection for a
    // file that cannot be written.
    const bool marked = Changed(sent, TTaskChange::Sending, price);
    // A call that waited is on its way: its waiting line goes, or the line
    // that took its place stays.
    DropWaitingLine(TaskIntent(sent));
    if (!marked && task.TaskKind == kTaskCondition) {
      Progress(Format("错误: 自动下单记录无法保存，条件单未发出，已暂停。[%s]", description.c_str()));
      Log(task, 2, "自动下单记录无法保存，条件单未发出，已暂停");
      // Not ended: its intent, where the journal kept one, still means to
      // send it. A condition task has no task waiting for it.
      ++failures;
      data_.tasks.RemoveAt(r--);
      continue;
    }
    // Every kind prices a limit order: one the quote or the offsets took to
    // 0 or below fails here like a refused one.
    const int result = SendOrderInsert(data_, code, exchange, price, int(task.Volume), task.Direction, offset,
                                       task.HedgeFlag, orderRef, text, TOrderPricing::Limit, TaskIntent(task));
    text[sizeof text - 1] = 0;
    orderRef[sizeof orderRef - 1] = 0;
    const bool down = result != 0 && LinkFailure(result);
    const bool lost = result != 0 && !down && CallLost(result);
    if (TaskIntent(task) > 0 && ((task.TaskKind == kTaskStop && (down || lost)) || (task.TaskKind == kTaskCondition && lost))) {
      // The link went down, or the call was lost, before the broker
      // answered: not a refusal. A stop stays fired and its intent marked
      // as a call the broker may have had; once the lists were asked again
      // (after the reconnection, or at once while the link is not known
      // down) the order is found there by its mark, or sent then, once. A
      // condition order's call lost with the link up waits for the lists
      // alike; the link found down meanwhile, one the broker lacks goes
      // back in its list, paused.
      const std::string message = CutServerMessage(text);
      WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "1||", message.c_str());
      const size_t from = progress.size();
      Progress(down ? Format("等待: 交易连接中断，[%s]待连接恢复后发出。%s", description.c_str(), message.c_str())
                    : Format("等待: 下单结果不明，未收到下单应答，[%s]待查询委托后确定是否发出。",
                             description.c_str()));
      waitingLines_[TaskIntent(sent)] = TWaitingLine{progress.substr(from), description, task.TaskKind, false, down};
      Log(task, 1, down ? "交易连接中断，待连接恢复后发出" : "下单结果不明，待查询委托后确定是否发出");
      Changed(sent, down ? TTaskChange::WaitsForLink : TTaskChange::CallLost);
      data_.tasks.RemoveAt(r--);
      continue;
    }
    if (down && task.TaskKind == kTaskCondition && TaskIntent(task) > 0) {
      // Not sent with the link down: the condition order is back in its
      // list, paused, for the trader to look at the orders and resume it.
      const std::string message = CutServerMessage(text);
      WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "1||", message.c_str());
      Progress(Format("错误: 交易连接中断，条件单未发出，已暂停。[%s]%s", description.c_str(), message.c_str()));
      Log(task, 2, "交易连接中断，条件单未发出，已暂停");
      Changed(sent, TTaskChange::WaitsForLink);
      ++failures;
      data_.tasks.RemoveAt(r--);
      continue;
    }
    if (onOrderInsert) onOrderInsert(TTaskInsert{&sent, price, result, orderRef, text});
    OrderScript &t = data_.tasks.GetData()[r];
    t.StartTick = Tick();
    if (result == 0) {
      memcpy(t.OrderRef, orderRef, sizeof t.OrderRef);
      t.OrderLink = -1;
      if (offset == '0' && (t.StopPrice > 0.0001 || t.ProfitPrice > 0.0001))
        WritePrivateProfileStringA("Order", orderRef, Format("%.3f,%.3f,%.3f", t.StopPrice, t.Trailing, t.ProfitPrice).c_str(),
                                   data_.AccountFile("scriptorder.ini").c_str());
      NoteDayFilesChanged();
      WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "0|", orderRef);
      const bool noTimeout = t.TimeOut < 0 || (t.TimeOut == 0 && data_.TaskTimeOut(t) < 1);
      if (kind == kTaskPriceFixed || t.PriceKind == kTaskPriceFixed) {
        Progress(Format("完成: 下单完毕，委托号-%s。", orderRef));
        RemoveDone(r--);
      } else if (noTimeout) {
        Progress(Format("完成: 下单完毕（不保证成交），委托号-%s。", orderRef));
        RemoveDone(r--);
      } else {
        Progress(Format("下单完毕，委托号-%s。", orderRef));
      }
      continue;
    }
    const std::string message = CutServerMessage(text);
    WriteTradeLogValues(data_, TLOG_ORDER_RESULT, "1||", message.c_str());
    const bool fixed = t.PriceKind == kTaskPriceFixed;
    const int shortName = TradePlugin.GetShortNameOfTradeSystem ? TradePlugin.GetShortNameOfTradeSystem(nullptr) : 2;
    if ((t.TaskKind == kTaskStop || t.TaskKind == kTaskCondition) && shortName <= 1 && ClosedExchangeText(message)) {
      const CKivoOrderField pending =
          MakePendingOrder(data_, exchange, code, t.Direction, offset, t.HedgeFlag, price, int32_t(t.Volume));
      if (data_.orders.Add(pending) >= 0) {
        Progress(fixed ? Format("下单出错，已添加为开盘触发单。%s", message.c_str())
                       : Format("下单出错，已添加为开盘触发单 %s。%s", pending.OrderRef, message.c_str()));
        WriteTradeLog(data_, TLOG_PENDING_EVENT,
                      Format("0|自动|%s|%s|%.3f|%c|%c|%c|%i", pending.OrderRef, code, price, t.Direction, offset,
                             t.HedgeFlag, int(t.Volume))
                          .c_str());
        data_.tasks.RemoveAt(r--);
        pendingAdded = true;
      } else {
        Progress(Format("错误: 下单出错。内存不足，添加开盘触发单失败。%s", message.c_str()));
        WriteTradeLog(data_, TLOG_TEXT, "2|内存不足，添加开盘触发单失败");
        RemoveFailed(r--);
      }
      continue;
    }
    Progress(fixed ? Format("错误: 下单出错，任务无法完成。%s", message.c_str())
                   : Format("错误: 任务无法完成。%s", message.c_str()));
    LogError(t, message.c_str());
    if (t.TaskKind == kTaskStop && IsCloseVolumeText(message) && keepRefusedStop && keepRefusedStop(t)) {
      // Lots the lists took for free are held by closes at the broker: the
      // stop stays armed and closes what is free once the lists asked again
      // told it.
      Progress(Format("警告: %s 的止损止盈平仓单因可平数量不足被拒绝，正在重新查询持仓。此止损止盈仍然有效，有可用数量时再次平仓。",
                      code));
      Log(t, 1, "止损止盈平仓单因可平数量不足被拒绝，止损止盈仍然有效");
    } else if (t.TaskKind == kTaskStop) {
      // The stop was used up by its firing: nothing will send it again.
      Progress(Format("警告: %s 的止损止盈平仓单被拒绝，该持仓已失去此止损止盈，不会再自动平仓，请自行处理。", code));
      Log(t, 2, "止损止盈平仓单被拒绝，持仓已失去此止损止盈");
    }
    RemoveFailed(r--);
  }
  if (pendingAdded) {
    book_.SortOrders();
    SavePendingOrders(data_, host_.Window());
    book_.OrderListChanged();
  }
  --depth_;
  if (data_.tasks.IsEmpty()) Finish();
}

void TTaskQueue::CheckTaskTimeouts() {
  const DWORD now = GetTickCount();
  bool release = false, removed = false;
  // A chase's cancel whose end the lists told, its return not heard (lost
  // on its way): followed as that return, or the task would wait for it
  // for ever and its rest never go again.
  std::vector<std::string> endedUnheard;
  for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) {
    OrderScript &t = data_.tasks.GetData()[i];
    if (!t.OrderRef[0] || !(t.CancelSent || cancelsInDoubt_.count(Ref(t)))) continue;
    const CKivoOrderField *order = book_.OrderByRef(t.OrderRef);
    if (order && (order->OrderStatus[1] == '0' || order->OrderStatus[1] == '5')) endedUnheard.push_back(Ref(t));
  }
  for (const std::string &ref : endedUnheard)
    if (CKivoOrderField *order = FindTask(ref.c_str()) >= 0 ? book_.OrderByRef(ref.c_str()) : nullptr) OnTaskOrderReturn(order);
  for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) {
    OrderScript &t = data_.tasks.GetData()[i];
    // Every sent task is followed, linked or not: an order never seen is
    // treated like one without a broker number.
    if (!t.OrderRef[0] || t.CancelSent) continue;
    if (t.StartTick == 0) t.StartTick = 1;
    const bool noTimeout = t.TimeOut < 0 || (t.TimeOut == 0 && data_.TaskTimeOut(t) < 1);
    const CKivoOrderField *order = t.OrderLink >= 0 ? book_.OrderByRef(t.OrderRef) : nullptr;
    if (noTimeout) {
      if (!order) continue;
      Progress(Format("完成: [%s]下单完毕（不保证成交），委托号-%s。", Description(t).c_str(), Ref(t).c_str()));
      Log(t, 0, "下单完毕（不保证成交）");
      if (RemoveDone(i--)) release = true;
      removed = true;
      continue;
    }
    const int T = t.TimeOut > 0 ? t.TimeOut : data_.TaskTimeOut(t);
    const uint64_t elapsed = DWORD(now - t.StartTick);
    if (elapsed < uint64_t(T) * 1000) continue;
    const int limit = std::max(T, 20);
    const bool late = elapsed >= 20000;
    const std::string description = Description(t);
    if (!order || !order->CancelText120[0]) {
      if (!late) {
        Progress(Format("异常: %d 秒内未全部成交，但委托号为空，无法撤单。", T));
        Log(t, 1, Format("%i秒内未全部成交，但委托号为空，无法撤单", T).c_str());
        continue;
      }
      Progress(Format("错误: 由于委托号为空，%i 秒内未能撤单。[%s]无法完成。", limit, description.c_str()));
      Log(t, 2, Format("委托号为空，%i秒内未能撤单，任务失败", limit).c_str());
      RemoveFailed(i--);
      removed = true;
      continue;
    }
    if (IsOrderCancellable(*order)) {
      Progress(Format("%d 秒内未全部成交，撤单。", T));
      Log(t, 0, Format("%d秒内未全部成交，撤单", T).c_str());
      WriteTradeLog(data_, TLOG_CANCEL_REQUEST, Format("%s|自动", Ref(t).c_str()).c_str());
      t.CancelSent = 1;
      // Known before the broker hears of it: after a crash a cancelled
      // order of this task is the chase's own, and its rest goes again.
      Changed(t, TTaskChange::CancelAsked);
      const int result = TradePlugin.OrderAction ? TradePlugin.OrderAction(order, 0) : -1;
      if (result != 0) {
        OrderScript &failed = data_.tasks.GetData()[i];
        Progress(Format("错误: 撤单出错 (%i)，[%s]无法完成。", result, description.c_str()));
        WriteTradeLog(data_, TLOG_CANCEL_RESULT, Format("1|%i", result).c_str());
        Log(failed, 2, Format("撤单出错，%i", result).c_str());
        RemoveFailed(i--);
        removed = true;
      }
      continue;
    }
    if (!late) {
      Progress(Format("异常: %d 秒内未全部成交，但委托不可撤销。", T));
      Log(t, 1, Format("%i秒内未全部成交，但委托不可撤销", T).c_str());
      continue;
    }
    Progress(Format("错误: %i 秒内未能撤单。[%s]无法完成。", limit, description.c_str()));
    Log(t, 2, Format("%i秒内未能撤单，任务失败", limit).c_str());
    RemoveFailed(i--);
    removed = true;
  }
  // A close that waits for a quote looks again.
  if (release || !quoteWaits_.empty() || (removed && data_.tasks.IsEmpty())) RunOrderScripts();
}

void TTaskQueue::OnTaskOrderReturn(CKivoOrderField *order) {
  if (order && onOrderReturn) onOrderReturn(*order);
  if (!order || data_.tasks.IsEmpty()) return;
  const int32_t i = FindTask(order->OrderRef);
  if (i < 0) return;
  OrderScript &t = data_.tasks.GetData()[i];
  t.OrderLink = 1;
  const std::string ref = Ref(t), description = Description(t);
  bool run = false;
  switch (order->OrderStatus[1]) {
    case '0':
      if (t.CancelSent) NoteEndedCancel(OfThisDay(ref.c_str()));
      Progress(Format("委托 %s 已全部成交。", ref.c_str()));
      Log(t, 0, "全部成交");
      run = RemoveDone(i);
      break;
    case '5':
      if (t.CancelSent || cancelsInDoubt_.erase(ref) > 0) {
        const int64_t rest = std::max<int64_t>(int64_t(t.Volume) - order->VolumeTraded, 0);
        t.Volume = uint32_t(rest);
        memset(t.OrderRef, 0, sizeof t.OrderRef);
        t.OrderLink = -1;
        t.StartTick = 0;
        t.CancelSent = 0;
        if (rest > 0) {
          const bool reorder = data_.TaskReorder(t);
          Progress(Format("委托 %s 撤单成功%s。", ref.c_str(), reorder ? "" : "，任务完成"));
          Log(t, 0, "撤单成功");
          if (reorder) {
            Changed(t, TTaskChange::Requeued);
            RunOrderScripts();
            return;
          }
        } else {
          Progress(Format("委托 %s 已全部成交。", ref.c_str()));
          Log(t, 0, "全部成交");
        }
        run = RemoveDone(i);
      } else {
        const std::string message(order->StatusMsg, strnlen(order->StatusMsg, sizeof order->StatusMsg));
        Progress(message);
        Log(t, 2, message.c_str());
        Progress(Format("错误: 委托 %s 被系统撤销，[%s]无法完成。", ref.c_str(), description.c_str()));
        Log(t, 2, "委托被系统撤销，任务失败");
        RemoveFailed(i);
      }
      break;
    case '2':
    case '4':
      Progress(Format("错误: 委托 %s 被系统挂起，[%s]无法完成。", ref.c_str(), description.c_str()));
      Log(t, 2, "委托被系统挂起，任务失败");
      RemoveFailed(i);
      break;
    default: break;
  }
  if (run || data_.tasks.IsEmpty()) RunOrderScripts();
}

bool TTaskQueue::OnTaskCancelResult(const char *block) {
  if (!block) return false;
  char ref[14] = {};
  memcpy(ref, block, 13);
  const int32_t i = FindTask(ref);
  const TOrderKey key = OfThisDay(ref);
  const auto late = std::find(lateCancels_.begin(), lateCancels_.end(), key);
  const auto ended = std::find(endedCancels_.begin(), endedCancels_.end(), key);
  if (i < 0 && late == lateCancels_.end() && ended == endedCancels_.end()) return false;
  const char *raw = tb::ActionErrorText(block);
  const std::string text(raw, strnlen(raw, tb::kResultBlockSize - tb::kActionErrorTextOffset));
  // The order ended before the answer came (filled as the cancel went):
  // the page said what became of it; no box stands over the trader's work.
  if (i < 0 && late == lateCancels_.end()) {
    endedCancels_.erase(ended);
    WriteTradeLog(data_, TLOG_CANCEL_RESULT, ("1|" + text).c_str());
    return true;
  }
  // Filled: the fill's return tells the rest.
  if (text.find("不允许撤销全部成交状态的委托单") != std::string::npos ||
      text.find("委托已全部成交，不可撤单") != std::string::npos)
    return true;
  if (late != lateCancels_.end()) {
    lateCancels_.erase(late);
    WriteTradeLog(data_, TLOG_CANCEL_RESULT, ("1|" + text).c_str());
    LateCancelFailed(key, "，" + text);
    return true;
  }
  OrderScript &t = data_.tasks.GetData()[i];
  if (t.TaskKind == kTaskStop) {
    // A stop's chase: the cancel may have reached the broker all the same
    // (a call the library failed), or not. Ended here, a close the broker
    // cancelled would leave the stop with nothing. The task follows its
    // order still: its return or the lists tell that it was cancelled, and
    // its rest goes again; resting at its next time-out, it is cancelled
    // again.
    Progress(Format("警告: 撤单出错，%s，[%s]继续跟踪委托 %s，到时仍未成交则再次撤单。", text.c_str(),
                    Description(t).c_str(), ref));
    WriteTradeLog(data_, TLOG_CANCEL_RESULT, ("1|" + text).c_str());
    Log(t, 1, ("撤单出错，" + text + "，继续跟踪委托").c_str());
    t.CancelSent = 0;
    t.StartTick = Tick();
    cancelsInDoubt_.insert(Ref(t));
    return true;
  }
  Progress(Format("错误: 撤单出错，%s，[%s]无法完成。", text.c_str(), Description(t).c_str()));
  WriteTradeLog(data_, TLOG_CANCEL_RESULT, ("1|" + text).c_str());
  Log(t, 2, ("撤单出错，" + text).c_str());
  RemoveFailed(i);
  if (data_.tasks.IsEmpty()) RunOrderScripts();
  return true;
}
