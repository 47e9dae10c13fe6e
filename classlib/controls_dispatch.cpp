// Message dispatch of the controls: a window message becomes a call of the
// typed handler, mouse messages reach the graphic child under the pointer,
// and keys go to the control, the form's dialog keys and its key preview.
#include "classlib/controls.h"

#include "platform/gdi.h"
#include "classlib/forms.h"
#include "classlib/menus.h"

namespace {

// The wheel is left out because Dispatch decodes it separately: its position is in screen
// coordinates, not client ones. WM_MOUSELEAVE lies outside the WM_MOUSEFIRST to WM_MOUSELAST range
// and is added by hand.
bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL) || m == WM_MOUSELEAVE;
}

// Whatever is neither right nor middle counts as left, so call it with button messages only; a
// move would come back as mbLeft.
TMouseButton ButtonOf(UINT m) {
  switch (m) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return mbMiddle;
    default: return mbLeft;
  }
}

// The form that previews the control's keys: the nearest form around it
// with KeyPreview on. A form shown inside another (a view on a page of the
// main window) previews its own controls' keys.
TWinControl *DispatchKeyPreviewForm(const TControl *control) {
  // The search starts at the parent, so a form is never the preview of its own keys. A form with
  // KeyPreview off is passed over and the search goes on outwards.
  for (TWinControl *c = control->Parent(); c; c = c->Parent())
    if (auto *form = dynamic_cast<TCustomForm *>(c); form && form->KeyPreview) return form;
  return nullptr;
}

}  // namespace

TShiftState ShiftStateFromKeys(UINT keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s << ssShift;
  if (keys & MK_CONTROL) s << ssCtrl;
  if (keys & MK_LBUTTON) s << ssLeft;
  if (keys & MK_RBUTTON) s << ssRight;
  if (keys & MK_MBUTTON) s << ssMiddle;
  // The MK_ flags have no bit for Alt, so it is read from the keyboard. GetKeyState is negative
  // while the key is down.
  if (GetKeyState(VK_MENU) < 0) s << ssAlt;
  return s;
}

TShiftState KeyboardShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s << ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s << ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s << ssAlt;
  return s;
}

// Runs synchronously and returns what the handlers left in Result, which starts at 0. A replaced
// WindowProc sees these messages too; with WindowProc empty, WndProc is called directly.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  if (WindowProc)
    WindowProc(m);
  else
    WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage &message) { Dispatch(message); }

void TControl::Dispatch(TMessage &m) {
  switch (m.Msg) {
    case WM_PAINT: {
      // Raw points back at the original message, so a handler can pass it on to DefaultHandler.
      // Without a context the area to paint is the whole control.
      TWMPaint p{reinterpret_cast<HDC>(m.WParam), Rect(0, 0, width_, height_), 0, &m};
      if (p.DC) {
        RECT clip;
        // GetClipBox returns 0 on failure; the full rectangle then stays in place.
        if (GetClipBox(p.DC, &clip) != 0) p.Rect = clip;
      }
      WMPaint(p);
      m.Result = p.Result;
      return;
    }
    case WM_SIZE: {
      TWMSize s{UINT(m.WParam), int(LOWORD(uintptr_t(m.LParam))), int(HIWORD(uintptr_t(m.LParam))), 0, &m};
      WMSize(s);
      m.Result = s.Result;
      return;
    }
    case WM_TIMER: {
      TWMTimer t{UINT_PTR(m.WParam), reinterpret_cast<TIMERPROC>(m.LParam), 0, &m};
      WMTimer(t);
      m.Result = t.Result;
      return;
    }
    case WM_MOUSEWHEEL: {
      // The delta is signed: positive when the wheel turns away from the user. The point is in
      // screen coordinates, so convert it with ScreenToClient before comparing it with control
      // positions.
      TWMMouseWheel w{UINT(LOWORD(m.WParam)), GET_WHEEL_DELTA_WPARAM(m.WParam),
                      Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)), 0, &m};
      WMMouseWheel(w);
      m.Result = w.Result;
      return;
    }
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED:
      if (m.Msg == CM_TEXTCHANGED) TextChanged();
      DefaultHandler(m);
      return;
    case CM_COLORCHANGED:
      ColorChanged();
      return;
    case CM_FONTCHANGED:
      FontChanged();
      return;
    case CM_PARENTCOLORCHANGED:
      // Only a control that still follows its parent takes the colour. The field is written
      // directly, without going through SetColor, and ColorChanged is then called by hand.
      if (parentColor_ && parent_) {
        color_ = parent_->Color();
        ColorChanged();
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_) {
        // OnChange is taken off while the parent's font is copied, so the copy itself notifies
        // nobody. FontChanged then runs once, after the handler is back in place.
        auto handler = std::move(font_.OnChange);
        font_.OnChange = nullptr;
        font_.Assign(parent_->Font());
        font_.OnChange = std::move(handler);
        FontChanged();
      }
      return;
    default: break;
  }
  if (IsMouseMessage(m.Msg)) {
    // The coordinates are read as signed values: while the mouse is captured, the pointer may be
    // left of or above the control.
    TWMMouse mm{m.Msg, UINT(m.WParam), Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)), 0, &m};
    WMMouse(mm);
    m.Result = mm.Result;
    return;
  }
  DefaultHandler(m);
}

