/*
 * Runs the request, start-up and push doubles together over one data set, and writes the folders a
 * terminal needs to talk to them. The constructor lays the data set into a temporary folder,
 * installs the request and start-up handlers on one pair of servers, and shares the push server's
 * board with the request side. An optional thread polls a command file and turns its lines into
 * trades on the push server; followLock_ guards the reading position between that thread and
 * direct calls. The free functions at the end write settings, a theme and a first page, and report
 * failure as false.
 */
#include "testing/quote_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/clock.h"
#include "testing/page_fixture.h"
#include "testing/temp_folder.h"
#include "views/viewattr.h"

QuoteService::QuoteService(const market_fixture::DataSetDesc &dataSet, const Options &options) {
  QuoteDouble::Options ports;
  ports.ports[QuoteDouble::kDirectory] = options.directoryPort;
  ports.ports[QuoteDouble::kData] = options.dataPort;
  servers_ = std::make_unique<QuoteDouble>(ports);
  QuotePushDouble::Options pushOptions;
  pushOptions.port = options.pushPort;
  push_ = std::make_unique<QuotePushDouble>(pushOptions);
  // With an empty user no account is set on the servers.
  if (!options.user.empty()) servers_->SetAccount(options.user, options.password);
  folder_ = testing_support::MakeTempFolder("kivo-quote-service");
  if (!folder_.empty()) {
    market_fixture::WriteDataSet(dataSet, folder_);
    WriteServerBlocks(dataSet, folder_);
    // Opening for append creates a file that is lacking and leaves the contents of an existing one
    // alone, so each of these names can be served.
    for (const char *name : {"forfur.ini", "forex.ini", "hs300w.ini"}) std::ofstream(folder_ + "/cfg/" + name, std::ios::app);
  }
  requests_ = std::make_unique<QuoteRequestServer>(dataSet);
  requests_->Install(*servers_);
  startup_ = std::make_unique<QuoteStartupService>(*servers_, folder_);
  startup_->Install();
  push_->SetDataSet(dataSet);
  QuotePushDouble::Script script;
  script.quotesPerSecond = options.quotesPerSecond;
  // Rates are per second: the default of 20 quotes gives 5 short quotes, and 1.0 / 20 below means
  // one price head in 20 seconds.
  script.shortQuotesPerSecond = options.quotesPerSecond / 4;
  script.priceHeadsPerSecond = 1.0 / 20;
  script.advicePerSecond = 1.0 / 120;
  script.newsPerSecond = 1.0 / 45;
  script.messagesPerSecond = 1.0 / 600;
  script.clockEachMinute = true;
  script.snapshotOnSubscribe = true;
  script.sessionsOnly = options.sessionsOnly;
  script.fixedUtc = options.fixedUtc;
  push_->SetScript(script);
  requests_->SetLiveQuotes(push_->Board());
}

