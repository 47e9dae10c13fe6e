#include "trading/automationpages.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classlib/graphics.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "trading/firingjournal.h"
#include "trading/formparts.h"

namespace {

constexpr COLORREF kPagesOddRow = RGB(245, 245, 245);
constexpr COLORREF kPagesActionBlue = RGB(0, 0, 255);
// The check list's condition column, as wide as its plain rows need.
constexpr int kCheckConditionWidth = 284;

// The check list's heading: what its rows take. A doubt's row takes the
// choices of its menu; brought up while trading, the list holds only what
// the trader decides, and a deletion asks first; once none is left to
// decide, it says so.
const char *CheckListHeading(bool trading, bool doubts) {
  if (trading && !doubts) return "没有待您决定的中断委托。请点击“确认”按钮返回交易。";
  if (trading)
    return "中断的委托待您决定：右键点击其行（或选中后按Shift+F10、菜单键），选择“认定委托…为此单”、“另发此单”或“删除”，"
           "删除前先询问；迟到的委托选择“撤销委托…”或“保留委托…”。决定完毕请点击“确认”按钮。";
  if (doubts)
    return "为防止误触发，请检查以下各项“止损止盈”及“条件单”。要删除其中某项，点击其右侧的“删除”即可；中断的委托请右键点击其行"
           "（或按Shift+F10、菜单键）选择，确认后未决定的仍留在列表中待您决定。检查完毕请点击“确认”按钮。";
  return "为防止误触发，请检查以下各项“止损止盈”及“条件单”。要删除其中某项，点击其右侧的“删除”即可。检查完毕请点击“确认”按钮。";
}

// Image 0 an active order (a green bar), image 1 a paused one (two red bars).
void PagesAddPausedImages(TImageList *list) {
  list->SetSize(16, 16);
  for (int paused = 0; paused < 2; ++paused) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 16, 16};
    HBRUSH mask = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, mask);
    DeleteObject(mask);
    HBRUSH fill = CreateSolidBrush(paused ? RGB(208, 0, 0) : RGB(0, 160, 0));
    if (paused) {
      RECT left{4, 3, 7, 13}, right{9, 3, 12, 13};
      FillRect(dc, &left, fill);
      FillRect(dc, &right, fill);
    } else {
      RECT bar{3, 6, 13, 10};
      FillRect(dc, &bar, fill);
    }
    DeleteObject(fill);
    SelectObject(dc, old);
    DeleteDC(dc);
    list->AddMasked(bitmap, TColor(RGB(255, 0, 255)));
    DeleteObject(bitmap);
  }
}

void PagesColumns(TXPListView *list, std::initializer_list<std::pair<const char *, int>> columns) {
  for (const auto &c : columns) {
    TListColumn *column = list->Columns()->Add();
    column->SetCaption(c.first);
    column->SetWidth(c.second);
  }
}

}  // namespace

std::array<int, kConditionPageColumns> ConditionPageColumnWidths(int tab, int clientWidth, int timeWidth) {
  std::array<int, kConditionPageColumns> widths = {60, 206, 156, 100, 162, 60, 60, 60};
  if (tab == 1) widths[0] = std::max(132, timeWidth), widths[1] = 210, widths[4] = 168;
  int total = 0;
  for (int w : widths) total += w;
  if (clientWidth <= 0 || clientWidth >= total) return widths;
  int used = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    widths[i] = std::max(24, widths[i] * clientWidth / total);
    used += widths[i];
  }
  // The trigger time shows whole.
  if (tab == 1 && widths[0] < timeWidth) {
    used += timeWidth - widths[0];
    widths[0] = timeWidth;
  }
  // What the rounding left (or the time took) goes to the condition column.
  widths[1] = std::max(24, widths[1] + clientWidth - used);
  return widths;
}

// ---- the check list ----

