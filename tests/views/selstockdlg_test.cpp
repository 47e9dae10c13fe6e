// The instrument picker: its tree over the block table, the choice and the
// layout of each mode.
#include "views/selstockdlg.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include "testing/view_harness.h"
#include "tests/views/wizard_fixture.h"

using testing_support::ViewHarness;

namespace {

// Builds picker dialogs over a small market world and compares their controls and public choice
// with the expected state. This helper flattens a tree into one line, with a comma between nodes
// and one dash per level, so a single comparison covers order, nesting and captions. The
// constructor's second argument selects the starting market and its third the layout. Control
// positions are compared relative to one another, and the row painting is judged by counting
// pixels in a rendered image.
std::string Tree(TTreeView *tree) {
  std::string out;
  for (int i = 0; i < tree->Items()->Count(); ++i) {
    TTreeNode *n = tree->Items()->Item(i);
    out.append(i ? "," : "").append(n->Level(), '-').append(n->Text());
  }
  return out;
}

// The block files are written before Build, so that the tables it builds contain them. Between
// them they give a caret title, a system block, a user block and a block without members.
class SelStockTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.WriteStandard();
    world_.Box().WriteText("cfg/blocks.ini", "[FileInfo]\r\nVersion=1\r\n[^标题]\r\nI1=SH 600036\r\n[蓝筹]\r\nI1=SH 600000\r\n");
    world_.Box().WriteText("user/blocks.ini", "[FileInfo]\r\nVersion=1\r\n[自选一]\r\nI1=SZ 000001\r\n[空]\r\n");
    world_.Build();
  }
  wizard_fixture::MarketWorld world_;
  ViewHarness harness_;
};

TEST_F(SelStockTest, TreeOfMarketsKindsAndBlocksWithThePreselectedMarket) {
  TSelStockDlg dialog(nullptr, 3, 0);
  // Markets and blocks stand at level 0 and kinds at level 1. The section with the caret is left
  // out, while the memberless 空 stays.
  EXPECT_EQ(Tree(dialog.XPTreeView1), "上海,-指数,-A股,深圳,-指数,-A股,上期,-期货,大连,-期货,蓝筹,自选一,空");
  ASSERT_NE(dialog.XPTreeView1->Selected(), nullptr);
  EXPECT_EQ(dialog.XPTreeView1->Selected()->Text(), "大连");
  EXPECT_EQ(dialog.ListBox1->Count(), 1);
  EXPECT_EQ(dialog.chosen.market, 3);
  EXPECT_EQ(dialog.chosen.stock, 0);
}

TEST_F(SelStockTest, ClickChoosesAndAnEmptyBlockLeavesNoChoice) {
  TSelStockDlg dialog(nullptr, 0, 0);
  dialog.ListBox1->SetItemIndex(2);
  // The handler is called directly after the index is set, since it reads the current row. Row 2
  // of market 0 becomes stock 2.
  dialog.ListBox1Click(nullptr);
  EXPECT_EQ(dialog.chosen.Word(), STKPTR(0, 0, 2).Word());
  // The memberless block was written last and so is the last node. Selecting it must also clear
  // the choice made above.
  TTreeNode *empty = dialog.XPTreeView1->Items()->Item(dialog.XPTreeView1->Items()->Count() - 1);
  dialog.XPTreeView1->SetSelected(empty);
  EXPECT_EQ(dialog.ListBox1->Count(), 0);
  EXPECT_TRUE(dialog.chosen.IsNone());
}

TEST_F(SelStockTest, LayoutOfEachMode) {
  TSelStockDlg overlay(nullptr, 0, 1);
  EXPECT_TRUE(overlay.Panel3->Visible());
  EXPECT_FALSE(overlay.Panel2->Visible());
  EXPECT_EQ(overlay.Label1->Top(), overlay.Panel3->Top() + overlay.Panel3->Height() + 14);
  EXPECT_EQ(overlay.Button1->Top(), overlay.Label1->Top() - 4);
  EXPECT_EQ(overlay.Button2->Top(), overlay.Button1->Top());
  EXPECT_EQ(overlay.Height(), overlay.Button1->Top() + overlay.Button1->Height() + 40);
  EXPECT_TRUE(overlay.RadioButton2->Checked());

  TSelStockDlg spread(nullptr, 0, 2);
  EXPECT_FALSE(spread.Panel3->Visible());
  // With Panel3 hidden, Panel2 moves up into its place, and the panel and label below follow in a
  // chain.
  EXPECT_EQ(spread.Panel2->Top(), spread.Panel3->Top());
  EXPECT_EQ(spread.Panel1->Top(), spread.Panel2->Top() + spread.Panel2->Height() + 5);
  EXPECT_EQ(spread.Label1->Top(), spread.Panel1->Top() + spread.Panel1->Height() + 16);
  EXPECT_TRUE(spread.RadioButton7->Checked());
  EXPECT_TRUE(spread.RadioButton3->Checked());

  TSelStockDlg plain(nullptr, 0, 0);
  EXPECT_EQ(plain.Label1->Top(), plain.XPTreeView1->Top() + plain.XPTreeView1->Height() + 14);

  for (auto [dialog, name] : {std::pair{&overlay, "wizard_selstock_overlay"}, {&spread, "wizard_selstock_spread"}}) {
    dialog->Show();
    harness_.Pump();
    harness_.SavePng(harness_.Render(dialog->Handle()), name);
    dialog->Hide();
  }
}

// A row is painted whole: after a block of six-character stock codes, a
// futures block's shorter codes show nothing of them behind their ends.
TEST_F(SelStockTest, ARowOfAnotherBlockLeavesNothingOfTheRowBefore) {
  TSelStockDlg dialog(nullptr, 0, 3);
  dialog.Show();
  harness_.Pump();
  ASSERT_EQ(dialog.XPTreeView1->Selected()->Text(), "上海");
  harness_.Render(dialog.ListBox1);  // the stock codes are on screen
  TTreeNode *futures = nullptr;
  for (int i = 0; i < dialog.XPTreeView1->Items()->Count(); ++i)
    if (dialog.XPTreeView1->Items()->Item(i)->Text() == "上期") futures = dialog.XPTreeView1->Items()->Item(i);
  ASSERT_NE(futures, nullptr);
  dialog.XPTreeView1->SetSelected(futures);
  harness_.Pump();
  ASSERT_EQ(dialog.ListBox1->Count(), 2);
  const QImage list = harness_.Render(dialog.ListBox1);
  harness_.SavePng(list, "wizard_selstock_futures");
  TCanvas *canvas = dialog.ListBox1->Canvas();
  // The wider of the two codes sets where the scan starts, so neither row's own text is counted.
  // At a width of 28 it would run from Left + 32 to Left + 67.
  const int codes = std::max(canvas->TextWidth("RU05"), canvas->TextWidth("CU05"));
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const TRect r = dialog.ListBox1->ItemRect(row);
    // The background is sampled in the row itself, near its right edge, so a selected row is
    // compared with its own colour.
    const QRgb background = list.pixel(r.Right - 3, (r.Top + r.Bottom) / 2);
    int stale = 0;
    for (int x = r.Left + 2 + codes + 2; x < r.Left + 68; ++x)
      for (int y = r.Top + 1; y < r.Bottom - 1; ++y) stale += list.pixel(x, y) != background;
    EXPECT_EQ(stale, 0);
  }
}

}  // namespace
