/*
 * Drives tab, tree, scroll, spin, dialog, rich-text and web controls with simulated input and
 * messages, and checks the state they end in and the events they raise. Where a test sends input,
 * it first makes the controls, hooks their handlers and shows the form, so that windows and layout
 * exist before a click is aimed. Handlers write into locals of the test, which are compared
 * afterwards. File, font and colour dialogs are answered from a queue, and shell opens are only
 * recorded. The web tests have their own fixture because their pages are files in a temporary
 * folder.
 */
#include <QTextBrowser>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/dialogs.h"
#include "classlib/stdctrls.h"
#include "classlib/grids.h"
#include "classlib/listbox.h"
#include "classlib/listview.h"
#include "classlib/combobox.h"
#include "classlib/richview.h"
#include "classlib/scrollbar.h"
#include "classlib/tabs.h"
#include "classlib/treeview.h"
#include "testing/common_dialog_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/temp_folder.h"
#include "platform/qtbridge.h"
#include "tests/classlib/control_fixture.h"

namespace {

using MiscControlTest = ControlTest;

// A control hidden before its window exists stays hidden when its form is
// shown: nothing of it reaches the screen.
TEST_F(MiscControlTest, AControlHiddenBeforeItsWindowExistsStaysHidden) {
  auto *hidden = Make<TEdit>(10, 10, 100, 21);
  auto *shown = Make<TEdit>(10, 40, 100, 21);
  hidden->Hide();
  ShowForm();
  // The Win32 view and the Qt widget are checked separately, since either could report the control
  // as visible while the other does not.
  EXPECT_FALSE(IsWindowVisible(hidden->Handle()));
  EXPECT_FALSE(platform::WidgetFromHandle(hidden->Handle())->isVisible());
  EXPECT_TRUE(platform::WidgetFromHandle(shown->Handle())->isVisible());
  hidden->Show();
  h.Pump();
  EXPECT_TRUE(platform::WidgetFromHandle(hidden->Handle())->isVisible());
}

// Tabs measured from their captions stay inside a control too narrow for
// their usual padding; with room they keep it.
TEST_F(MiscControlTest, TabsThatWouldOverflowShareTheControlsWidth) {
  // Both strips get the same seven captions, so any difference between their tabs comes from the
  // 260 and 600 pixel widths alone.
  auto *narrow = Make<TTabControl>(0, 0, 260, 60);
  auto *wide = Make<TTabControl>(0, 70, 600, 60);
  for (TTabControl *tabs : {narrow, wide})
    for (const char *text : {"期货", "股票", "外汇", "指数", "港股", "国外期货", "现货"}) tabs->Tabs()->Add(text);
  ShowForm();
  const int last = narrow->TabCount() - 1;
  EXPECT_LE(narrow->TabRect(last).Right, narrow->ClientWidth());
  EXPECT_GT(narrow->TabRect(5).Width(), narrow->TabRect(0).Width());  // still measured per caption
  // With room, the usual padding: the same strip is wider than the narrow one.
  EXPECT_GT(wide->TabRect(last).Right, narrow->ClientWidth());
  // The missing width is taken equally from each of the two tabs compared: if tab 0 is 8 pixels
  // narrower than in the wide strip, tab 5 must be 8 narrower too, whatever its caption's length.
  EXPECT_EQ(wide->TabRect(0).Width() - narrow->TabRect(0).Width(),
            wide->TabRect(5).Width() - narrow->TabRect(5).Width());
}

// Follows a tab change from the click through OnChanging, which may refuse it, to OnChange, which
// runs only for a change that took place. The second half checks that a page control shows the
// sheet of the chosen tab and hides the other.
TEST_F(MiscControlTest, TabsAskBeforeChangingAndPagesFollowTheirTab) {
  auto *tabs = Make<TTabControl>(0, 0, 300, 100);
  for (const char *text : {"F1 交易", "F2 当日委托", "F3 当日成交"}) tabs->Tabs()->Add(text);
  bool allow = true;
  int changes = 0;
  // The handler reads allow at the moment of the click, so flipping the local later turns the same
  // handler from consent to refusal.
  tabs->OnChanging = [&](TObject *, bool &allowChange) { allowChange = allow; };
  tabs->OnChange = [&](TObject *) { ++changes; };
  ShowForm();
  EXPECT_EQ(tabs->TabIndex(), 0);
  TRect second = tabs->TabRect(1);
  EXPECT_EQ(second.Left, tabs->TabRect(0).Right);
  // Clicks are aimed three pixels inside the rectangle the control reports, so the test does not
  // depend on the font's caption widths.
  h.Click(tabs->Handle(), second.Left + 3, second.Top + 3);
  EXPECT_EQ(tabs->TabIndex(), 1);
  allow = false;
  TRect third = tabs->TabRect(2);
  h.Click(tabs->Handle(), third.Left + 3, third.Top + 3);
  EXPECT_EQ(tabs->TabIndex(), 1);
  // The one change is the click on the second tab; the refused click on the third must not raise
  // OnChange.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tabs->IndexOfTabAt(third.Right + 50, third.Top + 3), -1);

  auto *pages = Make<TPageControl>(0, 110, 300, 100);
  auto *a = new TTabSheet(pages);
  a->SetCaption("甲");
  a->SetPageControl(pages);
  auto *b = new TTabSheet(pages);
  b->SetCaption("乙");
  b->SetPageControl(pages);
  h.Pump();
  // Nothing selects a page here: the first sheet given to the control becomes the active one.
  EXPECT_EQ(pages->ActivePage(), a);
  TRect tab = pages->TabRect(1);
  h.Click(pages->Handle(), tab.Left + 3, tab.Top + 3);
  EXPECT_EQ(pages->ActivePage(), b);
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(a->Visible());
  b->SetTabVisible(false);  // a hidden tab's page gives way
  EXPECT_EQ(pages->ActivePage(), a);
}

// Walks a tree of two top nodes, the first with two children, by keyboard alone, and records each
// selection change in order.
TEST_F(MiscControlTest, TreeKeysExpandAndWalkTheNodes) {
  auto *tree = Make<TTreeView>(0, 0, 150, 200);
  TTreeNode *trade = tree->Items()->Add(nullptr, "交易");
  tree->Items()->AddChild(trade, "当日委托");
  tree->Items()->AddChild(trade, "当日成交");
  tree->Items()->Add(nullptr, "查询");
  std::vector<std::string> changes;
  tree->OnChange = [&](TObject *, TTreeNode *node) { changes.push_back(node ? node->Text() : "-"); };
  ShowForm();
  tree->SetFocus();
  h.Key(VK_DOWN);   // the first node
  h.Key(VK_RIGHT);  // expands
  h.Key(VK_RIGHT);  // to the first child
  h.Key(VK_DOWN);
  // Four keys give three changes, because the first Right only expands the node and leaves the
  // selection where it was.
  EXPECT_EQ(changes, (std::vector<std::string>{"交易", "当日委托", "当日成交"}));
  h.Key(VK_LEFT);  // up to the parent
  h.Key(VK_LEFT);  // collapses
  EXPECT_FALSE(trade->Expanded());
  // With the parent collapsed its children are passed over, so Down goes from the first top node
  // straight to the second.
  h.Key(VK_DOWN);
  EXPECT_EQ(tree->Selected()->Text(), "查询");
  EXPECT_EQ(tree->Items()->Count(), 4);
  // Count and Item cover the children of a collapsed node as well: indexes 0 to 3 are the first
  // top node, its two children and the second top node.
  EXPECT_EQ(tree->Items()->Item(2)->Text(), "当日成交");
  trade->Delete();  // the selection is elsewhere and stays
  EXPECT_EQ(tree->Selected()->Text(), "查询");
}

TEST_F(MiscControlTest, ScrollBarAndUpDownStepByTheirButtons) {
  auto *bar = Make<TScrollBar>(0, 0, 17, 150);
  bar->SetKind(sbVertical);
  // The bounds are given again after the kind, so the bar is 17 by 150 whatever the change of kind
  // does to its size. The click positions below rely on that.
  bar->SetBounds(0, 0, 17, 150);
  bar->SetParams(0, 0, 99);
  bar->SetPageSize(10);
  std::vector<std::pair<TScrollCode, int>> scrolls;
  bar->OnScroll = [&](TObject *, TScrollCode code, int &pos) { scrolls.emplace_back(code, pos); };
  auto *spin = Make<TUpDown>(40, 0, 16, 20);
  // Max itself permits 3, so the refusal further down can only come from the handler.
  spin->Max = 3;
  short proposed = -1;
  // The proposed value is noted before it is refused, which lets the test tell a refused step from
  // a click that never asked.
  spin->OnChangingEx = [&](TObject *, bool &allow, short value, TUpDownDirection) {
    proposed = value;
    allow = value != 3;
  };
  ShowForm();
  h.Click(bar->Handle(), 8, 140);  // the lower arrow
  EXPECT_EQ(bar->Position(), 1);
  h.Click(bar->Handle(), 8, 120);  // the track below the thumb: a page
  // A page click moves by the page size: 1 + 10 = 11.
  EXPECT_EQ(bar->Position(), 11);
  // Stops the test here if too few events came, since front() and back() need a vector that is not
  // empty.
  ASSERT_GE(scrolls.size(), 2u);
  EXPECT_EQ(scrolls.front().first, scLineDown);
  EXPECT_EQ(scrolls.back().first, scEndScroll);
  bar->SetPosition(500);
  // The range is 0 to 99 with a page of 10, so 500 is cut to 99 - 10 + 1 = 90.
  EXPECT_EQ(bar->Position(), 90);  // the last page starts at Max - PageSize + 1

  h.Click(spin->Handle(), 8, 4);  // upper half
  h.Click(spin->Handle(), 8, 4);
  EXPECT_EQ(spin->Position(), 2);
  h.Click(spin->Handle(), 8, 4);  // refused at 3
  EXPECT_EQ(proposed, 3);
  EXPECT_EQ(spin->Position(), 2);
  h.Click(spin->Handle(), 8, 16);  // lower half
  EXPECT_EQ(spin->Position(), 1);
}

// Each dialog is run against a queued answer, and both directions are checked: what the component
// put into its request, and what it took back from the answer.
TEST_F(MiscControlTest, DialogComponentsAskTheInstalledAnswerer) {
  CommonDialogRecorder recorder;
  TSaveDialog save(form.get());
  save.Filter = "位图(*.BMP)|*.bmp|PNG(*.PNG)|*.png";
  save.DefaultExt = "bmp";
  save.InitialDir = ".\\";
  save.Title = "保存图片";
  save.Options |= ofOverwritePrompt;
  // The answer names a file without an extension and picks the second filter. The expected name
  // ends in .bmp, so the extension comes from DefaultExt and not from the chosen PNG filter.
  recorder.QueueFile({true, "C:\\pics\\chart", 2});
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "C:\\pics\\chart.bmp");
  EXPECT_EQ(save.FilterIndex, 2);
  const auto &asked = recorder.FileRequests().at(0);
  EXPECT_EQ(asked.kind, platform::FileDialogKind::Save);
  EXPECT_EQ(asked.filters.size(), 2u);
  EXPECT_TRUE(asked.flags & OFN_OVERWRITEPROMPT);
  // No second answer was queued, and the recorder then answers as if the user had cancelled.
  EXPECT_FALSE(save.Execute());  // cancelled: the name stays
  EXPECT_EQ(save.FileName, "C:\\pics\\chart.bmp");