// A control without a window has no procedure beneath it, so an unhandled message ends here with
// Result unchanged.
void TControl::DefaultHandler(TMessage &message) {}

void TControl::WMPaint(TWMPaint &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMEraseBkgnd(TWMEraseBkgnd &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMMouseWheel(TWMMouseWheel &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMKey(TWMKey &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMChar(TWMChar &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMTimer(TWMTimer &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMFocus(TWMFocus &msg) { DefaultHandler(*msg.Raw); }
void TControl::WMCommand(TWMCommand &msg) { DefaultHandler(*msg.Raw); }

void TControl::WMSize(TWMSize &msg) {
  Resize();
  DefaultHandler(*msg.Raw);
}

// For a left double click the platform sends down, up, double click, up. The calls are MouseDown,
// Click, MouseUp, then DblClick, MouseDown with ssDouble, Click, MouseUp. Click thus runs twice
// when clickOnRelease_ is on and both releases are inside.
void TControl::WMMouse(TWMMouse &msg) {
  TShiftState shift = ShiftStateFromKeys(msg.Keys);
  int x = msg.Pos.x, y = msg.Pos.y;
  switch (msg.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      bool dbl = msg.Msg == WM_LBUTTONDBLCLK || msg.Msg == WM_RBUTTONDBLCLK || msg.Msg == WM_MBUTTONDBLCLK;
      if (dbl) shift << ssDouble;
      TMouseButton button = ButtonOf(msg.Msg);
      // Set for the double-click message as well, since that one takes the place of the second
      // press.
      if (button == mbLeft) mouseDownHere_ = true;
      if (msg.Msg == WM_LBUTTONDBLCLK) DblClick();
      MouseDown(button, shift, x, y);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      TMouseButton button = ButtonOf(msg.Msg);
      // A click needs the left press and its release on the same control. Dragging out before
      // letting go gives MouseUp without Click, and so does a release whose press went elsewhere.
      bool click = button == mbLeft && mouseDownHere_ && clickOnRelease_ && ClientRect().Contains(msg.Pos);
      // Cleared before Click runs, so messages handled inside a modal loop of the click do not
      // find an old press still pending.
      if (button == mbLeft) mouseDownHere_ = false;
      if (click) {
        // The release ends the capture before the click runs: a modal box
        // the click shows gets the mouse.
        EndMouseCapture();
        Click();
      }
      MouseUp(button, shift, x, y);
      break;
    }
    case WM_MOUSEMOVE: MouseMove(shift, x, y); break;
    default: break;
  }
  DefaultHandler(*msg.Raw);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Once destruction has begun no event is raised, as the handler would be given a half-destroyed
  // Sender. The other event methods here keep the same rule.
  if (OnMouseDown && !Destroying()) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove && !Destroying()) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp && !Destroying()) OnMouseUp(this, button, shift, x, y);
}

void TControl::EndMouseCapture() {
  if (TWinControl *self = AsWinControl()) {
    // Capture is released only when this window holds it; ReleaseCapture would otherwise take it
    // from another window of the thread.
    if (self->handle_ && GetCapture() == self->handle_) ReleaseCapture();
    return;
  }
  if (!parent_ || parent_->captureControl_ != this) return;
  // Clearing the field first means the WM_CAPTURECHANGED sent by ReleaseCapture finds no captured
  // child. RouteMouseToGraphic also sees the change when the click returns and does not release a
  // second time.
  parent_->captureControl_ = nullptr;
  if (parent_->handle_ && GetCapture() == parent_->handle_) ReleaseCapture();
}

void TControl::Click() {
  if (OnClick && !Destroying()) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick && !Destroying()) OnDblClick(this);
}

void TControl::Resize() {
  if (OnResize && !Destroying()) OnResize(this);
}

// ---- dispatch ----------------------------------------------------------------------------
void TWinControl::Dispatch(TMessage &m) {
  // Messages that need a window or its children are taken here; the rest, such as WM_SIZE and
  // WM_TIMER, fall through to TControl::Dispatch at the end.
  switch (m.Msg) {
    case WM_CAPTURECHANGED:
      // The mouse was taken away (a modal box cancelled the mode): no child
      // keeps it.
      if (reinterpret_cast<HWND>(m.LParam) != handle_) captureControl_ = nullptr;
      break;
    case WM_PAINT: {
      HDC given = reinterpret_cast<HDC>(m.WParam);
      // A context in WParam comes from a caller that wants the control drawn there, so BeginPaint
      // and EndPaint are not used and the window's update region stays as it is.
      if (given) {
        TControl::Dispatch(m);
        return;
      }
      PAINTSTRUCT ps{};
      // BeginPaint validates the update region; without it the platform would keep sending
      // WM_PAINT. The inner message carries the new context in WParam, so a handler that passes
      // Raw to DefaultHandler has the procedure beneath draw into the same context.
      HDC dc = BeginPaint(handle_, &ps);
      TMessage inner{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
      TWMPaint p{dc, ps.rcPaint, 0, &inner};
      if (dc) WMPaint(p);
      EndPaint(handle_, &ps);
      m.Result = 0;
      return;
    }
    case WM_ERASEBKGND: {
      TWMEraseBkgnd e{reinterpret_cast<HDC>(m.WParam), 0, &m};
      WMEraseBkgnd(e);
      m.Result = e.Result;
      return;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      TWMKey k{m.Msg, WORD(m.WParam), m.LParam, 0, &m};
      WMKey(k);
      m.Result = k.Result;
      return;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      TWMChar c{m.Msg, WORD(m.WParam), m.LParam, 0, &m};
      WMChar(c);
      m.Result = c.Result;
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      TWMFocus f{m.Msg, reinterpret_cast<HWND>(m.WParam), 0, &m};
      WMFocus(f);
      m.Result = f.Result;
      return;
    }
    case WM_COMMAND: {
      TWMCommand c{LOWORD(m.WParam), HIWORD(m.WParam), reinterpret_cast<HWND>(m.LParam), 0, &m};
      WMCommand(c);
      m.Result = c.Result;
      return;
    }
    case WM_WINDOWPOSCHANGED:
      // The default procedure goes first: DefWindowProcA sends WM_MOVE and WM_SIZE from inside
      // this call, so WMSize may already have run when UpdateBounds is reached.
      DefaultHandler(m);
      UpdateBounds();
      return;
    case WM_GETDLGCODE:
      DefaultHandler(m);
      return;
    case WM_CONTEXTMENU:
      // Without a popup menu of its own the control leaves the message to the procedure beneath;
      // DefWindowProcA passes it to the parent, whose menu may then open.
      if (PopupMenu && PopupMenu->AutoPopup && !Destroying()) {
        POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
        // An LParam of -1 means the keyboard asked for the menu and there is no mouse position, so
        // it opens at the client area's corner.
        if (m.LParam == -1) p = ClientToScreen(Point(0, 0));
        PopupMenu->SetPopupComponent(this);
        PopupMenu->Popup(p.x, p.y);
        m.Result = 1;
        return;
      }
      DefaultHandler(m);
      return;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR: {
      // A child's notification goes back to the child.
      HWND from = nullptr;
      if (m.Msg == WM_DRAWITEM && m.LParam) {
        auto *dis = reinterpret_cast<DRAWITEMSTRUCT *>(m.LParam);
        // For a menu item hwndItem holds a menu handle, not a window, so it must not be looked up
        // as a child.
        if (dis->CtlType != ODT_MENU) from = dis->hwndItem;
      } else if (m.Msg == WM_MEASUREITEM && m.LParam) {
        // This structure names the control by id only, so the child is found by comparing window
        // ids. Children whose window is not made yet are skipped, which also keeps Handle() from
        // creating one here.
        auto *mis = reinterpret_cast<MEASUREITEMSTRUCT *>(m.LParam);
        if (mis->CtlType != ODT_MENU)
          for (TControl *c : controls_)
            if (auto *w = dynamic_cast<TWinControl *>(c); w && w->HandleAllocated() &&
                                                          UINT(GetWindowLongA(w->Handle(), GWL_ID)) == mis->CtlID)
              from = w->Handle();
      } else if (m.Msg == WM_NOTIFY && m.LParam) {
        from = reinterpret_cast<NMHDR *>(m.LParam)->hwndFrom;
      } else if (m.Msg != WM_DRAWITEM && m.Msg != WM_MEASUREITEM && m.Msg != WM_NOTIFY) {
        // Scroll and colour messages carry the child's window in LParam. It is null for the
        // window's own scroll bars, and those go to DefaultHandler.
        from = reinterpret_cast<HWND>(m.LParam);
      }
      TWinControl *child = from && from != handle_ ? FromHandle(from) : nullptr;
      if (child) {
        // The child receives the message shifted by CN_BASE, so it can tell its own notification,
        // sent back by the parent, from one that its own children sent to it.
        m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
        return;
      }
      DefaultHandler(m);
      return;
    }
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORLISTBOX:
    case CN_CTLCOLORBTN:
    case CN_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      // The control answers its parent's colour question with its own font and brush colours. The
      // returned brush still belongs to brush_, and the platform only paints with it.
      SetTextColor(dc, ColorToRGB(Font()->Color()));
      SetBkColor(dc, ColorToRGB(brush_.Color()));
      m.Result = reinterpret_cast<LRESULT>(brush_.Handle());
      return;
    }
    case CM_VISIBLECHANGED:
      ApplyVisibility();
      // The window is made only if the parent already has one. Handle() also creates the parents'
      // windows, so showing a control on an unbuilt form would otherwise build the whole chain.
      if (Visible() && !handle_ && parent_ && parent_->HandleAllocated()) Handle();
      return;
    case CM_ENABLEDCHANGED:
      if (handle_) EnableWindow(handle_, Enabled());
      return;
    default: break;
  }
  if (IsMouseMessage(m.Msg)) {
    TWMMouse mm{m.Msg, UINT(m.WParam), Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)), 0, &m};
    bool handled = false;
    // Graphic children get the first chance; if one takes the message, the control's own WMMouse
    // does not run.
    RouteMouseToGraphic(mm, handled);
    if (!handled) WMMouse(mm);
    m.Result = mm.Result;
    return;
  }
  TControl::Dispatch(m);
}

