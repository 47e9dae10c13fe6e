/*
 * Carries a broker library's calls over TCP to the simulated broker. Listen opens the port and
 * starts AcceptLoop on a thread of its own; that loop gives each connection a thread running
 * Serve, which makes a SimClient, reads one call at a time and writes its answer, with notices of
 * waiting pushes and the status in between. Open and send calls first run the new lines of the
 * command file. m_lock guards the sockets and their threads, m_commandLock the progress in that
 * file.
 */
#include "standins/simbroker/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "standins/simbroker/wire.h"

namespace sim {

SimServer::SimServer(SimBroker &broker) : m_broker(broker) {}

SimServer::~SimServer() { Stop(); }

bool SimServer::Listen(const char *address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(uint16_t(port));
  // inet_pton takes numeric IPv4 addresses only, so a host name makes Listen return false.
  if (inet_pton(AF_INET, address, &where.sin_addr) != 1) return false;
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return false;
  const int on = 1;
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof where;
  if (bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || listen(m_listener, 8) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr *>(&where), &length) != 0) {
    close(m_listener);
    m_listener = -1;
    return false;
  }
  // getsockname has filled in the real port, which matters when port 0 was asked for.
  m_port = ntohs(where.sin_port);
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void SimServer::Stop() {
  if (m_stopping.exchange(true)) return;
  // The shutdown wakes the acceptor out of accept4. The descriptor is closed after the join, since
  // its number could otherwise be given out again while that thread still uses it.
  if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
  if (m_acceptor.joinable()) m_acceptor.join();
  if (m_listener >= 0) close(m_listener);
  m_listener = -1;
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(m_lock);
    for (int s : m_sockets) shutdown(s, SHUT_RDWR);
    // The threads are taken out under the lock but joined without it: Serve takes m_lock as its
    // last step, so joining while holding it would hang.
    connections.swap(m_connections);
  }
  for (auto &connection : connections) connection.join();
}

void SimServer::FollowCommands(const std::string &path) {
  {
    std::lock_guard guard(m_commandLock);
    m_commands = path;
    m_commandsDone = 0;
    m_commandPending.clear();
  }
  RunNewCommands();
}

void SimServer::RunNewCommands() {
  std::lock_guard guard(m_commandLock);
  if (m_commands.empty()) return;
  std::ifstream in(m_commands, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < m_commandsDone) {  // emptied by hand: start again
    m_commandsDone = 0;
    m_commandPending.clear();
  }
  if (size == m_commandsDone) return;
  // Only the bytes added since the last call are read. A size below m_commandsDone means the file
  // was cut, for example from 30 bytes to 10, and reading restarts at byte 0.
  in.seekg(m_commandsDone);
  std::string text(size_t(size - m_commandsDone), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  m_commandsDone += std::streamoff(text.size());
  // A last line without its newline waits here until a later call brings the rest, so that half a
  // statement isn't run.
  m_commandPending += text;
  size_t end;
  while ((end = m_commandPending.find('\n')) != std::string::npos) {
    const std::string line = m_commandPending.substr(0, end);
    m_commandPending.erase(0, end + 1);
    std::string error;
    if (m_broker.LoadScript(line, &error))
      printf("command: %s\n", line.c_str());
    else
      fprintf(stderr, "command %s: %s\n", line.c_str(), error.c_str());
    fflush(stdout);
  }
}

void SimServer::AcceptLoop() {
  while (!m_stopping.load()) {
    const int s = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      if (m_stopping.load()) return;
      continue;
    }
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard guard(m_lock);
    if (m_stopping.load()) {
      close(s);
      return;
    }
    m_sockets.push_back(s);
    m_connections.emplace_back([this, s] { Serve(s); });
  }
}

void SimServer::Serve(int s) {
  std::unique_ptr<SimClient> client = m_broker.Connect();
  // What the library was last told of the records waiting and the state.
  int toldPushes = -1, toldStatus = -1;
  // Sends a notice when the push count or the status differs from the last one told. The starting
  // -1 can't equal a count, so the first call always sends. False means the write failed and ends
  // the connection.
  const auto tell = [&] {
    const int pushes = client->PushCount(), status = client->ConnectionStatus();
    if (pushes == toldPushes && status == toldStatus) return true;
    toldPushes = pushes;
    toldStatus = status;
    return wire::WriteAnswer(s, wire::Frame{wire::kNotice, pushes, {std::to_string(status)}});
  };
  wire::Frame call;
  for (;;) {
    // While the library is quiet the broker's own news goes to it as it
    // comes (a record pushed, a request taken late done, the state).
    if (!wire::Readable(s, kQuietCheckMs)) {
      if (!tell()) break;
      continue;
    }
    if (!wire::ReadCall(s, call)) break;
    m_calls.fetch_add(1);
    wire::Frame reply;
    reply.op = call.op;
    auto text = [&](size_t i) { return i < call.strings.size() ? call.strings[i].c_str() : ""; };
    switch (call.op) {
      case wire::kOpen:
      case wire::kSend: {
        // Commands run before the request, so that a price written to the file ahead of an order
        // is in force when the order is checked.
        RunNewCommands();
        std::string answer(kAnswerSize, '\0');
        reply.value = call.op == wire::kOpen
                          ? client->Open(text(0), text(1), call.value, text(2), answer.data(), kAnswerSize)
                          : client->Send(text(0), answer.data(), kAnswerSize);
        answer.resize(strnlen(answer.data(), answer.size()));
        reply.strings.push_back(answer);
        break;
      }
      case wire::kPushCount:
        reply.value = client->PushCount();
        reply.strings.push_back(std::to_string(client->ConnectionStatus()));
        break;
      case wire::kReceivePush: {
        // The library's buffer size is brought into 1 to kPushSize before it sets the size of an
        // allocation.
        int length = std::clamp(call.value, 1, kPushSize);
        std::string record(size_t(length), '\0');
        reply.value = client->ReceivePush(record.data(), &length);
        record.resize(reply.value == 0 ? size_t(length) : 0);
        reply.strings.push_back(record);
        break;
      }
      case wire::kStatus:
        reply.value = client->ConnectionStatus();
        break;
      case wire::kClose:
        client->Close();
        break;
      case wire::kErrorMessage: {
        char message[256] = {};
        client->ErrorMessage(call.value, message, sizeof message);
        reply.strings.push_back(message);
        break;
      }
      case wire::kSwitchList: {
        char addresses[16][32];
        int ports[16];
        reply.value = client->SwitchList(text(0), addresses, ports, std::clamp(call.value, 0, 16));
        for (int i = 0; i < reply.value; ++i) {
          reply.strings.push_back(addresses[i]);
          reply.strings.push_back(std::to_string(ports[i]));
        }
        break;
      }
      default:
        reply.value = kErrBadRequest;
        break;
    }
    // A notice goes out ahead of the answer, so pushes caused by this very call are already
    // announced when its answer arrives.
    if (!tell() || !wire::WriteAnswer(s, reply)) break;
  }
  client->Close();
  std::lock_guard guard(m_lock);
  // The socket leaves the list before it is closed; Stop could otherwise shut down a descriptor
  // number that has since been reused.
  m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), s), m_sockets.end());
  close(s);
}

}  // namespace sim
