#include "trading/tradingwindow.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/xpdraw.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "trading/automationpages.h"
#include "trading/bankform.h"
#include "trading/conditionpage.h"
#include "trading/deskautomation.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/listrows.h"
#include "trading/optionform.h"
#include "trading/orderforms.h"
#include "trading/queryform.h"
#include "trading/tongjidlg.h"
#include "trading/tradingoptions.h"
#include "trading/tradingwindowkeys.h"

namespace {

void Fill(HDC dc, const RECT &r, COLORREF colour) { XPFill(dc, r, colour); }

void Frame(HDC dc, RECT &r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
  InflateRect(&r, -1, -1);
}

void Text(HDC dc, int x, int y, const char *text, const char *face, int height, int weight, COLORREF colour,
          int escapement = 0) {
  HFONT font = CreateFontA(height, 0, escapement, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, face);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text, int(strlen(text)));
  SelectObject(dc, old);
  DeleteObject(font);
}

bool OpenAddress(const char *address) {
  if (!address[0]) return false;
  if (intptr_t(ShellExecuteA(nullptr, "open", "IEXPLORE.EXE", address, nullptr, SW_SHOWNORMAL)) > 32) return true;
  return intptr_t(ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace

TTradingWindow::TTradingWindow(TOwnerDrawPanel *panel, TTradingDesk &desk) : panel_(panel), desk_(desk) {
  sizes.splitterMin = desk.splitterMin;
  Build();
  desk_.SetUi(*this);
  panelProc_ = panel_->WindowProc;
  panel_->WindowProc = [this](TMessage &m) { PanelProc(m); };
  panel_->OnResize = [this](TObject *s) { Panel7Resize(s); };
  panel_->OnDraw = [this](TObject *, HDC dc, RECT *r) { Panel7Draw(dc, *r); };
  panel_->OnGetMinMaxInfo = [this](TObject *, MINMAXINFO *info) { Panel7GetMinMaxInfo(info); };
  panel_->OnNcHittest = [this](TObject *, int32_t x, int32_t y, int32_t *result) { *result = Panel7NcHittest(x, y); };
  panel_->OnSetCursor = [this](TObject *, int32_t hit, bool *handled) { *handled = Panel7SetCursor(hit); };
  desk_.Data().orderCallAnswered = [this] { TakeLockPressedDuringCall(); };
}

TTradingWindow::~TTradingWindow() {
  // The desk outlives the window: nothing of it is asked of the list then.
  desk_.Data().orderCallAnswered = nullptr;
  desk_.showUndecidedDoubt = nullptr;
  desk_.doubtUndecided = nullptr;
  desk_.closeNote = nullptr;
  // The page forms hold their models, which end with the window; the
  // password controls go back to their own place first.
  if (queryForm) {
    for (TControl *control : std::initializer_list<TControl *>{XPComboBox2, XPEdit8, XPEdit9, XPEdit10, XPButton25})
      control->SetParent(XPTabControl2);
    delete queryForm;
  }
  delete bankForm;
  // The automation pages show models that end with the window.
  delete checkListPanel;
  delete conditionPagePanel;
  if (listArea) {
    Panel4->OnResize = nullptr;
    delete listArea;
  }
  if (dragHit_ && GetCapture() == panel_->Handle()) ReleaseCapture();
  panel_->WindowProc = panelProc_;
  panel_->OnResize = nullptr;
  panel_->OnDraw = nullptr;
  panel_->OnGetMinMaxInfo = nullptr;
  panel_->OnNcHittest = nullptr;
  panel_->OnSetCursor = nullptr;
}

void TTradingWindow::BuildStrip() {
  PanelCmdBtn = MakePanel(panel_, "PanelCmdBtn", clWhite);
  PanelCmdBtn->OnDraw = [this](TObject *, HDC dc, RECT *r) { PanelCmdBtnDraw(dc, *r); };
  struct Button {
    const char *name, *caption;
    TXPButton **field;
    std::function<void()> action;
  } buttons[] = {
      {"XPButtonCmdClose", "关闭", &XPButtonCmdClose, [this] { desk_.OnTradeCloseClick(TCloseSender::CmdClose); }},
      {"XPButtonCmdFloat", "浮动", &XPButtonCmdFloat, [this] { desk_.OnTradeFloatClick(true); }},
      {"XPButtonCmdMinimize", "隐藏", &XPButtonCmdMinimize, [this] { desk_.OnTradeHideClick(); }},
      {"XPButtonCmdLock", "锁定", &XPButtonCmdLock, [this] { desk_.OnTradeLockClick(); }},
  };
  int top = 2;
  for (Button &b : buttons) {
    TXPButton *button = MakeButton(PanelCmdBtn, b.name, b.caption);
    button->Hint = b.caption;
    button->SetBounds(1, top, 19, 36);
    top += 38;
    // The two characters of the caption, one above the other.
    button->OnDrawCaption = [button](TObject *, HDC dc, RECT &r) {
      const std::string c = button->Caption();
      for (size_t i = 0; i + 1 < c.size() && i < 4; i += 2)
        Text(dc, r.left - 2, r.top + int(i) * 7 - 1, c.substr(i, 2).c_str(), "宋体", 12, 400, 0x404040);
    };
    button->OnClick = [action = b.action](TObject *) { action(); };
    *b.field = button;
  }
}

// ---- the login page and the text page ----

void TTradingWindow::Panel11Resize() {
  const TLoginPlaces p = CentreLoginBlock(TLoginColumns{}, Panel11->Width());
  const int top = std::max(0, (Panel11->Height() - 210) / 2);
  Label26->SetBounds(p.x, top, 80, 16);
  XPListBox1->SetBounds(p.x, top + 18, 150, 110);
  Label7->SetBounds(p.labels, top + 22, 60, 16);
  Label8->SetBounds(p.labels, top + 50, 60, 16);
  LabelSK1->SetBounds(p.labels, top + 78, 60, 16);
  XPEdit4->SetBounds(p.edits, top + 18, 140, 21);
  XPEdit5->SetBounds(p.edits, top + 46, 140, 21);
  XPComboBoxSecurityType->SetBounds(p.edits, top + 74, 80, 21);
  XPEditSK1->SetBounds(p.codeEdit, top + 74, 54, 21);
  XPCheckBox1->SetBounds(p.checkBox, top + 18, 90, 20);
  ImageSoftKey->SetBounds(p.keypad, top + 46, 24, 21);
  PanelVerify->SetBounds(p.keypad, top + 73, 84, 24);
  PanelSoftKey->SetBounds(p.keypad, top + 70, 200, 90);
  XPButton5->SetBounds(p.button5, top + 104, 70, 24);
  XPButton6->SetBounds(p.button6, top + 104, 70, 24);
  Label10->SetBounds(p.x, top + 140, p.width, 20);
  Label27->SetBounds(p.edits + 140 - 300, top + 166, 300, 16);
  LabelLockDoubts->SetBounds(p.x, top + 186, p.width, 16);
}

void TTradingWindow::Panel13Resize() {
  const TTextPagePlaces p = TextPageLayout(Panel13->Width(), Panel13->Height(), desk_.pageState);
  auto place = [](TControl *c, const RECT &r) { c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); };
  place(XPRichEdit1, p.viewer);
  place(XPButton19, p.confirm);
  place(XPButton18, p.exit);
  XPButton19->SetVisible(p.showConfirm);
  XPButton18->SetVisible(p.showExit);
}

void TTradingWindow::ReadLoginPage(TLoginPageModel &page) {
  page.serverIndex = XPListBox1->ItemIndex();
  page.account = XPEdit4->Text();
  page.password = XPEdit5->Text();
  page.code = XPEditSK1->Text();
  page.securityIndex = XPComboBoxSecurityType->ItemIndex();
  page.saveAccount = XPCheckBox1->Checked();
  page.layoutRadio = 0;
  for (int i = 1; i < 4; ++i)
    if (XPRadioButtonUI[i]->Checked()) page.layoutRadio = i;
}

void TTradingWindow::LoginPageChanged() {
  const TLoginPageModel &m = desk_.login;
  XPListBox1->Items()->Clear();
  for (const std::string &s : m.servers) XPListBox1->Items()->Add(s);
  XPListBox1->SetItemIndex(m.serverIndex);
  XPListBox1->SetEnabled(m.serversEnabled);
  auto edit = [](TXPEdit *e, const std::string &text, bool enabled) {
    if (e->Text() != text) e->SetText(text);
    e->SetEnabled(enabled);
  };
  edit(XPEdit4, m.account, m.accountEnabled);
  edit(XPEdit5, m.password, m.passwordEnabled);
  edit(XPEditSK1, m.code, m.codeEnabled);
  XPComboBoxSecurityType->Items()->Clear();
  for (const std::string &s : m.securityItems) XPComboBoxSecurityType->Items()->Add(s);
  XPComboBoxSecurityType->SetItemIndex(m.securityIndex);
  XPComboBoxSecurityType->SetEnabled(m.securityEnabled);
  LabelSK1->SetVisible(m.securityShown);
  XPComboBoxSecurityType->SetVisible(m.securityShown);
  XPEditSK1->SetVisible(m.securityShown);
  // The code's picture belongs to the second factor: the lock's page,
  // which asks for the password only, hides it with the rest.
  PanelVerify->SetVisible(m.verifyShown && m.securityShown);
  XPCheckBox1->SetChecked(m.saveAccount);
  XPCheckBox1->SetEnabled(m.saveAccountEnabled);
  XPButton5->SetCaption(m.loginCaption);
  XPButton5->SetEnabled(m.loginEnabled);
  for (int i = 0; i < 4; ++i) {
    XPRadioButtonUI[i]->SetChecked(m.layoutRadio == i);
    XPRadioButtonUI[i]->SetEnabled(m.radiosEnabled);
  }
  Label10->SetCaption(m.message);
  Label10->Font()->SetColor(TColor(m.messageColour));
  Label10->Font()->SetSize(m.messageSize);
  if (!m.disclaimer.empty()) Label27->SetCaption(m.disclaimer);
  for (int i = 0; i < 10; ++i) keypad[i]->SetCaption(m.keypad[i]);
  PanelSoftKey->SetVisible(m.keypadShown);
  if (m.keypadShown) PanelSoftKey->BringToFront();
  Label18->SetCaption(m.bankNote);
  ShowLockDoubts();
}

void TTradingWindow::ShowLockDoubts() {
  // Only the count, and that the task page waits: the doubts' rows and the
  // page's lines are the trader's to see after the password.
  const size_t doubts = desk_.locked ? DoubtsWaiting() : 0;
  const bool tasks = desk_.locked && desk_.TasksWaitBehindLock();
  char text[200];
  if (doubts > 0 && tasks)
    snprintf(text, sizeof text, "检查列表中有 %zu 笔中断的委托待决定，任务页有信息待查看，解锁后显示。", doubts);
  else if (doubts > 0)
    snprintf(text, sizeof text, "检查列表中有 %zu 笔中断的委托待决定，解锁后请在检查列表中决定。", doubts);
  else
    snprintf(text, sizeof text, "任务页有信息待查看，解锁后显示。");
  if (doubts > 0 || tasks) LabelLockDoubts->SetCaption(text);
  LabelLockDoubts->SetVisible(doubts > 0 || tasks);
}

void TTradingWindow::TakeLockPressedDuringCall() {
  if (desk_.locked || !XPButtonCmdLock->HandleAllocated()) return;
  // Asking the queue turns the input that came meanwhile into messages.
  const HWND button = XPButtonCmdLock->Handle();
  MSG press;
  if (!PeekMessageA(&press, button, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE)) return;
  MSG release;
  PeekMessageA(&release, button, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE);
  desk_.OnTradeLockClick();
}

void TTradingWindow::VerifyCodeChanged() { PanelVerify->Invalidate(); }

void TTradingWindow::DrawVerifyCode(HDC dc, const RECT &rect) {
  Fill(dc, rect, 0xFFFFFF);
  const TLoginPageModel &m = desk_.login;
  for (int i = 0; i < 4 && m.verifyCode[i]; ++i) {
    const char c[2] = {m.verifyCode[i], 0};
    Text(dc, 20 * i, 0, c, "Tahoma", -22, 400, m.verifyColours[i], m.verifyAngles[i]);
  }
}

void TTradingWindow::DrawKeypadIcon(HDC dc, const RECT &rect) {
  Fill(dc, rect, 0xF7EFE8);
  RECT body{rect.left + 2, rect.top + 4, rect.right - 2, rect.bottom - 3};
  Frame(dc, body, 0x804000);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) {
      RECT key{body.left + 1 + col * 5, body.top + 1 + row * 5, body.left + 4 + col * 5, body.top + 4 + row * 5};
      Fill(dc, key, 0x804000);
    }
}

