#pragma once

// The web view of the WeChat QR page as the page sees it: load a text with
// its base address, evaluate an expression, and report finished loads and
// every navigation (allowed). The real one needs the embedded web engine;
// tests use a fake.

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

class QrWebHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QrWebHost() override;

    // The view showing the page (owned by the host).
    virtual QWidget* view() = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual void evaluate(const QString& expression, std::function<void(const QVariant&)> completion) = 0;

signals:
    void loadFinished(bool ok);
    void navigationRequested(const QUrl& url, bool mainFrame);
};
