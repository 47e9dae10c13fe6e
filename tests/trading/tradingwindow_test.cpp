// The trading window offscreen: its pages laid out over a main window, the
// floating frame's drawing, hit codes, cursor-less dragging and minimum
// size, the keypad hidden when the focus leaves the password, and the
// pictures a person looks at.
#include "trading/tradingwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "classlib/forms.h"
#include "trading/optionform.h"
#include "market/dataio5.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/path.h"
#include "platform/winuser.h"
#include "testing/desk_ui_recorder.h"
#include "testing/layout_check.h"
#include "testing/view_harness.h"
#include "market/rights.h"
#include "trading/automationpages.h"
#include "trading/bankform.h"
#include "trading/conditiondialog.h"
#include "trading/conditionpage.h"
#include "trading/deskautomation.h"
#include "trading/firingjournal.h"
#include "trading/formparts.h"
#include "trading/queryform.h"
#include "trading/stopdialog.h"
#include "trading/stoporders.h"
#include "tests/trading/tradingwindow_fixture.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/listrows.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/orderbook.h"
#include "trading/pluginapi.h"
#include "trading/taskqueue.h"
#include "trading/tongjidlg.h"
#include "trading/tradekeys.h"

namespace trading_test {
namespace {

using testing_support::PictureSheet;
using testing_support::ViewHarness;

TEST_F(TradingWindowTest, PagesAndPicturesOfTheDockedWindow) {
  PictureSheet sheet(2);
  // The login page with its code and the keypad open.
  desk_.ImageSoftKeyClick();
  EXPECT_TRUE(window_->PanelSoftKey->Visible());
  EXPECT_TRUE(window_->Panel11->Visible());
  EXPECT_FALSE(window_->XPTreeView1->Visible());
  EXPECT_EQ(window_->Panel11->Width(), 1000);
  EXPECT_EQ(window_->Control("XPEdit5"), window_->XPEdit5);
  // The block is centred: the server list starts (1000 - 592) / 2 in.
  EXPECT_EQ(window_->XPListBox1->Left(), 204);
  EXPECT_EQ(window_->PanelVerify->Left(), window_->ImageSoftKey->Left());
  QImage login = Shot();
  harness_.SavePng(login, "trading-login");
  sheet.Add("login", login);

  desk_.login.password = "111111";
  desk_.keptPassword = "111111";
  desk_.OnTradeLockClick();
  harness_.Pump();
  EXPECT_EQ(window_->XPButton5->Caption(), "解锁");
  EXPECT_FALSE(window_->XPComboBoxSecurityType->Visible());
  QImage locked = Shot();
  harness_.SavePng(locked, "trading-login-locked");
  sheet.Add("locked", locked);

  box_.WriteText("cfg/brokernote.txt", "尊敬的客户：\r\n期货交易有风险，入市须谨慎。\r\n");
  desk_.locked = false;
  desk_.pageState = kPageLoggedIn;
  desk_.XPButton19Click();
  EXPECT_TRUE(window_->Panel13->Visible());
  EXPECT_EQ(window_->XPButton19->Caption(), "认可");
  EXPECT_NE(window_->XPRichEdit1->Text().find("期货交易有风险"), std::string::npos);
  QImage text = Shot();
  harness_.SavePng(text, "trading-text-page");
  sheet.Add("text", text);

  for (int layout = 0; layout < 4; ++layout) {
    LogIn(layout);
    EXPECT_TRUE(window_->XPTreeView1->Visible());
    EXPECT_TRUE(window_->PanelCmdBtn->Visible());
    EXPECT_EQ(window_->Panel1012->Visible(), layout == 0);
    EXPECT_EQ(window_->Panel12->Visible(), layout == 1);
    EXPECT_EQ(window_->PanelF22->Visible(), layout == 2);
    EXPECT_EQ(window_->PanelCmdBtn->Left(), 1000 - 21);
    // The strip is white under its buttons.
    EXPECT_EQ(harness_.Pixel(window_->PanelCmdBtn, 10, 200), 0xFFFFFFu);
    const QImage shot = Shot();
    harness_.SavePng(shot, "trading-layout" + std::to_string(layout));
    sheet.Add("layout " + std::to_string(layout), shot);
  }
  LogIn(0);
  desk_.XPButton48Click();
  harness_.Pump();
  EXPECT_FALSE(window_->Panel1012->Visible());
  EXPECT_EQ(window_->XPButton48->Left(), 121);
  EXPECT_EQ(window_->XPButton48->Hint, "显示");
  QImage collapsed = Shot();
  harness_.SavePng(collapsed, "trading-collapsed");
  sheet.Add("collapsed", collapsed);

  desk_.pageState = kPageTasks;
  window_->Layout();
  EXPECT_TRUE(window_->Panel13->Visible());
  EXPECT_FALSE(window_->XPTreeView1->Visible());
  QImage tasks = Shot();
  harness_.SavePng(tasks, "trading-task-page");
  sheet.Add("tasks", tasks);
  harness_.SavePng(sheet.Compose(), "trading-window-sheet");
}

// What the login chain shows on its way: the account summary, the broker's
// note, the system notice, the statement, the contract list's progress and
// a lost connection.
TEST_F(TradingWindowTest, TheLoginChainsPages) {
  TTradeDispatcher dispatch(desk_, host_);
  const struct {
    const char *name, *file, *text;
    int state;
  } texts[] = {
      {"trading-chain-summary", "sum.txt", "客户号: 880001\r\n可用资金: 100000.00\r\n", kPageLoggedIn},
      {"trading-chain-brokernote", "note.txt", "尊敬的客户：\r\n期货交易有风险，入市须谨慎。\r\n", kPageNoteApproved},
      {"trading-chain-notice", "notice.txt", "系统通知\r\n详见 http://notice.test/\r\n", kPageNoticeRead},
      {"trading-chain-statement", "settle.txt", "交易结算单\r\n日期: 20240115\r\n", kPageStatement},
  };
  for (const auto &t : texts) {
    box_.WriteText("prog/" + std::string(t.file), t.text);
    desk_.pageState = t.state;
    window_->ClearViewer();
    window_->LoadViewer(t.file);
    window_->Layout();
    EXPECT_TRUE(window_->Panel13->Visible()) << t.name;
    harness_.SavePng(Shot(), t.name);
  }
  desk_.pageState = kPageLogin;
  desk_.login.message = "更新合约列表...1234";
  window_->LoginPageChanged();
  window_->Layout();
  harness_.SavePng(Shot(), "trading-chain-progress");

  LogIn(0);
  desk_.connectionState = 1;
  dispatch.HandleTradeNotify(tb::TN_CONNECTION_STATE, LPARAM(-2));
  harness_.Pump();
  EXPECT_EQ(window_->Splitter2->Height(), 22);
  Float(600, 300);
  harness_.SavePng(Shot(), "trading-reconnecting");
}

TEST_F(TradingWindowTest, TheFloatingFrameDrawsHitsAndDragsItself) {
  LogIn(0);
  Float(600, 300);
  ASSERT_FALSE(window_->Docked());
  EXPECT_EQ(panel_->Left(), 100);
  EXPECT_EQ(panel_->Width(), 600);
  EXPECT_TRUE(window_->XPTabControl1->Visible());
  EXPECT_FALSE(window_->XPTreeView1->Visible());
  // Three frames and the band.
  EXPECT_EQ(Pixel(0, 100), RGB(0, 19, 140));
  EXPECT_EQ(Pixel(1, 100), RGB(0, 30, 160));
  EXPECT_EQ(Pixel(2, 100), RGB(0, 72, 241));
  EXPECT_EQ(Pixel(590, 10), RGB(0, 72, 241));
  QImage floating = Shot();
  harness_.SavePng(floating, "trading-floating");
  desk_.connectionState = -1;
  window_->RepaintFrame();
  EXPECT_EQ(Pixel(590, 10), RGB(0, 72, 241));
  harness_.SavePng(Shot(), "trading-floating-disconnected");
  desk_.connectionState = 0;

  // Hit codes through the window's own message.
  struct Hit {
    int x, y, code;
  } hits[] = {{2, 100, HTLEFT}, {3, 100, HTCLIENT}, {300, 23, HTCAPTION}, {300, 24, HTCLIENT}, {599, 299, HTBOTTOMRIGHT}};
  for (const Hit &h : hits) {
    const POINT s = Screen(h.x, h.y);
    EXPECT_EQ(SendMessageA(panel_->Handle(), WM_NCHITTEST, 0, MAKELPARAM(WORD(s.x), WORD(s.y))), h.code) << h.x;
  }
  // The cursor of a border or the caption is the window's own; over the
  // client the cursor is left to the control below.
  const auto setCursor = [&](int hit) {
    return SendMessageA(panel_->Handle(), WM_SETCURSOR, WPARAM(panel_->Handle()), MAKELPARAM(hit, WM_MOUSEMOVE));
  };
  SetCursor(nullptr);
  EXPECT_EQ(setCursor(HTCAPTION), 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEALL));
  EXPECT_EQ(setCursor(HTBOTTOMRIGHT), 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZENWSE));
  EXPECT_EQ(setCursor(HTCLIENT), 0);

