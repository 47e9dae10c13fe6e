/*
 * Draws and runs two hand-painted range controls. In the scroll bar, mouse and keyboard input goes
 * through Scroll, which lets OnScroll adjust the target before SetPosition and SetParams clamp it,
 * store it and raise OnChange; plain setters and SBM_ messages skip OnScroll. ThumbRect turns the
 * stored position into pixels and PositionAt turns pixels back, so painting, hit testing and
 * dragging share one geometry. In the up-down control a press goes through Step, which asks the
 * changing handlers first, while UDM_ messages go straight to SetPosition.
 */
#include "classlib/scrollbar.h"

#include <algorithm>
#include <string>

namespace {

// LineTo leaves out its end pixel, so callers pass an end one past the last pixel they want. The
// pen keeps the colour afterwards.
void Line(TCanvas *canvas, TColor color, int x1, int y1, int x2, int y2) {
  canvas->Pen()->SetColor(color);
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y2);
}

// A raised button face over r.
void RaisedBox(TCanvas *canvas, const TRect &r) {
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clBtnFace);
  canvas->FillRect(r);
  Line(canvas, clBtnHighlight, r.Left, r.Bottom - 1, r.Left, r.Top);
  Line(canvas, clBtnHighlight, r.Left, r.Top, r.Right, r.Top);
  Line(canvas, clBtnShadow, r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
  // Drawn last, so the right edge also takes the top right corner from the highlight line.
  Line(canvas, clBtnShadow, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
}

// A small filled triangle pointing up (dir 0), down (1), left (2) or right (3).
void Arrow(TCanvas *canvas, const TRect &r, int dir, TColor color) {
  int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  for (int k = 0; k < 4; ++k) {
    switch (dir) {
      // Row k is 2k + 1 pixels wide: a single pixel at cy - 2, growing to seven at cy + 1.
      case 0: Line(canvas, color, cx - k, cy - 2 + k, cx + k + 1, cy - 2 + k); break;
      case 1: Line(canvas, color, cx - 3 + k, cy - 1 + k, cx + 4 - k, cy - 1 + k); break;
      case 2: Line(canvas, color, cx - 2 + k, cy - k, cx - 2 + k, cy + k + 1); break;
      default: Line(canvas, color, cx - 1 + k, cy - 3 + k, cx - 1 + k, cy + 4 - k); break;
    }
  }
}

}  // namespace

// ---- TScrollBar -----------------------------------------------------------------------------
TScrollBar::TScrollBar(TComponent *owner) : TCustomControl(owner) {
  SetBounds(0, 0, 121, 17);
  TabStop = true;
}

