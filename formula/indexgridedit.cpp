#include "formula/indexgridedit.h"

#include "platform/winuser.h"

TIndexGridEditor::TIndexGridEditor(TStringGrid *grid) : grid_(grid) {
  // A second editor of the grid's own would open over this one and keep
  // what is typed from the cell until it closes.
  grid->SetOptions(grid->Options() & ~(goEditing | goAlwaysShowEditor));
  edit_ = new TXPEdit(grid);
  edit_->SetParent(grid);
  edit_->SetMaxLength(63);
  edit_->OnChange = [this](TObject *) {
    if (!placing_ && col_ >= 0) grid_->SetCells(col_, row_, edit_->Text());
  };
  edit_->OnKeyDown = [this](TObject *sender, WORD &key, TShiftState shift) {
    if ((key == VK_UP || key == VK_DOWN) && row_ >= 0) {
      const int row = row_ + (key == VK_UP ? -1 : 1);
      if (row >= grid_->FixedRows() && row < grid_->RowCount()) {
        grid_->SetRow(row);
        Place();
        edit_->SetFocus();
      }
      key = 0;
    } else if (grid_->OnKeyDown) {
      grid_->OnKeyDown(sender, key, shift);
    }
  };
  TSelectCellEvent previous = grid->OnSelectCell;
  grid->OnSelectCell = [this, previous](TObject *sender, int col, int row, bool &can) {
    if (previous) previous(sender, col, row, can);
    if (!can) return;
    if (col < grid_->FixedCols() || row < grid_->FixedRows()) {
      col_ = row_ = -1;
      edit_->Hide();
      return;
    }
    col_ = col;
    row_ = row;
    placing_ = true;
    const TRect r = grid_->CellRect(col, row);
    edit_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    edit_->SetText(grid_->Cells(col, row));
    edit_->Show();
    placing_ = false;
  };
  // A grid scrolled to show the cell moves the edit with it.
  TNotifyEvent previousScroll = grid->OnTopLeftChanged;
  grid->OnTopLeftChanged = [this, previousScroll](TObject *sender) {
    if (previousScroll) previousScroll(sender);
    if (col_ >= 0) Place();
  };
  // A click selects the cell (above) and types into it.
  TMouseEvent previousUp = grid->OnMouseUp;
  grid->OnMouseUp = [this, previousUp](TObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
    if (previousUp) previousUp(sender, button, shift, x, y);
    if (button == mbLeft && col_ >= 0 && edit_->CanFocus()) edit_->SetFocus();
  };
  Place();
}

void TIndexGridEditor::Place() {
  bool can = true;
  grid_->OnSelectCell(grid_, grid_->Col(), grid_->Row(), can);
}
