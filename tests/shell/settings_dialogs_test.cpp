// The display options dialog, the hot-key editor, the period-cycle dialog
// and the information boxes, driven without the main window.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/quotepanel.h"
#include "core/emenubar.h"
#include "formula/kvindex.h"
#include "formula/kvindexlib.h"
#include "market/utildata.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/qtext.h"
#include "platform/qtwrap.h"
#include "shell/aboutbox.h"
#include "shell/entry.h"
#include "shell/hotkeydlg.h"
#include "shell/hotkeys.h"
#include "shell/quoteoptiondlg.h"
#include "shell/settings_store.h"
#include "testing/msgbox_recorder.h"
#include "testing/temp_folder.h"
#include "testing/view_harness.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty per-user folder, a small set of formulas, recorded effects and message
// boxes, and freshly loaded hot keys and period cycle. A test drives a dialog through its controls
// and click handlers, then checks the ini files with Read. UserDataPath, the formula manager,
// OptionEffects, HotKeyTable and PeriodCycle are global, so SetUp sets them all again and doesn't
// rely on what an earlier test left.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::MakeTempFolder("kivo-dialogs");
    ASSERT_FALSE(root_.empty());
    // The path has to end in a backslash because File appends the bare file name to it.
    std::strcpy(UserDataPath, (platform::ToWindowsPath(root_.string()) + "\\").c_str());
    KvIndexManager().Clear();
    auto *group = new CKvIndexGroup("测试");
    // The flags decide where a name is accepted: 2 (K) as the first main graph formula, 1 (MA,
    // BOLL) as an overlay after it, 0 (VOL, MACD) as a sub graph formula. The refusal cases depend
    // on these values.
    for (const auto &[name, kind] : std::vector<std::pair<const char *, uint32_t>>{
             {"K", 2}, {"MA", 1}, {"BOLL", 1}, {"VOL", 0}, {"MACD", 0}}) {
      auto *formula = new CKvIndex();
      std::snprintf(formula->name, sizeof formula->name, "%s", name);
      formula->flags = kind;
      group->Add(formula);
    }
    KvIndexManager().AddGroup(group);
    OptionEffects() = TOptionEffects{};
    // Only this effect is recorded. The others stay as a default TOptionEffects has them unless a
    // test installs its own.
    OptionEffects().settingsChanged = [this](int what) { posted_.push_back(what); };
    // Both loads come after UserDataPath is set, since they read from that folder. It is still
    // empty here, so the tables start with the built-in defaults.
    LoadHotKeys();
    LoadCycleOrder();
  }
  void TearDown() override {
    KvIndexManager().Clear();
    // Drops the recorder set in SetUp. It captures this fixture, which is destroyed after the
    // test, so it must not stay in the global.
    OptionEffects() = TOptionEffects{};
    UserDataPath[0] = 0;
    fs::remove_all(root_);
  }
  std::string File(const char *name) const { return std::string(UserDataPath) + name; }
  std::string Read(const char *file, const char *section, const char *key) const {
    char value[256];
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, File(file).c_str());
    return value;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto &call : boxes_.Calls()) texts.push_back(call.text);
    return texts;
  }

  testing_support::ViewHarness harness_;
  MessageBoxRecorder boxes_;
  fs::path root_;
  // The codes passed to settingsChanged, in the order they came.
  std::vector<int> posted_;
};

// ---- the options dialog ----

