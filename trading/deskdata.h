// The trading desk's state of one session, without any window: the record
// arrays (orders, trades, positions, tasks, banks, drop-down groups, short
// names, quick-order keys, condition orders), the contract table with its
// look-up index, the trading options and the daily trade log's handle. The
// main window owns one; tests make as many as they like.
//
// Also the small questions the desk answers about contracts and tasks, and
// the per-account files of the short names ([ShortCut] of "Consign.ini")
// and the quick-order keys ("OptionShortcut.dat").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/earray.h"
#include "trading/accountreport.h"
#include "trading/deskrecords.h"
#include "trading/stopstore.h"
#include "trading/tradingoptions.h"

class TFiringJournal;

class TTradeDesk {
 public:
  TTradeDesk();
  ~TTradeDesk();
  TTradeDesk(const TTradeDesk &) = delete;
  TTradeDesk &operator=(const TTradeDesk &) = delete;

  // The account the plug-in reports; the per-account folder is the user
  // data folder followed by it.
  void SetAccount(const char *account);
  const char *Account() const { return account_; }
  // "<data folder><account>\" and a file in it.
  std::string AccountFolder() const;
  std::string AccountFile(const char *name) const;

  // Owner of the desk's message boxes.
  HWND owner = nullptr;
  // A box the desk puts up by itself (a file it could not read or write on
  // a path a timer, a quote or a login by itself reaches): true when the
  // window is locked and has kept the text to tell after the unlock, so
  // that nothing comes over the lock's page. Empty: never kept.
  std::function<bool(const char *text)> keptForUnlock;
  // That box over boxOwner (true), or its text kept for the unlock.
  bool TellBox(HWND boxOwner, const char *text, const char *caption, UINT type);
  // The quote server's minute of the day (UTC); the desk adds 480 for the
  // exchange's minute. By default the system clock's.
  std::function<int()> serverMinute;

