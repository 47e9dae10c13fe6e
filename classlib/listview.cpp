/*
 * Implements a report-style list view that paints its own rows and answers a set of LVM_ messages,
 * with a child header window that answers HDM_ messages from the same columns. Columns and items
 * hold the data and report changes to the view, which lays out its header and scroll bars again
 * and repaints. Input from keys, mouse, wheel and scroll bars ends in shared steps: SetSelected on
 * the items for the selection, Scroll or EnsureVisible for the position. That position is
 * topIndex_, a row number, and scrollX_, in pixels. Destruction has to begin with BeginDestroy,
 * because the change handlers test Destroying.
 */
#include "classlib/listview.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi.h"

namespace {

const char kHeaderClass[] = "SysHeader32";
// The breadth of the scroll bars, and how far a line of a sideways scroll goes.
constexpr int kScrollBarBreadth = 17;
constexpr int kScrollLine = 16;

// One class serves the headers of all list views, so it is registered on the first call alone; the
// shared proc finds its view through the window's user data.
void RegisterHeaderClass(WNDPROC proc) {
  static bool done = false;
  if (done) return;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = kHeaderClass;
  RegisterClassA(&wc);
  done = true;
}

UINT AlignmentFlags(TAlignment alignment) {
  return alignment == taRightJustify ? DT_RIGHT : alignment == taCenter ? DT_CENTER : DT_LEFT;
}

}  // namespace

// ---- columns --------------------------------------------------------------------------
TListColumn *TListColumns::Add() {
  columns_.push_back(std::make_unique<TListColumn>(this));
  // index_ is the column's place in columns_ and is kept by hand: Delete numbers the remaining
  // columns again, and HDM_GETITEMA hands the number out as the order.
  columns_.back()->index_ = Count() - 1;
  Changed();
  return columns_.back().get();
}

TListColumn *TListColumns::Items(int index) const {
  return index >= 0 && index < Count() ? columns_[size_t(index)].get() : nullptr;
}

void TListColumns::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  columns_.erase(columns_.begin() + index);
  for (int i = 0; i < Count(); ++i) columns_[size_t(i)]->index_ = i;
  Changed();
}

void TListColumns::Clear() {
  columns_.clear();
  Changed();
}

// Changes made while updates_ is above 0 are not reported one by one; the call that brings the
// count back to 0 reports them once. With no update open the call does nothing, so the count
// cannot go negative here.
void TListColumns::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) Changed();
}

void TListColumns::Changed() {
  if (updates_ == 0 && owner_) owner_->ColumnsChanged();
}

void TListColumn::SetCaption(const std::string &caption) {
  caption_ = caption;
  owner_->Changed();
}

void TListColumn::SetWidth(int width) {
  // A negative width becomes 0, so that the left edges CellRect adds up do not run backwards.
  width_ = std::max(width, 0);
  owner_->Changed();
}

void TListColumn::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  owner_->Changed();
}

// ---- items ------------------------------------------------------------------------------
TListItem::TListItem(TListItems *owner) : owner_(owner), subItems_(std::make_unique<TStringList>()) {
  // A changed sub item text repaints the row just as a changed caption does.
  subItems_->OnChange = [this](TObject *) { Update(); };
}

// The sub item list is destroyed after this body has run. Unhooking it first keeps a late change
// from calling Update on an item that is going away.
TListItem::~TListItem() { subItems_->OnChange = nullptr; }

void TListItem::SetCaption(const std::string &caption) {
  caption_ = caption;
  Update();
}

int TListItem::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

TCustomListView *TListItem::ListView() const { return owner_ ? owner_->Owner() : nullptr; }

// A real change is reported after selected_ is set, so a handler reads the new state; setting the
// state the item already has reports nothing. In a single-select view, choosing row 5 while row 2
// is selected reports row 2 off and then row 5 on. The inner calls pass false, so they do not
// enter the loop again.
void TListItem::SetSelected(bool selected) {
  if (selected_ == selected) return;
  TCustomListView *view = ListView();
  if (view && selected && !view->MultiSelect) {
    // One row at a time: the others are let go first.
    for (int i = 0; i < owner_->Count(); ++i) {
      TListItem *other = owner_->Item(i);
      if (other != this && other->selected_) other->SetSelected(false);
    }
  }
  selected_ = selected;
  if (view) view->SelectionChanging(this, selected);
  Update();
}

// At most one item holds the focus mark, since the others lose theirs before this one gets it. The
// whole view is repainted because the row that had the mark has to lose its rectangle too.
void TListItem::SetFocused(bool focused) {
  if (focused_ == focused) return;
  if (focused && owner_)
    for (int i = 0; i < owner_->Count(); ++i) owner_->Item(i)->focused_ = false;
  focused_ = focused;
  if (TCustomListView *view = ListView()) view->Invalidate();
}

TRect TListItem::DisplayRect(int code) const {
  TCustomListView *view = ListView();
  if (!view) return TRect();
  int index = Index();
  TRect row = view->RowRect(index);
  if (code == LVIR_LABEL || code == LVIR_ICON) {
    // The small picture sits at the left of the caption cell.
    TRect first = view->CellRect(index, 0);
    TCustomImageList *images = view->SmallImages();
    // With a cell from 0 to 100 and pictures 16 wide, the icon part is 0 to 18 and the label 18 to
    // 100. In a cell only 10 wide the icon part stops at 10 and the label is empty.
    int iconRight = images ? std::min(first.Left + 2 + images->Width(), first.Right) : first.Left;
    return code == LVIR_ICON ? Rect(first.Left, first.Top, iconRight, first.Bottom)
                             : Rect(iconRight, first.Top, first.Right, first.Bottom);
  }
  return row;
}

void TListItem::MakeVisible(bool) {
  if (TCustomListView *view = ListView()) view->EnsureVisible(Index());
}