  // A caption drag moves it; a border drag stops at 320 x 265; each move
  // that sizes it lays it out once.
  POINT s = Screen(300, 10);
  SendMessageA(panel_->Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(WORD(s.x), WORD(s.y)));
  EXPECT_EQ(GetCapture(), panel_->Handle());
  SendMessageA(panel_->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(300 - 40, 10 + 30));
  SendMessageA(panel_->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(260, 40));
  EXPECT_EQ(panel_->Left(), 60);
  EXPECT_EQ(panel_->Top(), 130);
  EXPECT_EQ(panel_->Width(), 600);
  EXPECT_EQ(GetCapture(), nullptr);

  s = Screen(599, 299);
  SendMessageA(panel_->Handle(), WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(WORD(s.x), WORD(s.y)));
  const int before = window_->layoutCount;
  for (int i = 1; i <= 5; ++i) SendMessageA(panel_->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(599 - 100 * i, 299 - 20 * i));
  SendMessageA(panel_->Handle(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(window_->layoutCount - before, 3);  // the last two moves stay at the minimum
  EXPECT_EQ(panel_->Width(), 320);
  EXPECT_EQ(panel_->Height(), 265);
  EXPECT_EQ(panel_->Left(), 60);

  // Docked, the frame is no frame.
  desk_.OnTradeFloatClick(true);
  harness_.Pump();
  EXPECT_TRUE(window_->Docked());
  s = Screen(1, 1);
  EXPECT_EQ(SendMessageA(panel_->Handle(), WM_NCHITTEST, 0, MAKELPARAM(WORD(s.x), WORD(s.y))), HTCLIENT);
  EXPECT_EQ(setCursor(HTCAPTION), 0);
}

// As in the main window, the quote page is made after the trading window and
// fills what the docked window leaves: floating, the window is drawn over the
// page (and hidden and shown again stays there); docked again, the page
// gives the bottom back.
TEST_F(TradingWindowTest, TheFloatingWindowLiesOverThePageAndDocksBelowIt) {
  const std::string pageGreen = "#00c800";
  auto *page = new TPanel(form_);
  page->SetParent(form_);
  page->SetAlign(alClient);
  page->SetBevelOuter(bvNone);
  page->SetColor(RGB(0, 200, 0));
  LogIn(0);
  const auto onScreen = [&](int x, int y) {
    harness_.Pump();
    return harness_.Render(form_).pixelColor(x, y).name().toStdString();
  };
  ASSERT_EQ(onScreen(500, 100), pageGreen);

  Float(600, 300);
  ASSERT_FALSE(window_->Docked());
  EXPECT_TRUE(panel_->Visible());
  EXPECT_EQ(page->Height(), 700) << "the page takes the whole height";
  const RECT r = window_->PanelBounds();
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 700);
  EXPECT_EQ(r.bottom, 400);
  for (int round = 0; round < 2; ++round) {
    // The left frame and the band, at points inside the page.
    EXPECT_EQ(onScreen(100, 200), "#00138c") << round;
    EXPECT_EQ(onScreen(690, 110), "#0048f1") << round;
    EXPECT_NE(onScreen(400, 300), pageGreen) << round;
    EXPECT_EQ(onScreen(50, 50), pageGreen) << round;
    panel_->Hide();
    harness_.Pump();
    EXPECT_EQ(onScreen(400, 300), pageGreen) << round;
    panel_->Show();
  }

  desk_.OnTradeFloatClick(true);
  harness_.Pump();
  ASSERT_TRUE(window_->Docked());
  EXPECT_EQ(panel_->Top() + panel_->Height(), 700);
  EXPECT_LE(page->Height() + panel_->Height(), 700);
  EXPECT_TRUE(window_->Splitter2->Visible());
  EXPECT_EQ(window_->Splitter2->Top() + window_->Splitter2->Height(), panel_->Top()) << "the splitter above";
  EXPECT_NE(onScreen(500, 690), pageGreen);
  EXPECT_EQ(onScreen(500, 10), pageGreen);
}

TEST_F(TradingWindowTest, TheKeypadHidesWhenTheFocusLeavesThePassword) {
  desk_.ImageSoftKeyClick();
  harness_.Pump();
  ASSERT_TRUE(window_->PanelSoftKey->Visible());
  // A handle that is not the password edit's is only compared.
  window_->TradeFocus(LPARAM(0x1234));
  EXPECT_TRUE(window_->PanelSoftKey->Visible());
  window_->keypad[3]->SetFocus();
  window_->TradeFocus(LPARAM(window_->XPEdit5->Handle()));
  EXPECT_TRUE(window_->PanelSoftKey->Visible());
  window_->XPEdit4->SetFocus();
  window_->TradeFocus(LPARAM(window_->XPEdit5->Handle()));
  EXPECT_FALSE(window_->PanelSoftKey->Visible());
  EXPECT_FALSE(desk_.login.keypadShown);
}

TEST_F(TradingWindowTest, KeypadKeysAndTheLoginButtonWorkThroughTheControls) {
  FillLogin();
  desk_.login.account.clear();
  window_->LoginPageChanged();
  window_->XPEdit4->SetText("880001");
  window_->XPEdit5->SetText("11111");
  const int one = [&] {
    for (int i = 0; i < 10; ++i)
      if (window_->keypad[i]->Caption() == "1") return i;
    return -1;
  }();
  ASSERT_GE(one, 0);
  window_->keypad[one]->Click();
  EXPECT_EQ(window_->XPEdit5->Text(), "111111");
  window_->XPButton5->Click();
  EXPECT_EQ(Fake.Calls("TradeInitialize").size(), 1u);
  EXPECT_EQ(window_->Label10->Caption(), "正在连接服务器...");
  EXPECT_FALSE(window_->XPButton5->Enabled());
}

}  // namespace
TEST_F(TradingWindowTest, BankAndQueryPagesFillTheirPlacesWithTheirForms) {
  LogIn(0);
  window_->BankPageReset();
  window_->QueryTabChange();
  ASSERT_TRUE(window_->bankForm && window_->queryForm);
  EXPECT_EQ(window_->bankForm->Parent(), window_->XPTabControl3);
  EXPECT_EQ(window_->queryForm->Parent(), window_->XPTabControl2);
  // Opening a page again keeps its form and runs its tab handler.
  TBankForm *bank = window_->bankForm;
  window_->BankPageReset();
  EXPECT_EQ(window_->bankForm, bank);

  // The password tab shows the window's password controls.
  window_->queryForm->XPTabControl2->SetTabIndex(TQueryPage::kPassword);
  window_->QueryTabChange();
  harness_.Pump();
  EXPECT_EQ(window_->XPEdit8->Parent(), window_->queryForm->Panel15);
  EXPECT_TRUE(window_->queryForm->Panel15->Visible());
  EXPECT_FALSE(window_->queryForm->Panel17->Visible());
}

