// The order panels' contract fields in the real frame: the drop-downs list
// the product groups, then a group's codes, and a code chosen fills the
// panel; the quick order panel and the quick-deal bar list the codes of the
// contract list; a contract the panel takes is subscribed for quotes and
// scrolls the position list to its rows; "全部撤单" cancels by button and
// key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "core/xplistview.h"
#include "market/dataio5.h"
#include "market/rights.h"
#include "platform/commctrl.h"
#include "shell/framecore.h"
#include "tests/shell/trading_frame.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/listforms.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/positions.h"
#include "trading/dispatcher.h"
#include "trading/tradingwindow.h"

namespace {

std::vector<std::string> g_cancelled;

int RecordCancel(const CKivoOrderField *order, int) {
  g_cancelled.emplace_back(order->OrderRef, strnlen(order->OrderRef, sizeof order->OrderRef));
  return 0;
}

class OrderContractsTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest<>::SetUp();
    g_cancelled.clear();
    TradePlugin.TraderDllFree = [](void *) {};
    // The table as a contract list leaves it: sorted by instrument, groups
    // rebuilt.
    const struct {
      const char *code;
      int stock;
    } table[] = {{"cu2402", 1}, {"cu2405", 2}, {"rb2410", 5}};
    std::vector<CContractInfo> records;
    for (const auto &t : table) {
      CContractInfo c{};
      std::strcpy(c.InstrumentID, t.code);
      std::strcpy(c.ExchangeID, "SHFE");
      c.PriceTick = 1;
      c.VolumeMultiple = 10;
      c.DefaultOpenVolume = 2;
      c.Stock = STKPTR(3, 0, t.stock);
      records.push_back(c);
    }
    ASSERT_TRUE(Desk().SetContracts(records.data(), int32_t(records.size())));
    BuildContractGroups(Desk());
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
  }
  TTradeDesk &Desk() { return frame_->desk; }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  void UseLayout(int layout) {
    Desk().options.Layout = layout;
    frame_->tradingWindow->Layout();
    Forms().Refresh();
    harness_.Pump();
  }
  static std::vector<std::string> Items(TXPComboBox *box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->Items()->Count(); ++i) out.push_back(box->Items()->Strings(i));
    return out;
  }
  static HWND ListOf(TXPComboBox *box) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    SendMessageA(box->Handle(), CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info.hwndList;
  }
  // A click on the drop button, then a release over a row of the list.
  void Drop(TXPComboBox *box) {
    const TRect button = box->ButtonRect();
    harness_.Click(box->Handle(), button.Left + 5, button.Top + 5);
  }
  void Pick(TXPComboBox *box, int row) { harness_.MouseUp(ListOf(box), 10, row * box->ItemHeight() + 4); }
  std::vector<std::string> GroupNames() {
    std::vector<std::string> out;
    for (int i = 0; i < Desk().groups.GetCount(); ++i) {
      char name[9] = {};
      std::memcpy(name, Desk().groups.GetData()[i].GroupName, 8);
      out.push_back(name);
    }
    return out;
  }
  // The group that holds the table's record index, and the codes it lists.
  int GroupOf(int record, std::vector<std::string> *codes) {
    for (int i = 0; i < Desk().groups.GetCount(); ++i) {
      const ContractNameList &g = Desk().groups.GetData()[i];
      if (record < g.First || record > g.Last) continue;
      *codes = ContractGroupCodes(Desk(), i);
      return i;
    }
    return -1;
  }
};

