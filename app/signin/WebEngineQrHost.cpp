/*
 * Shows HTML in an embedded web view and reports what happens inside it. The page subclass passes
 * each navigation request to the host as a signal, and the page's load result is relayed as the
 * host's own loadFinished. The constructor builds profile, page and view in that order; the
 * destructor detaches the page and deletes it while the profile, a child of the host, still
 * exists.
 */
#include "signin/WebEngineQrHost.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

class QrWebEnginePage final : public QWebEnginePage {
public:
    QrWebEnginePage(QWebEngineProfile* profile, WebEngineQrHost* host) : QWebEnginePage(profile), host_(host) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Emitted before the request is accepted, so a directly connected slot runs while the
        // engine still waits for the answer; subframe navigations are reported too.
        if (host_)
            emit host_->navigationRequested(url, isMainFrame);
        return true;
    }

private:
    QPointer<WebEngineQrHost> host_;
};

WebEngineQrHost::WebEngineQrHost(QObject* parent)
    : QrWebHost(parent), profile_(new QWebEngineProfile(this)), page_(nullptr)
{
    // A profile without a storage name keeps nothing on disk.
    page_ = new QrWebEnginePage(profile_, this);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Created without a parent, so the destructor deletes it; if a parent widget has done that
    // first, the QPointer is null and both steps there do nothing.
    view_ = new QWebEngineView();
    view_->setPage(page_);
    connect(page_, &QWebEnginePage::loadFinished, this, &QrWebHost::loadFinished);
}

WebEngineQrHost::~WebEngineQrHost()
{
    // The page goes before its profile.
    if (view_)
        view_->setPage(nullptr);
    delete page_;
    delete view_.data();
}

QWidget* WebEngineQrHost::view()
{
    return view_;
}

void WebEngineQrHost::loadHtml(const QString& html, const QUrl& baseUrl)
{
    page_->setHtml(html, baseUrl);
}

void WebEngineQrHost::evaluate(const QString& expression, std::function<void(const QVariant&)> completion)
{
    // The script's result arrives later, and a host destroyed by then drops it without calling
    // completion.
    QPointer<WebEngineQrHost> self(this);
    page_->runJavaScript(expression, [self, completion](const QVariant& result) {
        if (self && completion)
            completion(result);
    });
}
