// The main window's page menus and page bar: building them from the page
// table, opening a page from the bar, a menu or the keyboard wizard, and
// the page cycle.
#include <cstring>
#include <strings.h>

#include "platform/fileapi.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "shell/framemenus.h"
#include "shell/mframe.h"
#include "shell/pagemenus.h"
#include "shell/profiletext.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/pagelist.h"

namespace {

constexpr UINT kTopMostBox = 0x00040000L;  // MB_TOPMOST

}  // namespace

// Works in three steps: empty both menus, ask PlanPageMenus for one plan, then fill N13,
// PopupMenu2 and the bar from that plan so that they agree. A mark above 0 is the tag of a page in
// the table, 0 stands for "Default", -1 makes the stored last page count, and -2 comes from
// N10Click for a page with no path yet.
void TMFrame::RebuildPageMenus(int mark) {
  TFrameChrome &c = *chrome;
  TMenuItem *imports = c.MenuItem("N13");
  if (imports) ClearMenuFrom(imports, 0);
  ClearMenuFrom(c.PopupMenu2->Items(), 0);
  char last[kPagePathSize] = {};
  // For other marks the path stays the empty string.
  if (mark == -1) ReadLastPage(last);
  // The plan is given the old pageName, so the member may be overwritten only after this call, as
  // the memcpy further down does.
  const TPagePlan plan = PlanPageMenus(PageTable(), mark, last, pageName);
  TMenuItem *popup = c.PopupMenu2->Items();
  AddMenuItem(popup, "新建页面(&N)")->OnClick = [this](TObject *) { N10Click(); };
  AddMenuItem(popup, "另存页面(&E)")->OnClick = [this](TObject *) { N19Click(); };
  AddMenuItem(popup, "-");
  for (const TPagePlan::Entry &e : plan.items) {
    // A missing N13 is skipped, and the pop-up still gets its entries.
    for (TMenuItem *parent : {imports, popup}) {
      if (!parent) continue;
      TMenuItem *item = AddMenuItem(parent, e.caption, e.tag);
      item->Checked = e.marked;
      // The handler keeps its own copy of the tag, because the plan and its entries are gone when
      // this method returns.
      const int tag = e.tag;
      item->OnClick = [this, tag](TObject *) { OpenPageClick(TPageSource::Menu, tag); };
    }
  }
  for (int i = 0; i < kPageBarButtons; ++i) {
    TToolButton *b = c.Page[i];
    if (i < int(plan.buttons.size())) {
      b->SetCaption(plan.buttons[size_t(i)].caption);
      b->Tag = plan.buttons[size_t(i)].tag;
      b->SetDown(plan.buttons[size_t(i)].marked);
      b->Show();
      // Tag is read at the click, not captured, so the button opens whatever page it was given
      // last.
      b->OnClick = [this, b](TObject *) { OpenPageClick(TPageSource::Bar, int(b->Tag)); };
    } else {
      // OpenPageClick matches buttons by Tag, and -1 keeps a spare button from matching tag 0 or a
      // page's tag.
      b->Tag = -1;
      b->Hide();
    }
  }
  std::memcpy(pageName, plan.pageName, sizeof pageName);
  if (plan.nameTaken) Panel3->Repaint();
  if (plan.otherPressed) c.PageOther->SetCaption(plan.otherCaption);
  c.PageOther->SetDown(plan.otherPressed);
  // Tag 1 says that this button stands for the open page. PageOtherClick reads it to choose
  // between opening a page and showing the menu.
  c.PageOther->Tag = plan.otherPressed ? 1 : 0;
  c.PageBar->Arrange();
}

// A pane counts as empty when it has no view or its view's type is 0. Without a page the loop does
// not run and the answer is false.
bool TMFrame::PageHasEmptyPane() const {
  for (int i = 0; page && i < page->PaneCount(); ++i)
    if (!page->PaneAt(i) || page->PaneAt(i)->ViewType() == 0) return true;
  return false;
}

