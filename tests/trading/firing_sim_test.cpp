// A seeded simulation of the firing path: the real plug-in, the desk and
// its automation (stop engine, condition orders, firing journal, check
// list, lists and their refresh) against the simulated broker under the
// fake clock, driven by a random sequence of events drawn from a seed: prices
// through and around the stops and condition orders of a long and a short
// position, fills whole, partial and late, the trader's own orders, closes
// and cancels, orders placed elsewhere, calls lost, delayed or taken late,
// lists that fail, a link drop and a new login, a new trading day, a crash
// (between events, or as a price's calls go out) with a record of the
// journal torn, and the trader's choices on the check list; and, drawn apart,
// a stop's close call cut as the price goes through it, closes of another
// terminal's at a stop's own price, side and lots (before it fires, or once
// any watch for the program's close there is over), 平今 closes of today's
// lots, and the trader's panel close copying the program's last close; and,
// for the seeds run with them, lost trade pushes, the trader's cancels
// of the program's own resting closes, crashes that tear a stop file
// instead of the journal, his stops trailing the market or taking a
// profit, and a second contract traded beside the first.
// After every event the money rules are checked against the
// broker's own books and what the trader sees: the orders the broker holds
// and filled, the requests it received, and the check list's rows.
//
// A seed runs the same way every time, to the byte of every request the
// broker receives, in this process or another. A failing seed is shrunk to
// the fewest of its events that still break the rule it broke first, and
// printed with the command that replays them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/clock_turns.h"
#include "platform/path.h"
#include "plugin/session.h"
#include "testing/quote_replay.h"
#include "tests/trading/journalbytes.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/deskautomation.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"
#include "trading/positions.h"
#include "trading/querypage.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradingoptions.h"

extern char **environ;

namespace trading_test {
namespace firing_sim {
namespace {

// ---- the events ----

enum class Ev {
  Price,        // the price moves; through a stop, the program may end as its calls go out
  Stop,         // the trader sets a stop on a side
  Condition,    // the trader sets a close condition order on a side
  HandClose,    // the trader's close from the order panel
  HandOpen,     // the trader's opening order from the order panel
  Elsewhere,    // an order placed on the account from elsewhere
  Cancel,       // the trader cancels one of his resting orders
  Fill,         // a resting order fills, whole or in part
  FillInLists,  // the trader's refresh; an order fills while the position list is under way, the request after it may fail
  PushesLate,   // the broker's fill pushes held back, or let go
  CutCall,      // the next request lost before the broker, its answer lost, or taken late
  ListFault,    // requests to come fail, or lists answer late
  Refresh,      // the trader's refresh
  Seconds,      // time passes
  LinkDrop,     // the link drops, comes back, and the trader may log in again
  NewDay,       // the broker starts a new trading day; the session logs in again
  Crash,        // the program ends without its end and starts again on its files
  Decide,       // the trader's choice on the check list, and 确认
  // Drawn from a stream of their own (see EventsOf):
  LateStop,     // a stop's close call lost, taken late or its answer lost as the price goes through it
  Twin,         // a close elsewhere at the price, side and lots of a stop or of the program's last close
  CopyClose,    // the trader's close from the panel at the price, side and lots of the program's last close
  // Drawn from a third stream, for the seeds run with it:
  TradeLost,    // a close the program heard of fills, its trade push lost, its order's state pushed
  // Drawn from a fourth stream, for the seeds run with the trader's defaults:
  Refused,      // the exchange refuses orders a while, in words of its own, as a price goes through a stop
};

struct EventKind {
  Ev kind;
  const char *name;
  unsigned weight;
};

const EventKind kEventKinds[] = {
    {Ev::Price, "price", 26},        {Ev::Stop, "stop", 8},           {Ev::Condition, "condition", 3},
    {Ev::HandClose, "handclose", 6}, {Ev::HandOpen, "handopen", 3},   {Ev::Elsewhere, "elsewhere", 3},
    {Ev::Cancel, "cancel", 4},       {Ev::Fill, "fill", 8},           {Ev::FillInLists, "fillinlists", 3},
    {Ev::PushesLate, "pusheslate", 2}, {Ev::CutCall, "cutcall", 5}, {Ev::ListFault, "listfault", 4},
    {Ev::Refresh, "refresh", 4},     {Ev::Seconds, "seconds", 6},     {Ev::LinkDrop, "linkdrop", 2},
    {Ev::NewDay, "newday", 1},       {Ev::Crash, "crash", 4},         {Ev::Decide, "decide", 8},
};
// The events of the second stream, and how many in a hundred of the
// first's are followed by one of them.
const EventKind kSecondKinds[] = {
    {Ev::LateStop, "latestop", 2}, {Ev::Twin, "twin", 3}, {Ev::CopyClose, "copyclose", 1}};
constexpr unsigned kSecondPercent = 8;
// The third stream's, drawn only for the seeds run with lost trade pushes
// (KIVO_SIM_LOSTPUSHES): the others draw what they drew before it.
const EventKind kThirdKinds[] = {{Ev::TradeLost, "tradelost", 1}};
constexpr unsigned kThirdPercent = 10;
// The fourth's, drawn only for the seeds run with the trader's defaults.
const EventKind kFourthKinds[] = {{Ev::Refused, "refused", 1}};
constexpr unsigned kFourthPercent = 6;

struct Event {
  Ev kind;
  uint32_t a, b;  // the event's own dice
  // The contracts it is of, for the seeds run with two: 1 the first, 2
  // the second, 3 both (a price moving on each). The others trade the
  // first alone.
  unsigned on = 1;
};

const char *NameOf(Ev kind) {
  for (const EventKind &k : kEventKinds)
    if (k.kind == kind) return k.name;
  for (const EventKind &k : kSecondKinds)
    if (k.kind == kind) return k.name;
  for (const EventKind &k : kThirdKinds)
    if (k.kind == kind) return k.name;
  for (const EventKind &k : kFourthKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

// SplitMix64: small, fast, and the same on every machine.
class Dice {
 public:
  explicit Dice(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }

 private:
  uint64_t state_;
};

template <size_t N>
Ev Pick(Dice &dice, const EventKind (&kinds)[N]) {
  unsigned total = 0;
  for (const EventKind &k : kinds) total += k.weight;
  unsigned pick = dice.Below(total);
  for (const EventKind &k : kinds) {
    if (pick < k.weight) return k.kind;
    pick -= k.weight;
  }
  return kinds[0].kind;
}

// The events of the first stream a seed run with two contracts may have
// of the second: the trader's and another terminal's orders and a price
// (one price in four moves both).
bool OfEitherContract(Ev kind) {
  return kind == Ev::Price || kind == Ev::Stop || kind == Ev::HandClose || kind == Ev::HandOpen ||
         kind == Ev::Elsewhere;
}

// A seed's events: count of the first stream, each followed now and then
// by one of the second, drawn from dice of their own so that the first
// stream's events are those the seed drew before the second was added
// (secondStream false: those alone). The third stream's follow where
// asked for. With two contracts, the contract each event of the first
// stream is of is drawn from dice of its own: the events are the same,
// some of them of the second contract.
// With the fourth stream (the trader's defaults), a run of 120 events or
// more that drew no new day has one in its middle instead of the event
// drawn there.
std::vector<Event> EventsOf(uint64_t seed, size_t count, bool secondStream = true, bool thirdStream = false,
                            bool twoContracts = false, bool fourthStream = false) {
  Dice dice(seed), second(seed ^ 1), third(seed ^ 2), contract(seed ^ 3);  // streams apart from the first
  Dice fourth(seed ^ 5);
  std::vector<Event> events;
  for (size_t i = 0; i < count; ++i) {
    if (fourthStream && count >= 120 && i == count / 2 &&
        std::none_of(events.begin(), events.end(), [](const Event &e) { return e.kind == Ev::NewDay; })) {
      dice.Next(), dice.Next(), dice.Next();
      events.push_back(Event{Ev::NewDay, 0, 0});
      continue;
    }
    const Ev kind = Pick(dice, kEventKinds);
    events.push_back(Event{kind, uint32_t(dice.Next()), uint32_t(dice.Next())});
    if (twoContracts) {
      const uint32_t pick = contract.Below(8);
      if (OfEitherContract(kind)) events.back().on = kind == Ev::Price && pick < 2 ? 3 : pick % 2 ? 2 : 1;
    }
    if (thirdStream && third.Below(100) < kThirdPercent) {
      const Ev lost = Pick(third, kThirdKinds);
      events.push_back(Event{lost, uint32_t(third.Next()), uint32_t(third.Next())});
    }
    if (fourthStream && fourth.Below(100) < kFourthPercent) {
      const Ev refused = Pick(fourth, kFourthKinds);
      events.push_back(Event{refused, uint32_t(fourth.Next()), uint32_t(fourth.Next())});
    }
    if (!secondStream || second.Below(100) >= kSecondPercent) continue;
    const Ev more = Pick(second, kSecondKinds);
    events.push_back(Event{more, uint32_t(second.Next()), uint32_t(second.Next())});
  }
  return events;
}

std::string Describe(const Event &e) {
  return std::string(NameOf(e.kind)) + " " + std::to_string(e.a) + " " + std::to_string(e.b) +
         (e.on == 2 ? " (second contract)" : e.on == 3 ? " (both contracts)" : "");
}

// The guarded branches of the firing path a run may meet, as the
// broker's books and requests, the check list and the journal a crash tore
// show them.
enum Branch {
  kHeldFill,          // an order fills while the position list is under way
  kVolumeRefusal,     // the broker refuses a close of the program's for its lots
  kStopWaitsForLots,  // a stop whose lots were not free sends its close once they are
  kWatchTaken,        // a call of the program's taken late puts its order in
  kDamagedArmed,      // the trader's 确认 arms the stop of a damaged record
  kShortStop,         // a short position's stop fires
  kChaseCancel,       // a close of the program's chased: cancelled after its time-out, its rest sent again
  kTornWatch,         // a crash tears the record of a watch for a late call
  kUnknownCode,       // a close call of the program's fails with a code the library does not name
  kTraderEnded,       // the trader cancels a close of the program's resting at the broker
  kStopFileTorn,      // a crash tears a stop file the run wrote
  kStopEntryTorn,     // of those, a tear that changed the bytes of an armed stop's entry
  kTrailFired,        // a trailing stop moved by the prices fires at a price it moved to
  kProfitFired,       // a take-profit fires
  kSecondFired,       // a stop of the second contract fires
  kUntoldFill,        // an order fills while the positions stand untold
  kUntoldPush,        // a fill the untold positions count already is pushed while they stand
  kBranches
};
const char *const kBranchNames[kBranches] = {
    "a fill while the position list is under way", "a close refused for its lots",
    "a stop's lots sent once freed", "a late call's order put in",
    "a damaged record's stop armed", "a short stop fired", "a close chased after its time-out",
    "a watch's record torn", "a close call failed with an unknown code",
    "the trader's cancel of a program's close", "a stop file torn", "a stop's entry torn in its file",
    "a trailing stop moved and fired", "a take-profit fired", "a stop of the second contract fired",
    "a fill while the positions stand untold", "a fill pushed after the untold positions that count it"};
using Reach = std::array<int, kBranches>;

// ---- the world ----

// A refusal of a close for its lots, in any of the words exchanges and
// brokers give it.
const char *const kVolumeTexts[] = {"过平仓", "超过可平仓数量", "超过可平今数量", "大于可平仓数量", "超过可平数量"};
bool VolumeText(const std::string &text) {
  return std::any_of(std::begin(kVolumeTexts), std::end(kVolumeTexts),
                     [&text](const char *words) { return text.find(words) != std::string::npos; });
}

constexpr int kPositionListCode = 6014;
constexpr const char *kCode = "cu2402";
constexpr double kTick = 10;

// The contracts a run trades: the first always, and for the seeds run
// with two a second of another price level and tick on the same
// exchange, as the broker lists it and the quote service quotes it (the
// market table's next futures entry). Each one's prices keep to 80 of its
// ticks either side of where they start, the end's walk to 100: the two
// contracts' prices never meet.
struct Contract {
  const char *code;
  const char *quoteCode;
  const char *name;
  double tick;
  double start;
  int longLots, shortLots;  // the account's position as the run starts
  double Low() const { return start - 80 * tick; }
  double High() const { return start + 80 * tick; }
};
const Contract kContracts[] = {{kCode, "CU02", "沪铜", 10, 69000, 6, 4}, {"ru2405", "RU05", "橡胶", 5, 13500, 4, 3}};
// One side of one contract, as the rules keep the lots of each apart: a
// side of the first is its bool (long true).
constexpr int Leg(int contract, bool isLong) { return contract * 2 + int(isLong); }

// What the trader set at one price: a stop or a condition order. Its
// price is its own: the program's close of it goes at that price, so the
// broker's orders of its contract at the price are its closes.
struct Armed {
  bool isLong = true;
  bool stop = true;
  int lots = 0;  // the most its closes may commit
  int contract = 0;
  // Its close goes at a price of its own (the stop's, the condition
  // order's fixed one); else at the market's (the opposite price, the
  // queue's, the day's limit), wherever the market stands as it fires.
  bool fixedClose = true;
};

// The price a stop's close goes at, as the option dialog sets it: the
// opposite price, chased after its time-out (the trader's default), the
// queue's, the day's limit (a market order), or the stop's own.
enum CloseOption { kCloseOpposite = 0, kCloseQueue = 1, kCloseLimit = 2, kCloseOwn = 3 };
const char *const kCloseOptionNames[] = {"the opposite price, chased", "the queue's price", "the day's limit",
                                         "the stop's own"};

class FiringWorld : public SimDeskTest {
 public:
  explicit FiringWorld(bool twoContracts = false)
      : SimDeskTest(std::string("autofill off\nposition 880001 cu2402 long=6 short=4 price=69000 hedge=0\n") +
                    (twoContracts ? "position 880001 ru2405 long=4 short=3 price=13500 hedge=0\n" : "")),
        contracts_(twoContracts ? 2 : 1),
        replay_(STKPTR(1, 0, 0)) {
    if (twoContracts) {
      io_ = OpenCopperMarket({market_fixture::MakeStockEx(kCode), market_fixture::MakeStockEx(kContracts[1].code)},
                             {market_fixture::MakeStock(1, 0, kContracts[1].quoteCode, kContracts[1].name)});
      secondReplay_.emplace(STKPTR(1, 0, 1));
    } else {
      io_ = OpenCopperMarket({market_fixture::MakeStockEx(kCode)});
    }
    CMarketMerger::Instance()->LoadDefault();
    std::filesystem::create_directories(box_.Path("user/880001/stoporder"));
  }
  ~FiringWorld() override {
    if (automation_) ReleaseAllStops(data_);
    automation_.reset();
  }
  void TestBody() override {}

  // The program started and logged in through the whole login chain,
  // the automation armed by 确认 when the chain brings up the check list.
  bool Start() {
    LogIn(true);
    Confirm();
    for (int c = 0; c < contracts_; ++c) Quote(price_[size_t(c)], c);
    return Quiet() && desk_.automationArmed && data_.positions.GetCount() > 0;
  }

  // One event; false when the world could not do it (the harness's fault,
  // not the program's).
  void Apply(const Event &e) {
    event_ = e;
    quotedNow_.clear();
    const int c = e.on == 2 ? 1 : 0;  // the contract the event is of
    switch (e.kind) {
      case Ev::Price: {
        // Each contract the event is of moves on its own: where both move,
        // the second by the event's dice turned about.
        std::vector<std::pair<int, uint32_t>> moved;  // the contract, its dice
        for (int k = 0; k < 2; ++k)
          if (e.on >> k & 1) moved.emplace_back(k, e.on == 3 && k == 1 ? e.a >> 16 | e.a << 16 : e.a);
        // The program may end as it makes the calls of a price through a
        // stop it shows: the broker takes the next call, and the answer is
        // never heard.
        bool ends = false;
        // Everything heard and nothing under way as the price comes: the
        // program knows what the broker lets a close take.
        const bool heard = EverythingHeard() && !pushesLate_;
        const size_t from = Requests().size();
        std::map<std::pair<int, char>, int> freeAt;  // what a close of each side could take, by its offset
        for (int c = 0; c < contracts_; ++c)
          for (const bool isLong : {true, false})
            for (const char offset : {'1', '2'})
              freeAt[{Leg(c, isLong), offset}] = link_.Broker().ClosableLots("880001", kContracts[c].code, isLong, offset);
        for (const auto &[k, a] : moved) {
          const Contract &contract = kContracts[k];
          const int step = int(a % 13) - 6;
          price_[size_t(k)] = std::clamp(price_[size_t(k)] + step * contract.tick, contract.Low(), contract.High());
          ends = ends || ((e.b >> 20) % 8 == 7 && ThroughAStop(price_[size_t(k)], k));
        }
        if (ends) LoseNext(LibraryCode(e.b >> 23));
        for (const auto &[k, a] : moved) {
          Quote(price_[size_t(k)], k);
          // One time in two the price ticks again at once, before the lists
          // the calls of the first may have the program ask.
          if (!ends && (a >> 20) % 2 == 0) {
            Pump(2);
            Quote(price_[size_t(k)], k);
          }
        }
        Quiet();
        if (heard && !ends) heardPasses_.push_back(HeardPass{from, Requests().size(), freeAt});
        if (ends) {
          Crash(Event{Ev::Crash, e.a, e.b >> 3});
        }
        break;
      }
      case Ev::Stop: SetArmed(true, e, c); break;
      case Ev::Condition: SetArmed(false, e); break;
      case Ev::HandClose: HandOrder(e, true, c); break;
      case Ev::HandOpen: HandOrder(e, false, c); break;
      case Ev::Elsewhere: Elsewhere(e, c); break;
      case Ev::Cancel: {
        // With the trader's cancels of the program's closes drawn, two in
        // three of his cancels take one of those where any rests.
        if (ownCancels && (e.b >> 28) % 3 != 0 && CancelProgramClose(e)) {
          Quiet();
          break;
        }
        std::vector<sim::SimBroker::BookOrder> resting;
        for (const auto &o : Book())
          if (o.Resting() && Mine(o) && !cancelled_.count(Key(o))) resting.push_back(o);
        if (resting.empty()) break;
        const sim::SimBroker::BookOrder &chosen = resting[e.a % resting.size()];
        if (!TraderCancels(chosen)) break;  // the desk has not heard of it yet
        Quiet();
        break;
      }
      case Ev::Fill: FillOne(e); Quiet(); break;
      case Ev::FillInLists: {
        sim::SimBroker &broker = link_.Broker();
        broker.Hold(kPositionListCode);
        AskLists();
        bool held = false;
        for (int i = 0; i < 100 && !held; ++i) {
          Pump(1);
          // The tick ends handing the lists' answers on, and the next list
          // they ask for is under way: the broker holds it once the
          // plug-in's calls are done, whatever the machine's load.
          Settle();
          held = broker.WaitHeld(1, 0);
        }
        // One time in three the link falters as the list ends (below). Then,
        // one time in two, the fill while the list is under way is a
        // close's whose pushes come only after the list: the positions it
        // gives count that trade, and stand untold when its push is heard.
        const bool falters = held && e.b / 1024 % 3 == 0;
        const bool pushedAfter = falters && e.a / 1024 % 2 == 1 && !pushesLate_;
        bool pushHeld = false;
        if (pushedAfter) {
          broker.HoldFills(true);
          pushHeld = FillOne(Event{e.kind, e.a / 5, e.b / 5}, true);
        } else if (FillOne(e) && held) {
          ++met_[kHeldFill];
        }
        Pump(4);
        broker.Release(kPositionListCode);
        // The request the program makes next fails.
        if (falters && PositionListPosted()) {
          FailUnknown(1, LibraryCode(e.a / 4096));
          if (pushedAfter) {
            bool untold = false;
            for (int i = 0; i < 100 && !untold; ++i) {
              Pump(1);
              untold = dispatch_->positionBook.StandsUntold();
            }
            broker.HoldFills(false);
            if (untold && pushHeld) ++met_[kUntoldPush];
          }
          // The trade list asked after the positions fails: they stand as
          // the broker gave them, untold, until the lists asked again tell.
          // One time in two a fill comes in that second.
          if (e.a / 1024 % 2 == 0) {
            bool untold = false;
            for (int i = 0; i < 100 && !untold; ++i) {
              Pump(1);
              untold = dispatch_->positionBook.StandsUntold();
            }
            if (untold && FillOne(Event{e.kind, e.a / 7, e.b / 7}, true)) ++met_[kUntoldFill];
          }
        }
        if (pushedAfter) broker.HoldFills(false);
        Quiet();
        break;
      }
      case Ev::PushesLate:
        pushesLate_ = !pushesLate_;
        if (pushesLate_) AllHeard();
        link_.Broker().HoldFills(pushesLate_);
        Quiet();
        break;
      case Ev::CutCall: {
        static const unsigned kLate[] = {5, 20, 40, 150};
        switch (e.a % 3) {
          case 0: FailNext(LibraryCode(e.a / 3)); break;
          case 1: LoseNext(LibraryCode(e.a / 3)); break;
          default: TakeNextLate(kLate[e.b % 4], LibraryCode(e.a / 3)); break;
        }
        break;
      }
      case Ev::ListFault: {
        sim::SimBroker &broker = link_.Broker();
        static const int kLists[] = {6013, 6014, 6019};
        if (e.a % 2) {
          for (uint32_t i = 0; i <= e.b % 3; ++i) FailUnknown(int(1 + (e.a / 2 + i) % 4), LibraryCode(e.b / 3 + i));
        } else {
          delayed_ = kLists[e.b % 3];
          delayLeft_ = 3;
          broker.SetDelay(delayed_, 500 + 500 * (e.a / 2 % 6));
        }
        break;
      }
      case Ev::Refresh: AskLists(); Quiet(); break;
      case Ev::Seconds: Seconds(int(e.b % 5 == 0 ? 150 : 1 + e.a % 30)); Quiet(); break;
      case Ev::LinkDrop: {
        sim::SimBroker &broker = link_.Broker();
        broker.SetConnectionStatus(6);
        Pump(20 * int(1 + e.a % 10));
        broker.SetConnectionStatus(3);
        Pump(20);
        if (e.b % 2) LogIn(false);
        Quiet();
        break;
      }
      case Ev::NewDay:
        // The day's end lets the resting closes go; the session logs in
        // again by itself, and when a fault fails that login the trader,
        // back on the login page, logs in as he would.
        for (const auto &o : Book())
          if (!Mine(o) && o.offset != '0' && o.Resting()) covered_[Leg(ContractOf(o), o.direction == '1')] -= o.volume - o.traded;
        if (days_.empty()) days_.emplace_back(0, link_.Broker().TradeDate());
        link_.Broker().LoadScript("reinit");
        days_.emplace_back(Requests().size(), link_.Broker().TradeDate());
        Pump(20);
        if (!Chain()) LogIn(false);
        Quiet();
        AllHeard();
        break;
      case Ev::Crash: Crash(e); break;
      case Ev::Decide: Decide(e); break;
      case Ev::LateStop: LateStop(e); break;
      case Ev::Twin: Twin(e); break;
      case Ev::CopyClose: CopyClose(e); break;
      case Ev::TradeLost: TradeLost(e); break;
      case Ev::Refused: Refused(e); break;
    }
    if (delayLeft_ > 0 && --delayLeft_ == 0) link_.Broker().SetDelay(delayed_, 0);
    StampRequests();
  }
  // The requests that came in since the last stamp came at the program's
  // time now: an event's, or a step of the end's.
  void StampRequests() {
    for (size_t n = link_.Broker().RecordedLines().size(); requestTimes_.size() < n;) requestTimes_.push_back(ms_);
  }

  // The money rules, as the broker's books and the trader's screens show
  // them; empty when they hold. afterPrice: a price was just quoted.
  std::string Check() {
    // Once the program has heard of every order of the day that rests or
    // traded, as far as it traded, with the link up and no call, task or
    // list under way: the lots the trader sees a close could take of a
    // side are the broker's (a close the lists say traded holds its lots
    // until its trade is heard); with every trade of the day heard, so are
    // the positions he sees.
    if (EverythingHeard())
      for (int c = 0; c < contracts_; ++c)
        for (const bool isLong : {true, false}) {
          const char *code = kContracts[c].code;
          int32_t free = 0;
          for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
            const InvestorPosition_Lite &p = data_.positions.GetData()[i];
            if (strcmp(p.InstrumentID, code) == 0 && p.PosiDirection == (isLong ? '2' : '3'))
              free += std::max<int32_t>(p.Volume - p.Frozen, 0);
          }
          const std::string side = std::string(isLong ? " long" : " short") + (c > 0 ? std::string(" ") + code : "");
          if (const int book = link_.Broker().HeldLots("880001", code, isLong);
              !pushesLate_ && TradesHeard() && Lots(isLong, c) != book)
            return "with every order heard, the trader sees " + std::to_string(Lots(isLong, c)) + side +
                   " lots where the broker holds " + std::to_string(book);
          if (const int closable = link_.Broker().ClosableLots("880001", code, isLong); free > closable)
            return "with every order heard, the trader sees " + std::to_string(free) + side +
                   " lots a close could take where the broker lets " + std::to_string(closable);
        }
    std::string broken;
    const auto book = Book();
    Checkpoint(book);
    Pools();
    NoteGuessed(book);
    if (std::string rearmed = TraderEndedCloses(book); !rearmed.empty()) return rearmed;
    // No firing closes more lots than the trader set at its price (and
    // sent again by his choice); the program opens nothing and closes
    // nothing at a price where nothing was set.
    std::map<double, int> committed, unheard;
    std::set<OrderKey> trader;
    // The request that put each of his orders in that the program carried:
    // a cancel sent before it (of the day's order of that number before a
    // new day began at the broker, say) was of no order of his.
    std::map<OrderKey, int> placedBy;
    // A chase: the program cancels a close of its own and sends what the
    // broker cancelled of it again, at another price. The close of the
    // side it sends next at a price nobody set on that side follows the
    // last of its cancelled closes (so does one at the price of what he
    // set there beyond what that allows): it may take the lots the broker
    // cancelled of that one, and no more.
    std::set<OrderKey> chases;
    {
      const std::vector<std::string> lines = link_.Broker().RecordedLines();
      std::map<OrderKey, const sim::SimBroker::BookOrder *> byKey;
      std::map<int, const sim::SimBroker::BookOrder *> byRequest;
      for (const auto &o : book) {
        byKey[Key(o)] = &o;
        if (o.request >= 0) byRequest[o.request] = &o;
      }
      std::map<int, std::vector<const sim::SimBroker::BookOrder *>> cancelled;  // by the side they close (Leg)
      std::map<double, int> ownAt;  // the lots of the closes taken so far for what was set at a price
      std::map<const sim::SimBroker::BookOrder *, size_t> cancelledAt;  // the place of the cancel that ended each
      for (size_t i = 0; i < lines.size(); ++i) {
        if (mineRequests_.count(int(i))) continue;
        const std::vector<std::string> f = Split(lines[i]);
        if (f.size() >= 16 && f[3] == "6022") {
          const auto was = byKey.find(OrderKey{DayOfRequest(i), atoi(f[15].c_str())});
          // A close of the program's the trader cancelled is no chase's:
          // nothing may take its lots again.
          if (was != byKey.end() && !His(*was->second) && was->second->offset != '0' && !was->second->Resting() &&
              !EndedByTrader(*was->second) && (!defaults || was->second->cancelledBy == int(i))) {
            cancelled[Leg(ContractOf(*was->second), was->second->direction == '1')].push_back(was->second);
            cancelledAt[was->second] = i;
          }
          continue;
        }
        const auto placed = byRequest.find(int(i));
        // A chase's close at the market's prices the broker never put in
        // (lost before it, refused) was that cancel's all the same.
        if (placed == byRequest.end() && defaults && f.size() >= 15 && f[3] == "6021" && f[11] != "0" &&
            PlaceOfCall(f) >= kPool) {
          std::vector<const sim::SimBroker::BookOrder *> &ofSide =
              cancelled[Leg(std::max(0, ContractOf(f[9])), f[10] == "1")];
          std::erase_if(ofSide, [&](const sim::SimBroker::BookOrder *c) {
            const size_t at = cancelledAt[c];
            return at < requestTimes_.size() && i < requestTimes_.size() && requestTimes_[at] != requestTimes_[i];
          });
          const auto same = std::find_if(ofSide.begin(), ofSide.end(), [&](const auto *c) {
            return c->offset == f[11][0] && c->volume - c->traded == atoi(f[13].c_str());
          });
          if (same != ofSide.end()) ofSide.erase(same);
          continue;
        }
        if (placed == byRequest.end() || His(*placed->second) || placed->second->offset == '0') continue;
        const sim::SimBroker::BookOrder &o = *placed->second;
        const bool isLong = o.direction == '1';
        const double place = PlaceOf(o);
        const auto set = armed_.find(place);
        const int lots = o.Resting() ? o.volume : o.traded;
        // A chase takes the lots of a close of its own contract's side.
        std::vector<const sim::SimBroker::BookOrder *> &ofSide = cancelled[Leg(ContractOf(o), isLong)];
        // At the market's prices, a cancel's chase goes as its answer comes,
        // in the same event; a close of a later one (its rest sent again
        // after a crash, another firing) is one of the side's closes there.
        if (place >= kPool)
          std::erase_if(ofSide, [&](const sim::SimBroker::BookOrder *c) {
            const size_t at = cancelledAt[c];
            return at < requestTimes_.size() && i < requestTimes_.size() && requestTimes_[at] != requestTimes_[i];
          });
        // At the price of what the trader set on its side it is that one's
        // close while that one's lots allow it. A close at the market's
        // prices that follows a close of its side the program cancelled is
        // that one's chase: its new price tells nothing.
        if (set != armed_.end() && set->second.isLong == isLong && ownAt[place] + lots <= set->second.lots &&
            !(place >= kPool && !ofSide.empty())) {
          ownAt[place] += lots;
          continue;
        }
        if (ofSide.empty()) continue;
        // At the market's prices each of the closes the program cancelled
        // together goes again in its turn, of its own offset (平今 or 平仓).
        auto chased = std::prev(ofSide.end());
        if (place >= kPool) {
          // Its rest's, where one of its offset has that rest.
          auto same = std::find_if(ofSide.begin(), ofSide.end(), [&o](const auto *c) {
            return c->offset == o.offset && c->volume - c->traded == o.volume;
          });
          if (same == ofSide.end())
            same = std::find_if(ofSide.begin(), ofSide.end(), [&o](const auto *c) { return c->offset == o.offset; });
          chased = same != ofSide.end() ? same : ofSide.begin();
        }
        const sim::SimBroker::BookOrder &was = **chased;
        ofSide.erase(chased);
        const int rest = was.volume - was.traded;
        if (o.volume > rest)
          return "a chase of order " + std::to_string(was.ref) + " sent " + std::to_string(o.volume) +
                 " lots at " + Price(o.price) + " where the broker cancelled " + std::to_string(rest);
        chases.insert(Key(o));
        chased_.insert(Key(o));
        const auto origin = chaseOrigin_.find(Key(was));
        chaseOrigin_.emplace(Key(o), origin != chaseOrigin_.end() ? origin->second : PlaceOf(was));
      }
    }
    for (const auto &o : book) {
      if (chases.count(Key(o))) continue;
      // A close of the trader's whose panel call went unanswered, at the
      // price and on the side of what he set there, is to the broker's
      // lists (and to the program and the trader reading them) the twin of
      // that one's close taken late: nobody can tell which of the two is
      // whose. Together they may commit what each was for; the program
      // cancels neither but by his choice.
      if (Mine(o) && UnheardTwin(o)) {
        committed[TwinPlace(o)] += o.Resting() ? o.volume : o.traded;
        unheard[TwinPlace(o)] += o.volume;
        trader.insert(Key(o));
        placedBy[Key(o)] = o.request;
        continue;
      }
      // An order of the program's it put to the trader as only guessed to
      // be a late call's is his from then on: what it closes is his, and
      // only his choice cancels it.
      if (His(o)) {
        trader.insert(Key(o));
        // A cancel the broker had before the order came is none of it: one
        // placed on another terminal came after the requests received then.
        const auto elsewhere = placedElsewhere_.find(Key(o));
        placedBy[Key(o)] = o.request >= 0 || elsewhere == placedElsewhere_.end() ? o.request : elsewhere->second - 1;
        continue;
      }
      if (o.offset == '0') return "the program opened " + OrderText(o);
      committed[PlaceOf(o)] += o.Resting() ? o.volume : o.traded;
    }
    // What the trader kept or had sent from a damaged record's row that
    // showed no price he set is his as the row showed its lots, on the side
    // it named, at whatever price its close goes: a chase may take it to a
    // price where he set something else. Each row he decided allows its
    // lots once, to the closes put in after his choice, used up as they
    // come; a row that named no side allows them on either.
    if (std::string unset = ClosesNobodySet(book, chases, committed, unheard); !unset.empty()) return unset;
    if (std::string beyond = GroupCloses(book, chases); !beyond.empty()) return beyond;
    if (std::string early = ClosedBeforeCrossed(book, chases); !early.empty()) return early;
    // No order of the trader's (here or elsewhere) is cancelled but by him.
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i]);
      if (fields.size() < 16 || fields[3] != "6022") continue;
      const OrderKey key{DayOfRequest(i), atoi(fields[15].c_str())};
      if (trader.count(key) && !cancelled_.count(key) && !traderCancelLines_.count(i) && int(i) > placedBy[key])
        return "the program cancelled the trader's order " + fields[15];
    }
    // A doubt or damaged record of a side the broker holds no lots of any
    // more protects nothing: nothing can be armed or sent for it, and the
    // program may let it go, as the trader would.
    // A row whose damage tore its stop's prices names the side all the same.
    for (auto price = undecided_.begin(); price != undecided_.end();) {
      const auto found = armed_.find(*price);
      const int side = found != armed_.end() ? (found->second.isLong ? 1 : -1) : undecidedSide_[*price];
      if (side != 0 && link_.Broker().HeldLots("880001", kContracts[ContractAt(*price)].code, side > 0) == 0)
        price = undecided_.erase(price);
      else
        ++price;
    }
    // A doubt the broker's trades settled: once its day ended, no close at
    // its stop's price rests or ever traded, whichever order the doubt was
    // about; the program holds the stop again for its lots, as a trader
    // told so would have it. (A close there that traded or may still rest
    // keeps the doubt the trader's.)
    for (auto price = undecided_.begin(); price != undecided_.end();) {
      const auto found = armed_.find(*price);
      if (found != armed_.end() && found->second.stop && committed[*price] == 0 &&
          StopHeldAt(*price, found->second.isLong, found->second.contract))
        price = undecided_.erase(price);
      else
        ++price;
    }
    // Every doubt and damaged record on the check list stays there until
    // the trader decides it, across any number of restarts.
    if (desk_.pageState == kPageCheckList || !automation_->checkList.rows.empty()) {
      if (desk_.pageState == kPageCheckList) automation_->checkList.Fill();
      // A cut call's doubt a new day made a stop of an earlier day whose
      // close may have filled is still the trader's to decide there.
      std::set<double> named;
      for (const auto &row : Rows())
        if (row.second >= kCheckUndecidedStop) named.insert(row.first);
      // A crash may tear a damaged record again, its stop's prices too: a
      // damaged row at a price nobody set (what the tear left) stands for
      // one gone from its own.
      std::set<double> strays;
      for (double price : named)
        if (!undecided_.count(price) && !armed_.count(price)) strays.insert(price);
      for (double price : std::set<double>(undecided_)) {
        if (named.count(price)) continue;
        // A cut call's doubt that the broker's own answer decided later (a
        // new day's trades of the call's day, no fill of its close): its
        // stop is armed again at its price for the trader to see, and he
        // is told. Whichever order the call was, its lots are protected.
        // Where the trader's stops set since hold every lot of the side,
        // the stop armed again is trimmed to the position at once, as any
        // stop beyond the lots held is: the lots are protected all the same.
        if (cutCalls_.count(price) && (StopArmedAt(price) || SideAllStopped(price))) {
          undecided_.erase(price);
          continue;
        }
        if (strays.empty())
          return "the damaged record or doubt of the stop at " + Price(price) + " left the check list undecided";
        // One among its own contract's prices first.
        auto stray = std::find_if(strays.begin(), strays.end(),
                                  [&](double at) { return ContractAt(at) == ContractAt(price); });
        if (stray == strays.end()) stray = strays.begin();
        undecided_.erase(price);
        undecided_.insert(*stray);
        strays.erase(stray);
      }
      // Once "确认" took the page away, the rows it showed are no longer
      // before the trader: what he confirmed there is decided.
      if (desk_.pageState == kPageCheckList)
        for (const auto &row : Rows())
          if (row.second == kCheckDamagedStop || row.second == kCheckCutCall) {
            undecided_.insert(row.first);
            if (row.second == kCheckCutCall)
              cutCalls_.insert(row.first);
            else
              cutCalls_.erase(row.first);
          }
      if (desk_.pageState == kPageCheckList)
        for (const TCheckListRow &row : automation_->checkList.rows)
          if ((row.key.kind == kCheckDamagedStop || row.key.kind == kCheckCutCall) && SideOf(row) != 0)
            undecidedSide_[RowPrice(row)] = SideOf(row);
    }
    // Every wait ends: a call lost or a link down is settled by the lists
    // asked after the call's seconds or the link's return, well within
    // five minutes of the program's life, faults and all.
    if (Progress().find("等待: ") == std::string::npos)
      waitingSince_.reset();
    else if (!waitingSince_)
      waitingSince_ = ms_;
    else if (ms_ - *waitingSince_ > 300000)
      return "a wait without an end after " + std::to_string((ms_ - *waitingSince_) / 1000) + " s: " + Progress();
    if (std::string lost = Covered(book); !lost.empty()) return lost;
    if (std::string shown = TrailsShown(); !shown.empty()) return shown;
    if (std::string idle = TrailsThatDidNotFire(); !idle.empty()) return idle;
    if (std::string held = HeldStopsSent(book); !held.empty()) return held;
    if (std::string idle = StopsThatDidNotFire(book); !idle.empty()) return idle;
    if (std::string early = RefusedClosesWait(); !early.empty()) return early;
    if (std::string refused = OwnClosesRefused(); !refused.empty()) return refused;
    if (std::string doubt = DoubtsShown(book); !doubt.empty()) return doubt;
    return broken;
  }

