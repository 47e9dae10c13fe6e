// The block dialogs over the block table: listing, creating, changing and
// deleting user blocks, and the member list of the block editor.
#include "views/blockdlg.h"

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "testing/frame_host_recorder.h"
#include "testing/message_trace.h"
#include "testing/msgbox_recorder.h"
#include "testing/view_harness.h"
#include "tests/views/wizard_fixture.h"
#include "views/viewservices.h"

using testing_support::ViewHarness;

namespace {

// Repeated captions are written out each time, so blocks that share a name, such as the two 指数,
// can both be checked.
std::string Names(TListBox *list) {
  std::string out;
  for (int i = 0; i < list->Count(); ++i) out.append(i ? "," : "").append(list->Items()->Get(i));
  return out;
}

// Every code ends with a space, so expected values can be built by adding strings: "0:1 " + "1:1
// ". Unlike the visible list, this also shows members that have no line.
std::string Codes(const std::vector<BLOCKMEMBER> &members) {
  std::string out;
  for (const BLOCKMEMBER &m : members) out += std::to_string(m.market) + ":" + std::to_string(m.stock) + " ";
  return out;
}

// The tests share a block table built from files, a recorded main window and a global set of view
// services. The services are saved in SetUp and put back in TearDown.
class BlockDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.WriteStandard();
    // One shared block has a caret before its name, which the dialog must not show.
    world_.Box().WriteText("cfg/blocks.ini", "[FileInfo]\r\nVersion=1\r\n[^标题]\r\nI1=SH 600036\r\n[蓝筹]\r\nI1=SH 600000\r\n");
    world_.Box().WriteText("user/blocks.ini",
                           "[FileInfo]\r\nVersion=1\r\n[自选一]\r\nI1=SH 600036\r\nI2=SZ 000001\r\n[Mine]\r\nI1=QH RU05\r\n");
    // The block files have to be in place before the tables are built.
    world_.Build();
    host_.mainWindow = main_.Create(0);
    services_ = ViewServices();
    // The callback captures this fixture, so it must not outlive the test; TearDown restores the
    // saved services. Only code 10 is recorded, and its first value is the id of the changed
    // block.
    ViewServices().notifyViews = [this](int code, uint32_t, intptr_t first, intptr_t) {
      if (code == 10) changed_.push_back(int(first));
    };
  }
  void TearDown() override { ViewServices() = services_; }
  size_t MenuRebuilds() const { return host_.Calls("BuildUserBlockMenu").size(); }

  BLOCK *UserBlock(const char *name) { return FindBlockByName(name); }

  wizard_fixture::MarketWorld world_;
  ViewHarness harness_;
  // Each message box is answered with Yes, so the delete question lets the deletion go ahead.
  MessageBoxRecorder boxes_{IDYES};
  testing_support::MessageTrace main_;
  FrameHostRecorder host_;
  TViewServices services_;
  std::vector<int> changed_;
};

TEST_F(BlockDialogTest, ChoiceModeListsEveryKindButServerBlocksWithoutTheCaret) {
  // The second argument picks the mode: 0 chooses a block and 1 edits the user's blocks.
  TEdtBlk choose(nullptr, 0, 0, 4);
  EXPECT_EQ(choose.Caption(), "选择板块");
  EXPECT_FALSE(choose.Button3->Visible());
  // Built-in blocks come first, then those of the shared file and then the user's. The same
  // caption can appear more than once, so a row cannot be identified by its text.
  EXPECT_EQ(Names(choose.ListBox1), "上海,深圳,上期,大连,指数,A股,指数,A股,期货,期货,标题,蓝筹,自选一,Mine");
  TEdtBlk edit(nullptr, 1, 0, 4);  // edit mode lists the user's blocks only
  EXPECT_EQ(Names(edit.ListBox1), "自选一,Mine");
  EXPECT_TRUE(edit.Button5->Visible());
  edit.ListBox1->SetItemIndex(1);
  edit.Button1Click(nullptr);
  EXPECT_EQ(edit.chosen, 1);
  // The id comes from the block behind the selected row, not from the row number.
  EXPECT_EQ(edit.chosenId, UserBlock("Mine")->blockId);
}

