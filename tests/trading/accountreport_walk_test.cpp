// The report dialog's run: the period from the clock (Monday 2024-01-15,
// 10:00 in Shanghai; the futures market's date is that day), one statement
// asked at a time of a stand-in plug-in that the test answers, the cache,
// and every way a run ends.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classlib/graphics.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "testing/image_capture.h"
#include "standins/simbroker/simbroker.h"
#include "testing/message_trace.h"
#include "testing/pump.h"
#include "testing/sim_broker_link.h"
#include "platform/winuser.h"
#include "plugin/tradeapi.h"
#include "tests/trading/desk_fixture.h"
#include "tests/trading/report_fixture.h"
#include "trading/accountreport.h"
#include "trading/pluginapi.h"
#include "trading/tongjidlg.h"

namespace {

// The plug-in as the walk sees it.
std::vector<std::string> asked;
size_t refuseAt = 0;  // the n-th request is refused (0: none)
int freed = 0;

int Query(char *date, unsigned number, int) {
  asked.push_back(date);
  return number == 1 && asked.size() != refuseAt ? 0 : 7;
}
void Investor(char *, char *id, char *) { strcpy(id, "880001"); }
int ShortName(char *) { return 1; }
void Free(void *block) {
  ++freed;
  free(block);
}

char *Block(const std::string &text) {
  char *block = static_cast<char *>(calloc(576, 1));
  snprintf(block, 576, "%s", text.c_str());
  return block;
}

// What the balance chart's texts do wrong, in the chart's own font: a
// missing unit over the axis, a text wider than its box, dates that overlap.
std::vector<std::string> ChartTextFaults(const TAccountReport &report) {
  std::vector<std::string> faults;
  const int32_t n = report.priceBegin.GetCount();
  if (n == 0) return {"no balances"};
  HDC dc = GetDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font()->SetName("宋体");
  canvas.Font()->SetHeight(13);
  const auto width = [&canvas](const std::string &text) { return canvas.TextWidth(text); };
  double smallest = report.priceBegin.GetData()[0].value, largest = smallest;
  for (int32_t i = 0; i < n; ++i) {
    smallest = std::min(smallest, report.priceBegin.GetData()[i].value);
    largest = std::max(largest, report.priceBegin.GetData()[i].value);
  }
  double bottom = 0, top = 0;
  TAccountReport::ChartAxis(smallest, largest, &bottom, &top);
  const auto labels = TAccountReport::ChartLabels(report.priceBegin.GetData(), n, bottom, top, width);
  bool unit = false;
  for (size_t i = 0; i < labels.size(); ++i) {
    const TAccountReport::TChartLabel &a = labels[i];
    if (a.point < 0 && a.text == "(万元)" && a.box.bottom <= 25) unit = true;
    if (width(a.text) > a.box.right - a.box.left) faults.push_back("\"" + a.text + "\" is cut by its box");
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const TAccountReport::TChartLabel &b = labels[j];
      if (a.point >= 0 && b.point >= 0 && a.box.left < b.box.right && b.box.left < a.box.right)
        faults.push_back("\"" + a.text + "\" overlaps \"" + b.text + "\"");
    }
  }
  if (!unit) faults.push_back("no unit over the axis");
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  return faults;
}

class ReportWalkTest : public trading_test::DeskTest {
 protected:
  ReportWalkTest() {
    asked.clear();
    refuseAt = 0;
    freed = 0;
    TradePlugin = TradePluginApi{};
    TradePlugin.QuerySettlementInfo = &Query;
    TradePlugin.GetInvestor = &Investor;
    TradePlugin.GetShortNameOfTradeSystem = &ShortName;
    TradePlugin.TraderDllFree = &Free;
    report_test::InstallReportFiles();
    Open();
  }
  ~ReportWalkTest() override {
    dialog_.reset();
    TradePlugin = TradePluginApi{};
  }

  TAccountReport &Report() { return desk_.accountReport; }
  void Open() {
    dialog_ = std::make_unique<TTongJiDlg>(nullptr, Report());
    Report().ActiveTongJiDlg = dialog_.get();
  }