  // ---- the arrays ----
  EArray<CKivoOrderField> orders{128};
  EArray<Trade_Lite> trades{256};
  EArray<InvestorPosition_Lite> positions{16};
  EArray<OrderScript> tasks{32};
  EArray<CKivoTransferBankField> banks{4};
  EArray<ContractNameList> groups{64};
  EArray<ShortContractName> shortNames{32};
  EArray<OptionShortcut> shortcuts{16};
  EArray<ConditionOrder> conditions{16};
  // The order lists asked of the broker, counted, and the count of the one
  // whose whole answer the order array was last filled with: an order call
  // whose answer was lost is looked for only in a list asked after it.
  uint32_t orderListsAsked = 0;
  uint32_t orderListHeld = 0;
  // The drops of the trading link heard, counted: a call lost with the link
  // up finds by it whether the link was down before its lists came.
  uint32_t linkDrops = 0;
  // The tick counts (never 0) at which the latest order list was asked and
  // the one the array holds was asked (0: none asked): a call a crash cut
  // short is judged only by a list asked after the call's seconds.
  uint32_t orderListAskedTick = 0;
  uint32_t orderListHeldTick = 0;
  // The desk's order calls under way (SendOrderInsert with the desk).
  int32_t orderCallsUnderWay = 0;
  // One of the desk's order calls has its answer, before its caller goes
  // on: what the trader did while it waited is taken up.
  std::function<void()> orderCallAnswered;
  // The broker's answer to one of the desk's order calls named the order
  // of the reference: it is that call's own, never one put in by a call
  // whose answer nobody heard. The calls of the trading day, kept across
  // the day's logins and the program's starts, each with the day it was
  // made on: order numbers start again with a new day, so a call is the
  // order of its reference only among the orders of its day. Each is
  // appended to the account's file "owncalls.dat" as it is noted (the disk
  // takes it away from the GUI thread); one that cannot be written is told
  // through the journal. The call's contract, direction, offset, volume
  // and price (a market order's 0) tell its order in a list of a day not
  // told. intent: the firing journal's intent whose task made the call (0:
  // none).
  void NoteAnsweredCall(const char *reference, const char *code, char direction, char offset, int32_t volume,
                        double price, int32_t intent = 0);
  // The order of the reference is an answered call's. notOfIntent: a call
  // of that intent does not count (a crash may have come between its
  // answer and the journal's record of it: its order is its intent's).
  bool AnsweredCall(const char *reference, int32_t notOfIntent = 0) const;
  // The intent whose task made the answered call of the reference (0:
  // none, the trader's own), or -1 when the order is no answered call's.
  int32_t AnsweredCallIntent(const char *reference) const;
  // An answered call kept was made by the task of that intent (above 0):
  // the journal numbers no new intent so, or the call's order would read
  // as the new one's.
  bool CalledForIntent(int32_t intent) const;
  // The answered calls of the login's day made while a watch of their
  // intent was open (a send again of a call judged never had): their
  // references and intents, kept until the watch ends (EndWatchedCalls),
  // so that a watch whose record a crash tore is watched again from them.
  std::vector<std::pair<std::string, int32_t>> WatchedCalls() const;
  // The price the call judged never had was made at, as noted with the
  // answered call of the reference made while its watch was open: a close
  // that follows the market goes again at another price than its call's.
  bool WatchedCallPrice(const char *reference, double &price) const;
  // The watch of the intent ended: its calls are noted so in the file.
  void EndWatchedCalls(int32_t intent);
  // A login, telling the trading day its orders are of (0: not told): the
  // close calls are the login's; the answered calls of another day told
  // go. The calls of a day that cannot be compared with the login's (one
  // of them not told) are judged by the first whole order list asked
  // after the login (OrderListHeld).
  void NewLogin(int32_t tradeDate);
  // The order array holds the whole answer (whole) of the order list
  // orderListHeld asked, or what came of it.
  void OrderListHeld(bool whole);
  // Forgets what memory holds of them, as a start does, and reads the
  // account's file afresh (another account's are not its).
  void ForgetAnsweredCalls();
  // What the read found damaged in the file (records torn, or the file
  // empty or past reading), as the trader is to be told it; empty when
  // nothing was, or it was taken already: told once.
  std::string TakeAnsweredCallsDamage();
  // The journal told of every answered call of the desk, with the call's
  // order, so that it keeps what it needs of it on disk; set by whoever
  // builds the desk's automation.
  TFiringJournal *journal = nullptr;
  // The desk's close calls under way, and those answered whose order the
  // order array has not taken yet: their lots are held at the broker
  // already, though no order return has said so. A call begins before it
  // is made; its answer names its order, or ends it (nothing sent).
  int32_t BeginCloseCall(const char *code, char direction, char hedge, int32_t volume);
  void EndCloseCall(int32_t call, const char *reference);
  // The lots of the contract's closes of that direction and hedge the
  // broker holds or may hold that the order array does not show yet. An
  // order list asked after a call's answer that lacks its order ends it:
  // the broker holds nothing for it, and no stop waits on it for ever.
  int32_t ClosingUnbooked(const char *code, char direction, char hedge);
  // An answered close call of the reference is one of those (as the last
  // ClosingUnbooked left them).
  bool CloseCallUnbooked(const char *reference) const;
  // The lots of a position's closes its frozen volume holds that the
  // positions may count already (fills held while the positions stand on
  // a list nothing told of); set by whoever keeps the positions.
  std::function<int32_t(const InvestorPosition_Lite &)> closedLotsInDoubt;

  TradingOptions options;
  // The trade and account report: its arrays and walk live as long as the
  // program; the report dialog works on it while it is open.
  TAccountReport accountReport;
  // The stop entries and stop files; set by whoever builds the desk.
  TStopStore *stopStore = nullptr;
  // The stop entries hit while their lots were held by closes, as the
  // positions were dropped: the stop files loaded next mark them again
  // while their lots are still held (a refresh, a login again).
  std::vector<THeldStopMark> heldStops;
  // The fired stops kept in the stop files until their close's fate is
  // known: the journal keeps the list, the stop files write and read it.
  std::vector<TFiredStop> firedStops;
  // The daily trade log's handle, 0 while none is open.
  uint32_t tradeLog = 0;

  // ---- the contract table ----
  CContractInfo *contracts = nullptr;
  int32_t contractCount = 0;
  // Takes a copy of the records as the table and builds its index.
  bool SetContracts(const CContractInfo *records, int32_t count);
  void FreeContracts();
  // The first contract whose code matches without regard to case, or null.
  CContractInfo *FindContract(const char *code) const;
  // Moves with every new or freed table and whenever the records are
  // bound to other instruments: a cache of contract records by instrument
  // is rebuilt when it is not the number the cache saw.
  uint32_t ContractTableChanges() const { return contractChanges_; }
  void MarkContractsChanged() { ++contractChanges_; }

  // ---- short names ([ShortCut] sc1, sc2, ... of the account file) ----
  // Reads up to the first empty key; a value without a comma or with an
  // empty part is skipped. Names and codes keep 7 bytes, cut on a character.
  void LoadShortContractNames();
  void SaveShortContractNames();

