/*
 * Runs a combo box made of a painted field with a button, an edit child in the styles that allow
 * typing, and a pop-up list that is created once and shown on demand. The selection is itemIndex_,
 * a position in items_ or -1 for none; the list gets a copy of the items at each opening and keeps
 * its own highlight. Picks by mouse or keyboard end in UserSelect, which sets the index and then
 * raises the events. SetItemIndex and ApplyText change the selection without them, and
 * settingText_ keeps the edit's change handler quiet meanwhile. The window messages in WndProc
 * lead to the same methods.
 */
#include "classlib/combobox.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/gdi.h"

namespace {
constexpr int kButtonWidth = 17;
// The sunken edge that Paint draws is two lines thick on each side, and the button and text
// rectangles start inside it.
constexpr int kEdge = 2;
// Function key codes are consecutive, so three past F1 is F4.
constexpr WORD kKeyF4 = VK_F1 + 3;
}  // namespace

// The list that drops down: a pop-up window owned by the combo box. It
// follows the mouse while it is open and hands the item under a release
// back to the box; a press outside it closes it.
class TComboPopupList : public TCustomListBox {
 public:
  // The box is both owner, which frees the list, and the partner that the mouse handlers report
  // to.
  explicit TComboPopupList(TCustomComboBox *combo) : TCustomListBox(combo), combo_(combo) {
    TabStop = false;
    SetVisible(false);
  }

 protected:
  void CreateParams(TCreateParams &params) override {
    TCustomListBox::CreateParams(params);
    // A pop-up isn't clipped to the box as a child window would be, so it can hang below it.
    // WS_EX_NOACTIVATE keeps a click in it from taking activation away from the box's form.
    params.Style = WS_POPUP | WS_BORDER;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    params.WndParent = combo_->Handle();
  }
  void SelectionChangedByUser() override {}  // the box decides on release
  void WMFocus(TWMFocus &msg) override {
    // The keyboard stays with the box while its list is open.
    if (msg.Msg == WM_SETFOCUS && !Destroying()) combo_->SetFocus();
    DefaultHandler(*msg.Raw);
  }
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    // SetDroppedDown gives this window the mouse capture, so presses elsewhere arrive here too,
    // with coordinates outside the client area.
    if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) {
      combo_->SetDroppedDown(false);
      return;
    }
    TCustomListBox::MouseDown(button, shift, x, y);
  }
  void MouseMove(TShiftState shift, int x, int y) override {
    int index = ItemAtPos(Point(x, y), true);
    // This moves the list's highlight and leaves the box's own itemIndex_ alone, so closing
    // without a pick changes nothing.
    if (index >= 0 && index != ItemIndex()) SetItemIndex(index);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    if (button != mbLeft) return;
    int index = ItemAtPos(Point(x, y), true);
    // The release of the press that opened the list also lands here through the capture. It hits
    // no item, and the list stays open.
    if (index < 0) return;
    // Closed before the pick, so OnCloseUp comes ahead of the click, select and change events.
    combo_->SetDroppedDown(false);
    combo_->UserSelect(index);
  }

 private:
  TCustomComboBox *combo_;
};

// The text field of a drop-down combo box: an edit without an edge of its
// own, inside the box's edge.
class TComboEdit : public TEdit {
 public:
  explicit TComboEdit(TComponent *owner) : TEdit(owner) {}

 protected:
  void CreateParams(TCreateParams &params) override {
    TEdit::CreateParams(params);
    params.ExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
  }
};

TCustomComboBox::TCustomComboBox(TComponent *owner)
    : TCustomControl(owner), items_(std::make_unique<TListStrings>(this)) {
  TabStop = true;
  clickOnRelease_ = false;
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  // Made before SetStyle, because the edit created there has an OnExit handler that uses list_.
  list_ = new TComboPopupList(this);
  SetStyle(csDropDown);
}

// Sets the destroying flag that Change, Select, DropDown and CloseUp test, so no handler of the
// box runs while its parts go.
TCustomComboBox::~TCustomComboBox() { BeginDestroy(); }

void TCustomComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  // A change between the two styles with an edit keeps the existing one, along with its text and
  // handlers.
  bool wantEdit = style == csDropDown || style == csSimple;
  if (wantEdit && !edit_) {
    edit_ = new TComboEdit(this);
    edit_->SetParent(this);
    edit_->OnChange = [this](TObject *) {
      // Typing by the user drops the selected index, since the text no longer stands for an item;
      // text written by the box itself must not do so.
      if (settingText_) return;
      itemIndex_ = -1;
      Change();
    };
    // The key goes on by reference, so the zero that KeyDown stores for a key it has used gets
    // back to the edit.
    edit_->OnKeyDown = [this](TObject *, WORD &key, TShiftState shift) { EditKeyDown(key, shift); };
    edit_->OnKeyPress = [this](TObject *, char &key) { KeyPress(key); };
    // The focus passing to the box's own list, which hands it straight
    // back, neither leaves nor enters the box.
    edit_->OnEnter = [this](TObject *) {
      if (focusInList_) {
        focusInList_ = false;
        return;
      }
      DoEnter();
    };
    edit_->OnExit = [this](TObject *) {
      if (GetFocus() == list_->Handle()) {
        focusInList_ = true;
        return;
      }
      focusInList_ = false;
      if (DroppedDown()) SetDroppedDown(false);
      DoExit();
    };
    LayoutEdit();
  } else if (!wantEdit && edit_) {
    delete edit_;
    edit_ = nullptr;
  }
  Invalidate();
}

// Inside the client area: a combo box with a border of its window has
// less room than its size.
TRect TCustomComboBox::ButtonRect() const {
  // A client area of 145 by 21 puts the button at 126, 2 to 143, 19, and the text at 3, 3 to 125,
  // 18.
  const int w = ClientWidth(), h = ClientHeight();
  return Rect(w - kEdge - kButtonWidth, kEdge, w - kEdge, h - kEdge);
}

TRect TCustomComboBox::TextRect() const {
  const int w = ClientWidth(), h = ClientHeight();
  return Rect(kEdge + 1, kEdge + 1, w - kEdge - kButtonWidth - 1, h - kEdge - 1);
}

