// Forms driven by the keyboard: default and cancel buttons, the close
// query, key preview, focus moving with Tab.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include <gtest/gtest.h>

#include "classlib/combobox.h"
#include "classlib/forms.h"
#include "classlib/stdctrls.h"
#include "platform/qtbridge.h"
#include "platform/qtwrap.h"
#include "testing/view_harness.h"

using testing_support::ViewHarness;

namespace {

// A small dialog: a name edit, OK (default) and Cancel.
struct NameDialog : TForm {
  explicit NameDialog(TComponent *owner) : TForm(owner) {
    SetBorderStyle(bsDialog);
    SetCaption("Name");
    SetClientSize(240, 90);
    Edit = new TEdit(this);
    Edit->SetParent(this);
    Edit->SetBounds(8, 8, 224, 21);
    Edit->SetTabOrder(0);
    Ok = new TButton(this);
    Ok->SetParent(this);
    Ok->SetCaption("OK");
    Ok->SetBounds(76, 56, 75, 25);
    Ok->SetDefault(true);
    Ok->ModalResult = mrOk;
    Ok->SetTabOrder(1);
    Cancel = new TButton(this);
    Cancel->SetParent(this);
    Cancel->SetCaption("Cancel");
    Cancel->SetBounds(157, 56, 75, 25);
    Cancel->Cancel = true;
    Cancel->ModalResult = mrCancel;
    Cancel->SetTabOrder(2);
  }
  TEdit *Edit;
  TButton *Ok;
  TButton *Cancel;
};

struct KeyCase {
  const char *name;
  std::vector<int> keys;  // pressed in order, in the edit that has the focus
  int result;
};

class FormKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FormKeys, ShowModalReturnsTheResultOfTheButtonTheKeysPress) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  int result = harness.RunModal(&dialog, [&] {
    ASSERT_TRUE(dialog.Edit->Focused());
    for (int key : GetParam().keys) harness.Key(key);
  });
  EXPECT_EQ(result, GetParam().result);
  EXPECT_FALSE(dialog.Visible());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormKeys,
    ::testing::Values(KeyCase{"EnterPressesTheDefaultButton", {VK_RETURN}, mrOk},
                      KeyCase{"EscPressesTheCancelButton", {VK_ESCAPE}, mrCancel},
                      // With the focus on Cancel, Enter presses the focused button.
                      KeyCase{"EnterPressesTheFocusedButton", {VK_TAB, VK_TAB, VK_RETURN}, mrCancel},
                      KeyCase{"SpacePressesTheFocusedButton", {VK_TAB, VK_SPACE}, mrOk}),
    [](const auto &info) { return std::string(info.param.name); });

// A key held since before the dialog had the keyboard (the Enter that
// opened it, an Esc that closed the window before): its repeats press no
// button, whichever the key would press; a fresh press of it does.
TEST(Forms, TheRepeatsOfAHeldKeyPressNoButton) {
  const struct {
    const char *name;
    int tabs;  // Tab presses first: 1 to OK, 2 to Cancel
    int key;
    int result;  // of the fresh press after the repeats
  } cases[] = {
      {"Enter in the edit: the default button", 0, VK_RETURN, mrOk},
      {"Enter on a focused button", 2, VK_RETURN, mrCancel},
      {"Esc: the cancel button", 0, VK_ESCAPE, mrCancel},
      {"Space on a focused button", 2, VK_SPACE, mrCancel},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ViewHarness harness;
    NameDialog dialog(nullptr);
    bool stayedOpen = false;
    const int result = harness.RunModal(&dialog, [&] {
      for (int i = 0; i < c.tabs; ++i) harness.Key(VK_TAB);
      harness.PostRepeats(c.key, 3);
      harness.Pump();
      stayedOpen = dialog.Visible() && dialog.ModalResult() == mrNone;
      harness.Key(c.key);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, c.result);
  }
}

// An editable combo box is one stop: Tab and Shift+Tab go through it and
// out of it both ways, though its edit holds the focus.
TEST(Forms, TabAndShiftTabPassAnEditableComboBoxBothWays) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  auto *box = new TComboBox(&dialog);
  box->SetParent(&dialog);
  box->SetBounds(8, 30, 224, 21);
  box->SetTabOrder(0);  // after the name edit, made before it
  box->Items()->Add("a");
  std::vector<HWND> forward, backward;
  harness.RunModal(&dialog, [&] {
    for (int i = 0; i < 4; ++i) {
      forward.push_back(GetFocus());
      harness.Key(VK_TAB);
    }
    for (int i = 0; i < 4; ++i) {
      backward.push_back(GetFocus());
      harness.Key(VK_TAB, TShiftState() << ssShift);
    }
    backward.push_back(GetFocus());
    harness.Key(VK_ESCAPE);
  });
  const HWND edit = box->Edit()->Handle();
  EXPECT_EQ(forward, (std::vector<HWND>{dialog.Edit->Handle(), edit, dialog.Ok->Handle(), dialog.Cancel->Handle()}));
  EXPECT_EQ(backward, (std::vector<HWND>{dialog.Edit->Handle(), dialog.Cancel->Handle(), dialog.Ok->Handle(), edit,
                                           dialog.Edit->Handle()}));
}

