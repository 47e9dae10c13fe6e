/*
 * Shows a scrolling grid of cells with fixed header rows and columns, and lets the user move
 * through it, resize and reorder columns, and edit text in place. A layout object holds the
 * counts, sizes, current cell and scroll position; the controls pass it the client size before
 * asking for geometry, then repaint and raise events when it reports a change. Keyboard, mouse and
 * property changes of the current cell meet in MoveCurrent, where SelectCell can refuse them.
 * Painting runs the other way, from Paint through DrawCell to the string grid's text and the
 * user's handler. The string grid keeps its cell store in step through SizeChanged and
 * ColumnMoved.
 */
#include "classlib/grids.h"

#include <algorithm>

#include "platform/gdi.h"
#include "classlib/forms.h"
#include "platform/winctrl.h"

using platform::GridCell;

// ---- TCustomGrid ---------------------------------------------------------------------
TCustomGrid::TCustomGrid(TComponent *owner) : TCustomControl(owner) {
  TabStop = true;
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() { BeginDestroy(); }

void TCustomGrid::SetColCount(int count) {
  // The old counts and top-left cell are read first because the layout overwrites them.
  // SizeChanged then runs before TopLeftChanged, so a handler of that event already finds a cell
  // store of the new size.
  int oldCols = ColCount(), oldRows = RowCount();
  GridCell topLeft = layout_.TopLeft();
  layout_.SetColCount(count);
  SizeChanged(oldCols, oldRows);
  if (!(layout_.TopLeft() == topLeft)) TopLeftChanged();
  Invalidate();
}

void TCustomGrid::SetRowCount(int count) {
  int oldCols = ColCount(), oldRows = RowCount();
  GridCell topLeft = layout_.TopLeft();
  layout_.SetRowCount(count);
  SizeChanged(oldCols, oldRows);
  if (!(layout_.TopLeft() == topLeft)) TopLeftChanged();
  Invalidate();
}

void TCustomGrid::SetFixedCols(int count) {
  const GridCell topLeft = layout_.TopLeft();
  layout_.SetFixedCols(count);
  if (!(layout_.TopLeft() == topLeft)) TopLeftChanged();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int count) {
  const GridCell topLeft = layout_.TopLeft();
  layout_.SetFixedRows(count);
  if (!(layout_.TopLeft() == topLeft)) TopLeftChanged();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int width) {
  layout_.SetDefaultColWidth(width);
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int height) {
  layout_.SetDefaultRowHeight(height);
  Invalidate();
}

void TCustomGrid::SetColWidths(int col, int width) {
  layout_.SetColWidth(col, width);
  Invalidate();
}

void TCustomGrid::SetRowHeights(int row, int height) {
  layout_.SetRowHeight(row, height);
  Invalidate();
}

void TCustomGrid::SetGridLineWidth(int width) {
  layout_.SetGridLineWidth(width);
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options) {
  options_ = options;
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor color) {
  fixedColor_ = color;
  Invalidate();
}

// The layout keeps its own copy of the client size, and its answers on visibility, hits and
// scrolling depend on it. Methods that need those answers call this first and do not count on a
// size message having arrived.
void TCustomGrid::SyncClientSize() {
  TRect client = ClientRect();
  layout_.SetClientSize(client.Width(), client.Height());
}

void TCustomGrid::SetCol(int col) { MoveCurrent(GridCell{col, Row()}, true); }
void TCustomGrid::SetRow(int row) { MoveCurrent(GridCell{Col(), row}, true); }

void TCustomGrid::SetTopRow(int row) {
  SyncClientSize();
  if (layout_.SetTopRow(row)) {
    Invalidate();
    TopLeftChanged();
  }
}

void TCustomGrid::SetLeftCol(int col) {
  SyncClientSize();
  if (layout_.SetLeftCol(col)) {
    Invalidate();
    TopLeftChanged();
  }
}

int TCustomGrid::VisibleColCount() {
  SyncClientSize();
  return layout_.VisibleColCount();
}

int TCustomGrid::VisibleRowCount() {
  SyncClientSize();
  return layout_.VisibleRowCount();
}

TRect TCustomGrid::CellRect(int col, int row) {
  SyncClientSize();
  return layout_.CellRect(GridCell{col, row});
}

// Reports -1 for both column and row when the point is on no cell, so callers must test before
// using them as indexes.
void TCustomGrid::MouseToCell(int x, int y, int &col, int &row) {
  SyncClientSize();
  GridCell cell;
  if (layout_.MouseToCell(x, y, cell)) {
    col = cell.col;
    row = cell.row;
  } else {
    col = row = -1;
  }
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) {
  TGridCoord coord;
  MouseToCell(x, y, coord.X, coord.Y);
  return coord;
}

// A move is allowed unless the handler clears the flag; with no handler, or during destruction,
// the answer is yes.
bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell && !Destroying()) OnSelectCell(this, col, row, can);
  return can;
}

