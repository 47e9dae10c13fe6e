// Controls over the window layer: the control tree and its windows. A
// control's bounds, visibility, text, colour and font; the window behind a
// windowed control, its window class and procedure; the children, their
// alignment, z-order and focus. The messages are dispatched in
// controls_dispatch.cpp, the painting lives in controls_paint.cpp.
#include "classlib/controls.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/gdi.h"
#include "classlib/forms.h"

namespace {

// GUI thread only, as the windows are.
std::unordered_map<HWND, TWinControl *> &HandleMap() {
  // Being local to the function, the map exists by the first lookup, whatever the order of static
  // initialisation.
  static std::unordered_map<HWND, TWinControl *> map;
  return map;
}
// The control whose CreateWindowExA call is running. StdWndProc gives it the first window it does
// not know.
thread_local TWinControl *t_creating = nullptr;

}  // namespace

// ---- TControl --------------------------------------------------------------------------
TControl::TControl(TComponent *owner) : TComponent(owner) {
  // StdWndProc calls this replaceable hook, which leads to the virtual WndProc, so a control's
  // messages can be intercepted without deriving from it.
  WindowProc = [this](TMessage &m) { WndProc(m); };
  // A direct change to the font ends the inheritance from the parent; the flag is cleared first,
  // so that the message handlers already see the control as having its own font.
  font_.OnChange = [this](TObject *) {
    parentFont_ = false;
    Perform(CM_FONTCHANGED);
  };
}

TControl::~TControl() {
  BeginDestroy();
  // The application holds a plain pointer to the hinted control and would keep it after the
  // control is gone.
  if (Application()->HintControl() == this) Application()->SetHintControl(nullptr);
  if (parent_) parent_->RemoveControl(this);
}

// Either step may be missing: a null parent only detaches. RemoveControl clears parent_ and
// InsertControl sets it, so it is not assigned here.
void TControl::SetParent(TWinControl *parent) {
  if (parent == parent_) return;
  if (parent == this) return;
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // Worked out before the fields are overwritten, as it is needed at the end.
  bool sized = width != width_ || height != height_;
  // Moved from under the mouse, its hint goes (the next mouse move brings
  // the hint of whatever is under it).
  if (left != left_ || top != top_) DropHintWithin();
  // Invalidates the old rectangle; the second call, after the fields have changed, covers the new
  // one. Without the first, the old image would stay on the parent.
  InvalidateControl();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
  InvalidateControl();
  // The parent decides the place of an aligned control, so it lays out again. When the parent's
  // own layout made this call, its aligning_ flag turns the request into nothing.
  if (align_ != alNone) RequestAlign();
  if (sized && !AsWinControl()) Resize();
}

void TControl::SetClientSize(int width, int height) {
  TRect client = ClientRect();
  // The frame keeps its thickness: with a width of 200 and a client width of 192, asking for 300
  // gives 200 + 300 - 192 = 308.
  SetBounds(left_, top_, width_ + width - client.Width(), height_ + height - client.Height());
}

TPoint TControl::ClientOrigin() const {
  if (!parent_) return Point(left_, top_);
  // The sum climbs until a parent with a window reports its real screen position. With the
  // parent's client area at (100, 50), a control at (10, 20) starts at (110, 70).
  TPoint p = parent_->ClientOrigin();
  return Point(p.x + left_, p.y + top_);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x + o.x, p.y + o.y);
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x - o.x, p.y - o.y);
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  VisibleChanging();
  // InvalidateControl ignores a hidden control, so this call serves hiding and the one after the
  // change serves showing.
  InvalidateControl();
  visible_ = visible;
  Perform(CM_VISIBLECHANGED, visible);
  InvalidateControl();
  // Layout skips hidden controls, so the siblings take over the space or give it back.
  if (parent_ && align_ != alNone) parent_->Realign();
  // A hidden control's hint goes with it, also when the control is inside.
  if (!visible) DropHintWithin();
}

void TControl::DropHintWithin() {
  // Climbs from the hinted control, so one match covers both this control and anything nested in
  // it.
  for (TControl *c = Application()->HintControl(); c; c = c->Parent())
    if (c == this) {
      Application()->SetHintControl(nullptr);
      return;
    }
}

bool TControl::Showing() const {
  if (!visible_) return false;
  return parent_ ? parent_->Showing() : true;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED);
  InvalidateControl();
}

