/*
 * Runs the bank page without touching a control: handlers check the input, call a plug-in entry
 * and leave a text saying what is under way. The outcome comes later as a notification, whose
 * handler replaces that text and gives the block back to the plug-in. The desk's bank array and
 * the combo's items are parallel lists, so whatever adds or removes a bank must change both at the
 * same index. At login OnBanks collects the banks, AskNextAccount and OnBankAccount fetch the
 * accounts one bank at a time, and LimitStep ends the bank steps by asking for the transfer limit.
 */
#include "trading/bankpage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/emem.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/handles.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"

using tb::TN_TEXT_FLAG;

namespace {

bool IsFailure(WPARAM wParam) { return (wParam & TN_TEXT_FLAG) != 0; }

// Returns a copy, so the text stays usable after the block is freed. The length is capped in case
// the block has no terminator; without a block the fallback is told.
std::string BlockText(LPARAM lParam, const char *fallback) {
  if (!lParam) return fallback;
  const char *text = reinterpret_cast<const char *>(lParam);
  return std::string(text, strnlen(text, tb::kMaxBlockText));
}

// A code filling all nine bytes has no terminator, hence the bounded length.
std::string BankId(const CKivoTransferBankField &bank) {
  const char *id = bank.BankID;  // bytes 0 to 8
  return std::string(id, strnlen(id, 9));
}

// The key of a bank's name in Consign.ini [Bank]: "B" and the bank's code.
std::string BankKey(const CKivoTransferBankField &bank) {
  // A bank with the code "001" gets the key "B001".
  std::string key = "B";
  key += BankId(bank);
  return key;
}

std::string AccountOf(const CKivoTransferBankField &bank) {
  char account[32];
  tb::BankAccountText(bank, account);
  return account;
}

// An amount of money typed as a decimal number; 0 when it is not one.
double ParseAmount(const std::string &text) {
  // Trailing spaces are accepted, other trailing text is not: "12.5 " gives 12.5, "12a" gives 0.
  // errno is cleared first because strtod sets it on a range error but never resets it, so an
  // overflowing number also gives 0.
  const char *begin = text.c_str();
  char *end = nullptr;
  errno = 0;
  const double value = strtod(begin, &end);
  if (end == begin || errno) return 0;
  while (*end == ' ') ++end;
  return *end ? 0 : value;
}

}  // namespace