void TListItem::Update() {
  TCustomListView *view = ListView();
  if (!view || !view->HandleAllocated()) return;
  // A row above topIndex_, or an item that is not yet in the list and so has index -1, gets an
  // empty rectangle here and nothing is repainted.
  RECT r = view->RowRect(Index());
  if (r.bottom > r.top) InvalidateRect(view->Handle(), &r, FALSE);
}

// Destroys this item, so neither the caller nor any code after this call may use the pointer
// again.
void TListItem::Delete() {
  if (owner_) owner_->Delete(Index());
}

// Empties the vector directly instead of through Clear, which would call back into the view while
// the view's own members are being destroyed.
TListItems::~TListItems() { items_.clear(); }

TListItem *TListItems::Add() { return Insert(Count()); }

// An index out of range is moved to the nearest end. The vector holds pointers, so an item keeps
// its address when others are inserted or deleted. The view hears of the new row while it is still
// blank; the setters called on it later repaint it.
TListItem *TListItems::Insert(int index) {
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::make_unique<TListItem>(this));
  if (updates_ == 0) owner_->ItemsChanged();
  return items_[size_t(index)].get();
}

TListItem *TListItems::Item(int index) const {
  return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

// Destroys the item without raising OnSelectItem, even when the row was selected. Indexes of the
// rows after it drop by one, which is why ItemsChanged forgets the anchor.
void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  if (updates_ == 0) owner_->ItemsChanged();
}

void TListItems::Clear() {
  items_.clear();
  if (updates_ == 0) owner_->ItemsChanged();
}

// A linear search: items store no index, so nothing has to be renumbered when rows come and go,
// but each call to an item's Index walks the list.
int TListItems::IndexOf(const TListItem *item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return int(i);
  return -1;
}

void TListItems::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) owner_->ItemsChanged();
}

// ---- the list view ------------------------------------------------------------------------
TCustomListView::TCustomListView(TComponent *owner) : TCustomControl(owner), columns_(this), items_(this) {
  imagesLink_.OnChange = [this](TObject *) {
    if (!Destroying()) Invalidate();
  };
  TabStop = true;
  clickOnRelease_ = true;
  SetColor(clWindow);
  SetBounds(0, 0, 250, 150);
}

TCustomListView::~TCustomListView() {
  // Sets the state that Destroying reports before anything is taken apart. The steps below still
  // reach the change handlers, which then neither repaint nor raise events.
  BeginDestroy();
  SetSmallImages(nullptr);
  // The header outlives this part of the object by a little: it is destroyed
  // with the window, after the list view is gone.
  if (header_ && IsWindow(header_)) SetWindowLongPtrA(header_, GWLP_USERDATA, 0);
  header_ = nullptr;
  // This ends in ItemsChanged, which resets the anchor and the top row and stops there because the
  // view is being destroyed.
  items_.Clear();
}

void TCustomListView::SetSmallImages(TCustomImageList *images) {
  // Setting the same list again changes nothing, so the link is not registered with it a second
  // time.
  if (images == imagesLink_.Sender) return;
  if (imagesLink_.Sender) imagesLink_.Sender->UnRegisterChanges(&imagesLink_);
  if (images) images->RegisterChanges(&imagesLink_);
  if (!Destroying()) Invalidate();
}

int TCustomListView::HeaderHeight() const {
  if (!ShowColumnHeaders) return 0;
  // Font heights can be negative on the platform, hence the absolute value. A height of -13 gives
  // a header of 21 pixels; very small fonts get the floor of 17.
  int font = std::abs(const_cast<TCustomListView *>(this)->Font()->Height());
  return std::max(font + 8, 17);
}

int TCustomListView::RowHeight() const {
  int font = std::abs(const_cast<TCustomListView *>(this)->Font()->Height());
  // A font height of -13 gives rows of 17 pixels. The floor of 14 also keeps the divisor above
  // zero wherever a distance is divided by the row height.
  return std::max(font + 4, 14);
}

int TCustomListView::TotalWidth() const {
  int width = 0;
  for (int i = 0; i < columns_.Count(); ++i) width += columns_.Items(i)->Width();
  return width;
}

// Gives an empty rectangle for rows above the top one and for indexes past the end, while rows
// below the window still get their real place. With a header of 21, rows of 17 and topIndex_ 3,
// row 5 starts at 21 + 2 * 17 = 55. The left edge is negative once the columns are scrolled.
TRect TCustomListView::RowRect(int index) const {
  if (index < topIndex_ || index >= items_.Count()) return TRect();
  int top = HeaderHeight() + (index - topIndex_) * RowHeight();
  return Rect(-scrollX_, top, -scrollX_ + std::max(TotalWidth(), 0), top + RowHeight());
}

TRect TCustomListView::CellRect(int index, int column) const {
  TRect row = RowRect(index);
  if (row.Height() <= 0 || column < 0 || column >= columns_.Count()) return TRect();
  int x = row.Left;
  for (int i = 0; i < column; ++i) x += columns_.Items(i)->Width();
  return Rect(x, row.Top, x + columns_.Items(column)->Width(), row.Bottom);
}

// Counts whole rows only: 150 pixels less a header of 21 leave 129, which hold 7 rows of 17 and
// part of an eighth.
int TCustomListView::VisibleRowCount() { return std::max((ClientHeight() - HeaderHeight()) / RowHeight(), 0); }

// The highest top row that still fills the last page: 20 items with 8 visible rows give 12. At
// least one row counts as visible, so in a window too low for a whole row the last item can still
// become the top one.
int TCustomListView::LastTopIndex() { return std::max(items_.Count() - std::max(VisibleRowCount(), 1), 0); }

