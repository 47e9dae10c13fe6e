// Whether a window's controls all show: every visible control lies wholly
// inside its parent's client area (a label that sizes itself to its text is
// as wide as the text), at every depth under the root.
#pragma once

#include <set>
#include <string>
#include <vector>

class TControl;
class TWinControl;

namespace testing_support {

// One line per control that leaves its parent's client rectangle (inside a
// panel's bevel): its class, name or caption, its bounds and that
// rectangle. Controls a layout places over an edge on purpose are passed in
// overlapping and left out.
std::vector<std::string> ControlsOutsideParents(TWinControl *root, const std::set<TControl *> &overlapping = {});

}  // namespace testing_support