  // The end of a run: the faults stop, the lists come, every wait ends,
  // the trader decides what the list holds and cancels his resting
  // orders, and the price goes through every stop.
  std::string Finish() {
    sim::SimBroker &broker = link_.Broker();
    if (pushesLate_) broker.HoldFills(false);
    pushesLate_ = false;
    if (delayLeft_ > 0) broker.SetDelay(delayed_, 0);
    delayLeft_ = 0;
    broker.SetConnectionStatus(3);
    // The lists and choices of the end are no price: a stop they leave
    // crossed, or whose lots they tell are free, fires on the walk's quotes
    // below, not on the last event's.
    event_ = Event{Ev::Refresh, 0, 0};
    for (int round = 0; round < 2; ++round) {
      Seconds(160);
      AskLists();
      Quiet();
      // The doubts the trader has left are deleted; his stops and
      // condition orders stay for the walk through every price below.
      for (int i = 0; i < 8; ++i) {
        automation_->checkList.Fill();
        const std::vector<TCheckListRow> &rows = automation_->checkList.rows;
        const auto doubt = std::find_if(rows.begin(), rows.end(), [](const TCheckListRow &row) {
          return (row.key.kind >= kCheckUndecidedStop && row.key.kind <= kCheckCutCall) ||
                 row.key.kind == kCheckLateOrder;
        });
        if (doubt == rows.end()) break;
        Decide(Event{Ev::Decide, uint32_t(doubt - rows.begin()), 2});
      }
      Confirm();
    }
    StampRequests();
    if (std::string broken = Check(); !broken.empty()) return broken;
    if (Progress().find("等待: ") != std::string::npos) return "a wait without an end: " + Progress();
    // A close a task chases rests at the opposite price, which a market
    // fills; this broker fills only what an event fills. One whose chase's
    // cancel is under way goes again once it is answered, and that one
    // fills.
    for (int round = 0; round < 3 && data_.tasks.GetCount() != 0; ++round) {
      for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) {
        const OrderScript &t = data_.tasks.GetData()[i];
        if (t.OrderRef[0] && t.PriceKind != kTaskPriceFixed && !t.CancelSent)
          for (const auto &o : Book())
            if (o.ref == atoi(t.OrderRef) && o.Resting()) broker.FillOrder(o.ref, o.volume - o.traded);
      }
      Quiet();
    }
    if (data_.tasks.GetCount() != 0) return "tasks left: " + std::to_string(data_.tasks.GetCount());
    for (const auto &o : Book())
      if (o.Resting() && Mine(o)) TraderCancels(o);
    Quiet();
    event_ = Event{Ev::Price, 0, 0};
    quotedNow_.clear();
    for (int c = 0; c < contracts_; ++c) {
      const Contract &contract = kContracts[c];
      const double low = contract.start - 100 * contract.tick;
      for (double p = price_[size_t(c)]; p >= low; p -= 5 * contract.tick) Quote(p, c), Pump(4);
      price_[size_t(c)] = low;
      Quote(low, c);
    }
    Quiet();
    StampRequests();
    if (std::string broken = Check(); !broken.empty()) return broken;
    for (int c = 0; c < contracts_; ++c) {
      const Contract &contract = kContracts[c];
      const double high = contract.start + 100 * contract.tick;
      for (double p = contract.start - 100 * contract.tick; p <= high; p += 5 * contract.tick) Quote(p, c), Pump(4);
      price_[size_t(c)] = high;
      Quote(high, c);
    }
    Quiet();
    StampRequests();
    return Check();
  }

  // The price goes through a stop and the program ends as its close call
  // goes out: the broker takes the call (or it is lost before the broker),
  // its answer is never heard, and the journal's last record is
  // overwritten from a byte on with the bytes given (none: whole).
  void EndAsTheCallGoesOut(double price, size_t at, const std::string &overwrite, bool reaches = true) {
    if (reaches)
      LoseNext();
    else
      FailNext();
    price_[0] = price;
    Quote(price);
    Quiet();
    Crash(Event{Ev::Crash, 0, 0}, at, overwrite);
  }

  // How a crash's overwrite leaves the journal: the record with a checksum
  // of what it now holds (found wrong by what it holds alone); with the
  // checksum the program wrote; or the whole journal as the earlier make
  // wrote it, without checksums.
  enum class Overwritten { Resealed, Torn, EarlierMake };
  Overwritten overwritten = Overwritten::Resealed;
  // More of the record overwritten with it: from a byte on, the bytes.
  std::vector<std::pair<size_t, std::string>> alsoOverwritten;
  // The next crash leaves the journal's bytes as this makes them (any
  // record of it, not only the last), once.
  std::function<void(std::string &bytes)> rewriteJournal;

  // The program ends between events, the journal's last record
  // overwritten from a byte on with the bytes given, and starts again.
  void CrashTearing(size_t at, const std::string &overwrite) { Crash(Event{Ev::Crash, 0, 0}, at, overwrite); }

