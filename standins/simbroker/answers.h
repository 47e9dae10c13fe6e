// The simulated broker's answers to the requests of a logged-in account,
// by concern. The connection (client.cpp) checks the request, then hands
// it to the answers of its function code.
#pragma once

#include <string>
#include <vector>

#include "standins/simbroker/state.h"

namespace sim::broker {

struct Reply {
  std::string first;
  std::vector<std::string> packets;
};

// An answer's first three fields.
Fields Head(int sequence, int code);
Reply Refuse(int sequence, int code, int error, const std::string &text);
// A list: the first answer names the packet count, each packet one record.
Reply List(int sequence, int code, std::vector<Fields> records);
// A date within from..to; an empty bound does not bound.
bool Between(const std::string &date, const std::string &from, const std::string &to);

// One request of the logged-in account, with the broker's lock held.
struct Request {
  State &st;
  const std::vector<std::string> &fields;
  int seq, code;
  const std::string &accountId;
  AccountRecord &account;
  // The function's own fields, counted from 0 (after the password).
  std::string Own(size_t i) const { return Field(fields, 8 + i); }
};

// Each answers the codes of its concern and returns false for others.
// Funds, statements, money history, contracts and seats:
bool AnswerAccount(const Request &r, Reply &reply);
// Orders, cancels, today's orders, trades and positions, closable volumes:
bool AnswerOrders(const Request &r, Reply &reply);
// Passwords and bank transfers:
bool AnswerBank(const Request &r, Reply &reply);

}  // namespace sim::broker
