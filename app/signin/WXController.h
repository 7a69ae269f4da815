#pragma once

// The WeChat QR login page: a new QR page from the service every 60 s, its
// text fetched and stripped of three fragments, shown in a 180 x 180 web
// view. A WeChat scan (a main-frame http(s) navigation with "code") hands
// back the shown page's session key 1 s later; a scan by the own mobile
// application (polled by the page's uuid, one chain, 2 s apart) hands back
// its number and token. Cancel and failures hand back nothing.

#include "signin/QrWebHost.h"
#include "signin/SigninServices.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FlatButton;
class QLabel;

class WXController : public QWidget {
    Q_OBJECT
public:
    // Settings: the display name inside the served tips block (empty: that
    // fragment stays), a host whose plain http QR pages are accepted (tests),
    // and the pause between own-application polls in ms (2000).
    static constexpr const char* displayNameKey = "wxQrDisplayName";
    static constexpr const char* testHostKey = "wxQrTestHost";
    static constexpr const char* pollIntervalKey = "wxQrPollIntervalMs";
    static constexpr int refreshSeconds = 60;

    WXController(SigninServicesPtr services, std::unique_ptr<QrWebHost> host, QWidget* parent = nullptr);
    ~WXController() override;

    QLabel* lblTitle;
    QWidget* imgCode;
    FlatButton* btnCancel;
    QLabel* lblTips;
    QrWebHost* webHost() const { return host_.get(); }
    // The key of the page on screen.
    QString sessionKey;
    std::optional<QString> uuid;
    std::function<void(const QString&)> callback;
    std::function<void(const QString&, const QString&)> zuvanorScanCallback;

    void start(std::function<void(const QString&)> callback,
               std::function<void(const QString&, const QString&)> scanCallback);
    void stopTimer();
    void refreshQRCode();
    void loadWxUrlCode();
    void resultOfZuvanorScaned();

    // The served text without the three fragments (each removed once when found).
    static QString strippedPage(QString text, const QString& displayName);
    // Whether the QR page address may be loaded.
    static bool acceptedPageUrl(const QUrl& url);

signals:
    void closed();

private:
    void getQRCodeUrl(const QUrl& url, const QString& key);
    void pageLoaded();
    void navigation(const QUrl& url, bool mainFrame);
    void fail(const QString& logLine);
    void closePage();

    SigninServicesPtr services_;
    std::unique_ptr<QrWebHost> host_;
    // Parent of the QR page's request under way.
    QObject* network_;
    rt::TimerHandle timer_;
    rt::TimerHandle pollTimer_;
    rx::Disposable request_;
    rx::Disposable pollRequest_;
    // The key of the page being loaded; it becomes sessionKey when that page has loaded.
    std::optional<QString> pendingKey_;
    quint64 pollChain_ = 0;
    bool finishing_ = false;
};

// The application-modal window of the QR page; finished stands for the end
// of the modal run.
class WXWindowController : public QDialog {
    Q_OBJECT
public:
    explicit WXWindowController(QWidget* parent = nullptr);
    // Builds the window and its page over `host`, starts the page and opens
    // the window application-modally (no nested loop).
    static WXWindowController* present(SigninServicesPtr services, std::unique_ptr<QrWebHost> host,
                                       std::function<void(const QString&)> callback,
                                       std::function<void(const QString&, const QString&)> scanCallback,
                                       QWidget* parent = nullptr);
    void setContent(WXController* page);
    WXController* content() const { return page_; }

private:
    QPointer<WXController> page_;
};
