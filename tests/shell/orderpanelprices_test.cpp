// The order panels of the real frame after the trading options' OK: the
// status line is emptied, the one-click warning with it, and the order
// buttons show the price of the word the price field now holds. The price
// fields of the three layouts under the trader's keys and the pushed
// quotes: a typed 0 is refused, never replaced by a word or a quote, and a
// price being typed is never half a quote's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "classlib/stdctrls.h"
#include "market/dataio5.h"
#include "market/realclient.h"
#include "platform/messages.h"
#include "platform/qtbridge.h"
#include "platform/qtwrap.h"
#include "platform/winuser.h"
#include "tests/shell/trading_frame.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradingwindow.h"

namespace {

struct PanelOrder {
  double price;
  char direction;
};
std::vector<PanelOrder> g_panelOrders;

int PanelOrderInsert(char *, char *, double price, int, char direction, char, char, char *ref, char *) {
  g_panelOrders.push_back({price, direction});
  if (ref) std::strcpy(ref, "1");
  return 0;
}

// The futures market's instruments the contracts are quoted as: one priced
// in whole points, one in hundredths.
const STKPTR kCopper(3, 0, 1), kGold(3, 0, 2);

class OrderPanelPricesTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest<>::SetUp();
    TradePlugin.TraderDllFree = [](void *) {};
    CContractInfo c[2]{};
    std::strcpy(c[0].InstrumentID, "cu2402");
    std::strcpy(c[0].ExchangeID, "SHFE");
    c[0].PriceTick = 1;
    c[0].VolumeMultiple = 10;
    c[0].DefaultOpenVolume = 1;
    c[0].Stock = kCopper;
    std::strcpy(c[1].InstrumentID, "au2406");
    std::strcpy(c[1].ExchangeID, "SHFE");
    c[1].PriceTick = 0.02;
    c[1].VolumeMultiple = 1000;
    c[1].DefaultOpenVolume = 1;
    c[1].Stock = kGold;
    ASSERT_EQ(MarketAt(kGold.market)->m_stocks[kGold.stock].decimals, 2);
    ASSERT_TRUE(frame_->desk.SetContracts(c, 2));
    BuildContractGroups(frame_->desk);
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->desk.options.Layout = kLayoutNormal;
    frame_->tradingWindow->Layout();
    harness_.Pump();
  }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  // The contract's book (cu2402's unless the trade took another) moved,
  // handed to the main window as the push client hands on a quote.
  void Quote(double bid, double ask) {
    const STKPTR stock = stock_;
    TMarketData *market = MarketAt(stock.market);
    ASSERT_TRUE(market && stock.stock < market->m_loadedCount);
    const double divisor = market->m_stocks[stock.stock].PriceDivisor();
    REALQUOTE &q = market->m_quotes[stock.stock];
    q.bid[0].price = uint32_t(std::llround(bid * divisor));
    q.ask[0].price = uint32_t(std::llround(ask * divisor));
    q.last = q.bid[0].price;
    const MFEVENTSLOT slot{stock.Word(), kQuoteLastChanged};
    SendMessageA(frame_->Handle(), WM_MF_EVENT, kMfQuote, LPARAM(&slot));
    harness_.Pump();
  }
  // The trading window in a layout (as the options' OK switches it), its
  // panel holding cu2402 (or the contract given) with a book, orders
  // recorded.
  void Trade(int layout, bool express, STKPTR stock = kCopper, double bid = 3499, double ask = 3501) {
    stock_ = stock;
    const TradingOptions before = frame_->desk.options;
    frame_->desk.options.Layout = layout;
    frame_->desk.options.KeyboardLayout = layout == kLayoutKeyboard;
    frame_->desk.options.ExpressOrder = express;
    ConfirmOptions(before);
    g_panelOrders.clear();
    TradePlugin.OrderInsert = PanelOrderInsert;
    boxes_.SetDefaultAnswer(IDYES);  // the confirmation without 一键下单
    ASSERT_TRUE(frame_->SetOrderContract(stock.Word(), 0));
    Quote(bid, ask);
  }
  // A price as the quick order panel prints the book's.
  std::string Printed(double price) {
    const STKPTR stock = stock_;
    return PriceWithDecimals(price, MarketAt(stock.market)->m_stocks[stock.stock].decimals);
  }
  TXPEdit *PriceField(int layout) {
    return layout == kLayoutNormal ? Forms().XPEdit1002 : layout == kLayoutKeyboard ? Forms().XPEdit2
                                                                                     : Forms().XPPriceEditF7;
  }
  // The field's text replaced by keys: all of it selected, then typed
  // (nothing typed: deleted).
  void TypeOver(TXPEdit *field, const std::string &text) {
    field->SetFocus();
    field->SelectAll();
    harness_.Pump();
    if (text.empty())
      harness_.Key(VK_BACK);
    else
      harness_.Type(text);
  }
  // The layout's buy as the trader gives it: 买入 clicked, the block's 1
  // from the price field (Enter to 查可开, then 1), 下单 clicked.
  void Buy(int layout) {
    TControl *button = layout == kLayoutNormal ? static_cast<TControl *>(Forms().XPButton1032) : Forms().XPButtonF53;
    if (layout == kLayoutKeyboard) {
      harness_.Key(VK_RETURN);
      ASSERT_EQ(GetFocus(), Forms().XPButton39->Handle());
      harness_.Type("1");
    } else {
      harness_.Click(button, button->Width() / 2, button->Height() / 2);
    }
    harness_.Pump();
  }
  // The options' OK as the trading window applies it.
  void ConfirmOptions(const TradingOptions &before) {
    frame_->tradingWindow->OptionsConfirmed();
    frame_->tradingDesk->ApplyOptionEffects(TOptionDlg::Effects{before, frame_->desk.options});
    harness_.Pump();
  }
  // A double click on the field's last character, as the screen gives it to
  // the field's line editor: the first press takes the keyboard.
  void DoubleClickOnTheText(TXPEdit *field) {
    auto *line = qobject_cast<QLineEdit *>(platform::WrappedWidget(field->Handle()));
    ASSERT_TRUE(line);
    const int last = int(line->text().size()) - 1;
    int x = 0;
    while (x < line->width() && line->cursorPositionAt(QPoint(x, line->height() / 2)) <= last) ++x;
    const QPointF at(x - 1, line->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      const bool down = type != QEvent::MouseButtonRelease;
      QMouseEvent event(type, at, line->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(line, &event);
    }
    harness_.Pump();
  }
  STKPTR stock_ = kCopper;
};