TCheckListPanel::TCheckListPanel(TComponent *owner, TAutomationCheckList &list) : TPanel(owner), list_(list) {
  SetBounds(0, 0, 640, 300);
  SetColor(clWhite);
  Label47 = PlaceControl<TLabel>(owner, this, 10, 8, 620, 32);
  Label47->AutoSize = false;
  Label47->WordWrap = true;
  Label47->SetCaption(CheckListHeading(false, false));
  XPListView5 = PlaceControl<TXPListView>(owner, this, 10, 44, 560, 220);
  XPListView5->RowSelect = true;
  XPListView5->ReadOnly = true;
  PagesColumns(XPListView5, {{"类型", 66}, {"合约", 60}, {"数量", 37}, {"触发条件", kCheckConditionWidth}, {"操作", 48}});
  XPListView5->Columns()->Items(kCheckColumnAction)->SetAlignment(taCenter);
  XPListView5->OnCustomDrawItem = [this](TCustomListView *, TListItem *item, TCustomDrawState state,
                                         bool &defaultDraw) {
    defaultDraw = false;
    DrawRow(item, state);
  };
  XPListView5->OnMouseDown = [this](TObject *, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbLeft) XPListView5MouseDown(x, y);
    if (button == mbRight) XPListView5ContextPopup(x, y);
  };
  checkMenu = new TPopupMenu(owner);
  for (const char *caption : {"删除    (&D)", "-", "全部删除(&A)"}) {
    auto *entry = new TMenuItem(owner);
    entry->Caption = caption;
    checkMenu->Items()->Add(entry);
  }
  checkMenu->Items()->Items(0)->OnClick = [this](TObject *) { ActOnMenuRow([this](int row) { DeleteAt(row); }); };
  checkMenu->Items()->Items(2)->OnClick = [this](TObject *) { XPButton51Click(); };
  XPListView5->OnKeyDown = [this](TObject *, WORD &key, TShiftState shift) {
    if (key != VK_APPS && !(key == VK_F10 && shift.Contains(ssShift))) return;
    key = 0;
    PopupSelectedRowMenu();
  };
  cutCallMenu = new TPopupMenu(owner);
  XPListView5->OnSelectItem = [this](TObject *, TListItem *item, bool selected) {
    if (selected && item && !reselecting_) list_.SelectRow(item->Index());
  };
  XPButton50 = ActionButton(owner, this, 578, 44, 56, "确认", [this] { XPButton50Click(); });
  XPButton51 = ActionButton(owner, this, 578, 74, 56, "全部删除", [this] { XPButton51Click(); });
  XPButton52 = ActionButton(owner, this, 578, 104, 56, "退出", [this] {
    if (exit) exit();
  });
  OnResize = [this](TObject *) { FitToPane(); };
  FitToPane();
}

void TCheckListPanel::FitToPane() {
  // The list takes the pane's room below the text and left of the buttons,
  // so that its scroll bars, its last rows and its "操作" column are in
  // sight however small the trading window is.
  // A pane not laid out yet (or all but closed) keeps a list with room
  // for its frame and header.
  constexpr int kMargin = 10, kGap = 8, kButtonWidth = 56, kRight = 6, kBottom = 6, kLeast = 48;
  const int buttons = std::max(kMargin + kGap + kLeast, Width() - kRight - kButtonWidth);
  Label47->SetBounds(kMargin, 8, std::max(kLeast, Width() - 2 * kMargin), 32);
  XPListView5->SetBounds(kMargin, 44, buttons - kGap - kMargin, std::max(kLeast, Height() - 44 - kBottom));
  FitConditionColumn();
  int top = 44;
  for (TXPButton *button : {XPButton50, XPButton51, XPButton52}) {
    button->SetLeft(buttons);
    button->SetTop(top);
    top += 30;
  }
}

