// The automation windows: the stop dialog with an open editor, the
// condition dialog in both layouts, the check list's drawn rows and the
// condition-order page's tabs, each also as a picture a person looks at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "market/dataio5.h"
#include "platform/menu.h"
#include "platform/qtwrap.h"
#include "testing/layout_check.h"
#include "testing/view_harness.h"
#include "tests/trading/stop_world.h"
#include "trading/automationpages.h"
#include "trading/conditiondialogform.h"
#include "trading/conditionorders.h"
#include "trading/pendingorders.h"
#include "trading/stopdialogform.h"

namespace trading_test {
namespace {

using testing_support::PictureSheet;
using testing_support::ViewHarness;

class AutomationFormsTest : public StopWorld {
 protected:
  AutomationFormsTest() : conditions_(desk_, hooks_) { GetStockInfo(STKPTR(1, 0, 0))->decimals = 1; }

  ConditionOrder &AddCondition(int8_t trigger, uint8_t state) {
    return AddConditionOrder('0', trigger, 3500, 2, state);
  }
  // The machine in UTC, its clock at this hour of 15 January 2024 (UTC).
  void MachineInUtcAt(WORD hour, WORD minute, WORD second) {
    TIME_ZONE_INFORMATION utc{};
    harness_.Clock().SetZone(utc);
    SYSTEMTIME t{};
    t.wYear = 2024, t.wMonth = 1, t.wDay = 15, t.wHour = hour, t.wMinute = minute, t.wSecond = second;
    harness_.Clock().SetUtc(t);
  }

