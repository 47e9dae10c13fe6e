/*
 * Tests a trading query page first on its own, then through its form, with the plug-in's entries
 * replaced by local functions. The fixture points the plug-in table at them for the length of a
 * test, and the query functions note their dates in a log. A log entry therefore means a query got
 * past the page's checks, and an unchanged log means it was refused. The page tests hand each
 * query its time in milliseconds; the form test moves the harness clock instead.
 */
#include "trading/querypage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/image_capture.h"
#include "testing/print_dialog_standin.h"
#include "testing/view_harness.h"
#include "tests/trading/desk_fixture.h"
#include "tests/trading/fixed_font_check.h"
#include "trading/pluginapi.h"
#include "trading/queryform.h"

namespace {

// Free functions have no fixture to write to, so they reach the running test's log through this
// pointer. It is null between tests.
std::vector<std::string> *g_log = nullptr;
const char *g_tradeDate = "20240301";

// Copies eight digits and the terminator, so the caller's buffer needs at least nine bytes.
int TradeDate(char *out) {
  std::strcpy(out, g_tradeDate);
  return 0;
}
int History(char *from, char *to, int) {
  g_log->push_back(std::string("trade ") + from + " " + to);
  return 0;
}
int Statistics(char *from, char *to) {
  g_log->push_back(std::string("statistics ") + from + " " + to);
  return 0;
}
// Notes the call like the others but returns 7, so that a test can see the page put a plug-in
// error code into its hint.
int Money(char *from, char *to) {
  g_log->push_back(std::string("money ") + from + " " + to);
  return 7;
}
int Funds(char *date, int) {
  g_log->push_back(std::string("funds ") + date);
  return 0;
}

class QueryPageTest : public trading_test::DeskTest {
 protected:
  QueryPageTest() {
    saved_ = TradePlugin;
    // Empties the whole table, so a test has just the entries set below. The check that the centre
    // statement is not offered relies on this.
    TradePlugin = {};
    g_log = &log_;
    g_tradeDate = "20240301";
    TradePlugin.GetTradeDate = TradeDate;
    TradePlugin.QueryTrade = History;
    TradePlugin.QueryTradeStatistics = Statistics;
    TradePlugin.QueryMoneyHistory = Money;
    TradePlugin.QueryTradingAccount = Funds;
    // Reads locked_ at the time of each call, so a test can lock history halfway through.
    page_.historyLocked = [this] { return locked_; };
  }
  ~QueryPageTest() override {
    TradePlugin = saved_;
    g_log = nullptr;
  }
  // Counts the page objects by searching the raw bytes. The "s" test leaves out "/Type /Pages",
  // the node that holds the pages together. It works as long as the PDF writes its page
  // dictionaries uncompressed and with this spacing.
  static int PageCount(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pdf = bytes.str(), page = "/Type /Page";
    int count = 0;
    for (size_t at = pdf.find(page); at != std::string::npos; at = pdf.find(page, at + 1))
      if (at + page.size() < pdf.size() && pdf[at + page.size()] != 's') ++count;
    return count;
  }

