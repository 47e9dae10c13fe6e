/*
 * Shows news in one pane, either as a headline list with a text pane or as a web page in a
 * browser. Headlines go from the news index through TNewsListCore::Fill, which filters by type,
 * branch keyword or search text, into core_.lines; FillList then copies them into the list
 * control. Opening a line marks it read, requests a missing text when online and shows its file.
 * core_.lines and the control must keep the same order, because OpenLine uses one index for both.
 * The chosen type and branch are static, so the news views share them, as they share one
 * application message hook.
 */
#include "views/msgform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "market/answer.h"
#include "market/reqbuild.h"
#include "market/reqqueue.h"
#include "market/rights.h"
#include "platform/clock.h"
#include "platform/fileapi.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "classlib/printer.h"
#include "platform/profile.h"
#include "market/utildata.h"
#include "views/mvmain.h"
#include "views/viewdisplay.h"

// ---- Headline lines ------------------------------------------------------------------------

std::string HeadlineText(const NEWSREC &record) {
  // The extra byte ends the string even when the title fills its whole field.
  char title[sizeof record.title + 1] = {};
  std::memcpy(title, record.title, sizeof record.title);
  std::string line = StampedLine(LocalStampOf(record.dateTime), title);
  // The read mark replaces the first two bytes of the line instead of being put in front, so read
  // and unread headlines stay aligned.
  if (NewsIsRead(record)) line = kReadMark + line.substr(2);
  return line;
}

// The record buffer is allocated once at its full size and reused by each Fill, so GetLatest can
// be given kMaxRecords as its limit.
TNewsListCore::TNewsListCore() : buffer_(new NEWSREC[kMaxRecords]) {}

namespace {

// A plain byte search, so upper and lower case differ, and an empty text matches every title.
bool TitleHas(const NEWSREC &r, const char *text) {
  char title[sizeof r.title + 1] = {};
  std::memcpy(title, r.title, sizeof r.title);
  return std::strstr(title, text) != nullptr;
}

}  // namespace

// Rebuilds the lines from scratch. Without an index the list stays empty, and while the index is
// loading it holds just the busy line. A record must pass the rights, the branch and the search
// filter in turn; a null branch or search text skips that filter.
void TNewsListCore::Fill(const TNewsIndex *index, uint32_t type, const NEWSBRANCH *branch, const char *search,
                         bool moreLine, bool applyRights) {
  lines.clear();
  if (!index) return;
  if (index->IsListLoading()) {
    lines.push_back({kNewsBusyText, kNewsLineMore});
    return;
  }
  const int32_t n = index->GetLatest(type, buffer_.get(), kMaxRecords);
  int lastDay = -1;
  // Runs from the last record to the first, so the record GetLatest puts last becomes the top
  // line.
  for (int32_t i = n - 1; i >= 0; --i) {
    const NEWSREC &r = buffer_[i];
    if (applyRights && !HasFeatureRight(int(NewsTypeOf(r)))) continue;
    if (branch) {
      bool hit = false;
      // One matching keyword is enough. The first empty keyword ends the list, so a branch without
      // keywords matches nothing.
      for (int k = 0; k < kMaxBranchKeywords && branch->keywords[k][0] && !hit; ++k) {
        // A keyword may use all 16 bytes without a terminator, hence the 17th.
        char keyword[17] = {};
        std::memcpy(keyword, branch->keywords[k], 16);
        hit = TitleHas(r, keyword);
      }
      if (!hit) continue;
    }
    if (search && !TitleHas(r, search)) continue;
    const ServerStamp stamp = LocalStampOf(r.dateTime);
    // lastDay is the day of the last headline that passed the filters, so a day whose records were
    // all dropped gets no separator. With headlines of 3/12, 3/12 and 3/11, the line "--- 3/11
    // ---" goes before the third. The starting -1 keeps a separator off the top.
    if (lastDay >= 0 && stamp.day != lastDay) {
      char separator[64];
      std::snprintf(separator, sizeof separator, "               --- %d/%d ---", stamp.month, stamp.day);
      lines.push_back({separator, kNewsLineSeparator});
    }
    lastDay = stamp.day;
    lines.push_back({HeadlineText(r), int64_t(r.id)});
  }
  if (moreLine) lines.push_back({kNewsMoreText, kNewsLineMore});
}