// The ▼ of 合约 in the ordinary and the keyboard panel: the groups, a group
// then its codes dropped down again (the field keeps its text meanwhile),
// and the code chosen is the panel's contract once the field is left.
TEST_F(OrderContractsTest, TheContractDropDownListsGroupsThenCodesAndAChosenCodeFillsThePanel) {
  std::vector<std::string> rbCodes;
  const int rbGroup = GroupOf(2, &rbCodes);
  ASSERT_GE(rbGroup, 0);
  const struct {
    int layout;
    TXPComboBox *box;
    bool altDown;  // opened by Alt+Down, else by the drop button
  } cases[] = {{kLayoutNormal, Forms().ComboBox1001, false}, {kLayoutKeyboard, Forms().ComboBox1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    frame_->orderPanel->PanelContract = STKPTR();
    frame_->orderPanel->fields[c.layout].contract = "cu2402";
    UseLayout(c.layout);
    c.box->SetFocus();
    if (c.altDown)
      harness_.Key(VK_DOWN, TShiftState(ssAlt));
    else
      Drop(c.box);
    ASSERT_TRUE(c.box->DroppedDown());
    EXPECT_EQ(Items(c.box), GroupNames());
    Pick(c.box, rbGroup);
    ASSERT_TRUE(c.box->DroppedDown()) << "the group's codes drop down at once";
    EXPECT_EQ(Items(c.box), rbCodes);
    EXPECT_EQ(c.box->Text(), "cu2402") << "a group is no contract";
    Pick(c.box, 0);
    EXPECT_FALSE(c.box->DroppedDown());
    EXPECT_EQ(c.box->Text(), rbCodes[0]);
    // The ordinary panel moves on to the volume by itself; Enter leaves the
    // keyboard panel's field.
    if (c.layout == kLayoutKeyboard) harness_.Key(VK_RETURN);
    EXPECT_TRUE(SameStock(frame_->orderPanel->PanelContract, STKPTR(3, 0, 5)));
    EXPECT_EQ(frame_->orderPanel->fields[c.layout].contract, rbCodes[0]);
    EXPECT_EQ(Forms().XPComboBox8->Text(), rbCodes[0]) << "the bar mirrors the panel";
  }
}

// The table is in the market's order, where a product's contracts need not
// lie together (copper, sugar, copper again, sugar again): each group is
// listed once, and the copper group lists both copper codes.
TEST_F(OrderContractsTest, AProductTheMarketOrderSplitsIsOneGroupWithAllItsCodes) {
  const TMarketData *market = MarketAt(3);
  ASSERT_NE(market, nullptr);
  const auto stockOf = [market](const char *code) {
    for (int i = 0; i < market->m_loadedCount; ++i)
      if (strncmp(market->m_stocks[i].code, code, sizeof market->m_stocks[i].code) == 0) return i;
    return -1;
  };
  const struct {
    const char *code, *quoteCode;
  } table[] = {{"cu2402", "CU02"}, {"SR405", "SR05"}, {"cu2405", "CU05"}, {"SR409", "SR09"}};
  std::vector<CContractInfo> records;
  int last = -1;
  for (const auto &c : table) {
    const int stock = stockOf(c.quoteCode);
    ASSERT_GT(stock, last) << c.quoteCode << ": the market lists them in this order";
    last = stock;
    CContractInfo r{};
    std::strcpy(r.InstrumentID, c.code);
    std::strcpy(r.ExchangeID, c.code[0] == 'c' ? "SHFE" : "CZCE");
    r.PriceTick = 1;
    r.VolumeMultiple = 10;
    r.Stock = STKPTR(3, 0, stock);
    records.push_back(r);
  }
  ASSERT_TRUE(Desk().SetContracts(records.data(), int32_t(records.size())));
  BuildContractGroups(Desk());
  UseLayout(kLayoutNormal);
  TXPComboBox *box = Forms().ComboBox1001;
  box->SetFocus();
  Drop(box);
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(Items(box), (std::vector<std::string>{"cu 沪铜", "SR 白糖"}));
  Pick(box, 0);
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(Items(box), (std::vector<std::string>{"cu2402", "cu2405"}));
}

// The quick order panel and the bar list every code of the list in table
// order when the list ends (and nothing once a new list begins); a code
// chosen from the quick panel's list is its contract once the field is left.
TEST_F(OrderContractsTest, TheQuickPanelAndTheBarListTheCodesOfTheContractList) {
  const std::vector<std::string> codes{"cu2402", "cu2405", "rb2410"};
  frame_->tradingDesk->Ui().FillContractCombos();
  EXPECT_EQ(Items(Forms().XPComboBoxF1), codes);
  EXPECT_EQ(Items(Forms().XPComboBox8), codes);

  UseLayout(kLayoutQuick);
  TXPComboBox *box = Forms().XPComboBoxF1;
  box->SetFocus();
  Drop(box);
  ASSERT_TRUE(box->DroppedDown());
  Pick(box, 1);
  EXPECT_EQ(box->Text(), "cu2405");
  harness_.Key(VK_RETURN);
  EXPECT_TRUE(SameStock(frame_->orderPanel->PanelContract, STKPTR(3, 0, 2)));

  frame_->tradingDesk->Ui().ClearContractCombos();
  for (TXPComboBox *b : {Forms().XPComboBoxF1, Forms().XPComboBox8, Forms().ComboBox1001, Forms().ComboBox1})
    EXPECT_EQ(b->Items()->Count(), 0) << b->Name;
}

// A contract typed into the panel is the frame's order contract at once and
// heads the push subscription the frame builds, whether a view shows it or
// not; the position list scrolls to its rows.
TEST_F(OrderContractsTest, ATypedContractIsSubscribedAndItsPositionsShown) {
  DSINFO all{};
  std::memset(all.marketRights, 0xFF, sizeof all.marketRights);
  TakeOverRights(all);
  // Thirty positions of cu2402, then one of rb2410 at the end of the list.
  for (int i = 0; i < 31; ++i) {
    InvestorPosition_Lite p{};
    std::strcpy(p.InstrumentID, i < 30 ? "cu2402" : "rb2410");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = 1;
    p.Stock = STKPTR(3, 0, i < 30 ? 1 : 5);
    Desk().positions.Add(p);
  }
  frame_->tradeDispatcher->positionBook.FillPositionList();
  UseLayout(kLayoutNormal);
  TListAreaForm *lists = frame_->tradingWindow->listArea;
  ASSERT_NE(lists, nullptr);
  lists->ShowPositions();
  harness_.Pump();
  TXPListView *view = lists->XPListView3;
  ASSERT_EQ(view->Items()->Count(), 31);
  ASSERT_LT(view->TopIndex() + view->VisibleRowCount(), 31) << "the last row starts out of sight";

  TXPComboBox *box = Forms().ComboBox1001;
  box->SetFocus();
  harness_.Type("rb2410", box->Edit()->Handle());
  harness_.Pump();
  EXPECT_TRUE(SameStock(frame_->orderStock, STKPTR(3, 0, 5)));
  EXPECT_GE(30, view->TopIndex());
  EXPECT_LT(30, view->TopIndex() + view->VisibleRowCount()) << "the rb2410 row is in sight";

  EArray<STKMS> list;
  TSubscriptionBuilder builder(list);
  frame_->Core().BuildSubscription(builder);
  ASSERT_GT(list.GetCount(), 0);
  EXPECT_EQ(int(list.GetData()[0].market), 3);
  EXPECT_EQ(int(list.GetData()[0].stock), 5);
  ClearRights();
}

// "全部撤单" of the keyboard panel cancels every cancellable order, from
// its button and from the 0 key in the button block.
TEST_F(OrderContractsTest, CancelAllCancelsFromTheButtonAndTheKey) {
  TradePlugin.OrderAction = RecordCancel;
  const struct {
    const char *ref;
    char request, state;
  } orders[] = {{"17", '3', '3'}, {"18", '0', '0'}, {"19", '3', '1'}};
  for (const auto &o : orders) {
    CKivoOrderField f{};
    std::strcpy(f.InstrumentID, "cu2402");
    std::strcpy(f.OrderRef, o.ref);
    f.OrderStatus[0] = o.request;
    f.OrderStatus[1] = o.state;
    f.VolumeTotal = 1;
    Desk().orders.Add(f);
  }
  UseLayout(kLayoutKeyboard);
  harness_.Click(Forms().XPButton38, 5, 5);
  EXPECT_EQ(g_cancelled, (std::vector<std::string>{"17", "19"}));

  g_cancelled.clear();
  Forms().XPButton39->SetFocus();
  harness_.Key('0');
  EXPECT_EQ(g_cancelled, (std::vector<std::string>{"17", "19"}));
}

}  // namespace
