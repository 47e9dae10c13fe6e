/*
 * Builds the dialog's pages in the constructor and ties their controls to the option model,
 * largely through tables of control and field pairs that the small builder functions fill. Typed
 * text goes into the model through ReadEdits, a model method then applies its rule, and ShowModel
 * writes the result back to the controls. ShowModel keeps showing_ raised meanwhile, and the
 * handlers that test it then leave the model alone. ReadEdits depends on the current tab, so it
 * has to run before model.tab changes. RunOptionForm wraps the whole in one modal call.
 */
#include "trading/optionform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classlib/commdlg.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "trading/formparts.h"
#include "trading/pluginapi.h"
#include "trading/tradingoptions.h"

namespace {

// The position in this table is the number that SetStopPriceKinds receives, so the order of the
// entries is part of the stored options.
const char *const kPriceKinds[] = {"对手价", "挂单价", "停板价", "止损价"};

// Leading digits count and the rest is ignored: "12x" reads as 12, an empty or non-numeric text as
// 0.
int EditNumber(TXPEdit *edit) { return std::atoi(edit->Text().c_str()); }

}  // namespace

// Pages come first because the builders place controls on them, and ShowModel comes last because
// it touches nearly every control made here.
TOptionForm::TOptionForm(TComponent *owner, TTradeDesk &desk) : TForm(owner), model(desk) {
  SetCaption("交易参数设置");
  SetClientSize(600, 460);
  Position = poScreenCenter;
  XPTabControl1 = new TXPTabControl(this);
  XPTabControl1->SetParent(this);
  XPTabControl1->SetBounds(8, 8, 584, 406);
  for (const char *name : TOptionDlg::kTabNames) XPTabControl1->Tabs()->Add(name);
  XPTabControl1->SetTabIndex(0);
  XPTabControl1->OnChange = [this](TObject *s) { XPTabControl1Change(s); };
  for (int tab = 0; tab < 7; ++tab) {
    pages[tab] = new TPanel(this);
    pages[tab]->SetParent(XPTabControl1);
    pages[tab]->SetBounds(7, 29, 570, 370);
    pages[tab]->SetVisible(tab == 0);
  }

  // General page.
  TPanel *p = Page(TOptionDlg::kGeneral);
  expressBox = Check(p, 10, 8, "一键下单");
  expressBox->SetWidth(120);
  expressBox->OnClick = [this](TObject *) {
    // Comparing with the model first means a click that changes nothing does not reach
    // SetExpressOrder.
    if (!showing_ && expressBox->Checked() != model.edited.ExpressOrder) model.SetExpressOrder(expressBox->Checked());
  };
  keyboardBox = Check(p, 140, 8, "键盘下单");
  keyboardBox->SetWidth(120);
  keyboardBox->OnClick = [this](TObject *) { model.keyboardBox = keyboardBox->Checked(); };
  Text(p, 10, 38, 90, "默认下单价格:");
  defaultPriceCombo = Choice(p, 100, 34, 90, {"对手价", "挂单价"}, &TradingOptions::DefaultPrice);
  pendingLabel = Text(p, 10, 64, 96, "非交易时段下单:");
  pendingCombo = Choice(p, 106, 60, 150, {"提示是否转为预埋单", "自动转为预埋单", "不转为预埋单"},
                        &TradingOptions::Autopending1);
  // A trading system that keeps no orders outside its hours: the loader
  // forced the option off, and there is nothing to choose.
  const int shortName = TradePlugin.GetShortNameOfTradeSystem ? TradePlugin.GetShortNameOfTradeSystem(nullptr) : 1;
  pendingLabel->SetVisible(!OpenTriggerForced(shortName));
  pendingCombo->SetVisible(!OpenTriggerForced(shortName));
  AddPair(autoLockBox, autoLockEdit, p, 88, "如", 36, "分钟没有操作则自动锁定", &model.autoLock, nullptr);
  AddPair(autoAdjustBox, autoAdjustEdit, p, 114, "使用“对手价、挂单价、最新价”下单时，调整", 272, "价位发出委托",
          &model.autoAdjust, nullptr);
  soundBox = Check(p, 10, 142, "成交后播放提示音:");
  soundBox->SetWidth(130);
  soundBox->OnClick = [this](TObject *) { model.edited.PlayDealSound = soundBox->Checked(); };
  soundEdit = Edit(p, 142, 142, 260);
  soundEdit->SetMaxLength(259);
  // The lambda captures this and reads browseButton only when clicked; the member is still
  // unassigned while Button runs.
  browseButton = Button(p, 408, 140, 70, "浏览...", [this] { BrowseClick(browseButton); });
  XPButton3 = Button(p, 482, 140, 24, "", [this] { XPButton3Click(XPButton3); });
  XPButton3->OnDrawCaption = [](TObject *, HDC dc, RECT &) {
    // A black triangle pointing right, one line per row: the left edge at
    // x 6 from y 6 to 16, the tip at (15, 11).
    HPEN pen = CreatePen(PS_SOLID, 1, 0x000000);
    HGDIOBJ old = SelectObject(dc, pen);
    for (int y = 6; y <= 16; ++y) {
      // The half-height 5 is stretched to a width of 9, multiplying before the integer division.
      // Row 6 gives 0 and ends at x 6, row 8 gives 2 * 9 / 5 = 3 and ends at 9, row 11 gives 9 and
      // ends at 15. LineTo leaves out its end point, hence end + 1.
      const int end = 6 + (5 - std::abs(y - 11)) * 9 / 5;
      MoveToEx(dc, 6, y, nullptr);
      LineTo(dc, end + 1, y);
    }
    // The pen must leave the device context before it is deleted, since GDI does not delete a
    // selected object.
    SelectObject(dc, old);
    DeleteObject(pen);
  };

  // The general page's plain flags, two to a row under the sound.
  static const struct {
    const char *caption;
    bool TradingOptions::*flag;
  } kFlags[] = {
      {"交易窗口自动隐藏", &TradingOptions::FloatUIAutoHide},
      {"启用下单工具栏", &TradingOptions::QuickDeal},
      {"双击未完成的委托直接撤单，无需确认", &TradingOptions::DirectCancelOrder},
      {"双击已完成的开仓委托时进入平仓界面", &TradingOptions::ClickOrderToClose},
      {"发出委托后显示“当日委托”", &TradingOptions::ResetUI},
      {"发出平仓、平今委托后自动切换回“开仓”状态", &TradingOptions::ResetToOpen},
      {"同步切换行情窗口中的合约", &TradingOptions::SyncContract},
  };
  // Even entries go left and odd ones right, a new row every 24 pixels: entry 5 lands at (290,
  // 220), and the last, entry 6, at (10, 244), just above the colour line at 272.
  for (size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i)
    Flag(p, i % 2 ? 290 : 10, 172 + int(i / 2) * 24, 275, kFlags[i].caption, kFlags[i].flag);
  // The quick-order layout's own options.
  const bool quickLayout = desk.options.Layout == kLayoutQuick;
  orderColorLabel = Text(p, 10, 276, 72, "下单区颜色:");
  orderColorCombo = Choice(p, 84, 272, 60, {"白", "蓝", "灰"}, &TradingOptions::OrderColor);
  refreshPriceBox = Flag(p, 160, 272, 130, "价格随行情刷新", &TradingOptions::RefreshPrice);
  autoCancelBox = Flag(p, 10, 298, 330, "如平仓可用数量不足，自动撤销未成交的平仓委托", &TradingOptions::AutoCancleOrder);
  // The element type is spelled out because the three pointer types in the list give the compiler
  // no common one to deduce.
  for (TControl *c : std::initializer_list<TControl *>{orderColorLabel, orderColorCombo, refreshPriceBox, autoCancelBox})
    c->SetVisible(quickLayout);
  // The floating window is the float command's: kept, not shown.
  floatBox = Check(p, 10, 324, "使用浮动的交易窗口");
  floatBox->OnClick = [this](TObject *) { model.edited.FloatUI = floatBox->Checked(); };
  floatBox->SetVisible(false);
  // The window's arrangement and the two list places, stored at once.
  leftRadios[0] = PlaceControl<TXPRadioButton>(this, p, 330, 8, 200, 20);
  leftRadios[0]->SetCaption("使用上下交易窗口");
  leftRadios[1] = PlaceControl<TXPRadioButton>(this, p, 330, 30, 200, 20);
  leftRadios[1]->SetCaption("使用左右交易窗口");
  for (int i = 0; i < 2; ++i)
    leftRadios[i]->OnClick = [this, i](TObject *) {
      // The Checked test lets only the radio button that was turned on store its index, which is
      // the value of Left.
      if (!showing_ && leftRadios[i]->Checked()) model.SetLeft(i == 1);
    };
  for (int i = 0; i < 2; ++i) {
    layoutCombos[i] = PlaceControl<TXPComboBox>(this, p, 330 + i * 100, 56, 90, 20);
    for (const char *item : {"持仓", "委托", "成交", "条件单"}) layoutCombos[i]->Items()->Add(item);
    layoutCombos[i]->OnDropDown = [this, i](TObject *) { model.DropDownLayout(i); };
    layoutCombos[i]->OnChange = [this, i](TObject *) {
      if (showing_) return;
      model.ChangeLayout(i, layoutCombos[i]->ItemIndex());
      ShowModel();
    };
  }

  // Quick-operation page.
  p = Page(TOptionDlg::kQuick);
  Text(p, 10, 10, 400, "※ 以下设置只对快捷平仓、快捷反手、快捷锁仓有效");
  AddPair(offsetBox, offsetEdit, p, 36, "调整", 50, "个价位发出委托。", &model.priceOffset, nullptr);
  // The first argument is false on this page and true on the stop page; the second is false for
  // the cancel pair and true for the reorder pair.
  AddPair(timeOutBox, timeOutEdit, p, 62, "如发出委托", 96, "秒后仍未全部成交，则撤单。", &model.timeOut,
          [this](bool on) { model.CheckTimeOut(false, false, on); });
  AddPair(reorderBox, reorderEdit, p, 88, "如发出委托", 96, "秒后仍未全部成交，则撤单，并重新委托。",
          &model.reorderTimeOut, [this](bool on) { model.CheckTimeOut(false, true, on); });

  // Stop page.
  p = Page(TOptionDlg::kStop);
  Text(p, 10, 10, 400, "※ 以下设置只对止损止盈有效");
  // Row 0 is the loss and row 1 the profit, the order in which ShowModel fills triggerEdits.
  static const struct {
    int TradingOptions::*source;
    int TradingOptions::*ticks;
    const char *sentence;
  } kTriggers[] = {
      {&TradingOptions::StopTriggerMethodL, &TradingOptions::StopTrigger, "达到或超过指定价位时，触发止损。"},
      {&TradingOptions::StopTriggerMethodP, &TradingOptions::StopTriggerP, "达到或超过指定价位时，触发止盈。"},
  };
  for (int i = 0; i < 2; ++i) {
    const int y = 34 + i * 26;
    triggerSourceCombos[i] = Choice(p, 10, y, 70, {"最新价", "买卖价"}, kTriggers[i].source);
    Text(p, 86, y + 4, 28, "连续");
    triggerEdits[i] = Edit(p, 116, y, 30);
    // One character keeps what EditNumber reads from typed text between 0 and 9.
    triggerEdits[i]->SetMaxLength(1);
    Text(p, 152, y + 4, 260, kTriggers[i].sentence);
    int TradingOptions::*ticks = kTriggers[i].ticks;
    TXPEdit *edit = triggerEdits[i];
    edit->OnChange = [this, edit, ticks](TObject *) {
      if (!showing_) model.edited.*ticks = EditNumber(edit);
    };
  }
  // Both combos exist before either gets a handler, because the handler reads the two indexes
  // together.
  lossKindCombo = new TXPComboBox(this);
  profitKindCombo = new TXPComboBox(this);
  int y = 88;
  for (TXPComboBox *combo : {lossKindCombo, profitKindCombo}) {
    Text(p, 10, y + 4, 62, combo == lossKindCombo ? "止损时按照" : "止盈时按照");
    combo->SetParent(p);
    combo->SetBounds(74, y, 80, 20);
    for (const char *kind : kPriceKinds) combo->Items()->Add(kind);
    // Only the wording differs for profits; the entry keeps place 3, so both combos share one
    // numbering.
    if (combo == profitKindCombo) combo->Items()->Put(3, "止盈价");
    combo->OnChange = [this](TObject *) {
      model.SetStopPriceKinds(lossKindCombo->ItemIndex(), profitKindCombo->ItemIndex());
      ShowModel();
    };
    Text(p, 160, y + 4, 70, "发出委托。");
    y += 26;
  }
  AddPair(offsetSBox, offsetSEdit, p, 142, "买入调整", 80, "个价位发出委托。", &model.priceOffsetS, nullptr);
  AddPair(offsetSSellBox, offsetSSellEdit, p, 168, "卖出调整", 80, "个价位发出委托。", &model.priceOffsetSSell, nullptr);
  AddPair(timeOutSBox, timeOutSEdit, p, 196, "如发出委托", 96, "秒后仍未全部成交，则撤单。", &model.timeOutS,
          [this](bool on) { model.CheckTimeOut(true, false, on); });
  AddPair(reorderSBox, reorderSEdit, p, 222, "如发出委托", 96, "秒后仍未全部成交，则撤单，并重新委托。",
          &model.reorderTimeOutS, [this](bool on) { model.CheckTimeOut(true, true, on); });
  Text(p, 10, 256, 132, "止损止盈单默认有效期:");
  expiryCombo = Choice(p, 144, 252, 110, {"触发前永久有效", "当日有效"}, &TradingOptions::StopExpiredDefault);

  // Automatic stops.
  p = Page(TOptionDlg::kAutoStop);
  XPListBox1 = List(p, true);
  XPListBox1->OnClick = [this](TObject *) {
    model.SelectStopLine(XPListBox1->ItemIndex());
    ShowModel();
  };
  lossEdit = Edit(p, 310, 10);
  profitEdit = Edit(p, 310, 36);
  trailingEdit = Edit(p, 310, 62);
  stopModifyButton = Button(p, 310, 100, 70, "修改", [this] {
    // ModifyStops takes no arguments, so the typed numbers have to be in the model before it is
    // called.
    ReadEdits();
    model.ModifyStops();
    ShowModel();
  });
  Button(p, 310, 130, 70, "全部复位", [this] {
    model.ResetAll();
    ShowModel();
  });

  // Default volumes.
  for (int close = 0; close < 2; ++close) {
    // The close page is found as the tab after the open page, so these two tab numbers must stay
    // adjacent.
    p = Page(TOptionDlg::kOpenVolume + close);
    volumeLists[close] = List(p, false);
    volumeLists[close]->OnClick = [this, close](TObject *) {
      model.selectedLine = volumeLists[close]->ItemIndex();
      ShowModel();
    };
    volumeEdits[close] = Edit(p, 310, 10);
    Button(p, 310, 40, 70, "修改", [this, close] {
      ReadEdits();
      model.ModifyVolume(close != 0);
      ShowModel();
    });
    // This is the same call as on the automatic stop page, and nothing in it tells the model which
    // page asked.
    Button(p, 310, 70, 70, "全部复位", [this] {
      model.ResetAll();
      ShowModel();
    });
  }

  // Short names.
  p = Page(TOptionDlg::kShortNames);
  XPListBox2 = List(p, false);
  XPListBox2->OnClick = [this](TObject *) {
    model.selectedShort = XPListBox2->ItemIndex();
    ShowModel();
  };
  shortNameLabel = Text(p, 310, 14, 50, "快捷健:");
  shortNameEdit = Edit(p, 362, 10, 80);
  shortNameEdit->SetMaxLength(6);
  shortTargetLabel = Text(p, 310, 40, 50, "代表:");
  shortTargetEdit = Edit(p, 362, 36, 80);
  shortTargetEdit->SetMaxLength(6);
  // The caption follows each keystroke. The handler uses shortButton, which is made a few lines
  // below, so no text may be set in this edit before then. It needs no showing_ test, as ShowModel
  // only writes back the name the model already holds.
  shortNameEdit->OnChange = [this](TObject *) {
    model.shortName = shortNameEdit->Text();
    shortButton->SetCaption(model.ShortButtonText());
  };
  shortButton = Button(p, 310, 66, 70, "添加", [this] {
    ReadEdits();
    model.AddOrChangeShortName();
    ShowModel();
  });
  Button(p, 310, 96, 70, "删除", [this] {
    model.DeleteShortName();
    ShowModel();
  });

  XPButton1 = Button(this, 340, 424, 76, "确定", [this] { XPButton1Click(XPButton1); });
  XPButton1->SetDefault(true);
  XPButton1->ModalResult = mrOk;
  // Without a click handler, this button only ends the modal loop with mrCancel, and model.Ok is
  // not called.
  cancelButton = Button(this, 424, 424, 76, "取消", nullptr);
  cancelButton->Cancel = true;
  cancelButton->ModalResult = mrCancel;
  helpButton = Button(this, 508, 424, 76, "查看帮助", [this] { HelpClick(helpButton); });
  ShowModel();
}