void TWinControl::DefaultHandler(TMessage &m) {
  // Before the window exists, or after it is gone, the message is dropped and Result keeps its
  // value.
  if (!handle_) return;
  m.Result = CallWindowProcA(defWndProc_ ? defWndProc_ : DefWindowProcA, handle_, m.Msg, m.WParam, m.LParam);
}

namespace {

// The window that asked to hear when the mouse leaves it, for the hint.
HWND hintLeaveWindow = nullptr;

}  // namespace

void TWinControl::RouteMouseToGraphic(TWMMouse &msg, bool &handled) {
  // A child holding the mouse gets every message except the leave, wherever the pointer is.
  // Otherwise the child under the pointer is the target, and with none the message stays with this
  // control.
  TControl *target = captureControl_;
  if (!target && msg.Msg != WM_MOUSELEAVE) target = ControlAtPos(msg.Pos);
  // Enter and leave of the graphic children.
  if (msg.Msg == WM_MOUSELEAVE) target = nullptr;
  // While a child holds the mouse, enter and leave are held back; the first message after the
  // capture ends brings mouseControl_ up to date.
  if (target != mouseControl_ && !captureControl_) {
    if (mouseControl_) mouseControl_->Perform(CM_MOUSELEAVE);
    mouseControl_ = target;
    if (mouseControl_) mouseControl_->Perform(CM_MOUSEENTER);
  }
  if (msg.Msg == WM_MOUSEMOVE) {
    Application()->SetHintControl(target ? target : this);
    // A hint lasts while the mouse stays: the window under the mouse asks
    // to hear when it leaves, for nothing else comes once it is gone.
    POINT cursor{};
    // The hint is read after SetHintControl may have changed it. The window under the cursor is
    // checked because a captured mouse can be over another window, and tracking would then report
    // a leave at once. A request lasts for one leave only, so moves renew it.
    if (handle_ && !Application()->Hint.empty() && GetCursorPos(&cursor) && WindowFromPoint(cursor) == handle_) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle_, 0};
      if (TrackMouseEvent(&track)) hintLeaveWindow = handle_;
    }
  }
  // Only the leave asked for the hint takes it: a control may track the
  // mouse for its own hot look too.
  if (msg.Msg == WM_MOUSELEAVE && handle_ && handle_ == hintLeaveWindow) {
    hintLeaveWindow = nullptr;
    DropHintWithin();
  }
  // A leave is never marked handled, so the control's own WMMouse still sees it.
  if (!target || msg.Msg == WM_MOUSELEAVE) return;
  handled = true;
  bool down = msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_RBUTTONDOWN || msg.Msg == WM_MBUTTONDOWN ||
              msg.Msg == WM_LBUTTONDBLCLK || msg.Msg == WM_RBUTTONDBLCLK || msg.Msg == WM_MBUTTONDBLCLK;
  bool up = msg.Msg == WM_LBUTTONUP || msg.Msg == WM_RBUTTONUP || msg.Msg == WM_MBUTTONUP;
  // The first press decides which child holds the mouse; a second button pressed meanwhile does
  // not change it. The capture is taken on this window because the child has none.
  if (down && !captureControl_) {
    captureControl_ = target;
    SetCapture(handle_);
  }
  // Positions become relative to the child. With the child at (40, 10) and the pointer at (35,
  // 25), it gets (-5, 15): -5 is packed as 0xFFFB and read back as signed.
  int x = msg.Pos.x - target->Left(), y = msg.Pos.y - target->Top();
  msg.Result = target->Perform(msg.Msg, msg.Keys, MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))));
  // The child keeps the mouse until the last button is up. Press left, then right, and release
  // right: Keys still has MK_LBUTTON, so nothing is released. If a handler already ended the
  // capture, captureControl_ no longer equals target.
  if (up && !(msg.Keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && captureControl_ == target) {
    captureControl_ = nullptr;
    if (GetCapture() == handle_) ReleaseCapture();
  }
}