void TCheckListPanel::ShowRows() {
  // The row the trader selected stays selected wherever the refill puts
  // it (an order or a notification refills the list at any time): the
  // menu key and Shift+F10 open the selected row's menu, and a list whose
  // selection a refill dropped would take them for nothing.
  const int selected = XPListView5->ItemIndex();
  const std::optional<TCheckListRow> kept =
      selected >= 0 && size_t(selected) < shownRows_.size() ? std::optional(shownRows_[size_t(selected)]) : std::nullopt;
  TListItems *items = XPListView5->Items();
  items->BeginUpdate();
  items->Clear();
  for (const TCheckListRow &row : list_.rows) {
    TListItem *item = items->Add();
    item->SetCaption(row.cells[0]);
    for (int c = 1; c < kCheckColumns; ++c) item->SubItems()->Add(row.cells[size_t(c)]);
  }
  items->EndUpdate();
  shownRows_ = list_.rows;
  if (kept) {
    int row = list_.RowOf(*kept);
    // A cut call's row whose text changed (the orders it may be) is still
    // that call's.
    for (size_t i = 0; row < 0 && kept->key.kind == kCheckCutCall && i < list_.rows.size(); ++i)
      if (list_.rows[i].key.kind == kCheckCutCall && list_.rows[i].key.index == kept->key.index) row = int(i);
    if (row >= 0) {
      // The same row again: no new choice, the chart is not synchronised again.
      reselecting_ = true;
      XPListView5->SetItemIndex(row);
      reselecting_ = false;
    }
  }
  // While trading the heading follows what is left to decide.
  const bool doubts = list_.journalRowsOnly
                          ? list_.UndecidedDoubtRow() >= 0
                          : std::any_of(list_.rows.begin(), list_.rows.end(),
                                        [](const TCheckListRow &row) {
                                          return row.key.kind == kCheckCutCall || row.key.kind == kCheckLateOrder;
                                        });
  const char *heading = CheckListHeading(list_.journalRowsOnly, doubts);
  if (Label47->Caption() != heading) Label47->SetCaption(heading);
  FitConditionColumn();
}

void TCheckListPanel::FitConditionColumn() {
  // Every condition shows whole: the column takes the longest one's width,
  // never less than its own. Measured as drawn, with the blanks that pad
  // the stop prices. The end of a row is what the trader decides by (the
  // orders a cut call may be, what an earlier day's close became), so a
  // list too narrow for it cuts nothing: its scroll bar brings the rest
  // and the "操作" column into sight.
  int width = kCheckConditionWidth;
  for (const TCheckListRow &row : list_.rows)
    width = std::max(width, ListColumnWidthFor(XPListView5, row.cells[kCheckColumnCondition].c_str()));
  TListColumns *columns = XPListView5->Columns();
  if (columns->Items(kCheckColumnCondition)->Width() != width) columns->Items(kCheckColumnCondition)->SetWidth(width);
}

bool TCheckListPanel::SelectUndecidedDoubt() {
  if (!list_.journal || !list_.journal->AnyDoubt()) return false;
  int row = list_.UndecidedDoubtRow();
  if (row < 0) {
    list_.Fill();
    ShowRows();
    row = list_.UndecidedDoubtRow();
  }
  if (row < 0 || row >= XPListView5->Items()->Count()) return false;
  XPListView5->SetItemIndex(row);
  XPListView5->Items()->Item(row)->MakeVisible();
  return true;
}