// The query page's status line shows whole inside its panel, below the
// buttons, on a docked window of the least height on a wide screen and on
// narrower ones, with and without the button of the margin-monitoring
// centre's statement: the statement tab's hints (three lines in the
// column) and the refusal of a query asked again too soon.
TEST_F(TradingWindowTest, TheQueryPagesHintShowsWholeInItsPanel) {
  LogIn(0);
  const auto cfmmc = TradePlugin.QueryCFMMC;
  PictureSheet sheet(2);
  for (const bool centre : {true, false}) {
    TradePlugin.QueryCFMMC = centre ? +[] { return 0; } : nullptr;
    for (const int width : {1600, 1024, 800}) {
      const std::string name = std::to_string(width) + (centre ? " with the centre's button" : "");
      SCOPED_TRACE(name);
      form_->SetClientSize(width, 700);
      panel_->SetHeight(desk_.splitterMin);
      desk_.pageState = kPageQuery;
      window_->Layout();
      window_->QueryTabChange();
      TQueryForm &query = *window_->queryForm;
      query.XPTabControl2->SetTabIndex(TQueryPage::kStatement);
      query.XPTabControl2Change(query.XPTabControl2);
      harness_.Pump();
      ASSERT_TRUE(query.Panel17->Showing());
      ASSERT_EQ(query.XPButtonCFMMC->Visible(), centre);
      const TControl *last = centre ? query.XPButtonCFMMC : query.XPButton36;
      const auto whole = [&](const char *what) {
        harness_.Pump();
        const TRect hint = query.Label22->BoundsRect();
        EXPECT_GE(hint.Top, last->BoundsRect().Bottom) << what;
        EXPECT_GE(hint.Left, query.XPMemo3->BoundsRect().Right) << what;
        EXPECT_LE(hint.Right, query.Panel17->ClientWidth()) << what;
        EXPECT_LE(hint.Bottom, query.Panel17->ClientHeight()) << what;
      };
      whole("日结单");
      if (width == 800) sheet.Add(name, harness_.Render(query.Panel17));
      query.XPRadioButton7->SetChecked(true);
      query.XPRadioButton7->OnClick(query.XPRadioButton7);
      whole("月结单");
      query.XPButton27->Click();
      query.XPButton27->Click();
      ASSERT_EQ(query.Label22->Caption().rfind("为减轻对服务器的压力", 0), 0u);
      whole("asked again too soon");
      harness_.Advance(60000, 60000);
    }
  }
  TradePlugin.QueryCFMMC = cfmmc;
  harness_.SavePng(sheet.Compose(), "query-page-hint");
}

namespace {

TEST_F(WindowDispatchTest, TheDispatchersAnswersReachThePagesAndEveryBlockComesBackOnce) {
  TBankPage &bank = window_->Bank();
  TQueryPage &query = window_->Query();

  // The bank's answers: what the page shows and the boxes it opens.
  tb::TB_BANK_BALANCE balance{};
  balance.Balance = 1234.5;
  std::vector<char> balanceBlock(tb::kResultBlockSize);
  memcpy(balanceBlock.data(), &balance, sizeof balance);
  const struct {
    uint32_t wParam;
    std::vector<char> block;
    std::string notice, bankFunds;
    size_t boxes;
  } answers[] = {
      {tb::TN_BANK_BALANCE, balanceBlock, "", "1234.50", 0},
      {tb::TN_BANK_BALANCE | tb::TN_TEXT_FLAG, Block("银行密码错误"), "银行密码错误", "1234.50", 1},
      {tb::TN_BANKS | tb::TN_TEXT_FLAG, Block("银行列表不可用"), "银行列表不可用", "1234.50", 0},
      {tb::TN_BANK_TO_FUTURE_DONE, Block("转帐成功"), "转帐成功", "待查", 0},
  };
  for (const auto &a : answers) {
    boxes_.Clear();
    std::vector<char> block = a.block;
    returned.erase(block.data());  // the address of a block freed before may come back
    dispatch.HandleTradeNotify(a.wParam, LPARAM(block.data()));
    EXPECT_EQ(bank.notice, a.notice) << a.wParam;
    EXPECT_EQ(bank.bankFunds, a.bankFunds) << a.wParam;
    EXPECT_EQ(boxes_.Count(), a.boxes) << a.wParam;
    EXPECT_EQ(returned[block.data()], 1) << a.wParam;
  }

  // A funds report: its file into the query page's memo and deleted, the
  // withdrawable funds on the bank page.
  box_.WriteText("prog/report.txt", "可用资金 5000.00");
  std::vector<char> report = Block("report.txt");
  const double funds[2] = {5000, 4200.25};
  memcpy(report.data() + strlen("report.txt") + 1, funds, sizeof funds);
  returned.erase(report.data());
  dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT, LPARAM(report.data()));
  EXPECT_EQ(query.memo, "可用资金 5000.00");
  EXPECT_FALSE(std::ifstream(box_.Path("prog/report.txt")).good());
  EXPECT_EQ(bank.futuresFunds, "4200.25");
  EXPECT_EQ(query.hint, "日期格式为YYYYMMDD，如20070801。");
  EXPECT_EQ(query.hintColour, TQueryPage::kBlue);
  EXPECT_EQ(returned[report.data()], 1);
  std::vector<char> refused = Block("查询被拒绝");
  dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT | tb::TN_TEXT_FLAG, LPARAM(refused.data()));
  EXPECT_EQ(query.hint, "查询被拒绝");
  EXPECT_EQ(query.hintColour, TQueryPage::kRed);

  // The broker's notice: wrapped, centred, its address a link.
  box_.WriteText("prog/BrokerNote.txt", "系统通知 http://notice.test/");
  desk_.pageState = kPageNoteApproved;
  dispatch.HandleTradeNotify(tb::TN_BROKER_NOTICE, 0);
  EXPECT_EQ(window_->XPRichEdit1->Text(), "系统通知 http://notice.test/");
  EXPECT_EQ(window_->XPRichEdit1->Alignment(), taCenter);
  EXPECT_TRUE(window_->XPRichEdit1->WordWrap);
  EXPECT_EQ(window_->XPRichEdit1->Links().size(), 1u);
  // The statement page goes back to unwrapped, left-aligned text.
  window_->ViewerPlain();
  EXPECT_EQ(window_->XPRichEdit1->Alignment(), taLeftJustify);
  EXPECT_FALSE(window_->XPRichEdit1->WordWrap);
}

