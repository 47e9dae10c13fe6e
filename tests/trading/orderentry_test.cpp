#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "market/dataio5.h"
#include "tests/trading/orderdesk_fixture.h"
#include "trading/listcommands.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"

namespace trading_test {
namespace {

struct VolumeAsk {
  std::string code;
  double price;
  char hedge;
};
std::vector<VolumeAsk> g_entryVolumeAsks;
int g_entryVolumeResult = 0;

int EntryQueryVolume(char *code, char *, double price, char direction, char offset, char hedge) {
  EXPECT_EQ(direction, '1');
  EXPECT_EQ(offset, '0');
  g_entryVolumeAsks.push_back({code, price, hedge});
  return g_entryVolumeResult;
}

class OrderEntryTest : public OrderDeskTest {
 protected:
  OrderEntryTest() : panel_(desk_), manual_(desk_, panel_, dispatch_.book, host_.window), entry_(trading_, panel_, manual_) {
    g_entryVolumeAsks.clear();
    g_entryVolumeResult = 0;
    TradePlugin.QueryMaxOrderVolume = EntryQueryVolume;
    boxes_.SetDefaultAnswer(IDYES);
    desk_.options.ExpressOrder = true;
    desk_.owner = host_.window;
    GetStockInfo(Stock(1))->decimals = 2;
    trading_.pageState = 12;
    manual_.tradingWindowVisible = [this] { return windowVisible_; };
    entry_.hooks.showContractPositions = [this](STKPTR s) { scrolled_.push_back(s.stock); };
    entry_.hooks.focus = [this](const char *name) { focused_.push_back(name); };
    entry_.hooks.showTradingWindow = [this] { windowVisible_ = true, ++shown_; };
    entry_.hooks.activeViewStock = [this] { return activeView_; };
    SetQuote(1, 3499, 3501, 3500, 3400, 3700, 3300);
  }
  ~OrderEntryTest() override { TradePlugin.QueryMaxOrderVolume = nullptr; }
  void Layout(int layout) { desk_.options.Layout = layout; }
  TOrderFields &F(int layout) { return panel_.fields[layout]; }

  TOrderPanel panel_;
  TManualOrder manual_;
  TOrderEntry entry_;
  bool windowVisible_ = true;
  int shown_ = 0;
  STKPTR activeView_;
  std::vector<int> scrolled_;
  std::vector<std::string> focused_;
};

// ---- the ordinary panel ----

TEST_F(OrderEntryTest, OffsetChoicesColourThePanelAndGateTheButtons) {
  entry_.ApplyGrapPriceMode(1);
  ASSERT_EQ(entry_.ordinary.offsetItems.size(), 5u);
  EXPECT_EQ(entry_.ordinary.offsetRows, 5);
  struct Case {
    int item;
    COLORREF colour;
    bool query, buy, sell;
  } cases[] = {
      {3, 0xFFFFFF, true, true, false}, {0, 0xFFFFFF, true, true, true}, {1, 0xFCECDF, false, true, true},
      {2, 0xD8E9EC, false, true, true}, {4, 0xFFFFFF, true, false, true},
  };
  for (const Case &c : cases) {
    entry_.ComboBox1002Change(c.item);
    EXPECT_EQ(entry_.ordinary.colour, c.colour) << c.item;
    EXPECT_EQ(entry_.ordinary.queryShown, c.query) << c.item;
    EXPECT_EQ(entry_.ordinary.buyEnabled, c.buy) << c.item;
    EXPECT_EQ(entry_.ordinary.sellEnabled, c.sell) << c.item;
  }
  entry_.ApplyGrapPriceMode(7);  // other values keep the items
  EXPECT_EQ(entry_.ordinary.offsetItems.size(), 5u);
  entry_.ApplyGrapPriceMode(0);
  EXPECT_EQ(entry_.ordinary.offsetItems.size(), 3u);
}

TEST_F(OrderEntryTest, PriceLinesFollowTheFieldAndTheOrderType) {
  EXPECT_TRUE(entry_.SetOrderContract(Stock(1)));
  EXPECT_EQ(F(0).contract, "CU2405");
  EXPECT_EQ(F(0).price, "对手价");
  entry_.UpdatePriceFields(Stock(1));
  EXPECT_EQ(entry_.ordinary.buyHint, "^3501.00");
  EXPECT_EQ(entry_.ordinary.sellHint, "^3499.00");
  F(0).price = "3.5";
  entry_.XPEdit1002Change();
  EXPECT_EQ(entry_.ordinary.buyHint, "^3.50");
  EXPECT_EQ(entry_.ordinary.sellHint, "^3.50");
  EXPECT_EQ(entry_.bar.price, "3.5");
  entry_.ComboBox1005Change(1);
  EXPECT_EQ(F(0).price, "市价");
  EXPECT_FALSE(entry_.ordinary.priceEnabled);
  EXPECT_EQ(entry_.ordinary.buyHint, "");
  EXPECT_EQ(entry_.ordinary.sellHint, "");
  EXPECT_FALSE(entry_.bar.priceEnabled);
  // Text that is neither price nor word (a 0 among it) empties both lines
  // and stays when the field is left (the order button refuses it); only
  // an empty field takes the panel's word.
  entry_.ComboBox1005Change(0);
  for (const char *typed : {"abc", "-5", "3.5.1", "0", " 0 ", "0.00", "-0"}) {
    F(0).price = typed;
    entry_.XPEdit1002Change();
    EXPECT_EQ(entry_.ordinary.buyHint, "") << typed;
    entry_.XPEdit1002Exit();
    EXPECT_EQ(F(0).price, typed);
    entry_.UpdatePriceFields(Stock(1));
    EXPECT_EQ(F(0).price, typed);
  }
  for (const char *unset : {"", "  "}) {
    F(0).price = unset;
    entry_.XPEdit1002Exit();
    EXPECT_EQ(F(0).price, "对手价") << unset;
  }
}

TEST_F(OrderEntryTest, AnOrderWithResetToOpenReturnsToOpeningWithTheDefaultVolume) {
  desk_.FindContract("CU2405")->DefaultOpenVolume = 3;
  entry_.SetOrderContract(Stock(1));
  F(0).price = "3500";
  entry_.ComboBox1002Change(2);
  F(0).volume = "7";
  entry_.XPButton1032Click(false);
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_EQ(Orders.sent[0].direction, '1');
  EXPECT_EQ(Orders.sent[0].offset, '1');
  EXPECT_EQ(Orders.sent[0].volume, 7);
  EXPECT_EQ(entry_.ordinary.offsetItem, 0);
  EXPECT_EQ(F(0).volume, "3");
  // With "自动" ticked the orders go out through the automatic offsets.
  std::vector<bool> autoOrders;
  entry_.hooks.placeAutoOffsetOrders = [&](bool buy) { autoOrders.push_back(buy); };
  entry_.XPCheckBox2Click(true);
  EXPECT_FALSE(entry_.ordinary.offsetEnabled);
  entry_.XPButton1032Click(true);
  EXPECT_EQ(autoOrders, std::vector<bool>{true});
  EXPECT_EQ(Orders.sent.size(), 1u);
}

TEST_F(OrderEntryTest, ClosableVolumesCountFreeUnitsByOffset) {
  desk_.positions.Add(Position("M2401", '3', 5, 3000));
  desk_.positions.GetData()[0].Frozen = 2;
  desk_.positions.Add(Position("CU2405", '2', 4, 3000, 2));
  desk_.positions.Add(Position("CU2405", '2', 6, 3000, 1));
  struct Case {
    const char *code;
    int item;
    const char *line;
  } cases[] = {
      {"M2401", 2, "可买平: 3  可卖平: 0"},
      {"M2401", 1, "可买平: 3  可卖平: 0"},  // no separate today's part there
      {"CU2405", 1, "可买平今: 0  可卖平今: 4"},
      {"CU2405", 2, "可买平: 0  可卖平: 6"},
  };
  for (const Case &c : cases) {
    F(0).contract = c.code;
    entry_.ComboBox1002Change(c.item);
    EXPECT_EQ(panel_.hint, c.line) << c.code << c.item;
    EXPECT_EQ(panel_.hintColour, 0xFF0000u);
  }
}

TEST_F(OrderEntryTest, OpenableQueryKeepsItsIntervalPerContract) {
  entry_.SetOrderContract(Stock(1));
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Sent);
  EXPECT_EQ(panel_.hint, "正在查询可开数量...");
  ASSERT_EQ(g_entryVolumeAsks.size(), 1u);
  EXPECT_EQ(g_entryVolumeAsks[0].price, 3501);  // the word's buy price
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Refused);
  EXPECT_EQ(panel_.hint, "两次查询之间应间隔 10 秒。");
  EXPECT_EQ(panel_.hintColour, 0x0000FFu);
  EXPECT_EQ(entry_.XPButton1026Click(false), TVolumeQuery::Sent);  // from code: never refused
  F(0).contract = "M2401";
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Sent);
  F(0).contract = "CU2405";
  clock_.Advance(10000);
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Sent);
  F(0).price = "abc";
  clock_.Advance(10000);
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::BadPrice);
  EXPECT_EQ(panel_.hint, "请填入正确的价格。");
  g_entryVolumeResult = 7;
  F(0).price = "3500";
  clock_.Advance(10000);
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Failed);
  EXPECT_EQ(panel_.hint, "查询可开数量失败 (7) ");
  entry_.ComboBox1002Change(2);
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::None);
}

