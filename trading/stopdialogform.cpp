/*
 * Puts a window over the stop-dialog model: a list of rows, editors that open over the clicked
 * cell, and buttons that pass each action on. The path of an edit is a click that places an
 * editor, its loss of focus that hands the text to the model, and a rebuild of the list from the
 * model's rows. One pair of fields, the open row and column, says which editor is live, and hiding
 * the editors resets the column. The form hooks itself into the model while it exists and unhooks
 * on destruction, so the model must outlive it.
 */
#include "trading/stopdialogform.h"

#include <algorithm>
#include <cstdlib>

#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "trading/formparts.h"

namespace {

constexpr const char *kStopHelpAddress = ".\\help\\trading.htm#stoporder";

// The header's own procedure; one stop dialog is open at a time.
LONG_PTR gStopDlgHeaderOld = 0;

// Stands in for the list header's window procedure so that the header is drawn by TXPListView.
// BeginPaint and EndPaint are needed even though the drawing is done elsewhere: they validate the
// region, and without them Windows would keep sending WM_PAINT. Returning 1 for the erase tells
// Windows that the background is done.
LRESULT StopDlgHeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(header, &paint);
    TXPListView::OnHeaderPaint(header, dc);
    EndPaint(header, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    TXPListView::OnHeaderEraseBkgnd(header, reinterpret_cast<HDC>(wParam));
    return 1;
  }
  // The saved procedure is still 0 between the moment the constructor installs this one and the
  // moment it stores the old one; a message in that gap takes the default path.
  return gStopDlgHeaderOld
             ? CallWindowProcA(reinterpret_cast<WNDPROC>(gStopDlgHeaderOld), header, message, wParam, lParam)
             : DefWindowProcA(header, message, wParam, lParam);
}

TLabel *StopDlgLabel(TComponent *owner, TWinControl *parent, int x, int y, int w, const char *caption) {
  auto *label = PlaceControl<TLabel>(owner, parent, x, y, w, 16);
  label->SetCaption(caption);
  return label;
}

}  // namespace

