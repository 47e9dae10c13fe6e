/*
 * Turns clicks on the order, trade and position lists into trading actions: cancelling or changing
 * orders, queueing quick close, reverse and lock tasks, and loading the order panel. A clicked row
 * is first mapped to an index in the desk's arrays. The record there then leads to a plug-in call,
 * to a task in data_.tasks that the task queue runs, or to a TPanelPrepare that Apply writes into
 * the panel. Message boxes and list rebuilds can change the arrays on the way, so records are
 * copied and indexes checked again after a question. The timer work, the automatic split into
 * closing and opening orders, and the tables of positions and orders for the chart are also done
 * here.
 */
#include "trading/listcommands.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/msgbox.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listrows.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"
#include "trading/pendingorders.h"
#include "trading/pluginapi.h"
#include "trading/positions.h"
#include "trading/pttlink.h"
#include "trading/tradedesk.h"
#include "trading/tradelog.h"

namespace {

constexpr const char *kFrozenText = "现有的平仓委托还未成交，持仓被冻结，不可平仓。";

// A text field of a record read within its width.
std::string ListCmdField(const char *field, size_t width) { return std::string(field, strnlen(field, width)); }

// Either text is enough, and only its first byte is looked at, so an order with a CancelText120
// but no OrderRef still counts as numbered.
bool ListCmdHasNumber(const CKivoOrderField &o) { return o.CancelText120[0] != 0 || o.OrderRef[0] != 0; }
// Pending orders are cancelled inside the desk's own array: CancelOneOrder marks them and never
// passes them to the plug-in.
bool ListCmdPending(const CKivoOrderField &o) { return o.OrderStatus[1] == 'p'; }
// The volume test matters because an order in one of these two states may have traded nothing, and
// then there would be nothing to close, reverse or lock.
bool ListCmdFilledOpening(const CKivoOrderField &o) {
  return o.OffsetFlag == '0' && (o.OrderStatus[1] == '0' || o.OrderStatus[1] == '5') && o.VolumeTraded > 0;
}
// The same order record: a modal box lets other messages run meanwhile, and
// the array may have been refilled or lost a row under the index.
bool ListCmdSameOrder(const CKivoOrderField &a, const CKivoOrderField &b) {
  // Whole fields are compared, bytes behind the terminator included, so a doubtful match counts as
  // a different order. Status and volumes are left out on purpose: an order that traded a little
  // more while the box was up is still the one the user meant.
  return memcmp(a.OrderRef, b.OrderRef, sizeof a.OrderRef) == 0 &&
         memcmp(a.CancelText120, b.CancelText120, sizeof a.CancelText120) == 0 &&
         memcmp(a.InstrumentID, b.InstrumentID, sizeof a.InstrumentID) == 0 && a.Direction == b.Direction &&
         a.OffsetFlag == b.OffsetFlag;
}
// Decides between the offsets '3' and '1' for closing. A contract that is not found gives false
// and so the plain '1'.
bool ListCmdCloseToday(const TTradeDesk &data, const char *code) {
  const CContractInfo *c = data.FindContract(code);
  return c && IsProcessCloseToday(c->ExchangeID);
}

}  // namespace

// The quick-deal buttons are chosen before the layout is looked at, so layout has no effect on
// them. The normal layout has one button for each side, and the offset comes from its offset item
// instead. Elsewhere any offset other than '3' and '0' takes the plain closing button: a
// keyboard-layout sell with '1' gives XPButton35, with '3' XPButton2.
const char *OrderButtonOfLayout(int layout, bool buy, char offset, bool quickDeal) {
  if (quickDeal) {
    if (buy) return offset == '3' ? "XPButton44" : offset == '0' ? "XPButton42" : "XPButton46";
    return offset == '3' ? "XPButton45" : offset == '0' ? "XPButton43" : "XPButton47";
  }
  if (layout == kLayoutNormal) return buy ? "XPButton1032" : "XPButton1033";
  if (buy) return offset == '3' ? "XPButton34" : offset == '0' ? "XPButton32" : "XPButton37";
  return offset == '3' ? "XPButton2" : offset == '0' ? "XPButton33" : "XPButton35";
}

TListCommands::TListCommands(TTradingDesk &desk, TTradeDispatcher &dispatch)
    : desk_(desk), data_(desk.Data()), dispatch_(dispatch) {}

// The call returns only when the user answers, but window messages are still dispatched meanwhile.
// References and indexes into the arrays taken before it must be checked before they are used
// again.
int TListCommands::Box(const char *text, const char *caption, unsigned type) {
  return MessageBoxA(data_.owner, text, caption, type);
}

// Each order row carries the index of its record, so the list need not follow the array's order.
// The check against the array catches a row whose index lies past the end after the array shrank.
// It does not prove that the same order is still there, which is what ListCmdSameOrder is for.
int32_t TListCommands::OrderIndexOfRow(int row) const {
  const TListModel &model = dispatch_.book.lists.orderRows;
  if (row < 0 || row >= int(model.rows.size())) return -1;
  const int32_t index = model.rows[size_t(row)].data;
  return index >= 0 && index < data_.orders.GetCount() ? index : -1;
}

// Position rows stand in array order, so the row number itself is the index. Both bounds are
// needed because list and array can differ in length until the next refresh.
int32_t TListCommands::PositionIndexOfRow(int row) const {
  const TListModel &model = dispatch_.positionBook.rows;
  if (row < 0 || row >= int(model.rows.size())) return -1;
  return row < data_.positions.GetCount() ? row : -1;
}

// The list is rebuilt only if the count changed. That rebuild is required then, because a removal
// shifts the later orders and the rows would carry wrong indexes.
void TListCommands::RemoveCancelledPending() {
  const int32_t before = data_.orders.GetCount();
  dispatch_.pending.RemoveCancelled();
  if (data_.orders.GetCount() != before)
    OnOrderRadioClick(dispatch_.book, data_, desk_.pageState, desk_.orderTag);
}