TListItem *TCustomListView::GetItemAt(int x, int y) {
  // The scroll bars cover the rows beyond the client area.
  if (y < HeaderHeight() || y >= ClientHeight() || x >= ClientWidth()) return nullptr;
  // With topIndex_ 3, a header of 21 and rows of 17, a point at y 60 gives 3 + 39 / 17 = 5. An
  // index past the last item finds no item below.
  int index = topIndex_ + (y - HeaderHeight()) / RowHeight();
  TListItem *item = items_.Item(index);
  if (!item) return nullptr;
  // Without row selection only the caption cell is the item.
  TRect hit = RowSelect || (exStyle_ & LVS_EX_FULLROWSELECT) ? RowRect(index) : CellRect(index, 0);
  return x >= hit.Left && x < hit.Right ? item : nullptr;
}

TListItem *TCustomListView::Selected() const {
  for (int i = 0; i < items_.Count(); ++i)
    if (items_.Item(i)->Selected()) return items_.Item(i);
  return nullptr;
}

// Selection by program raises OnSelectItem for the rows that change, as the user's does, but
// unlike UserSelect it neither scrolls nor moves the anchor. Null clears the selection and leaves
// the focused row as it is.
void TCustomListView::SetSelected(TListItem *item) {
  if (!item) {
    ClearSelection();
    return;
  }
  if (MultiSelect)
    for (int i = 0; i < items_.Count(); ++i)
      if (items_.Item(i) != item) items_.Item(i)->SetSelected(false);
  item->SetSelected(true);
  item->SetFocused(true);
}

int TCustomListView::SelCount() const {
  int count = 0;
  for (int i = 0; i < items_.Count(); ++i) count += items_.Item(i)->Selected() ? 1 : 0;
  return count;
}

void TCustomListView::ClearSelection() {
  for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->SetSelected(false);
}

int TCustomListView::ItemIndex() const {
  TListItem *item = Selected();
  return item ? item->Index() : -1;
}

// An index out of range, such as -1, finds no item and so clears the selection.
void TCustomListView::SetItemIndex(int index) { SetSelected(items_.Item(index)); }

TListItem *TCustomListView::ItemFocused() const {
  for (int i = 0; i < items_.Count(); ++i)
    if (items_.Item(i)->Focused()) return items_.Item(i);
  return nullptr;
}

void TCustomListView::SelectionChanging(TListItem *item, bool selected) {
  if (OnSelectItem && !Destroying()) OnSelectItem(this, item, selected);
}

// The plain click or arrow: one row ends up selected, focused, in view and set as the anchor for a
// later Shift selection. Rows whose state stays the same raise no event, so clicking the only
// selected row again is silent.
void TCustomListView::UserSelect(int index) {
  TListItem *item = items_.Item(index);
  if (!item) return;
  if (MultiSelect) {
    // The others are let go first, as with one row at a time.
    for (int i = 0; i < items_.Count(); ++i)
      if (i != index) items_.Item(i)->SetSelected(false);
  }
  if (!item->Selected()) item->SetSelected(true);
  item->SetFocused(true);
  anchor_ = index;
  EnsureVisible(index);
}

// An anchor of -1, as ItemsChanged leaves it, finds no item; the focused row and then the first
// selected one stand in for it. The result is -1 when there is none of these.
int TCustomListView::AnchorIndex() const {
  if (items_.Item(anchor_)) return anchor_;
  if (TListItem *focus = ItemFocused()) return focus->Index();
  if (TListItem *first = Selected()) return first->Index();
  return -1;
}

// Selects from one row to the other in either direction: 7 to 4 is turned into 4 to 7. With adding
// set, rows outside the run keep their state. Both ends must be existing rows, as the last loop
// does not test for a missing item.
void TCustomListView::SelectRun(int from, int to, bool adding) {
  if (from > to) std::swap(from, to);
  // Rows leaving the selection are told before the new ones.
  if (!adding)
    for (int i = 0; i < items_.Count(); ++i)
      if (i < from || i > to) items_.Item(i)->SetSelected(false);
  for (int i = from; i <= to; ++i) items_.Item(i)->SetSelected(true);
}

// Shift leaves an anchor that is already set where it stands: with anchor_ 3, Shift+click on row 6
// selects 3 to 6, and a following one on row 2 selects 2 to 3. Ctrl held as well adds the run to
// what is selected. A plain click or key is left whole to UserSelect, which sets focus and anchor
// itself.
void TCustomListView::UserMultiSelect(int index, TShiftState shift, bool byKey) {
  TListItem *item = items_.Item(index);
  if (!item) return;
  const bool shiftDown = shift.Contains(ssShift), ctrlDown = shift.Contains(ssCtrl);
  if (shiftDown) {
    const int anchor = AnchorIndex();
    SelectRun(anchor >= 0 ? anchor : index, index, ctrlDown);
    if (anchor < 0) anchor_ = index;
  } else if (ctrlDown) {
    // A click takes the row in or out; a key moves the focus alone.
    if (!byKey) item->SetSelected(!item->Selected());
    anchor_ = index;
  } else {
    UserSelect(index);
    return;
  }
  item->SetFocused(true);
  EnsureVisible(index);
}

void TCustomListView::EnsureVisible(int index) {
  if (index < 0 || index >= items_.Count()) return;
  int rows = std::max(VisibleRowCount(), 1);
  int top = topIndex_;
  if (index < top) top = index;
  // Scrolls by the least that shows the row whole: with 8 visible rows from row 0, asking for row
  // 10 makes row 3 the top one, and 10 the last.
  if (index >= top + rows) top = index - rows + 1;
  if (top != topIndex_) {
    topIndex_ = top;
    LayoutScrollBars();
    Invalidate();
  }
}

// Takes pixels in both directions, but rows move whole: with rows of 17 a dy of 40 moves two rows,
// and a dy of less than a row moves none. Both positions are clamped, so callers may pass a
// distance that is far too large.
void TCustomListView::Scroll(int dx, int dy) {
  int maxX = std::max(TotalWidth() - ClientWidth(), 0);
  int x = std::clamp(scrollX_ + dx, 0, maxX);
  int rows = RowHeight() > 0 ? dy / RowHeight() : 0;
  int top = std::clamp(topIndex_ + rows, 0, LastTopIndex());
  if (x == scrollX_ && top == topIndex_) return;
  scrollX_ = x;
  topIndex_ = top;
  LayoutHeader();
  LayoutScrollBars();
  Invalidate();
}

