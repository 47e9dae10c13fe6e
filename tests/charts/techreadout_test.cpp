// The K-line view's read-outs in the main window's world, prices in the
// instrument's divisor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/multitrend.h"
#include "formula/kvindex.h"
#include "techform_world.h"

namespace {

using kline_test::Bar;
using kline_test::Day;

class KLineReadoutTest : public kline_test::TechFormTest {
 protected:
  // A daily K-line pane on the instrument, as a saved page opens it.
  TTechForm *OpenOn(STKPTR stock, std::vector<const char *> names = {"K", "VOL"}) {
    page_ = kline_->Open(Data(names), stock, 8);
    return View(*page_);
  }
  static void Put(TTechForm *v, const std::vector<KLINEBAR> &series) {
    for (size_t i = 0; i < series.size(); ++i) v->bars[i] = series[i];
    v->barCount = uint32_t(series.size());
    v->BuildTimeAxis();
    v->RecalcIndicators(nullptr, false);
    v->DrawChart();
    v->UpdateScreen(true);
  }
  static void Left(TTechForm *v) {
    WORD key = VK_LEFT;
    v->FormKeyDown(nullptr, key, TShiftState());
  }
  // The value shown straight under the caption, by what the caption says.
  static TLabel *ValueUnder(TTechForm *v, const char *caption) {
    TLabel *head = nullptr;
    for (int k = 2; k <= 10; ++k)
      if (v->PanelLabels[k]->Caption() == caption) {
        EXPECT_EQ(head, nullptr) << caption << " shown twice";
        head = v->PanelLabels[k];
      }
    if (!head) return nullptr;
    TLabel *below = nullptr;
    for (int k = 11; k <= 20; ++k) {
      TLabel *l = v->PanelLabels[k];
      if (l->Left() != head->Left() || l->Top() <= head->Top()) continue;
      if (!below || l->Top() < below->Top()) below = l;
    }
    // Nothing caption-like between the caption and its value.
    for (int k = 2; k <= 10; ++k)
      if (below && v->PanelLabels[k]->Top() > head->Top() && v->PanelLabels[k]->Top() < below->Top()) return nullptr;
    return below;
  }

  std::unique_ptr<testing_support::ViewPage> page_;
};

// A futures contract in thousandths: the panel after Left shows each of the
// bar's values under its own caption, in the Part's colours.
TEST_F(KLineReadoutTest, BarPanelShowsEachValueUnderItsCaption) {
  TTechForm *v = OpenOn(Stock(charts_test::DL, 0));
  Put(v, {Bar(Day(2023, 3, 1), 78000000, 78500000, 77800000, 78130000, 900, 50000, 78100000),
          Bar(Day(2023, 3, 2), 78200000, 79000000, 77000000, 78710000, 1188, 52000, 78500000)});
  Left(v);
  ASSERT_TRUE(v->Panel2->Visible());
  ASSERT_EQ(v->cursorBar, 1);
  // The previous close is the earlier bar's settlement, 78100.
  const struct {
    const char *caption, *value;
    int colour;  // display-scheme entry
  } kRows[] = {
      {"涨    跌", "+610.00", 21}, {"幅    度", "+0.78%", 21},  {"收    盘", "78710.00", 21},
      {"开    盘", "78200.00", 21}, {"最    高", "79000.00", 21}, {"最    低", "77000.00", 19},
      {"成 交 量", "1188", 33},     {"持    仓", "52000", 33},    {"结    算", "78500.00", 21},
  };
  for (const auto &row : kRows) {
    TLabel *value = ValueUnder(v, row.caption);
    ASSERT_NE(value, nullptr) << row.caption;
    EXPECT_EQ(value->Caption(), row.value) << row.caption;
    EXPECT_TRUE(value->Visible()) << row.caption;
    EXPECT_EQ(COLORREF(value->Font()->Color()), ViewColor(row.colour)) << row.caption;
  }
  EXPECT_EQ(ValueUnder(v, "成交金额"), nullptr);
  EXPECT_EQ(v->PanelLabels[11]->Caption(), "20230302");
  // Every shown label lies inside the panel.
  for (int k = 2; k <= 20; ++k)
    if (v->PanelLabels[k]->Visible()) EXPECT_LE(v->PanelLabels[k]->Top() + v->PanelLabels[k]->Height(), v->Panel2->Height()) << k;
}

// Today's daily bar takes its change from the live quote, which has the
// day's own previous settlement; an earlier day keeps the bars' change.
TEST_F(KLineReadoutTest, BarPanelTakesTodaysChangeFromTheLiveQuote) {
  TTechForm *v = OpenOn(Stock(charts_test::DL, 0));
  const uint32_t today = TrendTradingDate(Stock(charts_test::DL, 0));
  ASSERT_NE(today, 0u);
  REALQUOTE &q = PutQuote(charts_test::DL, 0);
  q.prevClose = 78000000;
  q.last = 77500000;
  Put(v, {Bar(Day(2023, 3, 1), 78000000, 78500000, 77800000, 78130000, 900, 50000, 0),
          Bar(Day(2023, 3, 2), 78000000, 78500000, 77800000, 78330000, 900, 50000, 0),
          Bar(today, 78200000, 79000000, 77000000, 78710000, 1188, 52000, 0)});
  Left(v);
  ASSERT_EQ(v->cursorBar, 2);
  EXPECT_EQ(ValueUnder(v, "涨    跌")->Caption(), "-500.00");
  EXPECT_EQ(ValueUnder(v, "幅    度")->Caption(), "-0.64%");
  EXPECT_EQ(COLORREF(ValueUnder(v, "涨    跌")->Font()->Color()), ViewColor(19));
  EXPECT_EQ(ValueUnder(v, "收    盘")->Caption(), "78710.00");
  Left(v);
  ASSERT_EQ(v->cursorBar, 1);
  EXPECT_EQ(ValueUnder(v, "涨    跌")->Caption(), "+200.00");
  EXPECT_EQ(COLORREF(ValueUnder(v, "涨    跌")->Font()->Color()), ViewColor(21));
}

}  // namespace