// ---- cancel ----

TListCommands::TCancelOutcome TListCommands::CancelOneOrder(int32_t index, const char *remark, int *result) {
  // Refused means that nothing was sent, failed that the plug-in gave a non-zero code. Only an
  // order that reaches the plug-in writes to result, so callers set their variable to 0 first.
  if (index < 0 || index >= data_.orders.GetCount()) return kCancelRefused;
  CKivoOrderField &o = data_.orders.GetData()[index];
  if (ListCmdPending(o)) {
    // The order is only marked here. Callers loop over indexes collected earlier, and removing it
    // at once would shift them; they run RemoveCancelledPending after the loop.
    o.OrderStatus[0] = '1';
    return kCancelDone;
  }
  if (!ListCmdHasNumber(o) || !IsOrderCancellable(o)) return kCancelRefused;
  char text[64];
  snprintf(text, sizeof text, "%s|%s", ListCmdField(o.OrderRef, sizeof o.OrderRef).c_str(), remark);
  // Logged before the call, so the request is on record whatever the plug-in answers.
  WriteTradeLog(data_, TLOG_CANCEL_REQUEST, text);
  // A plug-in without this function counts as a failure with code -1 and goes through the same
  // logging as a real error.
  const int r = TradePlugin.OrderAction ? TradePlugin.OrderAction(&o, 0) : -1;
  if (result) *result = r;
  if (r == 0) return kCancelDone;
  snprintf(text, sizeof text, "1|%i", r);
  WriteTradeLog(data_, TLOG_CANCEL_RESULT, text);
  return kCancelFailed;
}

