/*
 * Lets the user choose one instrument from a tree of blocks and a list of the selected block's
 * members. A change in the tree refills the list and selects its first line, and a click in the
 * list writes chosen, which Pick checks after the dialog closes. Tree nodes hold block ids that
 * are looked up again on each use, and a list line's number is the member's index in the block, so
 * the list must keep the block's order.
 */
#include "views/selstockdlg.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "market/blocks.h"
#include "market/dataio5.h"
#include "views/dlgtext.h"

namespace {

// Tree nodes carry their block's id.
void *NodeData(const BLOCK &block) { return reinterpret_cast<void *>(intptr_t(block.blockId) + 1); }
// NodeData stores the id plus one, so block id 0 becomes 1 and a null Data still means no block.
// The lookup can find nothing, and callers must check for null.
BLOCK *NodeBlock(const TTreeNode *node) {
  return node && node->Data ? FindBlockById(int(reinterpret_cast<intptr_t>(node->Data) - 1)) : nullptr;
}

// The form is the owner while the panel is the parent. The constructor passes checked for one
// button of each panel, so every group starts with a choice.
TXPRadioButton *MakeRadio(TComponent *owner, TWinControl *parent, const char *caption, int x, int w, bool checked) {
  auto *r = new TXPRadioButton(owner);
  r->SetParent(parent);
  r->SetCaption(caption);
  r->SetBounds(x, 10, w, 17);
  if (checked) r->SetChecked(true);
  return r;
}

TPanel *MakePanel(TForm *form, const char *caption, int top) {
  auto *p = new TPanel(form);
  p->SetParent(form);
  p->SetBounds(8, top, 488, 36);
  p->SetBevelOuter(bvLowered);
  p->ShowCaption = false;
  auto *l = new TLabel(form);
  l->SetParent(p);
  l->SetCaption(caption);
  l->SetLeft(8);
  l->SetTop(11);
  return p;
}

}  // namespace

// Set just for the time Pick is showing the dialog; constructing a picker does not set it.
TSelStockDlg *OpenStockPicker = nullptr;

