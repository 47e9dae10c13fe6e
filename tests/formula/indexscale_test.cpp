// The value range of what a formula draws in the visible bars, the scale
// labels and their dotted rows, and the shared drawing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ewnd.h"
#include "formula/indexpaint.h"
#include "formula/kvindex.h"
#include "testing/index_window.h"
#include "tests/formula/formula_support.h"

namespace {

using formula_test::DailyBars;
using testing_support::IndexWindowRender;

// These tests check the way from calculated values to a labelled axis: GetValueRange finds the
// lowest and highest value drawn in the visible bars, FormatIndexScaleValue turns values into
// label text, and painting puts the labels in the scale and dotted rows in the plot. The range
// tests call the formula directly after loading bars, while the scale tests fix the range and
// inspect pixels. The last tests run the shared drawing helpers on small bitmaps of their own.
struct RangeCase {
  const char *name;
  std::string text;
  std::vector<double> closes;
  std::vector<double> refLines;
  double lo, hi;
};

TEST(IndexValueRange, WhatTheFormulaDrawsInTheWindow) {
  const std::vector<double> c3to8{3, 4, 5, 6, 7, 8};
  // The closes 3 to 8 explain the ends. C-5 runs from -2 to 3, and STICKLINE holds only at close
  // 8, where it brings 0 and 16. LN(C-3) has no finite value at close 3, so its range starts with
  // LN(1) = 0 at close 4. A constant still gets a range with some height, such as 3.25 to 4.25.
  const RangeCase cases[] = {
      {"sticks stand on zero", "X:C,STICK;", c3to8, {}, 0, 8},
      {"colour sticks too", "X:C-5,COLORSTICK;", c3to8, {}, -2, 3},
      {"an invisible line counts for nothing", "X:C;Y:C*1000,LINETHICK0;", c3to8, {}, 3, 8},
      {"reference lines widen the range", "X:C;", {30, 40, 50}, {20, 80}, 20, 80},
      {"a constant with trailing zeros", "X:1000;", c3to8, {}, 1000, 2000},
      {"a constant with decimals", "X:3.25;", c3to8, {}, 3.25, 4.25},
      {"LN(0) and LOG(0) are left out", "X:LN(C-3);", c3to8, {}, 0, std::log(5.0)},
      {"a point and figure line has no range", "X:C;Y:C*9,POINTFIGURE;", c3to8, {}, 3, 8},
      {"stick lines bring both ends", "X:C;STICKLINE(C>7,0,C*2,4,0);", c3to8, {}, 0, 16},
      {"K-lines bring low and high", "DRAWKLINE(H,O,L,C);", c3to8, {}, 3, 8},
  };
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(c.name);
    IndexWindowRender w;
    ASSERT_TRUE(w.Load(c.text, DailyBars(c.closes)));
    for (double v : c.refLines) w.formula.AddRefLine(v, 0);
    // No case expects -1, so an end that is left unwritten fails the comparison.
    double lo = -1, hi = -1;
    ASSERT_TRUE(w.formula.GetValueRange(w.plot, w.Window(), &lo, &hi, 0, 1));
    EXPECT_NEAR(lo, c.lo, 1e-9);
    EXPECT_NEAR(hi, c.hi, 1e-9);
  }
}

TEST(IndexValueRange, ARelativeOverlayKeepsItsPixelMargins) {
  IndexWindowRender w(250, 200);
  ASSERT_TRUE(w.Load("X:C;", DailyBars({10, 15, 20})));
  w.formula.flags = 1 | kIndexOwnRange;
  // A rectangle exactly 200 pixels high is passed instead of the plot, so that the pixel margins
  // become round fractions: 7 / 200 = 0.035 and 14 / 200 = 0.07.
  const RECT window{0, 0, 200, 200};
  double lo = 0, hi = 0;
  ASSERT_TRUE(w.formula.GetValueRange(window, w.Window(), &lo, &hi, 0, 1));
  // 0.02 and 0.03 of 200 pixels are below 7 and 14 pixels: 0.035 on top, 0.07 below.
  const double k = 10 / (1 - 0.035 - 0.07);
  // The values 10 to 20 fill the remaining 0.895 of the height, so the whole range k is 10 /
  // 0.895, about 11.17. That puts the top near 20.39 and the bottom near 9.22.
  EXPECT_NEAR(hi, 20 + 0.035 * k, 1e-9);
  EXPECT_NEAR(lo, 10 - 0.07 * k, 1e-9);
}

