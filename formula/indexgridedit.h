// The cell editor of the formula dialogs' grids: an edit laid over the
// grid's current cell that writes every change straight into the cell, so
// the cells always hold what was typed. It is the grid's only editor: it
// follows the current cell, takes the focus when a cell is clicked, Up and
// Down move it a row, Enter and Esc go to the grid's key handler (and from
// there to the dialog, whose buttons then find every cell as typed).
#pragma once

#include "classlib/grids.h"
#include "core/xpedit.h"

class TIndexGridEditor {
 public:
  explicit TIndexGridEditor(TStringGrid *grid);
  // Lays the edit over the grid's current cell with that cell's text
  // (hidden while the current cell is a fixed one).
  void Place();
  TXPEdit *Edit() const { return edit_; }

 private:
  TStringGrid *grid_;
  TXPEdit *edit_;
  int col_ = -1, row_ = -1;
  bool placing_ = false;
};
