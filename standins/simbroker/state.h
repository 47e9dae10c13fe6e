// The simulated broker's state: its accounts, contracts, orders, trades,
// positions, banks and statements, and what the test interface set. One
// lock guards all of it; every member function expects it held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standins/simbroker/records.h"

namespace sim {

class SimClient;

namespace broker {

struct State {
  mutable std::mutex lock;
  std::string tradeDate;
  // What the login answer gives as the trade date when it is not the trade
  // date itself (a broken broker); empty gives the trade date.
  std::string loginDate;
  std::map<std::string, AccountRecord> accounts;
  std::vector<Contract> contracts;
  std::vector<Seat> seats;
  // The day's orders by number; numbered from 1001 again each trading day,
  // as brokers do.
  std::map<int, Order> orders;
  int nextOrder = 1001;
  // The orders of the days the broker closed, oldest first.
  std::vector<Order> endedOrders;
  std::vector<Trade> trades;
  int nextTrade = 1;
  std::vector<Position> positions;
  std::vector<Bank> banks;
  std::vector<Transfer> transfers;
  int nextSerial = 5001;
  std::vector<MoneyMove> moves;
  // Statement files by account and date ("880001 20240115"); once an
  // account has one, its other dates are refused as not yet published.
  std::map<std::string, std::string> statements;
  // The statements of the days the broker closed, by account and date.
  std::map<std::string, std::vector<std::string>> closedDays;
  std::vector<Server> servers;
  std::map<int, unsigned> delays;
  // Exchanges that refuse every order, with their text.
  std::map<std::string, std::string> closedExchanges;
  std::vector<std::pair<int, int>> failures;  // requests to go, code
  // Requests of one function that fail so: its requests to go, the code.
  struct FunctionFailure {
    int function = 0, toGo = 0, code = 0;
  };
  std::vector<FunctionFailure> functionFailures;
  // Requests the broker does whose answer the library then loses.
  std::vector<std::pair<int, int>> lostAnswers;  // requests to go, code
  // Requests the broker takes and does later, the library failing the call.
  struct LateTaking {
    int toGo = 0, code = 0;
    unsigned seconds = 0;
  };
  std::vector<LateTaking> lateTakings;
  struct TakenLate {
    std::string line;
    unsigned long long due = 0;  // the tick count it is done at
    int dueSecond = 0;           // the exchange's second of the day then
    size_t index = 0;            // its place among the recorded lines
  };
  std::vector<TakenLate> takenLate;
  // The second of the day the request being done now was due (-1: none
  // is): its order is stamped with that time, however long after it the
  // request is done. Counted from the taking, once: the clock may move on
  // between two readings while another thread does it.
  int dueSecond = -1;
  // The place among the recorded lines of the request being answered now
  // (-1: none): the orders it puts in keep it.
  int answering = -1;
  std::map<int, std::map<int, std::string>> answerFields;  // code: field, text
  bool autofill = true;
  // Fill pushes (with the order state that follows each) are held back,
  // in order, until released: a push stream that lags behind the answers.
  bool holdFills = false;
  int tradePushesLost = 0;  // the next fills whose trade push is lost
  std::vector<std::pair<std::string, std::string>> heldFills;  // account, record
  // Seconds the broker's clock stands ahead of the machine's (its orders'
  // insert times).
  int clockOffset = 0;
  // Orders the day's order list leaves out (a broker that lost them from
  // its list, their trades still listed).
  std::set<int> unlisted;
  // The period trade query covers only settled days, not the day in progress.
  bool periodSettledOnly = false;
  int transferPolls = 1;
  // When set, transfers settle in this state with this result and move no
  // money (a bank that refuses, a balance it can't tell).
  std::string outcomeStatus, outcomeResult;
  int status = 3;
  std::vector<std::string> recorded;
  // The requests refused in an answer the caller had, by their place among
  // the recorded lines: the text the answer gave.
  std::map<size_t, std::string> refusals;
  std::string requestFile;  // where each recorded line is appended too (none: empty)
  // Records a request line as received.
  void Record(const std::string &line);
  // The most orders of each contract that rested at once after a request.
  std::map<std::string, int> mostResting;
  std::vector<SimClient *> clients;
  std::atomic<int> inProgress{0};
  int sequence = 0;
  std::set<int> holds;
  std::set<int> answerHolds;  // done, but the answer held back
  // The requests held back now (or their answers): each one's function
  // code by its ticket. A release frees those it finds here at once, so
  // that a test reading what is held after it never counts one released
  // whose thread has not woken yet.
  std::map<uint64_t, int> held;
  uint64_t lastTicket = 0;
  std::condition_variable released;
  // Holds the request back (its code held) until a release of its code
  // takes it out of those held; call with the lock held, through guard.
  void HoldBack(std::unique_lock<std::mutex> &guard, int code);

  // Counts what rests now into mostResting.
  void NoteResting();
  // Does the requests taken to be done later whose time has come, whatever
  // became of the connection that sent them (client.cpp).
  void DoTakenLate();

  // ---- the book: orders, fills and positions (book.cpp) ----
  Contract *FindContract(const std::string &code);
  Position &PositionOf(const std::string &account, const Contract &contract, char hedge);
  Bank *FindBank(const std::string &account, const std::string &code);
  // Margin held and floating profit of an account's positions.
  void Exposure(const std::string &account, double &margin, double &profit);
  // Margin frozen by resting opening orders.
  double Frozen(const std::string &account);
  static double OrderPrice(const Order &order, const Contract &contract);
  double Balance(const AccountRecord &account);
  double Available(const AccountRecord &account);
  // The lots a close of that offset takes on the contract's exchange.
  static CloseKind CloseKindOf(const std::string &exchange, char offset);
  // What a close of that offset can still take of one side, less what
  // resting closing orders already ask for of the same lots.
  int Closable(const std::string &account, const Contract &contract, char hedge, char direction, char offset);
  // A new order, stored and stamped; the caller checked it.
  Order &NewOrder(const std::string &account, const Contract &contract, char direction, char offset, char hedge,
                  int volume, double price);
  void Push(const std::string &account, const std::string &record);
  // Holds the fill pushes from now on, or releases those held.
  void HoldFills(bool held);
  std::string OrderStateRecord(const Order &order);
  std::string FillRecord(const Order &order, const Trade &trade);
  void Fill(Order &order, int volume, double price);
  // Fills every resting order of the contract that the price now reaches.
  void Match(const std::string &contract);
  // A transfer reaches its final state.
  void Settle(Transfer &t, AccountRecord &account);

  // ---- the day and its statements (statements.cpp) ----
  // The statement of a day as the system lays it out.
  std::vector<std::string> StatementLines(const AccountRecord &account, const std::string &date);
  // The statement of the last day settled before the first the broker
  // kept: the money and positions carried into the trading day.
  std::vector<std::string> OpeningStatement(const AccountRecord &account);
  // Whether an account traded on a day or holds positions now.
  bool HasDay(const std::string &account, const std::string &date) const;
  // The end of the trading day: its resting orders end with it, and the
  // next day's are numbered from the start.
  void CloseDay();
  // The published statement of a date (empty: the last one published);
  // false when there is none.
  bool PublishedStatement(const AccountRecord &account, const std::string &date, std::vector<std::string> &lines,
                          std::string &file);
};

}  // namespace broker
}  // namespace sim