// All panels are built whatever the mode, so the radio button pointers are valid for any caller;
// the mode merely hides and moves panels. The tree is filled last because that also uses the list.
TSelStockDlg::TSelStockDlg(TComponent *owner, int market, int mode) : TForm(owner) {
  SetCaption("选择商品");
  SetBorderStyle(bsDialog);
  SetClientWidth(504);
  Position = poOwnerFormCenter;

  XPTreeView1 = new TXPTreeView(this);
  XPTreeView1->SetParent(this);
  XPTreeView1->SetBounds(8, 8, 180, 300);
  // Keeps the selected node visible while the list has the focus.
  XPTreeView1->HideSelection = false;
  XPTreeView1->OnChange = [this](TObject *s, TTreeNode *n) { XPTreeView1Change(s, n); };
  ListBox1 = new TXPListBox(this);
  ListBox1->SetParent(this);
  ListBox1->SetBounds(196, 8, 300, 300);
  ListBox1->SetStyle(lbOwnerDrawFixed);
  ListBox1->SetItemHeight(18);
  ListBox1->OnClick = [this](TObject *s) { ListBox1Click(s); };
  ListBox1->OnDblClick = [this](TObject *s) { Button1Click(s); };
  // The row is drawn from the block and market tables at paint time, not from the item's own
  // string, which holds just the name.
  ListBox1->OnDrawItem = [this](TWinControl *, int index, TRect rect, TOwnerDrawState) {
    // The whole row first: a shorter code never leaves the end of the one
    // drawn there before (another block's) showing behind it.
    ListBox1->Canvas()->FillRect(rect);
    BLOCK *block = NodeBlock(XPTreeView1->Selected());
    if (!block || index < 0 || index >= block->memberCount) return;
    const BLOCKMEMBER &m = block->members[index];
    const TMarketData *md = MarketAt(m.market);
    // A member may point to a market that has no instruments loaded or beyond those loaded; its
    // row then stays blank.
    if (!md || !md->m_stocks || m.stock >= md->m_loadedCount) return;
    const STKINFO &entry = md->m_stocks[m.stock];
    TCanvas *canvas = ListBox1->Canvas();
    canvas->TextOut(rect.Left + 2, rect.Top + 2, FieldText(entry.code, sizeof entry.code));
    canvas->TextOut(rect.Left + 70, rect.Top + 2, FieldText(entry.name, sizeof entry.name));
    canvas->TextOut(rect.Left + 160, rect.Top + 2, FieldText(md->m_info.shortName, sizeof md->m_info.shortName));
    // The kind must lie within the market's own count and within the fixed array.
    if (entry.kind < md->m_info.kindCount && entry.kind < kMaxStockKinds)
      canvas->TextOut(rect.Left + 210, rect.Top + 2,
                      FieldText(md->m_info.kinds[entry.kind].name, sizeof md->m_info.kinds[entry.kind].name));
  };

  Panel3 = MakePanel(this, "坐标:", 316);
  RadioButton1 = MakeRadio(this, Panel3, "绝对坐标", 60, 90, false);
  RadioButton2 = MakeRadio(this, Panel3, "相对坐标", 160, 90, true);
  Panel2 = MakePanel(this, "数据项:", 356);
  RadioButton8 = MakeRadio(this, Panel2, "开盘价", 60, 70, false);
  RadioButton9 = MakeRadio(this, Panel2, "最高价", 140, 70, false);
  RadioButton10 = MakeRadio(this, Panel2, "最低价", 220, 70, false);
  RadioButton7 = MakeRadio(this, Panel2, "收盘价", 300, 70, true);
  Panel1 = MakePanel(this, "类型:", 396);
  RadioButton3 = MakeRadio(this, Panel1, "差价（D1 - D2）", 60, 130, true);
  RadioButton4 = MakeRadio(this, Panel1, "比价（D1 / D2）", 200, 130, false);
  XPRadioButton1 = MakeRadio(this, Panel1, "差价及比价", 340, 100, false);

  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->AutoSize = false;
  Label1->SetBounds(8, 0, 300, 17);
  Label1->SetCaption("提示: 可以使用智能键盘");
  Button1 = new TXPButton(this);
  Button1->SetParent(this);
  Button1->SetCaption("确定");
  Button1->SetBounds(336, 0, 75, 25);
  Button1->SetDefault(true);
  Button1->OnClick = [this](TObject *s) { Button1Click(s); };
  Button2 = new TXPButton(this);
  Button2->SetParent(this);
  Button2->SetCaption("取消");
  Button2->SetBounds(421, 0, 75, 25);
  Button2->Cancel = true;
  Button2->ModalResult = mrCancel;

  HandleNeeded();
  int y;
  // For mode 1 the panel at 316 is 36 high, so y is 316 + 36 + 14 = 366 and the buttons go to 362.
  if (mode == 1) {
    Panel1->Hide();
    Panel2->Hide();
    y = Panel3->Top() + Panel3->Height() + 14;
  } else if (mode == 2) {
    Panel3->Hide();
    // Panel2 moves up into the hidden panel's place at 316 and Panel1 follows at 316 + 36 + 5 =
    // 357, which makes y 409. Panel1 is placed from Panel2's new top, so the order counts.
    Panel2->SetTop(Panel3->Top());
    Panel1->SetTop(Panel2->Top() + Panel2->Height() + 5);
    y = Panel1->Top() + Panel1->Height() + 16;
  } else {
    Panel1->Hide();
    Panel2->Hide();
    Panel3->Hide();
    // Mode 3 gives 316 + 14 = 330, and other modes 8 + 300 + 14 = 322, just below the tree.
    y = mode == 3 ? Panel3->Top() + 14 : XPTreeView1->Top() + XPTreeView1->Height() + 14;
  }
  Label1->SetTop(y);
  Button1->SetTop(y - 4);
  Button2->SetTop(Button1->Top());
  SetHeight(Button1->Top() + Button1->Height() + 40);
  FillContractTree(market);
}