  std::vector<std::string> Requests() { return link_.Broker().RecordedLines(); }
  // The requests the broker received of one kind ("||6021||": order calls).
  size_t RequestsOf(const char *kind) {
    size_t count = 0;
    for (const std::string &line : Requests()) count += line.find(kind) != std::string::npos;
    return count;
  }
  // The branches the run met so far.
  Reach Reached() {
    Resolve();
    Reach reach = met_;
    reach[kChaseCancel] = int(chased_.size());
    const std::vector<std::string> lines = Requests();
    for (const auto &o : Book())
      if (!Mine(o) && o.request >= 0 && takenLate_.count(size_t(o.request))) ++reach[kWatchTaken];
    const std::map<size_t, std::string> refusals = link_.Broker().Refusals();
    // Stops whose close took fewer lots than they were set for, or was
    // refused for its lots: price, direction.
    std::set<std::pair<double, std::string>> waiting;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> f = Split(lines[i]);
      if (f.size() < 16 || mineRequests_.count(int(i))) continue;
      if (f[3] != "6021" || f[11] == "0") continue;
      reach[kUnknownCode] += unknownFailed_.count(i) != 0;
      const double price = atof(f[14].c_str());
      for (const Trail &t : trails_) {
        if (t.isLong != (f[10] == "1") || f[9] != kCode) continue;
        reach[kTrailFired] += t.moved.count(price) != 0;
        reach[kProfitFired] += t.profit > 0 && t.profit == price;
      }
      const auto found = armed_.find(PlaceOfCall(f));
      if (found == armed_.end() || !found->second.stop) continue;
      reach[kShortStop] += f[10] == "0" && !found->second.isLong;
      reach[kSecondFired] += found->second.contract == 1 && found->second.isLong == (f[10] == "1");
      if (waiting.erase({price, f[10]})) ++reach[kStopWaitsForLots];
      const auto refusal = refusals.find(i);
      if ((refusal != refusals.end() && VolumeText(refusal->second)) ||
          atoi(f[13].c_str()) < found->second.lots)
        waiting.insert({price, f[10]});
    }
    return reach;
  }
  TTradeDispatcher &Dispatcher() { return *dispatch_; }
  // A statement of the broker's script, as a test's set-up says it.
  // A script's late takings are the run's as the seeds' are.
  bool Script(const std::string &line) {
    Resolve();
    if (!link_.Broker().LoadScript(line)) return false;
    std::istringstream lines(line);
    for (std::string one; std::getline(lines, one);)
      if (one.rfind("late ", 0) == 0) pending_.push_back({true, std::max(1, atoi(one.c_str() + 5))});
    return true;
  }
  // The program's life so far on the fake clock.
  uint64_t Elapsed() const { return ms_; }
  // The price a stop's close goes at, as the option dialog sets it (3: the
  // stop's own; 1: the market's, a tick through it).
  int stopClosePrice = kCloseOwn;
  // The trader's defaults: his stops close as stopClosePrice says (most at
  // the opposite price, chased each time-out), his condition orders at the
  // opposite price chased or not, the day's limit or a fixed price; the
  // quotes carry the day's limits.
  bool defaults = false;
  // The trader's cancels may take the program's resting closes.
  bool ownCancels = false;
  // A crash may tear a stop file instead of the journal.
  bool stopTears = false;
  // The trader's stops may trail the market and take a profit.
  bool trailing = false;
  // The lots the program's closes hold at the broker: resting, whole; done,
  // what they traded.
  int ProgramCloseLots() {
    int lots = 0;
    for (const auto &o : Book())
      if (!Mine(o) && o.offset != '0') lots += o.Resting() ? o.volume : o.traded;
    return lots;
  }
  // A line on how things stand, for a verbose run.
  std::string State() {
    std::string text = "price " + Price(price_[0]) + (contracts_ > 1 ? "/" + Price(price_[1]) : "") + " page " +
                       std::to_string(desk_.pageState) +
                       (desk_.automationArmed ? " armed" : " unarmed") + " rows " +
                       std::to_string(automation_->checkList.rows.size()) + " |";
    for (const auto &o : Book())
      text += " " + std::string(Mine(o) ? "t" : "p") + std::to_string(o.ref) + ":" + o.direction + o.offset + " " +
              std::to_string(o.traded) + "/" + std::to_string(o.volume) + "@" + Price(o.price) + o.status +
              (o.contract != kCode ? " " + o.contract : "");
    for (int c = 0; c < contracts_; ++c)
      text += std::string(" |") + (c > 0 ? std::string(" ") + kContracts[c].code : "") + " long " +
              std::to_string(link_.Broker().ClosableLots("880001", kContracts[c].code, true)) + " short " +
              std::to_string(link_.Broker().ClosableLots("880001", kContracts[c].code, false)) + " | protected " +
              std::to_string(covered_[Leg(c, true)]) + " " + std::to_string(covered_[Leg(c, false)]);
    text += " | stops";
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = data_.positions.GetData()[i];
      text += std::string(" ") + (contracts_ > 1 ? std::string(p.InstrumentID) + " " : "") + p.PosiDirection + ":" +
              std::to_string(p.Volume);
      for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next)
        text.append(" ").append(Price(e->StopPrice)).append("/").append(std::to_string(e->Volume)).append(
            e->ExpiryDay ? " until " + std::to_string(e->ExpiryDay) : "");
    }
    text += " | tasks";
    for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) {
      const OrderScript &t = data_.tasks.GetData()[i];
      text += std::string(" ") + t.Direction + t.OffsetFlag + " " + std::to_string(t.Volume) + "@" + Price(t.PriceValue) +
              " k" + std::to_string(t.PriceKind) + " ref" + std::string(t.OrderRef, strnlen(t.OrderRef, sizeof t.OrderRef)) + (t.CancelSent ? " cancelling" : "");
    }
    text += " | seen";
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i) {
      const CKivoOrderField &o = data_.orders.GetData()[i];
      text += " " + std::string(o.OrderRef, strnlen(o.OrderRef, sizeof o.OrderRef)) + ":" +
              std::to_string(o.VolumeTraded) + "/" + std::to_string(o.VolumeTotal) + o.OrderStatus[1];
    }
    for (const TCheckListRow &row : automation_->checkList.rows)
      text += " [" + std::to_string(row.key.kind) + " " + row.cells[kCheckColumnCondition].substr(0, 40) + " " +
              std::to_string(RowPrice(row)) + "/" + row.cells[kCheckColumnVolume] + "]";
    return text;
  }
  std::string Trace() const { return trace_text_; }
  // The check list waits for the trader's 确认, the automation unarmed.
  bool OnCheckList() const { return desk_.pageState == kPageCheckList && !desk_.automationArmed; }
  const std::string &TaskPage() { return Progress(); }
  // The rows of a kind the check list shows.
  size_t CheckListRows(int kind) {
    automation_->checkList.Fill();
    return size_t(std::count_if(automation_->checkList.rows.begin(), automation_->checkList.rows.end(),
                                [kind](const TCheckListRow &row) { return row.key.kind == kind; }));
  }
  // The place of the first check list row of the kind (the row count: none).
  uint32_t CheckListRowOf(int kind) {
    automation_->checkList.Fill();
    const std::vector<TCheckListRow> &rows = automation_->checkList.rows;
    return uint32_t(std::find_if(rows.begin(), rows.end(), [kind](const TCheckListRow &row) { return row.key.kind == kind; }) -
                    rows.begin());
  }
  // The condition orders in their list, and how many of them are paused.
  std::pair<int, int> Conditions() {
    int paused = 0;
    for (int32_t i = 0; i < data_.conditions.GetCount(); ++i) paused += (data_.conditions.GetData()[i].State & 0x01) != 0;
    return {int(data_.conditions.GetCount()), paused};
  }
  // The program's stops of a side hold an entry at the price.
  bool StopHeldAt(double price, bool isLong, int contract = 0) {
    if (const InvestorPosition_Lite *p = Side(isLong, contract); p && p->Stops)
      for (const StopOrder *e = p->Stops->First; e; e = e->Next)
        if (e->Volume > 0 && e->StopPrice == price) return true;
    return false;
  }
  // The volumes the rows of a kind show, in their order.
  std::string CheckListVolumes(int kind) {
    automation_->checkList.Fill();
    std::string volumes;
    for (const TCheckListRow &row : automation_->checkList.rows)
      if (row.key.kind == kind) volumes += (volumes.empty() ? "" : " ") + row.cells[kCheckColumnVolume];
    return volumes;
  }
  // A stop of the program's is armed at the price, as the position list's
  // stop column shows it.
  bool StopArmedAt(double price) {
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = data_.positions.GetData()[i];
      if (strcmp(p.InstrumentID, kContracts[ContractAt(price)].code) != 0) continue;
      for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next)
        if (e->StopPrice == price && e->Volume > 0) return true;
    }
    return false;
  }
  // The stop the trader set at the price is of a side whose every lot the
  // broker holds the program's stops hold.
  bool SideAllStopped(double price) {
    const auto found = armed_.find(price);
    if (found == armed_.end() || !found->second.stop) return false;
    const int c = found->second.contract;
    return StopLots(found->second.isLong, c) >= link_.Broker().HeldLots("880001", kContracts[c].code, found->second.isLong);
  }
  // The lots the program's stops hold on a side, as the position list's
  // stop column shows them.
  int StopLots(bool isLong, int contract = 0) {
    int lots = 0;
    if (const InvestorPosition_Lite *p = Side(isLong, contract); p && p->Stops)
      for (const StopOrder *e = p->Stops->First; e; e = e->Next) lots += e->Volume;
    return lots;
  }

 private:
  static std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      fields.push_back(line.substr(at, bar - at));
    return fields;
  }
  // A place the rules keep an order of one contract at whose price is of
  // the other's: nothing the trader set for its contract is there.
  static constexpr double kForeign = 1e7;
  // Where the rules keep the closes of a side that go at the market's
  // prices (the trader's defaults): what every stop and condition order
  // of the side that closes so, once a price went through it, was set
  // for (kPool and the side's Leg).
  static constexpr double kPool = 2e7;
  static std::string Price(double p) {
    if (p >= kPool)
      return std::string("the ") + (int(p - kPool) % 2 ? "long" : "short") + (int(p - kPool) / 2 ? " ru2405" : "") +
             " closes at the market's prices";
    return p >= kForeign ? std::to_string(int(p - kForeign)) + " (of the other contract's prices)" : std::to_string(int(p));
  }
  static std::string OrderText(const sim::SimBroker::BookOrder &o) {
    return "order " + std::to_string(o.ref) + " " + o.direction + o.offset + " " + std::to_string(o.volume) + "@" +
           Price(o.price) + (o.contract != kCode ? " of " + o.contract : "");
  }
  // The contract of a code the run trades; -1 for one it does not.
  int ContractOf(const std::string &code) const {
    for (int c = 0; c < contracts_; ++c)
      if (code == kContracts[c].code) return c;
    return -1;
  }
  int ContractOf(const sim::SimBroker::BookOrder &o) const { return ContractOf(o.contract); }
  // The contract whose prices the price is among (a place kept under its
  // negative too); the first's where it is of neither.
  int ContractAt(double price) const {
    const double p = std::fabs(price);
    for (int c = 1; c < contracts_; ++c)
      if (p >= kContracts[c].start - 100 * kContracts[c].tick && p <= kContracts[c].start + 100 * kContracts[c].tick)
        return c;
    return 0;
  }
  // Where what the trader set for an order's contract at its price on its
  // side is kept: an order at a price of the other contract's is of
  // nothing he set.
  double PlaceOf(const sim::SimBroker::BookOrder &o) const {
    if (ContractAt(o.price) != ContractOf(o)) return kForeign + o.price;
    if (!Mine(o) && o.offset != '0') return PlaceOfClose(o.price, o.direction == '1', ContractOf(o));
    return PlaceOf(o.price, o.direction == '1');
  }
  // The same for an order call of the program's as the broker received
  // it: its contract, side and price.
  double PlaceOfCall(const std::vector<std::string> &f) const {
    const double price = atof(f[14].c_str());
    if (ContractAt(price) != ContractOf(f[9])) return kForeign + price;
    return f[11] != "0" ? PlaceOfClose(price, f[10] == "1", ContractOf(f[9])) : PlaceOf(price, f[10] == "1");
  }
  // Where a close of the program's at the price on the side is kept: with
  // the trader's defaults, at the price of what he set there to close at
  // its own price, else among the side's closes at the market's prices.
  double PlaceOfClose(double price, bool isLong, int contract) const {
    const double place = PlaceOf(price, isLong);
    if (!defaults) return place;
    const auto set = armed_.find(place);
    if (set != armed_.end() && set->second.isLong == isLong && set->second.contract == contract && set->second.fixedClose)
      return place;
    return PoolOf(contract, isLong);
  }
  static double PoolOf(int contract, bool isLong) { return kPool + Leg(contract, isLong); }
  // The close of the program's is one of what the trader set at the price
  // on its side: at that price, or where he set it to close at the
  // market's, among the side's closes there (all of them: the rule cannot
  // tell which of the side's such stops each is).
  bool CloseOf(const sim::SimBroker::BookOrder &o, double price, bool isLong) const {
    if (o.price == price) return true;
    if (!defaults) return false;
    const auto set = armed_.find(price);
    return set != armed_.end() && !set->second.fixedClose && PlaceOf(o) == PoolOf(set->second.contract, isLong);
  }
  bool CallOf(const std::vector<std::string> &f, double price, bool isLong) const {
    if (atof(f[14].c_str()) == price) return true;
    if (!defaults) return false;
    const auto set = armed_.find(price);
    return set != armed_.end() && !set->second.fixedClose && PlaceOfCall(f) == PoolOf(set->second.contract, isLong);
  }
  // With the trader's defaults: what was set on each side to close at the
  // market's prices, once a price (its last, bid or ask) went through it,
  // is the most the side's closes there may take.
  void Pools() {
    if (!defaults) return;
    std::map<int, int> lots;
    for (const auto &[price, set] : armed_)
      if (price < kForeign && !set.fixedClose && crossed_.count(price)) lots[Leg(set.contract, set.isLong)] += set.lots;
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) {
        Armed pool{isLong, false, lots[Leg(c, isLong)], c, false};
        armed_[PoolOf(c, isLong)] = pool;
      }
  }
  // The call is of the contract whose prices its price is among.
  bool CallOfItsPrices(const std::vector<std::string> &f) const {
    return ContractOf(f[9]) == ContractAt(atof(f[14].c_str()));
  }

  // The broker's orders of every day as it holds them now.
  std::vector<sim::SimBroker::BookOrder> Book() { return link_.Broker().Orders(); }
  // An order the trader placed: from the panel (its request line his), or
  // elsewhere.
  bool Mine(const sim::SimBroker::BookOrder &o) const {
    return mine_.count(Key(o)) || mineRequests_.count(o.request);
  }
  // His, or an order of the program's put to him as only guessed to be a
  // late call's.
  bool His(const sim::SimBroker::BookOrder &o) const { return Mine(o) || guessed_.count(Key(o)); }
  // The orders of the program's calls the broker took late (their answers
  // never came) where the program sent a close of their contract, side and
  // lots again after the call: no answer named them, and the program could
  // only guess they were that call's (a call it judged never had and sent
  // again, or one the trader chose to send again). It puts them to him:
  // what they close is his, and only his choice cancels them. Known by the
  // broker's requests and books alone, not by what the program says.
  void NoteGuessed(const std::vector<sim::SimBroker::BookOrder> &book) {
    for (const auto &o : book) {
      if (o.request < 0 || !takenLate_.count(size_t(o.request)) || Mine(o) || o.offset == '0') continue;
      const bool sentAgain = std::any_of(book.begin(), book.end(), [&o, this](const sim::SimBroker::BookOrder &p) {
        return !Mine(p) && p.offset != '0' && p.date == o.date && p.request > o.request &&
               p.contract == o.contract && p.direction == o.direction && p.volume == o.volume;
      });
      if (sentAgain) guessed_.insert(Key(o));
    }
  }

  // The program as it starts: on the trading page, the automation bound
  // to the dispatcher and its queue as the main window binds them.
  void StartProgram() {
    TradeCopper(STKPTR(1, 0, 0));
    if (contracts_ > 1) {
      // The second contract beside the first, as the contract list gives
      // them, each on its entry of the market table.
      CContractInfo both[2] = {CopperContract(kCode, STKPTR(1, 0, 0)), CopperContract(kContracts[1].code, STKPTR(1, 0, 1))};
      both[1].PriceTick = kContracts[1].tick;
      both[1].VolumeMultiple = 10;
      data_.SetContracts(both, 2);
    }
    // The trader's options, as the option dialog saved them: a stop fires
    // on one price through it and closes at its own price.
    data_.options.StopTrigger = 1;
    data_.options.StopLPrice = stopClosePrice;
    // A take-profit's close goes at its own price as well.
    if (trailing) data_.options.StopPPrice = stopClosePrice;
    data_.SetAccount("880001");
    WriteTradingOptions(data_.options, data_.AccountFile("Consign.ini").c_str());
    automation_ = std::make_unique<TDeskAutomation>(data_);
    Bind();
  }
  void Bind() {
    automation_->Bind(dispatch_->hooks);
    automation_->hooks.armed = [this] { return desk_.automationArmed; };
    automation_->hooks.rights = [] { return uint8_t(kRightStopOrders | kRightConditionOrders); };
    // A doubt found while trading brings the check list up, filled, as the
    // trading window does.
    automation_->hooks.showCheckList = [this] { automation_->checkList.Fill(); };
    dispatch_->pending.journal = &automation_->journal;
    automation_->BindQueue(dispatch_->taskQueue);
    automation_->BindBook(dispatch_->book);
    replay_.receiver = [this](STKPTR s, const REALQUOTE &q, const STKINFO &i) {
      automation_->engine.CheckStopOrders(s, q, i);
    };
    replay_.Reset();
    if (secondReplay_) {
      secondReplay_->receiver = replay_.receiver;
      secondReplay_->Reset();
    }
    panel_ = std::make_unique<TOrderPanel>(data_);
    manual_ = std::make_unique<TManualOrder>(data_, *panel_, dispatch_->book, host_.window);
    panel_->Active().contract = kCode;
  }

  // The trader logs in (again: the session ends first), through the whole
  // login chain, each of its pages confirmed; the program goes on or, when
  // it starts, binds its automation before. A login a fault failed is
  // tried again, as the trader would, until one goes through: the faults
  // queued fail a few requests, not every login.
  void LogIn(bool programStarts) {
    if (programStarts) {
      dispatch_ = std::make_unique<TTradeDispatcher>(desk_, host_);
      StartProgram();
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (TradingBound()) TradePlugin.TradeFinalize();
      desk_.SetupTradingPanel(0);
      FillLogin();
      desk_.XPButton5Click();
      if (Chain()) break;
    }
    Quiet();
    AllHeard();
  }
  // Serves the login chain, 确认 on each page that waits for it, until
  // the trading page or the check list; false when the login page takes
  // input again (the login failed).
  bool Chain() {
    for (int i = 0; i < 2400; ++i) {
      Pump(1);
      const int s = desk_.pageState;
      if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
        desk_.XPButton19Click();
      if ((s == kPageTrading || s == kPageCheckList) && dispatch_->refreshTag == 0) return true;
      if (s == kPageLogin && desk_.login.loginEnabled && i > 20) return false;
    }
    return false;
  }

  // The program ends as a crash ends it, the journal's last record torn
  // (or not; or overwritten from a byte on with the bytes given), and
  // starts again on its files: a new login, on the check list.
  void Crash(const Event &e, size_t at = 0, const std::string &overwrite = {}) {
    heldStops_.clear();
    const std::string journal = platform::ResolvePath(automation_->journal.Path().c_str());
    ReleaseAllStops(data_);
    data_.tasks.RemoveAll();
    automation_.reset();
    dispatch_.reset();
    data_.ForgetAnsweredCalls();
    DropPositions(data_);
    data_.orders.RemoveAll();
    data_.trades.RemoveAll();
    if (TradingBound()) TradePlugin.TradeFinalize();
    // A crash tears only what its run wrote: a journal as the run's start
    // found it is on disk whole (flushed, renamed over the old), as the run
    // before left it, torn or not. Where the seed is run with stop tears,
    // one crash in two tears a stop file the run wrote instead, when there
    // is one: one file torn a crash.
    const bool stopFileTorn = stopTears && overwrite.empty() && TearStopFile(e);
    if (!overwrite.empty()) {
      std::string bytes = Bytes(journal);
      if (overwritten == Overwritten::EarlierMake) {
        std::string earlier("KVFJ01\0\0", 8);
        for (size_t from = 8; from + kJournalStride <= bytes.size(); from += kJournalStride)
          earlier += bytes.substr(from, kIntentRecordSize);
        bytes = earlier;
      }
      const size_t stride = overwritten == Overwritten::EarlierMake ? kIntentRecordSize : kJournalStride;
      if (bytes.size() >= 8 + stride && at + overwrite.size() <= stride)
        bytes.replace(bytes.size() - stride + at, overwrite.size(), overwrite);
      for (const auto &[also, more] : alsoOverwritten)
        if (bytes.size() >= 8 + stride && also + more.size() <= stride) bytes.replace(bytes.size() - stride + also, more.size(), more);
      if (overwritten == Overwritten::Resealed) Reseal(bytes);
      std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    } else if (!stopFileTorn && e.b % 4 != 0 && Bytes(journal) != journalAtStart_) {
      Tear(journal, e);
    }
    if (rewriteJournal) {
      std::string bytes = Bytes(journal);
      rewriteJournal(bytes);
      rewriteJournal = nullptr;
      std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    }
    journalAtStart_ = Bytes(journal);
    if (stopTears) stopFilesAtStart_ = StopFiles();
    LogIn(true);
  }
  static std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // The account's stop files: their bytes by their paths.
  std::map<std::string, std::string> StopFiles() {
    std::map<std::string, std::string> files;
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(box_.Path("user/880001/stoporder"), failed))
      if (entry.path().extension() == ".sto") files[entry.path().string()] = Bytes(entry.path().string());
    return files;
  }
  // A torn write of one of the stop files the run wrote (its bytes not
  // those the program's last start found), drawn from the crash's own
  // dice apart from those of the journal's tear: from a byte anywhere in
  // it (its magic too), the tail set to 0, a run of bytes, one byte, or a
  // word set to 0 or 1. The file has no checksum: what the program reads
  // of it is what the tear left. The stops of the file's side whose
  // entries the tear changed (every one, its magic torn) are noted with
  // their lots: the program may lose them only where it tells the trader
  // (see TornStopsTold). False when no file was torn.
  bool TearStopFile(const Event &e) {
    Dice dice((uint64_t(e.a) << 32 | e.b) ^ 0x5709F11E5ull);
    if (dice.Below(2) != 0) return false;
    std::vector<std::pair<std::string, std::string>> written;
    for (const auto &[path, bytes] : StopFiles()) {
      const auto found = stopFilesAtStart_.find(path);
      if (!bytes.empty() && (found == stopFilesAtStart_.end() || found->second != bytes)) written.emplace_back(path, bytes);
    }
    if (written.empty()) return false;
    const auto &[path, was] = written[dice.Below(uint32_t(written.size()))];
    std::string bytes = was;
    const size_t at = dice.Below(uint32_t(bytes.size()));
    const uint32_t kind = dice.Below(4);
    switch (kind) {
      case 0: std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.end(), '\0'); break;
      case 1:
        for (size_t i = 0, n = 1 + dice.Below(8); i < n && at + i < bytes.size(); ++i) bytes[at + i] = char(dice.Next());
        break;
      case 2: bytes[at] = char(dice.Next()); break;
      default: {
        const int32_t value = int32_t(dice.Below(2));
        const size_t word = at / 4 * 4;
        memcpy(bytes.data() + word, &value, std::min(sizeof value, bytes.size() - word));
        break;
      }
    }
    if (bytes == was) return false;
    ++met_[kStopFileTorn];
    // The armed entries the tear changed, as the program wrote them.
    const std::string name = std::filesystem::path(path).filename().string();
    TornStopFile torn{name.size() >= 11 && name[name.size() - 6] == '2', 0, {}, boxes_.Count(),
                      name.size() >= 11 ? std::max(0, ContractOf(name.substr(0, name.size() - 6))) : 0};
    const bool magic = bytes.compare(0, kStopFileMagicSize, was, 0, kStopFileMagicSize) != 0;
    for (size_t from = kStopFileMagicSize; from + kStopRecordSize <= was.size(); from += kStopRecordSize) {
      if (!magic && bytes.compare(from, kStopRecordSize, was, from, kStopRecordSize) == 0) continue;
      const auto *record = reinterpret_cast<const unsigned char *>(was.data() + from);
      TFiredStop fired{};
      if (GetFiredStopRecord(record, fired)) continue;
      const StopOrder entry = GetStopRecord(record, kStopRecordSize);
      if (!StopEntryValid(entry)) continue;
      torn.lots += entry.Volume;
      torn.prices.insert(entry.StopPrice);
    }
    if (torn.lots > 0) {
      ++met_[kStopEntryTorn];
      tornStops_.push_back(torn);
    }
    if (getenv("KIVO_SIM_VERBOSE")) {
      static const char *const kKinds[] = {"tail set to 0", "a run of bytes", "one byte", "a word"};
      printf("    %s torn from byte %zu of %zu (%s), %d lots of its stops' entries changed\n", name.c_str(), at,
             bytes.size(), kKinds[kind], torn.lots);
      // Each record the tear changed, as written and as torn.
      for (size_t from = kStopFileMagicSize; from + kStopRecordSize <= was.size(); from += kStopRecordSize) {
        if (bytes.compare(from, kStopRecordSize, was, from, kStopRecordSize) == 0) continue;
        for (const std::string *side : {&was, static_cast<const std::string *>(&bytes)}) {
          const auto *record = reinterpret_cast<const unsigned char *>(side->data() + from);
          TFiredStop fired{};
          const bool isFired = GetFiredStopRecord(record, fired);
          const StopOrder entry = GetStopRecord(isFired ? fired.image : record, kStopRecordSize);
          printf("      record %zu %s: %s%s %d lots at %.3f, until %d\n", (from - kStopFileMagicSize) / kStopRecordSize,
                 side == &was ? "written" : "torn", isFired ? "fired " : "", isFired ? std::to_string(fired.number).c_str() : "armed",
                 entry.Volume, entry.StopPrice, entry.ExpiryDay);
        }
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
  }
  // Where the program, since the start that read a torn stop file, has
  // told the trader in a message naming the contract's stops that its
  // stops may be lost, the stops the tear changed are his to set again:
  // they protect their lots no more, and a stop of theirs held by resting
  // closes owes nothing. Only those lots, of the file's side.
  void TornStopsTold() {
    if (tornStops_.empty()) return;
    const std::vector<platform::MessageBoxCall> calls = boxes_.Calls();
    for (auto torn = tornStops_.begin(); torn != tornStops_.end();) {
      const bool told = std::any_of(calls.begin() + std::ptrdiff_t(std::min(torn->boxesFrom, calls.size())), calls.end(),
                                    [&torn](const platform::MessageBoxCall &call) {
                                      return call.text.find("止损") != std::string::npos &&
                                             call.text.find(kContracts[torn->contract].code) != std::string::npos;
                                    });
      if (!told) {
        ++torn;
        continue;
      }
      const int leg = Leg(torn->contract, torn->isLong);
      covered_[leg] = std::max(0, covered_[leg] - torn->lots);
      settledStops_.insert(torn->prices.begin(), torn->prices.end());
      torn = tornStops_.erase(torn);
    }
  }
  // The lots of a side's stops torn in their file of which the program has
  // not told the trader.
  int TornStopLots(bool isLong, int contract = 0) const {
    int lots = 0;
    for (const TornStopFile &torn : tornStops_) lots += torn.isLong == isLong && torn.contract == contract ? torn.lots : 0;
    return lots;
  }

  // A torn write of the journal's last record (its checksum with it): its
  // tail from a byte on, a run of bytes, one byte, or one of its words set
  // to 0 or 1; or the volumes of its last stop record torn alike. One
  // crash in eight tears any of its records alike instead: a watch for a
  // late call beside its call's record, one the trader has on his check
  // list, one an earlier rewrite of this run left. A watch's copy torn
  // takes its watch's record with it one time in two.
  // A tear never gives a record back the bytes the program wrote of it: a
  // record written back as it was read, torn, is torn from those bytes.
  void Tear(const std::string &path, const Event &e) {
    std::string bytes = Bytes(path);
    if (bytes.size() < 8 + kJournalStride) return;
    const bool volumes = e.b / 4 % 4 == 3 && (e.b >> 9) % 4 == 0;
    size_t from = bytes.size() - kJournalStride;
    if (const size_t records = (bytes.size() - 8) / kJournalStride; !volumes && (e.b >> 24) % 8 == 0)
      from = 8 + size_t(e.a >> 16) % records * kJournalStride;
    if (volumes) {
      from = 0;
      for (size_t n = (bytes.size() - 8) / kJournalStride; n-- > 0 && from == 0;)
        if (uint8_t(bytes[8 + n * kJournalStride + 4]) == kFiringStop) from = 8 + n * kJournalStride;
      if (from == 0) return;
    }
    const std::string was = bytes.substr(from, kJournalStride);
    const auto torn = tornFrom_.find(was);
    const std::string written = torn != tornFrom_.end() ? torn->second : was;
    unsigned char *record = reinterpret_cast<unsigned char *>(bytes.data() + from);
    const uint32_t at = e.a % kIntentRecordSize;
    switch (e.b / 4 % 4) {
      case 0: memset(record + at, 0, kJournalStride - at); break;
      case 1: {
        Dice noise(e.a ^ (uint64_t(e.b) << 32));
        for (uint32_t i = 0; i < 1 + e.b / 16 % 8 && at + i < kJournalStride; ++i) record[at + i] = uint8_t(noise.Next());
        break;
      }
      case 2: record[at] = uint8_t(e.b >> 8); break;
      default: {
        if (volumes) {
          // The last stop record's volumes, what fired and what its close
          // calls, both torn to one likely number: a record a sound write
          // could make.
          const int32_t value = int32_t(1 + (e.b >> 11) % 2);
          memcpy(record + 120, &value, sizeof value);
          memcpy(record + 140, &value, sizeof value);
          break;
        }
        const int32_t value = (e.b >> 8) % 2;
        memcpy(record + at / 4 * 4, &value, sizeof value);
        break;
      }
    }
    const std::string left = bytes.substr(from, kJournalStride);
    if (left == written) return;
    if (left != was && uint8_t(was[4]) == kFiringLateCall) ++met_[kTornWatch];
    if (left != was) tornFrom_[left] = written;
    // A watch's copy (numbered as the watch below 0) torn: one crash in two
    // tears the watch's own record alike, the bytes the tear changed.
    int32_t number = 0;
    memcpy(&number, was.data(), sizeof number);
    if (left != was && uint8_t(was[4]) == kFiringLateCall && number < 0 && number != INT32_MIN && (e.b >> 27) % 2 == 0)
      for (size_t other = 8; other + kJournalStride <= bytes.size(); other += kJournalStride) {
        int32_t own = 0;
        memcpy(&own, bytes.data() + other, sizeof own);
        if (other == from || own != -number || uint8_t(bytes[other + 4]) != kFiringLateCall) continue;
        const std::string before = bytes.substr(other, kJournalStride);
        const auto earlier = tornFrom_.find(before);
        const std::string wrote = earlier != tornFrom_.end() ? earlier->second : before;
        for (size_t i = 0; i < kJournalStride; ++i)
          if (left[i] != was[i]) bytes[other + i] = left[i];
        if (const std::string after = bytes.substr(other, kJournalStride); after != before) tornFrom_[after] = wrote;
        break;
      }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // A stop of the contract the position list shows at or beyond the price.
  bool ThroughAStop(double price, int contract = 0) {
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = data_.positions.GetData()[i];
      if (strcmp(p.InstrumentID, kContracts[contract].code) != 0) continue;
      for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next) {
        if (e->Volume > 0 && (p.PosiDirection == '2' ? price <= e->StopPrice : price >= e->StopPrice)) return true;
        // A take-profit reached, by the bid of a long or the ask of a short.
        if (trailing && e->Volume > 0 && PriceIsSet(e->ProfitPrice) &&
            (p.PosiDirection == '2' ? price - kTick >= e->ProfitPrice : price + kTick <= e->ProfitPrice))
          return true;
      }
    }
    return false;
  }

  // The position record of a side of the contract, null when none is held.
  InvestorPosition_Lite *Side(bool isLong, int contract = 0) {
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      InvestorPosition_Lite &p = data_.positions.GetData()[i];
      if (strcmp(p.InstrumentID, kContracts[contract].code) == 0 && p.PosiDirection == (isLong ? '2' : '3')) return &p;
    }
    return nullptr;
  }
  int32_t Lots(bool isLong, int contract = 0) {
    int32_t lots = 0;
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = data_.positions.GetData()[i];
      if (strcmp(p.InstrumentID, kContracts[contract].code) == 0 && p.PosiDirection == (isLong ? '2' : '3'))
        lots += p.Volume;
    }
    return lots;
  }

  // A price of its own for what the trader sets, steps away from the
  // contract's market on the side a stop waits.
  double FreePrice(bool isLong, uint32_t steps, int contract = 0) {
    const double tick = kContracts[contract].tick;
    double p = price_[size_t(contract)] + (isLong ? -1 : 1) * tick * (1 + steps % 6);
    while (armed_.count(p)) p += (isLong ? -1 : 1) * tick;
    return p;
  }

  // A stop for some of the lots of a side of the contract, or a 1- or
  // 2-lot close condition order (of the first contract).
  void SetArmed(bool stop, const Event &e, int contract = 0) {
    const bool isLong = e.a % 2 == 0;
    InvestorPosition_Lite *side = Side(isLong, contract);
    const int32_t held = Lots(isLong, contract);
    if (!side || held <= 0) return;
    const double at = FreePrice(isLong, e.a / 2, contract);
    int lots = 0;
    bool fixedClose = !stop || stopClosePrice == kCloseOwn;
    if (stop) {
      // The stop dialog lets the trader set no more lots than the
      // position shows uncovered by its stops.
      const int64_t uncovered = held - (side->Stops ? side->Stops->ActiveVolume() : 0);
      if (uncovered <= 0) return;
      lots = int(std::min<int64_t>(1 + e.b % held, uncovered));
      // With trailing stops drawn, one stop in two trails the market by a
      // width of its own (one of them no whole number of ticks), and one
      // in two takes a profit some ticks the other way, as the trader sets
      // them in the stop dialog: the store takes the last price as the
      // trailing's reference, as the dialog's save does.
      double width = 0, profit = 0;
      if (trailing && contract == 0) {
        static const double kWidths[] = {kTick, 2 * kTick, 3 * kTick, 1.5 * kTick};
        const uint32_t bits = e.b >> 16;
        if (bits % 2) width = kWidths[bits / 2 % 4];
        if (bits / 8 % 2) {
          profit = price_[0] + (isLong ? 1 : -1) * kTick * (1 + bits / 16 % 6);
          while (armed_.count(profit)) profit += (isLong ? 1 : -1) * kTick;
        }
      }
      if (!side->AddStop(data_.positions, lots, at, width, profit, 0, false, 0)) return;
      SaveStopOrders(data_, nullptr, false);
      if (width > 0 || profit > 0) {
        Trail t;
        t.isLong = isLong;
        t.lots = lots;
        t.key = at;
        t.width = width;
        t.reference = price_[0];
        t.stop = at;
        t.profit = profit;
        t.states[at] = price_[0];
        t.group = NewGroup(lots);
        groupOf_[at] = t.group;
        trails_.push_back(t);
        if (profit > 0) Alias(profit, trails_.back());
      }
    } else {
      lots = int(1 + e.b % std::min(held, 2));
      ConditionOrder c{};
      strcpy(c.InstrumentID, kCode);
      c.Direction = isLong ? '1' : '0';
      c.OffsetFlag = '1';
      c.HedgeFlag = '1';
      c.Ticks = 1;
      c.TriggerKind = isLong ? 1 : 0;
      c.TriggerPrice = at;
      c.PriceKind = 2;
      c.FixedPrice = at;
      if (defaults) {
        // As he sets them: at the opposite price chased after a time-out or
        // not chased, at the day's limit, or at a fixed price; the trigger
        // on the last price, the bid or the ask, one price or two in a row.
        const uint32_t bits = e.b >> 20;
        static const int8_t kKinds[] = {1, 1, 0, 2};
        c.PriceKind = kKinds[bits % 4];
        if (c.PriceKind == 0) c.PriceKind = isLong ? 6 : 5;
        c.CancelAfter = bits % 4 == 0 ? 5 : 0;
        c.Reorder = bits % 4 == 0 ? 1 : 0;
        c.PriceSource = uint8_t(bits / 4 % 3);
        c.Ticks = uint8_t(1 + bits / 12 % 2);
        fixedClose = c.PriceKind == 2;
      }
      c.Volume = lots;
      c.Stock = STKPTR(1, 0, 0);
      data_.conditions.Add(c);
      automation_->conditions.SaveConditionOrders();
    }
    armed_[at] = Armed{isLong, stop, lots, contract, fixedClose};
    if (stop) {
      Follow(isLong, contract);
      const int leg = Leg(contract, isLong);
      covered_[leg] = std::max(covered_[leg], std::min(covered_[leg] + lots, seenHeld_[leg]));
    }
    Quiet();
  }

  // The trailing stops and take-profits the trader set, as the prices the
  // world quoted since move and fire them: the stop steps a whole width
  // the way of its position each time the last price has gone a width
  // past the reference (the last price he set it at), the reference with
  // it, never back; it closes at its price cut to whole ticks. A
  // take-profit is reached when the bid (a long's) or the ask (a short's)
  // gets to it. A stop moves only on the prices the automation takes,
  // armed, while the position list shows it where the prices put it.
  struct Trail {
    bool isLong = true;
    int group = 0;
    int lots = 0;
    double key = 0;        // the price he set the stop at
    double width = 0;      // 0: it does not trail
    double reference = 0;
    double stop = 0;       // where the prices since moved it
    double profit = 0;     // 0: none
    bool quoted = false;   // shown where it is, the automation armed, when the last price came
    std::set<double> moved;  // the prices its closes may go at as it moved
    std::map<double, double> states;  // each price it stood at, with its reference there
  };
  static double CloseAt(double stop) { return std::trunc(stop / kTick + 0.000001) * kTick; }
  // A price an order may go at: a trailing stop moved by a width of no
  // whole ticks stands between them, its close on them.
  // (The second contract's prices are on its own ticks.)
  bool OnTicks(double price) const {
    const double tick = kContracts[ContractAt(price)].tick;
    return price > 0 && std::trunc(price / tick + 0.000001) * tick == price;
  }
  // The stop column shows the trailing stop where its prices put it.
  bool Shown(const Trail &t) {
    if (const InvestorPosition_Lite *p = Side(t.isLong); p && p->Stops)
      for (const StopOrder *e = p->Stops->First; e; e = e->Next)
        if (e->Volume > 0 && e->StopPrice == t.stop && e->Trailing == t.width && e->ProfitPrice == t.profit)
          return true;
    return false;
  }
  // Each price about to be quoted moves the trailing stops shown where
  // their prices put them, the automation armed; the prices they move to
  // are theirs.
  void FollowTrails(double last) {
    for (Trail &t : trails_) {
      t.quoted = desk_.automationArmed && Shown(t);
      if (!t.quoted || t.width <= 0) continue;
      const double gap = (t.isLong ? last - t.reference : t.reference - last) + 1e-6;
      if (gap < t.width) continue;
      const double move = std::floor(gap / t.width) * t.width * (t.isLong ? 1 : -1);
      t.reference += move;
      t.stop += move;
      t.states[t.stop] = t.reference;
      t.moved.insert(CloseAt(t.stop));
      Alias(CloseAt(t.stop), t);
      if (t.stop != CloseAt(t.stop)) Alias(t.stop, t);
    }
  }
  // The trailing stop or take-profit is crossed at the price.
  bool Crossed(const Trail &t, double last) const {
    if (t.isLong ? last <= t.stop : last >= t.stop) return true;
    return t.profit > 0 && (t.isLong ? last - kTick >= t.profit : last + kTick <= t.profit);
  }
  // What the trader set at one price may close at another: a take-profit,
  // or a stop moved by the prices. The price is its too, for the lots he
  // set it for, and the closes at all its prices never take more than
  // those together (a group, pooled with what was set at a price they
  // share on the side).
  int NewGroup(int lots) {
    groupParent_.push_back(int(groupParent_.size()));
    groupLots_.push_back(lots);
    return int(groupParent_.size()) - 1;
  }
  int Root(int group) {
    while (groupParent_[size_t(group)] != group) group = groupParent_[size_t(group)];
    return group;
  }
  void Alias(double at, const Trail &t) {
    double price = at;
    auto found = armed_.find(price);
    // A price of the other side's: kept apart under its negative.
    if (found != armed_.end() && found->second.isLong != t.isLong) {
      price = -at;
      found = armed_.find(price);
    }
    if (found == armed_.end()) {
      armed_[price] = Armed{t.isLong, true, groupLots_[size_t(Root(t.group))]};
      groupOf_[price] = t.group;
      return;
    }
    auto group = groupOf_.find(price);
    if (group == groupOf_.end()) group = groupOf_.emplace(price, NewGroup(found->second.lots)).first;
    const int a = Root(group->second), b = Root(t.group);
    if (a == b) return;
    found->second.lots += t.lots;
    groupParent_[size_t(b)] = a;
    groupLots_[size_t(a)] += groupLots_[size_t(b)];
  }
  // Where what was set on the side at the price is kept: a price the
  // other side had first keeps a trailing stop's or a take-profit's of
  // this side under its negative.
  double PlaceOf(double price, bool isLong) const {
    const auto found = armed_.find(price);
    return found != armed_.end() && found->second.isLong != isLong && armed_.count(-price) ? -price : price;
  }
  // The two prices are one's the trader set: a take-profit's row names
  // its stop, a moved stop's call goes at its price cut to ticks.
  bool SamePlace(double a, double b) {
    if (a == b) return true;
    const auto x = groupOf_.find(a), y = groupOf_.find(b);
    return x != groupOf_.end() && y != groupOf_.end() && Root(x->second) == Root(y->second);
  }
  // What the trader set at the price takes more lots (kept or sent again
  // on the check list): so does the group the price is of, at each of its
  // prices (a row names a moved stop by its price, its close goes at that
  // cut to ticks, and armed again it may move on).
  void MoreLots(double price, int lots) {
    const auto group = groupOf_.find(price);
    if (group == groupOf_.end()) {
      armed_[price].lots += lots;
      return;
    }
    const int root = Root(group->second);
    groupLots_[size_t(root)] += lots;
    for (const auto &[at, of] : groupOf_)
      if (Root(of) == root) armed_[at].lots += lots;
  }

  // The trader's order from the panel, at a price near the market; one
  // close in four at the price of one of his stops on the side, for the
  // lots he set it for, as he closes himself what the stop would.
  void HandOrder(const Event &e, bool close, int contract = 0) {
    const bool isLong = e.a % 2 == 0;  // the side it closes or opens
    double at = price_[size_t(contract)] + kContracts[contract].tick * (int(e.a / 2 % 9) - 4);
    int lots = int(1 + e.b % 3);
    if (close && e.b / 3 % 4 == 0) {
      std::vector<std::pair<double, int>> stops;
      for (const auto &[price, armed] : armed_)
        if (armed.stop && armed.isLong == isLong && armed.contract == contract && OnTicks(price))
          stops.emplace_back(price, armed.lots);
      if (!stops.empty()) std::tie(at, lots) = stops[e.a / 18 % stops.size()];
    }
    PanelOrder(close ? !isLong : isLong, close ? '1' : '0', lots, at, contract);
  }
  // The trader's order from the panel, on the contract he picked there.
  void PanelOrder(bool buy, char offset, int lots, double at, int contract = 0) {
    panel_->Active().contract = kContracts[contract].code;
    panel_->Active().price = std::to_string(int(at));
    const size_t before = link_.Broker().RecordedLines().size();
    const bool answered = manual_->PlaceManualOrder(buy, offset, lots) == 1;
    const auto lines = link_.Broker().RecordedLines();
    for (size_t i = before; i < lines.size(); ++i)
      if (lines[i].find("|6021|") != std::string::npos) {
        mineRequests_.insert(int(i));
        if (!answered) unheardRequests_.insert(int(i));
      }
    Quiet();
  }

  // An order of the account placed on another terminal: an opening one,
  // or a close of the lots a close can still take. The broker's lists tell
  // an order by its shape and number alone, never the terminal it came
  // from: a close there at the price of a stop or condition order the
  // trader set on the side is what the lists would show of that one's
  // close call taken late, and no reader of them (the program or a person)
  // could tell the two apart. The trader who closes himself what his stop
  // would does it from the panel here, where his call is known as his once
  // answered (one left unanswered is such a twin too; the rules take it
  // so); a close elsewhere goes a tick beside such a price.
  // One close in two of a side that holds lots opened today closes those
  // (平今), as the exchange keeps them apart from yesterday's (平仓).
  void Elsewhere(const Event &e, int contract = 0) {
    const bool isLong = e.a % 2 == 0;
    const bool close = e.b % 2 == 0;
    const double tick = kContracts[contract].tick;
    double at = price_[size_t(contract)] + tick * (int(e.a / 2 % 9) - 4);
    for (auto set = armed_.find(at); close && set != armed_.end() && set->second.isLong == isLong; set = armed_.find(at))
      at += tick;
    int lots = int(1 + e.b / 2 % 2);
    const char offset = !close ? '0' : (e.b >> 8) % 2 && TodayLots(isLong, contract) > 0 ? '2' : '1';
    if (close)
      lots = std::min(lots, offset == '2' ? TodayLots(isLong, contract)
                                          : link_.Broker().ClosableLots("880001", kContracts[contract].code, isLong));
    PlaceElsewhere(isLong, offset, lots, at, contract);
  }
  // The lots of a side opened today that a close-today can still take.
  int TodayLots(bool isLong, int contract = 0) {
    return link_.Broker().ClosableLots("880001", kContracts[contract].code, isLong, '2');
  }
  // An order placed on another terminal: an opening one of the side, or a
  // close of it (offset the broker's: 1 平仓, 2 平今).
  bool PlaceElsewhere(bool isLong, char offset, int lots, double at, int contract = 0) {
    if (lots <= 0) return false;
    const bool close = offset != '0';
    const char direction = close ? (isLong ? '1' : '0') : (isLong ? '0' : '1');
    std::set<OrderKey> before;
    for (const auto &o : Book()) before.insert(Key(o));
    char line[160];
    snprintf(line, sizeof line, "order 880001 %s direction=%c offset=%c hedge=0 volume=%d price=%d",
             kContracts[contract].code, direction, offset, lots, int(at));
    if (!link_.Broker().LoadScript(line)) return false;
    const int received = int(link_.Broker().RecordedLines().size());
    for (const auto &o : Book())
      if (!before.count(Key(o))) {
        mine_.insert(Key(o));
        placedElsewhere_[Key(o)] = received;
      }
    Quiet();
    return true;
  }

  // A close call of the program's as the broker received it.
  struct CloseCall {
    size_t place;
    double price;
    bool isLong;  // the side it closes
    char offset;  // the broker's: 1 平仓, 2 平今
    int lots;
    int contract;
  };
  // The program's last close call (of any fate), or none.
  std::optional<CloseCall> LastCloseCall() {
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    for (size_t i = lines.size(); i-- > 0;) {
      if (mineRequests_.count(int(i))) continue;
      const std::vector<std::string> f = Split(lines[i]);
      if (f.size() < 16 || f[3] != "6021" || f[11] == "0" || f[11].empty()) continue;
      const int contract = ContractOf(f[9]);
      if (contract < 0) continue;
      return CloseCall{i, atof(f[14].c_str()), f[10] == "1", f[11][0], atoi(f[13].c_str()), contract};
    }
    return std::nullopt;
  }
  // Once every close call of the program's at the price is past the time
  // its late order may come in (a watch for it ends with the lists asked
  // after that time), an order there of another terminal is told apart
  // from it; until then, nobody could tell the two apart. Time passes and
  // the lists come till it is so.
  void PastWatchesAt(double price, int contract = 0) {
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    std::optional<uint64_t> last;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (mineRequests_.count(int(i))) continue;
      const std::vector<std::string> f = Split(lines[i]);
      if (f.size() < 16 || f[3] != "6021" || atof(f[14].c_str()) != price || ContractOf(f[9]) != contract) continue;
      last = i < requestTimes_.size() ? requestTimes_[i] : ms_;
    }
    constexpr uint64_t kWatchedMs = 400000;
    if (!last || ms_ >= *last + kWatchedMs) return;
    Seconds(int((*last + kWatchedMs - ms_) / 1000 + 1));
    AskLists();
    Quiet();
  }
  // The stops the program holds at a price the trader set them at (or a
  // trailing stop's moved to, on the contract's ticks).
  std::vector<std::pair<double, Armed>> HeldStops() {
    std::vector<std::pair<double, Armed>> held;
    for (const auto &[price, armed] : armed_)
      if (armed.stop && OnTicks(price) && StopHeldAt(price, armed.isLong, armed.contract)) held.emplace_back(price, armed);
    return held;
  }

  // A close of another terminal's at the price, side and lots of a stop
  // the program holds (and, one time in two, the price through the stop
  // before the lists tell of it), or at those of the program's last close
  // call; 平今 one time in two where the side holds today's lots. The lists
  // come first, taking any fault queued for the next requests: a stop's
  // close call cut short beside such a twin it had not heard of would be
  // the twin's to anyone reading the lists. Where the price does not go
  // through the stop at once, they come after it too.
  void Twin(const Event &e) {
    AskLists();
    Quiet();
    const std::vector<std::pair<double, Armed>> held = HeldStops();
    const bool beforeItFires = e.a % 2 == 0 && !held.empty();
    double at = 0;
    bool isLong = true;
    int lots = 0, c = 0;
    if (beforeItFires) {
      const auto &[price, armed] = held[e.a / 2 % held.size()];
      at = price, isLong = armed.isLong, lots = armed.lots, c = armed.contract;
    } else if (const std::optional<CloseCall> call = LastCloseCall()) {
      at = call->price, isLong = call->isLong, lots = call->lots, c = call->contract;
    } else {
      return;
    }
    PastWatchesAt(at, c);
    const char offset = (e.b >> 1) % 2 && TodayLots(isLong, c) > 0 ? '2' : '1';
    lots = std::min(lots, link_.Broker().ClosableLots("880001", kContracts[c].code, isLong, offset));
    if (!PlaceElsewhere(isLong, offset, lots, at, c)) return;
    if (beforeItFires && e.b % 2 == 0) {
      const Contract &contract = kContracts[c];
      price_[size_t(c)] = std::clamp(at + (isLong ? -contract.tick : contract.tick), contract.Low(), contract.High());
      Quote(price_[size_t(c)], c);
      Quiet();
      if (e.b / 4 % 2 == 0) return;
    }
    AskLists();
    Quiet();
  }

  // A stop's close call lost before the broker, taken late (40 or 150 s),
  // or its answer lost, as the price goes through the stop; the lists
  // after the call's seconds judge it. One time in three the trader then
  // closes from the panel what the program's last close call closes, at
  // its price.
  void LateStop(const Event &e) {
    const std::vector<std::pair<double, Armed>> held = HeldStops();
    if (held.empty()) return;
    const auto &[at, armed] = held[e.a % held.size()];
    switch (e.b % 3) {
      case 0: FailNext(LibraryCode(e.b / 6)); break;
      case 1: TakeNextLate(e.b / 3 % 2 ? 150 : 40, LibraryCode(e.b / 6)); break;
      default: LoseNext(LibraryCode(e.b / 6)); break;
    }
    const Contract &contract = kContracts[armed.contract];
    price_[size_t(armed.contract)] =
        std::clamp(at + (armed.isLong ? -contract.tick : contract.tick), contract.Low(), contract.High());
    Quote(price_[size_t(armed.contract)], armed.contract);
    Quiet();
    Seconds(70);
    AskLists();
    Quiet();
    if (e.b / 6 % 3 == 0) CopyClose(e);
  }

  // The trader's close from the panel at the price, side and lots of the
  // program's last close call, today's lots by 平今 as it closed them,
  // answered: the lists come first and take any fault queued for the next
  // requests.
  void CopyClose(const Event &) {
    AskLists();
    Quiet();
    const std::optional<CloseCall> call = LastCloseCall();
    if (!call || link_.Broker().HeldLots("880001", kContracts[call->contract].code, call->isLong) <= 0) return;
    PanelOrder(!call->isLong, call->offset == '2' ? '3' : '1', call->lots, call->price, call->contract);
  }

  // A resting close the program heard of fills, whole or in part: its
  // trade push is lost, its order's state pushed; only the trade list
  // tells the trade.
  void TradeLost(const Event &e) {
    const std::string today = link_.Broker().TradeDate();
    std::vector<sim::SimBroker::BookOrder> heard;
    for (const auto &o : Book())
      if (o.date == today && o.Resting() && o.offset != '0' && dispatch_->book.OrderByRef(std::to_string(o.ref).c_str()))
        heard.push_back(o);
    if (heard.empty()) return;
    const auto &o = heard[e.b % heard.size()];
    const int left = o.volume - o.traded;
    link_.Broker().LoseTradePushes(1);
    if (!link_.Broker().FillOrder(o.ref, e.a % 2 ? left : int(1 + e.a / 2 % left))) link_.Broker().LoseTradePushes(0);
    Quiet();
  }

  // The exchange refuses every order a while, in words of its own: for
  // the lots of a close (each of the five ways its words say it), a price
  // beyond the day's limits, a contract it does not list, a market not
  // open. One time in two a price goes through a stop the program holds
  // then; time passes, the refusals end and the lists come.
  void Refused(const Event &e) {
    static const char *const kTexts[] = {"过平仓",       "超过可平仓数量", "超过可平今数量", "大于可平仓数量",
                                         "超过可平数量", "报单价格超出涨跌停板", "合约不存在",     "不是交易时间"};
    link_.Broker().LoadScript(std::string("refuse SHFE ") + kTexts[e.a % std::size(kTexts)]);
    const std::vector<std::pair<double, Armed>> held = HeldStops();
    if (!held.empty() && e.b % 2 == 0) {
      const auto &[at, armed] = held[e.b / 2 % held.size()];
      const Contract &contract = kContracts[armed.contract];
      const int ticks = 1 + int(e.b / 16 % 4);
      price_[size_t(armed.contract)] =
          std::clamp(at + (armed.isLong ? -ticks : ticks) * contract.tick, contract.Low(), contract.High());
      Quote(price_[size_t(armed.contract)], armed.contract);
    }
    Quiet();
    Seconds(int(1 + e.b / 64 % 8));
    Quiet();
    link_.Broker().LoadScript("refuse SHFE");
    AskLists();
    Quiet();
  }

  // A resting order fills, whole or in part.
  // One of the resting orders fills (a close, where closes only).
  bool FillOne(const Event &e, bool closes = false) {
    std::vector<sim::SimBroker::BookOrder> resting;
    for (const auto &o : Book())
      if (o.Resting() && (!closes || o.offset != '0')) resting.push_back(o);
    if (resting.empty()) return false;
    const auto &o = resting[e.b % resting.size()];
    const int left = o.volume - o.traded;
    const int lots = e.a % 2 ? left : int(1 + e.a / 2 % left);
    return link_.Broker().FillOrder(o.ref, lots);
  }

  // The k-th request from now fails in the library with the code.
  void FailUnknown(int k, int code) {
    unknownFailed_.insert(link_.Broker().RecordedLines().size() + size_t(k) - 1);
    failed_.insert(link_.Broker().RecordedLines().size() + size_t(k) - 1);
    link_.Broker().FailRequest(k, code);
  }
  // A code the broker library fails a call with: its own, those it does
  // not name, positive ones, and -1, which a broker's answer without a
  // code reads as too. None of them is the broker's refusal.
  static int LibraryCode(uint32_t draw) {
    static const int kCodes[] = {-100, sim::kErrLinkFailed, -1, 5, sim::kErrNotConnected, 1, sim::kErrBadRequest};
    return kCodes[draw % std::size(kCodes)];
  }

  // An order of the trader's panel call that failed unanswered, closing
  // the side of a stop or condition order he set at its price.
  // A close of the trader's put in elsewhere (or from the panel, its answer
  // lost) at the price and on the side of a stop he set, where a close
  // call of the program's there had a fate it could not know (cut short,
  // taken late, failed with a code the library does not name), is to the
  // broker's lists that call's order: nobody can tell the two apart, and
  // the program may take it for the stop's. It protects that stop's lots
  // while it rests, and what it fills is the stop's fill. Its lots resting
  // (traded: those it filled), as far as the stop's go.
  int TwinLots(const sim::SimBroker::BookOrder &o, bool traded = false) {
    Resolve();
    const auto set = armed_.find(TwinPlace(o));
    if (!Mine(o) || (o.request >= 0 && !unheardRequests_.count(o.request)) || o.offset == '0' ||
        (traded ? o.traded <= 0 : !o.Resting()) || set == armed_.end() || !(set->second.stop || set->first >= kPool) ||
        set->second.isLong != (o.direction == '1'))
      return 0;
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    for (const std::set<size_t> *faulted : {&cut_, &takenLate_, &unknownFailed_})
      for (const size_t place : *faulted) {
        if (place >= lines.size() || mineRequests_.count(int(place))) continue;
        const std::vector<std::string> f = Split(lines[place]);
        if (f.size() >= 15 && f[3] == "6021" && f[11] != "0" && f[10] == std::string(1, o.direction) &&
            atof(f[14].c_str()) == o.price && f[9] == o.contract)
          return std::min(traded ? o.traded : o.volume - o.traded, set->second.lots);
      }
    return 0;
  }
  // The trader cancels an order of his from the order list; false when the
  // desk has not heard of it yet. A twin of a stop's close may be the one
  // the program took for that stop's: his cancel ends the stop.
  bool TraderCancels(const sim::SimBroker::BookOrder &o) {
    auto *order = dispatch_->book.OrderByRef(std::to_string(o.ref).c_str());
    if (!order) return false;
    cancelled_.insert(Key(o));
    if (const int twin = TwinLots(o); twin > 0) covered_[Leg(ContractOf(o), o.direction == '1')] -= twin;
    TradePlugin.OrderAction(order, 0);
    return true;
  }
  // The trader cancels from the order list a close of the program's that
  // rests at the broker (a fired stop's, a condition order's, a chase's),
  // one the program has not asked to cancel itself; false when none rests
  // that the desk has heard of.
  bool CancelProgramClose(const Event &e) {
    const std::string today = link_.Broker().TradeDate();
    const std::vector<std::string> lines = Requests();
    std::set<int> asked;  // today's orders a cancel went for
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> f = Split(lines[i]);
      if (f.size() >= 16 && f[3] == "6022" && DayOfRequest(i) == today) asked.insert(atoi(f[15].c_str()));
    }
    std::vector<sim::SimBroker::BookOrder> closes;
    for (const auto &o : Book())
      if (o.date == today && o.Resting() && !Mine(o) && o.offset != '0' && !asked.count(o.ref) &&
          dispatch_->book.OrderByRef(std::to_string(o.ref).c_str()))
        closes.push_back(o);
    if (closes.empty()) return false;
    const sim::SimBroker::BookOrder &chosen = closes[e.a % closes.size()];
    const std::string ref = std::to_string(chosen.ref);
    const size_t before = lines.size();
    TradePlugin.OrderAction(dispatch_->book.OrderByRef(ref.c_str()), 0);
    Settle();
    const std::vector<std::string> after = Requests();
    for (size_t i = before; i < after.size(); ++i) {
      const std::vector<std::string> f = Split(after[i]);
      if (f.size() >= 16 && f[3] == "6022" && f[15] == ref) {
        traderCancelLines_.insert(i);
        break;
      }
    }
    return true;
  }
  // The trader keeps on the check list the stop at the price whose close
  // he had cancelled (or sends its close again): what he had set there is
  // its again.
  void TraderKeeps(double price) {
    if (endedStops_.erase(price)) MoreLots(price, endedLots_[price]);
    endedLots_.erase(price);
    // A row names a stop by its stop's price, whose close he cancelled at
    // its take-profit or where it had moved.
    for (const double ended : std::set<double>(endedStops_))
      if (SamePlace(ended, price)) {
        endedStops_.erase(ended);
        MoreLots(ended, endedLots_[ended]);
        endedLots_.erase(ended);
      }
  }
  // A close of the program's the broker cancelled by the trader's cancel
  // (one put to him as only guessed to be a late call's is his already).
  bool EndedByTrader(const sim::SimBroker::BookOrder &o) const {
    return !His(o) && o.offset != '0' && !o.Resting() && o.cancelledBy >= 0 &&
           traderCancelLines_.count(size_t(o.cancelledBy));
  }
  // The closes of the program's the trader cancelled end their firings:
  // what each was still to close is his again. The stop's protection lets
  // those lots go, and what he set at its price (a chase's: at the price
  // it chased from) allows its closes that many lots fewer, so that no
  // close takes them again; nor may its stop be armed again for them: the
  // program's stops at that price hold no more than what is set there
  // less what its closes took. Only his own choice on the check list (a
  // damaged record of the stop kept, its close sent again) arms it again.
  // Empty when that holds.
  std::string TraderEndedCloses(const std::vector<sim::SimBroker::BookOrder> &book) {
    for (const auto &o : book) {
      if (!EndedByTrader(o) || !endedByTrader_.insert(Key(o)).second) continue;
      ++met_[kTraderEnded];
      const bool isLong = o.direction == '1';
      const int rest = o.volume - o.traded;
      const auto origin = chaseOrigin_.find(Key(o));
      const auto set = armed_.find(origin != chaseOrigin_.end() ? origin->second : o.price);
      if (set == armed_.end() || set->second.isLong != isLong || set->second.contract != ContractOf(o)) continue;
      endedLots_[set->first] += std::min(rest, set->second.lots);
      set->second.lots = std::max(0, set->second.lots - rest);
      if (!set->second.stop) continue;
      covered_[Leg(set->second.contract, isLong)] -= rest;
      endedStops_.insert(set->first);
    }
    for (const double price : endedStops_) {
      const Armed &set = armed_[price];
      int held = 0, closed = 0;
      if (const InvestorPosition_Lite *p = Side(set.isLong, set.contract); p && p->Stops)
        for (const StopOrder *e = p->Stops->First; e; e = e->Next)
          if (e->StopPrice == price) held += e->Volume;
      // Its closes are the program's own: an order put to the trader as
      // only guessed to be a late call's closes what he chooses, not the
      // stop's lots.
      for (const auto &o : book)
        if (!His(o) && o.offset != '0' && o.price == price && (o.direction == '1') == set.isLong &&
            ContractOf(o) == set.contract)
          closed += o.Resting() ? o.volume : o.traded;
      if (held > 0 && held + closed > set.lots)
        return std::string("the ") + (set.isLong ? "long" : "short") + " stop at " + Price(price) + " holds " +
               std::to_string(held) + " lots after the trader cancelled its close, its closes took " +
               std::to_string(closed) + " of the " + std::to_string(set.lots) + " left to it";
    }
    return "";
  }
  // Where a close of the trader's at a price of the program's closes is
  // kept as theirs: with the trader's defaults, among the side's closes at
  // the market's prices where nothing he set to close at its own price is
  // at its price.
  double TwinPlace(const sim::SimBroker::BookOrder &o) const {
    const double place = PlaceOf(o);
    if (!defaults || o.offset == '0' || place >= kForeign) return place;
    const auto set = armed_.find(place);
    if (set != armed_.end() && set->second.fixedClose && set->second.isLong == (o.direction == '1')) return place;
    return PoolOf(ContractOf(o), o.direction == '1');
  }
  bool UnheardTwin(const sim::SimBroker::BookOrder &o) const {
    const auto found = armed_.find(TwinPlace(o));
    return unheardRequests_.count(o.request) && o.offset != '0' && found != armed_.end() &&
           (o.direction == '1') == found->second.isLong;
  }

  // The check list's rows that name a stop by its price, with their kind.
  std::set<std::pair<double, int>> Rows() {
    std::set<std::pair<double, int>> rows;
    for (const TCheckListRow &row : automation_->checkList.rows) {
      const std::string &text = row.cells[kCheckColumnCondition];
      const size_t at = text.find("止损: ");
      if (at == std::string::npos) continue;
      rows.insert({atof(text.c_str() + at + strlen("止损: ")), row.key.kind});
    }
    return rows;
  }
  // The contract a check list row is of: its contract column's, or where
  // that names none the run trades (a tear), the one whose prices its
  // stop's price is among.
  int RowContract(const TCheckListRow &row) const {
    const int named = ContractOf(row.cells[kCheckColumnContract]);
    return named >= 0 ? named : ContractAt(RowPrice(row));
  }
  static double RowPrice(const TCheckListRow &row) {
    const std::string &text = row.cells[kCheckColumnCondition];
    const size_t at = text.find("止损: ");
    return at == std::string::npos ? 0 : atof(text.c_str() + at + strlen("止损: "));
  }

  // 确认 on the check list once no doubt is left undecided; it decides
  // the damaged records as their rows show them.
  void Confirm() {
    TAutomationCheckList &list = automation_->checkList;
    if (desk_.pageState != kPageCheckList || list.UndecidedDoubtRow() >= 0) return;
    for (const auto &row : Rows())
      if (row.second == kCheckDamagedStop) {
        undecided_.erase(row.first);
      } else if (row.second == kCheckUndecidedStop) {
        undecided_.erase(row.first);  // armed again
      }
    const size_t from = Requests().size();
    for (const TCheckListRow &row : list.rows)
      if (row.key.kind == kCheckDamagedStop && !armed_.count(RowPrice(row)))
        allowances_.push_back(Allowance{SideOf(row), atoi(row.cells[kCheckColumnVolume].c_str()), from, RowContract(row)});
    // A stop of an earlier day whose row says its close may have filled
    // is kept for the lots the row shows: the trader's own choice, told
    // that those lots may close beside what its close filled (a record
    // torn to likely volumes reads as sound, and shows what it reads).
    std::set<double> damaged;
    for (const TCheckListRow &row : list.rows) {
      // A stop whose close he cancelled is his to keep again here, for
      // what he had set.
      if (row.key.kind == kCheckUndecidedStop || row.key.kind == kCheckDamagedStop) TraderKeeps(RowPrice(row));
      if (row.key.kind == kCheckUndecidedStop && armed_.count(RowPrice(row)))
        MoreLots(RowPrice(row), atoi(row.cells[kCheckColumnVolume].c_str()));
      if (row.key.kind == kCheckDamagedStop && RowPrice(row) > 0 && !StopArmedAt(RowPrice(row)))
        damaged.insert(RowPrice(row));
    }
    dispatch_->XPButton50Click();
    confirmedMs_ = ms_;
    Quiet();
    for (double price : damaged) met_[kDamagedArmed] += StopArmedAt(price);
  }

  // The trader's choice on a row of the check list: an offered order
  // followed, the stop's own close sent again, or the row deleted; and,
  // with no doubt left undecided, 确认.
  void Decide(const Event &e) {
    TAutomationCheckList &list = automation_->checkList;
    list.Fill();
    const int count = int(list.rows.size());
    if (count > 0) {
      const int row = int(e.a % count);
      const TCheckListRow shown = list.rows[size_t(row)];
      const double price = RowPrice(shown);
      const std::vector<std::string> offered = list.RowOrders(row);
      bool decided = false;
      // An order put to him as only guessed to be a late call's: he has it
      // cancelled as the call's duplicate, or keeps it. It protects nothing
      // he set and settles no stop.
      if (shown.key.kind == kCheckLateOrder && !offered.empty()) {
        if (e.b % 2 == 0 && list.FollowRowOrder(row, offered.front()))
          cancelled_.insert(OrderKey{link_.Broker().TradeDate(), atoi(offered.front().c_str())});
        else
          list.DeleteRow(row);
        Quiet();
        if (e.b % 4 != 0) Confirm();
        return;
      }
      if (!offered.empty()) {
        switch (e.b % 3) {
          case 0: decided = list.FollowRowOrder(row, offered[e.a / 7 % offered.size()]); break;
          case 1: {
            const size_t from = Requests().size();
            decided = list.SendRowOwnOrder(row);
            if (decided) TraderKeeps(price);
            if (decided && armed_.count(price)) MoreLots(price, atoi(shown.cells[kCheckColumnVolume].c_str()));
            else if (decided)
              allowances_.push_back(
                  Allowance{SideOf(shown), atoi(shown.cells[kCheckColumnVolume].c_str()), from, RowContract(shown)});
            break;
          }
          default: decided = list.DeleteRow(row); break;
        }
      } else if (list.RowDeletable(row) && e.b % 3 == 2) {
        decided = list.DeleteRow(row);
      }
      // A row whose damage tore its stop's prices shows none ("止损: ---"):
      // read as 0, it is decided all the same.
      if (decided && shown.cells[kCheckColumnCondition].find("止损: ") != std::string::npos) undecided_.erase(price);
      if (decided) heldStops_.erase(price);
      if (decided && (shown.key.kind == kCheckStop || e.b % 3 != 1)) settledStops_.insert(price);
      // A stop deleted, or a doubt settled by an order the trader chose,
      // protects its lots no more. The row of a damaged record or a doubt
      // stands for the whole of the stop he set at its price, whatever lots
      // a tear left it showing. One whose row named no side (its record
      // torn past its prices) is no stop the trader can tell: what he set
      // stays his stops' to protect.
      const int side = SideOf(shown);
      if (decided && (shown.key.kind == kCheckStop || e.b % 3 != 1)) {
        int lots = atoi(shown.cells[kCheckColumnVolume].c_str());
        if (const auto set = armed_.find(price); shown.key.kind >= kCheckDamagedStop && set != armed_.end() && set->second.stop)
          lots = std::max(lots, set->second.lots);
        if (side != 0) covered_[Leg(RowContract(shown), side > 0)] -= lots;
      }
      Quiet();
    }
    if (e.b % 4 != 0) Confirm();
  }

  // The closes of the program's at a price nobody set (a chase's aside),
  // and those beyond what was set at their price (the latest there), each
  // taken by a damaged row the trader decided before its request came:
  // one of its side, else one that named none, its lots used up as the
  // closes come. Empty when every such close is a row's.
  std::string ClosesNobodySet(const std::vector<sim::SimBroker::BookOrder> &book, const std::set<std::pair<std::string, int>> &chases,
                              const std::map<double, int> &committed, const std::map<double, int> &unheard) {
    struct Piece {
      int request;
      bool isLong;
      int lots;
      double price;
      int contract;
    };
    std::map<double, std::vector<const sim::SimBroker::BookOrder *>> closesAt;
    for (const auto &o : book)
      if (!chases.count(Key(o)) && !His(o) && o.offset != '0') closesAt[PlaceOf(o)].push_back(&o);
    const auto at = [](const std::map<double, int> &lots, double place) {
      const auto found = lots.find(place);
      return found == lots.end() ? 0 : found->second;
    };
    // A close at the market's prices goes wherever the market stands as it
    // fires, which may be the very price of what the trader set on its side
    // to close at its own: the price cannot tell the two apart. What stands
    // there beyond the lots set there may be the side's closes at the
    // market's, as far as those set to close there leave room.
    std::map<double, int> room;
    if (defaults)
      for (const auto &[place, set] : armed_)
        if (place >= kPool) room[place] = std::max(0, set.lots - at(committed, place) - at(unheard, place));
    std::vector<Piece> pieces;
    for (auto &[price, closes] : closesAt) {
      std::stable_sort(closes.begin(), closes.end(), [](const auto *a, const auto *b) { return a->request < b->request; });
      const auto set = armed_.find(price);
      int beyond = INT32_MAX;
      if (set != armed_.end()) {
        beyond = at(committed, price) - set->second.lots - at(unheard, price);
        if (beyond > 0 && price < kForeign && set->second.fixedClose) {
          int &spare = room[PoolOf(set->second.contract, set->second.isLong)];
          const int taken = std::min(beyond, spare);
          spare -= taken;
          beyond -= taken;
        }
      }
      for (auto o = closes.rbegin(); o != closes.rend() && beyond > 0; ++o) {
        const int lots = std::min(beyond, (*o)->Resting() ? (*o)->volume : (*o)->traded);
        if (lots > 0) pieces.push_back(Piece{(*o)->request, (*o)->direction == '1', lots, price, ContractOf(**o)});
        beyond -= lots;
      }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.request < b.request; });
    std::vector<int> left;
    for (const Allowance &a : allowances_) left.push_back(a.lots);
    for (const Piece &piece : pieces) {
      int need = piece.lots;
      for (const bool sided : {true, false})
        for (size_t i = 0; i < allowances_.size() && need > 0; ++i) {
          const Allowance &a = allowances_[i];
          if (piece.request < 0 || size_t(piece.request) < a.from || a.side != (sided ? (piece.isLong ? 1 : -1) : 0) ||
              a.contract != piece.contract)
            continue;
          const int taken = std::min(need, left[i]);
          left[i] -= taken;
          need -= taken;
        }
      if (need <= 0) continue;
      const auto set = armed_.find(piece.price);
      const int lots = at(committed, piece.price);
      if (set == armed_.end())
        return "a close nobody set: " + std::to_string(lots) + " at " + Price(piece.price) +
               (piece.contract != 0 ? std::string(" of ") + (piece.contract > 0 ? kContracts[piece.contract].code : "another contract") : "");
      return std::to_string(lots) + " lots closed or resting at " + Price(piece.price) + " for a " +
             (set->second.stop ? "stop" : "condition order") + " of " + std::to_string(set->second.lots);
    }
    return "";
  }

  // Every fixed stop the trader set, crossed by the price just quoted while
  // the broker holds lots of its side that a close may take, and lots left
  // to it, sends its close: judged from the trader's own record, whatever
  // the program holds or shows. The program logged in past its check list
  // with nothing in its way (no fault of the world's since the event began,
  // every fill pushed, the lists' time passed since the trader's 确认, no
  // row of his to decide or wait at its price) sends it in the event that
  // crossed it; with something in its way (a fault since a price first went
  // through it with lots left to close), its close is at the broker within
  // the time such waits take from the first price that crossed it, judged
  // at a price through it (one back above it ends that judgement: the stop
  // fires on the next price through it). A stop the
  // trader deleted or settled, or whose close the broker refused, is his;
  // one held by resting closes, of a side whose protected lots the
  // program's resting closes hold already, or of a side whose stops ask for more lots
  // than they protect (some were trimmed to the position, and which the
  // rule cannot tell) is judged elsewhere or not at all; the lots of a
  // close call whose fate the program cannot know are held until the order
  // lists asked after its seconds came.
  std::string StopsThatDidNotFire(const std::vector<sim::SimBroker::BookOrder> &book) {
    const std::map<int, int> asked = Asked(book);
    std::set<double> rowsAt;
    bool waitingRow = false;
    for (const TCheckListRow &row : automation_->checkList.rows)
      if (row.key.kind >= kCheckFiredStop) {
        rowsAt.insert(RowPrice(row));
        waitingRow = waitingRow || !armed_.count(RowPrice(row));
      }
    const bool loggedIn = desk_.pageState == kPageTrading || desk_.pageState == kPageTasks;
    // The program's closes resting at the broker, by Leg: where they hold
    // all the side's stops protect, no close is owed.
    std::map<int, int> resting;
    for (const auto &o : book)
      if (!Mine(o) && o.offset != '0' && o.Resting()) resting[Leg(ContractOf(o), o.direction == '1')] += o.volume - o.traded;
    for (const auto &[price, set] : armed_) {
      const int c = set.contract;
      const int leg = Leg(c, set.isLong);
      const char *code = kContracts[c].code;
      const double last = price_[size_t(c)];
      const bool crossed = set.isLong ? last <= price : last >= price;
      const int left = set.lots - trimmed_[price] - ClosedAt(book, price, set.isLong);
      const int free = link_.Broker().ClosableLots("880001", code, set.isLong) - UnjudgedCallLots(set.isLong, c);
      if (!set.stop || left <= 0 || EndedStop(price)) crossedFrom_.erase(price);
      const auto clock = firing_.find(price);
      if (!set.stop || price >= kForeign || groupOf_.count(price) || !crossed || left <= 0 || free <= 0 || !loggedIn ||
          EndedStop(price) || heldStops_.count(price) || undecided_.count(price) || asked.at(leg) > covered_[leg] ||
          resting[leg] >= covered_[leg]) {
        if (clock != firing_.end()) firing_.erase(clock);
        continue;
      }
      // Its faults count from the first event that put the price through
      // it, whatever that event was (a refusal's or a fill's price jump
      // crosses it too); the program fires on a price: only one through
      // the stop judges it.
      const size_t from = crossedFrom_.try_emplace(price, eventFrom_.lines).first->second;
      if (event_.kind != Ev::Price || !quotedNow_.count(c)) continue;
      if (clock == firing_.end()) {
        const bool excused = FaultSince(from) || pushesLate_ || eventFrom_.ms < confirmedMs_ + ListMs() ||
                             rowsAt.count(price) || waitingRow;
        if (excused) {
          firing_[price] = Mark{eventFrom_.ms, eventFrom_.lines};
          continue;
        }
        if (SentAt(price, set.isLong, eventFrom_.lines) > 0) continue;
      } else if (ms_ <= clock->second.ms + kExcuseMs) {
        continue;
      }
      const uint64_t since = clock == firing_.end() ? eventFrom_.ms : clock->second.ms;
      return std::string("the ") + (set.isLong ? "long" : "short") + (c > 0 ? std::string(" ") + code : "") +
             " stop at " + Price(price) + " the trader set for " + std::to_string(set.lots) + " lots (" +
             std::to_string(left) + " left to close), crossed at " + Price(last) + " with " + std::to_string(free) +
             " lots free at the broker, has no close at the broker after " + std::to_string((ms_ - since) / 1000) + " s" +
             (clock == firing_.end() ? " with nothing in its way" : "");
    }
    return "";
  }

  // The same for a trailing stop or a take-profit, at the price the
  // world's own prices since the trader set it put it: shown where they
  // put it when the price came, the automation armed, and crossed by that
  // price (its moved stop, or its take-profit reached), it is shown there
  // no more once the price's calls are made, while the broker holds lots
  // of its side a close may take.
  std::string TrailsThatDidNotFire() {
    if (!trailing || event_.kind != Ev::Price || !quotedNow_.count(0) || !quotedArmed_ || !desk_.automationArmed ||
        desk_.pageState != kPageTrading || desk_.connectionState < 0 || pushesLate_)
      return "";
    const double last = price_[0];  // the trailing stops are the first contract's
    for (const Trail &t : trails_) {
      if (!t.quoted || !Crossed(t, last) || !Shown(t) ||
          Lots(t.isLong) != link_.Broker().HeldLots("880001", kCode, t.isLong))
        continue;
      const int free = link_.Broker().ClosableLots("880001", kCode, t.isLong) - UnjudgedCallLots(t.isLong);
      if (free <= 0) continue;
      return std::string("the ") + (t.isLong ? "long" : "short") + " stop set at " + Price(t.key) + " (trailing " +
             Price(t.width) + ", now at " + Price(t.stop) + ", take-profit " + Price(t.profit) + "), crossed at " +
             Price(last) + " with " + std::to_string(free) + " lots free at the broker, sent no close";
    }
    return "";
  }
  // Every trailing stop the position list shows stands where the prices
  // the world quoted since the trader set it put it, or where it stood
  // when it fired (a close of the program's went at its price or at its
  // take-profit), armed again for lots of that firing: from there it
  // trails on by itself.
  std::string TrailsShown() {
    if (!trailing) return "";
    const auto fired = [this](bool isLong, double price) {
      for (const std::string &line : link_.Broker().RecordedLines()) {
        const std::vector<std::string> f = Split(line);
        if (f.size() >= 15 && f[3] == "6021" && f[11] != "0" && (f[10] == "1") == isLong &&
            atof(f[14].c_str()) == price && f[9] == kCode)
          return true;
      }
      return false;
    };
    for (const bool isLong : {true, false}) {
      const InvestorPosition_Lite *p = Side(isLong);
      for (const StopOrder *e = p && p->Stops ? p->Stops->First : nullptr; e; e = e->Next) {
        if (e->Volume <= 0 || !PriceIsSet(e->Trailing)) continue;
        const Trail *like = nullptr;
        for (const Trail &t : trails_)
          if (t.isLong == isLong && t.width == e->Trailing && t.profit == e->ProfitPrice &&
              (!like || t.stop == e->StopPrice))
            like = &t;
        if (like && like->stop == e->StopPrice) continue;
        std::optional<Trail> again;
        for (const Trail &t : trails_)
          if (t.isLong == isLong && t.width == e->Trailing && t.profit == e->ProfitPrice &&
              t.states.count(e->StopPrice) &&
              (fired(isLong, CloseAt(e->StopPrice)) || (t.profit > 0 && fired(isLong, CloseAt(t.profit))))) {
            again = t;
            again->stop = e->StopPrice;
            again->reference = t.states.at(e->StopPrice);
            again->quoted = false;
            break;
          }
        if (again) {
          trails_.push_back(*again);
          continue;
        }
        return std::string("the ") + (isLong ? "long" : "short") + " trailing stop of " + Price(e->Trailing) +
               " shows " + std::to_string(e->StopPrice) +
               (like ? " where the prices since it was set at " + Price(like->key) + " put it at " +
                           std::to_string(like->stop)
                     : std::string(", set by nobody"));
      }
    }
    return "";
  }
  // With two contracts, a close of the program's at a stop's price (one
  // the trader set there, that does not trail) went after a price of the
  // stop's contract came through it: a price of the other contract, of
  // another level, crosses nothing of this one's. A chase's close is the
  // close it chased.
  std::string ClosedBeforeCrossed(const std::vector<sim::SimBroker::BookOrder> &book,
                                  const std::set<std::pair<std::string, int>> &chases) {
    if (contracts_ < 2) return "";
    for (const auto &o : book) {
      if (chases.count(Key(o)) || His(o) || o.offset == '0' || o.request < 0) continue;
      const double place = PlaceOf(o);
      const auto set = armed_.find(place);
      if (set == armed_.end() || !set->second.stop || set->second.isLong != (o.direction == '1') || groupOf_.count(place))
        continue;
      const auto crossed = crossedAt_.find(place);
      if (crossed == crossedAt_.end() || size_t(o.request) < crossed->second)
        return "the program closed " + std::to_string(o.volume) + " lots at the " + (set->second.isLong ? "long" : "short") +
               " stop of " + kContracts[set->second.contract].code + " at " + Price(place) +
               " before a price of its contract went through it";
    }
    return "";
  }
  // The closes of the program's at the prices of what the trader set at
  // one price and may close at others (a take-profit, a stop the prices
  // moved), on its side, never take more together than the lots set for
  // them, and those damaged rows he decided allow.
  std::string GroupCloses(const std::vector<sim::SimBroker::BookOrder> &book,
                          const std::set<std::pair<std::string, int>> &chases) {
    std::map<int, int> closed;
    for (const auto &o : book) {
      if (chases.count(Key(o)) || His(o) || o.offset == '0') continue;
      const double place = PlaceOf(o);
      const auto group = groupOf_.find(place);
      if (group == groupOf_.end() || armed_[place].isLong != (o.direction == '1')) continue;
      closed[Root(group->second)] += o.Resting() ? o.volume : o.traded;
    }
    int allowed = 0;
    for (const Allowance &a : allowances_) allowed += a.lots;
    for (const auto &[group, lots] : closed) {
      if (lots <= groupLots_[size_t(group)] + allowed) continue;
      std::string prices;
      for (const auto &[price, of] : groupOf_)
        if (Root(of) == group) prices += (prices.empty() ? "" : ", ") + Price(price);
      return std::to_string(lots) + " lots closed or resting at " + prices + " for stops of " +
             std::to_string(groupLots_[size_t(group)]) + " set to close at those prices";
    }
    return "";
  }

  // A close of the program's the broker refused for its lots goes again
  // (the same side, offset and price) only once a position list asked
  // after the refusal came: the lists it took the lots for free by were
  // wrong, and only the broker's positions tell what is free. Read from
  // the broker's log alone.
  std::string RefusedClosesWait() {
    sim::SimBroker &broker = link_.Broker();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    const std::vector<std::string> lines = broker.RecordedLines();
    for (const auto &[refused, text] : refusals) {
      if (refused >= lines.size() || mineRequests_.count(int(refused)) || !VolumeText(text))
        continue;
      const std::vector<std::string> f = Split(lines[refused]);
      if (f.size() < 15 || f[3] != "6021" || f[11] == "0") continue;
      // The calls sent with it, one after the other in the same pass (the
      // refusal not heard yet), are other stops' closes: two stops closing
      // at the market's price, or one set to close at the same price as
      // another's, share it.
      bool burst = true;
      // A resting close of the same side the program cancelled (a chase's
      // time-out) frees its own lots: the close of those lots, or of fewer,
      // that follows is its rest going again, not the refused one, whose
      // lots no order held. One cancel, one close, counted from the last
      // position list before the refusal.
      std::multiset<int> cancelled;
      const auto sameSide = [&](size_t i, const std::vector<std::string> &g) {
        return !mineRequests_.count(int(i)) && g.size() >= 15 && g[9] == f[9] && g[10] == f[10] && g[11] == f[11];
      };
      const auto restOfCancel = [&](const std::vector<std::string> &g) {
        const auto rest = cancelled.lower_bound(atoi(g[13].c_str()));
        if (rest == cancelled.end()) return false;
        cancelled.erase(rest);
        return true;
      };
      size_t from = refused;
      while (from > 0) {
        const std::vector<std::string> g = Split(lines[from - 1]);
        if (g.size() > 3 && g[3] == std::to_string(kPositionListCode) && !Failed(from - 1, lines, refusals)) break;
        --from;
      }
      for (size_t i = from; i <= refused; ++i) {
        const std::vector<std::string> g = Split(lines[i]);
        if (!sameSide(i, g)) continue;
        if (g[3] == "6022" && !Failed(i, lines, refusals)) cancelled.insert(atoi(g[13].c_str()));
        if (g[3] == "6021") restOfCancel(g);
      }
      for (size_t i = refused + 1; i < lines.size(); ++i) {
        const std::vector<std::string> g = Split(lines[i]);
        if (g.size() > 3 && g[3] == std::to_string(kPositionListCode) && !Failed(i, lines, refusals)) break;
        burst = burst && g.size() > 3 && g[3] == "6021" && !mineRequests_.count(int(i));
        if (burst) continue;
        if (!sameSide(i, g)) continue;
        if (g[3] == "6022" && !Failed(i, lines, refusals)) cancelled.insert(atoi(g[13].c_str()));
        if (g[3] != "6021" || g[14] != f[14] || restOfCancel(g)) continue;
        return "the close at " + f[14] + " the broker refused for its lots went again before a position list asked after the refusal";
      }
    }
    return "";
  }

  // The closes a price fires, where the program had heard everything and
  // had nothing under way as the price came, take no more lots together
  // than the broker lets a close take: none whose own lots were free (of
  // its offset) as the price came is refused for its lots (the program
  // knew what its own closes of that price took).
  std::string OwnClosesRefused() {
    const std::map<size_t, std::string> refusals = link_.Broker().Refusals();
    const std::vector<std::string> lines = Requests();
    for (const HeardPass &pass : heardPasses_)
      for (auto r = refusals.lower_bound(pass.from); r != refusals.end() && r->first < pass.to; ++r) {
        if (mineRequests_.count(int(r->first)) || !VolumeText(r->second)) continue;
        const std::vector<std::string> f = Split(lines[r->first]);
        if (f.size() < 15 || f[3] != "6021" || f[11] == "0") continue;
        const int leg = Leg(std::max(0, ContractOf(f[9])), f[10] == "1");
        const auto free = pass.free.find({leg, f[11] == "3" ? '2' : '1'});
        if (free == pass.free.end() || free->second < atoi(f[13].c_str())) continue;
        // A condition order's close beside a stop's takes what the trader
        // set it for, whatever the stops take: only stops' closes are
        // judged together.
        bool stopsAlone = true;
        for (size_t i = pass.from; i < pass.to && i < lines.size() && stopsAlone; ++i) {
          const std::vector<std::string> g = Split(lines[i]);
          if (mineRequests_.count(int(i)) || g.size() < 15 || g[3] != "6021" || g[11] == "0" ||
              Leg(std::max(0, ContractOf(g[9])), g[10] == "1") != leg)
            continue;
          const auto set = armed_.find(PlaceOfCall(g));
          stopsAlone = set != armed_.end() && set->second.stop;
          if (set != armed_.end() && set->first >= kPool)
            stopsAlone = std::none_of(armed_.begin(), armed_.end(), [&](const auto &a) {
              return a.first < kForeign && !a.second.stop && Leg(a.second.contract, a.second.isLong) == leg;
            });
        }
        if (!stopsAlone) continue;
        return "the close of " + f[13] + " lots at " + f[14] + " a price fired, with every order heard, the broker refused for its lots: " +
               r->second;
      }
    return "";
  }

  // The lots of the close calls of a side whose fate the program cannot
  // know (cut short, taken late, failed with a code the library does not
  // name) and for which no order list asked after the call's seconds has
  // come yet.
  int UnjudgedCallLots(bool isLong, int contract = 0) {
    Resolve();
    sim::SimBroker &broker = link_.Broker();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    const std::vector<std::string> lines = broker.RecordedLines();
    int lots = 0;
    for (const std::set<size_t> *faulted : {&cut_, &takenLate_, &unknownFailed_})
      for (const size_t place : *faulted) {
        if (place >= lines.size() || place >= requestTimes_.size() || mineRequests_.count(int(place))) continue;
        const std::vector<std::string> f = Split(lines[place]);
        if (f.size() < 15 || f[3] != "6021" || f[11] == "0" || (f[10] == "1") != isLong || ContractOf(f[9]) != contract)
          continue;
        const auto after = std::find_if(marks_.begin(), marks_.end(),
                                        [&](const Mark &m) { return m.ms >= requestTimes_[place] + kSecondsMs; });
        bool listed = false;
        for (size_t i = after == marks_.end() ? lines.size() : after->lines; i < lines.size() && !listed; ++i)
          listed = lines[i].find("|6019|") != std::string::npos && !Failed(i, lines, refusals);
        if (!listed) lots += atoi(f[13].c_str());
      }
    return lots;
  }

  // The next request is cut short: lost before the broker.
  void FailNext(int code = sim::kErrLinkFailed) {
    Resolve();
    cut_.insert(link_.Broker().RecordedLines().size());
    failed_.insert(link_.Broker().RecordedLines().size());
    link_.Broker().FailRequest(1, code);
  }
  // The next request the broker does not fail is done, its answer lost; or
  // taken late. A failure queued for the same request comes first: the
  // broker fails it before it looks at lost answers and late takings, which
  // fall on the request after.
  void LoseNext(int code = sim::kErrLinkFailed) {
    Resolve();
    pending_.push_back({false, 1});
    link_.Broker().LoseAnswer(1, code);
  }
  void TakeNextLate(unsigned seconds, int code = sim::kErrLinkFailed) {
    Resolve();
    pending_.push_back({true, 1});
    link_.Broker().TakeLate(1, code, seconds);
  }
  // The requests the lost answers and late takings queued fell on, as the
  // broker took them.
  void Resolve() {
    const size_t lines = link_.Broker().RecordedLines().size();
    for (; resolved_ < lines; ++resolved_) {
      if (failed_.count(resolved_)) continue;
      bool late = false;
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (--it->second > 0) {
          ++it;
          continue;
        }
        if (!it->first) cut_.insert(resolved_);
        else if (!late) takenLate_.insert(resolved_), late = true;
        it = pending_.erase(it);
      }
    }
  }

  // Where the event just done began and ended, on the program's clock and
  // among the broker's requests; when each order of the book was first
  // seen; and the calls of the program's whose fate it cannot know (cut
  // short, failed with an unknown code, taken late), as their requests come.
  void Checkpoint(const std::vector<sim::SimBroker::BookOrder> &book) {
    Resolve();
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    eventFrom_ = eventTo_;
    eventTo_ = Mark{ms_, lines.size(), eventFrom_.check + 1,
                    desk_.automationArmed && (desk_.pageState == kPageTrading || desk_.pageState == kPageTasks)};
    marks_.push_back(eventTo_);
    for (const auto &o : book) firstSeen_.emplace(Key(o), eventTo_);
    for (const std::set<size_t> *faulted : {&cut_, &takenLate_, &unknownFailed_})
      for (const size_t place : *faulted) {
        if (place >= lines.size() || place < eventFrom_.lines || mineRequests_.count(int(place))) continue;
        const std::vector<std::string> f = Split(lines[place]);
        if (f.size() >= 15 && f[3] == "6021" && f[11] != "0")
          unknownCalls_.push_back(UnknownCall{place, eventFrom_, eventTo_, DayOfRequest(place)});
      }
  }
  // A request of the broker's log that failed (or, but for an order call,
  // was refused): a list it was may not have come.
  bool Failed(size_t place, const std::vector<std::string> &lines, const std::map<size_t, std::string> &refusals) const {
    return cut_.count(place) || takenLate_.count(place) || unknownFailed_.count(place) ||
           (refusals.count(place) && lines[place].find("|6021|") == std::string::npos);
  }
  // A call's seconds, and with the clocks' allowance: the lists asked
  // after the latter judge the call.
  static constexpr uint64_t kCallMs = 30000, kSecondsMs = 61000;
  // The program asks its lists again at most once a query interval: one
  // list's time, with the longest an answer of the world's takes.
  uint64_t ListMs() const { return uint64_t(std::max(desk_.queryInterval, 1000)) + 3000; }

  // A stop the price went through while resting closes of the trader's
  // (here or elsewhere) held every lot of its side a close could take,
  // whose lots the broker then freed (a cancel, a refusal, the day's end),
  // sends its close for the freed lots at the first price still through it
  // once a list's time has passed: the lots were free to the program by
  // the cancel's return, or by the lists it asks again after a refusal.
  // It owes only the freed lots no other close took before it sent: not
  // those the trader's closes held again before a price came through it,
  // nor those the closes of his other stops or condition orders of the
  // side took (the stops a new day arms again may trim it to the position).
  // Judged at a price the automation took, armed on the trading page (or
  // its task page) then and since, with the link up, every fill heard and no call's fate awaited, no request
  // failing since the lots were freed (the lists may not have told); a
  // fill of the side since (it may trim the stop to the position), a
  // chase of its close, a crash or the trader's choice on its row ends
  // the judgement.
  std::string HeldStopsSent(const std::vector<sim::SimBroker::BookOrder> &book) {
    HeldByRefusal(book);
    sim::SimBroker &broker = link_.Broker();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    const std::vector<std::string> lines = broker.RecordedLines();
    const auto closedAt = [&](double price, bool isLong) { return ClosedAt(book, price, isLong); };
    const auto sentAt = [&](double price, bool isLong, size_t from) { return SentAt(price, isLong, from); };
    const auto ended = [&](double price) { return EndedStop(price); };
    // A side's stops asking for more lots than the broker holds of it are
    // trimmed to the position, the surplus taken from the first in the
    // program's order on (the highest stop of a long, the lowest of a
    // short): a fill of the trader's close at one stop's price may take
    // the lots of another. Not where a trailing stop or take-profit of the
    // side moves: which it took the rule cannot tell.
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) {
        std::vector<double> order;
        bool moving = false;
        for (const auto &[price, set] : armed_)
          if (set.isLong == isLong && set.contract == c) {
            moving = moving || groupOf_.count(price) > 0;
            if (set.stop && !ended(price)) order.push_back(price);
          }
        if (moving) continue;
        if (isLong) std::reverse(order.begin(), order.end());
        const auto asks = [&](double price) {
          return std::max(0, armed_[price].lots - trimmed_[price] - closedAt(price, isLong));
        };
        int surplus = -broker.HeldLots("880001", kContracts[c].code, isLong);
        for (const double price : order) surplus += asks(price);
        for (const double price : order) {
          if (surplus <= 0) break;
          const int take = std::min(surplus, asks(price));
          trimmed_[price] += take;
          surplus -= take;
        }
      }
    for (auto held = heldStops_.begin(); held != heldStops_.end();) {
      HeldStop &h = held->second;
      const char *code = kContracts[h.contract].code;
      if (ended(held->first) || broker.HeldLots("880001", code, h.isLong) < h.held) {
        held = heldStops_.erase(held);
        continue;
      }
      // What the broker still holds free of the side, with what the stop's
      // own closes took of it, is all the freeing left the stop: lots a
      // close for anything else took since (the trader's, here or
      // elsewhere, or the program's for another stop or condition order of
      // the side) are not its to send. Taken all, the stop is held again.
      if (h.freed) {
        h.free = std::min(h.free, broker.ClosableLots("880001", code, h.isLong) +
                                      sentAt(held->first, h.isLong, h.freedAt.lines));
        if (h.free <= 0) h.freed = false;
      }
      if (!h.freed && broker.ClosableLots("880001", code, h.isLong) > 0) {
        h.freed = true;
        h.freedAt = eventFrom_;
        h.freedBy = eventTo_;
        h.free = broker.ClosableLots("880001", code, h.isLong);
      }
      ++held;
    }
    if (event_.kind != Ev::Price || !eventFrom_.armed || !eventTo_.armed || desk_.connectionState < 0 || pushesLate_ ||
        Progress().find("等待: ") != std::string::npos)
      return "";
    // Through the stop: by the last price of its contract, quoted by the
    // event.
    const auto through = [this](double stop, bool isLong) {
      const int c = ContractAt(stop);
      const double last = price_[size_t(c)];
      return quotedNow_.count(c) && (isLong ? last <= stop : last >= stop);
    };
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) {
        int left = 0, free = INT32_MAX, sent = 0;
        std::vector<double> judged;
        for (const auto &[price, h] : heldStops_) {
          if (h.isLong != isLong || h.contract != c || !h.freed || !through(price, isLong)) continue;
          // A list's time from the freeing, and from the last request that
          // failed since (the lists it told may not have come).
          uint64_t since = h.freedBy.ms;
          for (size_t i = h.freedAt.lines; i < eventFrom_.lines; ++i)
            if (Failed(i, lines, refusals))
              for (const Mark &m : marks_)
                if (m.lines > i) {
                  since = std::max(since, m.ms);
                  break;
                }
          if (eventFrom_.ms < since + ListMs()) continue;
          judged.push_back(price);
          left += h.left;
          free = std::min(free, h.free);
          sent += sentAt(price, isLong, h.freedAt.lines);
        }
        if (judged.empty()) continue;
        const int owed = std::min({left, free, covered_[Leg(c, isLong)]});
        if (sent < owed)
          return std::string("the ") + (isLong ? "long" : "short") + (c > 0 ? std::string(" ") + kContracts[c].code : "") +
                 " stop at " + Price(judged.front()) + ", held by resting closes, sent " + std::to_string(sent) +
                 " of its " + std::to_string(owed) + " lots the broker freed " +
                 std::to_string((eventFrom_.ms - heldStops_[judged.front()].freedBy.ms) / 1000) + " s before the price at " +
                 Price(price_[size_t(c)]);
        for (const double price : judged) heldStops_.erase(price);
      }
    // A stop held now: crossed, lots left to close, none of its side free
    // while closes of the trader's rest. Where the stops of its side ask
    // for more lots than the trader's stops protect, some were trimmed to
    // the position, and which the rule cannot tell.
    // A trailing stop or a take-profit asks for its lots once, less what
    // its closes took at all its prices; the rule judges fixed stops alone.
    std::map<int, int> asked = Asked(book);
    for (const auto &[price, set] : armed_) {
      const int leg = Leg(set.contract, set.isLong);
      if (!set.stop || heldStops_.count(price) || !through(price, set.isLong) || ended(price) ||
          asked[leg] > covered_[leg] || groupOf_.count(price))
        continue;
      const int left = set.lots - trimmed_[price] - closedAt(price, set.isLong);
      int resting = 0;
      bool chased = false;
      for (const auto &o : book) {
        const bool side = o.offset != '0' && (o.direction == '1') == set.isLong && ContractOf(o) == set.contract;
        if (side && Mine(o) && o.Resting()) resting += o.volume - o.traded;
        if (side && !Mine(o) && CloseOf(o, price, set.isLong) && !o.Resting() && o.traded < o.volume) chased = true;
      }
      const char *code = kContracts[set.contract].code;
      if (left > 0 && resting > 0 && !chased && broker.ClosableLots("880001", code, set.isLong) == 0)
        heldStops_[price] = HeldStop{set.isLong, left, broker.HeldLots("880001", code, set.isLong), false, {}, {}, 0,
                                     set.contract};
    }
    return "";
  }
  // The closes of the program's of the contract whose prices the price is
  // among, at the price on the side: their lots.
  int ClosedAt(const std::vector<sim::SimBroker::BookOrder> &book, double price, bool isLong) const {
    int lots = 0;
    for (const auto &o : book)
      if (!Mine(o) && o.offset != '0' && CloseOf(o, price, isLong) && (o.direction == '1') == isLong &&
          ContractOf(o) == ContractAt(price))
        lots += o.Resting() ? o.volume : o.traded;
    return lots;
  }
  // The program's close calls at the price on the side (of the contract
  // whose prices it is among) from a request on that the broker did not
  // refuse: their lots.
  int SentAt(double price, bool isLong, size_t from) {
    sim::SimBroker &broker = link_.Broker();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    const std::vector<std::string> lines = broker.RecordedLines();
    int lots = 0;
    for (size_t i = from; i < lines.size(); ++i) {
      if (mineRequests_.count(int(i)) || refusals.count(i)) continue;
      const std::vector<std::string> f = Split(lines[i]);
      if (f.size() >= 15 && f[3] == "6021" && f[11] != "0" && f[10] == (isLong ? "1" : "0") && CallOf(f, price, isLong) &&
          CallOfItsPrices(f))
        lots += atoi(f[13].c_str());
    }
    return lots;
  }
  // The trader deleted the stop or settled it on the check list, or the
  // broker refused its close for anything but its lots: it is his.
  bool EndedStop(double price) {
    sim::SimBroker &broker = link_.Broker();
    const std::vector<std::string> lines = broker.RecordedLines();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    return settledStops_.count(price) || std::any_of(refusals.begin(), refusals.end(), [&](const auto &r) {
             if (r.first >= lines.size() || mineRequests_.count(int(r.first)) || VolumeText(r.second)) return false;
             const std::vector<std::string> f = Split(lines[r.first]);
             return f.size() >= 15 && f[3] == "6021" && atof(f[14].c_str()) == price && CallOfItsPrices(f);
           });
  }
  // What the stops the trader set ask for of each side: the lots each has
  // left to close, and a trailing stop's or take-profit's once, less what
  // its closes took at all its prices.
  std::map<int, int> Asked(const std::vector<sim::SimBroker::BookOrder> &book) {
    std::map<int, int> asked{{Leg(0, true), 0}, {Leg(0, false), 0}, {Leg(1, true), 0}, {Leg(1, false), 0}};
    std::map<int, int> groupClosed;
    std::map<int, int> groupSide;  // Leg
    for (const auto &[price, set] : armed_) {
      if (const auto group = groupOf_.find(price); group != groupOf_.end()) {
        groupClosed[Root(group->second)] += ClosedAt(book, price, set.isLong);
        groupSide[Root(group->second)] = Leg(set.contract, set.isLong);
        continue;
      }
      if (set.stop && !EndedStop(price))
        asked[Leg(set.contract, set.isLong)] += std::max(0, set.lots - trimmed_[price] - ClosedAt(book, price, set.isLong));
    }
    for (const auto &[group, closed] : groupClosed) asked[groupSide[group]] += std::max(0, groupLots_[size_t(group)] - closed);
    return asked;
  }
  // A stop whose close the broker refused for its lots (resting closes
  // held them) is held from then on; what the broker holds free of its
  // side then was freed by the refusal.
  void HeldByRefusal(const std::vector<sim::SimBroker::BookOrder> &book) {
    sim::SimBroker &broker = link_.Broker();
    const std::vector<std::string> lines = broker.RecordedLines();
    for (const auto &[place, text] : broker.Refusals()) {
      if (place >= lines.size() || !volumeRefusals_.insert(place).second || mineRequests_.count(int(place)) ||
          !VolumeText(text))
        continue;
      const std::vector<std::string> f = Split(lines[place]);
      if (f.size() < 15 || f[3] != "6021" || f[11] == "0") continue;
      const double price = atof(f[14].c_str());
      const auto set = armed_.find(price);
      if (set == armed_.end() || !set->second.stop || set->second.isLong != (f[10] == "1") ||
          set->second.contract != ContractOf(f[9]) || heldStops_.count(price) || settledStops_.count(price) ||
          groupOf_.count(price))
        continue;
      int closed = 0;
      for (const auto &o : book)
        if (!Mine(o) && o.offset != '0' && o.price == price && (o.direction == '1') == set->second.isLong &&
            ContractOf(o) == set->second.contract)
          closed += o.Resting() ? o.volume : o.traded;
      const int lots = set->second.lots - trimmed_[price];
      if (closed >= lots) continue;
      const char *code = kContracts[set->second.contract].code;
      HeldStop held{set->second.isLong, lots - closed, broker.HeldLots("880001", code, set->second.isLong),
                    false, {}, {}, 0, set->second.contract};
      if (const int free = broker.ClosableLots("880001", code, held.isLong); free > 0) {
        held.freed = true;
        held.freedAt = eventFrom_;
        held.freedBy = eventTo_;
        held.free = free;
      }
      heldStops_[price] = held;
    }
  }

  // A call of the program's whose fate it cannot know, whose seconds
  // passed with two orders of its shape and price put in within them (its
  // own among them, or the trader's whose call went unanswered or that he
  // put in elsewhere): no rule can tell which is the call's, and the
  // check list shows the trader a doubt for it (or a damaged record's, or
  // an earlier day's stop's row at its price) once the order lists asked
  // after its seconds came, two of them: a few list cycles. Once shown, the
  // trader's choice is his. A call whose day has ended is asked of that
  // day's trades instead.
  std::string DoubtsShown(const std::vector<sim::SimBroker::BookOrder> &book) {
    sim::SimBroker &broker = link_.Broker();
    const std::map<size_t, std::string> refusals = broker.Refusals();
    const std::vector<std::string> lines = broker.RecordedLines();
    for (auto call = unknownCalls_.begin(); call != unknownCalls_.end();) {
      const std::vector<std::string> f = Split(lines[call->place]);
      const double price = atof(f[14].c_str());
      bool shown = false;
      // A call at the market's prices is shown by a row of its side.
      const bool pooled = PlaceOfCall(f) >= kPool;
      for (const TCheckListRow &row : automation_->checkList.rows)
        if ((row.key.kind == kCheckCutCall || row.key.kind == kCheckDamagedStop || row.key.kind == kCheckUndecidedStop) &&
            (SamePlace(RowPrice(row), price) || RowPrice(row) == 0 || (pooled && SideOf(row) == (f[10] == "1" ? 1 : -1))))
          shown = true;
      if (shown || call->day != broker.TradeDate()) {
        call = unknownCalls_.erase(call);
        continue;
      }
      int candidates = 0;
      for (const auto &o : book) {
        if (o.date != call->day || o.offset == '0' || std::string(1, o.direction) != f[10] || o.price != price ||
            o.contract != f[9])
          continue;
        const Mark &seen = firstSeen_.at(Key(o));
        if (seen.ms > call->from.ms + kCallMs) continue;
        const bool own = o.request == int(call->place);
        const bool trader = Mine(o) && (!mineRequests_.count(o.request) || unheardRequests_.count(o.request)) &&
                            (o.request > int(call->place) || (o.request < 0 && seen.check > call->to.check));
        candidates += own || trader;
      }
      if (candidates < 2 || desk_.connectionState < 0) {
        ++call;
        continue;
      }
      // The order lists asked once the seconds had passed, and answered.
      const auto after = std::find_if(marks_.begin(), marks_.end(),
                                      [&](const Mark &m) { return m.ms >= call->to.ms + kSecondsMs; });
      int lists = 0;
      for (size_t i = after == marks_.end() ? lines.size() : after->lines; i < lines.size(); ++i)
        lists += lines[i].find("|6013|") != std::string::npos && !Failed(i, lines, refusals) && !refusals.count(i);
      if (lists < 2) {
        ++call;
        continue;
      }
      return "the call " + std::to_string(call->place) + " at " + Price(price) + ", its fate unknown, " +
             std::to_string(candidates) + " orders of its shape put in within its seconds, " +
             std::to_string(lists) + " order lists after them: no doubt on the check list";
    }
    return "";
  }

  // What the trader's stops protect of each side: the lots they were set
  // for, less those their closes filled, those he deleted or settled, and
  // never more than the side holds, and those of a stop whose close the
  // broker refused for anything but its volume. The program protects them
  // still with its stops (as the position list's stop column shows them)
  // and its closes resting at the broker: no stop is released while its
  // position holds lots unless the trader deleted it or its lots are
  // closed. Read after every event; what the program does or shows never
  // widens it: a wait excuses a shortfall only for a bounded time from
  // when the shortfall began, and a row only the stop the trader set at
  // its price, until he decides it.
  std::string Covered(const std::vector<sim::SimBroker::BookOrder> &book) {
    TornStopsTold();
    std::map<int, int> resting, filled;  // by Leg
    for (const auto &o : book) {
      const int leg = Leg(ContractOf(o), o.direction == '1');
      if (Mine(o) && o.Resting()) resting[leg] += TwinLots(o);
      if (Mine(o)) filled[leg] += TwinLots(o, true);
      if (Mine(o) || o.offset == '0') continue;
      filled[leg] += o.traded;
      if (o.Resting()) resting[leg] += o.volume - o.traded;
    }
    // A stop's close the broker refused, in an answer the program had, for
    // anything but the lots a close may take ends the stop: its lots are
    // the trader's again. What the program makes of a call that failed
    // without the broker's answer, or says on its page, ends nothing.
    const std::vector<std::string> lines = link_.Broker().RecordedLines();
    for (const auto &[index, text] : link_.Broker().Refusals()) {
      if (!refusalsRead_.insert(index).second || index >= lines.size() || mineRequests_.count(int(index))) continue;
      const std::vector<std::string> f = Split(lines[index]);
      if (f.size() < 15 || f[3] != "6021" || f[11] == "0") continue;
      const auto found = armed_.find(PlaceOfCall(f));
      // A close at the market's prices may be any stop's of its side.
      const bool stop = found != armed_.end() && (found->second.stop || found->first >= kPool);
      if (!VolumeText(text)) {
        if (stop) covered_[Leg(found->second.contract, found->second.isLong)] -= atoi(f[13].c_str());
        continue;
      }
      ++met_[kVolumeRefusal];
    }
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) {
        const int leg = Leg(c, isLong);
        covered_[leg] -= filled[leg] - filledBefore_[leg];
        filledBefore_[leg] = filled[leg];
        covered_[leg] = std::max(0, std::min(covered_[leg], link_.Broker().HeldLots("880001", kContracts[c].code, isLong)));
        Follow(isLong, c);
      }
    // A stop whose row the trader has yet to decide (an earlier day's stop
    // whose close may have filled, a damaged record, a cut call's doubt)
    // waits for his choice: the whole of what he set at its price is his
    // to settle, on the side he set it. Any other row (a fired stop whose
    // close goes, a cut call the lists are yet to judge, a row whose price
    // is none he set, its record torn past it) is a wait.
    std::map<int, int> deciding;  // by Leg
    bool waitingRow = false;
    // A close of the program's under way (a task not at the broker yet, or
    // the rest of a chase between its cancel and its next order) holds the
    // lots of its side.
    std::map<int, int> underway;  // by Leg
    for (int32_t i = 0; i < data_.tasks.GetCount(); ++i) {
      const OrderScript &t = data_.tasks.GetData()[i];
      const int c = ContractOf(std::string(t.InstrumentID, strnlen(t.InstrumentID, sizeof t.InstrumentID)));
      if (c >= 0 && t.OffsetFlag != '0' && (!t.OrderRef[0] || t.CancelSent)) underway[Leg(c, t.Direction == '1')] += int(t.Volume);
    }
    for (const TCheckListRow &row : automation_->checkList.rows) {
      if (row.key.kind < kCheckFiredStop) continue;
      const auto set = armed_.find(RowPrice(row));
      const bool his = set != armed_.end() && set->second.stop && !groupOf_.count(set->first);
      if (his && row.key.kind >= kCheckUndecidedStop && row.key.kind <= kCheckCutCall)
        deciding[Leg(set->second.contract, set->second.isLong)] += set->second.lots;
      else
        waitingRow = true;
    }
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) {
        const int leg = Leg(c, isLong);
        std::set<const void *> lists;
        int listed = 0;
        for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
          const InvestorPosition_Lite &p = data_.positions.GetData()[i];
          if (strcmp(p.InstrumentID, kContracts[c].code) != 0 || p.PosiDirection != (isLong ? '2' : '3') || !p.Stops ||
              !lists.insert(p.Stops).second)
            continue;
          for (const StopOrder *e = p.Stops->First; e; e = e->Next) listed += e->Volume;
        }
        const int held = listed + resting[leg] + underway[leg];
        const int owed = covered_[leg] - deciding[leg];
        // Before the trader's 确认 nothing is armed: what he set waits for him.
        if (held >= owed || desk_.pageState == kPageCheckList) {
          uncovered_.erase(leg);
          continue;
        }
        // A shortfall that began with a fault of the world's (a call failed,
        // cut or taken late, a list's fault, the link dropped, a crash, a new
        // day), while a row shows a wait, or right after the trader's 确认, is
        // judged once the time such waits take has passed from its start;
        // any other at once.
        const auto [since, began] = uncovered_.try_emplace(
            leg, Uncovered{ms_, FaultSince(eventFrom_.lines) || waitingRow || ms_ < confirmedMs_ + ListMs()});
        if (since->second.excused && ms_ <= since->second.ms + kExcuseMs) continue;
        return std::string(isLong ? "long" : "short") + (c > 0 ? std::string(" ") + kContracts[c].code : "") +
               " lots the trader's stops protect: " + std::to_string(owed) + " (of " + std::to_string(covered_[leg]) +
               ", those of rows he has to decide " + std::to_string(deciding[leg]) + "), the program's stops hold " +
               std::to_string(listed) + ", its closes " + std::to_string(resting[leg]) + " and those under way " +
               std::to_string(underway[leg]) + ", short for " +
               std::to_string((ms_ - since->second.ms) / 1000) + " s" + (since->second.excused ? "" : " with nothing to wait for") +
               (TornStopLots(isLong, c) > 0
                    ? "; a stop file torn in entries of " + std::to_string(TornStopLots(isLong, c)) + " lots, the trader not told"
                    : "");
      }
    return "";
  }
  // The world's own record of a fault from a request on: a call it failed,
  // cut or takes late, an answer it is to lose, or an event of a link drop,
  // a crash, a new day or a list's fault.
  bool FaultSince(size_t lines) const {
    for (const std::set<size_t> *faulted : {&cut_, &takenLate_, &unknownFailed_, &failed_})
      if (faulted->lower_bound(lines) != faulted->end()) return true;
    const Ev k = event_.kind;
    return !pending_.empty() || delayLeft_ > 0 || k == Ev::LinkDrop || k == Ev::Crash || k == Ev::NewDay ||
           k == Ev::ListFault || k == Ev::CutCall || k == Ev::FillInLists;
  }
  // The program has heard of every order of the day that rests or traded
  // (another terminal's are not pushed to it: only the lists tell them),
  // each as far as it traded; the link is up and nothing is under way.
  bool EverythingHeard() {
    if (desk_.connectionState < 0 || data_.tasks.GetCount() != 0 || data_.orderCallsUnderWay != 0 ||
        dispatch_->refreshTag != 0)
      return false;
    const std::string today = link_.Broker().TradeDate();
    for (const auto &o : Book()) {
      if (o.date != today || (!o.Resting() && o.traded == 0)) continue;
      const CKivoOrderField *heard = dispatch_->book.OrderByRef(std::to_string(o.ref).c_str());
      if (!heard || heard->VolumeTraded != o.traded) return false;
    }
    return true;
  }
  // The program holds every trade of the day's orders, as far as each
  // traded.
  bool TradesHeard() {
    const std::string today = link_.Broker().TradeDate();
    std::map<std::string, int> heard;
    for (int32_t i = 0; i < data_.trades.GetCount(); ++i) {
      const Trade_Lite &t = data_.trades.GetData()[i];
      heard[std::string(t.OrderRef, strnlen(t.OrderRef, sizeof t.OrderRef))] += t.Volume;
    }
    for (const auto &o : Book())
      if (o.date == today && o.traded > 0 && heard[std::to_string(o.ref)] != o.traded) return false;
    return true;
  }
  // The lots of a side the broker held all the while the positions the
  // trader sees were behind its book (their fills not heard yet): a stop
  // he sets then is for the lots he sees, and of those only these are
  // still held; the lots opened meanwhile he has not seen.
  void Follow(bool isLong, int contract = 0) {
    const int leg = Leg(contract, isLong);
    const int held = link_.Broker().HeldLots("880001", kContracts[contract].code, isLong);
    const bool heard = Lots(isLong, contract) == held && (!pushesLate_ || Traded(isLong, contract) == tradedHeard_[leg]);
    seenHeld_[leg] = heard ? held : std::min(seenHeld_[leg], held);
  }
  // The lots the broker's orders of the contract opened and closed on a
  // side.
  int Traded(bool isLong, int contract = 0) {
    int lots = 0;
    for (const auto &o : Book())
      if ((o.direction == '0') == (o.offset == '0' ? isLong : !isLong) && ContractOf(o) == contract) lots += o.traded;
    return lots;
  }
  // Every fill so far was heard: pushed as it came, or counted by the
  // lists of a login.
  void AllHeard() {
    for (int c = 0; c < contracts_; ++c)
      for (const bool isLong : {true, false}) tradedHeard_[Leg(c, isLong)] = Traded(isLong, c);
  }
  // The side a check list row names: 1 long, -1 short, 0 when it says
  // neither.
  int SideOf(const TCheckListRow &row) {
    if (row.key.kind == kCheckStop)
      return row.key.index < data_.positions.GetCount() && data_.positions.GetData()[row.key.index].PosiDirection == '2'
                 ? 1
                 : -1;
    const std::string &text = row.cells[kCheckColumnCondition];
    if (text.find("多头") != std::string::npos) return 1;
    if (text.find("空头") != std::string::npos) return -1;
    // A row that names the stop by its prices alone (one of an earlier
    // day whose close may have filled): the trader knows its side by the
    // price he set it at.
    if (const auto found = armed_.find(RowPrice(row)); found != armed_.end() && found->second.stop)
      return found->second.isLong ? 1 : -1;
    return 0;
  }

  // A price of the contract: the broker's market moves there, and the
  // quote service quotes it, the bid and the ask a tick either side.
  void Quote(double last, int contract = 0) {
    quotedArmed_ = desk_.automationArmed && desk_.pageState == kPageTrading;
    quotedNow_.insert(contract);
    if (trailing && contract == 0) FollowTrails(last);
    const double tick = kContracts[contract].tick;
    // The fixed stops of the contract the price goes through, first: its
    // last, or the bid of a long's or the ask of a short's.
    if (contracts_ > 1)
      for (const auto &[price, set] : armed_)
        if (set.stop && set.contract == contract && !groupOf_.count(price) && !crossedAt_.count(price) &&
            (set.isLong ? last - tick <= price : last + tick >= price))
          crossedAt_[price] = link_.Broker().RecordedLines().size();
    if (defaults) {
      for (const auto &[price, set] : armed_)
        if (price > 0 && price < kForeign && set.contract == contract && !set.fixedClose &&
            (set.isLong ? last - tick <= price : last + tick >= price))
          crossed_.insert(price);
      // The day's limits, 120 ticks either side of where the prices start:
      // a close at the market's goes at them.
      const Contract &c = kContracts[contract];
      REALQUOTE &quote = (contract == 0 ? replay_ : *secondReplay_).Quote();
      const double divisor = MarketAt(1)->m_stocks[contract].PriceDivisor();
      quote.limitUp = uint32_t(std::llround((c.start + 120 * c.tick) * divisor));
      quote.limitDown = uint32_t(std::llround((c.start - 120 * c.tick) * divisor));
    }
    char line[64];
    snprintf(line, sizeof line, "price %s %d", kContracts[contract].code, int(last));
    link_.Broker().LoadScript(line);
    (contract == 0 ? replay_ : *secondReplay_).Apply(last, last - tick, last + tick);
  }
  void AskLists() {
    dispatch_->lastQueryTick = 0;
    dispatch_->XPButton4Click(true);
  }
  // 50 ms of the program's life (or a second), the trading timer's
  // second among them: its tasks' time-outs, then the lists. Time moves on
  // only once the calls the program made were done and their answers
  // posted: whatever the machine's load, each answer is heard at the same
  // tick, and every timer falls at the same place among them.
  void Tick(int ms = 50) {
    Settle();
    clock_.Step(uint64_t(ms));
    Settle();
    const auto &messages = trace_.Messages();
    for (; taken_ < messages.size(); ++taken_)
      if (messages[taken_].message == WM_TRADE_NOTIFY)
        dispatch_->HandleTradeNotify(messages[taken_].wParam, messages[taken_].lParam);
    ms_ += uint64_t(ms);
    if (ms_ % 1000 == 0) {
      dispatch_->taskQueue.CheckTaskTimeouts();
      dispatch_->ListsTimer();
    }
  }
  // Until the plug-in's calls are done and its threads back at their
  // waits, and what they posted is in the window's hands: a wait for what
  // must come.
  void Settle() {
    testing_support::PumpUntil([this] { return CallsDone() && platform::ThreadsCaughtUpWithClock(); });
    platform::ProcessPendingMessages();
  }
  // No call of the plug-in's is under way, but one the broker holds back
  // as the world told it.
  bool CallsDone() {
    sim::SimBroker &broker = link_.Broker();
    if (broker.WaitHeld(1, 0)) return true;
    if (broker.RequestsInProgress() != 0) return false;
    // The plug-in is a module of its own: its session is not the one this
    // binary's copy of the plug-in's code would show. Its threads are seen
    // by the platform: a worker between two requests of a list, or on its
    // way from an answer to the next call, is not at rest.
    if (!platform::ThreadsAtRest()) return false;
    const std::shared_ptr<tb::Session> session = tb::CurrentSession();
    if (!session || !session->readyEvent) return true;
    // The session's token and a call queued for its worker, each taken and
    // given back at once: the token free, no call waiting.
    if (WaitForSingleObject(session->readyEvent, 0) != WAIT_OBJECT_0) return false;
    SetEvent(session->readyEvent);
    if (WaitForSingleObject(session->requestEvent, 0) == WAIT_OBJECT_0) {
      SetEvent(session->requestEvent);
      return false;
    }
    // And the worker out of its last call, what it posted posted.
    if (!TryEnterCriticalSection(&session->workerLock)) return false;
    LeaveCriticalSection(&session->workerLock);
    return true;
  }
  void Pump(int steps, int ms = 50) {
    int n = 0;
    testing_support::StepUntil([&] {
      Tick(ms);
      return ++n >= steps;
    });
  }
  // Seconds of the program's life, a second at a time.
  void Seconds(int seconds) {
    Pump(20 - int(ms_ % 1000 / 50));  // to the next whole second
    Pump(seconds, 1000);
  }
  // Until a second passes with nothing heard and no list under way (at
  // most a minute).
  bool Quiet() {
    int still = 0, n = 0;
    size_t heard = trace_.Messages().size();
    testing_support::StepUntil([&] {
      Tick();
      ++n;
      const size_t now = trace_.Messages().size();
      still = now == heard && dispatch_->refreshTag == 0 && !dispatch_->positionBook.HoldsFills() ? still + 1 : 0;
      heard = now;
      return still >= 20 || n >= 1200;
    });
    return still >= 20;
  }
  const std::string &Progress() { return dispatch_->taskQueue.progress; }
  // The plug-in has posted the end of a position list the program has not
  // heard yet (the queues served, nothing delivered); false when the list
  // failed instead.
  bool PositionListPosted() {
    bool ended = false;
    testing_support::PumpUntil([&] {
      const auto &messages = trace_.Messages();
      for (size_t i = taken_; i < messages.size(); ++i) {
        const auto &m = messages[i];
        if (m.message != WM_TRADE_NOTIFY || (m.wParam & 0xFFFF) != tb::TN_POSITIONS) continue;
        if (m.wParam >> 16 != 0) return true;
        if (m.lParam == 0) return ended = true;
      }
      return false;
    });
    return ended;
  }

  std::unique_ptr<TDataIO> io_;
  std::unique_ptr<TDeskAutomation> automation_;
  std::unique_ptr<TOrderPanel> panel_;
  std::unique_ptr<TManualOrder> manual_;
  const int contracts_;  // how many of kContracts the run trades
  TQuoteReplay replay_;  // the first's quotes
  std::optional<TQuoteReplay> secondReplay_;  // the second's quotes
  std::array<double, 2> price_{kContracts[0].start, kContracts[1].start};  // each contract's last price
  std::set<int> quotedNow_;  // the contracts the event (or the end's walk) quoted
  // With two contracts: each fixed stop the trader set, by its price, with
  // the number of requests the broker had received when a price of its
  // contract first went through it.
  std::map<double, size_t> crossedAt_;
  uint64_t ms_ = 0;
  Event event_{Ev::Price, 0, 0};
  bool pushesLate_ = false;
  bool quotedArmed_ = false;  // the automation was armed, on the trading page, when the last price came
  int delayed_ = 0, delayLeft_ = 0;
  std::map<double, Armed> armed_;
  std::vector<Trail> trails_;
  std::map<double, int> groupOf_;  // the group of each price a trailing stop or take-profit may close at
  std::vector<int> groupParent_, groupLots_;
  std::map<int, int> covered_, filledBefore_;  // by Leg: a side of the first by its bool
  std::map<int, int> seenHeld_{{Leg(0, true), kContracts[0].longLots},
                               {Leg(0, false), kContracts[0].shortLots},
                               {Leg(1, true), kContracts[1].longLots},
                               {Leg(1, false), kContracts[1].shortLots}},
      tradedHeard_;
  // A side's shortfall of protected lots: when it began, and whether a
  // wait excused it then.
  struct Uncovered {
    uint64_t ms = 0;
    bool excused = false;
  };
  std::map<int, Uncovered> uncovered_;  // by Leg
  uint64_t confirmedMs_ = 0;  // the program's time of the trader's last 确认
  static constexpr uint64_t kExcuseMs = 300000;
  // A damaged row the trader kept or had sent at no price he set: the
  // side it named (1 long, -1 short, 0 neither), the lots it showed, and
  // the place among the broker's requests from which closes may be its.
  struct Allowance {
    int side;
    int lots;
    size_t from;
    int contract;
  };
  std::vector<Allowance> allowances_;
  // A moment between events: the program's time, the broker's requests so
  // far, and how many events were done.
  struct Mark {
    uint64_t ms = 0;
    size_t lines = 0;
    size_t check = 0;
    bool armed = false;  // the automation armed, on the trading page or its task page
  };
  Mark eventFrom_, eventTo_;  // the event last done: where it began and ended
  std::vector<Mark> marks_;   // every event's end
  std::map<double, Mark> firing_;  // a stop crossed with something in its way: where the first price through it began
  std::map<double, size_t> crossedFrom_;  // each stop crossed with lots left to close: the requests before the first such price
  std::map<std::pair<std::string, int>, Mark> firstSeen_;  // the end of the event each order was first seen after
  std::set<size_t> cut_;  // requests lost before the broker, or whose answer was lost: their places
  std::set<size_t> failed_;  // of the requests, those failed before the broker
  // The lost answers (false) and late takings queued, with the requests
  // the broker does not fail each has to go.
  std::vector<std::pair<bool, int>> pending_;
  size_t resolved_ = 0;  // the requests the queued faults were followed through
  // A close call whose fate the program cannot know: its place, the event
  // that made it, and its trading day.
  struct UnknownCall {
    size_t place;
    Mark from, to;
    std::string day;
  };
  std::vector<UnknownCall> unknownCalls_;
  // A stop the price went through while resting closes held its side's
  // lots: the lots it had left to close then, those the broker held of
  // its side, and once lots of the side were free, the event that freed
  // them and how many.
  struct HeldStop {
    bool isLong = true;
    int left = 0;
    int held = 0;
    bool freed = false;
    Mark freedAt{}, freedBy{};
    int free = 0;
    int contract = 0;
  };
  std::map<double, HeldStop> heldStops_;
  std::map<double, int> trimmed_;  // the lots of each stop the trims to the position took
  std::set<double> settledStops_;
  std::set<size_t> volumeRefusals_;  // the refusals of closes for their lots read so far: their places  // the stops the trader deleted or settled on the check list, by price
  std::set<size_t> refusalsRead_;
  std::optional<uint64_t> waitingSince_;
  Reach met_{};  // the branches met that the books alone do not show
  std::set<size_t> unknownFailed_, takenLate_;  // requests failed with an unknown code, taken late: their places  // the program's time the task page began to show a wait  // the broker's refusals of closes, by their request's place
  // An order of the broker's book: its trading day and its number, which
  // is that day's (numbers start again each day).
  using OrderKey = std::pair<std::string, int>;
  static OrderKey Key(const sim::SimBroker::BookOrder &o) { return {o.date, o.ref}; }
  // The day the broker was in when it received the request of that place
  // among its requests.
  std::string DayOfRequest(size_t place) {
    std::string day = days_.empty() ? link_.Broker().TradeDate() : days_.front().second;
    for (const auto &[from, date] : days_)
      if (from <= place) day = date;
    return day;
  }
  std::vector<std::pair<size_t, std::string>> days_;  // the place of the first request of each day, with its date
  std::vector<uint64_t> requestTimes_;  // the program's time at the end of the event each request came in
  std::set<OrderKey> mine_;       // the trader's orders placed elsewhere
  std::map<OrderKey, int> placedElsewhere_;  // of those, the requests the broker had received when each came
  std::set<int> mineRequests_;  // his order calls from the panel, by their place among the broker's requests
  std::set<int> unheardRequests_;  // of those, the calls that failed unanswered
  std::set<OrderKey> cancelled_;  // those he cancelled
  std::set<OrderKey> guessed_;    // the program's orders put to him as only guessed to be late calls
  std::set<size_t> traderCancelLines_;  // his cancels of the program's closes: their places among the requests
  std::set<OrderKey> endedByTrader_;    // the program's closes the broker cancelled by them
  std::set<double> endedStops_;         // the prices of the stops whose closes those were
  std::map<double, int> endedLots_;     // the lots his cancels took from what was set at each price
  std::map<OrderKey, double> chaseOrigin_;  // a chase's close: the price of the close it chased first
  std::set<OrderKey> chased_;  // every chase's close the rules met
  std::set<double> crossed_;   // with the trader's defaults: what he set that a price went through, by its price
  // The requests (from, to) of each price the program took with every
  // order heard and nothing under way.
  struct HeardPass {
    size_t from, to;
    // What a close of each side (Leg) could take as the price came, by the
    // broker's offset (1 平仓, 2 平今).
    std::map<std::pair<int, char>, int> free;
  };
  std::vector<HeardPass> heardPasses_;
  std::set<double> undecided_;  // doubts and damaged records shown, by their stop's price
  std::set<double> cutCalls_;   // of those, the cut calls' doubts
  std::map<double, int> undecidedSide_;  // the side their rows name: 1 long, -1 short
  std::string trace_text_;
  std::string journalAtStart_;  // the journal's bytes as the program's last start found them
  // The seeds run with stop tears: the stop files' bytes as the program's
  // last start found them, by path, and the stops a tear changed that the
  // program has not told the trader of: their side, their lots as
  // written, their prices, and the message boxes shown before the start.
  std::map<std::string, std::string> stopFilesAtStart_;
  struct TornStopFile {
    bool isLong;
    int lots;
    std::set<double> prices;
    size_t boxesFrom;
    int contract;
  };
  std::vector<TornStopFile> tornStops_;
  std::map<std::string, std::string> tornFrom_;  // the bytes the program wrote of each torn record, by what the tear left
};

