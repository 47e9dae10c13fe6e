/*
 * Builds the positions, orders and trades panes of the trading area and connects them to the desk.
 * The constructor creates the widgets and wires buttons, tabs, menus and mouse events to the list
 * commands, the dispatcher or a redraw. Rows travel one way: a tab or mode click stores its choice
 * in the order book and calls the book's radio handler, and then a Show method copies the model
 * into the view through Fill. Commands get row indexes back, so view and model must keep the same
 * row order. Layout runs from the outside in: Panel4Resize places the panes, and their resize
 * handlers place the tabs and inner panels, whose handlers size the lists.
 */
#include "trading/listforms.h"

#include <algorithm>
#include <string>

#include "platform/gdi.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/formparts.h"
#include "trading/listcommands.h"
#include "trading/listrows.h"
#include "trading/positions.h"
#include "trading/tradedesk.h"

namespace {

// Any alignment other than right or centre falls back to left.
UINT ListFormAlignFlags(TAlignment alignment) {
  return alignment == taRightJustify ? DT_RIGHT : alignment == taCenter ? DT_CENTER : DT_LEFT;
}

// The position and size given here are provisional; the resize handler of the tab's pane puts it
// in its place.
TXPPushRadioButton *ListFormTab(TComponent *owner, TWinControl *parent, const char *caption) {
  auto *tab = PlaceControl<TXPPushRadioButton>(owner, parent, 0, 0, kTabColumnWidth, 40);
  tab->SetCaption(caption);
  return tab;
}

// The two tabs of a column take the arrow keys as a radio group does: the
// other one, when shown, is chosen and takes the keyboard.
void ListFormTabKeys(TXPPushRadioButton *upper, TXPPushRadioButton *lower) {
  // Each tab's handlers capture both pointers by value, so the two tabs must live equally long;
  // here both belong to the same form.
  for (TXPPushRadioButton *tab : {upper, lower}) {
    TXPPushRadioButton *other = tab == upper ? lower : upper;
    // The caption shows whether the tab has the keys.
    tab->OnEnter = tab->OnExit = [tab](TObject *) { tab->Invalidate(); };
    // With two tabs the direction makes no difference: Down on the upper tab and Up on the upper
    // tab both lead to the lower one.
    tab->OnKeyDown = [other](TObject *, WORD &key, TShiftState) {
      if (key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT) return;
      // The key is used up before the other tab is tested, so an arrow has no further effect even
      // when there is no tab to go to.
      key = 0;
      if (!other->Visible() || !other->Enabled()) return;
      other->SetFocus();
      other->SetChecked(true);
    };
  }
}

// A pane that is not shown keeps its old bounds, since the coordinates of a hidden box are not
// read.
void ListFormPlace(TControl *control, const TPaneBox &box) {
  control->SetVisible(box.shown);
  if (box.shown) control->SetBounds(box.left, box.top, box.width, box.height);
}

}  // namespace