// Ids are widened from 32 unsigned bits to 64 signed ones, so they are never negative and can't
// match a marker line, whose value has to be negative.
int TNewsListCore::LineOf(uint32_t id) const {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].value == int64_t(id)) return int(i);
  return -1;
}

// Negative values belong to separator and "more" lines, which have no read state. A line that
// already has the mark is left as it is, so a second call changes nothing.
void TNewsListCore::MarkLineRead(int line) {
  if (line < 0 || line >= int(lines.size()) || lines[size_t(line)].value < 0) return;
  std::string &text = lines[size_t(line)].text;
  if (text.compare(0, 2, kReadMark) != 0 && text.size() >= 2) text = kReadMark + text.substr(2);
}

// ---- The view ------------------------------------------------------------------------------

namespace {

// The news views that take part in the application message hook, and the
// hook that was there before the first of them.
struct HookChain {
  std::vector<TMsgForm *> views;
  TMessageEvent previous;
};
// Built on first use and shared by the news views of the process.
HookChain &Hooks() {
  static HookChain chain;
  return chain;
}

// Walks up the parent chain; a window counts as inside itself, and a null window is inside
// nothing.
bool Inside(HWND window, HWND parent) {
  for (HWND w = window; w; w = GetParent(w))
    if (w == parent) return true;
  return false;
}

}  // namespace

// One value for the whole program, unlike currentType_, which each view keeps for its own branch
// tabs. The headline fills read this one.
uint32_t &TMsgForm::CurrentType() {
  static uint32_t type = 0;
  return type;
}

const NEWSBRANCH *&TMsgForm::CurrentBranch() {
  static const NEWSBRANCH *branch = nullptr;
  return branch;
}

void RegisterNewsView() {
  RegisterViewClass(VIEW_TYPE_NEWS,
                    [](TMultiViewMain *page, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                       EArray<VIEW_ATTR_13> *history, PaneNode *node, int newsFlag) -> TMultiViewChild * {
                      return new TMsgForm(page, newsFlag, record, viewData, history, node);
                    });
}

TMsgForm::TMsgForm(TMultiViewMain *page, int listMode, const VIEW_ATTR_13 *record, MVCDATA_12 *viewData,
                   EArray<VIEW_ATTR_13> *history, PaneNode *node)
    : TChildView(page, viewData, history, node) {
  // A missing record gives default attributes. The type is set again afterwards, so a record of
  // another view type still ends up as a news view.
  if (record)
    m_attr = *record;
  else
    InitViewAttr(VIEW_TYPE_NEWS, &m_attr);
  m_attr.viewType = VIEW_TYPE_NEWS;
  LoadNewsTypeTable();
  BuildControls();

  const char *settings = "..\\CFG\\Setting.ini";
  // Web news is on unless the setting says otherwise, but without a URL it falls back to the list.
  // With a URL of U and an OEM of X the page is U/Index/XIndex.html; with no OEM it is U itself.
  bool webNews = GetPrivateProfileIntA("News", "WebNews", 1, settings) == 1;
  char url[512] = {};
  if (webNews) {
    char base[256] = {}, oem[32] = {};
    GetPrivateProfileStringA("News", "URL", "", base, sizeof base, settings);
    GetPrivateProfileStringA("News", "OEM", "", oem, sizeof oem, settings);
    if (!base[0])
      webNews = false;
    else if (oem[0])
      std::snprintf(url, sizeof url, "%s/Index/%sIndex.html", base, oem);
    else
      std::snprintf(url, sizeof url, "%s", base);
  }
  char address[kWebAddressSize + 1] = {};
  std::memcpy(address, m_attr.webAddress, kWebAddressSize);
  // List mode 0 means the view's own web address, so without an address it becomes the headline
  // list.
  if (listMode == 0 && !address[0]) listMode = 1;
  ApplyFonts();
  // The view's own address wins over the configured page. In web mode with another list mode,
  // webNews must be true, so url has been filled by then.
  webMode_ = webNews || listMode == 0;
  if (webMode_) {
    WebNewsBrowser->Navigate(listMode == 0 ? address : url);
    NewsBrowserPanel->Show();
    Panel1->Hide();
    NewsList->Hide();
    HINT->SetCaption(kNewsWaitingText);
  } else {
    FillTypeTabs();
    LoadSearchHistory();
    UpdateMenuCaptions();
  }
  InstallHook();
}