void TCustomComboBox::LayoutEdit() {
  if (!edit_) return;
  TRect r = TextRect();
  // The text width is the client width less 23, so a box 20 wide would give -3 without the lower
  // limit.
  edit_->SetBounds(r.Left, r.Top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

void TCustomComboBox::CreateHandle() {
  TCustomControl::CreateHandle();
  LayoutEdit();
}

void TCustomComboBox::WMSize(TWMSize &msg) {
  LayoutEdit();
  TCustomControl::WMSize(msg);
}

// Paint fills the whole client area itself; reporting the background as erased avoids a flash of
// it before.
void TCustomComboBox::WMEraseBkgnd(TWMEraseBkgnd &msg) { msg.Result = 1; }

void TCustomComboBox::SetFocus() {
  if (edit_)
    edit_->SetFocus();
  else
    TCustomControl::SetFocus();
}

void TCustomComboBox::WMFocus(TWMFocus &msg) {
  if (edit_) {
    // The edit inside holds the focus and tells it for the box.
    if (msg.Msg == WM_SETFOCUS) edit_->SetFocus();
    DefaultHandler(*msg.Raw);
    return;
  }
  // A drop-down list closes when the focus leaves, except when it goes to its own list, which
  // hands it straight back.
  if (msg.Msg == WM_KILLFOCUS && DroppedDown() && msg.FocusedWnd != list_->Handle()) SetDroppedDown(false);
  Invalidate();
  TCustomControl::WMFocus(msg);
}

// Asks for the arrow keys and characters, which a dialog would otherwise use to move between its
// controls.
LRESULT TCustomComboBox::DialogCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

std::string TCustomComboBox::GetText() const {
  if (edit_) return edit_->Text();
  return itemIndex_ >= 0 && itemIndex_ < items_->Count() ? items_->Get(itemIndex_) : std::string();
}

void TCustomComboBox::SetText(const std::string &text) { ApplyText(text); }

void TCustomComboBox::TextChanged() {
  if (!HandleAllocated() && !text_.empty()) {
    std::string text = std::move(text_);
    // A moved-from string has no defined content, so it is cleared before the text goes on to
    // ApplyText.
    text_.clear();
    ApplyText(text);
  }
}

// With an edit any text is taken, and the index becomes the matching item or -1. Without one, text
// that matches no item leaves the selection as it was.
void TCustomComboBox::ApplyText(const std::string &text) {
  int match = items_->IndexOf(text);
  if (edit_) {
    // Without this flag the edit's OnChange would reset itemIndex_ and raise the box's OnChange
    // for a change made by code.
    settingText_ = true;
    edit_->SetText(text);
    settingText_ = false;
    itemIndex_ = match;
  } else if (match >= 0) {
    itemIndex_ = match;
  }
  Invalidate();
}

void TCustomComboBox::SetItemIndex(int index) {
  // Any index out of range means no selection, which also empties the edit.
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  if (edit_) {
    settingText_ = true;
    edit_->SetText(index >= 0 ? items_->Get(index) : std::string());
    settingText_ = false;
  }
  Invalidate();
}

void TCustomComboBox::Clear() {
  items_->Clear();
  SetItemIndex(-1);
}

void TCustomComboBox::ItemsChanged(int insertedAt, int deletedAt) {
  itemIndex_ = FollowIndex(itemIndex_, insertedAt, deletedAt);
  if (!Destroying()) Invalidate();
}

void TCustomComboBox::Change() {
  if (OnChange && !Destroying()) OnChange(this);
}

void TCustomComboBox::Select() {
  if (OnSelect && !Destroying()) OnSelect(this);
}

void TCustomComboBox::DropDown() {
  if (OnDropDown && !Destroying()) OnDropDown(this);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp && !Destroying()) OnCloseUp(this);
}

// The index and text are set first, so all three handlers read the new selection. Picking the item
// that is already selected raises them again.
void TCustomComboBox::UserSelect(int index) {
  if (index < 0 || index >= items_->Count()) return;
  SetItemIndex(index);
  if (edit_) edit_->SelectAll();
  Click();
  Select();
  Change();
}

bool TCustomComboBox::DroppedDown() const { return list_ && list_->HandleAllocated() && list_->Visible(); }

void TCustomComboBox::SetDroppedDown(bool dropped) {
  // Asking for the state the list is already in does nothing, so one opening gives one OnCloseUp
  // even if several paths try to close it.
  if (dropped == DroppedDown() || !list_) return;
  if (dropped) {
    DropDown();  // the handler may still fill the items
    if (items_->Count() == 0) return;
    // The list works on a copy; changes to items_ while it is open show at the next opening.
    list_->Items()->Assign(items_.get());
    list_->SetItemHeight(itemHeight_);
    list_->Font()->Assign(Font());
    // With 12 items and a DropDownCount of 8 there are 8 rows; at 16 pixels each the list is 8 *
    // 16 + 2 = 130 high, the 2 being its border above and below.
    int rows = std::clamp(items_->Count(), 1, std::max(DropDownCount, 1));
    TPoint corner = ClientToScreen(Point(0, height_));
    list_->SetBounds(corner.x, corner.y, width_, rows * itemHeight_ + 2);
    list_->SetItemIndex(itemIndex_);
    list_->HandleNeeded();
    list_->SetVisible(true);
    // The window must exist and be shown by now. The capture is what lets the list see a press
    // outside itself.
    SetCapture(list_->Handle());
  } else {
    // Released just when the list holds it, so a capture taken by another window in the meantime
    // stays.
    if (GetCapture() == list_->Handle()) ReleaseCapture();
    list_->SetVisible(false);
    CloseUp();
  }
  Invalidate();
}

void TCustomComboBox::EditKeyDown(WORD &key, TShiftState shift) {
  KeyDown(key, shift);
}

// Setting key to 0 marks it as used. While the list is open, the arrows move its highlight and
// Enter makes the pick; when it is closed, they select directly and raise the events.
void TCustomComboBox::KeyDown(WORD &key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);  // OnKeyDown may take the key
  if (!key) return;
  bool dropped = DroppedDown();
  if (key == kKeyF4 || ((key == VK_DOWN || key == VK_UP) && shift.Contains(ssAlt))) {
    SetDroppedDown(!dropped);
    key = 0;
    return;
  }
  if (dropped) {
    int at = list_->ItemIndex();
    switch (key) {
      case VK_UP: list_->SetItemIndex(std::max(at - 1, 0)); break;
      case VK_DOWN: list_->SetItemIndex(std::min(at + 1, items_->Count() - 1)); break;
      case VK_RETURN:
        SetDroppedDown(false);
        // The highlight was read before closing. With none, Enter just closes the list.
        if (at >= 0) UserSelect(at);
        break;
      case VK_ESCAPE: SetDroppedDown(false); break;
      default: return;
    }
    key = 0;
    return;
  }
  int count = items_->Count();
  if (count == 0) return;
  int at = itemIndex_;
  switch (key) {
    case VK_UP: at = std::max(at - 1, 0); break;
    case VK_DOWN: at = std::min(at + 1, count - 1); break;
    case VK_PRIOR: at = std::max(at - std::max(DropDownCount - 1, 1), 0); break;
    // A page is one row less than the list shows: with a DropDownCount of 8 and 20 items, 3 goes
    // to 10. No selection counts as 0, so the first page down lands on 7.
    case VK_NEXT: at = std::min(std::max(at, 0) + std::max(DropDownCount - 1, 1), count - 1); break;
    case VK_HOME:
      if (edit_) return;  // the edit moves its caret
      at = 0;
      break;
    case VK_END:
      if (edit_) return;
      at = count - 1;
      break;
    default: return;
  }
  key = 0;
  // At either end the index doesn't change; the key is used up but no events are raised.
  if (at != itemIndex_) UserSelect(at);
}