void TControl::SetText(const std::string &text) {
  if (GetText() == text) return;
  // While a window exists it holds the text, and text_ may be out of date; DestroyHandle copies
  // the text back before the window goes.
  if (auto *win = AsWinControl(); win && win->HandleAllocated()) {
    SendMessageA(win->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  } else {
    text_ = text;
  }
  Perform(CM_TEXTCHANGED);
}

void TControl::SetColor(TColor color) {
  // An equal colour still goes through while the control follows its parent, because setting it
  // must end the inheritance.
  if (color == color_ && !parentColor_) return;
  color_ = color;
  parentColor_ = false;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
  parentColor_ = value;
  if (value && parent_) {
    color_ = parent_->Color();
    Perform(CM_COLORCHANGED);
    // Set again after the message, since a handler that calls SetColor would have cleared it.
    parentColor_ = true;
  }
}

void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  // Without a parent only the flag is kept; InsertControl sends the message once there is one.
  if (value && parent_) Perform(CM_PARENTFONTCHANGED);
}

void TControl::ColorChanged() { Invalidate(); }

void TControl::FontChanged() { Invalidate(); }

void TControl::InvalidateControl() {
  if (!parent_ || !parent_->HandleAllocated() || !visible_ || width_ <= 0 || height_ <= 0) return;
  if (AsWinControl()) return;  // a window repaints itself
  // A control without a window is painted on its parent's, and its bounds are already in the
  // parent's client coordinates.
  RECT r = BoundsRect();
  InvalidateRect(parent_->Handle(), &r, TRUE);
}

void TControl::Invalidate() { InvalidateControl(); }

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (!parent_) return;
  // The list runs from back to front, and ControlAtPos searches it from the end. AlignControls
  // also follows it, so a move can change the order in which controls with the same alignment are
  // stacked at the next layout.
  auto &list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  if (auto *win = AsWinControl(); win && win->HandleAllocated())
    SetWindowPos(win->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto &list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  if (auto *win = AsWinControl(); win && win->HandleAllocated())
    SetWindowPos(win->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
}

TCustomForm *TControl::ParentForm() const {
  const TControl *c = this;
  while (c->parent_) c = c->parent_;
  // Null when the topmost ancestor is not a form; a form without a parent returns itself.
  return dynamic_cast<TCustomForm *>(const_cast<TControl *>(c));
}

// ---- TWinControl -----------------------------------------------------------------------
TWinControl::TWinControl(TComponent *owner) : TControl(owner) { brush_.SetColor(Color()); }

TWinControl::~TWinControl() {
  BeginDestroy();
  // Owned components first, while this control is whole; then children
  // that others own.
  DestroyComponents();
  // Each child is detached before it is deleted, so its destructor finds no parent to call. The
  // list is read afresh each round because deleting one child may remove others.
  while (!controls_.empty()) {
    TControl *child = controls_.back();
    RemoveControl(child);
    delete child;
  }
  if (handle_) {
    // A replaced WindowProc may belong to an object that is gone already.
    WindowProc = [this](TMessage &m) { TWinControl::WndProc(m); };
    HWND h = handle_;
    DestroyWindow(h);
    // WM_NCDESTROY has normally unbound the handle already; a second call does nothing.
    Unbind();
  }
}

TWinControl *TWinControl::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = HandleMap().find(hwnd);
  return it == HandleMap().end() ? nullptr : it->second;
}

// Finds the control around a window that has none of its own. The climb stops at a window that is
// not a child, since GetParent would return its owner there, which does not contain it.
TWinControl *TWinControl::FindControl(HWND hwnd) {
  for (HWND h = hwnd; h; h = GetParent(h)) {
    if (TWinControl *c = FromHandle(h)) return c;
    if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return nullptr;
}

void TWinControl::Bind(HWND hwnd) {
  handle_ = hwnd;
  HandleMap()[hwnd] = this;
}

void TWinControl::Unbind() {
  if (handle_) HandleMap().erase(handle_);
  handle_ = nullptr;
}

LRESULT TWinControl::StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl *control = FromHandle(hwnd);
  // CreateWindowExA sends messages before it returns the handle, so the first one ties the window
  // to the waiting control. t_creating is cleared at once, so that windows made while these
  // messages are handled are not bound to the same control.
  if (!control && t_creating) {
    control = t_creating;
    t_creating = nullptr;
    control->Bind(hwnd);
  }
  if (!control) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Before the control handles the message, while the window can still give its text.
  if (msg == WM_DESTROY) control->DestroyHandle();
  TMessage m{msg, wParam, lParam, 0};
  control->WindowProc(m);
  // The last message of a window. The handler may have unbound or deleted the control, so the map
  // is asked before the control is touched again.
  if (msg == WM_NCDESTROY && FromHandle(hwnd) == control) control->Unbind();
  return m.Result;
}

