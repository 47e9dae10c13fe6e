// Message hooks: the thread's Windows hooks and the application's hook.
#include <algorithm>
#include <atomic>

#include "platform/internal/window_layer.h"
#include "platform/kernel.h"
#include "platform/menu.h"

namespace platform {
namespace {
// New hooks go to the front of the calling thread's list, so the newest of a kind is called first
// and reaches older ones by passing its own handle to CallNextHookEx. Handles come from one
// counter shared by all threads, which is why it is atomic. The application's hook stands apart
// from these lists: it is a single object, replaced whole.
std::atomic<uintptr_t> g_nextHook{0x100};
}  // namespace

AppMessageHook &AppHook() {
  static AppMessageHook *hook = new AppMessageHook;
  return *hook;
}

}  // namespace platform

using namespace platform;

// ---- hooks --------------------------------------------------------------------------
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc || (kind != WH_CALLWNDPROC && kind != WH_GETMESSAGE && kind != WH_MSGFILTER) ||
      (threadId != 0 && threadId != GetCurrentThreadId())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Steps of 4 from 0x100 give 0x100, 0x104 and so on, so null stays free to mean failure.
  HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(4));
  t_state.hooks.insert(t_state.hooks.begin(), Hook{handle, kind, proc});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto &hooks = t_state.hooks;
  auto before = hooks.size();
  std::erase_if(hooks, [&](const Hook &h) { return h.handle == hook; });
  if (hooks.size() == before) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto &hooks = t_state.hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook &h) { return h.handle == hook; });
  // A hook that has already been removed ends the chain with 0.
  if (it == hooks.end()) return 0;
  int kind = it->kind;
  // The list runs from new to old, so the search for the next hook of the same kind starts just
  // behind the caller's own entry.
  for (++it; it != hooks.end(); ++it)
    if (it->kind == kind) return it->proc(code, wParam, lParam);
  return 0;
}

BOOL CallMsgFilterA(MSG *msg, int code) {
  if (!msg) return FALSE;
  for (const Hook &hook : t_state.hooks)
    if (hook.kind == WH_MSGFILTER) return hook.proc(code, 0, reinterpret_cast<LPARAM>(msg)) != 0;
  return FALSE;
}

AppMessageHook platform::SetAppMessageHook(AppMessageHook hook) {
  AppMessageHook previous = std::move(AppHook());
  AppHook() = std::move(hook);
  return previous;
}