TPanel *TOptionForm::Page(int tab) { return pages[tab]; }

TXPCheckBox *TOptionForm::Check(TWinControl *parent, int x, int y, const char *caption) {
  auto *box = PlaceControl<TXPCheckBox>(this, parent, x, y, 180, 20);
  box->SetCaption(caption);
  return box;
}

TXPEdit *TOptionForm::Edit(TWinControl *parent, int x, int y, int w) {
  return PlaceControl<TXPEdit>(this, parent, x, y, w, 20);
}

TLabel *TOptionForm::Text(TWinControl *parent, int x, int y, int w, const char *caption) {
  auto *label = PlaceControl<TLabel>(this, parent, x, y, w, 14);
  label->SetCaption(caption);
  return label;
}

// The field is a pointer to member, so one handler serves any int option. The item's index is the
// stored value, which makes the order of items significant. Registering the pair in choices_ is
// what makes ShowModel display it.
TXPComboBox *TOptionForm::Choice(TWinControl *parent, int x, int y, int w, std::initializer_list<const char *> items,
                                 int TradingOptions::*field) {
  auto *combo = PlaceControl<TXPComboBox>(this, parent, x, y, w, 20);
  for (const char *item : items) combo->Items()->Add(item);
  combo->OnChange = [this, combo, field](TObject *) {
    // An index of -1 means no selection and must not overwrite the option.
    if (!showing_ && combo->ItemIndex() >= 0) model.edited.*field = combo->ItemIndex();
  };
  choices_.push_back({combo, field});
  return combo;
}