TEST(IndexValueRange, TheChainCountsExceptRelativeOverlays) {
  IndexWindowRender w;
  ASSERT_TRUE(w.Load("X:C;", DailyBars({10, 15, 20})));
  // Each chained formula is calculated over the window's own bars, so its values match the same
  // time axis. It belongs to the chain once it is linked through next, and goes when the head is
  // destroyed.
  auto chained = [&](const char *text, uint32_t flags) {
    CKvIndex *f = new CKvIndex;
    EXPECT_TRUE(f->Compile(text, true));
    f->flags = flags;
    f->Calculate(nullptr, "CU1009", 7, 1, testing_support::FakeMarket::Info(w.stock), w.bars.data(),
                 uint32_t(w.bars.size()), false, false);
    return f;
  };
  // Y runs from 100 to 200 and would raise the top if its own-range flag did not keep it out.
  w.formula.next = chained("Y:C*10;", 1 | kIndexOwnRange);
  double lo = 0, hi = 0;
  ASSERT_TRUE(w.formula.GetValueRange(w.plot, w.Window(), &lo, &hi, 0, 1));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  // A plain formula behind the overlay widens the range.
  w.formula.next->next = chained("Z:C-30;", 1);
  ASSERT_TRUE(w.formula.GetValueRange(w.plot, w.Window(), &lo, &hi, 0, 1));
  EXPECT_EQ(lo, -20);
  EXPECT_EQ(hi, 20);
}

TEST(IndexValueRange, ADrawLinePairsItsMarksFromTheFirstChartBar) {
  IndexWindowRender w;
  // Starts where C=2 (bar 1), ends where C=5 (bar 4), from bar 5 on nothing pairs.
  ASSERT_TRUE(w.Load("X:C;DRAWLINE(C=2,C,C=5,C*10,0);", DailyBars({1, 2, 3, 4, 5, 6, 7, 8})));
  // The window opens between the two marks. Pairing has to begin at bar 0 all the same, or the end
  // at bar 4 would have no start and the top would be 8, from X, instead of 50.
  w.first = 3;
  w.count = 5;
  double lo = 0, hi = 0;
  ASSERT_TRUE(w.formula.GetValueRange(w.plot, w.Window(), &lo, &hi, 0, 1));
  EXPECT_EQ(lo, 4);   // X over bars 3..7; the start at bar 1 lies left of the window
  EXPECT_EQ(hi, 50);  // the end at bar 4 brings P2, not the unwritten P1 there
}

TEST(IndexValueRange, AWindowOutsideTheAxisReadsNothing) {
  IndexWindowRender w;
  ASSERT_TRUE(w.Load("X:C;", DailyBars({1, 2, 3})));
  // Both ends start at 7 to show that a failed call sets them to 0 and does not leave them alone.
  double lo = 7, hi = 7;
  IndexWindow window = w.Window();
  window.first = 3;  // past the time axis
  EXPECT_FALSE(w.formula.GetValueRange(w.plot, window, &lo, &hi, 0, 1));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  window.first = 0;
  window.count = 0;
  EXPECT_FALSE(w.formula.GetValueRange(w.plot, window, &lo, &hi, 0, 1));
}