void TTradingWindow::FocusPasswordEdit() {
  // The effect of the click the login makes at the password edit's corner.
  if (XPEdit5->Showing()) XPEdit5->SetFocus();
}

void TTradingWindow::ClearViewer() { XPRichEdit1->Clear(); }

bool TTradingWindow::LoadViewer(const char *path) {
  XPRichEdit1->Lines()->LoadFromFile(platform::ResolvePath(path));
  return !XPRichEdit1->Text().empty();
}

void TTradingWindow::FocusTextConfirm() {
  // The text itself still scrolls by the mouse, or by its keys after
  // Shift+Tab.
  if (XPButton19->Showing() && XPButton19->Enabled()) XPButton19->SetFocus();
}

void TTradingWindow::ViewerPlain() {
  XPRichEdit1->SetWordWrap(false);
  XPRichEdit1->SetAlignment(taLeftJustify);
  XPRichEdit1->Font()->SetSize(viewerFontSize_);
}

void TTradingWindow::ShowNotice(const char *text) {
  XPRichEdit1->SetWordWrap(true);
  XPRichEdit1->SetAlignment(taCenter);
  SendMessageA(XPRichEdit1->Handle(), EM_AUTOURLDETECT, TRUE, 0);
  SendMessageA(XPRichEdit1->Handle(), EM_SETEVENTMASK, 0, LPARAM(ENM_LINK));
  XPRichEdit1->SetText(text ? text : "");
}

