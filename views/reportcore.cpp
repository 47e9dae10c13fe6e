/*
 * Keeps the list of instruments behind the quote report and answers what a view needs to draw and
 * move through it. LoadRows or LoadSortAnswer first fills the rows from a block; the sorts, flash
 * tests and selection moves then work on those rows up to rowCount. Server sorting runs in two
 * steps, a request built from the block and an answer file turned into values by the current sort
 * column and direction. Quote pushes and the flash timer meet in the tick counter that stamps
 * rows. Edits go to the block or to the hidden-codes file, not just to the rows, so they outlast a
 * reload.
 */
#include "views/reportcore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "market/blocks.h"
#include "market/dataio5.h"
#include "market/utildata.h"
#include "platform/fileapi.h"
#include "platform/profile.h"

std::string HideCodeFile() { return std::string(UserDataPath) + "HideCode.ini"; }

namespace {

constexpr int kHiddenValueSize = 4096;

// The block's name is the key, and a missing key reads as an empty string. At most 4095 characters
// come back, the limit HideRow keeps to when it writes.
std::string HiddenValue(const BLOCK *block) {
  std::vector<char> text(kHiddenValueSize);
  GetPrivateProfileStringA("Hide", block->name, "", text.data(), DWORD(text.size()), HideCodeFile().c_str());
  return text.data();
}

// True when code is a whole comma-separated item of the value.
bool HasItem(const std::string &value, const char *code) {
  const size_t n = std::strlen(code);
  if (!n) return false;
  // Goes on after a partial hit, because a code may occur inside a longer one: "0001" is found
  // within "600000,000001", but the character before it is no comma, so it doesn't count.
  for (size_t at = value.find(code); at != std::string::npos; at = value.find(code, at + 1)) {
    const bool starts = at == 0 || value[at - 1] == ',';
    const bool ends = at + n == value.size() || value[at + n] == ',';
    if (starts && ends) return true;
  }
  return false;
}

std::string CodeOf(const REPORTROW &row) {
  const STKINFO *info = GetStockInfo(STKPTR(row.market, 0, row.stock));
  // The length is bounded by the field, so a code that fills it without a NUL is still read
  // correctly. An instrument without a name entry gives an empty code, which HasItem never
  // matches, so its row can't be hidden.
  return info ? std::string(info->code, strnlen(info->code, sizeof info->code)) : std::string();
}

float FloatAt(const uint8_t *record, int offset) {
  float f;
  // Copied bytewise because the floats start at offsets 3, 7 and 11 of a packed record and are not
  // aligned.
  std::memcpy(&f, record + offset, sizeof f);
  return f;
}

// Restores the rule that a member's position equals its index; needed after each insert, move or
// delete, since the sort by position relies on it.
void Renumber(BLOCK *block) {
  for (int i = 0; i < block->memberCount; ++i) {
    block->members[i].position = uint16_t(i);
    block->members[i].reserved6 = 0;
    block->members[i].reserved8 = 0;
  }
}

}  // namespace

// Both arrays are allocated once at full size and zeroed; they never grow, so whatever fills them
// must clip to kReportMaxRows.
TReportCore::TReportCore()
    : rows(new REPORTROW[kReportMaxRows]()), values(new double[kReportMaxRows]()) {}

TReportCore::~TReportCore() {
  delete[] rows;
  delete[] values;
}

void TReportCore::LoadRows(const BLOCK *block) {
  rowCount = 0;
  if (!block || !block->members) return;
  rowCount = std::min<int>(block->memberCount, kReportMaxRows);
  // Copies members as raw bytes, which needs a block member to have the size and leading layout of
  // REPORTROW. The bytes under the stamp and the mask mean nothing here and are cleared next.
  std::memcpy(rows, block->members, size_t(rowCount) * sizeof(REPORTROW));
  for (int i = 0; i < rowCount; ++i) rows[i].flashStamp = 0, rows[i].changedMask = 0;
  if (block->kind < kBlockUser) RemoveHiddenCodes(block);
}

void TReportCore::RemoveHiddenCodes(const BLOCK *block) {
  const std::string value = HiddenValue(block);
  if (value.empty()) return;
  // Runs from the end so that a removal shifts only rows already tested. The values move along
  // with the rows to keep each pair together after a server sort.
  for (int i = rowCount - 1; i >= 0; --i) {
    if (!HasItem(value, CodeOf(rows[i]).c_str())) continue;
    std::memmove(rows + i, rows + i + 1, size_t(rowCount - i - 1) * sizeof *rows);
    std::memmove(values + i, values + i + 1, size_t(rowCount - i - 1) * sizeof *values);
    --rowCount;
  }
}

