// The stop entries of the positions: merging, sorting, trimming, the
// nearest stop, holder references, and the stop files in both record
// forms with the legacy settings file and the stale-file rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/fileapi.h"
#include "platform/profile.h"
#include "tests/trading/stop_world.h"
#include "trading/pendingorders.h"
#include "trading/tradingoptions.h"

namespace trading_test {
namespace {

using StopStoreTest = StopWorld;

// A file of the desk replaced by a rename has its folder flushed after it,
// so that a power cut keeps the rename with the bytes; a replacement asked
// not to flush flushes nothing.
TEST_F(StopStoreTest, ReplacedFilesFlushTheirFolder) {
  std::vector<std::string> flushed;
  platform::SetFolderFlushWatcher([&](const std::string &folder) { flushed.push_back(folder); });
  const auto last = [&](const char *end) {
    return !flushed.empty() && flushed.back().size() >= strlen(end) &&
           flushed.back().compare(flushed.back().size() - strlen(end), std::string::npos, end) == 0;
  };
  InvestorPosition_Lite &p = AddPosition('2', 2);
  ASSERT_TRUE(p.AddStop(desk_.positions, 1, 3400, 0, 0, 0, 0, 20240115));
  SaveStopOrders(desk_, &p, false);
  EXPECT_TRUE(last("/880001/stoporder"));
  flushed.clear();
  SavePendingOrders(desk_, nullptr);
  EXPECT_TRUE(last("/880001"));
  flushed.clear();
  WriteTradingOptions(desk_.options, desk_.AccountFile("Consign.ini").c_str());
  EXPECT_TRUE(last("/880001"));
  flushed.clear();
  EXPECT_TRUE(ReplaceFileBytes(desk_.AccountFile("scratch.dat"), "x", 1, false));
  EXPECT_TRUE(flushed.empty());
  platform::SetFolderFlushWatcher(nullptr);
}

TEST_F(StopStoreTest, AddingMergesEqualPricesOfOneKindUpToOneHundred) {
  struct Add {
    int32_t volume;
    double stop, profit;
    int32_t kind;
  };
  struct Case {
    const char *name;
    std::vector<Add> adds;
    std::vector<int32_t> volumes;
  } cases[] = {
      {"60+50 exceeds 100", {{60, 3500, 0, 0}, {50, 3500, 0, 0}}, {60, 50}},
      {"60+40 is 100", {{60, 3500, 0, 0}, {40, 3500, 0, 0}}, {100}},
      {"thousandths agree", {{1, 3500.0004, 0, 0}, {1, 3500.0, 0, 0}}, {2}},
      {"thousandths differ", {{1, 3500.001, 0, 0}, {1, 3500.0, 0, 0}}, {1, 1}},
      {"permanent and day-valid", {{1, 3500, 0, 0}, {1, 3500, 0, 1}}, {1, 1}},
      {"take-profit only", {{2, 0, 3600, 0}, {3, 0, 3600, 0}}, {5}},
      {"nothing set is ignored", {{2, 0, 0, 0}, {0, 3500, 0, 0}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    desk_.positions.RemoveAll();
    InvestorPosition_Lite &p = AddPosition('2', 200);
    for (const Add &a : c.adds) EXPECT_TRUE(p.AddStop(desk_.positions, a.volume, a.stop, 0, a.profit, 0, a.kind, 20240115));
    EXPECT_EQ(Volumes(p), c.volumes);
    if (c.adds[1].kind == 1) EXPECT_EQ(p.Stops->First->Next->ExpiryDay, 20240115);
    ReleaseAllStops(desk_);
  }
}

TEST_F(StopStoreTest, TrailingNeedsAStopAndTakesTheLastPriceAsReference) {
  struct Case {
    const char *name;
    double stop;
    uint32_t last;  // 1/1000
    double reference;
    double trailing, wantTrailing, wantReference;
  } cases[] = {
      {"no stop clears the distance", 0, 3510000, 0, 10, 0, 0},
      {"no last price clears the distance", 3500, 0, 0, 10, 0, 0},
      {"last price becomes the reference", 3500, 3510000, 0, 10, 10, 3510},
      {"a given reference stays", 3500, 3510000, 3505, 10, 10, 3505},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    desk_.positions.RemoveAll();
    Quote().last = c.last;
    InvestorPosition_Lite &p = AddPosition('2', 5);
    ASSERT_TRUE(p.AddStop(desk_.positions, 1, c.stop, c.trailing, 3600, c.reference, 0, 0));
    EXPECT_EQ(p.Stops->First->Trailing, c.wantTrailing);
    EXPECT_EQ(p.Stops->First->TrailReference, c.wantReference);
    ReleaseAllStops(desk_);
  }
}

TEST_F(StopStoreTest, SortPutsTheEntryNearestToBeingHitFirst) {
  for (char side : {'2', '3'}) {
    SCOPED_TRACE(side);
    desk_.positions.RemoveAll();
    InvestorPosition_Lite &p = AddPosition(side, 100);
    p.AddStop(desk_.positions, 1, 10, 0, 0, 0, 0, 0);
    p.AddStop(desk_.positions, 2, 0, 0, 20, 0, 0, 0);
    p.AddStop(desk_.positions, 3, 12, 0, 0, 0, 0, 0);
    p.AddStop(desk_.positions, 4, 0, 0, 15, 0, 0, 0);
    p.SortStops();
    if (side == '2')
      EXPECT_EQ(Volumes(p), (std::vector<int32_t>{3, 1, 4, 2}));  // 12, 10, tp 15, tp 20
    else
      EXPECT_EQ(Volumes(p), (std::vector<int32_t>{1, 3, 2, 4}));  // 10, 12, tp 20, tp 15
    ReleaseAllStops(desk_);
  }
}

TEST_F(StopStoreTest, TrimmingTakesTheSurplusFromTheHead) {
  struct Case {
    int32_t position;
    std::vector<int32_t> entries, left;
  } cases[] = {
      {5, {4, 3}, {2, 3}},
      {1, {1, 2}, {1}},
      {7, {4, 3}, {4, 3}},
  };
  for (const Case &c : cases) {
    desk_.positions.RemoveAll();
    InvestorPosition_Lite &p = AddPosition('2', c.position);
    double stop = 3500;
    for (int32_t v : c.entries) p.AddStop(desk_.positions, v, stop -= 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(p.TrimStops(desk_.positions), c.left != c.entries);
    EXPECT_EQ(Volumes(p), c.left);
    ReleaseAllStops(desk_);
  }
  // Take-profit-only entries are cut after the stops, against every entry
  // that has a take-profit.
  desk_.positions.RemoveAll();
  InvestorPosition_Lite &p = AddPosition('2', 3);
  p.AddStop(desk_.positions, 2, 3400, 0, 3600, 0, 0, 0);
  p.AddStop(desk_.positions, 3, 0, 0, 3650, 0, 0, 0);
  EXPECT_TRUE(p.TrimStops(desk_.positions));
  EXPECT_EQ(Volumes(p), (std::vector<int32_t>{2, 1}));
}

TEST_F(StopStoreTest, RecordsOfOneKeyShareTheHolderAndReleaseFreesAtZero) {
  InvestorPosition_Lite &today = AddPosition('2', 3, 2);
  AddPosition('2', 2, 1);
  AddPosition('3', 2, 0);
  ASSERT_TRUE(desk_.positions.GetData()[0].AddStop(desk_.positions, 5, 3500, 0, 0, 0, 0, 0));
  InvestorPosition_Lite *all = desk_.positions.GetData();
  EXPECT_EQ(all[0].Stops, all[1].Stops);
  EXPECT_EQ(all[2].Stops, nullptr);
  EXPECT_EQ(today.Stops->References, 2);
  EXPECT_EQ(all[1].StopCount(), 1);

  StopOrderPointer *copy = StopOrderPointer::Copy(*today.Stops);
  EXPECT_EQ(copy->References, 1);
  EXPECT_EQ(copy->Count(), 1);
  EXPECT_TRUE(copy->Release());  // 1 -> 0: freed
  EXPECT_EQ(copy->First, nullptr);
  copy->References = 0;
  copy->AddEntry(STKPTR(1, 0, 0), 1, 3400, 0, 0, 0, 0, 0);
  EXPECT_TRUE(copy->Release());  // already 0: entries freed, true
  EXPECT_EQ(copy->First, nullptr);
  StopOrderPointer::Destroy(copy);
}

TEST_F(StopStoreTest, NearestStopAndTakeProfitSumTheirPrice) {
  for (char side : {'2', '3'}) {
    desk_.positions.RemoveAll();
    InvestorPosition_Lite &p = AddPosition(side, 100);
    p.AddStop(desk_.positions, 1, 3400, 0, 3600, 0, 0, 0);
    p.AddStop(desk_.positions, 2, 3450, 0, 0, 0, 0, 0);
    p.AddStop(desk_.positions, 3, 3450, 0, 3700, 0, 1, 1);
    p.AddStop(desk_.positions, 4, 3400, 0, 3600, 0, 1, 1);
    double stop, profit;
    int32_t stopVolume, profitVolume;
    p.BestStopAndProfit(&stop, &stopVolume, &profit, &profitVolume);
    if (side == '2') {
      EXPECT_EQ(stop, 3450);
      EXPECT_EQ(stopVolume, 5);
      EXPECT_EQ(profit, 3600);
      EXPECT_EQ(profitVolume, 5);
    } else {
      EXPECT_EQ(stop, 3400);
      EXPECT_EQ(stopVolume, 5);
      EXPECT_EQ(profit, 3700);
      EXPECT_EQ(profitVolume, 3);
    }
    ReleaseAllStops(desk_);
  }
  InvestorPosition_Lite &none = AddPosition('2', 1);
  double stop = 1, profit = 1;
  int32_t stopVolume = 1, profitVolume = 1;
  none.BestStopAndProfit(&stop, &stopVolume, &profit, &profitVolume);
  EXPECT_EQ(stop + profit + stopVolume + profitVolume, 0);
}

// ---- files ----

const std::string kMagic2("kvstop2\0", 8), kMagic1("kvstop1\0", 8), kTrailer("kvcheck\0", 8);

TEST_F(StopStoreTest, StopFilesLoadByMagicAndAreRewrittenAsTheSecondForm) {
  struct Case {
    const char *name;
    std::string file;
    std::vector<int32_t> volumes;
    std::vector<int32_t> expiries;
  } cases[] = {
      {"first form, permanent", kMagic1 + Record(3500, 0, 0, 0, 2, 0, 48) + Record(3490, 0, 0, 0, 1, 0, 48), {2, 1}, {0, 0}},
      {"yesterday's day entry lapses",
       kMagic2 + Record(3500, 0, 0, 0, 2, 20240112) + Record(3490, 0, 0, 0, 1, 20240115), {1}, {20240115}},
      {"unknown magic", std::string("kvstop9\0", 8) + Record(3500, 0, 0, 0, 2), {}, {}},
      {"partial record", kMagic2 + Record(3500, 0, 0, 0, 2) + Record(3400, 0, 0, 0, 1).substr(0, 30), {2}, {0}},
      {"invalid entry dropped", kMagic2 + Record(3500, 0, 0, 0, 0) + Record(0, 0, 0, 0, 3), {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAllStops(desk_);
    desk_.positions.RemoveAll();
    InvestorPosition_Lite &p = AddPosition('2', 10);
    WriteBytes("stoporder/M240121.sto", c.file);
    EXPECT_FALSE(LoadStopOrders(desk_, 20240115));
    EXPECT_EQ(Volumes(p), c.volumes);
    std::vector<int32_t> expiries;
    for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next) expiries.push_back(e->ExpiryDay);
    EXPECT_EQ(expiries, c.expiries);
    const std::string written = ReadBytes("stoporder/M240121.sto");
    ASSERT_EQ(written.size(), 8 + 56 * c.volumes.size() + 8);
    EXPECT_EQ(written.substr(0, 8), kMagic2);
    EXPECT_EQ(written.substr(written.size() - 8), kTrailer);
    for (size_t i = 0; i < c.volumes.size(); ++i) EXPECT_EQ(written.substr(8 + 56 * i + 12, 4), std::string(4, '\0'));
  }
}

// The fired stop 7 of M2401's long speculation on 20240115, its entry as
// the record gives it (link cleared), its firing having taken took lots.
TFiredStop FiredStop(const std::string &record, int32_t took) {
  TFiredStop fired{};
  memcpy(fired.code, "M2401", 5);
  fired.direction = '2';
  fired.hedge = '1';
  fired.number = 7;
  fired.tradeDate = 20240115;
  fired.volume = took;
  memcpy(fired.image, record.data(), sizeof fired.image);
  memset(fired.image + 12, 0, 4);
  return fired;
}

bool SameBytes(const TFiredStop &a, const TFiredStop &b) {
  return memcmp(a.code, b.code, sizeof a.code) == 0 && a.direction == b.direction && a.hedge == b.hedge &&
         a.number == b.number && a.tradeDate == b.tradeDate && a.volume == b.volume &&
         memcmp(a.image, b.image, sizeof a.image) == 0 && a.unmatched == b.unmatched;
}

// A fired stop kept in its file after the armed entries: a load arms only
// those, keeps the fired one aside as it was (unmatched, for the journal),
// with the lots its firing took where the file says them (a file of the
// first make, volumes in the last word, may not), and writes it back in the
// checked make; read as an entry, as a program that keeps no fired stops
// reads it, it has no lots and is passed over.
TEST_F(StopStoreTest, AFiredStopStaysInItsFileUnarmed) {
  InvestorPosition_Lite &p = AddPosition('2', 10);
  for (const int32_t took : {0, 2}) {
    SCOPED_TRACE(took);
    const std::string image = Record(3490, 0, 0, 0, 3, 20240115);
    const TFiredStop fired = FiredStop(image, took);
    // As the first make wrote it.
    std::string first = image;
    const uint32_t volumes = 3u | uint32_t(took) << 16, number = 7, day = 20240115, none = 0;
    memcpy(first.data(), &day, 4);
    memcpy(first.data() + 8, &none, 4);
    memcpy(first.data() + 12, &number, 4);
    memcpy(first.data() + 52, &volumes, 4);
    TFiredStop entry{};
    EXPECT_FALSE(GetFiredStopRecord(reinterpret_cast<const unsigned char *>(Record(3500, 0, 0, 0, 2).data()), entry));

    WriteBytes("stoporder/M240121.sto", kMagic2 + Record(3500, 0, 0, 0, 2) + first);
    std::string damaged;
    EXPECT_FALSE(LoadStopOrders(desk_, 20240115, &damaged));
    EXPECT_EQ(damaged, "");
    EXPECT_EQ(Volumes(p), std::vector<int32_t>{2});
    ASSERT_EQ(desk_.firedStops.size(), 1u);
    const TFiredStop read = desk_.firedStops[0];
    EXPECT_EQ(std::string(read.code), "M2401");
    EXPECT_EQ(read.direction, '2');
    EXPECT_EQ(read.hedge, '1');
    EXPECT_EQ(read.number, 7);
    EXPECT_EQ(read.tradeDate, 20240115);
    EXPECT_EQ(read.volume, took);
    EXPECT_EQ(memcmp(read.image, fired.image, sizeof fired.image), 0);
    EXPECT_TRUE(read.unmatched);
    const std::string written = ReadBytes("stoporder/M240121.sto");
    ASSERT_EQ(written.size(), 8 + 2 * kStopRecordSize + 8);
    const auto *kept = reinterpret_cast<const unsigned char *>(written.data() + 8 + kStopRecordSize);
    EXPECT_FALSE(StopEntryValid(GetStopRecord(kept, kStopRecordSize)));
    TFiredStop again{};
    ASSERT_TRUE(GetFiredStopRecord(kept, again));
    // The file's name says whose it is.
    memcpy(again.code, read.code, sizeof again.code);
    again.direction = read.direction;
    again.hedge = read.hedge;
    EXPECT_TRUE(SameBytes(again, read));
    // Read again from the checked make, it is the same fired stop.
    desk_.firedStops.clear();
    EXPECT_FALSE(LoadStopOrders(desk_, 20240115, &damaged));
    EXPECT_EQ(damaged, "");
    ASSERT_EQ(desk_.firedStops.size(), 1u);
    EXPECT_TRUE(SameBytes(desk_.firedStops[0], read));
    EXPECT_EQ(ReadBytes("stoporder/M240121.sto"), written);
    desk_.firedStops.clear();
  }
}

// A stop file damaged on disk after its whole write: each record of the
// checked make that still holds its check is kept, also past a torn magic
// or trailer; what does not is dropped, never armed as it reads, and the
// trader is told which position's stops the file lost. A file of the first
// make is read as before, and a record its writer could not have written
// (no lots, no price) counts as lost too.
TEST_F(StopStoreTest, ADamagedStopFileKeepsWhatStillChecksAndTellsTheTrader) {
  // Written by the program: 3500/2, 3490/3, 3480/4 and a fired stop.
  const auto written = [&] {
    ReleaseAllStops(desk_);
    desk_.positions.RemoveAll();
    desk_.firedStops.clear();
    InvestorPosition_Lite &p = AddPosition('2', 10);
    EXPECT_TRUE(p.AddStop(desk_.positions, 2, 3500, 0, 0, 0, 0, 0));
    EXPECT_TRUE(p.AddStop(desk_.positions, 3, 3490, 0, 0, 0, 0, 0));
    EXPECT_TRUE(p.AddStop(desk_.positions, 4, 3480, 0, 0, 0, 0, 0));
    desk_.firedStops.push_back(FiredStop(Record(3470, 0, 0, 0, 1), 1));
    EXPECT_FALSE(SaveStopOrders(desk_, &p, false));
    return ReadBytes("stoporder/M240121.sto");
  };
  const std::string whole = written();
  ASSERT_EQ(whole.size(), 8 + 4 * 56 + 8u);
  const auto put = [](std::string bytes, size_t at, const std::string &with) { return bytes.replace(at, with.size(), with); };
  const auto volume = [](int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
  const size_t r1 = 8, r2 = 8 + 56, r4 = 8 + 3 * 56;
  struct Case {
    const char *name;
    std::string file;
    std::vector<double> stops;
    int fired;         // fired stops kept aside
    const char *told;  // what the text says was lost; null: nothing told
  } cases[] = {
      {"whole", whole, {3500, 3490, 3480}, 1, nullptr},
      {"magic torn", put(whole, 0, "kvxt\x01"), {3500, 3490, 3480}, 1, nullptr},
      {"trailer torn", put(whole, whole.size() - 8, std::string(8, '\0')), {3500, 3490, 3480}, 1, nullptr},
      {"magic and trailer torn", put(put(whole, 0, std::string(8, '\xff')), whole.size() - 5, "ab"), {3500, 3490, 3480}, 1, nullptr},
      {"a volume torn huge", put(whole, r2 + 8, volume(1 << 30)), {3500, 3480}, 1, "其中1条记录"},
      {"a volume torn to 0", put(whole, r2 + 8, volume(0)), {3500, 3480}, 1, "其中1条记录"},
      {"one byte of a price", put(whole, r1 + 17, "\x42"), {3490, 3480}, 1, "其中1条记录"},
      {"an expiry torn to a past day", put(whole, r2 + 48, volume(20200101)), {3500, 3480}, 1, "其中1条记录"},
      {"the tail zeroed from the second record", put(whole, r2 + 30, std::string(whole.size() - r2 - 30, '\0')),
       {3500}, 0, "其中3条记录"},
      {"the fired stop torn into an armed entry", put(whole, r4 + 8, volume(1)), {3500, 3490, 3480}, 0, "其中1条记录"},
      {"the fired stop's expiry torn", put(whole, r4 + 48, volume(20200101)), {3500, 3490, 3480}, 0, "其中1条记录"},
      {"the whole file zeroed", std::string(whole.size(), '\0'), {}, 0, "其中4条记录"},
      {"empty", "", {}, 0, "无法读取"},
      {"first make, torn magic", std::string("kvst\0\0\0\0", 8) + Record(3500, 0, 0, 0, 2), {}, 0, "无法读取"},
      {"first make", kMagic2 + Record(3500, 0, 0, 0, 2) + Record(3490, 0, 0, 0, 3), {3500, 3490}, 0, nullptr},
      {"first make, a record of no lots", kMagic2 + Record(3500, 0, 0, 0, 0) + Record(3490, 0, 0, 0, 3), {3490}, 0,
       "其中1条记录"},
      {"first make, a price past the thousandths", kMagic2 + Record(1e300, 0, 0, 0, 2) + Record(3490, 0, 0, 0, 3), {3490},
       0, "其中1条记录"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    written();
    InvestorPosition_Lite &p = desk_.positions.GetData()[0];
    ReleaseAllStops(desk_);
    desk_.firedStops.clear();
    WriteBytes("stoporder/M240121.sto", c.file);
    std::string damaged;
    EXPECT_FALSE(LoadStopOrders(desk_, 20240115, &damaged));
    EXPECT_EQ(Stops(p), c.stops);
    EXPECT_EQ(int(desk_.firedStops.size()), c.fired);
    if (!c.told) {
      EXPECT_EQ(damaged, "");
    } else {
      EXPECT_NE(damaged.find("M2401买投机的止损止盈文件已损坏"), std::string::npos) << damaged;
      EXPECT_NE(damaged.find(c.told), std::string::npos) << damaged;
    }
    // The file is whole again: a second load reads it all and tells nothing.
    ReleaseAllStops(desk_);
    desk_.firedStops.clear();
    damaged.clear();
    EXPECT_FALSE(LoadStopOrders(desk_, 20240115, &damaged));
    EXPECT_EQ(Stops(p), c.stops);
    EXPECT_EQ(int(desk_.firedStops.size()), c.fired);
    EXPECT_EQ(damaged, "");
  }
}

TEST_F(StopStoreTest, StaleFilesGoAndShortNamesStay) {
  AddPosition('2', 3);
  WriteBytes("stoporder/M240131.sto", kMagic2 + Record(3500, 0, 0, 0, 1));   // short: no position
  WriteBytes("stoporder/CU240521.sto", kMagic2 + Record(3500, 0, 0, 0, 1));  // no position
  WriteBytes("stoporder/AB21.sto", kMagic2 + Record(3500, 0, 0, 0, 1));      // name under 11 characters
  WriteBytes("stoporder/m240121.sto", kMagic2 + Record(3500, 0, 0, 0, 1));   // held, other case
  LoadStopOrders(desk_, 20240115);
  namespace fs = std::filesystem;
  EXPECT_FALSE(fs::exists(AccountPath("stoporder/M240131.sto")));
  EXPECT_FALSE(fs::exists(AccountPath("stoporder/CU240521.sto")));
  EXPECT_TRUE(fs::exists(AccountPath("stoporder/AB21.sto")));
  EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 1);
}

TEST_F(StopStoreTest, TheLegacyFileWinsOnceAndIsDeleted) {
  AddPosition('2', 4);
  AddPosition('3', 2);
  WriteBytes("stoporder/M240121.sto", kMagic2 + Record(3300, 0, 0, 0, 1));
  box_.WriteText("user/880001/stopordr.ini", "[Stop]\nM240121=3400,5,3600,3410,9\nM240131=3500,5,0,0\n");
  LoadStopOrders(desk_, 20240115);
  const InvestorPosition_Lite *p = desk_.positions.GetData();
  EXPECT_EQ(Stops(p[0]), std::vector<double>{3400});
  EXPECT_EQ(Volumes(p[0]), std::vector<int32_t>{4});
  EXPECT_EQ(p[0].Stops->First->Trailing, 5);
  EXPECT_EQ(p[0].Stops->First->TrailReference, 3410);
  EXPECT_EQ(p[1].Stops, nullptr);  // three commas only
  EXPECT_FALSE(std::filesystem::exists(AccountPath("stopordr.ini")));
  EXPECT_EQ(ReadBytes("stoporder/M240121.sto").size(), 8u + 56 + 8);
}

TEST_F(StopStoreTest, ACodeThatWouldLeaveTheFolderNeverBecomesAPath) {
  for (const char *code : {"../x", "a\\b", "..", "c:x"}) EXPECT_EQ(StopFilePath(desk_, code, '2', '1'), "") << code;
  EXPECT_NE(StopFilePath(desk_, "M2401", '2', '1'), "");
  InvestorPosition_Lite &p = AddPosition('2', 3, 0, "../x1");
  p.AddStop(desk_.positions, 1, 3500, 0, 0, 0, 0, 0);
  EXPECT_TRUE(SaveStopOrders(desk_, &p, false));  // reported as a failure, nothing written
  EXPECT_FALSE(std::filesystem::exists(AccountPath("x121.sto")));
}

}  // namespace
}  // namespace trading_test
