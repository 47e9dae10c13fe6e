/*
 * Collects the tradable contracts one by one in a temporary file and then loads them, sorted, into
 * the desk. Begin empties the desk's table, Add completes each contract with the product's
 * defaults from "Consign.ini" and appends it as 72 bytes, and Finish checks the file's size, reads
 * it back, sorts and installs the records and builds the groups. Abandon drops an unfinished list.
 * The running count ties these together, as it tells Finish how long the file must be.
 */
#include "trading/contracts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fileapi.h"
#include "platform/profile.h"
#include "trading/deskdata.h"

namespace {

// Stores the low byte first on any machine: 0x01020304 becomes 04 03 02 01. GetU32 reads the same
// order.
void PutU32(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}
uint32_t GetU32(const uint8_t *in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// "%u,%u,%u" of a stop section: loss, profit, trailing; no loss, no trailing.
void ReadStops(const char *section, const char *product, const char *file, uint32_t *loss, uint32_t *profit,
               uint32_t *trailing) {
  char text[64] = {};
  GetPrivateProfileStringA(section, product, "0,0,0", text, sizeof text, file);
  unsigned values[3] = {};
  // Numbers missing from the text stay 0: "30" gives a loss of 30 and nothing else. "0,50,20"
  // keeps the profit of 50 but loses the trailing 20.
  if (sscanf(text, "%u,%u,%u", &values[0], &values[1], &values[2]) < 1) values[0] = 0;
  *loss = values[0];
  *profit = values[1];
  *trailing = values[0] == 0 ? 0 : values[2];
}

}  // namespace

// The offsets must match those in DeserializeContract. Clearing the buffer first gives the unused
// bytes 7, 15, 28 to 31 and 68 to 71 a fixed value.
void SerializeContract(const CContractInfo &r, uint8_t out[72]) {
  memset(out, 0, 72);
  memcpy(out, r.InstrumentID, 7);
  memcpy(out + 8, r.ExchangeID, 7);
  PutU32(out + 16, uint32_t(r.VolumeMultiple));
  PutU32(out + 20, uint32_t(r.DefaultOpenVolume));
  PutU32(out + 24, uint32_t(r.DefaultCloseVolume));
  // The price tick travels as its raw 64 bits, so it comes back exactly, without rounding.
  uint64_t tick;
  memcpy(&tick, &r.PriceTick, 8);
  PutU32(out + 32, uint32_t(tick));
  PutU32(out + 36, uint32_t(tick >> 32));
  const uint32_t stops[6] = {r.BuyLoss, r.SellLoss, r.BuyProfit, r.SellProfit, r.BuyTrailing, r.SellTrailing};
  for (int i = 0; i < 6; ++i) PutU32(out + 40 + 4 * i, stops[i]);
  out[64] = r.Stock.market;
  out[65] = r.Stock.kind;
  out[66] = uint8_t(r.Stock.stock);
  out[67] = uint8_t(r.Stock.stock >> 8);
}

void DeserializeContract(const uint8_t in[72], CContractInfo &r) {
  // Starting from a fresh record resets the fields that the 72 bytes do not carry and leaves a
  // zero after the seven copied characters.
  r = CContractInfo{};
  memcpy(r.InstrumentID, in, 7);
  memcpy(r.ExchangeID, in + 8, 7);
  r.VolumeMultiple = int32_t(GetU32(in + 16));
  r.DefaultOpenVolume = int32_t(GetU32(in + 20));
  r.DefaultCloseVolume = int32_t(GetU32(in + 24));
  const uint64_t tick = uint64_t(GetU32(in + 32)) | uint64_t(GetU32(in + 36)) << 32;
  memcpy(&r.PriceTick, &tick, 8);
  uint32_t *stops[6] = {&r.BuyLoss, &r.SellLoss, &r.BuyProfit, &r.SellProfit, &r.BuyTrailing, &r.SellTrailing};
  for (int i = 0; i < 6; ++i) *stops[i] = GetU32(in + 40 + 4 * i);
  r.Stock.market = in[64];
  r.Stock.kind = in[65];
  r.Stock.stock = uint16_t(in[66] | in[67] << 8);
}

// Equal contracts compare false both ways, as the sort requires; Finish's stable sort then keeps
// them in the order they were added.
bool ContractBefore(const CContractInfo &a, const CContractInfo &b) {
  if (a.Stock.market != b.Stock.market) return a.Stock.market < b.Stock.market;
  if (a.Stock.kind != b.Stock.kind) return a.Stock.kind < b.Stock.kind;
  return a.Stock.stock < b.Stock.stock;
}

TContractList::~TContractList() { Abandon(); }

std::string TContractList::FilePath() const { return desk_.AccountFile("Contract.dat"); }

// Leaves no handle behind, so repeated calls do nothing and the next Add opens the file again.
void TContractList::CloseFile() {
  if (file_ && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = nullptr;
}

// Abandon must come first, since it clears the active flag and the count. From here until Finish
// succeeds the desk has no contracts. Forgetting the product defaults makes the new list read the
// settings again.
void TContractList::Begin() {
  Abandon();
  desk_.FreeContracts();
  count_ = 0;
  incomplete = false;
  productDefaults_.clear();
  active_ = true;
}

// The handle does not share deletion, so the file has to be closed before it can be deleted. After
// Finish both conditions are false and nothing is deleted.
void TContractList::Abandon() {
  CloseFile();
  if (active_ || count_ > 0) DeleteFileA(FilePath().c_str());
  active_ = false;
  count_ = 0;
}

bool TContractList::BuildRecord(const tb::TB_CONTRACT &contract, CContractInfo &r) {
  char code[8] = {};
  memcpy(code, contract.InstrumentID, 7);
  const STKPTR stock = LookupContractStock(code, desk_.MergerMinute());
  if (stock.IsNone()) return false;
  r = CContractInfo{};
  memcpy(r.InstrumentID, code, 7);
  memcpy(r.ExchangeID, contract.ExchangeID, 7);
  r.ExchangeID[7] = 0;
  r.VolumeMultiple = contract.Attribute;
  r.PriceTick = contract.PriceTick;
  r.Stock = stock;
  // The four per-product sections, read once per product and list.
  const char *product = ContractProductCode(r.InstrumentID);
  // Contracts of one product share a single reading of the settings; a product without entries
  // opens with volume 1, closes with 0 and has no stops.
  auto known = productDefaults_.find(product);
  if (known == productDefaults_.end()) {
    const std::string file = desk_.AccountFile("Consign.ini");
    CContractInfo d{};
    d.DefaultOpenVolume = int32_t(GetPrivateProfileIntA("DefVol", product, 1, file.c_str()));
    d.DefaultCloseVolume = int32_t(GetPrivateProfileIntA("DefCloseVol", product, 0, file.c_str()));
    ReadStops("AutoBuyStop", product, file.c_str(), &d.BuyLoss, &d.BuyProfit, &d.BuyTrailing);
    ReadStops("AutoSellStop", product, file.c_str(), &d.SellLoss, &d.SellProfit, &d.SellTrailing);
    known = productDefaults_.emplace(product, d).first;
  }
  const CContractInfo &d = known->second;
  r.DefaultOpenVolume = d.DefaultOpenVolume;
  r.DefaultCloseVolume = d.DefaultCloseVolume;
  r.BuyLoss = d.BuyLoss, r.BuyProfit = d.BuyProfit, r.BuyTrailing = d.BuyTrailing;
  r.SellLoss = d.SellLoss, r.SellProfit = d.SellProfit, r.SellTrailing = d.SellTrailing;
  return true;
}

// False means trouble with the file only. A contract that is not valid or has no known instrument
// is skipped and still returns true.
bool TContractList::Add(const tb::TB_CONTRACT &contract) {
  if (contract.Valid == 0) return true;
  CContractInfo record;
  if (!BuildRecord(contract, record)) return true;
  active_ = true;
  if (!file_) {
    const std::string path = FilePath();
    // The first record empties whatever file was left behind. Later ones open the existing file,
    // which happens after a failed write has closed it, and go on at its end.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           count_ == 0 ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      // This contract is not counted, so the size check in Finish cannot notice its absence; the
      // flag is what records it.
      incomplete = true;
      return false;
    }
    file_ = f;
    if (SetFilePointer(file_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
      CloseFile();
      incomplete = true;
      return false;
    }
  }
  ++count_;  // counted before the write: a short write shows at the end
  uint8_t bytes[72];
  SerializeContract(record, bytes);
  DWORD written = 0;
  // A record adds at most 72 bytes, so later ones cannot make up a shortfall: three counted with
  // one not written leave 144 bytes instead of 216, and Finish refuses the list.
  if (!WriteFile(file_, bytes, sizeof bytes, &written, nullptr) || written != sizeof bytes) {
    CloseFile();
    return false;
  }
  return true;
}

// Returns null on success, else the message to show. The count is taken and reset at the start, so
// each way out leaves the list idle.
const char *TContractList::Finish() {
  CloseFile();
  const std::string path = FilePath();
  const int32_t count = count_;
  active_ = false;
  count_ = 0;
  if (count <= 0) {
    DeleteFileA(path.c_str());
    return "没有可以交易的合约。";
  }
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DeleteFileA(path.c_str());
    return "读取临时文件失败。";
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(f, &high);
  // A failed GetFileSize is caught here too: its 0xFFFFFFFF is odd and cannot equal a multiple of
  // 72.
  if (high != 0 || uint64_t(size) != uint64_t(count) * 72) {
    CloseHandle(f);
    DeleteFileA(path.c_str());
    return "写入临时文件失败。";
  }
  std::vector<uint8_t> bytes;
  std::vector<CContractInfo> records;
  try {
    bytes.resize(size_t(size));
    records.resize(size_t(count));
  } catch (const std::bad_alloc &) {
    CloseHandle(f);
    DeleteFileA(path.c_str());
    return "内存不足。";
  }
  DWORD read = 0;
  const BOOL ok = ReadFile(f, bytes.data(), size, &read, nullptr);
  CloseHandle(f);
  DeleteFileA(path.c_str());
  if (!ok || read != size) return "读取临时文件失败。";
  for (int32_t i = 0; i < count; ++i) DeserializeContract(bytes.data() + size_t(i) * 72, records[size_t(i)]);
  std::stable_sort(records.begin(), records.end(), ContractBefore);
  if (!desk_.SetContracts(records.data(), count)) return "内存不足。";
  desk_.LoadShortContractNames();
  // Groups hold places in the desk's table, so they can be built only once the sorted contracts
  // are installed.
  BuildContractGroups(desk_);
  return nullptr;
}

// First and Last span a group but may enclose others: names A, A, B, A give A the range 0 to 3 and
// B the range 2 to 2. The name buffer is zeroed because all 8 bytes are compared.
void BuildContractGroups(TTradeDesk &desk) {
  desk.groups.RemoveAll();
  for (int32_t i = 0; i < desk.contractCount; ++i) {
    char name[8] = {};
    ContractGroupName(desk.contracts[i], name);
    ContractNameList *groups = desk.groups.GetData();
    int g = 0;
    while (g < desk.groups.GetCount() && memcmp(groups[g].GroupName, name, sizeof name) != 0) ++g;
    if (g < desk.groups.GetCount()) {
      groups[g].Last = i;
      continue;
    }
    ContractNameList group = {};
    memcpy(group.GroupName, name, sizeof group.GroupName);
    group.First = group.Last = i;
    desk.groups.Add(group);
  }
}

std::vector<std::string> ContractGroupCodes(const TTradeDesk &desk, int group) {
  std::vector<std::string> codes;
  if (group < 0 || group >= desk.groups.GetCount() || !desk.contracts) return codes;
  const ContractNameList &g = desk.groups.GetData()[group];
  for (int32_t i = std::max(g.First, 0); i <= g.Last && i < desk.contractCount; ++i) {
    char name[8] = {};
    ContractGroupName(desk.contracts[i], name);
    // Leaves out contracts of other groups lying within the range, such as the B at place 2 in a
    // range of A from 0 to 3.
    if (memcmp(name, g.GroupName, sizeof name) == 0)
      codes.emplace_back(desk.contracts[i].InstrumentID, strnlen(desk.contracts[i].InstrumentID, 8));
  }
  return codes;
}