HWND TWinControl::Handle() {
  // During creation this returns what is known so far, possibly null, instead of starting a second
  // window.
  if (handle_ || creating_) return handle_;
  if (parent_ && !parent_->HandleAllocated()) {
    // The parent's CreateHandle makes the windows of its windowed children, so this control may
    // have one on return.
    parent_->Handle();  // makes this one too
    if (handle_) return handle_;
  }
  creating_ = true;
  CreateWnd();
  creating_ = false;
  if (handle_) CreateHandle();
  return handle_;
}

void TWinControl::CreateParams(TCreateParams &p) {
  // A window made again starts with the text that DestroyHandle saved from the last one.
  p.Caption = text_;
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (Visible()) p.Style |= WS_VISIBLE;
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (TabStop) p.Style |= WS_TABSTOP;
  p.X = left_;
  p.Y = top_;
  p.Width = width_;
  p.Height = height_;
  p.WndParent = parent_ ? parent_->Handle() : ParentWindow;
  p.WinClassName = ClassName();
  p.DefWndProc = DefWindowProcA;
  p.ClassStyle = CS_DBLCLKS;
}

// Puts a control on top of a standard one: the standard class's procedure becomes the one beneath,
// while CreateWnd registers a class of its own that points to StdWndProc. The extra window bytes
// come along because that procedure may store its data there. An unknown class name leaves the
// parameters unchanged.
void TWinControl::CreateSubClass(TCreateParams &params, const char *controlClassName) {
  platform::RegisterStandardControls();
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, controlClassName, &wc)) {
    params.DefWndProc = wc.lpfnWndProc;
    params.ClassStyle = wc.style;
    params.WindowExtra = wc.cbWndExtra;
    params.Cursor = wc.hCursor;
  }
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  // Handle then returns null, and a later call tries again.
  if ((p.Style & WS_CHILD) && !p.WndParent) return;  // no place for it yet
  defWndProc_ = p.DefWndProc ? p.DefWndProc : DefWindowProcA;
  // One window class per control class and procedure beneath: a name that
  // already serves another procedure gets a numbered twin.
  static std::map<std::pair<std::string, WNDPROC>, std::string> registered;
  std::string base = p.WinClassName.empty() ? std::string(ClassName()) : p.WinClassName;
  auto key = std::make_pair(base, defWndProc_);
  auto it = registered.find(key);
  std::string className;
  if (it != registered.end()) {
    // The class keeps the settings of its first registration: for a later control with the same
    // name and procedure, a different ClassStyle, Cursor or Background has no effect.
    className = it->second;
  } else {
    className = base;
    // The suffix starts at 2: if "TEdit" is taken by another procedure the name becomes "TEdit.2",
    // then "TEdit.3".
    for (int n = 2; std::any_of(registered.begin(), registered.end(),
                                [&](const auto &entry) { return entry.second == className; });
         ++n) {
      className = base;
      className.push_back('.');
      className.append(std::to_string(n));
    }
    WNDCLASSA wc{};
    wc.style = p.ClassStyle;
    wc.cbWndExtra = p.WindowExtra;
    wc.lpfnWndProc = &TWinControl::StdWndProc;
    wc.hCursor = p.Cursor;
    wc.hbrBackground = p.Background;
    wc.lpszClassName = className.c_str();
    RegisterClassA(&wc);
    registered[key] = className;
  }
  p.WinClassName = className;
  CreateWindowHandle(p);
}

void TWinControl::CreateWindowHandle(const TCreateParams &p) {
  t_creating = this;
  HWND h = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                           p.Height, p.WndParent, nullptr, nullptr, p.Param);
  // Cleared here too, in case creation failed before any message arrived; otherwise the next
  // unknown window would be bound to this control.
  t_creating = nullptr;
  // Normally StdWndProc has bound the handle during the call.
  if (h && !handle_) Bind(h);
}

