/*
 * Keeps the dialog's working copy of the trading options and moves it to and from the desk. The
 * constructor copies the desk's options into edited and before_ and spreads the numbers over
 * check-box pairs; the handlers then change only those, until Ok folds the pairs back, writes the
 * files and replaces the desk's options. Layout choices, stops, default volumes and short names do
 * not wait for Ok: their handlers write or store them at once, so they stay when the dialog is
 * abandoned. AfterClose compares before_ with whatever the desk holds by then.
 */
#include "trading/optiondlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/beep.h"

// Indexed by Tab, so the order must follow that enum.
const char *const TOptionDlg::kTabNames[7] = {"交易界面", "快捷操作", "止损止盈", "自动止损止盈",
                                              "默认开仓手数", "默认平仓手数", "快捷键"};

// Unchecking throws the typed number away; checking again starts from neutral, not from the
// earlier number.
void TValuePair::Check(bool on) {
  checked = on;
  if (!on) value = neutral;
}

// 0 is the stored form of "off". Where low is 1, a checked box holding 0 is stored as 1 and stays
// on; where low is -10000, a checked 0 is stored as 0 and opens unchecked next time.
int TValuePair::Stored() const { return checked ? std::clamp(value, low, high) : 0; }

namespace {

// The stored number is taken unclamped; Stored applies the range later. An AutoAdjustPrice of 50
// sits in its pair as 50 and is stored as 20.
TValuePair Pair(int stored, int low, int high, int neutral) {
  TValuePair pair;
  pair.low = low;
  pair.high = high;
  pair.neutral = neutral;
  pair.checked = stored != 0;
  pair.value = stored != 0 ? stored : neutral;
  return pair;
}

// The plain and the re-order time-out boxes of one page.
void FillTimeOuts(int timeOut, bool reorder, TValuePair &plain, TValuePair &again) {
  // One stored number serves two boxes, and at most one of them ends up checked. A time-out of 8
  // with reorder set gives again checked at 8 and plain unchecked at 5; without reorder plain gets
  // the 8. A time-out of 0 without reorder leaves both unchecked at 5.
  plain = Pair(0, 1, 32767, 5);
  again = Pair(0, 1, 32767, 5);
  plain.checked = timeOut > 0;
  if (reorder) {
    again.checked = true;
    plain.checked = false;
  }
  (plain.checked ? plain : again).value = plain.checked || again.checked ? timeOut : 5;
}

}  // namespace

TOptionDlg::TOptionDlg(TTradeDesk &desk) : desk_(desk) {
  // before_ is never changed afterwards; it is the reference AfterClose compares with. FillPairs
  // reads edited, so this copy must come first.
  edited = before_ = desk.options;
  keyboardBox = edited.Layout == kLayoutKeyboard;
  FillPairs();
  // The contract table is sorted by instrument, not by product code, so one
  // product's contracts need not stand together: each product is listed once,
  // with its first contract.
  for (int i = 0; i < desk.contractCount; ++i) {
    char product[9];
    ContractProductCodeOf(desk.contracts[i].InstrumentID, product);
    if (std::find(products.begin(), products.end(), product) != products.end()) continue;
    products.push_back(product);
    // products and productFirst_ grow together: the same index gives a product's code and the
    // table position of its first contract, whose settings stand for the whole product in the
    // lists.
    productFirst_.push_back(i);
  }
  BuildStopLines();
  BuildVolumeLines();
  BuildShortLines();
  for (int slot = 0; slot < 15; ++slot) desk.FindOptionShortcut(slot, &keys[slot], nullptr);
}

