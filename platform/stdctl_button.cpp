// The "BUTTON" window class: push buttons, check boxes, radio buttons and
// group boxes, painted by our code. A press is a click when the mouse is
// released over the button (or Space is released); the parent learns it
// from WM_COMMAND with BN_CLICKED.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/winctrl.h"

namespace platform {
namespace {

// Window extra bytes: the state bits, then the font.
constexpr int kStateIndex = 0;
// The handle is as wide as a pointer, so it takes bytes 8 to 15 of the 16 extra bytes that
// RegisterButtonClass reserves.
constexpr int kFontIndex = 8;
constexpr LONG kChecksMask = 0x3;  // BST_CHECKED / BST_INDETERMINATE
constexpr LONG kPushed = BST_PUSHED;
constexpr LONG kFocus = BST_FOCUS;
// Kept apart from kPushed, which drops while the mouse is dragged off the button although the
// press goes on.
constexpr LONG kTracking = 0x100;  // the left button went down here

DWORD Kind(HWND hwnd) { return DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & BS_TYPEMASK; }
LONG State(HWND hwnd) { return GetWindowLongA(hwnd, kStateIndex); }
void SetState(HWND hwnd, LONG state) {
  // Mouse moves set the same state over and over, and this test saves a repaint each time.
  if (State(hwnd) == state) return;
  SetWindowLongA(hwnd, kStateIndex, state);
  InvalidateRect(hwnd, nullptr, FALSE);
}

bool IsCheck(DWORD kind) { return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE; }
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// Shared by mouse, Space and BM_CLICK. Plain check boxes and radio buttons don't change here;
// their parent sets the check when it gets BN_CLICKED.
void Clicked(HWND hwnd) {
  DWORD kind = Kind(hwnd);
  LONG state = State(hwnd);
  // The automatic kinds change their own check before telling the parent.
  if (kind == BS_AUTOCHECKBOX) SetState(hwnd, (state & ~kChecksMask) | ((state & BST_CHECKED) ? 0L : LONG(BST_CHECKED)));
  // Steps through unchecked, checked and indeterminate: 0, 1, 2 and back to 0.
  if (kind == BS_AUTO3STATE) SetState(hwnd, (state & ~kChecksMask) | (((state & kChecksMask) + 1) % 3));
  if (kind == BS_AUTORADIOBUTTON) {
    SetState(hwnd, (state & ~kChecksMask) | BST_CHECKED);
    if (HWND parent = GetParent(hwnd)) {
      // Clears every other automatic radio button of the same parent, without looking at group
      // styles, so two independent sets need separate parent windows.
      for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT))
        if (sibling != hwnd && Kind(sibling) == BS_AUTORADIOBUTTON) SendMessageA(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  // Sent last, so a parent that asks for the check already gets the new one.
  if (HWND parent = GetParent(hwnd))
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongA(hwnd, GWL_ID)), BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd));
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // The old pen goes back first, because an object still selected in a DC must not be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Raised (or, pressed, sunken) two-pixel edge of a push button.
void Edge(HDC dc, RECT r, bool sunken) {
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), face = GetSysColor(COLOR_3DLIGHT);
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
  if (sunken) {
    // Swapping the light and dark pairs makes the same eight lines look sunken.
    std::swap(light, dark);
    std::swap(face, shadow);
  }
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w < 2 || h < 2) return;
  // LineTo leaves out its end point, so each line stops where the next one starts. The bottom line
  // runs to left - 1 for that reason: from 19 to -1 it covers pixels 19 to 0.
  Line(dc, r.left, r.bottom - 1, r.left, r.top, light);
  Line(dc, r.left, r.top, r.right - 1, r.top, light);
  Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, dark);
  Line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, dark);
  Line(dc, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1, face);
  Line(dc, r.left + 1, r.top + 1, r.right - 2, r.top + 1, face);
  Line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2, shadow);
  Line(dc, r.right - 2, r.bottom - 2, r.left, r.bottom - 2, shadow);
}

void Caption(HWND hwnd, HDC dc, RECT r, UINT format) {
  char text[512];
  // A caption longer than 511 bytes is cut, as the buffer also holds the terminator.
  int n = GetWindowTextA(hwnd, text, sizeof text);
  if (n <= 0) return;
  HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, kFontIndex));
  // Without a font from WM_SETFONT the DC keeps the one it has.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextA(dc, text, n, &r, format);
  if (font) SelectObject(dc, old);
}