TSetStopOrderDlg::TSetStopOrderDlg(TComponent *owner, TStopDialogModel &model) : TForm(owner), model_(model) {
  SetCaption("止损止盈设置");
  SetClientSize(560, 380);
  Position = poScreenCenter;
  SetFormStyle(fsStayOnTop);
  Label1 = StopDlgLabel(this, this, 12, 10, 520, model_.Caption().c_str());
  Label12 = StopDlgLabel(this, this, 12, 30, 520, "修改结束之前，该合约的止损止盈功能已暂停。");

  XPListView1 = PlaceControl<TXPListView>(this, this, 12, 52, 536, 160);
  XPListView1->RowSelect = true;
  XPListView1->ReadOnly = true;
  // The order must match the kStopColumn constants: ShowRows fills cells by index, and a click
  // turns the column index straight into the choice of editor.
  struct Column {
    const char *caption;
    int width;
  } columns[] = {{"设置时间", 108}, {"数量", 60}, {"止损价", 60}, {"浮动止损", 60}, {"止盈价", 60}, {"有效期", 60}};
  for (const Column &c : columns) {
    TListColumn *column = XPListView1->Columns()->Add();
    column->SetCaption(c.caption);
    column->SetWidth(c.width);
  }
  // The set time shows whole, however wide the list's font draws its digits.
  TListColumn *setTime = XPListView1->Columns()->Items(0);
  setTime->SetWidth(std::max(setTime->Width(), ListColumnWidthFor(XPListView1, "0000-00-00 00:00")));
  XPListView1->OnMouseDown = [this](TObject *, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbLeft) XPListView1MouseDown(x, y);
  };

  // The editors belong to the form but are children of the list, so a cell's coordinates within
  // the list serve directly as their bounds.
  XPEdit1 = PlaceControl<TXPEdit>(this, XPListView1, 0, 0, 60, 18);
  XPUpDown4 = PlaceControl<TXPUpDown>(this, XPListView1, 0, 0, 14, 18);
  XPUpDown4->Min = 0;
  XPUpDown4->Max = 32767;
  XPPriceEdit1 = PlaceControl<TXPPriceEdit>(this, XPListView1, 0, 0, 60, 18);
  XPPriceEdit2 = PlaceControl<TXPPriceEdit>(this, XPListView1, 0, 0, 60, 18);
  XPPriceEdit3 = PlaceControl<TXPPriceEdit>(this, XPListView1, 0, 0, 60, 18);
  XPUpDown1 = PlaceControl<TXPUpDown>(this, XPListView1, 0, 0, 14, 18);
  XPUpDown2 = PlaceControl<TXPUpDown>(this, XPListView1, 0, 0, 14, 18);
  XPUpDown3 = PlaceControl<TXPUpDown>(this, XPListView1, 0, 0, 14, 18);
  XPComboBox1 = PlaceControl<TXPComboBox>(this, XPListView1, 0, 0, 60, 18);
  XPComboBox1->Items()->Add("永久");
  XPComboBox1->Items()->Add("当日");
  XPComboBox1->SetItemIndex(model_.ExpiryDefault());
  // Every editor shares one exit handler, which finds out from editColumn_ whose text to take.
  for (TCustomEdit *edit : std::initializer_list<TCustomEdit *>{XPEdit1, XPPriceEdit1, XPPriceEdit2, XPPriceEdit3})
    edit->OnExit = [this](TObject *) { XPEdit1Exit(); };
  XPComboBox1->OnExit = [this](TObject *) { XPEdit1Exit(); };
  // The limit is read from the model at each step, so it follows the row being edited. With a
  // maximum of 5, a step to 6 is refused and the text stays as it was.
  XPUpDown4->OnChangingEx = [this](TObject *, bool &allow, short value, TUpDownDirection) {
    allow = value >= 0 && value <= model_.volumeMaximum;
    if (allow) XPEdit1->SetText(std::to_string(value));
  };
  for (TXPUpDown *arrows : {XPUpDown1, XPUpDown2, XPUpDown3})
    arrows->OnChangingEx = [this](TObject *, bool &allow, short, TUpDownDirection direction) {
      allow = false;  // the arrows' own position never changes
      StepEditor(direction == updUp);
    };
  HideEditors();

  Label13 = StopDlgLabel(this, this, 12, 222, 70, "单位数量:");
  XPRadioButton1 = PlaceControl<TXPRadioButton>(this, this, 86, 220, 60, 20);
  XPRadioButton2 = PlaceControl<TXPRadioButton>(this, this, 150, 220, 60, 20);
  XPRadioButton3 = PlaceControl<TXPRadioButton>(this, this, 214, 220, 90, 20);
  XPRadioButton1->SetCaption("自动");
  XPRadioButton2->SetCaption("1 手");
  XPRadioButton3->SetCaption("默认手数");
  XPRadioButton1->SetChecked(true);
  // Attached after the first button is checked, so that the initial check cannot reach SetSplit.
  for (TXPRadioButton *radio : {XPRadioButton1, XPRadioButton2, XPRadioButton3})
    radio->OnClick = [this](TObject *sender) { XPRadioButton1Click(sender); };
  XPButton1 = ActionButton(this, this, 468, 218, 80, "全部删除", [this] { XPButton1Click(); });

  // The four notes wrap inside the dialog's width and stand one under the
  // other; the help line and the buttons follow the last.
  Label8 = StopDlgLabel(this, this, 12, 252, 536,
                        "说明: 1. 直接点击“数量”、“止损价”、“浮动止损”、“止盈价”及“有效期”进行修改。"
                        "如不填价格则表示不使用该功能；");
  Label6 = StopDlgLabel(this, this, 12, 270, 536,
                        "      2. “止损止盈”由本软件在用户本机实现，如遇网络断线或软件被关闭则失效；"
                        "开盘前请确认止损设置，以免跳空开盘导致损失；");
  Label5 = StopDlgLabel(this, this, 12, 288, 536, "      3. “止损止盈”不保证能以指定价成交；");
  Label14 = StopDlgLabel(this, this, 12, 306, 536, "      4. 在“参数设置”界面中可设置该合约的“自动止损止盈”。");
  // Each note moves y down by its measured height, at least 16, plus 2. If all four stay one line
  // high, y goes 252, 270, 288, 306 and ends at 324; the gap of 14 puts the buttons at 338 and
  // makes the client height 376.
  int y = 252;
  for (TLabel *note : {Label8, Label6, Label5, Label14}) {
    note->WordWrap = true;
    note->SetBounds(12, y, 536, 16);
    const std::string text = note->Caption();
    note->SetCaption("");
    note->SetCaption(text);  // measured again, wrapped
    y += std::max(note->Height(), 16) + 2;
  }
  y += 14;
  Label10 = StopDlgLabel(this, this, 12, y + 4, 130, "使用此功能前，请先");
  Label9 = StopDlgLabel(this, this, 140, y + 4, 60, "查看帮助");
  Label9->OnClick = [this](TObject *) { Label9Click(); };
  XPButton4 = ActionButton(this, this, 388, y, 76, "保存", [this] { XPButton4Click(); });
  XPButton2 = ActionButton(this, this, 472, y, 76, "取消", [this] { SetModalResult(mrCancel); });
  // Escape leaves the dialog as 取消 does, without saving.
  XPButton2->Cancel = true;
  SetClientSize(560, y + 38);

  // The code travels in lParam, where WndProc reads it back. All three hooks capture this form, so
  // the destructor has to clear them.
  model_.notice = [this](int code) { PostMessageA(Handle(), WM_STOP_DIALOG_NOTICE, 0, code); };
  model_.close = [this] { PostMessageA(Handle(), WM_CLOSE, 0, 0); };
  model_.hideEditors = [this] { HideEditors(); };
  ShowRows();

  HWND header = XPListView1->HeaderHandle();
  if (header) {
    // Kept twice: the member lets the destructor restore it, and the global serves the header
    // procedure, a free function that has no form to ask.
    headerProc_ = SetWindowLongPtrA(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StopDlgHeaderProc));
    gStopDlgHeaderOld = headerProc_;
  }
}