TEST_F(BlockDialogTest, NewBlockIsAddedToTheTableAndTheFile) {
  TEdtBlk dialog(nullptr, 1, 0, 0);
  // Stands in for showing the editor: it works the controls and returns the modal result, which
  // the dialog handles as if a user had closed the window. It must be set before Button3Click
  // opens the editor.
  dialog.runEditor = [](TModiBk &editor) {
    EXPECT_EQ(editor.Edit1->Text(), "新板块");
    editor.Edit1->SetText("新的");
    editor.ComboBox1->SetItemIndex(1);  // 深圳
    // Refills the candidates for the market just set; the next click adds every one of them.
    editor.ComboBox1Change(nullptr);
    editor.Button1Click(nullptr);  // all of it
    // Candidate 0 is already a member, so it is refused and the block ends with 5 members, not 6.
    EXPECT_FALSE(editor.AddMember(editor.Candidate(0)));  // once only
    editor.Button5Click(nullptr);
    return editor.ModalResult();
  };
  dialog.Button3Click(nullptr);
  BLOCK *block = UserBlock("新的");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->kind, kBlockUser);
  EXPECT_EQ(block->memberCount, 5);
  EXPECT_EQ(Names(dialog.ListBox1), "自选一,Mine,新的");
  // The new block is appended to the list and becomes the selected row.
  EXPECT_EQ(dialog.ListBox1->ItemIndex(), 2);
  EXPECT_EQ(MenuRebuilds(), 1u);
  EXPECT_NE(world_.Box().Read("user/blocks.ini").find("[新的]\r\nI1=SZ 399001\r\nI2=SZ 000001\r\n"), std::string::npos);
}

TEST_F(BlockDialogTest, RenamingToAnotherBlocksNameIsRefusedButKeepingItsOwnIsNot) {
  TEdtBlk dialog(nullptr, 1, 0, 0);
  dialog.ListBox1->SetItemIndex(0);
  int accepted = 0;
  dialog.runEditor = [&](TModiBk &editor) {
    // Differs from the existing "Mine" only in case, so the name check ignores case. The refused
    // OK leaves accepted at 0 and the editor usable for a second try.
    editor.Edit1->SetText("MINE");
    editor.Button5Click(nullptr);
    EXPECT_EQ(editor.accepted, 0);
    editor.Edit1->SetText("自选一");
    editor.Button5Click(nullptr);
    // Copied out here because the editor is only reachable inside this callback.
    accepted = editor.accepted;
    return editor.ModalResult();
  };
  dialog.Button4Click(nullptr);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "板块“MINE”已存在，请使用其它的板块名称。  ");
  EXPECT_EQ(accepted, 1);
  // One notification for the whole edit: the refused attempt sent none.
  EXPECT_EQ(changed_, std::vector<int>{UserBlock("自选一")->blockId});
}

TEST_F(BlockDialogTest, DeletingSendsBlockDeletedAndRewritesTheFile) {
  TEdtBlk dialog(nullptr, 1, 0, 0);
  // Read before deleting, since the block can no longer be looked up by name afterwards.
  int id = UserBlock("自选一")->blockId;
  dialog.ListBox1->SetItemIndex(0);
  dialog.Button5Click(nullptr);
  EXPECT_EQ(boxes_.Calls().at(0).text, "确实要删除选中的板块吗？  ");
  EXPECT_EQ(Names(dialog.ListBox1), "Mine");
  EXPECT_EQ(UserBlock("自选一"), nullptr);
  ASSERT_EQ(main_.Count(WM_BLOCK_DELETED), 1u);
  for (const auto &m : main_.Messages())
    if (m.message == WM_BLOCK_DELETED) EXPECT_EQ(m.wParam, WPARAM(id));
  // The whole file is compared, so neither the deleted section nor an empty remainder of it may
  // stay behind.
  EXPECT_EQ(world_.Box().Read("user/blocks.ini"), "[FileInfo]\r\nVersion=1\r\n[Mine]\r\nI1=QH RU05\r\n");
  // The last one too: the list is empty and the menu is rebuilt (without it).
  dialog.Button5Click(nullptr);
  // The second deletion chose no row itself, so it depends on the first one leaving "Mine"
  // selected.
  EXPECT_EQ(dialog.ListBox1->Count(), 0);
  EXPECT_EQ(FindUserBlockGroup()->blockCount, 0);
  EXPECT_EQ(MenuRebuilds(), 2u);
}