// The bank page opened from the navigation shows "待查" in both funds
// fields until its own query answers, even after the order panel's funds
// query brought a report (whose withdrawable part is 0) before; its edits
// start empty.
TEST_F(WindowDispatchTest, TheBankPageWaitsForItsOwnQueryBeforeShowingFunds) {
  window_->BankPageReset();
  window_->Bank().amount = "100";  // typed on an earlier visit
  const auto report = [&](double withdrawable) {
    box_.WriteText("prog/report.txt", "可用资金");
    std::vector<char> block = Block("report.txt");
    const double funds[2] = {5000, withdrawable};
    memcpy(block.data() + strlen("report.txt") + 1, funds, sizeof funds);
    returned.erase(block.data());
    dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT, LPARAM(block.data()));
  };
  report(0);
  desk_.ShowTradingPage(8);
  harness_.Pump();
  TBankForm *bank = window_->bankForm;
  EXPECT_EQ(bank->PanelBank2->Caption(), "待查");
  EXPECT_EQ(bank->PanelBank3->Caption(), "待查");
  EXPECT_EQ(bank->XPPriceEditBank2->Text(), "");
  report(4200.25);  // the page's own query answers
  EXPECT_EQ(bank->PanelBank2->Caption(), "4200.25");
}

// A refused transfer's box stands over a page that already tells the
// refusal, not the transfer still under way.
TEST_F(WindowDispatchTest, ARefusedTransfersBoxStandsOverThePageThatTellsIt) {
  desk_.ShowTradingPage(8);
  harness_.Pump();
  TBankForm *bank = window_->bankForm;
  ASSERT_NE(bank, nullptr);
  window_->Bank().notice = "正在执行转帐（银行转期货）...";
  bank->ShowPage();
  std::string behind;
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &) {
        behind = bank->LabelBankNotice->Caption();
        return IDOK;
      });
  std::vector<char> refused = Block("银行密码不正确");
  dispatch.HandleTradeNotify(tb::TN_BANK_TO_FUTURE_DONE | tb::TN_TEXT_FLAG, LPARAM(refused.data()));
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(behind, "银行密码不正确");
  EXPECT_EQ(returned[refused.data()], 1);
}

// A failed bank list during the login chain: the page shows the failure,
// the chain asks the broker its next question once.
int g_bankQuestions = 0;
TEST_F(WindowDispatchTest, AFailedBankListAsksTheNextStepOnce) {
  TradePlugin.QueryBankAccount = [](char *) { return ++g_bankQuestions, 0; };
  TradePlugin.QueryFutureToBankLimit = [](char *, char *) { return ++g_bankQuestions, 0; };
  g_bankQuestions = 0;
  CKivoTransferBankField bank{};
  strcpy(bank.BankID, "1");
  data_.banks.Add(bank);
  window_->Bank();
  desk_.pageState = kPageTradesLoaded;
  std::vector<char> refused = Block("银行列表不可用");
  dispatch.HandleTradeNotify(tb::TN_BANKS | tb::TN_TEXT_FLAG, LPARAM(refused.data()));
  EXPECT_EQ(window_->Bank().notice, "银行列表不可用");
  EXPECT_EQ(g_bankQuestions, 1);
  EXPECT_EQ(returned[refused.data()], 1);
}

// The withdrawal minimum the login chain ends with is the one the bank
// page names; a failed answer leaves none.
TEST_F(WindowDispatchTest, TheBankPageNamesTheMinimumOfTheLastLimitAnswer) {
  TradePlugin.QueryBank = [] { return 0; };
  const int32_t minimum = 5000;
  std::vector<char> block(tb::kResultBlockSize);
  memcpy(block.data(), &minimum, sizeof minimum);
  const struct {
    uint32_t wParam;
    char *block;
    const char *notice;
  } answers[] = {
      {tb::TN_WITHDRAW_LIMIT, block.data(), "交易期间，出金下限为5000元。"},
      {tb::TN_WITHDRAW_LIMIT | tb::TN_TEXT_FLAG, nullptr, ""},
  };
  for (const auto &a : answers) {
    dispatch.HandleTradeNotify(a.wParam, LPARAM(a.block));
    window_->BankPageReset();
    EXPECT_EQ(window_->Bank().notice, a.notice) << a.wParam;
  }
  EXPECT_EQ(returned[block.data()], 1);
}

TEST_F(WindowDispatchTest, AStatementFailureReachesTheOpenReportDialogWhichReturnsTheBlock) {
  TAccountReport &report = data_.accountReport;
  TTongJiDlg dialog(nullptr, report);
  report.ActiveTongJiDlg = &dialog;
  report.window = dialog.Handle();

  std::vector<char> busy = Block("服务器忙，请稍后再试");
  boxes_.Clear();
  dispatch.HandleTradeNotify(tb::TN_SETTLEMENT_INFO | tb::TN_TEXT_FLAG, LPARAM(busy.data()));
  EXPECT_EQ(returned[busy.data()], 0);  // posted to the dialog, not yet read
  harness_.Pump();
  EXPECT_EQ(returned[busy.data()], 1);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find("服务器忙"), std::string::npos);

  // Without the dialog the statement is the dispatcher's own again.
  report.ActiveTongJiDlg = nullptr;
  std::vector<char> other = Block("服务器忙");
  returned.erase(other.data());
  dispatch.HandleTradeNotify(tb::TN_SETTLEMENT_INFO | tb::TN_TEXT_FLAG, LPARAM(other.data()));
  EXPECT_EQ(returned[other.data()], 1);
  harness_.Pump();
  EXPECT_EQ(returned[other.data()], 1);
}

// The report dialog's dates edit as every edit does: Ctrl+A selects the
// date, a typed one replaces it, Backspace takes a character back; Escape
// from the date closes the dialog as its own "关闭" does.
TEST_F(WindowDispatchTest, TheReportDialogsDatesEditLikeEveryEditAndEscapeClosesIt) {
  for (bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Escape" : "关闭");
    TTongJiDlg dialog(nullptr, data_.accountReport);
    ASSERT_EQ(dialog.XPButton2->Caption(), "关闭");
    std::string typed, afterBack;
    const int result = harness_.RunModal(&dialog, [&] {
      HWND edit = dialog.DateTimePicker1->EditHandle();
      ::SetFocus(edit);
      SendMessageA(edit, EM_SETSEL, 3, 3);
      harness_.Key('A', TShiftState(ssCtrl));
      harness_.Type("2024-01-02");
      char text[32] = {};
      GetWindowTextA(edit, text, sizeof text);
      typed = text;
      harness_.Key(VK_BACK);
      GetWindowTextA(edit, text, sizeof text);
      afterBack = text;
      if (byKey) harness_.Key(VK_ESCAPE);
      else harness_.Click(dialog.XPButton2, 5, 5);
    });
    EXPECT_EQ(typed, "2024-01-02");
    EXPECT_EQ(afterBack, "2024-01-0");
    EXPECT_EQ(result, mrCancel);
  }
}

// The options dialog opens from every place of the trading window that
// leads to "参数设置" (the tree node, the floating window's tab and F8,
// which picks the node), always on the same seven pages, and the page
// stays the one shown before.
TEST_F(TradingWindowTest, TheOptionsDialogOpensFromTheTreeTheTabAndTheKey) {
  LogIn(0);
  desk_.ShowTradingPage(2);
  harness_.Pump();
  const struct {
    const char *route;
    std::function<void()> open;
  } routes[] = {
      {"tree", [&] { window_->XPTreeView1->SetSelected(window_->XPTreeView1->Items()->Item(6)); }},
      {"tab",
       [&] {
         window_->XPTabControl1->SetTabIndex(6);
         window_->XPTabControl1->OnChange(window_->XPTabControl1);
       }},
      {"F8", [&] { window_->Keys().ChangeNode(6); }},
  };
  for (const auto &r : routes) {
    SCOPED_TRACE(r.route);
    std::vector<std::string> tabs;
    harness_.Soon([&] {
      auto *form = dynamic_cast<TOptionForm *>(Application()->ActiveForm());
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->Caption(), "交易参数设置");
      for (int i = 0; i < form->XPTabControl1->Tabs()->Count(); ++i)
        tabs.push_back(form->XPTabControl1->Tabs()->Get(i));
      EXPECT_EQ(form->XPTabControl1->TabIndex(), 0);
      form->cancelButton->Click();
    });
    r.open();
    harness_.Pump();
    EXPECT_EQ(tabs, std::vector<std::string>(std::begin(TOptionDlg::kTabNames), std::end(TOptionDlg::kTabNames)));
    EXPECT_EQ(desk_.pageState, kPageTrades);
  }
}