  TFontDialog font(form.get());
  font.Font()->SetName("宋体");
  font.Font()->SetHeight(-12);
  platform::FontDialogAnswer answer{true, {"黑体", -15, 700, true, false, false, RGB(1, 2, 3)}};
  recorder.QueueFont(answer);
  ASSERT_TRUE(font.Execute());
  EXPECT_EQ(recorder.FontRequests().at(0).font.face, "宋体");
  EXPECT_EQ(font.Font()->Name(), "黑体");
  EXPECT_EQ(font.Font()->Height(), -15);
  // The weight of 700 in the answer comes back as fsBold, and the first true as fsItalic.
  EXPECT_EQ(font.Font()->Style(), TFontStyles(fsBold | fsItalic));
  EXPECT_EQ(font.Font()->Color(), TColor(RGB(1, 2, 3)));

  TColorDialog color(form.get());
  color.Color = clRed;
  recorder.QueueColor({true, RGB(0, 128, 0)});
  ASSERT_TRUE(color.Execute());
  // The request carries a plain RGB value, so clRed must have been resolved before it was sent.
  EXPECT_EQ(recorder.ColorRequests().at(0).color, COLORREF(RGB(255, 0, 0)));
  EXPECT_EQ(color.Color, TColor(RGB(0, 128, 0)));
}