TEST(IndexScaleText, ValuesInTenThousandsAndHundredMillions) {
  const struct {
    double v;
    int n;
    const char *text;
  } cases[] = {
      {30000, 0, "3万"}, {200000000, 0, "2亿"}, {12.5, 2, "12.50"}, {-50000, 1, "-5.0万"}, {7, -3, "7"},
  };
  // Without a step the unit follows from the value itself, and the decimals apply after the
  // division: -50000 with one decimal becomes -5.0万. A negative count of decimals prints none.
  for (const auto &c : cases) {
    char text[64];
    FormatIndexScaleValue(c.v, c.n, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.v;
  }
  // The labels of one axis share their unit: a step of 500 prints every
  // label whole, a step of ten thousand every label in 万.
  const struct {
    double v, step;
    const char *text;
  } stepped[] = {
      {80000, 500, "80000"}, {80500, 500, "80500"}, {80000, 10000, "8万"}, {90000, 10000, "9万"},
      {300000000, 100000000, "3亿"}, {300000000, 50000000, "30000万"},
  };
  for (const auto &c : stepped) {
    char text[64];
    // The step limits the unit: 300000000 reads 3亿 at a step of 100000000, but 30000万 at 50000000,
    // because that step is not a whole 亿.
    FormatIndexScaleValue(c.v, 0, text, sizeof text, c.step);
    EXPECT_STREQ(text, c.text) << c.v << " by " << c.step;
  }
  char big[260];
  // Even counted in 亿 this number has more than 290 digits, so the text has to be cut to fit the
  // buffer with its terminator.
  FormatIndexScaleValue(1e300, 99, big, sizeof big);
  EXPECT_LT(std::strlen(big), sizeof big);
}

// The rows of the plot that carry a dotted row of the colour (odd columns).
std::vector<int> DottedRows(const IndexWindowRender &w, COLORREF colour) {
  std::vector<int> rows;
  // The column between the two coloured ones must differ, which keeps solid lines of the same
  // colour out of the result.
  for (int y = w.plot.top; y <= w.plot.bottom; ++y)
    if (w.Pixel(w.plot.left + 1, y) == colour && w.Pixel(w.plot.left + 3, y) == colour &&
        w.Pixel(w.plot.left + 2, y) != colour)
      rows.push_back(y);
  return rows;
}

TEST(IndexScale, ValueLabelsAroundZeroKeepClearOfTheEdges) {
  IndexWindowRender w(350, 320);
  ASSERT_TRUE(w.Load("X:C;", DailyBars({1, 2})));
  w.fixedRange = true;
  w.minimum = -5;
  w.maximum = 12;
  w.Paint();
  // An axis built from the same plot and range as the painted window gives the row where zero is
  // expected.
  const IndexValueAxis axis(w.plot, -5, 12, 0);
  // The zero row has a colour of its own, and exactly one such row may appear; the other label
  // rows use the colour checked next.
  EXPECT_EQ(DottedRows(w, w.scheme.colors[28]), std::vector<int>{axis.Y(0)});
  const std::vector<int> grid = DottedRows(w, w.scheme.colors[11]);
  ASSERT_GE(grid.size(), 2u);
  // Each label row stays more than 20 pixels away from the plot's top and bottom.
  for (int y : grid) {
    EXPECT_GT(y - 20, w.plot.top) << y;
    EXPECT_LT(y + 20, w.plot.bottom) << y;
  }
  EXPECT_GT(w.Count(w.scheme.colors[12], w.scaleRect), 0);  // label text in COLOR13
  EXPECT_EQ(w.Count(w.scheme.colors[12], w.plot), 0);
}

TEST(IndexScale, PercentLabelsAroundTheBase) {
  IndexWindowRender w(300, 240);
  ASSERT_TRUE(w.Load("X:C;", DailyBars({9, 11})));
  w.fixedRange = true;
  w.minimum = 9;
  w.maximum = 11;
  w.percentMode = 1;
  w.percentBase = 10;
  w.Paint();
  const IndexValueAxis axis(w.plot, 9, 11, 0);
  EXPECT_EQ(DottedRows(w, w.scheme.colors[28]), std::vector<int>{axis.Y(10)});
  const std::vector<int> grid = DottedRows(w, w.scheme.colors[11]);
  int above = 0, below = 0;
  // A smaller y is higher on the screen. The range 9 to 11 is -10% to +10% around the base 10, so
  // both sides must carry equally many rows.
  for (int y : grid) (y < axis.Y(10) ? above : below)++;
  EXPECT_GT(above, 0);
  EXPECT_EQ(above, below);
}

TEST(IndexScale, AFlatOrUndefinedRangeDrawsNoLabels) {
  // In turn: equal ends, percent mode with a base of 0, a NaN end, an infinite end, and 1e308 *
  // 10, which overflows to infinity.
  const struct {
    double lo, hi, base;
    int32_t mode;
  } cases[] = {{5, 5, 0, 0}, {5, 6, 0, 1}, {NAN, 6, 0, 0}, {-INFINITY, 6, 0, 0}, {1, 1e308 * 10, 0, 0}};
  for (const auto &c : cases) {
    IndexWindowRender w;
    ASSERT_TRUE(w.Load("X:C;", DailyBars({1, 2})));
    w.fixedRange = true;
    w.minimum = c.lo;
    w.maximum = c.hi;
    w.percentMode = c.mode;
    w.percentBase = c.base;
    w.Paint();
    EXPECT_EQ(w.Count(w.scheme.colors[12], w.scaleRect), 0) << c.lo << " " << c.hi;
  }
}

TEST(IndexDrawing, DottedRowsStayInsideTheBitmap) {
  EDibBitmap dib;
  dib.Create(nullptr, 9, 3);
  std::memset(dib.m_pBits, 0, size_t(dib.m_imageSize));
  // The span from -5 to 20 is clipped to the nine columns, and the dots fall on 1, 3, 5 and 7.
  DrawDottedRow(&dib, -5, 20, 1, RGB(255, 0, 0));
  DrawDottedRow(&dib, 0, 9, 3, RGB(0, 255, 0));   // below the bitmap
  DrawDottedRow(&dib, 0, 9, -1, RGB(0, 255, 0));  // above it
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) {
      // The bitmap is stored bottom row first with three bytes per pixel in the order blue, green,
      // red, so row 0 is the last one in memory and p[2] is red.
      const unsigned char *p = dib.m_pBits + (2 - y) * dib.m_stride + 3 * x;
      const bool red = y == 1 && x % 2 == 1;
      EXPECT_EQ(p[2], red ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[1], 0) << x << "," << y;
    }
}