TEST_F(TradingWindowTest, TheKeyRoutingSeesTheWindowsControlsStateAndNavigation) {
  TTradeKeyTargets &keys = window_->Keys();
  EXPECT_EQ(keys.Control("XPEdit5"), window_->XPEdit5->Handle());
  EXPECT_EQ(keys.Control("NoSuchControl"), nullptr);
  EXPECT_EQ(keys.TradingState(), kPageLogin);
  EXPECT_FALSE(keys.Locked());
  EXPECT_FALSE(keys.Floating());
  EXPECT_EQ(keys.Checked("XPCheckBox1"), window_->XPCheckBox1->Checked());
  EXPECT_FALSE(keys.Checked("XPEdit5"));  // not a check box

  // A combo chosen by the keys runs its change handler.
  EXPECT_EQ(keys.ComboIndex("XPComboBoxSecurityType"), 0);
  keys.SelectCombo("XPComboBoxSecurityType", 1);
  EXPECT_EQ(desk_.login.securityIndex, 1);
  EXPECT_FALSE(desk_.login.verifyShown);
  EXPECT_EQ(keys.ComboIndex("NoSuchCombo"), -1);
  TTradeKeyTargets::Spin spin;
  EXPECT_FALSE(keys.SpinRange("XPUpDown3", spin));

  LogIn(1);
  EXPECT_EQ(keys.OrderEntryLayout(), 1);
  EXPECT_TRUE(keys.KeyboardOrderActive());
  EXPECT_EQ(keys.NodeCount(), 10);
  EXPECT_EQ(keys.SelectedNode(), 0);
  keys.ChangeNode(3);
  EXPECT_EQ(desk_.pageState, kPagePositions);
  EXPECT_EQ(keys.SelectedNode(), 3);
  keys.ChangeNode(10);  // past the end: nothing
  EXPECT_EQ(desk_.pageState, kPagePositions);
  // The condition orders need their right: refused, the page stays.
  keys.ChangeNode(4);
  EXPECT_EQ(desk_.pageState, kPagePositions);
  EXPECT_EQ(keys.SelectedNode(), 3);
  desk_.locked = true;
  EXPECT_TRUE(keys.Locked());
}

}  // namespace

}  // namespace trading_test