TXPCheckBox *TOptionForm::Flag(TWinControl *parent, int x, int y, int w, const char *caption,
                               bool TradingOptions::*flag) {
  TXPCheckBox *box = Check(parent, x, y, caption);
  box->SetWidth(w);
  box->OnClick = [this, box, flag](TObject *) {
    if (!showing_) model.edited.*flag = box->Checked();
  };
  flagBoxes_.push_back({box, flag});
  return box;
}

TXPButton *TOptionForm::Button(TWinControl *parent, int x, int y, int w, const char *caption,
                               std::function<void()> click) {
  return ActionButton(this, parent, x, y, w, caption, std::move(click));
}

TXPListBox *TOptionForm::List(TWinControl *parent, bool coloured) {
  auto *list = PlaceControl<TXPListBox>(this, parent, 10, 10, 290, 290);
  if (coloured) {
    // The automatic stop lines carry their own background.
    list->SetStyle(lbOwnerDrawFixed);
    // The row's text and colour come from model.stopLines by index, not from the list's items. The
    // two must therefore have the same length and order, which ShowLines restores on each
    // ShowModel.
    list->OnDrawItem = [this, list](TWinControl *, int index, TRect rect, TOwnerDrawState state) {
      TCanvas *canvas = list->Canvas();
      const bool selected = state & odSelected;
      const TOptionLine &line = model.stopLines[size_t(index)];
      canvas->Brush()->SetColor(selected ? clHighlight : TColor(line.colour));
      canvas->Font()->SetColor(selected ? clHighlightText : clBlack);
      canvas->FillRect(rect);
      canvas->TextOut(rect.Left + 2, rect.Top + 1, line.text);
      if (state & odFocused) canvas->DrawFocusRect(rect);
    };
  }
  return list;
}