namespace {

// Legend values print as the instrument prints prices in the price window,
// as whole numbers where the value is whole (volumes), and with a
// statement's own PRECIS where it gives one.
TEST_F(KLineReadoutTest, LegendsPrintWithTheInstrumentsDecimals) {
  Info(charts_test::DL, 0).decimals = 0;
  TTechForm *v = OpenOn(Stock(charts_test::DL, 0), {"K", "VOL", "MACD"});
  Put(v, {Bar(Day(2023, 3, 1), 78000000, 78500000, 77800000, 78130000, 900, 50000, 0),
          Bar(Day(2023, 3, 2), 78200000, 79000000, 77000000, 78710000, 1188, 52000, 0)});
  auto output = [](CKvIndex *f) -> CKvIndexVariable & {
    for (const auto &line : f->variables)
      if (line && (line->flags & kVariableOutput)) return *line;
    return *f->variables[0];
  };
  ASSERT_NE(v->windows[0], nullptr);
  ASSERT_NE(v->windows[0]->next, nullptr) << "MA over K";
  EXPECT_EQ(v->LegendDecimals(0, output(v->windows[0]->next), 78788.5), 0);
  ASSERT_NE(v->windows[1], nullptr);
  EXPECT_EQ(v->LegendDecimals(1, output(v->windows[1]), 1188.0), 0);
  ASSERT_NE(v->windows[2], nullptr);
  EXPECT_EQ(v->LegendDecimals(2, output(v->windows[2]), 12.345678), 4);
  EXPECT_EQ(v->LegendDecimals(2, output(v->windows[2]), 12.5), 1);
  CKvIndex given;
  ASSERT_TRUE(given.Compile("A:C,PRECIS2;B:C;", true)) << given.errorText;
  EXPECT_EQ(v->LegendDecimals(0, *given.variables[0], 78788.5), 2);
  EXPECT_EQ(v->LegendDecimals(0, *given.variables[1], 78788.5), 0);
  Info(charts_test::DL, 0).decimals = 2;
}

}  // namespace

namespace {

// The marked interval's tint lies over the background and under the
// candles: a falling candle inside it keeps its own colour, the plot around
// it is tinted.
TEST_F(KLineReadoutTest, TheMarkedIntervalIsTintedUnderTheCandles) {
  TTechForm *v = OpenOn(Stock(charts_test::SH, 1), {"K", "VOL"});
  Feed(v, 60);
  v->zoomLevel = 28;
  v->zoneStart = &v->barTimes[40];
  v->zoneEnd = &v->barTimes[55];
  v->DrawChart();
  v->UpdateScreen(true);
  const QImage image = harness_.Render(v->Handle());
  const RECT &w = v->windowRects[0];
  const uint32_t falling = 45;  // every third bar falls
  int x = -1;
  for (int at = w.left + v->ScaleLeft(); at < w.right - v->ScaleRight() && x < 0; ++at)
    if (v->ColumnAt(at) == falling && v->ColumnAt(at + 12) == falling) x = at + 6;
  ASSERT_GE(x, 0);
  int own = 0, tinted = 0;
  for (int y = w.top + 27; y < w.bottom - 15; ++y) {
    const QRgb p = image.pixel(x, y);
    const COLORREF c = RGB(qRed(p), qGreen(p), qBlue(p));
    if (c == ViewColor(2)) ++own;
    else if (c != ViewColor(1)) ++tinted;
  }
  EXPECT_GT(own, 3) << "the candle's body in its own colour";
  EXPECT_GT(tinted, 10) << "the interval tinted around it";
  v->zoneStart = v->zoneEnd = nullptr;
}

}  // namespace
