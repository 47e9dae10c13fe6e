// The report page, its close statistics, the balance chart and the
// statement cache.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "classlib/picture.h"
#include "platform/path.h"
#include "testing/image_capture.h"
#include "testing/market_fixture_min.h"
#include "tests/trading/report_fixture.h"
#include "trading/accountreport.h"

using report_test::ExpectGolden;
using report_test::ReadFile;
using report_test::WriteFile;

namespace {

// N is deduced from the field itself, so the copy is bounded by the size of each record's own
// array, and passing a plain char pointer as the field does not compile. Text that is too long is
// cut at N - 1 bytes and still ends in a null, even if the cut splits a character of several
// bytes.
template <size_t N>
void Set(char (&field)[N], const char *text) {
  // Going through "%s" copies a percent sign in the text as it stands.
  snprintf(field, N, "%s", text);
}

// Value initialisation zeroes the fields not set here. The date is fixed, so cases that need
// closes on several days get them from the lots. The reference matters to the case that ties lots
// to trades.
ChengJiaoJiLu Trade(const char *contract, const char *direction, const char *openClose, int volume, double profit,
                    const char *ref = "") {
  ChengJiaoJiLu t{};
  Set(t.statementDate, "20240108");
  Set(t.contract, contract);
  Set(t.direction, direction);
  Set(t.openClose, openClose);
  Set(t.tradeRef, ref);
  t.volume = volume;
  t.closeProfit = profit;
  return t;
}

// The prices are constants and the profit is passed in separately, so the two need not agree: a
// lot from 70000 to 70500 may carry -1200. Expected sums in the tests rest on the profit argument,
// not on the prices.
PingCangMingXi Lot(const char *closeDate, const char *contract, const char *direction, int volume, double profit,
                   const char *ref = "") {
  PingCangMingXi l{};
  Set(l.closeDate, closeDate);
  Set(l.openDate, "20240105");
  Set(l.exchange, "上期所");
  Set(l.contract, contract);
  Set(l.direction, direction);
  Set(l.closeRef, ref);
  l.volume = volume;
  l.openPrice = 70000;
  l.closePrice = 70500;
  l.prevSettle = 69800;
  l.profit = profit;
  return l;
}

// Members are built before the constructor body runs, box_ ahead of report_, so the report files
// are installed once the sandbox exists. Destruction goes the other way round, which keeps the
// sandbox in place until the report is gone. Keep the two declarations in this order.
class ReportPageTest : public testing::Test {
 protected:
  ReportPageTest() { report_test::InstallReportFiles(); }

  // Two days of layout B: a long closed with a gain, a short with a loss,
  // two positions at the end; a holder name that needs escaping.
  void FillPeriod() {
    Set(report_.accountId, "880001");
    Set(report_.holderName, "张<&\"三");
    Set(report_.startDate, "20240108");
    Set(report_.endDate, "20240109");
    // The undated entry is the balance the period opens with; the dated ones follow in day order,
    // and the last equals the closing balance in priceEnd.
    report_.priceBegin.Add(PriceBegin{"", 1000000});
    report_.priceBegin.Add(PriceBegin{"20240108", 1012345});
    report_.priceBegin.Add(PriceBegin{"20240109", 1011000.5});
    report_.priceEnd.Add(PriceEnd{"20240109", 1011000.5});
    report_.available.Add(KeYongZiJin{900000});
    report_.margins.Add(BaoZhengJin{112345});
    // Agrees with the two positions added below: 2000 - 500 = 1500.
    report_.positionProfits.Add(ChiCangYingKui{1500});
    report_.cashMoves.Add(ChuRuJin{5000});
    report_.fees.Add(ShouXuFei{25.5});
    report_.fees.Add(ShouXuFei{10});
    report_.closeProfits.Add(PingCangYingKui{3000});
    report_.closeProfits.Add(PingCangYingKui{-1200});
    report_.trades.Add(Trade("cu2405", "买", "开仓", 2, 0));
    report_.trades.Add(Trade("cu2405", "卖", "平仓", 1, 3000));
    report_.trades.Add(Trade("cu2405", "买", "平仓", 2, -1200));
    // The lot of the later day goes in first, so SortClosedLots gets a list that is not yet in
    // date order.
    report_.closedLots.Add(Lot("20240109", "cu2405", "买", 2, -1200));
    report_.closedLots.Add(Lot("20240108", "cu2405", "卖", 1, 3000));
    ChiCangMingXiJsd p{};
    Set(p.statementDate, "20240109");
    Set(p.exchange, "上期所");
    Set(p.contract, "cu2405");
    Set(p.hedgeFlag, "投");
    p.buyVolume = 2;
    p.buyAverage = 70000;
    p.settlePrice = 70200;
    p.profit = 2000;
    p.margin = 70200;
    report_.positions.Add(p);
    // The record is reused for the second position, so date, exchange and hedge flag carry over.
    // So does buyAverage, which stays at 70000 beside a buy volume of 0.
    Set(p.contract, "al2405");
    p.buyVolume = 0;
    p.sellVolume = 1;
    p.sellAverage = 19000;
    p.settlePrice = 19050;
    p.profit = -500;
    p.margin = 9500;
    report_.positions.Add(p);
  }

