// The broker's trading day and its statements: a day ends with a
// settlement (positions marked to the last price, the balance carried
// over), and only a settled day has a statement. The day in progress has
// none yet, as with a real broker.
#include <fstream>

#include "standins/simbroker/state.h"

namespace sim::broker {

namespace {

// The money of a statement.
struct StatementMoney {
  double preBalance = 0, balance = 0, available = 0, moved = 0, fee = 0, closeProfit = 0, margin = 0;
};

// One position side as a statement shows it.
struct HeldSide {
  int volume = 0;
  double open = 0, holding = 0;
};

HeldSide Held(const Side &side, bool carriedOnly) {
  HeldSide held;
  double open = 0, holding = 0;
  for (const Lot &lot : side.lots) {
    if (carriedOnly && lot.today) continue;
    held.volume += lot.volume;
    open += lot.volume * lot.open;
    holding += lot.volume * lot.holding;
  }
  if (held.volume > 0) {
    held.open = open / held.volume;
    held.holding = holding / held.volume;
  }
  return held;
}

// A contract code as its product letters and its month digits.
std::string ProductAndMonth(const std::string &code) {
  const size_t digits = code.find_first_of("0123456789");
  return code.substr(0, digits) + " " + (digits == std::string::npos ? "-" : code.substr(digits));
}

const char *HedgeText(char hedge) { return hedge == '1' ? "套保" : "投机"; }

// The statement as the system lays it out: blank-separated columns, the
// figures two to a line with their labels, then the day's trades and the
// positions held.
std::vector<std::string> StatementText(const AccountRecord &account, const std::string &date,
                                       const StatementMoney &m, const std::vector<std::string> &tradeLines,
                                       const std::vector<std::string> &positionLines) {
  std::vector<std::string> lines = {
      "                    交易结算单",
      "客户号: " + account.id + "    客户名称: " + account.name,
      "日  期:" + date,
      "上日结存: " + Money(m.preBalance) + "    当日结存: " + Money(m.balance) + "    可用资金: " + Money(m.available),
      "出入金: " + Money(m.moved) + "    客户权益: " + Money(m.balance) +
          "    风险度: " + Money(m.balance > 0 ? m.margin / m.balance * 100 : 0) + "%",
      "手续费: " + Money(m.fee) + "    保证金占用: " + Money(m.margin) + "    追加保证金: 0.00",
      "平仓盈亏: " + Money(m.closeProfit) + "    交割保证金: 0.00    追加保证金: 0.00",
      "成交记录",
      "成交日期 交易所 品种 交割期 买卖 成交价 手数 开平 成交额 手续费 投保 平仓盈亏",
  };
  lines.insert(lines.end(), tradeLines.begin(), tradeLines.end());
  lines.push_back("共 " + Int(long(tradeLines.size())) + " 条");
  lines.push_back("持仓汇总");
  lines.push_back("交易所 品种 交割期 买持 买均价 卖持 卖均价 昨结算 结算价 持仓盈亏 浮动盈亏 保证金 投保");
  lines.insert(lines.end(), positionLines.begin(), positionLines.end());
  lines.push_back("共 " + Int(long(positionLines.size())) + " 条");
  return lines;
}

// A position's line, marked at price: against the holding price (the last
// settlement for what was held overnight), floating against the open price.
std::string PositionLine(const Position &p, const Contract &c, const HeldSide &longs, const HeldSide &shorts,
                         double price, double *margin) {
  const double profit = (longs.volume * (price - longs.holding) + shorts.volume * (shorts.holding - price)) *
                        c.multiplier;
  const double floating =
      (longs.volume * (price - longs.open) + shorts.volume * (shorts.open - price)) * c.multiplier;
  const double settled = longs.volume > 0 ? longs.holding : shorts.holding;
  const double held = (longs.volume + shorts.volume) * price * c.multiplier * c.marginRate;
  *margin += held;
  return p.exchange + " " + ProductAndMonth(p.contract) + " " + Int(longs.volume) + " " + Price(longs.open) + " " +
         Int(shorts.volume) + " " + Price(shorts.open) + " " + Price(settled) + " " + Price(price) + " " +
         Money(profit) + " " + Money(floating) + " " + Money(held) + " " + HedgeText(p.hedge);
}

}  // namespace

std::vector<std::string> State::StatementLines(const AccountRecord &account, const std::string &date) {
  std::vector<std::string> tradeLines, positionLines;
  for (const auto &t : trades) {
    if (t.account != account.id || t.date != date) continue;
    const Contract *c = FindContract(t.contract);
    const double amount = t.price * t.volume * (c ? c->multiplier : 1);
    tradeLines.push_back(t.date + " " + t.exchange + " " + ProductAndMonth(t.contract) + " " +
                         (t.direction == '0' ? "买" : "卖") + " " + Price(t.price) + " " + Int(t.volume) + " " +
                         OffsetText(t.offset) + " " + Money(amount) + " " + Money(t.fee) + " " + HedgeText(t.hedge) +
                         " " + Money(t.closeProfit));
  }
  double unused = 0;
  for (const auto &p : positions) {
    const Contract *c = FindContract(p.contract);
    if (p.account != account.id || !c || p.Empty()) continue;
    positionLines.push_back(PositionLine(p, *c, Held(p.longs, false), Held(p.shorts, false), c->price, &unused));
  }
  StatementMoney m;
  double floating = 0;
  Exposure(account.id, m.margin, floating);
  m.preBalance = account.preBalance;
  m.balance = Balance(account);
  m.available = Available(account);
  m.moved = account.deposit - account.withdraw;
  m.fee = account.fee;
  m.closeProfit = account.closeProfit;
  return StatementText(account, date, m, tradeLines, positionLines);
}

std::vector<std::string> State::OpeningStatement(const AccountRecord &account) {
  // The lots held overnight, at the settlement price they are held at.
  std::vector<std::string> positionLines;
  StatementMoney m;
  for (const auto &p : positions) {
    const Contract *c = FindContract(p.contract);
    if (p.account != account.id || !c) continue;
    const HeldSide longs = Held(p.longs, true), shorts = Held(p.shorts, true);
    if (longs.volume + shorts.volume <= 0) continue;
    const double settled = longs.volume > 0 ? longs.holding : shorts.holding;
    positionLines.push_back(PositionLine(p, *c, longs, shorts, settled, &m.margin));
  }
  m.preBalance = m.balance = account.preBalance;
  m.available = account.preBalance - m.margin;
  return StatementText(account, PreviousDay(tradeDate), m, {}, positionLines);
}

bool State::HasDay(const std::string &account, const std::string &date) const {
  for (const auto &t : trades)
    if (t.account == account && t.date == date) return true;
  for (const auto &p : positions)
    if (p.account == account && !p.Empty()) return true;
  return false;
}

// Each account's statement of the day is kept, its balance carried over
// with the positions marked to the last price, and the day's money, fees
// and close profit start again at 0. Orders still resting end with the day.
// A push stream lags seconds, never a day: the day's held fill pushes go out
// before it closes, ahead of the next day's notice (they stay held from then
// on while holdFills is set). So do the requests it took late: done on the
// day that took them, their orders end with it.
void State::CloseDay() {
  for (auto &late : takenLate) late.due = 0;
  DoTakenLate();
  for (const auto &[account, record] : heldFills) Push(account, record);
  heldFills.clear();
  for (auto &[id, account] : accounts) {
    if (HasDay(id, tradeDate)) closedDays[id + " " + tradeDate] = StatementLines(account, tradeDate);
    account.preBalance = Balance(account);
    account.deposit = account.withdraw = account.closeProfit = account.fee = 0;
  }
  for (auto &p : positions) {
    if (const Contract *c = FindContract(p.contract)) {
      p.longs.Settle(c->price);
      p.shorts.Settle(c->price);
    }
  }
  for (auto &[ref, order] : orders) {
    if (order.Resting()) {
      order.cancelled = order.volume - order.traded;
      order.status = 'd';
      order.message = order.traded > 0 ? "部成部撤" : "已撤单";
    }
    endedOrders.push_back(order);
  }
  orders.clear();
  unlisted.clear();
  nextOrder = 1001;
}

bool State::PublishedStatement(const AccountRecord &account, const std::string &date, std::vector<std::string> &lines,
                               std::string &file) {
  const std::string prefix = account.id + " ";
  bool scripted = false;
  for (const auto &entry : statements) scripted |= entry.first.rfind(prefix, 0) == 0;
  if (scripted) {
    // The script's files; without a date the last one before today.
    std::string key = prefix + date;
    if (date.empty()) {
      key.clear();
      for (const auto &entry : statements)
        if (entry.first.rfind(prefix, 0) == 0 && entry.first < prefix + tradeDate) key = entry.first;
    }
    const auto found = statements.find(key);
    if (found == statements.end()) return false;
    file = found->second;
    return true;
  }
  if (date.empty()) {
    // The last day settled; before the broker settled one, the money and
    // positions it was given for the start of its first day.
    lines.clear();
    for (const auto &entry : closedDays)
      if (entry.first.rfind(prefix, 0) == 0 && entry.first < prefix + tradeDate) lines = entry.second;
    if (lines.empty()) lines = OpeningStatement(account);
    return true;
  }
  const auto closed = closedDays.find(prefix + date);
  if (closed == closedDays.end()) return false;
  lines = closed->second;
  return true;
}

}  // namespace sim::broker