// Leaves out the strips the scroll bars cover, so that painting, hit testing and page sizes deal
// with the visible part alone. LayoutScrollBars has to start from the inherited rectangle instead,
// since it is deciding whether those strips exist.
TRect TCustomListView::ClientRect() const {
  TRect r = TWinControl::ClientRect();
  if (vShown_) r.Right = std::max(r.Left, r.Right - kScrollBarBreadth);
  if (hShown_) r.Bottom = std::max(r.Top, r.Bottom - kScrollBarBreadth);
  return r;
}

TScrollBar *TCustomListView::MakeScrollBar(TScrollBarKind kind) {
  auto *bar = new TScrollBar(this);
  bar->TabStop = false;
  bar->SetKind(kind);
  bar->SetVisible(false);
  bar->SetParent(this);
  // The bar tells the list as the window's own bars do, so that a form
  // watching the scroll messages sees these too.
  const bool vertical = kind == sbVertical;
  bar->OnScroll = [this, vertical](TObject *, TScrollCode code, int &pos) {
    if (Destroying()) return;
    // The scroll code is passed on as a number, so the TScrollCode values have to match the SB_
    // codes that WndProc switches on. Perform returns after the list has scrolled.
    Perform(vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(std::max(pos, 0))), 0);
    // Hands the bar the position the list really took after clamping, so the thumb and the rows
    // agree.
    pos = vertical ? topIndex_ : scrollX_;
  };
  return bar;
}

void TCustomListView::LayoutScrollBars() {
  if (Destroying()) return;
  // As the platform's list does: a bar for the columns when they are wider
  // than the window, one for the rows when more rows are there than fit
  // whole below the header; each bar's room may call for the other.
  const TRect all = TWinControl::ClientRect();
  const int total = TotalWidth(), count = items_.Count(), row = std::max(RowHeight(), 1);
  const auto rowsFit = [&](int height) { return count <= std::max((height - HeaderHeight()) / row, 0); };
  bool horz = total > all.Width();
  bool vert = !rowsFit(all.Height() - (horz ? kScrollBarBreadth : 0));
  // The vertical bar takes 17 pixels of width. In a 250 by 150 window with a header of 21 and rows
  // of 17, ten rows need that bar, and columns 240 wide, which fitted 250, no longer fit the 233
  // left, so the horizontal bar appears too.
  if (vert && !horz) horz = total > all.Width() - kScrollBarBreadth;
  if (horz && !vert) vert = !rowsFit(all.Height() - kScrollBarBreadth);
  const bool changed = horz != hShown_ || vert != vShown_;
  // The flags have to be set before the limits below are taken, because the client size and
  // LastTopIndex depend on which bars are shown.
  hShown_ = horz;
  vShown_ = vert;
  // A wider window or narrower columns leave no room to scroll into; fewer
  // rows or a taller window bring the top row up so that the last page is
  // full: no row stays above the top with no bar to reach it.
  const int maxX = std::max(total - ClientWidth(), 0), lastTop = LastTopIndex();
  const bool moved = scrollX_ > maxX || topIndex_ > lastTop;
  scrollX_ = std::min(scrollX_, maxX);
  topIndex_ = std::min(topIndex_, lastTop);
  if (horz && !hBar_) hBar_ = MakeScrollBar(sbHorizontal);
  if (vert && !vBar_) vBar_ = MakeScrollBar(sbVertical);
  if (hBar_) {
    if (horz) {
      hBar_->SetBounds(all.Left, all.Bottom - kScrollBarBreadth, ClientWidth(), kScrollBarBreadth);
      // The platform's bar lets the thumb go up to maximum - page + 1. Columns 300 wide in 233
      // pixels give 299 - 233 + 1 = 67, which is just the maxX that Scroll allows.
      hBar_->SetParams(scrollX_, 0, std::max(total - 1, 0));
      hBar_->SetPageSize(ClientWidth());
      hBar_->SetPosition(scrollX_);
      hBar_->SmallChange = kScrollLine;
      hBar_->LargeChange = std::max(ClientWidth(), 1);
    }
    hBar_->SetVisible(horz);
  }
  if (vBar_) {
    if (vert) {
      vBar_->SetBounds(all.Right - kScrollBarBreadth, all.Top, kScrollBarBreadth, ClientHeight());
      // This bar counts rows, not pixels. With 20 items and 8 visible rows the thumb stops at 19 -
      // 8 + 1 = 12, the same as LastTopIndex.
      vBar_->SetParams(topIndex_, 0, std::max(count - 1, 0));
      vBar_->SetPageSize(std::max(VisibleRowCount(), 1));
      vBar_->SetPosition(topIndex_);
      vBar_->LargeChange = std::max(VisibleRowCount() - 1, 1);
    }
    vBar_->SetVisible(vert);
  }
  // Repaints only when a bar came or went or a position was pulled back. Callers that changed
  // something else repaint for themselves.
  if (changed || moved) {
    LayoutHeader();
    Invalidate();
  }
}

void TCustomListView::ItemsChanged() {
  // After an insertion or deletion the old number may name another row, so a Shift selection must
  // not start from it.
  anchor_ = -1;
  topIndex_ = std::clamp(topIndex_, 0, std::max(items_.Count() - 1, 0));
  if (Destroying()) return;
  LayoutScrollBars();
  Invalidate();
}

void TCustomListView::ColumnsChanged() {
  if (Destroying()) return;
  LayoutScrollBars();
  LayoutHeader();
  if (header_) InvalidateRect(header_, nullptr, TRUE);
  Invalidate();
}