void TTradingWindow::ShowQuickKeys() {
  // The quick order panel's direction and offset start at their first item.
  for (const char *name : {"XPComboBoxF9", "XPComboBoxF10"})
    if (auto *box = dynamic_cast<TCustomComboBox *>(Control(name))) box->SetItemIndex(0);
}

void TTradingWindow::ClearContractCombos() {
  if (orderForms) orderForms->ClearContractLists();
}

void TTradingWindow::FillContractCombos() {
  if (orderForms) orderForms->FillContractLists();
}

void TTradingWindow::ViewerFontSize(int size) {
  viewerFontSize_ = size;
  XPRichEdit1->Font()->SetSize(size);
}

void TTradingWindow::TaskProgress(const std::string &text) {
  XPRichEdit1->SetText(text);
  // The page follows the newest line, as a log does.
  SendMessageA(XPRichEdit1->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
}

void TTradingWindow::TextButtons(const char *confirm, const char *exit) {
  XPButton19->SetCaption(confirm);
  XPButton18->SetCaption(exit);
}

// ---- the frame ----

bool TTradingWindow::Docked() { return panel_->Align() == alBottom; }

RECT TTradingWindow::PanelBounds() {
  return RECT{panel_->Left(), panel_->Top(), panel_->Left() + panel_->Width(), panel_->Top() + panel_->Height()};
}

bool TTradingWindow::PanelVisible() { return panel_->Visible(); }

SIZE TTradingWindow::MainClientSize() {
  TWinControl *main = panel_->Parent();
  return main ? SIZE{main->ClientWidth(), main->ClientHeight()} : SIZE{1024, 768};
}

void TTradingWindow::Dock(int height) {
  panel_->SetAlign(alBottom);
  panel_->SetHeight(height);
  Splitter2->SetVisible(panel_->Visible());
  Splitter2->SetAlign(alBottom);
}

void TTradingWindow::Float(const RECT &r) {
  Splitter2->SetVisible(false);
  panel_->SetAlign(alNone);
  panel_->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  // Over the page, but only the window goes on top: the order of the main
  // window's controls decides where the window docks again, below its
  // splitter.
  SetWindowPos(panel_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  panel_->SetVisible(true);
}

void TTradingWindow::RepaintFrame() { panel_->Invalidate(); }

void TTradingWindow::ConnectionBand(int height) {
  Splitter2->SetHeight(height);
  Splitter2->Invalidate();
}

void TTradingWindow::SelectNavigation(int item) {
  navigating_ = true;
  if (item >= 0) {
    if (TTreeNode *node = XPTreeView1->Items()->Item(item)) XPTreeView1->SetSelected(node);
    if (item < XPTabControl1->Tabs()->Count()) XPTabControl1->SetTabIndex(item);
  } else if (desk_.pageState == kPageTradingCheckList) {
    // A doubt's list is no entry of its own: every entry leads away from
    // it, the one the trader came from too.
    XPTreeView1->SetSelected(nullptr);
    XPTabControl1->SetTabIndex(-1);
  }
  navigating_ = false;
}

void TTradingWindow::Panel7Resize(TObject *) {
  ++layoutCount;
  const bool docked = Docked();
  const size_t doubts = DoubtsWaiting();
  if (docked) {
    // A window docked lower than the page needs is raised to it; the
    // splitter keeps it there.
    const int least = DockedMinHeight(desk_.Data().options.Layout, desk_.ShownPage(), sizes, doubts > 0);
    Splitter2->MinSize = least;
    if (panel_->Height() < least) panel_->SetHeight(least);
  } else if (doubts > 0 && panel_->Height() < kFloatMinHeight + sizes.doubtLineHeight) {
    // Floating, the doubt line takes no room from the order panel either.
    panel_->SetHeight(kFloatMinHeight + sizes.doubtLineHeight);
  }
  const TTradingLayout l = ComputeTradingLayout(panel_->Width(), panel_->Height(), docked, desk_.Data().options.Layout,
                                                desk_.collapsed, desk_.ShownPage(), sizes, desk_.orderTag, doubts > 0);
  XPButton48->Hint = l.collapseHint;
  if (!l.changed) return;
  if (doubts > 0) {
    char text[200];
    snprintf(text, sizeof text, "检查列表中尚有 %zu 笔中断的委托待决定。按 F7 或点击此处回到检查列表。", doubts);
    XPButtonDoubt->SetCaption(text);
  }
  TControl *parts[kPartCount] = {Panel11,   Panel13,  Panel21,       XPTreeView1,   XPTabControl1, PanelCmdBtn,
                                 XPButton48, Panel1012, Panel12,     PanelF22,      Panel4,        XPTabControl2,
                                 XPTabControl3, Panel25, logPage,    Panel14,       XPTabControl4, XPButtonDoubt};
  const auto resize = Panel4->OnResize;
  Panel4->OnResize = nullptr;
  for (int i = 0; i < kPartCount; ++i) {
    const TPartPlacement &p = l.parts[i];
    if (p.place) parts[i]->SetBounds(p.left, p.top, p.width, p.height);
    if (p.show >= 0) parts[i]->SetVisible(p.show == 1);
  }
  if (l.cancellableFilter >= 0) cancellableFilter = l.cancellableFilter == 1;
  if (l.listAreaLayout && resize) resize(Panel4);
  Panel4->OnResize = resize;
  SelectNavigation(l.navItem);
  // The text page's buttons depend on the page, not only on its size.
  Panel13Resize();
  OrderTabStops();
  // A whole-window page that went keeps no keyboard: the statement's
  // "确认", hidden by the trading page after the login, hands it on to the
  // page shown now.
  const HWND focus = GetFocus();
  for (TWinControl *page : std::initializer_list<TWinControl *>{Panel11, Panel13, Panel21})
    if (focus && !page->Visible() && page->HandleAllocated() && IsChild(page->Handle(), focus) && panel_->Visible()) {
      FocusShownPage();
      break;
    }
  PanelCmdBtn->Invalidate();
  panel_->Invalidate();
}

// Tab goes through the window as it shows: the navigation, the order panel
// and the lists in their places from left to right (or the quick order
// panel above the lists), the other pages, the command strip last.
void TTradingWindow::OrderTabStops() {
  std::vector<TWinControl *> order = {XPTreeView1, XPTabControl1};
  const std::vector<TWinControl *> lists = {Panel4, Panel14, XPTabControl4};
  switch (desk_.Data().options.Layout) {
    case kLayoutKeyboard:
      order.insert(order.end(), lists.begin(), lists.end());
      order.insert(order.end(), {XPButton48, Panel12});
      break;
    case kLayoutQuick:
      order.push_back(PanelF22);
      order.insert(order.end(), lists.begin(), lists.end());
      break;
    default:
      order.insert(order.end(), {Panel1012, XPButton48});
      order.insert(order.end(), lists.begin(), lists.end());
      break;
  }
  order.insert(order.end(), {XPTabControl2, XPTabControl3, Panel25, logPage, PanelCmdBtn});
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i]) order[i]->SetTabOrder(int(i));
}