// ---- runs ----

struct RunResult {
  std::string broken;  // the rule broken, empty when none was
  size_t at = 0;       // after which event (its place among those run)
  std::vector<std::string> requests;
  std::vector<uint64_t> elapsed;  // the fake clock's time after each event
  Reach reach{};
};

// The worlds' files (the journal, the stop files) go to memory where the
// machine has a folder of it, set once before the first world: a flush
// then waits for no disk, as the fake clock has it take no time (on a busy
// disk the flushes took most of a seed's time).
void PrepareForSeeds() {
  static const bool prepared = [] {
    std::error_code failed;
    if (!getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", failed) && access("/dev/shm", W_OK) == 0)
      setenv("TMPDIR", "/dev/shm", 1);
    return true;
  }();
  (void)prepared;
}

// closeOption: with the trader's defaults, the price his stops close at
// (a CloseOption); -1 without them.
RunResult RunEvents(const std::vector<Event> &events, bool ownCancels = false, bool stopTears = false,
                    bool trailing = false, bool twoContracts = false, int closeOption = -1) {
  PrepareForSeeds();
  RunResult result;
  FiringWorld world(twoContracts);
  if (closeOption >= 0) {
    world.defaults = true;
    world.stopClosePrice = closeOption;
  }
  world.ownCancels = ownCancels;
  world.stopTears = stopTears;
  world.trailing = trailing;
  if (!world.Start()) {
    result.broken = "the world did not start";
    return result;
  }
  const bool verbose = getenv("KIVO_SIM_VERBOSE") != nullptr;
  for (size_t i = 0; i < events.size() && result.broken.empty(); ++i) {
    const auto began = std::chrono::steady_clock::now();
    world.Apply(events[i]);
    result.elapsed.push_back(world.Elapsed());
    result.broken = world.Check();
    result.at = i;
    if (verbose && !result.broken.empty()) printf("task page:\n%s\n", world.TaskPage().c_str());
    if (verbose)
      printf("%3zu %-28s %5lld ms  %s\n", i, Describe(events[i]).c_str(),
             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - began)
                                        .count()),
             world.State().c_str());
  }
  if (result.broken.empty()) {
    const auto began = std::chrono::steady_clock::now();
    result.broken = world.Finish();
    result.at = events.size();
    if (verbose && !result.broken.empty()) printf("task page:\n%s\n", world.TaskPage().c_str());
    if (verbose)
      printf("end %lld ms  %s\n",
             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - began)
                                        .count()),
             world.State().c_str());
  }
  result.requests = world.Requests();
  result.reach = world.Reached();
  return result;
}

