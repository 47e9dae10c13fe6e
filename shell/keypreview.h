// The key preview: the application's message hook, which sees every
// message the GUI thread takes from its queue before it is translated, in
// the main loop and in every modal loop. It routes the keyboard (hot keys,
// the trading window's keys, typed characters to the keyboard wizard) and
// treats a few mouse messages and system commands. It keeps no state
// between messages.
#pragma once

#include <functional>

#include "platform/winuser.h"

class TFrameCore;
class TMultiViewChild;
class TSmartKB;
class TTradeKeyTargets;
class TWheelAndTicker;
struct VIEW_ATTR_13;

// What the hook reaches; empty entries do nothing.
struct TKeyPreviewLinks {
  HWND frame = nullptr;                      // the main window
  TFrameCore *core = nullptr;                // the page and its active view
  std::function<HWND()> tradingWindow;       // "Panel7"'s window
  std::function<TTradeKeyTargets *()> trading;  // null while no trading window exists
  std::function<TSmartKB *()> wizard;
  // The command dispatcher.
  std::function<void(int command)> execute;
  // The command of a key press. A test seam: empty, the hot-key table.
  std::function<int(UINT virtualKey)> commandForKey;
  // "走势图优先(&M)" and "全屏显示" with its way out.
  std::function<bool()> trendFirst;
  std::function<bool()> fullScreen;
  std::function<void()> leaveFullScreen;
  // An instrument's chart brought forward or made (the dispatcher's).
  std::function<void(const VIEW_ATTR_13 &attributes)> showChart;
  // A page chosen in the wizard (its index) and an indicator chosen for a
  // K-line view.
  std::function<void(int page)> openPage;
  std::function<void(TMultiViewChild *view, const char *indicator)> applyIndicator;
  // Runs the wizard. A test seam: empty, the wizard's own ShowModal.
  std::function<void(TSmartKB &wizard)> runWizard;
  // The wheel's time stamp on a quote report.
  TWheelAndTicker *wheel = nullptr;
};

class TKeyPreview {
 public:
  explicit TKeyPreview(TKeyPreviewLinks links) : links_(std::move(links)) {}

  // The application's message handler: may set handled and may clear the
  // key code of a key-down message.
  void Hook(MSG &msg, bool &handled);
  // A key a menu's own loop takes (the menu's windows are not the main
  // window's) while the lock holds the keyboard: the menu ends, and the
  // key, addressed to the password field, goes on as one of the main
  // window's. True when the lock took it; the menu then leaves it.
  bool MenuKey(MSG &msg);

 private:
  bool KeyDown(MSG &msg);
  bool SystemKey(MSG &msg);
  bool Character(MSG &msg);
  bool SystemCommand(const MSG &msg);
  void MouseButton(const MSG &msg);
  void MouseMove(const MSG &msg);
  bool Wheel(const MSG &msg);

  // The focus is in the quick-deal bar while it mirrors the order panel
  // (layouts 0 and 1, the window unlocked): its keys are the trading
  // window's, it keeps those the window keeps.
  bool InQuickDeal(HWND focus);
  // A held key's repeat would press a button through a step below (a
  // focused button's own Enter and Space ignore repeats themselves).
  bool RepeatWouldPress(TTradeKeyTargets &t, WPARAM key, HWND focus);
  // Runs a hot key's command; a held key's repeat runs none whose repeat
  // would undo the press or do again what it means once.
  void Run(int command, const MSG &msg);
  // A window inside the trading window or the quick-deal bar that is not
  // shown.
  bool Unshown(TTradeKeyTargets &t, HWND window);
  // The trading window or the bar went away with the keyboard in it, or
  // after a key was typed for it: the keyboard goes to the page's active
  // view, where the trader looks now, and the key with it.
  void KeysToPage(TTradeKeyTargets &t, MSG &msg);
  // The trading window is locked and its page shows in the main window,
  // no dialog over it: its password field has the keyboard, and the
  // message, meant for any window of the main window, goes to it. The
  // field, else null (the message left as it was).
  HWND LockHolds(MSG &msg);
  // The trading window's steps; each may eat the key (set it to 0).
  void TradingFunctionKeys(TTradeKeyTargets &t, WPARAM &key);
  void OrderPanelKeys(TTradeKeyTargets &t, WPARAM &key, HWND focus);
  void QuickOrderKeys(TTradeKeyTargets &t, WPARAM &key, HWND focus);
  void LoginKeys(TTradeKeyTargets &t, WPARAM &key, HWND focus);
  void QuickDealKeys(TTradeKeyTargets &t, WPARAM &key, HWND focus);
  // Runs one cell of a routing table: "pass", "eat", "->A" or "->A|B",
  // "vol-:Edit:Spin", "vol+:Edit:Spin", "price-:Spin", "price+:Spin".
  void Act(TTradeKeyTargets &t, WPARAM &key, const char *cell, bool spinSender);
  void StepVolume(TTradeKeyTargets &t, const char *edit, const char *spin, int sign);
  int CommandFor(UINT key) const;
  bool Paused() const;

  TKeyPreviewLinks links_;
};