// 一键下单 ticked shows the red warning; unticked and confirmed, the status
// line is empty.
TEST_F(OrderPanelPricesTest, TheOneClickWarningGoesWithTheOptionsOk) {
  frame_->desk.options.ExpressOrder = true;
  ASSERT_TRUE(Forms().Press("XPButton1002"));  // 复位 shows the warning
  harness_.Pump();
  ASSERT_EQ(Forms().Label1005->Caption(), "警告: 按下买入或卖出将直接下单");
  const TradingOptions before = frame_->desk.options;
  frame_->desk.options.ExpressOrder = false;
  ConfirmOptions(before);
  EXPECT_EQ(Forms().Label1005->Caption(), "");
  EXPECT_EQ(frame_->orderPanel->hint, "");
}

// A price typed into 价格, then the options' OK: the field holds the
// default word and both buttons show its prices at once, as the next quote
// of the contract prints them.
TEST_F(OrderPanelPricesTest, TheOptionsOkShowsTheWordsPricesOnTheButtons) {
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 1).Word(), 0));
  Forms().XPEdit1002->SetFocus();
  Forms().XPEdit1002->SetText("12345");
  harness_.Pump();
  const std::string typed = Forms().XPButton1032->Hint;
  ASSERT_EQ(typed.rfind("^12345", 0), 0u) << typed;
  ConfirmOptions(frame_->desk.options);
  EXPECT_EQ(Forms().XPEdit1002->Text(), "对手价");
  const std::string buy = Forms().XPButton1032->Hint, sell = Forms().XPButton1033->Hint;
  EXPECT_NE(buy, typed);
  frame_->orderEntry->UpdatePriceFields(STKPTR(3, 0, 1));
  EXPECT_EQ(frame_->orderEntry->ordinary.buyHint, buy);
  EXPECT_EQ(frame_->orderEntry->ordinary.sellHint, sell);
}