void TCustomComboBox::KeyPress(char &key) {
  TCustomControl::KeyPress(key);
  if (!key || edit_) return;
  // A drop-down list jumps to the next item that starts with the character.
  unsigned char c = static_cast<unsigned char>(key);
  // Control characters are left out, and so are bytes from 0x80 up, which in GBK may be just half
  // of a character.
  if (c < 0x20 || c >= 0x80) return;
  int count = items_->Count();
  for (int step = 1; step <= count; ++step) {
    // Starts after the selection and wraps round: with 5 items and 3 selected it tries 4, 0, 1, 2,
    // 3. With no selection it starts at 0.
    int i = (std::max(itemIndex_, -1) + step) % count;
    std::string text = items_->Get(i);
    if (!text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == std::tolower(c)) {
      if (i != itemIndex_) UserSelect(i);
      break;
    }
  }
}

void TCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (CanFocus()) SetFocus();
    bool onButton = ButtonRect().Contains(Point(x, y));
    // Without an edit the whole field opens and closes the list; with one, just the button does,
    // and the rest belongs to the text.
    if (onButton || !edit_) SetDroppedDown(!DroppedDown());
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomComboBox::Paint() {
  TCanvas *canvas = Canvas();
  const int w = ClientWidth(), h = ClientHeight();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(Rect(0, 0, w, h));
  // The sunken edge: dark above and left, light below and right.
  auto line = [&](TColor color, int x1, int y1, int x2, int y2) {
    canvas->Pen()->SetColor(color);
    canvas->MoveTo(x1, y1);
    canvas->LineTo(x2, y2);
  };
  // LineTo leaves out its end point, so the lines end one pixel past the last one they should
  // draw.
  line(clBtnShadow, 0, h - 1, 0, 0);
  line(clBtnShadow, 0, 0, w, 0);
  line(cl3DDkShadow, 1, h - 2, 1, 1);
  line(cl3DDkShadow, 1, 1, w - 1, 1);
  line(clBtnHighlight, 0, h - 1, w, h - 1);
  line(clBtnHighlight, w - 1, 0, w - 1, h);
  line(cl3DLight, 1, h - 2, w - 1, h - 2);
  line(cl3DLight, w - 2, 1, w - 2, h - 1);
  // The drop button with its arrow.
  TRect b = ButtonRect();
  canvas->Brush()->SetColor(clBtnFace);
  canvas->FillRect(b);
  line(clBtnHighlight, b.Left, b.Bottom - 1, b.Left, b.Top);
  line(clBtnHighlight, b.Left, b.Top, b.Right, b.Top);
  line(clBtnShadow, b.Left, b.Bottom - 1, b.Right - 1, b.Bottom - 1);
  line(clBtnShadow, b.Right - 1, b.Top, b.Right - 1, b.Bottom);
  int cx = b.Left + b.Width() / 2, cy = b.Top + b.Height() / 2 - 1;
  // Four rows of 7, 5, 3 and 1 pixels make the arrow pointing down.
  for (int k = 0; k < 4; ++k) line(Enabled() ? clBtnText : clGrayText, cx - 3 + k, cy + k, cx + 4 - k, cy + k);
  if (edit_) return;
  // A drop-down list shows its selected item.
  TRect text = TextRect();
  // The field isn't highlighted while the list is open, as the list shows its own highlight then.
  bool focused = HandleAllocated() && Focused() && !DroppedDown();
  if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) {
    if (OnDrawItem && itemIndex_ >= 0 && !Destroying()) {
      canvas->Font()->Assign(Font());
      canvas->Brush()->SetColor(focused ? clHighlight : Color());
      if (focused) canvas->Font()->SetColor(clHighlightText);
      // odComboBoxEdit tells the handler that it draws the field and not a row of the list.
      TOwnerDrawState state = odComboBoxEdit | (focused ? odSelected | odFocused : 0);
      OnDrawItem(this, itemIndex_, text, state);
    }
    return;
  }
  canvas->Font()->Assign(Font());
  if (focused) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->FillRect(text);
    canvas->Font()->SetColor(clHighlightText);
  }
  if (itemIndex_ >= 0) {
    TRect inner = Rect(text.Left + 2, text.Top, text.Right, text.Bottom);
    // The clear brush keeps the text from painting a background over the field; it is set back to
    // solid for later drawing.
    canvas->Brush()->SetStyle(bsClear);
    canvas->DrawText(items_->Get(itemIndex_), inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    canvas->Brush()->SetStyle(bsSolid);
  }
  if (focused) canvas->DrawFocusRect(text);
}