void TCustomGrid::TopLeftChanged() {
  if (OnTopLeftChanged && !Destroying()) OnTopLeftChanged(this);
}

void TCustomGrid::ColumnMoved(int from, int to) {
  if (OnColumnMoved && !Destroying()) OnColumnMoved(this, from, to);
}

// Returns false only when SelectCell refuses the move. Moving to the cell that is already current
// asks nobody but may still scroll it into view.
bool TCustomGrid::MoveCurrent(GridCell cell, bool show) {
  SyncClientSize();
  // Fixed cells can never become current: with one fixed row out of five, row 0 becomes 1 and row
  // 9 becomes 4. std::clamp needs its lower bound not to exceed the upper one, so there must be at
  // least one column and one row beyond the fixed ones.
  cell.col = std::clamp(cell.col, FixedCols(), ColCount() - 1);
  cell.row = std::clamp(cell.row, FixedRows(), RowCount() - 1);
  if (!(cell == layout_.Current())) {
    // Asked before the layout changes, so a handler still sees the old current cell through Col()
    // and Row().
    if (!SelectCell(cell.col, cell.row)) return false;
    layout_.SetCurrent(cell);
    Invalidate();
  }
  if (show && layout_.ScrollInView(layout_.Current())) {
    Invalidate();
    TopLeftChanged();
  }
  return true;
}

// Fixed cells carry no other flag. With goRowSelect the whole scrollable part of the row is
// selected, but the focus flag stays on the one current cell.
TGridDrawState TCustomGrid::StateOf(int col, int row) {
  if (col < FixedCols() || row < FixedRows()) return gdFixed;
  TGridDrawState state = 0;
  bool current = row == Row() && (col == Col() || (options_ & goRowSelect));
  if (current) state |= gdSelected;
  if (col == Col() && row == Row() && HandleAllocated() && Focused()) state |= gdFocused;
  return state;
}

void TCustomGrid::Paint() {
  SyncClientSize();
  TCanvas *canvas = Canvas();
  const int width = layout_.ClientWidth(), height = layout_.ClientHeight();
  // Fixed cells first, then the scrollable ones, each row from the left.
  auto paintCell = [&](int col, int row) {
    TRect rect = layout_.CellRect(GridCell{col, row});
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    TGridDrawState state = StateOf(col, row);
    // Reset for every cell, because the highlight colour below or a drawing handler may have
    // changed the canvas font for the cell before.
    canvas->Font()->Assign(Font());
    if (DefaultDrawing) {
      TColor back = Color();
      if (state & gdFixed) {
        back = fixedColor_;
      } else if ((state & gdSelected) &&
                 (!(state & gdFocused) || (options_ & (goDrawFocusSelected | goRowSelect)))) {
        back = clHighlight;
        canvas->Font()->SetColor(clHighlightText);
      }
      canvas->Brush()->SetColor(back);
      canvas->Brush()->SetStyle(bsSolid);
      canvas->FillRect(rect);
    }
    DrawCell(col, row, rect, state);
    // Drawn after DrawCell so that the cell's contents do not cover it. With goRowSelect the
    // highlighted row is the only mark.
    if (DefaultDrawing && (state & gdFocused) && !(options_ & goRowSelect)) {
      canvas->Brush()->SetColor(Color());
      canvas->Font()->SetColor(clWindowText);
      canvas->DrawFocusRect(rect);
    }
  };
  auto walkCols = [&](int row) {
    for (int c = 0; c < FixedCols(); ++c) paintCell(c, row);
    for (int c = LeftCol(); c < ColCount(); ++c) {
      TRect r = layout_.CellRect(GridCell{c, row});
      if (r.Width() <= 0 && r.Left == 0) break;  // beyond the client area
      paintCell(c, row);
    }
  };
  // The bands between cells that get no line keep the grid's colour (a cell
  // may still paint over them), never what the window held before.
  DrawLines(true);
  for (int r = 0; r < FixedRows(); ++r) walkCols(r);
  for (int r = TopRow(); r < RowCount(); ++r) {
    // Column 0 is tested as well as the first scrolled column, so a row is still painted when only
    // its column 0 cell has a height.
    if (TRect(layout_.CellRect(GridCell{LeftCol(), r})).Height() <= 0 &&
        TRect(layout_.CellRect(GridCell{0, r})).Height() <= 0)
      break;
    walkCols(r);
  }
  // What lies beyond the cells is the grid's own colour.
  canvas->Brush()->SetColor(Color());
  canvas->Brush()->SetStyle(bsSolid);
  int right = layout_.GridRight(), bottom = layout_.GridBottom();
  if (right < width) canvas->FillRect(Rect(right, 0, width, height));
  // Stops at the right edge of the cells because the strip before it already covered the corner.
  // With cells ending at 200 by 80 in a 320 by 120 client, the strips are 200..320 over the full
  // height and 0..200 from 80 down.
  if (bottom < height) canvas->FillRect(Rect(0, bottom, std::min(right, width), height));
  DrawLines(false);
}