TEST_F(SettingsDialogTest, OkChecksBothIndicatorListsBeforeWritingAnyKey) {
  // The first main graph name must be a main formula and the later ones overlays. "MA , K"
  // therefore fails on MA although both names exist, while "K ,, BOLL" passes because blanks are
  // trimmed and the empty name between the commas is skipped.
  struct Case {
    const char *mainGraph, *subGraph;
    const char *refusal;  // null: accepted
  } cases[] = {
      {"MA , K", "VOL", "MA 不是主图指标。  "},
      {"", "VOL", "主图指标不能为空。  "},
      {"KDX,MA", "VOL", "主图指标 KDX 不存在。  "},
      {"K,MACD", "VOL", "MACD 不是主图叠加指标。  "},
      {"K,XYZ", "VOL", "主图叠加指标 XYZ 不存在。  "},
      {"K,MA", "VOL,MA", "MA 不是副图指标。  "},
      {"K,MA", "VOL,ABC", "副图指标 ABC 不存在。  "},
      // Trailing commas and empty names are accepted.
      {"K,MA,", "VOL,MACD,", nullptr},
      {"K ,, BOLL", ",VOL", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mainGraph + std::string(" / ") + c.subGraph);
    // Each case starts without the file; otherwise a key written by an accepted case would hide or
    // fake a write in the next.
    fs::remove(root_ / "defui.ini");
    boxes_.Clear();
    TQuoteOptionDlg dialog(nullptr);
    dialog.Configure(TOptionCaller::kMainMenu);
    dialog.XPEdit1->SetText(c.mainGraph);
    dialog.XPEdit2->SetText(c.subGraph);
    dialog.XPButton1Click(nullptr);
    if (c.refusal) {
      // Comparing the whole list also proves that a refusal shows one box only.
      EXPECT_EQ(Texts(), std::vector<std::string>{c.refusal});
      EXPECT_EQ(dialog.ModalResult(), mrNone);
      EXPECT_EQ(Read("defui.ini", "UI", "MainGraph"), "<none>") << "nothing written before both lists pass";
      EXPECT_EQ(Read("defui.ini", "UI", "Skin"), "<none>");
    } else {
      EXPECT_TRUE(Texts().empty());
      EXPECT_EQ(dialog.ModalResult(), mrOk);
      // The text is stored as typed, not tidied: "K,MA," keeps its trailing comma in the file.
      EXPECT_EQ(Read("defui.ini", "UI", "MainGraph"), c.mainGraph);
      EXPECT_EQ(Read("defui.ini", "UI", "SubGraph"), c.subGraph);
    }
  }
}

// One OK handler serves all callers, and the caller given to Configure decides which keys it
// writes. For kKLine the check box XPCheckBox100 adds three more keys to Skin and Layout.
TEST_F(SettingsDialogTest, EachCallerWritesItsOwnKeys) {
  struct Case {
    TOptionCaller caller;
    bool saveDefaults;
    std::vector<const char *> written;  // [UI] keys of defui.ini
    // Compared as a sequence, so the order 3, 5, 2, 4 counts as well as the codes.
    std::vector<int> posted;
  } cases[] = {
      {TOptionCaller::kKLine, false, {"Skin", "Layout"}, {}},
      {TOptionCaller::kKLine, true, {"Skin", "Layout", "TodayMinOnly", "Property", "InfoVisible"}, {}},
      {TOptionCaller::kIntraday, false, {"Skin", "Layout"}, {}},
      {TOptionCaller::kReport, false, {"Skin", "Layout", "Property"}, {}},
      {TOptionCaller::kMainMenu,
       false,
       {"Skin", "Layout", "MainGraph", "SubGraph", "DefCycle", "TodayMinOnly", "Property", "InfoVisible"},
       {3, 5, 2, 4}},
  };
  // Every key checked below. A key that is absent from this list would go unnoticed if a caller
  // wrote it wrongly, so a new [UI] key belongs here too.
  const char *const allKeys[] = {"Skin",         "Layout",   "MainGraph",   "SubGraph",
                                 "DefCycle",     "TodayMinOnly", "Property", "InfoVisible"};
  for (const Case &c : cases) {
    // Caller times ten plus the check box gives the two kKLine cases different trace numbers.
    SCOPED_TRACE(int(c.caller) * 10 + c.saveDefaults);
    fs::remove(root_ / "defui.ini");
    // The dialog keeps its zoom levels in this file, so it goes too and no case starts from the
    // choices of the one before.
    fs::remove(root_ / "clrfont.INI");
    posted_.clear();
    TQuoteOptionDlg dialog(nullptr);
    dialog.Configure(c.caller);
    dialog.XPCheckBox100->SetChecked(c.saveDefaults);
    dialog.XPButton1Click(nullptr);
    ASSERT_EQ(dialog.ModalResult(), mrOk);
    for (const char *key : allKeys) {
      const bool expected = std::find_if(c.written.begin(), c.written.end(),
                                         [&](const char *k) { return std::strcmp(k, key) == 0; }) != c.written.end();
      // Tests both directions: a listed key must be there, and a key that isn't listed must be
      // missing.
      EXPECT_EQ(Read("defui.ini", "UI", key) != "<none>", expected) << key;
    }
    EXPECT_EQ(posted_, c.posted);
  }
}