void TCheckListPanel::XPButton50Click() {
  // Brought up while trading, the list stays until the trader decided its
  // doubts (the navigation leaves it meanwhile). At a login "确认" arms
  // what the list arms and leaves each doubt, undecided, on the list shown
  // while trading: the trader decides it there, trading meanwhile.
  if (list_.journalRowsOnly && list_.journal && list_.journal->AnyDoubt()) {
    if (SelectUndecidedDoubt() && XPListView5->Showing()) XPListView5->SetFocus();
    MessageBoxA(Handle(),
                "中断的委托尚待决定：请右键点击选中的一行（或按Shift+F10、菜单键），选择“认定委托…为此单”、“另发此单”或“删除”，"
                "然后再点击“确认”。  ",
                "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  // Nor while one waits for the lists asked after its call's seconds:
  // they may still make it a doubt.
  // Lists asked again that failed are asked once more: how long that
  // takes no one can say.
  if (list_.journal && !list_.journal->CutCallsWaiting().empty()) {
    MessageBoxA(Handle(),
                list_.journal->ListsFailing()
                    ? "中断的委托尚待查询确定：查询委托未能完成，稍后再次查询。请稍候再点击“确认”。  "
                    : "中断的委托正在查询确定，约一分钟内完成：请稍候再点击“确认”。  ",
                "提示", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  if (confirm) confirm();
}

void TCheckListPanel::DrawRow(TListItem *item, TCustomDrawState state) {
  TCanvas *canvas = XPListView5->Canvas();
  const int index = item->Index();
  const TRect bounds = item->DisplayRect(LVIR_BOUNDS);
  const bool focused = XPListView5->HandleAllocated() && XPListView5->Focused();
  const bool selected = (state & cdsSelected) != 0;
  TColor background = TColor(index % 2 ? kPagesOddRow : RGB(255, 255, 255));
  TColor ink = XPListView5->Font()->Color();
  if (selected) {
    background = focused ? clHighlight : clBtnFace;
    ink = focused ? clHighlightText : clWindowText;
  }
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(background);
  canvas->FillRect(Rect(0, bounds.Top, XPListView5->ClientWidth(), bounds.Bottom));
  if (item->Caption().empty()) return;  // a separator
  int left = bounds.Left;
  for (int c = 0; c < XPListView5->Columns()->Count(); ++c) {
    TListColumn *column = XPListView5->Columns()->Items(c);
    const TRect cell = Rect(left, bounds.Top, left + column->Width(), bounds.Bottom);
    left += column->Width();
    const std::string text = c == 0 ? item->Caption()
                                    : (c - 1 < item->SubItems()->Count() ? item->SubItems()->Get(c - 1) : "");
    canvas->Font()->Assign(XPListView5->Font());
    canvas->Font()->SetColor(c == kCheckColumnAction && !(selected && focused) ? TColor(kPagesActionBlue) : ink);
    canvas->Brush()->SetStyle(bsClear);
    if (c == kCheckColumnAction && text == "-") {
      canvas->Font()->SetStyle(fsUnderline);
      const int x = cell.Left + (cell.Width() - 24) / 2;
      canvas->TextOut(x, cell.Top + 4, "删");
      canvas->TextOut(x + 12, cell.Top + 4, "除");
    } else {
      TRect inner = Rect(cell.Left + 6, cell.Top, cell.Right - 6, cell.Bottom);
      UINT align = column->Alignment() == taCenter ? DT_CENTER : column->Alignment() == taRightJustify ? DT_RIGHT : DT_LEFT;
      if (inner.Width() > 0)
        canvas->DrawText(text, inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
    }
    canvas->Brush()->SetStyle(bsSolid);
  }
}

void TCheckListPanel::XPListView5MouseDown(int x, int y) {
  TListItem *item = XPListView5->GetItemAt(x, y);
  if (!item) return;
  const int row = item->Index();
  if (row < 0 || size_t(row) >= list_.rows.size() || list_.rows[size_t(row)].key.kind == kCheckSeparator) return;
  int left = -XPListView5->ScrollX();
  for (int c = 0; c < kCheckColumnAction; ++c) left += XPListView5->Columns()->Items(c)->Width();
  const int right = left + XPListView5->Columns()->Items(kCheckColumnAction)->Width();
  if (x < left || x >= right) return;
  DeleteAt(row);
}

void TCheckListPanel::XPListView5ContextPopup(int x, int y) {
  TListItem *item = XPListView5->GetItemAt(x, y);
  if (!item || !item->Selected()) return;
  POINT at{x, y};
  ::ClientToScreen(XPListView5->Handle(), &at);
  PopupRowMenu(item->Index(), at.x, at.y);
}

void TCheckListPanel::PopupSelectedRowMenu() {
  const int row = XPListView5->ItemIndex();
  if (row < 0 || row >= XPListView5->Items()->Count()) return;
  TListItem *item = XPListView5->Items()->Item(row);
  item->MakeVisible();
  const TRect bounds = item->DisplayRect(LVIR_BOUNDS);
  POINT at{std::max(0, bounds.Left) + 8, bounds.Bottom};
  ::ClientToScreen(XPListView5->Handle(), &at);
  PopupRowMenu(row, at.x, at.y);
}

void TCheckListPanel::PopupRowMenu(int row, int x, int y) {
  if (row < 0 || size_t(row) >= list_.rows.size() || list_.rows[size_t(row)].key.kind == kCheckSeparator) return;
  // The menus belong to the list's window, whichever window is active.
  cutCallMenu->SetPopupComponent(XPListView5);
  checkMenu->SetPopupComponent(XPListView5);
  if (FillCutCallMenu(row)) {
    cutCallMenu->Popup(x, y);
    return;
  }
  // A row whose item the list cannot delete (a stop whose close goes on, a
  // call waiting for its list, what became of one) is offered no "删除".
  menuRow_ = list_.rows[size_t(row)];
  const bool deletable = list_.RowDeletable(row);
  checkMenu->Items()->Items(0)->Visible = deletable;
  checkMenu->Items()->Items(1)->Visible = deletable;
  checkMenu->Popup(x, y);
}

bool TCheckListPanel::FillCutCallMenu(int row) {
  if (!list_.RowDoubt(row)) return false;
  const std::vector<std::string> orders = list_.RowOrders(row);
  menuRow_ = list_.rows[size_t(row)];
  TMenuItem *items = cutCallMenu->Items();
  items->Clear();
  const auto add = [&](const std::string &caption, std::function<void(int)> chosen) {
    auto *entry = new TMenuItem(cutCallMenu);
    entry->Caption = caption;
    if (chosen) entry->OnClick = [this, chosen](TObject *) { ActOnMenuRow(chosen); };
    items->Add(entry);
  };
  // An order only guessed to be a late call's: cancelled as its duplicate,
  // or kept as none of its.
  if (list_.RowDoubt(row)->late) {
    for (const std::string &reference : orders) {
      add("撤销委托" + reference + "（迟到的重复委托）", [this, reference](int at) {
        list_.FollowRowOrder(at, reference);
        ShowRows();
      });
      add("保留委托" + reference, [this](int at) {
        list_.DeleteRow(at);
        ShowRows();
      });
    }
    return true;
  }
  for (const std::string &reference : orders)
    add("认定委托" + reference + "为此单", [this, reference](int at) {
      list_.FollowRowOrder(at, reference);
      ShowRows();
    });
  add("另发此单", [this](int at) {
    list_.SendRowOwnOrder(at);
    ShowRows();
  });
  add("-", nullptr);
  add("删除    (&D)", [this](int at) { DeleteAt(at); });
  return true;
}

void TCheckListPanel::ActOnMenuRow(const std::function<void(int row)> &act) {
  const int row = list_.RowOf(menuRow_);
  if (row >= 0)
    act(row);
  else
    MessageBoxA(Handle(), "菜单打开后，这一行已经改变，所选的操作没有执行。请查看列表后重新选择。  ", "提示",
                MB_OK | MB_ICONWARNING);
  KeepKeyboard();
}

void TCheckListPanel::DeleteSelected() { DeleteAt(XPListView5->ItemIndex()); }

void TCheckListPanel::DeleteAt(int row) {
  // Brought up while trading, what a row deletes is neither sent nor
  // followed any more: one press does not do it unasked, as "全部删除"
  // does not. The row is taken as it showed when the trader was asked.
  if (list_.journalRowsOnly) {
    if (!list_.RowDeletable(row)) return;
    const TCheckListRow asked = list_.rows[size_t(row)];
    // What it deletes is neither sent nor followed: Enter keeps it.
    if (MessageBoxA(Handle(), "删除这一项待决定的中断委托？删除后不再为它下单，也不再跟踪委托。  ", "确认",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
    row = list_.RowOf(asked);
    if (row < 0) {
      MessageBoxA(Handle(), "询问期间，这一行已经改变，没有删除。请查看列表后重新选择。  ", "提示",
                  MB_OK | MB_ICONWARNING);
      return;
    }
  }
  const int lastVisible = std::max(0, XPListView5->TopIndex() + XPListView5->VisibleRowCount() - 1);
  if (!list_.DeleteRow(row)) return;
  ShowRows();
  const int count = XPListView5->Items()->Count();
  if (count > 0) XPListView5->Items()->Item(std::min(lastVisible, count - 1))->MakeVisible();
}

void TCheckListPanel::KeepKeyboard() {
  TWinControl *target = SelectUndecidedDoubt() ? static_cast<TWinControl *>(XPListView5) : XPButton50;
  if (target->Showing() && target->Enabled()) {
    target->SetFocus();
    return;
  }
  // A choice that started a run has the run's page over the list: that
  // page takes the keyboard.
  if (focusShownPage) focusShownPage();
}

void TCheckListPanel::XPButton51Click() {
  // Brought up while trading, the list deletes only its own rows, and
  // asks first: what it deletes is neither sent nor followed any more.
  // The rows are taken as they showed when the trader was asked: one that
  // came or changed while the question was up is not deleted unseen.
  if (list_.journalRowsOnly) {
    std::vector<TCheckListRow> asked;
    for (size_t row = 0; row < list_.rows.size(); ++row)
      if (list_.RowDeletable(int(row))) asked.push_back(list_.rows[row]);
    if (asked.empty()) {
      MessageBoxA(Handle(), "列表中没有可以删除的项。  ", "提示", MB_OK | MB_ICONINFORMATION);
      KeepKeyboard();
      return;
    }
    char text[200];
    snprintf(text, sizeof text, "删除列表中全部 %d 项待决定的中断委托？删除后不再为它们下单，也不再跟踪委托。  ",
             int(asked.size()));
    if (MessageBoxA(Handle(), text, "确认", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      KeepKeyboard();
      return;
    }
    const size_t deleted = list_.DeleteRows(asked);
    ShowRows();
    bool left = false;
    for (size_t row = 0; row < list_.rows.size(); ++row) left = left || list_.RowDeletable(int(row));
    if (deleted < asked.size() || left)
      MessageBoxA(Handle(), "询问期间列表有了新的项或改变了的项，它们没有删除。请查看列表。  ", "提示",
                  MB_OK | MB_ICONWARNING);
    KeepKeyboard();
    return;
  }
  list_.DeleteAll();
  ShowRows();
  KeepKeyboard();
}

// ---- the condition-order page ----

TConditionPagePanel::TConditionPagePanel(TComponent *owner, TConditionPage &page) : TPanel(owner), page_(page) {
  SetBounds(0, 0, 1040, 260);
  XPTabControl4 = PlaceControl<TXPTabControl>(owner, this, 0, 0, 1040, 260);
  XPTabControl4->Tabs()->Add(" 条件单 ");
  XPTabControl4->Tabs()->Add("已触发的条件单");
  XPTabControl4->SetTabIndex(0);
  XPTabControl4->OnChange = [this](TObject *) { XPTabControl4Change(); };
  PanelConditionOrder = PlaceControl<TPanel>(owner, XPTabControl4, 5, 26, 1030, 232);
  XPButtonCOPause = ActionButton(owner, PanelConditionOrder, 1, 2, 66, "暂停", [this] {
    ReadSelection();
    page_.TogglePause();
    ShowRows();
  });
  Button6 = ActionButton(owner, PanelConditionOrder, 73, 2, 66, "修改", [this] {
    ReadSelection();
    page_.Modify();
    ShowRows();
  });
  Button5 = ActionButton(owner, PanelConditionOrder, 145, 2, 72, "删除", [this] {
    ReadSelection();
    page_.Delete();
    ShowRows();
  });
  XPButton29 = ActionButton(owner, PanelConditionOrder, 223, 2, 72, "立即下单", [this] {
    ReadSelection();
    page_.FireSelected();
    ShowRows();
  });
  XPListViewConditionOrder = PlaceControl<TXPListView>(owner, PanelConditionOrder, 3, 28, 1024, 202);
  XPListViewConditionOrder->RowSelect = true;
  XPListViewConditionOrder->ReadOnly = true;
  XPListViewConditionOrder->HideSelection = false;
  pausedImages = new TImageList(owner);
  PagesAddPausedImages(pausedImages);
  XPListViewConditionOrder->SetSmallImages(pausedImages);
  PagesColumns(XPListViewConditionOrder, {{"状态", 60}, {"条件", 206}, {"下单价格", 156}, {"下单数量", 100},
                                          {"止损 / 浮动 / 止盈", 162}, {"自动撤单", 60}, {"重新下单", 60},
                                          {"有效期", 60}});
  XPListViewConditionOrder->OnSelectItem = [this](TObject *, TListItem *item, bool selected) {
    ReadSelection();
    page_.SelectionChanged(selected && item ? item->Index() : -1);
    XPButtonCOPause->SetCaption(page_.PauseCaption());
  };
  OnResize = [this](TObject *) { XPTabControl4Resize(); };
}

void TConditionPagePanel::XPTabControl4Change() {
  const int tab = XPTabControl4->TabIndex();
  page_.Fill(tab);
  const bool active = tab == 0;
  XPButtonCOPause->SetVisible(active);
  Button6->SetVisible(active);
  XPButton29->SetVisible(active);
  Button5->SetCaption(active ? "删除" : "全部删除");
  Button5->SetLeft(active ? 145 : 1);
  TListColumns *columns = XPListViewConditionOrder->Columns();
  columns->Items(0)->SetCaption(active ? "状态" : "触发时间");
  columns->Items(7)->SetCaption(active ? "有效期" : "触发方式");
  FitColumns();
  ShowRows();
}

void TConditionPagePanel::XPTabControl4Resize() {
  XPTabControl4->SetBounds(0, 0, Width(), Height());
  PanelConditionOrder->SetBounds(5, 26, std::max(0, XPTabControl4->Width() - 10),
                                 std::max(0, XPTabControl4->Height() - 28));
  XPListViewConditionOrder->SetBounds(3, 28, std::max(0, PanelConditionOrder->Width() - 6),
                                      std::max(0, PanelConditionOrder->Height() - 30));
  FitColumns();
}

void TConditionPagePanel::FitColumns() {
  // A trigger time as the fired tab prints it, with the list's cell margins.
  int timeWidth = ListColumnWidthFor(XPListViewConditionOrder, "0000-00-00 00:00:00");
  // The first column keeps room for the paused picture, even in rows
  // without one.
  if (TCustomImageList *images = XPListViewConditionOrder->SmallImages(); images && timeWidth)
    timeWidth += images->Width() + 2;
  const auto widths = ConditionPageColumnWidths(XPTabControl4->TabIndex() == 1 ? 1 : 0,
                                                XPListViewConditionOrder->ClientWidth(), timeWidth);
  TListColumns *columns = XPListViewConditionOrder->Columns();
  for (int i = 0; i < columns->Count() && i < kConditionPageColumns; ++i)
    if (columns->Items(i)->Width() != widths[size_t(i)]) columns->Items(i)->SetWidth(widths[size_t(i)]);
}

void TConditionPagePanel::ReadSelection() {
  page_.selected.clear();
  TListItems *items = XPListViewConditionOrder->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (items->Item(i)->Selected()) page_.selected.push_back(i);
}

void TConditionPagePanel::ShowRows() {
  TListItems *items = XPListViewConditionOrder->Items();
  items->BeginUpdate();
  items->Clear();
  for (const TConditionPageRow &row : page_.rows) {
    TListItem *item = items->Add();
    item->SetCaption(row.cells[0]);
    item->ImageIndex = page_.tab == 0 ? (row.paused ? 1 : 0) : -1;
    for (int c = 1; c < kConditionPageColumns; ++c) item->SubItems()->Add(row.cells[size_t(c)]);
  }
  for (int r : page_.selected)
    if (r >= 0 && r < items->Count()) items->Item(r)->SetSelected(true);
  items->EndUpdate();
  XPButtonCOPause->SetCaption(page_.PauseCaption());
}