// The hook keeps plain pointers to the views, so this one must leave the list before it is gone.
TMsgForm::~TMsgForm() { RemoveHook(); }

void TMsgForm::BuildControls() {
  // The size is a height for top and bottom panels and a width for the others; a width of 0 is
  // left unset, as for the client-aligned panel.
  auto panel = [](TWinControl *parent, TAlign align, int size) {
    auto *p = new TPanel(parent);
    p->SetParent(parent);
    p->SetBevelOuter(bvNone);
    p->SetAlign(align);
    if (align == alTop || align == alBottom)
      p->SetHeight(size);
    else if (size)
      p->SetWidth(size);
    return p;
  };
  Panel1 = panel(this, alTop, 44);
  Panel3 = panel(Panel1, alClient, 0);
  Panel2 = panel(Panel1, alRight, 200);
  SearchPageTab = new TKVPageTab(Panel3);
  SearchPageTab->SetParent(Panel3);
  SearchPageTab->SetAlign(alTop);
  SearchPageTab->SetHeight(22);
  SearchPageTab->OnTitleChange = [this](TObject *, int32_t index) { SearchPageTabChange(index); };
  BranchPageTab = new TKVPageTab(Panel3);
  BranchPageTab->SetParent(Panel3);
  BranchPageTab->SetAlign(alClient);
  BranchPageTab->OnTitleChange = [this](TObject *, int32_t index) { BranchPageTabTitleChange(index); };
  PopupMenu3 = new TPopupMenu(this);
  TMenuItem *types = AddMenuItem(PopupMenu3, "新闻类型(&T)", [this] { NSelTypesClick(); });
  types->ShortCut = WORD(scCtrl | 'A');
  SearchPageTab->PopupMenu = PopupMenu3;

  ComboBox1 = new TComboBox(Panel2);
  ComboBox1->SetParent(Panel2);
  ComboBox1->SetBounds(4, 10, 130, 22);
  // The key hook is paused while the box has the focus and resumed when it loses it, so the two
  // handlers must stay a pair.
  ComboBox1->OnEnter = [](TObject *) { ViewPauseKeyHook(true); };
  ComboBox1->OnExit = [](TObject *) { ViewPauseKeyHook(false); };
  ComboBox1->OnClick = [this](TObject *) {
    Activate();
    ViewPauseKeyHook(true);
  };
  ComboBox1->OnKeyDown = [this](TObject *, WORD &key, TShiftState) {
    if (key == VK_RETURN) XPButton1Click();
  };
  XPButton1 = new TButton(Panel2);
  XPButton1->SetParent(Panel2);
  XPButton1->SetCaption("查找");
  XPButton1->SetBounds(140, 10, 50, 22);
  XPButton1->OnClick = [this](TObject *) { XPButton1Click(); };

  NewsList = MakeLinePane(
      this,
      [this](int index) -> std::optional<std::string> {
        // The pane may ask for an index that core_.lines no longer has; it then gets no text
        // instead of a read past the end.
        if (index < 0 || index >= int(core_.lines.size())) return std::nullopt;
        return core_.lines[size_t(index)].text;
      },
      [this](int index) { OpenLine(index); }, "后退        ESC", [this] { Print(); }, &PopupMenu1);
  RichEdit1 = MakeTextPane(
      this, [this] { N8Click(); }, [this] { RichEdit1MouseDown(); }, [this] { Print(); }, &PopupMenu2, &SaveDialog1);

  NewsBrowserPanel = new TPanel(this);
  NewsBrowserPanel->SetParent(this);
  NewsBrowserPanel->SetBevelOuter(bvNone);
  NewsBrowserPanel->SetAlign(alClient);
  NewsBrowserPanel->Hide();
  HINT = new TLabel(NewsBrowserPanel);
  HINT->SetParent(NewsBrowserPanel);
  HINT->SetBounds(10, 10, 240, 20);
  WebNewsBrowser = new TWebBrowser(NewsBrowserPanel);
  WebNewsBrowser->SetParent(NewsBrowserPanel);
  WebNewsBrowser->SetAlign(alClient);
  WebBrowserMenu = new TPopupMenu(this);
  AddMenuItem(WebBrowserMenu, "后退", [this] { BackClick(); });
  AddMenuItem(WebBrowserMenu, "前进", [this] { ForwardClick(); });
  WebNewsBrowser->PopupMenu = WebBrowserMenu;
}