void TTradingWindow::FocusShownPage() {
  TWinControl *target = nullptr;
  // The quick order panel has no collapse button: it shows in its layout
  // whatever another layout left collapsed.
  const int layout = desk_.Data().options.Layout;
  const bool panelShown = layout == kLayoutQuick || (!desk_.collapsed && layout != kLayoutArbitrage);
  // Behind the lock's page a login by itself may stand on any page.
  switch (desk_.ShownPage()) {
    case kPageTrading:
      if (orderForms && panelShown) {
        switch (layout) {
          case kLayoutKeyboard: target = orderForms->ComboBox1; break;
          case kLayoutQuick: target = orderForms->XPComboBoxF1; break;
          default: target = orderForms->ComboBox1001; break;
        }
      } else if (listArea) {
        target = listArea->XPListView3;
      }
      break;
    case kPageOrders: target = listArea ? listArea->XPListView1 : nullptr; break;
    case kPageTrades: target = listArea ? listArea->XPListView2 : nullptr; break;
    case kPagePositions: target = listArea ? listArea->XPListView3 : nullptr; break;
    case kPageConditions: target = conditionPagePanel ? conditionPagePanel->XPListViewConditionOrder : nullptr; break;
    // The check list's default button: Enter confirms what the trader checked.
    case kPageCheckList: target = checkListPanel ? checkListPanel->XPButton50 : nullptr; break;
    // Brought up for a doubt: its row is selected, for the menu.
    case kPageTradingCheckList: target = checkListPanel ? checkListPanel->XPListView5 : nullptr; break;
    case kPageQuery: target = XPTabControl2; break;
    case kPageBank: target = XPTabControl3; break;
    // A run's page: its log, where Enter stops nothing and the window's
    // keys still act.
    case kPageTasks: target = XPRichEdit1; break;
    // The lock's page: its password field, unless a dialog over the main
    // window has the keyboard (its end gives it back here).
    case kPageLogin:
      if (!desk_.locked) break;
      if (TCustomForm *main = panel_->ParentForm(); main && main->HandleAllocated() && !IsWindowEnabled(main->Handle()))
        return;
      target = XPEdit5;
      break;
    default: break;
  }
  // Disabled (the quick panel's contract box under one-click ordering) or
  // not shown: the navigation keeps the keyboard in the window.
  if (!target || !target->HandleAllocated() || !IsWindowVisible(target->Handle()) || !target->Enabled())
    target = Docked() ? static_cast<TWinControl *>(XPTreeView1) : XPTabControl1;
  if (target && target->HandleAllocated() && IsWindowVisible(target->Handle())) target->SetFocus();
}