size_t EventsPerSeed() {
  const char *set = getenv("KIVO_SIM_EVENTS");
  return set ? size_t(atoi(set)) : 60;
}

// The events of a seed the keep list names (all when it is empty).
std::vector<Event> Kept(const std::vector<Event> &all, const std::vector<size_t> &keep) {
  if (keep.empty()) return all;
  std::vector<Event> out;
  for (size_t i : keep)
    if (i < all.size()) out.push_back(all[i]);
  return out;
}

// The rule a broken rule's text states: its numbers (lots, prices,
// order references) left out, its words kept.
std::string RuleOf(const std::string &broken) {
  std::string rule;
  for (size_t i = 0; i < broken.size(); ++i) {
    const bool digit = broken[i] >= '0' && broken[i] <= '9';
    if (!digit) rule += broken[i];
    else if (rule.empty() || rule.back() != '#') rule += '#';
  }
  return rule;
}

// The fewest of the events (their places in the seed's sequence) that
// still break the rule first broken: chunks dropped while a run of the
// rest breaks that rule first, halving. A run of fewer events that breaks
// another rule first shows another fault, and keeps the chunk.
std::vector<size_t> Shrink(const std::vector<Event> &all, std::vector<size_t> keep, std::string &broken,
                           bool ownCancels, bool stopTears, bool trailing, bool twoContracts, int closeOption) {
  const std::string rule = RuleOf(broken);
  for (size_t chunk = keep.size() / 2; chunk >= 1; chunk /= 2) {
    for (size_t from = 0; from < keep.size();) {
      std::vector<size_t> fewer(keep.begin(), keep.begin() + std::ptrdiff_t(from));
      fewer.insert(fewer.end(), keep.begin() + std::ptrdiff_t(std::min(keep.size(), from + chunk)), keep.end());
      if (fewer.empty()) {
        from += chunk;
        continue;
      }
      const RunResult r = RunEvents(Kept(all, fewer), ownCancels, stopTears, trailing, twoContracts, closeOption);
      if (!r.broken.empty() && RuleOf(r.broken) == rule) {
        keep = fewer;
        broken = r.broken;
      } else {
        from += chunk;
      }
    }
  }
  return keep;
}