void TMsgForm::InstallHook() {
  HookChain &chain = Hooks();
  // The first view saves the handler that was there and installs the shared one; later views just
  // join the list. RemoveHook puts the saved handler back when the last view leaves.
  if (chain.views.empty()) {
    chain.previous = Application()->OnMessage();
    Application()->SetOnMessage([](MSG &msg, bool &handled) {
      HookChain &c = Hooks();
      // Loops over a copy, so a view that joins or leaves during a call doesn't invalidate the
      // iteration. The first view that claims the message ends it; if none does, the earlier
      // handler gets it.
      for (TMsgForm *view : std::vector<TMsgForm *>(c.views))
        if (view->BrowserMessage(msg)) {
          handled = true;
          return;
        }
      if (c.previous) c.previous(msg, handled);
    });
  }
  chain.views.push_back(this);
}

void TMsgForm::RemoveHook() {
  HookChain &chain = Hooks();
  chain.views.erase(std::remove(chain.views.begin(), chain.views.end(), this), chain.views.end());
  if (chain.views.empty()) {
    Application()->SetOnMessage(chain.previous);
    chain.previous = nullptr;
  }
}

// Returns true to swallow the message. Right clicks are swallowed after focus and activation, so
// the browser doesn't get them, while left clicks go on to the page. Escape posts the back
// command, and other keys pass through.
bool TMsgForm::BrowserMessage(MSG &msg) {
  if (!NewsBrowserPanel->HandleAllocated() || !Inside(msg.hwnd, NewsBrowserPanel->Handle())) return false;
  switch (msg.message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      ::SetFocus(msg.hwnd);
      Activate();
      ViewPauseKeyHook(true);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ::SetFocus(msg.hwnd);
      Activate();
      ViewPauseKeyHook(true);
      return false;
    case WM_KEYDOWN:
      if (msg.wParam == VK_ESCAPE) {
        PostToPage(WM_MVM_BACK);
        return true;
      }
      return false;
    default: return false;
  }
}

void TMsgForm::InitView() {
  EnableLinks(RichEdit1);
  // In web mode the page was already started by the constructor and there are no headlines to
  // fill.
  if (webMode_) return;
  if (NewsList->HandleAllocated() && NewsList->Visible()) NewsList->SetFocus();
  SearchPageTabChange(0);
}

void TMsgForm::SetTextFont(TWinControl *control, int zoom) {
  const VIEWFONTDEF &f = ViewFont(2);
  TFont *font = control->Font();
  // The face name may fill its array without a terminator, so its length is bounded by the array
  // size.
  font->SetName(std::string(f.face, strnlen(f.face, sizeof f.face)));
  font->SetStyle(TFontStyles(f.style & 0xF));
  // A negative height asks Windows for the character height without internal leading. Zoom 1 is
  // the plain size: size 16 gives -16 at zoom 1 and -18 at zoom 3.
  font->SetHeight(-(f.size + zoom - 1));
}