// The contract typed again within the interval (an order after an order,
// each typed with its contract): the query its taking makes by itself goes
// without the refusal's line, which is for a query the trader asked.
TEST_F(OrderEntryTest, AContractTakenAgainSaysNothingOfTheQueryInterval) {
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    F(0).contract = "";
    entry_.ComboBox1001Change();
    F(0).contract = "CU2405";
    entry_.ComboBox1001Exit(true);
    ASSERT_TRUE(SameStock(panel_.PanelContract, Stock(1)));
    EXPECT_EQ(panel_.hint, "正在查询可开数量...");
    clock_.Advance(3000);
  }
  EXPECT_EQ(entry_.XPButton1026Click(true), TVolumeQuery::Refused);
  EXPECT_EQ(panel_.hint, "两次查询之间应间隔 10 秒。");
}

TEST_F(OrderEntryTest, ContractFieldOfTheOrdinaryPanel) {
  ShortContractName s{};
  strcpy(s.ShortName, "tong");
  strcpy(s.Contract, "CU2405");
  desk_.shortNames.Add(s);
  F(0).contract = "TONG";
  entry_.ComboBox1001Change();
  EXPECT_EQ(F(0).contract, "CU2405");
  EXPECT_EQ(entry_.bar.contract, "CU2405");
  EXPECT_EQ(focused_.back(), "XPEdit1001");
  entry_.ComboBox1001Exit(true);
  EXPECT_TRUE(SameStock(panel_.PanelContract, Stock(1)));
  EXPECT_EQ(scrolled_, std::vector<int>{1});
  EXPECT_EQ(g_entryVolumeAsks.size(), 1u);  // a real exit queries at once
  // An IF code offers arbitrage; a copper one takes it back.
  entry_.ApplyHedgeChoices("IF2401");
  entry_.HedgeChange(2);
  EXPECT_EQ(desk_.options.HedgeFlag, '2');
  entry_.ApplyHedgeChoices("CU2405");
  EXPECT_EQ(entry_.hedgeItems.size(), 2u);
  EXPECT_EQ(entry_.hedgeIndex, 0);
  EXPECT_EQ(desk_.options.HedgeFlag, '1');
  // A code that is not tradable: a red line, no box; an overlong text is
  // cut to the field's room first.
  F(0).contract = std::string(40, 'X');
  entry_.ComboBox1001Exit(true);
  EXPECT_EQ(F(0).contract.size(), kContractTextMax);
  EXPECT_TRUE(panel_.PanelContract.IsNone());
  EXPECT_EQ(panel_.hint, "指定的合约不存在或不可交易。");
  EXPECT_EQ(boxes_.Count(), 0u);
  F(0).contract = "zz";
  entry_.ComboBox1001Change();
  EXPECT_EQ(F(0).volume, "1");
  EXPECT_EQ(entry_.bar.volume, "1");
  // A volume button fills the field and the bar and closes its panel.
  entry_.VolumeFieldClick(0);
  EXPECT_TRUE(entry_.ordinary.volumeButtonsShown);
  entry_.VolumeButtonClick(0, "200");
  EXPECT_EQ(F(0).volume, "200");
  EXPECT_EQ(entry_.bar.volume, "200");
  EXPECT_FALSE(entry_.ordinary.volumeButtonsShown);
}

// ---- the keyboard-order panel ----

TEST_F(OrderEntryTest, KeyboardButtonsSendTheirDirectionAndOffset) {
  Layout(1);
  entry_.SetOrderContract(Stock(1));
  F(1).price = "3500";
  struct Case {
    int tag;
    char direction, offset;
  } cases[] = {{1, '0', '0'}, {2, '1', '3'}, {3, '1', '1'}, {4, '1', '0'}, {5, '0', '3'}, {6, '0', '1'}};
  for (const Case &c : cases) {
    entry_.XPButton32Click(c.tag);
    ASSERT_FALSE(Orders.sent.empty());
    EXPECT_EQ(Orders.sent.back().direction, c.direction) << c.tag;
    EXPECT_EQ(Orders.sent.back().offset, c.offset) << c.tag;
  }
  std::vector<std::string> conditions;
  entry_.NewConditionOrder();  // no dialog yet: nothing happens
  trading_.conditionDialogHook = [&] { conditions.push_back("new"); };
  entry_.NewConditionOrder();
  EXPECT_EQ(conditions.size(), 1u);
  // ResetToNow puts the panel's word back after an order.
  desk_.options.ResetToNow = true;
  panel_.KeyboardPriceKind = 9;
  entry_.XPButton32Click(1);
  EXPECT_EQ(F(1).price, "最新价");
}

// What the labels show is the price that goes out: a buy at the ask, a sell
// at the bid, for every word.
TEST_F(OrderEntryTest, KeyboardOrdersGoOutAtTheLabelledPrices) {
  Layout(1);
  entry_.SetOrderContract(Stock(1));
  struct Case {
    int word;  // the price-word list's row: 0 "对手价", 1 "挂单价"
    int tag;
    double price;
  } cases[] = {{0, 1, 3501}, {0, 4, 3499}, {1, 1, 3499}, {1, 4, 3501}};
  for (const Case &c : cases) {
    entry_.XPListBox2Click(c.word);
    entry_.UpdatePriceFields(Stock(1));
    entry_.XPButton32Click(c.tag);
    ASSERT_FALSE(Orders.sent.empty()) << c.word << c.tag;
    EXPECT_DOUBLE_EQ(Orders.sent.back().price, c.price) << c.word << c.tag;
    const std::string &label = c.tag == 1 ? entry_.BuyLabel() : entry_.SellLabel();
    EXPECT_DOUBLE_EQ(atof(label.c_str()), c.price) << c.word << c.tag;
  }
}