int TReportCore::FindRow(int market, int stock) const {
  for (int i = 0; i < rowCount; ++i)
    if (rows[i].market == market && rows[i].stock == stock) return i;
  return -1;
}

STKPTR TReportCore::RowStock(int row) const {
  if (row < 0 || row >= rowCount) return STKPTR();
  return STKPTR(rows[row].market, rows[row].kind, rows[row].stock);
}

bool TReportCore::IsLocalSortColumn(int column) {
  return column == 0 || column == 1 || column == 9 || (column >= 46 && column <= 53) || column == 57;
}

void TReportCore::SortLocal() {
  if (sortColumn == 0)
    SortRowsByPosition(rows, rowCount, direction);
  else if (sortColumn == 1 || sortColumn == 9)
    SortRowsByCode(rows, rowCount, direction);
  else
    SortRowsByFinance(rows, rowCount, direction, sortColumn);
}

// Columns sharing a kind get the same raw floats from the server, and LoadSortAnswer derives the
// column's own value from them. Column 56, for example, is asked for as 10 and then divides the
// price by the net assets per share.
int TReportCore::ServerSortKind(int column) {
  if (column == 22) return 7;
  if (column == 23 || column == 54 || column == 55 || column == 56 || column == 58) return 10;
  return column;
}

bool TReportCore::BuildSortRequest(const BLOCK *block, ReportSortRequest *request) const {
  if (!block || !block->members || !block->memberCount) return false;
  request->sortKind = ServerSortKind(sortColumn);
  if (block->kind < kBlockServer) {
    // Below kBlockServer the block id is enough and travels in count. Other blocks must list their
    // members, cut to the first 320, in an array that passes to the caller on success.
    request->count = uint32_t(block->blockId);
    request->codes = nullptr;
    return true;
  }
  const int n = std::min<int>(block->memberCount, kSortRequestMembers);
  STKMS *codes = new (std::nothrow) STKMS[size_t(n)];
  if (!codes) return false;
  for (int i = 0; i < n; ++i) codes[i] = STKMS{block->members[i].market, block->members[i].stock};
  request->count = uint32_t(n);
  request->codes = codes;
  return true;
}