// Paint calls this twice: with gaps set before the cells, and without after them. Each band
// belongs to exactly one of the two passes, and the real lines come last, so they lie over gap
// bands where the two cross.
void TCustomGrid::DrawLines(bool gaps) {
  const int line = GridLineWidth();
  if (line <= 0) return;
  TCanvas *canvas = Canvas();
  const int right = layout_.GridRight(), bottom = layout_.GridBottom();
  const int fixedWidth = layout_.FixedWidth(), fixedHeight = layout_.FixedHeight();
  // One filled band per line, so wide lines come out whole; with gaps, the
  // bands the options draw no line in, in the grid's colour.
  auto band = [&](bool lined, TColor color, const TRect &r) {
    // In the gap pass lined bands are skipped, in the line pass the unlined ones.
    if (lined == gaps || r.Width() <= 0 || r.Height() <= 0) return;
    canvas->Brush()->SetColor(gaps ? Color() : color);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(r);
  };
  const TColor fixedLine = clBlack, cellLine = clSilver;
  // Vertical lines: right of each column.
  int x = 0;
  for (int c = 0; c < ColCount() && x < right; ++c) {
    // Jumps over the columns scrolled out of view: with one fixed column and LeftCol 4, the walk
    // visits 0, 4, 5 and so on. The jump happens after the loop's own test, so the count is
    // checked again on the next line.
    if (c == FixedCols()) c = LeftCol();
    if (c >= ColCount()) break;
    x += ColWidths(c);
    if (c < FixedCols()) {
      band(options_ & goFixedVertLine, fixedLine, Rect(x, 0, x + line, bottom));
    } else {
      // The line is split at the fixed rows: the header part follows the fixed option and colour,
      // the rest the cell option and colour.
      band(options_ & goVertLine, cellLine, Rect(x, fixedHeight, x + line, bottom));
      band(options_ & goFixedVertLine, fixedLine, Rect(x, 0, x + line, fixedHeight));
    }
    x += line;
  }
  // Horizontal lines: below each row.
  int y = 0;
  for (int r = 0; r < RowCount() && y < bottom; ++r) {
    if (r == FixedRows()) r = TopRow();
    if (r >= RowCount()) break;
    y += RowHeights(r);
    if (r < FixedRows()) {
      band(options_ & goFixedHorzLine, fixedLine, Rect(0, y, right, y + line));
    } else {
      band(options_ & goHorzLine, cellLine, Rect(fixedWidth, y, right, y + line));
      band(options_ & goFixedHorzLine, fixedLine, Rect(0, y, fixedWidth, y + line));
    }
    y += line;
  }
}

void TCustomGrid::WMSize(TWMSize &msg) {
  SyncClientSize();
  TCustomControl::WMSize(msg);
}

void TCustomGrid::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }  // Paint covers everything

void TCustomGrid::WMMouseWheel(TWMMouseWheel &msg) {
  if (msg.WheelDelta != 0) {
    // The wheel acts as an arrow key and so passes through OnKeyDown and SelectCell like one. Each
    // message counts as one key press however large its delta is.
    WORD key = msg.WheelDelta > 0 ? VK_UP : VK_DOWN;
    KeyDown(key, TShiftState());
    msg.Result = 1;
    return;
  }
  TCustomControl::WMMouseWheel(msg);
}