// Reads in pieces until a read fails or brings no bytes; what was read up to then is returned.
std::string ReadTextFile(const char *path) {
  std::string text;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

// A tick of 0 is taken as 1, because 0 in lastTick means no query yet. A refusal leaves lastTick
// alone, so pressing again does not lengthen the wait: after a pass at 5000, a refused try at
// 12000 still counts from 5000.
bool TQueryGate::Pass(uint32_t now) {
  if (now == 0) now = 1;
  if (lastTick && !TicksElapsed(lastTick, now, intervalMs)) return false;
  lastTick = now;
  return true;
}

std::string TQueryGate::RefusalText() const {
  char text[96];
  snprintf(text, sizeof text, "为减轻对服务器的压力，两次查询之间应间隔 %u 秒。", intervalMs / 1000);
  return text;
}

// "6222021234" becomes "******1234"; "1234" stays as it is, and null gives an empty text.
std::string MaskedBankAccount(const char *account) {
  std::string masked(account ? account : "");
  if (masked.size() > 4) masked.replace(0, masked.size() - 4, masked.size() - 4, '*');
  return masked;
}

TBankPage::TBankPage(TTradeDesk &desk, TQueryGate &gate) : desk_(desk), gate_(gate) {}

// Kind 1 is keyed by the account text, the others by the record's Zero4 field, which may fill its
// array without a terminator.
std::string TBankPage::AccountKey(const CKivoTransferBankField &bank) const {
  if (tradeSystemKind == 1) return AccountOf(bank);
  return std::string(bank.Zero4, strnlen(bank.Zero4, sizeof bank.Zero4));
}

// For kinds 1 and 2 the text contains the account, so an item has to be built again whenever its
// bank's account changes.
std::string TBankPage::ItemText(const CKivoTransferBankField &bank) const {
  const std::string name(bank.BankName, strnlen(bank.BankName, sizeof bank.BankName));
  if (tradeSystemKind != 1 && tradeSystemKind != 2) return name;
  return name + " " + MaskedBankAccount(AccountOf(bank).c_str());
}

void TBankPage::Notice(COLORREF colour, std::string text) {
  noticeColour = colour;
  notice = std::move(text);
}

// A minimum of 0 means there is none to tell; the notice is then blanked, which also removes an
// earlier message.
void TBankPage::MinimumNotice() {
  if (!withdrawMinimum) return Notice(kBlue, "");
  char text[64];
  snprintf(text, sizeof text, "交易期间，出金下限为%i元。", withdrawMinimum);
  Notice(kBlue, text);
}

// Blocks belong to the plug-in and go back through its own function. A handler must copy what it
// needs before calling this.
void TBankPage::Free(LPARAM block) {
  if (block && TradePlugin.TraderDllFree) TradePlugin.TraderDllFree(reinterpret_cast<void *>(block));
}

// The box is modal, so callers set the notice first; showPage then draws it before the box opens.
void TBankPage::ErrorBox(const std::string &text) {
  if (showPage) showPage();
  MessageBoxA(window, text.c_str(), "错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// The pointer goes into the desk's array and holds only until that array changes. Null when
// nothing is selected.
CKivoTransferBankField *TBankPage::Selected() {
  if (selected < 0 || selected >= desk_.banks.GetCount()) return nullptr;
  return &desk_.banks.GetData()[selected];
}

void TBankPage::Enter() {
  fundsPassword.clear();
  bankPassword.clear();
  amount.clear();
  futuresFunds = bankFunds = "待查";
}

void TBankPage::ShowTab(int index) {
  // Without this entry the note panel replaces the page, and the tab and notice stay as they were.
  if (!TradePlugin.QueryBank) {
    notePanel = true;
    return;
  }
  tab = index;
  if (tab == 0) MinimumNotice();
  notePanel = false;
}

void TBankPage::SelectBank(int index) {
  selected = index;
  // The figure was the previous bank's. The futures funds do not depend on the bank and stay.
  bankFunds = "待查";
}

void TBankPage::Transfer(bool bankToFuture) {
  auto *entry = bankToFuture ? TradePlugin.TransferBankToFuture : TradePlugin.TransferFutureToBank;
  CKivoTransferBankField *bank = Selected();
  if (!entry || !bank) return;
  const double value = ParseAmount(amount);
  // Written as a negation so that a NaN is refused along with zero and negative amounts.
  if (!(value > 0)) return Notice(kRed, bankToFuture ? "请正确填写转帐金额。" : "请正确填写转帐金额");
  if (fundsPassword.empty()) return Notice(kRed, "请填写资金密码");
  // The plug-in takes writable buffers, so it gets copies. The page's passwords and amount are
  // cleared before the call, whatever it returns: each attempt needs them typed anew, and a second
  // press cannot repeat the transfer.
  std::string funds = fundsPassword, bankWord = bankPassword, key = AccountKey(*bank);
  fundsPassword.clear();
  bankPassword.clear();
  amount.clear();
  // A copy again, so that the plug-in cannot change the desk's record.
  CKivoTransferBankField record = *bank;
  // Zero means only that the request was taken; OnTransferDone tells how the transfer ended.
  const int r = entry(reinterpret_cast<char *>(&record), key.data(), funds.data(), bankWord.data(), value);
  if (r) {
    char text[48];
    snprintf(text, sizeof text, "转帐失败 (%i) ", r);
    return Notice(kRed, text);
  }
  Notice(kBlue, bankToFuture ? "正在执行转帐（银行转期货）..." : "正在执行转帐（期货转银行）...");
}

void TBankPage::QueryBankFunds() {
  CKivoTransferBankField *bank = Selected();
  if (!TradePlugin.QueryBankBalance || !bank) return;
  std::string funds = fundsPassword.substr(0, 63), bankWord = bankPassword.substr(0, 63);
  // Checked before anything is cleared, so a refused query keeps what was typed. The bank password
  // may be empty here, as in Transfer.
  if (funds.empty()) return Notice(kRed, "请填写资金密码");
  fundsPassword.clear();
  bankPassword.clear();
  amount.clear();
  std::string key = AccountKey(*bank);
  CKivoTransferBankField record = *bank;
  const int r = TradePlugin.QueryBankBalance(reinterpret_cast<char *>(&record), key.data(), funds.data(),
                                             bankWord.data());
  if (r) {
    char text[48];
    snprintf(text, sizeof text, "查银行资金失败 (%i) ", r);
    return Notice(kRed, text);
  }
  Notice(kBlue, "正在查询银行资金...");
}

void TBankPage::QueryFuturesFunds() {
  if (!TradePlugin.QueryTradingAccount) return;
  // Stays an empty text when the plug-in has no entry for the trade date.
  char date[16] = {};
  if (TradePlugin.GetTradeDate) TradePlugin.GetTradeDate(date);
  const int r = TradePlugin.QueryTradingAccount(date, 0);
  if (r) {
    char text[48];
    snprintf(text, sizeof text, "查期货资金失败 (%i) ", r);
    return Notice(kRed, text);
  }
  Notice(kBlue, "正在查询期货资金...");
}

void TBankPage::QueryTransfers(uint32_t now) {
  // Refusals, errors and progress go to the memo, since the notice label is hidden on the records
  // tab.
  if (!gate_.Pass(now)) {
    memo = "\r\n " + gate_.RefusalText();
    return;
  }
  CKivoTransferBankField *bank = Selected();
  if (!TradePlugin.QueryBankTransferDetail || !bank) return;
  std::string key = AccountKey(*bank);
  CKivoTransferBankField record = *bank;
  const int r = TradePlugin.QueryBankTransferDetail(reinterpret_cast<char *>(&record), key.data());
  char text[48];
  if (r) snprintf(text, sizeof text, "查询转帐记录失败 (%i) ", r);
  memo = r ? text : "正在查询转帐记录...";
}

void TBankPage::ClearBanks() {
  desk_.banks.RemoveAll();
  items.clear();
  selected = -1;
}

// The selection stays on the same bank: with 3 selected, removing 1 makes it 2, removing 5 leaves
// it, and removing 3 itself leaves none. The index must be valid.
void TBankPage::RemoveBank(int index) {
  desk_.banks.RemoveAt(index, 1);
  items.erase(items.begin() + index);
  if (selected == index) selected = -1;
  else if (selected > index) --selected;
}

// An empty account means not asked yet, an 'X' in its first byte asked but unanswered. The mark is
// set only once the plug-in took the request, and it makes the next call move on to the following
// bank. False when no bank is left to ask or the request could not be made; callers then go on to
// LimitStep.
bool TBankPage::AskNextAccount() {
  if (!TradePlugin.QueryBankAccount) return false;
  for (int i = 0; i < desk_.banks.GetCount(); ++i) {
    CKivoTransferBankField &bank = desk_.banks.GetData()[i];
    if (bank.BankAccount[0]) continue;
    CKivoTransferBankField record = bank;
    if (TradePlugin.QueryBankAccount(reinterpret_cast<char *>(&record)) != 0) return false;
    std::memset(bank.BankAccount, 0, sizeof bank.BankAccount);
    bank.BankAccount[0] = 'X';
    chainText = "正在查询银行帐号...";
    return true;
  }
  return false;
}

void TBankPage::LimitStep() {
  // Posts the notification a failed limit query would bring, without a text block, so the login
  // chain goes on even when nothing could be asked.
  const auto failed = [this] {
    PostMessageA(window, WM_TRADE_NOTIFY, tb::TN_WITHDRAW_LIMIT | TN_TEXT_FLAG, 0);
  };
  if (!TradePlugin.QueryFutureToBankLimit || desk_.banks.GetCount() == 0) return failed();
  CKivoTransferBankField record = desk_.banks.GetData()[0];
  char text[6] = {};
  std::memcpy(text, record.Zero4, strnlen(record.Zero4, sizeof record.Zero4));
  if (TradePlugin.QueryFutureToBankLimit(reinterpret_cast<char *>(&record), text) != 0) return failed();
  chainText = "正在查询转帐限额...";
}

void TBankPage::OnBanks(WPARAM wParam, LPARAM lParam) {
  if (IsFailure(wParam)) {
    // The dispatcher goes on with the login chain's next step itself.
    Notice(kRed, BlockText(lParam, "查询银行列表失败，系统内存不足。"));
    return Free(lParam);
  }
  // Each bank arrives in a message of its own; one without a block ends the list.
  if (lParam) {
    CKivoTransferBankField bank;
    std::memcpy(&bank, reinterpret_cast<const void *>(lParam), sizeof bank);
    Free(lParam);
    // The name is used as a C string below, so its last byte is forced to zero.
    bank.BankName[sizeof bank.BankName - 1] = 0;
    const std::string key = BankKey(bank);
    // Kept because OnBankAccountChanged takes a newly added bank's name from this file.
    WritePrivateProfileStringA("Bank", key.c_str(), bank.BankName, desk_.AccountFile("Consign.ini").c_str());
    // The item is added only if the record was, or the two lists would no longer match.
    if (desk_.banks.Add(bank) >= 0) items.push_back(ItemText(bank));
    return;
  }
  if (!items.empty()) selected = 0;
  if (!AskNextAccount()) LimitStep();
}

void TBankPage::OnBankAccount(WPARAM wParam, LPARAM lParam) {
  // A failed account query ends the round: the remaining banks are not asked.
  if (IsFailure(wParam)) {
    Free(lParam);
    return LimitStep();
  }
  if (lParam) {
    CKivoTransferBankField answer;
    std::memcpy(&answer, reinterpret_cast<const void *>(lParam), sizeof answer);
    Free(lParam);
    const std::string account = AccountOf(answer);
    for (int i = 0; i < desk_.banks.GetCount(); ++i) {
      CKivoTransferBankField &bank = desk_.banks.GetData()[i];
      // An answer without an account leaves the bank marked as asked, so
      // it is dropped at the end instead of being asked for ever.
      if (std::memcmp(bank.BankID, answer.BankID, 9) != 0 || account.empty()) continue;
      // Zeroed first, so that neither the 'X' mark nor the tail of a longer account remains.
      std::memset(bank.BankAccount, 0, sizeof bank.BankAccount);
      std::memcpy(bank.BankAccount, account.data(), account.size());
      items[size_t(i)] = ItemText(bank);
      break;
    }
    return;
  }
  // A message without a block ends one bank's answer, and the next bank is asked. When none is
  // left, the banks still marked 'X' are dropped, from the end so that removals do not shift the
  // indexes still to be visited.
  if (AskNextAccount()) return;
  for (int i = desk_.banks.GetCount() - 1; i >= 0; --i)
    if (desk_.banks.GetData()[i].BankAccount[0] == 'X') RemoveBank(i);
  if (!items.empty()) selected = 0;
  LimitStep();
}

// An empty account takes the bank off the list, another one replaces the stored account, and a
// bank not yet listed is added. Banks are matched by all nine bytes of the code.
void TBankPage::OnBankAccountChanged(WPARAM, LPARAM lParam) {
  if (!lParam) return;
  CKivoTransferBankField record;
  std::memcpy(&record, reinterpret_cast<const void *>(lParam), sizeof record);
  Free(lParam);
  const std::string account = AccountOf(record);
  for (int i = 0; i < desk_.banks.GetCount(); ++i) {
    CKivoTransferBankField &bank = desk_.banks.GetData()[i];
    if (std::memcmp(bank.BankID, record.BankID, 9) != 0) continue;
    if (account.empty()) {
      RemoveBank(i);
      // RemoveBank leaves no selection when the selected bank itself went; the first remaining one
      // takes over.
      if (selected < 0 && !items.empty()) selected = 0;
    } else {
      std::memset(bank.BankAccount, 0, sizeof bank.BankAccount);
      std::memcpy(bank.BankAccount, account.data(), account.size());
      items[size_t(i)] = ItemText(bank);
    }
    return;
  }
  const std::string key = BankKey(record);
  // The name in the message is discarded in favour of the one saved for this bank code.
  std::memset(record.BankName, 0, sizeof record.BankName);
  GetPrivateProfileStringA("Bank", key.c_str(), "", record.BankName, 48, desk_.AccountFile("Consign.ini").c_str());
  if (desk_.banks.Add(record) < 0) return;
  items.push_back(ItemText(record));
  // Only a first bank is selected by itself; otherwise the trader's choice stands.
  if (items.size() == 1) selected = 0;
}

void TBankPage::OnBankBalance(WPARAM wParam, LPARAM lParam) {
  if (IsFailure(wParam)) {
    // Copied before the box opens and the block is freed, as both the notice and the box use it.
    const std::string text = BlockText(lParam, "查银行资金失败，系统内存不足。");
    Notice(kRed, text);
    ErrorBox(text);
    return Free(lParam);
  }
  if (!lParam) return Notice(kRed, "查银行资金失败，系统内存不足。");
  // Replaces the message that the query is under way.
  MinimumNotice();
  tb::TB_BANK_BALANCE balance;
  std::memcpy(&balance, reinterpret_cast<const void *>(lParam), sizeof balance);
  char text[48];
  snprintf(text, sizeof text, "%.2f", balance.Balance);
  bankFunds = text;
  Free(lParam);
}

void TBankPage::OnBankTransfers(WPARAM wParam, LPARAM lParam) {
  // On failure the block holds a message, on success the path of a file with the records.
  if (IsFailure(wParam) || !lParam) {
    memo = BlockText(lParam, "查转帐记录失败，系统内存不足。");
    return Free(lParam);
  }
  // A path outside the program's folder is neither read nor deleted.
  const std::string path = BlockPathInside(reinterpret_cast<const char *>(lParam), tb::kMaxBlockText);
  // The file serves this one answer: it is read into the memo and then deleted.
  memo = path.empty() ? std::string() : ReadTextFile(path.c_str());
  if (!path.empty()) DeleteFileA(path.c_str());
  Free(lParam);
  memoAtEnd = true;
}

void TBankPage::OnTransferDone(bool bankToFuture, WPARAM wParam, LPARAM lParam) {
  if (IsFailure(wParam)) {
    const std::string text = BlockText(
        lParam, bankToFuture ? "转帐（银行转期货）失败，系统内存不足。" : "转帐（期货转银行）失败，系统内存不足。");
    Notice(kRed, text);
    ErrorBox(text);
    return Free(lParam);
  }
  amount.clear();
  Notice(kBlue, BlockText(lParam, bankToFuture ? "转帐（银行转期货）成功。" : "转帐（期货转银行）成功。"));
  Free(lParam);
  // The transfer changed both balances, so the figures shown are void until queried again. A
  // failed transfer leaves them standing.
  futuresFunds = bankFunds = "待查";
}

void TBankPage::OnNotify(WPARAM wParam, LPARAM lParam) {
  // The low 16 bits carry the code. Handlers still get the whole wParam, because they test it for
  // the failure flag.
  switch (uint32_t(wParam) & 0xFFFF) {
    case tb::TN_BANKS: return OnBanks(wParam, lParam);
    case tb::TN_BANK_BALANCE: return OnBankBalance(wParam, lParam);
    case tb::TN_BANK_TRANSFERS: return OnBankTransfers(wParam, lParam);
    case tb::TN_BANK_TO_FUTURE_DONE: return OnTransferDone(true, wParam, lParam);
    case tb::TN_FUTURE_TO_BANK_DONE: return OnTransferDone(false, wParam, lParam);
    case 38: return OnBankAccountChanged(wParam, lParam);
    // Unhandled codes may carry a block too, and it has to be returned.
    default: return Free(lParam);
  }
}

// Rebuilds the items in the order of the desk's array, so the indexes match again. A selection
// still in range is kept; otherwise it becomes the first bank, or -1 when there is none.
void TBankPage::TakeBanks() {
  items.clear();
  const std::string file = desk_.AccountFile("Consign.ini");
  for (int i = 0; i < desk_.banks.GetCount(); ++i) {
    CKivoTransferBankField &bank = desk_.banks.GetData()[i];
    bank.BankName[sizeof bank.BankName - 1] = 0;
    const std::string key = BankKey(bank);
    WritePrivateProfileStringA("Bank", key.c_str(), bank.BankName, file.c_str());
    items.push_back(ItemText(bank));
  }
  if (selected < 0 || selected >= int(items.size())) selected = items.empty() ? -1 : 0;
}

void TBankPage::OnFuturesFunds(int32_t minimum, double withdrawable) {
  // Stored before MinimumNotice, which builds its text from it.
  withdrawMinimum = minimum;
  MinimumNotice();
  char text[48];
  snprintf(text, sizeof text, "%.2f", withdrawable);
  futuresFunds = text;
}