  void Click(int mode, int from = 0, int to = 0) {
    if (mode == TAccountReport::kLastWeek) dialog_->XPRadioButton2Click(nullptr);
    if (mode == TAccountReport::kLastMonth) dialog_->XPRadioButton3Click(nullptr);
    if (mode == TAccountReport::kFromTo) {
      dialog_->XPRadioButton4Click(nullptr);
      dialog_->SetPickerDate(dialog_->DateTimePicker1, from);
      dialog_->SetPickerDate(dialog_->DateTimePicker2, to);
    }
    dialog_->XPButton1Click(nullptr);
  }

  // The plug-in's answer to the last request: a statement of that day in
  // its temporary file, or a failure text.
  void Answer(std::string balance = "") {
    const std::string date = asked.back();
    if (balance.empty()) balance = "10" + date.substr(4) + ".00";
    report_test::WriteFile(box_.Path("prog/880001settle.tmp"),
                           "日  期:" + date + "\n上日结存: 1000000.00 当日结存: " + balance + " 可用资金: 5.00\n");
    EXPECT_TRUE(Report().DeliverSettlement(tb::TN_SETTLEMENT_INFO, LPARAM(Block(".\\880001settle.tmp"))));
  }
  void AnswerText(const char *text) {
    EXPECT_TRUE(Report().DeliverSettlement(tb::TN_SETTLEMENT_INFO | tb::TN_TEXT_FLAG, LPARAM(Block(text))));
  }
  // Answers every request until none is outstanding.
  void AnswerAll() {
    for (size_t answered = 0; answered < asked.size() && Report().Fetching() && Report().currentDate[0];) {
      ++answered;
      Answer();
    }
  }
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  bool Idle() const { return dialog_->XPButton1->Enabled() && dialog_->XPButton1->Caption() == "生成报告"; }
  bool Cached(const char *date) const { return std::filesystem::exists(box_.Path(std::string("user/880001/settle/") + date)); }

  std::unique_ptr<TTongJiDlg> dialog_;
};

TEST_F(ReportWalkTest, LastWeekOnAMondayAsksTheFiveTradingDaysThenShowsThePage) {
  Click(TAccountReport::kLastWeek);
  EXPECT_FALSE(dialog_->XPButton1->Enabled());
  EXPECT_EQ(dialog_->XPButton1->Caption(), "查询中，请稍候...");
  AnswerAll();
  EXPECT_EQ(asked, (std::vector<std::string>{"20240108", "20240109", "20240110", "20240111", "20240112"}));
  EXPECT_EQ(freed, 5);
  Pump();
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(std::filesystem::exists(box_.Path("prog/toji.html")));
  EXPECT_TRUE(std::filesystem::exists(box_.Path("prog/images/Report_05.bmp")));
  EXPECT_NE(dialog_->CppWebBrowser1->LocationURL().find("toji.html"), std::string::npos);
  for (const char *day : {"20240108", "20240112"}) EXPECT_TRUE(Cached(day)) << day;

  // Everything cached: nothing is asked, the click itself posts the ready
  // message and the page comes from the cache.
  std::filesystem::remove(box_.Path("prog/toji.html"));
  Click(TAccountReport::kLastWeek);
  EXPECT_EQ(asked.size(), 5u);
  Pump();
  EXPECT_TRUE(Idle());
  EXPECT_NE(report_test::ReadFile(box_.Path("prog/toji.html")).find("<td bgcolor=\"#FFFFFF\">期末账户净值</td>\n<td width=\"39%\" bgcolor=\"#FFFFFF\">100112.00</td>"),
            std::string::npos);

  // The week's chart: its axis says the unit of its values, and every text
  // shows whole, no date over another.
  const std::vector<std::string> faults = ChartTextFaults(Report());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  QImage chart(QString::fromStdString(box_.Path("prog/images/Report_05.bmp")));
  EXPECT_TRUE(chart.save(QString::fromStdString(testing_support::PicturePath("account-report-week-chart.png"))));
}

// A report that cannot be built (the chart's template missing) says so and
// leaves the dialog ready for the next click, not waiting for ever.
TEST_F(ReportWalkTest, AReportThatCannotBeBuiltLeavesTheDialogReady) {
  std::filesystem::remove(box_.Path("prog/images/Sample.bmp"));
  Click(TAccountReport::kLastWeek);
  AnswerAll();
  Pump();
  EXPECT_FALSE(Report().Fetching());
  EXPECT_TRUE(Idle());
}