LRESULT TCustomGrid::DialogCode() {
  LRESULT code = DLGC_WANTARROWS;
  // Without this flag a dialog would use Tab to move to the next control, and the key would not
  // reach KeyDown.
  if (options_ & goTabs) code |= DLGC_WANTTAB;
  return code;
}

void TCustomGrid::KeyDown(WORD &key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);  // OnKeyDown may take the key
  if (!key) return;
  SyncClientSize();
  platform::GridLayout::KeyMove move = layout_.MoveForKey(key, shift.Contains(ssShift), shift.Contains(ssCtrl),
                                                          (options_ & goRowSelect) != 0, (options_ & goTabs) != 0);
  bool topLeftMoved = false;
  if (!(move.topLeft == layout_.TopLeft())) {
    // The scroll position is set before the current cell moves, so that MoveCurrent only scrolls
    // further if the new cell is still out of view. If SelectCell refuses the move, the scrolling
    // stays.
    layout_.SetTopRow(move.topLeft.row);
    layout_.SetLeftCol(move.topLeft.col);
    topLeftMoved = true;
    Invalidate();
  }
  if (!(move.current == layout_.Current())) MoveCurrent(move.current, true);
  // Held back until the current cell has moved, so this call finds both the scroll position and
  // the current cell settled.
  if (topLeftMoved) TopLeftChanged();
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    // Taking the focus first makes an open in-place editor exit and store its text before the
    // click changes the current cell.
    if (CanFocus() && !Focused()) SetFocus();
    SyncClientSize();
    int sizing = (options_ & goColSizing) ? layout_.SizingColumnAt(x, y) : -1;
    GridCell cell;
    bool onCell = layout_.MouseToCell(x, y, cell);
    // Sizing is tested before the cell hit, because a point near a column's edge can also lie on a
    // header cell.
    if (sizing >= 0) {
      drag_ = Drag::Sizing;
      dragIndex_ = sizing;
      dragStartX_ = x;
      dragStartWidth_ = ColWidths(sizing);
    } else if (onCell && cell.row < FixedRows() && cell.col >= FixedCols() && (options_ & goColMoving)) {
      drag_ = Drag::Moving;
      dragIndex_ = cell.col;
    } else if (onCell && cell.col >= FixedCols() && cell.row >= FixedRows()) {
      MoveCurrent(cell, true);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  if (drag_ == Drag::Sizing) {
    // Measured from where the drag began, not from the last move, so rounding or clamping cannot
    // add up. A column of 64 grabbed at x = 100 is 94 wide at x = 130, and at x = 20 it stops at
    // 0.
    int width = std::max(dragStartWidth_ + x - dragStartX_, 0);
    if (width != ColWidths(dragIndex_)) SetColWidths(dragIndex_, width);
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && drag_ == Drag::Moving) {
    GridCell cell;
    // The column lands where the button is released, inside the scrollable columns.
    if (layout_.MouseToCell(std::max(x, 0), 0, cell) || x >= layout_.GridRight()) {
      int to = x >= layout_.GridRight() ? ColCount() - 1 : cell.col;
      // The layout moves its column first; ColumnMoved then lets a derived grid move its data to
      // match. A drop on a fixed column or on the column itself does nothing.
      if (to >= FixedCols() && to != dragIndex_ && layout_.MoveColumn(dragIndex_, to)) {
        ColumnMoved(dragIndex_, to);
        Invalidate();
      }
    }
  }
  if (button == mbLeft) {
    drag_ = Drag::None;
    dragIndex_ = -1;
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

// ---- TDrawGrid -------------------------------------------------------------------------
void TDrawGrid::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  if (OnDrawCell && !Destroying()) OnDrawCell(this, col, row, rect, state);
}

// ---- TStringGrid -------------------------------------------------------------------------
// One row or column of the grid seen as a list of strings.
class TStringGrid::Line : public TStrings {
 public:
  Line(TStringGrid *grid, bool isRow, int index) : grid_(grid), isRow_(isRow), index_(index) {}
  int Count() const override { return isRow_ ? grid_->ColCount() : grid_->RowCount(); }
  // Cells takes the column first. Item 3 of the line for row 2 is Cells(3, 2), while item 3 of the
  // line for column 2 is Cells(2, 3).
  std::string Get(int i) const override { return isRow_ ? grid_->Cells(i, index_) : grid_->Cells(index_, i); }
  void Put(int i, const std::string &text) override {
    if (isRow_)
      grid_->SetCells(i, index_, text);
    else
      grid_->SetCells(index_, i, text);
  }
  TObject *GetObject(int i) const override {
    return isRow_ ? grid_->Objects(i, index_) : grid_->Objects(index_, i);
  }
  void PutObject(int i, TObject *object) override {
    if (isRow_)
      grid_->SetObjects(i, index_, object);
    else
      grid_->SetObjects(index_, i, object);
  }
  // The line has the grid's length: adding fills the first cells, deleting
  // and clearing empty cells.
  void Insert(int i, const std::string &text) override { Put(i, text); }
  int Add(const std::string &text) override {
    for (int i = 0; i < Count(); ++i)
      if (Get(i).empty()) {
        Put(i, text);
        return i;
      }
    // A line without an empty cell cannot grow, so the text is dropped and -1 tells the caller.
    return -1;
  }
  // Only the text goes; the cell's object stays. Clear drops both, but it does not delete the
  // objects.
  void Delete(int i) override { Put(i, std::string()); }
  void Clear() override {
    for (int i = 0; i < Count(); ++i) {
      Put(i, std::string());
      PutObject(i, nullptr);
    }
  }
  bool Is(bool isRow, int index) const { return isRow_ == isRow && index_ == index; }

 private:
  TStringGrid *grid_;
  bool isRow_;
  int index_;
};

// The cell store starts empty, so it is sized here to the counts the layout already has.
TStringGrid::TStringGrid(TComponent *owner) : TDrawGrid(owner) { SizeChanged(0, 0); }

// Called here as well as in the base destructor, because cells_ and lines_ are already gone by the
// time that one runs.
TStringGrid::~TStringGrid() { BeginDestroy(); }

// The counts come from the layout, so the arguments are not needed. Cells that remain keep their
// text and object, new ones start blank, and those cut off are lost.
void TStringGrid::SizeChanged(int, int) {
  cells_.resize(size_t(RowCount()));
  for (auto &row : cells_) row.resize(size_t(ColCount()));
}

// The one bounds check for the cell store: outside it the result is null, so reads give an empty
// string or null and writes are ignored. The pointer does not survive a resize or a column move.
TStringGrid::Cell *TStringGrid::At(int col, int row) {
  if (row < 0 || col < 0 || size_t(row) >= cells_.size() || size_t(col) >= cells_[size_t(row)].size()) return nullptr;
  return &cells_[size_t(row)][size_t(col)];
}

const TStringGrid::Cell *TStringGrid::At(int col, int row) const {
  return const_cast<TStringGrid *>(this)->At(col, row);
}

std::string TStringGrid::Cells(int col, int row) const {
  const Cell *cell = At(col, row);
  return cell ? cell->text : std::string();
}

void TStringGrid::SetCells(int col, int row, const std::string &text) {
  if (Cell *cell = At(col, row)) {
    // Storing the same text again causes no repaint.
    if (cell->text == text) return;
    cell->text = text;
    if (HandleAllocated()) {
      TRect r = CellRect(col, row);
      // An empty rectangle means the cell is not on screen. Otherwise only this cell is repainted,
      // with no erase, since Paint fills the background itself.
      if (r.Width() > 0) {
        RECT area = r;
        InvalidateRect(Handle(), &area, FALSE);
      }
    }
  }
}

TObject *TStringGrid::Objects(int col, int row) const {
  const Cell *cell = At(col, row);
  return cell ? cell->object : nullptr;
}

void TStringGrid::SetObjects(int col, int row, TObject *object) {
  if (Cell *cell = At(col, row)) cell->object = object;
}

TStrings *TStringGrid::Rows(int row) {
  if (row < 0 || row >= RowCount()) return nullptr;
  // Each line is made once and then reused. It holds only its index and reads the cells when
  // asked, so it always shows the current text. The grid owns it, and the pointer stays good when
  // lines_ grows, because the objects are allocated separately.
  for (auto &line : lines_)
    if (line->Is(true, row)) return line.get();
  lines_.push_back(std::make_unique<Line>(this, true, row));
  return lines_.back().get();
}

TStrings *TStringGrid::Cols(int col) {
  if (col < 0 || col >= ColCount()) return nullptr;
  for (auto &line : lines_)
    if (line->Is(false, col)) return line.get();
  lines_.push_back(std::make_unique<Line>(this, false, col));
  return lines_.back().get();
}

void TStringGrid::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  if (DefaultDrawing) {
    std::string text = Cells(col, row);
    if (!text.empty()) {
      TCanvas *canvas = Canvas();
      // The background is already filled, so the text is drawn with a clear brush, which also
      // stops TextRect from filling. The style goes back to solid before OnDrawCell, which runs
      // last and can draw over the text.
      canvas->Brush()->SetStyle(bsClear);
      canvas->TextRect(rect, rect.Left + 2, rect.Top + 2, text);
      canvas->Brush()->SetStyle(bsSolid);
    }
  }
  TDrawGrid::DrawCell(col, row, rect, state);
}