// The header gets its own procedure back before the controls go, so that its last messages no
// longer pass through the replacement. A headerProc_ of 0 means that nothing was replaced.
TSetStopOrderDlg::~TSetStopOrderDlg() {
  model_.notice = nullptr;
  model_.close = nullptr;
  model_.hideEditors = nullptr;
  HWND header = XPListView1->HeaderHandle();
  if (header && headerProc_) SetWindowLongPtrA(header, GWLP_WNDPROC, headerProc_);
}

// Rebuilds the whole list from the model, so it has to follow any call that may change the rows.
// The first cell is the item's caption and the others are its subitems, hence the loop from 1.
void TSetStopOrderDlg::ShowRows() {
  TListItems *items = XPListView1->Items();
  items->BeginUpdate();
  items->Clear();
  for (const auto &row : model_.rows) {
    TListItem *item = items->Add();
    item->SetCaption(row[0]);
    for (int c = 1; c < kStopColumns; ++c) item->SubItems()->Add(row[size_t(c)]);
  }
  items->EndUpdate();
}

// Closes the open editor without giving its text to the model. XPEdit1Exit does that, and reads
// the text before it calls here.
void TSetStopOrderDlg::HideEditors() {
  // Hiding a focused editor ends its edit; the column goes first so that
  // the exit it causes finds nothing open.
  editColumn_ = -1;
  for (TControl *c : std::initializer_list<TControl *>{XPEdit1, XPUpDown4, XPPriceEdit1, XPPriceEdit2, XPPriceEdit3,
                                                      XPUpDown1, XPUpDown2, XPUpDown3, XPComboBox1})
    c->SetVisible(false);
}

