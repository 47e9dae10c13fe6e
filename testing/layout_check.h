// Whether a window's controls and texts all show: every visible control lies
// wholly inside its parent's client area (a label that sizes itself to its
// text is as wide as the text), at every depth under the root; no label
// shows a gap of blanks in the middle of its sentence; no list cell's text
// is wider than its column.
#pragma once

#include <set>
#include <string>
#include <vector>

class TControl;
class TCustomListView;
class TWinControl;

namespace testing_support {

// One line per control that leaves its parent's client rectangle (inside a
// panel's bevel): its class, name or caption, its bounds and that
// rectangle. Controls a layout places over an edge on purpose are passed in
// overlapping and left out.
std::vector<std::string> ControlsOutsideParents(TWinControl *root, const std::set<TControl *> &overlapping = {});

// One line per visible label at every depth under the root whose caption
// holds a run of two or more blanks (half or full width) after its first
// other character: a hole in the line where a reader expects the next word.
// Blanks that indent a line stay allowed.
std::vector<std::string> LabelsWithGaps(TWinControl *root);

// One line per cell of the list whose text is wider than the room its
// column leaves between the margins the list draws with: the text shows cut
// or ended with an ellipsis.
std::vector<std::string> CellsCutByColumns(TCustomListView *list);

}  // namespace testing_support