void TMsgForm::ApplyFonts() {
  const TColor back = TColor(ViewColor(27));
  RichEdit1->SetColor(back);
  NewsList->SetColor(back);
  SetTextFont(RichEdit1, zoom_);
  SetTextFont(NewsList, zoom_);
  RichEdit1->Font()->SetColor(TColor(ViewColor(46)));
  NewsList->Font()->SetColor(TColor(ViewColor(28)));
  // TextHeight measures with the canvas font, so the list's font has to be copied there before the
  // row height is worked out. A text height of 16 gives rows of 28 (28.8 cut down).
  NewsList->Canvas()->Font()->Assign(NewsList->Font());
  NewsList->SetItemHeight(std::max(int(NewsList->Canvas()->TextHeight("啊") * 1.8), 1));
  Panel2->SetColor(back);
  SearchPageTab->SetColor(back);
  SearchPageTab->SetActiveButtonColor(TColor(ViewColor(57)));
  SearchPageTab->SetActiveFontColor(TColor(ViewColor(58)));
  SearchPageTab->SetArrowColor(TColor(ViewColor(57)));
  SearchPageTab->SetButtonColor(TColor(ViewColor(58)));
  SearchPageTab->SetFontColor(TColor(ViewColor(57)));
  BranchPageTab->SetColor(back);
  BranchPageTab->SetActiveButtonColor(back);
  BranchPageTab->SetBorderColor(back);
  BranchPageTab->SetButtonColor(back);
  BranchPageTab->SetActiveFontColor(TColor(ViewColor(59)));
  BranchPageTab->SetArrowColor(TColor(ViewColor(60)));
  BranchPageTab->SetFontColor(TColor(ViewColor(60)));
  if (m_cmdBox) {
    m_cmdBox->UpdateColors();
    m_cmdBox->m_background = 0xFFFFFF;
    m_cmdBox->Refresh();
  }
}

void TMsgForm::ApplyZoom(int step) {
  zoom_ += step;
  SetTextFont(RichEdit1, zoom_);
  SetTextFont(NewsList, zoom_);
  // The same order as in ApplyFonts: copy the font to the canvas, then measure. Here the row is
  // the text height plus 12.
  NewsList->Canvas()->Font()->Assign(NewsList->Font());
  NewsList->SetItemHeight(NewsList->Canvas()->TextHeight("证") + 12);
}

int TMsgForm::Notify(int code, uint32_t, intptr_t firstExtra, intptr_t) {
  // Turns the page by posting a Page Down key press and release to the text pane, and only while
  // that pane is showing.
  if (code == 8 && firstExtra == 0 && RichEdit1->Visible() && RichEdit1->HandleAllocated()) {
    PostMessageA(RichEdit1->Handle(), WM_KEYDOWN, VK_NEXT, 0);
    PostMessageA(RichEdit1->Handle(), WM_KEYUP, VK_NEXT, 0);
  }
  if (code == 15) {
    // The tests look at the zoom before the step, so steps up stop at 10 and steps down stop at 0.
    if (firstExtra > 0 && zoom_ <= 9) ApplyZoom(1);
    if (firstExtra < 0 && zoom_ >= 1) ApplyZoom(-1);
  }
  return 0;
}

// ---- Tabs ----------------------------------------------------------------------------------

void TMsgForm::FillTypeTabs() {
  // typeIds_ runs parallel to the tabs: slot 0 is the tab for all types with id 0, and each title
  // added needs its id at the same index. Types beyond kMaxTypeTabs get no tab.
  SearchPageTab->ClearTitle();
  SearchPageTab->AddTitle("所有类型");
  typeIds_[0] = 0;
  typeTabCount_ = 1;
  for (const NewsTypeName &n : NewsTypeNames(true)) {
    if (typeTabCount_ >= kMaxTypeTabs) break;
    SearchPageTab->AddTitle(n.name.c_str());
    typeIds_[typeTabCount_++] = uint8_t(n.id);
  }
}

