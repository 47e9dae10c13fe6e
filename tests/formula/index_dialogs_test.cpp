// The formula editor, the function picker and the parameter, reference-line
// and text-input dialogs, driven on formulas made in code; their pictures
// go to <build>/pictures/.
#include <algorithm>
#include <cmath>

#include <QPalette>
#include <QWidget>

#include "formula/indexeditor.h"
#include "formula/indexfunction.h"
#include "formula/indexparamdlg.h"
#include "formula/inputtext.h"
#include "platform/qtwrap.h"
#include "platform/winctrl.h"
#include "testing/common_dialog_recorder.h"
#include "testing/layout_check.h"
#include "testing/shell_recorder.h"
#include "testing/view_harness.h"
#include "tests/formula/index_dialog_support.h"

using namespace formula_test;
using testing_support::ViewHarness;

namespace {

// Runs the formula dialogs without a user: a test fills a dialog's controls or types through the
// view harness, calls a click handler or runs the dialog modally, then reads back controls, the
// modal result and the recorded message boxes. The editor works on its own member `index`, loaded
// by LoadIndex and filled by a passing check, so results are read there, while the reference-line
// dialog writes to the formula it was given. The fixture's library holds MA and USED, which gives
// name checks something to collide with. Pickers are answered through callbacks, and shell or
// colour requests through recorders that must exist before the click.
class IndexDialogs : public testing::Test {
 protected:
  void SetUp() override {
    // MA has kind 2 in its flags and a parameter N with default 5 and range 0 to 100. MakeFormula
    // adds parameters before it compiles, since a text such as MA(C,N) names them.
    AddGroup(library_, "G", {MakeFormula("MA", "M:MA(C,N);", 2, "", "均线", {{"N", 5}}), MakeFormula("USED", "X:C;")});
  }
  // The formula box's selection in bytes.
  static std::pair<int, int> Selection(TIndexEditorDlg &editor) {
    // EM_GETSEL writes both ends through the two pointers. Equal values mean a bare caret with
    // nothing selected.
    DWORD start = 0, end = 0;
    editor.RichEdit1->Perform(EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return {int(start), int(end)};
  }
  // Column 0 is left out, so cells[0] lands in column 1 (the name), followed by minimum, maximum
  // and default. Cells past the end of the vector are left as they were, and an empty vector
  // changes nothing.
  static void SetRow(TIndexEditorDlg &editor, int row, const std::vector<std::string> &cells) {
    for (size_t c = 0; c < cells.size(); ++c) editor.StringGrid1->SetCells(int(c) + 1, row, cells[c]);
  }
  // Joins the non-empty cells of rows 1 to 16 with commas. Empty cells are skipped, so the result
  // tells the order of the values but not their row numbers.
  static std::string Column(TIndexEditorDlg &editor, int col) {
    std::string out;
    for (int r = 1; r <= 16; ++r)
      if (!editor.StringGrid1->Cells(col, r).empty())
        out.append(out.empty() ? "" : ",").append(editor.StringGrid1->Cells(col, r));
    return out;
  }

  // Declared first, so it is built before the recorder and the library and destroyed after them.
  // The dialogs are locals of the test bodies and are gone before these members are.
  ViewHarness harness_;
  MessageBoxRecorder boxes_{IDNO};
  CKvIndexManager library_;
};

// ---- editor ------------------------------------------------------------------------------------

TEST_F(IndexDialogs, TheParameterGridIsCheckedRowByRow) {
  // A row reads name, minimum, maximum, default. In the row 6, 5, 5 the default also lies below
  // the minimum, yet the expected message is the one for minimum above maximum, so that test has
  // to come first. In the row abc, 1, 0.50 the minimum reads as 0, which leaves 0.5 inside 0 to 1.
  struct Case {
    const char *what;
    std::vector<std::vector<std::string>> rows;  // rows 1, 2, ...; an empty row has no cells
    bool passes;
    std::string message;
    std::string names;  // column 1 afterwards
  } cases[] = {
      {"rows 1 and 3 close up", {{"A", "1", "9", "2"}, {}, {"B", "0", "5", "5"}}, true, "测试通过。", "A,B"},
      {"a row without a name is skipped whatever it holds", {{"", "1", "9", "2"}, {"X2", "1", "2", "1"}}, true,
       "测试通过。", "X2"},
      {"N and n", {{"N", "1", "9", "2"}, {"n", "1", "9", "2"}}, false,
       "参数 2 名称与已有参数重复，请使用其它名称。  ", "N,n"},
      {"a digit first", {{"2X", "1", "9", "2"}}, false,
       "参数 1 名称错误。参数名称只能由字母、汉字、数字和下划线组成，并且首字符不能为数字。  ", "2X"},
      {"Chinese names", {{"参数", "1", "9", "2"}}, true, "测试通过。", "参数"},
      {"min = max = default", {{"P", "5", "5", "5"}}, true, "测试通过。", "P"},
      {"default above the range", {{"P", "5", "5", "6"}}, false,
       "错误。参数 1 的缺省值必须介于最小值与最大值之间。  ", "P"},
      {"min above max", {{"P", "6", "5", "5"}}, false, "错误。参数 1 的最小值必须小于等于最大值。  ", "P"},
      {"text that is no number is 0", {{"P", "abc", "1", "0.50"}}, true, "测试通过。", "P"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new editor for each case, so no cells or message of the case before can carry over.
    TIndexEditorDlg editor(nullptr);
    editor.library = &library_;
    for (size_t r = 0; r < c.rows.size(); ++r) SetRow(editor, int(r) + 1, c.rows[r]);
    // This text names no parameter, so it compiles whatever the grid holds and the outcome rests
    // on the grid check alone.
    editor.RichEdit1->SetText("X:C;");
    EXPECT_EQ(editor.CheckAndTest(), c.passes);
    EXPECT_EQ(editor.StaticText1->Caption(), c.message);
    EXPECT_EQ(Column(editor, 1), c.names);
  }
  TIndexEditorDlg editor(nullptr);
  SetRow(editor, 2, {"P", "abc", "1", "0.50"});
  // Here the text names P, so it compiles only if the grid's parameter reaches the compiler. The
  // cells are then rewritten from the numbers read: "abc" becomes "0" and "0.50" becomes "0.5".
  editor.RichEdit1->SetText("X:C+P;");
  EXPECT_TRUE(editor.CheckAndTest());
  EXPECT_EQ(Column(editor, 2) + "|" + Column(editor, 4), "0|0.5");  // normalised in row 1
  // The grid is still valid at this point, so the refusal comes from the empty text, which has its
  // own message.
  editor.RichEdit1->SetText("");
  EXPECT_FALSE(editor.CheckAndTest());
  EXPECT_EQ(editor.StaticText1->Caption(), "指标公式不能为空。");
}

// The error span is in bytes of the very text compiled, so it lands on the
// faulty name after Chinese text and line breaks.
TEST_F(IndexDialogs, ACompileErrorSelectsTheFaultySpanAfterChineseText) {
  TIndexEditorDlg editor(nullptr);
  // In UTF-8 the first line takes 16 bytes with its line break and the second 17, so NOSUCH spans
  // bytes 35 to 41. Counted in characters it would begin at 23, and a mix-up of the two units
  // would select the wrong part.
  const std::string text = "{中文说明}\r\n均线:MA(C,5);\r\nX:NOSUCH(C);";
  editor.RichEdit1->SetText(text);
  EXPECT_FALSE(editor.CheckAndTest());
  EXPECT_FALSE(editor.StaticText1->Caption().empty());
  EXPECT_NE(editor.StaticText1->Caption(), "测试通过。");
  const auto [start, end] = Selection(editor);
  // The offsets are applied to the string handed in, then the box is asked for its own selected
  // text. Both agree only if the box counts line breaks and Chinese characters as the compiler
  // does.
  EXPECT_EQ(text.substr(size_t(start), size_t(end - start)), "NOSUCH");
  EXPECT_EQ(editor.RichEdit1->SelText(), "NOSUCH");
}

TEST_F(IndexDialogs, InsertedTemplatesLeaveTheCaretWhereTypingGoesOnAndUndoTakesThemBack) {
  // A COLORREF keeps red in its low byte, so pure red is 0x0000FF and is written 0000FF. The
  // digits run blue, green, red; the colour dialog case further down expects the same text for
  // RGB(255, 0, 0).
  EXPECT_EQ(IndexColorOptionText(0x0000FF), ",COLOR0000FF");
  // The caret is 4, the length of "X:C;", plus an offset into the inserted text. "MA(" has 3
  // characters, so the caret stops right behind the bracket, where the first argument goes. CLOSE
  // takes no arguments and the caret follows the word. AND brings a space on both sides, which
  // makes 5, and COLORSTICK a leading comma, which makes 11.
  struct Case {
    const char *name;
    std::string text;
    int caret;  // after the insertion, from the start
  } cases[] = {
      {"DRAWTEXT", "X:C;DRAWTEXT(,,'')", 4 + 9},
      {"MA", "X:C;MA(,)", 4 + 3},
      {"CROSS", "X:C;CROSS(,)", 4 + 6},
      {"IF", "X:C;IF(,,)", 4 + 3},
      {"ABS", "X:C;ABS()", 4 + 4},
      {"CLOSE", "X:C;CLOSE", 4 + 5},
      {"COLORSTICK", "X:C;,COLORSTICK", 4 + 11},
      {"AND", "X:C; AND ", 4 + 5},
      {"\"\"", "X:C;\"$\"", 4 + 1},
      {"()", "X:C;()", 4 + 1},
      {"<=", "X:C;<=", 4 + 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TIndexEditorDlg editor(nullptr);
    editor.RichEdit1->SetText("X:C;");
    // Puts the caret behind the four characters already there; the insertion happens at the caret.
    editor.RichEdit1->Perform(EM_SETSEL, 4, 4);
    // Runs in place of the modal picker and sets the entry a user would have chosen. Button4Click
    // then reads `selected` once the callback returns mrOk.
    editor.runPicker = [&](TIndexFunctionDlg &picker) {
      INDEXFUNC row{};
      // Functions are looked up first; operators and words such as AND are found in the keyword
      // table instead. A name in neither table would leave the row zeroed, which counts as nothing
      // picked.
      if (!FindIndexFunction(c.name, &row))
        for (uint32_t i = 0; i < kIndexKeywordCount; ++i)
          if (std::string(GetIndexKeywordTable()[i].name) == c.name) row = GetIndexKeywordTable()[i];
      picker.selected = row;
      return int(mrOk);
    };
    editor.Button4Click(nullptr);
    EXPECT_EQ(editor.RichEdit1->Text(), c.text);
    EXPECT_EQ(Selection(editor), std::make_pair(c.caret, c.caret));
    EXPECT_TRUE(editor.RichEdit1->Perform(EM_CANUNDO) != 0);
    // One undo has to remove the whole template, so the insertion must reach the box as a single
    // editing step.
    editor.RichEdit1->Perform(EM_UNDO);
    EXPECT_EQ(editor.RichEdit1->Text(), "X:C;");
  }

  CommonDialogRecorder colors;
  // The answer is queued before the click, because the click asks for the colour and uses the
  // reply at once.
  colors.QueueColor({true, RGB(255, 0, 0)});
  TIndexEditorDlg editor(nullptr);
  editor.RichEdit1->SetText("X:C;");
  // Position 3 lies between C and the semicolon, so the option joins the statement: "X:C" +
  // ",COLOR0000FF" + ";".
  editor.RichEdit1->Perform(EM_SETSEL, 3, 3);
  editor.Button5Click(nullptr);
  EXPECT_EQ(editor.RichEdit1->Text(), "X:C,COLOR0000FF;");
  // Nothing picked, or the notes tab shown: nothing is inserted.
  editor.runPicker = [](TIndexFunctionDlg &picker) {
    // Entry -1 empties `selected`, so the picker returns mrOk with no name. The editor must look
    // at the name and not trust the result code alone.
    picker.ShowEntryHelp(-1);
    return int(mrOk);
  };
  editor.Button4Click(nullptr);
  editor.TabControl1->SetTabIndex(1);
  editor.Button5Click(nullptr);
  EXPECT_EQ(editor.RichEdit1->Text(), "X:C,COLOR0000FF;");
  // Still the one request from the first click: with the notes tab shown, the button returns
  // before it opens the colour dialog.
  EXPECT_EQ(colors.ColorRequests().size(), 1u);
}

// The test compiles a copy: the box and the formula keep the text as typed,
// and the editor opened on the result shows it so.
TEST_F(IndexDialogs, ATestCompileKeepsTheTextAsTyped) {
  TIndexEditorDlg editor(nullptr);
  // The braces comment and the lower-case letters are there to show a difference if the compiler's
  // form of the text were ever written back.
  editor.RichEdit1->SetText("{Mine} ma5:ma(c,5);");
  editor.Button3Click(nullptr);
  EXPECT_EQ(editor.StaticText1->Caption(), "测试通过。");
  EXPECT_EQ(editor.RichEdit1->Text(), "{Mine} ma5:ma(c,5);");
  // A passing test also stores the text in `index`. Loading that into a second editor closes the
  // round trip from box to formula and back to box.
  EXPECT_STREQ(editor.index.formulaText, "{Mine} ma5:ma(c,5);");
  TIndexEditorDlg again(nullptr);
  again.LoadIndex(editor.index);
  EXPECT_EQ(again.RichEdit1->Text(), "{Mine} ma5:ma(c,5);");
}

TEST_F(IndexDialogs, OkStoresTheFieldsAndAnUncheckedPasswordBoxStoresNoPassword) {
  CKvIndex source;
  // Compiled first; name, password, flags and notes are set afterwards, as MakeFormula does, so
  // nothing the compiler does to the record can overwrite them.
  ASSERT_TRUE(source.Compile("M:MA(C,5);", true));
  std::strcpy(source.name, "USED");  // the library has it: an edited formula keeps its name
  std::strcpy(source.password, "old");
  // The low bits hold the kind. Kind 1 checks RadioButton2 and shows CheckBox2, whose tick comes
  // from kIndexOwnRange.
  source.flags = kIndexHasPassword | kIndexSystem | 1 | kIndexOwnRange;
  source.SetUsageNotes("旧的用法");
  TIndexEditorDlg editor(nullptr);
  editor.library = &library_;
  editor.LoadIndex(source);
  EXPECT_EQ(editor.Memo1->Text(), "旧的用法");
  editor.Memo1->SetText("");  // notes emptied stay empty
  EXPECT_FALSE(editor.Edit1->Enabled());
  EXPECT_TRUE(editor.RadioButton2->Checked());
  EXPECT_TRUE(editor.CheckBox2->Visible());
  EXPECT_TRUE(editor.CheckBox2->Checked());
  // Unchecking the box has to win over both the stored password "old" and whatever Edit3 holds,
  // and has to clear kIndexHasPassword from the flags as well.
  editor.CheckBox1->SetChecked(false);
  editor.Edit3->SetText("ignored");
  editor.Edit2->SetText("说明");
  editor.RichEdit1->SetText("X:NOSUCH;");
  editor.Button1Click(nullptr);  // a failed test keeps the dialog open
  EXPECT_EQ(editor.ModalResult(), mrNone);
  editor.RichEdit1->SetText("x:c;");
  editor.RadioButton3->SetChecked(true);
  // Kind 2 hides CheckBox2. The handler is called here directly, so the visibility check below
  // does not depend on whether setting the button raises a click.
  editor.RadioButtonClick(editor.RadioButton3);
  EXPECT_FALSE(editor.CheckBox2->Visible());
  // Second try in the same dialog: the failed check before it must leave nothing behind that
  // blocks a good text.
  editor.Button1Click(nullptr);
  EXPECT_EQ(editor.ModalResult(), mrOk);
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_STREQ(editor.index.name, "USED");
  EXPECT_STREQ(editor.index.password, "");
  EXPECT_STREQ(editor.index.description, "说明");
  EXPECT_STREQ(editor.index.formulaText, "x:c;") << "the text as typed";
  EXPECT_STREQ(editor.index.usageNotes, "");
  // The system bit survives the failed test; kind 2 keeps bit 4 as it was.
  EXPECT_EQ(editor.index.flags, kIndexSystem | 2 | kIndexOwnRange);
}

// An edited formula's name shows disabled on the button face, its text in
// the system's grey, which reads as well as the system draws it (the
// editor's own pale disabled grey is barely there on that face).
TEST_F(IndexDialogs, AnEditedFormulasDisabledNameStaysReadable) {
  CKvIndex source;
  ASSERT_TRUE(source.Compile("X:C;", true));
  std::strcpy(source.name, "USED");
  TIndexEditorDlg editor(nullptr);
  editor.library = &library_;
  editor.LoadIndex(source);
  editor.Show();
  harness_.Pump();
  // An ASSERT, because the palette's Disabled colours read below describe the box on screen only
  // while it is disabled.
  ASSERT_FALSE(editor.Edit1->Enabled());
  harness_.SavePng(harness_.Render(editor.Handle()), "formula-editor-edited");
  const std::vector<std::string> outside = testing_support::ControlsOutsideParents(&editor);
  EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
  // The colours are taken from the Qt widget behind the edit's window handle, not from pixels, so
  // font smoothing has no effect on the contrast figure.
  QWidget *field = platform::WrappedWidget(editor.Edit1->Handle());
  ASSERT_NE(field, nullptr);
  const QPalette palette = field->palette();
  // Relative luminance as WCAG defines it: each channel is turned from its sRGB value into linear
  // light, then weighted, green the most.
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double text = luminance(palette.color(QPalette::Disabled, QPalette::Text));
  const double face = luminance(palette.color(QPalette::Disabled, QPalette::Base));
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), QColor(212, 208, 200));  // the button face
  // The lighter colour goes on top whichever of the two it is, so the ratio is at least 1. The
  // face has a luminance of about 0.63, so the text may have at most about 0.22; a grey of 128 in
  // each channel, at about 0.216, gives a ratio of about 2.57.
  EXPECT_GE((std::max(text, face) + 0.05) / (std::min(text, face) + 0.05), 2.5);
}

// The parameter grid has one cell editor, over the current cell and never
// over the header; what is typed into a clicked cell is the cell's, also
// when Enter then ends the dialog through its default button.
TEST_F(IndexDialogs, CellsTypedIntoTheParameterGridAreKeptByEnter) {
  TIndexEditorDlg editor(nullptr);
  editor.library = &library_;
  editor.Edit1->SetText("FRESH");
  editor.RichEdit1->SetText("X:MA(C,N);");
  // Name and default stay blank for the typing below. The text needs N, so OK can succeed only if
  // the typed name reaches the grid.
  SetRow(editor, 1, {"", "1", "100", ""});
  TStringGrid *grid = editor.StringGrid1;
  // Counts the visible child controls that begin above row 1, which is where the header lies. Zero
  // is expected before the dialog runs and again once it is up.
  const auto editorsOverTheHeader = [&] {
    int over = 0;
    for (int i = 0; i < grid->ControlCount(); ++i)
      if (grid->Controls(i)->Visible() && grid->Controls(i)->Top() < grid->CellRect(1, 1).Top) ++over;
    return over;
  };
  EXPECT_EQ(editorsOverTheHeader(), 0);
  // Clicks the middle of the cell, in the grid's own coordinates, so the test follows the column
  // widths and row heights as they are.
  const auto click = [&](int col, int row) {
    const TRect r = grid->CellRect(col, row);
    harness_.Click(grid->Handle(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  // The callback acts while the dialog is in its modal loop, and RunModal hands back the modal
  // result. Clicking the second cell has to store the N typed in the first.
  EXPECT_EQ(harness_.RunModal(&editor, [&] {
    EXPECT_EQ(editorsOverTheHeader(), 0);
    click(1, 1);
    harness_.Type("N");
    click(4, 1);
    harness_.Type("12");
    // The edit lies over the clicked cell, also when the grid scrolled to it.
    for (int i = 0; i < grid->ControlCount(); ++i)
      if (grid->Controls(i)->Visible()) EXPECT_EQ(grid->Controls(i)->Left(), grid->CellRect(4, 1).Left);
    // "12" is still in the cell editor when Enter arrives. It must be written to the grid before
    // the default button checks the rows, or the default would be read from a blank cell.
    harness_.Key(VK_RETURN);
  }), mrOk);
  ASSERT_EQ(editor.index.paramCount, 1u);
  EXPECT_STREQ(editor.index.params[0].name, "N");
  EXPECT_EQ(editor.index.params[0].defaultValue, 12);
}

TEST_F(IndexDialogs, ANewFormulaNeedsANameTheLibraryDoesNotHave) {
  TIndexEditorDlg editor(nullptr);
  editor.library = &library_;
  // Without LoadIndex the editor treats the formula as new: the name is required and looked up in
  // the library. The text is valid, so the first two refusals concern the name alone.
  editor.RichEdit1->SetText("X:C;");
  editor.Button1Click(nullptr);
  // The library holds USED in capitals, so the lookup has to ignore case.
  editor.Edit1->SetText("used");
  editor.Button1Click(nullptr);
  editor.Edit1->SetText("FRESH");
  editor.CheckBox1->SetChecked(true);
  editor.Edit3->SetText("pw");
  editor.Button1Click(nullptr);
  ASSERT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(boxes_.Calls()[0].text, "请指定指标的名称。  ");
  EXPECT_EQ(boxes_.Calls()[1].text, "指标名称已被占用，请使用其它名称。  ");
  EXPECT_EQ(boxes_.Calls()[1].caption, "错误");
  EXPECT_EQ(editor.ModalResult(), mrOk);
  EXPECT_STREQ(editor.index.password, "pw");
  // Nothing but the password bit: a new formula has kind 0 and no system or range bit unless
  // something sets them.
  EXPECT_EQ(editor.index.flags, kIndexHasPassword);
}

TEST_F(IndexDialogs, HelpStartsTheBrowserThenOpensThePageAndTellsWhenBothFail) {
  ShellRecorder shell;
  TIndexEditorDlg editor(nullptr);
  // With no failure queued the browser start succeeds, and the second way of opening the page must
  // not be tried.
  editor.Button6Click(nullptr);
  ASSERT_EQ(shell.Starts().size(), 1u);
  EXPECT_EQ(shell.Starts()[0].commandLine, std::string("IEXPLORE.EXE ") + kIndexHelpAddress);
  EXPECT_TRUE(shell.Opens().empty());
  shell.QueueStartFailure(ERROR_FILE_NOT_FOUND);
  editor.Button6Click(nullptr);
  ASSERT_EQ(shell.Opens().size(), 1u);
  EXPECT_EQ(shell.Opens()[0].file, kIndexHelpAddress);
  EXPECT_TRUE(boxes_.Calls().empty());
  shell.QueueStartFailure(ERROR_FILE_NOT_FOUND);
  // ShellExecute reports failure with a value of 32 or less, and SE_ERR_NOASSOC is 31. With the
  // start refused as well, both ways are used up and the user is told once.
  shell.QueueOpenResult(SE_ERR_NOASSOC);
  editor.Button6Click(nullptr);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "无法启动浏览器。  ");
}

TEST_F(IndexDialogs, ThePopupMenuOffersWhatTheFormulaBoxCanDo) {
  ShellRecorder shell;
  TIndexEditorDlg editor(nullptr);
  // The handler works out the items' states afresh on each call, so the test calls it again after
  // every change. Here text, selection and clipboard are empty.
  editor.PopupMenu1Popup(nullptr);
  EXPECT_FALSE(editor.CutItem->Enabled);
  EXPECT_FALSE(editor.SelectAllItem->Enabled);
  EXPECT_FALSE(editor.PasteItem->Enabled);
  editor.RichEdit1->SetText("X:C;");
  // One selected character of four is enough for cut, copy and delete, and still leaves something
  // for Select All to add.
  editor.RichEdit1->Perform(EM_SETSEL, 0, 1);
  shell.SetClipboard("Y");
  editor.PopupMenu1Popup(nullptr);
  EXPECT_TRUE(editor.CutItem->Enabled && editor.CopyItem->Enabled && editor.DeleteItem->Enabled);
  EXPECT_TRUE(editor.PasteItem->Enabled);
  EXPECT_TRUE(editor.SelectAllItem->Enabled);
  editor.SelectAllItem->Click();
  editor.PopupMenu1Popup(nullptr);
  EXPECT_FALSE(editor.SelectAllItem->Enabled);  // already all selected
}

// ---- function picker -----------------------------------------------------------------------

TEST_F(IndexDialogs, ThePickerListsEachCategoryAndFindsOperatorsInTheKeywordTable) {
  TIndexFunctionDlg picker(nullptr);
  // The constructor has already filled the list with category 0, which holds all entries, and
  // selected the first.
  EXPECT_EQ(picker.ListBox2->Count(), 136);
  EXPECT_EQ(picker.ListBox2->ItemIndex(), 0);
  // Each category differs from the one shown before it, so each click really rebuilds the list.
  // Category 0 comes last because the picks below search the full list.
  struct Case {
    int category, count;
  } cases[] = {{1, 12}, {9, 15}, {10, 4}, {0, 136}};
  for (const Case &c : cases) {
    picker.ListBox1->SetItemIndex(c.category);
    picker.ListBox1Click(nullptr);
    EXPECT_EQ(picker.ListBox2->Count(), c.count) << IndexCategoryName(uint32_t(c.category));
  }
  INDEXFUNC abs{};
  ASSERT_TRUE(FindIndexFunction("ABS", &abs));
  // The name is padded to 16 characters: 3 for ABS and 13 spaces, so that the descriptions line
  // up.
  EXPECT_EQ(IndexFunctionEntryText(abs), "ABS" + std::string(13, ' ') + "求绝对值。");
  for (int i = 0; i < picker.ListBox2->Count(); ++i) EXPECT_LE(picker.ListBox2->Items()->Get(i).size(), 63u);

  // Matches the name together with the space behind it at the start of an entry, so "<" would not
  // stop at "<=". The click handler is called by hand after the selection is set.
  auto pick = [&](const std::string &name) {
    for (int i = 0; i < picker.ListBox2->Count(); ++i)
      if (picker.ListBox2->Items()->Get(i).rfind(name + " ", 0) == 0) {
        picker.ListBox2->SetItemIndex(i);
        picker.ListBox2Click(nullptr);
        return;
      }
    ADD_FAILURE() << name;
  };
  pick("<=");
  EXPECT_STREQ(picker.selected.name, "<=");
  pick("SAR_KIVO");
  EXPECT_EQ(picker.Memo1->Text().rfind("抛物转向（泽乐传统算法）。", 0), 0u);
  // The category already shown is not built again: the selection stays.
  const int kept = picker.ListBox2->ItemIndex();
  picker.ListBox1Click(nullptr);
  EXPECT_EQ(picker.ListBox2->ItemIndex(), kept);
  picker.ShowEntryHelp(-1);
  EXPECT_EQ(picker.selected.name[0], 0);
}

// ---- parameters, reference lines, text input ----------------------------------------------------

CKvIndex *WithParams(int count) {
  // WithParams(3) gives the text "X:C+N+LONGERNAME1+LONGERNAME2;" with defaults 5, 6 and 7 and
  // ranges 0 to 100. One short and several long names make the label widths differ. The caller
  // owns the formula.
  std::vector<std::pair<std::string, double>> params;
  std::string text = "X:C";
  for (int i = 0; i < count; ++i) {
    params.push_back({i ? "LONGERNAME" + std::to_string(i) : "N", 5 + i});
    text += "+" + params.back().first;
  }
  CKvIndex *f = MakeFormula(std::string("P").append(std::to_string(count)), text + ";", 0, "", "", params);
  f->SetUsageNotes("参数说明。");
  return f;
}

TEST_F(IndexDialogs, TheParameterDialogLaysOutItsRowsForEachCount) {
  std::unique_ptr<CKvIndex> none(WithParams(0)), three(WithParams(3)), all(WithParams(16));
  // The last argument selects the period named in the caption: 8 reads 日线 and 13 reads 120分.
  TIndexParamDlg empty(none.get(), nullptr, 8);
  EXPECT_EQ(empty.Caption(), "P0 指标参数（日线）");
  EXPECT_EQ(empty.Labels[0]->Caption(), "此指标无需设置参数。");
  EXPECT_FALSE(empty.Edits[0]->Visible());
  for (TControl *c : std::initializer_list<TControl *>{empty.CheckBox1, empty.Memo1, empty.Button2, empty.Button3})
    EXPECT_FALSE(c->Visible());
  // With no parameters just the label and one button remain: the button is centred under the text
  // and the form shrinks to end 40 below it.
  EXPECT_EQ(empty.Button1->Left(), empty.ClientWidth() / 2 - empty.Button1->Width() / 2);
  EXPECT_EQ(empty.Button1->Top(), empty.Labels[0]->Top() + empty.Labels[0]->Height() + 8);
  EXPECT_EQ(empty.Height(), empty.Button1->Top() + empty.Button1->Height() + 40);

  TIndexParamDlg dialog(three.get(), nullptr, 13);
  EXPECT_EQ(dialog.Caption(), "P3 指标参数（120分）");
  EXPECT_EQ(dialog.Labels[2]->Caption(), "LONGERNAME2:");
  EXPECT_TRUE(dialog.Edits[2]->Visible());
  EXPECT_FALSE(dialog.Edits[3]->Visible());
  EXPECT_EQ(dialog.Edits[1]->Text(), "6");
  // Both columns use the width of the widest label. The edits start 3 behind it and give up width
  // at the left, so their right edges stay at 144 and 312.
  const int widest = std::max({dialog.Labels[0]->Width(), dialog.Labels[1]->Width(), dialog.Labels[2]->Width()});
  EXPECT_EQ(dialog.Edits[0]->Left(), dialog.Labels[0]->Left() + widest + 3);
  EXPECT_EQ(dialog.Edits[0]->Left() + dialog.Edits[0]->Width(), 74 + 70);  // the right edge stays
  EXPECT_EQ(dialog.Edits[1]->Left() + dialog.Edits[1]->Width(), 242 + 70);
  // Parameters fill two columns row by row, so the third one opens the second row and the controls
  // below hang from it.
  EXPECT_EQ(dialog.CheckBox1->Top(), dialog.Edits[2]->Top() + dialog.Edits[2]->Height() + 11);
  EXPECT_EQ(dialog.Memo1->Top(), dialog.CheckBox1->Top() + 27);
  EXPECT_EQ(dialog.Button3->Top(), dialog.Memo1->Top() + dialog.Memo1->Height() + 8);
  EXPECT_EQ(dialog.Memo1->Text(), "参数说明。");

  TIndexParamDlg full(all.get(), nullptr, 0);
  EXPECT_TRUE(full.Edits[15]->Visible());
  // Sixteen parameters make eight rows. Edits[14] is the left box of the last row and so sets the
  // height for what follows.
  EXPECT_EQ(full.CheckBox1->Top(), full.Edits[14]->Top() + full.Edits[14]->Height() + 11);
}

TEST_F(IndexDialogs, ParameterValuesOutsideTheirRangeAreQuestioned) {
  std::unique_ptr<CKvIndex> three(WithParams(3));  // ranges 0..100
  three->params[0].minimum = 1;
  TIndexParamDlg dialog(three.get(), nullptr, 8);
  dialog.Edits[0]->SetText("0");
  dialog.Edits[1]->SetText("abc");  // no number: 0, within 0..100
  dialog.Edits[2]->SetText("250");
  // Yes means the user wants to correct the value: the walk stops at the first bad one, the dialog
  // stays open and the 0 is left alone. That makes one box.
  boxes_.QueueAnswer(IDYES);
  dialog.Button1Click(nullptr);
  EXPECT_EQ(dialog.ModalResult(), mrNone);
  EXPECT_EQ(dialog.Edits[0]->Text(), "0");
  // No lets the dialog pull the value to the nearer limit: 0 becomes 1 and 250 becomes 100. Two
  // bad values ask two questions, so the total is three and the last names parameter 3.
  boxes_.QueueAnswer(IDNO);
  boxes_.QueueAnswer(IDNO);
  dialog.Button1Click(nullptr);
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  EXPECT_EQ(dialog.Edits[0]->Text(), "1");
  EXPECT_EQ(dialog.Edits[2]->Text(), "100");
  EXPECT_EQ(dialog.Value(1), 0);
  ASSERT_EQ(boxes_.Calls().size(), 3u);
  EXPECT_EQ(boxes_.Calls()[0].text, "参数 1 超出了允许的取值范围，是否进行修改？如果点击“否”程序将自动修正。");
  EXPECT_EQ(boxes_.Calls()[2].text, "参数 3 超出了允许的取值范围，是否进行修改？如果点击“否”程序将自动修正。");
  EXPECT_EQ(boxes_.Calls()[2].caption, "警告");

  // A blank is refused outright, unlike "abc", which counts as 0. The click must also take back
  // the mrOk left by the one before.
  dialog.Edits[1]->SetText("");
  dialog.Button1Click(nullptr);
  EXPECT_EQ(dialog.ModalResult(), mrNone);
  EXPECT_EQ(boxes_.Calls().back().text, "参数值不能留空。  ");
  // Brings back the defaults 5, 6 and 7; boxes beyond the formula's three parameters stay empty.
  dialog.Button3Click(nullptr);
  EXPECT_EQ(dialog.Edits[0]->Text() + "," + dialog.Edits[1]->Text() + "," + dialog.Edits[2]->Text(), "5,6,7");
  EXPECT_EQ(dialog.Edits[3]->Text(), "");
  // Leading blanks and trailing letters are passed over. "inf" has to give 0, although strtod by
  // itself would read it as infinity.
  EXPECT_EQ(ReadIndexNumber("  12.5kg"), 12.5);
  EXPECT_EQ(ReadIndexNumber("-.5"), -0.5);
  EXPECT_EQ(ReadIndexNumber("inf"), 0);
}

TEST_F(IndexDialogs, ReferenceLineCellsAreCleanedToTheirNumbers) {
  // The first number in the cell is kept as it was typed: "a+3b" drops the letters around "+3" and
  // "1.2.3" ends at its second point. A sign without a digit right behind it leaves nothing.
  // Trailing zeros stay, because they set the decimals of the line.
  struct Case {
    const char *cell, *kept;
  } cases[] = {{"80", "80"},    {" 20.50 ", "20.50"}, {"-20", "-20"}, {"x", ""},   {"1-2", "1"},
               {"1.2.3", "1.2"}, {".5", ".5"},         {"a+3b", "+3"}, {"-", ""},   {"--5", ""}};
  for (const Case &c : cases) EXPECT_EQ(CleanRefLineText(c.cell), c.kept) << c.cell;

  CKvIndex formula;
  formula.AddRefLine(50, 0);
  formula.AddRefLine(70.5, 1);
  TIndexRefLineDlg dialog(&formula, nullptr);
  EXPECT_EQ(dialog.StringGrid1->Cells(1, 2), "70.5");
  EXPECT_EQ(dialog.StringGrid2->Cells(0, 8), "  16");
  // Six cells are filled with the one in the second grid, but four lines result: "x" cleans to
  // nothing and the second 80 repeats the first. The rest keep the order of entry, with decimals
  // counted from the text, so 20.50 has 2 and .5 has 1.
  const char *cells[] = {"80", " 20.50 ", "-20", "x", "80"};
  for (int r = 0; r < 8; ++r) dialog.StringGrid1->SetCells(1, r + 1, r < 5 ? cells[r] : "");
  dialog.StringGrid2->SetCells(1, 3, ".5");
  dialog.Button1Click(nullptr);
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  ASSERT_EQ(formula.refLineCount, 4u);
  const std::pair<double, int> expected[] = {{80, 0}, {20.5, 2}, {-20, 0}, {0.5, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(formula.refLines[i].value, expected[i].first);
    EXPECT_EQ(formula.refLines[i].decimals, expected[i].second);
  }
}

// Enter and Esc typed in a grid's cell reach the dialog's buttons.
TEST_F(IndexDialogs, EnterAndEscInAGridCloseTheReferenceLineDialog) {
  CKvIndex formula;
  TIndexRefLineDlg ok(&formula, nullptr);
  EXPECT_EQ(harness_.RunModal(&ok, [&] {
    // The text goes into the inline editor of the first grid, so Enter has to store the open cell
    // before OK collects the lines.
    ok.CellEditor(0)->Edit()->SetFocus();
    harness_.Type("30");
    harness_.Key(VK_RETURN);
  }), mrOk);
  EXPECT_EQ(formula.refLineCount, 1u);
  TIndexRefLineDlg cancel(&formula, nullptr);
  EXPECT_EQ(harness_.RunModal(&cancel, [&] { harness_.Key(VK_ESCAPE); }), mrCancel);
}

TEST_F(IndexDialogs, TheInputBoxShowsWhatItsModeAsks) {
  TInputTextDlg input(nullptr);
  input.Edit1->SetText("old");
  // The arguments are caption, prompt, check box text, mode and length limit. Mode 1 masks the
  // typing, and Setup clears the "old" left in the box.
  input.Setup("输入密码", "请输入指标公式的密码:", "所有加密指标均使用此密码", 1, 31);
  EXPECT_EQ(input.Caption(), "输入密码");
  EXPECT_EQ(input.Edit1->Text(), "");
  EXPECT_EQ(input.Edit1->PasswordChar(), '*');
  EXPECT_EQ(input.Edit1->MaxLength(), 31);
  EXPECT_TRUE(input.CheckBox1->Visible());
  EXPECT_TRUE(input.CheckBox1->Checked());
  // Mode 2 hides the edit, a null text hides the check box, and a limit of -1 becomes 0, which
  // means no limit.
  input.Setup("任意天技术分析", "请输入天数:", nullptr, 2, -1);
  EXPECT_FALSE(input.Edit1->Visible());
  EXPECT_FALSE(input.CheckBox1->Visible());
  EXPECT_EQ(input.Edit1->MaxLength(), 0);
  input.Setup("新建指标分组", "请输入指标分组名称:", nullptr, 0, 31);
  // The test sets no focus, so the dialog itself must put it in the edit for the typed text to
  // arrive.
  EXPECT_EQ(harness_.RunModal(&input, [&] {
    harness_.Type("指标组");
    harness_.Key(VK_RETURN);
  }), mrOk);
  EXPECT_EQ(input.Edit1->Text(), "指标组");
}

// ---- pictures ----------------------------------------------------------------------------------

QImage Shown(ViewHarness &harness, TForm &form) {
  // The messages are pumped between Show and Render so that pending layout and painting are done
  // before the picture is taken.
  form.Show();
  harness.Pump();
  QImage image = harness.Render(form.Handle());
  form.Hide();
  return image;
}

TEST_F(IndexDialogs, PicturesOfTheDialogs) {
  TIndexEditorDlg editor(nullptr);
  editor.LoadIndex(*library_.FindIndex("MA"));
  editor.Edit2->SetText("移动平均线");
  QImage plain = Shown(harness_, editor);
  harness_.SavePng(plain, "formula-editor");
  // The grid's header and the red message: the fixed row is painted in the
  // fixed colour, the message text in red.
  editor.RichEdit1->SetText("{说明}\r\nM:MA(C,N);\r\nX:NOSUCH(C);");
  EXPECT_FALSE(editor.CheckAndTest());
  QImage error = Shown(harness_, editor);
  harness_.SavePng(error, "formula-editor-error");
  // Looks for one pixel of exactly pure red in the first 200 columns of the message. Smoothed
  // edges are blends and don't match, so a fully covered stroke pixel is needed. The flag ends the
  // outer loop once a column has had one.
  bool red = false;
  for (int x = editor.StaticText1->Left(); x < editor.StaticText1->Left() + 200 && !red; ++x)
    for (int y = editor.StaticText1->Top(); y < editor.StaticText1->Top() + editor.StaticText1->Height(); ++y)
      red = red || error.pixelColor(x, y) == QColor(255, 0, 0);
  EXPECT_TRUE(red);

  TIndexFunctionDlg picker(nullptr);
  harness_.SavePng(Shown(harness_, picker), "function-picker");
  // No parameters, a few, and the full sixteen cover the dialog's different layouts.
  std::unique_ptr<CKvIndex> none(WithParams(0)), three(WithParams(3)), all(WithParams(16));
  TIndexParamDlg p0(none.get(), nullptr, 8), p3(three.get(), nullptr, 8), p16(all.get(), nullptr, 8);
  harness_.SavePng(Shown(harness_, p0), "param-dialog-none");
  harness_.SavePng(Shown(harness_, p3), "param-dialog-3");
  harness_.SavePng(Shown(harness_, p16), "param-dialog-16");
  CKvIndex lines;
  for (double v : {80.0, 50.0, 20.0}) lines.AddRefLine(v, 0);
  TIndexRefLineDlg refline(&lines, nullptr);
  harness_.SavePng(Shown(harness_, refline), "refline-dialog");
  TInputTextDlg input(nullptr);
  input.Setup("输入密码", "请输入指标 MACD 的密码:", "所有加密指标均使用此密码", 1, 31);
  input.Edit1->SetText("secret");
  harness_.SavePng(Shown(harness_, input), "input-text-password");
}

}  // namespace
