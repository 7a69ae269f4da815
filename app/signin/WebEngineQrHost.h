#pragma once

// The QR page's web view on the embedded web engine: an off-the-record
// profile, no local-file access, no script windows, no bridge to the
// application. Every navigation is allowed and reported.

#include "signin/QrWebHost.h"

#include <QPointer>

class QWebEngineProfile;
class QWebEngineView;
class QrWebEnginePage;

class WebEngineQrHost final : public QrWebHost {
    Q_OBJECT
public:
    explicit WebEngineQrHost(QObject* parent = nullptr);
    ~WebEngineQrHost() override;

    QWidget* view() override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void evaluate(const QString& expression, std::function<void(const QVariant&)> completion) override;

private:
    QWebEngineProfile* profile_;
    QrWebEnginePage* page_;
    QPointer<QWebEngineView> view_;
};