  ViewHarness harness_;
  TAutomationHooks hooks_;
  TConditionOrders conditions_;
};

TEST_F(AutomationFormsTest, StopDialogOpensEditorsOverCells) {
  InvestorPosition_Lite &p = AddPosition('2', 5, 1);
  ASSERT_TRUE(p.AddStop(desk_.positions, 2, 3400, 0, 3600, 0, 0, 20240115));
  TStopDialogModel model(desk_);
  model.lastPrice = [] { return 3490.0; };
  model.SetPosition(p, 0.2, 0);
  TSetStopOrderDlg form(nullptr, model);
  form.Show();
  harness_.Pump();
  ASSERT_EQ(form.XPListView1->Items()->Count(), 2);
  EXPECT_EQ(form.XPListView1->Items()->Item(0)->SubItems()->Get(1), "3400.0");
  // Every cell shows whole, the set time to its minute too.
  const std::vector<std::string> cut = testing_support::CellsCutByColumns(form.XPListView1);
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  // A press on the second row's stop cell (past the set time and the volume).
  const int stopLeft = form.XPListView1->Columns()->Items(0)->Width() + 60;
  const TRect row = form.XPListView1->Items()->Item(1)->DisplayRect(LVIR_BOUNDS);
  form.XPListView1MouseDown(stopLeft + 10, row.Top + 2);
  harness_.Pump();
  EXPECT_TRUE(form.XPPriceEdit1->Visible());
  EXPECT_TRUE(form.XPUpDown1->Visible());
  EXPECT_EQ(form.XPPriceEdit1->Left(), stopLeft);
  form.StepEditor(true);
  EXPECT_EQ(form.XPPriceEdit1->Text(), "3490.0");  // last - tick + tick
  // The header is painted white, not in the button face.
  EXPECT_EQ(harness_.Pixel(form.XPListView1->HeaderHandle(), 530, 3), 0xFFFFFFu);
  // The notes wrap inside the dialog; every line and button shows.
  const std::vector<std::string> outside = testing_support::ControlsOutsideParents(&form);
  EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
  // The notes read as sentences: no hole of blanks between two words.
  const std::vector<std::string> gaps = testing_support::LabelsWithGaps(&form);
  EXPECT_TRUE(gaps.empty()) << ::testing::PrintToString(gaps);
  EXPECT_GT(form.Label8->Height(), 16);
  EXPECT_GE(form.Label6->Top(), form.Label8->Top() + form.Label8->Height());
  harness_.SavePng(harness_.Render(form.Handle()), "stop-dialog");

  // Leaving the editor stores the stepped price (below last for a long).
  form.StepEditor(false);
  form.XPEdit1Exit();
  EXPECT_FALSE(form.XPPriceEdit1->Visible());
  EXPECT_EQ(model.rows[1][kStopColumnStop], "3489.8");
}

TEST_F(AutomationFormsTest, StopDialogRunsModallyAndClosesUnsaved) {
  InvestorPosition_Lite &p = AddPosition('2', 2, 1);
  TStopDialogModel model(desk_);
  model.SetPosition(p, 0.2, 0);
  std::vector<bool> modal;
  harness_.Soon([] { CloseOpenStopDialog(); });
  EXPECT_FALSE(RunStopDialog(model, [&](bool on) { modal.push_back(on); }));
  EXPECT_EQ(modal, (std::vector<bool>{true, false}));
  EXPECT_EQ(desk_.positions.GetData()[0].Stops, nullptr);
}

TEST_F(AutomationFormsTest, StopDialogClosesOnEscape) {
  InvestorPosition_Lite &p = AddPosition('2', 5, 1);
  TStopDialogModel model(desk_);
  model.SetPosition(p, 0.2, 0);
  TSetStopOrderDlg form(nullptr, model);
  const int result = harness_.RunModal(&form, [&] {
    form.XPListView1->SetFocus();
    harness_.Key(VK_ESCAPE);
  });
  EXPECT_EQ(result, mrCancel);
}

TEST_F(AutomationFormsTest, ConditionDialogLayouts) {
  TConditionDialogModel model(desk_);
  model.InitForNew(desk_.FindContract("M2401"), 0, 0, "对手价", 3);
  model.fields.advanced = true;
  TSetConditionOrderDlg form(nullptr, model);
  form.Show();
  harness_.Pump();
  PictureSheet sheet(2);
  EXPECT_EQ(form.ClientHeight(), 423);
  EXPECT_TRUE(form.Panel3->Visible());
  EXPECT_TRUE(form.XPCheckBox8->Visible());  // "对手价" shows the cancel options
  sheet.Add("advanced", harness_.Render(form.Handle()));
  form.XPButton3Click();
  harness_.Pump();
  EXPECT_EQ(form.ClientHeight(), 309);
  EXPECT_FALSE(form.Panel3->Visible());
  EXPECT_TRUE(form.Label2->Visible());
  EXPECT_EQ(form.Label2->Caption(), "M2401，价格 对手价，数量 3");
  EXPECT_EQ(form.XPButton1->Top(), 242);
  sheet.Add("simple", harness_.Render(form.Handle()));
  harness_.SavePng(sheet.Compose(), "condition-dialog");

  // Offset "平仓" hides the stop fields.
  form.XPButton3Click();
  form.XPRadioButton5->SetChecked(true);
  form.XPRadioButton5->OnClick(form.XPRadioButton5);
  EXPECT_FALSE(form.XPPriceEdit3->Visible());
}

// What the trader typed into a field that is read only on OK stays across
// the switch of layout ("高级", "简化") and is what OK stores: the trigger
// price and the tick count typed in the simple layout, the stop-loss and
// take-profit typed in the advanced one and switched there and back.
TEST_F(AutomationFormsTest, ConditionDialogKeepsWhatWasTypedAcrossTheLayouts) {
  using Dialog = TSetConditionOrderDlg;
  const struct {
    const char *name;
    bool advanced;  // the layout the field is typed in
    std::function<TWinControl *(Dialog &)> field;
    const char *typed;
    double ConditionOrder::*stored;  // none: the tick count
  } cases[] = {
      {"trigger price", false, [](Dialog &d) { return d.XPPriceEdit2; }, "3512.4", &ConditionOrder::TriggerPrice},
      {"tick count", false, [](Dialog &d) { return d.XPEdit2; }, "3", nullptr},
      {"stop-loss", true, [](Dialog &d) { return d.XPPriceEdit3; }, "3470.2", &ConditionOrder::StopPrice},
      {"take-profit", true, [](Dialog &d) { return d.XPPriceEdit5; }, "3530.6", &ConditionOrder::ProfitPrice},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    desk_.conditions.RemoveAll();
    TConditionDialogModel model(desk_);
    model.InitForNew(desk_.FindContract("M2401"), 0, 0, "3490.4", 1);
    model.fields.advanced = c.advanced;
    model.fields.triggerPrice = "3511.2";  // what the model had before the keys
    TSetConditionOrderDlg form(nullptr, model);
    const int result = harness_.RunModal(&form, [&] {
      TWinControl *field = c.field(form);
      ASSERT_TRUE(field->Visible());
      field->SetFocus();
      harness_.Key('A', TShiftState() << ssCtrl);
      harness_.Type(c.typed);
      harness_.Click(form.XPButton3, 4, 4);
      if (c.advanced) harness_.Click(form.XPButton3, 4, 4);
      ASSERT_TRUE(field->Visible());
      EXPECT_EQ(field->Text(), c.typed);
      form.XPButton1->Click();
      if (form.ModalResult() == mrNone) harness_.Key(VK_ESCAPE);
    });
    EXPECT_EQ(result, mrOk);
    ASSERT_EQ(desk_.conditions.GetCount(), 1);
    const ConditionOrder &o = desk_.conditions.GetData()[0];
    if (c.stored) EXPECT_DOUBLE_EQ(o.*c.stored, std::atof(c.typed));
    else EXPECT_EQ(int(o.Ticks), std::atoi(c.typed));
    // The control: a field nobody typed in keeps the model's value.
    if (c.stored != &ConditionOrder::TriggerPrice) EXPECT_DOUBLE_EQ(o.TriggerPrice, 3511.2);
  }
}

// The time field takes a time typed with or without separators, Enter
// accepts (OK is the default button), and "修改" shows the stored time.
TEST_F(AutomationFormsTest, ConditionDialogTimeIsTypedAndEnterAccepts) {
  TConditionDialogModel model(desk_);
  model.InitForNew(desk_.FindContract("M2401"), 1, 0, "对手价", 1);
  model.fields.advanced = true;
  TSetConditionOrderDlg form(nullptr, model);
  const int result = harness_.RunModal(&form, [&] {
    SYSTEMTIME now;
    GetProgramTime(&now);
    EXPECT_EQ(form.DateTimePicker1->Hour() * 60 + form.DateTimePicker1->Minute(), now.wHour * 60 + now.wMinute);
    harness_.Click(form.XPRadioButton8, 4, 4);  // 时间到达
    ASSERT_TRUE(form.DateTimePicker1->Enabled());
    form.DateTimePicker1->SetFocus();
    harness_.Key(VK_LEFT);
    harness_.Key(VK_LEFT);
    harness_.Type("23:50:30");
    harness_.Key(VK_RETURN);
  });
  EXPECT_EQ(result, mrOk);
  ASSERT_EQ(desk_.conditions.GetCount(), 1);
  const CTime32 at = TriggerTimeOf(desk_.conditions.GetData()[0]);
  EXPECT_EQ(at.hour * 10000 + at.minute * 100 + at.second, 235030);
  EXPECT_EQ(desk_.conditions.GetData()[0].Direction, '1');

  TConditionDialogModel edit(desk_);
  edit.InitFromOrder(desk_.FindContract("M2401"), 0);
  TSetConditionOrderDlg shown(nullptr, edit);
  shown.Show();
  harness_.Pump();
  EXPECT_EQ(shown.DateTimePicker1->DisplayText(), "23:50:30");
  EXPECT_TRUE(shown.XPRadioButton8->Checked());
  EXPECT_TRUE(shown.XPRadioButton2->Checked());
  EXPECT_TRUE(shown.XPRadioButton3->Checked());
}

// The dialogs' price fields take a price as the order panels' do: selected
// the trader's way (a double click, a drag, Ctrl+A, End then Shift+Home),
// the whole price is selected, decimals and all, and the price typed over
// it is the one kept, while quotes come between the selection and the
// keys: a condition order's trigger and order price as OK stores them, a
// stop's price, trailing distance and take-profit as their cells keep them
// once the editor closes. M2401 is priced in tenths, CU2405 in tens.
TEST_F(AutomationFormsTest, APriceSelectedAndTypedOverIsTheOneKept) {
  enum How { kDouble, kDrag, kCtrlA, kShiftHome };
  const char *const hows[] = {"a double click", "a drag", "Ctrl+A", "End, Shift+Home"};
  enum Field { kTrigger, kOrderPrice, kStop, kTrailing, kProfit };
  const char *const fields[] = {"condition trigger", "condition order price", "stop", "trailing", "take-profit"};
  const int columns[] = {0, 0, kStopColumnStop, kStopColumnTrailing, kStopColumnProfit};
  const struct {
    const char *code;
    STKPTR stock;
    double tick;
    // The last price (the fields' text before), then where the quotes move
    // it; what is typed into each field: the condition's price, the stop
    // below the last price, the trailing distance over the one shown, the
    // take-profit above the last price.
    const char *before;
    double moved;
    const char *typed, *stop, *trailingBefore, *trailing, *profit;
  } contracts[] = {{"M2401", STKPTR(1, 0, 0), 0.2, "3490.4", 3490.8, "3502.2", "3480.2", "12.4", "8.6", "3502.2"},
                   {"CU2405", STKPTR(1, 0, 1), 10, "68500", 68520, "68510", "68400", "300", "200", "68600"}};
  // The price field selected as `how` says, the keyboard in it; the mouse
  // as the screen gives it to the field's line editor.
  const auto select = [&](TWinControl *field, How how) {
    auto *line = qobject_cast<QLineEdit *>(platform::WrappedWidget(field->Handle()));
    ASSERT_TRUE(line);
    // Left of the first character, or inside the last (right of the text
    // for the drag).
    const auto at = [&](int position) {
      int x = 0;
      while (position && x < line->width() && line->cursorPositionAt(QPoint(x, line->height() / 2)) < position) ++x;
      return QPointF(position ? x - 1 : 1, line->height() / 2);
    };
    const auto mouse = [&](QEvent::Type type, QPointF point, bool held) {
      QMouseEvent event(type, point, line->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                        held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(line, &event);
    };
    const int size = int(line->text().size());
    switch (how) {
      case kDouble: {
        const QPointF last = at(size);
        mouse(QEvent::MouseButtonPress, last, true);
        mouse(QEvent::MouseButtonRelease, last, false);
        mouse(QEvent::MouseButtonDblClick, last, true);
        mouse(QEvent::MouseButtonRelease, last, false);
        break;
      }
      case kDrag: {
        const QPointF end(line->width() - 2, line->height() / 2), start = at(0);
        mouse(QEvent::MouseButtonPress, end, true);
        mouse(QEvent::MouseMove, start, true);
        mouse(QEvent::MouseButtonRelease, start, false);
        break;
      }
      case kCtrlA:
        field->SetFocus();
        harness_.Key('A', TShiftState(ssCtrl));
        break;
      case kShiftHome:
        field->SetFocus();
        harness_.Key(VK_END);
        harness_.Key(VK_HOME, TShiftState(ssShift));
        break;
    }
    harness_.Pump();
    ASSERT_EQ(GetFocus(), field->Handle());
  };
  for (const auto &c : contracts) {
    // The contract's quote as the market holds it (prices in 1/1000), and
    // the quotes that come: a second of them, each a step of the last price
    // towards `moved`, the program's timers running.
    double last = std::atof(c.before);
    const auto quoteAt = [&](double price) {
      last = price;
      REALQUOTE &q = Quote(int(c.stock.stock));
      q.last = int32_t(std::lround(price * 1000));
      q.bid[0].price = int32_t(std::lround((price - c.tick) * 1000));
      q.ask[0].price = int32_t(std::lround(price * 1000));
    };
    const auto quotesCome = [&] {
      const double from = std::atof(c.before);
      for (int i = 1; i <= 15; ++i) {
        quoteAt(from + (c.moved - from) * i / 15);
        harness_.Advance(66);
      }
    };
    for (Field where : {kTrigger, kOrderPrice, kStop, kTrailing, kProfit}) {
      for (How how : {kDouble, kDrag, kCtrlA, kShiftHome}) {
        SCOPED_TRACE(std::string(c.code) + ", " + fields[where] + ", " + hows[how]);
        quoteAt(std::atof(c.before));
        desk_.conditions.RemoveAll();
        if (where >= kStop) {
          const char *before = where == kTrailing ? c.trailingBefore : c.before;
          const char *typed = where == kStop ? c.stop : where == kTrailing ? c.trailing : c.profit;
          desk_.positions.RemoveAll();
          InvestorPosition_Lite &p = AddPosition('2', 5, 1, c.code, c.stock);
          TStopDialogModel model(desk_);
          model.lastPrice = [&last] { return last; };
          model.SetPosition(p, c.tick, 0);
          TSetStopOrderDlg form(nullptr, model);
          form.Show();
          harness_.Pump();
          int left = 0;
          for (int column = 0; column < columns[where]; ++column) left += form.XPListView1->Columns()->Items(column)->Width();
          const TRect row = form.XPListView1->Items()->Item(0)->DisplayRect(LVIR_BOUNDS);
          form.XPListView1MouseDown(left + 10, row.Top + 2);
          harness_.Pump();
          TXPPriceEdit *field = where == kStop       ? form.XPPriceEdit1
                                : where == kTrailing ? form.XPPriceEdit2
                                                     : form.XPPriceEdit3;
          ASSERT_TRUE(field->Visible());
          field->SetText(before);
          select(field, how);
          EXPECT_EQ(field->SelText(), before);
          quotesCome();
          EXPECT_EQ(field->SelText(), before);
          harness_.Type(typed);
          EXPECT_EQ(field->Text(), typed);
          form.XPEdit1Exit();
          EXPECT_DOUBLE_EQ(std::atof(model.rows[0][size_t(columns[where])].c_str()), std::atof(typed));
          continue;
        }
        TConditionDialogModel model(desk_);
        model.InitForNew(desk_.FindContract(c.code), 0, 0, c.before, 1);
        TSetConditionOrderDlg form(nullptr, model);
        TXPPriceEdit *field = where == kTrigger ? form.XPPriceEdit2 : form.XPPriceEdit1;
        const int result = harness_.RunModal(&form, [&] {
          form.XPPriceEdit2->SetText(c.before);
          form.XPPriceEdit1->SetText(c.before);
          select(field, how);
          EXPECT_EQ(field->SelText(), c.before);
          quotesCome();
          EXPECT_EQ(field->SelText(), c.before);
          harness_.Type(c.typed);
          EXPECT_EQ(field->Text(), c.typed);
          form.XPButton1->Click();
          if (form.ModalResult() == mrNone) harness_.Key(VK_ESCAPE);
        });
        EXPECT_EQ(result, mrOk);
        ASSERT_EQ(desk_.conditions.GetCount(), 1);
        const ConditionOrder &o = desk_.conditions.GetData()[0];
        EXPECT_DOUBLE_EQ(where == kTrigger ? o.TriggerPrice : o.FixedPrice, std::atof(c.typed));
        EXPECT_DOUBLE_EQ(where == kTrigger ? o.FixedPrice : o.TriggerPrice, std::atof(c.before));
      }
    }
  }
}

// On a machine in UTC the picker shows the program's time, Beijing time,
// and the caption beside it names that clock, not the machine's.
TEST_F(AutomationFormsTest, ConditionDialogTimeCaptionNamesTheClockThePickerShows) {
  MachineInUtcAt(19, 57, 41);
  TConditionDialogModel model(desk_);
  model.InitForNew(desk_.FindContract("M2401"), 0, 0, "对手价", 1);
  model.fields.advanced = true;
  TSetConditionOrderDlg form(nullptr, model);
  form.Show();
  harness_.Pump();
  EXPECT_EQ(form.DateTimePicker1->DisplayText(), "03:57:41");
  std::string caption;
  for (int i = 0; i < form.Panel4->ControlCount(); ++i) {
    auto *label = dynamic_cast<TLabel *>(form.Panel4->Controls(i));
    if (label && label->Left() > form.DateTimePicker1->Left()) caption = label->Caption();
  }
  EXPECT_EQ(caption, "时（北京时间）");
}

// "修改" of a price condition: Ctrl+A in the trigger field and a new price
// replace the old one. A trigger typed beyond the day's limits is refused
// for an order valid today only, and the stored order keeps its trigger; an
// order valid until it fires keeps any trigger, and a trigger the dialog
// leaves as it was is not judged again (only the volume changed).
TEST_F(AutomationFormsTest, ConditionDialogHoldsOnlyATypedDayTriggerToTheLimits) {
  Quote().limitUp = 3800 * 1000;
  Quote().limitDown = 3200 * 1000;
  const struct {
    int32_t expiry;  // 0: valid until it fires
    double trigger;  // stored before
    const char *typed;  // null: the volume changes instead
    double stored;
    const char *refused;
  } cases[] = {
      {20240115, 3500, "3600", 3600, nullptr},
      {20240115, 3500, "3900", 3500, "条件价格不能高于涨停价 3800.0。  "},
      {20240115, 3500, "3100", 3500, "条件价格不能低于跌停价 3200.0。  "},
      {20240115, 3500, "3200", 3200, nullptr},
      {0, 3500, "3900", 3900, nullptr},
      {0, 3500, "3100", 3100, nullptr},
      {20240115, 3900, nullptr, 3900, nullptr},
  };
  for (const auto &c : cases) {
    const std::string name = std::to_string(c.expiry) + " " + (c.typed ? c.typed : "volume");
    desk_.conditions.RemoveAll();
    AddConditionOrder('1', 1, c.trigger, 1, 0).Expiry = c.expiry;  // sell when <= trigger
    const size_t boxes = boxes_.Calls().size();
    TConditionDialogModel model(desk_);
    model.InitFromOrder(desk_.FindContract("M2401"), 0);
    TSetConditionOrderDlg form(nullptr, model);
    const int result = harness_.RunModal(&form, [&] {
      TWinControl *field = c.typed ? static_cast<TWinControl *>(form.XPPriceEdit2) : form.XPEdit3;
      field->SetFocus();
      harness_.Key('A', TShiftState(ssCtrl));
      harness_.Type(c.typed ? c.typed : "3");
      harness_.Key(VK_RETURN);
      if (form.ModalResult() == mrNone) harness_.Key(VK_ESCAPE);
    });
    EXPECT_EQ(result, c.refused ? mrCancel : mrOk) << name;
    ASSERT_EQ(desk_.conditions.GetCount(), 1) << name;
    EXPECT_EQ(desk_.conditions.GetData()[0].TriggerPrice, c.stored) << name;
    EXPECT_EQ(desk_.conditions.GetData()[0].Volume, c.refused || c.typed ? 1 : 3) << name;
    const std::vector<platform::MessageBoxCall> calls = boxes_.Calls();
    ASSERT_EQ(calls.size(), boxes + (c.refused ? 1 : 0)) << name;
    if (c.refused) EXPECT_EQ(calls.back().text, c.refused);
  }
}

// A time typed into "时间到达" that is not a time of day is refused by OK
// with the dialog's message; nothing is stored.
TEST_F(AutomationFormsTest, ConditionDialogRefusesATimeThatIsNoTimeOfDay) {
  const struct {
    const char *typed;
    bool stored;
  } cases[] = {{"25:00:00", false}, {"24:00:00", false}, {"12:60:00", false}, {"23:59:59", true}};
  for (const auto &c : cases) {
    desk_.conditions.RemoveAll();
    const size_t boxes = boxes_.Calls().size();
    TConditionDialogModel model(desk_);
    model.InitForNew(desk_.FindContract("M2401"), 0, 0, "对手价", 1);
    TSetConditionOrderDlg form(nullptr, model);
    const int result = harness_.RunModal(&form, [&] {
      harness_.Click(form.XPRadioButton8, 4, 4);  // 时间到达
      form.DateTimePicker1->SetFocus();
      harness_.Key(VK_LEFT);
      harness_.Key(VK_LEFT);
      harness_.Type(c.typed);
      harness_.Key(VK_RETURN);
      EXPECT_EQ(form.DateTimePicker1->DisplayText(), c.typed) << "the field shows what was typed";
      if (form.ModalResult() == mrNone) harness_.Key(VK_ESCAPE);
    });
    EXPECT_EQ(result, c.stored ? mrOk : mrCancel) << c.typed;
    ASSERT_EQ(desk_.conditions.GetCount(), c.stored ? 1 : 0) << c.typed;
    if (c.stored) {
      const CTime32 at = TriggerTimeOf(desk_.conditions.GetData()[0]);
      EXPECT_EQ(at.hour * 10000 + at.minute * 100 + at.second, 235959);
    } else {
      ASSERT_EQ(boxes_.Calls().size(), boxes + 1) << c.typed;
      EXPECT_EQ(boxes_.Calls().back().text, "请指定正确的触发时间。  ");
    }
  }
}

// The time is typed as the trader means it, whatever part the keyboard
// started in: Home takes the first part, End the last, a click the part
// drawn under the mouse; two digits fill a part and move on. The dialog
// opens at 10:20:30.
TEST_F(AutomationFormsTest, ConditionDialogTakesTheTimeAsTyped) {
  MachineInUtcAt(2, 20, 30);
  enum { kHour, kMinute, kSecond, kRightOfText };
  struct Step {
    int click = -1;  // a part, or right of the text
    int key = 0;
    const char *typed = nullptr;
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
    const char *shown;
    bool stored;
  } cases[] = {
      {"a click on the hour, 075527", {{kHour}, {-1, 0, "075527"}}, "07:55:27", true},
      {"a click on the seconds, Home, 075527", {{kSecond}, {-1, VK_HOME}, {-1, 0, "075527"}}, "07:55:27", true},
      {"a click right of the text, Home, 075527", {{kRightOfText}, {-1, VK_HOME}, {-1, 0, "075527"}}, "07:55:27", true},
      {"a click on the minutes, 5527", {{kMinute}, {-1, 0, "5527"}}, "10:55:27", true},
      {"a click on the seconds, 27", {{kSecond}, {-1, 0, "27"}}, "10:20:27", true},
      {"a click on the hour, End, 27", {{kHour}, {-1, VK_END}, {-1, 0, "27"}}, "10:20:27", true},
      {"7, Right, 5, Right, 9",
       {{kHour}, {-1, 0, "7"}, {-1, VK_RIGHT}, {-1, 0, "5"}, {-1, VK_RIGHT}, {-1, 0, "9"}},
       "07:05:09",
       true},
      {"7:5:9", {{kHour}, {-1, 0, "7:5:9"}}, "07:05:09", true},
      {"23, 59, 59 with separators", {{kHour}, {-1, 0, "23:59:59"}}, "23:59:59", true},
      {"99 in the hour", {{kHour}, {-1, 0, "99"}}, "99:20:30", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    desk_.conditions.RemoveAll();
    TConditionDialogModel model(desk_);
    model.InitForNew(desk_.FindContract("M2401"), 0, 0, "对手价", 1);
    TSetConditionOrderDlg form(nullptr, model);
    const int result = harness_.RunModal(&form, [&] {
      harness_.Click(form.XPRadioButton8, 4, 4);  // 时间到达
      TDateTimePicker *picker = form.DateTimePicker1;
      ASSERT_EQ(picker->DisplayText(), "10:20:30");
      // Where each part is drawn: the marked columns with the keyboard on it.
      picker->SetFocus();
      int left[3], right[3];
      for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < 2; ++i) harness_.Key(VK_LEFT);
        for (int i = 0; i < part; ++i) harness_.Key(VK_RIGHT);
        const QImage shot = harness_.Render(picker);
        left[part] = shot.width(), right[part] = -1;
        const COLORREF mark = GetSysColor(COLOR_HIGHLIGHT);
        for (int x = 0; x < shot.width(); ++x)
          for (int y = 0; y < shot.height(); ++y)
            if (shot.pixel(x, y) == qRgb(GetRValue(mark), GetGValue(mark), GetBValue(mark)))
              left[part] = std::min(left[part], x), right[part] = std::max(right[part], x);
        ASSERT_LT(left[part], right[part]) << part;
      }
      for (const Step &step : c.steps) {
        if (step.click == kRightOfText)
          harness_.Click(picker, right[kSecond] + 8, picker->Height() / 2);
        else if (step.click >= 0)
          harness_.Click(picker, (left[step.click] + right[step.click]) / 2, picker->Height() / 2);
        if (step.key) harness_.Key(step.key);
        if (step.typed) harness_.Type(step.typed);
      }
      EXPECT_EQ(picker->DisplayText(), c.shown);
      harness_.Key(VK_RETURN);
      if (form.ModalResult() == mrNone) harness_.Key(VK_ESCAPE);
    });
    EXPECT_EQ(result, c.stored ? mrOk : mrCancel);
    ASSERT_EQ(desk_.conditions.GetCount(), c.stored ? 1 : 0);
    if (c.stored) {
      const CTime32 at = TriggerTimeOf(desk_.conditions.GetData()[0]);
      char stored[16];
      std::snprintf(stored, sizeof stored, "%02d:%02d:%02d", at.hour, at.minute, at.second);
      EXPECT_EQ(std::string(stored), c.shown);
    }
  }
}

TEST_F(AutomationFormsTest, CheckListRowsAreDrawnAndClicksDelete) {
  desk_.orders.Add(MakePendingOrder(desk_, "DCE", "M2401", '0', '0', '1', 3500, 2));
  InvestorPosition_Lite &p = AddPosition('2', 3, 1);
  ASSERT_TRUE(p.AddStop(desk_.positions, 1, 3400, 5, 0, 3490, 0, 20240115));
  ASSERT_TRUE(p.AddStop(desk_.positions, 2, 3300, 0, 3700, 0, 0, 20240115));
  AddCondition(0, 0);
  AddCondition(2, 0);
  TAutomationCheckList list(desk_, conditions_);
  list.Fill();
  TForm form(nullptr);
  form.SetClientSize(640, 300);
  auto *panel = new TCheckListPanel(&form, list);
  panel->SetParent(&form);
  panel->ShowRows();
  form.Show();
  harness_.Pump();
  ASSERT_EQ(panel->XPListView5->Items()->Count(), 7);
  const int rowHeight = panel->XPListView5->RowHeight();
  const int header = panel->XPListView5->HeaderHeight();
  // Even rows white, odd rows grey; the separator (row 1) only filled.
  EXPECT_EQ(harness_.Pixel(panel->XPListView5, 530, header + rowHeight / 2), 0xFFFFFFu);
  EXPECT_EQ(harness_.Pixel(panel->XPListView5, 530, header + rowHeight + rowHeight / 2), RGB(245, 245, 245));
  harness_.SavePng(harness_.Render(&form), "check-list");

  // A click in another column does nothing; in "操作" of a separator
  // neither; in "操作" of the open-trigger row it goes.
  const int action = 66 + 60 + 37 + 284 + 10;
  panel->XPListView5MouseDown(100, header + rowHeight / 2);
  panel->XPListView5MouseDown(action, header + rowHeight + 2);
  EXPECT_EQ(panel->XPListView5->Items()->Count(), 7);
  panel->XPListView5MouseDown(action, header + 2);
  EXPECT_EQ(panel->XPListView5->Items()->Count(), 5);
  EXPECT_EQ(desk_.orders.GetCount(), 0);
  // The menu's "删除" on the selected stop row.
  panel->XPListView5->SetItemIndex(0);
  panel->DeleteSelected();
  EXPECT_EQ(panel->XPListView5->Items()->Count(), 4);
  EXPECT_EQ(Stops(desk_.positions.GetData()[0]), std::vector<double>{3300});
}

// A refill (an order placed, a notification) keeps the row the trader
// selected, wherever the row now stands: the menu key then opens that
// row's menu, whose "删除" takes that row's stop.
TEST_F(AutomationFormsTest, CheckListRefillKeepsTheSelectedRowForTheMenuKey) {
  InvestorPosition_Lite &p = AddPosition('2', 3, 1);
  ASSERT_TRUE(p.AddStop(desk_.positions, 1, 3400, 0, 0, 0, 0, 20240115));
  ASSERT_TRUE(p.AddStop(desk_.positions, 1, 3300, 0, 0, 0, 0, 20240115));
  TAutomationCheckList list(desk_, conditions_);
  list.Fill();
  TForm form(nullptr);
  form.SetClientSize(640, 300);
  auto *panel = new TCheckListPanel(&form, list);
  panel->SetParent(&form);
  panel->ShowRows();
  form.Show();
  harness_.Pump();
  TXPListView *view = panel->XPListView5;
  const auto condition = [&](int row) { return view->Items()->Item(row)->SubItems()->Get(kCheckColumnCondition - 1); };
  ASSERT_EQ(view->Items()->Count(), 2);
  view->SetFocus();
  view->SetItemIndex(1);
  const std::string chosen = condition(1);

  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "an open-trigger order came above it" : "the same rows");
    if (moved) desk_.orders.Add(MakePendingOrder(desk_, "DCE", "M2401", '0', '0', '1', 3500, 2));
    list.Fill();
    panel->ShowRows();
    ASSERT_EQ(view->Items()->Count(), moved ? 4 : 2);
    ASSERT_GE(view->ItemIndex(), 0);
    EXPECT_EQ(condition(view->ItemIndex()), chosen);
  }
  harness_.PostKey(VK_APPS);
  harness_.Soon([&] {
    harness_.PostKey(VK_DOWN);
    harness_.PostKey(VK_RETURN);
    harness_.Soon([] { EndMenu(); });
  });
  harness_.Pump();
  EXPECT_EQ(Stops(desk_.positions.GetData()[0]), std::vector<double>{3400});
  EXPECT_EQ(desk_.orders.GetCount(), 1);
}