void TCustomComboBox::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_SETTEXT:
      ApplyText(m.LParam ? reinterpret_cast<const char *>(m.LParam) : "");
      m.Result = TRUE;
      return;
    case CB_GETCOUNT: m.Result = items_->Count(); return;
    case CB_GETCURSEL: m.Result = itemIndex_; return;
    case CB_SETCURSEL:
      // The cast to int turns a WParam of -1 back into -1, which clears the selection; the reply
      // is CB_ERR then, as for an index out of range.
      SetItemIndex(int(intptr_t(m.WParam)));
      m.Result = itemIndex_ >= 0 ? itemIndex_ : CB_ERR;
      return;
    case CB_GETLBTEXTLEN: {
      int index = int(intptr_t(m.WParam));
      m.Result = index >= 0 && index < items_->Count() ? LRESULT(items_->Get(index).size()) : CB_ERR;
      return;
    }
    case CB_GETLBTEXT: {
      int index = int(intptr_t(m.WParam));
      auto *buffer = reinterpret_cast<char *>(m.LParam);
      if (index < 0 || index >= items_->Count() || !buffer) {
        m.Result = CB_ERR;
        return;
      }
      std::string text = items_->Get(index);
      // The copy includes the closing zero, so the caller's buffer needs one byte more than
      // CB_GETLBTEXTLEN reports.
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      m.Result = LRESULT(text.size());
      return;
    }
    case CB_ADDSTRING:
      m.Result = m.LParam ? items_->Add(reinterpret_cast<const char *>(m.LParam)) : CB_ERR;
      return;
    case CB_RESETCONTENT:
      Clear();
      m.Result = 0;
      return;
    case CB_FINDSTRINGEXACT:
      m.Result = m.LParam ? items_->IndexOf(reinterpret_cast<const char *>(m.LParam)) : CB_ERR;
      return;
    case CB_SETEDITSEL: {
      // Low word the start, high word the end, each -1 for "none" or "to
      // the end"; a box without an edit has no selection to set.
      if (!edit_ || !edit_->HandleAllocated()) {
        m.Result = CB_ERR;
        return;
      }
      // Going through short keeps the sign: an LParam of 0xFFFF0002 gives start 2 and end -1,
      // where a plain word would give 65535.
      const int start = int(short(LOWORD(DWORD(m.LParam)))), end = int(short(HIWORD(DWORD(m.LParam))));
      SendMessageA(edit_->Handle(), EM_SETSEL, WPARAM(intptr_t(start)), LPARAM(end));
      m.Result = TRUE;
      return;
    }
    case CB_GETEDITSEL:
      m.Result = edit_ && edit_->HandleAllocated() ? SendMessageA(edit_->Handle(), EM_GETSEL, m.WParam, m.LParam) : CB_ERR;
      return;
    case CB_SHOWDROPDOWN:
      SetDroppedDown(m.WParam != 0);
      m.Result = TRUE;
      return;
    case CB_GETDROPPEDSTATE: m.Result = DroppedDown(); return;
    case CB_GETCOMBOBOXINFO: {
      auto *info = reinterpret_cast<COMBOBOXINFO *>(m.LParam);
      // The caller states the size of its structure; a smaller one is refused before any field is
      // written.
      if (!info || info->cbSize < sizeof(COMBOBOXINFO)) {
        m.Result = FALSE;
        return;
      }
      info->rcItem = TextRect();
      info->rcButton = ButtonRect();
      info->stateButton = DroppedDown() ? STATE_SYSTEM_PRESSED : 0;
      info->hwndCombo = Handle();
      info->hwndItem = edit_ ? edit_->Handle() : Handle();
      info->hwndList = list_ ? list_->Handle() : nullptr;
      m.Result = TRUE;
      return;
    }
    default: break;
  }
  TCustomControl::WndProc(m);
}