void TWinControl::WMMouse(TWMMouse &msg) {
  bool leftDown = msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_LBUTTONDBLCLK;
  // Captured before the handlers run, so a release outside the window still arrives and resets
  // mouseDownHere_.
  if (leftDown && clickOnRelease_ && handle_) SetCapture(handle_);
  TControl::WMMouse(msg);
  // A completed click has already released the capture in EndMouseCapture; this covers the release
  // that was no click. The handle is tested again because a handler may have destroyed the window.
  if (msg.Msg == WM_LBUTTONUP && clickOnRelease_ && handle_ && GetCapture() == handle_) ReleaseCapture();
  if (msg.Msg == WM_RBUTTONUP && handle_ && IsWindow(handle_)) {
    // The platform's default handling does not raise the context menu.
    TPoint p = ClientToScreen(msg.Pos);
    // WM_CONTEXTMENU carries screen coordinates, hence the conversion above.
    SendMessageA(handle_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle_), MAKELPARAM(WORD(p.x), WORD(p.y)));
  }
}

void TWinControl::WMSize(TWMSize &msg) {
  // The order matters: Realign lays out the aligned children before TControl::WMSize raises
  // OnResize, so a handler there works with the new layout.
  UpdateBounds();
  Realign();
  TControl::WMSize(msg);
}