void TOptionDlg::FillPairs() {
  const TradingOptions &o = edited;
  priceOffset = Pair(o.PriceOffset, -10000, 32767, 0);
  priceOffsetS = Pair(o.PriceOffsetS, -10000, 32767, 0);
  priceOffsetSSell = Pair(o.PriceOffsetSSell, -10000, 32767, 0);
  autoLock = Pair(o.AutoLockSystem, 1, 32767, 5);
  autoAdjust = Pair(o.AutoAdjustPrice, 1, 20, 1);
  FillTimeOuts(o.TimeOut, o.ReInputOrder, timeOut, reorderTimeOut);
  FillTimeOuts(o.TimeOutS, o.ReInputOrderS, timeOutS, reorderTimeOutS);
  // Must come after the pairs are filled: it may uncheck and disable the two stop offsets, and a
  // later Pair would enable them again.
  SetStopPriceKinds(o.StopLPrice, o.StopPPrice);
}

void TOptionDlg::Box(const char *text, const char *caption, UINT type) const {
  MessageBoxA(desk_.owner, text, caption, type | MB_TOPMOST);
}

// The two time-out boxes of a page exclude each other, since they share one stored number.
// Unchecking one does not check the other, so both may be off.
void TOptionDlg::CheckTimeOut(bool stopPage, bool reorder, bool on) {
  TValuePair &mine = stopPage ? (reorder ? reorderTimeOutS : timeOutS) : (reorder ? reorderTimeOut : timeOut);
  TValuePair &other = stopPage ? (reorder ? timeOutS : reorderTimeOutS) : (reorder ? timeOut : reorderTimeOut);
  mine.Check(on);
  if (on) other.Check(false);
}

void TOptionDlg::SetStopPriceKinds(int lossKind, int profitKind) {
  edited.StopLPrice = lossKind;
  edited.StopPPrice = profitKind;
  // The offsets stay usable while either the loss or the profit side has price kind 0. Once
  // neither has, they are unchecked and so stored as 0; going back to kind 0 enables the boxes but
  // does not bring the old numbers back.
  const bool enabled = lossKind == 0 || profitKind == 0;
  for (TValuePair *pair : {&priceOffsetS, &priceOffsetSSell}) {
    if (!enabled) pair->Check(false);
    pair->enabled = enabled;
  }
}

// The box only warns; the flag is already set and the answer is not looked at.
void TOptionDlg::SetExpressOrder(bool on) {
  edited.ExpressOrder = on;
  if (on)
    Box("启用“一键下单”后，按下“买入”或“卖出”按钮时委托将直接发出，不再需要确认。  ", "警告", MB_OK | MB_ICONWARNING);
}

// ---- layout ----

void TOptionDlg::DropDownLayout(int combo) { layoutBeforeDrop_[combo] = combo ? edited.LayOut2 : edited.LayOut1; }

// DropDownLayout must have run for this combo, as the value it saved is what a refused choice
// falls back to. With layouts 1 and 2, choosing 2 in the first combo shows the box, restores 1 and
// writes 1 to the file.
void TOptionDlg::ChangeLayout(int combo, int value) {
  int &mine = combo ? edited.LayOut2 : edited.LayOut1;
  const int other = combo ? edited.LayOut1 : edited.LayOut2;
  mine = value;
  if (value == other) {
    Box("请选择不同的版面!", "提示", MB_OK | MB_ICONINFORMATION);
    mine = layoutBeforeDrop_[combo];
  }
  char text[16];
  snprintf(text, sizeof text, "%i", mine);
  WritePrivateProfileStringA("UI", combo ? "LayOut2" : "LayOut1", text, desk_.AccountFile("Consign.ini").c_str());
}

void TOptionDlg::SetLeft(bool left) {
  edited.Left = left;
  WritePrivateProfileStringA("UI", "Left", left ? "1" : "0", desk_.AccountFile("Consign.ini").c_str());
}

// ---- per-product lists ----

const CContractInfo *TOptionDlg::ProductContract(int product) const {
  // The editing handlers rely on this null for "nothing chosen". The list builders skip the check
  // because they loop over valid indexes only.
  if (product < 0 || product >= int(productFirst_.size())) return nullptr;
  return &desk_.contracts[productFirst_[size_t(product)]];
}