// Back in the keyboard panel from the quick order panel, which took another
// contract (or none) meanwhile: the keyboard panel shows what the quick
// panel held, with the labels a hand-over into the keyboard panel prints for
// it, nothing of the contract it showed before.
TEST_F(OrderPanelPricesTest, ALayoutSwitchShowsNoPriceOfTheContractShownBefore) {
  CContractInfo two[2] = {*frame_->desk.FindContract("cu2402"), *frame_->desk.FindContract("cu2402")};
  std::strcpy(two[1].InstrumentID, "cu2403");
  two[1].Stock = STKPTR(3, 0, 2);
  ASSERT_TRUE(frame_->desk.SetContracts(two, 2));
  const auto labels = [this] { return Forms().Label20->Caption() + "/" + Forms().Label36->Caption(); };
  const auto switchTo = [this](int layout) {
    const TradingOptions before = frame_->desk.options;
    frame_->desk.options.Layout = layout;
    frame_->desk.options.KeyboardLayout = layout == kLayoutKeyboard;
    ConfirmOptions(before);
  };
  switchTo(kLayoutKeyboard);
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 1).Word(), 0));
  harness_.Pump();
  const std::string copper = labels();
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 2).Word(), 0));
  harness_.Pump();
  const std::string shownBefore = labels();
  ASSERT_NE(copper, shownBefore);
  const struct {
    STKPTR quick;
    const char *contract;
    std::string labels;
  } cases[] = {{STKPTR(3, 0, 1), "cu2402", copper}, {STKPTR(), "", "/"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.contract);
    ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 2).Word(), 0));
    harness_.Pump();
    ASSERT_EQ(labels(), shownBefore);
    switchTo(kLayoutQuick);
    frame_->SetOrderContract(c.quick.Word(), 0);
    harness_.Pump();
    ASSERT_EQ(Forms().XPComboBoxF1->Text(), c.contract);
    switchTo(kLayoutKeyboard);
    EXPECT_EQ(Forms().ComboBox1->Text(), c.contract);
    EXPECT_EQ(labels(), c.labels);
  }
}

// A 0 typed into the price field, in every layout, with and without
// 一键下单, a quote coming in meanwhile: the order is refused with its
// message, nothing is sent, the keyboard is back in the price field with
// the 0 still there. A proper price typed there then goes out once.
TEST_F(OrderPanelPricesTest, ATypedZeroIsRefusedNotReplaced) {
  const struct {
    int layout;
    const char *zero;
  } cases[] = {{kLayoutNormal, "0"},   {kLayoutKeyboard, "0"},   {kLayoutQuick, "0"},
               {kLayoutNormal, "0.00"}, {kLayoutKeyboard, "-0"}, {kLayoutQuick, "00"}};
  for (const auto &c : cases) {
    for (bool express : {true, false}) {
      SCOPED_TRACE(std::to_string(c.layout) + " " + c.zero + (express ? " 一键下单" : ""));
      Trade(c.layout, express);
      TXPEdit *field = PriceField(c.layout);
      TypeOver(field, c.zero);
      Quote(3500, 3502);
      boxes_.Clear();
      Buy(c.layout);
      EXPECT_TRUE(g_panelOrders.empty());
      const auto calls = boxes_.Calls();
      EXPECT_EQ(calls.empty() ? "" : calls.back().text, "请填入正确的下单价格。  ");
      EXPECT_EQ(GetFocus(), field->Handle());
      EXPECT_EQ(field->Text(), c.zero);
      Quote(3501, 3503);
      EXPECT_EQ(field->Text(), c.zero);

      g_panelOrders.clear();
      TypeOver(field, "3502");
      Buy(c.layout);
      ASSERT_EQ(g_panelOrders.size(), 1u);
      EXPECT_EQ(g_panelOrders[0].price, 3502);
      EXPECT_EQ(g_panelOrders[0].direction, '0');
    }
  }
}