void TWinControl::CreateHandle() {
  // A new window does not know the control's font. The layout comes last, when the real bounds
  // have been read and the children have their windows.
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), 0);
  UpdateBounds();
  // Runs over a copy, because creating a child's window may change the list.
  for (TControl *child : std::vector<TControl *>(controls_))
    if (auto *win = dynamic_cast<TWinControl *>(child)) win->Handle();
  Realign();
}

void TWinControl::DestroyHandle() {
  // What lives only in the window is kept for the next one.
  if (Destroying()) return;
  TMessage len{WM_GETTEXTLENGTH, 0, 0, 0};
  // Asks DefaultHandler directly, past WindowProc, so that replaced hooks do not see these two
  // questions.
  DefaultHandler(len);
  std::string text(size_t(std::max<LRESULT>(len.Result, 0)) + 1, '\0');
  TMessage get{WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()), 0};
  DefaultHandler(get);
  // The buffer had room for the NUL and the result does not count it: for "abc" the buffer is 4
  // bytes and the text is cut back to 3.
  text.resize(size_t(std::max<LRESULT>(get.Result, 0)));
  text_ = text;
}

void TWinControl::DestroyWnd() {
  if (handle_) DestroyWindow(handle_);
}

// Relies on DestroyWnd clearing handle_ through WM_NCDESTROY; otherwise Handle would return the
// old window.
void TWinControl::RecreateWnd() {
  if (!handle_) return;
  DestroyWnd();
  Handle();
}

void TWinControl::SetParent(TWinControl *parent) {
  if (parent == parent_) return;
  TControl::SetParent(parent);
  if (!handle_) {
    // A control without a window gets one now only if the new parent has its own; otherwise it
    // waits until the handle is needed.
    if (parent_ && parent_->HandleAllocated()) Handle();
    return;
  }
  if (parent_ && parent_->HandleAllocated()) {
    ::SetParent(handle_, parent_->Handle());
    SetWindowPos(handle_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // There is no window to live in. The text is saved on the way, and the window is made again
    // when a parent with a handle is set.
    DestroyWnd();
  }
}

void TWinControl::InsertControl(TControl *control) {
  if (!control || control->parent_ == this) return;
  // A control is in one parent's list at a time.
  if (control->parent_) control->parent_->RemoveControl(control);
  controls_.push_back(control);
  control->parent_ = this;
  if (control->ParentColor()) control->Perform(CM_PARENTCOLORCHANGED);
  if (control->ParentFont()) control->Perform(CM_PARENTFONTCHANGED);
  if (control->Align() != alNone) Realign();
  control->InvalidateControl();
}

void TWinControl::RemoveControl(TControl *control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  // Must come before parent_ is cleared, as the area to repaint lies in the parent's window.
  control->InvalidateControl();
  controls_.erase(it);
  control->parent_ = nullptr;
  if (mouseControl_ == control) mouseControl_ = nullptr;
  if (captureControl_ == control) captureControl_ = nullptr;
  // The active control may be the one removed or lie inside it, such as an edit on a removed
  // panel. As parent_ is already null, the climb from that edit no longer reaches this form, which
  // is what the second test detects.
  if (TCustomForm *form = ParentForm(); form && form->activeControl_ &&
                                        (form->activeControl_ == control ||
                                         (dynamic_cast<TWinControl *>(control) &&
                                          form->activeControl_->ParentForm() != form)))
    form->activeControl_ = nullptr;
  if (control->Align() != alNone && !Destroying()) Realign();
}

TControl *TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  // Searched from the top of the z-order, so the front control wins where two overlap. The point
  // is in this control's client coordinates, and only direct children are looked at.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl *c = *it;
    if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
    if (!allowWinControls && dynamic_cast<TWinControl *>(c)) continue;
    if (c->BoundsRect().Contains(p)) return c;
  }
  return nullptr;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  if (handle_) {
    // With a window the fields are not set from the arguments; UpdateBounds reads back what the
    // window really took.
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateBounds();  // the window may have refused or changed the size
  } else {
    bool sized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (sized) Realign();
  }
  if (Align() != alNone) RequestAlign();
}