void TMsgForm::FillBranchTabs() {
  BranchPageTab->ClearTitle();
  BranchPageTab->AddTitle(" 全部 ");
  // branches_ runs parallel to the branch tabs, with null in slot 0 for "no keyword filter". The
  // other entries point into the type's own table and are not copies. The first branch without a
  // name ends the list.
  branches_.assign(1, nullptr);
  if (const cls_msg_search *type = FindNewsType(currentType_))
    for (const NEWSBRANCH &b : type->branches) {
      if (!b.name[0]) break;
      char name[sizeof b.name + 1] = {};
      std::memcpy(name, b.name, sizeof b.name);
      BranchPageTab->AddTitle(name);
      branches_.push_back(&b);
    }
}

// A new type drops the old branch. currentType_ must be set before FillBranchTabs, which looks the
// type up by it, and the final call for branch tab 0 fills the headlines. A tab out of range
// counts as tab 0.
void TMsgForm::SearchPageTabChange(int tab) {
  Activate();
  core_.lines.clear();
  NewsList->Clear();
  ShowList();
  if (tab < 0 || tab >= typeTabCount_) tab = 0;
  currentType_ = typeIds_[tab];
  CurrentType() = currentType_;
  CurrentBranch() = nullptr;
  FillBranchTabs();
  BranchPageTabTitleChange(0);
}

void TMsgForm::BranchPageTabTitleChange(int tab) {
  CurrentBranch() = tab > 0 && tab < int(branches_.size()) ? branches_[size_t(tab)] : nullptr;
  FillHeadlines();
}

// ---- Headlines -------------------------------------------------------------------------------

void TMsgForm::ShowList() {
  RichEdit1->Hide();
  NewsList->Show();
}

void TMsgForm::ShowText() {
  NewsList->Hide();
  RichEdit1->Show();
}

void TMsgForm::FillList(int keepLine) {
  // The update bracket keeps the control from redrawing for each added line.
  NewsList->Items()->BeginUpdate();
  NewsList->Clear();
  for (const NewsLine &l : core_.lines) NewsList->Items()->Add(l.text);
  NewsList->Items()->EndUpdate();
  // A negative keepLine leaves the selection alone. A line past the new end goes to the top: 30 in
  // a list of 20 selects 0.
  if (keepLine >= 0) NewsList->SetItemIndex(keepLine < NewsList->Count() ? keepLine : 0);
}

void TMsgForm::FillHeadlines() {
  Activate();
  ShowList();
  core_.Fill(NewsIndex, CurrentType(), CurrentBranch(), nullptr, true, ViewOnline());
  FillList(-1);
  if (NewsList->HandleAllocated() && NewsList->Visible()) NewsList->SetFocus();
}

void TMsgForm::ReloadHeadlines() {
  if (webMode_) return;
  const int line = NewsList->ItemIndex();
  core_.Fill(NewsIndex, CurrentType(), CurrentBranch(), nullptr, true, ViewOnline());
  FillList(std::max(line, 0));
}

void TMsgForm::InsertHeadline(const char *text, uint32_t newsId) {
  if (!text) return;
  // Goes to the front of both lists; adding to just one would shift every index OpenLine receives.
  core_.lines.insert(core_.lines.begin(), NewsLine{text, int64_t(newsId)});
  NewsList->Items()->Insert(0, text);
}