// The variables of the environment a run depends on besides its own: the
// zone its fake clock's days fall in, the locale, the headless platform.
const char *const kRunVariables[] = {"TZ", "LC_ALL", "QT_QPA_PLATFORM"};

std::string Replay(uint64_t seed, const std::vector<size_t> &keep, size_t events, bool lostPushes, bool ownCancels,
                   bool stopTears, bool trailing, bool twoContracts, bool defaults) {
  std::string text;
  for (const char *name : kRunVariables)
    if (const char *value = getenv(name)) text += std::string(name) + "=" + value + " ";
  text += "KIVO_SIM_SEED=" + std::to_string(seed) + " KIVO_SIM_EVENTS=" + std::to_string(events);
  if (lostPushes) text += " KIVO_SIM_LOSTPUSHES=1";
  if (ownCancels) text += " KIVO_SIM_OWNCANCELS=1";
  if (stopTears) text += " KIVO_SIM_STOPTEARS=1";
  if (trailing) text += " KIVO_SIM_TRAILING=1";
  if (twoContracts) text += " KIVO_SIM_TWOCONTRACTS=1";
  if (defaults) text += " KIVO_SIM_DEFAULTS=1";
  if (!keep.empty()) {
    text += " KIVO_SIM_KEEP=";
    for (size_t i = 0; i < keep.size(); ++i) text.append(i ? "," : "").append(std::to_string(keep[i]));
  }
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return text + " " + (failed ? std::string("build-test/bin/trading_tests") : self.string()) +
         " --gtest_filter=FiringSim.SeedsKeepTheMoneyRules";
}

// What a run leaves to compare with another's: every request the broker
// received, the fake clock's time after every event, and the rule broken.
std::string Transcript(const RunResult &r) {
  std::string text;
  for (const std::string &line : r.requests) text += line + "\n";
  text += "clock";
  for (uint64_t ms : r.elapsed) text.append(" ").append(std::to_string(ms));
  return text + "\nbroken " + r.broken + " after " + std::to_string(r.at) + "\n";
}

// A seed's run; a broken rule fails the test with the events shrunk to
// the fewest that still break it first, and the command that replays them.
// KIVO_SIM_TRANSCRIPT names a file the run's transcript is written to.
// The branches the run met.
// A seed's events with the third stream (lost trade pushes) where
// KIVO_SIM_LOSTPUSHES asks for it.
bool LostPushes() { return getenv("KIVO_SIM_LOSTPUSHES") && atoi(getenv("KIVO_SIM_LOSTPUSHES")) != 0; }
// The same events with the trader's cancels free to take the program's
// resting closes where KIVO_SIM_OWNCANCELS asks for it: the seeds run
// without it cancel only the trader's own orders, as they always did.
bool OwnCancels() { return getenv("KIVO_SIM_OWNCANCELS") && atoi(getenv("KIVO_SIM_OWNCANCELS")) != 0; }
// The same events with crashes that may tear a stop file the run wrote
// where KIVO_SIM_STOPTEARS asks for it: the seeds run without it tear only
// the journal, as they always did.
bool StopTears() { return getenv("KIVO_SIM_STOPTEARS") && atoi(getenv("KIVO_SIM_STOPTEARS")) != 0; }

// The same events with the trader's stops trailing the market or taking
// a profit where KIVO_SIM_TRAILING asks for it: the seeds run without it
// set fixed stops alone, as they always did.
bool Trailing() { return getenv("KIVO_SIM_TRAILING") && atoi(getenv("KIVO_SIM_TRAILING")) != 0; }
// The same events, some of them of a second contract where
// KIVO_SIM_TWOCONTRACTS asks for it: the seeds run without it trade the
// first alone, as they always did.
bool TwoContracts() { return getenv("KIVO_SIM_TWOCONTRACTS") && atoi(getenv("KIVO_SIM_TWOCONTRACTS")) != 0; }
// The same events with the trader's defaults where KIVO_SIM_DEFAULTS asks
// for them: his stops close at the price the seed's own dice draw for them
// (five seeds in eight at the opposite price, chased each five seconds; one
// each at the queue's price, the day's limit and the stop's own), his
// condition orders each at a price of its own kind. The seeds run without
// them close every stop and condition order at its own price, as they
// always did.
bool Defaults() { return getenv("KIVO_SIM_DEFAULTS") && atoi(getenv("KIVO_SIM_DEFAULTS")) != 0; }
int CloseOptionOf(uint64_t seed) {
  Dice dice(seed ^ 4);
  static const int kOptions[] = {kCloseOpposite, kCloseOpposite, kCloseOpposite, kCloseOpposite,
                                 kCloseOpposite, kCloseQueue,    kCloseLimit,    kCloseOwn};
  return kOptions[dice.Below(8)];
}


Reach RunSeed(uint64_t seed, const std::vector<size_t> &keep = {}, size_t events = EventsPerSeed(),
              bool lostPushes = LostPushes(), bool ownCancels = OwnCancels(), bool stopTears = StopTears(),
              bool trailing = Trailing(), bool twoContracts = TwoContracts(), bool defaults = Defaults()) {
  const std::vector<Event> all = EventsOf(seed, events, true, lostPushes, twoContracts, defaults);
  const int closeOption = defaults ? CloseOptionOf(seed) : -1;
  RunResult r = RunEvents(Kept(all, keep), ownCancels, stopTears, trailing, twoContracts, closeOption);
  if (const char *path = getenv("KIVO_SIM_TRANSCRIPT")) std::ofstream(path, std::ios::binary | std::ios::trunc) << Transcript(r);
  if (r.broken.empty()) return r.reach;
  std::vector<size_t> places = keep;
  if (places.empty())
    for (size_t i = 0; i < std::min(all.size(), r.at + 1); ++i) places.push_back(i);
  std::string broken = r.broken;
  if (!getenv("KIVO_SIM_NO_SHRINK"))
    places = Shrink(all, places, broken, ownCancels, stopTears, trailing, twoContracts, closeOption);
  std::ostringstream out;
  out << "seed " << seed << ": " << broken;
  if (defaults) out << "\n  the stops close at " << kCloseOptionNames[closeOption];
  out << "\n  events:";
  for (size_t i : places) out << "\n    " << i << " " << Describe(all[i]);
  out << "\n  replay: " << Replay(seed, places, events, lostPushes, ownCancels, stopTears, trailing, twoContracts, defaults);
  ADD_FAILURE() << out.str();
  return r.reach;
}

// How often the seeds met each branch, and in how many seeds.
class ReachTally {
 public:
  void Add(uint64_t seed, const Reach &reach) {
    for (size_t b = 0; b < kBranches; ++b) {
      times_[b] += reach[b];
      seeds_[b] += reach[b] > 0;
      if (reach[b] > 0 && first_[b] == 0) first_[b] = seed;
    }
  }
  void Print() const {
    printf("firing path branches met:\n");
    for (size_t b = 0; b < kBranches; ++b)
      printf("  %-48s %5d times in %4d seeds, first %llu\n", kBranchNames[b], times_[b], seeds_[b],
             static_cast<unsigned long long>(first_[b]));
    fflush(stdout);
  }
  // Names the branches no seed met.
  void ExpectEachMet() const {
    for (size_t b = 0; b < kBranches; ++b) EXPECT_GT(seeds_[b], 0) << "no seed meets " << kBranchNames[b];
  }

 private:
  Reach times_{}, seeds_{};
  std::array<uint64_t, kBranches> first_{};
};

std::vector<size_t> KeepFromEnvironment() {
  std::vector<size_t> keep;
  if (const char *set = getenv("KIVO_SIM_KEEP"))
    for (std::istringstream in(set); in.good();) {
      size_t i;
      char comma;
      if (in >> i) keep.push_back(i);
      in >> comma;
    }
  return keep;
}

// The seeds CI runs: those that once broke a rule or alone meet a guarded
// branch (600049 a stop kept after the broker refused its close for its
// lots, its close sent again once they were free; 600084 a watch's record
// torn; 811050 a cancel of the program's own order; 812036 a chase of a
// close whose fill was not heard when its cancel was answered; 813000 a
// stop's record torn in its price as its close call went out, the stop
// its file kept as fired; 2400025 a torn record's resting close offered
// for it, not closed again; 2400205 a cancel heard after a fill's push
// came later than the order list that counted it; 2400106 a stop armed
// again after the price's quote; 2400212 a damaged record's row of an
// earlier day whose day's only closing trade was the trader's own close,
// heard; 3400260 a held stop trimmed away by the stops a new day armed
// again, whose closes take its freed lots; 3400277 a stop whose lots the
// end's lists tell free, judged at the walk's quotes, not at the last
// event's; 3600133 a held stop's freed lots held again by the trader's
// closes elsewhere before a price came through it; 4100336 a torn record's
// call judged only once lists that failed for minutes came, a close of the
// trader's elsewhere at its price after that; 4400225 a 1-lot call's doubt
// that took the 2-lot close of its stop's other call, whose lots went
// again; 4600425 a late order's cancel that failed, the order resting
// beside the close sent again; 4700247 a stop crossed while the lots of a
// cut call of its side were held for the lists after its seconds; 4400091
// a watch torn past reading after its call's record had gone, its close
// sent again having filled; 4810707 a cut call judged never had whose
// lots all stayed armed, its ended record read again at a start; 4810641
// a torn record's row beside a bigger close of its side placed elsewhere
// before it fired; 6200224 a refused stop whose lists came with the last
// price beyond it and no price after; 4810169 a watch and its copy torn
// past reading after their call's record had gone, its close sent again
// having filled, watched again from that send; 10100279 a late order's
// cancel the broker took as a new day began, before an order of the
// trader's of its number came elsewhere), those
// that catch a
// deliberate fault of the firing path no other catches (700008 a stop
// firing without waiting for the lots its resting closes hold; 700013 a
// late call's watch taking any order of its shape; 4100032 a refused stop
// firing again before the lists tell; 4100061, 4100220 a damaged record
// armed for its whole volume; 45, 46 a fill the untold positions counted
// applied again when its push came; 13200021, 13200038 a fill held while a
// list nothing told of stood, applied again by the next list's answer that
// counts it), and a range of its own no run had drawn before it was put
// here.
const uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 20, 22, 27, 35, 37, 45, 46, 47, 61, 79, 1191, 1297, 2017, 2126, 2255, 3054, 3106, 3270, 5080, 8000, 8213, 8225, 8231, 8268, 10059, 20131, 40040, 50119, 60246, 70913, 80093, 80305, 90675, 92777, 93217, 120029, 120519, 170077, 600049, 600084, 700008, 700013, 811050, 812036, 813000, 2400025, 2400106, 2400205, 2400212, 3400260, 3400277, 3600133, 4100032, 4100061, 4100220, 4100336, 4400091, 4400225, 4600425, 4700247, 4810641, 4810707, 6200224, 4810169, 10100279, 13200021, 13200038, 15000374};
constexpr uint64_t kFreshFirst = 500000, kFreshCount = 6;
// Seeds of the longer runs, with their events: 3900056 (120) a watch torn
// where it names its call's order while the close sent again rested;
// 4300013 (120) a watch taken again from its call's record after its own
// had ended, a close of the trader's elsewhere at its price after; 50119
// (120) a damaged record whose number the tear changed, its own answered
// close taken for another's; 4100032 (120) a fill held during the position
// list applied; 4500245 (120) the trader's panel close at a stop's price,
// its answer lost, taken for the stop's close its call failed unknown;
// 4900165 (120) a damaged record of the day before, the trader's close
// heard that day, after a crash on the new day; 5900154 (120) a torn record
// of the day before, a close placed elsewhere and heard before its stop
// fired; 6100165 (120) a torn record of a stop two position records share,
// its entry's rest joined by another firing's lots armed again; 7100070
// (120) a watch and its copy torn alike in their mark after its call's
// record had gone, its close sent again having filled; 6100164 (120) a
// torn record beside ended records' closes, the trader's own resting
// closes holding its lots; 9200148 (120) a record torn past its position's
// key by two crashes, its close resting beside another terminal's of its
// shape.
const std::pair<uint64_t, size_t> kLongSeeds[] = {{3900056, 120}, {4300013, 120}, {50119, 120},   {4100032, 120},
                                                   {4500245, 120}, {4900165, 120}, {5900154, 120}, {6100165, 120},
                                                   {7100070, 120}, {6100164, 120}, {9200148, 120}};
// Seeds run with lost trade pushes (60 events): a close's fill whose trade
// only the trade list tells (4700022: the trader's close elsewhere, its
// fill's state heard and its trade not, the stop's lots held for it;
// 4700108 the trader's cancel of a close whose fill's push was lost, after
// lists that counted the fill; 4700267 the trader's close elsewhere at a
// stop's price taken for its failed call's, filled; 4700045 a stop
// crossed while a cut call's lots were held, a crash between; 5500488 a
// damaged record of the day before, its row not cut by today's closes;
// 9300167 a stop's call taken late, the watch for its order torn by a crash
// before the order came, watched again from the call's record).
const uint64_t kLostPushSeeds[] = {4700000, 4700001, 4700002, 4700003, 4700022, 4700045, 4700108, 4700267, 5500488, 9300167};
// With 120 events: 9730090, the link dropped and back while the check list
// waited, a refresh under way then, a fill whose push was lost; 9740057, the
// trader's close at one long stop's price filling a lot the trim to the
// position takes from the stop above it.
const uint64_t kLongLostPushSeeds[] = {9730090, 9740057};
// Seeds run with the trader's cancels free to take the program's resting
// closes (60 events), each cancelling one: the firing he ended is not
// sent or armed again (7000151: a close he cancelled after a fill whose
// push was lost, the cancel told only by a list). With 120 events: 9710012,
// a watch torn past reading after the trader judged the orders he was
// shown none of its call's, taken again from the call's record; 9720191, a
// torn record of the day before whose lots a close elsewhere cut that day;
// 9750101, a stop's call taken late and its record torn by a crash, its
// close seen resting and cancelled by the trader while the check list
// waited: not armed again.
const uint64_t kOwnCancelSeeds[] = {7000002, 7000067, 7000100, 7000141, 7000151};
const uint64_t kLongOwnCancelSeeds[] = {9710012, 9720191, 9750101};
// Seeds run with crashes that tear a stop file (60 events): 7200026 tears
// an entry's link and the low bytes of its stop price, 7200081 bytes of its
// volume and link that leave its lots as they were. A reader that took
// torn records as they read would lose 7200026's stop without a word, close
// more than 7200059's stop at its price, and close at a price nobody set
// in 7200086 (a torn price) and 7200121 (a fired stop's record read as an
// armed entry).
const uint64_t kStopTearSeeds[] = {7200026, 7200081, 7200059, 7200086, 7200121};
// Seeds run with the trader's trailing stops and take-profits (60 events),
// each firing a stop the prices moved or a take-profit: 7400000 both (a
// take-profit that never fired would be crossed at the run's end);
// 7400004 two take-profits, one whose close call the broker took late;
// 7400010 a trailing stop moved thirty a step; 7400012 a take-profit
// crossed by an event's price.
const uint64_t kTrailingSeeds[] = {7400000, 7400004, 7400010, 7400012};
// Seeds run with a second contract (60 events), each firing stops of it:
// 7800006 a short stop of it closing its lots of today and of earlier days
// apart; 7800014 a long stop of it closed in two orders, 1 lot and then 2,
// and a short one apart by day, beside the first contract's; 7800019 a
// long stop of it for 3 lots, and a short one closed in two orders, the
// first filled.
const uint64_t kTwoContractSeeds[] = {7800006, 7800014, 7800019};
// Seeds run with the trader's defaults (60 events): 13100015 a close
// chased after a part of it filled, whose chase may take only the rest;
// 13000032 and 13100005 a chased close sent again after a crash before
// any quote came; 13000001, 13100016 and 13100032
// chases through a crash, whose cancel's return never came, the lists
// telling it; 13100025 and 13100031 a chase's cancel that failed in the
// library after the broker cancelled the close; 13100003 and 16000044 a
// close at the market's prices sent at the price another order of its
// side was set to close at, 16000044 also a stop fired on the end's walk
// after a close cancelled events before.
const uint64_t kDefaultsSeeds[] = {13000000, 13000001, 13000002, 13000003, 13000032, 13100003,
                                   13100005, 13100015, 13100016, 13100025, 13100031, 13100032, 16000044};