void TListCommands::OnOrderCancelClick(const std::vector<int> &selectedRows) {
  if (selectedRows.empty()) {
    Box("请先选择需要撤单的委托。  ", "提示", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    desk_.Ui().RefocusOrderArea();
    return;
  }
  // All rows are turned into indexes before the first cancel, so the loop no longer depends on the
  // list's rows. Rows without a valid record drop out silently.
  std::vector<int32_t> indexes;
  for (int row : selectedRows)
    if (const int32_t i = OrderIndexOfRow(row); i >= 0) indexes.push_back(i);
  int done = 0, refused = 0;
  for (int32_t i : indexes) {
    int r = 0;
    switch (CancelOneOrder(i, "手动", &r)) {
      case kCancelDone: ++done; break;
      case kCancelRefused: ++refused; break;
      case kCancelFailed: {
        // The first failure ends the whole run and the remaining orders are not tried. Pending
        // orders already marked are removed before the box opens, so that messages handled during
        // the box do not find them.
        RemoveCancelledPending();
        if (desk_.pageState == kPageTrading) {
          char text[48];
          snprintf(text, sizeof text, "撤单出错 (%i) ", r);
          Box(text, "提示", MB_OK | MB_ICONERROR | MB_TOPMOST);
        }
        desk_.Ui().RefocusOrderPanel();
        return;
      }
    }
  }
  RemoveCancelledPending();
  if (refused > 0) {
    // With two cancelled and one refused the text speaks of a partial failure; with none cancelled
    // it says that the cancel failed.
    Box(done > 0 ? "部分委托撤单失败，委托号为空或处于不可撤状态。  " : "撤单失败，委托号为空或处于不可撤状态。  ",
        "失败", MB_OK | MB_ICONERROR | MB_TOPMOST);
    desk_.Ui().RefocusOrderArea();
  }
}

// Walks the array and not the list, so orders that the list does not show are cancelled as well.
// Orders that cannot be cancelled are passed over without a message, and the first plug-in failure
// stops the loop.
void TListCommands::OnOrderCancelAllClick() {
  for (int32_t i = 0; i < data_.orders.GetCount(); ++i) {
    const CKivoOrderField &o = data_.orders.GetData()[i];
    if (!ListCmdPending(o) && !IsOrderCancellable(o)) continue;
    int r = 0;
    if (CancelOneOrder(i, "手动", &r) == kCancelFailed) {
      if (desk_.pageState == kPageTrading) {
        char text[48];
        snprintf(text, sizeof text, "撤单出错 (%i) ", r);
        Box(text, "提示", MB_OK | MB_ICONERROR | MB_TOPMOST);
        desk_.Ui().RefocusOrderPanel();
      }
      break;
    }
  }
  RemoveCancelledPending();
}

// ---- the order panel ----

int32_t TListCommands::DefaultOpenVolume(const char *code) const {
  // The contract's default is held within the spin range of the active panel: a default of 50 with
  // a range of 1 to 20 gives 20. Without a panel the range is 1 to 10000, and an unknown contract
  // gives 1.
  const CContractInfo *c = data_.FindContract(code);
  if (!c) return 1;
  int lo = 1, hi = 10000;
  if (panel) {
    const TOrderFields &f = panel->Active();
    // The upper bound is raised to the lower one if needed, because std::clamp has undefined
    // behaviour when its bounds are reversed.
    lo = f.spinMin, hi = std::max(f.spinMin, f.spinMax);
  }
  return std::clamp<int32_t>(c->DefaultOpenVolume, lo, hi);
}

// Changes the stored panel fields first and then hands the same request to the preparePanel
// callback. The callback runs even without a panel or with a layout outside 0 to 2; that range
// test guards the index into fields.
void TListCommands::Apply(TPanelPrepare &prepare) {
  if (panel && prepare.layout >= 0 && prepare.layout < 3) {
    TOrderFields &f = panel->fields[prepare.layout];
    f.contract = prepare.contract;
    if (!prepare.contractOnly) {
      // A volume of zero or less means that none was asked for, and the one in the panel stays.
      if (prepare.volume > 0) {
        f.volume = std::to_string(prepare.volume);
        // With keepSpinTag the text shows the new volume while the spin position keeps its old
        // value.
        if (!prepare.keepSpinTag) f.spinPosition = prepare.volume;
      }
      if (prepare.layout != kLayoutQuick) {
        f.price = prepare.price;
        // A negative price kind is kept as it is; the others go back to 0 together with the new
        // price.
        if (f.priceKind >= 0) f.priceKind = 0;
      }
    }
  }
  if (preparePanel) preparePanel(prepare);
}

// Choosing a row of a contract that the panel already holds does nothing, so the panel is not
// prepared again. The quick layout is the exception and is always applied, and the arbitrage
// layout takes no contract this way.
void TListCommands::ContractIntoPanel(const char *code) {
  const int layout = data_.options.Layout;
  if (layout == kLayoutArbitrage) return;
  TPanelPrepare prepare;
  prepare.layout = layout;
  prepare.contractOnly = true;
  prepare.contract = code;
  if (panel && panel->fields[layout].contract == prepare.contract && layout != kLayoutQuick) return;
  Apply(prepare);
}

// Loads the panel with the order that would close what this one opened; nothing is sent. For a buy
// with 3 lots traded, on an exchange that closes today's lots separately, the normal layout gets
// volume 3, the item 2.平今 and the sell button XPButton1033.
void TListCommands::PrepareOrderClose(const CKivoOrderField &o) {
  const std::string code = ListCmdField(o.InstrumentID, sizeof o.InstrumentID);
  const bool c = ListCmdCloseToday(data_, code.c_str());
  // The top bit of Direction is not part of the side and is masked off, so a buy with that bit set
  // is still read as '0'.
  const bool buy = (o.Direction & 0x7F) == '0';
  const int layout = data_.options.Layout;
  TPanelPrepare prepare;
  prepare.layout = layout;
  prepare.contract = code;
  prepare.volume = o.VolumeTraded;
  const char closing = c ? '3' : '1';
  if (layout == kLayoutNormal) {
    prepare.offsetItem = c ? "2.平今" : "3.平仓";
    prepare.keepSpinTag = true;
  }
  if (layout == kLayoutNormal || layout == kLayoutKeyboard) {
    // The price field and the cursor target belong to the expanded desk. When it is collapsed, the
    // quick-deal button is named instead, provided that window is visible.
    if (!desk_.collapsed) {
      prepare.focusPrice = true;
      prepare.cursorButton = OrderButtonOfLayout(layout, !buy, closing, false);
    } else if (quickDealVisible && quickDealVisible()) {
      prepare.quickDealButton = OrderButtonOfLayout(layout, !buy, closing, true);
    }
    Apply(prepare);
  }
  if (mirrorPanelToQuickDeal) mirrorPanelToQuickDeal();
}

// Unlike closing from an order, the offset comes from the position's own Attribute, where 2 stands
// for today's lots, and not from the exchange.
void TListCommands::PreparePositionClose(const InvestorPosition_Lite &p, int32_t available) {
  const std::string code = ListCmdField(p.InstrumentID, sizeof p.InstrumentID);
  const bool isLong = p.PosiDirection == '2';
  const char closing = p.Attribute == 2 ? '3' : '1';
  // This changes the desk-wide hedge option, and it stays changed after the panel has been
  // prepared.
  data_.options.HedgeFlag = p.HedgeFlag;
  int layout = data_.options.Layout;
  TPanelPrepare prepare;
  prepare.hedgeIndex = p.HedgeFlag == '1' ? 0 : p.HedgeFlag == '3' ? 1 : 2;
  prepare.contract = code;
  prepare.volume = available;
  if (layout == kLayoutNormal || layout == kLayoutArbitrage) {
    // The arbitrage layout cannot hold a single closing order, so from here on it is handled as
    // the normal one.
    layout = kLayoutNormal;
    prepare.offsetItem = p.Attribute == 2 ? "2.平今" : "3.平仓";
    const CContractInfo *c = data_.FindContract(code.c_str());
    // The contract's default closing volume is used only if that many lots are free: with 10
    // available a default of 3 gives 3, a default of 20 leaves 10.
    if (c && c->DefaultCloseVolume > 0 && available >= c->DefaultCloseVolume) prepare.volume = c->DefaultCloseVolume;
    prepare.keepSpinTag = true;
    if (!desk_.collapsed) {
      prepare.focusPrice = true;
      // Each pair holds a button and whether it fits the closing side. A long position is closed
      // by selling, so XPButton1033 gets true and XPButton1032 false.
      prepare.buttons = {{"XPButton1032", !isLong}, {"XPButton1033", isLong}};
    }
  } else if (layout == kLayoutKeyboard) {
    if (!desk_.collapsed) {
      prepare.focusPrice = true;
      // Just one closing button matches and both opening buttons get false. A long position of
      // today's lots gives XPButton2, a short one of earlier lots XPButton37.
      const char *match = OrderButtonOfLayout(layout, !isLong, closing, false);
      prepare.buttons = {{"XPButton32", false}, {"XPButton33", false}};
      for (const char *b : {"XPButton2", "XPButton35", "XPButton34", "XPButton37"})
        prepare.buttons.emplace_back(b, strcmp(b, match) == 0);
    }
  }
  prepare.layout = layout;
  // Only the quick layout falls through to the other branch. It bypasses Apply, so the panel's
  // stored contract and volume stay as they were.
  if (layout == kLayoutNormal || layout == kLayoutKeyboard) {
    if (desk_.collapsed && quickDealVisible && quickDealVisible())
      prepare.quickDealButton = OrderButtonOfLayout(layout, !isLong, closing, true);
    Apply(prepare);
  } else if (preparePanel) {
    preparePanel(prepare);  // the hedge combos only
  }
  if (mirrorPanelToQuickDeal) mirrorPanelToQuickDeal();
}

// Changing an order means cancelling it and loading the panel with what is left; the new order is
// not placed here. For each obstacle to the cancel the user is asked whether to go on, and any
// answer but yes ends the change. Orders in state '0' or '5' skip the cancel and go straight to
// the panel.
void TListCommands::XPButton30Click(int row) {
  if (row < 0) {
    Box("请先选择需要修改的委托。  ", "提示", MB_OK | MB_ICONINFORMATION);
    desk_.Ui().RefocusOrderArea();
    return;
  }
  const int32_t index = OrderIndexOfRow(row);
  if (index < 0) return;
  CKivoOrderField &o = data_.orders.GetData()[index];
  // The copy is what the later comparison relies on, since o refers into the array and may show
  // another order after a box. The first two questions clear send, so o is not read again after
  // either of them.
  const CKivoOrderField asked = o;
  const char state = o.OrderStatus[1];
  if (state == 'p') {
    o.OrderStatus[0] = '1';
  } else if (state != '0' && state != '5') {
    bool send = true;
    if (!ListCmdHasNumber(o)) {
      if (Box("需要修改的委托编号为空，无法撤单。是否继续修改？  ", " 确认", MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
      send = false;
    }
    if (send && !IsOrderCancellable(o)) {
      if (Box("需要修改的委托处于不可撤状态。是否继续修改？  ", " 确认", MB_YESNO | MB_ICONWARNING) != IDYES) return;
      send = false;
    }
    // An order that cannot be cancelled is not sent a cancel: the user only
    // chose to go on with the change.
    if (send && CancelOneOrder(index, "手动改单") == kCancelFailed &&
        Box("需要修改的委托撤单失败。是否继续修改？  ", " 确认", MB_YESNO | MB_ICONERROR) != IDYES)
      return;
  }
  // The boxes let other messages run: the order may have left the array.
  if (index >= data_.orders.GetCount() || !ListCmdSameOrder(data_.orders.GetData()[index], asked)) return;
  const CKivoOrderField &order = data_.orders.GetData()[index];
  const std::string code = ListCmdField(order.InstrumentID, sizeof order.InstrumentID);
  // The untraded rest is offered: 10 lots with 4 traded gives 6. A fully traded order leaves 0,
  // and the contract's default opening volume takes its place.
  int32_t u = order.VolumeTotal - order.VolumeTraded;
  if (u < 1) u = DefaultOpenVolume(code.c_str());
  const bool buy = (order.Direction & 0x7F) == '0';
  const int layout = data_.options.Layout;
  if (layout == kLayoutNormal || layout == kLayoutKeyboard) {
    TPanelPrepare prepare;
    prepare.layout = layout;
    prepare.contract = code;
    prepare.volume = u;
    if (layout == kLayoutNormal)
      prepare.offsetItem = order.OffsetFlag == '3' ? "2.平今" : order.OffsetFlag == '0' ? "1.开仓" : "3.平仓";
    if (!desk_.collapsed) {
      prepare.focusPrice = true;
      // Side and offset are those of the order itself, not reversed as when closing, because the
      // same order is to be entered again.
      prepare.cursorButton = OrderButtonOfLayout(layout, buy, order.OffsetFlag, false);
    } else if (quickDealVisible && quickDealVisible()) {
      prepare.quickDealButton = OrderButtonOfLayout(layout, buy, order.OffsetFlag, true);
    }
    Apply(prepare);
  }
  if (mirrorPanelToQuickDeal) mirrorPanelToQuickDeal();
  // This has to come last: order refers into the array, and removing the marked pending order
  // would put another record under it or leave it past the end.
  RemoveCancelledPending();
}

// ---- quick operations ----

void TListCommands::AddTask(const char *code, const char *format, char sideWord, char hedge, char direction,
                            char offset, int32_t volume, bool wait) {
  // sideWord and direction differ on purpose. The first is the side of the position or order being
  // handled and only shapes the description; the second is the side of the order to be sent.
  OrderScript t{};
  CopyGbkCut(t.InstrumentID, sizeof t.InstrumentID, code);
  // The format must hold exactly three %s, in the order contract, side word and hedge name, as it
  // is passed to snprintf unchecked by the compiler.
  snprintf(t.Description, sizeof t.Description, format, t.InstrumentID, sideWord == '0' ? "买" : "卖",
           HedgeFlagShortName(hedge));
  t.Direction = direction;
  t.OffsetFlag = offset;
  t.HedgeFlag = hedge;
  t.Volume = uint32_t(volume);
  t.TaskKind = kTaskQuick;
  t.PriceKind = kTaskPriceOffsetTicks;
  // Set for the opening half of a reversal, which must not start before the closing half queued
  // just ahead of it.
  t.WaitForPrevious = wait ? 1 : 0;
  t.OrderLink = -1;
  data_.tasks.Add(t);
}

void TListCommands::PositionOperation(TQuick kind, const std::vector<int> &selectedRows) {
  // Behind the lock no order goes, also when it came while the question was
  // up.
  if (desk_.LockRefuses()) return;
  std::vector<int32_t> indexes;
  if (kind == TQuick::CloseAll) {
    if (data_.positions.GetCount() < 1) return;
    if (Box("对所有持仓执行平仓操作，是否确认？  ", "提示", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (desk_.LockRefuses()) return;
    // The indexes are gathered only after the question, so positions that came or went while it
    // was up are taken into account.
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) indexes.push_back(i);
  } else {
    if (selectedRows.empty()) {
      // With an empty list there is nothing to select, so the request to select a row is left out.
      if (!dispatch_.positionBook.rows.rows.empty()) {
        const char *text = kind == TQuick::Close     ? "请先选中需要平仓的合约。按住 Ctrl 键可进行多选。  "
                           : kind == TQuick::Reverse ? "请先选中需要反手的合约。按住 Ctrl 键可进行多选。  "
                                                     : "请先选中需要锁仓的合约。按住 Ctrl 键可进行多选。  ";
        Box(text, "提示", MB_OK | MB_ICONINFORMATION);
        desk_.Ui().RefocusOrderArea();
      }
      return;
    }
    for (int row : selectedRows)
      if (const int32_t i = PositionIndexOfRow(row); i >= 0) indexes.push_back(i);
  }
  int64_t frozen = 0;
  for (int32_t i : indexes) {
    // For a long position of today's lots with volume 5 and 2 frozen, 3 are available. Close then
    // queues a sell of 3 with offset '3', and reverse adds a waiting sell of 3 with offset '0'.
    const InvestorPosition_Lite p = data_.positions.GetData()[i];
    if (p.PosiDirection != '2' && p.PosiDirection != '3') continue;
    const bool isLong = p.PosiDirection == '2';
    const char direction = isLong ? '1' : '0';
    const char side = isLong ? '0' : '1';
    const char closing = p.Attribute == 2 ? '3' : '1';
    const int32_t available = p.Volume - p.Frozen;
    const std::string code = ListCmdField(p.InstrumentID, sizeof p.InstrumentID);
    if (kind == TQuick::Lock) {
      // Locking opens the opposite side and needs no free lots, so it takes the full volume,
      // frozen part included.
      if (p.Volume > 0) AddTask(code.c_str(), "对 %s(%s,%s) 快捷锁仓", side, p.HedgeFlag, direction, '0', p.Volume, false);
      continue;
    }
    // Summed even for positions that are then skipped, so that the end of the method can tell
    // frozen holdings from nothing to do.
    frozen += p.Volume - available;
    if (available <= 0) continue;
    switch (kind) {
      case TQuick::Close:
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷平仓", side, p.HedgeFlag, direction, closing, available, false);
        break;
      case TQuick::CloseAll:
        AddTask(code.c_str(), "对 %s(%s,%s) 执行全部平仓", side, p.HedgeFlag, direction, closing, available, false);
        break;
      default:
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷反手（平仓）", side, p.HedgeFlag, direction, closing, available, false);
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷反手（反向开仓）", side, p.HedgeFlag, direction, '0', available, true);
        break;
    }
  }
  if (!data_.tasks.IsEmpty()) {
    dispatch_.taskQueue.StartOrderScripts();
    return;
  }
  // The notice comes only if no task is queued. When one selected position is fully frozen and
  // another is free, the free one is handled and no box appears.
  if (kind != TQuick::Lock && frozen > 0) Box(kFrozenText, "提示", MB_OK | MB_ICONINFORMATION);
}

// Works like PositionOperation, but on opening orders that have traded. Other rows are skipped
// silently, and the hint to select appears only if the task list is empty at the end. The volume
// is the traded part, so an order for 10 with 4 traded queues 4.
void TListCommands::OrderOperation(TQuick kind, const std::vector<int> &selectedRows) {
  if (desk_.LockRefuses()) return;
  for (int row : selectedRows) {
    const int32_t i = OrderIndexOfRow(row);
    if (i < 0) continue;
    const CKivoOrderField o = data_.orders.GetData()[i];
    if (!ListCmdFilledOpening(o)) continue;
    const std::string code = ListCmdField(o.InstrumentID, sizeof o.InstrumentID);
    const char side = (o.Direction & 0x7F) == '0' ? '0' : '1';
    const char direction = side == '0' ? '1' : '0';
    // An order has no Attribute to tell today's lots from earlier ones, so the contract's exchange
    // decides the offset here.
    const char closing = ListCmdCloseToday(data_, code.c_str()) ? '3' : '1';
    switch (kind) {
      case TQuick::Close:
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷平仓", side, o.HedgeFlag, direction, closing, o.VolumeTraded, false);
        break;
      case TQuick::Lock:
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷锁仓", side, o.HedgeFlag, direction, '0', o.VolumeTraded, false);
        break;
      default:
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷反手（平仓）", side, o.HedgeFlag, direction, closing, o.VolumeTraded,
                false);
        AddTask(code.c_str(), "对 %s(%s,%s) 快捷反手（反向开仓）", side, o.HedgeFlag, direction, '0',
                o.VolumeTraded, true);
        break;
    }
  }
  if (!data_.tasks.IsEmpty()) {
    dispatch_.taskQueue.StartOrderScripts();
    return;
  }
  const char *text = kind == TQuick::Close     ? "请先选中需要平仓的“已成交开仓委托”。按住 Ctrl 键可进行多选。  "
                     : kind == TQuick::Reverse ? "请先选中需要反手的“已成交开仓委托”。按住 Ctrl 键可进行多选。  "
                                               : "请先选中需要锁仓的“已成交开仓委托”。按住 Ctrl 键可进行多选。  ";
  Box(text, "提示", MB_OK | MB_ICONINFORMATION);
  desk_.Ui().RefocusOrderArea();
}

// The same list area serves other tabs, whose row numbers do not stand for positions, so the click
// counts only on the holdings tab.
void TListCommands::OnPositionCloseClick(const std::vector<int> &selectedRows, bool holdingsTab) {
  if (holdingsTab) PositionOperation(TQuick::Close, selectedRows);
}
void TListCommands::OnPositionReverseClick(const std::vector<int> &selectedRows) {
  PositionOperation(TQuick::Reverse, selectedRows);
}
void TListCommands::OnPositionLockClick(const std::vector<int> &selectedRows) {
  PositionOperation(TQuick::Lock, selectedRows);
}
// No rows are passed because CloseAll takes its indexes from the whole position array.
void TListCommands::XPButton60Click() { PositionOperation(TQuick::CloseAll, {}); }
void TListCommands::XPButton40Click(const std::vector<int> &selectedRows) { OrderOperation(TQuick::Close, selectedRows); }
void TListCommands::XPButton26Click(const std::vector<int> &selectedRows) {
  OrderOperation(TQuick::Reverse, selectedRows);
}
void TListCommands::XPButton41Click(const std::vector<int> &selectedRows) { OrderOperation(TQuick::Lock, selectedRows); }

// ---- the automatic offset ----

void TListCommands::PlaceAutoOffsetOrders(bool buy) {
  // Splits one request into closing orders and an opening order for the rest. Buying 10 with 3 of
  // today's and 4 other short lots free sends 3 with offset '3', 4 with '1' and 3 with '0'.
  if (!manual || !panel) return;
  const TOrderFields &f = panel->fields[kLayoutNormal];
  int32_t v = atoi(f.volume.c_str());
  const std::string contract = f.contract;
  // Buying closes short positions ('3') and selling closes long ones ('2').
  const char closes = buy ? '3' : '2';
  int32_t today = 0, other = 0;
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite &p = data_.positions.GetData()[i];
    // The compare is limited to the field's width because a full-width code need not have a
    // terminator; case is ignored.
    if (p.PosiDirection != closes || strncasecmp(p.InstrumentID, contract.c_str(), sizeof p.InstrumentID) != 0)
      continue;
    (p.Attribute == 2 ? today : other) = p.Volume - p.Frozen;
  }
  // Today's lots are used up first. The order of these two pairs is what sets that preference.
  for (const auto &[amount, offset] : {std::pair{today, '3'}, std::pair{other, '1'}}) {
    if (amount <= 0) continue;
    // One position part covers all that is left, so a single order finishes the request and
    // nothing is opened.
    if (amount >= v) {
      manual->PlaceManualOrder(buy, offset, v);
      return;
    }
    // A result of 0 stops the sequence, so no further closing or opening order follows one that
    // did not go through.
    if (manual->PlaceManualOrder(buy, offset, amount) == 0) return;
    v -= amount;
  }
  if (v > 0) manual->PlaceManualOrder(buy, '0', v);
}

// ---- the timer ----

void TListCommands::OnTradeTimer() {
  dispatch_.taskQueue.CheckTaskTimeouts();
  dispatch_.ListsTimer();
  RefreshSinglePositions();
  if (checkTimeConditionOrders) checkTimeConditionOrders();
}

void TListCommands::RefreshSinglePositions() {
  if (desk_.pageState < kPageTrading) return;
  // Only every third call gets past this line. Calls made before the trading page is reached
  // return earlier and do not advance the counter.
  if (++singleRefreshCounter < 3) return;
  singleRefreshCounter = 0;
  if (!TradePlugin.QuerySinglePosition) return;
  // Asked without waiting: the answer comes as a notification, and a busy
  // plug-in's refusal is dropped (the next round asks again).
  for (int32_t i = 0; i < data_.positions.GetCount(); ++i) {
    const InvestorPosition_Lite p = data_.positions.GetData()[i];
    if (!p.Refresh) continue;
    // One byte longer than the field and zeroed, so a code that fills the whole field still ends
    // with a terminator.
    char code[sizeof p.InstrumentID + 1] = {};
    memcpy(code, p.InstrumentID, sizeof p.InstrumentID);
    TradePlugin.QuerySinglePosition(code, p.PosiDirection, p.HedgeFlag, 0);
  }
}

// ---- rows ----

void TListCommands::XPListView1SelectItem(int row) {
  const TListModel &model = dispatch_.book.lists.orderRows;
  // The first cell is the contract that goes to the panel. The index check also ensures that the
  // row exists, which the access after it depends on.
  if (OrderIndexOfRow(row) < 0 || model.rows[size_t(row)].items.empty()) return;
  ContractIntoPanel(model.rows[size_t(row)].items[0].c_str());
}

void TListCommands::XPListView2SelectItem(int row) {
  const TListModel &model = dispatch_.book.lists.tradeRows;
  if (row < 0 || row >= int(model.rows.size()) || model.rows[size_t(row)].items.empty()) return;
  const int32_t data = model.rows[size_t(row)].data;
  // A row whose trade is no longer in the array is ignored, though its text is still in the list.
  if (data < 0 || data >= data_.trades.GetCount()) return;
  ContractIntoPanel(model.rows[size_t(row)].items[0].c_str());
}

void TListCommands::XPListView3SelectItem(int row, bool holdingsTab) {
  if (!holdingsTab) return;
  const int32_t index = PositionIndexOfRow(row);
  if (index < 0) return;
  const TListRow &r = dispatch_.positionBook.rows.rows[size_t(row)];
  const int layout = data_.options.Layout;
  if (layout != kLayoutQuick) {
    TPanelPrepare prepare;
    // The arbitrage layout has no place for a single contract, so its row selection goes to the
    // normal fields.
    prepare.layout = layout == kLayoutKeyboard ? kLayoutKeyboard : kLayoutNormal;
    prepare.contractOnly = true;
    prepare.contract = r.caption;
    if (panel && panel->fields[prepare.layout].contract == prepare.contract) return;
    Apply(prepare);
    return;
  }
  // The quick layout gets more than the contract: direction, offset and volume are preset too,
  // taken from the row's texts and the contract's default.
  TPanelPrepare prepare;
  prepare.layout = kLayoutQuick;
  prepare.contract = r.caption;
  const auto startsWith = [&](int item, const char *word) {
    return int(r.items.size()) > item && r.items[size_t(item)].rfind(word, 0) == 0;
  };
  // The cells are matched by their first character. A missing cell counts as no match, which gives
  // direction 0 and offset 2.
  prepare.quickDirectionIndex = startsWith(0, "买") ? 1 : 0;
  prepare.quickOffsetIndex = startsWith(1, "今") ? 1 : 2;
  if (const CContractInfo *c = data_.FindContract(r.caption.c_str())) prepare.volume = c->DefaultOpenVolume;
  Apply(prepare);
}

void TListCommands::XPListView1LButtonDblClk(int row) {
  const int32_t index = OrderIndexOfRow(row);
  if (index < 0) return;
  // A copy is kept because the question below may outlast the record; it is then compared with
  // what stands under the index.
  const CKivoOrderField o = data_.orders.GetData()[index];
  if (!ListCmdHasNumber(o) && !ListCmdPending(o)) {
    Box("由于委托号为空，撤单失败。  ", "失败", MB_OK | MB_ICONERROR | MB_TOPMOST);
    desk_.Ui().RefocusOrderArea();
    return;
  }
  // Tested before cancellability, so with this option on a traded opening order leads to the
  // closing panel and not to the message that it cannot be cancelled.
  if (data_.options.ClickOrderToClose && ListCmdFilledOpening(o)) {
    PrepareOrderClose(o);
    return;
  }
  if (!IsOrderCancellable(o)) {
    Box("撤单失败，委托处于不可撤状态。  ", "失败", MB_OK | MB_ICONERROR);
    desk_.Ui().RefocusOrderArea();
    return;
  }
  if (!data_.options.DirectCancelOrder) {
    if (Box("撤销选中的委托吗？  ", "确认", MB_YESNO) != IDYES) return;
    // Another order under the index by now is not the one the user confirmed.
    if (index >= data_.orders.GetCount() || !ListCmdSameOrder(data_.orders.GetData()[index], o)) {
      desk_.Ui().RefocusOrderArea();
      return;
    }
  }
  // The status is read from the array again and not from the copy, because ListCmdSameOrder does
  // not compare it and it may have changed during the question.
  if (ListCmdPending(data_.orders.GetData()[index])) {
    char text[160];
    snprintf(text, sizeof text, "2||%s|%s|%.3f|%c|%c|%c|%i", ListCmdField(o.CancelText120, sizeof o.CancelText120).c_str(),
             ListCmdField(o.InstrumentID, sizeof o.InstrumentID).c_str(), o.LimitPrice, o.Direction, o.OffsetFlag,
             o.HedgeFlag, o.VolumeTotal);
    WriteTradeLog(data_, TLOG_PENDING_EVENT, text);
    // The removal shifts all later orders, so the index is invalidated and the rows are rebuilt
    // before anything uses them, and the remaining pending orders are saved last. The log text was
    // made from the copy and does not depend on the removed record.
    data_.orders.RemoveAt(index);
    dispatch_.book.InvalidateIndex();
    OnOrderRadioClick(dispatch_.book, data_, desk_.pageState, desk_.orderTag);
    SavePendingOrders(data_, data_.owner);
  } else {
    int r = 0;
    if (CancelOneOrder(index, "手动", &r) == kCancelFailed && desk_.pageState == kPageTrading) {
      char text[48];
      snprintf(text, sizeof text, "撤单出错 (%i) ", r);
      Box(text, "提示", MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
  }
  desk_.Ui().RefocusOrderArea();
}

void TListCommands::XPListView3LButtonDblClk(int row) {
  const int32_t index = PositionIndexOfRow(row);
  if (index < 0) return;
  const InvestorPosition_Lite p = data_.positions.GetData()[index];
  // Only lots that are not frozen can be closed. With 5 held and 5 frozen the user just gets the
  // notice.
  const int32_t available = p.Volume - p.Frozen;
  if (available <= 0) {
    Box(kFrozenText, "提示", MB_OK | MB_ICONINFORMATION);
    desk_.Ui().RefocusOrderArea();
    return;
  }
  if (p.PosiDirection != '2' && p.PosiDirection != '3') return;
  // With this option the double click queues the closing task without a question, so the lock is
  // checked here. Otherwise the click only prepares the panel.
  if (data_.options.FastClosePosition) {
    if (desk_.LockRefuses()) return;
    const bool isLong = p.PosiDirection == '2';
    AddTask(ListCmdField(p.InstrumentID, sizeof p.InstrumentID).c_str(), "对 %s(%s,%s) 快捷平仓", isLong ? '0' : '1',
            p.HedgeFlag, isLong ? '1' : '0', p.Attribute == 2 ? '3' : '1', available, false);
    dispatch_.taskQueue.StartOrderScripts();
    return;
  }
  PreparePositionClose(p, available);
  // With prices taken from the chart, the cursor goes on to the chart's
  // button of the closing side.
  if (grapPriceMode != 1 || !chartOrderButton) return;
  POINT centre{0, 0};
  // A short position is closed by buying, hence the comparison with '3'. The cursor moves only if
  // the chart reports a button and fills in its centre.
  if (chartOrderButton(p.Stock, p.PosiDirection == '3', centre)) desk_.Ui().PutCursor(centre);
}

// A hit test for columns 9 and 10, which lead to the stop order of the position. At least 11
// column widths are needed for the loop to stay within the vector.
void TListCommands::XPListView3MouseDown(int row, int x, int scrollX, const std::vector<int> &columnWidths) {
  if (dispatch_.positionBook.rows.rows.empty() || columnWidths.size() < 11) return;
  const int32_t index = PositionIndexOfRow(row);
  if (index < 0) return;
  // The widths add up from the start of the content, so the scroll offset is added to x. With
  // columns 50 wide the target is 450 up to but not including 550; x 400 scrolled by 60 gives 460
  // and hits.
  const int hx = x + scrollX;
  int left = 0;
  bool inside = false;
  for (size_t k = 0; k <= 10; ++k) {
    if ((k == 9 || k == 10) && hx >= left && hx < left + columnWidths[k]) inside = true;
    left += columnWidths[k];
  }
  if (!inside) return;
  // Without a stopRight callback the user is treated as having no permission.
  if (stopRight && stopRight()) {
    if (setStopOrderForPosition) setStopOrderForPosition(index);
    return;
  }
  Box("您没有使用止损止盈的权限。  ", "警告", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  desk_.Ui().RefocusOrderArea();
}

// ---- the chart bridge ----

namespace {

int32_t ListCmdPriceWord(double price) {
  // Thousandths as a whole number. The 0.1 makes up for products just below a whole number: if
  // 3.52 * 1000 came out slightly under 3520, plain truncation would give 3519.
  const double v = price * 1000 + 0.1;
  // Written as a negated comparison so that NaN ends here too. Converting NaN or a value out of
  // range to int32_t would be undefined.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return int32_t(v);
}

// Copied byte by byte because the target is a raw buffer, where a direct int32_t store could break
// alignment and aliasing rules.
void ListCmdPut32(unsigned char *at, int32_t value) { memcpy(at, &value, sizeof value); }

// Case is ignored and either code may match. A null code is skipped, and so is an empty code2.
bool ListCmdCodeMatches(const char *field, size_t width, const char *code1, const char *code2) {
  const std::string code = ListCmdField(field, width);
  if (code1 && strcasecmp(code.c_str(), code1) == 0) return true;
  return code2 && code2[0] && strcasecmp(code.c_str(), code2) == 0;
}

}  // namespace

// Fills fixed records of 64 bytes for a position and 68 for an order. With pageState at 0 or below
// the tables come from the link instead. No count is returned, so the reader can tell unused
// records only by their zero bytes.
void GetChartTradeMarks(const TTradeDesk &data, int pageState, const char *code1, const char *code2,
                        unsigned char *positions, int maxPositions, unsigned char *orders, int maxOrders) {
  // A null buffer or a negative maximum becomes 0, which keeps the clearing and the loops below
  // away from it.
  maxPositions = positions ? std::max(maxPositions, 0) : 0;
  maxOrders = orders ? std::max(maxOrders, 0) : 0;
  if (pageState <= 0) {
    PttLinkGetTradeTables(code1, code2, reinterpret_cast<pttlink::LinkPosition *>(positions), maxPositions,
                          reinterpret_cast<pttlink::LinkOrder *>(orders), maxOrders);
    return;
  }
  if (maxPositions > 0) memset(positions, 0, size_t(maxPositions) * 64);
  if (maxOrders > 0) memset(orders, 0, size_t(maxOrders) * 68);
  int n = 0;
  for (int32_t i = 0; i < data.positions.GetCount() && n < maxPositions; ++i) {
    const InvestorPosition_Lite &p = data.positions.GetData()[i];
    if (!ListCmdCodeMatches(p.InstrumentID, sizeof p.InstrumentID, code1, code2)) continue;
    const std::string code = ListCmdField(p.InstrumentID, sizeof p.InstrumentID);
    const CContractInfo *c = data.FindContract(code.c_str());
    // Skipped before n is advanced, so a position with an unknown contract leaves no gap in the
    // table.
    if (!c) continue;
    unsigned char *r = positions + size_t(n++) * 64;
    // At most 7 bytes are copied; the one behind them stays zero from the clearing, so the code is
    // terminated.
    memcpy(r + 16, code.data(), std::min<size_t>(code.size(), 7));
    // Turns the position's direction into an order side: '2' becomes '0', everything else '1'.
    r[48] = p.PosiDirection == '2' ? '0' : '1';
    r[49] = uint8_t(p.Attribute);
    ListCmdPut32(r + 52, p.Volume);
    ListCmdPut32(r + 56, ListCmdPriceWord(p.OpenAverage));
    ListCmdPut32(r + 60, c->VolumeMultiple);
  }
  n = 0;
  for (int32_t i = 0; i < data.orders.GetCount() && n < maxOrders; ++i) {
    const CKivoOrderField &o = data.orders.GetData()[i];
    if (!IsOrderCancellable(o) || !ListCmdCodeMatches(o.InstrumentID, sizeof o.InstrumentID, code1, code2)) continue;
    unsigned char *r = orders + size_t(n++) * 68;
    const std::string exchange = ListCmdField(o.ExchangeID, sizeof o.ExchangeID);
    memcpy(r + 4, exchange.data(), std::min<size_t>(exchange.size(), 7));
    const std::string code = ListCmdField(o.InstrumentID, sizeof o.InstrumentID);
    memcpy(r + 16, code.data(), std::min<size_t>(code.size(), 7));
    const long number = strtol(ListCmdField(o.OrderRef, sizeof o.OrderRef).c_str(), nullptr, 10);
    // Where long has 64 bits the number may exceed the record's field, so it is limited instead of
    // wrapped. A reference without leading digits gives 0.
    ListCmdPut32(r + 48, int32_t(std::clamp<long>(number, INT32_MIN, INT32_MAX)));
    r[52] = uint8_t(o.Direction & 0x7F);
    r[53] = uint8_t(o.OffsetFlag);
    ListCmdPut32(r + 56, o.VolumeTotal);
    ListCmdPut32(r + 60, o.VolumeTraded);
    ListCmdPut32(r + 64, ListCmdPriceWord(o.LimitPrice));
  }
}

// Returns 1 for buy, 2 for sell and 0 for neither. Items 3 and 4 fix the side whatever is enabled.
// For items 1 and 2 a single enabled button decides; both enabled gives 0, and none enabled gives
// 2.
int PanelOrderButtonToPress(int offsetItem, bool buyEnabled, bool sellEnabled) {
  switch (offsetItem) {
    case 1:
    case 2:
      if (buyEnabled != sellEnabled) return buyEnabled ? 1 : 2;
      return buyEnabled ? 0 : 2;
    case 3: return 1;
    case 4: return 2;
    default: return 0;
  }
}
