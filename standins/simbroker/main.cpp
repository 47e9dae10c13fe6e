// The simulated broker as a program, so that a person can trade against it
// by hand: it listens on 127.0.0.1 and the broker library stand-in forwards
// every call to it when the trading server of the settings names its port.
//
//   simbroker_server [--port N] [--script FILE] [--commands FILE] [--requests FILE]
//
// The script (GBK text, see simbroker.h) replaces the built-in one. With
// --commands the program runs every line of FILE, and every line appended
// to it later, as a script statement while it runs (new lines are run every
// 200 ms and before each request it serves), so a person can move prices or
// start a new trading day ("reinit") by hand:
//
//   echo "reinit" >> FILE
//
// With --requests FILE the program appends every request line it receives
// to FILE as it came, one a line (the fourth field is the function code,
// 6021 an order), before it answers it, so that a person or a script can
// follow the terminal's session and count the orders it sent: an order
// the terminal has its answer for is in the file.
//
// The program runs until it is interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "standins/simbroker/server.h"
#include "standins/simbroker/simbroker.h"

int main(int argc, char **argv) {
  int port = 17001;
  const char *scriptFile = nullptr;
  const char *commandFile = nullptr;
  const char *requestFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      scriptFile = argv[++i];
    } else if (strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
      commandFile = argv[++i];
    } else if (strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      requestFile = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--port N] [--script FILE] [--commands FILE] [--requests FILE]\n", argv[0]);
      return 2;
    }
  }
  std::string script = sim::SimBroker::DefaultScript();
  if (scriptFile) {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) {
      fprintf(stderr, "cannot read %s\n", scriptFile);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    script = text.str();
  }
  sim::SimBroker broker;
  std::string error;
  if (!broker.LoadScript(script, &error)) {
    fprintf(stderr, "script: %s\n", error.c_str());
    return 1;
  }
  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  if (requestFile) broker.WriteRequestsTo(requestFile);
  sim::SimServer server(broker);
  if (!server.Listen("127.0.0.1", port)) {
    fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  printf("simulated broker listening on 127.0.0.1:%d\n", server.Port());
  fflush(stdout);
  if (commandFile) server.FollowCommands(commandFile);
  const timespec poll{0, 200 * 1000 * 1000};
  for (;;) {
    server.RunNewCommands();
    if (sigtimedwait(&stop, nullptr, &poll) >= 0) break;
  }
  server.Stop();
  return 0;
}
