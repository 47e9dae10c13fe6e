// The settlement statement parsers: a small statement of each layout parsed
// into the report's arrays and compared with a golden dump, and the cases
// where a layout's rules meet odd input.
#include <gtest/gtest.h>

#include <string>

#include "testing/market_fixture_min.h"
#include "tests/trading/report_fixture.h"
#include "trading/accountreport.h"

using report_test::DumpJson;
using report_test::ExpectGolden;
using report_test::WriteFile;

namespace {

// Layout A: '|' columns; an opening balance, margin and position profit of
// 0.00 on a flat account.
const char *const kLayoutA =
    "客户号：100200    客户名称：李四\n"
    "日期：20240108\n"
    "期初结存：       0.00   上日余额： 300.00\n"
    "出 入 金：    2000.00   期末结存：    52000.00   可用资金：   40000.00\n"
    "手 续 费：      12.00   保证金占用：     0.00   基础保证金：  7.00\n"
    "平仓盈亏：     500.00   质押金：  9.00\n"
    "持仓盯市盈亏：     0.00\n"
    "成交记录\n"
    "|成交日期|交易所|品种|交割期|买卖|投保|成交价|手数|成交额|开平|手续费|平仓盈亏|成交序号|\n"
    "-----------------------------------------------------------\n"
    "| 20240108 | 大商所 | m | 2405 | 买 | 投 | 3300 | 2 | 66000 | 开仓 | 4.00 | 0 | T001 |\n"
    "| 20240108 | 大商所 | m | 2405 | 卖出 | 投机 | 3350 | 1 | 33500 | 平仓 | 2.00 | 500.00 | T002 |\n"
    "|共2条|\n"
    "平仓明细\n"
    "|平仓日期|交易所|品种|交割期|开仓日期|买卖|手数|开仓价|昨结算|成交价|平仓盈亏|\n"
    "| 20240108 | 大商所 | m | 2405 | 20240105 | 卖 | 1 | 3300 | 3300 | 3350 | 500.00 |\n"
    "|共1条|\n"
    "持仓汇总\n"
    "|品种|交割期|买持|买均价|卖持|卖均价|昨结算|结算价|持仓盯市盈亏|保证金|投保|\n"
    "| m | 2405 | 1 | 3300 | 0 | 0 | 3300 | 3300 | 0.00 | 0.00 | 投 |\n"
    "|共1条|\n";

// Layout B, the system's own: blank columns; a contract longer than its
// field and a direction whose cut falls inside a character.
const char *const kLayoutB =
    "                    交易结算单\n"
    "客户号:880001    客户名称:张三\n"
    "日  期:20240108\n"
    "上日结存: 1000000.00    当日结存: 1012345.00    可用资金: 900000.00\n"
    "出入金: 5000.00    客户权益: 1012345.00    风险度: 10.5%\n"
    "手续费: 25.50    保证金占用: 112345.00    追加保证金: 0.00\n"
    "平仓盈亏: 3000.00    交割保证金: 0.00    追加保证金: 0.00\n"
    "成交记录\n"
    "成交日期 交易所 品种 交割期 买卖 成交价 手数 开平 成交额 手续费 投保 平仓盈亏\n"
    "20240108 上期所 cu 2405 卖 70500 1 平仓 352500 5.10 投 3000\n"
    "20240108 上期所 abcdefghijklmnop qrstuvwxyz 卖出 70000 2 开仓 700000 10.20 投机 0\n"
    "共 2 条\n"
    "平仓明细\n"
    "平仓日期 交易所 品种 交割期 成交序号 买卖 成交价 开仓日期 开仓价 手数 昨结算 平仓盈亏\n"
    "20240108 上期所 cu 2405 001 卖 70500 20240105 69900 1 69800 3000\n"
    "共 1 条\n"
    "持仓汇总\n"
    "交易所 品种 交割期 买持 买均价 卖持 卖均价 昨结算 结算价 持仓盈亏 浮动盈亏 保证金 投保\n"
    "上期所 cu 2405 2 70000 0 0 69800 70200 2000 2000 70200 投\n"
    "上期所 al 2405 0 0 1 19000 19100 19050 -500 -500 9500 投\n"
    "共 2 条\n";

// Layout B, a day without positions or trades and with an empty date.
const char *const kLayoutBFlat =
    "客户号:880001    客户名称:张三\n"
    "日  期:\n"
    "上日结存: 1012345.00    当日结存: 1012345.00    可用资金: 1012345.00\n"
    "出入金: 0.00    客户权益: 1012345.00    风险度: 0%\n"
    "持仓汇总\n"
    "交易所 品种 交割期 买持 买均价 卖持 卖均价 昨结算 结算价 持仓盈亏 浮动盈亏 保证金 投保\n"
    "共 0 条\n";

// Layout C with the long headers; the fee stands far out on a padded row.
std::string LayoutCLong() {
  // The blanks stand between two neighbouring columns, so the row still has the ten values its
  // header names, but the fee starts more than 220 bytes into the line. The golden dump shows
  // whether it was still read.
  const std::string pad(220, ' ');
  return "客户帐单_交易编码\n"
         "资产帐号      客户名称    日期        币种\n"
         "----------------------------------------\n"
         "300400        王五        20240108    人民币\n"
         "客户帐单_资金清单\n"
         "期初结存   入金    出金   手续费  平仓盈亏 期末结存  可用资金  持仓盈亏 保证金  风险度  其它\n"
         "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n"
         "100000.00  0.00  500.00  20.00  300.00  99780.00  80000.00  0.00  19780.00  19.8%  0.00\n"
         "成交记录\n"
         "成交日期  交易所  合约  成交编号  买卖  成交价  手数  成交金额  开平  手续费\n"
         "------\n"
         "20240108  郑商所  SR405  C001  卖  6400  2  128000  平仓" +
         pad + "10.00\n" +
         "合计\n"
         "平仓盈亏单\n"
         "平仓日期  交易所  合约  平仓编号  买卖  平仓价  开仓价  手数  昨结算  平仓盈亏  备注  开仓日期\n"
         "20240108  郑商所  SR405  C001  卖  6400  6385  2  6390  300.00  无  20240105\n"
         "合计\n"
         "持仓盈亏单\n"
         "成交编号  合约  买持  买均价  卖持  卖均价  结算价  昨结算  持仓盈亏  保证金\n"
         ".P001  SR405  1  6390  0  0  6400  6390  100.00  19780.00\n"
         "合计\n";
}

// Layout C with the short headers.
const char *const kLayoutCShort =
    "客户帐单_资金清单\n"
    "上日权益  入金  出金  手续费  平仓盈亏  期末权益  可用资金  持仓盈亏  保证金  风险度  其它\n"
    "5000.00  1000.00  0.00  3.00  -40.00  5957.00  5000.00  0.00  957.00  16%  0\n"
    "成交记录\n"
    "成交日期  交易所  合约  成交编号  买卖  成交价  手数  开平  手续费\n"
    "20240109  上期所  rb2405  S1  买  3900  1  平仓  3.00\n"
    "合计\n"
    "平仓盈亏单\n"
    "平仓日期  交易所  合约  买卖  平仓价  开仓价  手数  昨结算  平仓盈亏  备注  开仓日期\n"
    "20240109  上期所  rb2405  买  3900  3860  1  3880  -40.00  无  20240108\n"
    "合计\n"
    "持仓盈亏单\n"
    "合约  买持  买均价  卖持  卖均价  结算价  昨结算  持仓盈亏  保证金\n"
    "rb2405  0  0  1  3850  3890  3880  -400.00  957.00\n"
    "合计\n";

// The same parser has to read this variant although its cash figures are labelled pairs over
// several lines instead of one row under a header. The trade and closed lot lists end in a lone 0,
// the position list in 合计. The cash part gives a close profit of 706.00 and the lot 660.00, so the
// two sources can be told apart.
const char *const kLayoutCFloating =
    "交易结算单（浮动）\n"
    "期货客户帐单_交易编码\n"
    "资产帐号  客户名称  日期  币种\n"
    "500600  赵六  20240110  人民币\n"
    "期货客户帐单_资金清单\n"
    "上日帐面资金: 50000.00   期末权益: 50500.00\n"
    "期间入金: 0.00   期间出金: 200.00\n"
    "期间手续费: 6.00   持仓保证金: 4000.00\n"
    "浮动平仓盈亏: 706.00   可用资金: 46500.00\n"
    "成交记录单\n"
    "成交日期  交易所  合约  成交编号  买卖  投保  成交价  手数  成交金额  开平  手续费\n"
    "20240110  中金所  IF2402  F1  卖  投  3300  1  990000  平仓  6.00\n"
    "0\n"
    "平仓盈亏单\n"
    "平仓日期  交易所  合约  平仓编号  买卖  平仓价  开仓价  手数  昨结算  平仓盈亏\n"
    "20240110  中金所  IF2402  F1  卖  3300  3297.8  1  3299  660.00\n"
    "0\n"
    "持仓盈亏单\n"
    "成交编号  合约  买持  买均价  卖持  卖均价  结算价  昨结算  持仓盈亏  保证金\n"
    "F0  IF2402  1  3290  0  0  3300  3295  3000.00  4000.00\n"
    "合计\n";

// Each test starts with an empty report, but within a test several statements may be parsed into
// the same one. That is how the tests below check what a second statement adds, replaces or leaves
// alone.
class StatementParseTest : public testing::Test {
 protected:
  // Writes the text into the sandbox's prog folder and returns the relative backslash path that
  // the parsers are given. A name used twice overwrites the earlier statement. The result is a
  // std::string, so a c_str() taken directly from the call is valid only until the end of that
  // full expression, which covers the parser call.
  std::string Statement(const std::string &name, const std::string &text) {
    const std::string path = box_.Path("prog/" + name);
    WriteFile(path, text);
    return ".\\" + name;
  }
  market_fixture::MarketSandbox box_;
  TAccountReport report_;
};

TEST_F(StatementParseTest, EachLayoutFillsTheArraysAsTheGoldenDump) {
  struct Case {
    const char *golden;
    std::string text;
    // A pointer to member lets one table drive the three parsers. The last three rows all go
    // through ParseStatementC, which has to tell its variants apart by the text alone.
    void (TAccountReport::*parse)(const char *);
  } cases[] = {
      {"layout_a.json", kLayoutA, &TAccountReport::ParseStatementA},
      {"layout_b.json", kLayoutB, &TAccountReport::ParseStatementB},
      {"layout_c_long.json", LayoutCLong(), &TAccountReport::ParseStatementC},
      {"layout_c_short.json", kLayoutCShort, &TAccountReport::ParseStatementC},
      {"layout_c_floating.json", kLayoutCFloating, &TAccountReport::ParseStatementC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    report_.ClearArrays();
    // The two names are fields of the report and not arrays, so they are emptied here by hand. The
    // short layout C has no account section; without this its dump could show the holder and
    // account of the statement before it.
    report_.holderName[0] = report_.accountId[0] = '\0';
    (report_.*c.parse)(Statement("s.txt", c.text).c_str());
    ExpectGolden(DumpJson(report_), c.golden);
  }
}

TEST_F(StatementParseTest, LayoutAReadTwiceKeepsItsTradesAndPositions) {
  const std::string path = Statement("a.txt", kLayoutA);
  report_.ParseStatementA(path.c_str());
  // The file is the same, so its date is already in the report when it comes up again. Adding the
  // rows a second time would make 4 trades and 2 closed lots.
  report_.ParseStatementA(path.c_str());
  EXPECT_EQ(report_.dates.GetCount(), 1);
  EXPECT_EQ(report_.trades.GetCount(), 2);
  EXPECT_EQ(report_.closedLots.GetCount(), 1);
  // The second reading stopped at its date, before the positions.
  EXPECT_EQ(report_.positionsA.GetCount(), 1);
  EXPECT_EQ(report_.priceBegin.GetCount(), 2);  // opening and closing balance, once
}

TEST_F(StatementParseTest, LayoutAFlatCashLineStillTakesTheClosingBalance) {
  report_.ParseStatementA(Statement("a.txt",
                                    "日期：20240108\n"
                                    "出 入 金：       0.00   期末结存：    52000.00   可用资金：   0.00\n")
                              .c_str());
  // A deposit of 0.00 is no entry, but it must not end the reading of the line: the closing
  // balance and the available funds stand behind it. The available funds are kept even at 0.00, so
  // the rule for zeros differs from field to field.
  EXPECT_EQ(report_.cashMoves.GetCount(), 0);
  ASSERT_EQ(report_.priceEnd.GetCount(), 1);
  EXPECT_EQ(report_.priceEnd.GetData()[0].value, 52000.0);
  ASSERT_EQ(report_.available.GetCount(), 1);
  EXPECT_EQ(report_.available.GetData()[0].value, 0.0);
}

// A day without closes or fees: 0.00 is no entry, so the overview shows
// "0" and the statistics count nothing; the margin is still taken.
TEST_F(StatementParseTest, LayoutAZeroCloseProfitAndFeeAreNoEntries) {
  report_.ParseStatementA(Statement("a.txt",
                                    "日期：20240108\n"
                                    "平仓盈亏：       0.00   质押金：     0.00\n"
                                    "手 续 费：       0.00   保证金占用：  5000.00\n")
                              .c_str());
  EXPECT_EQ(report_.closeProfits.GetCount(), 0);
  EXPECT_EQ(report_.fees.GetCount(), 0);
  ASSERT_EQ(report_.margins.GetCount(), 1);
  EXPECT_EQ(report_.margins.GetData()[0].value, 5000.0);
  // The second statement needs another date, since a date already read would stop the parser
  // before the figures. Its close profit is negative, which shows that the rule leaves out zero
  // only and not everything below it. With nothing added by the first statement, each array now
  // holds exactly one entry.
  report_.ParseStatementA(Statement("b.txt",
                                    "日期：20240109\n"
                                    "平仓盈亏：     -20.00   质押金：     0.00\n"
                                    "手 续 费：       3.50   保证金占用：  5000.00\n")
                              .c_str());
  ASSERT_EQ(report_.closeProfits.GetCount(), 1);
  EXPECT_EQ(report_.closeProfits.GetData()[0].value, -20.0);
  ASSERT_EQ(report_.fees.GetCount(), 1);
  EXPECT_EQ(report_.fees.GetData()[0].value, 3.5);
}

TEST_F(StatementParseTest, LayoutALongLineIsCutAndItsRestPassedOver) {
  // The rest past the line buffer would read as a date line of its own.
  std::string line(4095, 'x');
  line.append("日期：20240199\n");
  report_.ParseStatementA(Statement("a.txt", line + "日期：20240108\n").c_str());
  ASSERT_EQ(report_.dates.GetCount(), 1);
  EXPECT_STREQ(report_.dates.GetData()[0].date, "20240108");
}

TEST_F(StatementParseTest, LayoutBPositionProfitsAreThisStatementsSum) {
  report_.ParseStatementB(Statement("b1.txt", kLayoutB).c_str());
  ASSERT_EQ(report_.positionProfits.GetCount(), 1);
  // The two positions give 2000 - 500 = 1500, kept as a single entry and not one for each
  // position.
  EXPECT_EQ(report_.positionProfits.GetData()[0].value, 1500.0);
  // This statement has no positions and no date. The sum must be replaced by 0 and not added to,
  // so the count stays at 1, and the two positions of the first statement must be gone.
  report_.ParseStatementB(Statement("b2.txt", kLayoutBFlat).c_str());
  ASSERT_EQ(report_.positionProfits.GetCount(), 1);
  EXPECT_EQ(report_.positionProfits.GetData()[0].value, 0.0);
  EXPECT_EQ(report_.positions.GetCount(), 0);
  // The period opens with the first statement's opening balance, undated.
  ASSERT_EQ(report_.priceBegin.GetCount(), 3);
  EXPECT_STREQ(report_.priceBegin.GetData()[0].date, "");
  EXPECT_EQ(report_.priceBegin.GetData()[0].value, 1000000.0);
  EXPECT_STREQ(report_.priceBegin.GetData()[1].date, "20240108");
}

TEST_F(StatementParseTest, AStatementCutInsideASectionLeavesTheNextOneAlone) {
  // The text ends right after the trade heading, so the parser finishes while still inside the
  // trade section.
  report_.ParseStatementB(Statement("cut.txt", "日  期:20240108\n成交记录\n").c_str());
  // The line starts with a digit as real trade rows do, because their first column is the date. If
  // the section were remembered from the cut statement, it would be taken for a trade.
  report_.ParseStatementB(Statement("next.txt", "日  期:20240109\n2 this line is no trade\n").c_str());
  EXPECT_EQ(report_.trades.GetCount(), 0);
  report_.ParseStatementA(Statement("cutA.txt", "日期：20240110\n成交记录\n").c_str());
  // The same check for layout A, whose rows are known by their bars. The dates differ throughout,
  // so no statement is passed over as already read.
  report_.ParseStatementA(Statement("nextA.txt", "日期：20240111\n|x|y|\n").c_str());
  EXPECT_EQ(report_.trades.GetCount(), 0);
}

TEST_F(StatementParseTest, AMissingFileAddsNothing) {
  report_.ParseStatementA(".\\missing.txt");
  report_.ParseStatementB(".\\missing.txt");
  report_.ParseStatementC(".\\missing.txt");
  // Comparing with the dump of a new report covers all that the dump contains, so there is no need
  // to check the arrays one by one.
  EXPECT_EQ(DumpJson(report_), DumpJson(TAccountReport()));
}

// Works on strings alone, so it needs neither the sandbox nor a report.
TEST(StatementText, BlanksAndLabels) {
  char out[64];
  // The returned length leaves out the terminating null: three letters remain of the eight
  // characters.
  EXPECT_EQ(RemoveBlanks(out, " a b\tc "), 3);
  EXPECT_STREQ(out, "abc");
  // A run of blanks and tabs, however mixed, becomes one separator, which turns blank columns into
  // the same form as barred ones.
  CollapseBlanks('|', out, "a   b \t c");
  EXPECT_STREQ(out, "a|b|c");
  // Never half a character: "日期：" is 6 bytes, then 4 bytes of room.
  CopyAfterLabel(out, 5, "日期：中文字", 6, 20);
  EXPECT_STREQ(out, "中文");
  // Characters take two bytes here, since three of them make the 6 bytes of the label. A size of 4
  // leaves 3 bytes beside the null: the first character fits, and the odd byte stays unused
  // because it would hold half of the second.
  CopyAfterLabel(out, 4, "日期：中文字", 6, 20);
  EXPECT_STREQ(out, "中");
  // The text has only 4 bytes, fewer than the 6 to be skipped. The result must be an empty string,
  // with nothing read from behind the end of the text.
  CopyAfterLabel(out, sizeof out, "日期", 6, 20);
  EXPECT_STREQ(out, "");
}

}  // namespace