// Paints the whole client area, background included, which is why WM_ERASEBKGND has nothing to do.
// Each kind of button has its own branch, and check boxes and radio buttons share the last one.
void Paint(HWND hwnd, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
  DWORD kind = style & BS_TYPEMASK;
  LONG state = State(hwnd);
  HWND parent = GetParent(hwnd);
  if (kind == BS_OWNERDRAW) {
    // The parent draws an owner-drawn button entirely, so no background is filled here. The struct
    // lives on the stack and is valid only during the message.
    DRAWITEMSTRUCT dis{ODT_BUTTON, UINT(GetWindowLongA(hwnd, GWL_ID)), 0, ODA_DRAWENTIRE, 0, hwnd, dc, r, 0};
    if (state & kPushed) dis.itemState |= ODS_SELECTED;
    if (state & kFocus) dis.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd)) dis.itemState |= ODS_DISABLED;
    if (parent) SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // The background the parent chooses for its buttons.
  UINT colorMessage = (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
  // The brush stays the parent's and isn't deleted here. No parent or a null answer falls back to
  // the button face colour.
  HBRUSH background = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, colorMessage, reinterpret_cast<WPARAM>(dc),
                                                                    reinterpret_cast<LPARAM>(hwnd)))
                             : nullptr;
  if (background)
    FillRect(dc, &r, background);
  else
    Fill(dc, r, GetSysColor(COLOR_BTNFACE));

  if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
    RECT face = r;
    // The black frame takes the outermost pixel, so the face shrinks by one and the edge is drawn
    // inside it.
    if (kind == BS_DEFPUSHBUTTON || (state & kFocus)) {
      HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
      FrameRect(dc, &face, black);
      DeleteObject(black);
      InflateRect(&face, -1, -1);
    }
    bool pushed = (state & kPushed) != 0;
    if (pushed) {
      HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
      FrameRect(dc, &face, shadow);
      DeleteObject(shadow);
    } else {
      Edge(dc, face, false);
    }
    RECT text = face;
    InflateRect(&text, -2, -2);
    // The caption moves one pixel down and right with the press.
    if (pushed) OffsetRect(&text, 1, 1);
    Caption(hwnd, dc, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (state & kFocus) {
      RECT focus = r;
      InflateRect(&focus, -4, -4);
      DrawFocusRect(dc, &focus);
    }
    return;
  }
  if (kind == BS_GROUPBOX) {
    RECT frame = r;
    // Puts the top line of the frame near the middle of the 14-pixel caption strip.
    frame.top += 6;
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc, &frame, shadow);
    DeleteObject(shadow);
    RECT text{r.left + 8, r.top, r.right - 8, r.top + 14};
    Caption(hwnd, dc, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    return;
  }
  // Check boxes and radio buttons: a 13-pixel box, the caption beside it.
  bool leftText = (style & BS_LEFTTEXT) != 0;
  // Centres the box: a client height of 21 gives a top of 4.
  int top = (r.bottom - r.top - 13) / 2;
  int left = leftText ? r.right - 13 : r.left;
  RECT box{left, top, left + 13, top + 13};
  bool pushed = (state & kPushed) != 0;
  COLORREF fill = pushed || !IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
  COLORREF mark = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  if (IsRadio(kind)) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(brush);
    DeleteObject(pen);
    if (state & BST_CHECKED) {
      HBRUSH dot = CreateSolidBrush(mark);
      // The null pen keeps the dot free of an outline.
      HPEN none = CreatePen(PS_NULL, 1, 0);
      ob = SelectObject(dc, dot);
      op = SelectObject(dc, none);
      Ellipse(dc, box.left + 4, box.top + 4, box.left + 10, box.top + 10);
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(dot);
      DeleteObject(none);
    }
  } else {
    // The indeterminate state shows the same mark as checked, but on a grey ground.
    Fill(dc, box, (state & kChecksMask) == BST_INDETERMINATE ? GetSysColor(COLOR_BTNFACE) : fill);
    Edge(dc, box, true);
    if (state & kChecksMask) {
      // A check mark of three strokes, three pixels thick.
      for (int i = 0; i < 3; ++i) {
        // Each pass draws the mark one pixel lower. The short stroke leaves out its end point, and
        // the long one starts there, so the mark has no gap.
        Line(dc, box.left + 3, box.top + 5 + i, box.left + 5, box.top + 7 + i, mark);
        Line(dc, box.left + 5, box.top + 7 + i, box.left + 10, box.top + 2 + i, mark);
      }
    }
  }
  RECT text = r;
  if (leftText)
    text.right = box.left - 4;
  else
    text.left = box.right + 4;
  Caption(hwnd, dc, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (state & kFocus) {
    RECT focus = text;
    focus.left -= 1;
    DrawFocusRect(dc, &focus);
  }
}