void TCustomListView::LayoutHeader() {
  if (!header_) return;
  // The header scrolls with the columns; it is as wide as the columns or
  // the client area, whichever is wider, and stops short of the vertical
  // scroll bar.
  int width = vShown_ ? ClientWidth() + scrollX_ : std::max(TotalWidth(), ClientWidth() + scrollX_);
  MoveWindow(header_, -scrollX_, 0, width, HeaderHeight(), TRUE);
  ShowWindow(header_, ShowColumnHeaders ? SW_SHOW : SW_HIDE);
}

void TCustomListView::CreateHandle() {
  // The list's own window has to exist first, as it is the parent of the header.
  TCustomControl::CreateHandle();
  RegisterHeaderClass(&TCustomListView::HeaderProc);
  header_ = CreateWindowExA(0, kHeaderClass, "", WS_CHILD | WS_VISIBLE, 0, 0, std::max(ClientWidth(), 1),
                            HeaderHeight(), Handle(), nullptr, nullptr, nullptr);
  // Until this is set, the messages sent while the header is being created go to the default
  // procedure.
  if (header_) SetWindowLongPtrA(header_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  LayoutScrollBars();
  LayoutHeader();
}

void TCustomListView::DestroyHandle() {
  // Cut the tie before the windows go, so that messages during their destruction do not come back
  // into the view. With header_ null, LayoutHeader does nothing until a new handle is created.
  if (header_ && IsWindow(header_)) SetWindowLongPtrA(header_, GWLP_USERDATA, 0);
  header_ = nullptr;  // destroyed with the list view's window
  TCustomControl::DestroyHandle();
}

void TCustomListView::WMSize(TWMSize &msg) {
  LayoutScrollBars();
  LayoutHeader();
  TCustomControl::WMSize(msg);
}

// Reports the background as erased to avoid flicker. Paint must therefore cover the whole area
// below the header itself: the rows, the space under them and the corner between the bars.
void TCustomListView::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }

void TCustomListView::WMMouseWheel(TWMMouseWheel &msg) {
  // One notch of the wheel moves three rows, or three lines of 16 pixels sideways with Shift.
  // Turning the wheel forward gives a positive delta and must move towards the top, hence the
  // minus sign.
  if (msg.Keys & MK_SHIFT)
    Scroll(-msg.WheelDelta / WHEEL_DELTA * 3 * kScrollLine, 0);
  else
    Scroll(0, -msg.WheelDelta / WHEEL_DELTA * 3 * RowHeight());
  msg.Result = 1;
}

void TCustomListView::WMFocus(TWMFocus &msg) {
  // The highlight and the focus rectangle depend on whether the list has the keyboard, so both
  // gaining and losing it repaint.
  Invalidate();
  TCustomControl::WMFocus(msg);
}

// Asks a dialog to leave the arrow keys to the list; otherwise they would move between controls.
LRESULT TCustomListView::DialogCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomListView::Paint() {
  TCanvas *canvas = Canvas();
  const int width = ClientWidth(), height = ClientHeight();
  bool focused = HandleAllocated() && Focused();
  int y = HeaderHeight();
  for (int i = topIndex_; i < items_.Count() && y < height; ++i, y += RowHeight()) {
    TListItem *item = items_.Item(i);
    TRect row = Rect(0, y, width, y + RowHeight());
    TCustomDrawState state = 0;
    if (item->Selected()) state |= cdsSelected;
    if (item->Focused() && focused) state |= cdsFocused;
    if (!Enabled()) state |= cdsDisabled;
    // Font and brush are set anew for each row, since a handler may have changed them for the row
    // before.
    canvas->Font()->Assign(Font());
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    // A handler that clears this has to paint the whole row itself, because nothing else fills it.
    bool defaultDraw = true;
    if (OnCustomDrawItem && !Destroying()) OnCustomDrawItem(this, item, state, defaultDraw);
    if (defaultDraw) DrawRowDefault(item, row, state);
  }
  if (y < height) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(Rect(0, y, width, height));
  }
  // A list with the keyboard and no focused row to mark (it is empty, or
  // was filled anew) marks the row the arrow keys start from, its selected
  // one, else where its first shown row is, so that the trader sees where
  // the keys went.
  if (focused && !ItemFocused() && HeaderHeight() < height) {
    const TListItem *selected = Selected();
    TRect mark = selected ? RowRect(selected->Index()) : TRect();
    // The rectangle is empty when nothing is selected and also when the selected row lies above
    // the top one.
    if (mark.Height() <= 0) {
      const int right = TotalWidth() > 0 ? TotalWidth() - scrollX_ : width;
      mark = Rect(-scrollX_, HeaderHeight(), std::min(right, width), HeaderHeight() + RowHeight());
    }
    canvas->DrawFocusRect(mark);
  }
  // The corner between the two scroll bars.
  if (hShown_ && vShown_) {
    const TRect all = TWinControl::ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(Rect(width, height, all.Right, all.Bottom));
  }
}

