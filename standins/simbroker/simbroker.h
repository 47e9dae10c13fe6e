// A simulated broker trading system: accounts with funds and passwords,
// contracts of several exchanges with their seats, orders that live
// (accepted, partly and fully filled, cancelled, refused), trades,
// positions, banks with balances and transfers that take a few polls to
// settle, money movements, daily statements, connection states and pushed
// records. It answers the broker's request lines as the real system does
// and is set up by a script and driven by a small test interface.
//
// Script: one statement per line, '#' starts a comment, values are GBK
// words (key=value pairs may come in any order):
//   tradedate 20240115
//   logindate ../x                    (the login answer's trade date, any word:
//                                      a broken broker; "-" gives the real one)
//   account 880001 password=111111 funds=222222 name=张三 balance=100000 centre=A
//   contract SHFE cu2405 name=沪铜2405 tick=10 multiplier=5 margin=0.1 price=70000 attr=1 delivery=2405
//   seat SHFE seat=0001 code=8800101 hedge=0 default=1
//   position 880001 cu2405 long=2 short=0 price=69800 hedge=0
//   order 880001 cu2405 direction=0 offset=0 hedge=0 volume=2 price=69800 traded=1
//                                     (an order the account placed earlier, e.g. before
//                                      the terminal restarted, or elsewhere; traded units fill
//                                      at its price; a close of more lots than a close can
//                                      take is refused in the exchange's words)
//   bank 880001 code=1 name=工商银行 account=6222000012345678 balance=50000 password=333333
//   money 880001 date=20240110 serial=12 deposit=1000 withdraw=0 summary=入金 bank=工商银行
//   server A 127.0.0.1 17001          (a trading server of a centre, for the portal)
//   statement 880001 20240115 file=/path/s.txt  (the account's statement of the
//                                      day, served line by line; once an account
//                                      has one, its other dates answer "结算单未发布")
//                                      Without such files the broker writes its own
//                                      for each day a reinit settled, as it stood
//                                      then; the day in progress and a day without
//                                      trades or positions answer "结算单未发布".
//                                      Asked without a date (the login's statement)
//                                      it gives the last day it settled, before the
//                                      first the money and positions it started with
//   delay 6018 3000                   (answers of a function wait; 0: continuations)
//   hold 6021 / release 6021          (requests of a function wait unanswered
//                                      until released, as Hold and Release)
//   fail 3 -100                       (the 3rd request from here fails with -100)
//   fail 1 -1 6022                    (the next request of function 6022 fails
//                                      with -1; requests of others do not count)
//   lose 1 -5                         (the next request is done by the broker, its
//                                      answer lost: the call fails with -5)
//   late 1 -5 20                      (the next request is taken by the broker and
//                                      done 20 s later on its clock, an order put in
//                                      then, or at the day's end, a reinit's, when
//                                      that comes first; the call fails with -5
//                                      meanwhile)
//   refuse SHFE 不是交易时间           (orders of that exchange are refused with the text;
//                                      "refuse SHFE" alone lets them in again)
//   autofill on|off                   (marketable orders fill at once)
//   holdfills on|off                  (fill pushes are held back; off pushes
//                                      the held ones, in order; so does the
//                                      day's end, before a reinit's notice)
//   clock SECONDS                     (the broker's clock ahead by SECONDS,
//                                      behind when negative: its order times)
//   fill 1001 1                       (one lot of the resting order 1001 trades,
//                                      at its price)
//   unlist 1001                       (the day's order list leaves order 1001 out;
//                                      its trades are still listed)
//   periodtrades settled|all          (the period trade query covers only the
//                                      settled days, or the day in progress too)
//   transferpolls 1                   (transfer queries until a transfer settles;
//                                      0: it settles when submitted)
//   transferoutcome 转账失败 银行系统忙  (transfers settle so, moving no money;
//                                      "-" settles them normally again)
//   price cu2405 70010                (moves the market; resting orders may fill)
//   limits cu2405 up=72800 down=64400 (the day's price limits: a priced order
//                                      beyond them is refused; 0 lifts one; they
//                                      stay until the next limits statement)
//   status 6                          (the connection state the library reports)
//   push <record>                     (queues a raw pushed record)
//   reinit [20240116]                 (a new trading day: the trade date moves on,
//                                      by default to the next day, and every
//                                      connection is pushed the initialisation notice;
//                                      the day's balance is carried over, positions
//                                      marked to the last price, resting orders end)
//
// The queries of orders and trades answer the trading day's. Closes follow
// the exchange: on SHFE and INE a close (平仓) takes yesterday's lots and a
// close-today (平今) today's, each refused when its lots are too few;
// elsewhere either takes any lots, the oldest first.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standins/simbroker/broker_endpoint.h"

namespace sim {

class SimClient;
namespace broker {
struct State;
}

class SimBroker {
 public:
  SimBroker();
  ~SimBroker();
  SimBroker(const SimBroker &) = delete;
  SimBroker &operator=(const SimBroker &) = delete;

  // Runs a script; false with the line and reason in *error when a line is
  // not understood (the lines before it have taken effect).
  bool LoadScript(const std::string &text, std::string *error = nullptr);
  // The script the simulator program starts with when given none.
  static const char *DefaultScript();