void TStringGrid::ColumnMoved(int from, int to) {
  for (auto &row : cells_) {
    if (size_t(from) >= row.size() || size_t(to) >= row.size()) continue;
    Cell moved = std::move(row[size_t(from)]);
    // After the erase, inserting at the target index puts the column exactly there in both
    // directions: A B C D moved from 0 to 2 becomes B C D, then B C A D.
    row.erase(row.begin() + from);
    row.insert(row.begin() + to, std::move(moved));
  }
  TDrawGrid::ColumnMoved(from, to);
}

// ---- the in-place editor ----

bool TStringGrid::EditorMode() const { return editor_ && editor_->Visible(); }

// Does nothing unless editing is on and the current cell is not fixed. The edit control is made on
// first use, then hidden and reused.
void TStringGrid::ShowEditor() {
  if (!(Options() & goEditing) || Col() < FixedCols() || Row() < FixedRows()) return;
  if (!editor_) {
    editor_ = new TEdit(this);
    editor_->SetParent(this);
    editor_->SetVisible(false);
    editor_->OnKeyDown = [this](TObject *, WORD &key, TShiftState) {
      if (key == VK_RETURN || key == VK_ESCAPE) {
        const bool keep = key == VK_RETURN;
        key = 0;
        // Closed before the focus moves: leaving the editor raises OnExit, which would store the
        // text even after Escape. By then EditorMode is false and that call returns at once.
        CloseEditor(keep);
        if (CanFocus()) SetFocus();
      }
    };
    editor_->OnExit = [this](TObject *) { CloseEditor(true); };
  }
  // The edited cell is remembered on its own, so the text goes back there whatever the current
  // cell is when the editor closes.
  editCol_ = Col();
  editRow_ = Row();
  const TRect r = CellRect(editCol_, editRow_);
  editor_->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  editor_->SetText(Cells(editCol_, editRow_));
  editor_->SetVisible(true);
  if (editor_->CanFocus()) editor_->SetFocus();
  editor_->SelectAll();
}