void TCustomListView::DrawRowDefault(TListItem *item, const TRect &row, TCustomDrawState state) {
  TCanvas *canvas = Canvas();
  // A list without the keyboard shows its selection only when HideSelection is off. The highlight
  // covers the full row with row selection, else just the caption cell.
  bool shown = (state & cdsSelected) && ((state & cdsFocused) || Focused() || !HideSelection);
  bool full = RowSelect || (exStyle_ & LVS_EX_FULLROWSELECT);
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(row);
  int index = item->Index();
  for (int c = 0; c < columns_.Count(); ++c) {
    TRect cell = CellRect(index, c);
    // Columns scrolled out at the left or lying beyond the right edge are not drawn.
    if (cell.Right <= 0 || cell.Left >= row.Right) continue;
    bool highlight = shown && (full || c == 0);
    canvas->Font()->Assign(Font());
    if (highlight) {
      canvas->Brush()->SetColor(clHighlight);
      canvas->FillRect(cell);
      canvas->Font()->SetColor(clHighlightText);
    }
    // Column 0 shows the caption and column c the sub item c - 1; a row with fewer sub items than
    // columns leaves the remaining cells blank.
    std::string text = c == 0 ? item->Caption() : (c - 1 < item->SubItems()->Count() ? item->SubItems()->Get(c - 1) : "");
    TRect inner = Rect(cell.Left + 6, cell.Top, cell.Right - 6, cell.Bottom);
    if (c == 0 && SmallImages()) {
      TCustomImageList *images = SmallImages();
      if (item->ImageIndex >= 0 && item->ImageIndex < images->Count())
        images->Draw(canvas, cell.Left + 2, cell.Top + (cell.Height() - images->Height()) / 2, item->ImageIndex, Enabled());
      // Room for the picture is kept even when the row has none, so that captions line up: with
      // pictures 16 wide the text starts 2 + 16 + 6 = 24 pixels into the cell.
      inner.Left = item->DisplayRect(LVIR_LABEL).Left + 6;
    }
    if (!text.empty() && inner.Width() > 0) {
      // A clear brush keeps the text from painting a background over the highlight; it is made
      // solid again because the next cell's fill needs it.
      canvas->Brush()->SetStyle(bsClear);
      canvas->DrawText(text, inner,
                       DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                           AlignmentFlags(columns_.Items(c)->Alignment()));
      canvas->Brush()->SetStyle(bsSolid);
    }
    canvas->Brush()->SetColor(Color());
  }
  if (GridLines || (exStyle_ & LVS_EX_GRIDLINES)) {
    canvas->Pen()->SetColor(clBtnFace);
    canvas->MoveTo(row.Left, row.Bottom - 1);
    canvas->LineTo(row.Right, row.Bottom - 1);
  }
  if (state & cdsFocused) canvas->DrawFocusRect(full ? RowRect(index) : CellRect(index, 0));
}

void TCustomListView::ColumnClick(TListColumn *column) {
  if (OnColumnClick && !Destroying()) OnColumnClick(this, column);
}

void TCustomListView::KeyDown(WORD &key, TShiftState shift) {
  // The inherited handling goes first and may set the key to 0, which means it is used up and must
  // not move the selection as well.
  TCustomControl::KeyDown(key, shift);
  if (!key || items_.Count() == 0) return;
  TListItem *focus = ItemFocused();
  if (!focus) focus = Selected();
  // With no focused or selected row the start is -1, so that Down goes to row 0 and not to row 1.
  int at = focus ? focus->Index() : -1;
  // A page is one row less than fits, so one row of the old page stays in view: with 8 visible
  // rows, Page Down from row 2 goes to row 9.
  int page = std::max(VisibleRowCount() - 1, 1);
  if (MultiSelect && key == VK_SPACE) {
    // Ctrl+Space takes the focused row in or out; Space alone selects it.
    if (focus && shift.Contains(ssCtrl)) {
      focus->SetSelected(!focus->Selected());
      anchor_ = focus->Index();
    } else if (focus) {
      UserSelect(focus->Index());
    }
    return;
  }
  switch (key) {
    case VK_UP: at = std::max(at - 1, 0); break;
    case VK_DOWN: at = at + 1; break;
    case VK_PRIOR: at = std::max(at, 0) - page; break;
    case VK_NEXT: at = std::max(at, 0) + page; break;
    case VK_HOME: at = 0; break;
    case VK_END: at = items_.Count() - 1; break;
    case VK_LEFT:
    case VK_RIGHT:
      // The rows stand in one column: the arrows across scroll the columns.
      Scroll(key == VK_LEFT ? -kScrollLine : kScrollLine, 0);
      return;
    default: return;
  }
  // The steps above may run past either end; from row 18 of 20 a page of 7 gives 25, which becomes
  // 19.
  at = std::clamp(at, 0, items_.Count() - 1);
  if (MultiSelect)
    UserMultiSelect(at, shift, true);
  else
    UserSelect(at);
}