TEST(Forms, EnterTypedAtTheQtLevelPressesTheDefaultButton) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  int result = harness.RunModal(&dialog, [&] {
    harness.QtType("ab");
    harness.QtKey(Qt::Key_Return, Qt::NoModifier, "\r");
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(dialog.Edit->Text(), "ab");  // the Enter typed no character
}

TEST(Forms, CloseQueryKeepsTheModalFormOpenUntilItAgrees) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  int asked = 0;
  dialog.OnCloseQuery = [&](TObject *, bool &canClose) { canClose = ++asked > 1; };
  TCloseAction seen = caNone;
  dialog.OnClose = [&](TObject *, TCloseAction &action) { seen = action; };
  bool stayedOpen = false;
  int result = harness.RunModal(&dialog, [&] {
    harness.Key(VK_ESCAPE);
    // Once the modal loop has asked: still open, without a result.
    harness.Soon([&] {
      stayedOpen = dialog.Visible() && dialog.ModalResult() == mrNone;
      harness.Key(VK_RETURN);
    });
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(seen, caHide);
}

TEST(Forms, KeyPreviewLetsTheFormTakeAKeyBeforeTheFocusedControl) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  dialog.KeyPreview = true;
  std::vector<std::string> order;
  dialog.OnKeyDown = [&](TObject *, WORD &key, TShiftState) {
    order.push_back("form");
    if (key == (VK_F1 + 1)) key = 0;  // the form keeps F2
  };
  dialog.Edit->OnKeyDown = [&](TObject *, WORD &, TShiftState) { order.push_back("edit"); };
  dialog.OnKeyPress = [&](TObject *, char &key) {
    if (key == 'x') key = 0;  // and refuses the letter x
  };
  harness.RunModal(&dialog, [&] {
    harness.Key((VK_F1 + 1));
    harness.Key((VK_F1 + 2));
    harness.Type("axb");
    harness.Key(VK_ESCAPE);
  });
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"form", "form", "edit"}));
  EXPECT_EQ(dialog.Edit->Text(), "ab");
}

// A form shown inside another (a view on a page) previews the keys of its
// own controls; the outer form without KeyPreview sees none of them.
TEST(Forms, AFormInsideAnotherPreviewsItsOwnControlsKeys) {
  ViewHarness harness;
  TForm outer(nullptr);
  outer.SetClientSize(300, 200);
  TForm inner(nullptr);
  inner.SetBorderStyle(bsNone);
  inner.SetParent(&outer);
  inner.SetBounds(0, 0, 300, 200);
  inner.KeyPreview = true;
  TEdit edit(&inner);
  edit.SetParent(&inner);
  edit.SetBounds(8, 8, 100, 21);
  std::vector<std::string> order;
  outer.OnKeyDown = [&](TObject *, WORD &, TShiftState) { order.push_back("outer"); };
  inner.OnKeyDown = [&](TObject *, WORD &key, TShiftState) {
    order.push_back("inner");
    if (key == VK_ESCAPE) key = 0;
  };
  edit.OnKeyDown = [&](TObject *, WORD &, TShiftState) { order.push_back("edit"); };
  outer.Show();
  inner.Show();
  edit.SetFocus();
  harness.Pump();
  harness.Key(VK_ESCAPE, TShiftState(), edit.Handle());
  harness.Key(VK_F1, TShiftState(), edit.Handle());
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "inner", "edit"}));
}