// Record k supplies the value of row k, so the rows are first put back into block order, whatever
// sort they had before.
bool TReportCore::LoadSortAnswer(const BLOCK *block, const char *path) {
  if (!block || !block->members || !block->memberCount) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Succeeds only for a complete record; a file that ends early leaves the remaining rows with
  // their fallback values.
  auto read = [file](uint8_t *buffer, size_t size) {
    DWORD got = 0;
    return ReadFile(file, buffer, DWORD(size), &got, nullptr) && got == size;
  };
  rowCount = std::min<int>(block->memberCount, kReportMaxRows);
  std::memcpy(rows, block->members, size_t(rowCount) * sizeof(REPORTROW));
  for (int i = 0; i < rowCount; ++i) rows[i].flashStamp = 0, rows[i].changedMask = 0;
  const int column = sortColumn;
  // These columns take no value from the file, so the rows stay in block order and the old values
  // are left alone.
  if (column == 0 || column == 1 || column == 9 || (column >= 30 && column <= 33)) {
    CloseHandle(file);
    return true;
  }
  // A record is a market byte, a two-byte stock index and then floats from offset 3: three of them
  // in 15 bytes, two in 11, one in 8.
  const int size = column == 12 ? 15
                   : (column == 10 || column == 11 || column == 13 || column == 14 || column == 20 ||
                      column == 21 || column == 23 || column == 54 || column == 55 || column == 56 || column == 58)
                       ? 11
                       : 8;
  uint8_t record[15];
  double index = 0;  // column 14: the change of the market's first instrument
  bool indexKnown = false;
  if (column == 14) {
    read(record, 11);  // the leading record is skipped, whole or not
    const REALQUOTE *first = QuoteOf(rows[0].market, 0);
    if (first && first->prevClose) {
      indexKnown = true;
      if (first->last) index = (double(first->last) - first->prevClose) * 100 / first->prevClose;
    }
  }
  // Direction 1 sorts descending and 0 ascending, so a missing value of 0 or 1e15 goes behind the
  // positive ones either way. Column 58 can be negative and therefore needs -1e15 to end up last
  // when descending.
  const double fallback = direction == 1 ? 0.0 : 1e15;
  for (int k = 0; k < rowCount; ++k) {
    double v = fallback;
    if (column == 13) v = 1.0;
    if (column == 20 || column == 21 || column == 12) v = 0;
    if (column == 58) v = direction == 1 ? -1e15 : 1e15;
    const bool whole = read(record, size_t(size));
    if (whole) {
      const double a = FloatAt(record, 3), b = size >= 11 ? FloatAt(record, 7) : 0, c = size >= 15 ? FloatAt(record, 11) : 0;
      const double p = a != 0 ? a : b;
      const STKINFO *info = GetStockInfo(STKPTR(rows[k].market, 0, rows[k].stock));
      const double divisor = info ? info->priceDivisor : 0;
      // The record names its instrument by market and stock bytes; only an
      // instrument inside the market table is read or written.
      uint16_t stock;
      std::memcpy(&stock, record + 1, sizeof stock);
      const int recordMarket = record[0];
      const FINANCE *f = FinanceOf(recordMarket, stock);
      switch (column) {
        case 10:
          if (divisor != 0) v = (a - b) / divisor;
          break;
        case 11:
          // With a = 1050 and b = 1000 this gives 5 percent. Column 14 further down subtracts the
          // first instrument's change, so an index of 2 leaves 3.
          if (std::trunc(b) != 0) v = (a - b) * 100 / b;
          break;
        case 13: {
          const TMarketData *md = MarketAt(rows[k].market);
          const int kind = info ? info->kind : 255;
          if (b > 0.01 && b < 1e8 && md && kind < std::min<int>(md->m_info.kindCount, kMaxStockKinds)) {
            const MKKINDINFO &ki = md->m_info.kinds[kind];
            // Scales a to a full day before comparing it with b: 240 minutes, a = 500, b = 1000
            // and minute 119 give 240 * 500 / 1000 / 120 = 1. The + 1 keeps minute 0 from dividing
            // by zero.
            v = double(ki.minutesPerDay) * a / b / (ki.currentTradingMinute + 1);
          }
          break;
        }
        case 20:
          // Balance of the two amounts in percent: 300 against 100 gives 50. The test on the sum
          // prevents a division by zero.
          if (a + b > 0) v = (a - b) * 100 / (a + b);
          break;
        case 14:
          if (indexKnown && std::trunc(b) != 0) v = (a - b) * 100 / b - index;
          break;
        case 21: {
          if (std::trunc(b) != 0) v = (a - b) * 100 / b;
          TMarketData *md = MarketAt(recordMarket);
          // Also stores the result in the market table, so reading an answer for column 21 changes
          // shared quotes. The QuoteOf test ensures that the market exists and the index lies
          // within its arrays before the write.
          if (QuoteOf(recordMarket, stock)) md->m_quotes[stock].fastChange = float(v);
          break;
        }
        case 12:
          if (std::trunc(c) != 0) v = (a - b) * 100 / c;
          break;
        case 22:
          if (f && f->floatShares != 0) v = a / f->floatShares;
          break;
        // Zero or negative earnings keep the fallback, which puts such instruments behind those
        // with a ratio in both directions.
        case 23:
          if (f && (std::trunc(a) != 0 || std::trunc(b) != 0) && f->projectedEarningsPerShare > 0)
            v = p / f->projectedEarningsPerShare;
          break;
        case 54:
        case 55:
          if (f && (std::trunc(a) != 0 || std::trunc(b) != 0))
            v = p * (column == 54 ? f->floatShares : f->totalShares);
          break;
        case 56:
          if (f && (std::trunc(a) != 0 || std::trunc(b) != 0) && f->netAssetsPerShare > 0)
            v = p / f->netAssetsPerShare;
          break;
        case 58:
          if (f && std::trunc(a) != 0 && std::trunc(b) != 0 && f->indexWeight != 0) v = (a - b) / b * f->indexWeight;
          break;
        default:
          if (divisor != 0) v = a / divisor;
          break;
      }
    }
    // Floats from the file may be infinite or no number, and the divisions may overflow; the
    // fallback keeps such values out of the sort.
    values[k] = std::isfinite(v) ? v : fallback;
  }
  CloseHandle(file);
  SortRowsByValue(rows, values, rowCount, direction);
  // Must wait until all records are read, since removing a row earlier would break the pairing of
  // record k with row k.
  if (block->kind < kBlockUser) RemoveHiddenCodes(block);
  return true;
}