  // Runs the steps in the order the page needs them: lots sorted, statistics and period result
  // worked out, then the page written from the filled report. A failed write is reported with
  // EXPECT because ASSERT cannot be used in a function that returns a value; the test then goes on
  // with whatever ReadFile gives.
  std::string Page(int layout) {
    report_.SortClosedLots();
    report_.BuildCloseStatistics(layout);
    report_.ComputePeriodPnl();
    EXPECT_TRUE(report_.WritePage(".\\toji.txt", layout));
    return ReadFile("toji.txt");
  }

  market_fixture::MarketSandbox box_;
  TAccountReport report_;
};

TEST_F(ReportPageTest, PageOfAPeriodMatchesTheGoldenPage) {
  FillPeriod();
  const std::string page = Page(1);
  ExpectGolden(page, "toji.html");
  // Statement texts are escaped; the chart's address has both its quotes.
  EXPECT_NE(page.find("姓名: 张&lt;&amp;&quot;三</td>"), std::string::npos);
  EXPECT_EQ(page.find("张<"), std::string::npos);
  EXPECT_NE(page.find("<img src=\".\\images\\Report_05.bmp\"/> </td>"), std::string::npos);
}

// The only trade opens a position. The statistics heading and its totals row must still appear,
// while the closed lots heading and the rows per contract must not.
TEST_F(ReportPageTest, PeriodWithoutClosesShowsZeroTotalsAndNoClosedLots) {
  report_.trades.Add(Trade("cu2405", "买", "开仓", 2, 0));
  const std::string page = Page(1);
  EXPECT_NE(page.find("交易统计"), std::string::npos);
  // The totals row is matched as one run of cells: two blanks, two whole numbers, then three
  // amounts with two decimals. A changed order or number format breaks the match.
  EXPECT_NE(page.find("<td bgcolor=\"#ecf9ff\"><strong>总计</strong></td>\n"
                      "<td bgcolor=\"#ecf9ff\">&nbsp;</td>\n<td bgcolor=\"#ecf9ff\">&nbsp;</td>\n"
                      "<td bgcolor=\"#ecf9ff\">0</td>\n<td bgcolor=\"#ecf9ff\">0</td>\n"
                      "<td bgcolor=\"#ecf9ff\">0.00</td>\n<td bgcolor=\"#ecf9ff\">0.00</td>\n"
                      "<td bgcolor=\"#ecf9ff\">0.00</td>\n"),
            std::string::npos);
  EXPECT_EQ(page.find(">平仓记录</div>"), std::string::npos);
  EXPECT_EQ(page.find("#f7f5be"), std::string::npos);  // no contract rows
}

// The same three closes reach the statistics by three routes and must give the same figures: sells
// of 1 lot at 3000 and 3 lots at -300, and a buy of 2 lots at -1200.
TEST_F(ReportPageTest, CloseStatisticsSplitLongAndShortPerContract) {
  using G = PingCangTongJi;
  struct Case {
    const char *name;
    int layout;
    std::function<void(TAccountReport &)> fill;
  } cases[] = {
      {"closing trades", 1,
       [](TAccountReport &r) {
         // Both closing words, 平仓 and 平今, have to count. The opening trade of 5 lots must stay
         // out, or the total volume would be 11 instead of 6.
         r.trades.Add(Trade("cu2405", "卖", "平仓", 1, 3000));
         r.trades.Add(Trade("cu2405", "买", "平今", 2, -1200));
         r.trades.Add(Trade("cu2405", "卖", "平仓", 3, -300));
         r.trades.Add(Trade("cu2405", "买", "开仓", 5, 0));
       }},
      {"closed lots of layout 2", 2,
       [](TAccountReport &r) {
         // No trades are added here, so the figures can come only from the lots.
         r.closedLots.Add(Lot("20240108", "cu2405", "卖", 1, 3000));
         r.closedLots.Add(Lot("20240108", "cu2405", "买", 2, -1200));
         r.closedLots.Add(Lot("20240109", "cu2405", "卖", 3, -300));
       }},
      {"close profits filled in from the lots by reference", 1,
       [](TAccountReport &r) {
         // These trades carry a profit of 0 and get it from the lots with the same reference. T1
         // has two lots, 2000 + 1000 = 3000, yet remains one close of volume 1.
         r.trades.Add(Trade("cu2405", "卖", "平仓", 1, 0, "T1"));
         r.trades.Add(Trade("cu2405", "买", "平仓", 2, 0, "T2"));
         r.trades.Add(Trade("cu2405", "卖", "平仓", 3, 0, "T3"));
         r.closedLots.Add(Lot("20240108", "cu2405", "卖", 1, 2000, "T1"));
         r.closedLots.Add(Lot("20240108", "cu2405", "卖", 1, 1000, "T1"));
         r.closedLots.Add(Lot("20240108", "cu2405", "买", 2, -1200, "T2"));
         r.closedLots.Add(Lot("20240109", "cu2405", "卖", 3, -300, "T3"));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new report for each case keeps closes of the case before out of the counts.
    TAccountReport report;
    c.fill(report);
    report.BuildCloseStatistics(c.layout);
    // ASSERT stops here when there is no entry, since the next line reads the first one.
    ASSERT_EQ(report.closeStats.GetCount(), 1);
    const PingCangTongJi &s = report.closeStats.GetData()[0];
    EXPECT_STREQ(s.contract, "cu2405");
    // Pairs of count and volume, in group order: all closes (3, 1 + 2 + 3 = 6), sells (2, 1 + 3 =
    // 4), sells with a gain, sells with a loss, buys, buys with a gain, buys with a loss. The
    // profits below use the same order, so the first is 3000 - 1200 - 300 = 1500. Reordering the
    // groups means reordering both tables.
    const int expected[G::kGroups][2] = {{3, 6}, {2, 4}, {1, 1}, {1, 3}, {1, 2}, {0, 0}, {1, 2}};
    const double profit[G::kGroups] = {1500, 2700, 3000, -300, -1200, 0, -1200};
    for (int g = 0; g < G::kGroups; ++g) {
      EXPECT_EQ(s.groups[g].count, expected[g][0]) << g;
      EXPECT_EQ(s.groups[g].volume, expected[g][1]) << g;
      EXPECT_DOUBLE_EQ(s.groups[g].profit, profit[g]) << g;
    }
  }
}

// ---- the chart ----

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
// Written without alpha, so pixels go through Rgb before they are compared.
constexpr uint32_t kOrange = 0xFF7F28, kGrid = 0xDBD9DA, kBlack = 0x000000;

// Whether a colour is within a pixel of the point.
bool Near(const platform::PixelImage &image, int x, int y, uint32_t colour) {
  // Looks at the 3 by 3 block around the point, which allows for a coordinate rounded either way.
  // The point should lie at least one pixel inside the picture.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Rgb(image.At(x + dx, y + dy)) == colour) return true;
  return false;
}

class BalanceChartTest : public ReportPageTest {
 protected:
  // Replaces the series with the given values, dated from 20240101 on, and loads the saved bitmap
  // back, so the pixels checked are those in the file and not those in memory.
  platform::PixelImage Draw(std::initializer_list<double> values) {
    report_.priceBegin.RemoveAll();
    int day = 1;
    for (double v : values) {
      PriceBegin p{};
      snprintf(p.date, sizeof p.date, "202401%02d", day++ % 100);  // two digits
      p.value = v;
      report_.priceBegin.Add(p);
    }
    EXPECT_TRUE(report_.DrawBalanceChart());
    TBitmap saved;
    platform::PixelImage image;
    EXPECT_TRUE(saved.LoadFromFile(".\\images\\Report_05.bmp"));
    saved.GetPixels(image);
    return image;
  }
};

TEST_F(BalanceChartTest, AxisIsRoundedToHoldTheSeries) {
  struct Case {
    double smallest, largest, bottom, top;
  } cases[] = {
      {1003000, 1190000, 1000000, 1200000},
      {5000, 5000, 5000, 5001},      // flat
      {-1234, 800, -1300, 800},      // negative bottom: away from zero
      {-1234, -50, -1300, 10000},    // nothing above 0
      {0.5, 0.9, 0.5, 0.9},          // below 1
      {0, 37, 0, 37},
  };
  // Except for the special cases marked above, the ends are rounded outward to two leading digits:
  // 1003000 goes down to 1000000, 1190000 up to 1200000, and -1234 down to -1300.
  for (const Case &c : cases) {
    double bottom = 0, top = 0;
    TAccountReport::ChartAxis(c.smallest, c.largest, &bottom, &top);
    EXPECT_DOUBLE_EQ(bottom, c.bottom) << c.smallest;
    EXPECT_DOUBLE_EQ(top, c.top) << c.largest;
  }
  double bottom = 0, top = 0;
  TAccountReport::ChartAxis(1003000, 1190000, &bottom, &top);
  // Labels count in units of ten thousand. The range of 200000 is split into five steps of 40000,
  // so step 1 is 1040000, shown as 104.00, and step 5 is the top.
  const char *labels[] = {"104.00", "108.00", "112.00", "116.00", "120.00"};
  for (int t = 1; t <= 5; ++t) EXPECT_EQ(TAccountReport::AxisLabel(bottom, top, t), labels[t - 1]);
}

TEST_F(BalanceChartTest, LineAndGridOnTheSavedBitmap) {
  // Bottom at 1.0 million (y 182), top at 1.2 million (y 25).
  platform::PixelImage image = Draw({1000000, 1200000});
  // The points stand at x 60 and 365, so the middle is 212.5, and between y 182 and 25 it is
  // 103.5. Near absorbs the halves.
  EXPECT_TRUE(Near(image, 212, 103, kOrange));  // half-way along the line
  EXPECT_EQ(Rgb(image.At(365, 100)), kGrid);    // the newest point's grid line
  EXPECT_EQ(Rgb(image.At(60, 100)), kGrid);     // room for the first one's label
  EXPECT_EQ(Rgb(image.At(365, 184)), kBlack);   // its tick
  EXPECT_EQ(Rgb(image.At(200, 100)), 0xFFFFFF);

  // One point stands at the right edge.
  image = Draw({1000000});
  EXPECT_EQ(Rgb(image.At(365, 100)), kGrid);
  EXPECT_NE(Rgb(image.At(60, 100)), kGrid);

  // A flat series lies on the bottom line.
  image = Draw({5000, 5000, 5000});
  // The axis runs from 5000 to 5001 here, which gives a range to scale by and puts the value 5000
  // at the very bottom.
  EXPECT_TRUE(Near(image, 130, 182, kOrange));
  EXPECT_FALSE(Near(image, 130, 100, kOrange));

  // A negative bottom keeps the lowest point inside the box.
  image = Draw({-1234, 800});
  // The axis runs from -1300 to 800 over 157 pixels. The value -1234 is 66 / 2100 of the way up,
  // about 5 pixels above y 182, so the line starts near y 177 and has risen to about 176 at x 62.
  EXPECT_TRUE(Near(image, 62, 176, kOrange));
}

// Checks only that a chart of 22 days is drawn, can be read by QImage and is saved as a PNG to
// look at. No pixel is compared.
TEST_F(BalanceChartTest, MonthOfBalancesAsAPicture) {
  std::vector<double> month = {1003000, 1012000, 1008000, 1025000, 1031000, 1022000, 1040000, 1055000,
                               1049000, 1061000, 1077000, 1072000, 1090000, 1101000, 1096000, 1110000,
                               1125000, 1118000, 1132000, 1150000, 1161000, 1190000};
  report_.priceBegin.RemoveAll();
  for (size_t i = 0; i < month.size(); ++i) {
    PriceBegin p{};
    snprintf(p.date, sizeof p.date, "202401%02d", int(i + 2));
    p.value = month[i];
    report_.priceBegin.Add(p);
  }
  ASSERT_TRUE(report_.DrawBalanceChart());
  // QImage opens files by itself, so the backslash path is resolved first.
  QImage chart(QString::fromStdString(platform::ResolvePath(".\\images\\Report_05.bmp")));
  ASSERT_FALSE(chart.isNull());
  EXPECT_TRUE(chart.save(QString::fromStdString(testing_support::PicturePath("balance-chart.png"))));
}

TEST_F(BalanceChartTest, MissingTemplateBuildsNoChart) {
  std::filesystem::remove("images/Sample.bmp");
  // One balance is present, so an empty series cannot be the reason for the refusal.
  report_.priceBegin.Add(PriceBegin{"", 1});
  EXPECT_FALSE(report_.DrawBalanceChart());
  EXPECT_FALSE(std::filesystem::exists("images/Report_05.bmp"));
}

// ---- the cache ----

class StatementCacheTest : public testing::Test {
 protected:
  market_fixture::MarketSandbox box_;
};

TEST_F(StatementCacheTest, StatementsComeBackWhole) {
  std::string lines;
  // The running number makes each line different, and the loop stops once the text has reached
  // 40000 bytes.
  for (int i = 0; lines.size() < 40000; ++i) lines += "20240108 上期所 cu 2405 卖 70500 " + std::to_string(i) + "\r\n";
  std::string random(50000, '\0');
  // The fixed seed gives the same bytes on each run.
  std::mt19937 gen(7);
  for (char &c : random) {
    c = char(gen());
    // Expanding turns CR LF into LF, so a chance pair in the random bytes would be lost. Without
    // any CR the text must come back unchanged.
    if (c == '\r') c = 'r';
  }
  struct Case {
    const char *name;
    std::string text, expanded;
  } cases[] = {
      {"three blocks of text, CR LF made LF", lines, [&] {
         std::string lf = lines;
         // Erasing one character at the match drops the CR and leaves the LF.
         for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
         return lf;
       }()},
      {"blocks that do not compress", random, random},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("s.txt", c.text);
    ASSERT_TRUE(CompressStatementFile(".\\s.txt", ".\\cache"));
    // Mainly a bound for the random bytes: data that does not shrink may grow by less than 200
    // bytes in all.
    EXPECT_LT(ReadFile("cache").size(), c.text.size() + 200);
    ASSERT_TRUE(ExpandStatementFile(".\\cache", ".\\out.txt"));
    EXPECT_EQ(ReadFile("out.txt"), c.expanded);
  }
}

TEST_F(StatementCacheTest, DamagedCacheIsDeleted) {
  std::string text;
  for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  WriteFile("s.txt", text);
  ASSERT_TRUE(CompressStatementFile(".\\s.txt", ".\\good"));
  const std::string packed = ReadFile("good");
  std::string flipped = packed;
  // Inverting the bits changes each of these 16 bytes for certain, whatever they held, and leaves
  // the length alone.
  for (size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i) flipped[i] = char(~flipped[i]);
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"cut inside the last stream", packed.substr(0, packed.size() - 5)},
      {"cut inside the first stream", packed.substr(0, 10)},
      {"bytes changed", flipped},
      {"something after the last stream", packed + "xyz"},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cache is written anew for each case because a failed expansion deletes it. The intact
    // bytes stay in packed.
    WriteFile("cache", c.bytes);
    EXPECT_FALSE(ExpandStatementFile(".\\cache", ".\\out.txt"));
    EXPECT_FALSE(std::filesystem::exists("cache"));
  }
}

// An empty statement is refused just like a missing one, and neither may leave a file behind under
// the cache's name.
TEST_F(StatementCacheTest, MissingOrEmptyStatementLeavesNoCache) {
  EXPECT_FALSE(CompressStatementFile(".\\missing.txt", ".\\cache"));
  EXPECT_FALSE(std::filesystem::exists("cache"));
  WriteFile("empty.txt", "");
  EXPECT_FALSE(CompressStatementFile(".\\empty.txt", ".\\cache"));
  EXPECT_FALSE(std::filesystem::exists("cache"));
}

}  // namespace