// Checks link detection, reading a link's text into a caller's buffer, and the EN_LINK
// notification, which goes to the parent as WM_NOTIFY.
TEST_F(MiscControlTest, RichEditReportsALinkUnderTheMouseToItsParent) {
  auto *edit = Make<TRichEdit>(0, 0, 300, 100);
  edit->SetReadOnly(true);
  std::vector<ENLINK> links;
  // Declared after links so that it is destroyed first: the form outlives this body until
  // TearDown, and its original procedure must be back before the vector the replacement writes to
  // is gone.
  KeepWindowProc keep(form.get());
  TWndMethod inherited = keep.inherited;
  form->WindowProc = [&](TMessage &m) {
    if (m.Msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(m.LParam)->code == EN_LINK) {
      // The structure is copied, because the sender's pointer is only good while the message is
      // being handled.
      links.push_back(*reinterpret_cast<ENLINK *>(m.LParam));
      m.Result = 1;
      return;
    }
    // Everything else must reach the form's own procedure, or the form would stop working as a
    // window.
    inherited(m);
  };
  ShowForm();
  // Detection and the event mask are two switches: the first makes links out of added text, the
  // second lets presses on them be reported.
  SendMessageA(edit->Handle(), EM_AUTOURLDETECT, 1, 0);
  SendMessageA(edit->Handle(), EM_SETEVENTMASK, 0, ENM_LINK);
  edit->Lines()->Add("结算单 http://example.invalid/a 已生成");
  ASSERT_EQ(edit->Links().size(), 1u);
  CHARRANGE range = edit->Links()[0];
  char text[64] = {};
  TEXTRANGEA request{range, text};
  // The return value is the number of characters copied without the NUL: 7 for the scheme, 15 for
  // the host and 2 for the path make 24.
  EXPECT_EQ(SendMessageA(edit->Handle(), EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&request)), 24);
  EXPECT_STREQ(text, "http://example.invalid/a");

  // A link of Chinese characters never runs past a buffer sized by its
  // character count (one byte per character and the NUL).
  edit->Lines()->Add("http://例子.测试/路径");
  ASSERT_EQ(edit->Links().size(), 2u);
  CHARRANGE wide = edit->Links()[1];
  int chars = wide.cpMax - wide.cpMin;
  // The link has 15 characters, so the buffer holds 15 bytes, the NUL and 8 guard bytes. At two
  // bytes per Chinese character the whole text would need 21 bytes, so it has to be cut short.
  std::vector<char> buffer(size_t(chars) + 1 + 8, '#');
  TEXTRANGEA wideRequest{wide, buffer.data()};
  LRESULT copied = SendMessageA(edit->Handle(), EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&wideRequest));
  EXPECT_LE(copied, chars);
  // Eleven bytes are the seven of the scheme and two for each of the two Chinese characters.
  EXPECT_EQ(std::string(buffer.data()).substr(0, 11), "http://例子");
  // The guard bytes must still hold their fill, which shows that the copy ended within the first
  // 16 bytes.
  EXPECT_EQ(std::string(buffer.end() - 8, buffer.end()), std::string(8, '#'));
  // A press beside the link says nothing; a press on it tells the parent.
  SendMessageA(edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  EXPECT_TRUE(links.empty());
  QTextBrowser *browser = edit->Browser();
  ASSERT_NE(browser, nullptr);
  QTextCursor at(browser->document());
  at.setPosition(range.cpMin + 3);
  // cursorRect is in the viewport's coordinates while the message goes to the edit's window, so
  // the point is mapped to the browser widget first. Three characters into the link keeps it clear
  // of the edges.
  QPoint onLink = browser->viewport()->mapTo(browser, browser->cursorRect(at).center());
  LPARAM where = MAKELPARAM(WORD(onLink.x()), WORD(onLink.y()));
  SendMessageA(edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, where);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].msg, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(links[0].chrg.cpMin, range.cpMin);
  EXPECT_EQ(links[0].chrg.cpMax, range.cpMax);
  EXPECT_EQ(links[0].nmhdr.hwndFrom, edit->Handle());
  // Without the link notification asked for, nothing is reported.
  SendMessageA(edit->Handle(), EM_SETEVENTMASK, 0, 0);
  SendMessageA(edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, where);
  // The same press at the same point is now silent, so the count stays at the one from before.
  EXPECT_EQ(links.size(), 1u);
  EXPECT_EQ(edit->Lines()->Count(), 2);
  EXPECT_EQ(edit->Lines()->Get(0), "结算单 http://example.invalid/a 已生成");
}