int TReportCore::OnQuote(int market, int stock, uint32_t mask) {
  const int row = FindRow(market, stock);
  // A mask of 0 still reports the row but neither restarts its flash nor clears the fields marked
  // before.
  if (row >= 0 && mask) {
    rows[row].changedMask = mask;
    rows[row].flashStamp = tickCounter;
    lastFlashStamp = tickCounter;
    flashStamped = true;
  }
  return row;
}

bool TReportCore::FlashesPending() const {
  // The counter runs 0..64999, so 65000 is added before the remainder: a stamp of 64995 seen at
  // tick 5 gives 10 elapsed ticks, still flashing. flashStamped tells a real stamp of 0 from no
  // stamp at all.
  return flashStamped && (int(tickCounter) - int(lastFlashStamp) + 65000) % 65000 < kFlashTicks;
}

bool TReportCore::IsRowFlashing(int row) {
  if (row < 0 || row >= rowCount) return false;
  const int elapsed = (int(tickCounter) - int(rows[row].flashStamp) + 65000) % 65000;
  if (elapsed < kFlashTicks) return true;
  // The stamp stays, and once the counter has gone round it would look recent again; the cleared
  // mask keeps old cells from flashing then.
  rows[row].changedMask = 0;
  return false;
}

bool TReportCore::IsCellFlashing(int column, int row) {
  uint32_t bit = 0;
  switch (column) {
    case 6: bit = kChangedLast; break;
    case 24: bit = kChangedLastVolume; break;
    case 25: bit = kChangedBid; break;
    case 26: bit = kChangedAsk; break;
    case 28: bit = kChangedBidVolume; break;
    case 29: bit = kChangedAskVolume; break;
    case 7: bit = kChangedVolume; break;
    default: return false;
  }
  // The mask is tested before the stamp, because a freshly loaded row has stamp 0, which looks
  // recent while the counter is low.
  if (row < 0 || row >= rowCount || !(rows[row].changedMask & bit)) return false;
  return IsRowFlashing(row);
}

// A group is a run of adjacent rows whose codes share the first four characters, so the result
// depends on the current sort. The jump leaves the current run, wraps at the end of the list and
// picks the heaviest row of the run it reaches; on a tie the row met first wins.
int TReportCore::GroupJumpRow(int row, bool down) const {
  if (rowCount <= 0 || row < 0 || row >= rowCount) return row;
  char codes[2][4];
  auto group = [&](int r, char *out) {
    const STKINFO *info = GetStockInfo(STKPTR(rows[r].market, 0, rows[r].stock));
    std::memset(out, 0, 4);
    if (info) std::memcpy(out, info->code, 4);
  };
  auto same = [&](int a, int b) {
    group(a, codes[0]);
    group(b, codes[1]);
    return std::memcmp(codes[0], codes[1], 4) == 0;
  };
  auto weight = [&](int r) {
    const STKINFO *info = GetStockInfo(STKPTR(rows[r].market, 0, rows[r].stock));
    const REALQUOTE *q = QuoteOf(rows[r].market, rows[r].stock);
    // A fifth code character of '2' weighs nothing, like a missing quote, so such a row is chosen
    // only when no later row of its run weighs more.
    if (!info || !q || info->code[4] == '2') return 0.0;
    return double(q->volume) + q->amount;
  };
  int i = row;
  if (down) {
    while (i < rowCount && same(i, row)) ++i;
    if (i >= rowCount) i = 0;
    int best = i;
    for (int j = i + 1; j < rowCount && same(j, i); ++j)
      if (weight(j) > weight(best)) best = j;
    return best;
  }
  while (i >= 0 && same(i, row)) --i;
  if (i < 0) i = rowCount - 1;
  int best = i;
  for (int j = i - 1; j >= 0 && same(j, i); --j)
    if (weight(j) > weight(best)) best = j;
  return best;
}

// With 20 rows and 8 visible, g is 21 and lastTop 13: paging down goes from top 1 to 9, 13 and
// back to 1, paging up from 1 to 13, 5 and 1. The selection keeps its distance from the top,
// limited to the last row.
void TReportCore::PageMove(bool down, int visible, int *topRow, int *selected) const {
  const int g = std::max(rowCount, 1) + 1;  // grid rows with the header
  const int v = std::max(visible, 1);
  const int distance = std::max(*selected - *topRow, 0);
  int top = *topRow;
  const int lastTop = std::max(g - v, 1);
  if (down)
    top = top + v < g ? std::min(top + v, lastTop) : 1;
  else
    top = top > 1 ? std::max(top - v, 1) : lastTop;
  *topRow = top;
  *selected = std::min(top + distance, g - 1);
}