// Desk, dispatcher and commands are held by reference and used by handlers long after
// construction, so they must outlive the form.
TListAreaForm::TListAreaForm(TComponent *owner, TTradingDesk &desk, TTradeDispatcher &dispatch,
                             TListCommands &commands)
    : TForm(owner), desk_(desk), dispatch_(dispatch), commands_(commands) {
  SetClientSize(900, 420);
  OwnerDrawPanel3 = PlaceControl<TPanel>(this, this, 0, 0, 900, 200);
  OwnerDrawPanel2 = PlaceControl<TPanel>(this, this, 0, 203, 900, 200);
  Panel14 = PlaceControl<TPanel>(this, this, 0, 0, 900, 420);
  Splitter3 = PlaceControl<TSplitter>(this, this, 0, 200, 900, 3);
  for (TPanel *pane : {OwnerDrawPanel3, OwnerDrawPanel2, Panel14}) {
    pane->SetBevelOuter(bvNone);
    pane->SetColor(clWhite);
  }
  Splitter3->OnMoved = [this](TObject *) { Splitter3Moved(); };

  // ---- positions ----
  XPPushRadioButton1 = ListFormTab(this, OwnerDrawPanel3, "持仓");
  XPPushRadioButton2 = ListFormTab(this, OwnerDrawPanel3, "套利");
  XPPushRadioButton1->SetChecked(true);
  Panel16 = PlaceControl<TPanel>(this, OwnerDrawPanel3, kTabColumnWidth, 0, 870, 200);
  Panel16->SetBevelOuter(bvNone);
  // A width of 0 hides a column but leaves it in the list, so column numbers still match the
  // model's cells. The caption is column 0 and sub-item n is column n + 1: "浮动盈亏" is column 7 and
  // reads sub-item 6.
  XPListView3 = MakeList(Panel16, TListKind::Positions,
                         {{"合约", 50}, {"方向", 37}, {"属性", 37}, {"持仓", 42}, {"可用", 42}, {"开仓均价", 60},
                          {"持仓均价", 0}, {"浮动盈亏", 90}, {"持仓盈亏", 0}, {"止损/数量", 84},
                          {"止盈/数量", 84}, {"投保", 37}});
  // An average of a five-digit price keeps its three decimals: "77193.333"
  // shows whole in the list's font.
  if (TListColumn *average = XPListView3->Columns()->Items(kPosOpenAverage + 1)) {
    // The kPos constants number the sub-items, hence the + 1 above. The text is measured on the
    // screen's device context with the list's font selected, so the list needs no device context
    // of its own here.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, XPListView3->Font()->Handle());
    SIZE text{};
    GetTextExtentPoint32A(dc, "00000.000", 9, &text);
    // The old font goes back in before the device context is released and while the list's font
    // still belongs to the list.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // The inset is added on both sides because DrawListRow takes it off on both sides. With an
    // inset of 6, a text 54 pixels wide needs 66 and widens the column from 60; a text of 40 needs
    // 52 and the 60 stays.
    average->SetWidth(std::max(average->Width(), int(text.cx) + 2 * kCellInset));
  }
  // The button handlers copy this helper and call it on the click, so they see the selection of
  // that moment and not that of the wiring.
  const auto rows = [](TXPListView *view) { return SelectedRows(view); };
  XPButton21 = ActionButton(this, Panel16, 0, 0, 60, "刷新", [this] { dispatch_.XPButton4Click(true); });
  XPButton22 = ActionButton(this, Panel16, 64, 0, 60, "快捷平仓", [this, rows] {
    commands_.OnPositionCloseClick(rows(XPListView3), XPPushRadioButton1->Checked());
  });
  XPButton23 = ActionButton(this, Panel16, 128, 0, 60, "快捷反手",
                            [this, rows] { commands_.OnPositionReverseClick(rows(XPListView3)); });
  XPButton24 = ActionButton(this, Panel16, 192, 0, 60, "快捷锁仓",
                            [this, rows] { commands_.OnPositionLockClick(rows(XPListView3)); });
  XPButton31 = ActionButton(this, Panel16, 256, 0, 60, "止损止盈", [this] {
    const int row = XPListView3->ItemIndex();
    // The callback is optional, and calling an empty std::function throws, so it is tested first.
    // Without a current row nothing happens.
    if (row >= 0 && commands_.setStopOrderForPosition) commands_.setStopOrderForPosition(row);
  });
  XPButton60 = ActionButton(this, Panel16, 320, 0, 60, "全部平仓", [this] { commands_.XPButton60Click(); });
  for (TXPPushRadioButton *tab : {XPPushRadioButton1, XPPushRadioButton2}) {
    tab->OnDrawCaption = [this](TObject *sender, HDC dc, RECT &rect) { TabCaption(sender, dc, rect); };
    tab->OnClick = [this](TObject *) {
      // The visible buttons depend on the checked tab, so they are set again along with the list
      // whenever a tab is clicked.
      Panel16Resize();
      ShowPositions();
    };
  }
  ListFormTabKeys(XPPushRadioButton1, XPPushRadioButton2);
  // The layout option is read on each resize, so a changed layout reaches the tabs the next time
  // this handler runs.
  OwnerDrawPanel3->OnResize = [this](TObject *) {
    const TTabColumn tabs = PositionTabColumn(OwnerDrawPanel3->ClientWidth(), OwnerDrawPanel3->ClientHeight(),
                                              desk_.Data().options.Layout == kLayoutArbitrage);
    ListFormPlace(XPPushRadioButton1, tabs.upper);
    ListFormPlace(XPPushRadioButton2, tabs.lower);
    ListFormPlace(Panel16, tabs.list);
  };
  // Attached after the tabs, list and buttons exist: Panel16Resize uses all of them, and their
  // pointers have no initial value before this constructor sets them.
  Panel16->OnResize = [this](TObject *) { Panel16Resize(); };

  // ---- orders ----
  XPPushRadioButton4 = ListFormTab(this, OwnerDrawPanel2, "全部");
  XPPushRadioButton3 = ListFormTab(this, OwnerDrawPanel2, "可撤");
  XPPushRadioButton4->SetChecked(true);
  Panel8 = PlaceControl<TPanel>(this, OwnerDrawPanel2, kTabColumnWidth, 0, 870, 200);
  Panel8->SetBevelOuter(bvNone);
  // As in the position list, the columns of width 0 ("成交均价", "撤单时间") keep their place so that the
  // cells after them stay under their headers.
  XPListView1 = MakeList(Panel8, TListKind::Orders,
                         {{"委托时间", 61}, {"合约", 50}, {"买卖", 37}, {"开平", 37}, {"委托价格", 60}, {"委手", 42},
                          {"成手", 42}, {"成交均价", 0}, {"状态", 120}, {"撤单时间", 0}, {"备注", 97},
                          {"投保", 37}, {"委托号", 72}});
  XPButton4 = ActionButton(this, Panel8, 0, 0, 60, "刷新", [this] { dispatch_.XPButton4Click(true); });
  XPButton1 = ActionButton(this, Panel8, 64, 0, 60, "撤单",
                           [this, rows] { commands_.OnOrderCancelClick(rows(XPListView1)); });
  XPButton3 = ActionButton(this, Panel8, 128, 0, 60, "全部撤单", [this] { commands_.OnOrderCancelAllClick(); });
  // A modify works on one order and takes the current row, while the cancel and quick buttons take
  // the whole selection.
  XPButton30 = ActionButton(this, Panel8, 192, 0, 60, "改单",
                            [this] { commands_.XPButton30Click(XPListView1->ItemIndex()); });
  XPButton40 = ActionButton(this, Panel8, 256, 0, 60, "快捷平仓",
                            [this, rows] { commands_.XPButton40Click(rows(XPListView1)); });
  XPButton26 = ActionButton(this, Panel8, 320, 0, 60, "快捷反手",
                            [this, rows] { commands_.XPButton26Click(rows(XPListView1)); });
  XPButton41 = ActionButton(this, Panel8, 384, 0, 60, "快捷锁仓",
                            [this, rows] { commands_.XPButton41Click(rows(XPListView1)); });
  for (TXPPushRadioButton *tab : {XPPushRadioButton3, XPPushRadioButton4}) {
    tab->OnDrawCaption = [this](TObject *sender, HDC dc, RECT &rect) { TabCaption(sender, dc, rect); };
    tab->OnClick = [this](TObject *) {
      // Both tabs share this handler, so it reads the state of "可撤" instead of asking which was
      // clicked. The filter must be stored before the book's handler runs, and the view is filled
      // last from the resulting rows.
      dispatch_.book.lists.cancellableOnly = XPPushRadioButton3->Checked();
      OnOrderRadioClick(dispatch_.book, desk_.Data(), desk_.pageState, desk_.orderTag);
      ShowOrders();
    };
  }
  ListFormTabKeys(XPPushRadioButton4, XPPushRadioButton3);
  OwnerDrawPanel2->OnResize = [this](TObject *) {
    const TTabColumn tabs = OrderTabColumn(OwnerDrawPanel2->ClientWidth(), OwnerDrawPanel2->ClientHeight(), true);
    ListFormPlace(XPPushRadioButton4, tabs.upper);
    ListFormPlace(XPPushRadioButton3, tabs.lower);
    ListFormPlace(Panel8, tabs.list);
  };
  Panel8->OnResize = [this](TObject *) { Panel8Resize(); };

  // ---- trades ----
  XPRadioButton3 = PlaceControl<TXPRadioButton>(this, Panel14, 4, 4, 80, 18);
  XPRadioButton4 = PlaceControl<TXPRadioButton>(this, Panel14, 88, 4, 90, 18);
  XPRadioButton5 = PlaceControl<TXPRadioButton>(this, Panel14, 182, 4, 90, 18);
  XPRadioButton3->SetCaption("成交明细");
  XPRadioButton4->SetCaption("按委托汇总");
  XPRadioButton5->SetCaption("按合约汇总");
  XPRadioButton3->SetChecked(true);
  for (TXPRadioButton *mode : {XPRadioButton3, XPRadioButton4, XPRadioButton5})
    mode->OnClick = [this](TObject *) {
      // One handler serves the three buttons: it tests the two summaries in turn, and detail is
      // what remains when neither is checked.
      dispatch_.book.lists.tradeMode = XPRadioButton4->Checked()   ? TTradeListMode::ByOrder
                                       : XPRadioButton5->Checked() ? TTradeListMode::ByContract
                                                                   : TTradeListMode::Detail;
      OnTradeRadioClick(dispatch_.book, desk_.Data());
      ShowTrades();
    };
  XPButton20 = ActionButton(this, Panel14, 280, 1, 60, "刷新", [this] { dispatch_.XPButton4Click(true); });
  Label15 = PlaceControl<TLabel>(this, Panel14, 4, 28, 600, 16);
  // Hidden until ShowTrades finds a notice to show; while it is hidden Panel14Resize gives its
  // line to the list.
  Label15->SetVisible(false);
  XPListView2 = MakeList(Panel14, TListKind::Trades,
                         {{"成交时间", 61}, {"合约", 50}, {"买卖", 37}, {"开平", 37}, {"成交价格", 60}, {"手数", 42},
                          {"投保", 37}, {"委托号", 72}});
  Panel14->OnResize = [this](TObject *) { Panel14Resize(); };

  // ---- rows ----
  XPListView1->OnSelectItem = [this](TObject *, TListItem *item, bool selected) {
    // The event also comes for a row that loses its selection; the test on selected lets just the
    // newly selected row reach the panel.
    if (selected && item) commands_.XPListView1SelectItem(item->Index());
  };
  XPListView2->OnSelectItem = [this](TObject *, TListItem *item, bool selected) {
    if (selected && item) commands_.XPListView2SelectItem(item->Index());
  };
  XPListView3->OnSelectItem = [this](TObject *, TListItem *item, bool selected) {
    if (selected && item) commands_.XPListView3SelectItem(item->Index(), XPPushRadioButton1->Checked());
  };
  XPListView1->OnLButtonDblClk = [this](int32_t x, int32_t y) {
    // A double-click below the last row finds no item and is ignored.
    if (TListItem *item = XPListView1->GetItemAt(x, y)) commands_.XPListView1LButtonDblClk(item->Index());
  };
  XPListView3->OnLButtonDblClk = [this](int32_t x, int32_t y) {
    if (TListItem *item = XPListView3->GetItemAt(x, y)) commands_.XPListView3LButtonDblClk(item->Index());
  };
  const auto menuAt = [this](TXPListView *view, TListKind kind, int x, int y) {
    TPopupMenu *menu = BuildMenu(kind);
    // The mouse position is relative to the list, while a pop-up menu is placed in screen
    // coordinates.
    const TPoint at = view->ClientToScreen(TPoint{x, y});
    menu->Popup(at.x, at.y);
  };
  XPListView3->OnMouseDown = [this, menuAt](TObject *, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight) {
      menuAt(XPListView3, TListKind::Positions, x, y);
      // A right click ends here and never counts as a click on the stop columns.
      return;
    }
    if (button != mbLeft) return;
    TListItem *item = XPListView3->GetItemAt(x, y);
    if (!item) return;
    std::vector<int> widths;
    // Widths are read at the click because they can differ from those given to MakeList, as the
    // open average's does. Hidden columns go in as 0 so that an index in this vector is still a
    // column number.
    for (int c = 0; c < XPListView3->Columns()->Count(); ++c) widths.push_back(XPListView3->Columns()->Items(c)->Width());
    commands_.XPListView3MouseDown(item->Index(), x, XPListView3->ScrollX(), widths);
  };
  XPListView1->OnMouseDown = [this, menuAt](TObject *, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight) menuAt(XPListView1, TListKind::Orders, x, y);
  };
}