// Only a field emptied takes the price word once it is left (the standard
// and keyboard panels) or the book's price with the next quote (the quick
// order panel).
TEST_F(OrderPanelPricesTest, AnEmptiedFieldTakesThePanelsPriceOnceLeft) {
  const struct {
    int layout;
    std::string left;  // the field once left and a quote came
  } cases[] = {{kLayoutNormal, "对手价"}, {kLayoutKeyboard, "对手价"}, {kLayoutQuick, Printed(3502)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    Trade(c.layout, true);
    TXPEdit *field = PriceField(c.layout);
    TypeOver(field, "");
    TWinControl *contract = c.layout == kLayoutNormal   ? static_cast<TWinControl *>(Forms().ComboBox1001)
                            : c.layout == kLayoutKeyboard ? static_cast<TWinControl *>(Forms().ComboBox1)
                                                          : static_cast<TWinControl *>(Forms().XPComboBoxF1);
    contract->SetFocus();
    harness_.Pump();
    Quote(3500, 3502);
    EXPECT_EQ(field->Text(), c.left);
  }
}

// A price typed in parts with quotes coming in between: the field holds
// what was typed, never a quote's price with the rest typed onto it, and
// the order carries it. Once sent (the keyboard still in the quick order
// panel's field), or in a field nobody types in, the price follows the
// quotes again.
TEST_F(OrderPanelPricesTest, APriceBeingTypedIsNeverHalfAQuote) {
  const struct {
    int layout;
    bool bar;           // typed into the quick-deal bar's price
    const char *first;  // typed over the field first: part of the price, or nothing
    const char *sent;   // the whole price at the end
  } cases[] = {{kLayoutQuick, false, "35", "3502"},
               {kLayoutKeyboard, false, "", "3502"},
               {kLayoutKeyboard, true, "", "3502"},
               {kLayoutNormal, true, "", "3502"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + (c.bar ? " bar" : ""));
    Trade(c.layout, true);
    frame_->tradingWindow->ShowQuickDeal(c.bar);
    harness_.Pump();
    TXPEdit *field = c.bar ? Forms().XPPriceEdit2 : PriceField(c.layout);
    TypeOver(field, c.first);
    Quote(3519, 3520);
    EXPECT_EQ(field->Text(), c.first);
    harness_.Type(std::string(c.sent).substr(std::strlen(c.first)));
    Quote(3520, 3521);
    EXPECT_EQ(field->Text(), c.sent);
    EXPECT_EQ(GetFocus(), field->Handle());
    // The order as the keys give it, the keyboard still in the field.
    const char *button = c.bar ? "XPButton42" : c.layout == kLayoutQuick ? "XPButtonF53" : "XPButton32";
    ASSERT_TRUE(Forms().Press(button));
    harness_.Pump();
    EXPECT_EQ(g_panelOrders.size(), 1u);
    if (!g_panelOrders.empty()) EXPECT_EQ(g_panelOrders.back().price, std::atof(c.sent));
    if (c.layout == kLayoutQuick) {
      // Sent, the price is the book's again: the next quote leaves the
      // field while it has the keyboard, and leaving it shows the book.
      Quote(3521, 3522);
      EXPECT_EQ(field->Text(), c.sent);
      Forms().XPComboBoxF1->SetFocus();
      harness_.Pump();
      EXPECT_EQ(field->Text(), Printed(3522));
    }
    frame_->tradingWindow->ShowQuickDeal(false);
  }
  // The quick order panel's field, not typed in: each quote writes it.
  Trade(kLayoutQuick, true);
  Forms().XPComboBoxF1->SetFocus();
  for (double ask : {3505.0, 3506.0}) {
    Quote(ask - 1, ask);
    EXPECT_EQ(PriceField(kLayoutQuick)->Text(), Printed(ask));
  }
}

// The quick order panel's 下单 pressed by the mouse or reached by the keys
// takes the keyboard out of 价格; a quote that comes before the click is
// whole leaves the price typed there, and the order goes out at it. Pressed
// and released off the button, nothing goes out and the price stays for the
// next click. The same after a refused price and after the contract typed
// again.
TEST_F(OrderPanelPricesTest, QuickOrderSendsThePriceTypedWhateverQuoteComesUnderTheClick) {
  enum How { kMouse, kMouseOff, kKeys };
  const struct {
    const char *name;
    How how;
    bool quote;         // a quote comes while the button is held or reached
    bool refusedFirst;  // 00 typed and refused first
    bool contractAgain; // the contract typed again by the keys first
  } cases[] = {
      {"mouse", kMouse, false, false, false},
      {"mouse, a quote while held", kMouse, true, false, false},
      {"mouse off the button, a quote while held", kMouseOff, true, false, false},
      {"keys, a quote on the way", kKeys, true, false, false},
      {"keys, the contract typed again, a quote on the way", kKeys, true, false, true},
      {"mouse after a refusal, a quote while held", kMouse, true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Trade(kLayoutQuick, true);
    TXPEdit *field = PriceField(kLayoutQuick);
    TXPButton *button = Forms().XPButtonF53;
    const int x = button->Width() / 2, y = button->Height() / 2;
    if (c.refusedFirst) {
      TypeOver(field, "00");
      Buy(kLayoutQuick);
      ASSERT_TRUE(g_panelOrders.empty());
      ASSERT_EQ(GetFocus(), field->Handle());
    }
    if (c.contractAgain) {
      Forms().XPComboBoxF1->SetFocus();
      harness_.Key(VK_END);
      for (int i = 0; i < 6; ++i) harness_.Key(VK_BACK);
      harness_.Type("cu2402");
      for (int i = 0; i < 3; ++i) harness_.Key(VK_RETURN);  // 买卖, 开平, 价格
      ASSERT_EQ(GetFocus(), field->Handle());
    }
    TypeOver(field, "3502");
    if (c.how == kKeys) {
      harness_.Key(VK_RETURN);  // 数量
      if (c.quote) Quote(3510, 3511);
      harness_.Key(VK_RETURN);  // 下单
      ASSERT_EQ(GetFocus(), button->Handle());
      if (c.quote) Quote(3519, 3520);
      harness_.Key(VK_RETURN);
      harness_.Pump();
    } else {
      harness_.MouseDown(button->Handle(), x, y);
      harness_.Pump();
      ASSERT_NE(GetFocus(), field->Handle()) << "the press leaves 价格";
      if (c.quote) Quote(3519, 3520);
      const int off = c.how == kMouseOff ? -40 : 0;
      harness_.MouseMove(button->Handle(), x + off, y, MK_LBUTTON);
      harness_.MouseUp(button->Handle(), x + off, y);
      harness_.Pump();
      if (c.how == kMouseOff) {
        EXPECT_TRUE(g_panelOrders.empty());
        EXPECT_EQ(field->Text(), "3502");
        Quote(3520, 3521);
        harness_.Click(button, x, y);
        harness_.Pump();
      }
    }
    ASSERT_EQ(g_panelOrders.size(), 1u);
    EXPECT_EQ(g_panelOrders[0].price, 3502);
    // Sent, the price follows the quotes again.
    Quote(3521, 3522);
    EXPECT_EQ(field->Text(), Printed(3522));
  }
}

// A price field that has the keyboard is the trader's before the first key
// too: a quote that comes while it has it, whatever its text's selection
// (dragged over by the mouse, a double click, Ctrl+A, End then Shift+Home:
// each the whole price, decimals and all), leaves the text
// and the selection alone, so the price typed next replaces the whole text
// and is the one sent, also for a contract priced in decimals. Left with
// nothing typed, the field is the panel's again, the quick order panel's the
// book's price at once.
TEST_F(OrderPanelPricesTest, AQuoteLeavesAPriceFieldThatHasTheKeyboard) {
  enum How { kMouse, kDouble, kCtrlA, kShiftHome, kLeft };
  const char *const hows[] = {"selected by the mouse", "a double click", "Ctrl+A", "End, Shift+Home",
                              "clicked into and left"};
  const struct {
    const char *name;
    int layout;
    bool bar;  // the quick-deal bar's price
    const char *button;
  } panels[] = {{"quick order panel", kLayoutQuick, false, "XPButtonF53"},
                {"standard panel", kLayoutNormal, false, "XPButton1032"},
                {"keyboard panel", kLayoutKeyboard, false, "XPButton32"},
                {"bar of the standard panel", kLayoutNormal, true, "XPButton42"},
                {"bar of the keyboard panel", kLayoutKeyboard, true, "XPButton42"}};
  const struct {
    STKPTR stock;
    double bid, ask, moved;  // the book, then the ask a quote moves it to
    const char *typed;
  } contracts[] = {{kCopper, 3499, 3501, 3511, "3490"}, {kGold, 514.58, 514.60, 514.80, "520"}};
  for (const auto &p : panels) {
    for (const auto &c : contracts) {
      for (How how : {kMouse, kDouble, kCtrlA, kShiftHome, kLeft}) {
        SCOPED_TRACE(std::string(p.name) + ", " + (c.stock.stock == kGold.stock ? "au2406" : "cu2402") + ", " +
                     hows[how]);
        Trade(p.layout, true, c.stock, c.bid, c.ask);
        frame_->tradingWindow->ShowQuickDeal(p.bar);
        harness_.Pump();
        TXPEdit *field = p.bar ? Forms().XPPriceEdit2 : PriceField(p.layout);
        const std::string before = field->Text();
        ASSERT_FALSE(before.empty());
        // The keyboard comes by the mouse or by the keys.
        const int end = field->Width() - 4, y = field->Height() / 2;
        if (how == kMouse || how == kLeft) {
          harness_.Click(field, end, y);
        } else if (how == kDouble) {
          DoubleClickOnTheText(field);
        } else {
          field->SetFocus();
          harness_.Pump();
        }
        switch (how) {
          case kMouse:
            harness_.MouseDown(field->Handle(), end, y);
            harness_.MouseMove(field->Handle(), 1, y, MK_LBUTTON);
            harness_.MouseUp(field->Handle(), 1, y);
            break;
          case kDouble: break;
          case kCtrlA: harness_.Key('A', TShiftState(ssCtrl)); break;
          case kShiftHome:
            harness_.Key(VK_END);
            harness_.Key(VK_HOME, TShiftState(ssShift));
            break;
          case kLeft: break;
        }
        harness_.Pump();
        ASSERT_EQ(GetFocus(), field->Handle());
        if (how != kLeft) ASSERT_EQ(field->SelText(), before);
        Quote(c.moved - 2 * (c.ask - c.bid), c.moved);
        EXPECT_EQ(field->Text(), before);
        if (how != kLeft) EXPECT_EQ(field->SelText(), before);
        if (how == kLeft) {
          TWinControl *next = p.bar                       ? Forms().XPEdit12
                              : p.layout == kLayoutQuick    ? static_cast<TWinControl *>(Forms().XPComboBoxF1)
                              : p.layout == kLayoutKeyboard ? Forms().XPEdit1
                                                            : Forms().XPEdit1001;
          next->SetFocus();
          harness_.Pump();
          ASSERT_FALSE(field->Focused());
          EXPECT_EQ(field->Text(), p.layout == kLayoutQuick ? Printed(c.moved) : before);
          continue;
        }
        harness_.Type(c.typed);
        EXPECT_EQ(field->Text(), c.typed);
        ASSERT_TRUE(Forms().Press(p.button));
        harness_.Pump();
        ASSERT_EQ(g_panelOrders.size(), 1u);
        EXPECT_DOUBLE_EQ(g_panelOrders[0].price, std::atof(c.typed));
      }
    }
  }
  frame_->tradingWindow->ShowQuickDeal(false);
}

// Ctrl or Shift with a key, as the display sent them, read by the program
// after the keyboard's own word (asked as a window of the program takes the
// keyboard) says the modifier is up: its release came before the program
// read the keys, as on a loaded machine. The key is handled with the
// modifier it came with: Ctrl+A, or End and Shift+Home, select the price a
// field holds whole in every price field, and the price typed next replaces
// it, never joins it.
TEST_F(OrderPanelPricesTest, AModifierIsTheOneTheKeyCameWith) {
  const platform::DisplayKeymap keymap = platform::SetDisplayKeymapForTest([](unsigned char (&keys)[32]) {
    std::fill(std::begin(keys), std::end(keys), 0);  // every key up
    return true;
  });
  // A key event as the display sends it (its key code, X's numbers).
  const auto send = [](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 code,
                       const QString &text = QString()) {
    QWidget *to = platform::WidgetFromHandle(GetFocus());
    while (to && to->focusProxy()) to = to->focusProxy();
    ASSERT_TRUE(to);
    QKeyEvent event(type, key, modifiers, code, 0, 0, text);
    QCoreApplication::sendEvent(to, &event);
  };
  const struct {
    const char *name;
    int layout;
    bool bar;  // the quick-deal bar's price
  } fields[] = {{"standard panel", kLayoutNormal, false},
                {"quick-deal bar", kLayoutNormal, true},
                {"keyboard panel", kLayoutKeyboard, false},
                {"quick order panel", kLayoutQuick, false}};
  for (const auto &f : fields) {
    for (const bool ctrl : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (ctrl ? ", Ctrl+A" : ", End, Shift+Home"));
      Trade(f.layout, true);
      frame_->tradingWindow->ShowQuickDeal(f.bar);
      harness_.Pump();
      TXPEdit *field = f.bar ? Forms().XPPriceEdit2 : PriceField(f.layout);
      TypeOver(field, "3500");
      ASSERT_EQ(GetFocus(), field->Handle());
      const int modifier = ctrl ? Qt::Key_Control : Qt::Key_Shift;
      const Qt::KeyboardModifiers with = ctrl ? Qt::ControlModifier : Qt::ShiftModifier;
      const quint32 modifierCode = ctrl ? 37 : 50;
      if (!ctrl) {
        send(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier, 115);
        send(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier, 115);
      }
      send(QEvent::KeyPress, modifier, Qt::NoModifier, modifierCode);
      if (ctrl) {
        send(QEvent::KeyPress, Qt::Key_A, with, 38, QString(QChar(1)));
        send(QEvent::KeyRelease, Qt::Key_A, with, 38, QString(QChar(1)));
      } else {
        send(QEvent::KeyPress, Qt::Key_Home, with, 110);
        send(QEvent::KeyRelease, Qt::Key_Home, with, 110);
      }
      // A window of the program takes the keyboard before the keys are
      // read: the display has the modifier up by then.
      platform::ReleaseKeysTheDisplayHasUp();
      harness_.Pump();
      send(QEvent::KeyRelease, modifier, with, modifierCode);
      harness_.Pump();
      EXPECT_EQ(field->SelText(), "3500");
      harness_.Type("3502");
      EXPECT_EQ(field->Text(), "3502");
      frame_->tradingWindow->ShowQuickDeal(false);
    }
  }
  platform::SetDisplayKeymapForTest(keymap);
}

}  // namespace