namespace trading_test {
namespace {

// The task page while a task's order is being sent, and after a run with a
// failed task.
struct TaskPageShot {
  ViewHarness *harness;
  TControl *panel;
  QImage running;
  std::string caption;
};
TaskPageShot *Shooting = nullptr;

int InsertWhileShooting(char *, char *, double, int, char, char, char, char *ref, char *) {
  Shooting->harness->Pump();
  Shooting->running = Shooting->harness->Render(Shooting->panel);
  strcpy(ref, "7");
  return 0;
}

TEST_F(TradingWindowTest, TaskPageWhileRunningAndAfterAFailure) {
  LogIn(0);
  CContractInfo cu{};
  strcpy(cu.InstrumentID, "cu2402");
  strcpy(cu.ExchangeID, "SHFE");
  cu.PriceTick = 10;
  cu.VolumeMultiple = 5;
  data_.SetContracts(&cu, 1);
  TOrderBook book(data_, host_);
  TTaskQueue queue(desk_, book, host_);
  OrderScript fixed{};
  strcpy(fixed.InstrumentID, "cu2402");
  strcpy(fixed.Description, "快捷平仓 cu2402");
  fixed.Direction = '1';
  fixed.OffsetFlag = '1';
  fixed.HedgeFlag = '1';
  fixed.Volume = 2;
  fixed.PriceKind = kTaskPriceFixed;
  fixed.PriceValue = 69000;
  fixed.OrderLink = -1;
  OrderScript open = fixed;
  strcpy(open.Description, "快捷反手 cu2402");
  open.OffsetFlag = '0';
  open.PriceKind = kTaskPriceOffsetTicks;  // without a quote: no ask
  data_.tasks.Add(fixed);
  data_.tasks.Add(open);
  TaskPageShot shot{&harness_, panel_, {}, {}};
  Shooting = &shot;
  TradePlugin.OrderInsert = InsertWhileShooting;
  queue.StartOrderScripts();
  Shooting = nullptr;
  ASSERT_FALSE(shot.running.isNull());
  harness_.SavePng(shot.running, "task-page-running");
  EXPECT_EQ(desk_.pageState, kPageTasks);
  EXPECT_TRUE(window_->Panel13->Visible());
  EXPECT_EQ(window_->XPButton19->Caption(), "确定");
  EXPECT_NE(window_->XPRichEdit1->Text().find("其中 1 个任务失败"), std::string::npos);
  harness_.SavePng(Shot(), "task-page-failed");
}

// The task page follows its newest line as a log does: a run with more
// lines than the page shows ends with the last of them in sight.
TEST_F(TradingWindowTest, TheTaskPageFollowsItsNewestLine) {
  LogIn(0);
  TOrderBook book(data_, host_);
  TTaskQueue queue(desk_, book, host_);
  OrderScript task{};
  strcpy(task.InstrumentID, "zz9999");  // not tradable: each task writes its lines and fails
  task.Direction = '0';
  task.OffsetFlag = '0';
  task.HedgeFlag = '1';
  task.Volume = 1;
  task.PriceKind = kTaskPriceFixed;
  task.PriceValue = 1000;
  task.OrderLink = -1;
  for (int i = 0; i < 30; ++i) {
    snprintf(task.Description, sizeof task.Description, "开仓 %d", i);
    data_.tasks.Add(task);
  }
  queue.StartOrderScripts();
  harness_.Pump();
  ASSERT_TRUE(window_->XPRichEdit1->Visible());
  ASSERT_NE(window_->XPRichEdit1->Text().find("开仓 29"), std::string::npos);
  const QScrollBar *bar = window_->XPRichEdit1->Browser()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "more lines than the page shows";
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A stop set in the dialog shows in the position list's stop column at
// once, not only after the next answer from the broker.
TEST_F(WindowDispatchTest, AStopSavedInTheDialogShowsInThePositionList) {
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  window_->ConnectAutomation(automation, commands);
  CContractInfo c = Copper(STKPTR(1, 0, 0));
  desk_.Data().contracts = &c;
  desk_.Data().contractCount = 1;
  InvestorPosition_Lite p{};
  strcpy(p.InstrumentID, "cu2405");
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.Volume = 2;
  p.OpenAverage = p.HoldingAverage = 69000;
  p.Stock = c.Stock;
  desk_.Data().positions.Add(p);
  dispatch.positionBook.FillPositionList();
  window_->listArea->ShowPositions();
  TListItems *items = window_->listArea->XPListView3->Items();
  ASSERT_EQ(items->Count(), 1);
  const std::string before = items->Item(0)->SubItems()->Strings(kPosStop);

  window_->runStopDialog = [](TStopDialogModel &model) {
    model.lastPrice = [] { return 69000.0; };
    model.tradeDate = [] { return 20240115; };
    model.FinishEdit(0, kStopColumnStop, "68000");
    model.Save();
  };
  commands.setStopOrderForPosition(0);
  const std::string shown = dispatch.positionBook.rows.rows.at(0).items.at(kPosStop);
  EXPECT_NE(shown, before);
  EXPECT_EQ(shown.rfind("68000", 0), 0u) << shown;
  EXPECT_EQ(items->Item(0)->SubItems()->Strings(kPosStop), shown);
  ReleaseAllStops(desk_.Data());
  desk_.Data().contracts = nullptr;
  desk_.Data().contractCount = 0;
}

}  // namespace
}  // namespace trading_test

namespace trading_test {
namespace {

// The broker of the order-list test: refuses while the exchange is closed.
bool g_exchangeClosed = true;
int InsertUnlessClosed(char *, char *, double, int, char, char, char, char *orderRef, char *errorText) {
  if (g_exchangeClosed) {
    strcpy(errorText, "不是交易时间");
    return -1;
  }
  strcpy(orderRef, "7");
  return 0;
}

// An order refused outside trading hours and kept ("是") shows in "全部"
// at once; sent at the open, its row leaves at once: no tab switch needed.
TEST_F(WindowDispatchTest, TheOrderListFollowsOpenTriggerOrdersAtOnce) {
  TListCommands commands(desk_, dispatch);
  TListAreaForm *area = window_->ShowListArea(commands);
  const CContractInfo c = Copper();
  desk_.Data().SetContracts(&c, 1);
  desk_.Data().options.Autopending1 = 0;
  TradePlugin.OrderInsert = InsertUnlessClosed;
  g_exchangeClosed = true;
  boxes_.SetDefaultAnswer(IDYES);
  TOrderPanel panel(desk_.Data());
  TManualOrder manual(desk_.Data(), panel, dispatch.book, nullptr);
  panel.Active().contract = "cu2405";
  panel.Active().price = "69000";
  panel.Active().volume = "1";
  ASSERT_TRUE(area->XPPushRadioButton4->Checked());  // "全部"
  EXPECT_EQ(area->XPListView1->Items()->Count(), 0);
  ASSERT_EQ(manual.PlaceManualOrder(true, '0', 0), 1);
  EXPECT_EQ(area->XPListView1->Items()->Count(), 1);
  // A broker's order arriving meanwhile joins it.
  CKivoOrderField o{};
  strcpy(o.OrderRef, "5");
  strcpy(o.InstrumentID, "cu2405");
  o.Direction = o.OffsetFlag = '0';
  o.VolumeTotal = 1;
  o.OrderStatus[0] = '3';
  o.OrderStatus[1] = '0';
  dispatch.book.OrderReturn(&o);
  EXPECT_EQ(area->XPListView1->Items()->Count(), 2);

  g_exchangeClosed = false;
  dispatch.pending.armed = [] { return true; };
  dispatch.pending.Execute("SHFE");
  EXPECT_EQ(desk_.Data().orders.GetCount(), 1);
  EXPECT_EQ(area->XPListView1->Items()->Count(), 1);
  desk_.Data().SetContracts(nullptr, 0);
}

// At the main window's default width the condition-order page fills the
// list area: every column and every button lies inside what is shown.
TEST_F(WindowDispatchTest, TheConditionPageShowsEveryColumnAndButtonAtTheDefaultSize) {
  form_->SetClientSize(1024, 700);
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  window_->ConnectAutomation(automation, commands);
  window_->ShowConditionPage();
  harness_.Pump();
  TConditionPagePanel *page = window_->conditionPagePanel;
  TWinControl *panel4 = static_cast<TWinControl *>(window_->Control("Panel4"));
  ASSERT_TRUE(page->Showing());
  EXPECT_EQ(page->Width(), panel4->ClientWidth());
  EXPECT_EQ(page->Height(), panel4->ClientHeight());
  TXPListView *list = page->XPListViewConditionOrder;
  int columns = 0;
  for (int i = 0; i < list->Columns()->Count(); ++i) columns += list->Columns()->Items(i)->Width();
  EXPECT_LE(columns, list->ClientWidth());
  for (TXPButton *b : {page->XPButtonCOPause, page->Button6, page->Button5, page->XPButton29})
    EXPECT_LE(b->Left() + b->Width(), page->PanelConditionOrder->ClientWidth()) << b->Caption();
  EXPECT_GT(list->ClientHeight(), list->HeaderHeight());
  harness_.SavePng(harness_.Render(panel_), "condition-page-default");
}

// The fired tab at the window's default size: each trigger time shows whole
// beside the room the column keeps for the paused picture.
TEST_F(WindowDispatchTest, TheFiredTabShowsEveryTriggerTimeWhole) {
  form_->SetClientSize(1024, 700);
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  window_->ConnectAutomation(automation, commands);
  ConditionOrder o{};
  strcpy(o.InstrumentID, "cu2405");
  o.Direction = o.OffsetFlag = '0';
  o.HedgeFlag = '1';
  o.PriceKind = 1;
  o.Volume = 1;
  o.Made = SYSTEMTIME{2026, 12, 6, 12, 6, 0, 0, 0};
  std::string dealed("KVDD13");
  unsigned char record[kConditionRecordSize];
  PutConditionRecord(o, record);
  dealed.append(reinterpret_cast<const char *>(record), sizeof record);
  box_.WriteText("user/880001/Dealed.dat", dealed);
  window_->ShowConditionPage();
  TConditionPagePanel *page = window_->conditionPagePanel;
  page->XPTabControl4->SetTabIndex(1);
  page->XPTabControl4Change();
  harness_.Pump();
  TXPListView *list = page->XPListViewConditionOrder;
  ASSERT_EQ(list->Items()->Count(), 1);
  EXPECT_EQ(list->Items()->Item(0)->Caption(), "2026-12-12 06:00:00");
  // (The other columns share what is left of the width and may end in an
  // ellipsis; the time is the one read to the second.)
  std::vector<std::string> cut = testing_support::CellsCutByColumns(list);
  std::erase_if(cut, [](const std::string &line) { return line.find(" column 0 ") == std::string::npos; });
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  int columns = 0;
  for (int i = 0; i < list->Columns()->Count(); ++i) columns += list->Columns()->Items(i)->Width();
  EXPECT_LE(columns, list->ClientWidth());
  harness_.SavePng(harness_.Render(panel_), "condition-page-fired");
}

// An order fired by the open leaves the condition page's active tab at once.
TEST_F(WindowDispatchTest, AFiredConditionOrderLeavesThePageAtOnce) {
  // The account's folder, where the firing journal writes before a send.
  std::filesystem::create_directories(box_.Path(std::string("user/") + desk_.Data().Account()));
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  window_->ConnectAutomation(automation, commands);
  const CContractInfo c = Copper();
  desk_.Data().SetContracts(&c, 1);
  automation.hooks.armed = [] { return true; };
  automation.hooks.rights = [] { return kRightConditionOrders; };
  for (int8_t trigger : {2, -1}) {
    ConditionOrder o{};
    strcpy(o.InstrumentID, "cu2405");
    o.Direction = o.OffsetFlag = '0';
    o.HedgeFlag = '1';
    o.TriggerKind = trigger;
    o.PriceKind = 1;
    o.Volume = 1;
    desk_.Data().conditions.Add(o);
  }
  window_->ShowConditionPage();
  TXPListView *list = window_->conditionPagePanel->XPListViewConditionOrder;
  ASSERT_EQ(list->Items()->Count(), 2);
  automation.conditions.TriggerOpenConditionOrders("SHFE");
  EXPECT_EQ(desk_.Data().conditions.GetCount(), 1);
  EXPECT_EQ(list->Items()->Count(), 1);
  desk_.Data().tasks.RemoveAll();
  desk_.Data().SetContracts(nullptr, 0);
}

// The check list names the fired stops whose closes go on while it waits
// for the trader, each with the order it went as: a close that fills stays
// named and says so at once, the other goes on as it was.
TEST_F(WindowDispatchTest, AFiredStopsRowSaysItsCloseFilled) {
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  // Wired as the main window wires them.
  automation.Bind(dispatch.hooks);
  automation.BindQueue(dispatch.taskQueue);
  window_->ConnectAutomation(automation, commands);
  TTradeDesk &data = desk_.Data();
  const std::string journalFile = platform::ResolvePath(automation.journal.Path().c_str());
  std::filesystem::create_directories(std::filesystem::path(journalFile).parent_path());
  for (const char *ref : {"1001", "1002"}) {
    OrderScript task{};
    strcpy(task.InstrumentID, "cu2405");
    strcpy(task.Description, "对 cu2405(买,投) 执行止损");
    task.Direction = task.OffsetFlag = '1';
    task.HedgeFlag = '1';
    task.TaskKind = kTaskStop;
    task.Volume = 1;
    task.PriceKind = 1;
    task.OrderLink = 1;
    strcpy(task.OrderRef, ref);
    FiringIntent intent;
    intent.kind = kFiringStop;
    strcpy(intent.code, "cu2405");
    intent.posDirection = '2';
    intent.posHedge = '1';
    intent.volume = 1;
    intent.tradeDate = 20240115;
    TaskIntent(task) = automation.journal.Record(intent, task);
    ASSERT_GT(TaskIntent(task), 0);
    automation.journal.OrderSent(TaskIntent(task), ref);
    data.tasks.Add(task);
  }
  desk_.pageState = kPageCheckList;
  dispatch.hooks.fillAutomationCheckList();
  TXPListView *list = window_->checkListPanel->XPListView5;
  ASSERT_EQ(list->Items()->Count(), 2);
  CKivoOrderField filled{};
  strcpy(filled.OrderRef, "1001");
  strcpy(filled.InstrumentID, "cu2405");
  strcpy(filled.ExchangeID, "SHFE");
  filled.Direction = filled.OffsetFlag = '1';
  filled.HedgeFlag = '1';
  filled.OrderStatus[0] = '0';
  filled.OrderStatus[1] = '0';
  filled.VolumeTotal = 1;
  filled.VolumeTraded = 1;
  std::vector<char> block(tb::kResultBlockSize);
  memcpy(block.data(), &filled, sizeof filled);
  dispatch.HandleTradeNotify(tb::TN_ORDER_RETURN, LPARAM(block.data()));
  ASSERT_EQ(data.tasks.GetCount(), 1);
  EXPECT_STREQ(data.tasks.GetData()[0].OrderRef, "1002");
  ASSERT_EQ(list->Items()->Count(), 2);
  std::vector<std::string> said;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(list->Items()->Item(row)->Caption(), "已触发");
    said.push_back(list->Items()->Item(row)->SubItems()->Strings(kCheckColumnCondition - 1));
  }
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"平仓单已下单，委托号-1001，已全部成交  对 cu2405(买,投) 执行止损",
                                            "平仓单已下单，委托号-1002  对 cu2405(买,投) 执行止损"}));
  EXPECT_EQ(desk_.pageState, kPageCheckList);
  data.tasks.RemoveAll();
  std::filesystem::remove(journalFile);
}

