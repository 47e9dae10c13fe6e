// One connection to the simulated broker: the login, the library's own
// failures, delays and holds a test set, and the answers of the logged-in
// account by function code.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/clock.h"
#include "standins/simbroker/answers.h"
#include "standins/simbroker/simbroker.h"

namespace sim {

using namespace broker;

// The broker's state keeps a plain pointer to this connection, so the destructor has to take it
// out again.
SimClient::SimClient(SimBroker &broker) : m_broker(broker) {
  std::lock_guard guard(broker.m_state->lock);
  broker.m_state->clients.push_back(this);
}

SimClient::~SimClient() {
  std::lock_guard guard(m_broker.m_state->lock);
  auto &clients = m_broker.m_state->clients;
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
}

std::string SimClient::Account() const {
  std::lock_guard guard(m_broker.m_state->lock);
  return m_account;
}

int SimClient::Open(const char *, const char *address, int port, const char *line, char *answer, int answerSize) {
  {
    // The lock ends with this block because Answer takes the same mutex, which cannot be locked
    // twice by one thread. The "address:port" text is compared with the server list at login.
    std::lock_guard guard(m_broker.m_state->lock);
    m_server = std::string(address ? address : "") + ":" + std::to_string(port);
  }
  return Answer(line ? line : "", true, answer, answerSize);
}

// A lost answer differs from a failure: Answer has already done the work when the text is wiped
// and the planned code returned.
int SimClient::Send(const char *line, char *answer, int answerSize) {
  int lost = 0;
  const int result = Answer(line ? line : "", false, answer, answerSize, &lost);
  if (lost == 0) return result;
  if (answer && answerSize > 0) answer[0] = '\0';
  return lost;
}

int SimClient::PushCount() {
  std::lock_guard guard(m_broker.m_state->lock);
  // The library polls for pushes all the time: a request taken late is
  // done when its time comes, its pushes with it.
  m_broker.m_state->DoTakenLate();
  return m_open ? int(m_pushes.size()) : 0;
}

// The record leaves the queue before it is copied, so one longer than the room in *length is cut
// and its rest is not delivered later.
int SimClient::ReceivePush(char *buffer, int *length) {
  std::lock_guard guard(m_broker.m_state->lock);
  if (!buffer || !length || *length <= 0) return kErrBadRequest;
  if (!m_open) return kErrNotConnected;
  if (m_pushes.empty()) return kErrNoMorePackets;
  const std::string record = std::move(m_pushes.front());
  m_pushes.pop_front();
  return CopyPushRecord(record, buffer, length);
}

int SimClient::ConnectionStatus() {
  std::lock_guard guard(m_broker.m_state->lock);
  return m_open ? m_broker.m_state->status : 0;
}

// Dropping the queues keeps packets and pushes of this session from showing up in the next one.
void SimClient::Close() {
  std::lock_guard guard(m_broker.m_state->lock);
  m_open = false;
  m_account.clear();
  m_packets.clear();
  m_pushes.clear();
}

void SimClient::ErrorMessage(int code, char *text, int size) {
  if (!text || size <= 0) return;
  const char *message;
  switch (code) {
    case kErrNotConnected: message = "未连接到交易服务器"; break;
    case kErrNoMorePackets: message = "没有后续数据包"; break;
    case kErrBadRequest: message = "请求格式错误"; break;
    case kErrLinkFailed: message = "与交易服务器的连接中断"; break;
    case kErrRetryOnce: message = "连接交易服务器超时，请重试"; break;
    default: message = "网络通讯失败"; break;
  }
  snprintf(text, size_t(size), "%s", message);
}

// Works without a login. An account with a centre gets only that centre's servers; an unknown
// account, or one without a centre, gets them all, up to max. Each address is cut to 31 bytes and
// a NUL.
int SimClient::SwitchList(const char *account, char (*addresses)[32], int *ports, int max) {
  std::lock_guard guard(m_broker.m_state->lock);
  broker::State &st = *m_broker.m_state;
  std::string centre;
  if (auto found = st.accounts.find(account ? account : ""); found != st.accounts.end())
    centre = found->second.centre;
  int count = 0;
  for (const auto &server : st.servers) {
    if (count >= max) break;
    if (!centre.empty() && server.centre != centre) continue;
    snprintf(addresses[count], 32, "%s", server.address.c_str());
    ports[count] = server.port;
    ++count;
  }
  return count;
}

// ---- answers ----------------------------------------------------------------------

namespace broker {

Fields Head(int sequence, int code) {
  Fields f;
  f.Set(0, "A").Set(1, Int(sequence)).Set(2, Int(code));
  return f;
}

// Builds "A|7|6021|N|30001|text|" for sequence 7, say. Answer later looks for the "N" in field 3
// and takes the text from field 5.
Reply Refuse(int sequence, int code, int error, const std::string &text) {
  Reply reply;
  reply.first = Head(sequence, code).Set(3, "N").Set(4, Int(error)).Set(5, text).Join();
  return reply;
}

// A list: the first answer names the packet count, each packet one record.
Reply List(int sequence, int code, std::vector<Fields> records) {
  Reply reply;
  reply.first = Head(sequence, code).Set(3, "Y").Set(4, Int(long(records.size()))).Join();
  for (auto &record : records) {
    // Fields 0 to 2 are overwritten, so a record's own data must start at field 3. The client
    // fetches the packets one at a time with function code 0.
    record.Set(0, "A").Set(1, Int(sequence)).Set(2, "0");
    reply.packets.push_back(record.Join());
  }
  return reply;
}

// Both bounds are inclusive and an empty one is open. Comparing as text gives date order only
// because the dates are YYYYMMDD.
bool Between(const std::string &date, const std::string &from, const std::string &to) {
  return (from.empty() || date >= from) && (to.empty() || date <= to);
}

}  // namespace broker

namespace broker {

// Called with the lock held. The file is opened and closed for each line, so the line is written
// out before the request is answered.
void State::Record(const std::string &line) {
  recorded.push_back(line);
  if (requestFile.empty()) return;
  std::ofstream out(requestFile, std::ios::binary | std::ios::app);
  out << line << '\n';
}

// Called with the lock held. There is no timer: a due request is done at the next Answer,
// PushCount or RestingOrders call. After an erase the index stays, as the next entry has moved
// into its place.
void State::DoTakenLate() {
  const unsigned long long now = GetTickCount64();
  for (size_t i = 0; i < takenLate.size();) {
    if (takenLate[i].due > now) {
      ++i;
      continue;
    }
    // Copied out first, since the erase below destroys the entry.
    const std::string line = takenLate[i].line;
    const size_t index = takenLate[i].index;
    const std::vector<std::string> f = SplitLine(line);
    const int dueAt = takenLate[i].dueSecond;
    takenLate.erase(takenLate.begin() + ptrdiff_t(i));
    // Done as the request asked, for its account, at the time it was due;
    // its answer goes nowhere, its pushes to the account's connections.
    const int code = atoi(Field(f, 3).c_str());
    const std::string accountId = Field(f, 6);
    auto found = accounts.find(accountId);
    // Nobody waits for an answer, so a request that would be refused here is just dropped.
    if (Field(f, 0) != "R" || f.size() < 8 || code == 0 || found == accounts.end()) continue;
    const bool ownPassword = code == 6023 || code == 6024 || code == 6041;
    if (!ownPassword && Field(f, 7) != found->second.password) continue;
    const Request request{*this, f, ++sequence, code, accountId, found->second};
    Reply reply;
    // Both values apply to this one request and go back to -1 before the next is looked at.
    dueSecond = dueAt;
    answering = int(index);
    if (!AnswerAccount(request, reply) && !AnswerOrders(request, reply)) AnswerBank(request, reply);
    answering = -1;
    dueSecond = -1;
    NoteResting();
  }
}

// Waits until Release removes this request's ticket. Tickets are unique, so several requests of
// one code can be held side by side. The first notify wakes WaitHeld. The wait gives up the lock,
// so after the return callers must not rely on state they read before.
void State::HoldBack(std::unique_lock<std::mutex> &guard, int code) {
  const uint64_t ticket = ++lastTicket;
  held[ticket] = code;
  released.notify_all();
  released.wait(guard, [&] { return !held.count(ticket); });
}

}  // namespace broker

// Runs in two locked stages. The first records the line, applies the planned failures, losses and
// late takings, and may hold the request; the second checks it and carries it out. Between them
// the lock is free for the delay. The return value is 0 or a library error; the broker's own
// refusals are written into answer and return 0.
int SimClient::Answer(const std::string &line, bool login, char *answer, int answerSize, int *lost) {
  broker::State &st = *m_broker.m_state;
  st.inProgress.fetch_add(1);
  // Lowers the count on every way out, early returns included.
  struct Done {
    broker::State &st;
    ~Done() { st.inProgress.fetch_sub(1); }
  } done{st};
  if (answer && answerSize > 0) answer[0] = '\0';
  const std::vector<std::string> f = SplitLine(line);
  const int code = atoi(Field(f, 3).c_str());
  unsigned delay = 0;
  {
    std::unique_lock hold(st.lock);
    // Late requests already due come first, so this one meets their effects.
    st.DoTakenLate();
    // Recorded before any planned failure, so failed requests appear among the recorded lines too.
    st.Record(line);
    int failure = 0;
    // Every entry counts down on each request. With k = 2 the next request takes it to 1 and the
    // one after to 0, which fails that request and removes the entry.
    for (auto it = st.failures.begin(); it != st.failures.end();) {
      if (--it->first == 0) {
        failure = it->second;
        it = st.failures.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = st.functionFailures.begin(); it != st.functionFailures.end();) {
      // The function is compared first, so other requests leave the counter alone. A failure from
      // the general list takes precedence.
      if (it->function == code && --it->toGo == 0) {
        if (!failure) failure = it->code;
        it = st.functionFailures.erase(it);
      } else {
        ++it;
      }
    }
    // Leaving here means a failed request does not count towards lost answers or late takings.
    if (failure) return failure;
    for (auto it = st.lostAnswers.begin(); it != st.lostAnswers.end();) {
      if (--it->first == 0) {
        if (lost) *lost = it->second;
        it = st.lostAnswers.erase(it);
      } else {
        ++it;
      }
    }
    // A request is taken late once, by the first of the takings that fall
    // on it: the others end with it.
    bool takenLate = false;
    for (auto it = st.lateTakings.begin(); it != st.lateTakings.end();) {
      if (--it->toGo == 0) {
        if (!takenLate) {
          failure = it->code;
          // The due second may run past midnight: 86390 + 20 gives 86410, which TimeOfDay shows as
          // 00:00:10.
          st.takenLate.push_back({line, GetTickCount64() + it->seconds * 1000ull, NowSecondOfDay() + int(it->seconds),
                                  st.recorded.size() - 1});
        }
        takenLate = true;
        it = st.lateTakings.erase(it);
      } else {
        ++it;
      }
    }
    if (failure) return failure;
    // The delay is read before the hold and slept after it, so changing it while the request is
    // held has no effect on this request.
    if (auto found = st.delays.find(code); found != st.delays.end()) delay = found->second;
    if (st.holds.count(code)) st.HoldBack(hold, code);
  }
  // The broker takes its time outside the lock: pushes and other
  // connections go on meanwhile.
  if (delay) Sleep(delay);

  std::unique_lock guard(st.lock);
  if (!answer || answerSize <= 0) return kErrBadRequest;
  // Checked after the delay, so a connection closed meanwhile is noticed.
  if (!login && !m_open) return kErrNotConnected;
  if (Field(f, 0) != "R" || f.size() < 8) return kErrBadRequest;
  auto write = [&](const std::string &text) {
    const size_t size = std::min(text.size(), size_t(answerSize - 1));
    memcpy(answer, text.data(), size);
    answer[size] = '\0';
    return 0;
  };
  // Hands out the next packet of the last list, one per call, until none is left.
  if (code == 0) {
    if (m_packets.empty()) return kErrNoMorePackets;
    const std::string packet = std::move(m_packets.front());
    m_packets.pop_front();
    return write(packet);
  }
  const int seq = ++st.sequence;
  const std::string accountId = Field(f, 6);
  auto found = st.accounts.find(accountId);
  if (login) {
    if (code != 6011) return kErrBadRequest;
    if (found == st.accounts.end()) return write(Refuse(seq, code, kErrAccount, "客户号不存在").first);
    AccountRecord &account = found->second;
    if (Field(f, 7) != account.password) return write(Refuse(seq, code, kErrPassword, "密码不正确").first);
    if (!account.centre.empty()) {
      // Refuses only a listed server that belongs to another centre; an address not in the list is
      // let through.
      for (const auto &server : st.servers)
        if (server.address + ":" + std::to_string(server.port) == m_server && server.centre != account.centre)
          return write(Refuse(seq, code, kErrOtherCentre, "客户不属于该交易中心").first);
    }
    // Reached only when all checks have passed: a refused login leaves an earlier session as it
    // was.
    m_open = true;
    m_account = accountId;
    m_packets.clear();
    double margin, profit;
    st.Exposure(accountId, margin, profit);
    const double balance = st.Balance(account);
    char risk[32];
    // Margin as a share of the balance: 20000 of 80000 gives "25.00%". A balance of zero or less
    // shows 0.00% instead of dividing by it.
    snprintf(risk, sizeof risk, "%.2f%%", balance > 0 ? margin * 100 / balance : 0.0);
    Fields a = Head(seq, code);
    a.Set(3, "Y").Set(4, account.name).Set(5, risk).Set(6, "0.00").Set(7, "0").Set(8, st.loginDate.empty() ? st.tradeDate : st.loginDate);
    a.Set(9, "127.0.0.1").Set(10, st.tradeDate).Set(11, "08:30:00").Set(12, "3").Set(13, "1").Set(14, "0");
    a.Set(18, "3.2").Set(24, "1/5").Set(29, "0");
    return write(a.Join());
  }
  if (accountId != m_account || found == st.accounts.end())
    return write(Refuse(seq, code, kErrAccount, "客户号与登录客户不符").first);
  AccountRecord &account = found->second;
  // For these three codes the password in field 7 is not compared here. DoTakenLate has the same
  // list; keep the two in step.
  const bool ownPassword = code == 6023 || code == 6024 || code == 6041;
  if (!ownPassword && Field(f, 7) != account.password)
    return write(Refuse(seq, code, kErrPassword, "密码不正确").first);
  const Request request{st, f, seq, code, accountId, account};
  Reply reply;
  const size_t index = st.recorded.size() - 1;
  st.answering = int(index);
  // The groups are tried in turn until one returns true; a code that none of them takes is
  // refused.
  if (!AnswerAccount(request, reply) && !AnswerOrders(request, reply) && !AnswerBank(request, reply))
    reply = Refuse(seq, code, kErrFunction, "不支持的功能号");
  st.answering = -1;
  st.NoteResting();
  // Replaces what is left of an earlier list, so its unfetched packets are gone after any other
  // request.
  m_packets.assign(reply.packets.begin(), reply.packets.end());
  if (auto set = st.answerFields.find(code); set != st.answerFields.end()) {
    std::vector<std::string> fields = SplitLine(reply.first);
    // An answer ends in '|', which SplitLine turns into one more empty field. Kept, it would gain
    // a second '|' when the fields are joined again.
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    for (const auto &[field, text] : set->second) {
      if (size_t(field) >= fields.size()) fields.resize(size_t(field) + 1);
      fields[size_t(field)] = text;
    }
    reply.first.clear();
    for (const std::string &field : fields) reply.first += field + '|';
  }
  // The broker has done the request; its answer waits while held.
  if (st.answerHolds.count(code)) st.HoldBack(guard, code);
  // Reads the answer after the test's field changes, so an "N" set by SetAnswerField counts as a
  // refusal. A lost answer is not entered.
  if (const std::vector<std::string> answered = SplitLine(reply.first);
      Field(answered, 3) == "N" && (!lost || *lost == 0))
    st.refusals[index] = Field(answered, 5);
  return write(reply.first);
}

}  // namespace sim