TEST_F(ReportWalkTest, FromToPeriods) {
  struct Case {
    const char *name;
    int from, to;
    std::vector<std::string> asked;
  } cases[] = {
      {"one past trading day", 20240110, 20240110, {"20240110"}},
      {"today is cut by the market's date", 20240112, 20240115, {"20240112"}},
      {"over a weekend and a new year", 20231229, 20240102, {"20231229", "20240101", "20240102"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(box_.Path("user/880001/settle"));
    asked.clear();
    Click(TAccountReport::kFromTo, c.from, c.to);
    AnswerAll();
    EXPECT_EQ(asked, c.asked);
    Pump();
    EXPECT_TRUE(Idle());
  }
}

TEST_F(ReportWalkTest, PeriodsWithoutARequestOnlyTellTheUser) {
  struct Case {
    int from, to;
    const char *box;
  } cases[] = {
      {20240112, 20240110, "开始日期必须早于结束日期。  "},
      {20240113, 20240114, "当前日期区间内没有结算信息"},
      {20240115, 20240116, "当前日期区间内没有结算信息"},
  };
  for (const Case &c : cases) {
    boxes_.Clear();
    Click(TAccountReport::kFromTo, c.from, c.to);
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, c.box);
    EXPECT_EQ(boxes_.Calls()[0].caption, "提示");
    EXPECT_TRUE(Idle());
  }
}

TEST_F(ReportWalkTest, DayWithoutStatementIsSkippedAndAskedAgainNextTime) {
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  AnswerText("结算单未发布");
  Answer();
  EXPECT_EQ(asked, (std::vector<std::string>{"20240110", "20240111"}));
  Pump();
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(Cached("20240110"));
  EXPECT_TRUE(Cached("20240111"));
  EXPECT_EQ(boxes_.Count(), 0u);
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  EXPECT_EQ(asked.back(), "20240110");
}

// The cache serves the days the broker gave since the login. After a new
// login (the broker may have been started again) a cached day is asked
// again and the broker's statement replaces it; a day it no longer has is
// dropped, and a period without a single statement says so instead of
// showing a page of zeros.
TEST_F(ReportWalkTest, AfterANewLoginTheBrokersStatementReplacesTheCachedOne) {
  const auto closing = [this] {
    const std::string page = report_test::ReadFile(box_.Path("prog/toji.html"));
    const std::string label = "期末账户净值</td>\n<td width=\"39%\" bgcolor=\"#FFFFFF\">";
    const size_t at = page.find(label);
    if (at == std::string::npos) return std::string();
    const size_t from = at + label.size();
    return page.substr(from, page.find('<', from) - from);
  };
  Click(TAccountReport::kFromTo, 20240110, 20240110);
  Answer("501980.00");
  Pump();
  EXPECT_EQ(closing(), "501980.00");
  Click(TAccountReport::kFromTo, 20240110, 20240110);  // from the cache
  Pump();
  EXPECT_EQ(asked.size(), 1u);

  Report().NewLogin();
  Click(TAccountReport::kFromTo, 20240110, 20240110);
  ASSERT_EQ(asked.size(), 2u);
  Answer("500990.00");
  Pump();
  EXPECT_EQ(closing(), "500990.00");
  std::string cached;
  ASSERT_TRUE(ExpandStatement(box_.Path("user/880001/settle/20240110").c_str(), &cached));
  EXPECT_NE(cached.find("500990.00"), std::string::npos);
  Click(TAccountReport::kFromTo, 20240110, 20240110);  // the new one, from the cache
  Pump();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(closing(), "500990.00");
  EXPECT_EQ(boxes_.Count(), 0u);

  Report().NewLogin();
  std::filesystem::remove(box_.Path("prog/toji.html"));
  Click(TAccountReport::kFromTo, 20240110, 20240110);
  AnswerText("结算单未发布");
  Pump();
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_FALSE(Cached("20240110"));
  EXPECT_FALSE(std::filesystem::exists(box_.Path("prog/toji.html")));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "当前日期区间内没有结算信息");
  EXPECT_TRUE(Idle());
}