// Asked through Perform, so a wrapped standard control answers for itself unless WindowProc or an
// override steps in.
LRESULT TWinControl::DialogCode() { return Perform(WM_GETDLGCODE); }

bool TWinControl::TakesNoInput() const {
  for (const TControl *c = this; c; c = c->Parent())
    if (!c->Enabled()) return true;
  return false;
}

// A key going down passes the form's dialog keys, the preview form, the control's KeyDown and last
// the procedure beneath. Each stage gets the key by reference and may change it; 0 means it was
// used up and stops the rest.
void TWinControl::WMKey(TWMKey &msg) {
  WORD key = msg.CharCode;
  TShiftState shift = KeyboardShiftState();
  TCustomForm *form = ParentForm();
  bool down = msg.Msg == WM_KEYDOWN || msg.Msg == WM_SYSKEYDOWN;
  TWinControl *preview = DispatchKeyPreviewForm(this);
  if (down) {
    // Keys the control does not want go to the form as dialog keys first;
    // one the form uses reaches no key handler.
    bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if (form && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || arrow)) {
      // Tab only when wanted by name; Enter with all keys; Esc always
      // reaches the form (an edit has no use for it).
      LRESULT code = DialogCode();
      // With a code of DLGC_WANTARROWS alone, Left stays with the control, while Enter and Tab are
      // offered to the form.
      bool wanted = (key == VK_TAB && (code & DLGC_WANTTAB)) ||
                    (key == VK_RETURN && (code & DLGC_WANTALLKEYS)) ||
                    (arrow && (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)));
      // Bit 30 is set when the key was already down, so the form can tell a held key from a new
      // press.
      const bool repeat = (msg.KeyData & (LPARAM(1) << 30)) != 0;
      if (!wanted && form->DialogKey(key, shift, repeat)) {
        // The character the key also typed goes with it.
        MSG pending;
        // The message loop's TranslateMessage has already queued the WM_CHAR, which would
        // otherwise reach KeyPress after the form used the key. The handle is tested because
        // DialogKey may have closed the window, and a null one would take characters meant for the
        // thread's other windows.
        if (handle_) PeekMessageA(&pending, handle_, WM_CHAR, WM_CHAR, PM_REMOVE);
        key = 0;
      }
    }
    // The preview form sees the key even when the control is disabled; only the control's own
    // handler is held back.
    if (key && preview) preview->KeyDown(key, shift);
    if (key && !TakesNoInput()) KeyDown(key, shift);
  } else {
    if (preview) preview->KeyUp(key, shift);
    if (key && !TakesNoInput()) KeyUp(key, shift);
  }
  if (key && TakesNoInput()) key = 0;
  if (!key) {
    msg.CharCode = 0;
    msg.Result = 0;
    return;
  }
  // A handler may have replaced the key, so the procedure beneath must receive the new value.
  msg.Raw->WParam = key;
  DefaultHandler(*msg.Raw);
  // Dispatch overwrites the message's result with the struct's, so the default procedure's answer
  // has to be copied across.
  msg.Result = msg.Raw->Result;
}

