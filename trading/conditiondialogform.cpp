/*
 * Builds the condition-order window and keeps it in step with a shared model: handlers copy the
 * controls into model_.fields, let the model react, and write the model back into the controls.
 * The constructor ends by running the layout switch once, which is also the first display of the
 * model. While the model is being shown, showing_ stops the change handlers from reading
 * half-written controls, and built_ stops that first layout switch from reading empty ones. OK
 * asks the model for a verdict, then closes the window or moves the focus to the field concerned.
 * RunConditionDialog wraps the modal run and lets the model close the window.
 */
#include "trading/conditiondialogform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "trading/formparts.h"

namespace {

constexpr const char *kConditionHelpAddress = ".\\help\\trading.htm#condition";

TLabel *CondDlgLabel(TComponent *owner, TWinControl *parent, int x, int y, int w, const char *caption) {
  auto *label = PlaceControl<TLabel>(owner, parent, x, y, w, 16);
  label->SetCaption(caption);
  return label;
}

template <class Radio>
Radio *CondDlgRadio(TComponent *owner, TWinControl *parent, int x, int y, int w, const char *caption) {
  auto *radio = PlaceControl<Radio>(owner, parent, x, y, w, 20);
  radio->SetCaption(caption);
  return radio;
}

TPanel *CondDlgGroup(TForm *form, int x, int y, int w) {
  auto *panel = PlaceControl<TPanel>(form, form, x, y, w, 24);
  panel->SetBevelOuter(bvNone);
  return panel;
}

}  // namespace

