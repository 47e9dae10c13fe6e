/*
 * Edits a date or a time as three numeric parts and draws them as text with the current part
 * highlighted. Keys, typed characters and clicks share the index of the current part and the count
 * of digits typed into it; moving to another part clears the count, so the next digit starts
 * afresh. Edits by the user end in Changed, which repaints and notifies the owner, while SetDate
 * and SetTime only repaint. A date field can also drop a month calendar, which hands control back
 * through CloseCalendar.
 */
#include "core/datetimepicker.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "classlib/graphics.h"
#include "core/monthcalendar.h"
#include "platform/gdi.h"

namespace {

// The calendar a date field drops: a day picked by a click or Enter is
// taken, Esc or leaving it closes it unchanged.
class TDropCalendar : public TMonthCalendar {
 public:
  TDropCalendar(TDateTimePicker *field) : TMonthCalendar(field), field_(field) {}

 protected:
  // Without DLGC_WANTALLKEYS a dialog would keep Enter and Esc for its default and cancel buttons,
  // and KeyDown would not see them.
  LRESULT DialogCode() override { return TMonthCalendar::DialogCode() | DLGC_WANTALLKEYS; }
  void KeyDown(WORD &key, TShiftState shift) override {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      const bool take = key == VK_RETURN;
      key = 0;
      field_->CloseCalendar(take);
      return;
    }
    TMonthCalendar::KeyDown(key, shift);
  }
  // Esc closes the calendar before the dialog sees it as its cancel key.
  void WMKey(TWMKey &msg) override {
    if (msg.Msg == WM_KEYDOWN && msg.CharCode == VK_ESCAPE) {
      msg.CharCode = 0;
      msg.Result = 0;
      field_->CloseCalendar(false);
      return;
    }
    TMonthCalendar::WMKey(msg);
  }
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    TMonthCalendar::MouseDown(button, shift, x, y);
    if (button == mbLeft && HitTest(x, y) > 0) field_->CloseCalendar(true);
  }
  void WMFocus(TWMFocus &msg) override {
    TMonthCalendar::WMFocus(msg);
    // CloseCalendar hides the calendar before it moves the focus, so the focus loss it causes
    // itself finds Visible false and doesn't start a second close.
    if (msg.Msg == WM_KILLFOCUS && Visible()) field_->CloseCalendar(false);
  }

 private:
  TDateTimePicker *field_;
};

// Where the parts stand in the shown text: they start at 0, 5, 8 (date)
// or 0, 3, 6 (time).
constexpr int kPartStarts[2][3] = {{0, 5, 8}, {0, 3, 6}};
// Counted in characters. The fixed widths hold because DisplayText pads with zeros: a year typed
// as far as 20 shows as 0020.
constexpr int kPartLengths[2][3] = {{4, 2, 2}, {2, 2, 2}};
constexpr int kTextLeft = 4;

// A part's text, in pixels from the text's left: where it begins, and its size.
struct PartSpan {
  SIZE before, part;
};

PartSpan SpanOf(HDC dc, const std::string &text, TDateTimeKind kind, int part) {
  const int k = kind == dtkDate ? 0 : 1;
  PartSpan span{{0, 0}, {0, 0}};
  GetTextExtentPoint32A(dc, text.c_str(), kPartStarts[k][part], &span.before);
  GetTextExtentPoint32A(dc, text.c_str() + kPartStarts[k][part], kPartLengths[k][part], &span.part);
  return span;
}

}  // namespace

// February has 29 days in 2000 but 28 in 1900. A month outside 1-12 gives 31, which also keeps the
// table index in range.
int DaysInMonth(int year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return lengths[month - 1];
}

TDateTimePicker::TDateTimePicker(TComponent *owner) : TCustomControl(owner) {
  TabStop = true;
  SetBounds(0, 0, 100, 21);
  SetColor(clWindow);
}

// The day is held last because its limit depends on the year and month already held: 2023-02-31
// becomes 2023-02-28.
void TDateTimePicker::SetDate(int year, int month, int day) {
  parts_[0] = std::clamp(year, 1601, 4095);
  parts_[1] = std::clamp(month, 1, 12);
  parts_[2] = std::clamp(day, 1, DaysInMonth(parts_[0], parts_[1]));
  Invalidate();
}

void TDateTimePicker::SetTime(int hour, int minute, int second) {
  time_[0] = std::clamp(hour, 0, 23);
  time_[1] = std::clamp(minute, 0, 59);
  time_[2] = std::clamp(second, 0, 59);
  Invalidate();
}