std::string TOptionDlg::StopLineText(int product, bool sell) const {
  const CContractInfo &c = *ProductContract(product);
  char text[96];
  snprintf(text, sizeof text, sell ? " %2s      卖: 损%4u     盈%4u     浮%4u" : " %2s    买  : 损%4u     盈%4u     浮%4u",
           products[size_t(product)].c_str(), sell ? c.SellLoss : c.BuyLoss, sell ? c.SellProfit : c.BuyProfit,
           sell ? c.SellTrailing : c.BuyTrailing);
  return text;
}

void TOptionDlg::BuildStopLines() {
  stopLines.clear();
  for (int p = 0; p < int(products.size()); ++p) {
    const CContractInfo &c = *ProductContract(p);
    // A trailing distance alone does not colour a line; only a loss or profit does.
    const bool buySet = c.BuyLoss || c.BuyProfit, sellSet = c.SellLoss || c.SellProfit;
    for (int i = 0; i < 4; ++i) {
      TOptionLine line;
      if (i < 2) line.text = StopLineText(p, i == 1);
      // The side of a line is its parity.
      line.colour = (i % 2 ? sellSet : buySet) ? kStopLineColour : 0xFFFFFF;
      stopLines.push_back(line);
    }
  }
}

// One line per product here, so a line number is the product index itself, unlike in the stop
// list.
void TOptionDlg::BuildVolumeLines() {
  openLines.clear();
  closeLines.clear();
  for (int p = 0; p < int(products.size()); ++p) {
    char text[48];
    snprintf(text, sizeof text, "%2s : %i", products[size_t(p)].c_str(), ProductContract(p)->DefaultOpenVolume);
    openLines.push_back(text);
    snprintf(text, sizeof text, "%2s : %i", products[size_t(p)].c_str(), ProductContract(p)->DefaultCloseVolume);
    closeLines.push_back(text);
  }
}

void TOptionDlg::SelectStopLine(int line) {
  selectedLine = line;
  const CContractInfo *c = ProductContract(line / 4);
  if (!c) return;
  const bool sell = line % 2;
  lossEdit = int(sell ? c->SellLoss : c->BuyLoss);
  profitEdit = int(sell ? c->SellProfit : c->BuyProfit);
  trailingEdit = int(sell ? c->SellTrailing : c->BuyTrailing);
}

