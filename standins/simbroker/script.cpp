// The simulated broker's script: the statements that set it up and move
// it (see simbroker.h), and its built-in script.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "standins/simbroker/futures_contracts.h"
#include "standins/simbroker/simbroker.h"
#include "standins/simbroker/state.h"

namespace sim {

using namespace broker;

namespace {

// Words of a statement and its key=value pairs.
struct ScriptStatement {
  // The verb stands at index 0 and the arguments follow in order, whatever pairs stand between
  // them: "contract SHFE name=x rb2405" still has rb2405 at index 2.
  std::vector<std::string> words;
  std::map<std::string, std::string> values;
  // The fallback is for an absent key; a key with nothing after its '=' gives an empty text
  // instead.
  std::string Value(const std::string &key, const std::string &fallback = "") const {
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
  }
  // atof reads text that is no number as 0, so the fallback serves a missing key, not a bad value.
  // For an account with 500000, "balance=x" sets 0, while leaving balance out keeps 500000.
  double Number(const std::string &key, double fallback = 0) const {
    auto found = values.find(key);
    return found == values.end() ? fallback : atof(found->second.c_str());
  }
};

// Words are split at blanks, so a value can't hold one. A pair is cut at its first '=': "name=a=b"
// gives the key name and the value "a=b". A key given twice keeps its last value.
ScriptStatement ParseStatement(const std::string &line) {
  ScriptStatement statement;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t equals = word.find('=');
    // The first word counts as the verb even with an '=' in it, so a line that isn't blank has a
    // words[0].
    if (equals != std::string::npos && !statement.words.empty())
      statement.values[word.substr(0, equals)] = word.substr(equals + 1);
    else
      statement.words.push_back(word);
  }
  return statement;
}

}  // namespace

// The text is built on the first call and kept in a static, so the pointer stays valid for later
// callers and must not be freed.
const char *SimBroker::DefaultScript() {
  static const std::string script = [] {
    std::string text =
        "tradedate 20240115\n"
        "account 880001 password=111111 funds=222222 name=张三 balance=500000\n";
    // The contracts the quote-service double quotes too; the contract
    // record's attribute is the volume multiple the terminal counts with.
    char line[256];
    for (const FuturesContract &c : kFuturesContracts) {
      // An entry without a code is passed over; a null pointer must not reach the %s below.
      if (!c.code) continue;
      // The multiplier is written twice, as multiplier= and as attr=. A statement has to fit in
      // 255 bytes: snprintf cuts a longer one, which would lose its newline and run into the next.
      snprintf(line, sizeof line,
               "contract %s %s name=%s tick=%g multiplier=%g attr=%g margin=%g price=%.2f delivery=%s\n", c.exchange,
               c.code, c.name, c.tick, c.multiplier, c.multiplier, c.margin, c.price, c.delivery);
      text += line;
    }
    // These come after the account statement because LoadScript refuses a bank whose account it
    // doesn't know yet.
    text +=
        "seat SHFE seat=0001 code=8800101 hedge=0 default=1\n"
        "seat SHFE seat=0002 code=8800102 hedge=1\n"
        "seat DCE seat=0101 code=1000001 hedge=0 default=1\n"
        "seat CZCE seat=0201 code=2000001 hedge=0 default=1\n"
        "seat CFFEX seat=0301 code=3000001 hedge=0 default=1\n"
        "bank 880001 code=1 name=工商银行 account=6222000012345678 balance=80000 password=333333\n"
        "money 880001 date=20240110 serial=12 deposit=100000 summary=银行转入 bank=工商银行\n";
    return text;
  }();
  return script.c_str();
}