  // ---- quick-order keys ("OptionShortcut.dat") ----
  // Reads the file; a missing one is written with the nine defaults.
  void LoadOptionShortcuts();
  // Replaces the file by a new one renamed over it; false when that failed
  // (the old file stays).
  bool SaveOptionShortcuts();
  // The first binding of the slot; key 0 and value 0 when there is none.
  // value may be null.
  bool FindOptionShortcut(int slot, char *key, int32_t *value) const;
  // Changes the first binding of the slot or adds one, then saves. Slots
  // 0 to 14 only.
  bool SetOptionShortcut(int slot, char key, int32_t value);

  // ---- the options by task kind ----
  int TaskPriceOffset(const OrderScript &task) const;
  int TaskTimeOut(const OrderScript &task) const;
  bool TaskReorder(const OrderScript &task) const;
  bool TaskActionOnLimit(const OrderScript &task) const;

  // The exchange's minute of the day for the market merger.
  int MergerMinute() const;

 private:
  char account_[16] = {};
  uint32_t contractChanges_ = 0;
  std::unordered_map<uint64_t, int32_t> contractIndex_;
  struct TAnsweredCall {
    std::string reference;
    int32_t intent = 0;
    // The trading day the login told when the call was made (0: none).
    int32_t day = 0;
    // Its contract, direction, offset, volume and price in thousandths;
    // shaped false for one of the earlier make's file, which kept none.
    char code[8] = {};
    char direction = 0, offset = 0;
    bool shaped = false;
    // Made while a watch of its intent was open (WatchedCalls), and the
    // price that watch's call was made at in thousandths (-1: not noted).
    bool watched = false;
    int64_t watchPrice = -1;
    int32_t volume = 0;
    int64_t price = 0;
    // Of the day whose orders this login lists: made in it, of the day it
    // told, or found in its first whole list.
    bool ofThisDay = true;
  };
  std::vector<TAnsweredCall> answeredCalls_;
  // Each call's index in answeredCalls_ by its reference's first 13
  // characters without regard to case: every call of the day is kept, and
  // an order is looked up among them with each return.
  std::unordered_map<std::string, size_t> answeredIndex_;
  void IndexAnsweredCalls();
  const TAnsweredCall *FindAnsweredCall(const char *reference) const;
  // The day the latest login told (0: none), the order lists asked before
  // it, and whether calls wait for its first whole list to judge them.
  int32_t loginDay_ = 0;
  uint32_t loginListsAsked_ = 0;
  bool answeredUnjudged_ = false;
  // The account's file of them: read, written whole when calls go or it
  // cannot be appended to, and appended to with each call noted; its
  // handle for appends (0: none open) and the records it holds.
  int32_t answeredFile_ = 0;
  size_t answeredRecords_ = 0;
  std::shared_ptr<class TOwnCallsFlush> answeredFlush_;
  // The trader was told the file cannot be written, and no write went
  // through since.
  bool answeredWriteTold_ = false;
  // What the last read found damaged, until it is taken to be told.
  std::string answeredDamage_;
  void ReadAnsweredCalls();
  bool WriteAnsweredCalls();
  bool AppendAnsweredCall(const TAnsweredCall &call);
  void CloseAnsweredFile();
  static void PutAnsweredRecord(const TAnsweredCall &call, unsigned char *out);
  void KeepAnsweredCall(TAnsweredCall call);
  // The trade log and, once, the trader told of a write that failed, or
  // of a flush the disk refused since.
  void AnsweredCallsWritten(bool written);
  // The order listed under the call's reference is as it was called.
  bool ListedAsCalled(const TAnsweredCall &call) const;
  struct TCloseCall {
    int32_t call;
    char code[8];
    char direction, hedge;
    int32_t volume;
    char reference[13];
    uint32_t answeredTick;
  };
  std::vector<TCloseCall> closeCalls_;
  int32_t closeCallsMade_ = 0;
};

// The instrument of a contract code: the first futures market that knows
// it by its extended code, mapped through the market merger at the minute.
// (255, 255, 0xFFFF) when none does.
STKPTR LookupContractStock(const char *code, int mergerMinute);

// The group name of a contract for the drop-down: "其它" for a code over 6
// characters, else the product letters (one letter gets a second blank), a
// blank and the instrument's name up to its first blank or digit; at most
// 7 bytes, cut on a character, NUL-terminated in out.
void ContractGroupName(const CContractInfo &contract, char out[8]);
// The product of a code: the whole code when longer than 6 characters,
// else its leading characters above '9'. Into out (9 bytes).
void ContractProductCodeOf(const char *code, char out[9]);
// The same into a buffer that the next call overwrites.
const char *ContractProductCode(const char *code);
// Copies at most width - 1 bytes of a GBK text, never half a character,
// and a NUL.
void CopyGbkCut(char *out, size_t width, const char *text);