size_t TTradingWindow::DoubtsWaiting() const { return automation_ ? automation_->journal.Doubts().size() + automation_->journal.LateDoubts().size() : 0; }

bool TTradingWindow::BackToDoubt() {
  if (desk_.locked || desk_.pageState < kPageTrading || DoubtsWaiting() == 0 || !desk_.showUndecidedDoubt) return false;
  // Over a run's page too, as a doubt that comes up during the run does.
  return desk_.showUndecidedDoubt();
}

void TTradingWindow::NoteKeyboardAsHidden() {
  const HWND focus = GetFocus();
  keyboardLeft_ = focus && panel_->HandleAllocated() && IsChild(panel_->Handle(), focus) ? focus : nullptr;
}

void TTradingWindow::GiveKeyboardBack() {
  doubtsToldHidden_ = 0;
  if (desk_.locked) {
    keyboardLeft_ = nullptr;
    FocusShownPage();
    return;
  }
  // A doubt still to decide shows first, the keyboard on its row.
  if (DoubtsWaiting() > 0 && !desk_.locked && desk_.pageState >= kPageTrading && desk_.pageState != kPageTasks &&
      desk_.pageState != kPageTradingCheckList && desk_.showUndecidedDoubt) {
    keyboardLeft_ = nullptr;
    if (desk_.showUndecidedDoubt()) return;
  }
  const HWND field = std::exchange(keyboardLeft_, nullptr);
  if (field && panel_->HandleAllocated() && IsChild(panel_->Handle(), field) && IsWindowVisible(field) &&
      IsWindowEnabled(field)) {
    ::SetFocus(field);
    return;
  }
  // A login page keeps its keys for the trader's click: the window also
  // comes back on it for a login the program makes by itself. The keyboard
  // panel's block takes them by the trading key's click, but for a doubt's
  // list, which takes them as it comes up.
  if (desk_.pageState == kPageTradingCheckList ||
      (desk_.pageState >= kPageTrading && desk_.Data().options.Layout != kLayoutKeyboard))
    FocusShownPage();
}

int TTradingWindow::Panel7NcHittest(int screenX, int screenY) {
  const TPoint at = panel_->ScreenToClient(TPoint{screenX, screenY});
  return TradingHitTest(Docked(), at.x, at.y, panel_->Width(), panel_->Height());
}

bool TTradingWindow::Panel7SetCursor(int hit) {
  const LPCSTR cursor = Docked() ? nullptr : TradingHitCursor(hit);
  if (!cursor) return false;
  SetCursor(LoadCursorA(nullptr, cursor));
  return true;
}

void TTradingWindow::Panel7GetMinMaxInfo(MINMAXINFO *info) {
  if (!info || Docked()) return;
  info->ptMinTrackSize.x = kFloatMinWidth;
  info->ptMinTrackSize.y = kFloatMinHeight + (DoubtsWaiting() > 0 ? sizes.doubtLineHeight : 0);
}

