/*
 * Makes the built-in view kinds known and turns an action from the frame into calls on one
 * concrete view. ApplyViewAction finds the kind by casting, in the order news, notes, text,
 * report, chart, and the first match ends the search even if it has no use for the action. Chart
 * actions run on the common chart base, with a second cast where only the K-line or intraday chart
 * can do them. What arg holds depends on the action: a number, a flag or an address.
 */
#include "shell/viewclasses.h"

#include <cstdio>
#include <strings.h>

#include "charts/drawview.h"
#include "charts/rendform.h"
#include "charts/techform.h"
#include "views/intesort.h"
#include "views/msgform.h"
#include "views/report.h"
#include "views/textform.h"
#include "views/zqnote.h"

void RegisterViewClasses() {
  RegisterReportView();
  RegisterRankingView();
  RegisterTextView();
  RegisterNewsView();
  RegisterNotesView();
  RegisterIntradayView();
  RegisterKLineView();
}

void ApplyViewAction(TViewAction action, TMultiViewChild *view, intptr_t arg) {
  // The text views' answers: a list, a news body or a section arrived.
  if (auto *news = dynamic_cast<TMsgForm *>(view)) {
    if (action == TViewAction::ReloadHeadlines) news->ReloadHeadlines();
    if (action == TViewAction::BackToHeadlines) news->N8Click();
    // Here arg is the address of a TNewsLine, which has to stay valid until InsertHeadline
    // returns.
    if (action == TViewAction::InsertHeadline && arg) {
      const auto *line = reinterpret_cast<const TNewsLine *>(arg);
      news->InsertHeadline(line->text, line->newsId);
    }
    // A body is shown only while the reader is still on its item: id 1234 gives "00001234.txt",
    // compared without case to the current item's file. A ten-digit id with ".txt" and the end
    // zero takes 15 of the 16 bytes.
    if (action == TViewAction::ShowNewsFile && news->TextShown()) {
      char file[16];
      std::snprintf(file, sizeof file, "%08u.txt", unsigned(arg));
      if (strcasecmp(file, news->CurrentItemFile()) == 0) news->ShowNewsFile();
    }
    return;
  }
  if (auto *notes = dynamic_cast<TZQNote *>(view)) {
    if (action == TViewAction::LoadNotes) notes->LoadNoteList(int(arg));
    return;
  }
  if (auto *text = dynamic_cast<TTextForm *>(view)) {
    if (action == TViewAction::ShowSection) text->ShowSection(arg != 0);
    return;
  }
  if (auto *report = dynamic_cast<TReport *>(view)) {
    if (action == TViewAction::AddSelectedToBlock) report->AddSelectedToBlock(int(arg));
    return;
  }
  // A null view fails each cast above and leaves here too.
  auto *chart = dynamic_cast<TDrawView *>(view);
  if (!chart) return;
  switch (action) {
    case TViewAction::ReloadData: chart->ReloadData(); break;
    case TViewAction::RefreshHistory: chart->RefreshHistory(); break;
    case TViewAction::ExecuteViewCommand: chart->ExecuteViewCommand(int(arg)); break;
    case TViewAction::ReloadTradeMarks: chart->TradeMarksChanged(); break;
    case TViewAction::RepaintDetails:
      chart->StringGrid1->Invalidate();
      chart->DrawQuotePanel();
      break;
    case TViewAction::MenuItem:
      // InfoWindow works on any chart; the other menu items need the K-line chart.
      if (arg == intptr_t(TChartMenuItem::InfoWindow)) {
        chart->N5Click();
      } else if (auto *kline = dynamic_cast<TTechForm *>(chart)) {
        switch (TChartMenuItem(arg)) {
          case TChartMenuItem::Overlay: kline->N29Click(); break;
          case TChartMenuItem::Arbitrage: kline->N20Click(); break;
          case TChartMenuItem::DrawingTools: kline->NLineClick(); break;
          case TChartMenuItem::ReverseAxis: kline->N37Click(); break;
          case TChartMenuItem::IndicatorManager: kline->N30Click(); break;
          // Works as a toggle: with N27 already checked the handler gets N25, otherwise N27. The
          // backward case does the same with N28 and falls back to the same N25.
          case TChartMenuItem::ForwardAdjustment:
            kline->N25Click(kline->N27->Checked ? kline->N25 : kline->N27);
            break;
          case TChartMenuItem::BackwardAdjustment:
            kline->N25Click(kline->N28->Checked ? kline->N25 : kline->N28);
            break;
          default: break;
        }
      }
      break;
    case TViewAction::SetPeriod:
      if (auto *kline = dynamic_cast<TTechForm *>(chart)) kline->SetPeriod(int(arg));
      break;
    case TViewAction::SetZoomLevel:
      if (auto *kline = dynamic_cast<TTechForm *>(chart)) kline->SetZoomLevel(uint32_t(arg));
      break;
    case TViewAction::ReloadAndRepaint:
      if (auto *kline = dynamic_cast<TTechForm *>(chart)) kline->ReloadAndRepaint();
      break;
    case TViewAction::AddShownToBlock: chart->AddShownInstrumentToBlock(int(arg)); break;
    case TViewAction::SetTickZoom:
      if (auto *intraday = dynamic_cast<TRendForm *>(chart)) intraday->SetTickZoom(int(arg));
      break;
    default: break;
  }
}