// Turns input into state bits and leaves the drawing to Paint through SetState's invalidation. A
// press sets kPushed, and its release leads to Clicked.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      // A DC in wParam means the caller wants the button drawn there, so BeginPaint and EndPaint
      // are left out.
      if (wParam) {
        Paint(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives as this message
    // and must count as a press.
    case WM_LBUTTONDBLCLK:
      if (Kind(hwnd) == BS_GROUPBOX) return 0;
      // With the capture, moves and the release arrive even when the mouse is outside the button.
      SetCapture(hwnd);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // The state is read after SetFocus, which sends WM_SETFOCUS and so sets kFocus; a value read
      // earlier would lose that bit.
      SetState(hwnd, State(hwnd) | kPushed | kTracking);
      return 0;
    case WM_MOUSEMOVE:
      if (State(hwnd) & kTracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        // Dragging off lifts the button and dragging back pushes it again, as kTracking stays set.
        SetState(hwnd, inside ? State(hwnd) | kPushed : State(hwnd) & ~kPushed);
      }
      return 0;
    case WM_LBUTTONUP: {
      LONG state = State(hwnd);
      if (!(state & kTracking)) return 0;
      // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED,
      // which then finds nothing left to cancel. The saved state still tells whether the release
      // came over the button.
      SetState(hwnd, state & ~(kPushed | kTracking));
      if (GetCapture() == hwnd) ReleaseCapture();
      // Done last, since the parent may destroy the button while handling the click and hwnd isn't
      // used after it.
      if (state & kPushed) Clicked(hwnd);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the press ends without a click.
      if (reinterpret_cast<HWND>(lParam) != hwnd) SetState(hwnd, State(hwnd) & ~(kPushed | kTracking));
      return 0;
    case WM_KEYDOWN:
      // Pushed by a press of Space, not by the repeat of a Space held
      // since before the button had the keyboard.
      if (wParam == VK_SPACE && !(lParam & (LPARAM(1) << 30))) SetState(hwnd, State(hwnd) | kPushed);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && (State(hwnd) & kPushed)) {
        SetState(hwnd, State(hwnd) & ~kPushed);
        Clicked(hwnd);
      }
      return 0;
    case WM_SETFOCUS: SetState(hwnd, State(hwnd) | kFocus); return 0;
    // Dropping kPushed here means that a Space released after the focus has moved on doesn't
    // click.
    case WM_KILLFOCUS: SetState(hwnd, State(hwnd) & ~(kFocus | kPushed)); return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case WM_SETFONT:
      // Only the handle is stored and nothing here deletes it, so the font must outlive its use by
      // the button.
      SetWindowLongPtrA(hwnd, kFontIndex, LONG_PTR(wParam));
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT: return GetWindowLongPtrA(hwnd, kFontIndex);
    case WM_GETDLGCODE: {
      DWORD kind = Kind(hwnd);
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      // A group box answers as static text, so dialog keyboard handling doesn't treat it as a
      // button.
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK: return State(hwnd) & kChecksMask;
    case BM_SETCHECK:
      // Push buttons, group boxes and owner-drawn buttons have no check and ignore the message.
      if (IsCheck(Kind(hwnd)) || IsRadio(Kind(hwnd)))
        SetState(hwnd, (State(hwnd) & ~kChecksMask) | LONG(wParam & kChecksMask));
      return 0;
    // kTracking is private to this code and is left out of the answer.
    case BM_GETSTATE: return State(hwnd) & (kChecksMask | kPushed | kFocus);
    case BM_SETSTATE:
      SetState(hwnd, wParam ? State(hwnd) | kPushed : State(hwnd) & ~kPushed);
      return 0;
    case BM_SETSTYLE: {
      LONG style = GetWindowLongA(hwnd, GWL_STYLE);
      // Replaces only the low 16 bits, which hold the button styles; window styles such as
      // WS_VISIBLE stay. 0x50010000 with a wParam of 1 becomes 0x50010001.
      SetWindowLongA(hwnd, GWL_STYLE, LONG((DWORD(style) & 0xFFFF0000u) | (DWORD(wParam) & 0xFFFF)));
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case BM_CLICK:
      // Clicks directly, without showing a press or moving the focus; a disabled button does
      // nothing.
      if (IsWindowEnabled(hwnd)) Clicked(hwnd);
      return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterButtonClass() {
  WNDCLASSA wc{};
  // A class that is already known is left alone, so calling this twice does no harm.
  if (GetClassInfoA(nullptr, "BUTTON", &wc)) return;
  // A change of size repaints the whole button, which the centred caption and the outer frame
  // need.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ButtonProc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = "BUTTON";
  RegisterClassA(&wc);
}

}  // namespace platform