void TTradingWindow::PanelProc(TMessage &m) {
  switch (m.Msg) {
    case WM_NCMOUSEMOVE:
      Panel7SetCursor(int(m.WParam));
      m.Result = 0;
      return;
    case WM_NCLBUTTONDOWN: {
      const int hit = int(m.WParam);
      if (Docked() || !TradingHitCursor(hit)) break;
      dragHit_ = hit;
      dragFrom_ = POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      dragStart_ = PanelBounds();
      SetCapture(panel_->Handle());
      m.Result = 0;
      return;
    }
    case WM_MOUSEMOVE:
      if (dragHit_) {
        const TPoint at = panel_->ClientToScreen(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
        const RECT r = TradingDragRect(dragHit_, dragStart_, at.x - dragFrom_.x, at.y - dragFrom_.y);
        SetWindowPos(panel_->Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOACTIVATE | SWP_NOZORDER);
        m.Result = 0;
        return;
      }
      break;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (dragHit_) {
        dragHit_ = 0;
        if (m.Msg == WM_LBUTTONUP) ReleaseCapture();
        m.Result = 0;
        return;
      }
      break;
    default: break;
  }
  panelProc_(m);
}

void TTradingWindow::Panel7Draw(HDC dc, const RECT &rect) {
  if (Docked()) {
    Fill(dc, rect, ColorToRGB(panel_->Color()));
    return;
  }
  RECT r = rect;
  Frame(dc, r, RGB(0, 19, 140));
  Frame(dc, r, RGB(0, 30, 160));
  Frame(dc, r, RGB(0, 72, 241));
  const RECT band{r.left, r.top, r.right, r.top + 21};
  Fill(dc, band, RGB(0, 72, 241));
  Fill(dc, RECT{r.left, band.bottom, r.right, r.bottom}, ColorToRGB(panel_->Color()));
  const int state = desk_.connectionState;
  char title[64];
  if (state < 0) {
    strncopy(title, state == -1 ? "交易服务器已断开。正在自动重连，请等待..." : state == -2 ? "您已被交易服务器断开。"
                                                                                           : "重新登录时出现错误。",
             63);
  } else {
    strncopy(title, Application()->Title.c_str(), 63);
  }
  Text(dc, band.left + 4, band.top + 5, title, "宋体", 12, 700, state < 0 ? RGB(255, 0, 0) : RGB(255, 255, 255));
}

void TTradingWindow::PanelCmdBtnDraw(HDC dc, const RECT &rect) {
  Fill(dc, rect, 0xFFFFFF);
  TStripChar chars[16];
  const int n = StripNameChars(desk_.holderName.c_str(), rect.bottom, desk_.Data().options.Left, chars);
  for (int i = 0; i < n; ++i) Text(dc, 4, chars[i].y, chars[i].text, "Tahoma", 14, 700, RGB(64, 64, 64));
}

void TTradingWindow::DrawCollapse(HDC dc, RECT &r) {
  // The chevron points to where the order panel goes.
  const bool right = desk_.Data().options.Layout == kLayoutKeyboard;
  const bool pointLeft = desk_.collapsed ? right : !right;
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    const int x = pointLeft ? cx - 2 + i : cx + 1 - i;
    XPLine(dc, x, cy - 3 + i, x, cy + 4 - i, 0x404040);
  }
}

void TTradingWindow::TradeFocus(LPARAM control) {
  if (control != LPARAM(XPEdit5->Handle())) return;  // only compared, never used
  const HWND focus = GetFocus();
  if (focus == XPEdit5->Handle()) return;
  for (TXPButton *key : keypad)
    if (focus == key->Handle()) return;
  desk_.login.keypadShown = false;
  PanelSoftKey->SetVisible(false);
}

// ---- focus-back and mirroring ----

void TTradingWindow::RefocusOrderPanel() {
  // A dialog that ended behind the lock gives the keyboard to its page.
  if (desk_.locked) return FocusShownPage();
  const int layout = desk_.Data().options.Layout;
  if (desk_.collapsed || layout > kLayoutKeyboard) return;
  // A click on the ordinary panel puts the keyboard into its contract field;
  // the keyboard panel's lands on its button block, which gives it to
  // "查可开", so that the next digit orders again.
  TWinControl *target = layout == kLayoutNormal ? static_cast<TWinControl *>(Panel1012) : Panel12;
  if (layout == kLayoutNormal && orderForms && orderForms->ComboBox1001->Showing()) target = orderForms->ComboBox1001;
  if (layout == kLayoutKeyboard && orderForms && orderForms->XPButton39->Showing()) target = orderForms->XPButton39;
  if (target->Showing()) target->SetFocus();
}

void TTradingWindow::ClearOrderStatusLine() {
  if (dispatcher_) dispatcher_->panel.label1005.clear();
  // The line on screen: the one-click warning goes with the rest.
  if (orderForms) orderForms->ClearStatusLine();
}

void TTradingWindow::SetSkinColours(COLORREF splitter, COLORREF quickDeal) {
  Splitter2->SetColor(TColor(splitter));
  quickDealColour = quickDeal;
  if (orderForms) orderForms->PanelQuickDeal->SetColor(TColor(quickDeal));
}