// With the trading options' tick offsets the ordinary buttons and the
// keyboard labels show the price each side's order goes out at, offsets
// included, as a pushed quote leaves them: the manual offset and the
// automatic adjustment move the book words and the last price, not the
// limit prices; with UseLastClose an empty book shows the previous close.
TEST_F(OrderEntryTest, PriceLinesShowTheTickAdjustedPriceThatIsSent) {
  SetQuote(2, 5000, 5000.4, 5000.2, 4900, 5500, 4500);
  struct Case {
    int layout, stock, word, manual, adjust;
    bool emptyBook;
    const char *buy, *sell;
  } cases[] = {
      {0, 1, kWordOpposite, 0, 1, false, "3502.00", "3498.00"},
      {1, 1, kWordOpposite, 0, 1, false, "3502.00", "3498.00"},
      {0, 1, kWordQueue, 2, 1, false, "3502.00", "3498.00"},
      {1, 1, kWordQueue, 1, 0, false, "3500.00", "3500.00"},
      {1, 1, kWordLast, 0, 2, false, "3502.00", "3498.00"},
      {0, 1, kWordLimitUp, 2, 1, false, "3700.00", "3700.00"},
      {1, 1, kWordLimitDown, 2, 1, false, "3300.00", "3300.00"},
      {1, 2, kWordOpposite, 0, 1, false, "5000.6", "4999.8"},
      {0, 2, kWordLast, 1, 1, false, "5000.6", "4999.8"},
      {1, 1, kWordOpposite, 0, 0, true, "3400.00", "3400.00"},
      {1, 1, kWordQueue, 0, 1, true, "3401.00", "3399.00"},
  };
  for (const Case &c : cases) {
    const std::string name = std::to_string(c.layout) + " " + kPriceWords[c.word] + " " + std::to_string(c.manual) +
                             "/" + std::to_string(c.adjust) + (c.emptyBook ? " empty book" : "");
    Layout(c.layout);
    desk_.options.ManualOffset = c.manual;
    desk_.options.AutoAdjustPrice = c.adjust;
    desk_.options.UseLastClose = c.emptyBook;
    SetQuote(1, 3499, 3501, 3500, 3400, 3700, 3300);
    panel_.PanelContract = STKPTR();
    entry_.SetOrderContract(Stock(c.stock));
    if (c.layout == 0)
      entry_.XPListBox1012Click(c.word);
    else
      entry_.XPListBox2Click(c.word);
    if (c.emptyBook) SetQuote(1, 0, 0, 3500, 3400, 3700, 3300);
    const TMarketData *market = MarketAt(Stock(c.stock).market);
    ASSERT_NE(market, nullptr);
    entry_.UpdateQuotePrices(Stock(c.stock).Word(), market->m_quotes[c.stock], market->m_stocks[c.stock]);
    const int decimals = c.stock == 2 ? 1 : 2;
    for (const bool buy : {true, false}) {
      const std::string shown = c.layout == 0 ? (buy ? entry_.ordinary.buyHint : entry_.ordinary.sellHint).substr(1)
                                              : (buy ? entry_.BuyLabel() : entry_.SellLabel());
      EXPECT_EQ(shown, buy ? c.buy : c.sell) << name << (buy ? " buy" : " sell");
      Orders.sent.clear();
      if (c.layout == 0)
        entry_.XPButton1032Click(buy);
      else
        entry_.XPButton32Click(buy ? 1 : 4);
      ASSERT_EQ(Orders.sent.size(), 1u) << name;
      EXPECT_EQ(PriceWithDecimals(Orders.sent[0].price, decimals), shown) << name << (buy ? " buy" : " sell");
    }
  }
}