// Lays out one line from boxWidth: with 96 the edit starts at 108, ends at 158, and the closing
// text starts at 162. The pair is kept by address in the handlers and in pairs_, so it has to live
// as long as the form, as the model's own pairs do.
void TOptionForm::AddPair(TXPCheckBox *&box, TXPEdit *&edit, TWinControl *parent, int y, const char *caption,
                          int boxWidth, const char *after, TValuePair *pair, std::function<void(bool)> check) {
  box = Check(parent, 10, y, caption);
  box->SetWidth(boxWidth);
  edit = Edit(parent, 12 + boxWidth, y, 50);
  const int x = 66 + boxWidth;
  // The text is cut to the room left on the page: with boxWidth 272 and a client width of 570, x
  // is 338 and 228 pixels remain instead of 260.
  Text(parent, x, y + 4, std::min(260, parent->ClientWidth() - 4 - x), after);
  // Pairs that do not affect one another just switch themselves; the timeout pairs pass their own
  // function.
  if (!check) check = [pair](bool on) { pair->Check(on); };
  box->OnClick = [this, box, check](TObject *) {
    if (showing_) return;
    // ShowModel rewrites every edit from the model, so typed text has to be collected first or the
    // click would wipe it out.
    ReadEdits();
    check(box->Checked());
    ShowModel();
  };
  edit->OnChange = [this, edit, pair](TObject *) {
    if (!showing_) pair->value = EditNumber(edit);
  };
  pairs_.push_back({box, edit, pair});
}

