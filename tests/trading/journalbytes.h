// The firing journal's file as bytes, for tests that read or change what
// the program wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "trading/firingjournal.h"

namespace trading_test {

// A record and its checksum, as the file holds each after its 8-byte head.
constexpr size_t kJournalStride = kIntentRecordSize + kRecordChecksumSize;

// Writes every record's checksum anew, as a sound write of the records as
// they now are would have: a record changed in place is then found wrong
// only by what it holds.
inline void Reseal(std::string &bytes) {
  for (size_t at = 8; at + kJournalStride <= bytes.size(); at += kJournalStride) {
    const uint32_t sum = IntentRecordChecksum(reinterpret_cast<const unsigned char *>(bytes.data() + at));
    for (size_t i = 0; i < kRecordChecksumSize; ++i) bytes[at + kIntentRecordSize + i] = char(uint8_t(sum >> (8 * i)));
  }
}

}  // namespace trading_test