// A quote the frame hands on with its record prints what looking the
// contract up prints, in the layouts that read the book (the keyboard panel
// with each price word and with a market order), and a quote of another
// instrument prints nothing.
TEST_F(OrderEntryTest, HandedOnQuotesPrintAsLookedUp) {
  struct Case {
    int layout, word;
    bool market;
    const char *buy, *sell;
  } cases[] = {
      {1, kWordOpposite, false, "3502.25", "3498.50"}, {1, kWordQueue, false, "3498.50", "3502.25"},
      {1, kWordLast, false, "3500.75", "3500.75"},     {1, kWordQueue, true, "3498.50", "3502.25"},
      {2, 0, false, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const std::string name = std::to_string(c.layout) + " " + std::to_string(c.word) + (c.market ? " market" : "");
    Layout(c.layout);
    entry_.SetOrderContract(Stock(1));
    if (c.layout == 1) {
      entry_.ComboBox5Change(0);
      entry_.XPListBox2Click(c.word);
      entry_.ComboBox5Change(c.market ? 1 : 0);
    }
    SetQuote(1, 3499, 3501, 3500, 3400, 3700, 3300);
    entry_.UpdatePriceFields(Stock(1));
    const std::string before = F(c.layout).price + "|" + entry_.BuyLabel() + "|" + entry_.SellLabel();
    const TMarketData *market = MarketAt(Stock(1).market);
    ASSERT_NE(market, nullptr);
    SetQuote(1, 3498.5, 3502.25, 3500.75, 3400, 3700, 3300);
    EXPECT_FALSE(entry_.UpdateQuotePrices(Stock(0).Word(), market->m_quotes[0], market->m_stocks[0])) << name;
    EXPECT_TRUE(entry_.UpdateQuotePrices(Stock(1).Word(), market->m_quotes[1], market->m_stocks[1])) << name;
    // Quotes in between leave the labels the last one's prices.
    SetQuote(1, 3498.75, 3502.25, 3500.75, 3400, 3700, 3300);
    entry_.UpdateQuotePrices(Stock(1).Word(), market->m_quotes[1], market->m_stocks[1]);
    SetQuote(1, 3498.5, 3502.25, 3500.75, 3400, 3700, 3300);
    entry_.UpdateQuotePrices(Stock(1).Word(), market->m_quotes[1], market->m_stocks[1]);
    const std::string after = F(c.layout).price + "|" + entry_.BuyLabel() + "|" + entry_.SellLabel();
    EXPECT_NE(after, before) << name;
    EXPECT_FALSE(entry_.UpdatePriceFields(Stock(1))) << name;
    EXPECT_EQ(F(c.layout).price + "|" + entry_.BuyLabel() + "|" + entry_.SellLabel(), after) << name;
    if (!c.buy) continue;
    EXPECT_EQ(F(1).price, c.market ? "市价" : kPriceWords[c.word]) << name;
    EXPECT_EQ(entry_.BuyLabel(), c.buy) << name;
    EXPECT_EQ(entry_.SellLabel(), c.sell) << name;
  }
}

// A contract taken by the keyboard panel is priced at once from the quote
// the market table holds: the field shows its word and each label the
// price its side sends at, before any new quote.
TEST_F(OrderEntryTest, KeyboardPanelPricesANewContractAtOnce) {
  Layout(1);
  entry_.SetOrderContract(Stock(0));
  entry_.UpdatePriceFields(Stock(0));
  F(1).contract = "CU2405";
  entry_.ComboBox1Exit(false);
  EXPECT_EQ(F(1).price, "对手价");
  EXPECT_EQ(entry_.BuyLabel(), "3501.00");  // "对手价": buy at the ask
  EXPECT_EQ(entry_.SellLabel(), "3499.00");
  for (int tag : {1, 4}) {
    entry_.XPButton32Click(tag);
    ASSERT_FALSE(Orders.sent.empty()) << tag;
    EXPECT_EQ(PriceWithDecimals(Orders.sent.back().price, 2), tag == 1 ? entry_.BuyLabel() : entry_.SellLabel());
  }
  // A quote that changes nothing repaints nothing.
  EXPECT_FALSE(entry_.UpdatePriceFields(Stock(1)));
  EXPECT_EQ(entry_.quoteTextsChanged, 0u);
  // Nor with a typed price longer than the bar holds: the bar keeps its cut.
  const std::string typed = "3502." + std::string(40, '0');
  F(1).price = typed;
  EXPECT_TRUE(entry_.UpdatePriceFields(Stock(1)));
  EXPECT_EQ(entry_.quoteTextsChanged, TOrderEntry::kQuotePriceLines | TOrderEntry::kQuoteBarPrice);
  EXPECT_EQ(entry_.bar.price, typed.substr(0, kPriceTextMax));
  EXPECT_EQ(entry_.SellLabel(), "3502.00");
  EXPECT_FALSE(entry_.UpdatePriceFields(Stock(1)));
  F(1).price = "对手价";
  entry_.UpdatePriceFields(Stock(1));
  entry_.XPListBox2Click(1);
  EXPECT_EQ(F(1).price, "挂单价");
  EXPECT_EQ(entry_.BuyLabel(), "3499.00");
  entry_.ComboBox5Change(1);
  EXPECT_FALSE(entry_.keyboard.priceEnabled);
  EXPECT_EQ(F(1).price, "市价");
  entry_.ComboBox5Change(0);
  F(1).price = "";
  entry_.Label20Click(true);
  EXPECT_EQ(F(1).price, "3501.00");
  entry_.XPListBox2Click(7);
  EXPECT_EQ(F(1).price, "跌停价");
  EXPECT_EQ(entry_.BuyLabel(), "3300.00");
}

// The openable-volume check a contract change runs by itself stays silent
// while no price can be had; with a quote it asks at the price the buy
// label shows.
TEST_F(OrderEntryTest, KeyboardContractChangeQueriesOnlyWithAPrice) {
  Layout(1);
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet);
    g_entryVolumeAsks.clear();
    boxes_.Clear();
    entry_.SetOrderContract(Stock(0));
    SetQuote(1, quiet ? 0 : 3499, quiet ? 0 : 3501);
    F(1).contract = "CU2405";
    entry_.ComboBox1Exit(true);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(F(1).price, "对手价");
    ASSERT_EQ(g_entryVolumeAsks.size(), quiet ? 0u : 1u);
    if (!quiet) EXPECT_DOUBLE_EQ(g_entryVolumeAsks[0].price, 3501);
    if (!quiet) continue;
    // A press still explains a field that holds no price.
    F(1).price = "abc";
    EXPECT_EQ(entry_.XPButton39Click(true), TVolumeQuery::BadPrice);
    EXPECT_EQ(boxes_.Count(), 1u);
  }
}

// A contract left before any quote of it arrived (the first one typed
// after the login) has its openable volume asked by the trading timer once
// its book has a price, once; one with a quote is asked at its exit.
TEST_F(OrderEntryTest, AContractLeftBeforeItsFirstQuoteIsAskedWhenThePriceComes) {
  for (int layout : {1, 2})
    for (bool quoted : {false, true}) {
      SCOPED_TRACE(std::to_string(layout) + (quoted ? " quoted" : " no quote yet"));
      Layout(layout);
      entry_.SetOrderContract(Stock(0));
      entry_.FollowAccount();
      SetQuote(1, quoted ? 3499 : 0, quoted ? 3501 : 0);
      g_entryVolumeAsks.clear();
      boxes_.Clear();
      F(layout).contract = "CU2405";
      if (layout == 1) {
        entry_.ComboBox1Change();
        entry_.ComboBox1Exit(true);
      } else {
        entry_.XPComboBoxF1Change();
        entry_.XPComboBoxF1Exit(true);
      }
      EXPECT_EQ(g_entryVolumeAsks.size(), quoted ? 1u : 0u);
      entry_.FollowAccount();  // the timer's turn, the book still as it was
      EXPECT_EQ(g_entryVolumeAsks.size(), quoted ? 1u : 0u);
      SetQuote(1, 3499, 3501);
      entry_.UpdatePriceFields(Stock(1));
      entry_.FollowAccount();
      entry_.FollowAccount();
      ASSERT_EQ(g_entryVolumeAsks.size(), 1u);
      EXPECT_EQ(g_entryVolumeAsks[0].code, "CU2405");
      EXPECT_DOUBLE_EQ(g_entryVolumeAsks[0].price, 3501);
      EXPECT_EQ(boxes_.Count(), 0u);
    }
}

// The box about a code that is not tradable takes the focus and gives it
// back: the exits that causes while it is up are no exits of the field.
TEST_F(OrderEntryTest, OneExitOfAnUntradableKeyboardCodeGivesOneBox) {
  Layout(1);
  F(1).contract = "cu2";
  int shown = 0;
  const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &) {
    if (++shown < 5) entry_.ComboBox1Exit(true);
    return IDOK;
  });
  entry_.ComboBox1Exit(true);
  platform::SetMessageBoxHandler(recorder);
  EXPECT_EQ(shown, 1);
  entry_.ComboBox1Exit(true);  // the next real exit asks again
  EXPECT_EQ(boxes_.Count(), 1u);
}

TEST_F(OrderEntryTest, KeyboardQueryAndUntradableCodeAnswerInBoxes) {
  Layout(1);
  entry_.SetOrderContract(Stock(1));
  EXPECT_EQ(entry_.XPButton39Click(true), TVolumeQuery::Sent);
  EXPECT_EQ(entry_.XPButton39Click(true), TVolumeQuery::Refused);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "为减轻对交易服务器的压力，两次查询之间应间隔 10 秒。  ");
  EXPECT_EQ(focused_.back(), "XPButton39");
  F(1).contract = "XX999";
  entry_.ComboBox1Exit(true);
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Calls()[1].text, "指定的合约不存在或不可交易。  ");
  EXPECT_EQ(boxes_.Calls()[1].caption, "提示");
  EXPECT_EQ(focused_.back(), "ComboBox1");
  EXPECT_TRUE(panel_.PanelContract.IsNone());
  // From code: no box.
  entry_.ComboBox1Exit(false);
  EXPECT_EQ(boxes_.Count(), 2u);
  // The block's colour: on while a button has the focus, off once it left.
  entry_.OwnerDrawPanel1Enter();
  entry_.TradeFocus(true);
  EXPECT_TRUE(entry_.keyboard.blockFocused);
  entry_.TradeFocus(false);
  EXPECT_FALSE(entry_.keyboard.blockFocused);
}