// Creates a list in report style whose rows are drawn by DrawListRow. The bounds are provisional;
// the resize handler of the parent panel sets the real ones.
TXPListView *TListAreaForm::MakeList(TWinControl *parent, TListKind kind,
                                     std::initializer_list<std::pair<const char *, int>> columns) {
  auto *view = PlaceControl<TXPListView>(this, parent, 0, 24, 600, 160);
  view->ViewStyle = vsReport;
  view->RowSelect = true;
  view->ReadOnly = true;
  view->MultiSelect = true;
  // The selected rows stay marked when the focus moves elsewhere, for instance to the order panel;
  // DrawListRow passes the focus on to the colour choice.
  view->HideSelection = false;
  view->Font()->SetName("宋体");
  // A negative height asks for a character height of 12 pixels, without the font's internal
  // leading.
  view->Font()->SetHeight(-12);
  for (const auto &[caption, width] : columns) {
    TListColumn *column = view->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  // The kind is captured by value since the handler outlives this call. Clearing defaultDraw keeps
  // the control from painting its own text over the drawn row.
  view->OnCustomDrawItem = [kind](TCustomListView *sender, TListItem *item, TCustomDrawState state, bool &defaultDraw) {
    defaultDraw = false;
    DrawListRow(kind, sender, item, state);
  };
  return view;
}

// Fills the whole row, then goes through the columns from left to right, painting background and
// text cell by cell. It is static and takes everything from its arguments, so it serves all three
// lists.
void TListAreaForm::DrawListRow(TListKind list, TCustomListView *view, TListItem *item, TCustomDrawState state) {
  TCanvas *canvas = view->Canvas();
  const bool selected = (state & cdsSelected) != 0;
  const bool focused = view->HandleAllocated() && view->Focused();
  const TRect row = item->DisplayRect(LVIR_BOUNDS);
  const COLORREF background = ListRowBackground(item->Index(), selected, focused);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(TColor(background));
  canvas->FillRect(row);
  // The row's left edge already contains the horizontal scroll. With widths 50, 37 and 37 the
  // third cell covers 87 to 124, and 57 to 94 when the list is scrolled by 30.
  int x = row.Left;
  for (int c = 0; c < view->Columns()->Count(); ++c) {
    TListColumn *column = view->Columns()->Items(c);
    const TRect cell = Rect(x, row.Top, x + column->Width(), row.Bottom);
    x += column->Width();
    // Hidden columns are left out here; x has been moved on already, so the following cells are
    // not affected.
    if (cell.Width() <= 0) continue;
    canvas->Brush()->SetColor(TColor(background));
    canvas->FillRect(cell);
    // A row with fewer sub-items than columns gives an empty text for the missing cells instead of
    // reading past the end.
    const std::string text =
        c == 0 ? item->Caption() : (c - 1 < item->SubItems()->Count() ? item->SubItems()->Get(c - 1) : std::string());
    TRect inner = Rect(cell.Left + kCellInset, cell.Top, cell.Right - kCellInset, cell.Bottom);
    // With an image list the label rectangle starts after the icon, so the first text does not run
    // over it.
    if (c == 0 && view->SmallImages()) inner.Left = item->DisplayRect(LVIR_LABEL).Left + kCellInset;
    if (text.empty() || inner.Width() <= 0) continue;
    // The font is taken from the list again for every cell, because the next step changes its
    // colour according to column and text.
    canvas->Font()->Assign(view->Font());
    canvas->Font()->SetColor(
        TColor(ListCellTextColour(list, c, text.c_str(), selected, focused, COLORREF(view->Font()->Color()))));
    canvas->Brush()->SetStyle(bsClear);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in a
    // text from becoming an underline.
    canvas->DrawText(text, inner,
                     DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | ListFormAlignFlags(column->Alignment()));
    // The clear brush let the text stand on the cell's background; the next cell's fill needs a
    // solid one again.
    canvas->Brush()->SetStyle(bsSolid);
  }
  // Drawn last, as the cell fills would otherwise cover the rectangle.
  if (state & cdsFocused) canvas->DrawFocusRect(row);
}

// Draws a tab's caption vertically. The cast is unchecked, so this may be attached to push radio
// buttons alone.
void TListAreaForm::TabCaption(TObject *sender, HDC dc, RECT &rect) {
  auto *tab = static_cast<TXPPushRadioButton *>(sender);
  const std::string caption = tab->Caption();
  const TTabCaption at = TabCaptionPlacement(rect, tab->Checked());
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, at.colour);
  // One character (two bytes) per line.
  if (caption.size() >= 2) TextOutA(dc, at.first.x, at.first.y, caption.c_str(), 2);
  // "持仓" is four bytes in GB2312: bytes 0 and 1 go on the first line, 2 and 3 on the second.
  // Anything after the second character is not drawn.
  if (caption.size() >= 4) TextOutA(dc, at.second.x, at.second.y, caption.c_str() + 2, 2);
  // A GDI object must not be deleted while it is selected, so the old font goes back first; the
  // pen below follows the same order.
  SelectObject(dc, old);
  DeleteObject(font);
  // With the keys (the arrows choose the other tab): dotted lines down both
  // sides of the caption.
  if (tab->HandleAllocated() && tab->Focused()) {
    // A dotted pen needs a width of 1; a wider one from CreatePen would come out solid.
    HPEN pen = CreatePen(PS_DOT, 1, at.colour);
    old = SelectObject(dc, pen);
    // For a caption starting at x = 10 the lines stand at 7 and 24, just outside a character 12
    // pixels wide.
    for (const int x : {at.first.x - 3, at.first.x + 14}) {
      MoveToEx(dc, x, at.first.y - 2, nullptr);
      LineTo(dc, x, at.second.y + 14);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// Hands the page state, the form's size and the options to the free function of the same name and
// applies the boxes it returns.
void TListAreaForm::Panel4Resize() {
  const TradingOptions &o = desk_.Data().options;
  TListAreaOptions options;
  options.left = o.Left;
  options.layOut1 = o.LayOut1;
  options.layOut2 = o.LayOut2;
  options.pPercent = o.PPercent;
  options.pPercentWidth = o.PPercentWidth;
  // The leading :: is required: without it the name would mean this method, which takes no
  // arguments.
  const TListArea area = ::Panel4Resize(desk_.pageState, ClientWidth(), ClientHeight(), options);
  // When nothing changed the panes keep their bounds, including the place the user dragged the
  // splitter to.
  if (!area.changed) return;
  ListFormPlace(OwnerDrawPanel3, area.panes[kPanePositions]);
  ListFormPlace(OwnerDrawPanel2, area.panes[kPaneOrders]);
  ListFormPlace(Panel14, area.panes[kPaneTrades]);
  ListFormPlace(Splitter3, area.splitter);
  // A minimum of 0 or less means there is none to set, so the splitter keeps the one it has.
  Splitter3->MinSize = area.splitterMinSize > 0 ? area.splitterMinSize : Splitter3->MinSize;
}

// After a drag, passes on the first pane's new size and the form's size together with the two
// percent options, the same ones Panel4Resize lays the panes out from.
void TListAreaForm::Splitter3Moved() {
  TradingOptions &o = desk_.Data().options;
  ::Splitter3Moved(o.Left, OwnerDrawPanel3->Width(), OwnerDrawPanel3->Height(), ClientWidth(), ClientHeight(),
                   o.PPercent, o.PPercentWidth);
}

void TListAreaForm::Panel14Resize() {
  const int w = Panel14->ClientWidth(), h = Panel14->ClientHeight();
  // The notice starts at 28 and is 16 high, so it ends at 44 and the list begins at 46; without it
  // the list moves up to 27, just under the mode buttons. In a panel 420 high the list gets 374 or
  // 393 pixels.
  const int top = Label15->Visible() ? 46 : 27;
  XPListView2->SetBounds(0, top, w, h - top);
}

// Runs on a resize and on a tab click. The top 24 pixels stay free for the buttons; reverse, lock
// and stops show only while "持仓" is checked.
void TListAreaForm::Panel16Resize() {
  const int w = Panel16->ClientWidth(), h = Panel16->ClientHeight();
  XPListView3->SetBounds(0, 24, w, h - 24);
  const bool holdings = XPPushRadioButton1->Checked();
  XPButton21->SetVisible(true);
  XPButton22->SetVisible(true);
  for (TXPButton *b : {XPButton23, XPButton24, XPButton31}) b->SetVisible(holdings);
}

void TListAreaForm::Panel8Resize() {
  XPListView1->SetBounds(0, 24, Panel8->ClientWidth(), Panel8->ClientHeight() - 24);
}

// Rebuilds a view from its model: remembers the selection by each item's Data, clears and refills
// the list, then selects the matching items again. There must be no early return between detaching
// the selection handler and putting it back.
void TListAreaForm::Fill(TXPListView *view, const TListModel &model) {
  TListItems *items = view->Items();
  // The rows the user selected stay selected: they are found again by
  // their records.
  std::vector<void *> selected;
  for (int i = 0; i < items->Count(); ++i)
    if (items->Item(i)->Selected()) selected.push_back(items->Item(i)->Data);
  // Refilling is not the user's selection: no contract goes to the panel.
  const TLVSelectItemEvent onSelect = view->OnSelectItem;
  view->OnSelectItem = nullptr;
  items->BeginUpdate();
  items->Clear();
  for (const TListRow &row : model.rows) {
    TListItem *item = items->Add();
    item->SetCaption(row.caption);
    for (const std::string &text : row.items) item->SubItems()->Add(text);
    // The trade and order lists store the record index, so their selection follows the record. The
    // position list stores the row number, the first row being 0, so its selection stays at the
    // same place in the list.
    item->Data = reinterpret_cast<void *>(intptr_t(view == XPListView3 ? items->Count() - 1 : row.data));
  }
  items->EndUpdate();
  // A remembered value that no longer occurs is simply dropped. This runs before the handler is
  // attached again, so reselecting sends nothing to the order panel.
  for (int i = 0; i < items->Count(); ++i)
    for (void *data : selected)
      if (items->Item(i)->Data == data) items->Item(i)->SetSelected(true);
  view->OnSelectItem = onSelect;
}

void TListAreaForm::ShowAll() {
  ShowOrders();
  ShowTrades();
  ShowPositions();
}

void TListAreaForm::ShowOrders() { Fill(XPListView1, dispatch_.book.lists.orderRows); }
void TListAreaForm::ShowTrades() {
  const TTradeListsState &lists = dispatch_.book.lists;
  Label15->SetCaption(lists.tradeWarning);
  Label15->Font()->SetColor(TColor(lists.tradeWarningColour));
  // Must come before Panel14Resize, which reads the label's visibility to decide where the list
  // starts.
  Label15->SetVisible(lists.tradeWarningShown);
  Panel14Resize();
  Fill(XPListView2, lists.tradeRows);
}
void TListAreaForm::ShowPositions() { Fill(XPListView3, dispatch_.positionBook.rows); }

// Scrolls the position list to the rows of an instrument without changing the selection. With
// several matching rows each is brought into view in turn, the lowest last.
void TListAreaForm::ShowContractPositions(STKPTR stock) {
  if (stock.IsNone()) return;
  const TListModel &model = dispatch_.positionBook.rows;
  const EArray<InvestorPosition_Lite> &positions = desk_.Data().positions;
  // The model may have been rebuilt since the view was last filled, so the loop stays within the
  // shorter of the two.
  const int n = std::min(XPListView3->Items()->Count(), int(model.rows.size()));
  for (int i = 0; i < n; ++i) {
    // A row is not a record number: if row 2 carries data 5, the instrument is read from positions
    // record 5. An index outside the array is skipped.
    const int32_t record = model.rows[size_t(i)].data;
    if (record < 0 || record >= positions.GetCount()) continue;
    if (SameStock(positions.GetData()[record].Stock, stock)) XPListView3->Items()->Item(i)->MakeVisible(false);
  }
}

// Writes the model first and the view second, so a later refill shows the same figures.
void TListAreaForm::ShowPositionProfit(int row, const char *floating, const char *holding) {
  auto &rows = dispatch_.positionBook.rows.rows;
  if (row < 0 || size_t(row) >= rows.size()) return;
  std::vector<std::string> &cells = rows[size_t(row)].items;
  // A row with too few cells is widened first, otherwise the two assignments would write past its
  // end.
  if (cells.size() < kPosColumns) cells.resize(kPosColumns);
  cells[kPosFloatProfit] = floating;
  cells[kPosHoldingProfit] = holding;
  TListItems *items = XPListView3->Items();
  // When the view has fewer rows than the model, the figures stay in the model until the next
  // fill.
  if (row >= items->Count()) return;
  TStrings *shown = items->Item(row)->SubItems();
  bool changed = false;
  for (int column : {kPosFloatProfit, kPosHoldingProfit}) {
    // Unchanged texts are passed over, so a quote that leaves both figures alike causes no
    // repaint.
    if (column >= shown->Count() || shown->Get(column) == cells[size_t(column)]) continue;
    shown->Put(column, cells[size_t(column)]);
    changed = true;
  }
  // One repaint covers both cells.
  if (changed) XPListView3->Invalidate();
}

std::vector<int> TListAreaForm::SelectedRows(TCustomListView *view) {
  std::vector<int> rows;
  for (int i = 0; i < view->Items()->Count(); ++i)
    if (view->Items()->Item(i)->Selected()) rows.push_back(i);
  return rows;
}

TPopupMenu *TListAreaForm::BuildMenu(TListKind list) {
  // The menu stays alive after it is returned, until the next call deletes it, so callers must not
  // keep the pointer. On the first call it is null and the delete does nothing.
  delete menu_;
  menu_ = new TPopupMenu(this);
  const std::vector<TListMenuItem> items =
      list == TListKind::Positions ? PositionListMenu(XPPushRadioButton1->Checked()) : OrderListMenu();
  for (const TListMenuItem &entry : items) {
    auto *item = new TMenuItem(menu_);
    // An entry without text becomes "-", which a menu shows as a separator line.
    item->Caption = entry.text ? entry.text : "-";
    item->RadioItem = entry.radio;
    item->Checked = entry.checked;
    // Copied out of the entry because the vector is gone by the time the item is clicked.
    const TListCommand command = entry.command;
    item->OnClick = [this, command](TObject *) { RunMenuCommand(command); };
    menu_->Items()->Add(item);
  }
  return menu_;
}

void TListAreaForm::RunMenuCommand(TListCommand command) {
  using C = TListCommand;
  // Both selections are read when the command runs, so they are those of the click on the menu
  // item.
  const std::vector<int> orders = SelectedRows(XPListView1), positions = SelectedRows(XPListView3);
  switch (command) {
    case C::RefreshOrders:
    case C::RefreshPositions: dispatch_.XPButton4Click(true); break;
    case C::CancelOrder: commands_.OnOrderCancelClick(orders); break;
    case C::CancelAllOrders: commands_.OnOrderCancelAllClick(); break;
    case C::ModifyOrder: commands_.XPButton30Click(XPListView1->ItemIndex()); break;
    case C::QuickClose: commands_.XPButton40Click(orders); break;
    case C::QuickReverse: commands_.XPButton26Click(orders); break;
    case C::QuickLock: commands_.XPButton41Click(orders); break;
    case C::PositionClose: commands_.OnPositionCloseClick(positions, XPPushRadioButton1->Checked()); break;
    case C::PositionReverse: commands_.OnPositionReverseClick(positions); break;
    case C::PositionLock: commands_.OnPositionLockClick(positions); break;
    case C::PositionStops:
      // The stop dialog handles one position, so with several rows selected the topmost is taken.
      if (!positions.empty() && commands_.setStopOrderForPosition) commands_.setStopOrderForPosition(positions[0]);
      break;
    case C::ShowAllOrders:
    case C::ShowCancellableOrders:
      (command == C::ShowAllOrders ? XPPushRadioButton4 : XPPushRadioButton3)->SetChecked(true);
      // The filter comes from the command itself; the steps after it are those of a click on the
      // tab.
      dispatch_.book.lists.cancellableOnly = command == C::ShowCancellableOrders;
      OnOrderRadioClick(dispatch_.book, desk_.Data(), desk_.pageState, desk_.orderTag);
      ShowOrders();
      break;
    case C::None: break;
  }
}
