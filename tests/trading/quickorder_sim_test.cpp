// The quick order panel on screen, on the real plug-in and the simulated
// broker: the direction and the offset the trader picks with the keys in
// the panel's two boxes are what "下单" sends, and the boxes keep them after
// the order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/extctrls.h"
#include "classlib/forms.h"
#include "core/ownerdrawpanel.h"
#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "market/dataio5.h"
#include "testing/view_harness.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradingwindow.h"

namespace trading_test {
namespace {

class QuickOrderSimTest : public SimDeskTest {
 protected:
  QuickOrderSimTest() : SimDeskTest("autofill off\n") { io_ = OpenCopperMarket(); }
  ~QuickOrderSimTest() override {
    forms_.reset();
    window_.reset();
    delete form_;
  }
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
    TradeCopper(STKPTR(1, 0, 0));
    data_.options.Layout = 2;
    data_.options.ResetToOpen = false;
    panel_ = std::make_unique<TOrderPanel>(data_);
    manual_ = std::make_unique<TManualOrder>(data_, *panel_, dispatch_->book, host_.window);
    entry_ = std::make_unique<TOrderEntry>(desk_, *panel_, *manual_);
    form_ = new TForm(nullptr);
    form_->SetClientSize(1000, 700);
    auto *frame = new TOwnerDrawPanel(form_);
    frame->SetParent(form_);
    frame->SetAlign(alClient);
    window_ = std::make_unique<TTradingWindow>(frame, desk_);
    forms_ = std::make_unique<TOrderPanelForms>(*window_, *entry_, form_);
    form_->Show();
    window_->Layout();
    panel_->fields[2].contract = "cu2402";
    panel_->fields[2].price = "3510";
    panel_->fields[2].volume = '1';  // one character: a literal here trips a false GCC warning
    forms_->Refresh();
    harness_.Pump();
    ASSERT_TRUE(forms_->XPButtonF53->Showing());
  }
  // The box's item chosen by the keys, from its first item down.
  void Choose(TXPComboBox *box, int item) {
    box->SetFocus();
    for (int i = 0; i < 2; ++i) harness_.Key(VK_UP);
    for (int i = 0; i < item; ++i) harness_.Key(VK_DOWN);
  }

  testing_support::ViewHarness harness_;
  std::unique_ptr<TDataIO> io_;
  std::unique_ptr<TOrderPanel> panel_;
  std::unique_ptr<TManualOrder> manual_;
  std::unique_ptr<TOrderEntry> entry_;
  TForm *form_ = nullptr;
  std::unique_ptr<TTradingWindow> window_;
  std::unique_ptr<TOrderPanelForms> forms_;
};

TEST_F(QuickOrderSimTest, EveryDirectionAndOffsetReachesTheBrokerAsChosen) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const struct {
    int direction, offset;
    const char *sentDirection, *sentOffset;
  } cases[] = {
      {0, 0, "0", "0"}, {0, 1, "0", "2"}, {0, 2, "0", "1"},
      {1, 0, "1", "0"}, {1, 1, "1", "2"}, {1, 2, "1", "1"},
  };
  size_t sent = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " offset " << c.offset);
    Choose(forms_->XPComboBoxF9, c.direction);
    Choose(forms_->XPComboBoxF10, c.offset);
    // A redraw between the choice and the order keeps the choice.
    forms_->Refresh();
    harness_.Click(forms_->XPButtonF53, 5, 5);
    ASSERT_TRUE(Until([&] { return OrderLines().size() > sent; }));
    const std::vector<std::string> order = OrderLines().back();
    sent = OrderLines().size();
    EXPECT_EQ(order[0], "cu2402");
    EXPECT_EQ(order[1], c.sentDirection);
    EXPECT_EQ(order[2], c.sentOffset);
    forms_->Refresh();
    EXPECT_EQ(forms_->XPComboBoxF9->ItemIndex(), c.direction);
    EXPECT_EQ(forms_->XPComboBoxF10->ItemIndex(), c.offset) << "the box keeps the offset after the order";
  }
  EXPECT_EQ(sent, std::size(cases));
}

}  // namespace
}  // namespace trading_test
