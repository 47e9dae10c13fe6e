// A condition order made in the real dialog by clicks and sent by hand to
// the simulated broker through the real plug-in: the side and the offset
// the user chose are the ones stored, shown again and received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/winuser.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/conditiondialogform.h"
#include "trading/conditionorders.h"
#include "trading/conditionpage.h"

namespace trading_test {
namespace {

class ConditionsSimTest : public SimDeskTest {
 protected:
  ConditionsSimTest() : SimDeskTest("autofill off\n"), conditions_(data_, hooks_), page_(data_, conditions_) {
    hooks_.armed = [] { return true; };
    hooks_.rights = [] { return kRightConditionOrders; };
  }
  // A press and release of the left button on the control, as the screen
  // delivers them.
  static void Press(TWinControl *control) {
    PostMessageA(control->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageA(control->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    platform::ProcessPendingMessages();
  }
  static std::vector<bool> Sides(const TSetConditionOrderDlg &form) {
    return {form.XPRadioButton1->Checked(), form.XPRadioButton2->Checked(), form.XPRadioButton3->Checked(),
            form.XPRadioButton4->Checked(), form.XPRadioButton5->Checked()};
  }

  TAutomationHooks hooks_;
  TConditionOrders conditions_;
  TConditionPage page_;
};

TEST_F(ConditionsSimTest, ASellCloseMadeByClicksReachesTheBrokerAsASellClose) {
  ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
  TradeCopper();
  TConditionDialogModel model(data_);
  model.tradeDate = [] { return 20240115; };
  model.InitForNew(data_.FindContract("cu2402"), -1, -1, "69000", 2);
  model.fields.advanced = true;
  {
    TSetConditionOrderDlg form(nullptr, model);
    form.Show();
    platform::ProcessPendingMessages();
    EXPECT_EQ(Sides(form), (std::vector<bool>{true, false, true, false, false}));  // 买入, 开仓
    Press(form.XPRadioButton5);  // 平仓
    Press(form.XPRadioButton2);  // 卖出
    EXPECT_EQ(Sides(form), (std::vector<bool>{false, true, false, false, true}));
    Press(form.XPRadioButton9);  // 预埋，手动发出
    Press(form.XPButton1);       // 确定
    EXPECT_EQ(form.ModalResult(), mrOk);
  }
  ASSERT_EQ(data_.conditions.GetCount(), 1);
  const ConditionOrder stored = data_.conditions.GetData()[0];
  EXPECT_EQ(stored.Direction, '1');
  EXPECT_EQ(stored.OffsetFlag, '1');
  EXPECT_EQ(stored.TriggerKind, -1);
  conditions_.SaveConditionOrders();
  const std::string file = box_.Read("user/880001/DEALLIST.SET");
  ASSERT_GE(file.size(), 6u + kConditionRecordSize);
  EXPECT_EQ(file.substr(6 + 8, 2), "11");

  // "修改" shows what was stored.
  TConditionDialogModel edit(data_);
  edit.InitFromOrder(data_.FindContract("cu2402"), 0);
  {
    TSetConditionOrderDlg form(nullptr, edit);
    form.Show();
    platform::ProcessPendingMessages();
    EXPECT_EQ(Sides(form), (std::vector<bool>{false, true, false, false, true}));
  }

  // "立即下单": the broker receives a sell close of 2 at 69000.
  page_.Fill(0);
  page_.selected = {0};
  page_.startQueue = [this] { dispatch_->taskQueue.StartOrderScripts(); };
  boxes_.SetDefaultAnswer(IDYES);
  page_.FireSelected();
  ASSERT_TRUE(Until([&] { return !OrderLines().empty(); }));
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0], "cu2402");
  EXPECT_EQ(lines[0][1], "1");  // sell
  EXPECT_EQ(lines[0][2], "1");  // close
  EXPECT_EQ(lines[0][4], "2");
  EXPECT_EQ(atof(lines[0][5].c_str()), 69000);
}

}  // namespace
}  // namespace trading_test