// ---- the quick order panel ----

TEST_F(OrderEntryTest, QuickOrderGoesStraightToThePlugIn) {
  Layout(2);
  entry_.SetOrderContract(Stock(1));
  F(2).volume = "3";
  F(2).price = "3500";
  Orders.answers.push_back({3, "手数不对"});
  entry_.XPButtonF53Click();
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_EQ(Orders.sent[0].volume, 3);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "下单出错");
  EXPECT_EQ(boxes_.Calls()[0].text, "手数不对");
  EXPECT_EQ(F(2).price, "3500");  // no reset after a refusal
  // Accepted with both resets on: the opposite price and the opening offset.
  desk_.options.ResetToNow = true;
  entry_.XPComboBoxF9Change(1);
  entry_.quick.offset = 2;
  F(2).volume = "2";
  entry_.XPButtonF53Click();
  EXPECT_EQ(Orders.sent[1].direction, '1');
  EXPECT_EQ(Orders.sent[1].offset, '1');
  EXPECT_EQ(F(2).price, "3499.00");
  EXPECT_EQ(entry_.quick.offset, 0);
  // Unknown code: nothing goes out.
  F(2).contract = "nope";
  entry_.XPButtonF53Click();
  EXPECT_EQ(Orders.sent.size(), 2u);
}

// The quick panel has no market order type: a field without a price sends
// nothing (the plug-in would send price 0, a market order).
TEST_F(OrderEntryTest, QuickOrderWithoutAPriceSendsNothing) {
  Layout(2);
  entry_.SetOrderContract(Stock(1));
  F(2).volume = "1";
  struct Case {
    const char *price;
    bool sent;
  } cases[] = {{"", false}, {"abc", false}, {"-3500", false}, {"0", false}, {"inf", false}, {"3500", true}};
  for (const Case &c : cases) {
    Orders.sent.clear();
    boxes_.Clear();
    F(2).price = c.price;
    entry_.XPButtonF53Click();
    ASSERT_EQ(Orders.sent.size(), c.sent ? 1u : 0u) << c.price;
    if (c.sent) {
      EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3500) << c.price;
      EXPECT_EQ(boxes_.Count(), 0u) << c.price;
    } else {
      ASSERT_EQ(boxes_.Count(), 1u) << c.price;
      EXPECT_EQ(boxes_.Calls()[0].caption, "下单出错") << c.price;
      EXPECT_EQ(F(2).price, c.price);  // left as typed
    }
  }
}

// A volume that is not a whole number of lots in the spin's range is
// refused with its message, never sent as another volume.
TEST_F(OrderEntryTest, QuickOrderRefusesAVolumeOutOfItsRange) {
  Layout(2);
  entry_.SetOrderContract(Stock(1));
  F(2).price = "3500";
  F(2).spinMax = 200;
  for (const char *volume : {"", "0", "-1", "2.5", "abc", "201", "99999"}) {
    boxes_.Clear();
    F(2).volume = volume;
    entry_.XPButtonF53Click();
    EXPECT_TRUE(Orders.sent.empty()) << volume;
    ASSERT_EQ(boxes_.Count(), 1u) << volume;
    EXPECT_EQ(boxes_.Calls()[0].text, "下单数量应为 1 至 200 的整数。  ");
    EXPECT_EQ(F(2).volume, volume);
  }
  F(2).volume = "200";
  entry_.XPButtonF53Click();
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_EQ(Orders.sent[0].volume, 200);
}

// Leaving a panel's contract field with another contract prices it at once
// from the quote the market table holds, before any new quote of it, in
// every layout; an order then goes out at that price, and never at a price
// of the old contract's book when the new one has none.
TEST_F(OrderEntryTest, ANewContractIsPricedAtOnceInEveryLayout) {
  struct Case {
    int layout;
    bool sender, quoted;
    const char *shown;  // the buy side's price line, or the quick panel's field
  } cases[] = {
      {0, true, true, "5000.2"},  {0, false, true, "5000.2"}, {1, true, true, "5000.2"}, {1, false, true, "5000.2"},
      {2, true, true, "5000.2"},  {2, false, true, "5000.2"}, {0, true, false, "0.0"},   {2, true, false, "0.0"},
  };
  for (const Case &c : cases) {
    const std::string name = std::to_string(c.layout) + (c.sender ? " exit" : " from code") + (c.quoted ? "" : " no book");
    Layout(c.layout);
    if (c.quoted)
      SetQuote(2, 5000, 5000.2, 5000);
    else
      SetQuote(2, 0, 0, 0);
    panel_.PanelContract = STKPTR();
    entry_.SetOrderContract(Stock(1));
    F(c.layout).contract = "SR405";
    if (c.layout == 0) {
      entry_.ComboBox1001Change();
      entry_.ComboBox1001Exit(c.sender);
    } else if (c.layout == 1) {
      entry_.ComboBox1Change();
      entry_.ComboBox1Exit(c.sender);
    } else {
      entry_.XPComboBoxF1Change();
      entry_.XPComboBoxF1Exit(c.sender);
    }
    const std::string shown = c.layout == 0   ? entry_.ordinary.buyHint.substr(std::min<size_t>(1, entry_.ordinary.buyHint.size()))
                              : c.layout == 1 ? entry_.BuyLabel()
                                              : F(2).price;
    EXPECT_EQ(shown, c.shown) << name;
    Orders.sent.clear();
    boxes_.Clear();
    if (c.layout == 0)
      entry_.XPButton1032Click(true);
    else if (c.layout == 1)
      entry_.XPButton32Click(1);
    else
      entry_.XPButtonF53Click();
    if (!c.quoted) {
      EXPECT_TRUE(Orders.sent.empty()) << name;
      continue;
    }
    ASSERT_EQ(Orders.sent.size(), 1u) << name;
    EXPECT_EQ(Orders.sent[0].code, "SR405") << name;
    EXPECT_DOUBLE_EQ(Orders.sent[0].price, 5000.2) << name;
  }
}

TEST_F(OrderEntryTest, QuickDirectionShowsTheOtherSideWithTheNextQuote) {
  Layout(2);
  entry_.SetOrderContract(Stock(1));
  EXPECT_EQ(F(2).price, "3501.00");
  entry_.XPComboBoxF9Change(1);
  EXPECT_EQ(F(2).price, "3501.00");
  entry_.UpdatePriceFields(Stock(1));
  EXPECT_EQ(F(2).price, "3499.00");
  // The bar shows nothing of this panel.
  EXPECT_EQ(entry_.bar.contract, "");
}