// A stop fired on an earlier day whose close the broker's trades say may
// have filled: the check list names it with that close first, where the
// column shows it, and "确认" arms it again and shows it in the position
// list's stop column at once, as every arming does.
TEST_F(WindowDispatchTest, AStopTheTraderKeepsOnTheCheckListShowsInThePositionList) {
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  // Wired as the main window wires them; the lists show the books after
  // every notification, as the main window's receiver does.
  automation.Bind(dispatch.hooks);
  automation.BindQueue(dispatch.taskQueue);
  window_->ConnectAutomation(automation, commands);
  auto notify = [this](uint32_t code, LPARAM value) {
    dispatch.HandleTradeNotify(code, value);
    window_->listArea->ShowAll();
  };
  TTradeDesk &data = desk_.Data();
  CContractInfo c = Copper(STKPTR(1, 0, 0));
  data.SetContracts(&c, 1);
  data.positions.Add(LongCopperPosition(3, 77780, c.Stock));
  dispatch.positionBook.FillPositionList();
  window_->listArea->ShowPositions();
  TListItems *positions = window_->listArea->XPListView3->Items();
  ASSERT_EQ(positions->Count(), 1);
  ASSERT_EQ(positions->Item(0)->SubItems()->Strings(kPosStop), "");

  // Yesterday a 1-lot stop at 77500 fired and its close went out as 1001.
  const std::string journalFile = platform::ResolvePath(automation.journal.Path().c_str());
  std::filesystem::create_directories(std::filesystem::path(journalFile).parent_path());
  StopOrder stop{};
  stop.Volume = 1;
  stop.StopPrice = 77500;
  OrderScript task{};
  strcpy(task.InstrumentID, "cu2405");
  task.Direction = task.OffsetFlag = '1';
  task.HedgeFlag = '1';
  task.TaskKind = kTaskStop;
  task.Volume = 1;
  task.PriceKind = 2;
  task.PriceValue = 77500;
  task.TimeOut = -1;
  FiringIntent intent;
  intent.kind = kFiringStop;
  strcpy(intent.code, "cu2405");
  intent.posDirection = '2';
  intent.posHedge = '1';
  intent.attribute = 1;
  intent.volume = 1;
  intent.tradeDate = 20240115;
  PutStopRecord(stop, intent.image);
  const int32_t number = automation.journal.Record(intent, task);
  ASSERT_GT(number, 0);
  automation.journal.OrderSent(number, "1001");
  automation.journal.Reconcile(20240116);

  // The login's end asks the broker for that day's trades; they hold a
  // closing sell of the contract.
  static int asked;
  asked = 0;
  const auto queryTrade = TradePlugin.QueryTrade;
  TradePlugin.QueryTrade = [](char *, char *, int) { return ++asked, 0; };
  desk_.pageState = kPageTradesLoaded;
  notify(tb::TN_WITHDRAW_LIMIT | tb::TN_TEXT_FLAG, 0);
  EXPECT_EQ(asked, 1);
  box_.WriteText("prog/Trade.txt",
                 "\r\n   日期      时间      合约  买卖  开平   成交价格  数量   手续费    投保  成交号\r\n\r\n"
                 " 20240115  09:31:02  cu2405    卖  平今    77500.0     1     5.00    投机      7\r\n");
  std::vector<char> report = Block("Trade.txt");
  notify(tb::TN_QUERY_REPORT, LPARAM(report.data()));
  TradePlugin.QueryTrade = queryTrade;
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  TXPListView *checkList = window_->checkListPanel->XPListView5;
  ASSERT_EQ(checkList->Items()->Count(), 1);
  EXPECT_EQ(checkList->Items()->Item(0)->Caption(), "已触发");
  EXPECT_EQ(checkList->Items()->Item(0)->SubItems()->Strings(kCheckColumnCondition - 1).rfind("20240115日平仓单1001可能已成交", 0), 0u)
      << checkList->Items()->Item(0)->SubItems()->Strings(kCheckColumnCondition - 1);
  EXPECT_EQ(data.positions.GetData()[0].StopCount(), 0);

  window_->checkListPanel->XPButton50->Click();
  EXPECT_EQ(desk_.pageState, kPageTrading);
  EXPECT_EQ(data.positions.GetData()[0].StopCount(), 1);
  EXPECT_EQ(positions->Item(0)->SubItems()->Strings(kPosStop).rfind("77500", 0), 0u)
      << positions->Item(0)->SubItems()->Strings(kPosStop);
  ReleaseAllStops(data);
  data.tasks.RemoveAll();
  data.SetContracts(nullptr, 0);
  std::filesystem::remove(journalFile);
}

