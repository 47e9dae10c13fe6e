// The trading window's controls: the named panels, pages, buttons, labels
// and fields, the login page and the navigation tree, made as the desk's
// frame lays them out.
#include "trading/tradingwindow.h"

#include <cstring>
#include <vector>

#include "core/xpdraw.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "trading/automationpages.h"
#include "trading/bankform.h"
#include "trading/conditionpage.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listforms.h"
#include "trading/optionform.h"
#include "trading/orderforms.h"
#include "trading/queryform.h"
#include "trading/tongjidlg.h"
#include "trading/tradingoptions.h"
#include "trading/tradingwindowkeys.h"

namespace {

// Creates the trading window's controls on one host panel and wires their events, most of them
// straight to the desk. Build drives it and calls BuildLoginPage, BuildNavigation and BuildStrip
// on the way. The Make functions create a control owned by the host panel, put it in the parent
// they are given and enter it under a text name; Control looks such names up again. The navigation
// tree and the tab strip both take an entry's position as its page number, and navigating_ mutes
// the handlers of both.
constexpr TColor kPageColour = 0xF7EFE8;

}  // namespace

// An unknown name gives null, so callers test the result or pass it through a dynamic_cast, which
// keeps a null.
TControl *TTradingWindow::Control(const std::string &name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

// ---- building ----

TOwnerDrawPanel *TTradingWindow::MakePanel(TWinControl *parent, const std::string &name, TColor color) {
  // The owner is the host panel whatever the parent is: the parent decides only where the panel is
  // shown.
  auto *p = new TOwnerDrawPanel(panel_);
  p->SetParent(parent);
  p->SetColor(color);
  // Panels start hidden so that a half-built one is not seen. One that belongs to its page from
  // the start, such as PanelVerify, is made visible again by the code that asked for it.
  p->SetVisible(false);
  Name(name, p);
  return p;
}

TPanel *TTradingWindow::MakePage(TWinControl *parent, const std::string &name) {
  auto *p = new TPanel(panel_);
  p->SetParent(parent);
  p->SetColor(kPageColour);
  p->SetBevelOuter(bvNone);
  p->SetVisible(false);
  Name(name, p);
  return p;
}

TXPButton *TTradingWindow::MakeButton(TWinControl *parent, const std::string &name, const char *caption) {
  // Unlike a panel or a page, a button starts visible. One that must wait for its moment is hidden
  // by the caller, as XPButtonDoubt is.
  auto *b = new TXPButton(panel_);
  b->SetParent(parent);
  b->SetCaption(caption);
  Name(name, b);
  return b;
}

TLabel *TTradingWindow::MakeLabel(TWinControl *parent, const std::string &name, const char *caption) {
  auto *l = new TLabel(panel_);
  l->SetParent(parent);
  l->Transparent = true;
  l->SetCaption(caption);
  Name(name, l);
  return l;
}

TXPEdit *TTradingWindow::MakeEdit(TWinControl *parent, const std::string &name, int maxLength) {
  auto *e = new TXPEdit(panel_);
  e->SetParent(parent);
  e->SetMaxLength(maxLength);
  Name(name, e);
  return e;
}

void TTradingWindow::Build() {
  // The host panel is entered by name as well, so a lookup can reach it like the controls on it.
  Name("Panel7", panel_);
  panel_->SetColor(kPageColour);
  // The window paints itself whole: no bevel takes a pixel of its pages.
  panel_->SetBevelOuter(bvNone);
  Splitter2 = new TSplitter(panel_);
  // The splitter is a sibling of the host panel, not a child: the panel must have its parent
  // before Build runs, or the splitter gets none.
  Splitter2->SetParent(panel_->Parent());
  Splitter2->SetAlign(alBottom);
  Splitter2->SetHeight(10);
  Splitter2->MinSize = desk_.splitterMin;
  Name("Splitter2", Splitter2);

  BuildLoginPage();

  Panel13 = MakePanel(panel_, "Panel13", kPageColour);
  XPRichEdit1 = new TXPRichEdit(panel_);
  XPRichEdit1->SetParent(Panel13);
  XPRichEdit1->SetReadOnly(true);
  Name("XPRichEdit1", XPRichEdit1);
  XPButton19 = MakeButton(Panel13, "XPButton19", "确认");
  XPButton18 = MakeButton(Panel13, "XPButton18", "退出");
  XPButton19->OnClick = [this](TObject *) { desk_.XPButton19Click(); };
  // The sender value tells the desk which exit was used: this button passes TextExit, the one on
  // the login page LoginExit.
  XPButton18->OnClick = [this](TObject *) { desk_.OnTradeCloseClick(TCloseSender::TextExit); };
  Panel13->OnResize = [this](TObject *) { Panel13Resize(); };

  Panel21 = MakePanel(panel_, "Panel21", kPageColour);
  BuildNavigation();
  BuildStrip();

  XPButtonDoubt = MakeButton(panel_, "XPButtonDoubt", "");
  XPButtonDoubt->SetVisible(false);
  XPButtonDoubt->OnClick = [this](TObject *) { BackToDoubt(); };

  XPButton48 = MakeButton(panel_, "XPButton48", "");
  XPButton48->OnClick = [this](TObject *) { desk_.XPButton48Click(); };
  // The button's caption text is empty; what it shows is drawn by DrawCollapse each time the
  // caption is painted.
  XPButton48->OnDrawCaption = [this](TObject *, HDC dc, RECT &r) { DrawCollapse(dc, r); };
  XPButton48->SetVisible(false);

  // The order panels and the lists: later parts fill them.
  Panel1012 = MakePanel(panel_, "Panel1012", clWhite);
  Panel12 = MakePanel(panel_, "Panel12", clWhite);
  PanelF22 = MakePanel(panel_, "PanelF22", OrderAreaColour(0));
  Panel4 = MakePanel(panel_, "Panel4", clWhite);
  // Panel14 and XPTabControl4 sit inside Panel4, so Panel4 must exist first, and neither can be
  // seen while it is hidden.
  Panel14 = MakePanel(Panel4, "Panel14", clWhite);
  XPTabControl4 = new TXPTabControl(panel_);
  XPTabControl4->SetParent(Panel4);
  XPTabControl4->SetVisible(false);
  // The condition-order page is the list area's only pane on its page: it
  // fills the area whenever it is shown.
  XPTabControl4->SetAlign(alClient);
  Name("XPTabControl4", XPTabControl4);

  // Makes a hidden tab control on the host panel with one tab for each caption. Tab indexes follow
  // the order of the list, so inserting a caption shifts the index of those after it.
  auto tabs = [this](const std::string &name, std::initializer_list<const char *> captions) {
    auto *t = new TXPTabControl(panel_);
    t->SetParent(panel_);
    for (const char *c : captions) t->Tabs()->Add(c);
    t->SetVisible(false);
    Name(name, t);
    return t;
  };
  XPTabControl2 = tabs("XPTabControl2", {"资金", "成交统计", "结算单", "密码"});
  XPComboBox2 = new TXPComboBox(panel_);
  XPComboBox2->SetParent(XPTabControl2);
  XPComboBox2->Items()->Add("交易密码");
  XPComboBox2->Items()->Add("资金密码");
  XPComboBox2->SetItemIndex(0);
  XPComboBox2->SetBounds(90, 40, 120, 21);
  Name("XPComboBox2", XPComboBox2);
  XPEdit8 = MakeEdit(XPTabControl2, "XPEdit8", 40);
  XPEdit9 = MakeEdit(XPTabControl2, "XPEdit9", 40);
  XPEdit10 = MakeEdit(XPTabControl2, "XPEdit10", 40);
  // The three password fields stand 28 pixels apart, at 70, 98 and 126. After the loop row is 154,
  // which places the button below the last field.
  int row = 70;
  for (TXPEdit *e : {XPEdit8, XPEdit9, XPEdit10}) {
    e->SetPasswordChar('*');
    e->SetBounds(90, row, 120, 21);
    row += 28;
  }
  XPButton25 = MakeButton(XPTabControl2, "XPButton25", "修改");
  XPButton25->SetBounds(90, row, 75, 24);
  XPButton25->OnClick = [this](TObject *) { desk_.XPButton25Click(); };

  XPTabControl3 = tabs("XPTabControl3", {"银行转期货", "期货转银行", "查询余额", "转帐明细"});
  Label18 = MakeLabel(XPTabControl3, "Label18", "");
  Label18->SetBounds(16, 40, 400, 16);

  Panel25 = MakePage(panel_, "Panel25");
  Label38 = MakeLabel(Panel25, "Label38", "");
  Label38->SetBounds(20, 20, 300, 16);
  Label38->OnClick = [this](TObject *) { Label38Click(); };
  Label41 = MakeLabel(Panel25, "Label41", "在线帮助");
  Label41->SetBounds(20, 44, 300, 16);
  Label41->OnClick = [this](TObject *) { Label41Click(); };
  char web[256] = {};
  // A missing entry leaves the caption empty, and a text longer than 255 bytes is cut to fit the
  // buffer with its terminator.
  GetPrivateProfileStringA("UserInfo", "UserWeb", "", web, sizeof web, "..\\cfg\\usersetting.ini");
  Label38->SetCaption(web);

  // The event-log page's place; its form is shown there by the page that
  // opens it.
  logPage = MakePanel(panel_, "XPTabControl5", kPageColour);
}

void TTradingWindow::BuildLoginPage() {
  Panel11 = MakePage(panel_, "Panel11");
  Panel11->OnResize = [this](TObject *) { Panel11Resize(); };
  Label26 = MakeLabel(Panel11, "Label26", "交易站点:");
  XPListBox1 = new TXPListBox(panel_);
  XPListBox1->SetParent(Panel11);
  Name("XPListBox1", XPListBox1);
  Label7 = MakeLabel(Panel11, "Label7", "客 户 号:");
  Label8 = MakeLabel(Panel11, "Label8", "交易密码:");
  LabelSK1 = MakeLabel(Panel11, "LabelSK1", "安全方式:");
  XPEdit4 = MakeEdit(Panel11, "XPEdit4", 15);
  XPEdit5 = MakeEdit(Panel11, "XPEdit5", 31);
  XPEdit5->SetPasswordChar('*');
  XPEdit5->OnExit = [this](TObject *) {
    // Leaving the password field tells the window that holds the host panel, passing the field's
    // handle. SendMessage returns only when that window has handled it; with no parent nothing is
    // sent.
    if (HWND main = GetParent(panel_->Handle()))
      SendMessageA(main, WM_TRADE_FOCUS, 0, LPARAM(XPEdit5->Handle()));
  };
  XPEditSK1 = MakeEdit(Panel11, "XPEditSK1", 31);
  XPComboBoxSecurityType = new TXPComboBox(panel_);
  XPComboBoxSecurityType->SetParent(Panel11);
  XPComboBoxSecurityType->OnChange = [this](TObject *) {
    // The choice is stored before the desk's handler runs, so the handler finds the new index
    // there. The page is refreshed last, after the desk has reacted.
    desk_.login.securityIndex = XPComboBoxSecurityType->ItemIndex();
    desk_.XPComboBoxSecurityTypeChange();
    LoginPageChanged();
  };
  Name("XPComboBoxSecurityType", XPComboBoxSecurityType);
  XPCheckBox1 = new TXPCheckBox(panel_);
  XPCheckBox1->SetParent(Panel11);
  XPCheckBox1->SetCaption("保存客户号");
  Name("XPCheckBox1", XPCheckBox1);
  XPButton5 = MakeButton(Panel11, "XPButton5", "登录");
  XPButton5->OnClick = [this](TObject *) { desk_.XPButton5Click(); };
  XPButton6 = MakeButton(Panel11, "XPButton6", "退出");
  XPButton6->OnClick = [this](TObject *) { desk_.OnTradeCloseClick(TCloseSender::LoginExit); };
  Label10 = MakeLabel(Panel11, "Label10", "");
  // A fixed size keeps the label's area when its caption changes; with AutoSize the empty caption
  // would shrink it.
  Label10->AutoSize = false;
  LabelLockDoubts = MakeLabel(Panel11, "LabelLockDoubts", "");
  LabelLockDoubts->AutoSize = false;
  // A TColor holds red in its lowest byte, so this is red 0xC0 without green or blue.
  LabelLockDoubts->Font()->SetColor(TColor(0x0000C0));
  LabelLockDoubts->SetVisible(false);
  Label27 = MakeLabel(Panel11, "Label27", "");
  // Right alignment needs the fixed width set on the next line: a label that shrinks to its text
  // has no room to align it in.
  Label27->Alignment = taRightJustify;
  Label27->AutoSize = false;
  Label27->OnClick = [](TObject *) {};
  PanelVerify = MakePanel(Panel11, "PanelVerify", clWhite);
  // MakePanel hid it. It still appears only together with Panel11, its parent.
  PanelVerify->SetVisible(true);
  PanelVerify->OnDraw = [this](TObject *, HDC dc, RECT *r) { DrawVerifyCode(dc, *r); };
  PanelVerify->OnLButtonUp = [this](TObject *, int32_t, int32_t) { desk_.PanelVerifyClick(); };
  ImageSoftKey = MakePanel(Panel11, "ImageSoftKey", kPageColour);
  ImageSoftKey->SetVisible(true);
  ImageSoftKey->OnDraw = [this](TObject *, HDC dc, RECT *r) { DrawKeypadIcon(dc, *r); };
  ImageSoftKey->OnLButtonUp = [this](TObject *, int32_t, int32_t) {
    desk_.ImageSoftKeyClick();
    // The click on the icon must not leave the password field without the focus, so it is given
    // back once the desk has handled the click.
    XPEdit5->SetFocus();
  };
  PanelSoftKey = MakePanel(Panel11, "PanelSoftKey", 0xE0D0C0);
  for (int i = 0; i < 11; ++i) {
    // The eleven keys are named XPButton7 to XPButton17; lookups by name depend on this numbering.
    const std::string name = "XPButton" + std::to_string(7 + i);
    keypad[i] = MakeButton(PanelSoftKey, name, i == 10 ? "←退格" : "");
    // Ten keys fill two rows of five and the backspace key spans the row below. Key 7 has column 2
    // and row 1, so it stands at 4 + 2 * 39 = 82 and 4 + 28 = 32. The fifth column ends at 4 + 4 *
    // 39 + 36 = 196, which is also where the 192 wide backspace key ends.
    keypad[i]->SetBounds(i < 10 ? 4 + (i % 5) * 39 : 4, i < 10 ? 4 + (i / 5) * 28 : 60, i < 10 ? 36 : 192, 24);
    // The caption is read at the moment of the click, so the ten blank keys can be given other
    // digits later without new handlers. The index is captured by value because the loop variable
    // is gone by then.
    keypad[i]->OnClick = [this, i](TObject *) { desk_.XPButton7Click(keypad[i]->Caption().c_str()); };
  }
  for (int i = 0; i < 4; ++i) {
    static const char *const kCaptions[4] = {"普通", "键盘下单", "快单手", "套利"};
    XPRadioButtonUI[i] = new TXPRadioButton(panel_);
    XPRadioButtonUI[i]->SetParent(Panel11);
    XPRadioButtonUI[i]->SetCaption(kCaptions[i]);
    XPRadioButtonUI[i]->SetVisible(false);
    // The names count from 1 and the array from 0: index 0 is XPRadioButtonUI1.
    Name("XPRadioButtonUI" + std::to_string(i + 1), XPRadioButtonUI[i]);
  }
}

void TTradingWindow::BuildNavigation() {
  XPTreeView1 = new TXPTreeView(panel_);
  XPTreeView1->SetParent(panel_);
  XPTreeView1->SetVisible(false);
  // The order is the page numbering handed to the desk: "交易" is 0 and "交易统计" is 9. A new entry
  // anywhere but at the end would renumber the pages after it.
  for (const char *text : {"交易", "当日委托", "当日成交", "持仓", "条件单", "查询", "参数设置", "帮助及说明", "银期转帐",
                           "交易统计"})
    XPTreeView1->Items()->Add(nullptr, text);
  // The tree asks before it moves, so a refusal leaves the selection where it was. Changes made
  // while navigating_ is set, and child nodes, are not checked: their index counts within the
  // parent and is no page number.
  XPTreeView1->OnChanging = [this](TObject *, TTreeNode *node, bool &allow) {
    if (navigating_ || !node || node->Parent()) return;
    allow = desk_.CheckTradingPageChange(node->Index());
  };
  XPTreeView1->OnChange = [this](TObject *, TTreeNode *node) {
    if (!navigating_ && node && !node->Parent()) desk_.ShowTradingPage(node->Index());
  };
  Name("XPTreeView1", XPTreeView1);
  XPTabControl1 = new TXPTabControl(panel_);
  XPTabControl1->SetParent(panel_);
  XPTabControl1->SetVisible(false);
  // Same order as the tree's entries, so tab 3 and node 3 both mean "持仓". The strip has no tab for
  // the tree's last entry, page 9.
  for (const char *text : {"F1 交易", "F2 当日委托", "F3 当日成交", "F4 持仓", "F5 条件单", "F6 查询", "F8 参数设置",
                           "F9 帮助及说明", "￥ 银期转帐"})
    XPTabControl1->Tabs()->Add(text);
  // The target of a change is known only after it: it is checked there and
  // a refused change shows the page's tab again.
  XPTabControl1->OnChange = [this](TObject *) {
    // A tab change made by the program itself must not be checked or open a page again.
    if (navigating_) return;
    const int entry = XPTabControl1->TabIndex();
    if (!desk_.CheckTradingPageChange(entry)) {
      RedrawNavigation();
      return;
    }
    desk_.ShowTradingPage(entry);
  };
  Name("XPTabControl1", XPTabControl1);
}