// A price typed into the quick order panel and left (the keyboard gone to
// the volume or to "下单") is what the panel holds under the quotes that
// follow, until the order goes out, the trader leaves the field empty, or
// the contract or the direction changes. A refused price stays as typed.
TEST_F(OrderEntryTest, AQuickPriceTypedStaysUntilSentClearedOrReplaced) {
  const struct {
    const char *name;
    const char *typed;
    std::function<void()> then;  // after the field was left
    const char *shown;           // the field after a quote of 3519/3520
    size_t sent;
  } cases[] = {
      {"left", "3502", [] {}, "3502", 0},
      {"refused for its price", "00", [this] { entry_.XPButtonF53Click(); }, "00", 0},
      {"refused by the broker", "3502",
       [this] {
         Orders.answers.push_back({3, "资金不足"});
         entry_.XPButtonF53Click();
       },
       "3502", 1},
      {"the same direction chosen", "3502", [this] { entry_.XPComboBoxF9Change(0); }, "3502", 0},
      {"the contract left as it was", "3502", [this] { entry_.XPComboBoxF1Exit(true); }, "3502", 0},
      {"sent", "3502", [this] { entry_.XPButtonF53Click(); }, "3520.00", 1},
      {"left empty", "", [] {}, "3520.00", 0},
      {"the direction changed", "3502", [this] { entry_.XPComboBoxF9Change(1); }, "3519.00", 0},
      {"another contract and back", "3502",
       [this] {
         F(2).contract = "M2401";
         entry_.XPComboBoxF1Exit(true);
         F(2).contract = "CU2405";
         entry_.XPComboBoxF1Exit(true);
       },
       "3520.00", 0},
      {"the contract typed again", "3502",
       [this] {
         for (const char *text : {"C", "CU2405"}) {
           F(2).contract = text;
           entry_.XPComboBoxF1Change();
         }
         entry_.XPComboBoxF1Exit(true);
       },
       "3520.00", 0},
  };
  Layout(2);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetQuote(1, 3499, 3501);
    entry_.SetOrderContract(Stock(0));
    entry_.SetOrderContract(Stock(1));
    // Assigned as a string: GCC 12 at -O2 warns falsely (-Wstringop-overflow)
    // on the literal here.
    F(2).volume = std::string("1");
    Orders.sent.clear();
    F(2).price = c.typed;
    entry_.PriceFieldTyped(2);
    entry_.XPPriceEditF7Exit();
    c.then();
    SetQuote(1, 3519, 3520);
    entry_.UpdatePriceFields(Stock(1));
    EXPECT_EQ(F(2).price, c.shown);
    ASSERT_EQ(Orders.sent.size(), c.sent);
    if (c.sent) EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3502);
  }
}

TEST_F(OrderEntryTest, OneClickModeTakesTheActiveViewsContract) {
  Layout(2);
  desk_.LoadOptionShortcuts();
  activeView_ = Stock(1);
  entry_.XPCheckBoxF5Click(true);
  EXPECT_TRUE(entry_.quick.shield);
  EXPECT_FALSE(entry_.quick.shieldEnabled);
  EXPECT_FALSE(entry_.quick.fieldsEnabled);
  EXPECT_EQ(F(2).contract, "CU2405");
  EXPECT_EQ(F(2).price, "3501.00");
  EXPECT_EQ(entry_.quick.keys[0], "1");
  EXPECT_EQ(entry_.quick.keys[3], "4");
  EXPECT_EQ(focused_.back(), "XPComboBoxF1");
  entry_.XPCheckBoxF5Click(false);
  EXPECT_TRUE(entry_.quick.fieldsEnabled);
  activeView_ = STKPTR();
  entry_.XPCheckBoxF5Click(true);
  EXPECT_EQ(F(2).contract, "");
}

// After the options dialog's OK both panels start from the default price
// word again and the quick-order area takes the chosen colour.
// The options' OK writes the default word into both price fields; the
// filled panel shows that word's prices at once, a typed price gone.
TEST_F(OrderEntryTest, ConfirmedOptionsResetThePriceWordsAndTheQuickColour) {
  const struct {
    int layout, defaultPrice;
    const char *buy, *sell;
  } cases[] = {{0, 0, "^3501.00", "^3499.00"}, {0, 1, "^3499.00", "^3501.00"},
               {1, 0, "3501.00", "3499.00"},   {1, 1, "3499.00", "3501.00"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << " " << c.defaultPrice);
    Layout(c.layout);
    entry_.SetOrderContract(Stock(1));
    desk_.options.DefaultPrice = c.defaultPrice;
    desk_.options.OrderColor = c.defaultPrice == 1 ? 2 : 1;
    F(0).price = F(1).price = "3500";
    c.layout == 0 ? entry_.XPEdit1002Change() : entry_.XPEdit2Change();
    entry_.OptionsConfirmed();
    const char *word = c.defaultPrice == 1 ? "挂单价" : "对手价";
    EXPECT_EQ(F(0).price, word);
    EXPECT_EQ(F(1).price, word);
    EXPECT_EQ(c.layout == 0 ? entry_.ordinary.buyHint : entry_.BuyLabel(), c.buy);
    EXPECT_EQ(c.layout == 0 ? entry_.ordinary.sellHint : entry_.SellLabel(), c.sell);
    EXPECT_EQ(entry_.quick.colour, OrderAreaColour(desk_.options.OrderColor));
    entry_.SetOrderContract(Stock(0));
  }
}

