/*
 * Answers the key router's questions and carries out its commands by handing them to the window,
 * the desk and the order forms. It keeps no state beyond two references, so both objects must
 * outlive it and each answer reflects the present moment. A name that is unknown or belongs to
 * another kind of control yields null, false or -1.
 */
#include "trading/tradingwindowkeys.h"

#include "trading/deskdata.h"
#include "trading/orderforms.h"
#include "trading/tradingoptions.h"
#include "trading/tradingwindow.h"

HWND TTradingWindowKeys::Control(const char *name) {
  // A null name becomes empty text, since a std::string cannot be built from null. HandleAllocated
  // is asked first because Handle would create a missing window, which a mere lookup must not do.
  auto *control = dynamic_cast<TWinControl *>(window_.Control(name ? name : ""));
  return control && control->HandleAllocated() ? control->Handle() : nullptr;
}

bool TTradingWindowKeys::Locked() { return desk_.locked; }

int TTradingWindowKeys::TradingState() { return desk_.pageState; }

int TTradingWindowKeys::OrderEntryLayout() { return desk_.Data().options.Layout; }

bool TTradingWindowKeys::KeyboardOrderActive() {
  return desk_.Data().options.Layout == kLayoutKeyboard && !desk_.collapsed;
}

bool TTradingWindowKeys::FloatAutoHide() { return desk_.Data().options.FloatUIAutoHide; }

// A hidden panel does not count as floating, even when it is undocked.
bool TTradingWindowKeys::Floating() { return window_.PanelVisible() && !window_.Docked(); }

bool TTradingWindowKeys::Checked(const char *name) {
  auto *box = dynamic_cast<TCheckBox *>(window_.Control(name ? name : ""));
  return box && box->Checked();
}

int TTradingWindowKeys::NodeCount() { return window_.XPTreeView1->Items()->Count(); }

int TTradingWindowKeys::SelectedNode() { return window_.NavigationItem(); }

void TTradingWindowKeys::ChangeNode(int node) {
  if (node < 0 || node >= NodeCount()) return;
  // The same check and the same call as a click in the tree. If the desk refuses, the navigation
  // is redrawn to match the page still shown.
  if (desk_.CheckTradingPageChange(node))
    desk_.ShowTradingPage(node);
  else
    window_.RedrawNavigation();
}

void TTradingWindowKeys::FocusPage() { window_.FocusShownPage(); }

bool TTradingWindowKeys::BackToDoubt() { return window_.BackToDoubt(); }

int TTradingWindowKeys::ComboIndex(const char *name) {
  auto *box = dynamic_cast<TCustomComboBox *>(window_.Control(name ? name : ""));
  return box ? box->ItemIndex() : -1;
}

void TTradingWindowKeys::SelectCombo(const char *name, int index) {
  auto *box = dynamic_cast<TCustomComboBox *>(window_.Control(name ? name : ""));
  if (!box) return;
  box->SetItemIndex(index);
  // Setting the index from code does not run the handler, so it is called here. For
  // XPComboBoxSecurityType this is what brings the choice to the desk.
  if (box->OnChange) box->OnChange(box);
}

// The spins and order buttons belong to the order panels: nothing answers
// before their forms are built.
bool TTradingWindowKeys::SpinRange(const char *name, Spin &spin) {
  int minimum = 0, maximum = 0;
  // On failure spin is left untouched, so the caller may use it only after true.
  if (!window_.orderForms || !TOrderPanelForms::VolumeSpin(name, &minimum, &maximum)) return false;
  spin.minimum = minimum;
  spin.maximum = maximum;
  spin.increment = 1;
  return true;
}

void TTradingWindowKeys::SetSpinPosition(const char *, int) {}

void TTradingWindowKeys::PressOrderButton(const char *button) {
  if (window_.orderForms) window_.orderForms->Press(button);
}

void TTradingWindowKeys::CancelAllOrders() {
  if (window_.orderForms) window_.orderForms->Press("XPButton38");
}

void TTradingWindowKeys::QueryOpenable() {
  // Takes the same way as PressOrderButton, with the button's name fixed.
  if (window_.orderForms) window_.orderForms->Press("XPButton39");
}

void TTradingWindowKeys::NewConditionOrder() {
  // The lock is asked first, so a refusal stops the command before the dialog hook is reached.
  if (desk_.LockRefuses()) return;
  if (desk_.conditionDialogHook) desk_.conditionDialogHook();
}

void TTradingWindowKeys::StepPrice(const char *spin, int step, TSpinDirection, bool) {
  if (window_.orderForms) window_.orderForms->StepPrice(spin, step);
}

void TTradingWindowKeys::HideWindow() { desk_.OnTradeHideClick(); }
