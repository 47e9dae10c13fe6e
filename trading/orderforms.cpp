/*
 * Builds the controls of the ordinary, keyboard and quick order panels and of the quick-deal bar,
 * and ties them to the models held by TOrderEntry. A user event goes through Run, which reads the
 * controls' texts into the models, lets the entry object work on them, then has Refresh write the
 * models back to the controls. While refreshing_ is set, Run ignores the change events those
 * writes raise. Quotes take a shorter way through RefreshQuotePrices, and Prepare fills a panel
 * from a list command without reading the controls first. The drawing helpers at the top paint the
 * owner-drawn buttons and list items from the same models.
 */
#include "trading/orderforms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "classlib/extctrls.h"
#include "classlib/stdctrls.h"
#include "core/ownerdrawpanel.h"
#include "core/xpbutton.h"
#include "core/xpcheckbox.h"
#include "core/xpcombobox.h"
#include "core/xpdraw.h"
#include "core/xpedit.h"
#include "core/xplistbox.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "trading/deskdata.h"
#include "trading/listcommands.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/tradingwindow.h"

namespace {

// The caller owns the font and must delete it after selecting it out of the device context. A
// positive height asks for the height of the character cell, not of the glyph alone.
HFONT OrderFormFont(int height, int weight, const char *face, bool underline = false) {
  return CreateFontA(height, 0, 0, 0, weight, 0, underline ? 1 : 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, face);
}

// Draws text with a font made for it, transparent.
void OrderFormText(HDC dc, RECT rect, const char *text, HFONT font, COLORREF colour, UINT format) {
  // The old font goes back before returning, because callers delete theirs right after the call
  // and GDI doesn't delete a font that is still selected.
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextA(dc, text, int(strlen(text)), &rect, format);
  SelectObject(dc, old);
}

// The length counts bytes, so 2 measures one double-byte character, as DrawQuickDealButton does.
// The size stays 0 by 0 if the measuring fails.
SIZE OrderFormExtent(HDC dc, HFONT font, const char *text, int length) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text, length, &size);
  SelectObject(dc, old);
  return size;
}

// FillRect leaves out the right and bottom edges, so a rectangle from y 17 to y 18 paints a line
// one pixel high.
void OrderFormFill(HDC dc, const RECT &rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Indexed by the bar button's Tag. Even tags buy and odd tags sell; tags 0 and 1 open, 2 and 3
// close today's position, 4 and 5 close. DrawQuickDealButton derives its colours from this order,
// so a caption can't move alone.
const char *const kOrderFormBarCaptions[6] = {"买开仓", "卖开仓", "买平今", "卖平今", "买平仓", "卖平仓"};
// Indexed by the key digit, which is also the button's Tag. Entry 0 only fills the place, as the
// tags run from 1 to 6.
const char *const kOrderFormKeyboardCaptions[7] = {"", "买开仓", "卖平今", "卖平仓", "卖开仓", "买平今", "买平仓"};
// Same index as the captions above. Prepare searches this table to turn a control name into a tag,
// so both tables must keep one order.
const char *const kOrderFormKeyboardNames[7] = {"",           "XPButton32", "XPButton2", "XPButton35",
                                                "XPButton33", "XPButton34", "XPButton37"};
const char *const kOrderFormBarNames[6] = {"XPButton42", "XPButton43", "XPButton44",
                                           "XPButton45", "XPButton46", "XPButton47"};
// The caption is also the value: a click hands this text to VolumeButtonClick. The nine entries
// fill a grid of three by three, row by row.
const char *const kOrderFormVolumes[9] = {"1", "2", "3", "5", "10", "20", "50", "100", "200"};

}  // namespace

// A COLORREF holds blue in its high byte and red in its low one, so item 1 (0xFF0000) is blue and
// item 3 (0x0000FF) is red. An index outside 0 to 4, such as the -1 of an empty selection, gives
// black.
COLORREF OffsetItemColour(int item) {
  static const COLORREF colours[5] = {0x000000, 0xFF0000, 0xD200D2, 0x0000FF, 0x008000};
  return item >= 0 && item < 5 ? colours[item] : 0x000000;
}

// Every index but 1 counts as buying, so no selection is red too.
COLORREF QuickDirectionColour(int item) { return item == 1 ? kEntryGreen : kEntryRed; }

// Item 0 and indexes outside the list are black.
COLORREF QuickOffsetColour(int item) {
  return item == 1 ? kEntryBlue : item == 2 ? COLORREF(0xD200D2) : COLORREF(0x000000);
}

