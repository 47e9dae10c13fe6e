// Files a broker, a crash or a damaged disk may leave, each read by the
// loader the program reads it with: a settlement statement, the stop files,
// a drawn-line file and the firing journal. None may crash the reader,
// overflow a sum or give the desk numbers outside what it can act on.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "charts/drawline.h"
#include "charts/linefile.h"
#include "market/dataio5.h"
#include "tests/trading/report_fixture.h"
#include "tests/trading/stop_world.h"
#include "trading/accountreport.h"
#include "trading/conditionorders.h"
#include "trading/firingjournal.h"

namespace trading_test {
namespace {

// The stop files' record form, as kept on disk.
const std::string kStopMagic("kvstop2\0", 8);

std::string Bytes(const void *data, size_t size) { return std::string(static_cast<const char *>(data), size); }

// A view with one window of the formula "K" on the instrument, its loaded
// objects kept.
class LineOwner : public TLineFileOwner {
 public:
  explicit LineOwner(STKPTR stock) : stock_(stock) {}
  ~LineOwner() override {
    for (TLine *line : slots_) delete line;
  }
  STKPTR LineStock() const override { return stock_; }
  int8_t LinePeriod() const override { return 5; }
  int LineWindowCount() const override { return 1; }
  const char *LineWindowFormula(int) const override { return "K"; }
  TLine **LineSlots() override { return slots_; }
  uint32_t &LineCount() override { return count_; }
  void MapLoadedLine(TLine *line, int window) override { line->map.window = window; }
  CKvIndex *MainFormula() override { return nullptr; }

 private:
  STKPTR stock_;
  TLine *slots_[kMaxViewLines] = {};
  uint32_t count_ = 0;
};

class CraftedFilesTest : public StopWorld {
 public:
  // "linerec.dat" holding one text object of that font height on M01.
  std::string LineFile(int32_t fontHeight) const {
    LINEREC r{};
    strcpy(r.formula, "K");
    r.period = 5;
    const TMarketData *market = MarketAt(1);
    const STKINFO *info = GetStockInfo(STKPTR(1, 0, 0));
    memcpy(r.market, market->m_info.shortName, sizeof r.market);
    memcpy(r.code, info->code, sizeof r.code);
    r.type = 15;
    strcpy(r.text, "支撑");
    strcpy(r.fontFace, "Tahoma");
    r.fontHeight = fontHeight;
    const uint32_t count = 1;
    return std::string("PSL6", 4) + Bytes(&count, 4) + Bytes(&r, sizeof r);
  }
  std::string FontHeightLoaded() {
    TLineFileStore store;
    LineOwner owner(STKPTR(1, 0, 0));
    if (store.LoadLines(owner) != 1) return "nothing loaded";
    return std::to_string(owner.LineSlots()[0]->fontHeight);
  }