QuoteService::~QuoteService() {
  // The follower goes first because its commands end in push_, which is freed next.
  if (follower_.joinable()) {
    {
      // Setting the flag under the lock keeps it from falling between the follower's test of
      // followStop_ and its sleep, where the wake-up would be missed.
      std::lock_guard guard(followLock_);
      followStop_ = true;
    }
    followWake_.notify_all();
    follower_.join();
  }
  push_.reset();
  startup_.reset();
  requests_.reset();
  servers_.reset();
  if (!folder_.empty()) {
    // The error_code form reports a failed removal instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// Opens at the end, so the starting position is the present size and older lines are skipped. The
// path and position are set before the thread starts and reads them. A second call is refused
// while a follower exists.
bool QuoteService::FollowBrokerCommands(const std::string &path) {
  if (follower_.joinable()) return false;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  commands_ = path;
  commandsRead_ = file.tellg();
  follower_ = std::thread([this] { Follow(); });
  return true;
}

void QuoteService::Follow() {
  std::unique_lock guard(followLock_);
  // The wait gives up the lock while it sleeps, which lets ReadBrokerCommands in between polls. A
  // timeout returns false and leads to a read; a set followStop_ returns true and ends the loop.
  while (!followWake_.wait_for(guard, std::chrono::milliseconds(200), [this] { return followStop_; }))
    ReadNewCommands();
}

void QuoteService::ReadBrokerCommands() {
  std::lock_guard guard(followLock_);
  // Does nothing until FollowBrokerCommands has named a file.
  if (!commands_.empty()) ReadNewCommands();
}

// Opens the file anew for each read and goes on from commandsRead_. A file that can't be opened at
// the moment leaves the position as it was, so the next poll tries again.
void QuoteService::ReadNewCommands() {
  std::ifstream file(commands_, std::ios::binary);
  if (!file) return;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // With position 40 and a file of now 12 bytes, reading starts again at 0.
  if (size < commandsRead_) commandsRead_ = 0;  // the file was started again
  file.seekg(commandsRead_);
  std::string line;
  // Whole lines only: a line still being written waits for its end.
  while (std::getline(file, line) && !file.eof()) {
    // Moves on only after a line whose newline was found. If getline meets the end of the file
    // first, eof ends the loop and the position stays, so the unfinished line is read again from
    // its start next time.
    commandsRead_ = file.tellg();
    TakeBrokerCommand(line);
  }
}

// Splits at white space, so a carriage return at the end does no harm and words after the third
// are ignored. "price M2405 3100.5" trades M2405 at 3100.5; another verb or a missing word gives
// false.
bool QuoteService::TakeBrokerCommand(const std::string &line) {
  std::istringstream words(line);
  std::string verb, contract, price;
  if (!(words >> verb >> contract >> price) || verb != "price") return false;
  char *end = nullptr;
  const double value = std::strtod(price.c_str(), &end);
  // The whole word must be a number: "12.5x" stops strtod at the x and is refused.
  if (end == price.c_str() || *end != '\0') return false;
  return push_->TradeContractAt(contract, value);
}

bool QuoteService::Running() const { return !folder_.empty() && servers_->Running() && push_->Running(); }

namespace {

// Replaces the file. Binary mode keeps the callers' \r\n as written, and the folder must exist
// already, since opening a stream creates none.
bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

}  // namespace

bool WriteFirstPage(const std::string &root) {
  VIEW_ATTR_13 report;
  // Zeroed first, so a field that InitViewAttr leaves alone has a known value.
  std::memset(static_cast<void *>(&report), 0, sizeof report);
  InitViewAttr(VIEW_TYPE_REPORT, &report);
  page_fixture::PaneDesc pane;
  pane.viewType = VIEW_TYPE_REPORT;
  pane.columns.assign(report.columns, report.columns + std::min<size_t>(report.columnCount, sizeof report.columns));
  try {
    page_fixture::WriteFile(root + "/cfg/kvpage0.ppg", page_fixture::PageFileBytes(13, "报价", page_fixture::Pane(1, 1.0f, pane)));
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Writes one [ColorN] section per scheme, each with all 64 entries. An entry starts as the text
// grey and the chain below replaces those with a role of their own. Values are decimal: rgb(255,
// 82, 82) becomes 255 + 82 * 256 + 82 * 65536 = 5395199.
bool WriteDemoTheme(const std::string &root) {
  // COLORREF values: red | green << 8 | blue << 16.
  auto rgb = [](int r, int g, int b) { return std::to_string(r | g << 8 | b << 16); };
  const std::string text = rgb(210, 210, 210), up = rgb(255, 82, 82), down = rgb(0, 230, 0);
  const std::string kLines[8] = {rgb(255, 255, 255), rgb(255, 255, 0), rgb(255, 0, 255), rgb(0, 230, 0),
                                 rgb(64, 160, 255), rgb(255, 160, 0), rgb(160, 160, 255), rgb(255, 128, 192)};
  // Two named schemes the "显示风格" menu lists: black, and the same drawing
  // on a deep blue background (the charts', the quote board's and the text
  // views').
  struct Scheme {
    const char *name;
    std::string background;
  } const kSchemes[] = {{"黑色经典", rgb(0, 0, 0)}, {"深蓝", rgb(0, 0, 72)}};
  std::string ini;
  for (size_t scheme = 0; scheme < std::size(kSchemes); ++scheme) {
    const std::string &background = kSchemes[scheme].background;
    ini += "[Color" + std::to_string(scheme) + "]\r\nName=" + kSchemes[scheme].name + "\r\n";
    for (int n = 1; n <= 64; ++n) {
      std::string value = text;
      if (n == 1 || n == 17) value = background;
      else if (n == 2) value = rgb(84, 255, 255);  // falling bars
      else if (n == 3) value = up;                 // rising bars
      else if (n >= 4 && n <= 11) value = kLines[n - 4];  // indicator lines and overlays
      else if (n == 19) value = down;
      else if (n == 21) value = up;
      else if (n == 25) value = rgb(0, 0, 128);
      else if (n == 26) value = rgb(64, 64, 64);
      else if (n == 27) value = background;         // text views' background (news, notes, information): not their text's grey
      else if (n == 56) value = rgb(16, 16, 48);    // quote board cards: name and price bands
      else if (n == 57) value = rgb(40, 80, 160);   // news type tabs: the current one's button, the others' text
      else if (n == 60) value = rgb(255, 220, 0);   // the current text tab and the other news branches
      else if (n == 34) value = rgb(32, 32, 32);
      else if (n == 61) value = rgb(28, 28, 48);  // past days behind the intraday lines: dark, not the lines' grey
      else if (n == 62) value = rgb(32, 32, 32);  // quote board cards: time and low/high bands
      else if (n == 63) value = rgb(12, 12, 12);
      else if (n == 64) value = rgb(40, 40, 72);
      // The number has two digits: 7 gives COLOR07 and 17 gives COLOR17.
      ini += std::string("COLOR") + char('0' + n / 10) + char('0' + n % 10) + "=" + value + "\r\n";
    }
  }
  return WriteText(root + "/cfg/clrfont.ini", ini);
}

// A directoryPort of 0 means no service: SERVER.INI then holds just the empty [RIGHT] section.
// Both ways of failing, error codes and exceptions, come back as false, and folders written up to
// then stay.
bool WriteTerminalFolders(const market_fixture::DataSetDesc &dataSet, const std::string &root, uint16_t directoryPort,
                          uint16_t dataPort, uint16_t pushPort, const std::string &user, const std::string &password) {
  std::error_code error;
  std::filesystem::create_directories(root + "/bin", error);
  if (error) return false;
  try {
    market_fixture::WriteDataSet(dataSet, root);
  } catch (const std::exception &) {
    return false;
  }
  // Comes after the data set, so this clrfont.ini is the one that remains.
  if (!WriteDemoTheme(root)) return false;
  std::string servers = "[RIGHT]\r\n";
  if (directoryPort) {
    servers += "svraddr0=127.0.0.1\r\ncompany0=本机行情\r\nNetwork0=1\r\nsvrport0=" + std::to_string(directoryPort) +
               "\r\nlastindex=0\r\n";
    servers += "[Server]\r\nAddress=127.0.0.1\r\nPort=" + std::to_string(directoryPort) +
               "\r\nPort1=" + std::to_string(dataPort) + "\r\nPort2=" + std::to_string(pushPort) + "\r\n";
  }
  if (!WriteText(root + "/bin/SERVER.INI", servers)) return false;
  // Without a user the function adds no account file of its own.
  if (!user.empty())
    return WriteText(root + "/user/SERVER.INI", "[Server]\r\nVersion=1\r\nUserName=" + user + "\r\nPassword=" +
                                                    password + "\r\nSavePass=1\r\n");
  return true;
}

bool WriteTerminalFolders(const market_fixture::DataSetDesc &dataSet, const std::string &root,
                          const QuoteService *service, const std::string &user, const std::string &password) {
  if (!service) return WriteTerminalFolders(dataSet, root, 0, 0, 0, user, password);
  // The accessors are not const; the cast serves only to read the three port numbers.
  auto &s = const_cast<QuoteService &>(*service);
  return WriteTerminalFolders(dataSet, root, s.Servers().DirectoryPort(), s.Servers().DataPort(), s.Push().Port(),
                              user, password);
}

PackedDateTime UtcNowPacked() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return MakePackedDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}