std::string TDateTimePicker::DisplayText() const {
  char text[32];
  if (Kind == dtkDate)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts_[0], parts_[1], parts_[2]);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time_[0], time_[1], time_[2]);
  return text;
}

void TDateTimePicker::Changed() {
  Invalidate();
  if (OnChange) OnChange(this);
}

void TDateTimePicker::StepPart(int delta) {
  if (Kind == dtkDate) {
    int y = parts_[0], m = parts_[1], d = parts_[2];
    if (part_ == 0) y = std::clamp(y + delta, 1601, 4095);
    // Adding 12 keeps the remainder from going negative on a step back: January stepped by -1
    // gives (0 - 1 + 12) % 12 + 1 = 12. SetDate then shortens a day the new month lacks.
    if (part_ == 1) m = (m - 1 + delta + 12) % 12 + 1;
    if (part_ == 2) d = (d - 1 + delta + DaysInMonth(y, m)) % DaysInMonth(y, m) + 1;
    SetDate(y, m, d);
  } else {
    const int limit = part_ == 0 ? 24 : 60;
    // Written straight into the array, so other parts kept out of range stay as typed. An hour
    // typed as 25 and stepped up gives (25 + 1 + 24) % 24 = 2.
    time_[part_] = (time_[part_] + delta + limit) % limit;
  }
  Changed();
}

LRESULT TDateTimePicker::DialogCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TDateTimePicker::DropCalendar() {
  if (Kind != dtkDate || !Parent()) return;
  if (!calendar_) calendar_ = new TDropCalendar(this);
  TWinControl *parent = Parent();
  calendar_->SetParent(parent);
  // Under the field, else over it, held inside the parent.
  const int w = TMonthCalendar::kWidth, h = TMonthCalendar::kHeight;
  const int pw = parent->ClientWidth(), ph = parent->ClientHeight();
  // For a field at top 200 and height 21, in a parent 300 high with a calendar 160 high, 221 + 160
  // passes 300, so the calendar goes above, at 200 - 160 = 40.
  int y = Top() + Height();
  if (y + h > ph) y = Top() - h;
  if (y < 0) y = std::max(0, ph - h);
  const int x = std::max(0, std::min(Left(), pw - w));
  calendar_->SetBounds(x, y, w, h);
  calendar_->SetDate(parts_[0], parts_[1], parts_[2]);
  calendar_->Show();
  calendar_->BringToFront();
  if (calendar_->CanFocus()) calendar_->SetFocus();
}

bool TDateTimePicker::CalendarShown() const { return calendar_ && calendar_->Visible(); }

// Hiding comes first, so a call made while this one is still running returns at the CalendarShown
// test. A picked day is stored and reported before the focus goes back to the field.
void TDateTimePicker::CloseCalendar(bool take) {
  if (!CalendarShown()) return;
  calendar_->Hide();
  if (take) {
    SetDate(calendar_->Year(), calendar_->Month(), calendar_->Day());
    Changed();
  }
  if (CanFocus()) SetFocus();
}

void TDateTimePicker::KeyDown(WORD &key, TShiftState shift) {
  const bool alt = shift.Contains(ssAlt);
  if (Kind == dtkDate && (key == VK_F4 || (alt && key == VK_DOWN))) {
    key = 0;
    if (CalendarShown()) CloseCalendar(false);
    else DropCalendar();
    return;
  }
  switch (key) {
    case VK_LEFT: part_ = std::max(0, part_ - 1), typed_ = 0, Invalidate(), key = 0; break;
    case VK_RIGHT: part_ = std::min(2, part_ + 1), typed_ = 0, Invalidate(), key = 0; break;
    case VK_HOME: part_ = 0, typed_ = 0, Invalidate(), key = 0; break;
    case VK_END: part_ = 2, typed_ = 0, Invalidate(), key = 0; break;
    case VK_UP: typed_ = 0, StepPart(+1), key = 0; break;
    case VK_DOWN: typed_ = 0, StepPart(-1), key = 0; break;
    default: break;
  }
  TCustomControl::KeyDown(key, shift);
}

