// The date-time field always holds a valid date or time, whatever is set,
// stepped or typed.
#include <gtest/gtest.h>

#include "classlib/forms.h"
#include "core/datetimepicker.h"
#include "testing/view_harness.h"

using testing_support::ViewHarness;

// Parts out of range are held to the nearest valid one, not carried over: month 13 becomes 12 and
// day 0 becomes 1. The day is limited by the resulting month, so February 30 gives 28 in 2011 and
// 29 in 2012.
TEST(DateTimePicker, HoldsAValidDateWhateverIsSet) {
  struct Case {
    int y, m, d;
    const char *shown;
  } cases[] = {{2011, 2, 30, "2011-02-28"}, {2012, 2, 30, "2012-02-29"}, {2000, 2, 29, "2000-02-29"},
               {1900, 13, 0, "1900-12-01"}, {2011, 4, 31, "2011-04-30"}};
  TDateTimePicker picker(nullptr);
  for (const Case &c : cases) {
    picker.SetDate(c.y, c.m, c.d);
    EXPECT_EQ(picker.DisplayText(), c.shown) << c.y << "-" << c.m << "-" << c.d;
  }
  picker.Kind = dtkTime;
  // Again held and not carried: hour 25 becomes 23, minute 61 becomes 59 and second -1 becomes 0.
  picker.SetTime(25, 61, -1);
  EXPECT_EQ(picker.DisplayText(), "23:59:00");
}

// A picker of the kind on a shown form, for keys.
struct PickerOnForm {
  explicit PickerOnForm(TDateTimeKind kind) : form(nullptr), picker(new TDateTimePicker(&form)) {
    form.SetBounds(0, 0, 200, 80);
    picker->SetParent(&form);
    picker->Kind = kind;
    form.Show();
  }
  // Must be declared before the picker: members are built in this order, and the picker takes the
  // form as its owner.
  TForm form;
  // Owned by the form and freed with it, so it is not deleted here.
  TDateTimePicker *picker;
};

TEST(DateTimePicker, KeysStepAndTypeTheSelectedPart) {
  ViewHarness harness;
  PickerOnForm shown(dtkDate);
  TDateTimePicker *picker = shown.picker;
  picker->SetDate(2011, 1, 31);
  picker->SetFocus();
  harness.Key(VK_RIGHT);  // the month
  harness.Key(VK_UP);
  EXPECT_EQ(picker->DisplayText(), "2011-02-28") << "the day held to the new month";
  // February goes to January and then to December. The year stays 2011, and the day stays 28, as
  // the earlier 31 isn't remembered.
  harness.Key(VK_DOWN);
  harness.Key(VK_DOWN);
  EXPECT_EQ(picker->DisplayText(), "2011-12-28") << "the month wraps";
  harness.Key(VK_RIGHT);  // the day
  harness.Type("31");
  EXPECT_EQ(picker->Day(), 31);
  harness.Key(VK_LEFT);
  harness.Key(VK_LEFT);
  // The year is typed last, with the day already at 31, which December allows.
  harness.Type("2012");
  EXPECT_EQ(picker->DisplayText(), "2012-12-31");
}

TEST(DateTimePicker, ATimeIsTypedWithOrWithoutSeparators) {
  ViewHarness harness;
  PickerOnForm shown(dtkTime);
  TDateTimePicker *picker = shown.picker;
  const struct {
    const char *typed, *shown;
  } cases[] = {{"235000", "23:50:00"}, {"23:50:30", "23:50:30"}, {"9:5:7", "09:05:07"}, {"00-12-00", "00:12:00"}};
  for (const auto &c : cases) {
    picker->SetTime(0, 0, 0);
    picker->SetFocus();
    // Brings the selection back to the hour after the previous case typed through to the seconds;
    // with three parts, two steps are enough. Typing then fills the parts in turn: 235000 splits
    // into 23, 50 and 00, while in 9:5:7 the separator closes a part after one digit.
    harness.Key(VK_LEFT);
    harness.Key(VK_LEFT);
    harness.Type(c.typed);
    EXPECT_EQ(picker->DisplayText(), c.shown) << c.typed;
  }
}