  // "firing.jnl" with intents of these numbers.
  static std::string Journal(std::initializer_list<int32_t> numbers) {
    std::string bytes("KVFJ01\0\0", 8);
    for (int32_t number : numbers) {
      FiringIntent intent;
      intent.number = number;
      intent.kind = kFiringCondition;
      unsigned char record[kIntentRecordSize];
      PutIntentRecord(intent, record);
      bytes += Bytes(record, sizeof record);
    }
    return bytes;
  }
  // "firing.jnl" holding a condition order's call a crash cut short,
  // marked at 10:00:00 with the broker's clock that many seconds off.
  static std::string CutCallJournal(int32_t offset) {
    FiringIntent intent;
    intent.number = 1;
    intent.kind = kFiringCondition;
    intent.state = kIntentSending;
    strcpy(intent.instrument, "M2401");
    intent.direction = intent.offset = '0';
    intent.hedge = '1';
    intent.orderVolume = 1;
    intent.stamped = intent.clockKnown = true;
    intent.markTime = 36000;
    intent.markPrice = 3500;
    intent.brokerOffset = offset;
    // The condition order the call was made for, as its firing keeps it.
    ConditionOrder order{};
    strcpy(order.InstrumentID, "M2401");
    order.Direction = order.OffsetFlag = '0';
    order.HedgeFlag = '1';
    order.Volume = 1;
    PutConditionRecord(order, intent.image);
    unsigned char record[kIntentRecordSize];
    PutIntentRecord(intent, record);
    return std::string("KVFJ01\0\0", 8) + Bytes(record, sizeof record);
  }
  // The journal read and its cut call judged by an order list holding an
  // order of its shape: "read", or "damaged" when the read left it out.
  std::string CutCallJudged() {
    TFiringJournal journal(desk_);
    journal.Load();
    const bool read = !journal.Intents().empty();
    CKivoOrderField order{};
    strcpy(order.OrderRef, "1001");
    strcpy(order.InstrumentID, "M2401");
    order.Direction = order.OffsetFlag = '0';
    order.HedgeFlag = '1';
    order.OrderStatus[1] = '3';
    order.VolumeTotal = 1;
    order.LimitPrice = 3500;
    strcpy(order.InsertTime, "10:00:05");
    desk_.orders.Add(order);
    // Asked long after the call's seconds.
    desk_.orderListAskedTick = desk_.orderListHeldTick = GetTickCount() + 600000;
    journal.Reconcile(20240115);
    desk_.orders.RemoveAll();
    return read ? "read" : "damaged";
  }
  // The number the next firing after the journal's load is given.
  std::string NextIntentNumber() {
    TFiringJournal journal(desk_);
    journal.Load();
    FiringIntent intent;
    intent.kind = kFiringCondition;
    OrderScript task{};
    strcpy(task.InstrumentID, "M2401");
    task.Volume = 1;
    const int32_t number = journal.Record(intent, task);
    for (const FiringIntent &held : journal.Intents())
      if (&held != &journal.Intents().back() && held.number == number) return "reused " + std::to_string(number);
    return std::to_string(number);
  }

  // The name, id and dates the report takes from a statement.
  std::string AccountRead(void (TAccountReport::*parse)(const char *)) {
    TAccountReport report;
    (report.*parse)(".\\s.txt");
    return std::string(report.holderName) + "|" + report.accountId + "|" + std::to_string(report.dates.GetCount());
  }
  // The close statistics' count and volume of a layout B statement.
  std::string ClosedVolume() {
    TAccountReport report;
    report.ParseStatementB(".\\s.txt");
    report.BuildCloseStatistics(1);
    if (report.closeStats.GetCount() != 1) return "no statistics";
    const PingCangTongJi::Group &all = report.closeStats.GetData()[0].groups[PingCangTongJi::kAll];
    return std::to_string(all.count) + " closes, " + std::to_string(all.volume) + " lots";
  }

