// The simulated broker's test interface: what a test sets and asks of it
// besides its script.
#include <chrono>
#include <fstream>

#include "standins/simbroker/simbroker.h"
#include "standins/simbroker/state.h"

namespace sim {

// The trade date starts as today on the exchange's clock, so there is a valid day even before a
// script is loaded.
SimBroker::SimBroker() : m_state(std::make_unique<broker::State>()) { m_state->tradeDate = broker::NowDate(); }

SimBroker::~SimBroker() = default;

// The client keeps a reference to this broker and locks its state even in its destructor, so the
// broker must outlive the clients it hands out.
std::unique_ptr<SimClient> SimBroker::Connect() { return std::make_unique<SimClient>(*this); }

void SimBroker::QueuePush(const std::string &record, const std::string &account) {
  std::lock_guard guard(m_state->lock);
  m_state->Push(account, record);
}

void SimBroker::SetConnectionStatus(int status) {
  std::lock_guard guard(m_state->lock);
  m_state->status = status;
}

// k counts from 1, the next request being 1: SimClient::Answer lowers the counter on each request
// and returns code when it reaches 0. With a nonzero function only requests of that function
// count. A k below 1 is dropped, since the counter is lowered before it is compared with 0.
void SimBroker::FailRequest(int k, int code, int function) {
  std::lock_guard guard(m_state->lock);
  if (k < 1) return;
  if (function)
    m_state->functionFailures.push_back({function, k, code});
  else
    m_state->failures.emplace_back(k, code);
}

// The k-th request is still carried out, but Send empties its answer and returns code. Requests
// that FailRequest stops are not counted.
void SimBroker::LoseAnswer(int k, int code) {
  std::lock_guard guard(m_state->lock);
  if (k >= 1) m_state->lostAnswers.emplace_back(k, code);
}

void SimBroker::TakeLate(int k, int code, unsigned seconds) {
  std::lock_guard guard(m_state->lock);
  if (k >= 1) m_state->lateTakings.push_back({k, code, seconds});
}

void SimBroker::SetAnswerField(int code, int field, const std::string &text) {
  std::lock_guard guard(m_state->lock);
  // Answer casts the index to size_t and grows the answer to reach it, so a negative one must not
  // get in.
  if (field >= 0) m_state->answerFields[code][field] = text;
}

void SimBroker::SetDelay(int code, unsigned ms) {
  std::lock_guard guard(m_state->lock);
  m_state->delays[code] = ms;
}

void SimBroker::SetPrice(const std::string &code, double price) {
  std::lock_guard guard(m_state->lock);
  if (broker::Contract *contract = m_state->FindContract(code)) {
    contract->price = price;
    // Match is given only the contract code, so the new price has to be stored before it runs.
    if (m_state->autofill) m_state->Match(code);
  }
}

bool SimBroker::FillOrder(int orderRef, int volume) {
  std::lock_guard guard(m_state->lock);
  auto found = m_state->orders.find(orderRef);
  if (found == m_state->orders.end() || !found->second.Resting()) return false;
  const broker::Contract *contract = m_state->FindContract(found->second.contract);
  if (!contract) return false;
  m_state->Fill(found->second, volume, broker::State::OrderPrice(found->second, *contract));
  return true;
}

int SimBroker::RestingOrders(const std::string &contract) const {
  std::lock_guard guard(m_state->lock);
  // Late requests that have come due belong in the book before it is counted, so this query can
  // itself change the state.
  m_state->DoTakenLate();
  int resting = 0;
  for (const auto &[ref, order] : m_state->orders) resting += order.contract == contract && order.Resting();
  return resting;
}

std::vector<SimBroker::BookOrder> SimBroker::Orders() const {
  std::lock_guard guard(m_state->lock);
  std::vector<BookOrder> out;
  // BookOrder is filled by position: the values must stay in the order of its members.
  const auto add = [&out](const broker::Order &order) {
    out.push_back(BookOrder{order.ref, order.request, order.contract, order.direction, order.offset, order.status,
                            order.volume, order.traded, order.price, order.date, order.cancelledBy});
  };
  for (const broker::Order &order : m_state->endedOrders) add(order);
  for (const auto &[ref, order] : m_state->orders) add(order);
  return out;
}

std::string SimBroker::TradeDate() const {
  std::lock_guard guard(m_state->lock);
  return m_state->tradeDate;
}

// A long side is closed with direction '1', a short one with '0'. Offset 0 asks for all that can
// be closed: where a '1' close takes lots of any day its count is the whole, elsewhere the counts
// for '1' and '2' are added, say 3 + 2 = 5.
int SimBroker::ClosableLots(const std::string &account, const std::string &contract, bool isLong, char offset) const {
  std::lock_guard guard(m_state->lock);
  const broker::Contract *c = m_state->FindContract(contract);
  if (!c) return 0;
  const char direction = isLong ? '1' : '0';
  if (offset) return m_state->Closable(account, *c, '0', direction, offset);
  if (broker::State::CloseKindOf(c->exchange, '1') == broker::CloseKind::Any)
    return m_state->Closable(account, *c, '0', direction, '1');
  return m_state->Closable(account, *c, '0', direction, '1') + m_state->Closable(account, *c, '0', direction, '2');
}

int SimBroker::HeldLots(const std::string &account, const std::string &contract, bool isLong) const {
  std::lock_guard guard(m_state->lock);
  int lots = 0;
  for (const auto &position : m_state->positions)
    if (position.account == account && position.contract == contract) lots += position.Of(isLong).Volume();
  return lots;
}

int SimBroker::MostRestingOrders(const std::string &contract) const {
  std::lock_guard guard(m_state->lock);
  const auto found = m_state->mostResting.find(contract);
  return found == m_state->mostResting.end() ? 0 : found->second;
}

std::vector<std::string> SimBroker::RecordedLines() const {
  std::lock_guard guard(m_state->lock);
  return m_state->recorded;
}

std::map<size_t, std::string> SimBroker::Refusals() const {
  std::lock_guard guard(m_state->lock);
  return m_state->refusals;
}

// Both go together, because the keys of the refusals are places among the recorded lines.
void SimBroker::ClearRecordedLines() {
  std::lock_guard guard(m_state->lock);
  m_state->recorded.clear();
  m_state->refusals.clear();
}

// Writes the lines recorded so far, then leaves later ones to State::Record. Holding the lock over
// both steps keeps a request from being missed or written twice in between.
void SimBroker::WriteRequestsTo(const std::string &path) {
  std::lock_guard guard(m_state->lock);
  m_state->requestFile = path;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (const std::string &line : m_state->recorded) out << line << '\n';
}

// Read without the lock; requests that are delayed or held count too.
int SimBroker::RequestsInProgress() const { return m_state->inProgress.load(); }

void SimBroker::HoldFills(bool held) {
  std::lock_guard guard(m_state->lock);
  m_state->HoldFills(held);
}

void SimBroker::LoseTradePushes(int count) {
  std::lock_guard guard(m_state->lock);
  m_state->tradePushesLost = count;
}

void SimBroker::Hold(int code) {
  std::lock_guard guard(m_state->lock);
  m_state->holds.insert(code);
}

void SimBroker::HoldAnswer(int code) {
  std::lock_guard guard(m_state->lock);
  m_state->answerHolds.insert(code);
}

// The holds go first, so that new requests pass; then the tickets of this code go, which is what
// each HoldBack waits for. All waiters are woken because WaitHeld and every held request share one
// condition variable.
void SimBroker::Release(int code) {
  std::lock_guard guard(m_state->lock);
  m_state->holds.erase(code);
  m_state->answerHolds.erase(code);
  std::erase_if(m_state->held, [code](const auto &request) { return request.second == code; });
  m_state->released.notify_all();
}

// Counts requests held at the same moment, whatever their codes, and returns false on timeout. The
// wait gives up the lock, without which no request could arrive to be held.
bool SimBroker::WaitHeld(int count, unsigned timeoutMs) {
  std::unique_lock hold(m_state->lock);
  return m_state->released.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_state->held.size() >= size_t(count); });
}

}  // namespace sim
