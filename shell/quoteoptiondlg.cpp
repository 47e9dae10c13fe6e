/*
 * Builds the settings dialog, fills it from two INI files and the skin globals, and writes the
 * choices back. The constructor creates every control for all callers, then Configure must run: it
 * loads the data-item lists, picks the visible page and hides what the caller does not use.
 * Visibility then carries meaning, because XPButton1Click uses it to decide which keys to write.
 * The array items holds one list per tab, swapped with the check list box by the tab handlers.
 * Effects outside the dialog go through the hooks in OptionEffects, each tested before it is
 * called.
 */
#include "shell/quoteoptiondlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charts/quotepanel.h"
#include "core/emenubar.h"
#include "formula/kvindex.h"
#include "formula/kvindexlib.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "shell/dialogparts.h"
#include "views/reportcolumns.h"
#include "views/viewdisplay.h"

// Doubles as the list of codes FillItemList accepts, so a stored code missing here is dropped when
// the list is filled. Codes must stay below 64, the size of the held array there; the largest now
// is 47.
const uint8_t kOptionItemCatalogue[35] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                          19, 20, 21, 27, 28, 29, 30, 31, 37, 38, 39, 40, 43, 44, 45, 46, 47};
// The quote panel's own default list.
const uint8_t kOptionDefaultItems[] = {31, 30, 29, 28, 27, 17, 18, 19, 20, 21, 1,  2,  3,  4, 5,
                                       6,  7,  8,  9,  10, 37, 38, 11, 12, 13, 14, 40, 39, 43};
// The byte count equals the entry count because each entry is one byte. It is 29 now and must not
// pass kDetailListSize (32), since XPButton5Click copies the whole array into a list of that size.
const int kOptionDefaultItemCount = int(sizeof kOptionDefaultItems);

