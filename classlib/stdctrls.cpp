// Labels, buttons, check boxes, radio buttons, group boxes, edits, memos.
#include "classlib/stdctrls.h"

#include <algorithm>

#include "platform/gdi.h"
#include "classlib/forms.h"

// ---- TLabel --------------------------------------------------------------------------------
TLabel::TLabel(TComponent *owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

// Shared by Paint and AdjustSize, so that the caption is measured with the same rules it is drawn
// with.
UINT TLabel::DrawFlags() const {
  UINT flags = DT_EXPANDTABS;
  if (!ShowAccelChar) flags |= DT_NOPREFIX;
  flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (WordWrap) flags |= DT_WORDBREAK;
  return flags;
}

void TLabel::Paint() {
  TCanvas *canvas = Canvas();
  TRect r = ClientRect();
  if (!Transparent) {
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(r);
  }
  // A clear brush keeps the text from painting a background box of its own.
  canvas->Brush()->SetStyle(bsClear);
  std::string text = Caption();
  if (text.empty()) return;
  UINT flags = DrawFlags();
  if (Layout != tlTop) {
    // DT_CALCRECT changes the rectangle it is given, so a copy is measured. For a 40 pixel label
    // and 16 pixel text, the top becomes 12 when centred and 24 at the bottom.
    TRect measure = r;
    canvas->DrawText(text, measure, flags | DT_CALCRECT);
    int h = measure.Height();
    r.Top = Layout == tlCenter ? (r.Height() - h) / 2 : r.Bottom - h;
  }
  if (!Enabled()) {
    canvas->Font()->SetColor(clGrayText);
  }
  canvas->DrawText(text, r, flags);
}

namespace {

// The context labels measure their captions in: one per thread, made on
// first use, so that a caption change makes no context of its own.
HDC LabelMeasuringContext() {
  // Its destructor runs when the thread ends and frees the context. If creation failed, dc stays
  // null and AdjustSize gives up.
  struct Holder {
    HDC dc = CreateCompatibleDC(nullptr);
    ~Holder() {
      if (dc) DeleteDC(dc);
    }
  };
  thread_local Holder holder;
  return holder.dc;
}

}  // namespace

void TLabel::AdjustSize() {
  // Nothing is measured until the parent has a window.
  if (!AutoSize || !Parent() || !Parent()->HandleAllocated()) return;
  HDC dc = LabelMeasuringContext();
  if (!dc) return;
  // The label's own font handle, kept by the font until it changes.
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  if (!old) return;
  // With WordWrap the present width is the limit and only the height follows the text; otherwise
  // both do.
  RECT r{0, 0, WordWrap ? Width() : 0, 0};
  const std::string text = Caption();
  // An empty caption is measured as a space, which keeps the label one line high.
  if (text.empty()) DrawTextA(dc, " ", 1, &r, DrawFlags() | DT_CALCRECT);
  else DrawTextA(dc, text.data(), int(text.size()), &r, DrawFlags() | DT_CALCRECT);
  // The context outlives this call, and GDI can't properly delete a font while it is still
  // selected, so the former one goes back in.
  SelectObject(dc, old);
  SetBounds(Left(), Top(), WordWrap ? Width() : int(r.right - r.left), int(r.bottom - r.top));
}

void TLabel::TextChanged() {
  AdjustSize();
  Invalidate();
}

void TLabel::FontChanged() {
  AdjustSize();
  Invalidate();
}

// ---- buttons -------------------------------------------------------------------------------
TButtonControl::TButtonControl(TComponent *owner) : TWinControl(owner) {
  clickOnRelease_ = false;  // the button window reports clicks itself
  TabStop = true;
}

TButton::TButton(TComponent *owner) : TButtonControl(owner) { SetBounds(0, 0, 75, 25); }

void TButton::CreateParams(TCreateParams &p) {
  TButtonControl::CreateParams(p);
  CreateSubClass(p, "BUTTON");
  p.Style |= default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool value) {
  if (value == default_) return;
  default_ = value;
  // Before the window exists the field is enough, since CreateParams picks the style from it.
  if (HandleAllocated())
    SendMessageA(Handle(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
  // The form's result is set before the inherited Click, so code run from there finds it in place
  // and can still change it. A ModalResult of 0 leaves the form alone.
  if (TCustomForm *form = ParentForm(); form && ModalResult != 0) form->SetModalResult(ModalResult);
  TButtonControl::Click();
}

void TButton::WndProc(TMessage &m) {
  // The button's own command notification, handed back to it by the parent. Codes other than
  // BN_CLICKED are swallowed too.
  if (m.Msg == CN_COMMAND) {
    if (HIWORD(m.WParam) == BN_CLICKED) Click();
    m.Result = 0;
    return;
  }
  TButtonControl::WndProc(m);
}

// ---- check boxes -------------------------------------------------------------------------
TCustomCheckBox::TCustomCheckBox(TComponent *owner) : TButtonControl(owner) { SetBounds(0, 0, 97, 17); }

void TCustomCheckBox::CreateParams(TCreateParams &p) {
  TButtonControl::CreateParams(p);
  CreateSubClass(p, "BUTTON");
  // Not the automatic style: the window reports the click but doesn't change its mark, so Toggle
  // alone picks the next state.
  p.Style |= BS_3STATE;
  if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TCustomCheckBox::SetState(TCheckBoxState state) {
  // An unchanged state ends here, so it raises no click. A change made by code does call Click,
  // just as the user's does.
  if (state == state_) return;
  state_ = state;
  // The enum values 0, 1 and 2 match BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE, so the
  // state is passed as it is.
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, WPARAM(state), 0);
  Perform(CM_CHANGED);
  Click();
}

void TCustomCheckBox::Toggle() {
  switch (state_) {
    // With AllowGrayed the cycle is unchecked, grayed, checked. Without it, a grayed state set by
    // code still moves on to checked.
    case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
    case cbGrayed: SetState(cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
  }
}

void TCustomCheckBox::WndProc(TMessage &m) {
  switch (m.Msg) {
    case CN_COMMAND:
      if (HIWORD(m.WParam) == BN_CLICKED) Toggle();
      m.Result = 0;
      return;
    case WM_CREATE:
      TButtonControl::WndProc(m);
      // Hands over a state set before the window existed. SetState would return early here, as the
      // field already holds it.
      SendMessageA(Handle(), BM_SETCHECK, WPARAM(state_), 0);
      return;
    default: TButtonControl::WndProc(m);
  }
}

// ---- radio buttons -------------------------------------------------------------------------
TRadioButton::TRadioButton(TComponent *owner) : TButtonControl(owner) {
  SetBounds(0, 0, 113, 17);
  TabStop = false;
}

void TRadioButton::CreateParams(TCreateParams &p) {
  TButtonControl::CreateParams(p);
  CreateSubClass(p, "BUTTON");
  // As with the check box, the window doesn't mark itself; SetChecked does, and clears the others.
  p.Style |= BS_RADIOBUTTON;
  if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TRadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // The tab stop follows the mark, so Tab enters the group at the checked button.
  TabStop = checked;
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  Perform(CM_TABSTOPCHANGED);
  Perform(CM_CHANGED);
  if (checked) {
    if (TWinControl *parent = Parent()) {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        auto *other = dynamic_cast<TRadioButton *>(parent->Controls(i));
        // Only direct children of the same parent form a group. The calls go one level deep, since
        // unchecking doesn't reach this loop, and they raise no click.
        if (other && other != this) other->SetChecked(false);
      }
    }
    // Comes last, so a click handler finds the other buttons already off.
    Click();
  }
}

void TRadioButton::WndProc(TMessage &m) {
  switch (m.Msg) {
    case CN_COMMAND:
      if (HIWORD(m.WParam) == BN_CLICKED) SetChecked(true);
      m.Result = 0;
      return;
    case WM_CREATE:
      TButtonControl::WndProc(m);
      SendMessageA(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
      return;
    default: TButtonControl::WndProc(m);
  }
}

// ---- group boxes ---------------------------------------------------------------------------
TCustomGroupBox::TCustomGroupBox(TComponent *owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 105); }

TRect TCustomGroupBox::ClientRect() const {
  TRect r = TWinControl::ClientRect();
  // Inside the frame, below the caption line.
  int caption = std::max(8, -const_cast<TCustomGroupBox *>(this)->Font()->Height());
  // The maxima keep a tiny box from giving an inverted rectangle. At 185 by 105 with a font height
  // of -13 the result is 1, 13, 184, 104.
  return Rect(r.Left + 1, r.Top + caption, std::max(r.Left + 1, r.Right - 1), std::max(r.Top + caption, r.Bottom - 1));
}

void TCustomGroupBox::Paint() {
  TCanvas *canvas = Canvas();
  // The inherited rectangle is needed here, because this class's own ClientRect leaves out the
  // frame to be drawn.
  TRect r = TWinControl::ClientRect();
  int textHeight = canvas->TextHeight("0");
  // The frame starts half a text line down, so its top edge runs through the middle of the
  // caption.
  TRect frame(r.Left, r.Top + textHeight / 2, r.Right, r.Bottom);
  // An etched frame: shadow, then highlight one pixel in.
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clBtnHighlight);
  canvas->FrameRect(TRect(frame.Left + 1, frame.Top + 1, frame.Right, frame.Bottom));
  canvas->Brush()->SetColor(clBtnShadow);
  canvas->FrameRect(TRect(frame.Left, frame.Top, frame.Right - 1, frame.Bottom - 1));
  std::string text = Caption();
  if (text.empty()) return;
  TRect t(8, 0, 0, textHeight);
  // Fits t to the caption, which starts 8 pixels in.
  canvas->DrawText(text, t, DT_SINGLELINE | DT_CALCRECT);
  canvas->Brush()->SetColor(Color());
  // The solid brush paints the box's colour behind the caption and so interrupts the frame line
  // there.
  canvas->Brush()->SetStyle(bsSolid);
  if (!Enabled()) canvas->Font()->SetColor(clGrayText);
  canvas->DrawText(text, t, DT_SINGLELINE);
}
