// The broker library stand-ins: names, version, and the simulated broker
// behind them, in process and as the program on loopback.
#include "plugin/brokerlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/module.h"
#include "plugin/brokerstr.h"
#include "standins/simbroker/server.h"
#include "testing/pump.h"
#include "testing/sim_broker_link.h"
#include "testing/temp_folder.h"

namespace {

using namespace tb;

std::string ProgramFolder() {
  char path[4096];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

TEST(BrokerLibrary, OnlyTheExpectedVersionPasses) {
  EXPECT_TRUE(CheckBrokerLibraryVersion());
  EXPECT_TRUE(CheckBrokerLibraryVersion(kBrokerLibraryFallbackName));
  EXPECT_FALSE(CheckBrokerLibraryVersion((ProgramFolder() + "wrongver\\KSInterB2C.dll").c_str()));
  EXPECT_FALSE(CheckBrokerLibraryVersion("NoSuchLibrary.dll"));
  // The portal library carries no file version at all.
  EXPECT_FALSE(CheckBrokerLibraryVersion(kPortalLibraryName));
}

TEST(BrokerLibrary, AllElevenEntryPointsBind) {
  BrokerApi api;
  ASSERT_TRUE(BindBrokerLibrary(api));
  EXPECT_NE(api.CleanUp, nullptr);
  PortalApi portal;
  ASSERT_TRUE(BindPortalLibrary(portal));
}

// Over the wire the broker's news comes by itself: true once the library
// tells it (at once in process).
bool Told(const std::function<bool()> &told) {
  for (int waited = 0; waited < testing_support::kEventWaitMs; waited += 2) {
    if (told()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return told();
}

// A login line, then a list with its packets, a pushed record and the
// connection state, through whatever endpoint the library has.
void TalkToTheBroker(sim::SimBroker &broker, int port) {
  BrokerApi api;
  ASSERT_TRUE(BindBrokerLibrary(api));
  ASSERT_EQ(api.InitSystem(1), 0);
  ASSERT_EQ(api.Start(), 0);
  const RequestHead head{testing_support::kSimAdapter, "other#C#", "880001", "111111"};
  RequestLine login(6011, head);
  login.Add("127.0.0.1").Add("1").Add("1");
  char answer[kAnswerSize];
  ASSERT_EQ(api.Open("0001", "127.0.0.1", port, 0, "", 0, "", "", login.Line(), answer), 0);
  AnswerReader reader(answer);
  char field[64];
  reader.At(3, field);
  EXPECT_STREQ(field, "Y");
  reader.At(4, field);
  EXPECT_STREQ(field, "张三");
  EXPECT_EQ(api.GetConnectionStatus(), 3);

  RequestLine seats(6040, head);
  seats.Add("SHFE").Add("");
  ASSERT_EQ(api.SendToServer(seats.Line(), answer), 0);
  EXPECT_EQ(AnswerReader(answer).AtInt(4), 2);
  char next[kRequestLineSize];
  ASSERT_TRUE(FormatContinuation(head, next, sizeof next));
  ASSERT_EQ(api.SendToServer(next, answer), 0);
  AnswerReader seat(answer);
  seat.At(5, field);
  EXPECT_STREQ(field, "0001");
  ASSERT_EQ(api.SendToServer(next, answer), 0);
  // Nothing more to come: the library says so.
  const int none = api.SendToServer(next, answer);
  EXPECT_NE(none, 0);
  char text[kErrorTextSize];
  api.GetErrorMessage(none, text, sizeof text);
  EXPECT_STREQ(text, "没有后续数据包");

  broker.QueuePush("P|1|push|16006|||||0|", "880001");
  ASSERT_TRUE(Told([&] { return api.CheckPushDataArrival() == 1; }));
  char record[16384];
  int length = sizeof record;
  ASSERT_EQ(api.ReceivePushData(record, &length), 0);
  EXPECT_EQ(std::string(record, size_t(length)), "P|1|push|16006|||||0|");
  EXPECT_EQ(api.CheckPushDataArrival(), 0);

  api.Close();
  EXPECT_NE(api.SendToServer(seats.Line(), answer), 0);
  api.Stop();
  api.CleanUp();
}

TEST(BrokerLibrary, TalksToTheSimulatorInProcess) {
  testing_support::SimBrokerLink link;
  TalkToTheBroker(link.Broker(), 17001);
}

TEST(BrokerLibrary, TalksToTheSimulatorProgramOnLoopback) {
  sim::SimBroker broker;
  ASSERT_TRUE(broker.LoadScript(sim::SimBroker::DefaultScript()));
  sim::SimServer server(broker);
  ASSERT_TRUE(server.Listen("127.0.0.1", 0));
  TalkToTheBroker(broker, server.Port());
  // A refused login comes back as the broker's answer.
  BrokerApi api;
  ASSERT_TRUE(BindBrokerLibrary(api));
  api.Start();
  RequestLine login(6011, RequestHead{testing_support::kSimAdapter, "other#C#", "880001", "bad"});
  login.Add("127.0.0.1").Add("1").Add("1");
  char answer[kAnswerSize];
  ASSERT_EQ(api.Open("0001", "127.0.0.1", server.Port(), 0, "", 0, "", "", login.Line(), answer), 0);
  int code = 0;
  char text[kErrorTextSize];
  EXPECT_FALSE(AnswerSucceeded(answer, &code, text, sizeof text));
  EXPECT_STREQ(text, "密码不正确");
  api.Close();
  server.Stop();
  // Nobody listens any more.
  EXPECT_EQ(api.Open("0001", "127.0.0.1", server.Port(), 0, "", 0, "", "", login.Line(), answer), sim::kErrLinkFailed);
  api.Stop();
}

// The library bound, started and logged in to the broker at the port as
// account 880001.
const RequestHead kSimHead{testing_support::kSimAdapter, "other#C#", "880001", "111111"};

void LogIn(BrokerApi &api, int port) {
  ASSERT_TRUE(BindBrokerLibrary(api));
  ASSERT_EQ(api.InitSystem(1), 0);
  ASSERT_EQ(api.Start(), 0);
  RequestLine login(6011, kSimHead);
  login.Add("127.0.0.1").Add("1").Add("1");
  char answer[kAnswerSize];
  ASSERT_EQ(api.Open("0001", "127.0.0.1", port, 0, "", 0, "", "", login.Line(), answer), 0);
}

// The default script's broker on a port of loopback, and the library
// logged in to it.
struct LoggedIn {
  sim::SimBroker broker;
  sim::SimServer server{broker};
  BrokerApi api;
  void Start() {
    ASSERT_TRUE(broker.LoadScript(sim::SimBroker::DefaultScript()));
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    ASSERT_NO_FATAL_FAILURE(LogIn(api, server.Port()));
  }
};

// The plug-in polls the records waiting and the connection state all the
// time: at rest the library answers both from what it has received and
// sends the program nothing; what the broker pushes, and a change of the
// state, still come, every record once and in order; a broken wire reads
// as the link lost.
TEST(BrokerLibrary, AtRestTheLibraryAsksTheProgramNothing) {
  LoggedIn at;
  ASSERT_NO_FATAL_FAILURE(at.Start());
  sim::SimBroker &broker = at.broker;
  sim::SimServer &server = at.server;
  BrokerApi &api = at.api;
  const int calls = server.CallsReceived();
  for (int turn = 0; turn < 200; ++turn) {
    EXPECT_EQ(api.CheckPushDataArrival(), 0);
    EXPECT_EQ(api.GetConnectionStatus(), 3);
  }
  EXPECT_EQ(server.CallsReceived(), calls) << "the polls at rest";

  broker.SetConnectionStatus(6);
  EXPECT_TRUE(Told([&] { return api.GetConnectionStatus() == 6; }));
  broker.SetConnectionStatus(3);
  EXPECT_TRUE(Told([&] { return api.GetConnectionStatus() == 3; }));
  broker.QueuePush("P|1|push|16006|||||0|", "880001");
  broker.QueuePush("P|2|push|16006|||||0|", "880001");
  ASSERT_TRUE(Told([&] { return api.CheckPushDataArrival() == 2; }));
  for (const char *expected : {"P|1|push|16006|||||0|", "P|2|push|16006|||||0|"}) {
    char record[16384];
    int length = sizeof record;
    ASSERT_EQ(api.ReceivePushData(record, &length), 0);
    EXPECT_EQ(std::string(record, size_t(length)), expected);
  }
  EXPECT_EQ(api.CheckPushDataArrival(), 0);
  EXPECT_EQ(server.CallsReceived(), calls + 2) << "only the two records were asked for";

  server.Stop();
  EXPECT_TRUE(Told([&] { return api.GetConnectionStatus() == 0; }));
  EXPECT_EQ(api.CheckPushDataArrival(), 0);
  api.Close();
  api.Stop();
  api.CleanUp();
}

// The program follows a command file that the quote double follows too: a
// price line the double may already show is taken before any order is
// served, so a sell sent on that price fills there, not at the price the
// market left. A line still being written waits for its end.
TEST(BrokerLibrary, TheProgramTakesTheCommandFileBeforeEachRequest) {
  const std::string folder = testing_support::MakeTempFolder("kivo-sim-commands");
  ASSERT_FALSE(folder.empty());
  const std::string commands = folder + "/commands.txt";
  std::ofstream(commands, std::ios::binary) << "price cu2402 69000\n";
  sim::SimBroker broker;
  ASSERT_TRUE(broker.LoadScript(sim::SimBroker::DefaultScript()));
  sim::SimServer server(broker);
  ASSERT_TRUE(server.Listen("127.0.0.1", 0));
  server.FollowCommands(commands);
  BrokerApi api;
  ASSERT_NO_FATAL_FAILURE(LogIn(api, server.Port()));
  char answer[kAnswerSize];
  // Sells one lot at 59380 and answers the price of its fill.
  auto sellFillsAt = [&]() -> double {
    RequestLine sell(6021, kSimHead);
    sell.Add("SHFE").Add("cu2402").Add("1").Add("0").Add("0").Add("1").AddPrice(59380).Add("").Add("");
    if (api.SendToServer(sell.Line(), answer) != 0) return -1;
    double price = -1;
    for (int n = api.CheckPushDataArrival(); n > 0; n = api.CheckPushDataArrival()) {
      char record[16384];
      int length = sizeof record;
      if (api.ReceivePushData(record, &length) != 0) break;
      const std::string text(record, size_t(length));
      AnswerReader push(text.c_str());
      char field[64];
      push.At(3, field);
      if (std::strcmp(field, "16005") == 0) {
        push.At(23, field);
        price = std::atof(field);
      }
    }
    return price;
  };
  std::ofstream(commands, std::ios::binary | std::ios::app) << "price cu2402 59380\nprice cu2402 5";
  EXPECT_DOUBLE_EQ(sellFillsAt(), 59380) << "the price line the quote double shows";
  std::ofstream(commands, std::ios::binary | std::ios::app) << "9480\n";
  EXPECT_DOUBLE_EQ(sellFillsAt(), 59480) << "the line once its end came";
  api.Close();
  api.Stop();
  api.CleanUp();
  server.Stop();
  std::filesystem::remove_all(folder);
}

// The program's request file has each request by the time its answer is
// back (a terminal's order is in it once the terminal has the order's
// answer), the lines received before the file was named first.
TEST(BrokerLibrary, TheProgramWritesEachRequestBeforeItAnswersIt) {
  const std::string folder = testing_support::MakeTempFolder("kivo-sim-requests");
  ASSERT_FALSE(folder.empty());
  const std::string requests = folder + "/requests.txt";
  const auto codes = [&] {
    std::string all;
    std::ifstream in(requests, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      size_t at = 0;
      for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find('|', at + 1);
      if (!all.empty()) all += ' ';
      all.append(line, at + 1, line.find('|', at + 1) - at - 1);
    }
    return all;
  };
  LoggedIn at;
  ASSERT_NO_FATAL_FAILURE(at.Start());
  sim::SimBroker &broker = at.broker;
  sim::SimServer &server = at.server;
  BrokerApi &api = at.api;
  char answer[kAnswerSize];
  broker.WriteRequestsTo(requests);
  EXPECT_EQ(codes(), "6011") << "the login, received before";
  RequestLine buy(6021, kSimHead);
  buy.Add("SHFE").Add("cu2402").Add("0").Add("0").Add("0").Add("1").AddPrice(59380).Add("").Add("");
  ASSERT_EQ(api.SendToServer(buy.Line(), answer), 0);
  EXPECT_EQ(codes(), "6011 6021") << "the order, as its answer is back";
  ASSERT_EQ(api.SendToServer(buy.Line(), answer), 0);
  EXPECT_EQ(codes(), "6011 6021 6021") << "each order once";
  api.Close();
  api.Stop();
  api.CleanUp();
  server.Stop();
  std::filesystem::remove_all(folder);
}

TEST(PortalLibrary, HandsOutTheTradingServersOfTheAccountsCentre) {
  testing_support::SimBrokerLink link(std::string(sim::SimBroker::DefaultScript()) +
                                      "account 880001 centre=B\n"
                                      "server A 127.0.0.1 17001\nserver B 127.0.0.1 17002\nserver B 127.0.0.1 17003\n");
  PortalApi portal;
  ASSERT_TRUE(BindPortalLibrary(portal));
  PortalServerList gateways{};
  gateways.count = 1;
  strcpy(gateways.servers[0].address, "127.0.0.1");
  gateways.servers[0].port = 17000;
  ASSERT_EQ(portal.InitInstance(PortalProxy{}, gateways, 67, 1), 0);
  PortalServerList servers{};
  ASSERT_EQ(portal.GetSwitchList("880001", 10, &servers, 3000, 0), 0);
  ASSERT_EQ(servers.count, 2);
  EXPECT_EQ(servers.servers[0].port, 17002);
  EXPECT_EQ(servers.servers[1].port, 17003);
  EXPECT_EQ(portal.InitInstance(PortalProxy{}, PortalServerList{}, 67, 1), 1);
  char text[128];
  portal.GetErrorDescribe(1, text, sizeof text);
  EXPECT_STREQ(text, "没有可用的门户网关");
}

}  // namespace
