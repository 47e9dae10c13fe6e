// The lists asked again by the program itself: after the link came back,
// and for an order call that waits for them (one a crash cut short, or one
// this process made and lost) once the call's seconds have passed. Such a
// call is decided only by an order list that came: a list that failed on
// its way is asked again, no more often than the trader may ask them, and
// its failure is a line on the task page, not a box in the middle of
// trading.
#include <algorithm>

#include "platform/clock.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/taskqueue.h"
#include "trading/tradedesk.h"

void TTradeDispatcher::AskListsAgain() {
  // Down, the reconnection asks them.
  if (desk_.connectionState < 0) return;
  if (refreshTag == 1 || listUnderWay_ || tradesAfterPositions_ || !desk_.PastLogin()) {
    listsAgain_ = true;
    return;
  }
  lastQueryTick = 0;
  XPButton4Click(true, true);
}

void TTradeDispatcher::ListsAgainIfAsked() {
  if (!listsAgain_ || listUnderWay_ || tradesAfterPositions_ || refreshTag == 1 || !desk_.PastLogin())
    return;
  listsAgain_ = false;
  AskListsAgain();
}

void TTradeDispatcher::ListsTimer() {
  // Also positions no trade list told of.
  const bool calls = hooks.listsDue && hooks.listsDue();
  if (!calls && !positionsDue_) return;
  // Down, the reconnection asks them; one under way, or the login's chain,
  // answers first.
  if (desk_.connectionState < 0 || refreshTag == 1 || listUnderWay_ || tradesAfterPositions_ ||
      !desk_.PastLogin())
    return;
  const DWORD now = GetTickCount();
  const DWORD interval = std::max<DWORD>(DWORD(std::max(desk_.queryInterval, 0)), 1000);
  if (reaskTick_ != 0 && now - reaskTick_ < interval) return;
  reaskTick_ = now == 0 ? 1 : now;
  // The trades and positions of the same refresh are its too; a list the
  // trader asks afterwards is his own.
  reaskList_ = data_.orderListsAsked + 1;
  reaskForCalls_ = calls;
  lastQueryTick = 0;
  XPButton4Click(true, true);
}

bool TTradeDispatcher::ReaskFailed() {
  if (reaskList_ == 0 || reaskList_ != data_.orderListsAsked) return false;
  reaskList_ = 0;
  // Lists asked for positions alone are asked again, no call waits.
  if (reaskForCalls_) {
    taskQueue.ListsFailed();
    if (hooks.listsFailed) hooks.listsFailed();
  }
  return true;
}