TEST(IndexDrawing, RectanglesGivenUpwardCoverTheRowsBetween) {
  EXPECT_EQ(ValueToY(0, RECT{0, 10, 50, 110}, 5), 105);
  // Value 1 lands below the legend strip as well as the margin: 10 + 17 + 5 = 32. Value 0 only
  // keeps the margin from the bottom, 110 - 5 = 105.
  EXPECT_EQ(ValueToY(1, RECT{0, 10, 50, 110}, 5), 32);
  EDibBitmap dib;
  dib.Create(nullptr, 10, 10);
  std::memset(dib.m_pBits, 0, size_t(dib.m_imageSize));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib.m_hBitmap);
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  FillRectNormalized(dc, RECT{6, 7, 2, 3}, brush);  // corners swapped both ways
  DeleteObject(brush);
  // The bitmap is taken out of the device context before that is deleted, leaving it to the
  // EDibBitmap that owns it.
  SelectObject(dc, old);
  DeleteDC(dc);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // With top 7 and bottom 3 the filled rows are 4 to 7: the larger y is included and the
      // smaller one is not. Columns follow the usual rule, 2 to 5 without 6.
      const bool inside = x >= 2 && x < 6 && y >= 4 && y <= 7;
      EXPECT_EQ(dib.m_pBits[(9 - y) * dib.m_stride + 3 * x], inside ? 255 : 0) << x << "," << y;
    }
}

}  // namespace