// Fills the whole item first, since the box leaves the painting to the handler. A selected item
// takes the system highlight colours in place of its own, so its text stays readable on the dark
// background.
void DrawColouredItem(HDC dc, const RECT &rect, const char *text, COLORREF colour, bool selected) {
  OrderFormFill(dc, rect, selected ? GetSysColor(COLOR_HIGHLIGHT) : 0xFFFFFF);
  HFONT font = OrderFormFont(12, FW_NORMAL, "宋体");
  RECT r = rect;
  r.left += 2;
  OrderFormText(dc, r, text, font, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : colour,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  DeleteObject(font);
}

// Splits the button into a price line above and the caption below. In a rectangle 42 high, top is
// 42 * 5 / 14 = 15: the price takes y 0 to 15, the grey rule lies at 17 and the caption is centred
// between 22 and 42. A disabled button draws both texts grey.
void DrawPriceLineButton(HDC dc, const RECT &rect, const char *caption, const std::string &hint,
                         COLORREF captionColour, bool enabled) {
  const int height = rect.bottom - rect.top;
  const int top = height * 5 / 14;
  HFONT font = OrderFormFont(16, FW_NORMAL, "system");
  const COLORREF colour = enabled ? captionColour : kEntryGrey;
  // A leading '^' in a hint marks it and isn't part of the text to show. The empty check comes
  // first because an empty hint has no first character to compare.
  const std::string price = !hint.empty() && hint[0] == '^' ? hint.substr(1) : hint;
  RECT line{rect.left, rect.top, rect.right, rect.top + top};
  OrderFormText(dc, line, price.c_str(), font, enabled ? 0x000000 : kEntryGrey,
                DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  RECT rule{rect.left + 2, rect.top + top + 2, rect.right - 2, rect.top + top + 3};
  OrderFormFill(dc, rule, kEntryGrey);
  RECT below{rect.left, rect.top + top + 7, rect.right, rect.bottom};
  OrderFormText(dc, below, caption, font, colour, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  DeleteObject(font);
}

// The keyboard layout shows the underlined digit at the left and starts the caption at 12 pixels
// to make room for it; otherwise the digit is left out and the caption starts at 6.
void DrawNumberedButton(HDC dc, const RECT &rect, int digit, const char *caption, COLORREF colour, bool enabled,
                        bool keyboardLayout) {
  if (keyboardLayout) {
    HFONT key = OrderFormFont(16, FW_NORMAL, "system", true);
    // The clamp keeps the digit to one character, which is what the two-byte buffer holds with its
    // terminator.
    char text[2] = {char('0' + std::clamp(digit, 0, 9)), 0};
    RECT r{rect.left + 3, rect.top, rect.right, rect.bottom};
    OrderFormText(dc, r, text, key, enabled ? 0x000000 : kEntryGrey, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    DeleteObject(key);
  }
  HFONT font = OrderFormFont(12, FW_NORMAL, "宋体");
  // The first three characters.
  char text[7] = {};
  // Three double-byte characters take six bytes and the terminator the seventh, so the buffer's
  // size sets where a longer caption is cut.
  CopyGbkCut(text, sizeof text, caption);
  RECT r{rect.left + (keyboardLayout ? 12 : 6), rect.top, rect.right, rect.bottom};
  OrderFormText(dc, r, text, font, enabled ? colour : kEntryGrey, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  DeleteObject(font);
}

// Draws a button whose key comes from its hint, for instance "^0" as an underlined 0. The hint
// must be a valid string, as its first byte is read in the keyboard layout; the caption is
// measured in either layout.
void DrawHintButton(HDC dc, const RECT &rect, const char *hint, const char *caption, bool keyboardLayout) {
  const int middle = (rect.top + rect.bottom) / 2;
  if (keyboardLayout) {
    HFONT key = OrderFormFont(16, FW_NORMAL, "system", true);
    const char *shown = hint[0] == '^' ? hint + 1 : hint;
    // The key's top 8 pixels above the centre: level with the order buttons'
    // digits and whole inside the button (centred there, it would cross the
    // top border of a 24-pixel button). A low button keeps it inside its
    // border still.
    const SIZE size = OrderFormExtent(dc, key, shown, int(strlen(shown)));
    // For a 24-pixel button from 0 and a key 16 high, middle - 8 is 4 and the lower limit is 24 -
    // 1 - 16 = 7, so the key starts at 4. The outer max comes last: when the key is too tall for
    // both limits, the top border wins.
    const int top = std::max<int>(rect.top + 1, std::min<int>(middle - 8, rect.bottom - 1 - size.cy));
    RECT r{rect.left + 3, top, rect.right, top + size.cy};
    OrderFormText(dc, r, shown, key, 0x000000, DT_SINGLELINE | DT_TOP | DT_LEFT);
    DeleteObject(key);
  }
  HFONT font = OrderFormFont(12, FW_NORMAL, "宋体");
  const SIZE size = OrderFormExtent(dc, font, caption, int(strlen(caption)));
  const int width = rect.right - rect.left;
  // With the key shown, the caption is centred in what is left after 12 pixels. A caption 36 wide
  // in a 78-pixel button starts at (78 - 36 - 12) / 2 + 12 = 27, without the key at 21.
  const int x = keyboardLayout ? (width - size.cx - 12) / 2 + 12 : (width - size.cx) / 2;
  RECT r{rect.left + x, middle + 1 - size.cy / 2, rect.right, rect.bottom};
  OrderFormText(dc, r, caption, font, 0x000000, DT_SINGLELINE | DT_TOP | DT_LEFT);
  DeleteObject(font);
}

// Paints the caption in two colours: the first character tells the direction, the rest the offset.
// Tag 3, "卖平今", gets a green first character and a blue rest. A tag outside 0 to 5 draws nothing,
// which also keeps the table lookup in range.
void DrawQuickDealButton(HDC dc, const RECT &rect, int tag) {
  if (tag < 0 || tag > 5) return;
  const char *caption = kOrderFormBarCaptions[tag];
  HFONT font = OrderFormFont(14, FW_BOLD, "宋体");
  const SIZE first = OrderFormExtent(dc, font, caption, 2);
  // Centres three characters of equal width, so captions on these buttons must have three. With
  // 14-pixel characters in a 70-pixel button, x is (70 - 42 - 1) / 2 = 13 and the second part
  // starts at 27.
  const int x = (rect.left + rect.right - 3 * first.cx - 1) / 2;
  const bool buy = tag % 2 == 0;
  const COLORREF rest = tag < 2 ? kEntryRed : tag < 4 ? kEntryBlue : kEntryGreen;
  const COLORREF colours[2] = {buy ? kEntryRed : kEntryGreen, rest};
  RECT r{x, rect.top, rect.right, rect.bottom};
  OrderFormText(dc, r, std::string(caption, 2).c_str(), font, colours[0], DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  r.left = x + first.cx;
  OrderFormText(dc, r, caption + 2, font, colours[1], DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  DeleteObject(font);
}

// Colour scheme 0 leaves the button's own background. Scheme 1 has one pair of shades and any
// other value the second pair, the pressed shade being the darker. The fill reaches two pixels
// beyond the given rectangle on each side.
void DrawQuickButtonBack(HDC dc, const RECT &rect, int orderColor, bool pressed) {
  if (orderColor == 0) return;
  RECT r = rect;
  InflateRect(&r, 2, 2);
  const COLORREF colour = orderColor == 1 ? (pressed ? 0xF3E2DC : 0xF9EFEC) : (pressed ? 0xD2D1D3 : 0xD7D6D8);
  OrderFormFill(dc, r, colour);
}

// ---- the forms ----

namespace {

// Points to the made_ list of the forms object under construction and is null at other times. It
// lets the free helpers below record each control without taking the object as a parameter.
std::vector<TControl *> *g_orderFormMade = nullptr;

template <class T>
T *OrderFormMake(TTradingWindow &window, TWinControl *parent, const std::string &name, int x, int y, int w, int h) {
  // The owner is always Panel7, whatever the parent. The forms object doesn't delete the controls,
  // but its destructor still reaches into them, so they have to outlive it.
  auto *c = new T(window.Panel7());
  if (g_orderFormMade) g_orderFormMade->push_back(c);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  // The registered name is how Press and Prepare find a control later, so a renamed control must
  // be renamed for their callers too.
  window.RegisterControl(name, c);
  return c;
}

TPanel *OrderFormPane(TTradingWindow &window, TWinControl *parent, const std::string &name, int x, int y, int w,
                      int h) {
  auto *p = OrderFormMake<TPanel>(window, parent, name, x, y, w, h);
  p->SetBevelOuter(bvNone);
  p->SetColor(clWhite);
  return p;
}

TLabel *OrderFormLabel(TTradingWindow &window, TWinControl *parent, const std::string &name, const char *caption,
                       int x, int y) {
  auto *l = OrderFormMake<TLabel>(window, parent, name, x, y, 60, 14);
  l->Transparent = true;
  l->SetCaption(caption);
  return l;
}

TXPButton *OrderFormButton(TTradingWindow &window, TWinControl *parent, const std::string &name,
                           const char *caption, int x, int y, int w, int h) {
  auto *b = OrderFormMake<TXPButton>(window, parent, name, x, y, w, h);
  b->SetCaption(caption);
  return b;
}

// A box built with items starts on the first one. The contract boxes are built empty and stay
// without a selection until their lists are filled.
TXPComboBox *OrderFormCombo(TTradingWindow &window, TWinControl *parent, const std::string &name,
                            std::initializer_list<const char *> items, int x, int y, int w) {
  auto *c = OrderFormMake<TXPComboBox>(window, parent, name, x, y, w, 21);
  for (const char *item : items) c->Items()->Add(item);
  if (items.size()) c->SetItemIndex(0);
  return c;
}

}  // namespace

TOrderPanelForms::TOrderPanelForms(TTradingWindow &window, TOrderEntry &entry, TWinControl *barParent)
    : window_(window), entry_(entry) {
  // Set before the first Build method and cleared after the last: a control made outside this span
  // wouldn't be in made_, and the destructor would leave its handlers in place.
  g_orderFormMade = &made_;
  BuildOrdinary();
  BuildKeyboard();
  BuildQuick();
  BuildBar(barParent ? barParent : window.Panel7());
  g_orderFormMade = nullptr;
  window_.orderForms = this;
  // Tells the entry object whether the trader is in a price field. For the ordinary and keyboard
  // panels the bar's field counts as well, because the bar mirrors their price; the quick panel
  // has no such mirror.
  entry_.hooks.priceFieldFocused = [this](int layout) {
    const TXPEdit *field = layout == 1 ? XPEdit2 : layout == 2 ? XPPriceEditF7 : XPEdit1002;
    return field->Focused() || (layout != 2 && XPPriceEdit2->Focused());
  };
  // The pane's own window procedure is kept so that other messages can be passed on to it and the
  // destructor can put it back.
  keyboardProc_ = keyboardBody_->WindowProc;
  keyboardBody_->WindowProc = [this](TMessage &m) {
    if (m.Msg == WM_ORDER_PRICE_LABELS) {
      // Cleared before the labels are drawn, so that a quote arriving later can post the next
      // message. The labels read the prices at this moment, so one message covers all quotes that
      // came in while it waited.
      labelsPosted_ = false;
      ShowPriceLabels();
      return;
    }
    // A message posted to a window that goes is lost with it: the next
    // quote posts again.
    if (m.Msg == WM_DESTROY) labelsPosted_ = false;
    keyboardProc_(m);
  };
  // Runs last because it writes to controls of all four groups and needs them built.
  Refresh();
}

TOrderPanelForms::~TOrderPanelForms() {
  // The pointer is cleared only if it still names this object, so forms registered after these
  // stay registered.
  if (window_.orderForms == this) window_.orderForms = nullptr;
  entry_.hooks.priceFieldFocused = nullptr;
  // A posted WM_ORDER_PRICE_LABELS still on its way goes to the pane's own
  // procedure, which passes it by.
  keyboardBody_->WindowProc = keyboardProc_;
  // The handlers capture this and the controls live on under their owner, so each handler has to
  // go before the object does. An event of a new kind wired in a Build method needs its reset here
  // as well.
  for (TControl *c : made_) {
    c->OnClick = nullptr;
    c->OnDblClick = nullptr;
    c->OnMouseDown = c->OnMouseUp = nullptr;
    c->OnMouseMove = nullptr;
    if (auto *w = dynamic_cast<TWinControl *>(c)) w->OnEnter = w->OnExit = nullptr;
    if (auto *b = dynamic_cast<TXPComboBox *>(c)) {
      b->OnChange = b->OnDropDown = nullptr;
      b->OnDrawItem = nullptr;
    }
    if (auto *e = dynamic_cast<TXPEdit *>(c)) e->OnChange = nullptr;
    if (auto *b = dynamic_cast<TXPButton *>(c)) b->OnDrawCaption = nullptr;
  }
}

// The frame for handlers that work on the models. It drops events raised by Refresh's own writes;
// without that, a half-written set of controls would be read back over the models.
template <class F>
void TOrderPanelForms::Run(F &&operation) {
  if (refreshing_) return;
  // An operation that moves the focus runs the handlers of the control it
  // leaves at once, inside itself. The controls then still show the models
  // as they were before the outer operation (a contract mirrored into the
  // bar is not on screen yet), so the inner one works on the models as they
  // stand and leaves showing them to the outer one.
  if (running_ > 0) {
    operation();
    return;
  }
  // Lowers the count on every way out, an exception included. A count left above zero would make
  // each later operation look nested, and the screen would no longer be refreshed.
  struct Depth {
    int &n;
    explicit Depth(int &count) : n(count) { ++n; }
    ~Depth() { --n; }
  } depth(running_);
  // Texts are read from all four groups, not just the one that raised the event, because Refresh
  // afterwards writes all four and would otherwise put old text over something just typed.
  ReadOrdinary();
  ReadKeyboard();
  ReadQuick();
  ReadBar();
  operation();
  Refresh();
  // The depth is still held here, so an operation started from this callback counts as nested: it
  // runs on the models without reading the controls or refreshing them.
  if (changed) changed();
}

// Going through Run brings the text typed so far into the models before the order button is
// pressed.
void TOrderPanelForms::PressPanelOrderButton() {
  Run([this] { entry_.PressPanelOrderButton(); });
}

// Builds the ordinary panel, layout 0. The client alignment makes the body fill Panel1012, so the
// size passed to it is only a start.
void TOrderPanelForms::BuildOrdinary() {
  ordinaryBody_ = OrderFormPane(window_, window_.Panel1012, "Panel1012Body", 0, 0, 240, 230);
  ordinaryBody_->SetAlign(alClient);
  TWinControl *p = ordinaryBody_;
  auto &w = window_;
  OrderFormLabel(w, p, "Label1001", "合 约:", 8, 8);
  ComboBox1001 = OrderFormCombo(w, p, "ComboBox1001", {}, 60, 4, 90);
  ComboBox1001->DropDownCount = 12;
  ComboBoxHedge2 = OrderFormCombo(w, p, "ComboBoxHedge2", {"投机", "保值"}, 154, 4, 56);
  OrderFormLabel(w, p, "Label1002", "开 平:", 8, 32);
  ComboBox1002 = OrderFormCombo(w, p, "ComboBox1002", {"1.开仓", "2.平今", "3.平仓"}, 60, 28, 90);
  // Owner drawing is what makes the box call OnDrawItem, where each offset gets its colour.
  ComboBox1002->SetStyle(csOwnerDrawFixed);
  XPButton1026 = OrderFormButton(w, p, "XPButton1026", "查可开数量", 154, 28, 76, 21);
  OrderFormLabel(w, p, "Label1003", "数 量:", 8, 56);
  XPEdit1001 = OrderFormMake<TXPEdit>(w, p, "XPEdit1001", 60, 52, 90, 21);
  // The field takes no more text than the models' limit for a volume, so typing can't go past it.
  XPEdit1001->SetMaxLength(int(kVolumeTextMax));
  OrderFormLabel(w, p, "Label1004", "报 价:", 8, 80);
  ComboBox1005 = OrderFormCombo(w, p, "ComboBox1005", {"1.限价", "3.市价"}, 60, 76, 90);
  ComboBox1005->SetStyle(csDropDownList);  // the order type is chosen, never typed
  OrderFormLabel(w, p, "Label1006", "价 格:", 8, 104);
  XPEdit1002 = OrderFormMake<TXPEdit>(w, p, "XPEdit1002", 60, 100, 90, 21);
  XPEdit1002->SetMaxLength(int(kPriceTextMax));
  XPCheckBox2 = OrderFormMake<TXPCheckBox>(w, p, "XPCheckBox2", 154, 100, 50, 21);
  XPCheckBox2->SetCaption("自动");
  XPCheckBox2->SetVisible(false);
  Label1005 = OrderFormLabel(w, p, "Label1005", "", 8, 124);
  Label1005->SetWidth(230);
  XPButton1002 = OrderFormButton(w, p, "XPButton1002", "复  位", 8, 142, 60, 42);
  XPButton1032 = OrderFormButton(w, p, "XPButton1032", "买入", 72, 142, 76, 42);
  XPButton1033 = OrderFormButton(w, p, "XPButton1033", "卖出", 152, 142, 76, 42);
  XPButton128 = OrderFormButton(w, p, "XPButton128", "条件单", 8, 188, 60, 21);

  ComboBox1002->OnDrawItem = [this](TWinControl *, int index, TRect rect, TOwnerDrawState state) {
    // The texts come from the model, not from the box's own list. The two can differ in length
    // until the next Refresh, hence the index check against the model.
    const auto &items = entry_.ordinary.offsetItems;
    if (index < 0 || index >= int(items.size())) return;
    const HDC dc = ComboBox1002->Canvas()->Handle();
    DrawColouredItem(dc, RECT{rect.Left, rect.Top, rect.Right, rect.Bottom}, items[size_t(index)].c_str(),
                     OffsetItemColour(index), (state & odSelected) != 0);
  };
  ComboBox1002->OnChange = [this](TObject *) { Run([this] { entry_.ComboBox1002Change(ComboBox1002->ItemIndex()); }); };
  ComboBox1001->OnDropDown = [this](TObject *) { Run([this] { entry_.ContractDropDown(0); }); };
  // Not wrapped in Run here: ContractFieldChange has work to do before and after its own Run.
  ComboBox1001->OnChange = [this](TObject *) { ContractFieldChange(0); };
  ComboBox1001->OnExit = [this](TObject *) { Run([this] { entry_.ComboBox1001Exit(true); }); };
  ComboBoxHedge2->OnChange = [this](TObject *) { Run([this] { entry_.HedgeChange(ComboBoxHedge2->ItemIndex()); }); };
  ComboBox1005->OnChange = [this](TObject *) { Run([this] { entry_.ComboBox1005Change(ComboBox1005->ItemIndex()); }); };
  XPEdit1002->OnChange = [this](TObject *) {
    Run([this] {
      NotePriceTyped(XPEdit1002, 0);
      entry_.XPEdit1002Change();
    });
  };
  XPEdit1002->OnExit = [this](TObject *) { Run([this] { entry_.XPEdit1002Exit(); }); };
  // Run has already read the new volume into the model, so the mirroring works with the text just
  // typed.
  XPEdit1001->OnChange = [this](TObject *) { Run([this] { entry_.MirrorPanelToQuickDeal(false, true, false); }); };
  XPButton1026->OnClick = [this](TObject *) { Run([this] { entry_.XPButton1026Click(true); }); };
  XPButton1002->OnClick = [this](TObject *) { Run([this] { entry_.XPButton1002Click(true); }); };
  XPButton1032->OnClick = [this](TObject *) { Run([this] { entry_.XPButton1032Click(true); }); };
  // Both order buttons share one method; the flag is true for buying and false for selling.
  XPButton1033->OnClick = [this](TObject *) { Run([this] { entry_.XPButton1032Click(false); }); };
  // Called without Run, so the controls are neither read nor refreshed around it.
  XPButton128->OnClick = [this](TObject *) { entry_.NewConditionOrder(); };
  XPCheckBox2->OnClick = [this](TObject *) { Run([this] { entry_.XPCheckBox2Click(XPCheckBox2->Checked()); }); };
  XPButton1032->OnDrawCaption = [this](TObject *, HDC dc, RECT &r) {
    DrawPriceLineButton(dc, r, "买入", entry_.ordinary.buyHint, kEntryRed, XPButton1032->Enabled());
  };
  XPButton1033->OnDrawCaption = [this](TObject *, HDC dc, RECT &r) {
    DrawPriceLineButton(dc, r, "卖出", entry_.ordinary.sellHint, kEntryGreen, XPButton1033->Enabled());
  };
  // Comes after the fields are placed, as the volume buttons and the price words take their
  // position from them.
  BuildChoices(0, p, XPEdit1001, XPEdit1002, Panel22, XPListBox1012);
}

// Builds the keyboard panel, layout 1: the entry fields above and a block of nine buttons below,
// six for orders and three for other commands.
void TOrderPanelForms::BuildKeyboard() {
  keyboardBody_ = OrderFormPane(window_, window_.Panel12, "Panel12Body", 0, 0, 260, 240);
  keyboardBody_->SetAlign(alClient);
  TWinControl *p = keyboardBody_;
  auto &w = window_;
  // Rows 24 pixels apart, so that the button block's last row shows in the
  // docked window's least height.
  OrderFormLabel(w, p, "Label16", "资 金:", 8, 8);
  // This field and XPEdit7 only show the model's funds and openable count. ReadKeyboard doesn't
  // read them, so text typed here is overwritten by the next Refresh.
  XPEdit6 = OrderFormMake<TXPEdit>(w, p, "XPEdit6", 60, 4, 90, 21);
  OrderFormLabel(w, p, "Label17", "可 开:", 156, 8);
  XPEdit7 = OrderFormMake<TXPEdit>(w, p, "XPEdit7", 200, 4, 60, 21);
  OrderFormLabel(w, p, "Label19", "合 约:", 8, 32);
  ComboBox1 = OrderFormCombo(w, p, "ComboBox1", {}, 60, 28, 90);
  ComboBox1->DropDownCount = 12;
  ComboBoxHedge = OrderFormCombo(w, p, "ComboBoxHedge", {"投机", "保值"}, 156, 28, 56);
  OrderFormLabel(w, p, "Label21", "数 量:", 8, 56);
  XPEdit1 = OrderFormMake<TXPEdit>(w, p, "XPEdit1", 60, 52, 90, 21);
  XPEdit1->SetMaxLength(int(kVolumeTextMax));
  OrderFormLabel(w, p, "Label22", "报 价:", 8, 80);
  ComboBox5 = OrderFormCombo(w, p, "ComboBox5", {"1.限价", "3.市价"}, 60, 76, 90);
  ComboBox5->SetStyle(csDropDownList);
  OrderFormLabel(w, p, "Label23", "价 格:", 8, 104);
  XPEdit2 = OrderFormMake<TXPEdit>(w, p, "XPEdit2", 60, 100, 90, 21);
  XPEdit2->SetMaxLength(int(kPriceTextMax));
  OrderFormLabel(w, p, "Label24", "买 价:", 156, 80);
  Label20 = OrderFormLabel(w, p, "Label20", "", 200, 80);
  OrderFormLabel(w, p, "Label25", "卖 价:", 156, 104);
  Label36 = OrderFormLabel(w, p, "Label36", "", 200, 104);
  OwnerDrawPanel1 = OrderFormMake<TOwnerDrawPanel>(w, p, "OwnerDrawPanel1", 4, 126, 252, 84);
  OwnerDrawPanel1->SetColor(clWhite);
  // Row 1: 卖开仓 买平今 买平仓; row 2: 买开仓 卖平今 卖平仓.
  const int rows[7] = {0, 1, 1, 1, 0, 0, 0};
  // Tag 5 has row 0 and column 1, so it sits at x 4 + 82 = 86, y 4 and is second in tab order. Tag
  // 1 has row 1 and column 0, so it sits at x 4, y 4 + 26 = 30 and is fourth.
  const int columns[7] = {0, 0, 1, 2, 0, 1, 2};
  for (int tag = 1; tag <= 6; ++tag) {
    auto *b = OrderFormButton(w, OwnerDrawPanel1, kOrderFormKeyboardNames[tag], kOrderFormKeyboardCaptions[tag],
                              4 + columns[tag] * 82, 4 + rows[tag] * 26, 78, 24);
    b->Tag = tag;
    // Tab goes through the block row by row.
    b->SetTabOrder(rows[tag] * 3 + columns[tag]);
    orderButtons[tag] = b;
    b->OnClick = [this, tag](TObject *) { Run([this, tag] { entry_.XPButton32Click(tag); }); };
    b->OnDrawCaption = [this, b, tag](TObject *, HDC dc, RECT &r) {
      // Has to agree with the caption table: tags 1, 5 and 6 are the buying ones.
      const bool buy = tag == 1 || tag == 5 || tag == 6;
      DrawNumberedButton(dc, r, tag, kOrderFormKeyboardCaptions[tag], buy ? kEntryRed : kEntryGreen, b->Enabled(),
                         entry_.PanelLayout() == 1);
    };
  }
  orderButtons[0] = nullptr;
  XPButton38 = OrderFormButton(w, OwnerDrawPanel1, "XPButton38", "全部撤单", 4, 56, 78, 24);
  // DrawHintButton strips the '^' and shows the rest as the key, here 0.
  XPButton38->Hint = "^0";
  XPButton39 = OrderFormButton(w, OwnerDrawPanel1, "XPButton39", "查可开", 86, 56, 78, 24);
  XPButton39->Hint = "^.";
  XPButton58 = OrderFormButton(w, OwnerDrawPanel1, "XPButton58", "条件单", 168, 56, 78, 24);
  XPButton58->Hint = "^8";
  for (TXPButton *b : {XPButton38, XPButton39, XPButton58})
    b->OnDrawCaption = [this, b](TObject *, HDC dc, RECT &r) {
      DrawHintButton(dc, r, b->Hint.c_str(), b->Caption().c_str(), entry_.PanelLayout() == 1);
    };
  XPButton38->OnClick = [this](TObject *) {
    // The hook is optional; without one the button does nothing.
    if (entry_.hooks.cancelAllOrders) entry_.hooks.cancelAllOrders();
  };
  XPButton39->OnClick = [this](TObject *) { Run([this] { entry_.XPButton39Click(true); }); };
  XPButton58->OnClick = [this](TObject *) { entry_.NewConditionOrder(); };
  for (TXPButton *b : {orderButtons[1], orderButtons[2], orderButtons[3], orderButtons[4], orderButtons[5],
                       orderButtons[6], XPButton38, XPButton39, XPButton58})
  {
    // Entering any button of the block marks the block as focused. The colour is set directly
    // because this handler doesn't go through Run and no Refresh follows.
    b->OnEnter = [this](TObject *) {
      entry_.OwnerDrawPanel1Enter();
      OwnerDrawPanel1->SetColor(TColor(kBlockFocusColour));
    };
    b->OnExit = [this](TObject *) {
      // Posted, not handled here, because the focus is still on its way while the exit runs. The
      // message is taken up after the move, when it can be seen whether the focus went to another
      // button of the block.
      if (focusTarget) PostMessageA(focusTarget, WM_TRADE_FOCUS, 0, LPARAM(XPButton39->Handle()));
    };
  }
  OwnerDrawPanel1->OnClick = [this](TObject *) {
    // A click beside the buttons brings the focus into the block through XPButton39, whose OnEnter
    // then colours it. A hidden control can't take the focus, so that is checked first.
    if (XPButton39->Showing()) XPButton39->SetFocus();
  };

  ComboBox1->OnDropDown = [this](TObject *) { Run([this] { entry_.ContractDropDown(1); }); };
  ComboBox1->OnChange = [this](TObject *) { ContractFieldChange(1); };
  ComboBox1->OnExit = [this](TObject *) { Run([this] { entry_.ComboBox1Exit(true); }); };
  ComboBoxHedge->OnChange = [this](TObject *) { Run([this] { entry_.HedgeChange(ComboBoxHedge->ItemIndex()); }); };
  ComboBox5->OnChange = [this](TObject *) { Run([this] { entry_.ComboBox5Change(ComboBox5->ItemIndex()); }); };
  XPEdit2->OnChange = [this](TObject *) {
    Run([this] {
      NotePriceTyped(XPEdit2, 1);
      entry_.XPEdit2Change();
    });
  };
  XPEdit2->OnExit = [this](TObject *) { Run([this] { entry_.XPEdit2Exit(); }); };
  XPEdit1->OnChange = [this](TObject *) { Run([this] { entry_.MirrorPanelToQuickDeal(false, true, false); }); };
  Label20->OnClick = [this](TObject *) { Run([this] { entry_.Label20Click(false); }); };
  // Both price labels share Label20Click; true stands for this one, the sell label.
  Label36->OnClick = [this](TObject *) { Run([this] { entry_.Label20Click(true); }); };
  BuildChoices(1, p, XPEdit1, XPEdit2, Panel24, XPListBox2);
}

// A contract box lists either groups (tag 1) or the codes of one group (tag 2). Choosing a group
// switches the list to its codes and opens it again; typing, or choosing a code, is passed on as
// item -1 and leaves the list closed.
void TOrderPanelForms::ContractFieldChange(int layout) {
  if (refreshing_) return;
  TXPComboBox *box = layout == 1 ? ComboBox1 : ComboBox1001;
  const bool groups = (layout == 1 ? entry_.keyboard.contractTag : entry_.ordinary.contractTag) == 1;
  const int item = groups ? box->ItemIndex() : -1;
  // A group chosen is no contract: the field keeps the text it had while
  // the group's codes are listed.
  if (item >= 0) {
    // Stops the SetText below from coming back here as another change. It has to be cleared again
    // before Run, which returns at once while it is set.
    refreshing_ = true;
    box->SetText(entry_.Panel().fields[layout == 1 ? 1 : 0].contract);
    refreshing_ = false;
  }
  Run([this, layout, item] {
    if (layout == 1)
      entry_.ComboBox1Change(item);
    else
      entry_.ComboBox1001Change(item);
  });
  // The tag is read again because the operation may have changed it from groups to codes. A typed
  // change has item -1 and doesn't open the list.
  if ((layout == 1 ? entry_.keyboard.contractTag : entry_.ordinary.contractTag) != 2 || item < 0) return;
  // The group's codes drop down at once, without the groups read again.
  const TNotifyEvent dropDown = box->OnDropDown;
  // SetDroppedDown would raise OnDropDown, whose ContractDropDown call is the one that must not
  // happen now. The handler is put back right after.
  box->OnDropDown = nullptr;
  box->SetDroppedDown(true);
  box->OnDropDown = dropDown;
}

// Builds the two pop-ups of a panel, the volume buttons under the volume field and the price words
// under the price field, and hands them out through the reference parameters. Both start hidden;
// Refresh shows them when the model says so.
void TOrderPanelForms::BuildChoices(int layout, TWinControl *parent, TXPEdit *volume, TXPEdit *price,
                                    TPanel *&buttons, TXPListBox *&words) {
  auto &w = window_;
  buttons = OrderFormPane(w, parent, layout == 1 ? "Panel24" : "Panel22", volume->Left(),
                          volume->Top() + volume->Height(), 3 * 30 + 4, 3 * 22 + 4);
  buttons->SetColor(clBtnFace);
  buttons->SetVisible(false);
  const int first = layout == 1 ? 118 : 80;
  for (int i = 0; i < 9; ++i) {
    // For layout 0, i = 5 makes XPButton85 with caption "20" in the third column and second row: x
    // 2 + 2 * 30 = 62, y 2 + 1 * 22 = 24.
    auto *b = OrderFormButton(w, buttons, "XPButton" + std::to_string(first + i), kOrderFormVolumes[i],
                              2 + i % 3 * 30, 2 + i / 3 * 22, 30, 22);
    b->OnClick = [this, b, layout](TObject *) {
      const std::string caption = b->Caption();
      // The caption can be captured by reference because Run calls the operation before it
      // returns.
      Run([this, layout, &caption] { entry_.VolumeButtonClick(layout, caption.c_str()); });
    };
  }
  words = OrderFormMake<TXPListBox>(w, parent, layout == 1 ? "XPListBox2" : "XPListBox1012", price->Left(),
                                    price->Top() + price->Height(), price->Width(), 5 * 16 + 4);
  // The words are added in table order, so the index of the item clicked is the index into
  // kPriceWords.
  for (const char *word : kPriceWords) words->Items()->Add(word);
  words->SetVisible(false);
  TXPListBox *list = words;
  list->OnClick = [this, list, layout](TObject *) {
    const int item = list->ItemIndex();
    if (item < 0) return;
    Run([this, layout, item] {
      if (layout == 1)
        entry_.XPListBox2Click(item);
      else
        entry_.XPListBox1012Click(item);
    });
  };
  volume->OnClick = [this, layout](TObject *) { Run([this, layout] { entry_.VolumeFieldClick(layout); }); };
  price->OnClick = [this, layout](TObject *) { Run([this, layout] { entry_.PriceFieldClick(layout); }); };
  TPanel *body = layout == 1 ? keyboardBody_ : ordinaryBody_;
  body->OnMouseMove = [this, layout](TObject *, TShiftState, int, int) {
    const bool shown = layout == 1 ? entry_.keyboard.volumeButtonsShown || entry_.keyboard.wordListShown
                                   : entry_.ordinary.volumeButtonsShown || entry_.ordinary.wordListShown;
    // Asked before Run because the mouse moves constantly, and each Run would read and refresh
    // every panel even with no pop-up open.
    if (shown) Run([this, layout] { entry_.PanelMouseMove(layout); });
  };
}

// Builds the quick panel, layout 2, as three rows. PanelF24 holds the order fields, PanelF25 the
// key and tick settings that show in one-click mode, and PanelF29 the funds.
void TOrderPanelForms::BuildQuick() {
  TWinControl *p = window_.PanelF22;
  auto &w = window_;
  // The rows inside the panel's bevel.
  PanelF24 = OrderFormPane(w, p, "PanelF24", 1, 1, 700, 30);
  PanelF25 = OrderFormPane(w, p, "PanelF25", 1, 31, 700, 30);
  PanelF29 = OrderFormPane(w, p, "PanelF29", 1, 61, 700, 30);
  PanelF25->SetVisible(false);
  OrderFormLabel(w, PanelF24, "LabelF2", "合约:", 4, 8);
  XPComboBoxF1 = OrderFormCombo(w, PanelF24, "XPComboBoxF1", {}, 36, 4, 80);
  XPComboBoxF1->DropDownCount = 12;
  XPComboBoxF9 = OrderFormCombo(w, PanelF24, "XPComboBoxF9", {"1.买入", "3.卖出"}, 120, 4, 64);
  XPComboBoxF9->SetStyle(csOwnerDrawFixed);
  XPComboBoxF10 = OrderFormCombo(w, PanelF24, "XPComboBoxF10", {"1.开仓", "2.平今", "3.平仓"}, 188, 4, 64);
  XPComboBoxF10->SetStyle(csOwnerDrawFixed);
  // Kept in a member, like the volume caption, since Refresh hides or moves it when one-click mode
  // changes.
  priceCaption_ = OrderFormLabel(w, PanelF24, "LabelF7", "价格:", 258, 8);
  XPPriceEditF7 = OrderFormMake<TXPEdit>(w, PanelF24, "XPPriceEditF7", 290, 4, 70, 21);
  XPPriceEditF7->SetMaxLength(int(kPriceTextMax));
  volumeCaption_ = OrderFormLabel(w, PanelF24, "LabelF19", "数量:", 372, 8);
  volumeCaption_->SetWidth(30);
  // This field has no change handler; its text reaches the model when ReadQuick runs at the start
  // of the next operation.
  XPEditF19 = OrderFormMake<TXPEdit>(w, PanelF24, "XPEditF19", 404, 4, 50, 21);
  XPEditF19->SetMaxLength(int(kVolumeTextMax));
  XPButtonF53 = OrderFormButton(w, PanelF24, "XPButtonF53", "下单", 470, 4, 50, 22);
  XPCheckBoxF4 = OrderFormMake<TXPCheckBox>(w, PanelF24, "XPCheckBoxF4", 526, 6, 100, 18);
  XPCheckBoxF4->SetCaption("屏蔽行情快捷键");
  XPCheckBoxF5 = OrderFormMake<TXPCheckBox>(w, PanelF24, "XPCheckBoxF5", 626, 6, 72, 18);
  XPCheckBoxF5->SetCaption("一键下单");
  OrderFormLabel(w, PanelF25, "LabelF81", "卖价  买进", 4, 8);
  LabelF57 = OrderFormLabel(w, PanelF25, "LabelF57", "", 74, 8);
  OrderFormLabel(w, PanelF25, "LabelF82", "买价  卖出", 100, 8);
  LabelF60 = OrderFormLabel(w, PanelF25, "LabelF60", "", 170, 8);
  OrderFormLabel(w, PanelF25, "LabelF83", "超价点数", 200, 8)->OnDblClick = [this](TObject *) {
    Run([this] { entry_.LabelF83DblClick(0); });
  };
  XPEditF20 = OrderFormMake<TXPEdit>(w, PanelF25, "XPEditF20", 260, 4, 40, 21);
  OrderFormLabel(w, PanelF25, "LabelF85", "买价  买进", 320, 8);
  LabelF58 = OrderFormLabel(w, PanelF25, "LabelF58", "", 390, 8);
  OrderFormLabel(w, PanelF25, "LabelF86", "卖价  卖出", 416, 8);
  LabelF59 = OrderFormLabel(w, PanelF25, "LabelF59", "", 486, 8);
  OrderFormLabel(w, PanelF25, "LabelF84", "超价点数", 516, 8)->OnDblClick = [this](TObject *) {
    Run([this] { entry_.LabelF83DblClick(1); });
  };
  XPEditF21 = OrderFormMake<TXPEdit>(w, PanelF25, "XPEditF21", 576, 4, 40, 21);
  OrderFormLabel(w, PanelF29, "LabelF63", "可用资金:", 4, 8);
  LabelF65 = OrderFormLabel(w, PanelF29, "LabelF65", "", 64, 8);
  OrderFormLabel(w, PanelF29, "LabelF64", "可    开:", 200, 8);
  LabelF66 = OrderFormLabel(w, PanelF29, "LabelF66", "", 260, 8);
  XPButtonF54 = OrderFormButton(w, PanelF29, "XPButtonF54", "查询", 330, 4, 50, 22);
  XPButtonF55 = OrderFormButton(w, PanelF29, "XPButtonF55", "锁系统", 390, 4, 60, 22);
  XPButtonF55->SetVisible(false);

  XPComboBoxF9->OnDrawItem = [this](TWinControl *, int index, TRect rect, TOwnerDrawState state) {
    if (index < 0 || index > 1) return;
    DrawColouredItem(XPComboBoxF9->Canvas()->Handle(), RECT{rect.Left, rect.Top, rect.Right, rect.Bottom},
                     entry_.quick.directionItems[index].c_str(), QuickDirectionColour(index),
                     (state & odSelected) != 0);
  };
  XPComboBoxF10->OnDrawItem = [this](TWinControl *, int index, TRect rect, TOwnerDrawState state) {
    if (index < 0 || index > 2) return;
    DrawColouredItem(XPComboBoxF10->Canvas()->Handle(), RECT{rect.Left, rect.Top, rect.Right, rect.Bottom},
                     entry_.quick.offsetItems[index].c_str(), QuickOffsetColour(index), (state & odSelected) != 0);
  };
  // The position here is the index into quick.pressed, so it must stay the same for the handlers
  // below.
  const TXPButton *buttons[3] = {XPButtonF53, XPButtonF54, XPButtonF55};
  for (int i = 0; i < 3; ++i) {
    TXPButton *b = const_cast<TXPButton *>(buttons[i]);
    b->OnDrawCaption = [this, b, i](TObject *, HDC dc, RECT &r) {
      // The background goes first, as the fill would cover a caption drawn before it.
      DrawQuickButtonBack(dc, r, entry_.quick.orderColor, entry_.quick.pressed[i]);
      HFONT font = OrderFormFont(12, FW_NORMAL, "宋体");
      OrderFormText(dc, r, b->Caption().c_str(), font, 0x000000, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
      DeleteObject(font);
    };
    b->OnMouseDown = [this, b, i](TObject *, TMouseButton, TShiftState, int, int) {
      // Painting reads this flag, so the button is invalidated after each change. No Run is
      // needed, because the press alters nothing but the look.
      entry_.quick.pressed[i] = true;
      b->Invalidate();
    };
    b->OnMouseUp = [this, b, i](TObject *, TMouseButton, TShiftState, int, int) {
      entry_.quick.pressed[i] = false;
      b->Invalidate();
    };
  }
  XPButtonF53->OnClick = [this](TObject *) { Run([this] { entry_.XPButtonF53Click(); }); };
  XPButtonF54->OnClick = [this](TObject *) { Run([this] { entry_.XPButtonF54Click(true); }); };
  XPButtonF55->OnClick = [this](TObject *) { Run([this] { entry_.XPButtonF55Click(); }); };
  XPCheckBoxF4->OnClick = [this](TObject *) { Run([this] { entry_.XPCheckBoxF4Click(XPCheckBoxF4->Checked()); }); };
  XPCheckBoxF5->OnClick = [this](TObject *) { Run([this] { entry_.XPCheckBoxF5Click(XPCheckBoxF5->Checked()); }); };
  XPComboBoxF1->OnChange = [this](TObject *) { Run([this] { entry_.XPComboBoxF1Change(); }); };
  XPComboBoxF1->OnExit = [this](TObject *) { Run([this] { entry_.XPComboBoxF1Exit(true); }); };
  // The price follows the book on every quote, except while the trader is
  // typing in it.
  XPPriceEditF7->OnChange = [this](TObject *) { Run([this] { NotePriceTyped(XPPriceEditF7, 2); }); };
  XPPriceEditF7->OnExit = [this](TObject *) { Run([this] { entry_.XPPriceEditF7Exit(); }); };
  XPComboBoxF9->OnChange = [this](TObject *) { Run([this] { entry_.XPComboBoxF9Change(XPComboBoxF9->ItemIndex()); }); };
  // The offset chosen is what "下单" sends: the model takes it at once, so
  // that no redraw puts the box back to "1.开仓".
  XPComboBoxF10->OnChange = [this](TObject *) { Run([this] { entry_.XPComboBoxF10Change(XPComboBoxF10->ItemIndex()); }); };
  XPEditF20->OnChange = [this](TObject *) { Run([this] { entry_.XPEditF20Change(0); }); };
  XPEditF21->OnChange = [this](TObject *) { Run([this] { entry_.XPEditF20Change(1); }); };
}

// Builds the quick-deal bar. It is hidden at first and Refresh shows it when the window says that
// it belongs on screen.
void TOrderPanelForms::BuildBar(TWinControl *parent) {
  auto &w = window_;
  PanelQuickDeal = OrderFormPane(w, parent, "PanelQuickDeal", 0, 0, 760, 28);
  PanelQuickDeal->SetVisible(false);
  PanelQuickDeal->SetColor(TColor(w.quickDealColour));
  // A line of its own along the top of the main window, below the menu and
  // tool bars already there, so that it never covers them.
  PanelQuickDeal->SetAlign(alTop);
  OrderFormLabel(w, PanelQuickDeal, "LabelQD1", "数量:", 112, 8);
  XPComboBox8 = OrderFormCombo(w, PanelQuickDeal, "XPComboBox8", {}, 4, 4, 100);
  XPComboBox8->DropDownCount = 12;
  XPEdit12 = OrderFormMake<TXPEdit>(w, PanelQuickDeal, "XPEdit12", 144, 4, 50, 21);
  XPEdit12->SetMaxLength(int(kVolumeTextMax));
  OrderFormLabel(w, PanelQuickDeal, "LabelQD2", "价格:", 200, 8);
  XPPriceEdit2 = OrderFormMake<TXPEdit>(w, PanelQuickDeal, "XPPriceEdit2", 232, 4, 70, 21);
  XPPriceEdit2->SetMaxLength(int(kPriceTextMax));
  for (int tag = 0; tag < 6; ++tag) {
    // Buttons are 70 wide and 74 apart: the last one, tag 5, starts at 310 + 5 * 74 = 680 and ends
    // at 750, inside the bar's first width of 760.
    auto *b = OrderFormButton(w, PanelQuickDeal, kOrderFormBarNames[tag], kOrderFormBarCaptions[tag], 310 + tag * 74, 2,
                              70, 24);
    b->Tag = tag;
    barButtons[tag] = b;
    b->OnClick = [this, tag](TObject *) { Run([this, tag] { entry_.XPButton42Click(tag); }); };
    b->OnDrawCaption = [tag](TObject *, HDC dc, RECT &r) { DrawQuickDealButton(dc, r, tag); };
  }
  XPComboBox8->OnChange = [this](TObject *) { Run([this] { entry_.XPComboBox8Change(); }); };
  XPComboBox8->OnExit = [this](TObject *) { Run([this] { entry_.XPComboBox8Exit(); }); };
  XPEdit12->OnChange = [this](TObject *) { Run([this] { entry_.XPEdit12Change(); }); };
  XPPriceEdit2->OnChange = [this](TObject *) {
    Run([this] {
      entry_.XPPriceEdit2Change();
      // The bar's price is the panel's: typed here, it is typed there.
      if (entry_.PanelLayout() != 2) NotePriceTyped(XPPriceEdit2, entry_.PanelLayout());
    });
  };
  XPPriceEdit2->OnExit = [this](TObject *) { Run([this] { entry_.XPPriceEdit2Exit(); }); };
}

// Reads only the typed texts. The offset, the price kind and the hedge reach the models through
// their boxes' own change handlers.
void TOrderPanelForms::ReadOrdinary() {
  TOrderFields &f = entry_.Panel().fields[0];
  f.contract = ComboBox1001->Text();
  f.volume = XPEdit1001->Text();
  f.price = XPEdit1002->Text();
}

void TOrderPanelForms::ReadKeyboard() {
  TOrderFields &f = entry_.Panel().fields[1];
  f.contract = ComboBox1->Text();
  f.volume = XPEdit1->Text();
  f.price = XPEdit2->Text();
}

void TOrderPanelForms::ReadQuick() {
  TOrderFields &f = entry_.Panel().fields[2];
  f.contract = XPComboBoxF1->Text();
  f.volume = XPEditF19->Text();
  f.price = XPPriceEditF7->Text();
  // Runs at the start of each outermost operation, whichever panel caused it, so the method is
  // called with an unchanged index most of the time.
  entry_.XPComboBoxF9Change(XPComboBoxF9->ItemIndex());
  entry_.XPComboBoxF10Change(XPComboBoxF10->ItemIndex());
  entry_.quick.ticks[0] = XPEditF20->Text();
  entry_.quick.ticks[1] = XPEditF21->Text();
}

void TOrderPanelForms::ReadBar() {
  entry_.bar.contract = XPComboBox8->Text();
  entry_.bar.volume = XPEdit12->Text();
  entry_.bar.price = XPPriceEdit2->Text();
}

namespace {

// Writes only when the text differs. Setting an edit's text moves its caret, which would disturb a
// trader typing in the field on each refresh.
void OrderFormSetText(TControl *c, const std::string &text) {
  if (c->Text() != text) c->SetText(text);
}

// Rebuilds the list only if its content differs and carries the box's text over the clearing. The
// selected index isn't restored, so callers that need one set it afterwards.
void OrderFormSetItems(TXPComboBox *box, const std::vector<std::string> &items) {
  bool same = box->Items()->Count() == int(items.size());
  for (size_t i = 0; same && i < items.size(); ++i) same = box->Items()->Strings(int(i)) == items[i];
  if (same) return;
  const std::string text = box->Text();
  box->Items()->Clear();
  for (const std::string &item : items) box->Items()->Add(item);
  box->SetText(text);
}

}  // namespace

// Writes the models to all controls. The flag is cleared on the last line, so a return added in
// between would leave it set and Run would ignore every event from then on.
void TOrderPanelForms::Refresh() {
  refreshing_ = true;
  const TOrderPanel &panel = entry_.Panel();
  // The ordinary panel.
  const TOrdinaryPanelModel &o = entry_.ordinary;
  window_.Panel1012->SetColor(TColor(o.colour));
  ordinaryBody_->SetColor(TColor(o.colour));
  // The list comes before the index, since an index can only select an item that is already there.
  OrderFormSetItems(ComboBox1002, o.offsetItems);
  ComboBox1002->DropDownCount = o.offsetRows;
  ComboBox1002->SetItemIndex(o.offsetItem);
  ComboBox1002->SetEnabled(o.offsetEnabled);
  OrderFormSetItems(ComboBox1001, o.contractItems);
  OrderFormSetText(ComboBox1001, panel.fields[0].contract);
  OrderFormSetText(XPEdit1001, panel.fields[0].volume);
  OrderFormSetText(XPEdit1002, panel.fields[0].price);
  // Price kind 1 is the second item, "3.市价"; every other kind shows as the first, "1.限价".
  ComboBox1005->SetItemIndex(panel.fields[0].priceKind == 1 ? 1 : 0);
  XPEdit1002->SetEnabled(o.priceEnabled);
  XPButton1026->SetVisible(o.queryShown);
  XPButton1032->SetEnabled(o.buyEnabled);
  XPButton1033->SetEnabled(o.sellEnabled);
  XPButton1032->Hint = o.buyHint;
  XPButton1033->Hint = o.sellHint;
  // Hint and enabled state are painted by the caption handler, so the button has to be drawn again
  // to show them.
  XPButton1032->Invalidate();
  XPButton1033->Invalidate();
  Panel22->SetVisible(o.volumeButtonsShown);
  XPListBox1012->SetVisible(o.wordListShown);
  if (o.volumeButtonsShown) Panel22->BringToFront();
  if (o.wordListShown) XPListBox1012->BringToFront();
  Label1005->SetCaption(panel.hint);
  Label1005->Font()->SetColor(TColor(panel.hintColour));
  Label1005->SetVisible(panel.hintShown);
  // Both panels show the one hedge choice held by the entry object, so a change in either box
  // appears in the other.
  for (TXPComboBox *hedge : {ComboBoxHedge2, ComboBoxHedge}) {
    OrderFormSetItems(hedge, entry_.hedgeItems);
    hedge->SetItemIndex(entry_.hedgeIndex);
  }
  // The keyboard-order panel.
  const TKeyboardPanelModel &k = entry_.keyboard;
  OrderFormSetText(XPEdit6, k.funds);
  OrderFormSetText(XPEdit7, k.openable);
  OrderFormSetItems(ComboBox1, k.contractItems);
  OrderFormSetText(ComboBox1, panel.fields[1].contract);
  OrderFormSetText(XPEdit1, panel.fields[1].volume);
  OrderFormSetText(XPEdit2, panel.fields[1].price);
  ComboBox5->SetItemIndex(panel.fields[1].priceKind == 1 ? 1 : 0);
  XPEdit2->SetEnabled(k.priceEnabled);
  ShowPriceLabels();
  for (int tag = 1; tag <= 6; ++tag) {
    // A button needs the panel-wide switch and its own flag; either one alone keeps it disabled.
    orderButtons[tag]->SetEnabled(k.buttonsEnabled && k.buttonEnabled[tag]);
    orderButtons[tag]->Invalidate();
  }
  for (TXPButton *b : {XPButton38, XPButton39, XPButton58}) b->Invalidate();
  OwnerDrawPanel1->SetColor(TColor(k.blockFocused ? kBlockFocusColour : kEntryWhite));
  Panel24->SetVisible(k.volumeButtonsShown);
  XPListBox2->SetVisible(k.wordListShown);
  if (k.volumeButtonsShown) Panel24->BringToFront();
  if (k.wordListShown) XPListBox2->BringToFront();
  // The quick order panel.
  const TQuickPanelModel &q = entry_.quick;
  for (TPanel *row : {PanelF24, PanelF25, PanelF29}) row->SetColor(TColor(q.colour));
  OrderFormSetItems(XPComboBoxF9, {q.directionItems[0], q.directionItems[1]});
  OrderFormSetItems(XPComboBoxF10, {q.offsetItems[0], q.offsetItems[1], q.offsetItems[2]});
  XPComboBoxF9->SetItemIndex(q.direction);
  XPComboBoxF10->SetItemIndex(q.offset);
  OrderFormSetText(XPComboBoxF1, panel.fields[2].contract);
  OrderFormSetText(XPEditF19, panel.fields[2].volume);
  OrderFormSetText(XPPriceEditF7, panel.fields[2].price);
  OrderFormSetText(XPEditF20, q.ticks[0]);
  OrderFormSetText(XPEditF21, q.ticks[1]);
  LabelF57->SetCaption(q.keys[0]);
  LabelF58->SetCaption(q.keys[1]);
  // The keys don't follow the label numbers: keys[2] belongs to LabelF60, beside "买价  卖出", and
  // keys[3] to LabelF59, beside "卖价  卖出".
  LabelF60->SetCaption(q.keys[2]);
  LabelF59->SetCaption(q.keys[3]);
  LabelF65->SetCaption(q.funds);
  LabelF66->SetCaption(q.openable);
  XPCheckBoxF4->SetChecked(q.shield);
  XPCheckBoxF4->SetEnabled(q.shieldEnabled);
  XPCheckBoxF5->SetChecked(q.oneClick);
  for (TControl *c : std::initializer_list<TControl *>{XPComboBoxF1, XPComboBoxF9, XPComboBoxF10, XPPriceEditF7,
                                                       XPEditF19, XPEditF20, XPEditF21})
    c->SetEnabled(q.fieldsEnabled);
  PanelF25->SetVisible(q.oneClick);
  for (TControl *c :
       std::initializer_list<TControl *>{XPComboBoxF9, XPComboBoxF10, priceCaption_, XPPriceEditF7, XPButtonF53})
    c->SetVisible(!q.oneClick);
  // One-click mode draws the row together behind the contract field.
  if (q.oneClick) {
    // Each control is placed from the one before it, so the order of these lines counts. With the
    // sizes from BuildQuick the caption goes to 120 + 2 = 122, the volume field to 154 and the
    // first check box to 209.
    volumeCaption_->SetLeft(XPComboBoxF9->Left() + 2);
    XPEditF19->SetLeft(volumeCaption_->Left() + volumeCaption_->Width() + 2);
    XPCheckBoxF4->SetLeft(XPEditF19->Left() + XPEditF19->Width() + 5);
  } else {
    // Back in the normal mode, the caption goes to 290 + 70 + 8 = 368, the volume field to 400,
    // the order button to 455 and the first check box to 510.
    volumeCaption_->SetLeft(XPPriceEditF7->Left() + XPPriceEditF7->Width() + 8);
    XPEditF19->SetLeft(volumeCaption_->Left() + volumeCaption_->Width() + 2);
    XPButtonF53->SetLeft(XPEditF19->Left() + XPEditF19->Width() + 5);
    XPCheckBoxF4->SetLeft(XPButtonF53->Left() + XPButtonF53->Width() + 5);
  }
  XPCheckBoxF5->SetLeft(XPCheckBoxF4->Left() + XPCheckBoxF4->Width());
  // In one-click mode the pane ends behind the last check box: it starts at 309 and is 72 wide, so
  // the pane is 386 wide.
  PanelF24->SetWidth(q.oneClick ? XPCheckBoxF5->Left() + XPCheckBoxF5->Width() + 5 : 700);
  // The bar.
  const TQuickDealBarModel &b = entry_.bar;
  OrderFormSetText(XPComboBox8, b.contract);
  OrderFormSetText(XPEdit12, b.volume);
  OrderFormSetText(XPPriceEdit2, b.price);
  XPPriceEdit2->SetEnabled(b.priceEnabled);
  PanelQuickDeal->SetVisible(window_.QuickDealOnScreen());
  refreshing_ = false;
}

// Empties the lists in the models as well as in the boxes; otherwise the next Refresh would fill
// the boxes again. Tag 0 means that neither groups nor codes are listed. The text in each box
// stays.
void TOrderPanelForms::ClearContractLists() {
  refreshing_ = true;
  entry_.ordinary.contractItems.clear();
  entry_.keyboard.contractItems.clear();
  entry_.ordinary.contractTag = entry_.keyboard.contractTag = 0;
  for (TXPComboBox *box : {ComboBox1001, ComboBox1, XPComboBoxF1, XPComboBox8}) {
    box->SetDroppedDown(false);
    OrderFormSetItems(box, {});
  }
  refreshing_ = false;
}

// Only the quick panel's and the bar's boxes get the full list of codes here. The other two take
// their items from the models, which ContractDropDown works on when a list is opened.
void TOrderPanelForms::FillContractLists() {
  refreshing_ = true;
  const std::vector<std::string> codes = entry_.ContractCodes();
  OrderFormSetItems(XPComboBoxF1, codes);
  OrderFormSetItems(XPComboBox8, codes);
  refreshing_ = false;
}

void TOrderPanelForms::ShowPriceLabels() {
  Label20->SetCaption(entry_.BuyLabel());
  Label36->SetCaption(entry_.SellLabel());
}

// Shows a quote's changes without a full Refresh: no controls are read and changed isn't called.
// The bits in texts tell which parts moved, and a part whose bit is clear is left alone.
void TOrderPanelForms::RefreshQuotePrices(unsigned texts) {
  refreshing_ = true;
  // A quote moves the texts of the filled panel and the bar only.
  const TOrderPanel &panel = entry_.Panel();
  const bool field = texts & TOrderEntry::kQuotePriceField;
  const bool lines = texts & TOrderEntry::kQuotePriceLines;
  const int layout = entry_.PanelLayout();
  switch (layout) {
    case 0: {
      if (field) OrderFormSetText(XPEdit1002, panel.fields[0].price);
      const TOrdinaryPanelModel &o = entry_.ordinary;
      for (auto [button, hint] : {std::pair{XPButton1032, &o.buyHint}, std::pair{XPButton1033, &o.sellHint}}) {
        // An unchanged price isn't painted again.
        if (!lines || button->Hint == *hint) continue;
        button->Hint = *hint;
        button->Invalidate();
      }
      break;
    }
    case 1:
      if (field) OrderFormSetText(XPEdit2, panel.fields[1].price);
      if (lines && !labelsPosted_) {
        // While a message is waiting, further quotes post none. If the pane has no window yet or
        // the post fails, the flag stays false and the labels are set at once below.
        labelsPosted_ = keyboardBody_->HandleAllocated() &&
                        PostMessageA(keyboardBody_->Handle(), WM_ORDER_PRICE_LABELS, 0, 0);
        if (!labelsPosted_) ShowPriceLabels();
      }
      break;
    default:
      if (field) OrderFormSetText(XPPriceEditF7, panel.fields[2].price);
  }
  // The bar follows the ordinary and the keyboard panel, not the quick one.
  if (layout != 2 && (texts & TOrderEntry::kQuoteBarPrice)) {
    OrderFormSetText(XPPriceEdit2, entry_.bar.price);
    XPPriceEdit2->SetEnabled(entry_.bar.priceEnabled);
  }
  refreshing_ = false;
}

namespace {
// The mouse cursor to the centre of target, measured by the size of the
// panel's first button (the buttons of a panel are one size).
void OrderFormCursorTo(const TControl *first, TWinControl *target) {
  // Does nothing if a button is missing or has no window. ClientToScreen turns the point into
  // screen coordinates in place; for a first button of 76 by 42 it starts as 38, 21.
  if (!first || !target || !target->HandleAllocated()) return;
  POINT centre{first->Width() / 2, first->Height() / 2};
  if (!ClientToScreen(target->Handle(), &centre)) return;
  SetCursorPos(centre.x, centre.y);
}
}  // namespace

// Brings a panel into the state a list command asks for. It works without Run, because the
// command's values are already in the model's fields and Run would first read the controls' old
// texts over them.
void TOrderPanelForms::Prepare(const TPanelPrepare &p) {
  if (refreshing_ || p.layout < 0 || p.layout > 2) return;
  TOrderFields &f = entry_.Panel().fields[p.layout];
  // What the list command chose; the contract's exit may reset the volume.
  const std::string volume = f.volume, price = f.price;
  const int spinPosition = f.spinPosition;
  if (p.layout == 0 && !p.offsetItem.empty()) {
    const auto &items = entry_.ordinary.offsetItems;
    // The offset is found by its text, and a text that isn't in the list leaves the present
    // choice.
    const auto it = std::find(items.begin(), items.end(), p.offsetItem);
    if (it != items.end()) entry_.ComboBox1002Change(int(it - items.begin()));
  }
  if (p.layout == 2) {
    if (p.quickDirectionIndex >= 0) entry_.XPComboBoxF9Change(p.quickDirectionIndex);
    // A negative index means that no offset was asked for; one above the list is held to the last
    // item, so 5 becomes 2.
    if (p.quickOffsetIndex >= 0) entry_.quick.offset = std::clamp(p.quickOffsetIndex, 0, 2);
  }
  switch (p.layout) {
    case 0: entry_.ComboBox1001Exit(false); break;
    case 1: entry_.ComboBox1Exit(false); break;
    default: entry_.XPComboBoxF1Exit(false); break;
  }
  if (!p.contractOnly) {
    if (p.layout == 2) {
      // In the quick panel the price isn't put back, so it stays as the contract's exit left it. A
      // volume of 0 or less keeps the exit's volume too.
      if (p.volume > 0) f.volume = volume;
    } else {
      if (p.volume > 0) {
        f.volume = volume;
        f.spinPosition = spinPosition;
      }
      f.price = price;
      entry_.ComboBox1005Change(0);  // "1.限价"
    }
  }
  // An index outside the hedge list, such as -1, leaves the choice as it is.
  if (p.hedgeIndex >= 0 && p.hedgeIndex < int(entry_.hedgeItems.size())) entry_.hedgeIndex = p.hedgeIndex;
  for (const auto &[name, enabled] : p.buttons) {
    const std::string button = name ? name : "";
    if (button == "XPButton1032") entry_.ordinary.buyEnabled = enabled;
    else if (button == "XPButton1033") entry_.ordinary.sellEnabled = enabled;
    // Starts at 1 because entry 0 of the name table is empty and would match a null name, which
    // was turned into an empty string above.
    for (int tag = 1; tag <= 6; ++tag)
      if (button == kOrderFormKeyboardNames[tag]) entry_.keyboard.buttonEnabled[tag] = enabled;
  }
  // Must come before the focus moves. Leaving a control runs its exit handler through Run, which
  // reads the controls, so they have to show the new values by then; the checks for showing and
  // enabled need them up to date as well.
  Refresh();
  if (p.focusPrice) {
    // The quick panel gets no focus from this option.
    TXPEdit *field = p.layout == 0 ? XPEdit1002 : p.layout == 1 ? XPEdit2 : nullptr;
    if (field && field->Showing() && field->Enabled()) field->SetFocus();
  }
  if (p.cursorButton) {
    const TControl *first = p.layout == 0 ? static_cast<TControl *>(XPButton1032) : orderButtons[1];
    OrderFormCursorTo(first, dynamic_cast<TWinControl *>(window_.Control(p.cursorButton)));
  }
  if (p.quickDealButton) {
    if (XPPriceEdit2->Showing() && XPPriceEdit2->Enabled()) XPPriceEdit2->SetFocus();
    OrderFormCursorTo(barButtons[0], dynamic_cast<TWinControl *>(window_.Control(p.quickDealButton)));
  }
  if (changed) changed();
}

// Clicks a button by its registered name as if the user had. Returns false, with nothing done, for
// a null or unknown name, a control that isn't a button, a missing handler or a disabled button.
bool TOrderPanelForms::Press(const char *name) {
  auto *button = dynamic_cast<TXPButton *>(window_.Control(name ? name : ""));
  if (!button || !button->OnClick || !button->Enabled()) return false;
  button->OnClick(button);
  return true;
}

// Steps the price for the spin control named: XPUpDown2 belongs to the bar, the other three to the
// panels. Another name, or null, does nothing.
void TOrderPanelForms::StepPrice(const char *spin, int step) {
  const std::string name = spin ? spin : "";
  if (name == "XPUpDown2")
    Run([this, step] { entry_.XPUpDown2ChangingEx(step); });
  else if (name == "XPUpDown1003" || name == "XPUpDown3" || name == "XPUpDownF12")
    Run([this, step] {
      entry_.StepPrice(step);
      // A step by the keys in the field is the trader's own price.
      const int layout = entry_.PanelLayout();
      // Noted after the step, so the new price counts as typed. The field comes from the current
      // layout, not from the spin's name.
      NotePriceTyped(layout == 0 ? XPEdit1002 : layout == 1 ? XPEdit2 : XPPriceEditF7, layout);
    });
}

void TOrderPanelForms::NotePriceTyped(TXPEdit *field, int layout) {
  // Only a field with the focus counts as typed in; a change made by the program while the trader
  // is elsewhere doesn't.
  if (field->Focused()) entry_.PriceFieldTyped(layout);
}

// Returns false when the current panel's price field is hidden or disabled, so the caller can tell
// that the focus didn't move.
bool TOrderPanelForms::FocusPriceField() {
  const int layout = entry_.PanelLayout();
  TXPEdit *field = layout == 0 ? XPEdit1002 : layout == 1 ? XPEdit2 : XPPriceEditF7;
  if (!field->Showing() || !field->Enabled()) return false;
  field->SetFocus();
  return true;
}

// Tells whether the name is one of the volume spins and gives its range. The outputs are written
// only when the result is true, and both pointers must be valid. XPUpDownF13 has a wider range
// than the other three.
bool TOrderPanelForms::VolumeSpin(const char *spin, int *minimum, int *maximum) {
  const std::string name = spin ? spin : "";
  if (name != "UpDown1001" && name != "UpDown1" && name != "XPUpDown1" && name != "XPUpDownF13") return false;
  *minimum = 1;
  *maximum = name == "XPUpDownF13" ? 2147483647 : 32767;
  return true;
}

// Run first saves what is typed in the panel being left, then shows the models as the change
// leaves them.
void TOrderPanelForms::OrderLayoutChanged(int from, int to) {
  Run([this, from, to] { entry_.OrderLayoutChanged(from, to); });
}

void TOrderPanelForms::OptionsConfirmed() {
  Run([this] { entry_.OptionsConfirmed(); });
}

void TOrderPanelForms::ClearStatusLine() {
  // Clears the hint in the model; the Refresh at the end of Run then empties the label.
  Run([this] { entry_.Panel().hint.clear(); });
}