// Returns whether the caller may go on to replace the page. An empty m_pagePath is what marks a
// page as unsaved. Answering no still returns true, and the page is then given up; false comes
// back only when the user wants to save but a pane is empty.
bool TMFrame::CheckUnsavedPage() {
  if (!page || !page->m_pagePath.empty()) return true;
  if (MessageBoxA(Handle(), "是否保存当前页面？  ", "确认", MB_YESNO | MB_ICONQUESTION | kTopMostBox) != IDYES)
    return true;
  if (PageHasEmptyPane()) {
    MessageBoxA(Handle(), "请先指定空白窗口的内容。  ", "提示", MB_OK | MB_ICONINFORMATION | kTopMostBox);
    return false;
  }
  page->SavePage(0);
  return true;
}

void TMFrame::N10Click() {
  // CheckUnsavedPage also returns true when there is no page, so the pointer needs its own test.
  if (!CheckUnsavedPage() || !page) return;
  // The page that gives way saves itself as a closing page does.
  if (autoSavePage) page->SavePage(2);
  page->OpenPage(nullptr, 1);
  // With the path empty, CheckUnsavedPage treats the new page as unsaved and asks before it is
  // replaced.
  page->m_pagePath.clear();
  RebuildPageMenus(-2);
}

void TMFrame::N19Click() {
  if (!page) return;
  if (PageHasEmptyPane()) {
    MessageBoxA(Handle(), "请先指定空白窗口的内容。  ", "提示", MB_OK | MB_ICONINFORMATION | kTopMostBox);
    return;
  }
  page->SavePage(1);
}

// Tags count from 1, so tag 5 is table.entries[4], and tag 0 is the default page. The source None
// ignores the tag passed in and uses wizardPageIndex, which the caller must set first. A page that
// is already open takes an early return and only has its button state put right, except that some
// paths are opened again.
void TMFrame::OpenPageClick(TPageSource source, int tag) {
  if (source == TPageSource::None) tag = wizardPageIndex + 1;
  TFrameChrome &c = *chrome;
  const PageTableData &table = PageTable();
  const std::string open = page ? page->m_pagePath : std::string();
  if (tag > 0 && tag <= table.count && strcasecmp(open.c_str(), table.entries[tag - 1].path) == 0) {
    // The 12 characters compared are the whole prefix, so the page is reloaded for any file name
    // starting with it, in upper or lower case.
    if (strncasecmp(open.c_str(), "..\\cfg\\kvpag", 12) == 0 && page) page->OpenPage(open.c_str(), 0);
    if (source == TPageSource::Menu) {
      c.PageOther->SetDown(true);
    } else if (source == TPageSource::Bar) {
      for (TToolButton *b : c.Page)
        if (b->Tag == tag) b->SetDown(true);
    }
    return;
  }
  if (tag == 0 && strcasecmp(open.c_str(), "Default") == 0) {
    c.PageOther->SetDown(true);
    return;
  }
  // Comes before the button states change below, so a refusal leaves the bar and the open page as
  // they were here.
  if (!CheckUnsavedPage()) return;
  bool pressed = false;
  for (TToolButton *b : c.Page) {
    const bool on = b->Visible() && b->Tag == tag;
    b->SetDown(on);
    pressed = pressed || on;
  }
  // PageOther stands in for a page that has no visible button on the bar.
  c.PageOther->SetDown(!pressed);
  c.PageOther->Tag = pressed ? 0 : 1;
  if (tag == 0) {
    if (page) page->OpenPage(nullptr, 2);
    RebuildPageMenus(0);
    WriteLastPage("Default");
  } else if (tag > 0 && tag <= table.count) {
    const char *path = table.entries[tag - 1].path;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
      // Runs from the last item down, so that a deletion does not shift the items still to be
      // looked at.
      if (TMenuItem *imports = c.MenuItem("N13"))
        for (int i = imports->Count() - 1; i >= 0; --i)
          if (imports->Items(i)->Tag == tag) imports->Delete(i);
      ::LoadPageList();
      MessageBoxA(Handle(), "指定的页面不存在。  ", "提示", MB_OK | MB_ICONERROR | kTopMostBox);
      return;
    }
    if (page) page->OpenPage(path, 0);
    RebuildPageMenus(tag);
    char last[kPagePathSize] = {};
    // The path is taken from the page after OpenPage; the table's path is used only when there is
    // no page.
    CopyGbkBounded(last, sizeof last, page ? page->m_pagePath.c_str() : path);
    WriteLastPage(last);
  }
  // RebuildPageMenus has just refreshed pageName, so the caption is set after it.
  if (!pressed) c.PageOther->SetCaption(pageName[0] ? pageName : "我的页面");
  c.PageBar->Invalidate();
}