TEST(Forms, AKeyTheDefaultButtonTakesReachesNoKeyHandler) {
  ViewHarness harness;
  NameDialog dialog(nullptr);
  std::vector<WORD> seen;
  dialog.Edit->OnKeyDown = [&](TObject *, WORD &key, TShiftState) { seen.push_back(key); };
  EXPECT_EQ(harness.RunModal(&dialog, [&] {
    harness.Key('A');
    harness.Key(VK_RETURN);
  }),
            mrOk);
  EXPECT_EQ(seen, (std::vector<WORD>{'A'}));
  // Without a default button Enter is the edit's.
  dialog.Ok->SetDefault(false);
  seen.clear();
  EXPECT_EQ(harness.RunModal(&dialog, [&] {
    harness.Key(VK_RETURN);
    harness.Key(VK_ESCAPE);
  }),
            mrCancel);
  EXPECT_EQ(seen, (std::vector<WORD>{VK_RETURN}));
}

// Every other window is disabled while a modal form runs, forms or not, and
// none of them takes a key or a click, whatever had the keyboard when it
// opened: the desktop may leave its own keyboard with the window beneath,
// whose edit then gets the keys, Qt's focus and the clicks first.
TEST(Forms, AModalFormHoldsTheKeyboardAndTheMouse) {
  ViewHarness harness;
  HWND floated = CreateWindowExA(0, "BUTTON", "", WS_POPUP | WS_VISIBLE, 400, 0, 100, 30, nullptr, nullptr, nullptr,
                                 nullptr);
  TForm main(nullptr);
  main.SetClientSize(300, 100);
  TEdit behind(&main);
  behind.SetParent(&main);
  behind.SetBounds(8, 8, 200, 21);
  main.Show();
  behind.SetText("abc");
  behind.SetFocus();
  harness.Pump();
  auto *editor = qobject_cast<QLineEdit *>(platform::WrappedWidget(behind.Handle()));
  ASSERT_TRUE(editor);
  editor->setCursorPosition(3);
  NameDialog dialog(nullptr);
  bool mainEnabled = true, floatedEnabled = true, qtFocusBehind = true;
  HWND focusInside = nullptr;
  harness.RunModal(&dialog, [&] {
    mainEnabled = IsWindowEnabled(main.Handle());
    floatedEnabled = IsWindowEnabled(floated);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(editor, &release);
    harness.Pump();
    // The desktop activates the window beneath: Qt's focus goes back to
    // its edit, which shows no caret.
    platform::WidgetFromHandle(main.Handle())->activateWindow();
    harness.Pump();
    qtFocusBehind = editor->hasFocus();
    harness.QtClick(behind.Handle(), 2, 5);
    focusInside = GetFocus();
    harness.Key(VK_ESCAPE);
  });
  EXPECT_FALSE(mainEnabled);
  EXPECT_FALSE(floatedEnabled);
  EXPECT_EQ(focusInside, dialog.Edit->Handle());
  EXPECT_FALSE(qtFocusBehind);
  EXPECT_EQ(dialog.Edit->Text(), "x");
  EXPECT_EQ(behind.Text(), "abc");
  EXPECT_EQ(editor->cursorPosition(), 3) << "the click behind the dialog moved the caret";
  EXPECT_TRUE(IsWindowEnabled(main.Handle()));
  EXPECT_TRUE(IsWindowEnabled(floated));
  EXPECT_EQ(GetFocus(), behind.Handle());
  DestroyWindow(floated);
}