TEST_F(MiscControlTest, SheetOfTheListsGridsAndDialogsControls) {
  // A picture of each control for a person to look at.
  form->SetBounds(0, 0, 640, 480);
  auto *grid = Make<TStringGrid>(4, 4, 200, 100);
  grid->SetColCount(3);
  // Each cell shows its own place: row 2, column 1 holds 2 * 10 + 1 = 21.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) grid->SetCells(c, r, std::to_string(r * 10 + c));
  auto *list = Make<TListBox>(210, 4, 100, 100);
  for (const char *t : {"上证指数", "深证成指", "沪深300"}) list->Items()->Add(t);
  list->SetItemIndex(1);
  auto *checks = Make<TCheckListBox>(320, 4, 100, 100);
  checks->Items()->Add("委托");
  checks->Items()->Add("成交");
  checks->SetChecked(0, true);
  auto *combo = Make<TComboBox>(430, 4, 120, 21);
  combo->SetStyle(csDropDownList);
  combo->Items()->Add("1.限价");
  combo->SetItemIndex(0);
  TListView *view = nullptr;
  {
    view = Make<TListView>(4, 110, 300, 100);
    for (const char *t : {"合约", "方向", "持仓"}) view->Columns()->Add()->SetCaption(t);
    TListItem *item = view->Items()->Add();
    item->SetCaption("IF2412");
    item->SubItems()->Add("买");
    item->SubItems()->Add("2");
  }
  auto *tree = Make<TTreeView>(310, 110, 120, 100);
  TTreeNode *root = tree->Items()->Add(nullptr, "交易");
  tree->Items()->AddChild(root, "持仓");
  root->Expand();
  auto *tabs = Make<TTabControl>(440, 110, 190, 100);
  tabs->Tabs()->Add("F1 交易");
  tabs->Tabs()->Add("F4 持仓");
  auto *bar = Make<TScrollBar>(4, 220, 200, 17);
  bar->SetParams(30, 0, 100);
  auto *spin = Make<TUpDown>(210, 220, 16, 24);
  ShowForm();
  testing_support::PictureSheet sheet(4);
  std::vector<std::pair<std::string, TControl *>> controls = {
      {"TStringGrid", grid}, {"TListBox", list}, {"TCheckListBox", checks}, {"TComboBox", combo},
      {"TListView", view},   {"TTreeView", tree}, {"TTabControl", tabs},   {"TScrollBar", bar},
      {"TUpDown", spin}};
  for (auto &[name, control] : controls) {
    QImage image = h.Render(control);
    // Only a missing picture fails the test; how the controls look is left to the person who opens
    // the sheet.
    EXPECT_FALSE(image.isNull()) << name;
    sheet.Add(name, image);
  }
  std::string path = h.SavePng(sheet.Compose(), "lists_grids_controls");
  EXPECT_FALSE(path.empty());
}

}  // namespace