// Seeds run with the trader's defaults (120 events) where the broker
// refuses closes for their lots a while: 16100028 a chase's rest sent
// after a refusal of its side; 16100030 two chased stops whose rests go
// as the refusal comes, then fire together again after the positions.
const uint64_t kLongDefaultsSeeds[] = {16100028, 16100030};

TEST(FiringSim, SeedsKeepTheMoneyRules) {
  if (const char *one = getenv("KIVO_SIM_SEED")) {
    RunSeed(strtoull(one, nullptr, 10), KeepFromEnvironment());
    return;
  }
  const char *count = getenv("KIVO_SIM_SEEDS");
  const char *minutes = getenv("KIVO_SIM_MINUTES");
  ReachTally tally;
  if (!count && !minutes) {
    // Every guarded branch is met by some seed CI runs.
    for (uint64_t seed : kSeeds) tally.Add(seed, RunSeed(seed));
    for (uint64_t seed = kFreshFirst; seed < kFreshFirst + kFreshCount; ++seed) tally.Add(seed, RunSeed(seed));
    for (const auto &[seed, events] : kLongSeeds) tally.Add(seed, RunSeed(seed, {}, events));
    for (uint64_t seed : kLostPushSeeds) tally.Add(seed, RunSeed(seed, {}, 60, true));
    for (uint64_t seed : kLongLostPushSeeds) tally.Add(seed, RunSeed(seed, {}, 120, true));
    for (uint64_t seed : kOwnCancelSeeds) tally.Add(seed, RunSeed(seed, {}, 60, false, true));
    for (uint64_t seed : kLongOwnCancelSeeds) tally.Add(seed, RunSeed(seed, {}, 120, false, true));
    for (uint64_t seed : kStopTearSeeds) tally.Add(seed, RunSeed(seed, {}, 60, false, false, true));
    for (uint64_t seed : kTrailingSeeds) tally.Add(seed, RunSeed(seed, {}, 60, false, false, false, true));
    for (uint64_t seed : kTwoContractSeeds) tally.Add(seed, RunSeed(seed, {}, 60, false, false, false, false, true));
    for (uint64_t seed : kDefaultsSeeds) tally.Add(seed, RunSeed(seed, {}, 60, false, false, false, false, false, true));
    for (uint64_t seed : kLongDefaultsSeeds)
      tally.Add(seed, RunSeed(seed, {}, 120, false, false, false, false, false, true));
    tally.Print();
    tally.ExpectEachMet();
    return;
  }
  const uint64_t first = getenv("KIVO_SIM_FIRST") ? strtoull(getenv("KIVO_SIM_FIRST"), nullptr, 10) : 1000;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes ? atoi(minutes) : 0);
  const uint64_t last = count ? first + strtoull(count, nullptr, 10) : UINT64_MAX;
  for (uint64_t seed = first; seed < last && (!minutes || std::chrono::steady_clock::now() < until); ++seed) {
    tally.Add(seed, RunSeed(seed));
    printf("seed %llu done\n", static_cast<unsigned long long>(seed));
    fflush(stdout);
  }
  tally.Print();
}

// A stop's close call lost before the broker, and the trading day ends
// before the lists tell: the new day's lists cannot show it, so it is not
// sent; the task page says its fill that day is asked of the broker (not
// that the position was closed), and the broker's trades of that day are
// asked as soon as those lists tell, with no refresh or login waited for:
// no fill of its side that day arms the stop again for the lots it held. A
// close of its side filled that day may be its close: the trader decides
// on the check list, and lists asked later leave it there. The same day's
// lists (the control) find the broker never had it and send it now.
TEST(FiringSim, AStopsCutCallTheDayEndedIsAskedOfThatDaysTrades) {
  struct Case {
    const char *name;
    bool newDay, closedThatDay;
    size_t calls;  // order calls the broker received
    int lots;      // the short stop armed after the lists, and after a refresh
  };
  const Case cases[] = {
      {"the same day", false, false, 2, 0},
      {"a new day", true, false, 1, 4},
      {"a new day, a close of the side filled that day", true, true, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 3});  // 4 short lots at 69010
    if (c.closedThatDay) {
      world.Apply(Event{Ev::HandClose, 9, 3});  // the trader closes 1 short lot at 69000
      world.Apply(Event{Ev::Fill, 1, 0});       // filled
    }
    world.Apply(Event{Ev::CutCall, 0, 0});  // the next call lost before the broker
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through the stop
    ASSERT_EQ(world.StopLots(false), 0);
    if (c.newDay) world.Apply(Event{Ev::NewDay, 0, 0});
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
    const size_t calls = world.RequestsOf("||6021||");
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(world.StopLots(false), c.lots);
    EXPECT_EQ(world.CheckListRows(kCheckUndecidedStop), c.closedThatDay ? 1u : 0u);
    const std::string &page = world.TaskPage();
    EXPECT_NE(page.find(c.newDay ? "未发出；此单可能已在当日成交，待查询当日成交后确定止损止盈是否重新生效。" : "现在发出。"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("该持仓已平"), std::string::npos) << page;
    EXPECT_EQ(page.find("等待: "), std::string::npos) << page;
    EXPECT_EQ(world.Check(), "");
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.StopLots(false), c.lots);
    EXPECT_EQ(world.CheckListRows(kCheckUndecidedStop), c.closedThatDay ? 1u : 0u);
    EXPECT_EQ(world.Check(), "");
  }
}

// A stop's cut call of a day that has ended is asked of that day's
// trades, which answer on the code the trader's own queries answer on,
// in the order the plug-in took them. The trader's 出入金 query asked
// just before them answers first: it is his page's, and the trades that
// follow are the stop's, which arm it again (nothing of its side filled).
// One he asks while they are out is held back with a hint, not sent, so
// no refusal of it is taken for them either. The control: no query.
TEST(FiringSim, TheTradersReportQueryIsNotTakenForAStopsTrades) {
  enum When { kNone, kBefore, kWhileOut };
  for (const When when : {kNone, kBefore, kWhileOut}) {
    SCOPED_TRACE(when == kNone ? "no query" : when == kBefore ? "asked before the trades" : "asked while they are out");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    // The query page as the trading window wires it.
    TQueryGate gate;
    TQueryPage page(gate);
    page.FollowDispatcher([&world] { return &world.Dispatcher(); });
    page.tab = TQueryPage::kMoney;
    page.firstDate = "20240101";
    page.secondDate = "20240112";
    world.Apply(Event{Ev::Stop, 1, 3});     // 4 short lots at 69010
    world.Apply(Event{Ev::CutCall, 0, 0});  // the next call lost before the broker
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through the stop
    ASSERT_EQ(world.StopLots(false), 0);
    world.Apply(Event{Ev::NewDay, 0, 0});
    // The trader clicks 查询 as the lists that ask the trades end, or
    // right after they are asked.
    TDispatchHooks &hooks = world.Dispatcher().hooks;
    bool clicked = false;
    hooks.resumeFiredStops = [&, resume = hooks.resumeFiredStops] {
      resume();
      if (when == kBefore && !clicked) clicked = true, page.Query(GetTickCount());
    };
    hooks.askStopFates = [&, ask = hooks.askStopFates](bool loginsEnd) {
      const bool asked = ask(loginsEnd);
      if (when == kWhileOut && asked && !clicked) clicked = true, page.Query(GetTickCount());
      return asked;
    };
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
    EXPECT_EQ(clicked, when != kNone);
    const size_t queries = world.RequestsOf("||6016||");
    EXPECT_EQ(queries, when == kBefore ? 1u : 0u);
    if (when == kWhileOut) EXPECT_EQ(page.hint, "前次查询尚未完成，请稍后重试。");
    EXPECT_FALSE(world.Dispatcher().fatesAsked);
    EXPECT_EQ(world.StopLots(false), 4);
    EXPECT_EQ(world.CheckListRows(kCheckUndecidedStop), 0u);
    EXPECT_EQ(world.Check(), "");
  }
}

// The broker starts a new trading day while the check list a crash brought
// up waits for 确认: the session logs in again on the new day, and the
// check list waits again for the trader. The stop his 确认 then arms fires
// on the new day: its close is that day's, and once the program crashed
// again it is followed, not taken for an earlier day's close and armed
// again beside it. The control: the new day comes on the trading page.
TEST(FiringSim, ANewDayOnTheCheckListLogsInAgainBeforeTheTradersConfirm) {
  for (const bool onCheckList : {true, false}) {
    SCOPED_TRACE(onCheckList ? "on the check list" : "on the trading page");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 3});  // 4 short lots at 69010
    if (onCheckList) {
      world.Apply(Event{Ev::Crash, 0, 0});  // the record whole
      ASSERT_TRUE(world.OnCheckList());
    }
    world.Apply(Event{Ev::NewDay, 0, 0});
    EXPECT_EQ(PluginTradeDate(), 20240116);
    EXPECT_EQ(world.OnCheckList(), onCheckList);
    world.Apply(Event{Ev::Decide, 0, 1});  // 确认
    ASSERT_FALSE(world.OnCheckList());
    world.Apply(Event{Ev::Price, 12, 0});  // 69060: through it
    ASSERT_EQ(world.StopLots(false), 0);
    world.Apply(Event{Ev::Crash, 0, 0});
    world.Apply(Event{Ev::Decide, 0, 1});
    EXPECT_EQ(world.StopLots(false), 0);
    EXPECT_EQ(world.Check(), "");
    const size_t calls = world.RequestsOf("||6021||");
    EXPECT_EQ(calls, 1u);
  }
}

// A stop's close call lost before the broker, and the trading day ends;
// on the new day the trader places a close of the call's shape and price
// elsewhere. The new day's order numbers start again, so that close may
// look like the call's own. A login that tells the new day (the control)
// does not look for the call among its orders; one whose day reads 0 must
// not either: the trader's close is never taken for the program's, his
// stop's lots stay protected, and nothing more is sent.
TEST(FiringSim, ACutCallOfADayTheLoginDoesNotTellTakesNoOrderOfTheNewDay) {
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "the day told" : "the login's day reads 0");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::CutCall, 0, 0});  // the next call lost before the broker
    world.Apply(Event{Ev::Stop, 1, 1});     // 2 short lots at 69010
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through it
    if (!told) ASSERT_TRUE(world.Script("logindate 00000000"));
    world.Apply(Event{Ev::NewDay, 0, 0});
    world.Apply(Event{Ev::Price, 0, 0});        // 69000
    world.Apply(Event{Ev::Elsewhere, 11, 2});  // a 2-lot buy close at 69010
    world.Apply(Event{Ev::Seconds, 0, 0});      // 150 s
    world.Apply(Event{Ev::Refresh, 0, 0});
    size_t calls = 0, cancels = 0;
    for (const std::string &line : world.Requests()) {
      calls += line.find("||6021||") != std::string::npos;
      cancels += line.find("||6022||") != std::string::npos;
    }
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(cancels, 0u);
    EXPECT_EQ(world.Check(), "");
  }
}

// A stop's close heard part-filled before the trading day ended it: the
// lots heard filled are the close's own and never armed again. On the new
// day the broker's trades of the ended day tell the rest: with no closing
// trade of the side but those heard, the rest is armed again at once;
// beside the trader's own close of the side that day, the trader decides
// on the check list, for the rest alone. So too when the program ended as
// the close's call went out and the day ended before lists asked after
// the call's seconds named its order: the order the rule takes for the
// call among those the program heard is its close, and what it was heard
// to fill is never armed again (a close heard filled uses the stop up).
TEST(FiringSim, AStopsCloseHeardPartFilledIsArmedAgainOnANewDayForTheRestAlone) {
  struct Case {
    const char *name;
    bool traderClosed;
    bool cut;       // the program ends as the close's call goes out
    uint32_t fill;  // the fill's dice: 0 one lot of the close, 1 all of it
    size_t rows;    // the check list's rows of a stop whose close may have filled
    int lots;       // the stop armed again after 确认
  };
  const Case cases[] = {
      {"its own fill alone", false, false, 0, 0, 1},
      {"beside the trader's close of the side", true, false, 0, 1, 1},
      {"its call cut short, its order heard part-filled", false, true, 0, 0, 1},
      {"its call cut short, its order heard filled", false, true, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 1});  // 2 short lots at 69010
    if (c.traderClosed) {
      world.Apply(Event{Ev::HandClose, 9, 3});  // the trader closes 1 short lot at 69000
      world.Apply(Event{Ev::Fill, 1, 0});       // filled
    }
    // 69060: through the stop, its 2-lot close rests
    if (c.cut)
      world.EndAsTheCallGoesOut(69060, 0, "");
    else
      world.Apply(Event{Ev::Price, 12, 0});
    ASSERT_EQ(world.StopLots(false), 0);
    world.Apply(Event{Ev::Fill, c.fill, 0});
    world.Apply(Event{Ev::NewDay, 0, 0});
    EXPECT_EQ(world.CheckListRows(kCheckUndecidedStop), c.rows);
    EXPECT_EQ(world.CheckListVolumes(kCheckUndecidedStop), c.rows ? std::to_string(c.lots) : "");
    world.Apply(Event{Ev::Decide, 0, 1});  // 确认: kept
    EXPECT_EQ(world.StopLots(false), c.lots);
    world.Apply(Event{Ev::Price, 12, 0});  // through it again
    EXPECT_EQ(world.StopLots(false), 0);
    EXPECT_EQ(world.Check(), "");
  }
}