void TMsgForm::OpenLine(int line) {
  // While the list is loading, its only line is the busy text, which has the value of a "more"
  // line; leaving here keeps it from sending another request.
  if (!NewsIndex || NewsIndex->IsListLoading() || line < 0 || line >= int(core_.lines.size())) return;
  const int64_t value = core_.lines[size_t(line)].value;
  if (value == kNewsLineSeparator) return;
  if (value == kNewsLineMore) {
    // More headlines are requested only online and while the index holds fewer than kMaxRecords.
    if (ViewOnline() && NewsIndex->Count() <= TNewsListCore::kMaxRecords - 1) RequestNewsList(true, CurrentType());
    return;
  }
  core_.MarkLineRead(line);
  // core_.lines already has the read mark; the control keeps its own copy of the text and needs it
  // too.
  if (line < NewsList->Count()) NewsList->Items()->Put(line, core_.lines[size_t(line)].text);
  NEWSREC record{};
  if (!NewsIndex->MarkRead(uint32_t(value), &record)) {
    RichEdit1->Lines()->SetText(kNoSuchItemText);
    ShowText();
    return;
  }
  char path[kNewsTextPathSize];
  NewsTextPath(record.id, path);
  // The body is requested only when its file isn't on disk yet. ShowNewsFile then runs either way
  // and shows a message until there is a file to read.
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && ViewOnline())
    RequestNewsBody(record.typeAndRead, record.id);
  // Id 1234 gives "00001234.txt"; ShowNewsFile takes the id back out of this name.
  std::snprintf(itemFile_, sizeof itemFile_, "%08u.txt", record.id);
  ShowNewsFile();
}

void TMsgForm::ShowNewsFile() {
  RichEdit1->Clear();
  ShowText();
  std::snprintf(itemPath_, sizeof itemPath_, "..\\data\\info\\%s", itemFile_);
  // Until the text has arrived (or when it can't come) a message says so:
  // what the server said when it refused the text, or that there is none.
  std::string text;
  char refusal[256];
  // Parsing stops at the dot, and the fixed base 10 keeps the leading zeros from being read as
  // octal: "00001234.txt" gives 1234.
  const uint32_t id = uint32_t(std::strtoul(itemFile_, nullptr, 10));
  if (ReadWholeFile(itemPath_, &text))
    RichEdit1->Lines()->SetText(text);
  else if (NewsTextRefusal(id, refusal, sizeof refusal))
    RichEdit1->Lines()->SetText(refusal[0] ? refusal : kNoSuchItemText);
  else if (NewsTextTimedOut(id))
    RichEdit1->Lines()->SetText(kNewsTimedOutText);
  else
    RichEdit1->Lines()->SetText(ViewOnline() ? kNewsWaitingText : kNoSuchItemText);
  if (RichEdit1->HandleAllocated()) RichEdit1->SetFocus();
}

void TMsgForm::N8Click() {
  ShowList();
  if (NewsList->HandleAllocated()) NewsList->SetFocus();
}

void TMsgForm::RichEdit1MouseDown() {
  Activate();
  // clicks_ decides from the tick count whether this press completes a double click, which leads
  // back to the list.
  if (clicks_.Click(GetTickCount())) N8Click();
}

// ---- Search ----------------------------------------------------------------------------------

void TMsgForm::LoadSearchHistory() {
  char path[MAX_PATH + 16];
  std::snprintf(path, sizeof path, "%sSETTING.INI", UserDataPath);
  ComboBox1->Clear();
  for (int i = 0; i < 5; ++i) {
    char key[32], value[64] = {};
    std::snprintf(key, sizeof key, "NewsSearch%d", i + 1);
    GetPrivateProfileStringA("MRU", key, "", value, sizeof value, path);
    // Empty entries keep their slot in history_, so slot i always belongs to key i + 1, but they
    // are not offered in the box.
    history_[i] = value;
    if (value[0]) ComboBox1->Items()->Add(value);
  }
}