// The list takes the keyboard before it changes the selection, and the inherited handling comes
// last, when the new selection is in place. A right click on an unselected row selects it alone. A
// click with Ctrl or Shift that misses the rows of a multi-select list keeps the selection, so a
// slip does not lose it.
void TCustomListView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft || button == mbRight) {
    if (CanFocus() && !Focused()) SetFocus();
    TListItem *item = GetItemAt(x, y);
    const bool keys = shift.Contains(ssCtrl) || shift.Contains(ssShift);
    if (item && MultiSelect && button == mbLeft)
      UserMultiSelect(item->Index(), shift, false);
    else if (item && MultiSelect && item->Selected()) {
      // A right click on a selected row keeps the selection its menu acts on.
      item->SetFocused(true);
    } else if (item)
      UserSelect(item->Index());
    else if (button == mbLeft && y >= HeaderHeight() && !(MultiSelect && keys))
      ClearSelection();  // a click on no row lets the selection go
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomListView::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      WORD code = LOWORD(m.WParam);
      int pos = HIWORD(m.WParam);
      bool vert = m.Msg == WM_VSCROLL;
      int line = vert ? RowHeight() : 16;
      int page = vert ? std::max(VisibleRowCount() - 1, 1) * RowHeight() : ClientWidth();
      // Scroll takes pixels, so the row position is turned into pixels here and divided back
      // there.
      int now = vert ? topIndex_ * RowHeight() : scrollX_;
      int delta = 0;
      switch (code) {
        case SB_LINEUP: delta = -line; break;
        case SB_LINEDOWN: delta = line; break;
        case SB_PAGEUP: delta = -page; break;
        case SB_PAGEDOWN: delta = page; break;
        case SB_THUMBPOSITION:
        // For the rows pos is a row number: with rows of 17, a thumb at 12 and topIndex_ 5 give
        // 204 - 85 = 119 pixels, which Scroll turns into 7 rows.
        case SB_THUMBTRACK: delta = (vert ? pos * RowHeight() : pos) - now; break;
        case SB_TOP: delta = -now; break;
        // Simply more than a list is expected to need; Scroll stops at the last page.
        case SB_BOTTOM: delta = 1 << 24; break;
        default: break;
      }
      if (vert)
        Scroll(0, delta);
      else
        Scroll(delta, 0);
      m.Result = 0;
      return;
    }
    case WM_MOUSEHWHEEL:
      // A positive delta means a tilt to the right here, so unlike the vertical wheel it is not
      // negated.
      Scroll(GET_WHEEL_DELTA_WPARAM(m.WParam) / WHEEL_DELTA * 3 * kScrollLine, 0);
      m.Result = 0;
      return;
    case LVM_GETHEADER: m.Result = reinterpret_cast<LRESULT>(header_); return;
    case LVM_GETITEMCOUNT: m.Result = items_.Count(); return;
    case LVM_GETTOPINDEX: m.Result = topIndex_; return;
    case LVM_GETCOUNTPERPAGE: m.Result = VisibleRowCount(); return;
    case LVM_GETSELECTEDCOUNT: m.Result = SelCount(); return;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: m.Result = LRESULT(exStyle_); return;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 stands for all bits. Otherwise only the bits in the mask change: 0x01 with
      // mask 0x20 and value 0x20 becomes 0x21.
      DWORD mask = m.WParam ? DWORD(m.WParam) : 0xFFFFFFFFu;
      DWORD old = exStyle_;
      exStyle_ = (exStyle_ & ~mask) | (DWORD(m.LParam) & mask);
      if (exStyle_ & LVS_EX_FULLROWSELECT) RowSelect = true;
      Invalidate();
      m.Result = LRESULT(old);
      return;
    }
    case LVM_GETCOLUMNWIDTH: {
      TListColumn *column = columns_.Items(int(m.WParam));
      m.Result = column ? column->Width() : 0;
      return;
    }
    case LVM_SETCOLUMNWIDTH: {
      TListColumn *column = columns_.Items(int(m.WParam));
      if (column) {
        column->SetWidth(int(SHORT(LOWORD(m.LParam))));
      }
      m.Result = column ? 1 : 0;
      return;
    }
    case LVM_GETNEXTITEM: {
      int start = int(intptr_t(m.WParam));
      UINT flags = UINT(m.LParam);
      m.Result = -1;
      // The search begins after the given row, so -1 starts at row 0 and passing each result back
      // in walks all matches. When both flags are given, a row has to meet both.
      for (int i = std::max(start + 1, 0); i < items_.Count(); ++i) {
        TListItem *item = items_.Item(i);
        if ((flags & LVNI_SELECTED) && !item->Selected()) continue;
        if ((flags & LVNI_FOCUSED) && !item->Focused()) continue;
        m.Result = i;
        break;
      }
      return;
    }
    case LVM_GETITEMSTATE: {
      TListItem *item = items_.Item(int(m.WParam));
      UINT state = 0;
      if (item && item->Selected()) state |= LVIS_SELECTED;
      if (item && item->Focused()) state |= LVIS_FOCUSED;
      m.Result = LRESULT(state & UINT(m.LParam));
      return;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto *rect = reinterpret_cast<RECT *>(m.LParam);
      int index = int(intptr_t(m.WParam));
      m.Result = 0;
      if (!rect || !items_.Item(index)) return;
      // Rows above the top lie above the client area.
      int top = HeaderHeight() + (index - topIndex_) * RowHeight();
      // For a sub item the caller puts the column number into rect->top, so it has to be read
      // before the rectangle is overwritten.
      int sub = m.Msg == LVM_GETSUBITEMRECT ? rect->top : 0;
      int x = -scrollX_;
      for (int c = 0; c < sub && c < columns_.Count(); ++c) x += columns_.Items(c)->Width();
      int right = m.Msg == LVM_GETSUBITEMRECT && columns_.Items(sub) ? x + columns_.Items(sub)->Width()
                                                                    : -scrollX_ + TotalWidth();
      *rect = RECT{x, top, right, top + RowHeight()};
      m.Result = 1;
      return;
    }
    case LVM_GETITEMPOSITION: {
      auto *point = reinterpret_cast<POINT *>(m.LParam);
      int index = int(intptr_t(m.WParam));
      m.Result = 0;
      if (!point || !items_.Item(index)) return;
      *point = POINT{-scrollX_, HeaderHeight() + (index - topIndex_) * RowHeight()};
      m.Result = 1;
      return;
    }
    case LVM_ENSUREVISIBLE:
      EnsureVisible(int(intptr_t(m.WParam)));
      m.Result = 1;
      return;
    case LVM_SCROLL:
      Scroll(int(intptr_t(m.WParam)), int(m.LParam));
      m.Result = 1;
      return;
    case LVM_HITTEST: {
      auto *info = reinterpret_cast<LVHITTESTINFO *>(m.LParam);
      m.Result = -1;
      if (!info) return;
      TListItem *item = GetItemAt(info->pt.x, info->pt.y);
      // The message asks for two answers: the row is written into the caller's record and returned
      // as well, -1 for a miss.
      info->iItem = item ? item->Index() : -1;
      info->iSubItem = 0;
      info->flags = item ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
      m.Result = info->iItem;
      return;
    }
    case LVM_DELETEALLITEMS:
      items_.Clear();
      m.Result = 1;
      return;
    default: break;
  }
  TCustomControl::WndProc(m);
}

// ---- the header window --------------------------------------------------------------------
LRESULT TCustomListView::HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // There is no view before CreateHandle has set the user data, nor after DestroyHandle or the
  // destructor has cleared it.
  auto *view = reinterpret_cast<TCustomListView *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!view) return DefWindowProcA(hwnd, msg, wParam, lParam);
  return view->HeaderMessage(hwnd, msg, wParam, lParam);
}