void TOptionForm::ReadEdits() {
  // An unchecked pair's edit is disabled, so the model's value for it stands.
  for (const PairControls &c : pairs_)
    if (c.pair->checked) c.pair->value = EditNumber(c.edit);
  model.lossEdit = EditNumber(lossEdit);
  model.profitEdit = EditNumber(profitEdit);
  model.trailingEdit = EditNumber(trailingEdit);
  // The two volume pages share one number in the model, and model.tab tells which edit holds the
  // user's text. On any tab but the close page the open page's edit is read.
  model.volumeEdit = EditNumber(volumeEdits[model.tab == TOptionDlg::kCloseVolume ? 1 : 0]);
  model.shortName = shortNameEdit->Text();
  model.shortTarget = shortTargetEdit->Text();
  // A path longer than the field is cut and still ends in a zero.
  std::snprintf(model.edited.DealSound, sizeof model.edited.DealSound, "%s", soundEdit->Text().c_str());
}

void TOptionForm::ShowLines(TXPListBox *list, const std::vector<std::string> &lines) {
  // Clear drops the selection, so the index is put back afterwards. If the list shrank, say from 5
  // lines with the last selected to 4, index 4 no longer fits and nothing is selected. With no
  // selection, -1 goes back in unchanged.
  const int keep = list->ItemIndex();
  list->Items()->Clear();
  for (const std::string &line : lines) list->Items()->Add(line);
  if (keep < list->Count()) list->SetItemIndex(keep);
}