void TMsgForm::XPButton1Click() {
  std::string text = ComboBox1->Text();
  if (text.empty()) return;
  // Cut before the comparison below, so the stored entry and the text searched for are the same.
  if (text.size() > 127) text.resize(127);
  Activate();
  ShowList();
  // Moves the text to the front. With a, b, c, d, e a search for c gives at = 2 and c, a, b, d, e.
  // A new text f keeps at = 4, so the oldest entry drops out: f, a, b, c, d.
  int at = 4;
  for (int i = 0; i < 5; ++i)
    if (history_[i] == text) {
      at = i;
      break;
    }
  for (int i = at; i > 0; --i) history_[i] = history_[i - 1];
  history_[0] = text;
  char path[MAX_PATH + 16];
  std::snprintf(path, sizeof path, "%sSETTING.INI", UserDataPath);
  ComboBox1->Clear();
  for (int i = 0; i < 5; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "NewsSearch%d", i + 1);
    WritePrivateProfileStringA("MRU", key, history_[i].c_str(), path);
    if (!history_[i].empty()) ComboBox1->Items()->Add(history_[i]);
  }
  ComboBox1->SetItemIndex(0);
  CurrentBranch() = nullptr;
  SearchHeadlines(text.c_str());
}

void TMsgForm::SearchHeadlines(const char *text) {
  // Searches within the current type across its branches, and adds no "more" line to the results.
  core_.Fill(NewsIndex, CurrentType(), nullptr, text, false, ViewOnline());
  FillList(-1);
}

// ---- Chooser, browser, printing, messages ----------------------------------------------------------

void TMsgForm::NSelTypesClick() {
  // The tabs are rebuilt only when the chooser reports a change.
  if (ChooseNewsTypes(this)) FillTypeTabs();
}

void TMsgForm::BackClick() { WebNewsBrowser->GoBack(); }
void TMsgForm::ForwardClick() { WebNewsBrowser->GoForward(); }

void TMsgForm::Print() {
  TPrintDialog dialog;
  if (!dialog.Execute()) return;
  if (RichEdit1->Visible()) {
    PrintTextLines(RichLines(RichEdit1));
    return;
  }
  std::vector<std::string> lines;
  // Prints from the topmost visible line to the end of the list, not from the selected line.
  for (int i = std::max(NewsList->TopIndex(), 0); i < int(core_.lines.size()); ++i) lines.push_back(core_.lines[size_t(i)].text);
  PrintListLines(lines);
}

void TMsgForm::WndProc(TMessage &m) {
  switch (m.Msg) {
    case WM_NOTIFY:
      if (HandleLinkNotify(m.LParam, RichEdit1, Handle())) {
        m.Result = 0;
        return;
      }
      break;
    // WParam carries the news type and LParam the news id. A type without a tab falls back to tab
    // 0, all types.
    case WM_NEWS_SHOW_ITEM: {
      m.Result = 0;
      if (webMode_ || !NewsIndex || NewsIndex->IsListLoading()) return;
      int tab = 0;
      for (int i = 0; i < typeTabCount_; ++i)
        if (typeIds_[i] == m.WParam) {
          tab = i;
          break;
        }
      const auto change = SearchPageTab->OnTitleChange;
      // With the handler detached, selecting the tab can't fill the list by itself; the explicit
      // call below does it once. The handler must be put back before that, or later clicks on the
      // tabs would do nothing.
      SearchPageTab->OnTitleChange = nullptr;
      SearchPageTab->SetActiveTabItem(tab);
      SearchPageTab->OnTitleChange = change;
      SearchPageTabChange(tab);
      // The item can be absent from the filled list; the headlines of its type then stay on show
      // with nothing opened.
      const int line = core_.LineOf(uint32_t(m.LParam));
      if (line >= 0) {
        NewsList->SetItemIndex(line);
        OpenLine(line);
      }
      return;
    }
    case WM_SIZE:
      TChildView::WndProc(m);
      // Centres the 240 by 20 label after the base class has handled the new size: a client area
      // of 800 by 600 puts it at 280, 288.
      if (HINT) HINT->SetBounds(ClientWidth() / 2 - 120, ClientHeight() / 2 - 12, 240, 20);
      return;
    default: break;
  }
  TChildView::WndProc(m);
}
