// The main window's menu and tool-bar handlers: the menus built at start-up,
// the display switches, addresses and outside programs, and the binding of
// every fixed item and button to its handler.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "market/utildata.h"
#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/winuser.h"
#include "shell/commands.h"
#include "shell/framemenus.h"
#include "shell/mframe.h"
#include "shell/settings_store.h"
#include "shell/startmenus.h"
#include "trading/tradedesk.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/reportcolumns.h"
#include "views/viewdisplay.h"
#include "views/viewservices.h"

namespace {

constexpr UINT kTopMostBox = 0x00040000L;  // MB_TOPMOST
const char *const kSharedSettings = "..\\CFG\\SETTING.INI";

void ErrorBox(HWND owner, const char *text, const char *caption = "错误") {
  MessageBoxA(owner, text, caption, MB_OK | MB_ICONERROR | kTopMostBox);
}

}  // namespace

// Fills the N2 menu with the market's blocks. The tag an item was built with comes back through
// NClick and is the argument OpenReport gets. Without an N2 item nothing is built.
void TMFrame::BuildBlockMenus() {
  if (TMenuItem *n2 = chrome->MenuItem("N2"))
    BuildMarketBlockMenus(n2, MarketMenuSources(), BlockTable, [this](TMenuItem *item) { NClick(int(item->Tag)); });
}

// The leading :: below picks the free builder, since the plain name would mean this member, which
// takes no arguments. BindMenuHandlers also ties this to the BuildUserBlockMenu action, so it can
// run again on a menu that is already filled.
void TMFrame::BuildUserBlockMenu() {
  if (TMenuItem *n2 = chrome->MenuItem("N2"))
    ::BuildUserBlockMenu(n2, BlockTable, [this](TMenuItem *item) { NClick(int(item->Tag)); });
}

void TMFrame::NClick(int tag) { OpenReport(tag); }

void TMFrame::BuildTradeMenu() {
  TMenuItem *menu = chrome->MenuItem("MenuItem142");
  if (!menu) return;
  const bool bound = parts_.TradingBound();
  // Both items start hidden in the fixed menu table; they show only when trading was bound at the
  // time this menu was built.
  for (const char *name : {"N37", "N61"})
    if (TMenuItem *item = chrome->MenuItem(name)) item->Visible = bound;
  // Commands count from 1 and the table from 0, so command 5 is looked up at index 4. The record
  // there must name the same command, otherwise the key text is empty.
  auto keyText = [](int command) {
    const HOTKEYDEF &record = HotKeyTable[command - 1];
    if (record.command != command) return std::string();
    // One byte longer than the record's field and zero-filled, so a key text that fills the whole
    // field still ends in a NUL.
    char keys[sizeof record.keys + 1] = {};
    std::memcpy(keys, record.keys, sizeof record.keys);
    char out[64] = {};
    FormatHotKeyText(record.flags, keys, out);
    return std::string(out);
  };
  ::BuildTradeMenu(menu, "..\\CFG\\TRADING.INI", bound, keyText,
                   [this](TMenuItem *item) { MenuItem142Click(int(item->Tag)); });
}

void TMFrame::BuildSettingsMenus() {
  if (TMenuItem *styles = chrome->MenuItem("N33"))
    BuildStyleMenu(styles, (std::string(UserDataPath) + "clrfont.ini").c_str(), CurrentTheme,
                   [this](TMenuItem *item) { ColorClick(int(item->Tag)); });
  BuildTimeZoneMenu();
}

void TMFrame::BuildWebMenu() {
  // A listed site is opened by its item's tag. The second callback ignores its item, because
  // N50Click reads an entry of its own.
  if (TMenuItem *web = chrome->MenuItem("N25"))
    ::BuildWebMenu(web, kSharedSettings, [this](TMenuItem *item) { WebClick(int(item->Tag)); },
                   [this](TMenuItem *) { N50Click(); });
}

