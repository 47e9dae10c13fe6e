// An order as the broker knows it: its trading day and its number. The
// broker numbers its orders again from the start each day, so a number
// alone names no order once a day has ended: whatever the program keeps of
// an order to act on later (a cancel to send again, a take, a judgment) is
// kept under both, and a new day's order of the same number is another.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

struct TOrderKey {
  // The trading day, yyyymmdd (0: the login did not tell it).
  int32_t day = 0;
  // The broker's order number, as its answers and lists give it.
  std::string number;

  TOrderKey() = default;
  // Never made from a number alone: an order is meant with its day.
  TOrderKey(int32_t day, std::string number) : day(day), number(std::move(number)) {}
  // An order record's reference field, which need not end inside it.
  template <size_t N>
  static TOrderKey Of(int32_t day, const char (&reference)[N]) {
    return TOrderKey(day, std::string(reference, strnlen(reference, N)));
  }

  auto operator<=>(const TOrderKey &) const = default;
  bool operator==(const TOrderKey &) const = default;
};