TEST_F(SettingsDialogTest, ZoomLevelsWithoutAChoiceAndAMissingTickLevel) {
  TQuoteOptionDlg dialog(nullptr);
  dialog.Configure(TOptionCaller::kMainMenu);
  EXPECT_EQ(dialog.XPComboBox6->ItemIndex(), 3) << "a missing TickZoomLevel is level 3";
  EXPECT_EQ(dialog.XPComboBox3->ItemIndex(), 16);
  // Index -1 means that no entry is chosen. OK must then store the levels the dialog opened with,
  // 16 and 3, and not -1.
  dialog.XPComboBox3->SetItemIndex(-1);
  dialog.XPComboBox6->SetItemIndex(-1);
  dialog.XPButton1Click(nullptr);
  EXPECT_EQ(Read("clrfont.INI", "Parameter", "ZoomLevel"), "16");
  EXPECT_EQ(Read("clrfont.INI", "Parameter", "TickZoomLevel"), "3");
}

TEST_F(SettingsDialogTest, WheelModeAndPropertyBits) {
  // 65536 is 0x10000, outside the two wheel bits 0x80 and 0x100, so OK has to carry it over
  // unchanged.
  WritePrivateProfileStringA("UI", "Property", "65536", File("defui.ini").c_str());  // a bit the dialog keeps
  struct Case {
    int wheel;
    uint32_t bits;
  } cases[] = {{1, 0x80}, {2, 0x100}, {0, 0}};
  // The file is deliberately not removed between cases. Property goes from 65536 to 65664 (0x80
  // set), then to 65792 (0x80 cleared, 0x100 set), then back to 65536, which shows that the old
  // mode's bit is cleared and not just the new one added.
  for (const Case &c : cases) {
    TQuoteOptionDlg dialog(nullptr);
    dialog.Configure(TOptionCaller::kReport);
    dialog.XPComboBox2->SetItemIndex(c.wheel);
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(std::stoul(Read("defui.ini", "UI", "Property")), 65536u | c.bits) << c.wheel;
    // A second dialog reads the mode back from the file, so the bits are checked in both
    // directions.
    TQuoteOptionDlg again(nullptr);
    again.Configure(TOptionCaller::kReport);
    EXPECT_EQ(again.XPComboBox2->ItemIndex(), c.wheel);
  }
}

TEST_F(SettingsDialogTest, OkWithNoSkinListedKeepsTheFramesSkin) {
  const int layout = SkinLayout, number = SkinNumber;
  // The combo box will have no entry to choose. An OK that took its index for the skin would
  // overwrite these two values.
  SkinLayout = SkinNumber = 1;
  TQuoteOptionDlg dialog(nullptr);
  dialog.Configure(TOptionCaller::kReport);
  ASSERT_EQ(dialog.XPComboBox5->Items()->Count(), 0);  // no skin folder here
  dialog.XPButton1Click(nullptr);
  EXPECT_EQ(SkinLayout, 1);
  EXPECT_EQ(SkinNumber, 1);
  // The key is still written, with the number that was kept.
  EXPECT_EQ(Read("defui.ini", "UI", "Skin"), "1");
  SkinLayout = layout;
  SkinNumber = number;
}