TEST_F(OrderEntryTest, TickCountsAreStoredInBothSlotsOfTheirRow) {
  desk_.LoadOptionShortcuts();
  entry_.ApplyQuickOrderKeys();
  EXPECT_EQ(entry_.quick.directionItems[0], "1.买入");
  EXPECT_EQ(entry_.quick.offsetItems[1], "2.平今");
  entry_.XPUpDownF14ChangingEx(0, -1);
  EXPECT_EQ(entry_.quick.ticks[0], "-1");
  const unsigned char expected[] = {
      0, '1', 0, 0, 0, 0, 0, 0, 1, '3', 0, 0, 1, 0, 0, 0, 2, '1', 0, 0, 0,    0,    0,    0,
      3, '3', 0, 0, 1, 0, 0, 0, 4, '2', 0, 0, 2, 0, 0, 0, 5, '1', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
      6, '2', 0, 0, 0, 0, 0, 0, 7, '3', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, '4', 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(box_.Read("user/880001/OptionShortcut.dat"),
            std::string(reinterpret_cast<const char *>(expected), sizeof expected));
  entry_.LabelF83DblClick(0);
  EXPECT_EQ(entry_.quick.ticks[0], "0");
  int32_t value = 5;
  char key = 0;
  desk_.FindOptionShortcut(7, &key, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(key, '3');
  // The volume spinner never goes below 1.
  F(2).volume = "1";
  entry_.XPUpDownF14ChangingEx(-1, -1);
  EXPECT_EQ(F(2).volume, "1");
}

TEST_F(OrderEntryTest, LockingFromTheQuickPanelEmptiesThePassword) {
  Layout(2);
  trading_.login.password = "secret";
  entry_.XPButtonF55Click();
  EXPECT_TRUE(trading_.locked);
  EXPECT_EQ(trading_.pageState, 0);
  EXPECT_EQ(trading_.login.password, "");
  EXPECT_EQ(trading_.login.message, "");
  EXPECT_TRUE(trading_.login.passwordEnabled);
}

// While the trading window is locked no order goes from anywhere and no
// page changes: each panel's button, the keyboard block's digit, the quick
// order panel, the quick-deal bar (also after the quote report handed it a
// contract), a chart's quote panel (a price cell clicked, then the double
// click that presses the panel's button), the automatic offset, the
// position list's close-all, a new condition order, and an order whose
// confirmation was answered after the lock came. Each holds with the lock
// button and with the lock the idle time set: refused with a box, the
// login page stays, the window locked. Unlocked (the control) each orders
// once. A stop's close (the control of the other kind) goes locked or not.
TEST_F(OrderEntryTest, NoOrderGoesFromAnywhereWhileTheWindowIsLocked) {
  enum Way { Ordinary, AutoOffset, KeyboardBlock, QuickPanel, Bar, HandOverThenBar, ChartPriceThenPress, CloseAll,
             Condition, LockedWhileConfirming, StopClose };
  const struct Case {
    Way way;
    int layout;
    bool automatic;  // an automatic order: it goes behind the lock too
  } cases[] = {
      {Ordinary, 0, false},   {AutoOffset, 0, false}, {KeyboardBlock, 1, false},
      {QuickPanel, 2, false}, {Bar, 0, false},        {HandOverThenBar, 1, false},
      {ChartPriceThenPress, 0, false}, {CloseAll, 0, false},   {Condition, 0, false},
      {LockedWhileConfirming, 0, false}, {StopClose, 0, true},
  };
  TListCommands commands(trading_, dispatch_);
  commands.manual = &manual_;
  commands.panel = &panel_;
  entry_.hooks.placeAutoOffsetOrders = [&](bool buy) { commands.PlaceAutoOffsetOrders(buy); };
  manual_.refusedByLock = [this] { return trading_.LockRefuses(); };
  int dialogs = 0;
  trading_.conditionDialogHook = [&] { ++dialogs; };
  desk_.options.ResetUI = true;
  enum By { Unlocked, Button, IdleTime };
  By by = Unlocked;
  const auto lock = [&] {
    if (by == Button) trading_.OnTradeLockClick();
    if (by != IdleTime) return;
    desk_.options.AutoLockSystem = 1;
    trading_.NoteInput(GetTickCount());
    clock_.Advance(60000);
    trading_.TradingIdle(GetTickCount());
    desk_.options.AutoLockSystem = 0;
  };
  for (const Case &c : cases) {
    for (const By lockedBy : {Unlocked, Button, IdleTime}) {
      by = lockedBy;
      const bool locked = by != Unlocked;
      SCOPED_TRACE(testing::Message() << "way " << c.way
                                      << (by == Button ? ", locked" : by == IdleTime ? ", idle-locked" : ", unlocked"));
      Layout(c.layout);
      trading_.locked = false;
      trading_.pageState = kPagePositions;
      desk_.options.ExpressOrder = c.way != LockedWhileConfirming;
      desk_.positions.RemoveAll();
      desk_.positions.Add(Position("CU2405", '2', 2, 3500, 1));
      entry_.SetOrderContract(STKPTR());
      entry_.SetOrderContract(Stock(1));
      F(c.layout).price = "3500";
      entry_.bar.price = "3500";
      if (c.way != LockedWhileConfirming) {
        lock();
        ASSERT_EQ(trading_.locked, locked);
      }
      Orders.sent.clear();
      boxes_.Clear();
      dialogs = 0;
      switch (c.way) {
        case Ordinary: entry_.XPButton1032Click(true); break;
        case AutoOffset:
          entry_.ordinary.autoOffset = true;
          entry_.XPButton1032Click(false);
          entry_.ordinary.autoOffset = false;
          break;
        case KeyboardBlock: entry_.XPButton32Click(1); break;
        case QuickPanel: entry_.XPButtonF53Click(); break;
        case Bar:
          entry_.bar.contract = "CU2405";
          entry_.bar.volume.assign(1, '1');
          entry_.XPButton42Click(0);
          break;
        case HandOverThenBar:
          entry_.SetOrderContract(Stock(0));
          entry_.SetOrderContractAndPrice(Stock(1), 3500);
          entry_.XPButton42Click(0);
          break;
        case ChartPriceThenPress:
          entry_.ApplyGrapPriceMode(1);
          entry_.ComboBox1002Change(3);
          entry_.SetOrderContractAndPrice(Stock(1), 3500);
          entry_.PressPanelOrderButton();
          entry_.ComboBox1002Change(0);
          entry_.ApplyGrapPriceMode(0);
          break;
        case CloseAll:
          boxes_.QueueAnswer(IDYES);
          commands.XPButton60Click();
          break;
        case Condition: entry_.NewConditionOrder(); break;
        case LockedWhileConfirming: {
          // The idle lock comes while the order's question is up; the
          // trader answers it afterwards.
          platform::MessageBoxHandler recorder;
          recorder = platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &call) {
            if (call.caption != "确认") return recorder(call);
            lock();
            return IDYES;
          });
          entry_.XPButton1032Click(true);
          platform::SetMessageBoxHandler(recorder);
          break;
        }
        case StopClose: {
          OrderScript close{};
          strcpy(close.InstrumentID, "CU2405");
          strcpy(close.Description, "对 CU2405(买,投) 执行止损");
          close.Direction = close.OffsetFlag = close.HedgeFlag = '1';
          close.TaskKind = kTaskStop;
          close.Volume = 1;
          close.PriceKind = kTaskPriceFixed;
          close.PriceValue = 3490;
          close.OrderLink = -1;
          desk_.tasks.Add(close);
          dispatch_.taskQueue.StartOrderScripts();
          desk_.tasks.RemoveAll();
          break;
        }
      }
      const bool refused = locked && !c.automatic;
      EXPECT_EQ(Orders.sent.size() + size_t(dialogs), refused ? 0u : 1u);
      EXPECT_EQ(trading_.locked, locked);
      if (locked) EXPECT_EQ(trading_.pageState, kPageLogin);
      if (refused) {
        const std::vector<platform::MessageBoxCall> calls = boxes_.Calls();
        EXPECT_TRUE(!calls.empty() && calls.back().text == "交易已锁定，请输入交易密码解锁后再操作。  ");
      }
    }
  }
  trading_.locked = false;
}

// ---- the quick-deal bar ----

TEST_F(OrderEntryTest, BarIsInertOutsideLayoutsZeroAndOne) {
  for (int layout : {2, 3}) {
    Layout(layout);
    entry_.bar.contract = "CU2405";
    entry_.bar.price = "3500";
    entry_.XPButton42Click(0);
    entry_.XPComboBox8Exit();
    EXPECT_TRUE(Orders.sent.empty()) << layout;
    EXPECT_EQ(F(0).contract, "") << layout;
    EXPECT_EQ(F(2).contract, "") << layout;
  }
}

TEST_F(OrderEntryTest, BarOrdersThroughThePanelAndShowsAHiddenWindow) {
  entry_.bar.contract = "CU2405";
  entry_.XPComboBox8Exit();
  EXPECT_TRUE(SameStock(panel_.PanelContract, Stock(1)));
  EXPECT_EQ(entry_.bar.price, "对手价");
  EXPECT_EQ(entry_.ordinary.buyHint, "^3501.00");
  windowVisible_ = false;
  entry_.bar.volume = "4";
  entry_.XPButton42Click(5);
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_EQ(Orders.sent[0].direction, '1');
  EXPECT_EQ(Orders.sent[0].offset, '1');
  EXPECT_EQ(Orders.sent[0].volume, 4);
  EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3499);
  EXPECT_EQ(shown_, 1);
  // An unknown code empties the panel's contract, volume 1 in both.
  entry_.bar.contract = "QQ";
  entry_.bar.volume = "9";
  entry_.XPComboBox8Change();
  EXPECT_TRUE(panel_.PanelContract.IsNone());
  EXPECT_EQ(entry_.bar.volume, "1");
  EXPECT_EQ(F(0).volume, "1");
  // Texts from the bar are cut to their fields' room.
  entry_.bar.price = std::string(80, '9');
  entry_.XPPriceEdit2Change();
  EXPECT_EQ(F(0).price.size(), kPriceTextMax);
  // Digits on a bar button move the focus only, in the keyboard numbering.
  EXPECT_STREQ(TOrderEntry::QuickDealDigitTarget(1), "XPButton42");
  EXPECT_STREQ(TOrderEntry::QuickDealDigitTarget(2), "XPButton45");
  EXPECT_STREQ(TOrderEntry::QuickDealDigitTarget(6), "XPButton46");
  EXPECT_EQ(TOrderEntry::QuickDealDigitTarget(7), nullptr);
}