TEST_F(AutomationFormsTest, ConditionPageTabs) {
  AddCondition(0, 0);
  AddCondition(3, 1);
  AddCondition(-1, 1);
  std::string dealed("KVDD13");
  for (int i = 0; i < 3; ++i) {
    ConditionOrder c = desk_.conditions.GetData()[0];
    c.Made.wYear = 2024;
    c.Made.wMonth = 1;
    c.Made.wDay = 15;
    c.State = i == 1 ? 2 : 0;
    unsigned char record[kConditionRecordSize];
    PutConditionRecord(c, record);
    dealed.append(reinterpret_cast<char *>(record), sizeof record);
  }
  WriteBytes("Dealed.dat", dealed);
  TConditionPage page(desk_, conditions_);
  TForm form(nullptr);
  form.SetClientSize(1040, 260);
  auto *panel = new TConditionPagePanel(&form, page);
  panel->SetParent(&form);
  form.Show();
  panel->XPTabControl4Change();
  harness_.Pump();
  PictureSheet sheet(1);
  ASSERT_EQ(panel->XPListViewConditionOrder->Items()->Count(), 3);
  EXPECT_EQ(panel->XPListViewConditionOrder->Items()->Item(0)->ImageIndex, 1);  // newest first, paused
  panel->XPListViewConditionOrder->Items()->Item(0)->SetSelected(true);
  panel->XPListViewConditionOrder->Items()->Item(1)->SetSelected(true);
  panel->ReadSelection();
  page.SelectionChanged(1);
  EXPECT_EQ(std::string(page.PauseCaption()), "启用");
  sheet.Add("orders", harness_.Render(panel));

  panel->XPTabControl4->SetTabIndex(1);
  panel->XPTabControl4Change();
  harness_.Pump();
  EXPECT_EQ(panel->XPListViewConditionOrder->Items()->Count(), 3);
  EXPECT_FALSE(panel->XPButton29->Visible());
  EXPECT_EQ(panel->Button5->Caption(), "全部删除");
  EXPECT_EQ(panel->Button5->Left(), 1);
  EXPECT_EQ(panel->XPListViewConditionOrder->Items()->Item(1)->SubItems()->Get(6), "手动");
  sheet.Add("fired", harness_.Render(panel));
  harness_.SavePng(sheet.Compose(), "condition-page");
}

}  // namespace
}  // namespace trading_test