  // The long M2401 position's stop entries after the stop files are read,
  // as "volume@stop" in list order; then one more entry is added to them.
  std::string StopsLoaded() {
    InvestorPosition_Lite &p = AddPosition('2', 5);
    LoadStopOrders(desk_, 20240115);
    std::string out;
    for (const StopOrder *e = p.Stops ? p.Stops->First : nullptr; e; e = e->Next) {
      char entry[64];
      snprintf(entry, sizeof entry, "%s%d@%g", out.empty() ? "" : " ", e->Volume, e->StopPrice);
      out += entry;
    }
    p.AddStop(desk_.positions, 1, 3400, 0, 0, 0, 0, 20240115);
    return out;
  }
};

TEST_F(CraftedFilesTest, EachFileIsReadWithinWhatTheDeskCanActOn) {
  const std::string kLot = StopWorld::Record(3500, 0, 0, 0, 1111638594);
  struct Case {
    const char *what;
    const char *file;  // under the sandbox
    std::string bytes;
    std::function<std::string(CraftedFilesTest &)> read;
    std::string expected;
  } cases[] = {
      {"a layout A account line without the full-width colon", "prog/s.txt",
       "客户号 100200    客户名称 李四\n日期：20240108\n",
       [](CraftedFilesTest &t) { return t.AccountRead(&TAccountReport::ParseStatementA); }, "||1"},
      {"a layout B account line with the full-width colon", "prog/s.txt",
       "客户号:880001    客户名称：张三\n日  期:20240108\n",
       [](CraftedFilesTest &t) { return t.AccountRead(&TAccountReport::ParseStatementB); }, "||1"},
      {"two closing trades each past 32 bits of lots", "prog/s.txt",
       "成交记录\n"
       "20240108 上期所 cu 2405 卖 70500 99999999999 平仓 352500 5.10 投 3000\n"
       "20240108 上期所 cu 2405 卖 70500 99999999999 平仓 352500 5.10 投 3000\n"
       "共 2 条\n",
       [](CraftedFilesTest &t) { return t.ClosedVolume(); }, "2 closes, 4294967294 lots"},
      {"two stop entries whose lots add up past 32 bits", "user/880001/stoporder/M240121.sto",
       kStopMagic + kLot + kLot, [](CraftedFilesTest &t) { return t.StopsLoaded(); }, "5@3500"},
      {"a stop price too large for thousandths", "user/880001/stoporder/M240121.sto",
       kStopMagic + StopWorld::Record(1e300, 0, 0, 0, 2) + StopWorld::Record(3500, 1e300, 0, 0, 2) +
           StopWorld::Record(3490, 0, 0, 0, 2),
       [](CraftedFilesTest &t) { return t.StopsLoaded(); }, "2@3490"},
      {"a text object of font height 100000", "user/linerec.dat", LineFile(100000),
       [](CraftedFilesTest &t) { return t.FontHeightLoaded(); }, std::to_string(kLargestTextFontHeight)},
      {"a text object of the most negative font height", "user/linerec.dat", LineFile(INT32_MIN),
       [](CraftedFilesTest &t) { return t.FontHeightLoaded(); }, std::to_string(-kLargestTextFontHeight)},
      {"a journal intent of the largest number", "user/880001/firing.jnl", Journal({INT32_MAX}),
       [](CraftedFilesTest &t) { return t.NextIntentNumber(); }, "1"},
      {"a journal of the largest number and then 1", "user/880001/firing.jnl", Journal({INT32_MAX, 1}),
       [](CraftedFilesTest &t) { return t.NextIntentNumber(); }, "2"},
      {"a mark with the broker's clock five minutes behind", "user/880001/firing.jnl", CutCallJournal(-300),
       [](CraftedFilesTest &t) { return t.CutCallJudged(); }, "read"},
      {"a mark with the broker's clock all but 2^31 seconds ahead", "user/880001/firing.jnl",
       CutCallJournal(INT32_MAX - 5), [](CraftedFilesTest &t) { return t.CutCallJudged(); }, "damaged"},
      {"a mark with the broker's clock a day behind", "user/880001/firing.jnl", CutCallJournal(-86400),
       [](CraftedFilesTest &t) { return t.CutCallJudged(); }, "damaged"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseAllStops(desk_);
    desk_.positions.RemoveAll();
    box_.Write(c.file, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.read(*this), c.expected);
    std::filesystem::remove(box_.Path(c.file));
  }
}

// A stop file is read by its make, never by its size alone. The unchecked
// make passes over a piece after its last whole record, whatever its size
// (the checked make's trailer's too), and keeps every stop it holds. The
// checked make keeps each record that still holds its check, whatever was
// torn of its magic, its trailer or its checks, and tells the trader what a
// tear or a cut may have taken. Either is written again in the checked make,
// which a second load reads back whole, telling nothing.
TEST_F(CraftedFilesTest, AStopFileIsReadByItsMakeNotByItsSize) {
  const std::string unchecked = kStopMagic + Record(3500, 0, 0, 0, 2) + Record(3490, 0, 0, 0, 1);
  const std::string piece = Record(3480, 0, 0, 0, 4);
  // A fired stop as the first make kept it: no volume, its number in the
  // link, the volumes in the last word.
  std::string firedFirst = Record(3470, 0, 0, 0, 0);
  const uint32_t number = 7, volumes = 1;
  memcpy(firedFirst.data() + 12, &number, 4);
  memcpy(firedFirst.data() + 52, &volumes, 4);
  // The checked make as the program writes it.
  AddPosition('2', 5);
  InvestorPosition_Lite &held = desk_.positions.GetData()[0];
  ASSERT_TRUE(held.AddStop(desk_.positions, 2, 3500, 0, 0, 0, 0, 20240115));
  ASSERT_TRUE(held.AddStop(desk_.positions, 1, 3490, 0, 0, 0, 0, 20240115));
  ASSERT_FALSE(SaveStopOrders(desk_, &held, false));
  const std::string checked = box_.Read("user/880001/stoporder/M240121.sto");
  ASSERT_EQ(checked.size(), 8 + 2 * kStopRecordSize + 8);
  std::string checksTorn = checked;
  for (size_t at = 8 + kStopRecordSize - 4; at < checked.size(); at += kStopRecordSize) checksTorn[at] ^= 1;
  checksTorn.replace(checksTorn.size() - 8, 8, std::string(8, '\0'));

  struct Case {
    std::string what, bytes;
    const char *stops;
    size_t fired;
    const char *told;  // in what the trader is told; null: nothing
  };
  std::vector<Case> cases;
  for (size_t r = 0; r < kStopRecordSize; ++r)
    cases.push_back({"the unchecked make, a piece of " + std::to_string(r) + " bytes after it", unchecked + piece.substr(0, r),
                     "2@3500 1@3490", 0, nullptr});
  cases.push_back({"the unchecked make, 8 bytes of zeros after it", unchecked + std::string(8, '\0'), "2@3500 1@3490", 0,
                   nullptr});
  cases.push_back({"the unchecked make, a fired stop of the first make and 8 bytes", unchecked + firedFirst + piece.substr(0, 8),
                   "2@3500 1@3490", 1, nullptr});
  cases.push_back({"the checked make", checked, "2@3500 1@3490", 0, nullptr});
  cases.push_back({"the checked make, its trailer torn", checked.substr(0, checked.size() - 8) + piece.substr(0, 8),
                   "2@3500 1@3490", 0, nullptr});
  cases.push_back({"the checked make, its magic torn", std::string(8, '\0') + checked.substr(8), "2@3500 1@3490", 0, nullptr});
  for (size_t cut : {1, 8, 9, 63})
    cases.push_back({"the checked make, cut " + std::to_string(cut) + " bytes short", checked.substr(0, checked.size() - cut),
                     cut > 8 ? "2@3500" : "2@3500 1@3490", 0, "其中1条记录"});
  cases.push_back({"the checked make, every check and its trailer torn", checksTorn, "", 0, "其中2条记录"});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int load = 0; load < 2; ++load) {
      ReleaseAllStops(desk_);
      desk_.firedStops.clear();
      if (load == 0) box_.Write("user/880001/stoporder/M240121.sto", c.bytes.data(), c.bytes.size());
      std::string damaged;
      EXPECT_FALSE(LoadStopOrders(desk_, 20240115, &damaged));
      std::string stops;
      for (const StopOrder *e = held.Stops ? held.Stops->First : nullptr; e; e = e->Next)
        stops += (stops.empty() ? "" : " ") + std::to_string(e->Volume) + "@" + std::to_string(int(e->StopPrice));
      EXPECT_EQ(stops, c.stops) << "load " << load;
      EXPECT_EQ(desk_.firedStops.size(), c.fired) << "load " << load;
      if (load == 0 && c.told)
        EXPECT_NE(damaged.find(c.told), std::string::npos) << damaged;
      else
        EXPECT_EQ(damaged, "") << "load " << load;
    }
  }
}

}  // namespace
}  // namespace trading_test