void TStringGrid::HideEditor() { CloseEditor(true); }

void TStringGrid::CloseEditor(bool keep) {
  if (!EditorMode()) return;
  // Hidden before the text is stored, so EditorMode is already false for calls that follow from
  // it.
  editor_->SetVisible(false);
  if (keep) SetCells(editCol_, editRow_, editor_->Text());
  editCol_ = editRow_ = -1;
  Invalidate();
}

void TStringGrid::KeyDown(WORD &key, TShiftState shift) {
  if ((Options() & goEditing) && (key == VK_F2 || key == VK_RETURN) && !EditorMode()) {
    key = 0;
    ShowEditor();
    return;
  }
  TDrawGrid::KeyDown(key, shift);
}

void TStringGrid::KeyPress(char &key) {
  // The base goes first so that OnKeyPress can take the key; a key set to 0 then fails the test
  // below. The unsigned cast lets bytes above 127 count as printable.
  TDrawGrid::KeyPress(key);
  if (!(Options() & goEditing) || EditorMode() || uint8_t(key) < ' ') return;
  const char typed = key;
  key = 0;
  ShowEditor();
  if (EditorMode()) {
    // The typed character replaces the old text: typing a over a cell holding old leaves just a in
    // the editor. The caret goes behind it, so the next key adds to it.
    editor_->SetText(std::string(1, typed));
    editor_->SetSelStart(1);
  }
}

void TStringGrid::DblClick() {
  TDrawGrid::DblClick();
  ShowEditor();
}

bool TStringGrid::SelectCell(int col, int row) {
  // Text being edited is stored before OnSelectCell is asked, so the handler sees it in the cell.
  // The editor stays closed even if the move is then refused.
  CloseEditor(true);
  return TDrawGrid::SelectCell(col, row);
}
