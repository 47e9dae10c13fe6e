// Files a broker, a crash or a damaged disk may leave, each read by the
// loader the program reads it with: a settlement statement, the stop files,
// a drawn-line file and the firing journal. None may crash the reader,
// overflow a sum or give the desk numbers outside what it can act on.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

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

}  // namespace
}  // namespace trading_test
