// The quote panel: labels and values by market type, the item lists in
// defui.ini, the foreign-futures settings, the row layout, the price cells
// and the pictures of the panel.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/quotepanel.h"
#include "market/dataagent.h"
#include "platform/profile.h"
#include "platform/qtbridge.h"
#include "platform/winuser.h"
#include "testing/top_down_dib.h"
#include "tests/charts/chart_world.h"

namespace charts_test {
namespace {

using testing_support::TDrawViewDouble;

// Takes the one-based item number that the item lists use and passes item - 1, because the
// formatter counts from zero. The colour starts at -1, so a formatter that leaves it unset matches
// none of the expected colours.
std::string Value(const TDrawView &view, int item, int *color = nullptr) {
  char text[64];
  int c = -1;
  FormatQuotePanelValue(view, text, sizeof text, &c, item - 1);
  if (color) *color = c;
  return text;
}

// Each test starts with a chart page open on SH 1. The page owns the view and view_ only borrows
// it, so view_ is dangling once page_ is reset.
class QuotePanel : public ChartWorld {
 protected:
  QuotePanel() {
    page_ = OpenChart(Stock(SH, 1));
    view_ = Chart(*page_);
  }
  ~QuotePanel() override { page_.reset(); }
  // Switches the instrument the way the frame does, with notification 1, and pumps so that queued
  // work is done before the test looks. Tests that only format a label or a value set m_attr.stock
  // directly instead.
  void Show(STKPTR stock) {
    view_->Notify(1, stock.Word(), stock.market, 0);
    harness_.Pump();
  }
  // Draws the panel with just these items and returns the height the drawing measured. The drawing
  // also renews PriceCells, so a test can check the cells after calling this. The caller must pass
  // no more than kDetailItemCount items, as nothing here checks the count.
  int Height(std::initializer_list<int> items) {
    // Clears what an earlier, longer list left behind: after {1, 2, 3}, a call with {1, 2} would
    // otherwise still draw item 3.
    std::memset(view_->DetailItems(), 0, kDetailItemCount);
    int i = 0;
    for (int item : items) view_->DetailItems()[i++] = uint8_t(item);
    view_->DrawQuotePanel();
    return view_->QuotePanelHeight;
  }
  std::unique_ptr<testing_support::ViewPage> page_;
  TDrawViewDouble *view_ = nullptr;
};

TEST_F(QuotePanel, LabelsFollowTheMarketType) {
  REALQUOTE &delivery = PutQuote(ZJ, 0);
  delivery.settlement = 100050;
  // Both ZJ contracts get the same settlement, so the different labels for the average can only
  // come from the instrument and not from the quote.
  PutQuote(ZJ, 1).settlement = 100050;
  struct Case {
    STKPTR stock;
    int item;
    const char *label;
  } cases[] = {
      {Stock(SH, 1), kItemAverage, "均价"},     {Stock(DL, 0), kItemAverage, "结算"},
      {Stock(ZJ, 0), kItemAverage, "交割(估)"}, {Stock(ZJ, 1), kItemAverage, "结算"},  // kind 0: no estimate
      {Stock(GJ, 0), kItemLast, "现价"},        {Stock(GJ, 0), kItemVolume, "成交量"},
      {Stock(GJ, 0), kItemLastVolume, "现量"},  {Stock(GJ, 0), kItemAmount, "订货量"},
      {Stock(GJ, 0), kItemVolumeRatio, "订货差"}, {Stock(GJ, 0), kItemReference, "前均"},
      {Stock(DL, 0), kItemAmount, "持仓"},      {Stock(LM, 0), kItemVolumeRatio, "仓差"},
      {Stock(SH, 1), kItemAmount, "金额"},      {Stock(SH, 1), kItemReference, "昨收"},
      {Stock(ZJ, 1), kItemReference, "昨结"},   {Stock(GJ, 0), kItemBid1 + 2, "买三"},
      {Stock(SH, 1), 41, ""},
  };
  // The comparison also tells an empty label from a null one: item 41 has to return "", since a
  // null pointer would fail here.
  for (const Case &c : cases) {
    view_->m_attr.stock = c.stock;
    EXPECT_STREQ(QuotePanelLabel(*view_, c.item - 1), c.label) << c.stock.Word() << " item " << c.item;
  }
}

TEST_F(QuotePanel, ValuesAndColours) {
  // Amounts this large are shown in units of 亿 (100,000,000): 123456789012 / 100000000 is
  // 1234.5679, which gives "1234.57亿".
  PutQuote(SH, 1).amount = 123456789012.0f;
  PutQuote(SH, 0);  // an index: no order levels
  REALQUOTE &noOrders = PutQuote(SZ, 0);
  (void)noOrders;
  REALQUOTE &dl = PutQuote(DL, 0);
  // A zero settlement makes the average fall back to barSettlement: 10150 in thousandths is shown
  // as "10.15".
  dl.settlement = 0;
  dl.barSettlement = 10150;
  REALQUOTE &zj = PutQuote(ZJ, 0);
  zj.settlement = 100050;
  // Three decimals on the instrument show that the estimate ignores them: the text stays "100.05"
  // and does not become "100.050".
  Info(ZJ, 0).decimals = 3;
  REALQUOTE &empty = PutQuote(GJ, 0);
  // With no volume on either side the order ratio has nothing to divide by and shows dashes, while
  // the difference is still a plain "0". The zero last price below counts as no price, so the
  // change shows dashes too and not a fall of the whole reference price.
  for (QUOTELEVEL &l : empty.bid) l = {0, 0};
  for (QUOTELEVEL &l : empty.ask) l = {0, 0};
  empty.last = 0;
  struct Case {
    STKPTR stock;
    int item;
    const char *text;
    int color;
  } cases[] = {
      {Stock(SH, 1), kItemLast, "10.20", 20},
      {Stock(SH, 1), kItemChange, "0.20", 20},
      {Stock(SH, 1), kItemChangePercent, "2.00%", 20},
      {Stock(SH, 1), kItemReference, "10.00", 19},
      {Stock(SH, 1), kItemLow, "9.80", 18},
      {Stock(SH, 1), kItemVolume, "1000", 32},
      {Stock(SH, 1), kItemAmount, "1234.57亿", 32},
      {Stock(SH, 1), kItemOrderRatio, "-16.67%", 18},
      {Stock(SH, 1), kItemOrderDifference, "-10", 18},
      {Stock(SH, 1), kItemBidVolume1 + 1, "5", 32},
      {Stock(SH, 1), kItemBuyerVolume, "0", 20},  // no trend agent
      {Stock(SH, 1), kItemBidAverage, "---", 19},
      {Stock(SH, 1), kItemPeRatio, "---", 19},  // no finance value
      {Stock(SH, 0), kItemBid1, "---", 19},
      {Stock(SH, 0), kItemOrderRatio, "---", 19},
      {Stock(DL, 0), kItemAverage, "10.15", 20},  // the second settlement field
      {Stock(DL, 0), kItemAmount, "2000", 32},
      {Stock(ZJ, 0), kItemAverage, "100.05", 20},  // the estimate always has two decimals
      {Stock(GJ, 0), kItemOrderRatio, "---", 19},
      {Stock(GJ, 0), kItemOrderDifference, "0", 19},
      {Stock(GJ, 0), kItemLast, "---", 19},
      {Stock(GJ, 0), kItemChange, "---", 19},
  };
  for (const Case &c : cases) {
    view_->m_attr.stock = c.stock;
    int color = -1;
    EXPECT_EQ(Value(*view_, c.item, &color), c.text) << c.stock.Word() << " item " << c.item;
    EXPECT_EQ(color, c.color) << c.stock.Word() << " item " << c.item;
  }
}

TEST_F(QuotePanel, ARecordWithoutDivisorOrUnitNeverDividesByZero) {
  REALQUOTE &q = PutQuote(SH, 1);
  q.volume = 1234;
  // Without a usable divisor the price still comes out as 10.20, as it does with the normal
  // record, and without a unit the volume is shown undivided as 1234.
  Info(SH, 1).priceDivisor = 0;
  Info(SH, 1).volumeUnit = 0;
  // Two hundred decimals could not fit the 64-byte buffer that Value passes, so the limit also
  // keeps the text whole.
  Info(SH, 1).decimals = 200;  // held to 8 places
  view_->m_attr.stock = Stock(SH, 1);
  EXPECT_EQ(Value(*view_, kItemLast), "10.20000000");
  EXPECT_EQ(Value(*view_, kItemVolume), "1234");
  EXPECT_EQ(Value(*view_, kItemOrderDifference), "-10");
}

TEST_F(QuotePanel, ConvertedPricesUseTheMultiplierAndTheirDecimals) {
  REALQUOTE &q = PutQuote(LM, 0);
  q.last = 1500;
  // The multiplier is the contract's factor times the currency's rate, here 2.5 * 2.8 = 7.0. The
  // fourth field gives the decimals of converted prices: 1500 is 1.50 in the native unit, and 1.50
  // * 7 is shown with one decimal as "10.5". Both files are written before Show, which brings the
  // settings in.
  box_.WriteText("cfg/forfur.ini", "[PARAM]\r\nCAD= 2.5 |美元/吨|元/吨|1|USD\r\n");
  box_.WriteText("cfg/forex.ini", "[FOREX]\r\nUSD=2.8\r\n");
  Show(Stock(LM, 0));
  EXPECT_DOUBLE_EQ(view_->PriceMultiplier, 7.0);
  EXPECT_STREQ(view_->NativeUnitText, "美元/吨");
  EXPECT_STREQ(view_->ConvertedUnitText, "元/吨");
  EXPECT_EQ(Value(*view_, kItemLast), "1.50");
  view_->ConvertedPrices = true;
  EXPECT_EQ(Value(*view_, kItemLast), "10.5");
  // A rate that is no positive number counts as 1.
  box_.WriteText("cfg/forex.ini", "[FOREX]\r\nUSD=0\r\n");
  // The instrument stays the same, so the changed rate has to be loaded explicitly. The zero rate
  // counts as 1 and leaves 2.5 * 1; multiplying by it would turn every converted price into zero.
  view_->LoadInstrumentSettings();
  EXPECT_DOUBLE_EQ(view_->PriceMultiplier, 2.5);
}

TEST(ForeignFutures, EntriesAreTrimmedCutAndHeldToRange) {
  ForeignFuturesEntry e;
  EXPECT_FALSE(ParseForeignFuturesEntry("", &e));
  ASSERT_TRUE(ParseForeignFuturesEntry(" 7.5 | 美元/吨 |元/吨| 2 |USD", &e));
  EXPECT_DOUBLE_EQ(e.multiplier, 7.5);
  EXPECT_STREQ(e.nativeUnit, "美元/吨");
  EXPECT_STREQ(e.convertedUnit, "元/吨");
  EXPECT_EQ(e.decimals, 2);
  EXPECT_STREQ(e.currency, "USD");
  // Twenty double-byte characters are 40 bytes: 15 of them fit 31 bytes.
  ASSERT_TRUE(ParseForeignFuturesEntry("0|一二三四五六七八九十一二三四五六七八九十|x|99", &e));
  // The cut falls between characters: a 31st byte would be the first half of a double-byte
  // character. This entry also has no currency field and is still accepted.
  EXPECT_EQ(std::strlen(e.nativeUnit), 30u);
  EXPECT_DOUBLE_EQ(e.multiplier, 1.0);
  EXPECT_EQ(e.decimals, 8);
  struct Case {
    const char *text;
    // "1e999" is beyond the range of a double, so an infinite factor is refused just like zero, a
    // negative number or text.
    double value;
  } factors[] = {{"2.8", 2.8}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"", 1}, {"1e999", 1}};
  for (const Case &c : factors) EXPECT_DOUBLE_EQ(PositiveFactor(c.text), c.value) << c.text;
  ASSERT_TRUE(ParseForeignFuturesEntry("1|a|b|-4|", &e));
  // The lower end of the range: -4 becomes 0, as 99 became 8 above.
  EXPECT_EQ(e.decimals, 0);
}

TEST_F(QuotePanel, ItemListsRoundTripAndFallBack) {
  uint8_t items[kDetailItemCount];
  // Nothing has been saved for group 5 yet, so this is the built-in list: 26 items, with zeros
  // after them.
  LoadDetailItems(5, items);
  EXPECT_EQ(items[0], 31);
  EXPECT_EQ(items[25], 14);
  EXPECT_EQ(items[26], 0);

  uint8_t full[kDetailItemCount];
  // A list that fills every slot has no zero at its end, so this checks that the last entry
  // survives saving and loading as well.
  for (int i = 0; i < kDetailItemCount; ++i) full[i] = uint8_t(i + 1);
  SaveDetailItems(5, full);
  LoadDetailItems(5, items);
  EXPECT_EQ(0, std::memcmp(items, full, sizeof items));

  // The shared file gives the default for the user's.
  box_.WriteText("cfg/defui.ini", "[UI]\r\nDetailItem32=1,2,3\r\n");
  LoadDetailItems(2, items);
  EXPECT_EQ(items[2], 3);
  EXPECT_EQ(items[3], 0);
  // The user's file now has the same key and wins over the shared one. The "x" is no number and
  // reads as 0 in its own place.
  WritePrivateProfileStringA("UI", "DetailItem32", "4,x,6", (std::string(UserDataPath) + "defui.ini").c_str());
  LoadDetailItems(2, items);
  EXPECT_EQ(items[0], 4);
  EXPECT_EQ(items[1], 0);
  // By market: the foreign-futures market is group 5.
  LoadMarketDetailItems(LM, items);
  // The list saved for group 5 is still there although cfg/defui.ini was overwritten in between,
  // so saving does not depend on the shared file.
  EXPECT_EQ(0, std::memcmp(items, full, sizeof items));
  EXPECT_EQ(DetailItemGroup(2), 0);
}

TEST_F(QuotePanel, PlainItemsShareRowsAndAHalfRowClosesBeforeASeparator) {
  PutQuote(SH, 1);
  Show(Stock(SH, 1));
  // Two plain items share a row, so a single one already takes the height of the full row and the
  // second adds nothing.
  EXPECT_EQ(Height({1}), Height({1, 2}));
  EXPECT_EQ(Height({1, 2, 3}), Height({1, 2, 3, 4}));
  EXPECT_LT(Height({1, 2}), Height({1, 2, 3}));
  // An odd plain item is followed by a level item: its row closes first.
  EXPECT_EQ(Height({1, 17}), Height({1, 2, 17}));
  EXPECT_GT(Height({1, 17}), Height({17}));
}

TEST_F(QuotePanel, FirstLevelOnlyFuturesHideTheDeeperLevels) {
  PutFirstLevelQuote(DL, 0);
  Show(Stock(DL, 0));
  // The height is kept before the cells are checked, and the cells below are those of this
  // drawing. The sell cells count down to 卖一 at index 4 and the buy cells go up from index 5. A
  // cell that was not drawn has Right at 0.
  const int shallow = Height({27, 28, 29, 17, 18, 19});
  EXPECT_NE(view_->PriceCells[4].Right, 0);  // 卖一
  EXPECT_EQ(view_->PriceCells[3].Right, 0);  // 卖二 not shown
  PutQuote(DL, 0);
  // Height has to run before the next two checks, because it draws the panel with the full quote
  // and so fills the cells of the second levels.
  EXPECT_GT(Height({27, 28, 29, 17, 18, 19}), shallow);
  EXPECT_NE(view_->PriceCells[3].Right, 0);
  EXPECT_NE(view_->PriceCells[6].Right, 0);
}

TEST_F(QuotePanel, PriceCellsHitLeftTopInclusiveRightBottomExclusive) {
  // The rectangle is put in by hand, so the panel must not be drawn before the lookups. It covers
  // x 10 to 29 and y 20 to 39; x = 30 and y = 40 are already outside.
  view_->PriceCells[5] = TRect(10, 20, 30, 40);
  struct Case {
    int x, y, cell;
  } cases[] = {{10, 20, 5}, {29, 39, 5}, {30, 30, -1}, {20, 40, -1}, {9, 30, -1}};
  for (const Case &c : cases) EXPECT_EQ(view_->PriceCellAt(c.x, c.y, 16), c.cell) << c.x << "," << c.y;
}

TEST_F(QuotePanel, PriceCellsFillTheOrderPanelAndTheUnitRowTogglesPrices) {
  auto main = std::make_unique<TForm>(nullptr);
  // A plain form stands in as the main window, so that the message posted by the unit row has a
  // queue to wait in until PeekMessageA takes it out.
  host_.mainWindow = main->Handle();
  PutQuote(LM, 0);
  box_.WriteText("cfg/forfur.ini", "[PARAM]\r\nCAD=2|美元|元|2|USD\r\n");
  view_->Activate();
  Show(Stock(LM, 0));
  // N5Click toggles the panel, so it is called only when the panel is hidden.
  if (!view_->Panel1->Visible()) view_->N5Click();
  std::memset(view_->DetailItems(), 0, kDetailItemCount);
  view_->DetailItems()[0] = kItemBid1;
  view_->DrawQuotePanel();
  const TRect bid = view_->PriceCells[5];
  const TRect unit = view_->PriceCells[kPriceCellUnitRow];
  ASSERT_GT(unit.Bottom, unit.Top);

  host_.Clear();
  view_->OrderFromPriceCellAt(bid.Left + view_->MsgPage->Left(), bid.Top + view_->MsgPage->Top());
  // The order gets the native price, as conversion is still off: 10.19 written with four decimals,
  // where the factor 2 would have made it 20.38.
  EXPECT_EQ(host_.Calls("SetOrderContractAndPrice"),
            std::vector<std::string>{"SetOrderContractAndPrice " + std::to_string(Stock(LM, 0).Word()) + " 10.1900"});
  // Drops the recorded call from the bid cell; otherwise the check for no call could not pass.
  host_.Clear();
  view_->OrderFromPriceCellAt(unit.Left + 1, unit.Top + 1);  // the unit row gives no price
  EXPECT_TRUE(host_.Calls("SetOrderContractAndPrice").empty());

  // The click lies exactly on the bottom edge and still counts, unlike in PriceCellAt, where the
  // bottom edge is outside.
  view_->MsgPageMouseDown(nullptr, mbLeft, TShiftState(), unit.Left, unit.Bottom);  // edges inclusive
  EXPECT_TRUE(view_->ConvertedPrices);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, host_.mainWindow, WM_ACTIVE_CHART_REINIT, WM_ACTIVE_CHART_REINIT, PM_REMOVE));
  // The form is destroyed at the end of this test while host_ lives on in the fixture, so the
  // handle must not stay there.
  host_.mainWindow = nullptr;
}

