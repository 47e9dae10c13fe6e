// The trading window's two automation pages as panels the window holds:
// the after-login check list (Panel21 with its owner-drawn list, "确认",
// "全部删除" and "退出") and the condition-order page (XPTabControl4 with
// its list and commands). Both show their models and forward input.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "classlib/extctrls.h"
#include "classlib/imglist.h"
#include "classlib/menus.h"
#include "classlib/stdctrls.h"
#include "core/xpbutton.h"
#include "core/xplistview.h"
#include "core/xptabcontrol.h"
#include "trading/checklist.h"
#include "trading/conditionpage.h"

class TCheckListPanel : public TPanel {
 public:
  TCheckListPanel(TComponent *owner, TAutomationCheckList &list);

  TLabel *Label47;
  TXPListView *XPListView5;
  TXPButton *XPButton50, *XPButton51, *XPButton52;
  // "确认" (arming) and "退出" (closing trading).
  std::function<void()> confirm, exit;
  // The keyboard to the page the trading window shows, when a choice put
  // another page over the list.
  std::function<void()> focusShownPage;

  void ShowRows();
  // Selects the first undecided doubt's row and scrolls it into view
  // (filling the list again when the rows shown hold none); false when no
  // doubt is left.
  bool SelectUndecidedDoubt();
  // "确认": while a cut call waits for the trader's choice, its row is
  // selected and a box says so; nothing is armed.
  void XPButton50Click();
  // A left press in the list: a click in the "操作" column deletes the row
  // (brought up while trading, once the trader said so).
  void XPListView5MouseDown(int x, int y);
  // "全部删除": brought up while trading, the list asks first.
  void XPButton51Click();
  // A right press on the selected keyed row: the menu "删除    (&D)",
  // separator, "全部删除(&A)" at the point (list client), only
  // "全部删除(&A)" for a row that cannot be deleted.
  void XPListView5ContextPopup(int x, int y);
  // The menu key or Shift+F10: the selected row's menu, below its first
  // cell.
  void PopupSelectedRowMenu();
  // The selected row deleted.
  void DeleteSelected();
  TPopupMenu *checkMenu;
  // On a cut call's row instead: an entry per order of its shape, "认定委托
  // N为此单" (the order is the call's), "另发此单" (its own order sent),
  // separator, "删除    (&D)".
  TPopupMenu *cutCallMenu;
  // Builds the cut call menu for the row; false when the row is no cut
  // call's.
  bool FillCutCallMenu(int row);

  // The list and the buttons placed in the panel's size; the condition
  // column as wide as its longest text.
  void FitToPane();
  void FitConditionColumn();

 private:
  void DrawRow(TListItem *item, TCustomDrawState state);
  // The row menu at a screen point.
  void PopupRowMenu(int row, int x, int y);
  // A choice of the row menu acts on the item of the row it was opened
  // on, wherever a refill put it; when that row changed or went meanwhile
  // nothing is done and the trader is told. The keyboard stays in the list.
  void ActOnMenuRow(const std::function<void(int row)> &act);
  void DeleteAt(int row);
  // After a choice: the next undecided doubt's row is selected and the
  // list has the keyboard; with none left, "确认" has it; with a run's page
  // over the list, that page.
  void KeepKeyboard();
  TAutomationCheckList &list_;
  TCheckListRow menuRow_;
  // The rows as the list view shows them, and whether ShowRows is
  // selecting the row that was selected before it refilled the view.
  std::vector<TCheckListRow> shownRows_;
  bool reselecting_ = false;
};

// The widths of the condition-order page's columns on a tab (0 active, 1
// fired) in a list of that client width: the page's own widths, or, when
// the list is narrower than they add up to, the same shares of its width
// (each at least 24), so that every column shows. On the fired tab the
// first column is never narrower than timeWidth, the room its trigger time
// needs in the list's font; the condition column gives what that takes.
std::array<int, kConditionPageColumns> ConditionPageColumnWidths(int tab, int clientWidth, int timeWidth = 0);

class TConditionPagePanel : public TPanel {
 public:
  TConditionPagePanel(TComponent *owner, TConditionPage &page);

  TXPTabControl *XPTabControl4;
  TPanel *PanelConditionOrder;
  TXPListView *XPListViewConditionOrder;
  TImageList *pausedImages;
  TXPButton *XPButtonCOPause, *Button6, *Button5, *XPButton29;

  void XPTabControl4Change();
  void XPTabControl4Resize();
  // The columns' widths for the tab and the list's width.
  void FitColumns();
  // The list's selection into the page.
  void ReadSelection();
  void ShowRows();

 private:
  TConditionPage &page_;
};