TEST_F(SettingsDialogTest, InstantControlsWriteAtOnceAndRestoreGivesTheDefaults) {
  int panels = 0, reports = 0;
  // Installed before the dialog is made, so that the calls caused by the edits below are counted.
  OptionEffects().refreshChartQuotePanels = [&] { ++panels; };
  OptionEffects().applyReportFonts = [&] { ++reports; };
  TQuoteOptionDlg dialog(nullptr);
  dialog.Configure(TOptionCaller::kMainMenu);
  // Setting the text alone must write the key; OK is never clicked in this test.
  dialog.XPEditF4->SetText("250");
  EXPECT_EQ(Read("defui.ini", "UI", "BSZoom1"), "100") << "held to the up-down's range";
  // At least one refresh is asked for, not exactly one, since a single edit may cause several.
  EXPECT_GE(panels, 1);
  dialog.XPEditF3->SetText("3");
  EXPECT_EQ(Read("defui.ini", "UI", "BSZoom2"), "3");
  EXPECT_GE(reports, 1);
  // Restore also writes at once: BSZoom1 goes from 100 to 4 and BSZoom2 from 3 to 0 in the file.
  dialog.XPButton5Click(nullptr);
  EXPECT_EQ(Read("defui.ini", "UI", "BSZoom1"), "4");
  EXPECT_EQ(Read("defui.ini", "UI", "BSZoom2"), "0");
  EXPECT_EQ(Read("defui.ini", "UI", "SelectedRowParam"), "1");
  EXPECT_EQ(dialog.XPComboBox6->ItemIndex(), 3);
  EXPECT_EQ(dialog.XPComboBox3->ItemIndex(), 16);
  EXPECT_EQ(dialog.XPEdit1->Text(), "K,MA");
  // The quote panel's default list of 29 codes, checked, then the rest of
  // the catalogue (15, 16, 44 to 47) unchecked.
  const std::vector<uint8_t> defaults = {31, 30, 29, 28, 27, 17, 18, 19, 20, 21, 1,  2,  3,  4, 5,
                                         6,  7,  8,  9,  10, 37, 38, 11, 12, 13, 14, 40, 39, 43};
  // CheckedItems fills this with the codes of the checked entries in list order and a 0 after the
  // last. With 29 defaults, checked[29] is that end mark.
  uint8_t checked[kDetailListSize];
  dialog.CheckedItems(checked);
  EXPECT_EQ(std::vector<uint8_t>(checked, checked + defaults.size()), defaults);
  EXPECT_EQ(checked[defaults.size()], 0);
  // The 29 checked codes and the 6 unchecked ones.
  EXPECT_EQ(dialog.XPCheckListBox1->Count(), 35);
  // Cancel after that leaves the other keys unwritten.
  EXPECT_EQ(Read("defui.ini", "UI", "MainGraph"), "<none>");
}

// The seven market tabs of the item list fit their strip.
TEST_F(SettingsDialogTest, TheItemListsTabsFitTheirStrip) {
  TQuoteOptionDlg dialog(nullptr);
  dialog.Configure(TOptionCaller::kMainMenu);
  dialog.Show();
  TXPTabControl *tabs = dialog.XPTabControl1;
  ASSERT_EQ(tabs->TabCount(), 7);
  // Tab 6 is the last of the seven, so its right edge tells whether the whole row fits.
  EXPECT_LE(tabs->TabRect(6).Right, tabs->ClientWidth());
  dialog.Hide();
}

TEST_F(SettingsDialogTest, ItemListsMoveBlocksAndTravelBetweenTabs) {
  TQuoteOptionDlg dialog(nullptr);
  dialog.Configure(TOptionCaller::kMainMenu);
  auto &list = *dialog.XPCheckListBox1;
  // The first three entries selected move as a block: nothing above them.
  list.SetSelected(1, true);
  list.SetSelected(2, true);
  // The codes are read before the click, because the positions mean other entries afterwards.
  const int first = dialog.ItemCodeAt(0), second = dialog.ItemCodeAt(1), third = dialog.ItemCodeAt(2);
  // With entries 1 and 2 selected, the order first, second, third becomes second, third, first:
  // the entry above the block drops behind it.
  dialog.MoveUpClick(nullptr);
  EXPECT_EQ(dialog.ItemCodeAt(0), second);
  EXPECT_EQ(dialog.ItemCodeAt(1), third);
  EXPECT_EQ(dialog.ItemCodeAt(2), first);
  // The displaced entry is still checked in its new place.
  EXPECT_TRUE(list.Checked(2));
  // Leaving the tab keeps its list; the other groups keep theirs.
  bool allow = true;
  // The handlers are called by hand in the order of a real tab change. Changing has to run while
  // tab 0 is still current, since it stores the visible list under that tab; only then does the
  // index move and Change load the next list.
  dialog.XPTabControl1Changing(nullptr, allow);
  EXPECT_EQ(dialog.items[0][0], second);
  dialog.XPTabControl1->SetTabIndex(1);
  dialog.XPTabControl1Change(nullptr);
  dialog.XPButton1Click(nullptr);
  uint8_t stored[kDetailListSize] = {};
  // Tab 1 was showing when OK was clicked, yet the new order of group 0 must be in the file too.
  LoadDetailItems(0, stored);
  EXPECT_EQ(stored[0], second);
  EXPECT_EQ(stored[2], first);
}

// ---- the hot-key editor ----