// After a new login the kept days are asked again. Where the broker cannot
// give one now (its failure text, a failure without a text, a refused
// request, first or later in the walk) the kept statement stands: the
// report is built from it, with no box, and its file stays as it was. A
// day the broker gives replaces its file.
TEST_F(ReportWalkTest, AKeptDayTheBrokerFailsToGiveComesFromItsFile) {
  const auto closing = [this] {
    const std::string page = report_test::ReadFile(box_.Path("prog/toji.html"));
    const std::string label = "期末账户净值</td>\n<td width=\"39%\" bgcolor=\"#FFFFFF\">";
    const size_t at = page.find(label);
    if (at == std::string::npos) return std::string();
    const size_t from = at + label.size();
    return page.substr(from, page.find('<', from) - from);
  };
  const auto kept = [this](const char *date) {
    std::string text;
    ExpandStatement(box_.Path(std::string("user/880001/settle/") + date).c_str(), &text);
    return text;
  };
  enum How { kText, kNoText, kRefusedFirst, kRefusedLater, kGiven };
  const struct {
    const char *name;
    How how;
    int to;
    const char *closing, *day10;  // the page's last balance; what 20240110 keeps afterwards
  } cases[] = {
      {"the broker's failure text", kText, 20240110, "100110.00", "100110.00"},
      {"a failure without a text", kNoText, 20240110, "100110.00", "100110.00"},
      {"the first request refused", kRefusedFirst, 20240110, "100110.00", "100110.00"},
      {"a later request refused", kRefusedLater, 20240111, "100111.00", "500990.00"},
      {"the broker gives the day", kGiven, 20240110, "500990.00", "500990.00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(box_.Path("user/880001/settle"));
    // An earlier login kept both days.
    Report().NewLogin();
    refuseAt = 0;
    Click(TAccountReport::kFromTo, 20240110, 20240111);
    AnswerAll();
    Pump();
    ASSERT_TRUE(Cached("20240110") && Cached("20240111"));
    std::filesystem::remove(box_.Path("prog/toji.html"));
    const std::string day11 = kept("20240111");
    boxes_.Clear();
    asked.clear();
    freed = 0;

    Report().NewLogin();
    if (c.how == kRefusedFirst) refuseAt = 1;
    if (c.how == kRefusedLater) refuseAt = 2;
    Click(TAccountReport::kFromTo, 20240110, c.to);
    if (c.how == kText) AnswerText("查询失败：系统忙");
    if (c.how == kNoText) EXPECT_TRUE(Report().DeliverSettlement(tb::TN_SETTLEMENT_INFO | tb::TN_TEXT_FLAG, 0));
    if (c.how == kRefusedLater || c.how == kGiven) Answer("500990.00");
    Pump();
    EXPECT_EQ(asked.size(), size_t(c.to == 20240110 ? 1 : 2));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(closing(), c.closing);
    EXPECT_NE(kept("20240110").find(c.day10), std::string::npos);
    EXPECT_EQ(kept("20240111"), day11);
    EXPECT_EQ(freed, c.how == kText || c.how == kRefusedLater || c.how == kGiven ? 1 : 0);
  }
}

TEST_F(ReportWalkTest, FailuresEndTheRunWithTheirBox) {
  // The broker's own text.
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  AnswerText("查询失败：系统忙");
  EXPECT_FALSE(Idle());
  Pump();
  EXPECT_TRUE(Idle());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "查询失败：系统忙");
  EXPECT_EQ(boxes_.Calls()[0].caption, "错误");
  EXPECT_EQ(freed, 1);

  // A failure that came without its text block (the plug-in had none).
  boxes_.Clear();
  refuseAt = 0;
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  EXPECT_TRUE(Report().DeliverSettlement(tb::TN_SETTLEMENT_INFO | tb::TN_TEXT_FLAG, 0));
  Pump();
  EXPECT_TRUE(Idle());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "查询结算单失败，系统内存不足。");
  EXPECT_EQ(freed, 1);

  // A request refused later in the walk.
  boxes_.Clear();
  asked.clear();
  refuseAt = 2;
  Click(TAccountReport::kFromTo, 20240109, 20240111);
  Answer();
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "查询交易日失败，请稍后重试");
  EXPECT_TRUE(Idle());
  Pump();
  EXPECT_TRUE(Idle());

  // The first request refused: the button never changes.
  boxes_.Clear();
  asked.clear();
  refuseAt = 1;
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_TRUE(Idle());
}