void TTradingWindow::ShowQuickDeal(bool show) {
  quickDealShown = show;
  // The bar follows at once: docking hides it, floating shows it again.
  if (orderForms) orderForms->PanelQuickDeal->SetVisible(QuickDealOnScreen());
}

bool TTradingWindow::QuickDealOnScreen() const {
  return quickDealShown && desk_.Data().options.Layout <= kLayoutKeyboard;
}

void TTradingWindow::PutCursor(POINT screen) { SetCursorPos(screen.x, screen.y); }

void TTradingWindow::RefocusOrderArea() {
  if (desk_.locked) return FocusShownPage();
  const int layout = desk_.Data().options.Layout;
  if (desk_.pageState >= 12 && desk_.pageState <= 15 && !desk_.collapsed && layout <= kLayoutKeyboard) {
    RefocusOrderPanel();
    return;
  }
  TWinControl *nav = Docked() ? static_cast<TWinControl *>(XPTreeView1) : XPTabControl1;
  if (nav->Showing()) nav->SetFocus();
}

void TTradingWindow::MirrorPanelToQuickDeal(bool contract, bool volume, bool price) {
  const int layout = desk_.Data().options.Layout;
  if (layout > kLayoutKeyboard) return;
  if (contract) quickDeal.contract = orderPanel.contract;
  if (volume) {
    quickDeal.volume = orderPanel.volume;
    quickDeal.stepper = atoi(orderPanel.volume.c_str());
  }
  if (price) {
    quickDeal.price = orderPanel.price;
    quickDeal.priceEnabled = orderPanel.priceEnabled;
  }
}

void TTradingWindow::MirrorQuickDealToPanel(bool contract, bool volume, bool price) {
  const int layout = desk_.Data().options.Layout;
  if (layout > kLayoutKeyboard) return;
  if (contract) orderPanel.contract = quickDeal.contract;
  if (volume) {
    orderPanel.volume = quickDeal.volume;
    orderPanel.stepper = atoi(quickDeal.volume.c_str()) & 0xFFFF;
  }
  if (price) {
    orderPanel.priceKind = quickDeal.priceEnabled ? "1.限价" : "3.市价";
    orderPanel.price = quickDeal.price;
    orderPanel.priceEnabled = quickDeal.priceEnabled;
  }
}

void TTradingWindow::Label38Click() {
  if (OpenAddress(Label38->Caption().c_str())) return;
  MessageBoxA(GetParent(panel_->Handle()), "无法启动浏览器。  ", "错误", MB_ICONERROR | MB_TOPMOST);
  RefocusOrderArea();
}

void TTradingWindow::Label41Click() {
  char help[256] = {};
  GetPrivateProfileStringA("UserInfo", "HelpWeb", "", help, sizeof help, "..\\cfg\\usersetting.ini");
  if (OpenAddress(help)) return;
  MessageBoxA(GetParent(panel_->Handle()), "无法启动浏览器。  ", "错误", MB_ICONERROR | MB_TOPMOST);
  RefocusOrderArea();
}

void TTradingWindow::OrderFilter(bool cancellable, bool allShown) {
  cancellableFilter = cancellable;
  allFilterShown = allShown;
}

int TTradingWindow::NavigationItem() const {
  switch (desk_.pageState) {
    case kPageTrading: return 0;
    case kPageOrders: return 1;
    case kPageTrades: return 2;
    case kPagePositions: return 3;
    case kPageConditions: return 4;
    case kPageQuery: return 5;
    case kPageAbout: return 7;
    case kPageBank: return 8;
    default: return -1;
  }
}

void TTradingWindow::RedrawNavigation() {
  SelectNavigation(NavigationItem());
  XPTabControl1->Invalidate();
}

TTradeKeyTargets &TTradingWindow::Keys() {
  if (!keys_) keys_ = std::make_unique<TTradingWindowKeys>(*this, desk_);
  return *keys_;
}

void TTradingWindow::ReadPasswordPage(TPasswordPageModel &page) {
  page.kind = XPComboBox2->ItemIndex();
  page.current = XPEdit8->Text();
  page.fresh = XPEdit9->Text();
  page.repeat = XPEdit10->Text();
}

void TTradingWindow::PasswordPageChanged(const TPasswordPageModel &page) {
  XPEdit8->SetText(page.current);
  XPEdit9->SetText(page.fresh);
  XPEdit10->SetText(page.repeat);
}

void TTradingWindow::FocusCurrentPassword() {
  if (XPEdit8->Showing()) XPEdit8->SetFocus();
}

bool TTradingWindow::RunOptionsDialog() { return RunOptionForm(desk_.Data()); }

void TTradingWindow::OptionsConfirmed() {
  if (orderForms) orderForms->OptionsConfirmed();
}

void TTradingWindow::OrderLayoutChanged(int from, int to) {
  // The keyboard panel starts without a price and with a limit order; the
  // bar shows the panel now in use.
  if (from == kLayoutNormal && to == kLayoutKeyboard) {
    orderPanel.price.clear();
    orderPanel.priceKind = "1.限价";
  }
  MirrorPanelToQuickDeal(true, true, true);
  if (orderForms) orderForms->OrderLayoutChanged(from, to);
}

void TTradingWindow::RunReportDialog() { ShowAccountReport(nullptr, desk_.Data().accountReport); }

