// The simulated broker behind a loopback port: every connection of a
// broker library gets its own client of the broker.
#pragma once

#include <atomic>
#include <memory>
#include <ios>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/simbroker/simbroker.h"

namespace sim {

class SimServer {
 public:
  explicit SimServer(SimBroker &broker);
  ~SimServer();
  SimServer(const SimServer &) = delete;
  SimServer &operator=(const SimServer &) = delete;

  // Listens on address:port (port 0 picks a free one); false when the port
  // can't be had.
  bool Listen(const char *address, int port);
  int Port() const { return m_port; }
  // Closes the port and every connection and waits for their threads.
  void Stop();

  // Runs every line of the file, and every line appended to it later, as a
  // script statement, once each and in order: whenever RunNewCommands is
  // called and before each request is served, so that an order sent on a
  // price another program read from the same file meets that price here.
  // Each line is told on the output ("command: ..."), or on the error
  // output with the reason when it is not understood.
  void FollowCommands(const std::string &path);
  void RunNewCommands();

  // The calls received from the libraries connected, all of them.
  int CallsReceived() const { return m_calls.load(); }

 private:
  // How often a connection looks for news of the broker while its library
  // is quiet.
  static constexpr int kQuietCheckMs = 50;
  void AcceptLoop();
  void Serve(int socket);

  SimBroker &m_broker;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_calls{0};
  std::thread m_acceptor;
  std::mutex m_lock;
  std::vector<int> m_sockets;
  std::vector<std::thread> m_connections;
  // The command file followed: the bytes already run and a line still
  // without its end.
  std::mutex m_commandLock;
  std::string m_commands;
  std::streamoff m_commandsDone = 0;
  std::string m_commandPending;
};

}  // namespace sim