void TOptionDlg::ModifyStops(bool quiet) {
  // Tested for negative first because -1 / 4 is 0 in C++, which would turn "no line selected" into
  // the first product.
  const int product = selectedLine < 0 ? -1 : selectedLine / 4;
  if (!ProductContract(product)) {
    if (!quiet) Box("请先选择合约。  ", "提示", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const bool sell = selectedLine % 2;
  const AutoStopStore result =
      StoreAutoStops(desk_, products[size_t(product)].c_str(), sell, lossEdit, profitEdit, trailingEdit);
  // When quiet, a refused set of distances is dropped without a word and the stored ones stay.
  if (result == AutoStopStore::TrailingWithoutLoss) {
    if (!quiet) Box(kTrailingNeedsLossText, "错误", MB_OK | MB_ICONERROR);
    return;
  }
  if (result == AutoStopStore::Stored) BuildStopLines();
}

void TOptionDlg::ModifyVolume(bool close) {
  // selectedLine is shared with the stop list but is not divided by four here, as the volume lists
  // have one line per product.
  const int product = selectedLine;
  if (!ProductContract(product)) {
    Box("请先选择合约。  ", "提示", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (StoreDefaultVolume(desk_, products[size_t(product)].c_str(), close, volumeEdit)) BuildVolumeLines();
}

void TOptionDlg::ResetAll() {
  static const char *const kQuestions[] = {"删除所有品种的自动止损止盈设置，是否确认？  ",
                                           "将所有品种的默认开仓手数恢复为 1，是否确认？  ",
                                           "将所有品种的默认平仓手数恢复为 0，是否确认？  "};
  // Only tabs 3 to 5 can be reset, which also keeps the index into kQuestions within 0 to 2.
  if (tab < kAutoStop || tab > kCloseVolume) return;
  if (MessageBoxA(desk_.owner, kQuestions[tab - kAutoStop], "确认", MB_YESNO | MB_ICONWARNING | MB_TOPMOST) != IDYES)
    return;
  if (tab == kAutoStop) {
    ResetAutoStops(desk_);
    BuildStopLines();
  } else {
    ResetDefaultVolumes(desk_, tab == kCloseVolume);
    BuildVolumeLines();
  }
}

// ---- short names ----

void TOptionDlg::BuildShortLines() {
  // Line i always describes record i of the desk's short names; DeleteShortName uses one index for
  // both.
  shortLines.clear();
  for (int i = 0; i < desk_.shortNames.GetCount(); ++i) {
    const ShortContractName &n = desk_.shortNames.GetData()[i];
    char text[40];
    snprintf(text, sizeof text, "%.7s = %.7s", n.ShortName, n.Contract);
    shortLines.push_back(text);
  }
}

// The button reads "修改" when the typed name already exists, ignoring case. An empty name never
// matches.
const char *TOptionDlg::ShortButtonText() const {
  for (int i = 0; i < desk_.shortNames.GetCount(); ++i)
    if (strncasecmp(desk_.shortNames.GetData()[i].ShortName, shortName.c_str(), 8) == 0 && !shortName.empty())
      return "修改";
  return "添加";
}

void TOptionDlg::AddOrChangeShortName() {
  if (shortName.empty()) return Box("请输入快捷键。  ", "确认", MB_OK | MB_ICONINFORMATION);
  if (shortTarget.empty()) return Box("请输入被代表的字符串。  ", "确认", MB_OK | MB_ICONINFORMATION);
  ShortContractName record{};
  // At most six bytes of each text are kept. The search below compares the cut name, so a match is
  // judged on what would really be stored.
  CopyGbkCut(record.ShortName, sizeof record.ShortName, shortName.substr(0, 6).c_str());
  CopyGbkCut(record.Contract, sizeof record.Contract, shortTarget.substr(0, 6).c_str());
  bool found = false;
  for (int i = 0; i < desk_.shortNames.GetCount() && !found; ++i) {
    ShortContractName &n = desk_.shortNames.GetData()[i];
    if (strncasecmp(n.ShortName, record.ShortName, sizeof n.ShortName) == 0) {
      std::memcpy(n.Contract, record.Contract, sizeof n.Contract);
      found = true;
    }
  }
  if (!found) {
    // A failed add returns before the save and leaves the typed texts in place. They are cleared
    // only after a successful add; changing an existing name keeps them.
    if (desk_.shortNames.Add(record) < 0) return Box("内存不足，无法添加快捷键。  ", "错误", MB_OK | MB_ICONERROR);
    shortName.clear();
    shortTarget.clear();
  }
  BuildShortLines();
  desk_.SaveShortContractNames();
}

void TOptionDlg::DeleteShortName() {
  if (selectedShort < 0 || selectedShort >= desk_.shortNames.GetCount()) return;
  if (MessageBoxA(desk_.owner, "删除选中的快捷键?  ", "确认", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES) return;
  // n refers to the record inside the array, so it must be compared before RemoveAt takes the
  // record out.
  const ShortContractName &n = desk_.shortNames.GetData()[selectedShort];
  if (strncasecmp(n.ShortName, shortName.c_str(), sizeof n.ShortName) == 0) {
    shortName.clear();
    shortTarget.clear();
  }
  desk_.shortNames.RemoveAt(selectedShort, 1);
  desk_.SaveShortContractNames();
  // Removes the matching line so that lines and records stay in step without a rebuild.
  shortLines.erase(shortLines.begin() + selectedShort);
  selectedShort = -1;
}

// ---- quick-order keys ----

bool TOptionDlg::SetKey(int slot, char key) {
  if (slot < 0 || slot > 14) return false;
  if (!isalnum(static_cast<unsigned char>(key))) {
    keys[slot] = 0;
    Box("快捷键只能为字母或数字。  ", "提示", MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // Stored in upper case, so 'b' and 'B' count as the same key.
  key = char(toupper(static_cast<unsigned char>(key)));
  // Slots 0 to 4 and 5 to 14 are two separate groups. A key must be unique within its group, but
  // the same letter may stand once in each: slot 7 is compared with 5 to 14 only.
  const int first = slot < 5 ? 0 : 5, last = slot < 5 ? 4 : 14;
  for (int other = first; other <= last; ++other) {
    if (other == slot || keys[other] != key) continue;
    static const char *const kGroupTexts[] = {"买入、卖出快捷键冲突。  ", "买入、卖出快捷键冲突。  ",
                                              "指定的快捷键与开仓快捷键有冲突。  ",
                                              "指定的快捷键与平仓快捷键有冲突。  ",
                                              "指定的快捷键与平今快捷键有冲突。  "};
    // A refused key empties the slot; the key it held before is not restored.
    keys[slot] = 0;
    Box(slot < 5 ? kGroupTexts[other] : "指定的快捷键与其它快捷键冲突，请重新指定。  ", "提示",
        MB_OK | MB_ICONINFORMATION);
    return false;
  }
  keys[slot] = key;
  return true;
}

// ---- deal sound and help ----

void TOptionDlg::PlaySound() {
  // Plays the file chosen in the dialog, even before Ok. SND_NODEFAULT makes a missing file fail
  // instead of playing the system sound, and that failure brings up the box.
  if (!PlaySoundA(edited.DealSound, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT))
    Box("指定的声音文件不存在。  ", "提示", MB_OK | MB_ICONINFORMATION);
}

std::string TOptionDlg::HelpAddress() const {
  static const char *const kAnchors[] = {"#option1", "", "#option2", "", "#defvol", "#shortcut", "#autostop"};
  return std::string(".\\help\\trading.htm") + kAnchors[tab];
}

// ---- OK ----

void TOptionDlg::Ok() {
  // Distances typed on this tab but not yet applied are stored too, without boxes.
  if (tab == kAutoStop) ModifyStops(true);
  TradingOptions &o = edited;
  o.PriceOffset = priceOffset.Stored();
  o.PriceOffsetS = priceOffsetS.Stored();
  o.PriceOffsetSSell = priceOffsetSSell.Stored();
  o.AutoLockSystem = autoLock.Stored();
  o.AutoAdjustPrice = autoAdjust.Stored();
  // The reverse of FillTimeOuts: the checked box supplies the number and the ReInputOrder flags
  // tell which box it was. The re-order box checked at 8 gives TimeOut 8 with ReInputOrder true;
  // both unchecked give 0 and false.
  o.TimeOut = timeOut.checked ? timeOut.Stored() : reorderTimeOut.Stored();
  o.TimeOutS = timeOutS.checked ? timeOutS.Stored() : reorderTimeOutS.Stored();
  o.ReInputOrder = reorderTimeOut.checked;
  o.ReInputOrderS = reorderTimeOutS.checked;
  // These four fields are reset on each Ok, whatever the options held before.
  o.PriceOffsetReInOrder = o.PriceOffsetReInOrderS = 0;
  o.ActionOnLimit = o.ActionOnLimitS = false;
  o.StopTrigger = std::clamp(o.StopTrigger, 1, 6);
  o.StopTriggerP = std::clamp(o.StopTriggerP, 1, 6);
  o.DealSound[sizeof o.DealSound - 1] = 0;
  // The check box overrides the layout when checked. Unchecked, it only turns a keyboard layout
  // back into the normal one; other layouts stay as they are.
  if (keyboardBox) o.Layout = kLayoutKeyboard;
  else if (o.Layout == kLayoutKeyboard) o.Layout = kLayoutNormal;
  // Derived from Layout here so the two cannot disagree, and KeyboardChanged reports a switch in
  // either direction.
  o.KeyboardLayout = o.Layout == kLayoutKeyboard;
  WriteSimpleUI(o.Layout);
  WriteTradingOptions(o, desk_.AccountFile("Consign.ini").c_str());
  StoreQuickOrderKeys(desk_, keys);
  // Until this assignment the desk still holds its old options, so without Ok AfterClose finds no
  // change made by this dialog.
  desk_.options = o;
}