void TWinControl::WMChar(TWMChar &msg) {
  char key = char(msg.CharCode);
  TWinControl *preview = DispatchKeyPreviewForm(this);
  // Alt characters (WM_SYSCHAR) raise no KeyPress event but still go through the disabled check
  // below.
  if (msg.Msg == WM_CHAR) {
    if (preview) preview->KeyPress(key);
    if (key && !TakesNoInput()) KeyPress(key);
  }
  // Nothing is typed into a disabled control, nor into a control of a
  // disabled one (the edit of a disabled combo box), even while it still
  // holds the focus it had before.
  if (TakesNoInput()) key = 0;
  if (!key) {
    msg.CharCode = 0;
    msg.Result = 0;
    return;
  }
  // The BYTE cast prevents sign extension where char is signed: a GBK byte 0xB0 is -80 as a char
  // and would otherwise become a huge WPARAM instead of 0xB0.
  msg.Raw->WParam = WPARAM(BYTE(key));
  DefaultHandler(*msg.Raw);
  msg.Result = msg.Raw->Result;
}

void TWinControl::KeyDown(WORD &key, TShiftState shift) {
  if (OnKeyDown && !Destroying()) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD &key, TShiftState shift) {
  if (OnKeyUp && !Destroying()) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char &key) {
  if (OnKeyPress && !Destroying()) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter && !Destroying()) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit && !Destroying()) OnExit(this);
}

void TWinControl::WMFocus(TWMFocus &msg) {
  if (msg.Msg == WM_SETFOCUS) {
    // Recorded before DoEnter, so an OnEnter handler already finds this control as the form's
    // active one. Losing the focus does not clear it, and a form never records itself.
    if (TCustomForm *form = ParentForm(); form && form != this) form->activeControl_ = this;
    DoEnter();
  } else {
    DoExit();
  }
  DefaultHandler(*msg.Raw);
}

void TWinControl::WMCommand(TWMCommand &msg) {
  // Menu and accelerator commands have no control window and go to DefaultHandler, as do those
  // from windows that are not class-library controls.
  if (msg.Ctl && msg.Ctl != handle_) {
    if (TWinControl *child = FromHandle(msg.Ctl)) {
      msg.Result = child->Perform(CN_COMMAND, msg.Raw->WParam, msg.Raw->LParam);
      return;
    }
  }
  DefaultHandler(*msg.Raw);
}