// Null means that no editor is open. Except for the validity column the result is a TCustomEdit,
// which the casts in the callers rely on.
TWinControl *TSetStopOrderDlg::OpenEditor() const {
  switch (editColumn_) {
    case kStopColumnVolume: return XPEdit1;
    case kStopColumnStop: return XPPriceEdit1;
    case kStopColumnTrailing: return XPPriceEdit2;
    case kStopColumnProfit: return XPPriceEdit3;
    case kStopColumnExpiry: return XPComboBox1;
    default: return nullptr;
  }
}

void TSetStopOrderDlg::XPListView1MouseDown(int x, int y) {
  HideEditors();
  TListItem *item = XPListView1->GetItemAt(x, y);
  if (!item) return;
  const int row = item->Index();
  const TRect bounds = item->DisplayRect(LVIR_BOUNDS);
  int left = bounds.Left, column = -1;
  // Adds up the widths from the row's left edge until x falls inside a column. With the left edge
  // at 0 and widths of 108 and 60, x = 130 passes the first column and lands in the second, which
  // spans 108 to 167.
  for (int c = 0; c < XPListView1->Columns()->Count(); ++c) {
    const int width = XPListView1->Columns()->Items(c)->Width();
    if (x >= left && x < left + width) {
      column = c;
      break;
    }
    left += width;
  }
  // Turns away both a click beyond the last column (-1) and one on the set time (0), which has no
  // editor.
  if (column <= kStopColumnTime || size_t(row) >= model_.rows.size()) return;
  XPListView1->SetItemIndex(row);
  // Set before OpenEditor is called, since that picks the control from editColumn_.
  editRow_ = row;
  editColumn_ = column;
  const int width = XPListView1->Columns()->Items(column)->Width();
  const std::string text = model_.rows[size_t(row)][size_t(column)];
  TWinControl *editor = OpenEditor();
  TXPUpDown *arrows = column == kStopColumnVolume     ? XPUpDown4
                      : column == kStopColumnStop     ? XPUpDown1
                      : column == kStopColumnTrailing ? XPUpDown2
                      : column == kStopColumnProfit   ? XPUpDown3
                                                      : nullptr;
  // The arrows take 14 pixels off the cell's right side: a 60 wide cell gives a 46 wide editor.
  // The validity column has no arrows and uses the full width.
  const int editorWidth = arrows ? width - 14 : width;
  editor->SetBounds(left, bounds.Top, editorWidth, bounds.Bottom - bounds.Top);
  if (column == kStopColumnExpiry) {
    XPComboBox1->SetItemIndex(text == "当日" ? 1 : 0);
  } else {
    static_cast<TCustomEdit *>(editor)->SetText(text);
  }
  if (column == kStopColumnVolume) {
    // Has to come before the next line, which reads the maximum for this row.
    model_.BeginVolumeEdit(row);
    XPUpDown4->Max = model_.volumeMaximum;
  }
  editor->SetVisible(true);
  if (arrows) {
    arrows->SetBounds(left + editorWidth, bounds.Top, 14, bounds.Bottom - bounds.Top);
    arrows->SetVisible(true);
  }
  // The editor needs the focus, because losing it is what ends the edit.
  if (HandleAllocated() && Visible()) editor->SetFocus();
}

void TSetStopOrderDlg::XPEdit1Exit() {
  TWinControl *editor = OpenEditor();
  if (!editor || editRow_ < 0) return;
  // Row, column and text are copied first because HideEditors resets the column. Hiding the
  // focused editor can call this handler again; that inner call finds no open editor and returns,
  // so the edit is finished once.
  const int column = editColumn_, row = editRow_;
  const std::string text = column == kStopColumnExpiry ? (XPComboBox1->ItemIndex() == 1 ? "当日" : "永久")
                                                       : static_cast<TCustomEdit *>(editor)->Text();
  HideEditors();
  model_.FinishEdit(row, column, text);
  ShowRows();
}

