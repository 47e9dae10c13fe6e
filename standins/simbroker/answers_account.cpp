// Answers about the account and what the broker lists: funds, the day's
// statement and its confirmation, money history, contracts, margins and
// seats.
#include <cstdio>
#include <fstream>

#include "standins/simbroker/answers.h"

namespace sim::broker {

namespace {

Reply Funds(const Request &r) {
  State &st = r.st;
  const AccountRecord &account = r.account;
  double margin, profit;
  st.Exposure(r.accountId, margin, profit);
  const double balance = st.Balance(account);
  Fields a = Head(r.seq, r.code);
  a.Set(3, "Y").Set(5, Money(account.preBalance)).Set(6, Money(st.Frozen(r.accountId))).Set(7, Money(0));
  a.Set(8, Money(margin)).Set(9, Money(0)).Set(12, Money(st.Available(account))).Set(13, Money(balance));
  a.Set(14, Money(balance > 0 ? margin / balance : 0)).Set(16, Money(account.fee)).Set(17, Money(profit));
  a.Set(18, Money(account.closeProfit)).Set(21, Money(account.deposit - account.withdraw));
  a.Set(24, Money(margin)).Set(26, Money(0)).Set(29, "");
  Reply reply;
  reply.first = a.Join();
  return reply;
}

// A day's statement, once the broker settled it; a file of the script as
// it stands, one record a line.
Reply Statement(const Request &r) {
  // Text lines handed over directly come first; lines read from a named file are appended after
  // them, so both sources end up in one list.
  std::vector<std::string> lines;
  std::string file;
  if (!r.st.PublishedStatement(r.account, r.Own(1), lines, file))
    return Refuse(r.seq, r.code, kErrNoStatement, "结算单未发布");
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    for (std::string text; std::getline(in, text);) {
      // The stream is binary and getline removes just the line feed, so a file with CRLF endings
      // would leave a carriage return at the end of each record without this.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      lines.push_back(text);
    }
  }
  std::vector<Fields> records;
  // Blank lines become records too, which keeps the statement's layout line for line.
  for (const auto &text : lines) records.push_back(Fields().Set(3, text));
  return List(r.seq, r.code, records);
}

}  // namespace

// A refusal also returns true, since the code was recognised; false tells the caller that the code
// belongs to another concern.
bool AnswerAccount(const Request &r, Reply &reply) {
  State &st = r.st;
  const AccountRecord &account = r.account;
  switch (r.code) {
    case 6012: reply = Funds(r); return true;
    case 6032: {
      Fields a = Head(r.seq, r.code);
      // Built from preBalance alone, so the day's deposits, fees and profits do not show here as
      // they do in the funds answer.
      a.Set(3, "Y").Set(4, Money(account.preBalance)).Set(5, Money(0)).Set(6, Money(0)).Set(8, Money(0));
      a.Set(9, Money(0)).Set(10, Money(account.preBalance)).Set(11, Money(0)).Set(12, Money(account.preBalance));
      reply.first = a.Join();
      return true;
    }
    case 6015: {
      // Sums price times volume times multiplier over the account's trades of the current trade
      // date: 2 lots at 3500 with multiplier 10 add 70000. A trade whose contract is no longer
      // listed adds nothing.
      double turnover = 0;
      for (const auto &t : st.trades)
        if (t.account == r.accountId && t.date == st.tradeDate)
          if (const Contract *c = st.FindContract(t.contract)) turnover += t.price * t.volume * c->multiplier;
      Fields a = Head(r.seq, r.code);
      a.Set(3, "Y").Set(4, Money(account.fee)).Set(7, Money(account.closeProfit)).Set(8, Money(turnover));
      reply.first = a.Join();
      return true;
    }
    case 6016: {
      std::vector<Fields> records;
      for (const auto &m : st.moves) {
        if (m.account != r.accountId || !Between(m.date, r.Own(0), r.Own(1))) continue;
        Fields f;
        f.Set(3, m.date).Set(4, m.serial).Set(5, Money(m.withdraw)).Set(6, Money(m.deposit)).Set(7, m.summary);
        f.Set(9, m.currency).Set(12, m.bank);
        records.push_back(f);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    case 6017: {
      // The second own field is tried as the contract code first and the first one only if that
      // finds nothing, so a code in either place is answered.
      const Contract *c = st.FindContract(r.Own(1));
      if (!c) c = st.FindContract(r.Own(0));
      if (!c) {
        reply = Refuse(r.seq, r.code, kErrContract, "合约代码不存在");
        return true;
      }
      Fields a = Head(r.seq, r.code);
      // The quote is made up around the contract's one price: at 3500 with tick 1, field 6 is 3499
      // and field 7 is 3501, with constant volumes 10 and 12.
      a.Set(3, "Y").Set(4, c->code).Set(5, Price(c->price)).Set(6, Price(c->price - c->tick));
      a.Set(7, Price(c->price + c->tick)).Set(8, "10").Set(9, "12");
      reply.first = a.Join();
      return true;
    }
    case 6018: {
      std::vector<Fields> records;
      for (const auto &c : st.contracts) {
        Fields f;
        f.Set(3, c.exchange).Set(5, c.code).Set(6, c.name).Set(7, Int(c.attribute)).Set(10, c.delivery);
        char tick[32];
        // %g writes the tick without trailing zeros, so 0.2 stays "0.2" and 1 becomes "1".
        snprintf(tick, sizeof tick, "%g", c.tick);
        f.Set(15, tick);
        records.push_back(f);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    case 6027: {
      const Contract *c = st.FindContract(r.Own(2));
      if (!c) {
        reply = Refuse(r.seq, r.code, kErrContract, "合约代码不存在");
        return true;
      }
      Fields a = Head(r.seq, r.code);
      a.Set(3, "Y");
      // Fields 4 to 9 all carry the contract's single margin rate; the book knows no separate
      // rates by side or hedge flag.
      for (int i = 0; i < 6; ++i) a.Set(size_t(4 + i), Money(c->marginRate));
      reply.first = a.Join();
      return true;
    }
    case 6040: {
      std::vector<Fields> records;
      for (const auto &seat : st.seats) {
        // The exchange must match exactly. An empty one is not a wildcard here, unlike the empty
        // date bounds of 6016.
        if (seat.exchange != r.Own(0)) continue;
        Fields f;
        f.Set(4, seat.exchange).Set(5, seat.seat).Set(6, seat.isDefault ? "1" : "0").Set(7, seat.tradingCode);
        f.Set(8, std::string(1, seat.hedge));
        records.push_back(f);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    case 6056: {
      Fields a = Head(r.seq, r.code);
      a.Set(3, "Y").Set(5, "0001").Set(6, "12345").Set(7, "ab").Set(8, "cd").Set(9, "ef");
      reply.first = a.Join();
      return true;
    }
    case 6071:
      // Written through r.account because the local alias is const; the request holds a reference,
      // so the flag stays set on the stored account after the answer.
      r.account.confirmed = true;
      reply.first = Head(r.seq, r.code).Set(3, "Y").Join();
      return true;
    case 6072: reply = Statement(r); return true;
    default: return false;
  }
}

}  // namespace sim::broker