// Keys go to the window that has the keyboard when the program reads them,
// not when they were typed: a slow program that reads F8, Tab and Space at
// once (all typed into the field beneath) still gives Tab and Space to the
// dialog F8 opened, as it does when it keeps up; the digits typed after the
// Enter that moves on to the next field go into that field.
TEST(Forms, KeysTypedAsAWindowComesUpReachIt) {
  struct Typed {
    int key;
    const char *text;
  };
  const struct {
    const char *name;
    std::vector<Typed> keys;
    int dialogResult;  // -1: no dialog
    const char *second;
  } cases[] = {
      {"F8 opens the dialog, Tab and Space press its OK", {{Qt::Key_F8, ""}, {Qt::Key_Tab, "\t"}, {Qt::Key_Space, " "}},
       mrOk, ""},
      {"F8, then Esc closes the dialog", {{Qt::Key_F8, ""}, {Qt::Key_Escape, "\x1b"}}, mrCancel, ""},
      {"Enter moves on, the digits go there", {{Qt::Key_Return, "\r"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"}}, -1, "12"},
  };
  for (const bool atOnce : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (atOnce ? ", typed at once" : ", each once the one before was read"));
      ViewHarness harness;
      TForm main(nullptr);
      main.SetClientSize(300, 100);
      TEdit first(&main), second(&main);
      first.SetParent(&main);
      first.SetBounds(8, 8, 200, 21);
      second.SetParent(&main);
      second.SetBounds(8, 40, 200, 21);
      NameDialog dialog(nullptr);
      int result = -1;
      first.OnKeyDown = [&](TObject *, WORD &key, TShiftState) {
        if (key == VK_F8) result = dialog.ShowModal();
        if (key == VK_RETURN) second.SetFocus();
      };
      main.Show();
      first.SetFocus();
      harness.Pump();
      QWidget *typedInto = platform::WrappedWidget(first.Handle());
      ASSERT_TRUE(typedInto);
      // Queued behind the keys: a dialog they left up ends, with no result of theirs.
      const auto endDialog = [&dialog] {
        if (dialog.Modal() && dialog.ModalResult() == mrNone) dialog.SetModalResult(-2);
      };
      const auto type = [](QWidget *to, const Typed &typed) {
        const QString text = QString::fromLatin1(typed.text);
        QKeyEvent press(QEvent::KeyPress, typed.key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, typed.key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &release);
      };
      if (atOnce) {
        // Read together: every key comes from the field it was typed in.
        for (const Typed &typed : c.keys) type(typedInto, typed);
        harness.Soon(endDialog);
      } else {
        // The first key, then (once it is read, inside the dialog it may
        // open) each of the others where the keyboard is once the one
        // before was read.
        type(typedInto, c.keys[0]);
        harness.Soon([&] {
          for (size_t i = 1; i < c.keys.size(); ++i) {
            harness.Pump();
            QWidget *to = platform::WidgetFromHandle(GetFocus());
            while (to && to->focusProxy()) to = to->focusProxy();
            if (to) type(to, c.keys[i]);
          }
          harness.Soon(endDialog);
        });
      }
      harness.Pump();
      EXPECT_EQ(result, c.dialogResult);
      EXPECT_FALSE(dialog.Visible());
      EXPECT_EQ(first.Text(), "");
      EXPECT_EQ(second.Text(), c.second);
    }
  }
}

TEST(Forms, PositionPlacesTheFormWhenItIsFirstShown) {
  ViewHarness harness;
  QRect g = QGuiApplication::primaryScreen()->geometry();
  RECT screen{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  TForm centred(nullptr);
  centred.SetBounds(5, 5, 200, 100);
  centred.Position = poScreenCenter;
  centred.Show();
  EXPECT_EQ(centred.Left(), screen.left + (screen.right - screen.left - 200) / 2);
  EXPECT_EQ(centred.Top(), screen.top + (screen.bottom - screen.top - 100) / 2);
  TForm designed(nullptr);
  designed.SetBounds(5, 7, 200, 100);
  designed.Show();
  EXPECT_EQ(designed.BoundsRect(), Rect(5, 7, 205, 107));

  // Centred on a small form in a corner of the screen, a larger dialog
  // stays on the screen instead of opening above or left of it.
  struct Case {
    int ownerLeft, ownerTop;
    int left, top;
  } corners[] = {{int(screen.left), int(screen.top), int(screen.left), int(screen.top)},
                 {int(screen.right) - 100, int(screen.bottom) - 80, int(screen.right) - 300,
                  int(screen.bottom) - 200}};
  for (const Case &c : corners) {
    TForm owner(nullptr);
    owner.SetBounds(c.ownerLeft, c.ownerTop, 100, 80);
    owner.Show();
    TForm dialog(&owner);
    dialog.SetBounds(0, 0, 300, 200);
    dialog.Position = poOwnerFormCenter;
    dialog.Show();
    EXPECT_EQ(dialog.Left(), c.left) << c.ownerLeft;
    EXPECT_EQ(dialog.Top(), c.top) << c.ownerTop;
  }
}

TEST(Forms, MaximisedChildFormFillsItsParentWithoutFrame) {
  ViewHarness harness;
  TForm main(nullptr);
  main.SetBounds(0, 0, 400, 300);
  main.Show();
  Application()->SetMainForm(&main);
  TForm page(nullptr);
  page.SetBorderStyle(bsNone);
  page.SetWindowState(wsMaximized);
  page.SetFormStyle(fsMDIChild);
  harness.Pump();
  Application()->SetMainForm(nullptr);
  ASSERT_TRUE(page.HandleAllocated());
  EXPECT_EQ(GetParent(page.Handle()), main.Handle());
  EXPECT_TRUE(GetWindowLongA(page.Handle(), GWL_STYLE) & WS_CHILD);
  EXPECT_EQ(page.BoundsRect(), Rect(0, 0, main.ClientWidth(), main.ClientHeight()));
}

TEST(Forms, ReleasedFormIsFreedOnceItsMessagesAreHandled) {
  ViewHarness harness;
  bool destroyed = false;
  struct Watched : TForm {
    Watched(bool &flag) : TForm(nullptr), flag_(flag) {}
    ~Watched() override { flag_ = true; }
    bool &flag_;
  };
  auto *form = new Watched(destroyed);
  form->OnClose = [](TObject *, TCloseAction &action) { action = caFree; };
  form->Show();
  form->Close();
  EXPECT_FALSE(destroyed);
  harness.Pump();
  EXPECT_TRUE(destroyed);
}

// A released form that its owner frees before the release is handled: a
// new form made at the same address must not be freed by the stale release.
TEST(Forms, AStaleReleaseLeavesANewFormAtTheSameAddressAlone) {
  ViewHarness harness;
  struct Watched : TForm {
    explicit Watched(bool &flag) : TForm(nullptr), flag_(flag) {}
    ~Watched() override { flag_ = true; }
    bool &flag_;
  };
  void *place = ::operator new(sizeof(Watched));
  bool firstGone = false, secondGone = false;
  auto *first = new (place) Watched(firstGone);
  first->Show();
  first->Release();
  first->~Watched();  // freed by other means while the release is queued
  ASSERT_TRUE(firstGone);
  auto *second = new (place) Watched(secondGone);
  ASSERT_EQ(static_cast<void *>(second), static_cast<void *>(first));
  harness.Pump();
  EXPECT_FALSE(secondGone) << "the release named the first form only";
  if (!secondGone) delete second;  // gives the place back
}


// A main window that raises its own activation events and leaves the focus
// where it is, as the program's frame does.
struct OwnActivationForm : NameDialog {
  using NameDialog::NameDialog;
  bool takesActivation = false;
  void WndProc(TMessage &m) override {
    if (takesActivation && m.Msg == WM_ACTIVATE) {
      m.Result = 0;
      return;
    }
    NameDialog::WndProc(m);
  }
};

class ModalClose : public ::testing::TestWithParam<bool> {};

TEST_P(ModalClose, GivesTheKeyboardBackToTheControlThatHadIt) {
  ViewHarness harness;
  OwnActivationForm owner(nullptr);
  owner.takesActivation = GetParam();
  owner.Show();
  owner.Cancel->SetFocus();
  ASSERT_TRUE(owner.Cancel->Focused());
  NameDialog dialog(nullptr);
  harness.RunModal(&dialog, [&] { harness.Key(VK_ESCAPE); });
  EXPECT_TRUE(owner.Cancel->Focused());
  EXPECT_EQ(GetActiveWindow(), owner.Handle());
}

INSTANTIATE_TEST_SUITE_P(Owners, ModalClose, ::testing::Bool(), [](const auto &info) {
  return std::string(info.param ? "OwnerHandlingItsActivation" : "PlainOwner");
});

// A form shown without a modal loop (a notice) and closed: the window it
// came over is active again and the keyboard is back on the control that
// had it, whether or not that window moves the focus on its activation, so
// that the next key goes nowhere hidden.
TEST_P(ModalClose, AShownFormClosedGivesTheKeyboardBack) {
  ViewHarness harness;
  OwnActivationForm owner(nullptr);
  owner.takesActivation = GetParam();
  owner.Show();
  owner.Edit->SetFocus();
  harness.Pump();
  ASSERT_TRUE(owner.Edit->Focused());
  NameDialog notice(nullptr);
  notice.Show();
  notice.Cancel->SetFocus();
  harness.Pump();
  ASSERT_EQ(GetActiveWindow(), notice.Handle());
  ASSERT_TRUE(notice.Cancel->Focused());
  notice.Close();
  harness.Pump();
  EXPECT_FALSE(notice.Visible());
  EXPECT_EQ(GetActiveWindow(), owner.Handle());
  EXPECT_TRUE(owner.Edit->Focused());
}

}  // namespace