TEST_F(ReportWalkTest, ClosingTheDialogWhileFetchingEndsTheWalk) {
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  dialog_.reset();
  Answer();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(freed, 1);
  // With the dialog gone from the desk nothing is forwarded.
  Report().ActiveTongJiDlg = nullptr;
  EXPECT_FALSE(Report().DeliverSettlement(tb::TN_SETTLEMENT_INFO, 0));
  Pump();
}

TEST_F(ReportWalkTest, DamagedCacheIsAskedAgain) {
  Click(TAccountReport::kFromTo, 20240110, 20240110);
  AnswerAll();
  Pump();
  ASSERT_TRUE(Cached("20240110"));
  report_test::WriteFile(box_.Path("user/880001/settle/20240110"), "not a stream");
  Click(TAccountReport::kFromTo, 20240110, 20240110);
  EXPECT_EQ(asked, (std::vector<std::string>{"20240110", "20240110"}));
}

// The whole road: the plug-in itself, logged in to the simulated broker,
// which has statements for four days of the week and none for Wednesday.
TAccountReport *simReport = nullptr;
LRESULT MainWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TRADE_NOTIFY && (wParam & 0xFFFF) == tb::TN_SETTLEMENT_INFO && simReport) {
    simReport->DeliverSettlement(wParam, lParam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The real plug-in logged in at the simulated broker of the test, its
// statements delivered to the report through a main window of the trace.
class SimReportWalkTest : public ReportWalkTest {
 protected:
  void LogInAtTheSimulatedBroker(testing_support::MessageTrace &trace) {
    TradePlugin = TradePluginApi{};
    ASSERT_EQ(LoadTradePlugin(nullptr), 1);
    box_.WriteText("cfg/Consign.ini", "[jsd]\ns1=主站\ns1a=127.0.0.1\ns1p=17001\ns1t=1\n");
    const HWND main = trace.Create(0);
    trace.SetHandler(main, &MainWindow);
    simReport = &Report();
    char account[] = "880001", password[] = "111111", certificate[] = "", settings[] = "..\\user\\Consign.ini";
    ASSERT_EQ(TradePlugin.TradeInitialize(main, WM_TRADE_NOTIFY, 0, account, password, certificate, settings), 0);
  }
};

TEST_F(SimReportWalkTest, LastWeekFromTheSimulatedBroker) {
  std::string script = sim::SimBroker::DefaultScript();
  for (const char *date : {"20240108", "20240109", "20240111", "20240112"}) {
    const std::string file = box_.Path(std::string("statements/") + date);
    std::filesystem::create_directories(box_.Path("statements"));
    report_test::WriteFile(file, std::string("客户号:880001    客户名称:张三\n日  期:") + date +
                                     "\n上日结存: 1000000.00    当日结存: 1001000.00    可用资金: 5.00\n");
    script += std::string("statement 880001 ") + date + " file=" + file + "\n";
  }
  testing_support::SimBrokerLink link(script);
  ASSERT_TRUE(link.Attached());
  testing_support::MessageTrace trace;
  LogInAtTheSimulatedBroker(trace);
  if (HasFatalFailure()) return;

  Click(TAccountReport::kLastWeek);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(boxes_.Count(), 0u);
  for (const char *day : {"20240108", "20240109", "20240111", "20240112"}) EXPECT_TRUE(Cached(day)) << day;
  EXPECT_FALSE(Cached("20240110"));
  EXPECT_TRUE(std::filesystem::exists(box_.Path("prog/toji.html")));
  int asked6072 = 0;
  for (const std::string &line : link.Broker().RecordedLines()) asked6072 += line.find("||6072||") != std::string::npos;
  EXPECT_EQ(asked6072, 5);
  TradePlugin.TradeFinalize();
  simReport = nullptr;
}

// The same road with a kept day the broker fails to give after a new
// login: the report takes it from its file. A day that is not kept ends
// the run with the broker's failure, as before.
TEST_F(SimReportWalkTest, AKeptDayTheSimulatedBrokerFailsToGive) {
  std::string script = sim::SimBroker::DefaultScript();
  std::filesystem::create_directories(box_.Path("statements"));
  for (const char *date : {"20240110", "20240111"}) {
    const std::string file = box_.Path(std::string("statements/") + date);
    report_test::WriteFile(file, std::string("客户号:880001    客户名称:张三\n日  期:") + date +
                                     "\n上日结存: 1000000.00    当日结存: 1001000.00    可用资金: 5.00\n");
    script += std::string("statement 880001 ") + date + " file=" + file + "\n";
  }
  testing_support::SimBrokerLink link(script);
  ASSERT_TRUE(link.Attached());
  testing_support::MessageTrace trace;
  LogInAtTheSimulatedBroker(trace);
  if (HasFatalFailure()) return;
  Click(TAccountReport::kFromTo, 20240110, 20240111);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Idle(); }));
  ASSERT_TRUE(Cached("20240110") && Cached("20240111"));

  const auto asked6072 = [&] {
    int n = 0;
    for (const std::string &line : link.Broker().RecordedLines()) n += line.find("||6072||") != std::string::npos;
    return n;
  };
  for (const bool keptFirst : {true, false}) {
    SCOPED_TRACE(keptFirst ? "kept" : "not kept");
    if (!keptFirst) std::filesystem::remove(box_.Path("user/880001/settle/20240110"));
    std::filesystem::remove(box_.Path("prog/toji.html"));
    boxes_.Clear();
    const int before = asked6072();
    Report().NewLogin();
    ASSERT_TRUE(link.Broker().LoadScript("fail 1 -100"));
    Click(TAccountReport::kFromTo, 20240110, 20240111);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(asked6072() - before, keptFirst ? 2 : 1);
    EXPECT_EQ(boxes_.Count(), keptFirst ? 0u : 1u);
    EXPECT_EQ(std::filesystem::exists(box_.Path("prog/toji.html")), keptFirst);
    EXPECT_EQ(Cached("20240110"), keptFirst);
  }
  TradePlugin.TradeFinalize();
  simReport = nullptr;
}