TEST_F(SettingsDialogTest, HotKeyEditorOffersTheReadForm) {
  // The editor asks only when the typed text doesn't read as the key it seems to be. "81" without
  // ENTER reads as "8" and CTRL+ENTER as no key, so both ask. "ctrl+a" differs from its stored
  // form in case only and doesn't.
  struct Case {
    const char *typed;
    bool asked;
    const char *stored;  // the cell and the file afterwards
  } cases[] = {
      {"ctrl+a", false, "CTRL+A"},
      {"81", true, "8"},
      {"CTRL+ENTER", true, ""},
      {"", false, ""},
      {"F5", false, "F5"},
  };
  const int command = 30;
  // Rows follow the display order, not the command number, so the row has to be looked up.
  const int row = HotKeyDisplayRow(command);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    boxes_.Clear();
    boxes_.SetDefaultAnswer(IDYES);
    TSetHotkeyDlg dialog(nullptr);
    dialog.XPStringGrid1->SetCells(1, row, c.typed);
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(boxes_.Count(), c.asked ? 1u : 0u);
    EXPECT_EQ(dialog.ModalResult(), mrOk);
    // The cell must show the read form only if the box was answered with yes. Without a question
    // the cell may stay as typed, as with "ctrl+a".
    EXPECT_EQ(dialog.XPStringGrid1->Cells(1, row) == c.stored || !c.asked, true);
    char key[8];
    std::snprintf(key, sizeof key, "h%d", command);
    // A cleared key is stored as an empty value, not left out. A missing line would bring the
    // default key back at the next load.
    EXPECT_EQ(Read("HotKey.ini", "HotKey", key), c.stored);
    char formatted[kHotKeyFormatSize];
    // Commands count from 1 and table entries from 0.
    FormatHotKeyDefinition(HotKeyTable[command - 1], formatted);
    EXPECT_STREQ(formatted, c.stored);
  }
}

TEST_F(SettingsDialogTest, HotKeyEditorNoThenCancelChangesNothing) {
  const int row = HotKeyDisplayRow(30);
  HOTKEYDEF before[kHotKeyTableSize];
  std::memcpy(before, HotKeyTable, sizeof before);
  boxes_.SetDefaultAnswer(IDNO);
  TSetHotkeyDlg dialog(nullptr);
  // An earlier command gets a new key, a later one a malformed key.
  dialog.XPStringGrid1->SetCells(1, HotKeyDisplayRow(1), "CTRL+Q");
  dialog.XPStringGrid1->SetCells(1, row, "81");
  dialog.XPButton1Click(nullptr);
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(dialog.ModalResult(), mrNone);
  EXPECT_EQ(dialog.XPStringGrid1->Cells(1, row), "81") << "left for the user to mend";
  EXPECT_EQ(std::memcmp(before, HotKeyTable, sizeof before), 0) << "the table waits for an accepted OK";
  // The valid row must not have been saved either, so the file was never created.
  EXPECT_FALSE(fs::exists(root_ / "HotKey.ini"));
}

TEST_F(SettingsDialogTest, GridEditorPutsTypedTextIntoTheCell) {
  TSetHotkeyDlg dialog(nullptr);
  dialog.Show();
  harness_.Pump();
  auto *grid = dialog.XPStringGrid1;
  grid->SetCol(1);
  grid->SetRow(2);
  grid->SetFocus();
  // The first key goes to the grid, which opens its editor with that character. The later ones
  // must go to the editor's own handle, as it now takes the input.
  harness_.Type("x", grid->Handle());
  ASSERT_TRUE(grid->EditorMode());
  harness_.Type("y", grid->InplaceEditor()->Handle());
  harness_.Key(VK_RETURN, TShiftState(), grid->InplaceEditor()->Handle());
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 2), "xy");
  // Esc drops what was typed.
  harness_.Key(VK_F2, TShiftState(), grid->Handle());
  ASSERT_TRUE(grid->EditorMode());
  // Changes the editor's text only; the cell gets it when the editor closes with Return.
  grid->InplaceEditor()->SetText("zz");
  harness_.Key(VK_ESCAPE, TShiftState(), grid->InplaceEditor()->Handle());
  EXPECT_EQ(grid->Cells(1, 2), "xy");
  dialog.Hide();
}

// ---- the period cycle ----