void TWinControl::UpdateBounds() {
  if (!handle_) return;
  RECT r;
  GetWindowRect(handle_, &r);
  HWND parent = GetParent(handle_);
  // GetWindowRect reports screen coordinates, while a child's bounds count from its parent's
  // client area: a window at (110, 70) in a client area that starts at (100, 50) is at (10, 20).
  // Other windows keep screen coordinates.
  if (parent && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD)) {
    POINT tl{r.left, r.top};
    ::ScreenToClient(parent, &tl);
    r = RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
  }
  bool sized = (r.right - r.left) != width_ || (r.bottom - r.top) != height_;
  if (parent_ && (r.left != left_ || r.top != top_)) DropHintWithin();
  left_ = r.left;
  top_ = r.top;
  width_ = r.right - r.left;
  height_ = r.bottom - r.top;
  if (sized) Realign();
}

void TWinControl::BoundsChanged() {}

TRect TWinControl::ClientRect() const {
  if (handle_) {
    RECT r;
    GetClientRect(handle_, &r);
    return r;
  }
  // Without a window no frame is known, so the client area equals the full size.
  return Rect(0, 0, width_, height_);
}

TPoint TWinControl::ClientOrigin() const {
  if (handle_) {
    POINT p{0, 0};
    ::ClientToScreen(handle_, &p);
    return p;
  }
  return TControl::ClientOrigin();
}

void TWinControl::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  // The window keeps an enabled state of its own, so it is set along with the control's flag.
  if (handle_) EnableWindow(handle_, enabled);
  TControl::SetEnabled(enabled);
}

void TWinControl::SetTabOrder(int order) { tabOrder_ = order; }

bool TWinControl::CanFocus() const {
  for (const TControl *c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  // The form is told first, so it knows its active control even if no window can be made for it
  // yet.
  if (TCustomForm *form = ParentForm(); form && form != this) form->SetActiveControl(this);
  if (Handle()) ::SetFocus(handle_);
}

void TWinControl::Realign() {
  // Moving children asks for a new layout again; aligning_ cuts that recursion short.
  if (alignDisabled_ > 0 || aligning_) return;
  TRect r = ClientRect();
  AlignControls(r);
}

void TWinControl::EnableAlign() {
  // Calls nest: after two disables only the second enable lays out, and a surplus enable is
  // ignored.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

// Each pass takes its strip off the rectangle, and the next one divides the rest. In 200 by 100, a
// top control of height 20, a bottom one of 10 and a left one of width 50 leave the client control
// 150 by 70 at (50, 20).
void TWinControl::AlignControls(TRect &rect) {
  aligning_ = true;
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl *c : std::vector<TControl *>(controls_)) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), c->Height());
          // The height is read again after SetBounds, since a window may not have accepted the
          // size it was given.
          rect.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - c->Height(), rect.Width(), c->Height());
          rect.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, c->Width(), rect.Height());
          rect.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(rect.Right - c->Width(), rect.Top, c->Width(), rect.Height());
          rect.Right -= c->Width();
          break;
        // The rectangle is not reduced, so several client controls get the same area and lie over
        // each other.
        case alClient: c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height()); break;
        default: break;
      }
    }
  }
  aligning_ = false;
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TWinControl::Update() {
  // Paints the invalid area now instead of when the message queue is empty.
  if (handle_) UpdateWindow(handle_);
}

void TWinControl::ApplyVisibility() {
  if (!handle_) return;
  // SW_SHOWNA shows the window without activating it, so the active window stays as it was.
  ShowWindow(handle_, Visible() ? SW_SHOWNA : SW_HIDE);
}

std::string TWinControl::GetText() const {
  if (!handle_) return text_;
  // The window's own text is used, so what the user typed is included; text_ serves only while
  // there is no window.
  int n = GetWindowTextLengthA(handle_);
  std::string text(size_t(std::max(n, 0)) + 1, '\0');
  int got = GetWindowTextA(handle_, text.data(), int(text.size()));
  text.resize(size_t(std::max(got, 0)));
  return text;
}

void TWinControl::ColorChanged() {
  brush_.SetColor(Color());
  // Sent to every child, whether or not it follows the parent's colour. The brush is already
  // changed, so a child that repaints at once finds the new one.
  for (TControl *c : std::vector<TControl *>(controls_)) c->Perform(CM_PARENTCOLORCHANGED);
  Invalidate();
}

void TWinControl::FontChanged() {
  // The TRUE asks the window to redraw with the new font; CreateHandle passes 0 for a fresh
  // window.
  if (handle_) SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), TRUE);
  for (TControl *c : std::vector<TControl *>(controls_)) c->Perform(CM_PARENTFONTCHANGED);
  Invalidate();
}
