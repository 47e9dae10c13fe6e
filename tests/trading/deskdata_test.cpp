// The desk's records and reference data: positions finding their
// instrument through the merger, drop-down group names, the contract
// look-up, the short names of [ShortCut], the quick-order key file and the
// options by task kind.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileapi.h"
#include "platform/profile.h"
#include "tests/trading/desk_fixture.h"
#include "trading/deskdata.h"
#include "trading/stoporders.h"

namespace trading_test {
namespace {

TB_POSITION Position(const char *code) {
  TB_POSITION p{};
  memcpy(p.InstrumentID, code, strnlen(code, 8));
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.Volume = 3;
  p.OpenAmount = 3100.5;
  p.HoldingAmount = 3050.0;
  return p;
}

TEST_F(DeskTest, APositionFindsItsInstrumentInTheMarketActiveAtTheMinute) {
  struct Case {
    const char *code;
    int serverMinute;  // UTC
    int market, stock;
  } cases[] = {
      {"M2401", 2 * 60, 1, 0},        // 10:00: the day market
      {"m2401", 13 * 60 + 30, 2, 0},  // 21:30: the night market of the combo
      {"CU2405", 13 * 60 + 30, 1, 1},  // the night market lacks it: the day entry stays
      {"X9999", 2 * 60, 255, 0xFFFF},  // no futures market knows it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    desk_.serverMinute = [&] { return c.serverMinute; };
    const InvestorPosition_Lite position(Position(c.code), desk_.serverMinute());
    EXPECT_EQ(position.Stock.market, c.market);
    EXPECT_EQ(position.Stock.stock, c.stock);
    if (c.market == 255) EXPECT_EQ(position.Stock.kind, 255);
    EXPECT_EQ(position.Volume, 3);
    EXPECT_EQ(position.OpenAverage, 3100.5);
    EXPECT_EQ(position.HoldingAmount, 3050.0);
    EXPECT_EQ(position.Stops, nullptr);
    // Kept in the position array whether found or not.
    EXPECT_GE(desk_.positions.Add(position), 0);
  }
  EXPECT_EQ(desk_.positions.GetCount(), 4);
}

TEST_F(DeskTest, GroupNamesAreProductInstrumentNameAndCutOnACharacter) {
  struct Case {
    CContractInfo contract;
    const char *group;
  } cases[] = {
      {Contract("SR24050", STKPTR(1, 0, 2)), "其它"},
      // One letter gets a second blank; the name stops at its first blank.
      {Contract("M2401", STKPTR(1, 0, 0)), "M  豆粕"},
      {Contract("SR405", STKPTR(1, 0, 2)), "SR 白糖"},
      // "CU a沪铜" is 8 bytes: the cut leaves no half character.
      {Contract("CU2405", STKPTR(1, 0, 1)), "CU a沪"},
      {Contract("M2405"), "M  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.contract.InstrumentID);
    char out[8];
    memset(out, 'x', sizeof out);
    ContractGroupName(c.contract, out);
    EXPECT_STREQ(out, c.group);
  }
  EXPECT_STREQ(ContractProductCode("CU2405"), "CU");
  EXPECT_STREQ(ContractProductCode("SR24050"), "SR24050");
}

TEST_F(DeskTest, FindContractAnswersTheFirstMatchWithoutRegardToCase) {
  const CContractInfo table[] = {Contract("CU2405"), Contract("m2401"), Contract("M2401"), Contract("AP2410")};
  ASSERT_TRUE(desk_.SetContracts(table, 4));
  EXPECT_EQ(desk_.FindContract("M2401"), &desk_.contracts[1]);
  EXPECT_EQ(desk_.FindContract("ap2410"), &desk_.contracts[3]);
  EXPECT_EQ(desk_.FindContract("M240"), nullptr);
  EXPECT_EQ(desk_.FindContract("M24010000"), nullptr);
  EXPECT_EQ(desk_.FindContract(""), nullptr);
  desk_.FreeContracts();
  EXPECT_EQ(desk_.FindContract("M2401"), nullptr);
}

TEST_F(DeskTest, ShortNamesEndAtTheFirstEmptyKeyAndSkipValuesWithoutAComma) {
  struct Case {
    const char *section;
    std::vector<std::pair<std::string, std::string>> names;
  } cases[] = {
      {"sc1=铜,CU2405\nsc2=\nsc3=糖,SR405\n", {{"铜", "CU2405"}}},
      {"sc1=abc\nsc2=豆,M2401\nsc3=,M2405\n", {{"豆", "M2401"}}},
      // Longer texts keep 7 bytes, never half a character.
      {"sc1=一二三四,ABCDEFGHI\n", {{"一二三", "ABCDEFG"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    box_.WriteText("user/880001/Consign.ini", std::string("[ShortCut]\n") + c.section);
    desk_.LoadShortContractNames();
    ASSERT_EQ(desk_.shortNames.GetCount(), int32_t(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_STREQ(desk_.shortNames.GetData()[i].ShortName, c.names[i].first.c_str());
      EXPECT_STREQ(desk_.shortNames.GetData()[i].Contract, c.names[i].second.c_str());
    }
  }
  desk_.SaveShortContractNames();
  EXPECT_EQ(box_.Read("user/880001/Consign.ini"), "[ShortCut]\r\nsc1=一二三,ABCDEFG\r\n");
}

TEST_F(DeskTest, AMissingKeyFileIsWrittenWithTheNineDefaults) {
  desk_.LoadOptionShortcuts();
  const unsigned char expected[] = {
      0, '1', 0, 0, 0, 0, 0, 0, 1, '3', 0, 0, 1, 0, 0, 0, 2, '1', 0, 0, 0, 0, 0, 0,
      3, '3', 0, 0, 1, 0, 0, 0, 4, '2', 0, 0, 2, 0, 0, 0, 5, '1', 0, 0, 0, 0, 0, 0,
      6, '2', 0, 0, 0, 0, 0, 0, 7, '3', 0, 0, 0, 0, 0, 0, 8, '4', 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(box_.Read("user/880001/OptionShortcut.dat"), std::string(reinterpret_cast<const char *>(expected), sizeof expected));
  char key;
  int32_t value;
  EXPECT_TRUE(desk_.FindOptionShortcut(4, &key, &value));
  EXPECT_EQ(key, '2');
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(desk_.FindOptionShortcut(12, &key, &value));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(value, 0);
}

TEST_F(DeskTest, KeyBindingsAreSavedWholeOrNotAtAll) {
  // A record of a slot the dialog doesn't know stays as it is.
  const unsigned char file[] = {20, 'Z', 0, 0, 9, 0, 0, 0, 1, 'B', 0, 0, 1, 0, 0, 0};
  box_.Write("user/880001/OptionShortcut.dat", file, sizeof file);
  desk_.LoadOptionShortcuts();
  ASSERT_EQ(desk_.shortcuts.GetCount(), 2);
  EXPECT_TRUE(desk_.SetOptionShortcut(1, 'S', 1));
  EXPECT_TRUE(desk_.SetOptionShortcut(14, 'Q', 0));
  EXPECT_FALSE(desk_.SetOptionShortcut(15, 'R', 0));
  const unsigned char saved[] = {20, 'Z', 0, 0, 9, 0, 0, 0, 1, 'S', 0, 0, 1, 0, 0, 0, 14, 'Q', 0, 0, 0, 0, 0, 0};
  const std::string before(reinterpret_cast<const char *>(saved), sizeof saved);
  EXPECT_EQ(box_.Read("user/880001/OptionShortcut.dat"), before);

  // The new file can't be written: the old bindings stay on disk.
  std::filesystem::create_directories(AccountPath("OptionShortcut.dat.new"));
  EXPECT_FALSE(desk_.SetOptionShortcut(2, 'K', 0));
  EXPECT_EQ(box_.Read("user/880001/OptionShortcut.dat"), before);
}

TEST_F(DeskTest, TaskOptionsFollowTheTaskKind) {
  TradingOptions &o = desk_.options;
  o.PriceOffset = 2, o.PriceOffsetS = 3, o.TimeOut = 7, o.TimeOutS = 9;
  o.ReInputOrder = false, o.ReInputOrderS = true, o.ActionOnLimit = false, o.ActionOnLimitS = true;
  struct Case {
    uint8_t kind, reorderFlag;
    int offset, timeOut;
    bool reorder, atLimit;
  } cases[] = {
      {kTaskQuick, 1, 2, 7, false, false},
      {kTaskStop, 0, 3, 9, true, true},
      {kTaskCondition, 1, 2, 7, true, false},
      {kTaskCondition, 0, 2, 7, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.kind) * 10 + c.reorderFlag);
    OrderScript task{};
    task.TaskKind = c.kind;
    task.Reorder = c.reorderFlag;
    EXPECT_EQ(desk_.TaskPriceOffset(task), c.offset);
    EXPECT_EQ(desk_.TaskTimeOut(task), c.timeOut);
    EXPECT_EQ(desk_.TaskReorder(task), c.reorder);
    EXPECT_EQ(desk_.TaskActionOnLimit(task), c.atLimit);
  }
}

// ---- the desk's own calls ----

// A 1-lot sell close of cu2402 at the price, as the day's list holds it.
CKivoOrderField ListedClose(const char *reference, double price) {
  CKivoOrderField o{};
  strcpy(o.InstrumentID, "cu2402");
  strcpy(o.OrderRef, reference);
  o.Direction = '1';
  o.OffsetFlag = '3';
  o.HedgeFlag = '1';
  o.OrderStatus[1] = '3';
  o.LimitPrice = price;
  o.VolumeTotal = 1;
  return o;
}

// A call of a login that told the trading day, met by a later login: a
// login of its day keeps it, one of another day forgets it. A login that
// tells no day cannot compare: its first whole order list (the broker
// numbers orders again each day) keeps the call whose order it lists as
// called and forgets it otherwise, also where its number is another
// order's; a list not whole judges nothing. A start finds what was kept.
TEST_F(DeskTest, AnAnsweredCallIsOnlyAnOrderOfItsDay) {
  struct Case {
    const char *name;
    int32_t day;       // the later login's (0: not told)
    double listed;     // the price its first list holds order 1002 at (0: not listed)
    bool whole;
    bool kept;
  } cases[] = {
      {"its day told", 20240115, 0, true, true},
      {"another day told", 20240116, 68800, true, false},
      {"no day told, listed as called", 0, 68800, true, true},
      {"no day told, not listed", 0, 0, true, false},
      {"no day told, its number another order's", 0, 68900, true, false},
      {"no day told, the list not whole", 0, 0, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(AccountPath("owncalls.dat"));
    desk_.ForgetAnsweredCalls();
    desk_.orders.RemoveAll();
    desk_.NewLogin(20240115);
    desk_.NoteAnsweredCall("1002", "cu2402", '1', '1', 1, 68800);
    desk_.NewLogin(c.day);
    desk_.orders.Add(ListedClose("1001", 68800));
    if (c.listed) desk_.orders.Add(ListedClose("1002", c.listed));
    desk_.orderListHeld = ++desk_.orderListsAsked;
    desk_.OrderListHeld(c.whole);
    EXPECT_EQ(desk_.AnsweredCall("1002"), c.kept);
    desk_.ForgetAnsweredCalls();
    EXPECT_EQ(desk_.AnsweredCall("1002"), c.kept);
  }
}

// The calls reach the account's file one checksummed record each. A start
// reads them all, also from the earlier makes' files (rewritten whole with
// each call, one day for all of them, no checksum; or checksummed records
// without the price a watch's call was made at), and past a record a crash
// tore or the disk damaged, which alone is lost; a call noted after it is
// read with the others. What was lost (a record, or all of an empty file a
// power cut left) is told to the trader once, with the stop files' damage
// at their next load.
TEST_F(DeskTest, AStartReadsTheCallsFilePastADamagedRecordAndFromTheEarlierMake) {
  const std::string path = AccountPath("owncalls.dat");
  constexpr size_t kHead = 8, kStride = 60;
  const auto note = [&](const char *reference) { desk_.NoteAnsweredCall(reference, "cu2402", '1', '1', 1, 68800); };
  struct Case {
    const char *name;
    std::function<void()> write;
    std::vector<std::string> read, lost;
    const char *told;  // in what the trader is told; null: nothing
  } cases[] = {
      {"the earlier make",
       [&] {
         std::string bytes("KVOC01\0\0", 8);
         const int32_t day = 20240115, intents[2] = {7, 0};
         bytes.append(reinterpret_cast<const char *>(&day), 4);
         for (int i = 0; i < 2; ++i) {
           char record[20] = {};
           strcpy(record, i == 0 ? "1001" : "1002");
           memcpy(record + 16, &intents[i], 4);
           bytes.append(record, sizeof record);
         }
         box_.WriteText("user/880001/owncalls.dat", bytes);
       },
       {"1001", "1002"}, {}, nullptr},
      {"the make before the watch's call price",
       [&] {
         std::string bytes("KVOC02\0\0", 8);
         for (int i = 0; i < 2; ++i) {
           unsigned char record[52] = {};
           strcpy(reinterpret_cast<char *>(record), i == 0 ? "1001" : "1002");
           const int32_t intent = 7, day = 20240115, volume = 1;
           const int64_t price = 68800000;
           memcpy(record + 16, &intent, 4);
           memcpy(record + 20, &day, 4);
           strcpy(reinterpret_cast<char *>(record + 24), "cu2402");
           record[32] = '1', record[33] = '1', record[34] = 1, record[35] = uint8_t(i);
           memcpy(record + 36, &volume, 4);
           memcpy(record + 40, &price, 8);
           const uint32_t check = uint32_t(crc32(crc32(0L, Z_NULL, 0), record, 48));
           memcpy(record + 48, &check, 4);
           bytes.append(reinterpret_cast<const char *>(record), sizeof record);
         }
         box_.WriteText("user/880001/owncalls.dat", bytes);
       },
       {"1001", "1002"}, {}, nullptr},
      {"a torn tail",
       [&] {
         for (const char *reference : {"1001", "1002", "1003"}) note(reference);
         ASSERT_EQ(std::filesystem::file_size(path), kHead + 3 * kStride);
         std::filesystem::resize_file(path, kHead + 2 * kStride + 20);
       },
       {"1001", "1002"}, {"1003"}, "其中1条记录无法读取"},
      {"a damaged record",
       [&] {
         for (const char *reference : {"1001", "1002", "1003"}) note(reference);
         std::string bytes = box_.Read("user/880001/owncalls.dat");
         bytes[kHead + kStride + 40] ^= 1;  // the price of 1002
         box_.WriteText("user/880001/owncalls.dat", bytes);
       },
       {"1001", "1003"}, {"1002"}, "其中1条记录无法读取"},
      {"empty",
       [&] {
         for (const char *reference : {"1001", "1002"}) note(reference);
         std::filesystem::resize_file(path, 0);
       },
       {}, {"1001", "1002"}, "文件已损坏，无法读取"},
      {"whole", [&] { for (const char *reference : {"1001", "1002"}) note(reference); }, {"1001", "1002"}, {}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    desk_.ForgetAnsweredCalls();
    ASSERT_NO_FATAL_FAILURE(c.write());
    desk_.ForgetAnsweredCalls();
    for (const std::string &reference : c.read) EXPECT_TRUE(desk_.AnsweredCall(reference.c_str())) << reference;
    for (const std::string &reference : c.lost) EXPECT_FALSE(desk_.AnsweredCall(reference.c_str())) << reference;
    for (int load = 0; load < 2; ++load) {
      std::string told;
      LoadStopOrders(desk_, 20240115, &told);
      if (load == 0 && c.told)
        EXPECT_NE(told.find(std::string("本程序所下委托的记录") + "文件已损坏"), std::string::npos) << told;
      if (load == 0 && c.told)
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
      else
        EXPECT_EQ(told, "") << "load " << load;
    }
    note("1004");
    desk_.ForgetAnsweredCalls();
    for (const std::string &reference : c.read) EXPECT_TRUE(desk_.AnsweredCall(reference.c_str())) << reference;
    EXPECT_TRUE(desk_.AnsweredCall("1004"));
  }
  // The earlier make's intent stays its call's.
  desk_.ForgetAnsweredCalls();
  cases[0].write();
  desk_.ForgetAnsweredCalls();
  EXPECT_FALSE(desk_.AnsweredCall("1001", 7));
  EXPECT_TRUE(desk_.AnsweredCall("1002", 7));
}

// Every call of the day stays the program's own, however many: the
// trader's 2,500th call does not make his first read as another's. A file
// that cannot be written whole again (no new file let into its folder)
// after a new day dropped most of the calls it holds takes appends only up
// to a bound, the calls known to the session all the same; the first call
// once it can be written again writes them all, and a start finds them.
TEST_F(DeskTest, TheCallsFileStaysBoundedWhileItCannotBeWrittenWhole) {
  const std::string path = AccountPath("owncalls.dat");
  const auto reference = [](int day, int n) { return std::to_string(day * 100000 + n); };
  const auto note = [&](int day, int n) {
    desk_.NoteAnsweredCall(reference(day, n).c_str(), "cu2402", '1', '1', 1, 68800);
  };
  const auto own = [&](int day, int calls) {
    int count = 0;
    for (int n = 1; n <= calls; ++n) count += desk_.AnsweredCall(reference(day, n).c_str());
    return count;
  };
  // A call of a login that told no day: kept by the next day's login.
  note(0, 1);
  desk_.NewLogin(20240115);
  for (int n = 1; n <= 2500; ++n) note(1, n);
  EXPECT_EQ(own(1, 2500), 2500);
  desk_.ForgetAnsweredCalls();
  EXPECT_EQ(own(1, 2500), 2500);

  std::filesystem::create_directories(path + ".new");
  desk_.NewLogin(20240116);
  ASSERT_EQ(std::filesystem::file_size(path), 8 + 2501 * 60u);
  // The most the file may hold: three times the calls kept, or 3,072.
  for (int n = 1; n <= 1000; ++n) note(2, n);
  EXPECT_LE(std::filesystem::file_size(path), 8 + 3072 * 60u);
  EXPECT_EQ(own(2, 1000), 1000);
  EXPECT_EQ(own(1, 2500), 0);

  std::filesystem::remove(path + ".new");
  note(2, 1001);
  EXPECT_EQ(std::filesystem::file_size(path), 8 + 1002 * 60u);
  desk_.ForgetAnsweredCalls();
  EXPECT_EQ(own(2, 1001), 1001);
  EXPECT_EQ(own(0, 1), 1);
}

// The file written whole again (a torn tail read) is flushed before its
// rename, the folder after it, before the read returns: a power cut never
// leaves an empty file where the calls were.
TEST_F(DeskTest, TheCallsFileWrittenWholeIsOnTheDiskBeforeTheReadReturns) {
  std::string bytes("KVOC02\0\0", 8);
  for (const char *reference : {"1001", "1002"}) {
    unsigned char record[52] = {};
    strcpy(reinterpret_cast<char *>(record), reference);
    const uint32_t check = uint32_t(crc32(crc32(0L, Z_NULL, 0), record, 48));
    memcpy(record + 48, &check, 4);
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  box_.WriteText("user/880001/owncalls.dat", bytes.substr(0, bytes.size() - 10));
  const std::thread::id reader = std::this_thread::get_id();
  std::vector<std::string> flushed;
  platform::SetFolderFlushWatcher([&](const std::string &folder) {
    if (std::this_thread::get_id() == reader) flushed.push_back(folder);
  });
  desk_.ForgetAnsweredCalls();
  platform::SetFolderFlushWatcher(nullptr);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].substr(flushed[0].size() - 7), "/880001");
  EXPECT_EQ(box_.Read("user/880001/owncalls.dat").substr(0, 8), std::string("KVOC03\0\0", 8));
  EXPECT_TRUE(desk_.AnsweredCall("1001"));
  EXPECT_FALSE(desk_.AnsweredCall("1002"));
}

}  // namespace
}  // namespace trading_test
