// The broker's book: orders that rest and fill, the trades they make and
// the positions they open and close, lot by lot, under each exchange's
// close rules; the account's money that follows from them.
#include <algorithm>
#include <map>

#include "standins/simbroker/simbroker.h"
#include "standins/simbroker/state.h"

namespace sim::broker {

// ---- a position side ----

namespace {
bool Takes(CloseKind kind, const Lot &lot) {
  // Both sides of the comparison are booleans: Today takes the lots marked today, and Yesterday
  // makes the left side false, so it takes those not marked.
  return kind == CloseKind::Any || (kind == CloseKind::Today) == lot.today;
}
}  // namespace

int Side::Volume() const {
  int volume = 0;
  for (const Lot &lot : lots) volume += lot.volume;
  return volume;
}

int Side::Volume(CloseKind kind) const {
  int volume = 0;
  for (const Lot &lot : lots)
    if (Takes(kind, lot)) volume += lot.volume;
  return volume;
}

// Weighted by volume: 2 lots at 3500 and 1 at 3530 give 10530 / 3 = 3510. An empty side gives 0
// instead of dividing by zero.
double Side::OpenAverage() const {
  double amount = 0;
  for (const Lot &lot : lots) amount += lot.volume * lot.open;
  const int volume = Volume();
  return volume > 0 ? amount / volume : 0;
}

// Equals the open average until a settlement, which resets the holding prices and leaves the open
// ones.
double Side::HoldingAverage() const {
  double amount = 0;
  for (const Lot &lot : lots) amount += lot.volume * lot.holding;
  const int volume = Volume();
  return volume > 0 ? amount / volume : 0;
}

// Added at the back, which keeps the lots oldest first; Close depends on that order. Open and
// holding price both start at the fill price.
void Side::Open(int volume, double price) { lots.push_back(Lot{volume, price, price, true}); }

// Takes lots from the front and returns how many it got, which is less than asked if too few
// match. The profit is added to *profit in price points, without the multiplier, so the caller
// must start it at 0. Closing 4 long lots at 3520 from 2 held at 3500 and 3 at 3510 adds 2 * 20 +
// 2 * 10 = 60 and leaves one lot.
int Side::Close(CloseKind kind, int volume, double price, bool isLong, double *profit) {
  int taken = 0;
  for (Lot &lot : lots) {
    if (taken >= volume) break;
    if (!Takes(kind, lot)) continue;
    const int n = std::min(volume - taken, lot.volume);
    *profit += (isLong ? price - lot.holding : lot.holding - price) * n;
    lot.volume -= n;
    taken += n;
  }
  // Emptied lots are removed after the loop, since erasing inside it would invalidate the
  // iteration.
  lots.erase(std::remove_if(lots.begin(), lots.end(), [](const Lot &lot) { return lot.volume <= 0; }), lots.end());
  return taken;
}

// From here on profit is measured from the settlement price, and the lots count as yesterday's,
// which changes what a close and a close-today can take on SHFE and INE.
void Side::Settle(double settlement) {
  for (Lot &lot : lots) {
    lot.holding = settlement;
    lot.today = false;
  }
}

// ---- look-ups ----

Contract *State::FindContract(const std::string &code) {
  for (auto &contract : contracts)
    if (contract.code == code) return &contract;
  return nullptr;
}

// Creates an empty position if there is none, so calling it changes the book. The hedge flag is
// part of the key: one contract held under two flags makes two positions with separate lots.
Position &State::PositionOf(const std::string &account, const Contract &contract, char hedge) {
  for (auto &position : positions)
    if (position.account == account && position.contract == contract.code && position.hedge == hedge) return position;
  positions.push_back(Position{account, contract.code, contract.exchange, hedge, {}, {}});
  return positions.back();
}

Bank *State::FindBank(const std::string &account, const std::string &code) {
  for (auto &bank : banks)
    if (bank.account == account && bank.code == code) return &bank;
  return nullptr;
}

// ---- money ----

void State::Exposure(const std::string &account, double &margin, double &profit) {
  // Callers pass uninitialised variables, so both are zeroed before anything is added; an account
  // without positions gets 0 for each.
  margin = profit = 0;
  for (const auto &position : positions) {
    if (position.account != account) continue;
    const Contract *contract = FindContract(position.contract);
    if (!contract) continue;
    const int held = position.longs.Volume(), sold = position.shorts.Volume();
    // Long and short lots both need margin and are not netted: 3 long and 2 short count as 5 lots.
    margin += (held + sold) * contract->price * contract->multiplier * contract->marginRate;
    // Measured from the holding average, not the open one, so after a settlement just the movement
    // since then counts.
    profit += held * (contract->price - position.longs.HoldingAverage()) * contract->multiplier;
    profit += sold * (position.shorts.HoldingAverage() - contract->price) * contract->multiplier;
  }
}

double State::Frozen(const std::string &account) {
  double frozen = 0;
  for (const auto &[ref, order] : orders) {
    // Only opening orders freeze money, and only for their untraded rest. Once lots fill, their
    // margin is counted by Exposure instead, so no lot is charged in both places.
    if (order.account != account || !order.Resting() || order.offset != '0') continue;
    if (const Contract *contract = FindContract(order.contract))
      frozen += (order.volume - order.traded) * OrderPrice(order, *contract) * contract->multiplier *
                contract->marginRate;
  }
  return frozen;
}

double State::OrderPrice(const Order &order, const Contract &contract) {
  return order.price > 0 ? order.price : contract.price;
}

double State::Balance(const AccountRecord &account) {
  double margin, profit;
  Exposure(account.id, margin, profit);
  // Worked through: 100000 before, 5000 in, 2000 out, 300 closed profit, 12 fees and 700 open
  // profit give 103988.
  return account.preBalance + account.deposit - account.withdraw + account.closeProfit - account.fee + profit;
}

double State::Available(const AccountRecord &account) {
  double margin, profit;
  Exposure(account.id, margin, profit);
  // Open profit is part of the balance, so the result moves with the contract price and can turn
  // negative when margin and frozen funds exceed the balance.
  return Balance(account) - margin - Frozen(account.id);
}

// ---- closes ----

// The Shanghai exchanges keep today's lots apart: a close takes yesterday's
// lots, a close-today today's. Elsewhere a close takes any lots, the
// oldest first, and a close-today is a close.
CloseKind State::CloseKindOf(const std::string &exchange, char offset) {
  if (exchange != "SHFE" && exchange != "INE") return CloseKind::Any;
  if (offset == '1') return CloseKind::Yesterday;
  if (offset == '2') return CloseKind::Today;
  return CloseKind::Any;
}

// The direction is that of the closing order, so a sell ('1') looks at long lots and a buy at
// short ones. From the matching lots it subtracts what resting closes have already claimed: 5 lots
// held with an untraded rest of 2 leave 3.
int State::Closable(const std::string &account, const Contract &contract, char hedge, char direction, char offset) {
  const CloseKind kind = CloseKindOf(contract.exchange, offset);
  int held = 0;
  // Searched by hand rather than through PositionOf, which would add an empty position for a mere
  // question.
  for (const auto &position : positions)
    if (position.account == account && position.contract == contract.code && position.hedge == hedge)
      held = position.Of(direction == '1').Volume(kind);
  for (const auto &[ref, order] : orders) {
    if (order.account != account || order.contract != contract.code || order.hedge != hedge ||
        order.direction != direction || order.offset == '0' || !order.Resting())
      continue;
    const CloseKind bound = CloseKindOf(contract.exchange, order.offset);
    // A resting close counts only if it can draw on the same lots. On SHFE a resting close-today
    // leaves the volume for a plain close unchanged, while on other exchanges both kinds compete
    // for all lots.
    if (kind == CloseKind::Any || bound == CloseKind::Any || bound == kind) held -= order.volume - order.traded;
  }
  return held;
}

// ---- orders and fills ----

Order &State::NewOrder(const std::string &account, const Contract &contract, char direction, char offset, char hedge,
                       int volume, double price) {
  Order order;
  order.ref = nextOrder++;
  order.request = answering;
  order.account = account;
  order.exchange = contract.exchange;
  order.contract = contract.code;
  order.direction = direction;
  order.offset = offset;
  order.hedge = hedge;
  order.volume = volume;
  // 0 stands for an order without a price; OrderPrice and Match both test for it.
  order.price = price > 0 ? price : 0;
  order.status = 'a';
  order.message = "已报入";
  // With dueSecond set, the time comes from that second rather than from the clock; clockOffset
  // applies either way.
  order.insertTime = dueSecond >= 0 ? TimeOfDay(dueSecond + clockOffset) : NowTime(clockOffset);
  order.date = tradeDate;
  return orders[order.ref] = order;
}

void State::Push(const std::string &account, const std::string &record) {
  // An empty account addresses every open client. Records are only queued here, and each open
  // connection of the same account gets its own copy.
  for (SimClient *client : clients)
    if (client->m_open && (account.empty() || client->m_account == account)) client->m_pushes.push_back(record);
}

std::string State::OrderStateRecord(const Order &order) {
  Fields f;
  // Each call uses up a sequence number, so a record should be built once and that string pushed,
  // not rebuilt per client. Status 'd' selects the type for cancels.
  f.Set(0, "P").Set(1, Int(++sequence)).Set(2, "push").Set(3, order.status == 'd' ? "16004" : "16002");
  f.Set(7, order.account).Set(8, Int(order.ref)).Set(9, order.exchange).Set(11, order.contract);
  f.Set(13, std::string(1, order.status)).Set(14, order.message).Set(15, std::string(1, order.direction));
  f.Set(17, std::string(1, order.offset)).Set(18, OffsetText(order.offset)).Set(19, std::string(1, order.hedge));
  f.Set(21, Int(order.volume)).Set(22, Price(order.price)).Set(23, Int(order.traded));
  // For a cancelled order this is the volume withdrawn, otherwise the volume still open.
  f.Set(25, Int(order.status == 'd' ? order.cancelled : order.volume - order.traded));
  f.Set(26, Ref('L', order.ref)).Set(29, order.insertTime).Set(33, order.insertTime);
  f.Set(35, "1").Set(39, "").Set(41, Int(900000 + order.ref));
  return f.Join();
}

std::string State::FillRecord(const Order &order, const Trade &trade) {
  Fields f;
  f.Set(0, "P").Set(1, Int(++sequence)).Set(2, "push").Set(3, "16005");
  f.Set(7, order.account).Set(8, order.exchange).Set(10, Int(order.ref));
  f.Set(11, std::string(1, order.status)).Set(12, order.message).Set(13, order.contract);
  f.Set(15, std::string(1, order.direction)).Set(17, std::string(1, order.offset));
  f.Set(18, OffsetText(order.offset)).Set(19, std::string(1, order.hedge));
  // Field 21 is this fill's volume and field 22 what remains of the order, so the record must be
  // built after Fill has raised order.traded.
  f.Set(21, Int(trade.volume)).Set(22, Int(order.volume - order.traded)).Set(23, Price(trade.price));
  f.Set(27, Ref('L', order.ref)).Set(28, Ref('T', trade.number)).Set(30, trade.time);
  f.Set(31, "1").Set(36, Int(900000 + order.ref));
  return f.Join();
}

void State::NoteResting() {
  std::map<std::string, int> resting;
  // Orders that no longer rest add 0 but still create an entry for their contract. The counts run
  // over all accounts together.
  for (const auto &[ref, order] : orders) resting[order.contract] += order.Resting() ? 1 : 0;
  // Keeps the highest count seen per contract; it never goes down when orders fill or are
  // cancelled.
  for (const auto &[contract, count] : resting) mostResting[contract] = std::max(mostResting[contract], count);
}

// Books one execution: fee, position and closed profit first, then the order's counters, and last
// the records for the clients, which read those counters. An unknown contract or account, or a
// volume of 0 or less, changes nothing.
void State::Fill(Order &order, int volume, double price) {
  Contract *contract = FindContract(order.contract);
  auto found = accounts.find(order.account);
  if (!contract || found == accounts.end() || volume <= 0) return;
  AccountRecord &account = found->second;
  // Cut to what the order has left: a fill of 4 on an order of 5 with 3 traded becomes 2.
  volume = std::min(volume, order.volume - order.traded);
  if (volume <= 0) return;
  Trade trade;
  trade.number = nextTrade++;
  trade.orderRef = order.ref;
  trade.account = order.account;
  trade.exchange = order.exchange;
  trade.contract = order.contract;
  trade.date = tradeDate;
  trade.time = NowTime(clockOffset);
  trade.direction = order.direction;
  trade.offset = order.offset;
  trade.hedge = order.hedge;
  trade.volume = volume;
  trade.price = price;
  // Charged per lot, for opening and closing fills alike.
  trade.fee = contract->feePerLot * volume;
  account.fee += trade.fee;

  Position &position = PositionOf(order.account, *contract, order.hedge);
  const bool buy = order.direction == '0';
  if (order.offset == '0') {
    position.Of(buy).Open(volume, price);
  } else {
    // A buy closes short lots, a sell long ones.
    double points = 0;
    position.Of(!buy).Close(CloseKindOf(contract->exchange, order.offset), volume, price, !buy, &points);
    // Price points become money here: 60 points with multiplier 10 make 600.
    trade.closeProfit = points * contract->multiplier;
    account.closeProfit += trade.closeProfit;
  }
  // The list stores a copy, so the fee and the closed profit have to be set before this.
  trades.push_back(trade);
  order.traded += volume;
  order.status = order.traded >= order.volume ? 'c' : 'p';
  order.message = order.status == 'c' ? "全部成交" : "部分成交";
  // A lost push drops the fill record alone. The trade is still booked and listed, and the order's
  // state record still goes out, so a client can see the order filled without having received the
  // fill.
  const bool tradeLost = tradePushesLost > 0;
  if (tradeLost) --tradePushesLost;
  if (holdFills) {
    // The record is built now and stored as text, so it keeps the sequence number and the order's
    // state of this moment, however late it is sent.
    if (!tradeLost) heldFills.emplace_back(order.account, FillRecord(order, trade));
    heldFills.emplace_back(order.account, OrderStateRecord(order));
    return;
  }
  if (!tradeLost) Push(order.account, FillRecord(order, trade));
  Push(order.account, OrderStateRecord(order));
}

void State::HoldFills(bool held) {
  holdFills = held;
  if (held) return;
  // Sent in the order the fills happened, to the clients open at the time of release. Their
  // sequence numbers can be lower than those of records pushed in the meantime.
  for (const auto &[account, record] : heldFills) Push(account, record);
  heldFills.clear();
}

void State::Match(const std::string &code) {
  Contract *contract = FindContract(code);
  if (!contract || contract->price <= 0) return;
  for (auto &[ref, order] : orders) {
    if (order.contract != code || !order.Resting()) continue;
    // An order without a price is always reached; a buy needs a price at or above the contract's,
    // a sell one at or below it.
    const bool reached = order.price <= 0 || (order.direction == '0' ? order.price >= contract->price
                                                                      : order.price <= contract->price);
    // Fills the whole rest at the contract's price, not the order's: a buy at 3510 with the
    // contract at 3500 trades at 3500.
    if (reached) Fill(order, order.volume - order.traded, contract->price);
  }
}

// ---- transfers ----

void State::Settle(Transfer &t, AccountRecord &account) {
  Bank *bank = FindBank(account.id, t.bankCode);
  // A preset outcome overrides everything else, and no money moves, whatever the status text says.
  if (!outcomeStatus.empty()) {
    t.status = outcomeStatus;
    t.result = outcomeResult;
  } else if (t.operation == "05") {
    // For a query the amount becomes the bank's balance, which is how 6043 comes to show it.
    t.amount = bank ? bank->balance : 0;
    t.status = "查询成功";
    t.result = "交易成功";
  } else if (t.operation == "01" && bank && bank->balance >= t.amount) {
    // The bank loses what the account gains; Balance picks the deposit up from the account's
    // total, and the added move is what 6016 lists.
    bank->balance -= t.amount;
    account.deposit += t.amount;
    moves.push_back(MoneyMove{account.id, t.date, t.serial, "银行转入", "人民币", t.bankName, t.amount, 0});
    t.status = "转账成功";
    t.result = "交易成功";
  } else if (t.operation == "02" && bank && Available(account) >= t.amount) {
    // The condition uses Available rather than Balance, so money bound as margin or frozen by
    // resting orders cannot leave the account.
    bank->balance += t.amount;
    account.withdraw += t.amount;
    moves.push_back(MoneyMove{account.id, t.date, t.serial, "转出银行", "人民币", t.bankName, 0, t.amount});
    t.status = "转账成功";
    t.result = "交易成功";
  } else {
    // On failure both balances stay as they were and no move is recorded.
    t.status = "转账失败";
    t.result = t.operation == "01" ? "银行余额不足" : "可取资金不足";
  }
}

}  // namespace sim::broker