void TDateTimePicker::WMChar(TWMChar &msg) {
  const char c = char(msg.CharCode);
  // A separator after a part begun by hand moves on to the next part; one
  // right after a full part (which moved on by itself) is taken as typed.
  const bool separator = Kind == dtkTime ? c == ':' : (c == '-' || c == '/');
  if (separator) {
    if (typed_ > 0 && part_ < 2) ++part_;
    typed_ = 0;
    Invalidate();
    msg.Result = 0;
    return;
  }
  if (c < '0' || c > '9') {
    TCustomControl::WMChar(msg);
    return;
  }
  // Digits fill the part from the right; a full part moves on.
  const int width = Kind == dtkDate && part_ == 0 ? 4 : 2;
  // The first digit replaces the old value and later ones shift it left: 2, 0, 2, 4 typed into the
  // year give 2, 20, 202 and 2024.
  int *value = Kind == dtkDate ? &parts_[part_] : &time_[part_];
  *value = typed_ == 0 ? c - '0' : *value * 10 + (c - '0');
  ++typed_;
  if (Kind == dtkDate) {
    // A year waits for its fourth digit; held to its range earlier, a first 2 would turn into 1601
    // and the digits after it would go wrong.
    if (typed_ >= width || part_ != 0) SetDate(parts_[0], parts_[1], parts_[2]);
  } else if (!KeepTypedTime) {
    SetTime(time_[0], time_[1], time_[2]);
  }
  // After the last part the selection stays put with the count at 0, so the next digit starts that
  // part over.
  if (typed_ >= width) {
    typed_ = 0;
    if (part_ < 2) ++part_;
  }
  Changed();
  msg.Result = 0;
}

void TDateTimePicker::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (Kind == dtkDate && button == mbLeft && x >= Width() - kDropWidth) {
    if (CalendarShown()) CloseCalendar(false);
    else DropCalendar();
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  if (CanFocus()) SetFocus();
  part_ = PartAt(x);
  typed_ = 0;
  Invalidate();
  TCustomControl::MouseDown(button, shift, x, y);
}

int TDateTimePicker::PartAt(int x) {
  // By the shown text: a click between two parts takes the nearer one, a
  // click right of the text the last.
  HDC dc = Canvas()->Handle();
  if (!dc) return part_;
  const std::string text = DisplayText();
  const int from = ClientRect().Left + kTextLeft;
  for (int part = 0; part < 2; ++part) {
    // The border lies midway between the end of one part and the start of the next: with a part
    // ending at 28 and the next starting at 32, clicks left of 30 take the first.
    const PartSpan here = SpanOf(dc, text, Kind, part), next = SpanOf(dc, text, Kind, part + 1);
    if (x - from < (here.before.cx + here.part.cx + next.before.cx) / 2) return part;
  }
  return 2;
}

// Gaining or losing the focus ends any typing under way, and a year left unfinished is brought
// into range: 20 becomes 1601.
void TDateTimePicker::WMFocus(TWMFocus &msg) {
  typed_ = 0;
  if (Kind == dtkDate) SetDate(parts_[0], parts_[1], parts_[2]);
  Invalidate();
  TCustomControl::WMFocus(msg);
}

void TDateTimePicker::Paint() {
  HDC dc = Canvas()->Handle();
  const TRect r = ClientRect();
  RECT all{r.Left, r.Top, r.Right, r.Bottom};
  HBRUSH back = CreateSolidBrush(ColorToRGB(clWindow));
  FillRect(dc, &all, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(0x7F9DB9);
  FrameRect(dc, &all, frame);
  DeleteObject(frame);
  const std::string text = DisplayText();
  const int k = Kind == dtkDate ? 0 : 1;
  const auto [before, part] = SpanOf(dc, text, Kind, part_);
  const int x = r.Left + kTextLeft, y = r.Top + (r.Height() - part.cy) / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x000000);
  TextOutA(dc, x, y, text.c_str(), int(text.size()));
  if (Focused()) {
    RECT mark{x + before.cx, y, x + before.cx + part.cx, y + part.cy};
    HBRUSH hl = CreateSolidBrush(ColorToRGB(clHighlight));
    FillRect(dc, &mark, hl);
    DeleteObject(hl);
    SetTextColor(dc, 0xFFFFFF);
    TextOutA(dc, mark.left, y, text.c_str() + kPartStarts[k][part_], kPartLengths[k][part_]);
  }
  if (Kind == dtkDate) {
    // The drop button: a face with a small downward triangle.
    RECT button{r.Right - kDropWidth, r.Top + 1, r.Right - 1, r.Bottom - 1};
    HBRUSH face = CreateSolidBrush(ColorToRGB(clBtnFace));
    FillRect(dc, &button, face);
    DeleteObject(face);
    HBRUSH arrow = CreateSolidBrush(0x000000);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    for (int row = 0; row < 3; ++row) {
      RECT line{cx - 3 + row, cy + row, cx + 4 - row, cy + row + 1};
      FillRect(dc, &line, arrow);
    }
    DeleteObject(arrow);
  }
}
