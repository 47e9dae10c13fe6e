/*
 * Takes apart and builds the '|'-separated lines of the simulated broker and tells its time and
 * dates. SplitLine and Field read a line; Fields collects values by index and Join writes them
 * out, with Money, Price, Int and Ref turning numbers into text. The time functions start from one
 * reading of the UTC clock shifted to China time, and the neighbouring days come from one calendar
 * helper. No state is shared between calls.
 */
#include "standins/simbroker/records.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/gbk.h"

namespace sim::broker {

std::vector<std::string> SplitLine(const std::string &line) {
  // Starting with one field means an empty line gives one empty field, and "a||b|" gives four: a,
  // empty, b, empty.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (platform::IsGbkPair(line, i)) {
      fields.back() += line.substr(i, 2);
      ++i;
    } else if (line[i] == '|') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

// An index past the end reads as empty, so callers can read short lines without checking, but
// cannot tell a missing field from an empty one.
std::string Field(const std::vector<std::string> &fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

std::string Money(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Price(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Int(long long value) { return std::to_string(value); }

std::string Ref(char kind, long long number) {
  std::string text(1, kind);
  text += std::to_string(number);
  return text;
}

// Skipped places become empty fields: setting 0 to "A" and 3 to "Y" joins to "A|||Y|".
Fields &Fields::Set(size_t index, const std::string &value) {
  if (m_fields.size() <= index) m_fields.resize(index + 1);
  m_fields[index] = value;
  return *this;
}

std::string Fields::Join() const {
  std::string out;
  for (const auto &field : m_fields) {
    out += field;
    out += '|';
  }
  return out;
}

namespace {

// China Standard Time, UTC+8 all year round (no daylight time since 1991),
// worked out from UTC whatever zone this machine keeps.
SYSTEMTIME ExchangeNow() {
  constexpr int64_t kChinaOffset100ns = 8LL * 3600 * 10000000;
  FILETIME utc{};
  GetSystemTimeAsFileTime(&utc);
  // FILETIME counts units of 100 ns in two halves. The offset is added to the joined 64-bit value
  // so that a carry reaches the high half.
  const uint64_t ticks = (uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime) + kChinaOffset100ns;
  const FILETIME china{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
  SYSTEMTIME now{};
  FileTimeToSystemTime(&china, &now);
  return now;
}

std::string DayAfter(const std::string &date, int days) {
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) return {};
  std::tm day{};
  day.tm_year = atoi(date.substr(0, 4).c_str()) - 1900;
  day.tm_mon = atoi(date.substr(4, 2).c_str()) - 1;
  // The day may leave its month here; timegm puts it right, so 20240229 plus 1 becomes 20240301.
  day.tm_mday = atoi(date.substr(6, 2).c_str()) + days;
  // At noon no date can give the one valid time that equals timegm's error value -1, the last
  // second of 1969.
  day.tm_hour = 12;
  if (timegm(&day) == -1) return {};
  // A day before the year 0 or after 9999 has no date of eight digits.
  const int year = day.tm_year + 1900;
  if (year < 0 || year > 9999) return {};
  // timegm has put month and day into their ranges; the remainders show
  // the compiler that each takes two digits.
  char text[16];
  snprintf(text, sizeof text, "%04d%02d%02d", year, (day.tm_mon + 1) % 100, day.tm_mday % 100);
  return text;
}

}  // namespace

int NowSecondOfDay() {
  const SYSTEMTIME now = ExchangeNow();
  return int(now.wHour) * 3600 + int(now.wMinute) * 60 + int(now.wSecond);
}

std::string TimeOfDay(int second) {
  // The second remainder brings negative values round: -5 becomes 86395, shown as 23:59:55.
  const int at = (second % 86400 + 86400) % 86400;
  char text[32];
  snprintf(text, sizeof text, "%02d:%02d:%02d", at / 3600, at / 60 % 60, at % 60);
  return text;
}

std::string NowTime(int offset) { return TimeOfDay(NowSecondOfDay() + offset); }

std::string NowDate() {
  const SYSTEMTIME now = ExchangeNow();
  char text[32];
  snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

// Plain calendar days, weekends included: Friday 20240105 is followed by 20240106.
std::string NextDay(const std::string &date) { return DayAfter(date, 1); }
std::string PreviousDay(const std::string &date) { return DayAfter(date, -1); }

const char *OffsetText(char offset) {
  switch (offset) {
    case '0': return "开仓";
    case '1': return "平仓";
    case '2': return "平今";
    default: return "强平";
  }
}

}  // namespace sim::broker