// ---- the hand-over ----

TEST_F(OrderEntryTest, HandingOverThePanelsOwnContractOnlyScrolls) {
  entry_.SetOrderContract(Stock(1));
  F(0).volume = "6";
  F(0).price = "3510";
  entry_.ComboBox1002Change(2);
  scrolled_.clear();
  EXPECT_TRUE(entry_.SetOrderContract(Stock(1)));
  EXPECT_EQ(F(0).volume, "6");
  EXPECT_EQ(F(0).price, "3510");
  EXPECT_EQ(entry_.ordinary.offsetItem, 2);
  EXPECT_EQ(scrolled_, std::vector<int>{1});
  // Not a contract: the panel is emptied.
  EXPECT_FALSE(entry_.SetOrderContract(STKPTR(0, 0, 0)));
  EXPECT_EQ(F(0).contract, "");
  EXPECT_EQ(F(0).volume, "1");
  EXPECT_TRUE(panel_.PanelContract.IsNone());
}

TEST_F(OrderEntryTest, DefaultVolumeIsLimitedInTheKeyboardLayoutOnly) {
  desk_.FindContract("CU2405")->DefaultOpenVolume = 0;
  Layout(1);
  entry_.SetOrderContract(Stock(1));
  EXPECT_EQ(F(1).volume, "1");
  EXPECT_EQ(entry_.bar.volume, "1");
  Layout(2);
  entry_.SetOrderContract(Stock(2));
  entry_.SetOrderContract(Stock(1));
  EXPECT_EQ(F(2).volume, "0");
  // The keyboard panel's hidden field is reset to the default word too.
  EXPECT_EQ(F(1).price, "对手价");
}

TEST_F(OrderEntryTest, HandOverWithAPriceKeepsADirectionalOffset) {
  entry_.ApplyGrapPriceMode(1);
  entry_.SetOrderContract(Stock(1));
  entry_.ComboBox1002Change(3);
  EXPECT_TRUE(entry_.SetOrderContractAndPrice(Stock(1), 3488));
  EXPECT_EQ(entry_.ordinary.offsetItem, 3);
  EXPECT_FALSE(entry_.ordinary.sellEnabled);
  EXPECT_EQ(F(0).price, "3488.00");
  EXPECT_EQ(entry_.ordinary.buyHint, "^3488.00");
  EXPECT_EQ(entry_.bar.price, "3488.00");
  // A plain offset is reset, also for the same contract.
  entry_.ComboBox1002Change(1);
  EXPECT_TRUE(entry_.SetOrderContractAndPrice(Stock(1), 3490));
  EXPECT_EQ(entry_.ordinary.offsetItem, 0);
  // A new contract is handed over with the ordinary panel's reset.
  entry_.ComboBox1002Change(4);
  EXPECT_TRUE(entry_.SetOrderContractAndPrice(Stock(2), 5000));
  EXPECT_EQ(entry_.ordinary.offsetItem, 0);
  EXPECT_EQ(F(0).price, "5000.0");
  EXPECT_FALSE(entry_.SetOrderContractAndPrice(STKPTR(), 1));
}

// A double click on a chart's quote panel presses the ordinary panel's
// button its offset choice names, at the price the click handed over:
// "4.买开" buys, "5.卖开" sells; "1.开仓" and a closing choice with both
// buttons enabled press nothing, nor does the keyboard layout's panel.
TEST_F(OrderEntryTest, AQuotePanelDoubleClickPressesTheButtonItsOffsetNames) {
  entry_.ApplyGrapPriceMode(1);
  const struct {
    int layout, item;
    char direction;  // 0: nothing sent
  } cases[] = {{0, 3, '0'}, {0, 4, '1'}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", item " << c.item);
    Layout(c.layout);
    entry_.SetOrderContract(Stock(0));
    entry_.SetOrderContractAndPrice(Stock(1), 3488);
    entry_.ComboBox1002Change(c.item);
    Orders.sent.clear();
    entry_.PressPanelOrderButton();
    ASSERT_EQ(Orders.sent.size(), c.direction ? 1u : 0u);
    if (!c.direction) continue;
    EXPECT_EQ(Orders.sent[0].direction, c.direction);
    EXPECT_EQ(Orders.sent[0].offset, '0');
    EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3488);
  }
}

// A price clicked in a chart shows at once on the keyboard panel's labels,
// which say at what price its buttons send.
TEST_F(OrderEntryTest, KeyboardLabelsShowAPriceHandedOver) {
  SetQuote(2, 5000, 5000.2, 5000);
  Layout(1);
  struct Case {
    int stock;
    double price;
    const char *text;
  } cases[] = {{1, 3488, "3488.00"}, {2, 4999.8, "4999.8"}};
  for (const Case &c : cases) {
    entry_.SetOrderContract(Stock(1));
    entry_.XPListBox2Click(0);
    entry_.UpdatePriceFields(Stock(1));
    ASSERT_EQ(entry_.BuyLabel(), "3501.00");
    EXPECT_TRUE(entry_.SetOrderContractAndPrice(Stock(c.stock), c.price));
    EXPECT_EQ(F(1).price, c.text) << c.stock;
    EXPECT_EQ(entry_.BuyLabel(), c.text) << c.stock;
    EXPECT_EQ(entry_.SellLabel(), c.text) << c.stock;
    Orders.sent.clear();
    entry_.XPButton32Click(1);
    ASSERT_EQ(Orders.sent.size(), 1u) << c.stock;
    EXPECT_DOUBLE_EQ(Orders.sent[0].price, c.price) << c.stock;
  }
}

TEST_F(OrderEntryTest, LinkedProgramsGetAShortSecondCode) {
  struct Case {
    const char *code;
    int kind;
    const char *second;
  } cases[] = {{"CU2405", 2, "CU405"}, {"SR405", 2, ""}, {"CU2405", 1, ""}, {"ABCDEFG", 2, ""}};
  for (const Case &c : cases) {
    char out[8];
    LinkSecondCode(c.code, c.kind, out);
    EXPECT_STREQ(out, c.second) << c.code;
  }
}

TEST_F(OrderEntryTest, QuotesRepaintTheOrdinaryPanelOnlyWhileItHoldsAWord) {
  entry_.SetOrderContract(Stock(1));
  EXPECT_TRUE(entry_.QuoteRefreshes(Stock(1)));
  EXPECT_FALSE(entry_.QuoteRefreshes(Stock(2)));
  F(0).price = "3500";
  EXPECT_FALSE(entry_.QuoteRefreshes(Stock(1)));
  Layout(1);
  EXPECT_TRUE(entry_.QuoteRefreshes(Stock(1)));
}

}  // namespace
}  // namespace trading_test