void TSetStopOrderDlg::StepEditor(bool up) {
  if (editColumn_ != kStopColumnStop && editColumn_ != kStopColumnTrailing && editColumn_ != kStopColumnProfit) return;
  auto *editor = static_cast<TCustomEdit *>(OpenEditor());
  // Only the editor's text changes here; the model's row follows when the editor is left.
  editor->SetText(model_.Step(editColumn_, editor->Text(), up));
  if (HandleAllocated() && Visible()) editor->SetFocus();
}

void TSetStopOrderDlg::XPRadioButton1Click(TObject *sender) {
  HideEditors();
  model_.SetSplit(sender == XPRadioButton2 ? TStopSplit::One
                  : sender == XPRadioButton3 ? TStopSplit::Default
                                             : TStopSplit::Auto);
  ShowRows();
}

void TSetStopOrderDlg::XPButton1Click() {
  if (MessageBoxA(Handle(), "删除所有的止损止盈设置？  ", "确认", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
    return;
  HideEditors();
  model_.DeleteAll();
  ShowRows();
}

void TSetStopOrderDlg::XPButton4Click() {
  HideEditors();
  if (model_.Save())
    SetModalResult(mrOk);
  else
    ShowRows();
}

void TSetStopOrderDlg::Label9Click() {
  // ShellExecute reports success with a value above 32; 2, for example, means file not found. If
  // the named browser does not start, the address is opened with whatever program is registered
  // for it.
  const auto opened = [](HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; };
  if (opened(ShellExecuteA(Handle(), "open", "IEXPLORE.EXE", kStopHelpAddress, nullptr, SW_SHOWNORMAL))) return;
  if (opened(ShellExecuteA(Handle(), "open", kStopHelpAddress, nullptr, nullptr, SW_SHOWNORMAL))) return;
  MessageBoxA(Handle(), "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void TSetStopOrderDlg::WndProc(TMessage &message) {
  if (message.Msg == WM_STOP_DIALOG_NOTICE) {
    // A code without a text shows no box. The box holds this call until it is dismissed, so the
    // redraw below comes after the trader has read it.
    if (const char *text = StopDialogNoticeText(int(message.LParam)))
      MessageBoxA(Handle(), text, "警告", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    if (int(message.LParam) == 6 || int(message.LParam) == 8) ShowRows();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_MOUSEWHEEL &&
      (editColumn_ == kStopColumnStop || editColumn_ == kStopColumnTrailing || editColumn_ == kStopColumnProfit)) {
    // The wheel distance is signed: one notch back is -120, which reads as 65416 without the cast
    // and would step up. Each message makes one step, whatever its distance.
    StepEditor(short(HIWORD(message.WParam)) > 0);
    message.Result = 0;
    return;
  }
  TForm::WndProc(message);
}

namespace {
TSetStopOrderDlg *gStopDlgShown = nullptr;
}  // namespace

// The form lives on this stack frame, so gStopDlgShown is set just around the modal run and
// cleared before the form is destroyed.
bool RunStopDialog(TStopDialogModel &model, const std::function<void(bool)> &setModal) {
  TSetStopOrderDlg form(nullptr, model);
  gStopDlgShown = &form;
  if (setModal) setModal(true);
  const int result = form.ShowModal();
  if (setModal) setModal(false);
  gStopDlgShown = nullptr;
  return result == mrOk;
}

// Posts the close and returns at once, so the dialog is still open when the caller goes on; it
// ends when its modal loop handles the message.
void CloseOpenStopDialog() {
  if (gStopDlgShown && gStopDlgShown->HandleAllocated()) PostMessageA(gStopDlgShown->Handle(), WM_CLOSE, 0, 0);
}