TEST_F(SettingsDialogTest, PeriodCycleNeedsTwoPeriodsAndCommitsOnlyOnOk) {
  // Must be written before LoadCycleOrder. The leading 1 marks a period as shown, so the daily and
  // weekly lines are checked and all the other periods follow unchecked.
  WritePrivateProfileStringA("Parameter", "CycleOrder", "1D,1W", File("SETTING.INI").c_str());
  LoadCycleOrder();
  PeriodCycleEntry before[kPeriodCount];
  std::memcpy(before, PeriodCycle, sizeof before);
  {
    // The dialog lives in a block of its own, so it is destroyed without an accepted OK before
    // memory and file are compared.
    TCycleOrder dialog(nullptr);
    ASSERT_EQ(dialog.XPCheckListBox1->Count(), kPeriodCount);
    EXPECT_STREQ(dialog.XPCheckListBox1->Items()->Get(0).c_str(), "日线");
    dialog.XPCheckListBox1->SetChecked(1, false);  // only 日线 left
    dialog.XPButton3Click(nullptr);
    EXPECT_EQ(Texts(), std::vector<std::string>{"请至少勾选 2 种周期，以实现周期的循环。  "});
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    // Then cancelled: memory and file as they were.
  }
  EXPECT_EQ(std::memcmp(before, PeriodCycle, sizeof before), 0);
  EXPECT_EQ(Read("SETTING.INI", "Parameter", "CycleOrder"), "1D,1W");
  // A new dialog starts from the unchanged PeriodCycle, so the weekly line unchecked above is
  // checked again here.
  TCycleOrder dialog(nullptr);
  dialog.XPCheckListBox1->SetSelected(1, true);
  dialog.XPButton1Click(nullptr);  // 周线 to the top
  dialog.XPCheckListBox1->SetChecked(2, true);
  dialog.XPButton3Click(nullptr);
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  // Traced: 1D,1W,0T becomes 1W,1D,0T by the move and 1W,1D,1T by the check. The periods behind
  // keep their order and their leading 0.
  EXPECT_EQ(Read("SETTING.INI", "Parameter", "CycleOrder"), "1W,1D,1T,01,03,0Y,05,015,030,060,0M,0S,0X,0120,0240");
  EXPECT_EQ(PeriodCycle[0].code, 9);
}

// ---- the boxes ----

TEST_F(SettingsDialogTest, UserInformationAndAboutBoxTexts) {
  TAboutBox box(nullptr);
  // Nothing has been filled in yet, so the box must show dashes and the text for not logged in,
  // greyed.
  box.ShowUserInfo();
  EXPECT_EQ(box.Label7->Caption(), "－");
  EXPECT_EQ(box.Label8->Caption(), "－");
  EXPECT_EQ(box.Label9->Caption(), "未登录");
  EXPECT_FALSE(box.Label9->Enabled());
  EXPECT_EQ(box.Label1->Caption(), kProductName);
  box.connected = 3;
  std::strcpy(box.userName, "alice");
  box.expiryDate = ShortExpiryDate(20120331);
  box.ShowUserInfo();
  // The date was passed in its short form, and the caption must show the full year again.
  EXPECT_EQ(box.Label8->Caption(), "2012年03月31日");
  EXPECT_EQ(box.Label7->Caption(), "alice");
  EXPECT_TRUE(box.Label8->Enabled());
  // The number holds the three parts as decimal digits: 20110725 splits into 2, then 011, then
  // 0725, and leading zeros are not printed.
  EXPECT_EQ(VersionText(2 * 10000000 + 11 * 10000 + 725), "2.11.725");
}

TEST_F(SettingsDialogTest, NewsAddressIsCutTo127Bytes) {
  struct Case {
    std::string typed, kept;
  } cases[] = {
      {"http://a.example/", "http://a.example/"},
      {std::string(200, 'x'), std::string(127, 'x')},
      // Never half a character at the cut.
      {std::string(126, 'x').append("新闻"), std::string(126, 'x')},
  };
  for (const Case &c : cases) {
    TTSetNewsUrlForm form(nullptr);
    EXPECT_EQ(form.XPEdit1->Text(), "http://");
    form.XPEdit1->SetText(c.typed);
    form.XPButton1Click(nullptr);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(std::string(form.address), c.kept);
  }
}

// ---- pictures ----