// The simulated broker's own statement, in the layout its plug-in names:
// a day with a lot bought and sold again at one price pays its fees and
// marks nothing to market. The day in progress has no statement yet and
// nothing of it is kept; once the broker settled it, it is.
TEST_F(SimReportWalkTest, TheSimulatedBrokersStatementOfADayOfTrades) {
  testing_support::SimBrokerLink link(std::string(sim::SimBroker::DefaultScript()) + "tradedate 20240112\n");
  ASSERT_TRUE(link.Attached());
  testing_support::MessageTrace trace;
  LogInAtTheSimulatedBroker(trace);
  if (HasFatalFailure()) return;
  for (const char *flags : {"00", "13"}) {  // buy to open, sell to close today
    char contract[] = "cu2405", exchange[] = "SHFE", ref[16] = {}, error[128] = {};
    ASSERT_EQ(TradePlugin.OrderInsert(contract, exchange, 68600, 1, flags[0], flags[1], '1', ref, error), 0) << error;
  }

  Click(TAccountReport::kFromTo, 20240112, 20240112);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Idle(); }));
  EXPECT_FALSE(Cached("20240112"));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "当前日期区间内没有结算信息");
  boxes_.Clear();

  ASSERT_TRUE(link.Broker().LoadScript("reinit"));
  Click(TAccountReport::kFromTo, 20240112, 20240112);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_TRUE(Cached("20240112"));
  // The page: the fees of both trades, nothing marked to market, and the
  // closing trade in the statistics.
  const std::string page = report_test::ReadFile(box_.Path("prog/toji.html"));
  EXPECT_NE(page.find("<td bgcolor=\"#f7f5be\"><strong>cu2405</strong></td>"), std::string::npos);
  EXPECT_NE(page.find("手续费</td>\n<td bgcolor=\"#FFFFFF\">10.00</td>"), std::string::npos);
  EXPECT_NE(page.find("盯市盈亏汇总</td>\n<td width=\"39%\" bgcolor=\"#FFFFFF\">0.00</td>"), std::string::npos);
  TradePlugin.TradeFinalize();
  simReport = nullptr;
}

}  // namespace