namespace {

// The order is the group number: the tab index selects items[group] and is also the group given to
// LoadDetailItems and SaveDetailItems. Reordering the names alone would show one group's list
// under another's title.
const char *const kGroupNames[kDetailGroupCount] = {"期货", "股票", "外汇", "指数", "港股", "国外期货", "现货"};
const char *const kCycleItems[] = {"日线",  "周线",  "月线",  "季线",  "1分钟",  "3分钟",
                                   "5分钟", "15分钟", "30分钟", "60分钟", "120分钟", "240分钟"};
// Runs parallel to kCycleItems: the combo index selects the code stored as DefCycle. "5分钟" is
// index 6 and stores 4. An entry added to one array needs its partner at the same place in the
// other.
const uint8_t kCycleCodes[] = {8, 9, 10, 11, 1, 2, 4, 5, 6, 7, 13, 14};

// No separator is inserted, so UserDataPath has to end with one. Callers use c_str() on the
// returned temporary within the same call, which keeps the string alive long enough.
std::string UserFile(const char *name) { return std::string(UserDataPath) + name; }

// The fallback covers a missing key or file only. A key whose text is not a number reads as 0, so
// callers still check the range where it matters.
int ReadUi(const char *key, int fallback) {
  return int(GetPrivateProfileIntA("UI", key, fallback, UserFile("defui.ini").c_str()));
}
void WriteUi(const char *key, const char *value) {
  WritePrivateProfileStringA("UI", key, value, UserFile("defui.ini").c_str());
}
void WriteUiInt(const char *key, long value) { WriteUi(key, std::to_string(value).c_str()); }
void WriteParameter(const char *key, long value) {
  WritePrivateProfileStringA("Parameter", key, std::to_string(value).c_str(), UserFile("clrfont.INI").c_str());
}
int ReadParameter(const char *key, int fallback) {
  return int(GetPrivateProfileIntA("Parameter", key, fallback, UserFile("clrfont.INI").c_str()));
}

TXPCheckBox *Check(TWinControl *parent, TComponent *owner, int x, int y, const char *caption, int w = 170) {
  return PlaceControl<TXPCheckBox>(parent, owner, x, y, w, 18, caption);
}

// The drop-down-list style allows no typed text, so the rest of the dialog works with the item
// index alone.
TXPComboBox *Combo(TWinControl *parent, TComponent *owner, int x, int y, int w) {
  auto *c = PlaceControl<TXPComboBox>(parent, owner, x, y, w, 21);
  c->SetStyle(csDropDownList);
  return c;
}

// The width levels " 1(最窄)" .. the default .. the widest.
void AddLevels(TXPComboBox *combo, int count, int standard) {
  // Levels count from 1 but the combo index from 0, and the index is what gets stored. With count
  // 29 and standard 17, index 16 shows "17(默认)" and index 28 shows "29(最宽)".
  for (int level = 1; level <= count; ++level) {
    char text[24];
    std::snprintf(text, sizeof text, "%2d%s", level,
                  level == 1 ? "(最窄)" : level == standard ? "(默认)" : level == count ? "(最宽)" : "");
    combo->Items()->Add(text);
  }
}

// The value of an up-down edit: the text as an integer, held to 0..100.
int EditValue(TXPEdit *edit) { return std::clamp(std::atoi(edit->Text().c_str()), 0, 100); }

// Cuts a name to 15 bytes (never half a character) and trims blanks.
std::string IndicatorName(const std::string &piece) {
  // The cut comes before the trim, so leading blanks use up part of the 15 bytes. For " MA " the
  // first non-blank is at 1 and the last at 2, which leaves "MA". A piece of blanks alone returns
  // an empty string.
  std::string name = piece.substr(0, platform::GbkCutLength(piece, 15));
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// Gives -1 for no instrument or an unknown market. FillItemList compares the result with
// particular types only, so -1 falls through to its general names.
int MarketTypeOf(STKPTR stock) {
  if (stock.IsNone()) return -1;
  const TMarketData *market = MarketAt(stock.market);
  return market ? int(market->m_info.type) : -1;
}

// The argument bit is a mask, not a bit number, and other bits stay as they are: 0x5 with mask 0x4
// cleared becomes 0x1.
void SetBit(uint32_t &bits, uint32_t bit, bool set) { bits = set ? (bits | bit) : (bits & ~bit); }

}  // namespace

// One shared instance, created on first use, so it does not depend on the start-up order of
// globals. A hook that nobody has filled is an empty function, and calling it would throw; hence
// the test before each call.
TOptionEffects &OptionEffects() {
  static TOptionEffects effects;
  return effects;
}

// Creates the controls of all pages whoever the caller is, so the other methods can touch any of
// them without null checks. Settings other than the font size, layout and skin are left to
// Configure.
TQuoteOptionDlg::TQuoteOptionDlg(TComponent *owner) : TForm(owner) {
  SetCaption("参数设置");
  SetBorderStyle(bsDialog);
  SetClientSize(560, 470);
  Position = poOwnerFormCenter;
  XPListBox1 = PlaceControl<TXPListBox>(this, this, 8, 8, 100, 416);
  for (const char *page : {"界面", "报价窗口", "走势图和K线图"}) XPListBox1->Items()->Add(page);
  XPListBox1->OnClick = [this](TObject *s) { XPListBox1Click(s); };

  // The three page panels share one rectangle, so ShowPage has to keep exactly one visible.
  Panel3 = PlaceControl<TPanel>(this, this, 116, 8, 436, 416);
  Panel3->SetBevelOuter(bvNone);
  PlaceControl<TLabel>(Panel3, this, 10, 14, 70, 16, "界面布局:");
  XPComboBox4 = Combo(Panel3, this, 84, 10, 150);
  XPComboBox4->Items()->Add("工具栏靠左");
  XPComboBox4->Items()->Add("工具栏靠上");
  XPComboBox4->OnChange = [this](TObject *s) { XPComboBox4Change(s); };
  PlaceControl<TLabel>(Panel3, this, 10, 44, 70, 16, "视觉效果:");
  XPComboBox5 = Combo(Panel3, this, 84, 40, 150);

  Panel2 = PlaceControl<TPanel>(this, this, 116, 8, 436, 416);
  Panel2->SetBevelOuter(bvNone);
  PlaceControl<TLabel>(Panel2, this, 10, 14, 100, 16, "滚动鼠标滚轮时:");
  XPComboBox2 = Combo(Panel2, this, 114, 10, 150);
  for (const char *item : {"滚动一行", "滚动一页", "滚动至下一品种"}) XPComboBox2->Items()->Add(item);
  PlaceControl<TLabel>(Panel2, this, 10, 44, 150, 16, "选中行买一卖一字体放大");
  XPEditF3 = PlaceControl<TXPEdit>(Panel2, this, 164, 40, 40, 21);
  XPUpDownF2 = PlaceControl<TXPUpDown>(Panel2, this, 204, 40, 16, 21);
  XPUpDownF2->Associate = XPEditF3;
  PlaceControl<TLabel>(Panel2, this, 224, 44, 20, 16, "号");
  XPCheckBoxF13 = Check(Panel2, this, 10, 74, "选中行带底色");
  XPCheckBoxF14 = Check(Panel2, this, 10, 98, "选中行带边框");
  XPCheckBoxHighLightLimit = Check(Panel2, this, 10, 122, "涨跌停时高亮显示");

  Panel1 = PlaceControl<TPanel>(this, this, 116, 8, 436, 416);
  Panel1->SetBevelOuter(bvNone);
  XPCheckBox2 = Check(Panel1, this, 6, 4, "显示信息窗口", 140);
  XPCheckBox3 = Check(Panel1, this, 150, 4, "将信息窗口置于左侧");
  XPCheckBox7 = Check(Panel1, this, 6, 24, "成交明细由下至上显示", 160);
  XPCheckBox10 = Check(Panel1, this, 6, 44, "按下回车键时在报价、", 150);
  PlaceControl<TLabel>(Panel1, this, 158, 46, 110, 16, "走势、K线间循环");
  XPCheckBox14 = Check(Panel1, this, 270, 4, "显示持仓线和委托线", 160);
  PlaceControl<TLabel>(Panel1, this, 270, 28, 110, 16, "买一卖一字体放大");
  XPEditF4 = PlaceControl<TXPEdit>(Panel1, this, 376, 24, 30, 21);
  XPUpDownF1 = PlaceControl<TXPUpDown>(Panel1, this, 406, 24, 16, 21);
  XPUpDownF1->Associate = XPEditF4;
  PlaceControl<TLabel>(Panel1, this, 424, 28, 12, 16, "号");

  GroupBox1 = PlaceControl<TGroupBox>(Panel1, this, 4, 66, 428, 128, "K 线图");
  LabelMain = PlaceControl<TLabel>(GroupBox1, this, 8, 22, 60, 16, "主图指标:");
  XPEdit1 = PlaceControl<TXPEdit>(GroupBox1, this, 70, 18, 130, 21);
  LabelSub = PlaceControl<TLabel>(GroupBox1, this, 212, 22, 60, 16, "副图指标:");
  XPEdit2 = PlaceControl<TXPEdit>(GroupBox1, this, 274, 18, 146, 21);
  LabelCycle = PlaceControl<TLabel>(GroupBox1, this, 8, 50, 60, 16, "默认周期:");
  XPComboBox1 = Combo(GroupBox1, this, 70, 46, 130);
  for (const char *item : kCycleItems) XPComboBox1->Items()->Add(item);
  LabelZoom = PlaceControl<TLabel>(GroupBox1, this, 212, 50, 60, 16, "K 线宽窄:");
  XPComboBox3 = Combo(GroupBox1, this, 274, 46, 146);
  AddLevels(XPComboBox3, 29, 17);
  XPCheckBox1 = Check(GroupBox1, this, 8, 76, "分钟线只显示当日数据", 150);
  XPCheckBox6 = Check(GroupBox1, this, 164, 76, "不显示坐标", 100);
  XPCheckBox4 = Check(GroupBox1, this, 270, 76, "坐标置于右侧", 120);
  XPCheckBox8 = Check(GroupBox1, this, 8, 100, "空心 K 线", 100);
  XPCheckBox9 = Check(GroupBox1, this, 164, 100, "曲线平滑", 100);

  GroupBox2 = PlaceControl<TGroupBox>(Panel1, this, 4, 198, 428, 76, "走势图");
  XPCheckBox5 = Check(GroupBox2, this, 8, 20, "分时图以昨收为中线", 150);
  XPCheckBox11 = Check(GroupBox2, this, 164, 20, "闪电图中显示均线", 130);
  XPCheckBox12 = Check(GroupBox2, this, 8, 44, "成交量线分红绿显示", 150);
  XPCheckBox13 = Check(GroupBox2, this, 164, 44, "持仓量线抬高显示", 130);
  LabelTickZoom = PlaceControl<TLabel>(GroupBox2, this, 300, 22, 90, 16, "Tick图宽窄:");
  XPComboBox6 = Combo(GroupBox2, this, 300, 40, 120);
  AddLevels(XPComboBox6, 7, 4);

  XPTabControl1 = PlaceControl<TXPTabControl>(Panel1, this, 4, 278, 340, 112);
  XPTabControl1->OnChange = [this](TObject *s) { XPTabControl1Change(s); };
  XPTabControl1->OnChanging = [this](TObject *s, bool &allow) { XPTabControl1Changing(s, allow); };
  XPCheckListBox1 = PlaceControl<TXPCheckListBox>(XPTabControl1, this, 4, 26, 332, 82);
  XPCheckListBox1->MultiSelect = true;
  XPButtonUp = PlaceControl<TXPButton>(Panel1, this, 352, 300, 75, 25, "上移");
  XPButtonUp->OnClick = [this](TObject *s) { MoveUpClick(s); };
  XPButtonDown = PlaceControl<TXPButton>(Panel1, this, 352, 332, 75, 25, "下移");
  XPButtonDown->OnClick = [this](TObject *s) { MoveDownClick(s); };
  XPCheckBox100 = Check(Panel1, this, 6, 394, "将以上设置保存为默认参数", 220);

  XPButton5 = PlaceControl<TXPButton>(this, this, 8, 436, 100, 25, "恢复为初始值");
  XPButton5->OnClick = [this](TObject *s) { XPButton5Click(s); };
  XPButton6 = PlaceControl<TXPButton>(this, this, 116, 436, 100, 25, "颜色和字体");
  XPButton6->OnClick = [this](TObject *s) { XPButton6Click(s); };
  XPButton1 = PlaceControl<TXPButton>(this, this, 390, 436, 75, 25, "确定");
  XPButton1->SetDefault(true);
  XPButton1->OnClick = [this](TObject *s) { XPButton1Click(s); };
  XPButton2 = PlaceControl<TXPButton>(this, this, 475, 436, 75, 25, "取消");
  XPButton2->ModalResult = mrCancel;
  XPButton2->Cancel = true;

  // Read by every caller.
  const int zoom = std::clamp(ReadUi("BSZoom1", 6), 0, 100);
  // The OnChange handler of XPEditF4 is attached later, in Configure, so setting the text here
  // writes no key and redraws no chart.
  XPEditF4->SetText(std::to_string(zoom));
  XPUpDownF1->SetPosition(zoom);
  XPComboBox4->SetItemIndex(SkinLayout == 0 || SkinLayout == 1 ? SkinLayout : 1);
  // Called directly to fill the skin combo for the chosen layout. The next line checks SkinNumber
  // against the number of items, so it needs the list complete.
  XPComboBox4Change(nullptr);
  XPComboBox5->SetItemIndex(SkinNumber >= 0 && SkinNumber < XPComboBox5->Items()->Count() ? SkinNumber : 0);
  DoCreate();
}

// Order matters here: the lists are loaded into items and tab 0 selected before FillFromSettings
// shows items[0], and controls are hidden per caller after that. A null stock outside the main
// menu falls back to the list of group 0.
void TQuoteOptionDlg::Configure(TOptionCaller caller, STKPTR shownStock) {
  stock = shownStock;
  const bool menu = caller == TOptionCaller::kMainMenu;
  XPListBox1->SetVisible(menu);
  // Offered to the chart callers only. The main menu saves as defaults without asking, and the
  // report has none of the settings this box governs.
  XPCheckBox100->SetVisible(!menu && caller != TOptionCaller::kReport);
  XPTabControl1->Tabs()->Clear();
  // Clears the lists first, so groups that this caller does not load stay empty.
  std::memset(items, 0, sizeof items);
  if (menu) {
    for (const char *name : kGroupNames) XPTabControl1->Tabs()->Add(name);
    for (int group = 0; group < kDetailGroupCount; ++group) LoadDetailItems(group, items[group]);
  } else {
    XPTabControl1->Tabs()->Add("数据项");
    if (!stock.IsNone()) LoadMarketDetailItems(stock.market, items[0]);
    else LoadDetailItems(0, items[0]);
  }
  XPTabControl1->SetTabIndex(0);
  FillFromSettings();
  switch (caller) {
    case TOptionCaller::kMainMenu:
      XPListBox1->SetItemIndex(0);
      ShowPage(0);
      break;
    case TOptionCaller::kReport:
      ShowPage(1);
      // Panel1 is already hidden by ShowPage. The groups are hidden as well because XPButton1Click
      // tests them to decide whether chart keys are written.
      GroupBox1->SetVisible(false);
      GroupBox2->SetVisible(false);
      break;
    case TOptionCaller::kKLine:
      ShowPage(2);
      GroupBox2->SetVisible(false);
      // Hiding these controls also keeps their keys untouched: XPButton1Click skips the indicator
      // lists, cycle, zoom and drawing style when their controls are not visible. The three check
      // boxes left in the group are saved only with XPCheckBox100 ticked.
      for (TControl *c : std::initializer_list<TControl *>{LabelMain, XPEdit1, LabelSub, XPEdit2, LabelCycle, XPComboBox1,
                                                           LabelZoom, XPComboBox3, XPCheckBox8, XPCheckBox9})
        c->SetVisible(false);
      break;
    case TOptionCaller::kIntraday:
      ShowPage(2);
      GroupBox1->SetVisible(false);
      LabelTickZoom->SetVisible(false);
      XPComboBox6->SetVisible(false);
      break;
  }
  if (caller == TOptionCaller::kKLine || caller == TOptionCaller::kIntraday) {
    // The chart page alone, in the page list's place.
    Panel1->SetLeft(XPListBox1->Left());
    XPButton1->SetLeft(Panel1->Left() + 286);
    XPButton2->SetLeft(Panel1->Left() + 365);
    SetClientWidth(Panel1->Left() + Panel1->Width() + 10);
  }
  // Attached after the first fill, so change events raised by loading the controls cannot reach
  // handlers that write keys and refresh views. The flag keeps the attachment to one time and
  // tells XPButton5Click that the handlers are in place.
  if (!instantAttached_) {
    instantAttached_ = true;
    XPEditF4->OnChange = [this](TObject *s) { XPEditF4Change(s); };
    XPEditF3->OnChange = [this](TObject *s) { XPEditF3Change(s); };
    for (TXPCheckBox *box : {XPCheckBoxF13, XPCheckBoxF14, XPCheckBoxHighLightLimit})
      box->OnClick = [this](TObject *s) { SelectedRowClick(s); };
  }
}

void TQuoteOptionDlg::FillFromSettings() {
  // Bits whose names say "No", "Not" or "Hide" are stored inverted relative to their boxes, so a
  // missing key, read as 0, gives the defaults. With 0x204 the information window goes left (0x4)
  // and the Enter cycle box is cleared (0x200).
  const uint32_t property = uint32_t(ReadUi("Property", 0));
  // Should both wheel bits be set, the page bit wins: 0x180 selects index 1.
  XPComboBox2->SetItemIndex((property & kPropWheelPage) ? 1 : (property & kPropWheelNext) ? 2 : 0);
  const int zoom2 = std::clamp(ReadUi("BSZoom2", 0), 0, 100);
  XPEditF3->SetText(std::to_string(zoom2));
  XPUpDownF2->SetPosition(zoom2);
  // A mask with one bit per box: 1 background, 2 border, 4 limit highlight. A value of 5 ticks the
  // first and the third; SelectedRowClick writes the same layout.
  const int selected = ReadUi("SelectedRowParam", 1);
  XPCheckBoxF13->SetChecked(selected & 1);
  XPCheckBoxF14->SetChecked(selected & 2);
  XPCheckBoxHighLightLimit->SetChecked(selected & 4);
  XPCheckBox2->SetChecked(ReadUi("InfoVisible", 1) != 0);
  XPCheckBox3->SetChecked(property & kPropInfoLeft);
  XPCheckBox7->SetChecked(property & kPropDetailsBottomUp);
  XPCheckBox10->SetChecked(!(property & kPropNoEnterCycle));
  XPCheckBox14->SetChecked(!(property & kPropHideTradeLines));
  // Room for 255 bytes and the terminator, the same length to which XPButton1Click cuts the lists
  // before saving, so a saved list reads back whole.
  char text[256];
  GetPrivateProfileStringA("UI", "MainGraph", "K,MA", text, sizeof text, UserFile("defui.ini").c_str());
  XPEdit1->SetText(text);
  GetPrivateProfileStringA("UI", "SubGraph", "VOL,MACD", text, sizeof text, UserFile("defui.ini").c_str());
  XPEdit2->SetText(text);
  const int cycle = ReadUi("DefCycle", 8);
  // Index 0, the daily cycle, is set first and stays when the stored code matches no entry of
  // kCycleCodes, for example 3 or 12.
  XPComboBox1->SetItemIndex(0);
  for (int i = 0; i < int(std::size(kCycleCodes)); ++i)
    if (kCycleCodes[i] == cycle) XPComboBox1->SetItemIndex(i);
  const int level = ReadParameter("ZoomLevel", 16);
  // The stored value is the combo index 0 to 28, one less than the level shown. Anything outside
  // falls back to 16, the entry marked as default.
  XPComboBox3->SetItemIndex(level >= 0 && level <= 28 ? level : 16);
  XPCheckBox1->SetChecked(ReadUi("TodayMinOnly", 0) != 0);
  XPCheckBox6->SetChecked(property & kPropHideAxis);
  XPCheckBox4->SetChecked(property & kPropAxisRight);
  XPCheckBox8->SetChecked(ReadParameter("KLineMode", 1) != 0);
  XPCheckBox9->SetChecked(ReadParameter("AntiAlias", 1) != 0);
  XPCheckBox5->SetChecked(!(property & kPropNotCentredOnClose));
  XPCheckBox11->SetChecked(!(property & kPropNoTickAverage));
  XPCheckBox12->SetChecked(property & kPropRedGreenVolume);
  XPCheckBox13->SetChecked(!(property & kPropNotRaisedInterest));
  // A missing key is level 3, as the tick chart reads it.
  const int tick = ReadParameter("TickZoomLevel", 3);
  XPComboBox6->SetItemIndex(tick >= 0 && tick <= 6 ? tick : 3);
  // Relies on Configure having loaded items and selected tab 0 beforehand.
  FillItemList(items[0], true, false);
}

void TQuoteOptionDlg::ShowPage(int page) {
  Panel3->SetVisible(page == 0);
  Panel2->SetVisible(page == 1);
  Panel1->SetVisible(page == 2);
}

void TQuoteOptionDlg::XPListBox1Click(TObject *) {
  // The index is negative when no row is selected; the page in view then stays.
  if (XPListBox1->ItemIndex() >= 0) ShowPage(XPListBox1->ItemIndex());
}

// Rebuilds the skin list for the layout by probing numbered folders, so a skin's combo index is
// its number. The previous index is kept if the new list is long enough, otherwise the first entry
// is taken.
void TQuoteOptionDlg::XPComboBox4Change(TObject *) {
  const int remembered = XPComboBox5->ItemIndex();
  XPComboBox5->Items()->Clear();
  const int layout = std::max(XPComboBox4->ItemIndex(), 0);
  // The loop ends at the first number whose skin.ini yields no NAME, which includes a missing
  // file. Skins must therefore be numbered from 0 without gaps: with folders 0, 1 and 3, only 0
  // and 1 are listed.
  for (int n = 0;; ++n) {
    char file[64], name[32] = {};
    std::snprintf(file, sizeof file, ".\\skin\\%i\\%i\\skin.ini", layout, n);
    GetPrivateProfileStringA("GENERAL", "NAME", "", name, sizeof name, file);
    if (!name[0]) break;
    XPComboBox5->Items()->Add(name);
  }
  XPComboBox5->SetItemIndex(remembered >= 0 && remembered < XPComboBox5->Items()->Count() ? remembered : 0);
}

// ---- the data-item list ----

int TQuoteOptionDlg::ItemCodeAt(int index) const {
  // The object slot of an entry holds the code itself cast to a pointer, as stored by
  // FillItemList. It points to nothing and must not be dereferenced or freed.
  return int(reinterpret_cast<intptr_t>(const_cast<TXPCheckListBox *>(XPCheckListBox1)->Items()->Objects(index)));
}

// Shows the enabled items first, ticked and in their saved order, then the rest of the catalogue
// unticked. The list {5, 1, 5, 0} gives 5 and 1 ticked, followed by 2, 3, 4, 6 and so on. Only the
// control changes; items is not touched.
void TQuoteOptionDlg::FillItemList(const uint8_t *list, bool firstTab, bool restoreNames) {
  XPCheckListBox1->Clear();
  const int type = MarketTypeOf(stock);
  const auto name = [&](int code) -> const char * {
    // Some codes carry a different label by context. With restoreNames the instrument's market
    // type decides and firstTab has no effect; otherwise the tab decides, and only for code 2. The
    // labels are for display: the code is what gets saved.
    if (restoreNames) {
      if (code == 2) return type == 2 ? "结算" : "均价";
      if (code == 11) return type == 1 || type == 6 ? "金额" : "持仓";
      if (code == 12) return type == 1 || type == 6 ? "量比" : "仓差";
    } else {
      if (code == 2) return firstTab ? "结算" : "均价";
      if (code == 11) return "持仓";
      if (code == 12) return "仓差";
    }
    if (code == 47) return "均价";
    return QuotePanelItemName(code);
  };
  const auto add = [&](int code, bool checked) {
    const int index = XPCheckListBox1->Items()->AddObject(name(code), reinterpret_cast<TObject *>(intptr_t(code)));
    XPCheckListBox1->SetChecked(index, checked);
  };
  const auto known = [](int code) {
    return std::find(std::begin(kOptionItemCatalogue), std::end(kOptionItemCatalogue), code) !=
           std::end(kOptionItemCatalogue);
  };
  bool held[64] = {};
  // A zero ends the list, but a full one has no terminator, hence the size limit too. The known
  // test must stay ahead of held, because it keeps codes of 64 and above from indexing past the
  // array. Repeated codes are shown once.
  for (int i = 0; i < kDetailListSize && list[i]; ++i)
    if (known(list[i]) && !held[list[i]]) {
      held[list[i]] = true;
      add(list[i], true);
    }
  for (uint8_t code : kOptionItemCatalogue)
    if (!held[code]) add(code, false);
}

void TQuoteOptionDlg::CheckedItems(uint8_t (&out)[kDetailListSize]) const {
  std::memset(out, 0, sizeof out);
  int n = 0;
  // All 35 catalogue items can be ticked but a list holds 32, so ticked entries beyond the first
  // 32 in list order are left out.
  for (int i = 0; i < XPCheckListBox1->Count() && n < kDetailListSize; ++i)
    if (XPCheckListBox1->Checked(i)) out[n++] = uint8_t(ItemCodeAt(i));
}

// Runs while TabIndex still names the tab being left, and stores its ticks and order before
// XPTabControl1Change refills the shared list box. Without it, edits on a tab would be lost on
// switching. The switch itself is never refused.
void TQuoteOptionDlg::XPTabControl1Changing(TObject *, bool &) {
  const int tab = XPTabControl1->TabIndex();
  if (tab >= 0 && tab < kDetailGroupCount) CheckedItems(items[tab]);
}

// Here TabIndex is already the new tab. The range check also covers -1, when no tab is selected.
void TQuoteOptionDlg::XPTabControl1Change(TObject *) {
  const int tab = XPTabControl1->TabIndex();
  if (tab >= 0 && tab < kDetailGroupCount) FillItemList(items[tab], tab == 0, false);
}

// Moving works on the list control alone. The new order reaches items when CheckedItems next reads
// the control, on a tab change or, with several tabs, on OK.
void TQuoteOptionDlg::MoveUpClick(TObject *) { MoveSelectedUp(*XPCheckListBox1); }
void TQuoteOptionDlg::MoveDownClick(TObject *) { MoveSelectedDown(*XPCheckListBox1); }

// ---- instant controls ----

void TQuoteOptionDlg::XPEditF4Change(TObject *) {
  const int value = EditValue(XPEditF4);
  // RebuildViewFonts is not handed the value, and the key is the only place this method leaves it,
  // so the write has to stay ahead of the call.
  WriteUiInt("BSZoom1", value);
  RebuildViewFonts();
  if (OptionEffects().refreshChartQuotePanels) OptionEffects().refreshChartQuotePanels();
}

void TQuoteOptionDlg::XPEditF3Change(TObject *) {
  const int value = EditValue(XPEditF3);
  WriteUiInt("BSZoom2", value);
  ViewDisplay().bsZoom2 = value;
  // The factor has two steps only: 0 gives 1.0 and any value from 1 to 100 gives 2.0. The exact
  // value is passed on separately in bsZoom2.
  ViewDisplay().selectedRowFactor = value < 1 ? 1.0f : 2.0f;
  if (OptionEffects().applyReportFonts) OptionEffects().applyReportFonts();
}

void TQuoteOptionDlg::SelectedRowClick(TObject *) {
  // Starts from the current style so that bits other than the three edited here survive. All three
  // boxes are read on each click, whichever one was clicked.
  uint32_t style = ViewDisplay().selectedRowStyle;
  SetBit(style, 1, XPCheckBoxF13->Checked());
  SetBit(style, 2, XPCheckBoxF14->Checked());
  SetBit(style, 4, XPCheckBoxHighLightLimit->Checked());
  ViewDisplay().selectedRowStyle = style;
  WriteUiInt("SelectedRowParam", long(style));
  if (OptionEffects().applyReportFonts) OptionEffects().applyReportFonts();
}

// ---- buttons ----

bool TQuoteOptionDlg::ValidateIndicators(bool mainList, const char *text) {
  std::string all(text);
  all = all.substr(0, 255);
  // Returns false so that a check can report and leave in one statement. The format must contain
  // exactly one %s, which takes the name.
  const auto refuse = [this](const char *format, const std::string &name) {
    char message[128];
    std::snprintf(message, sizeof message, format, name.c_str());
    MessageBoxA(HandleAllocated() ? Handle() : nullptr, message, "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return false;
  };
  // Gives -1 for an unknown name, which keeps "does not exist" apart from kind 0, a valid kind for
  // the sub list.
  const auto kindOf = [](const std::string &name) -> int {
    const CKvIndex *index = KvIndexManager().FindIndex(name.c_str());
    return index ? int(index->flags & kIndexKindMask) : -1;
  };
  size_t at = 0;
  bool first = true;
  // The comparison includes the end position so that an empty list still gets one pass, which is
  // how an empty main list is reported. After a trailing comma, as in "VOL,", the last piece is
  // empty and is skipped.
  while (at <= all.size()) {
    const size_t comma = all.find(',', at);
    const std::string piece = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const std::string name = IndicatorName(piece);
    if (mainList && first) {
      if (name.empty()) {
        MessageBoxA(HandleAllocated() ? Handle() : nullptr, "主图指标不能为空。  ", "错误",
                    MB_OK | MB_ICONERROR | MB_TOPMOST);
        return false;
      }
      const int kind = kindOf(name);
      if (kind < 0) return refuse("主图指标 %s 不存在。  ", name);
      if (kind != 2) return refuse("%s 不是主图指标。  ", name);
    } else if (!name.empty()) {
      const int kind = kindOf(name);
      if (mainList) {
        if (kind < 0) return refuse("主图叠加指标 %s 不存在。  ", name);
        if (kind != 1) return refuse("%s 不是主图叠加指标。  ", name);
      } else {
        if (kind < 0) return refuse("副图指标 %s 不存在。  ", name);
        if (kind != 0) return refuse("%s 不是副图指标。  ", name);
      }
    }
    // Cleared even after an empty piece in the sub list, but an empty first piece of the main list
    // has already returned, so the main indicator cannot be left out.
    first = false;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// Writes the keys that belong to the visible controls, then closes the dialog. A failed check
// returns before the modal result is set, so the dialog stays open with nothing written by this
// method.
void TQuoteOptionDlg::XPButton1Click(TObject *) {
  const bool kline = GroupBox1->Visible();
  const bool trend = GroupBox2->Visible();
  // Both lists are checked before anything is written.
  const std::string mainGraph = XPEdit1->Text().substr(0, 255), subGraph = XPEdit2->Text().substr(0, 255);
  if (kline && XPEdit1->Visible() && !ValidateIndicators(true, mainGraph.c_str())) return;
  if (kline && XPEdit2->Visible() && !ValidateIndicators(false, subGraph.c_str())) return;
  // The number tells the receiver which setting changed: 2 candle style, 3 K-line zoom, 4
  // smoothing, 5 tick zoom. Each call follows the write of its key, so a receiver that reads the
  // file finds the new value.
  const auto changed = [](int what) {
    if (OptionEffects().settingsChanged) OptionEffects().settingsChanged(what);
  };
  if (kline && XPEdit1->Visible()) WriteUi("MainGraph", mainGraph.c_str());
  if (kline && XPEdit2->Visible()) WriteUi("SubGraph", subGraph.c_str());
  if (kline && XPComboBox1->Visible()) {
    const int i = XPComboBox1->ItemIndex();
    WriteUiInt("DefCycle", i >= 0 && i < int(std::size(kCycleCodes)) ? kCycleCodes[i] : 8);
  }
  if (kline && XPComboBox3->Visible()) {
    WriteParameter("ZoomLevel", XPComboBox3->ItemIndex() >= 0 ? XPComboBox3->ItemIndex() : 16);
    changed(3);
  }
  if (trend && XPComboBox6->Visible()) {
    WriteParameter("TickZoomLevel", XPComboBox6->ItemIndex() >= 0 ? XPComboBox6->ItemIndex() : 3);
    changed(5);
  }
  if (kline && XPCheckBox8->Visible()) {
    WriteParameter("KLineMode", XPCheckBox8->Checked() ? 1 : 0);
    changed(2);
  }
  if (kline && XPCheckBox9->Visible()) {
    WriteParameter("AntiAlias", XPCheckBox9->Checked() ? 1 : 0);
    changed(4);
  }
  // The main menu, known by its page list, always saves these as defaults; the chart callers do so
  // only with XPCheckBox100 ticked. Otherwise the values stay in the controls and no key is
  // written for them.
  if (XPListBox1->Visible() || (XPCheckBox100->Visible() && XPCheckBox100->Checked())) {
    // The key is read again instead of being built from nothing, so bits of hidden groups and the
    // wheel bits are carried over unchanged.
    uint32_t property = uint32_t(ReadUi("Property", 0));
    if (kline) {
      WriteUi("TodayMinOnly", XPCheckBox1->Checked() ? "1" : "0");
      SetBit(property, kPropHideAxis, XPCheckBox6->Checked());
      SetBit(property, kPropAxisRight, XPCheckBox4->Checked());
    }
    if (trend) {
      SetBit(property, kPropNotCentredOnClose, !XPCheckBox5->Checked());
      SetBit(property, kPropNoTickAverage, !XPCheckBox11->Checked());
      SetBit(property, kPropRedGreenVolume, XPCheckBox12->Checked());
      SetBit(property, kPropNotRaisedInterest, !XPCheckBox13->Checked());
    }
    SetBit(property, kPropDetailsBottomUp, XPCheckBox7->Checked());
    SetBit(property, kPropNoEnterCycle, !XPCheckBox10->Checked());
    SetBit(property, kPropInfoLeft, XPCheckBox3->Checked());
    SetBit(property, kPropHideTradeLines, !XPCheckBox14->Checked());
    WriteUi("Property", std::to_string(property).c_str());
    WriteUi("InfoVisible", XPCheckBox2->Checked() ? "1" : "0");
    // Several tabs exist only for the main menu. The tab in view has had no changing event since
    // its last edit, so its list is collected by hand before all groups are saved. With a single
    // tab nothing is saved here.
    if (XPTabControl1->Tabs()->Count() > 1) {
      bool allow = true;
      XPTabControl1Changing(nullptr, allow);
      for (int group = 0; group < kDetailGroupCount; ++group) SaveDetailItems(group, items[group]);
    }
  }
  if (XPListBox1->Visible() || Panel2->Visible()) {
    // Read afresh because the block above may just have written the key; reusing an older copy
    // would undo those bits. Clearing both wheel bits means scrolling by one line.
    uint32_t property = uint32_t(ReadUi("Property", 0));
    const int wheel = XPComboBox2->ItemIndex();
    SetBit(property, kPropWheelPage, wheel == 1);
    SetBit(property, kPropWheelNext, wheel == 2);
    WriteUi("Property", std::to_string(property).c_str());
  }
  // Without a skin listed for the chosen layout the frame keeps the skin it
  // has: a skin that is not there would leave the frame without its chrome.
  if (XPComboBox5->Items()->Count() > 0) {
    SkinNumber = std::max(XPComboBox5->ItemIndex(), 0);
    SkinLayout = std::max(XPComboBox4->ItemIndex(), 0);
  }
  // Written for every caller, since the constructor fills both combos from the current skin in
  // each form of the dialog.
  WriteUiInt("Skin", SkinNumber);
  WriteUiInt("Layout", SkinLayout);
  SetModalResult(mrOk);
}

// Puts the controls back to their initial values. Most take effect only on OK, but those with
// instant handlers can write their keys right away, and cancelling does not undo that. The item
// list is reset for the tab in view only.
void TQuoteOptionDlg::XPButton5Click(TObject *) {
  uint8_t defaults[kDetailListSize] = {};
  // The 29 default codes leave three zero bytes of the 32, and those zeros end the list for
  // FillItemList.
  std::memcpy(defaults, kOptionDefaultItems, sizeof kOptionDefaultItems);
  FillItemList(defaults, XPTabControl1->TabIndex() <= 0, true);
  XPCheckBox2->SetChecked(true);
  XPCheckBox3->SetChecked(false);
  XPCheckBox7->SetChecked(false);
  XPCheckBox10->SetChecked(true);
  XPCheckBox14->SetChecked(true);
  XPEditF4->SetText("4");
  XPUpDownF1->SetPosition(4);
  XPCheckBox5->SetChecked(true);
  XPCheckBox12->SetChecked(true);
  XPCheckBox13->SetChecked(true);
  XPCheckBox1->SetChecked(false);
  XPCheckBox6->SetChecked(false);
  XPCheckBox4->SetChecked(false);
  XPCheckBox8->SetChecked(true);
  XPCheckBox9->SetChecked(true);
  XPComboBox1->SetItemIndex(0);
  XPComboBox3->SetItemIndex(16);
  XPComboBox6->SetItemIndex(3);
  XPComboBox2->SetItemIndex(0);
  XPEdit1->SetText("K,MA");
  XPEdit2->SetText("VOL,MACD");
  XPEditF3->SetText("0");
  XPUpDownF2->SetPosition(0);
  XPCheckBoxF13->SetChecked(true);
  XPCheckBoxF14->SetChecked(false);
  XPCheckBoxHighLightLimit->SetChecked(false);
  // Applies the three selected-row boxes in one explicit call, whatever events setting them
  // raised. A style of 6 becomes 1: background on, border and limit highlight off.
  if (instantAttached_) SelectedRowClick(nullptr);
}

void TQuoteOptionDlg::XPButton6Click(TObject *) {
  const HWND frame = OptionEffects().mainWindow ? OptionEffects().mainWindow() : nullptr;
  char commandLine[128];
  // Window handles carry only 32 significant bits, so the cast to int loses nothing even in a
  // 64-bit process. The fixed text has 33 characters and each number at most 11, which makes 66
  // and fits the buffer.
  std::snprintf(commandLine, sizeof commandLine, ".\\themetool.exe HWND:%d MSG:%d THEME:%d",
                int(reinterpret_cast<intptr_t>(frame)), int(WM_DISPLAY_SETTINGS_CHANGED), int(CurrentTheme));
  // A missing startThemeTool hook counts as a failed start, so the user gets the same message in
  // both cases.
  const bool started = OptionEffects().startThemeTool && OptionEffects().startThemeTool(commandLine);
  if (!started)
    MessageBoxA(HandleAllocated() ? Handle() : nullptr, "启动配置程序失败。  ", "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
}