// The quick order layout docked at the program's least height on a
// 1600x1000 screen: the window rises by the quick order panel, so that the
// tab column shows each caption whole (measured in the font the tabs draw
// with) and the order and position lists show more than one row.
TEST_F(WindowDispatchTest, TheQuickOrderLayoutLeavesTheListsRoomForTabsAndRows) {
  form_->SetClientSize(1600, 1000);
  panel_->SetHeight(218);
  TListCommands commands(desk_, dispatch);
  TListAreaForm *area = window_->ShowListArea(commands);
  LogIn(2);
  EXPECT_EQ(panel_->Height(), 218 + 92);
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  HGDIOBJ old = SelectObject(dc, font);
  for (TXPPushRadioButton *tab : {area->XPPushRadioButton1, area->XPPushRadioButton4, area->XPPushRadioButton3}) {
    ASSERT_TRUE(tab->Showing()) << tab->Caption();
    const RECT rect{0, 0, tab->Width(), tab->Height()};
    const TTabCaption at = TabCaptionPlacement(rect, false);
    const std::string caption = tab->Caption();
    for (int k = 0; k < 2; ++k) {
      SIZE size{};
      GetTextExtentPoint32A(dc, caption.c_str() + 2 * k, 2, &size);
      const POINT p = k == 0 ? at.first : at.second;
      EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + size.cx <= rect.right && p.y + size.cy <= rect.bottom)
          << caption << " character " << k << " at " << p.x << "," << p.y << " size " << size.cx << "x" << size.cy
          << " in " << rect.right << "x" << rect.bottom;
    }
  }
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  EXPECT_GT(area->XPListView1->VisibleRowCount(), 1);
  EXPECT_GT(area->XPListView3->VisibleRowCount(), 1);
  harness_.SavePng(harness_.Render(panel_), "trading-layout2-lists");
  // Back in the standard layout the window may be lowered to the lists'
  // least room again.
  LogIn(0);
  EXPECT_EQ(window_->Splitter2->MinSize, 218);
}

TEST_F(WindowDispatchTest, TheListAreaCoversTheListPanelOnTheListPagesOnly) {
  TListCommands commands(desk_, dispatch);
  TListAreaForm *area = window_->ShowListArea(commands);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(window_->ShowListArea(commands), area);  // made once
  harness_.Pump();
  TControl *panel4 = window_->Control("Panel4");
  ASSERT_NE(panel4, nullptr);
  EXPECT_TRUE(area->Visible());
  EXPECT_EQ(area->Width(), static_cast<TWinControl *>(panel4)->ClientWidth());
  EXPECT_TRUE(area->OwnerDrawPanel3->Visible() && area->OwnerDrawPanel2->Visible());
  desk_.pageState = kPageConditions;
  window_->Layout();
  harness_.Pump();
  EXPECT_FALSE(area->Visible());
  // A modify puts the order into the window's order panel.
  CKivoOrderField o{};
  strcpy(o.OrderRef, "5");
  strcpy(o.InstrumentID, "cu2405");
  o.Direction = '0';
  o.OffsetFlag = '0';
  o.VolumeTotal = 4;
  o.OrderStatus[0] = '3';
  o.OrderStatus[1] = '0';
  desk_.Data().orders.Add(o);
  OnOrderRadioClick(dispatch.book, desk_.Data(), kPageTrading, desk_.orderTag);
  commands.XPButton30Click(0);
  EXPECT_EQ(window_->orderPanel.contract, "cu2405");
  EXPECT_EQ(window_->orderPanel.volume, "4");
}

TEST_F(WindowDispatchTest, TheAutomationPagesAndTheStopDialogAreConnected) {
  TDeskAutomation automation(desk_.Data());
  TListCommands commands(desk_, dispatch);
  window_->ShowListArea(commands);
  window_->ConnectAutomation(automation, commands);
  TCheckListPanel *check = window_->checkListPanel;
  TConditionPagePanel *conditions = window_->conditionPagePanel;
  ASSERT_NE(check, nullptr);
  ASSERT_NE(conditions, nullptr);

  // The check list fills Panel21 on its page; filling the list shows its rows.
  desk_.pageState = kPageCheckList;
  window_->Layout();
  harness_.Pump();
  EXPECT_TRUE(check->Showing());
  EXPECT_EQ(check->Width(), window_->Panel21->ClientWidth());
  EXPECT_FALSE(conditions->Showing());
  dispatch.hooks.fillAutomationCheckList();
  EXPECT_EQ(check->XPListView5->Items()->Count(), int(automation.checkList.rows.size()));
  // "确认" arms the automation and goes to trading.
  harness_.Click(check->XPButton50, 5, 5);
  EXPECT_TRUE(desk_.automationArmed);
  EXPECT_EQ(desk_.pageState, kPageTrading);

  // The condition-order navigation entry shows the page on its first tab.
  conditions->XPTabControl4->SetTabIndex(1);
  conditions->XPTabControl4Change();
  desk_.ShowTradingPage(4);
  harness_.Pump();
  EXPECT_EQ(desk_.pageState, kPageConditions);
  EXPECT_TRUE(conditions->Showing());
  EXPECT_EQ(window_->conditionPage->tab, 0);
  EXPECT_EQ(conditions->XPTabControl4->TabIndex(), 0);
  // After a new order the dialog's run shows the same page.
  desk_.pageState = kPageTrading;
  window_->Layout();
  const TConditionDialogRun run = window_->ConditionDialogRun();
  ASSERT_TRUE(run.showConditionPage && run.saveConditionOrders && run.rights);
  run.showConditionPage();
  EXPECT_EQ(desk_.pageState, kPageConditions);

  // The position list's stop column, button and menu reach the stop
  // dialog under the account's right (the position's contract is unknown
  // here, which the dialog itself reports).
  InvestorPosition_Lite p{};
  strcpy(p.InstrumentID, "cu2405");
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.Volume = 5;
  desk_.Data().positions.Add(p);
  ASSERT_TRUE(commands.stopRight && commands.setStopOrderForPosition);
  for (uint8_t rights : {uint8_t(0), uint8_t(kRightStopOrders)}) {
    UserRights[kFeatureOrderByte] = rights;
    EXPECT_EQ(commands.stopRight(), rights != 0);
  }
  UserRights[kFeatureOrderByte] = 0;
  int dialogs = 0;
  window_->runStopDialog = [&](TStopDialogModel &) { ++dialogs; };
  boxes_.Clear();
  commands.setStopOrderForPosition(1);  // past the array: nothing
  EXPECT_EQ(boxes_.Count(), 0u);
  commands.setStopOrderForPosition(0);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls().back().text, "该合约不存在或不可交易。  ");
  EXPECT_EQ(dialogs, 0);

  // "退出" on the check list closes trading.
  desk_.pageState = kPageCheckList;
  window_->Layout();
  harness_.Pump();
  harness_.Click(check->XPButton52, 5, 5);
  EXPECT_EQ(desk_.pageState, kPageLogin);
}

}  // namespace
}  // namespace trading_test