bool SimBroker::LoadScript(const std::string &text, std::string *error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // A '#' cuts the line wherever it stands, so neither a value nor a pushed record can contain
    // one. Lines emptied this way are still counted in the number that errors report.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const ScriptStatement s = ParseStatement(line);
    if (s.words.empty()) continue;
    const std::string &verb = s.words[0];
    // A missing argument reads as an empty text, which atoi turns into 0 in the statements below.
    auto word = [&](size_t i) { return i < s.words.size() ? s.words[i] : std::string(); };
    // The statements down to the lock guard go through the broker's own methods. SetPrice,
    // QueuePush and Hold lock the state themselves, so calling them with the lock already held
    // would hang the thread.
    if (verb == "price") {
      if (s.words.size() < 3) return fail("price needs a contract and a price");
      SetPrice(word(1), atof(word(2).c_str()));
      continue;
    }
    if (verb == "status") {
      SetConnectionStatus(atoi(word(1).c_str()));
      continue;
    }
    if (verb == "push") {
      // The record is cut from the raw line because it may hold blanks and '=' that the parser
      // would take apart. From "push P|7|a b|" it keeps "P|7|a b|"; just the leading blanks go.
      const size_t at = line.find("push") + 4;
      std::string record = line.substr(at);
      record.erase(0, record.find_first_not_of(' '));
      QueuePush(record);
      continue;
    }
    if (verb == "delay") {
      SetDelay(atoi(word(1).c_str()), unsigned(atoi(word(2).c_str())));
      continue;
    }
    if (verb == "hold" || verb == "release") {
      const int code = atoi(word(1).c_str());
      if (code < 0) return fail(verb + " needs a function code");
      if (verb == "hold")
        Hold(code);
      else
        Release(code);
      continue;
    }
    if (verb == "fail") {
      FailRequest(atoi(word(1).c_str()), atoi(word(2).c_str()), atoi(word(3).c_str()));
      continue;
    }
    if (verb == "fill") {
      if (!FillOrder(atoi(word(1).c_str()), atoi(word(2).c_str()))) return fail("fill needs a resting order and a volume");
      continue;
    }
    if (verb == "lose") {
      LoseAnswer(atoi(word(1).c_str()), atoi(word(2).c_str()));
      continue;
    }
    if (verb == "late") {
      // A missing word reads as 0, so this one test catches both absent and non-positive seconds.
      // It must come before the cast to unsigned, which would turn -1 into a huge number.
      if (atoi(word(3).c_str()) <= 0) return fail("late needs a request, a code and the seconds");
      TakeLate(atoi(word(1).c_str()), atoi(word(2).c_str()), unsigned(atoi(word(3).c_str())));
      continue;
    }
    // The lock is held for the rest of this one statement and let go before the next line, so
    // requests of other threads can run between two statements of a script.
    std::lock_guard guard(m_state->lock);
    broker::State &st = *m_state;
    if (verb == "tradedate") {
      if (word(1).size() != 8) return fail("a trade date is YYYYMMDD");
      // Only the date changes here; unlike reinit, this closes no day and tells no connection.
      st.tradeDate = word(1);
    } else if (verb == "reinit") {
      // The broker starts a new trading day: the trade date moves on and
      // every connection is told so.
      const std::string date = word(1).empty() ? NextDay(st.tradeDate) : word(1);
      // Tested before anything is changed, so a refused date leaves the day open.
      if (date.size() != 8 || date == st.tradeDate) return fail("reinit needs a new trade date YYYYMMDD");
      // The day is closed while tradeDate still names it. Setting the new date first would file
      // the closing day's statements under the wrong date.
      st.CloseDay();
      st.tradeDate = date;
      Fields f;
      f.Set(0, "P").Set(1, Int(++st.sequence)).Set(2, "push").Set(3, "16006");
      f.Set(7, "").Set(8, "1").Set(11, "SYSTEM").Set(12, "系统初始化").Set(14, date);
      // The empty account addresses the open connections of all accounts.
      st.Push("", f.Join());
    } else if (verb == "logindate") {
      // A "-" takes a date set earlier away, after which the login gives the trade date again.
      st.loginDate = word(1) == "-" ? std::string() : word(1);
    } else if (verb == "account") {
      if (word(1).empty()) return fail("account needs an id");
      // A missing account is made here, and each value falls back to the one already stored. A
      // second "account 880001 balance=1000" therefore changes the balance and keeps the passwords
      // and the name.
      AccountRecord &account = st.accounts[word(1)];
      account.id = word(1);
      account.password = s.Value("password", account.password);
      account.fundsPassword = s.Value("funds", account.fundsPassword);
      account.name = s.Value("name", account.name);
      account.centre = s.Value("centre", account.centre);
      account.preBalance = s.Number("balance", account.preBalance);
    } else if (verb == "refuse") {
      if (word(1).empty()) return fail("refuse needs an exchange");
      // The reason is taken from the raw line so that its blanks survive: "refuse SHFE market
      // closed" gives "market closed". The search for the exchange starts behind the verb, whose
      // length is the 6.
      const size_t at = line.find(word(1), line.find("refuse") + 6) + word(1).size();
      std::string text = line.substr(at);
      text.erase(0, text.find_first_not_of(' '));
      while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
      // A refusal without a reason lifts the one in force for that exchange.
      if (text.empty())
        st.closedExchanges.erase(word(1));
      else
        st.closedExchanges[word(1)] = text;
    } else if (verb == "contract") {
      if (word(2).empty()) return fail("contract needs an exchange and a code");
      // Contracts are told apart by their code alone. Giving a known code with another exchange
      // changes that contract rather than adding a second one.
      Contract *contract = st.FindContract(word(2));
      if (!contract) {
        st.contracts.push_back(Contract{});
        contract = &st.contracts.back();
      }
      contract->exchange = word(1);
      contract->code = word(2);
      // A new contract without name= is called by its code; a known one keeps the name it has.
      contract->name = s.Value("name", contract->name.empty() ? word(2) : contract->name);
      contract->delivery = s.Value("delivery", contract->delivery);
      contract->attribute = int(s.Number("attr", contract->attribute));
      contract->tick = s.Number("tick", contract->tick);
      contract->multiplier = s.Number("multiplier", contract->multiplier);
      contract->marginRate = s.Number("margin", contract->marginRate);
      contract->feePerLot = s.Number("fee", contract->feePerLot);
      contract->price = s.Number("price", contract->price);
    } else if (verb == "limits") {
      Contract *contract = st.FindContract(word(1));
      // The contract statement has to come first; limits don't create a contract.
      if (!contract) return fail("limits of an unknown contract");
      contract->limitUp = s.Number("up", contract->limitUp);
      contract->limitDown = s.Number("down", contract->limitDown);
    } else if (verb == "seat") {
      if (word(1).empty()) return fail("seat needs an exchange");
      // Seats are appended without looking for an equal one, so repeating a seat statement lists
      // the seat twice.
      Seat seat{word(1), s.Value("seat"), s.Value("code"), s.Value("hedge", "0")[0], s.Value("default") == "1"};
      st.seats.push_back(seat);
    } else if (verb == "position") {
      const Contract *contract = st.FindContract(word(2));
      if (!contract || !st.accounts.count(word(1))) return fail("position of an unknown account or contract");
      // Lots held overnight, at the price they were opened and settled at.
      Position &position = st.PositionOf(word(1), *contract, s.Value("hedge", "0")[0]);
      const double price = s.Number("price");
      // Both sides are set anew. With "long=3 price=3800" the long side becomes one lot entry of 3
      // at 3800, and the short side, whose key is missing, is emptied.
      for (const bool isLong : {true, false}) {
        const int volume = int(s.Number(isLong ? "long" : "short"));
        position.Of(isLong).lots.clear();
        if (volume > 0) position.Of(isLong).lots.push_back(Lot{volume, price, price, false});
      }
    } else if (verb == "order") {
      const Contract *contract = st.FindContract(word(2));
      if (!contract || !st.accounts.count(word(1))) return fail("order of an unknown account or contract");
      const int volume = int(s.Number("volume", 1));
      // Leaving volume out means 1; a volume given as 0, below 0 or as no number is refused.
      if (volume <= 0) return fail("an order's volume is above 0");
      const char direction = s.Value("direction", "0")[0], offset = s.Value("offset", "0")[0];
      const char hedge = s.Value("hedge", "0")[0];
      // Placed elsewhere, a close meets the exchange as one the terminal
      // sends: lots it cannot take are refused in the exchange's words.
      if (offset != '0' && st.Closable(word(1), *contract, hedge, direction, offset) < volume)
        return fail(State::CloseKindOf(contract->exchange, offset) == CloseKind::Today ? "平今数量超过可平今数量"
                                                                                         : "平仓数量超过可平仓数量");
      Order &stored = st.NewOrder(word(1), *contract, direction, offset, hedge, volume, s.Number("price"));
      const int traded = int(s.Number("traded"));
      // An order without a price, kept as 0, is filled at the contract's current price.
      if (traded > 0) st.Fill(stored, traded, stored.price > 0 ? stored.price : contract->price);
    } else if (verb == "bank") {
      if (!st.accounts.count(word(1))) return fail("bank of an unknown account");
      st.banks.push_back(Bank{word(1), s.Value("code"), s.Value("name"), s.Value("account"), s.Value("password"),
                              s.Number("balance")});
    } else if (verb == "money") {
      // Adds a line to the list of money moves and nothing else: the account's deposit and
      // withdraw sums, and with them its balance, stay as they are.
      MoneyMove move;
      move.account = word(1);
      move.date = s.Value("date", st.tradeDate);
      move.serial = s.Value("serial");
      move.summary = s.Value("summary");
      move.bank = s.Value("bank");
      move.deposit = s.Number("deposit");
      move.withdraw = s.Number("withdraw");
      st.moves.push_back(move);
    } else if (verb == "statement") {
      if (word(2).size() != 8 || s.Value("file").empty()) return fail("statement needs an account, a date and a file");
      // The path is kept under the account and date joined by a blank, and a later statement for
      // the same pair replaces it. The file isn't opened here.
      st.statements[word(1) + " " + word(2)] = s.Value("file");
    } else if (verb == "server") {
      if (word(3).empty()) return fail("server needs a centre, an address and a port");
      st.servers.push_back(Server{word(1), word(2), atoi(word(3).c_str())});
    } else if (verb == "autofill") {
      // Any word but "off" switches it on, and so does no word at all.
      st.autofill = word(1) != "off";
    } else if (verb == "unlist") {
      const int ref = atoi(word(1).c_str());
      if (!st.orders.count(ref)) return fail("unlist needs an order of the broker");
      st.unlisted.insert(ref);
    } else if (verb == "periodtrades") {
      st.periodSettledOnly = word(1) == "settled";
    } else if (verb == "holdfills") {
      st.HoldFills(word(1) != "off");
    } else if (verb == "clock") {
      st.clockOffset = atoi(word(1).c_str());
    } else if (verb == "transferpolls") {
      // A count below 0 is taken as 0.
      st.transferPolls = std::max(0, atoi(word(1).c_str()));
    } else if (verb == "transferoutcome") {
      // A "-" clears the fixed outcome, so that transfers are decided by the balances again.
      st.outcomeStatus = word(1) == "-" ? "" : word(1);
      st.outcomeResult = word(2);
    } else {
      return fail("unknown statement \"" + verb + "\"");
    }
  }
  return true;
}

}  // namespace sim
