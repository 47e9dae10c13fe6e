#include "testing/layout_check.h"

#include <cstdio>

#include "classlib/controls.h"
#include "platform/gbk.h"

namespace testing_support {

namespace {

void Walk(TWinControl *parent, const std::set<TControl *> &overlapping, std::vector<std::string> &out) {
  const TRect client = parent->ClientRect();
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl *c = parent->Controls(i);
    if (!c || !c->Visible()) continue;
    const bool outside = c->Left() < client.Left || c->Top() < client.Top ||
                         c->Left() + c->Width() > client.Right || c->Top() + c->Height() > client.Bottom;
    if (outside && !overlapping.count(c)) {
      const std::string name = !c->Name.empty() ? c->Name : platform::GbkToUtf8(c->Caption());
      char line[320];
      std::snprintf(line, sizeof line, "%s \"%s\" at %d,%d %dx%d in %d,%d-%d,%d", c->ClassName(), name.c_str(),
                    c->Left(), c->Top(), c->Width(), c->Height(), client.Left, client.Top, client.Right,
                    client.Bottom);
      out.push_back(line);
    }
    if (auto *inner = dynamic_cast<TWinControl *>(c)) Walk(inner, overlapping, out);
  }
}

}  // namespace

std::vector<std::string> ControlsOutsideParents(TWinControl *root, const std::set<TControl *> &overlapping) {
  std::vector<std::string> out;
  if (root) Walk(root, overlapping, out);
  return out;
}

}  // namespace testing_support