TSetConditionOrderDlg::TSetConditionOrderDlg(TComponent *owner, TConditionDialogModel &model)
    : TForm(owner), model_(model) {
  SetCaption("条件单设置");
  Position = poScreenCenter;
  SetClientSize(420, 423);

  LabelContract = CondDlgLabel(this, this, 12, 14, 40, "合约:");
  XPComboBox4 = PlaceControl<TXPComboBox>(this, this, 56, 10, 120, 20);
  // Radios that share a parent are one group: the side and the offset
  // each get a frameless panel of their own, so that choosing one never
  // clears the other.
  CondDlgLabel(this, this, 200, 14, 40, "买卖:");
  PanelSide = CondDlgGroup(this, 244, 10, 132);
  XPRadioButton1 = CondDlgRadio<TXPRadioButton>(this, PanelSide, 0, 2, 60, "买入");
  XPRadioButton2 = CondDlgRadio<TXPRadioButton>(this, PanelSide, 66, 2, 60, "卖出");
  CondDlgLabel(this, this, 12, 44, 40, "开平:");
  PanelOffset = CondDlgGroup(this, 56, 40, 196);
  XPRadioButton3 = CondDlgRadio<TXPRadioButton>(this, PanelOffset, 0, 2, 60, "开仓");
  XPRadioButton4 = CondDlgRadio<TXPRadioButton>(this, PanelOffset, 64, 2, 60, "平今");
  XPRadioButton5 = CondDlgRadio<TXPRadioButton>(this, PanelOffset, 128, 2, 60, "平仓");
  for (TXPRadioButton *r : {XPRadioButton3, XPRadioButton4, XPRadioButton5}) r->Font()->SetColor(RGB(92, 92, 92));

  // The four condition radios, 6 to 9, share Panel4 as parent and so exclude one another.
  // Positions inside a panel count from its own corner, so its controls move and hide with it.
  Panel4 = PlaceControl<TPanel>(this, this, 8, 70, 404, 124);
  CondDlgLabel(this, Panel4, 4, 6, 40, "条件:");
  XPRadioButton6 = CondDlgRadio<TXPRadioButton>(this, Panel4, 48, 4, 20, "");
  XPComboBox1 = PlaceControl<TXPComboBox>(this, Panel4, 70, 4, 70, 20);
  // The list index is stored as it stands in fields.source: 0 last price, 1 best bid, 2 best ask.
  // Reordering these items would change what a chosen index means.
  for (const char *s : {"最新价", "买一价", "卖一价"}) XPComboBox1->Items()->Add(s);
  CondDlgLabel(this, Panel4, 144, 6, 30, "连续");
  XPEdit2 = PlaceControl<TXPEdit>(this, Panel4, 174, 4, 24, 20);
  CondDlgLabel(this, Panel4, 200, 6, 20, "笔");
  XPComboBox2 = PlaceControl<TXPComboBox>(this, Panel4, 222, 4, 46, 20);
  // Index 0 is "at or above" and 1 is "at or below"; ReadControls stores the index in
  // fields.comparison.
  for (const char *s : {">=", "<="}) XPComboBox2->Items()->Add(s);
  XPPriceEdit2 = PlaceControl<TXPPriceEdit>(this, Panel4, 272, 4, 90, 20);
  XPRadioButton7 = CondDlgRadio<TXPRadioButton>(this, Panel4, 48, 32, 160, "交易所开盘时");
  XPRadioButton8 = CondDlgRadio<TXPRadioButton>(this, Panel4, 48, 60, 80, "时间到达");
  DateTimePicker1 = PlaceControl<TDateTimePicker>(this, Panel4, 132, 60, 90, 20);
  DateTimePicker1->Kind = dtkTime;
  // OK refuses a time that is not a time of day.
  DateTimePicker1->KeepTypedTime = true;
  // The picker and the trigger run on the program's clock, Beijing time,
  // whatever the machine's zone; the caption says so (it used to name the
  // machine's time, which the picker does not show on a machine elsewhere).
  CondDlgLabel(this, Panel4, 226, 62, 120, "时（北京时间）");
  XPRadioButton9 = CondDlgRadio<TXPRadioButton>(this, Panel4, 48, 88, 160, "预埋，手动发出");

  Panel3 = PlaceControl<TPanel>(this, this, 8, 200, 404, 146);
  CondDlgLabel(this, Panel3, 4, 8, 40, "价格:");
  XPPriceEdit1 = PlaceControl<TXPPriceEdit>(this, Panel3, 48, 4, 90, 20);
  CondDlgLabel(this, Panel3, 150, 8, 40, "数量:");
  XPEdit3 = PlaceControl<TXPEdit>(this, Panel3, 194, 4, 60, 20);
  LabelStop = CondDlgLabel(this, Panel3, 4, 38, 40, "止损:");
  XPPriceEdit3 = PlaceControl<TXPPriceEdit>(this, Panel3, 48, 34, 80, 20);
  LabelTrailing = CondDlgLabel(this, Panel3, 136, 38, 40, "浮动:");
  XPPriceEdit4 = PlaceControl<TXPPriceEdit>(this, Panel3, 176, 34, 80, 20);
  LabelProfit = CondDlgLabel(this, Panel3, 264, 38, 40, "止盈:");
  XPPriceEdit5 = PlaceControl<TXPPriceEdit>(this, Panel3, 304, 34, 80, 20);
  XPCheckBox8 = PlaceControl<TXPCheckBox>(this, Panel3, 4, 66, 50, 20);
  XPCheckBox8->SetCaption("如果");
  XPEdit14 = PlaceControl<TXPEdit>(this, Panel3, 56, 66, 40, 20);
  LabelSeconds = CondDlgLabel(this, Panel3, 100, 68, 120, "秒内未成交则撤单");
  XPCheckBox3 = PlaceControl<TXPCheckBox>(this, Panel3, 224, 66, 100, 20);
  XPCheckBox3->SetCaption("并重新下单");
  CondDlgLabel(this, Panel3, 4, 100, 40, "有效:");
  XPComboBox3 = PlaceControl<TXPComboBox>(this, Panel3, 48, 96, 80, 20);
  for (const char *s : {"永久", "当日"}) XPComboBox3->Items()->Add(s);
  // The price words drop down over the rows below the price edit (y 24 to 96 in Panel3). A click
  // on the edit opens the list; choosing a word or typing closes it.
  XPListBox1 = PlaceControl<TXPListBox>(this, Panel3, 48, 24, 90, 72);
  for (const char *word : kConditionPriceWords) XPListBox1->Items()->Add(word);
  XPListBox1->SetVisible(false);
  XPListBox1->OnClick = [this](TObject *) {
    const int index = XPListBox1->ItemIndex();
    // ItemIndex is -1 while nothing is selected, so the range test must come before the array is
    // indexed.
    if (index >= 0 && index < 4) XPPriceEdit1->SetText(kConditionPriceWords[index]);
    XPListBox1->SetVisible(false);
  };
  PanelVolumePicker1 = PlaceControl<TPanel>(this, Panel3, 194, 24, 150, 60);
  PanelVolumePicker1->SetVisible(false);
  int n = 0;
  // Nine buttons in rows of five, 29 pixels apart across and 28 down. The sixth volume, 10, has n
  // = 5 and so lands at x = 2, y = 30, the start of the second row.
  for (int volume : {1, 2, 3, 4, 5, 10, 15, 20, 50}) {
    ActionButton(this, PanelVolumePicker1, 2 + (n % 5) * 29, 2 + (n / 5) * 28, 28, std::to_string(volume).c_str(),
                 [this, volume] {
                   XPEdit3->SetText(std::to_string(volume));
                   PanelVolumePicker1->SetVisible(false);
                 });
    ++n;
  }

  // The summary lies where Panel3 is in the advanced layout. XPButton3Click shows one and hides
  // the other, so they never cover each other.
  Label2 = CondDlgLabel(this, this, 12, 206, 396, "");
  XPButton1 = ActionButton(this, this, 170, 355, 76, "确定", [this] { XPButton1Click(); });
  XPButton2 = ActionButton(this, this, 252, 355, 76, "取消", [this] { SetModalResult(mrCancel); });
  XPButton3 = ActionButton(this, this, 334, 355, 76, "简化", [this] { XPButton3Click(); });
  // Enter accepts, Escape cancels.
  XPButton1->SetDefault(true);
  XPButton2->Cancel = true;
  Label46 = CondDlgLabel(this, this, 12, 361, 60, "查看帮助");
  Label46->OnClick = [this](TObject *) {
    // ShellExecute reports success with a value above 32; smaller values are error codes, not
    // handles.
    const auto opened = [](HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; };
    // The named browser is tried first, with the address as its argument. If that fails the
    // address itself is opened, which leaves the choice of program to the system; the message
    // appears only when both attempts fail.
    if (opened(ShellExecuteA(Handle(), "open", "IEXPLORE.EXE", kConditionHelpAddress, nullptr, SW_SHOWNORMAL))) return;
    if (opened(ShellExecuteA(Handle(), "open", kConditionHelpAddress, nullptr, nullptr, SW_SHOWNORMAL))) return;
    MessageBoxA(Handle(), "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR);
  };

  // Shared by the radios and the cancel check box, since each of them can change which other
  // fields are enabled or visible. The read has to come before the show, or the click would be
  // overwritten with the old model.
  const auto changed = [this](TObject *) {
    if (showing_) return;
    ReadControls();
    ShowModel();
  };
  for (TXPRadioButton *r : {XPRadioButton1, XPRadioButton2, XPRadioButton3, XPRadioButton4, XPRadioButton5,
                            XPRadioButton6, XPRadioButton7, XPRadioButton8, XPRadioButton9})
    r->OnClick = changed;
  XPCheckBox8->OnClick = changed;
  XPPriceEdit1->OnChange = [this](TObject *) {
    if (showing_) return;
    XPListBox1->SetVisible(false);
    ReadControls();
    ShowModel();
  };
  XPPriceEdit1->OnClick = [this](TObject *) { XPListBox1->SetVisible(true); };
  XPPriceEdit1->OnExit = [this](TObject *) { XPPriceEdit1Exit(); };
  XPEdit3->OnClick = [this](TObject *) { PanelVolumePicker1->SetVisible(true); };
  // Typing a volume refreshes only the summary, so the edit is not rewritten under the caret.
  XPEdit3->OnChange = [this](TObject *) {
    if (showing_) return;
    PanelVolumePicker1->SetVisible(false);
    ReadControls();
    Label2->SetCaption(model_.Summary());
  };
  // The contract is handed to the model when the box is left, not at each keystroke, so
  // SetContract does not see half-typed codes from here.
  XPComboBox4->OnExit = [this](TObject *) {
    ReadControls();
    model_.SetContract(model_.fields.contract);
    ShowModel();
  };
  // One layout click from the negated tag shows the wanted layout.
  model_.fields.advanced = !model_.fields.advanced;
  XPButton3Click();
  built_ = true;
}

// Writes every field, shown or hidden, so a later ReadControls gets the same values back from
// hidden controls. An early return added here would have to clear showing_, or the handlers that
// test it would stop reacting.
void TSetConditionOrderDlg::ShowModel() {
  showing_ = true;
  const TConditionDialogFields &f = model_.fields;
  XPComboBox4->SetText(f.contract);
  XPRadioButton1->SetChecked(!f.sell);
  XPRadioButton2->SetChecked(f.sell);
  XPRadioButton3->SetChecked(f.offset == kOffsetOpen);
  XPRadioButton4->SetChecked(f.offset == kOffsetCloseToday);
  XPRadioButton5->SetChecked(f.offset == kOffsetClose);
  XPRadioButton6->SetChecked(f.condition == kConditionOnPrice);
  XPRadioButton7->SetChecked(f.condition == kConditionAtOpen);
  XPRadioButton8->SetChecked(f.condition == kConditionAtTime);
  XPRadioButton9->SetChecked(f.condition == kConditionByHand);
  const bool onPrice = f.condition == kConditionOnPrice;
  // The price row is disabled rather than cleared, so its values survive a change to another
  // condition and back.
  for (TControl *c : std::initializer_list<TControl *>{XPComboBox1, XPEdit2, XPComboBox2, XPPriceEdit2})
    c->SetEnabled(onPrice);
  DateTimePicker1->SetEnabled(f.condition == kConditionAtTime);
  XPComboBox1->SetItemIndex(f.source);
  XPEdit2->SetText(std::to_string(f.ticks));
  XPComboBox2->SetItemIndex(f.comparison);
  XPPriceEdit2->SetText(f.triggerPrice);
  // A refused time stays on screen as it was typed.
  if (DateTimePicker1->Hour() != f.hour || DateTimePicker1->Minute() != f.minute ||
      DateTimePicker1->Second() != f.second)
    DateTimePicker1->SetTime(f.hour, f.minute, f.second);
  XPPriceEdit1->SetText(f.price);
  XPEdit3->SetText(f.volume);
  // The model decides whether stops and cancel options apply; the window only follows. Each label
  // is switched together with its edit.
  const bool stops = model_.StopFieldsVisible();
  for (TControl *c : std::initializer_list<TControl *>{LabelStop, XPPriceEdit3, LabelTrailing, XPPriceEdit4, LabelProfit,
                                                      XPPriceEdit5})
    c->SetVisible(stops);
  XPPriceEdit3->SetText(f.stop);
  XPPriceEdit4->SetText(f.trailing);
  XPPriceEdit5->SetText(f.profit);
  const bool cancel = model_.CancelOptionsVisible();
  for (TControl *c : std::initializer_list<TControl *>{XPCheckBox8, XPEdit14, LabelSeconds, XPCheckBox3})
    c->SetVisible(cancel);
  XPCheckBox8->SetChecked(f.cancelIf);
  XPEdit14->SetText(std::to_string(f.seconds));
  XPCheckBox3->SetChecked(f.reorder);
  for (TControl *c : std::initializer_list<TControl *>{XPEdit14, LabelSeconds, XPCheckBox3}) c->SetEnabled(f.cancelIf);
  XPComboBox3->SetItemIndex(f.validity);
  Label2->SetCaption(model_.Summary());
  showing_ = false;
}

// Copies without checking anything; judging the values is left to the model's Ok. It overwrites
// all the fields, so a change made directly in the model must be shown before the next read or it
// is lost.
void TSetConditionOrderDlg::ReadControls() {
  TConditionDialogFields &f = model_.fields;
  f.contract = XPComboBox4->Text();
  f.sell = XPRadioButton2->Checked();
  // With none of the offset radios checked the result is open. The condition below falls back to
  // the price condition in the same way.
  f.offset = XPRadioButton4->Checked() ? kOffsetCloseToday : XPRadioButton5->Checked() ? kOffsetClose : kOffsetOpen;
  f.condition = XPRadioButton7->Checked()   ? kConditionAtOpen
                : XPRadioButton8->Checked() ? kConditionAtTime
                : XPRadioButton9->Checked() ? kConditionByHand
                                            : kConditionOnPrice;
  // An index of -1, nothing selected, becomes 0, the first item, so the model never receives a
  // negative index from a list.
  f.source = std::max(0, XPComboBox1->ItemIndex());
  // atoi gives 0 for an empty or non-numeric text, so such input arrives in the model as 0 ticks.
  f.ticks = atoi(XPEdit2->Text().c_str());
  f.comparison = std::max(0, XPComboBox2->ItemIndex());
  f.triggerPrice = XPPriceEdit2->Text();
  f.hour = DateTimePicker1->Hour();
  f.minute = DateTimePicker1->Minute();
  f.second = DateTimePicker1->Second();
  f.price = XPPriceEdit1->Text();
  f.volume = XPEdit3->Text();
  f.stop = XPPriceEdit3->Text();
  f.trailing = XPPriceEdit4->Text();
  f.profit = XPPriceEdit5->Text();
  f.cancelIf = XPCheckBox8->Checked();
  f.seconds = atoi(XPEdit14->Text().c_str());
  f.reorder = XPCheckBox3->Checked();
  f.validity = std::max(0, XPComboBox3->ItemIndex());
}

// The text is read first because PriceFieldLeft works on the model, and the result is shown
// afterwards in case the model changed the price.
void TSetConditionOrderDlg::XPPriceEdit1Exit() {
  ReadControls();
  model_.PriceFieldLeft();
  ShowModel();
}

void TSetConditionOrderDlg::XPButton3Click() {
  // What the trader typed stays across the switch: the fields are read
  // before the layout shows the model again (while the dialog is built its
  // fields are still empty, the model is what they are to show).
  if (built_) ReadControls();
  model_.ToggleLayout();
  const bool advanced = model_.fields.advanced;
  // The caption names the layout the next click leads to, not the current one.
  XPButton3->SetCaption(advanced ? "简化" : "高级");
  LabelContract->SetVisible(advanced);
  XPComboBox4->SetVisible(advanced);
  Panel3->SetVisible(advanced);
  Label2->SetVisible(!advanced);
  // In the advanced layout the buttons sit below Panel3, which ends at 200 + 146 = 346. Without
  // that panel they move up to 242, under the summary line that ends at 222.
  const int top = advanced ? 355 : 242;
  for (TXPButton *b : {XPButton1, XPButton2, XPButton3}) b->SetTop(top);
  Label46->SetTop(advanced ? 361 : 248);
  SetClientHeight(advanced ? 423 : 309);
  ShowModel();
}

// Closes with mrOk only when the model accepts the fields; otherwise the window stays open for
// correction, unless nothing is left to correct.
void TSetConditionOrderDlg::XPButton1Click() {
  ReadControls();
  // Enter presses OK without moving the focus, so the contract box may not have had its OnExit
  // yet. The contract is therefore handed over here as well.
  model_.SetContract(model_.fields.contract);
  if (model_.Ok()) {
    SetModalResult(mrOk);
    return;
  }
  // With either flag set no correction in the window can help, so the dialog ends as cancelled
  // instead of asking again.
  if (model_.editedGone || model_.endedByLock) {
    SetModalResult(mrCancel);
    return;
  }
  TWinControl *focus = nullptr;
  switch (model_.focus) {
    case TConditionField::Contract: focus = XPComboBox4; break;
    case TConditionField::TriggerPrice: focus = XPPriceEdit2; break;
    case TConditionField::Time: focus = DateTimePicker1; break;
    case TConditionField::Price: focus = XPPriceEdit1; break;
    case TConditionField::Stop: focus = XPPriceEdit3; break;
    case TConditionField::Trailing: focus = XPPriceEdit4; break;
    case TConditionField::Profit: focus = XPPriceEdit5; break;
    default: break;
  }
  // Shown before the focus moves, because this call settles which fields are visible and enabled.
  ShowModel();
  // In the simple layout Panel3 is hidden, so a complaint about the price or a stop has no control
  // that can take the focus. The Showing test skips the move then.
  if (focus && focus->Showing() && HandleAllocated() && Visible()) focus->SetFocus();
}

bool RunConditionDialog(TConditionDialogModel &model, const std::function<void(bool)> &setModal) {
  TSetConditionOrderDlg form(nullptr, model);
  // The close message is posted, not sent, so the call returns at once and the modal loop handles
  // it later. Before the window has a handle the call does nothing.
  model.close = [&form] {
    if (form.HandleAllocated()) PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
  };
  if (setModal) setModal(true);
  const int result = form.ShowModal();
  if (setModal) setModal(false);
  // The callback holds a reference to the local form, so it must be cleared before the form is
  // destroyed on return.
  model.close = nullptr;
  return result == mrOk;
}