void TTradingWindow::BankPageReset() {
  if (!bankForm) {
    Bank();
    bankForm = new TBankForm(panel_, *bankPage);
    bankForm->SetBorderStyle(bsNone);
    bankForm->SetParent(XPTabControl3);
    bankForm->SetAlign(alClient);
    bankForm->Label18->SetCaption(Label18->Caption());
    bankForm->Show();
  }
  queryGate.intervalMs = uint32_t(desk_.queryInterval);
  // The login chain filled the desk's bank list.
  if (bankPage->items.size() != size_t(desk_.Data().banks.GetCount())) bankPage->TakeBanks();
  if (dispatcher_) bankPage->withdrawMinimum = dispatcher_->withdrawMinimum;
  bankPage->Enter();
  bankForm->XPTabControl3Change(bankForm->XPTabControl3);
}

void TTradingWindow::QueryTabChange() {
  if (!queryForm) {
    Query();
    queryForm = new TQueryForm(panel_, *queryPage);
    queryForm->SetBorderStyle(bsNone);
    for (TControl *control : std::initializer_list<TControl *>{XPComboBox2, XPEdit8, XPEdit9, XPEdit10, XPButton25})
      control->SetParent(queryForm->Panel15);
    queryForm->SetParent(XPTabControl2);
    queryForm->SetAlign(alClient);
    queryForm->Show();
  }
  queryGate.intervalMs = uint32_t(desk_.queryInterval);
  queryForm->XPTabControl2Change(queryForm->XPTabControl2);
}

// ---- the dispatcher's pages ----

TBankPage &TTradingWindow::Bank() {
  if (!bankPage) {
    bankPage = std::make_unique<TBankPage>(desk_.Data(), queryGate);
    bankPage->window = panel_->Handle();
    bankPage->showPage = [this] {
      if (bankForm) bankForm->ShowPage();
    };
  }
  return *bankPage;
}

TQueryPage &TTradingWindow::Query() {
  if (!queryPage) {
    queryPage = std::make_unique<TQueryPage>(queryGate);
    queryPage->FollowDispatcher([this] { return dispatcher_; });
  }
  return *queryPage;
}

void TTradingWindow::ConnectDispatcher(TTradeDispatcher &dispatcher) {
  dispatcher_ = &dispatcher;
  TDispatchHooks &h = dispatcher.hooks;
  h.showNotice = [this](const char *text) { ShowNotice(text); };
  h.bankPage = [this](WPARAM wParam, LPARAM block) {
    Bank().OnNotify(wParam, block);
    if (bankForm) bankForm->ShowPage();
  };
  h.bankFunds = [this](int32_t minimum, double withdrawable) {
    Bank().OnFuturesFunds(minimum, withdrawable);
    if (bankForm) bankForm->ShowPage();
  };
  h.queryPageFile = [this](const char *path) {
    Query().memo = ReadTextFile(path);
    if (queryForm) queryForm->ShowPage();
  };
  h.queryStatementShown = [this] {
    Query().StatementKindClick(Query().daily);
    if (queryForm) queryForm->ShowPage();
  };
  h.queryPageNotice = [this](const char *text, bool red) {
    Query().hint = text ? text : "";
    queryPage->hintColour = red ? TQueryPage::kRed : TQueryPage::kBlue;
    if (queryForm) queryForm->ShowPage();
  };
  TAccountReport &report = desk_.Data().accountReport;
  h.reportDialog = [&report]() -> HWND { return report.ActiveTongJiDlg ? report.window : nullptr; };
  h.onSettlementInfo = [&report](const char *block, bool) {
    // The plug-in's block is writable: the report marks a day without a
    // statement in it.
    if (block) report.OnSettlementInfo(const_cast<char *>(block));
  };
}

TListAreaForm *TTradingWindow::ShowListArea(TListCommands &commands) {
  if (listArea || !dispatcher_) return listArea;
  listArea = new TListAreaForm(panel_, desk_, *dispatcher_, commands);
  listArea->SetBorderStyle(bsNone);
  listArea->SetParent(Panel4);
  listArea->SetAlign(alClient);
  listArea->Show();
  const auto previous = Panel4->OnResize;
  Panel4->OnResize = [this, previous](TObject *sender) {
    if (previous) previous(sender);
    // The conditions page keeps its tab control; the lists cover the rest.
    const int page = desk_.pageState;
    listArea->SetVisible(page >= kPageTrading && page <= kPagePositions);
    listArea->Panel4Resize();
  };
  // Open-trigger orders kept, sent or cancelled show in the order list at
  // once.
  dispatcher_->book.orderListChanged = [this] {
    OnOrderRadioClick(dispatcher_->book, desk_.Data(), desk_.pageState, desk_.orderTag);
    if (listArea) listArea->ShowOrders();
  };
  commands.mirrorPanelToQuickDeal = [this] { MirrorPanelToQuickDeal(true, true, true); };
  commands.quickDealVisible = [this] { return QuickDealOnScreen(); };
  commands.preparePanel = [this](const TPanelPrepare &p) {
    if (p.layout != kLayoutNormal && p.layout != kLayoutKeyboard) return;
    orderPanel.contract = p.contract;
    if (p.contractOnly) return;
    if (p.volume > 0) orderPanel.volume = std::to_string(p.volume);
    orderPanel.price = p.price;
    orderPanel.priceKind = p.priceKind;
    if (p.focusPrice) RefocusOrderPanel();
  };
  listArea->ShowAll();
  return listArea;
}