void TMFrame::ToolButton23Click(bool shift) {
  const PageTableData &table = PageTable();
  if (table.count <= 0) return;
  // The index goes through wizardPageIndex because OpenPageClick reads it for the source None; the
  // 0 passed below is ignored.
  wizardPageIndex = NextPageInCycle(table, page ? page->m_pagePath : std::string(), shift);
  ToolBar1->Invalidate();
  OpenPageClick(TPageSource::None, 0);
}

// Does one of two things. Away from the mark, with Tag not 1 and a real page name as caption, it
// looks that name up in the table and opens the page. In the other cases it shows PopupMenu2. A
// name that is not found ends the method without a menu.
void TMFrame::PageOtherClick(bool onMark) {
  TFrameChrome &c = *chrome;
  if (!onMark && c.PageOther->Tag != 1 && c.PageOther->Caption() != "我的页面") {
    const PageTableData &table = PageTable();
    for (int i = 0; i < table.count; ++i) {
      if (std::strstr(table.entries[i].path, "..\\cfg\\kvpage")) continue;
      if (strncasecmp(table.entries[i].name, c.PageOther->Caption().c_str(), kPageNameSize) == 0) {
        wizardPageIndex = i;
        OpenPageClick(TPageSource::None, 0);
        return;
      }
    }
    return;
  }
  // Below the button in a horizontal bar, beside the bar level with the
  // button's top in a vertical one.
  const bool vertical = c.PageOther->Width() < c.PageOther->Height();
  POINT p = vertical ? POINT{c.PageBar->Width(), c.PageOther->Top()}
                     : POINT{c.PageOther->Left(), c.PageOther->Top() + c.PageOther->Height()};
  ::ClientToScreen(c.PageBar->Handle(), &p);
  c.PopupMenu2->SetPopupComponent(c.PageOther);  // the frame owns the menu
  c.PopupMenu2->Popup(p.x, p.y);
  // Sets the pressed look from Tag after the menu call, so it shows whether this button stands for
  // the open page.
  c.PageOther->SetDown(c.PageOther->Tag == 1);
}

void TMFrame::BindPageBar() {
  TFrameChrome &c = *chrome;
  TToolButton *other = c.PageOther;
  // OnClick carries no position, so the press records whether it hit the mark and the click
  // handler uses that.
  other->OnMouseDown = [this, other](TObject *, TMouseButton, TShiftState, int x, int y) {
    const bool horizontal = other->Width() >= other->Height();
    // The mark is the last 18 pixels of a wide button or the last 24 of a tall one: at a width of
    // 80, x from 62 on hits it.
    pageMarkHit_ = horizontal ? x >= other->Width() - 18 : y >= other->Height() - 24;
  };
  other->OnClick = [this](TObject *) { PageOtherClick(pageMarkHit_); };
  // GetKeyState sets the high bit while the key is down, which makes the value negative.
  c.Button("ToolButton23")->OnClick = [this](TObject *) { ToolButton23Click(GetKeyState(VK_SHIFT) < 0); };
  c.Button("ToolButton4")->OnClick = [this](TObject *) { ToolButton4Click(); };
}

void TMFrame::ToolButton4Click() {
  if (!CheckUnsavedPage()) return;
  char last[kPagePathSize];
  // The fallback is 18 characters and a terminator, so kPagePathSize must be at least 19.
  if (!ReadLastPage(last)) std::strcpy(last, "..\\cfg\\kvpage0.ppg");
  if (page) page->OpenPage(last, 1);
  RebuildPageMenus(-1);
}