// Rebuilds the tree and drops the earlier choice. The market is an index into the market table; if
// no market block matches it, no node is preselected here.
void TSelStockDlg::FillContractTree(int market) {
  chosen = STKPTR();
  XPTreeView1->Items()->Clear();
  ListBox1->Clear();
  TTreeNode *preselected = nullptr;
  for (int i = 0; i < MarketTable.marketCount; ++i) {
    BLOCK *marketBlock = FindBlockByKindIndex(kBlockMarket, i);
    if (!marketBlock) continue;
    TTreeNode *node = XPTreeView1->Items()->Add(nullptr, FieldText(marketBlock->name, sizeof marketBlock->name));
    node->Data = NodeData(*marketBlock);
    for (int b = 0; b < BlockTable.blockCount; ++b) {
      const BLOCK &kind = BlockTable.blocks[b];
      if (kind.inUse && kind.kind == kBlockStockKind && kind.market == i)
        XPTreeView1->Items()->AddChild(node, FieldText(kind.name, sizeof kind.name))->Data = NodeData(kind);
    }
    if (i == market) preselected = node;
  }
  // Two passes over the block table put the shared blocks before the user blocks, whatever their
  // order in the table. Shared blocks whose name starts with "^" are left out.
  for (uint8_t kind : {kBlockShared, kBlockUser})
    for (int b = 0; b < BlockTable.blockCount; ++b) {
      const BLOCK &block = BlockTable.blocks[b];
      if (!block.inUse || block.kind != kind || (kind == kBlockShared && block.name[0] == '^')) continue;
      XPTreeView1->Items()->Add(nullptr, FieldText(block.name, sizeof block.name))->Data = NodeData(block);
    }
  // Selected after the loops, so the change handler meets a finished tree.
  if (preselected) XPTreeView1->SetSelected(preselected);
}

void TSelStockDlg::XPTreeView1Change(TObject *, TTreeNode *node) {
  ListBox1->Clear();
  chosen = STKPTR();  // an empty node leaves no choice from an earlier one
  BLOCK *block = NodeBlock(node);
  if (!block || !block->members) return;
  for (int i = 0; i < block->memberCount; ++i) {
    const STKINFO *entry = GetStockInfo(STKPTR(block->members[i].market, 0, block->members[i].stock));
    // An unknown instrument still gets an empty line; skipping it would shift the later lines away
    // from their member indexes.
    ListBox1->Items()->Add(entry ? FieldText(entry->name, sizeof entry->name) : std::string());
  }
  if (ListBox1->Count() > 0) {
    ListBox1->SetItemIndex(0);
    // Called directly so that chosen matches the first line at once, and OK works without a click
    // in the list.
    ListBox1Click(this);
  }
}

void TSelStockDlg::ListBox1Click(TObject *) {
  BLOCK *block = NodeBlock(XPTreeView1->Selected());
  int line = ListBox1->ItemIndex();
  // With no valid line the earlier choice stays as it is.
  if (!block || !block->members || line < 0 || line >= block->memberCount) return;
  // The middle argument, the kind, is 0 whatever the instrument's own kind.
  chosen = STKPTR(block->members[line].market, 0, block->members[line].stock);
}

// Closes even with nothing chosen; Pick turns that case into false.
void TSelStockDlg::Button1Click(TObject *) { SetModalResult(mrOk); }

// The global is set before the modal loop and cleared right after it, so other code can find this
// picker while it is open. A second picker returns before touching the pointer and leaves the
// first one registered.
bool TSelStockDlg::Pick() {
  if (OpenStockPicker) return false;
  OpenStockPicker = this;
  const bool ok = ShowModal() == mrOk;
  OpenStockPicker = nullptr;
  return ok && !chosen.IsNone();
}