// Tries Internet Explorer first, then whatever program the shell has for the address.
// ShellExecuteA reports success with a value above 32, so 32 or less counts as failure. Only when
// both attempts fail does the user see the message and the caller get false.
bool TMFrame::OpenAddress(const char *address) {
  if (intptr_t(ShellExecuteA(nullptr, "open", "IEXPLORE.EXE", address, nullptr, SW_SHOWNORMAL)) > 32) return true;
  if (intptr_t(ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32) return true;
  ErrorBox(Handle(), "无法启动浏览器。  ");
  return false;
}

// The address is looked up by tag at the click, not stored in the item; an empty one is ignored
// without a message.
void TMFrame::WebClick(int tag) {
  const std::string address = WebAddress(kSharedSettings, tag);
  if (!address.empty()) OpenAddress(address.c_str());
}

void TMFrame::N50Click() {
  char wap[260] = {};
  GetPrivateProfileStringA("Web", "Wap", "", wap, sizeof wap, "..\\cfg\\setting.ini");
  if (wap[0]) OpenAddress(wap);
}

// Starts one of the trading programs listed under CONSIGN. Tags count from 1 and entries from 0:
// tag 1 reads Exe0 and Name0, tag 3 reads Exe2 and Name2. A tag of 0 or less, or an entry without
// a program, does nothing. The ExternalTrading action comes here too, with its argument as the
// tag.
void TMFrame::MenuItem142Click(int tag) {
  const int i = tag - 1;
  if (i < 0) return;
  char program[1024] = {}, name[64] = {};
  const std::string exe = "Exe" + std::to_string(i), title = "Name" + std::to_string(i);
  GetPrivateProfileStringA("CONSIGN", exe.c_str(), "", program, sizeof program, "..\\CFG\\TRADING.INI");
  GetPrivateProfileStringA("CONSIGN", title.c_str(), "", name, sizeof name, "..\\CFG\\TRADING.INI");
  if (!program[0]) return;
  // The absolute path: a relative one is taken from the current folder.
  char full[1024] = {};
  // Stays 0 when the current folder cannot be had, and holds the full length even when the path
  // was too long to copy; the check further down catches both. The NUL needs a byte too, so 1023
  // characters fit and 1024 do not.
  size_t length = 0;
  // Absolute means a leading backslash or a colon as the second character. A one-character program
  // has its NUL at index 1, so the test stays within the text.
  const bool absolute = program[0] == '\\' || (program[0] && program[1] == ':');
  if (absolute) {
    length = std::strlen(program);
    if (length < sizeof full) std::memcpy(full, program, length + 1);
  } else if (const DWORD folderLength = GetCurrentDirectoryA(sizeof full, full);
             folderLength > 0 && folderLength < sizeof full) {
    std::string joined = std::string(full) + (full[folderLength - 1] == '\\' ? "" : "\\") + program;
    length = joined.size();
    if (length < sizeof full) std::memcpy(full, joined.c_str(), length + 1);
  }
  char text[160];
  if (length == 0 || length >= sizeof full) {
    std::snprintf(text, sizeof text, "无法运行下单程序 %s ，安装路径太深。  ", name);
    ErrorBox(Handle(), text);
    return;
  }
  // The program is started in its own folder: C:\trade\run.exe gives C:\trade. When no folder part
  // is left, a null directory is passed and the program inherits the current one.
  std::string folder(full);
  const size_t slash = folder.find_last_of('\\');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  if (intptr_t(ShellExecuteA(nullptr, "open", full, nullptr, folder.empty() ? nullptr : folder.c_str(),
                             SW_SHOWNORMAL)) <= 32) {
    std::snprintf(text, sizeof text, "无法运行下单程序 %s 。  ", name);
    ErrorBox(Handle(), text);
  }
}

// The check marks are set before the early return, so choosing the theme already in use still puts
// them right. CurrentTheme is stored before the core spreads the change. A missing N33 menu costs
// only the marks.
void TMFrame::ColorClick(int theme) {
  TMenuItem *styles = chrome->MenuItem("N33");
  if (styles)
    for (int i = 0; i < styles->Count(); ++i) styles->Items(i)->Checked = styles->Items(i)->Tag == theme;
  if (theme == CurrentTheme) return;
  CurrentTheme = theme;
  // The theme's colours and fonts reach everything the way changed display
  // settings do.
  core_->OnDisplaySettingsChanged(0);
}

// Steps to the next theme and wraps to 0 after the last. It counts on the style items' tags
// running up from 0 with the highest one last: with tags 0 to 3, theme 2 goes to 3 and theme 3 to
// 0. With fewer than two styles there is nothing to step to.
void TMFrame::ToolButton15Click() {
  TMenuItem *styles = chrome->MenuItem("N33");
  if (!styles || styles->Count() < 2) return;
  const int last = int(styles->Items(styles->Count() - 1)->Tag);
  ColorClick(CurrentTheme < last ? CurrentTheme + 1 : 0);
}

// Flips the caller's flag in place, gives the named items the same mark and writes 1 or 0 to the
// user's settings at once. Names without an item are skipped. Any further effect, such as showing
// a bar, is left to the caller, who finds the new value in the flag.
void TMFrame::ToggleOption(const char *key, bool &state, std::initializer_list<const char *> items) {
  state = !state;
  for (const char *name : items)
    if (TMenuItem *item = chrome->MenuItem(name)) item->Checked = state;
  WritePrivateProfileStringA("Parameter", key, state ? "1" : "0", (std::string(UserDataPath) + "SETTING.INI").c_str());
}

// Names are looked up once, here, so the fixed menus and buttons must exist before this runs; a
// missing one is skipped silently. Run it only once per frame: the receiver installed near the end
// wraps the one already there, so a second run would make each action handled here happen twice.
void TMFrame::BindMenuHandlers() {
  TFrameChrome &c = *chrome;
  // The reference to the chrome serves only the lookups during this call; the handler stored in
  // the item keeps its own copy of run.
  auto on = [&c](const char *name, std::function<void()> run) {
    if (TMenuItem *item = c.MenuItem(name)) item->OnClick = [run](TObject *) { run(); };
  };
  auto button = [&c](const char *name, std::function<void()> run) {
    if (TToolButton *b = c.Button(name)) b->OnClick = [run](TObject *) { run(); };
  };
  on("C1", [this] { C1Click(nullptr); });
  on("N22", [this] { N22Click(nullptr); });
  on("MenuItem95", [this] { MenuItem95Click(nullptr); });
  on("N4", [this] { MenuItem95Click(nullptr); });
  // The check mark itself is the state. Each click copies it to the panes that have a view, and it
  // is not written to the settings. Without a page only the mark changes.
  on("N11", [this] {
    TMenuItem *item = chrome->MenuItem("N11");
    item->Checked = !item->Checked;
    for (int i = 0; page && i < page->PaneCount(); ++i)
      if (TMultiViewChild *view = page->PaneAt(i)) view->m_linked = item->Checked;
  });
  on("T1", [this] { ToggleOption("TickFirst", tickFirst, {"T1"}); });
  on("MenuItem94", [this] {
    ToggleOption("TrendFirst", trendFirst, {"MenuItem94"});
    ViewDisplay().trendFirst = trendFirst;
  });
  // The state is read from the bar itself. The main menu's item and the tool popup's item share
  // this handler, and passing both names keeps their marks equal.
  auto toolBar = [this] {
    bool shown = ToolBar1->Visible();
    ToggleOption("ToolBar", shown, {"MenuItem100", "N5"});
    ToolBar1->SetVisible(shown);
  };
  on("MenuItem100", toolBar);
  on("N5", toolBar);
  auto statusBar = [this] {
    bool shown = StatusPanel->Visible();
    ToggleOption("StatusBar", shown, {"MenuItem103", "N5b"});
    StatusPanel->SetVisible(shown);
    if (shown) StatusPanel->SetAlign(alBottom);
  };
  on("MenuItem103", statusBar);
  on("N5b", statusBar);
  // The item's own mark serves as the current value; ToggleOption writes the flipped one back to
  // it, and the local copy then goes to the views' display settings.
  on("N51", [this] {
    bool gridding = chrome->MenuItem("N51")->Checked;
    ToggleOption("ReportGridding", gridding, {"N51"});
    ViewDisplay().gridLines = gridding;
    if (page) page->Invalidate();
  });
  on("N17", [this] { ToggleOption("AutoSavePage", autoSavePage, {"N17"}); });
  on("MenuItem109", [this] { Close(); });
  on("N10", [this] { N10Click(); });
  on("N19", [this] { N19Click(); });
  on("N14", [this] { ExecuteCommand(CMD_USER_STOCKS); });
  on("N26", [this] { ExecuteCommand(CMD_NEWS); });
  on("F101", [this] { ExecuteCommand(CMD_F10_INFO); });
  on("N81", [this] { N81Click(nullptr); });
  on("N78", [this] { N81Click(nullptr); });
  on("O1", [this] { O1Click(nullptr); });
  on("S1", [this] { S1Click(nullptr); });
  on("L1", [this] { L1Click(nullptr); });
  on("MenuItem144", [this] {
    if (ViewServices().blockSettings) ViewServices().blockSettings();
  });
  on("N50", [this] { N50Click(); });
  on("N37", [this] { N37Click(); });
  on("N501", [this] {
    if (tradingDesk) tradingDesk->RemapTradeContracts(true);
  });
  button("ToolButton5", [this] { ExecuteCommand(CMD_NEWS); });
  button("ToolButton14", [this] { ExecuteCommand(CMD_F10_INFO); });
  button("ToolButton9", [this] { N22Click(nullptr); });
  button("ToolButton15", [this] { ToolButton15Click(); });
  button("ToolButton19", [this] { L1Click(nullptr); });
  // The button and the N37 mark are read back from Panel7 after the click rather than flipped, so
  // they agree with the panel even if the click did not change it.
  button("ToolButton17", [this] {
    ToolButton17Click();
    chrome->Button("ToolButton17")->SetDown(Panel7->Visible());
    if (TMenuItem *item = chrome->MenuItem("N37")) item->Checked = Panel7->Visible();
  });
  // Period buttons are told by name: CycleTick, or Cycle followed by a digit. Cycle5 passes, a
  // bare Cycle does not; the size test has to come before the look at index 5. The button's tag is
  // the period handed on.
  for (TToolButton *b : c.ToolButtons())
    if (b->Name == "CycleTick" || (b->Name.rfind("Cycle", 0) == 0 && b->Name.size() > 5 && std::isdigit(b->Name[5])))
      b->OnClick = [this, b](TObject *) { SetChartPeriod(int(b->Tag)); };
  // The frame's actions the core and the commands ask for.
  auto previous = receivers.frame;
  // The receiver set earlier runs first and gets every action, including those handled here, so
  // this one adds to it and does not replace it.
  receivers.frame = [this, previous](TFrameAction action, intptr_t arg, uint32_t stock) {
    if (previous) previous(action, arg, stock);
    if (action == TFrameAction::Exit) Close();
    // GetKeyState is negative while a key is down, so the argument is true when Shift is held.
    if (action == TFrameAction::CyclePages) ToolButton23Click(GetKeyState(VK_SHIFT) < 0);
    if (action == TFrameAction::ExternalTrading) MenuItem142Click(int(arg));
    if (action == TFrameAction::BuildUserBlockMenu) BuildUserBlockMenu();
    if (action == TFrameAction::RepaintPage) {
      Panel3->Invalidate();
      if (page) page->Invalidate();
    }
  };
  // Takes off the mark only; the m_linked flags of the views are not touched here.
  ViewServices().uncheckLinkMenu = [this] {
    if (TMenuItem *item = chrome->MenuItem("N11")) item->Checked = false;
  };
  BindActionHandlers();
}