void TScrollBar::SetKind(TScrollBarKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  // Height and width change places, so the default 121 by 17 bar becomes 17 by 121 when turned
  // vertical.
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

// With a page, the last position is the one that shows the final full page: 0 to 100 with a page
// of 10 stops at 91, which covers 91 to 100. The result is at least min_, even if the range has
// shrunk below the page, and the clamps that use it as upper bound need that.
int TScrollBar::MaxPosition() const { return std::max(min_, pageSize_ > 0 ? max_ - pageSize_ + 1 : max_); }

void TScrollBar::SetParams(int position, int min, int max) {
  if (max < min) max = min;
  bool moved = false;
  // Set again as it stands (a list laid out anew on every refill), the bar
  // is not drawn again.
  const bool ranged = min != min_ || max != max_;
  // The range is stored before the clamp because MaxPosition reads it. By the time OnChange runs,
  // all fields hold their new values, and a handler that sets the same position again ends here
  // without another event.
  min_ = min;
  max_ = max;
  position = std::clamp(position, min_, MaxPosition());
  if (position != position_) {
    position_ = position;
    moved = true;
  }
  if (ranged || moved) Invalidate();
  if (moved && OnChange && !Destroying()) OnChange(this);
}

void TScrollBar::SetPosition(int position) { SetParams(position, min_, max_); }

void TScrollBar::SetPageSize(int size) {
  // A page can't be larger than the number of positions, which is at least 1 because SetParams
  // keeps max_ from falling below min_.
  size = std::clamp(size, 0, max_ - min_ + 1);
  if (size == pageSize_) return;
  pageSize_ = size;
  Invalidate();
  // A larger page lowers MaxPosition, so the position is clamped anew and OnChange may run: at 100
  // in 0 to 100, a page of 10 moves it to 91.
  SetParams(position_, min_, max_);
}

int TScrollBar::Length() const { return kind_ == sbVertical ? height_ : width_; }
int TScrollBar::Breadth() const { return kind_ == sbVertical ? width_ : height_; }

// Square arrows, limited to half the bar so that they never overlap: a bar 20 long and 17 broad
// gets arrows of 10 and no track.
int TScrollBar::ArrowSize() const { return std::min(Breadth(), Length() / 2); }

TRect TScrollBar::ThumbRect() const {
  int arrow = ArrowSize();
  int track = Length() - 2 * arrow;
  int range = max_ - min_ + 1;
  // A page gives a thumb in proportion to the range, at least 8 pixels; without one it is as long
  // as an arrow. The default bar has arrows of 17 and a track of 87, so its thumb is 17.
  int thumb = pageSize_ > 0 ? std::max(track * pageSize_ / std::max(range, 1), 8) : std::min(arrow, track);
  thumb = std::min(thumb, track);
  if (track <= 0 || thumb <= 0) return TRect();
  int span = MaxPosition() - min_;
  // The thumb travels over the track less its own length. On the default bar, position 50 gives 17
  // + 50 * 70 / 100 = 52. The product is taken in 64 bits because a wide range would overflow int,
  // and a span of 0 leaves the thumb at the start.
  int at = arrow + (span > 0 ? int((long long)(position_ - min_) * (track - thumb) / span) : 0);
  return kind_ == sbVertical ? Rect(0, at, width_, at + thumb) : Rect(at, 0, at + thumb, height_);
}

// The inverse of ThumbRect: along is where the thumb's start would lie, not the pointer. On the
// default bar 52 gives (52 - 17) * 100 / 70 = 50. Places beyond the track clamp to the ends, and a
// thumb with no room to travel gives min_.
int TScrollBar::PositionAt(int along) const {
  int arrow = ArrowSize();
  TRect thumb = ThumbRect();
  int size = kind_ == sbVertical ? thumb.Height() : thumb.Width();
  int track = Length() - 2 * arrow - size;
  if (track <= 0) return min_;
  int span = MaxPosition() - min_;
  return std::clamp(min_ + int((long long)(along - arrow) * span / track), min_, MaxPosition());
}

void TScrollBar::Scroll(TScrollCode code, int position) {
  int pos = position;
  // The handler gets the wanted position before clamping, so a line up from 0 arrives as -1. What
  // it leaves in pos is what SetPosition then clamps.
  if (OnScroll && !Destroying()) OnScroll(this, code, pos);
  if (code != scEndScroll) SetPosition(pos);
}

void TScrollBar::Paint() {
  TCanvas *canvas = Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(cl3DLight);
  canvas->FillRect(Rect(0, 0, width_, height_));
  int arrow = ArrowSize();
  TColor ink = Enabled() ? clBtnText : clGrayText;
  if (kind_ == sbVertical) {
    TRect up = Rect(0, 0, width_, arrow), down = Rect(0, height_ - arrow, width_, height_);
    RaisedBox(canvas, up);
    RaisedBox(canvas, down);
    Arrow(canvas, up, 0, ink);
    Arrow(canvas, down, 1, ink);
  } else {
    TRect left = Rect(0, 0, arrow, height_), right = Rect(width_ - arrow, 0, width_, height_);
    RaisedBox(canvas, left);
    RaisedBox(canvas, right);
    Arrow(canvas, left, 2, ink);
    Arrow(canvas, right, 3, ink);
  }
  TRect thumb = ThumbRect();
  // A disabled bar shows no thumb, only its grey arrows.
  if (thumb.Width() > 0 && thumb.Height() > 0 && Enabled()) RaisedBox(canvas, thumb);
}

// Paint fills the whole client area itself, so an erase beforehand would only add flicker.
void TScrollBar::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }

void TScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    int along = kind_ == sbVertical ? y : x;
    int arrow = ArrowSize();
    TRect thumb = ThumbRect();
    int thumbStart = kind_ == sbVertical ? thumb.Top : thumb.Left;
    int thumbEnd = kind_ == sbVertical ? thumb.Bottom : thumb.Right;
    // The arrows are tested first, then the thumb, so what remains is track before or after it.
    if (along < arrow) {
      Scroll(scLineUp, position_ - SmallChange);
    } else if (along >= Length() - arrow) {
      Scroll(scLineDown, position_ + SmallChange);
    } else if (thumbEnd > thumbStart && along >= thumbStart && along < thumbEnd) {
      dragging_ = true;
      // Remembers where the thumb was gripped, so it doesn't jump to the pointer: gripped at 60
      // with its start at 52, the offset is 8, and a move to 67 asks PositionAt for 59.
      dragOffset_ = along - thumbStart;
    } else if (along < thumbStart) {
      Scroll(scPageUp, position_ - std::max(LargeChange, pageSize_ > 0 ? pageSize_ : LargeChange));
    } else {
      Scroll(scPageDown, position_ + std::max(LargeChange, pageSize_ > 0 ? pageSize_ : LargeChange));
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TScrollBar::MouseMove(TShiftState shift, int x, int y) {
  if (dragging_) {
    int along = (kind_ == sbVertical ? y : x) - dragOffset_;
    int pos = PositionAt(along);
    // Pixels that map to the present position send nothing. The test is against position_, so if a
    // handler holds the bar back, the next move asks it again.
    if (pos != position_) Scroll(scTrack, pos);
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (dragging_) {
      // Cleared before the handlers run, so a mouse move that arrives during them no longer drags.
      dragging_ = false;
      Scroll(scPosition, position_);
    }
    // Sent on each left release, also after a press on an arrow or the track, and after scPosition
    // when a drag ends.
    Scroll(scEndScroll, position_);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TScrollBar::KeyDown(WORD &key, TShiftState shift) {
  // The inherited method goes first and takes the key by reference; a key it sets to 0 matches
  // nothing below.
  TCustomControl::KeyDown(key, shift);
  bool back = key == (kind_ == sbVertical ? VK_UP : VK_LEFT);
  bool forward = key == (kind_ == sbVertical ? VK_DOWN : VK_RIGHT);
  if (back) Scroll(scLineUp, position_ - SmallChange);
  if (forward) Scroll(scLineDown, position_ + SmallChange);
  if (key == VK_PRIOR) Scroll(scPageUp, position_ - LargeChange);
  if (key == VK_NEXT) Scroll(scPageDown, position_ + LargeChange);
}

void TScrollBar::WndProc(TMessage &m) {
  switch (m.Msg) {
    case SBM_GETPOS: m.Result = position_; return;
    case SBM_SETPOS: {
      int old = position_;
      SetPosition(int(intptr_t(m.WParam)));
      m.Result = old;
      return;
    }
    case SBM_GETRANGE:
      if (m.WParam) *reinterpret_cast<int *>(m.WParam) = min_;
      if (m.LParam) *reinterpret_cast<int *>(m.LParam) = max_;
      m.Result = 0;
      return;
    case SBM_SETRANGE:
      SetParams(position_, int(intptr_t(m.WParam)), int(m.LParam));
      m.Result = position_;
      return;
    default: break;
  }
  TCustomControl::WndProc(m);
}

// ---- TUpDown -----------------------------------------------------------------------------------
TUpDown::TUpDown(TComponent *owner) : TCustomControl(owner) { SetBounds(0, 0, 16, 24); }

void TUpDown::SetPosition(int position) {
  // Min may be larger than Max, so the bounds are sorted before clamping.
  int lo = std::min(Min, Max), hi = std::max(Min, Max);
  position_ = std::clamp(position, lo, hi);
  if (Associate) Associate->SetText(std::to_string(position_));
  Invalidate();
}

bool TUpDown::Step(TUDBtnType button) {
  int lo = std::min(Min, Max), hi = std::max(Min, Max);
  // btNext heads towards Max whichever way the range runs: with Min 10 and Max 0 it goes from 4 to
  // 3.
  int step = (button == btNext) == (Min <= Max) ? Increment : -Increment;
  int next = position_ + step;
  // An overshoot is not carried over: from 98 in 0 to 100 with Increment 5, the target 103 becomes
  // 0 with Wrap and 100 without.
  if (next > hi) next = Wrap ? lo : hi;
  if (next < lo) next = Wrap ? hi : lo;
  bool allow = true;
  if (OnChanging && !Destroying()) OnChanging(this, allow);
  // Asked only if OnChanging agreed. It sees the target already wrapped or limited, cut to 16
  // bits, and a direction that names the button, not the sign of the change.
  if (allow && OnChangingEx && !Destroying())
    OnChangingEx(this, allow, short(next), button == btNext ? updUp : updDown);
  if (!allow) return false;
  SetPosition(next);
  if (OnClick && !Destroying()) OnClick(this, button);
  return true;
}

void TUpDown::Paint() {
  TCanvas *canvas = Canvas();
  TColor ink = Enabled() ? clBtnText : clGrayText;
  if (Orientation == udVertical) {
    TRect up = Rect(0, 0, width_, height_ / 2), down = Rect(0, height_ - height_ / 2, width_, height_);
    RaisedBox(canvas, up);
    RaisedBox(canvas, down);
    Arrow(canvas, up, 0, ink);
    Arrow(canvas, down, 1, ink);
  } else {
    TRect left = Rect(0, 0, width_ / 2, height_), right = Rect(width_ - width_ / 2, 0, width_, height_);
    RaisedBox(canvas, left);
    RaisedBox(canvas, right);
    Arrow(canvas, left, 2, ink);
    Arrow(canvas, right, 3, ink);
  }
}

void TUpDown::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }

void TUpDown::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    // The upper (left) half steps back up, the lower (right) half down.
    bool first = Orientation == udVertical ? y < height_ / 2 : x < width_ / 2;
    // With an odd size the middle row or column belongs to neither half, so a press there steps
    // nothing.
    bool second = Orientation == udVertical ? y >= height_ - height_ / 2 : x >= width_ - width_ / 2;
    if (first) Step(Orientation == udVertical ? btNext : btPrev);
    if (second) Step(Orientation == udVertical ? btPrev : btNext);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TUpDown::WndProc(TMessage &m) {
  switch (m.Msg) {
    case UDM_GETPOS: m.Result = LRESULT(WORD(position_)); return;
    case UDM_SETPOS: {
      int old = position_;
      // The position travels as a signed 16-bit value in the low word.
      SetPosition(SHORT(LOWORD(m.LParam)));
      m.Result = old;
      return;
    }
    case UDM_SETRANGE:
      Max = SHORT(LOWORD(m.LParam));
      Min = SHORT(HIWORD(m.LParam));
      // Both bounds are stored by now, so this clamps the old position to the new range and
      // rewrites the associate's text.
      SetPosition(position_);
      m.Result = 0;
      return;
    case UDM_GETRANGE: m.Result = MAKELPARAM(WORD(Max), WORD(Min)); return;
    default: break;
  }
  TCustomControl::WndProc(m);
}