// The header window holds no columns of its own: counts, texts and rectangles are read from
// columns_ as they are asked for. Its x coordinates already move with the columns, as LayoutHeader
// shifts the window itself, so scrollX_ is not added here.
LRESULT TCustomListView::HeaderMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETFONT: return reinterpret_cast<LRESULT>(Font()->Handle());
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintHeaderDefault(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (CanFocus() && !Focused()) SetFocus();
      // A press within a few pixels of a divider sizes the column left of it.
      int x = GET_X_LPARAM(lParam);
      sizing_ = -1;
      for (int i = 0, right = 0; i < columns_.Count(); ++i) {
        right += columns_.Items(i)->Width();
        // The search goes on after a match, so the last divider in reach wins. With widths of 100
        // and 0 both dividers lie at 100, and a press at 99 picks the second column, which can
        // then be pulled open again.
        if (x >= right - 3 && x <= right + 2) sizing_ = i;
      }
      pressedOnItem_ = sizing_ < 0;
      if (sizing_ >= 0) {
        sizingStartX_ = x;
        sizingStartWidth_ = columns_.Items(sizing_)->Width();
      }
      // Keeps the moves and the release coming here while the pointer is outside the header.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      // The width is worked out from the start of the drag and not from the last move, so rounding
      // or clamping does not add up: pressed at 99 on a column 100 wide, a move to 130 gives 131.
      // The column is looked up again as it may have been deleted meanwhile.
      if (sizing_ >= 0 && (wParam & MK_LBUTTON) && columns_.Items(sizing_))
        columns_.Items(sizing_)->SetWidth(sizingStartWidth_ + GET_X_LPARAM(lParam) - sizingStartX_);
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() == hwnd) ReleaseCapture();
      // Copied and cleared before ColumnClick runs the handler, so the press is already over by
      // then. A press on a divider never counts as a click.
      bool click = pressedOnItem_;
      pressedOnItem_ = false;
      if (sizing_ >= 0) {
        sizing_ = -1;
        return 0;
      }
      int x = GET_X_LPARAM(lParam);
      for (int i = 0, left = 0; click && i < columns_.Count(); ++i) {
        int right = left + columns_.Items(i)->Width();
        if (x >= left && x < right) {
          ColumnClick(columns_.Items(i));
          break;
        }
        left = right;
      }
      return 0;
    }
    case WM_RBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      return 0;
    case HDM_GETITEMCOUNT: return columns_.Count();
    case HDM_GETITEMRECT: {
      auto *rect = reinterpret_cast<RECT *>(lParam);
      int index = int(intptr_t(wParam));
      if (!rect || !columns_.Items(index)) return 0;
      int left = 0;
      for (int i = 0; i < index; ++i) left += columns_.Items(i)->Width();
      RECT client;
      GetClientRect(hwnd, &client);
      *rect = RECT{left, 0, left + columns_.Items(index)->Width(), client.bottom};
      return 1;
    }
    case HDM_GETITEMA: {
      auto *item = reinterpret_cast<HDITEMA *>(lParam);
      TListColumn *column = columns_.Items(int(intptr_t(wParam)));
      if (!item || !column) return 0;
      if (item->mask & HDI_WIDTH) item->cxy = column->Width();
      if (item->mask & HDI_FORMAT) {
        int justify = column->Alignment() == taRightJustify ? HDF_RIGHT : column->Alignment() == taCenter ? HDF_CENTER : HDF_LEFT;
        item->fmt = justify | HDF_STRING;
      }
      if (item->mask & HDI_ORDER) item->iOrder = column->Index();
      if (item->mask & HDI_LPARAM) item->lParam = column->Tag;
      if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
        // One place is kept for the closing zero, so a buffer of 260 takes up to 259 characters
        // and a longer caption is cut.
        size_t n = std::min(column->Caption().size(), size_t(item->cchTextMax - 1));
        std::memcpy(item->pszText, column->Caption().data(), n);
        item->pszText[n] = 0;
      }
      return 1;
    }
    case HDM_SETITEMA: {
      auto *item = reinterpret_cast<const HDITEMA *>(lParam);
      TListColumn *column = columns_.Items(int(intptr_t(wParam)));
      if (!item || !column) return 0;
      // The fields are written directly because each setter would lay out and repaint the view;
      // one Changed below does it for all of them.
      if (item->mask & HDI_WIDTH) column->width_ = std::max(item->cxy, 0);
      if ((item->mask & HDI_TEXT) && item->pszText) column->caption_ = item->pszText;
      if (item->mask & HDI_FORMAT) {
        int justify = item->fmt & HDF_JUSTIFYMASK;
        column->alignment_ = justify == HDF_RIGHT ? taRightJustify : justify == HDF_CENTER ? taCenter : taLeftJustify;
      }
      columns_.Changed();
      return 1;
    }
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// Gets the count, font, texts and rectangles by sending messages to the header window, so what is
// drawn is whatever that window answers. A column that gives no answer is left out.
void TCustomListView::PaintHeaderDefault(HWND header, HDC dc) {
  int count = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(header, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  RECT client;
  GetClientRect(header, &client);
  for (int i = 0; i < count; ++i) {
    char text[260] = {};
    HDITEMA item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    RECT r{};
    if (!SendMessageA(header, HDM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item)) ||
        !SendMessageA(header, HDM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r)))
      continue;
    // The text keeps 6 pixels clear on both sides, so a column 12 pixels wide or less shows only
    // its divider.
    RECT inner{r.left + 6, r.top, r.right - 6, r.bottom};
    UINT justify = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                   : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                : DT_LEFT;
    if (inner.right > inner.left)
      DrawTextA(dc, text, -1, &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | justify);
    MoveToEx(dc, r.right - 1, r.top + 2, nullptr);
    LineTo(dc, r.right - 1, r.bottom - 2);
  }
  MoveToEx(dc, client.left, client.bottom - 1, nullptr);
  LineTo(dc, client.right, client.bottom - 1);
  // The old pen has to be back in the context before the new one is deleted, since a pen still
  // selected must not be deleted. The colour, mode and font are put back as the context was handed
  // in.
  SelectObject(dc, oldPen);
  DeleteObject(shadow);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
}
