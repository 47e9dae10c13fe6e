// The simulated broker's own records and the text helpers its answers are
// written with. Internal to the broker: tests and programs see simbroker.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim::broker {

// ---- texts of answers and records ----

// Splits a '|'-separated GBK text; a trail byte 0x7C inside a character does
// not separate.
std::vector<std::string> SplitLine(const std::string &line);
std::string Field(const std::vector<std::string> &fields, size_t index);
std::string Money(double value);  // "%.2f"
std::string Price(double value);  // "%.3f"
std::string Int(long long value);
// The broker's own reference of an order ("L12") or a trade ("T7").
std::string Ref(char kind, long long number);

// An answer or record: fields by index, joined with a '|' after each.
class Fields {
 public:
  Fields &Set(size_t index, const std::string &value);
  std::string Join() const;

 private:
  std::vector<std::string> m_fields;
};

// The exchange's clock (China Standard Time, whatever zone the machine
// keeps): "HH:MM:SS" and "YYYYMMDD".
// The time of day on the broker's clock, ahead of the machine's by
// offset seconds.
std::string NowTime(int offset = 0);
// The exchange's second of the day now, and the "HH:MM:SS" of a second of
// the day (taken round the clock face).
int NowSecondOfDay();
std::string TimeOfDay(int second);
std::string NowDate();
// The calendar day after or before a YYYYMMDD date; empty when it is no date.
std::string NextDay(const std::string &date);
std::string PreviousDay(const std::string &date);

// Broker error codes inside answers.
enum : int {
  kErrAccount = 10001,
  kErrPassword = 10002,
  kErrFunction = 10003,
  kErrFunds = 30001,
  kErrClosable = 30002,
  kErrContract = 30003,
  kErrVolume = 30004,
  kErrPriceTick = 30005,
  kErrClosed = 30006,
  kErrPriceLimit = 30007,
  kErrOrderUnknown = 30010,
  kErrOrderDone = 30011,
  kErrBank = 30020,
  kErrBankPassword = 30021,
  kErrFundsPassword = 30022,
  kErrAmount = 30023,
  kErrPasswordLength = 30030,
  kErrNoStatement = 30040,
  kErrOtherCentre = 50001,
};

// The broker's offsets: '0' open, '1' close, '2' close today, other forced.
const char *OffsetText(char offset);

// ---- the records ----

struct AccountRecord {
  std::string id, password, fundsPassword, name, centre;
  double preBalance = 0, deposit = 0, withdraw = 0, closeProfit = 0, fee = 0;
  bool confirmed = false;
};

struct Contract {
  std::string exchange, code, name, delivery;
  int attribute = 1;
  double tick = 1, multiplier = 10, marginRate = 0.1, feePerLot = 5, price = 0;
  // The day's price limits the exchange set; 0: none.
  double limitUp = 0, limitDown = 0;
};

struct Seat {
  std::string exchange, seat, tradingCode;
  char hedge = '0';
  bool isDefault = false;
};

struct Order {
  int ref = 0;
  std::string account, exchange, contract, message, insertTime, date;
  int request = -1;  // the place of the request that put it in among the recorded lines
  char direction = '0', offset = '0', hedge = '0', status = 'a';
  int volume = 0, traded = 0, cancelled = 0;
  double price = 0;
  int cancelledBy = -1;  // the place of the cancel request that ended it; -1 when none did
  bool Resting() const { return status == 'a' || status == 'p'; }
};

struct Trade {
  int number = 0, orderRef = 0;
  std::string account, exchange, contract, date, time;
  char direction = '0', offset = '0', hedge = '0';
  int volume = 0;
  double price = 0, fee = 0, closeProfit = 0;
};

// Which lots of a side a close takes.
enum class CloseKind { Yesterday, Today, Any };

// Lots opened at one price on one day.
struct Lot {
  int volume = 0;
  double open = 0;     // the price it was opened at
  double holding = 0;  // its open price on its day, the last settlement price after
  bool today = true;
};

// One side of a position: its lots, oldest first. Closes take the oldest
// lots of their kind first, as the exchanges do.
struct Side {
  std::vector<Lot> lots;
  int Volume() const;
  int Volume(CloseKind kind) const;
  double OpenAverage() const;
  double HoldingAverage() const;
  void Open(int volume, double price);
  // Takes up to volume of the lots of that kind; the profit against their
  // holding prices (per point and lot) goes to *profit. Returns the volume
  // taken.
  int Close(CloseKind kind, int volume, double price, bool isLong, double *profit);
  // The day ends: every lot is held at the settlement price from now on.
  void Settle(double settlement);
};

struct Position {
  std::string account, contract, exchange;
  char hedge = '0';
  Side longs, shorts;
  Side &Of(bool isLong) { return isLong ? longs : shorts; }
  const Side &Of(bool isLong) const { return isLong ? longs : shorts; }
  bool Empty() const { return longs.Volume() + shorts.Volume() <= 0; }
};

struct Bank {
  std::string account, code, name, bankAccount, password;
  double balance = 0;
};

struct Transfer {
  std::string serial, account, bankCode, bankName, bankAccount, date, time, operation, status, result;
  double amount = 0;
  int pollsLeft = 0;
};

struct MoneyMove {
  std::string account, date, serial, summary, currency = "人民币", bank;
  double deposit = 0, withdraw = 0;
};

struct Server {
  std::string centre, address;
  int port = 0;
};

}  // namespace sim::broker