void TOptionForm::ShowModel() {
  // Setting a control can fire its handler, which would store a half-shown state back into the
  // model. The flag must stay up until the last control is written.
  showing_ = true;
  for (const PairControls &c : pairs_) {
    c.box->SetChecked(c.pair->checked);
    c.box->SetEnabled(c.pair->enabled);
    c.edit->SetText(std::to_string(c.pair->value));
    // A number can be typed only while its pair is both switched on and allowed, which matches
    // what ReadEdits collects.
    c.edit->SetEnabled(c.pair->checked && c.pair->enabled);
  }
  const TradingOptions &o = model.edited;
  for (const auto &[combo, field] : choices_) combo->SetItemIndex(o.*field);
  triggerEdits[0]->SetText(std::to_string(o.StopTrigger));
  triggerEdits[1]->SetText(std::to_string(o.StopTriggerP));
  floatBox->SetChecked(o.FloatUI);
  expressBox->SetChecked(o.ExpressOrder);
  for (const auto &[box, flag] : flagBoxes_) box->SetChecked(o.*flag);
  leftRadios[o.Left ? 1 : 0]->SetChecked(true);
  layoutCombos[0]->SetItemIndex(o.LayOut1);
  layoutCombos[1]->SetItemIndex(o.LayOut2);
  keyboardBox->SetChecked(model.keyboardBox);
  soundBox->SetChecked(o.PlayDealSound);
  soundEdit->SetText(o.DealSound);
  lossKindCombo->SetItemIndex(o.StopLPrice);
  profitKindCombo->SetItemIndex(o.StopPPrice);
  std::vector<std::string> stopTexts;
  for (const TOptionLine &line : model.stopLines) stopTexts.push_back(line.text);
  ShowLines(XPListBox1, stopTexts);
  ShowLines(volumeLists[0], model.openLines);
  ShowLines(volumeLists[1], model.closeLines);
  ShowLines(XPListBox2, model.shortLines);
  lossEdit->SetText(std::to_string(model.lossEdit));
  profitEdit->SetText(std::to_string(model.profitEdit));
  trailingEdit->SetText(std::to_string(model.trailingEdit));
  // Both edits receive the shared number, so whichever page is opened shows it.
  for (TXPEdit *edit : volumeEdits) edit->SetText(std::to_string(model.volumeEdit));
  shortNameEdit->SetText(model.shortName);
  shortTargetEdit->SetText(model.shortTarget);
  shortButton->SetCaption(model.ShortButtonText());
  showing_ = false;
}

