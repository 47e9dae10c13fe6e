// The web-browser control's engine: a Qt WebEngine view behind the small
// interface of classlib/webview.h. This is the only source that sees
// Qt WebEngine; the control loads it as a library when it first needs it.
#include "classlib/webview.h"

#include <QLoggingCategory>
#include <QObject>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

QLoggingCategory::CategoryFilter g_otherFilter = nullptr;

// The engine's start-up report reads the application's shared OpenGL
// context, which this process never makes: it is kept off whatever the
// logging rules say.
void KeepEngineStartReportOff(QLoggingCategory *category) {
  if (g_otherFilter) g_otherFilter(category);
  if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
    category->setEnabled(QtDebugMsg, false);
    category->setEnabled(QtInfoMsg, false);
  }
}

// Before the first view: the view draws with Qt Quick's software renderer,
// so it needs no OpenGL context, and the engine composes its pages in
// software.
void PrepareEngine() {
  static const bool prepared = [] {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    g_otherFilter = QLoggingCategory::installFilter(KeepEngineStartReportOff);
    return true;
  }();
  (void)prepared;
}

class EngineView final : public platform::WebView {
 public:
  explicit EngineView(Events events) : view_(new QWebEngineView) {
    // The system's pages are GBK unless they say otherwise.
    view_->settings()->setDefaultTextEncoding(QStringLiteral("GBK"));
    QObject::connect(view_, &QWebEngineView::urlChanged, view_, [events](const QUrl &url) {
      if (events.urlChanged) events.urlChanged(url);
    });
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [events](bool ok) {
      if (events.loadFinished) events.loadFinished(ok);
    });
    QObject::connect(view_, &QWebEngineView::titleChanged, view_, [events](const QString &title) {
      if (events.titleChanged) events.titleChanged(title);
    });
    // The view goes with its widget.
    QObject::connect(view_, &QObject::destroyed, [this] { delete this; });
  }

  QWidget *Widget() override { return view_; }
  void Load(const QUrl &url) override { view_->load(url); }
  void Back() override { view_->back(); }
  void Forward() override { view_->forward(); }
  QUrl Url() const override { return view_->url(); }
  QString Title() const override { return view_->title(); }

 private:
  QWebEngineView *view_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::WebView *KivoCreateWebView(platform::WebView::Events events) {
  PrepareEngine();
  return new EngineView(std::move(events));
}