  // A new connection to this broker.
  std::unique_ptr<SimClient> Connect();

  // ---- the test interface ----
  // Queues a raw record for every connection logged in as the account
  // (every connection when the account is empty).
  void QueuePush(const std::string &record, const std::string &account = "");
  void SetConnectionStatus(int status);
  // The k-th request from now (1 = the next) fails in the library with code;
  // with a function, the k-th request of that function from now.
  void FailRequest(int k, int code, int function = 0);
  // The k-th request from now is done by the broker, and its answer lost:
  // the library fails the call with code all the same.
  void LoseAnswer(int k, int code);
  // The k-th request from now is taken by the broker, which does it the
  // seconds later (an order enters its book then, with that time); the
  // library fails the call with code meanwhile.
  void TakeLate(int k, int code, unsigned seconds);
  // How long the answer of a function code waits (0: continuations).
  void SetDelay(int code, unsigned ms);
  // From now on the answers of a function code carry this text in a field
  // (counted from 0), whatever the broker would put there: a broker that
  // answers nonsense.
  void SetAnswerField(int code, int field, const std::string &text);
  void SetPrice(const std::string &contract, double price);
  // Fills part or all of a resting order; false when it can't be filled.
  bool FillOrder(int orderRef, int volume);
  // The orders of the contract that rest unfilled and uncancelled, as the
  // broker has them now (a request taken late whose time came done first).
  int RestingOrders(const std::string &contract) const;
  // The broker's book as a test reads it: every order it took (the days
  // it ended too), oldest first, with the place among the recorded lines
  // of the request that put it in (-1 for an order of the script) and its
  // trading day (its number is that day's).
  struct BookOrder {
    int ref = 0;
    int request = -1;
    std::string contract;
    char direction = '0', offset = '0', status = 'a';
    int volume = 0, traded = 0;
    double price = 0;
    std::string date;
    int cancelledBy = -1;  // the place of the cancel request that ended it; -1 when none did
    bool Resting() const { return status == 'a' || status == 'p'; }
  };
  std::vector<BookOrder> Orders() const;
  // The trading day the broker is in (YYYYMMDD).
  std::string TradeDate() const;
  // The lots of one side of an account's contract a close could still
  // take, less what its resting closes ask for: of the offset's kind, or
  // of every kind when offset is 0.
  int ClosableLots(const std::string &account, const std::string &contract, bool isLong, char offset = 0) const;
  // The lots of one side of an account's contract it holds.
  int HeldLots(const std::string &account, const std::string &contract, bool isLong) const;
  // The most orders of the contract that rested at once, counted after
  // every request the broker took.
  int MostRestingOrders(const std::string &contract) const;
  // Every request line in the order received (login and continuations too).
  std::vector<std::string> RecordedLines() const;
  // The requests the broker refused in an answer the caller had (not one
  // that failed before the broker, or whose answer was lost or is still to
  // come), by their place among the recorded lines, with the text the
  // answer gave.
  std::map<size_t, std::string> Refusals() const;
  void ClearRecordedLines();
  // From now on every request line is appended to the file too, one a line,
  // as it is received and before it is answered (the lines received before
  // first): a caller that has its answer finds its request there.
  void WriteRequestsTo(const std::string &path);
  // How many requests are being answered now.
  int RequestsInProgress() const;
  // Requests of a function code are held back unanswered until released,
  // so a test can act while the broker is busy. WaitHeld waits (real time)
  // until at least count requests are held; false after the time-out.
  void Hold(int code);
  // The requests are done (an order stored, a transfer made) but their
  // answers are held back until released: the caller never learns the
  // outcome if it ends meanwhile.
  void HoldAnswer(int code);
  void Release(int code);
  bool WaitHeld(int count, unsigned timeoutMs = 120000);
  // The fill pushes (each with its order's state) are held back from now
  // on, or the held ones are pushed, in order: a push stream behind the
  // answers.
  void HoldFills(bool held);
  // The next fills' trade pushes are lost (their orders' states still
  // pushed): only the trade list tells those trades.
  void LoseTradePushes(int count);

 private:
  friend class SimClient;
  std::unique_ptr<broker::State> m_state;
};

class SimClient : public BrokerEndpoint {
 public:
  explicit SimClient(SimBroker &broker);
  ~SimClient() override;

  int Open(const char *brokerId, const char *address, int port, const char *line, char *answer,
           int answerSize) override;
  int Send(const char *line, char *answer, int answerSize) override;
  int PushCount() override;
  int ReceivePush(char *buffer, int *length) override;
  int ConnectionStatus() override;
  void Close() override;
  void ErrorMessage(int code, char *text, int size) override;
  int SwitchList(const char *account, char (*addresses)[32], int *ports, int max) override;

  // The account logged in on this connection (empty when none).
  std::string Account() const;

 private:
  friend class SimBroker;
  friend struct broker::State;
  // lost: the code the library fails a request with whose answer it loses
  // (0: none).
  int Answer(const std::string &line, bool login, char *answer, int answerSize, int *lost = nullptr);
  SimBroker &m_broker;
  std::string m_account;
  std::string m_server;  // address:port of the login
  bool m_open = false;
  std::deque<std::string> m_packets;  // continuation packets still to come
  std::deque<std::string> m_pushes;
};

}  // namespace sim