void TOptionForm::XPTabControl1Change(TObject *) {
  // This must come before model.tab changes: ReadEdits picks the volume edit by the tab being
  // left.
  ReadEdits();
  model.tab = XPTabControl1->TabIndex();
  // The two volume lists share this selection, and a line chosen on one page means nothing on the
  // other.
  model.selectedLine = -1;
  for (int tab = 0; tab < 7; ++tab) pages[tab]->SetVisible(tab == model.tab);
  ShowModel();
}

void TOptionForm::XPButton1Click(TObject *) {
  ReadEdits();
  model.Ok();
}

void TOptionForm::XPButton3Click(TObject *) {
  // The path may have just been typed, and PlaySound takes no argument, so the model needs it
  // first.
  ReadEdits();
  model.PlaySound();
}

void TOptionForm::BrowseClick(TObject *) {
  char file[260] = {};
  // The buffer goes both ways: it offers the current path to the file dialog and receives the
  // chosen one. Its 260 bytes match the edit's limit of 259 characters plus the zero.
  std::snprintf(file, sizeof file, "%s", soundEdit->Text().c_str());
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = Handle();
  // Caption and pattern are separated by zeros, and an empty string ends the list.
  request.lpstrFilter = "声音波形文件(*.wav)\0*.wav\0\0";
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  request.lpstrInitialDir = ".\\";
  request.lpstrTitle = "选择提示声音";
  request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  // Cancelling leaves the old path. The new one only enters the edit here; ReadEdits carries it to
  // the model later.
  if (GetOpenFileNameA(&request)) soundEdit->SetText(file);
}

void TOptionForm::HelpClick(TObject *) {
  const std::string address = model.HelpAddress();
  // ShellExecute reports success by a value above 32; smaller ones are error codes.
  const auto opened = [](HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; };
  // The first try names a browser program and passes the address as its argument. If that fails,
  // the system's own handler for the address is used, and only after both fail does the user see a
  // message.
  if (opened(ShellExecuteA(Handle(), "open", "IEXPLORE.EXE", address.c_str(), nullptr, SW_SHOWNORMAL))) return;
  if (opened(ShellExecuteA(Handle(), "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL))) return;
  MessageBoxA(Handle(), "无法启动浏览器。  ", "错误", MB_OK | MB_ICONERROR);
}

bool RunOptionForm(TTradeDesk &desk, TOptionDlg::Effects *effects) {
  TOptionForm form(nullptr, desk);
  const bool ok = form.ShowModal() == mrOk;
  // The effects are collected after Cancel as well as OK, and while the form still exists, since
  // the model is its member.
  if (effects) *effects = form.model.AfterClose();
  return ok;
}