TEST_F(QuotePanel, AHiddenPanelShowsTheLastQuoteWhenShown) {
  // Quotes come while the panel is hidden: shown again, it holds what the
  // panel draws of the last of them.
  REALQUOTE &q = PutQuote(SH, 1);
  Show(Stock(SH, 1));
  if (view_->Panel1->Visible()) view_->N5Click();
  harness_.Pump();
  ASSERT_FALSE(view_->Panel1->Visible());
  for (int i = 1; i <= 3; ++i) {
    q.last = q.prevClose + 70u * uint32_t(i);
    // Keeps the quote consistent, with the high never below the last price, which ends 210 above
    // the previous close.
    q.high = std::max(q.high, q.last);
    view_->Notify(0, Stock(SH, 1).Word(), 0, 0);
  }
  harness_.Pump();
  view_->N5Click();
  harness_.Pump();
  ASSERT_TRUE(view_->Panel1->Visible());
  // A copy taken before the panel is drawn again. If the panel had come back with an older quote,
  // the full drawing below would differ from it.
  const QImage shown = *platform::WindowImage(view_->Panel1->Handle());
  view_->DrawQuotePanel();
  EXPECT_EQ(*platform::WindowImage(view_->Panel1->Handle()), shown);
}

TEST_F(QuotePanel, WritesThePictures) {
  PutQuote(SH, 1).amount = 123456789012.0f;
  PutQuote(SH, 0);
  PutFirstLevelQuote(DL, 0);
  PutQuote(ZJ, 1);
  PutQuote(LM, 0).last = 1500;
  box_.WriteText("cfg/forfur.ini", "[PARAM]\r\nCAD=7|美元/吨|元/吨|1|USD\r\n");
  // Closes the fixture's own page, after which view_ is dangling. From here on only the local view
  // may be used, and not Show or Height.
  page_.reset();
  struct Shot {
    const char *name;
    STKPTR stock;
  } shots[] = {{"chart-base-stock", Stock(SH, 1)},
               {"chart-base-futures", Stock(DL, 0)},
               {"chart-base-futures-depth", Stock(ZJ, 1)},
               {"chart-base-index", Stock(SH, 0)},
               {"chart-base-foreign", Stock(LM, 0)}};
  for (const Shot &s : shots) {
    auto page = OpenChart(s.stock);
    TDrawViewDouble *view = Chart(*page);
    if (!view->Panel1->Visible()) view->N5Click();
    view->Notify(1, s.stock.Word(), s.stock.market, 0);
    harness_.Pump();
    // The panel's background is the chart colour; its labels are drawn.
    const QImage image = harness_.Render(view->Handle());
    // Looks at a spot near the panel's lower left corner. COLORREF holds red in its low byte and
    // QRgb holds blue there, so the colour is rebuilt from its parts, and the mask drops the alpha
    // byte.
    EXPECT_EQ(image.pixel(view->Panel1->Left() + 2, view->Panel1->Height() - 20) & 0xFFFFFF,
              QColor(GetRValue(ViewColor(1)), GetGValue(ViewColor(1)), GetBValue(ViewColor(1))).rgb() & 0xFFFFFF)
        << s.name;
    harness_.SavePng(image, s.name);
    if (s.stock.market == LM) {
      const TRect unit = view->PriceCells[kPriceCellUnitRow];
      ASSERT_GT(unit.Bottom, unit.Top);
      // The unit row is filled with COLOR64.
      const int x = view->Panel1->Left() + view->MsgPage->Left() + unit.Left + 1;
      const QRgb fill = image.pixel(x, view->MsgPage->Top() + unit.Top + 1);
      EXPECT_EQ(QColor(fill), QColor(GetRValue(ViewColor(64)), GetGValue(ViewColor(64)), GetBValue(ViewColor(64))));
    }
    if (s.stock.market == SH && s.stock.stock == 1) {
      // The hover underline under 昨收's cell.
      const TRect cell = view->PriceCells[10];
      ASSERT_GT(cell.Right, cell.Left);
      view->MsgPageMouseMove(nullptr, TShiftState(), cell.Left + 1, cell.Top + 1);
      harness_.Pump();
      const QImage hover = harness_.Render(view->Handle());
      // The cell's bottom is exclusive, so its last row, where the underline is, is Bottom - 1.
      const QRgb line = hover.pixel(view->Panel1->Left() + view->MsgPage->Left() + cell.Left + 1,
                                    view->MsgPage->Top() + cell.Bottom - 1);
      EXPECT_EQ(QColor(line), QColor(GetRValue(ViewColor(33)), GetGValue(ViewColor(33)), GetBValue(ViewColor(33))));
      harness_.SavePng(hover, "chart-base-hover");
      // The cross-hair over the chart area.
      view->CrossHairMode = true;
      view->ViewPainted = true;
      view->FormMouseMove(nullptr, TShiftState(), 120, 150);
      harness_.SavePng(harness_.Render(view->Handle()), "chart-base-crosshair");
      // The black-and-white picture printing makes.
      const int w = view->Width(), h = view->Height();
      // Top-down rows put the first row of the bits at the top of the picture, which is the order
      // QImage expects.
      BITMAPINFO info = testing_support::TopDownDibInfo(w, h);
      HDC mem = CreateCompatibleDC(nullptr);
      void *bits = nullptr;
      HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_TRUE(dib && bits);
      HGDIOBJ old = SelectObject(mem, dib);
      view->PaintTo(mem, 0, 0);
      // The image uses the bitmap's memory without copying it, so its pixels can be read only
      // until DeleteObject below.
      QImage shot(static_cast<const uchar *>(bits), w, h, w * 4, QImage::Format_RGB32);
      // Colours that become white on paper, the chart background among them, as the pixel check
      // shows. The count 5 in the call has to follow the length of this list.
      const COLORREF white[] = {ViewColor(1), ViewColor(17), ViewColor(34), ViewColor(63), ViewColor(64)};
      QImage bw(w, h, QImage::Format_RGB32);
      MakePrintPicture(reinterpret_cast<const uint32_t *>(shot.constBits()), w, h, false, white, 5,
                       reinterpret_cast<uint32_t *>(bw.bits()));
      EXPECT_EQ(bw.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
      harness_.SavePng(bw, "chart-base-print-bw");
      // The old bitmap goes back first, because GDI does not delete a bitmap that is still
      // selected into a device context.
      SelectObject(mem, old);
      DeleteObject(dib);
      DeleteDC(mem);
    }
  }
}

}  // namespace
}  // namespace charts_test