// A member whose instrument the market table no longer has gets no line;
// removing and moving address the member each line shows, and the unknown
// member stays.
TEST_F(BlockDialogTest, LinesAddressTheirOwnMembersPastUnknownOnes) {
  BLOCK *block = UserBlock("自选一");
  // The second member moves to slot 2 before slot 1 is overwritten; the other way round it would
  // be lost.
  block->members[2] = block->members[1];
  block->members[1] = BLOCKMEMBER{0, 1, 0x7FFF, 1, 0, 0};  // unknown
  block->memberCount = 3;
  const std::string a = "0:1 ", unknown = "0:32767 ", b = "1:1 ";

  TModiBk editor(nullptr);
  editor.LoadBlock(block->blockId);
  ASSERT_EQ(editor.ListBox1->Count(), 2);
  EXPECT_EQ(Codes(editor.members), a + unknown + b);
  editor.ListBox1->SetSelected(1, true);  // b
  editor.Button7Click(nullptr);           // up
  // Moving up swaps the members behind the two lines, slots 2 and 0, and the unknown one keeps
  // slot 1.
  EXPECT_EQ(Codes(editor.members), b + unknown + a);
  EXPECT_EQ(Names(editor.ListBox1), "平安银行,招商银行");
  EXPECT_TRUE(editor.ListBox1->Selected(0));
  editor.Button3Click(nullptr);  // remove b
  EXPECT_EQ(Codes(editor.members), unknown + a);
  EXPECT_EQ(Names(editor.ListBox1), "招商银行");
}

TEST_F(BlockDialogTest, SelectedRunMovesAsAWholeAndStops) {
  TModiBk editor(nullptr);
  // An id of -1 opens the editor for a new block with no members.
  editor.LoadBlock(-1);
  editor.Button1Click(nullptr);  // 上海: 5 members
  editor.ListBox1->SetSelected(2, true);
  editor.ListBox1->SetSelected(3, true);
  for (int i = 0; i < 3; ++i) editor.Button7Click(nullptr);
  EXPECT_EQ(Names(editor.ListBox1), "中国平安,浦发银行,上证指数,招商银行,三六零");
  editor.Button8Click(nullptr);
  EXPECT_EQ(Names(editor.ListBox1), "上证指数,中国平安,浦发银行,招商银行,三六零");
  EXPECT_EQ(editor.members[1].stock, 2);  // the members moved with their lines
}

TEST_F(BlockDialogTest, CodeFilterFindsByCodeNameAndPinyinAndEnterAddsTheOnlyOne) {
  TModiBk editor(nullptr);
  editor.LoadBlock(-1);
  editor.Edit2->SetText("60");
  editor.Edit2Change(nullptr);
  EXPECT_EQ(Names(editor.ListBox2), "招商银行,中国平安,浦发银行");
  // The initials of the pinyin for 中国平安; the same field also matches codes, as with "60" above.
  editor.Edit2->SetText("zgpa");
  editor.Edit2Change(nullptr);
  EXPECT_EQ(Names(editor.ListBox2), "中国平安");
  // A variable rather than a constant, because the handler takes the key by reference. With one
  // candidate left, Enter adds it and clears the filter.
  WORD key = VK_RETURN;
  editor.Edit2KeyDown(nullptr, key, TShiftState());
  EXPECT_EQ(Names(editor.ListBox1), "中国平安");
  EXPECT_EQ(editor.Edit2->Text(), "");
  // Empties the member list, so the OK that follows is refused with a message and accepted stays
  // 0.
  editor.Button4Click(nullptr);
  editor.Button5Click(nullptr);  // nothing listed
  EXPECT_EQ(boxes_.Calls().at(0).text, "请先选择商品。  ");
  EXPECT_EQ(editor.accepted, 0);
}

TEST_F(BlockDialogTest, AFullBlockTakesNoMore) {
  TModiBk editor(nullptr);
  editor.LoadBlock(-1);
  // Fills the list directly, as AddMember would refuse the repeats. The filler is from market 1
  // while the first candidate is from 上海, market 0, so the refusal comes from the limit and not
  // from the duplicate check.
  editor.members.assign(kMaxBlockMembers, BLOCKMEMBER{1, 1, 1, 0, 0, 0});
  EXPECT_FALSE(editor.AddMember(editor.Candidate(0)));
  EXPECT_EQ(editor.members.size(), size_t(kMaxBlockMembers));
}

TEST_F(BlockDialogTest, Pictures) {
  TEdtBlk dialog(nullptr, 1, 0, 0);
  dialog.Show();
  // Lets pending window messages run before the picture is taken. The pictures are only saved for
  // viewing; nothing in them is compared here.
  harness_.Pump();
  harness_.SavePng(harness_.Render(dialog.Handle()), "wizard_edtblk");
  dialog.Hide();
  TModiBk editor(nullptr);
  editor.LoadBlock(UserBlock("自选一")->blockId);
  editor.Show();
  harness_.Pump();
  harness_.SavePng(harness_.Render(editor.Handle()), "wizard_modibk");
  editor.Hide();
}

}  // namespace