// The hot-key help as the memo shows it: the heading, an empty line, then
// the keys.
TEST_F(SettingsDialogTest, TheHotKeyHelpKeepsTheEmptyLineAfterItsHeading) {
  Thotkeydlg help(nullptr);
  char text[8192] = {};
  GetWindowTextA(help.Memo1->Handle(), text, sizeof text);
  // Both sides are cut to 40 bytes, so the rest of the help text can change without touching this
  // test.
  EXPECT_EQ(std::string(text).substr(0, 40), std::string("系统默认快捷键\r\n\r\nESC               后退\r\n").substr(0, 40));
}

// The meanings of the hot-key help stand in one column on screen: the keys,
// padded with blanks to one byte count, end at one place in every line the
// memo's editor lays out.
TEST_F(SettingsDialogTest, TheHotKeyHelpLinesUpItsMeanings) {
  Thotkeydlg help(nullptr);
  help.Show();
  harness_.Pump();
  // The cast gives null if the memo is wrapped around another kind of widget, and the assertion
  // then stops the test before the editor is used.
  auto *editor = qobject_cast<QPlainTextEdit *>(platform::WrappedWidget(help.Memo1->Handle()));
  ASSERT_NE(editor, nullptr);
  const std::vector<std::string> &lines = HotKeyHelpLines();
  ASSERT_GT(lines.size(), 3u);
  // Finds the x position where the first 18 bytes of a line end. cursorToX counts Qt characters,
  // not GBK bytes, so those bytes are converted first and the length of the result is used. A line
  // without a layout gives -1.
  const auto column = [&](size_t i) {
    const QTextBlock block = editor->document()->findBlockByNumber(int(i));
    const QTextLine line = block.layout() ? block.layout()->lineAt(0) : QTextLine();
    return line.isValid() ? line.cursorToX(int(platform::FromGbk(lines[i].c_str(), 18).size())) : -1.0;
  };
  // Without this check, lines that were all left without a layout would agree at -1 and pass.
  EXPECT_GT(column(2), 0);
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_NEAR(column(i), column(2), 0.5) << lines[i];
  help.Hide();
}

TEST_F(SettingsDialogTest, PicturesOfTheDialogs) {
  // These pictures are saved and not compared with anything; the only colours checked are those of
  // the user box at the end.
  const auto shoot = [&](TForm &form, const char *name) {
    form.Show();
    harness_.Pump();
    harness_.SavePng(harness_.Render(form.Handle()), name);
    form.Hide();
  };
  struct Page {
    TOptionCaller caller;
    int page;
    const char *name;
  } pages[] = {{TOptionCaller::kMainMenu, 0, "options-interface"},
               {TOptionCaller::kReport, 1, "options-report"},
               {TOptionCaller::kMainMenu, 2, "options-charts"},
               {TOptionCaller::kKLine, 2, "options-kline-properties"},
               {TOptionCaller::kIntraday, 2, "options-intraday-properties"}};
  for (const Page &p : pages) {
    TQuoteOptionDlg dialog(nullptr);
    dialog.Configure(p.caller);
    // Only the main menu's dialog is switched by its page list. For the other callers Configure
    // alone decides the page, and p.page is not used.
    if (p.caller == TOptionCaller::kMainMenu) {
      dialog.XPListBox1->SetItemIndex(p.page);
      dialog.XPListBox1Click(nullptr);
    }
    shoot(dialog, p.name);
  }
  TSetHotkeyDlg editor(nullptr);
  shoot(editor, "hotkey-editor");
  Thotkeydlg help(nullptr);
  shoot(help, "hotkey-help");
  TCycleOrder cycle(nullptr);
  shoot(cycle, "period-cycle");
  Trighrbox about(nullptr);
  shoot(about, "about");
  TAboutBox user(nullptr);
  user.connected = 1;
  std::strcpy(user.userName, "alice");
  user.expiryDate = 120331;
  user.ShowUserInfo();
  // Shown by hand and not through shoot, because the pixels have to be read before the form is
  // hidden.
  user.Show();
  harness_.Pump();
  // The white title band and its line.
  EXPECT_EQ(harness_.Pixel(user.Handle(), 5, 5), RGB(255, 255, 255));
  // A COLORREF holds blue, green and red from the high byte down, so this is red 0xAC, green 0xA8,
  // blue 0x99.
  EXPECT_EQ(harness_.Pixel(user.Handle(), 5, 52), COLORREF(0x99A8AC));
  harness_.SavePng(harness_.Render(user.Handle()), "user-info");
  user.Hide();
  TTSetNewsUrlForm news(nullptr);
  shoot(news, "news-address");
}

}  // namespace