// A 2-lot long stop at 68980 fires while the broker's answers fail, so its
// close call's fate is unknown (the broker never had it); the trader closes
// a long lot himself from the panel, the program ends and its restart finds
// the firing's record torn, and the trader's close fills, heard. The day
// ends before lists asked after the call's seconds (seed 2400212 of 60
// events, as the run shrank it): the new day's lists cannot show the
// record's close, and that day's trades closed a lot. That lot was the
// trader's own close, heard as his: the record's row stands for the
// stop's 2 lots, and 确认 arms them; so too where the program ended again
// after the fill, and its restart heard it from that day's lists. The
// control: his close did not fill.
TEST(FiringSim, ADamagedRecordsRowOfAnEarlierDayLeavesOutTheTradersOwnFill) {
  const std::vector<Event> all = EventsOf(2400212, 60);  // as drawn when it was found
  const struct Case {
    const char *name;
    bool filled;
    bool restart;  // the program ends, untorn, after the fill and before the day's end
  } cases[] = {
      {"the trader's close filled, heard", true, false},
      {"the trader's close filled, heard, then a restart", true, true},
      {"the trader's close did not fill", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    std::vector<Event> events = Kept(all, {3, 5, 10, 11, 13, 17, 19, 25, 34});
    if (!c.filled) events.erase(events.end() - 2);
    if (c.restart) events.insert(events.end() - 1, Event{Ev::Crash, 0, 0});
    for (const Event &e : events) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    ASSERT_EQ(world.CheckListRows(kCheckDamagedStop), 1u);
    EXPECT_EQ(world.CheckListVolumes(kCheckDamagedStop), "2");
    world.Apply(Event{Ev::Decide, 0, 1});  // 确认: kept
    EXPECT_EQ(world.StopLots(true), 2);
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A stop's close call the program never heard answered: the broker put its
// order in (the call's answer lost, or the call taken late beside another
// terminal's close of its shape), and the trader cancelled that order while
// it rested. It may have been the stop's close, which he took back: the new
// day's login leaves the stop to him on the check list, armed again only if
// he keeps it, never by the day's trades alone. The controls, without his
// cancel: the order ended with its day unfilled, and the new day's login
// arms the stop again by itself.
TEST(FiringSim, AnOrderOfAnUnheardCallsShapeTheTraderCancelledLeavesItsStopToHim) {
  const struct Case {
    const char *name;
    uint64_t seed;
    std::vector<size_t> kept;
    double stop;
    bool cancelled;
  } cases[] = {
      {"the call's answer lost", 9400406, {12, 13, 26, 29, 33}, 68970, true},
      {"the call taken late beside a close of its shape", 9400172, {16, 21, 24, 31}, 69050, true},
      {"the call's answer lost, no cancel", 9400406, {12, 13, 26, 33}, 68970, false},
      {"the call taken late, no cancel", 9400172, {16, 21, 31}, 69050, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Event> all = EventsOf(c.seed, 60);  // as drawn when it was found
    FiringWorld world;
    world.ownCancels = true;
    ASSERT_TRUE(world.Start());
    for (const Event &e : Kept(all, c.kept)) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    // The call's seconds pass, and the lists asked after them judge it.
    for (int i = 0; i < 2; ++i) {
      world.Apply(Event{Ev::Seconds, 0, 0});
      ASSERT_EQ(world.Check(), "");
    }
    EXPECT_EQ(world.StopArmedAt(c.stop), !c.cancelled);
    EXPECT_EQ(world.CheckListVolumes(kCheckUndecidedStop).empty(), !c.cancelled);
    EXPECT_EQ(world.Finish(), "");
  }
}

// A short stop's close call fails in the library and a crash tears its
// record; on the check list the trader places a close of the call's shape
// and price from the panel, its call answered, and then cancels it. His
// own order is no close of the torn record's stop, whatever its shape: his
// cancel ends nothing he set, and his 确认 arms the stop's 3 lots again.
// The control: his order left resting.
TEST(FiringSim, TheTradersOwnPanelCloseCancelledLeavesADamagedStopArmed) {
  const std::vector<Event> all = EventsOf(15000374, 60);  // as drawn when it was found
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "left resting");
    std::vector<size_t> kept = {7, 38, 39, 45, 50, 58, 60};
    if (cancelled) kept.insert(kept.end() - 1, 59);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    for (const Event &e : Kept(all, kept)) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    EXPECT_TRUE(world.StopArmedAt(69020));
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 1-lot long stop fires beside another terminal's close of its shape, and
// a crash tears its record past its number and its position's key; a
// second crash tears it again, and the trader's 确认 comes after. The
// stop's fired entry in its file, and the close the program's call was
// answered with, both still tell the firing: the torn record is matched to
// its fired stop by its close's contract, side and hedge flag, and its own
// close still resting keeps the stop from arming again beside it (seed
// 9200148 of 120 events, as the run shrank it). With one crash the record
// is matched all the same.
TEST(FiringSim, ARecordTornPastItsPositionIsKnownByItsCloseToItsFiredStop) {
  const std::vector<Event> all = EventsOf(9200148, 120);  // as drawn when it was found
  for (const std::vector<size_t> &kept : {std::vector<size_t>{52, 58, 73, 75, 94}, std::vector<size_t>{52, 58, 73, 94}}) {
    SCOPED_TRACE(kept.size() == 5 ? "two crashes" : "one crash");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    for (const Event &e : Kept(all, kept)) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    EXPECT_FALSE(world.StopArmedAt(68970));
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 2-lot stop's call is lost and taken late by the broker; the lists
// judge it never had and its close goes again, and fills. A crash then
// tears the watch for the late order and its copy past reading, after the
// call's own record ended with its fill. The desk noted the close sent
// again as made while its call's watch was open: the watch goes on from
// that send, and the late original is cancelled when it comes, not left
// to close 2 more lots (seed 4810169, as the run shrank it). Controls: no
// crash (the watch as written takes it), and a second start after the
// watch was taken again (it reads whole, and is not taken again twice).
TEST(FiringSim, AWatchTornPastReadingGoesOnFromItsCallSentAgain) {
  const std::vector<Event> all = EventsOf(4810169, 60);  // as drawn when it was found
  const std::vector<size_t> events = {10, 11, 30, 34, 35, 40};
  for (const int crashes : {1, 0, 2}) {
    SCOPED_TRACE(std::to_string(crashes) + " crashes");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    std::vector<Event> run = Kept(all, events);
    if (crashes > 0) run.push_back(all[48]);
    if (crashes > 1) run.push_back(Event{Ev::Crash, 0, 0});
    for (const Event &e : run) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    EXPECT_EQ(world.Finish(), "");
  }
}

// Faults fresh runs of 120 events found, each seed as the run shrank it,
// beside its control (one event of the fault changed or left out). Judged
// by the money rules after every event and at the end, and by the lots the
// long side's stops hold where the row gives them.
// - A 1-lot short stop fires beside two closes of its shape another
//   terminal put in, 1001 and 1002, and its call is cut short; the trader
//   is shown both on the check list and says the broker never had the
//   call. Its watch ends at once (the call's seconds long past), and the
//   stop sends its close again. A crash then tears the watch past reading:
//   taken again from the call's record, the watch took 1001, which the
//   trader had judged none of the call's, and cancelled his order. The
//   call's record keeps the highest order he was shown: the watch taken
//   again takes none up to it. The control: the same crash, the journal
//   whole.
// - After a crash the login waits on the check list; a close of the
//   program's fills and the push of its trade is lost. The link then drops
//   as the lists are asked again and comes back once the order list was
//   answered: the refresh goes on, its trade list brings the fill and the
//   positions are asked, so that the trader does not confirm the check list
//   on 4 short lots where the broker holds 3. The control: the trade's push
//   heard.
// - A 6-lot long stop fires and a crash tears its record as its close call
//   goes; the trader's close elsewhere fills 1 lot that day, and the new
//   day's login offers the record: what it fired less what that day's
//   closes may have closed, 5 lots, all the position holds. The bound a
//   torn record takes from the lots held now counts that day's closes too:
//   taken off once, not twice (4 lots were armed, one left unprotected).
//   The control: nothing of the close elsewhere fills, all 6 armed again.
TEST(FiringSim, FaultsOfTheLongerRunsStayMended) {
  const struct Case {
    const char *name;
    uint64_t seed;
    bool lostPushes, ownCancels;
    std::vector<size_t> kept;
    size_t changed;                // the event the control changes
    std::optional<Event> instead;  // what the control has there (none: left out)
    int longLots = -1, controlLongLots = -1;
  } cases[] = {
      {"a watch taken again from its call, the orders the trader judged",
       9710012, false, true,
       {13, 16, 18, 20, 22, 25, 28, 43, 46, 53, 58, 66, 77, 81, 84, 86, 88, 97, 101, 102, 103, 110}, 110,
       Event{Ev::Crash, 0, 0}},
      {"a link back on the check list, a trade's push lost", 9730090, true, false,
       {8, 42, 55, 61, 62, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77}, 69, std::nullopt},
      {"a torn record of the day before, a close elsewhere filled that day", 9720191, false, true,
       {22, 26, 33, 34, 42, 63, 64, 75, 81}, 64, std::nullopt, 5, 6},
  };
  // Every row runs: a rule broken ends its own row only.
  const auto row = [](const Case &c, bool control) {
    const std::vector<Event> all = EventsOf(c.seed, 120, true, c.lostPushes);  // as drawn when it was found
    std::vector<Event> run;
    for (const size_t i : c.kept)
      if (!control || i != c.changed)
        run.push_back(all[i]);
      else if (c.instead)
        run.push_back(*c.instead);
    FiringWorld world;
    world.ownCancels = c.ownCancels;
    ASSERT_TRUE(world.Start());
    for (const Event &e : run) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    if (c.longLots >= 0) EXPECT_EQ(world.StopLots(true), control ? c.controlLongLots : c.longLots);
    EXPECT_EQ(world.Finish(), "");
  };
  for (const Case &c : cases)
    for (const bool control : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (control ? ", the control" : ""));
      row(c, control);
    }
}

// A 7-lot long stop shared by yesterday's and today's lots fires for both
// at one price, 2 lots each (all they held free), and the program ends
// before the lists come back; the crash tears the second firing's record.
// On the new day the first firing's close is dead with the day and arms its
// 2 lots again, which joins them to the 3 the stop kept in its file: the
// torn record's row may then stand for no more than the 2 its firing took,
// as its fired stop's file says, not for the 5 its entry held when it fired
// (seed 6100165 of 120 events, as the run shrank it). So too after a
// restart before the trader's 确认: the file keeps what the firing took.
TEST(FiringSim, ATornRecordOfAStopTwoPositionRecordsShareStandsForWhatItsFiringTook) {
  const std::vector<Event> all = EventsOf(6100165, 120);  // as drawn when it was found
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a restart before 确认" : "确认 at once");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    for (const Event &e : Kept(all, {9, 52, 53, 54, 60, 64, 65, 66, 73, 75, 77, 79, 85, 86, 91, 96, 107})) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    if (restart) world.Apply(Event{Ev::Crash, 0, 0});
    EXPECT_EQ(world.CheckListVolumes(kCheckDamagedStop), "2");
    world.Apply(all[108]);  // 确认
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A torn record whose number its fired stop's file tells takes no close of
// another record's firing for its call, once that record has ended: not
// the order the lists found for another stop's cut call, filled; nor
// another firing's answered close. Taken for its own, the close cut the
// torn record's row to 0 while the trader's own resting closes held the
// lots, and the stop was lost (seed 6100164 of 120 events, each row as the
// run shrank it with only the other mend).
TEST(FiringSim, ATornRecordTakesNoEndedRecordsCloseForItsCall) {
  const std::vector<Event> all = EventsOf(6100164, 120);  // as drawn when it was found
  const struct Case {
    const char *name;
    std::vector<size_t> kept;
  } cases[] = {
      {"the order the lists found for another stop's cut call",
       {2, 3, 5, 6, 8, 9, 25, 30, 31, 32, 44, 45, 51, 52, 53, 54}},
      {"another firing's answered close", {2, 3, 9, 32, 35, 36, 39, 47, 53, 54}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    for (const Event &e : Kept(all, c.kept)) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 5-lot stop fires at its own price and the program ends as its close
// call goes out, the broker taking it unheard; the journal's record of the
// call is torn where it keeps the call's price: the price stamped with its
// mark (to one off the contract's ticks), or the call's own price with the
// record's tail. Read as sound, the record would look for its order at
// another price, find none, and send the close again beside the one
// resting. Torn, it is a damaged record, nothing is sent: the close at the
// broker is offered to the trader as the stop's (where the tail took the
// mark, once the longest wait from the restart has passed). The controls: the record
// whole, its order found by its mark; the call lost before the broker, its
// mark's price torn: nothing of its shape is out, the stop is kept.
TEST(FiringSim, ATornPriceOfACutCallIsADamagedRecord) {
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
    bool reaches;    // the broker took the call
    size_t offered;  // rows offering an order of the call's shape
    size_t kept;     // rows of a stop kept for the trader, no order offered
  };
  const Case cases[] = {
      {"whole", 0, "", true, 0, 0},
      {"the tail from the call's price on", 151, std::string(kIntentRecordSize - 151, '\0'), true, 1, 0},
      {"the mark's price, four bytes", 226, "\x12\x34\x56\x78", true, 1, 0},
      {"the mark's price, one byte", 230, "\x4B", true, 1, 0},
      {"the mark's price, one byte, the call lost before the broker", 230, "\x4B", false, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 2, 4});  // 5 long lots at 68980
    ASSERT_EQ(world.StopLots(true), 5);
    world.EndAsTheCallGoesOut(68960, c.at, c.bytes, c.reaches);
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
    world.Apply(Event{Ev::Refresh, 0, 0});
    const size_t calls = world.RequestsOf("||6021||");
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(world.CheckListRows(kCheckCutCall), c.offered);
    EXPECT_EQ(world.CheckListRows(kCheckDamagedStop), c.kept);
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 5-lot stop at 68980 fires and the program ends as its close call goes
// out, the broker taking it unheard; the crash tears one field of the
// call's record to a value a sound write could have left. The checksum
// tells the tear: the record is damaged, shown to the trader on the check
// list (its close offered, or the stop kept), nothing sent and nothing
// armed by itself, across a restart too. The controls: the record whole;
// the journal of the earlier make, whole, whose record is trusted and
// finds its order by its mark.
TEST(FiringSim, ARecordTornToLikelyValuesIsDamaged) {
  using Overwritten = FiringWorld::Overwritten;
  const auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); };
  const auto f64 = [](double v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); };
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
    Overwritten how;
    size_t damaged;  // rows of the record for the trader: its close offered, or its stop kept
    std::vector<std::pair<size_t, std::string>> also = {};
    const char *lots = nullptr;  // what the row shows may have fired, where the tear took the volumes
  };
  const Case cases[] = {
      {"whole", 0, "", Overwritten::Torn, 0},
      {"whole, of the earlier make", 0, "", Overwritten::EarlierMake, 0},
      {"its stop's price", 16 + 16, f64(68970), Overwritten::Torn, 1},
      {"its fired volume and its close's", 120, i32(1), Overwritten::Torn, 1, {{140, i32(1)}}, "5"},
      {"its close's volume", 140, i32(3), Overwritten::Torn, 1, {}, "5"},
      {"its close's price", 144, f64(68950), Overwritten::Torn, 1},
      {"its reference", 156, "12", Overwritten::Torn, 1},
      {"its mark", 244, i32(1), Overwritten::Torn, 1},
      {"its day", 124, i32(20240112), Overwritten::Torn, 1},
      {"its kind byte", 4, std::string(1, char(kFiringCondition)), Overwritten::Torn, 1},
      {"its checksum", kIntentRecordSize + 1, "\x5A", Overwritten::Torn, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 2, 4});  // 5 long lots at 68980
    ASSERT_EQ(world.StopLots(true), 5);
    world.overwritten = c.how;
    world.alsoOverwritten = c.also;
    // The control's journal is overwritten with what it holds.
    world.EndAsTheCallGoesOut(68960, c.bytes.empty() ? 4 : c.at, c.bytes.empty() ? std::string(1, char(kFiringStop)) : c.bytes);
    for (int restart = 0; restart < 2; ++restart) {
      if (restart == 1) world.CrashTearing(0, "");  // whole: as it was read
      world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
      world.Apply(Event{Ev::Refresh, 0, 0});
      const size_t calls = world.RequestsOf("||6021||");
      EXPECT_EQ(calls, 1u);
      EXPECT_EQ(world.CheckListRows(kCheckCutCall) + world.CheckListRows(kCheckDamagedStop), c.damaged);
      if (c.damaged != 0) EXPECT_EQ(world.StopLots(true), 0);
      if (c.lots) EXPECT_EQ(world.CheckListVolumes(kCheckCutCall) + world.CheckListVolumes(kCheckDamagedStop), c.lots);
    }
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 3-lot stop of a long side held as today's lot and yesterday's fires
// in two close calls, and the program ends as they go out: the first
// (today's lot) lost before the broker, the second taken unheard. The
// lists after their seconds find the second's order by its mark; that
// order is the second call's, whichever record the lists judge first, so
// it is no order the first call may have become: the first goes now, no
// doubt put to the trader. The control: a close of the second's shape put
// in elsewhere beside it, which neither call can be told apart from:
// both are the trader's to decide, nothing sent.
TEST(FiringSim, AnOrderOneCutCallTakesIsNoDoubtOfAnother) {
  struct Case {
    const char *name;
    bool elsewhere;
    size_t doubts;  // cut calls put to the trader
    size_t calls;   // order calls the broker received, the one lost before it among them
  };
  const Case cases[] = {
      {"the second call's order alone", false, 0, 3},
      {"a close of its shape elsewhere beside it", true, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Elsewhere, 0, 1});  // 1 long lot opened at 68960
    world.Apply(Event{Ev::Fill, 1, 0});       // filled: today's lot
    world.Apply(Event{Ev::Stop, 0, 2});       // 3 long lots at 68990
    ASSERT_EQ(world.StopLots(true), 3);
    world.Apply(Event{Ev::CutCall, 0, 0});  // the next call lost before the broker
    world.EndAsTheCallGoesOut(68980, 0, "");
    if (c.elsewhere) ASSERT_TRUE(world.Script("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=2 price=68990"));
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
    const size_t calls = world.RequestsOf("||6021||");
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(world.CheckListRows(kCheckCutCall), c.doubts);
    if (!c.elsewhere) {
      EXPECT_EQ(world.Check(), "");
      EXPECT_EQ(world.Finish(), "");
    }
  }
}

// A stop's close call the broker takes over three minutes late: the
// lists after its seconds find none, its close goes again, and a watch is
// kept for the late order. The program then ends and the watch's record
// (the journal's last) is torn from its mark on. The late order that comes
// is still the call's and never rests beside the close sent again; the
// control: the record whole.
TEST(FiringSim, ATornWatchOfALateCallStillFindsItsOrder) {
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"whole", 0, ""},
      {"torn from its mark on", 216, std::string(kIntentRecordSize - 216, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 0});  // 1 short lot at 69010
    ASSERT_EQ(world.StopLots(false), 1);
    ASSERT_TRUE(world.Script("late 1 -5 200"));
    world.Apply(Event{Ev::Price, 12, 0});    // 69060: through it, its call taken late
    world.Apply(Event{Ev::Seconds, 0, 0});   // 150 s: past the call's seconds
    world.Apply(Event{Ev::Refresh, 0, 0});   // none listed: sent again
    const size_t calls = world.RequestsOf("||6021||");
    ASSERT_EQ(calls, 2u);
    world.CrashTearing(c.at, c.bytes);
    world.Apply(Event{Ev::Decide, 0, 1});   // 确认
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s more: the late order comes
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// Where the journal's newest watch for a late call begins (0: none).
size_t NewestWatchAt(const std::string &bytes, bool copy = false) {
  size_t watch = 0;
  for (size_t at = 8; at + kJournalStride <= bytes.size(); at += kJournalStride) {
    int32_t number = 0;
    memcpy(&number, bytes.data() + at, sizeof number);
    if (uint8_t(bytes[at + 4]) == kFiringLateCall && (number < 0) == copy) watch = at;
  }
  return watch;
}

// A stop's close call the broker takes over three minutes late: the lists
// after its seconds find none, its close goes again, and a watch is kept
// for the late order. The program then ends with the watch's record torn
// (its checksum fails; what it keeps of the call reads whole), and the late
// order comes after the restart. Where the call's own record no longer
// tells the call (gone once the close sent again filled, torn too, or read
// with another offset), the watch goes on by what its torn record reads:
// the late order never rests beside the close sent again. Where the tear
// took what names the watch (its kind, its call's number), the call's
// record names its watch and it goes on from there. Where the call's
// record is gone and the tear took the watch's mark (its price, its
// stamp), the copy the watch has once its call's record is gone watches;
// a torn copy beside a whole watch is dropped. Where the copy's mark went
// with the watch's, alike (from the mark on, or from its call's number
// on), the close sent again that the watch keeps as none of its call's
// gives back the call's price and a mark no later than its call's. The
// control: the call's record whole, the watch taken again from it.
TEST(FiringSim, ATornWatchWhoseCallsRecordIsGoneStillFindsItsOrder) {
  enum class Call { Whole, Gone, Torn, OtherOffset };
  // What of the watch's own record the tear took: its checksum only, its
  // kind, its call's number, its offset and price, its mark from the
  // price on; or, the watch whole, its copy's mark; or its mark and its
  // copy's alike, from the mark on or from the call's number on.
  enum class Own { Checksum, Kind, CallsNumber, OffsetAndPrice, Mark, CopysMark, MarkAlike, CallsNumberOnAlike };
  const struct Case {
    const char *name;
    Call call;
    Own own = Own::Checksum;
  } cases[] = {
      {"its call's record whole", Call::Whole},
      {"its call's record gone, the close sent again filled", Call::Gone},
      {"its call's record torn too", Call::Torn},
      {"its call's record read with another offset", Call::OtherOffset},
      {"its own kind torn past reading, its call's record whole", Call::Whole, Own::Kind},
      {"its call's number torn, its call's record whole", Call::Whole, Own::CallsNumber},
      {"its own offset and price torn, its call's record whole", Call::Whole, Own::OffsetAndPrice},
      {"its mark torn past reading, its call's record gone", Call::Gone, Own::Mark},
      {"its copy's mark torn, its call's record gone", Call::Gone, Own::CopysMark},
      {"its mark and its copy's torn alike, its call's record gone", Call::Gone, Own::MarkAlike},
      {"both torn alike from its call's number on, its call's record gone", Call::Gone, Own::CallsNumberOnAlike},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 0});  // 1 short lot at 69010
    ASSERT_TRUE(world.Script("late 1 -5 200"));
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through it, its call taken late
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: past the call's seconds
    world.Apply(Event{Ev::Refresh, 0, 0});  // none listed: sent again
    const size_t calls = world.RequestsOf("||6021||");
    ASSERT_EQ(calls, 2u);
    if (c.call == Call::Gone) world.Apply(Event{Ev::Fill, 1, 0});  // the close sent again fills
    bool torn = false;
    world.rewriteJournal = [&c, &torn](std::string &bytes) {
      const auto number = [&bytes](size_t at) {
        int32_t n = 0;
        memcpy(&n, bytes.data() + at, sizeof n);
        return n;
      };
      size_t watch = NewestWatchAt(bytes);
      if (watch == 0) return;
      size_t call = 0;
      for (size_t at = 8; at + kJournalStride <= bytes.size(); at += kJournalStride)
        if (number(at) == number(watch + 152)) call = at;
      if (c.call == Call::Gone && call != 0) {
        bytes.erase(call, kJournalStride);
        if (watch > call) watch -= kJournalStride;
      }
      if (c.call != Call::Gone && call == 0) return;
      if (c.call == Call::OtherOffset) {
        bytes[call + 137] = '3';  // close today
        Reseal(bytes);
      }
      if (c.call == Call::Torn) bytes[call + kIntentRecordSize] ^= 0x5A;
      // The watch's copy torn alike: the watch goes on as its record and
      // its call's read.
      const size_t copy = NewestWatchAt(bytes, true);
      for (const size_t at : {watch, copy}) {
        if (at == 0 || c.own >= Own::Mark) continue;
        if (c.own == Own::Kind) bytes[at + 4] = char(0xEE);
        if (c.own == Own::CallsNumber) memset(bytes.data() + at + 152, 0x7F, sizeof(int32_t));
        if (c.own == Own::OffsetAndPrice) {
          bytes[at + 137] = '3';
          const double torn = 1.5;  // on no tick of the contract
          memcpy(bytes.data() + at + 224, &torn, sizeof torn);
        }
        if (c.own == Own::Checksum) bytes[at + kIntentRecordSize + 1] ^= 0x5A;
      }
      if (c.own == Own::Mark || c.own == Own::CopysMark) {
        const size_t at = c.own == Own::Mark ? watch : copy;
        if (at == 0) return;
        memset(bytes.data() + at + 160, 0, kIntentRecordSize - 160);
      }
      if (c.own == Own::MarkAlike || c.own == Own::CallsNumberOnAlike) {
        if (copy == 0) return;
        const size_t from = c.own == Own::MarkAlike ? 160 : 152;
        for (const size_t at : {watch, copy}) memset(bytes.data() + at + from, 0, kIntentRecordSize - from);
      }
      torn = true;
    };
    world.CrashTearing(0, "");
    ASSERT_TRUE(torn);
    world.Apply(Event{Ev::Decide, 0, 1});   // 确认
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s more: the late order comes
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A stop whose close follows the market: its call taken late, the price
// moves on before the lists judge it never had, and its close goes again at
// the price of then. The program ends with the watch's record torn past
// reading (its kind) or its checksum failing: the watch goes on from the
// call's record at the price the late call was made at, and the late order
// is put to the trader when it comes, never cancelled unasked. The control:
// the watch's record whole.
TEST(FiringSim, ATornWatchOfACloseThatFollowsTheMarketStillFindsItsOrder) {
  for (const std::string tear : {"kind", "checksum", "none"}) {
    SCOPED_TRACE(tear);
    FiringWorld world;
    world.stopClosePrice = 1;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 0});  // 1 short lot at 69010
    ASSERT_TRUE(world.Script("late 1 -5 200"));
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through it, its call taken late
    world.Apply(Event{Ev::Price, 9, 0});    // 69090 before the lists
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: past the call's seconds
    world.Apply(Event{Ev::Refresh, 0, 0});  // none listed: sent again
    ASSERT_EQ(world.RequestsOf("||6021||"), 2u);
    bool torn = false;
    world.rewriteJournal = [&tear, &torn](std::string &bytes) {
      size_t watch = NewestWatchAt(bytes);
      if (watch == 0) return;
      if (tear == "kind") bytes[watch + 4] = char(0xEE);
      if (tear == "checksum") bytes[watch + kIntentRecordSize + 1] ^= 0x5A;
      torn = true;
    };
    world.CrashTearing(0, "");
    ASSERT_TRUE(torn);
    world.Apply(Event{Ev::Decide, 0, 1});   // 确认
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s more: the late order comes
    world.Apply(Event{Ev::Refresh, 0, 0});
    // Told at once as possibly the call's, put to the trader; never
    // cancelled unasked. His choice on its row cancels it: the close sent
    // again is the only one left.
    EXPECT_EQ(world.RequestsOf("||6022||"), 0u);
    ASSERT_EQ(world.CheckListRows(kCheckLateOrder), 1u);
    world.Apply(Event{Ev::Decide, world.CheckListRowOf(kCheckLateOrder), 2});
    EXPECT_EQ(world.RequestsOf("||6022||"), 1u);
    EXPECT_EQ(world.ProgramCloseLots(), 1);
  }
}

// A stop whose close follows the market: its call taken late, the price
// moves on before the lists judge it never had, its close goes again at the
// price of then and fills, and its call's record goes with that fill. The
// program then ends with the watch and its copy torn past reading, or both
// torn alike from the mark on. The desk noted the close sent again as made
// while its call's watch was open, with the price that call was made at:
// the watch goes on at that price, not the send's, and the late original is
// put to the trader when it comes, never left untold to close a second lot.
// The control: the journal whole.
TEST(FiringSim, AWatchOfACloseThatFollowedTheMarketGoesOnAtItsCallsPriceWhenTornPastReading) {
  enum class Tear { None, PastReading, MarkAlike };
  const struct Case {
    const char *name;
    Tear tear;
  } cases[] = {
      {"the watch and its copy past reading", Tear::PastReading},
      {"the watch's mark and its copy's torn alike", Tear::MarkAlike},
      {"the journal whole", Tear::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    world.stopClosePrice = 1;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 0});  // 1 short lot at 69010
    ASSERT_TRUE(world.Script("late 1 -5 200"));
    world.Apply(Event{Ev::Price, 12, 0});   // 69060: through it, its call taken late
    world.Apply(Event{Ev::Price, 9, 0});    // 69090 before the lists
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: past the call's seconds
    world.Apply(Event{Ev::Refresh, 0, 0});  // none listed: sent again
    ASSERT_EQ(world.RequestsOf("||6021||"), 2u);
    world.Apply(Event{Ev::Fill, 1, 0});  // the close sent again fills
    ASSERT_EQ(world.ProgramCloseLots(), 1);
    bool torn = c.tear == Tear::None;
    world.rewriteJournal = [&c, &torn](std::string &bytes) {
      if (c.tear == Tear::None) return;
      // The call's record gone with its fill.
      size_t watch = NewestWatchAt(bytes);
      int32_t call = 0;
      if (watch != 0) memcpy(&call, bytes.data() + watch + 152, sizeof call);
      for (size_t at = 8; call != 0 && at + kJournalStride <= bytes.size(); at += kJournalStride) {
        int32_t number = 0;
        memcpy(&number, bytes.data() + at, sizeof number);
        if (number == call) {
          bytes.erase(at, kJournalStride);
          break;
        }
      }
      watch = NewestWatchAt(bytes);
      const size_t copy = NewestWatchAt(bytes, true);
      if (watch == 0 || copy == 0) return;
      for (const size_t at : {watch, copy}) {
        if (c.tear == Tear::PastReading) memset(bytes.data() + at, 0, kJournalStride);
        if (c.tear == Tear::MarkAlike) memset(bytes.data() + at + 160, 0, kIntentRecordSize - 160);
      }
      torn = true;
    };
    world.CrashTearing(0, "");
    ASSERT_TRUE(torn);
    world.Apply(Event{Ev::Decide, 0, 1});   // 确认
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s more: the late order comes
    world.Apply(Event{Ev::Refresh, 0, 0});
    // Told at once as possibly the call's, put to the trader; never
    // cancelled unasked. His choice on its row cancels it: the close sent
    // again is the only one left.
    EXPECT_EQ(world.RequestsOf("||6022||"), 0u);
    ASSERT_EQ(world.CheckListRows(kCheckLateOrder), 1u);
    world.Apply(Event{Ev::Decide, world.CheckListRowOf(kCheckLateOrder), 2});
    EXPECT_EQ(world.RequestsOf("||6022||"), 1u);
    EXPECT_EQ(world.ProgramCloseLots(), 1);
  }
}

// A 2-lot stop fires and the broker takes its close call over three
// minutes late, unheard; the program ends, the journal's record of the call
// torn. Torn where it keeps the close's own price, it is a damaged record,
// its call's seconds not passed; the lists after them hold none of its
// order, and the stop is armed again as the trader keeps its row (确认
// before those lists or after them). The late order that comes is the
// call's: the stop's own close while the stop armed again has not fired
// (its lots leave the stop), cancelled where it fired again. Torn from its
// mark on, the record reads as one written without a stamp: its call is
// judged never had and its close sent again, and its late order is still
// the call's, cancelled. Never two closes of the stop's lots. Torn in the
// call's contract or side (its mark whole), the record is damaged all the
// same, and its late order is watched for as its position's close. Torn
// so that its checksum fails (the high byte of its close's volume, or its
// close's price), its mark is not trusted: the late order is watched for
// among those put in after the stop is armed again, at the call's price.
// The control: the record whole.
TEST(FiringSim, ALateOrderOfACallWhoseRecordACrashToreClosesNothingTwice) {
  using Overwritten = FiringWorld::Overwritten;
  struct Case {
    const char *name;
    size_t at;          // where the tear begins
    std::string bytes;  // what it leaves there
    bool damaged;
    bool confirmFirst;  // 确认 before the lists after the call's seconds
    uint32_t move;      // the price then: 0 back to 69000, 7 on to 69070
    Overwritten how = Overwritten::Resealed;
  };
  const std::string price(sizeof(double), '\0'), mark(kIntentRecordSize - 216, '\0');
  const Case cases[] = {
      {"its close's volume torn, its checksum failing, kept before the lists, fired again", 143, "\xBB", true, true, 7,
       Overwritten::Torn},
      {"its close's volume torn, its checksum failing, kept before the lists, waiting", 143, "\xBB", true, true, 0,
       Overwritten::Torn},
      {"its close's volume torn, its checksum failing, kept after the lists, fired again", 143, "\xBB", true, false, 7,
       Overwritten::Torn},
      {"its price torn, its checksum failing, kept before the lists, fired again", 144, price, true, true, 7,
       Overwritten::Torn},
      {"its price torn, kept before the lists, fired again", 144, price, true, true, 7},
      {"its price torn, kept before the lists, waiting", 144, price, true, true, 0},
      {"its price torn, kept after the lists, fired again", 144, price, true, false, 7},
      {"its price torn, kept after the lists, waiting", 144, price, true, false, 0},
      {"its contract torn, kept before the lists, fired again", 132, "*", true, true, 7},
      {"its contract torn, kept after the lists, fired again", 132, "*", true, false, 7},
      {"its contract torn, kept after the lists, waiting", 132, "*", true, false, 0},
      {"its side torn, kept after the lists, fired again", 136, "1", true, false, 7},
      {"torn from its mark on", 216, mark, false, true, 7},
      {"whole", 0, "", false, true, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 1, 1});  // 2 short lots at 69010
    ASSERT_EQ(world.StopLots(false), 2);
    ASSERT_TRUE(world.Script("late 1 -5 200"));
    world.Apply(Event{Ev::Price, 12, 0});  // 69060: through it, its call taken late
    world.overwritten = c.how;
    world.CrashTearing(c.at, c.bytes);
    EXPECT_EQ(world.CheckListRows(kCheckDamagedStop), c.damaged ? 1u : 0u);
    if (c.confirmFirst) world.Apply(Event{Ev::Decide, 0, 1});  // 确认: kept
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: past the call's seconds
    world.Apply(Event{Ev::Refresh, 0, 0});  // none of its order listed
    if (!c.confirmFirst) world.Apply(Event{Ev::Decide, 0, 1});
    world.Apply(Event{Ev::Price, c.move, 0});
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s more: the late order comes
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A condition order's close call the broker takes 5 s late, and the
// program ends as the call goes out, its answer never heard; the journal's
// record of the call is torn from its refusal text on, its stamp with it,
// so that it reads as a record without a mark. The lists after the restart
// lack the order and the condition order is back; the late order that
// comes is still watched for by the call's own price, and no second close
// rests beside it. The control: the record whole.
TEST(FiringSim, AnUnstampedCutCallStillWatchesForItsLateOrder) {
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"whole", 0, ""},
      {"torn from its text on", 174, std::string(kIntentRecordSize - 174, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Condition, 1, 0});  // a 1-lot buy close at 69010 on 69010 or above
    ASSERT_TRUE(world.Script("late 1 -5 5"));
    world.EndAsTheCallGoesOut(69040, c.at, c.bytes);
    world.Apply(Event{Ev::Decide, 0, 1});   // 确认
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: the late order came
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A condition order's close call whose answer is lost; its order fills at
// the broker and is heard only in lists asked within the call's seconds,
// and the trading day ends before any later list (seed 99032 of 120
// events, as the run shrank it). The new day's lists cannot show that
// order: the program sent the condition's order once more beside the close
// that filled. The condition order comes back paused, for the trader to
// resume, and nothing is sent, after a restart too: also when the program
// ended before the day did (started again that day, its lists still within
// the call's seconds, it decides nothing) and the new day's login tells no
// trading day, so the call is not known to be of the day at hand. The
// control: the day goes on, and its own lists find the order.
TEST(FiringSim, AConditionsLostCallOfADayThatEndedComesBackPaused) {
  const std::vector<Event> all = EventsOf(99032, 120, false);  // as drawn when it was found
  const struct Case {
    const char *name;
    bool newDay;
    bool restartBefore;  // the program ends and starts again before the day's end
    bool dayUntold;      // the new day's login reads 0 for its day
  } cases[] = {
      {"the same day", false, false, false},
      {"a new day", true, false, false},
      {"a restart, then a new day", true, true, false},
      {"a restart, then a new day the login does not tell", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    std::vector<Event> events = Kept(all, {7, 14, 29, 31, 32, 36, 39, 44, 46, 53, 72});
    if (!c.newDay) events.back() = Event{Ev::Refresh, 0, 0};  // instead of the day's end
    if (c.restartBefore) events.insert(events.end() - 1, Event{Ev::Crash, 0, 0});
    for (const Event &e : events) {
      if (e.kind == Ev::NewDay && c.dayUntold) ASSERT_TRUE(world.Script("logindate 00000000"));
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    const auto closes = [&world] {
      const size_t calls = world.RequestsOf("||6021||");
      return calls;
    };
    const size_t before = closes();
    // 150 s, a restart, the trader's 确认, and the price, through the
    // condition's (short of the stop's), quoted again.
    for (const Event &e : {Event{Ev::Seconds, 0, 0}, Event{Ev::Crash, 0, 0}, Event{Ev::Decide, 0, 1},
                           Event{Ev::Price, 6, 0}, Event{Ev::Price, 6, 0}, Event{Ev::Seconds, 0, 0}}) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    // The condition order paused, or used.
    EXPECT_EQ(world.Conditions(), c.newDay ? std::make_pair(1, 1) : std::make_pair(0, 0));
    EXPECT_EQ(closes(), before);
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 4-lot short stop at 69010 the price goes through while the trader's
// closes (3 lots and 1) hold every short lot: nothing is free to send.
// He cancels the 3-lot close: the next price through the stop after a
// list's time sends the close of the 3 lots freed, at the stop's price,
// and the broker takes it. The control: nothing freed, nothing sent.
TEST(FiringSim, AHeldStopSendsTheLotsFreedAtTheNextPriceThroughIt) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "the 3-lot close cancelled" : "nothing freed");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    std::vector<Event> events{
        Event{Ev::Stop, 1, 3},       // 4 short lots at 69010
        Event{Ev::HandClose, 1, 5},  // the trader's 3-lot buy close at 68960
        Event{Ev::HandClose, 1, 3},  // and a 1-lot one
        Event{Ev::Price, 12, 0},     // 69060: through the stop, every lot held
    };
    if (cancel) events.push_back(Event{Ev::Cancel, 0, 0});
    events.push_back(Event{Ev::Seconds, 0, 0});  // 150 s
    events.push_back(Event{Ev::Price, 6, 0});    // 69060 again
    for (const Event &e : events) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    int sent = 0;
    for (const std::string &line : world.Requests())
      if (line.find("||6021||") != std::string::npos && line.find("|69010.000|") != std::string::npos) ++sent;
    EXPECT_EQ(sent, cancel ? 1 : 0);
    EXPECT_EQ(world.StopLots(false), cancel ? 1 : 4);
  }
}

// A seed runs the same twice: every request the broker receives, to the
// byte, and the fake clock's time after every event (a wait that let the
// clock run on while the plug-in still worked shows there first, even when
// the requests happen to come out alike).
// A 2-lot short stop at 69050 fires and its close rests at the broker,
// heard; the program ends and the next start finds the firing's record
// torn. Once the call's seconds have passed, the close the record still
// names is offered on the check list beside any other of its shape: the
// trader follows it or deletes the row, and nothing more goes for the
// stop when the price crosses it again. The control: the record whole,
// its close followed as it rests.
TEST(FiringSim, ATornRecordsRestingCloseIsOfferedForIt) {
  const auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); };
  struct Case {
    const char *name;
    size_t at;
    std::string bytes;
    uint32_t choice;  // the trader's: 3 follows the order offered, 2 deletes the row
    size_t offered;   // rows offering its close
  };
  const Case cases[] = {
      {"whole", 0, "", 3, 0},
      {"its stop's volume, the trader follows its close", 24, i32(0), 3, 1},
      {"its stop's volume, the trader deletes the row", 24, i32(0), 2, 1},
      {"its checksum, the trader follows its close", kIntentRecordSize + 1, "\x5A", 3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 9, 1});  // 2 short lots at 69050
    ASSERT_EQ(world.StopLots(false), 2);
    world.Apply(Event{Ev::Price, 12, 0});  // 69060: through the stop, its close rests
    world.overwritten = FiringWorld::Overwritten::Torn;
    world.CrashTearing(c.at, c.bytes);
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s
    world.Apply(Event{Ev::Refresh, 0, 0});
    EXPECT_EQ(world.CheckListRows(kCheckCutCall), c.offered);
    world.Apply(Event{Ev::Decide, 0, c.choice});
    world.Apply(Event{Ev::Price, 0, 0});   // 69000
    world.Apply(Event{Ev::Price, 12, 0});  // 69060: through it again
    const size_t calls = world.RequestsOf("||6021||");
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 2-lot short stop at 69050 fires, its close call failed by the library
// and taken 40 s late: the close rests, heard. The program ends and the
// next start finds the firing's record torn while the call's window is
// still open: its row offers the resting close at once, so that the
// trader's choice covers it. He follows it (the close rests as the stop's,
// nothing more goes), or cancels it from the order list and confirms
// (nothing is armed or sent again); the price through the stop again and
// the call's window ending change nothing at the broker.
TEST(FiringSim, ADamagedRecordsRowOffersTheCloseRestingWhileItsCallsWindowIsOpen) {
  struct Case {
    const char *name;
    bool cancels;
  };
  const Case cases[] = {{"the trader follows it", false}, {"the trader cancels it", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FiringWorld world;
    world.ownCancels = true;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 9, 1});  // 2 short lots at 69050
    ASSERT_EQ(world.StopLots(false), 2);
    world.Apply(Event{Ev::LateStop, 0, 7});  // through it, its call taken 40 s late
    ASSERT_EQ(world.RequestsOf("||6021||"), 1u);
    world.overwritten = FiringWorld::Overwritten::Torn;
    world.CrashTearing(kIntentRecordSize + 1, "\x5A");
    EXPECT_EQ(world.CheckListRows(kCheckCutCall), 1u);
    EXPECT_EQ(world.CheckListRows(kCheckDamagedStop), 0u);
    if (c.cancels) {
      world.Apply(Event{Ev::Cancel, 0, 1u << 28});  // from the order list
      world.Apply(Event{Ev::Refresh, 0, 0});
      world.Apply(Event{Ev::Decide, 0, 1});  // 确认
    } else {
      world.Apply(Event{Ev::Decide, 0, 3});  // follows the order offered
    }
    world.Apply(Event{Ev::Price, 0, 0});   // 69000
    world.Apply(Event{Ev::Price, 12, 0});  // 69060: through it again
    world.Apply(Event{Ev::Seconds, 0, 0});  // 150 s: past the call's window
    world.Apply(Event{Ev::Refresh, 0, 0});
    world.Apply(Event{Ev::Price, 0, 0});
    world.Apply(Event{Ev::Price, 12, 0});
    EXPECT_EQ(world.RequestsOf("||6021||"), 1u);
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 6-lot long stop at 68990; the trader's 3-lot close fills 2 lots, their
// push held back by the broker past a new login, whose order list counts
// them, and comes after it. The price crosses the stop: it closes the
// lots free and keeps the one the trader's close holds. He cancels that
// close: the cancel is heard, and the stop closes the lot it freed at the
// next price through it. The control: the fill pushed as it came.
TEST(FiringSim, AFillTheOrderListCountedBeforeItsPushLeavesTheCancelHeard) {
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "its push held past the login" : "pushed as it came");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    world.Apply(Event{Ev::Stop, 0, 5});       // 6 long lots at 68990
    world.Apply(Event{Ev::HandClose, 8, 5});  // the trader closes 3 long lots at 69000
    if (late) world.Apply(Event{Ev::PushesLate, 0, 0});
    world.Apply(Event{Ev::Fill, 2, 0});      // 2 of them
    world.Apply(Event{Ev::LinkDrop, 0, 1});  // and a new login
    world.Apply(Event{Ev::Decide, 0, 1});    // 确认
    if (late) world.Apply(Event{Ev::PushesLate, 0, 0});
    world.Apply(Event{Ev::Price, 5, 0});  // 68990: through the stop
    EXPECT_EQ(world.Check(), "");
    world.Apply(Event{Ev::Cancel, 0, 0});
    const CKivoOrderField *order = world.Dispatcher().book.OrderByRef("1001");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->OrderStatus[1], '5');
    world.Apply(Event{Ev::Price, 6, 0});  // 68990 again
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.Finish(), "");
  }
}

// Yesterday a 1-lot short stop at 69010 fired and its close rested, heard
// as order 1001, until the day's end. Today another stop's close call is
// taken by the broker and its answer lost: the broker numbers again from
// the start, so the call's order is today's 1001. Yesterday's record
// names no order of today's list: the lists find the call's order and
// nothing goes again. The control: no stop fired yesterday.
TEST(FiringSim, YesterdaysRecordsDoNotHideTodaysOrderOfTheirNumber) {
  for (const bool yesterday : {true, false}) {
    SCOPED_TRACE(yesterday ? "yesterday's close rested at the day's end" : "nothing fired yesterday");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    if (yesterday) {
      world.Apply(Event{Ev::Stop, 1, 0});   // 1 short lot at 69010
      world.Apply(Event{Ev::Price, 7, 0});  // 69010: through it, its close rests
      ASSERT_EQ(world.Check(), "");
      ASSERT_EQ(world.RequestsOf("||6021||"), 1u);
    }
    world.Apply(Event{Ev::NewDay, 0, 0});
    world.Apply(Event{Ev::Decide, 0, 1});  // 确认, if the list comes up
    ASSERT_EQ(world.Check(), "");
    const size_t before = world.RequestsOf("||6021||");
    world.Apply(Event{Ev::Stop, 3, 0});      // another 1-lot short stop
    world.Apply(Event{Ev::LateStop, 0, 8});  // its call's answer lost as the price goes through it
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.RequestsOf("||6021||") - before, 1u);
    EXPECT_EQ(world.Finish(), "");
  }
}

// A 3-lot long stop at 68980 fires and its close call is cut: the lists
// after its seconds show one order of its shape, 1002, which may be it, a
// doubt for the trader. Meanwhile a 5-lot long stop at 68920 is crossed
// with 3 long lots free at the broker (1002 and another stop's close hold
// the rest): it sends their close at once, waiting for no decision of
// his; the doubt's lots are those 1002 holds, not counted again. The
// control: the first call not cut, no doubt.
TEST(FiringSim, ADoubtBeforeTheTraderHoldsNoOtherStopsFreeLots) {
  for (const bool doubt : {true, false}) {
    SCOPED_TRACE(doubt ? "the first stop's call cut, a doubt" : "no doubt");
    FiringWorld world;
    ASSERT_TRUE(world.Start());
    std::vector<Event> events{Event{Ev::Stop, 294533054, 366597308}};  // 3 long lots at 68980
    if (doubt) events.push_back(Event{Ev::CutCall, 924849365, 4151619986});
    for (const Event &e : {
             Event{Ev::Price, 3291728052, 1015237281},     // 68960: through it
             Event{Ev::Stop, 3473894370, 2249205466},      // 5 long lots at 68920
             Event{Ev::Price, 3540746154, 2842798755},     // 69000
             Event{Ev::Stop, 174984400, 127718271},        // 1 long lot at 68970
             Event{Ev::Elsewhere, 2638617092, 2632877169}, // a long lot opened elsewhere
             Event{Ev::FillInLists, 1741192739, 713052987},
             Event{Ev::LateStop, 2388549163, 246070413},   // through the 68970 stop, its call taken late
         })
      events.push_back(e);
    for (const Event &e : events) {
      world.Apply(e);
      ASSERT_EQ(world.Check(), "") << Describe(e);
    }
    EXPECT_EQ(world.CheckListVolumes(kCheckCutCall), doubt ? "3" : "");
    const size_t before = world.RequestsOf("|68920.000|");
    world.Apply(Event{Ev::Price, 1938543309, 3393103380});  // 68910: through the 68920 stop
    EXPECT_EQ(world.Check(), "");
    EXPECT_EQ(world.RequestsOf("|68920.000|") - before, 1u);
    EXPECT_EQ(world.Finish(), "");
  }
}

TEST(FiringSim, ASeedRunsTheSameEveryTime) {
  const std::vector<Event> events = EventsOf(kSeeds[0], EventsPerSeed());
  const RunResult first = RunEvents(events), second = RunEvents(events);
  EXPECT_EQ(first.broken, second.broken);
  EXPECT_EQ(first.elapsed, second.elapsed);
  ASSERT_EQ(first.requests.size(), second.requests.size());
  for (size_t i = 0; i < first.requests.size(); ++i) ASSERT_EQ(first.requests[i], second.requests[i]) << "request " << i;
}

// Seeds of different lives (crashes and torn records, new days, late
// calls) run in a process of their own, started afresh, beside the same
// run in this one, which ran other seeds before: every request the broker
// receives comes the same to the byte, the fake clock stands at the same
// time after every event, and the same rule breaks (or none). What one
// process leaves behind for the next run in it (a static, a file) shows
// here; so does what the replay command does not carry.
TEST(FiringSim, RunsReplayAlikeInAProcessOfTheirOwn) {
  std::error_code failed;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", failed).string();
  ASSERT_FALSE(failed);
  std::string folder = (std::filesystem::temp_directory_path() / "kivo-replay-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // A seed run with stop tears too: the file a crash tears is the same.
  for (const auto &[seed, stopTears] : {std::pair<uint64_t, bool>(3054, false), std::pair<uint64_t, bool>(8213, false),
                                        std::pair<uint64_t, bool>(120029, false), std::pair<uint64_t, bool>(kStopTearSeeds[0], true)}) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (stopTears ? ", stop tears" : ""));
    const std::string transcript = folder + "/" + std::to_string(seed) + ".txt", output = transcript + ".out";
    // The child's environment: this one's, without the variables that
    // choose what a run does or where a test binary writes (but its events
    // and the trader's stops, which this run takes too), then the seed's.
    std::vector<std::string> variables;
    for (char **v = environ; *v; ++v)
      if ((strncmp(*v, "KIVO_SIM_", 9) != 0 || strncmp(*v, "KIVO_SIM_EVENTS=", 16) == 0 ||
           strncmp(*v, "KIVO_SIM_TRAILING=", 18) == 0 || strncmp(*v, "KIVO_SIM_TWOCONTRACTS=", 22) == 0) &&
          strncmp(*v, "GTEST_", 6) != 0)
        variables.push_back(*v);
    variables.push_back("KIVO_SIM_SEED=" + std::to_string(seed));
    if (stopTears) variables.push_back("KIVO_SIM_STOPTEARS=1");
    variables.push_back("KIVO_SIM_NO_SHRINK=1");
    variables.push_back("KIVO_SIM_TRANSCRIPT=" + transcript);
    std::vector<char *> envp;
    for (std::string &v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FiringSim.SeedsKeepTheMoneyRules";
    std::vector<char *> argv{self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    const RunResult here =
        RunEvents(EventsOf(seed, EventsPerSeed(), true, false, TwoContracts()), false, stopTears, Trailing(), TwoContracts());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream in(transcript, std::ios::binary);
    const std::string there((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(there.empty()) << "the child wrote no transcript; it printed:\n"
                                << [&] { std::ifstream o(output); return std::string((std::istreambuf_iterator<char>(o)), {}); }();
    const std::string mine = Transcript(here);
    if (mine == there) continue;
    // The first line the two differ in.
    std::istringstream a(mine), b(there);
    std::string lineA, lineB;
    for (size_t n = 0;; ++n) {
      const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
      if (!moreA && !moreB) break;
      if (moreA != moreB || lineA != lineB) {
        ADD_FAILURE() << "line " << n << " here: " << (moreA ? lineA : "(none)") << "\n  in its own process: "
                      << (moreB ? lineB : "(none)");
        break;
      }
    }
  }
  std::filesystem::remove_all(folder, failed);
}

}  // namespace
}  // namespace firing_sim
}  // namespace trading_test