  TradePluginApi saved_;
  std::vector<std::string> log_;
  // Declared before page_, whose constructor takes it. Tests also call it directly to stand for
  // another user of the same interval.
  TQueryGate gate_;
  TQueryPage page_{gate_};
  bool locked_ = false;
};

TEST_F(QueryPageTest, TabsSetUpTheirDatesSteppedBackFromTheTradeDate) {
  page_.ChangeTab(TQueryPage::kHistory);
  // Six days back across the leap day: March 1 less one is February 29, less six is February 24.
  EXPECT_EQ(page_.firstDate, "20240224");
  EXPECT_EQ(page_.secondDate, "20240301");
  EXPECT_EQ(page_.firstLabel, "起始日期:");
  page_.ChangeTab(TQueryPage::kStatistics);
  // Thirty days back: 29 of them reach February 1, the last one January 31.
  EXPECT_EQ(page_.firstDate, "20240131");
  EXPECT_EQ(TQueryPage::DaysBefore("20230301", 1), "20230228");
  EXPECT_EQ(TQueryPage::DaysBefore("20240101", 1), "20231231");

  page_.ChangeTab(TQueryPage::kStatement);
  EXPECT_TRUE(page_.radiosShown && page_.daily);
  EXPECT_FALSE(page_.cfmmcShown);  // the plug-in has no centre statement
  page_.StatementKindClick(false);
  EXPECT_EQ(page_.secondLabel, "查询月份:");
  EXPECT_EQ(page_.hint, "月份格式为YYYYMM，如200708。不填月份则查询当月。");
  page_.ChangeTab(TQueryPage::kPassword);
  EXPECT_TRUE(page_.passwordPanel);
}

TEST_F(QueryPageTest, QueriesWithinTheIntervalAreRefused) {
  page_.ChangeTab(TQueryPage::kFunds);
  page_.Query(20000);
  EXPECT_EQ(page_.hint, "正在查询资金状况...");
  // 9999 ms after the accepted query, one short of the ten seconds.
  page_.Query(29999);
  EXPECT_EQ(page_.hint, "为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
  EXPECT_EQ(page_.hintColour, TQueryPage::kRed);
  EXPECT_EQ(log_, std::vector<std::string>{"funds 20240301"});
  // The lists' refresh shares the interval.
  ASSERT_TRUE(gate_.Pass(40000));
  // Ten seconds have passed since the page's own query, but only 5000 ms since the gate last let
  // something through, so the log stays at one entry.
  page_.Query(45000);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(QueryPageTest, HistoryDatesAreCheckedAndClamped) {
  page_.ChangeTab(TQueryPage::kHistory);
  page_.firstDate = "20240229";
  page_.secondDate = "20240220";
  page_.Query(1000);
  EXPECT_EQ(page_.hint, "查询失败，起始日期应小于等于结束日期。");
  EXPECT_TRUE(log_.empty());
  // The refused query still started the interval.
  page_.firstDate = "20240220";
  page_.Query(5000);
  EXPECT_TRUE(log_.empty());

  page_.secondDate = "20240310";
  // The end date lies after the trade date; the page pulls it back to 20240301 before sending and
  // shows the changed value.
  page_.Query(20000);
  EXPECT_EQ(page_.secondDate, "20240301");
  EXPECT_EQ(log_, std::vector<std::string>{"trade 20240220 20240301"});

  // In a session of market 3 (or without it) history and statistics wait.
  locked_ = true;
  // The queries from here on are 20 seconds apart, so the interval refuses none of them and the
  // hint comes from the lock or the plug-in.
  page_.Query(40000);
  EXPECT_EQ(page_.hint, "交易时段内不允许查询历史成交。");
  page_.ChangeTab(TQueryPage::kStatistics);
  page_.Query(60000);
  EXPECT_EQ(page_.hint, "交易时段内不允许查询交易统计。");
  page_.ChangeTab(TQueryPage::kMoney);
  // The lock is still on, yet the query reaches the plug-in: cash movements are not held back by
  // it.
  page_.Query(80000);
  EXPECT_EQ(page_.hint, "查询出入金失败 (7) ");
  EXPECT_EQ(log_.back(), "money 20240131 20240301");
}

TEST_F(QueryPageTest, MarketThreeMissingLocksHistory) {
  // A page of its own, because the fixture has replaced page_'s historyLocked and the default rule
  // is what is checked here.
  TQueryPage plain(gate_);
  ASSERT_EQ(MarketAt(3), nullptr);
  EXPECT_TRUE(plain.historyLocked());
}

TEST_F(QueryPageTest, PrintingContinuesOnNewPagesAndEndsOnAGiantLine) {
  std::ostringstream memo;
  for (int i = 0; i < 100; ++i) memo << "2024-03-01 成交 M2405 买 开仓 " << i << "\r\n";
  page_.memo = memo.str();
  // In the test's own folder: copies of this binary run side by side.
  const std::string pdf = box_.Path("query-print.pdf");
  {
    PrintDialogStandIn dialog(pdf);
    ASSERT_TRUE(page_.Print());
  }
  EXPECT_EQ(PageCount(pdf), 2);

  // One line too tall for an empty page gets a page of its own.
  page_.memo = "first\r\n" + std::string(30000, 'W') + "\r\nlast";
  const std::string giant = box_.Path("giant.pdf");
  {
    PrintDialogStandIn dialog(giant);
    ASSERT_TRUE(page_.Print());
  }
  EXPECT_EQ(PageCount(giant), 3);
  {
    PrintDialogStandIn cancelled("");
    EXPECT_FALSE(page_.Print());
  }
}

class QueryFormTest : public QueryPageTest {
 protected:
  // Sets the index and then calls the change handler itself, so the page has switched tabs before
  // the pump lets the form redraw.
  void ShowTab(TQueryForm &form, int tab) {
    form.XPTabControl2->SetTabIndex(tab);
    form.XPTabControl2Change(form.XPTabControl2);
    harness_.Pump();
  }
  testing_support::ViewHarness harness_;
};

TEST_F(QueryFormTest, FormShowsThePageAndQueriesTheTypedDates) {
  TQueryForm form(nullptr, page_);
  form.Show();
  harness_.Pump();
  EXPECT_EQ(form.XPMemo3->Width(), form.Panel17->Width() - 153);
  EXPECT_EQ(form.Panel17->Width(), form.XPTabControl2->Width() - 11);
  EXPECT_EQ(trading_test::TableFontProblem(form.XPMemo3->Font()), "");  // the reports' columns line up

  testing_support::PictureSheet sheet(2);
  ShowTab(form, TQueryPage::kStatement);
  EXPECT_FALSE(form.XPEdit3->Visible());
  EXPECT_TRUE(form.XPEdit11->Visible() && form.XPRadioButton6->Visible() && form.XPRadioButton6->Checked());
  form.XPRadioButton7->SetChecked(true);
  form.XPRadioButton7->OnClick(form.XPRadioButton7);
  EXPECT_FALSE(page_.daily);
  EXPECT_EQ(form.Label22->Caption(), page_.hint);
  sheet.Add("结算单", harness_.Render(form.Handle()));

  ShowTab(form, TQueryPage::kHistory);
  EXPECT_EQ(form.XPEdit3->Text(), "20240224");
  EXPECT_EQ(form.XPEdit11->Text(), "20240301");
  form.XPEdit3->SetText("20240229");
  form.XPEdit11->SetText("20240228");
  form.XPButton27->Click();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(form.Label22->Caption(), "查询失败，起始日期应小于等于结束日期。");
  // The refused click started the interval too, so the clock has to pass ten seconds before the
  // next click can get through.
  harness_.Advance(10001, 10001);
  // Only the start date is corrected; the end date typed before the refusal is still in its box
  // and is sent with it.
  form.XPEdit3->SetText("20240226");
  form.XPButton27->Click();
  EXPECT_EQ(log_, std::vector<std::string>{"trade 20240226 20240228"});
  sheet.Add("历史成交", harness_.Render(form.Handle()));

  ShowTab(form, TQueryPage::kPassword);
  EXPECT_TRUE(form.Panel15->Visible());
  EXPECT_FALSE(form.Panel17->Visible());
  harness_.SavePng(sheet.Compose(), "query-page");
}

}  // namespace
