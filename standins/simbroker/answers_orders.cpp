// Answers about orders and what they make: placing and cancelling, the
// day's orders, trades and positions, and the volumes that can be opened
// or closed.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "standins/simbroker/answers.h"

namespace sim::broker {

namespace {

// An empty field counts as '0', which means buy as a direction and open as an offset.
char FlagOf(const std::string &text) { return text.empty() ? '0' : text[0]; }

// Runs the checks from contract to funds or closable volume and returns at the first that fails.
// Nothing is written to the book until NewOrder, so a refused order leaves no order number, record
// or push behind.
Reply PlaceOrder(const Request &r) {
  State &st = r.st;
  Contract *c = st.FindContract(r.Own(1));
  const int volume = atoi(r.Own(5).c_str());
  const double price = atof(r.Own(6).c_str());
  const char direction = FlagOf(r.Own(2)), offset = FlagOf(r.Own(3)), hedge = FlagOf(r.Own(4));
  if (!c || (!r.Own(0).empty() && r.Own(0) != c->exchange)) return Refuse(r.seq, r.code, kErrContract, "合约代码不存在");
  if (const auto closed = st.closedExchanges.find(c->exchange); closed != st.closedExchanges.end())
    return Refuse(r.seq, r.code, kErrClosed, closed->second);
  if (volume <= 0) return Refuse(r.seq, r.code, kErrVolume, "委托数量不正确");
  // The quotient is compared with its nearest whole number within a tolerance, since decimal ticks
  // are rarely exact in floating point. With tick 0.2, 3500.2 gives about 17501 and passes, while
  // 3500.3 gives 17501.5 and is refused. An order without a price skips the test.
  if (price > 0 && c->tick > 0 && std::fabs(price / c->tick - std::round(price / c->tick)) > 1e-6)
    return Refuse(r.seq, r.code, kErrPriceTick, "委托价格不是最小变动价位的整数倍");
  // A priced order beyond the day's limits never reaches the exchange's book.
  const double slack = c->tick > 0 ? c->tick / 1000 : 1e-9;
  // A limit of 0 or less means the contract has none. The slack of a thousandth of a tick lets a
  // price equal to the limit pass despite rounding.
  const bool aboveUp = c->limitUp > 0 && price > c->limitUp + slack;
  const bool belowDown = c->limitDown > 0 && price < c->limitDown - slack;
  if (price > 0 && (aboveUp || belowDown))
    return Refuse(r.seq, r.code, kErrPriceLimit, "委托价格超出涨跌停板范围");
  // An order without a price is valued at the contract's current price, the same rule OrderPrice
  // applies when the resting order freezes funds.
  const double valuePrice = price > 0 ? price : c->price;
  if (offset == '0') {
    // The margin the order would need: 2 lots at 3500 with multiplier 10 and rate 0.1 need 7000.
    // Exactly 7000 available is enough. The order is not in the book yet, so Available does not
    // count it twice.
    if (valuePrice * c->multiplier * volume * c->marginRate > st.Available(r.account))
      return Refuse(r.seq, r.code, kErrFunds, "可用资金不足");
  } else if (st.Closable(r.accountId, *c, hedge, direction, offset) < volume) {
    return Refuse(r.seq, r.code, kErrClosable,
                  State::CloseKindOf(c->exchange, offset) == CloseKind::Today ? "平今数量超过可平今数量"
                                                                              : "平仓数量超过可平仓数量");
  }
  // A reference to the order stored in the book, not a copy; the matching below changes this same
  // object.
  Order &order = st.NewOrder(r.accountId, *c, direction, offset, hedge, volume, price);
  // The reply is put together before any matching, so it reports the order as just entered with
  // nothing traded, even when autofill fills it within this call.
  Fields a = Head(r.seq, r.code);
  a.Set(3, "Y").Set(4, Int(order.ref)).Set(5, order.exchange).Set(7, order.contract);
  a.Set(9, "a").Set(10, order.message).Set(11, std::string(1, direction)).Set(13, std::string(1, offset));
  a.Set(14, OffsetText(offset)).Set(15, std::string(1, hedge)).Set(17, Int(volume)).Set(18, Price(order.price));
  a.Set(19, "0").Set(21, "0").Set(25, order.insertTime).Set(29, order.insertTime).Set(31, "1");
  // The order number plus 900000, so order 12 gives 900012. The order list and the pushed order
  // and fill records use the same sum, and the four must agree.
  a.Set(33, Int(900000 + order.ref));
  Reply reply;
  reply.first = a.Join();
  // Pushed before Match, so that the record of the accepted order is queued ahead of the records
  // of its fill.
  st.Push(r.accountId, st.OrderStateRecord(order));
  // Matches the whole contract, so older resting orders that the current price reaches are filled
  // as well.
  if (st.autofill) st.Match(c->code);
  return reply;
}

Reply CancelOrder(const Request &r) {
  State &st = r.st;
  // Another account's order gets the same refusal as an unknown number.
  auto order = st.orders.find(atoi(r.Own(7).c_str()));
  if (order == st.orders.end() || order->second.account != r.accountId)
    return Refuse(r.seq, r.code, kErrOrderUnknown, "撤单找不到相应报单");
  Order &o = order->second;
  // A filled order's cancel is refused in the broker library's words for
  // it, which the terminal knows: its fill return is on the way.
  if (!o.Resting() && o.traded >= o.volume)
    return Refuse(r.seq, r.code, kErrOrderDone, "委托已全部成交，不可撤单");
  if (!o.Resting()) return Refuse(r.seq, r.code, kErrOrderDone, "报单已全部成交或已撤销，不能撤单");
  // Just the untraded rest is cancelled: of 5 lots with 2 traded, 3 are cancelled and the message
  // says partly filled. Trades and positions already made stay as they are.
  o.cancelled = o.volume - o.traded;
  o.cancelledBy = st.answering;
  // Has to be set before OrderStateRecord below, which picks the record type and the volume it
  // reports from this status.
  o.status = 'd';
  o.message = o.traded > 0 ? "部成部撤" : "已撤单";
  Reply reply;
  reply.first = Head(r.seq, r.code).Set(3, "Y").Set(7, "d").Set(8, o.message).Join();
  st.Push(r.accountId, st.OrderStateRecord(o));
  return reply;
}

// Today's trades (6013), or the trades of a period (6053).
Reply TradeList(const Request &r) {
  std::vector<Fields> records;
  for (const auto &t : r.st.trades) {
    if (t.account != r.accountId) continue;
    Fields f;
    // The two codes differ in layout as well as in range: 6013 sends the flags as raw characters
    // and links each trade to its order, 6053 spells direction and hedge out in words.
    if (r.code == 6013) {
      if (t.date != r.st.tradeDate) continue;
      f.Set(5, Int(t.orderRef)).Set(6, t.contract).Set(8, std::string(1, t.direction));
      f.Set(10, std::string(1, t.offset)).Set(11, OffsetText(t.offset)).Set(12, std::string(1, t.hedge));
      f.Set(14, Int(t.volume)).Set(15, Price(t.price)).Set(18, Ref('L', t.orderRef));
      f.Set(19, Ref('T', t.number));  // the trade number, as a fill record carries it
      f.Set(21, t.time);
    } else {
      if (!Between(t.date, r.Own(0), r.Own(1))) continue;
      // With this switch on, a period that includes the current trade date still leaves that day's
      // trades out.
      if (r.st.periodSettledOnly && t.date == r.st.tradeDate) continue;
      f.Set(6, t.contract).Set(9, t.direction == '0' ? "买" : "卖").Set(11, OffsetText(t.offset));
      f.Set(13, t.hedge == '1' ? "套保" : "投机").Set(14, Int(t.volume)).Set(15, Price(t.price));
      f.Set(18, Int(t.number)).Set(19, t.date).Set(20, Money(t.fee)).Set(23, t.time);
    }
    records.push_back(f);
  }
  return List(r.seq, r.code, records);
}

// One record per side held, with that side's holding and open averages.
Reply PositionList(const Request &r) {
  std::vector<Fields> records;
  for (const auto &p : r.st.positions) {
    if (p.account != r.accountId) continue;
    // A position held both ways gives two records, the long one first; the volume sits in field 7
    // for long and field 9 for short.
    for (const bool isLong : {true, false}) {
      const Side &side = p.Of(isLong);
      // Positions stay in the book after their last lot is closed, so empty sides have to be
      // skipped here.
      if (side.Volume() <= 0) continue;
      Fields f;
      f.Set(5, p.contract).Set(6, std::string(1, p.hedge));
      f.Set(7, Int(isLong ? side.Volume() : 0)).Set(9, Int(isLong ? 0 : side.Volume()));
      f.Set(22, Price(side.HoldingAverage())).Set(23, Price(side.OpenAverage()));
      records.push_back(f);
    }
  }
  return List(r.seq, r.code, records);
}

// Today's orders.
Reply OrderList(const Request &r) {
  std::vector<Fields> records;
  for (const auto &[ref, o] : r.st.orders) {
    // An order marked unlisted is missing from this answer only; CancelOrder and 6020 still find
    // it by number.
    if (o.account != r.accountId || o.date != r.st.tradeDate || r.st.unlisted.count(ref)) continue;
    Fields f;
    f.Set(3, o.exchange).Set(5, Int(o.ref)).Set(6, o.contract).Set(8, std::string(1, o.status));
    f.Set(9, o.message).Set(10, std::string(1, o.direction)).Set(12, std::string(1, o.offset));
    f.Set(13, OffsetText(o.offset)).Set(14, std::string(1, o.hedge)).Set(16, Int(o.volume));
    f.Set(17, Price(o.price)).Set(18, Int(o.traded)).Set(20, Int(o.cancelled)).Set(21, Ref('L', o.ref));
    f.Set(24, o.insertTime).Set(28, o.insertTime).Set(30, "1").Set(32, "").Set(35, Int(900000 + o.ref));
    records.push_back(f);
  }
  return List(r.seq, r.code, records);
}

}  // namespace

bool AnswerOrders(const Request &r, Reply &reply) {
  State &st = r.st;
  switch (r.code) {
    case 6013:
    case 6053: reply = TradeList(r); return true;
    case 6014: reply = PositionList(r); return true;
    case 6019: reply = OrderList(r); return true;
    case 6020: {
      auto order = st.orders.find(atoi(r.Own(0).c_str()));
      if (order == st.orders.end() || order->second.account != r.accountId)
        reply = Refuse(r.seq, r.code, kErrOrderUnknown, "找不到该报单");
      else
        reply.first = Head(r.seq, r.code).Set(3, "Y").Set(7, Int(order->second.volume)).Join();
      return true;
    }
    case 6021: reply = PlaceOrder(r); return true;
    case 6022: reply = CancelOrder(r); return true;
    case 6044: {
      const Contract *c = st.FindContract(r.Own(0));
      // The requested price if it is positive, otherwise the contract's current one.
      const double price = atof(r.Own(2).c_str()) > 0 ? atof(r.Own(2).c_str()) : (c ? c->price : 0);
      const double perLot = c ? price * c->multiplier * c->marginRate : 0;
      // Whole lots only, cut downwards: 50000 available at 3500 a lot gives 14. Negative funds
      // count as 0, and an unknown contract or a zero margin gives 0 instead of a division by
      // zero.
      const long volume = perLot > 0 ? long(std::max(0.0, st.Available(r.account)) / perLot) : 0;
      reply.first = Head(r.seq, r.code).Set(3, "Y").Set(4, Int(volume)).Join();
      return true;
    }
    case 6068: {
      // What a close (field 6) and a close-today (field 7) can take.
      std::vector<Fields> records;
      const Contract *c = st.FindContract(r.Own(0));
      const char direction = FlagOf(r.Own(3)), hedge = FlagOf(r.Own(4));
      // An unknown contract gives an empty list rather than a refusal.
      if (c) {
        Fields f;
        // Closable can fall below zero when resting closes exceed the lots held, so it is floored
        // at 0. On SHFE and INE the two fields count yesterday's and today's lots apart; elsewhere
        // both calls count any lots and give the same number.
        f.Set(6, Int(std::max(0, st.Closable(r.accountId, *c, hedge, direction, '1'))));
        f.Set(7, Int(std::max(0, st.Closable(r.accountId, *c, hedge, direction, '2'))));
        records.push_back(f);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    default: return false;
  }
}

}  // namespace sim::broker