namespace {

// Hosts a form whose pages come from the temporary folder. The form is declared last, so it is
// built after the shell recorder and the harness and would be destroyed before them.
struct WebBrowserTest : testing_support::TempFolderTest {
  void TearDown() override {
    // The form and its browser go first and pending events are run, so nothing still uses the
    // pages when the base class tears the folder down.
    form.reset();
    h.Pump();
    TempFolderTest::TearDown();
  }
  std::vector<std::string> Opened() const {
    std::vector<std::string> files;
    for (const platform::ShellOpenCall &call : shell.Opens()) files.push_back(call.file);
    return files;
  }
  ShellRecorder shell;
  testing_support::ViewHarness h;
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
};

// Covers navigation and history when no browser engine is in use: local files are rendered in the
// control, while a web address gives a page holding its link.
TEST_F(WebBrowserTest, WithoutTheEngineLocalPagesShowInsideAndWebAddressesAsLinks) {
  Put("Report.HTML", "<html><body><p>交易及账户报告</p><a href=\"more.html\">more</a></body></html>");
  Put("more.html", "<html><body>第二页</body></html>");
  auto *web = new TWebBrowser(form.get());
  web->SetParent(form.get());
  web->SetBounds(0, 0, 300, 200);
  form->Show();
  h.Pump();
  EXPECT_TRUE(web->Navigate(".\\report.html"));  // found without regard to case
  EXPECT_NE(web->DocumentText().find("交易及账户报告"), std::string::npos);
  EXPECT_TRUE(web->Navigate(".\\more.html"));
  EXPECT_NE(web->DocumentText().find("第二页"), std::string::npos);
  web->GoBack();
  EXPECT_NE(web->DocumentText().find("交易及账户报告"), std::string::npos);
  web->GoForward();
  EXPECT_NE(web->DocumentText().find("第二页"), std::string::npos);
  EXPECT_FALSE(web->Navigate(".\\missing.html"));
  // Neither the pages shown nor the missing one may be handed to the shell.
  EXPECT_TRUE(Opened().empty());

  // A web address is kept in the history and shown as its link; nothing
  // is opened until the link is followed.
  std::vector<std::string> completed;
  // Hooked only now, so the local navigations above are not in the list.
  web->OnDocumentComplete = [&](TObject *, const std::string &url) { completed.push_back(url); };
  EXPECT_TRUE(web->Navigate("http://news.example.invalid/list"));
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(web->LocationURL(), "http://news.example.invalid/list");
  EXPECT_NE(web->DocumentText().find("news.example.invalid/list"), std::string::npos);
  web->GoBack();
  // One step back from the web address reaches the second page, so the failed navigation left no
  // entry in the history.
  EXPECT_NE(web->DocumentText().find("第二页"), std::string::npos);
  // Going back completes a document too: the second entry is the page returned to, reported under
  // the same address that LocationURL gives.
  EXPECT_EQ(completed, (std::vector<std::string>{"http://news.example.invalid/list", web->LocationURL()}));
  EXPECT_FALSE(web->UsesEngine());
}

}  // namespace