void TReportCore::LineMove(bool down, int *selected) const {
  // An empty report counts as one row, so the selection stays at 1.
  const int last = std::max(rowCount, 1);
  int s = *selected + (down ? 1 : -1);
  if (s > last) s = 1;
  if (s < 1) s = last;
  *selected = s;
}

bool TReportCore::DeleteFromUserBlock(BLOCK *block, int row) {
  if (!block || block->kind != kBlockUser || !block->members || row < 0 || row >= rowCount) return false;
  const int n = std::min<int>(block->memberCount, kReportMaxRows);
  int t = -1;
  // The report may be sorted differently from the block, so the row number can't index the
  // members; the instrument is looked up instead, and the last match is deleted.
  for (int i = 0; i < n; ++i)
    if (block->members[i].market == rows[row].market && block->members[i].stock == rows[row].stock) t = i;
  if (t < 0) return false;
  std::memmove(block->members + t, block->members + t + 1, size_t(n - t - 1) * sizeof *block->members);
  block->memberCount = uint16_t(n - 1);
  Renumber(block);
  SaveUserBlocks();
  return true;
}

bool TReportCore::HideRow(const BLOCK *block, int row) {
  if (!block || block->kind >= kBlockUser || row < 0 || row >= rowCount) return false;
  std::string value = HiddenValue(block);
  const std::string code = CodeOf(rows[row]);
  if (!code.empty() && !HasItem(value, code.c_str())) {
    std::string next = value.empty() ? code : value + "," + code;
    // A longer list would be cut when HiddenValue reads it back, so it isn't written; the row
    // still disappears until the next load.
    if (next.size() < size_t(kHiddenValueSize))
      WritePrivateProfileStringA("Hide", block->name, next.c_str(), HideCodeFile().c_str());
  }
  std::memmove(rows + row, rows + row + 1, size_t(rowCount - row - 1) * sizeof *rows);
  --rowCount;
  return true;
}

void TReportCore::UnhideAll(const BLOCK *block) {
  // Leaves the key with an empty value, which RemoveHiddenCodes takes as nothing hidden. The rows
  // return with the next load.
  if (block) WritePrivateProfileStringA("Hide", block->name, "", HideCodeFile().c_str());
}

TReportCore::DropResult TReportCore::DropStock(BLOCK *block, STKPTR stock, int d) {
  if (!block || !block->members) return kDropRefused;
  const int n = std::min<int>(block->memberCount, kMaxBlockMembers);
  int t = -1;
  for (int i = 0; i < n && t < 0; ++i)
    if (block->members[i].market == stock.market && block->members[i].stock == stock.stock) t = i;
  if (t >= 0) {
    if (block->kind != kBlockUser) return kDropRefused;
    // A target outside the block means the last place.
    if (d < 0 || d >= n) d = n - 1;
    if (d != t) {
      const BLOCKMEMBER moved = block->members[t];
      // The members between the two places close the gap before the moved one is put down: with A
      // B C D, moving 1 to 3 gives A C D B, moving 3 to 1 gives A D B C.
      if (t < d)
        std::memmove(block->members + t, block->members + t + 1, size_t(d - t) * sizeof moved);
      else
        std::memmove(block->members + d + 1, block->members + d, size_t(t - d) * sizeof moved);
      block->members[d] = moved;
    }
    Renumber(block);
    LoadRows(block);
    SaveUserBlocks();
    return kDropMoved;
  }
  if (block->kind < kBlockUser) return kDropSystemBlock;
  if (n >= kMaxBlockMembers) return kDropFull;
  // Unlike a move, an insert may target n itself, which appends. The check for a full block comes
  // first because the shift below needs one free place at the end.
  if (d < 0 || d > n) d = n;
  std::memmove(block->members + d + 1, block->members + d, size_t(n - d) * sizeof *block->members);
  BLOCKMEMBER &m = block->members[d];
  std::memset(&m, 0, sizeof m);
  m.market = stock.market;
  m.kind = stock.kind;
  m.stock = stock.stock;
  block->memberCount = uint16_t(n + 1);
  Renumber(block);
  SaveUserBlocks();
  return kDropInserted;
}
