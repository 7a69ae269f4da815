/*
 * Shows a WeChat QR code in a dialog and waits for one of two results. A timer requests a code
 * address, the page behind it is fetched, trimmed and loaded into the web host, and each loaded
 * page starts a chain of scan queries. Either the page navigates to an address with a code, which
 * hands the session key to callback, or a query returns a number and token for
 * zuvanorScanCallback. Both ways, a failure and Cancel end in closePage. The flag finishing_ is
 * shared by all of them: once set it is not cleared, and late replies, loads and navigations are
 * ignored.
 */
#include "signin/WXController.h"

#include "signin/SigninLog.h"
#include "signin/SigninLooks.h"

#include "core/Log.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "l10n/Localizer.h"
#include "runtime/SettingsStore.h"

#include <nlohmann/json.hpp>

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include <QLabel>
#include <QUrlQuery>


namespace {
// Both callers take an empty text as "not set": no http host is accepted and no name block is
// removed. Trimming makes a value of blanks count as empty too.
QString wxSetting(const char* key)
{
    return rt::openSettingsStore().value(QString::fromLatin1(key)).toString().trimmed();
}
} // namespace

// The controls have fixed places for a 300 by 340 page, so a change of size means changing them
// all.
WXController::WXController(SigninServicesPtr services, std::unique_ptr<QrWebHost> host, QWidget* parent)
    : QWidget(parent),
      lblTitle(new QLabel(this)),
      imgCode(new QWidget(this)),
      btnCancel(new FlatButton(this)),
      lblTips(new QLabel(this)),
      services_(std::move(services)),
      host_(std::move(host)),
      network_(new QObject(this))
{
    setObjectName(QStringLiteral("WXController"));
    resize(300, 340);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setWordWrap(true);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    lblTitle->setText(l10n::text(QStringLiteral("scanToLogin")));
    lblTitle->setGeometry(20, 20, 260, 30);
    imgCode->setAutoFillBackground(true);
    QPalette grey = imgCode->palette();
    grey.setColor(QPalette::Window, QColor(0xF8, 0xF8, 0xF8));
    imgCode->setPalette(grey);
    imgCode->setGeometry(60, 70, 180, 180);
    lblTips->setAlignment(Qt::AlignCenter);
    lblTips->setText(l10n::text(QStringLiteral("loading ")));
    lblTips->setGeometry(60, 150, 180, 20);
    btnCancel->setTitle(l10n::text(QStringLiteral("cancel")));
    btnCancel->setTextColor(Qt::black);
    btnCancel->setActiveTextColor(Qt::black);
    btnCancel->setButtonColor(Qt::transparent);
    btnCancel->setActiveButtonColor(signin_look::pressedFill);
    btnCancel->setBorderColor_cus(signin_look::line);
    btnCancel->setActiveBorderColor(signin_look::line);
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setGeometry(90, 280, 120, 32);
    QPointer<WXController> weak(this);
    btnCancel->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnCancel;
        switch (type) {
        case MouseType::enter:
        case MouseType::up: b->setBorderColor_cus(signin_look::borderHover); break;
        case MouseType::exit: b->setBorderColor_cus(signin_look::line); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::pressedFill); break;
        }
        b->applyStateColors(true);
    });
    connect(btnCancel, &QAbstractButton::clicked, this, &WXController::closePage);
    if (host_) {
        if (QWidget* view = host_->view()) {
            view->setParent(this);
            // (300 - 180) / 2 is 60, so the view lies exactly over the grey imgCode square. It
            // stays hidden until pageLoaded swaps the two.
            view->setGeometry((width() - 180) / 2, 70, 180, 180);
            view->hide();
        }
        connect(host_.get(), &QrWebHost::loadFinished, this, [this](bool) { pageLoaded(); });
        connect(host_.get(), &QrWebHost::navigationRequested, this, &WXController::navigation);
    }
}

// Timers and requests stop first, so nothing new starts while members go. The host owns the view
// although the view is a child of this page; resetting the host here, before QWidget deletes its
// children, keeps the view from being deleted twice.
WXController::~WXController()
{
    stopTimer();
    pollTimer_.cancel();
    request_.dispose();
    pollRequest_.dispose();
    // The page goes before anything it might still call.
    host_.reset();
}

// The callbacks are stored before the first refresh because later replies read them. At most one
// of the two is called, since each path sets finishing_ and the other checks it.
void WXController::start(std::function<void(const QString&)> cb,
                         std::function<void(const QString&, const QString&)> scanCb)
{
    callback = std::move(cb);
    zuvanorScanCallback = std::move(scanCb);
    refreshQRCode();
}

// The handle is replaced as well as cancelled, since refreshQRCode asks it whether a timer is
// running.
void WXController::stopTimer()
{
    timer_.cancel();
    timer_ = rt::TimerHandle();
}

// May be called again at any time: a running timer is left alone, so the call in pageLoaded does
// not add a second one or restart the period. The timer's tick is what calls loadWxUrlCode.
void WXController::refreshQRCode()
{
    if (timer_.isActive() || finishing_)
        return;
    QPointer<WXController> weak(this);
    timer_ = rt::every(
        rt::Millis(refreshSeconds * 1000), this,
        [weak] {
            if (!weak)
                return;
            LOGIN_PROCESS(QStringLiteral("刷新二维码"));
            weak->loadWxUrlCode();
        },
        rt::Millis(0));
}

// Any https address with a host passes. Plain http passes only for the host named in the settings,
// compared without regard to case, and for none when that setting is empty.
bool WXController::acceptedPageUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    const QString testHost = wxSetting(testHostKey);
    return scheme == QLatin1String("http") && !testHost.isEmpty() &&
           url.host().compare(testHost, Qt::CaseInsensitive) == 0;
}

void WXController::loadWxUrlCode()
{
    if (!services_->provider)
        return;
    QPointer<WXController> weak(this);
    // Drops the reply of an earlier request that is still open, so an older address cannot arrive
    // after a newer one.
    request_.dispose();
    request_ = services_->provider->request(ZuvanAPI::getWxCode{})
                   .subscribe(
                       [weak](const nlohmann::json& reply) {
                           if (!weak)
                               return;
                           // find() needs an object, so any other reply takes end() and falls into
                           // the failure below. The checks run from left to right: status is known
                           // to be a boolean before its value is read, and data to be an object
                           // before its members are. A reply with status false fails even when its
                           // data is complete.
                           const auto status = reply.is_object() ? reply.find("status") : reply.end();
                           const auto data = reply.is_object() ? reply.find("data") : reply.end();
                           if (!reply.is_object() || status == reply.end() || !status->is_boolean() ||
                               data == reply.end() || !data->is_object() || !data->contains("sessionkey") ||
                               !(*data)["sessionkey"].is_string() || !data->contains("url") ||
                               !(*data)["url"].is_string() || !status->get<bool>()) {
                               weak->fail(QStringLiteral("微信二维码加载错误"));
                               return;
                           }
                           const QString key = QString::fromStdString((*data)["sessionkey"].get<std::string>());
                           LOGIN_PROCESS(QStringLiteral("加载微信二维码"));
                           // The address arrives percent-encoded, so %3A becomes a colon before
                           // parsing. Strict mode makes malformed text an invalid URL, which
                           // acceptedPageUrl refuses.
                           const QUrl url(QUrl::fromPercentEncoding(
                                              QByteArray::fromStdString((*data)["url"].get<std::string>())),
                                          QUrl::StrictMode);
                           // Another scheme could read local files: the old page and its key stay.
                           if (!acceptedPageUrl(url))
                               return;
                           weak->getQRCodeUrl(url, key);
                       },
                       [weak](const rx::Error& e) {
                           if (weak)
                               weak->fail(QStringLiteral("微信二维码加载错误") + e.message);
                       });
}

// Removes the page's script pieces that hide the code after a scan or a cancel, so that those
// steps no longer take it off the screen. With a display name it also removes the block of hints
// that carries that name. Each fragment is removed at its first occurrence only, and one that is
// not found changes nothing.
QString WXController::strippedPage(QString text, const QString& displayName)
{
    // The block must match the page character for character, including line breaks and the 10 and
    // 12 spaces of indentation. The name is HTML-escaped for the same reason.
    const QString ws10(10, QLatin1Char(' '));
    const QString ws12(12, QLatin1Char(' '));
    QStringList fragments{
        QStringLiteral(R"(jQuery(".js_status").hide(),jQuery(".js_qr_img").hide(),jQuery(".js_wx_after_scan").show(),)"),
        QStringLiteral(R"(jQuery(".js_status").hide(),jQuery(".js_qr_img").hide(),jQuery(".js_wx_after_cancel").show(),)"),
    };
    if (!displayName.isEmpty())
        fragments << QStringLiteral(R"(<div class="web_qrcode_tips js_web_qrcode_tips_normal"><i class="web_qrcode_tips_logo"></i>使用微信扫一扫登录</div>)") +
                         QLatin1Char('\n') + ws10 +
                         QStringLiteral(R"(<div class="web_qrcode_tips js_web_qrcode_tips_fast" style="display:none;"><i class="web_qrcode_tips_logo"></i>使用微信快捷登录</div>)") +
                         QLatin1Char('\n') + ws10 + QStringLiteral(R"(<div class="web_qrcode_app_wrp">)") +
                         QLatin1Char('\n') + ws12 + QStringLiteral("「<strong class=\"web_qrcode_app\">") +
                         displayName.toHtmlEscaped() + QStringLiteral("</strong>」") + QLatin1Char('\n') + ws10 +
                         QStringLiteral("</div>");
    for (const QString& fragment : fragments) {
        const qsizetype at = text.indexOf(fragment);
        if (at >= 0)
            text.remove(at, fragment.size());
    }
    return text;
}

void WXController::getQRCodeUrl(const QUrl& url, const QString& key)
{
    QPointer<WXController> weak(this);
    // Ends, unreported, with the page.
    HttpExchange::send(network_, url, "GET", {}, {}, http_limits::qrPage(),
                       [weak, url, key](const HttpExchange::Outcome& outcome) {
                           if (!weak)
                               return;
                           if (outcome.failure != HttpExchange::Failure::none) {
                               logWarning(QStringLiteral("QR page from %1 not loaded: %2").arg(url.host(), outcome.message));
                               weak->fail(QStringLiteral("二维码解析错误"));
                               return;
                           }
                           // Any status from 200 to 299 counts as loaded; 300 and above fails like
                           // a network error.
                           if (outcome.status < 200 || outcome.status >= 300) {
                               weak->fail(QStringLiteral("二维码解析错误"));
                               return;
                           }
                           // The key waits in pendingKey_ until the page has loaded. Until then
                           // sessionKey still belongs to the old page, which can still be scanned.
                           // It is set before loadHtml so that pageLoaded finds it.
                           weak->pendingKey_ = key;
                           weak->host_->loadHtml(strippedPage(QString::fromUtf8(outcome.body), wxSetting(displayNameKey)),
                                                 url);
                       });
}

void WXController::pageLoaded()
{
    if (finishing_)
        return;
    // The key belongs to the page that is now on screen.
    if (pendingKey_) {
        sessionKey = *pendingKey_;
        pendingKey_.reset();
    }
    logInfo(QStringLiteral("================ 登录二维码加载完成 "));
    QPointer<WXController> weak(this);
    // Reads the page's variable fordevtool, expected to be an address with a uuid in its query.
    // Any other result leaves the previous uuid and its query chain running.
    host_->evaluate(QStringLiteral("fordevtool"), [weak](const QVariant& result) {
        if (!weak || result.typeId() != QMetaType::QString)
            return;
        const QUrl url(result.toString());
        if (!url.isValid() || !url.hasQuery())
            return;
        const QUrlQuery query(url);
        if (!query.hasQueryItem(QStringLiteral("uuid")))
            return;
        weak->uuid = query.queryItemValue(QStringLiteral("uuid"), QUrl::FullyDecoded);
        // A new uuid ends the chain of the old one.
        ++weak->pollChain_;
        weak->pollTimer_.cancel();
        weak->pollRequest_.dispose();
        weak->resultOfZuvanorScaned();
    });
    lblTips->hide();
    imgCode->hide();
    if (QWidget* view = host_->view())
        view->show();
    refreshQRCode();
}

// Asks once whether the code was scanned and, on any reply without a result, asks again after a
// pause. At most one query or pause belongs to the current chain. After a failed query nothing is
// asked until another loaded page supplies a uuid.
void WXController::resultOfZuvanorScaned()
{
    if (!uuid || finishing_ || !services_->provider)
        return;
    logInfo(QStringLiteral("查询扫码结果"));
    const quint64 chain = pollChain_;
    QPointer<WXController> weak(this);
    pollRequest_ =
        services_->provider->request(ZuvanAPI::getScanQRLoginPC{*uuid})
            .subscribe(
                [weak, chain](const nlohmann::json& reply) {
                    if (!weak || chain != weak->pollChain_ || weak->finishing_)
                        return;
                    const auto data = reply.is_object() ? reply.find("data") : reply.end();
                    // Every value in data must be text, not just the two that are used: a number
                    // and token beside a field holding 3 count as no result. An empty object
                    // passes this test but fails the next one for lack of number.
                    bool allText = data != reply.end() && data->is_object();
                    if (allText)
                        for (const auto& [k, v] : data->items())
                            allText = allText && v.is_string();
                    if (allText && data->contains("number") && data->contains("token")) {
                        LOGIN_PROCESS(QStringLiteral("Zuvanor已扫码"));
                        weak->stopTimer();
                        // Everything needed later is copied to locals first. closePage disposes
                        // this very request and lets go of the page, and the callback runs after
                        // it, when the dialog is already closed.
                        const QString number = QString::fromStdString((*data)["number"].get<std::string>());
                        const QString token = QString::fromStdString((*data)["token"].get<std::string>());
                        auto scan = weak->zuvanorScanCallback;
                        weak->closePage();
                        if (scan)
                            scan(number, token);
                        return;
                    }
                    LOGIN_PROCESS(QStringLiteral("Zuvanor扫码错误"));
                    const int pause = rt::openSettingsStore()
                                          .value(QString::fromLatin1(pollIntervalKey), 2000)
                                          .toInt();
                    // The pause is in milliseconds, 2000 when nothing is set. A negative setting
                    // such as -5 becomes 0, so the next query follows without a wait.
                    weak->pollTimer_ = rt::after(rt::Millis(std::max(0, pause)), weak, [weak, chain] {
                        if (weak && chain == weak->pollChain_)
                            weak->resultOfZuvanorScaned();
                    });
                },
                [](const rx::Error&) {
                    // A failed query ends this chain.
                });
}

// Catches the return from WeChat: a main-frame http or https address with a code parameter. Only
// the presence of the parameter matters; its value is not read, and the caller gets the session
// key instead.
void WXController::navigation(const QUrl& url, bool mainFrame)
{
    if (finishing_ || !mainFrame)
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    if (!QUrlQuery(url).hasQueryItem(QStringLiteral("code")))
        return;
    // The shown page's key, taken now: a refresh within the next second must not change it.
    const QString key = sessionKey;
    stopTimer();
    // Set at once, not when the second is over, so that a page load, a failure or a scan reply in
    // between cannot start another ending.
    finishing_ = true;
    QPointer<WXController> weak(this);
    rt::after(rt::Millis(1000), this, [weak, key] {
        if (!weak)
            return;
        // The callback is copied before closePage because the page may be gone afterwards.
        auto cb = weak->callback;
        weak->closePage();
        if (cb)
            cb(key);
    });
}

void WXController::fail(const QString& logLine)
{
    if (finishing_)
        return;
    logError(logLine);
    signin_look::showToast(this, l10n::text(QStringLiteral("qrcode_req_error")));
    finishing_ = true;
    stopTimer();
    QPointer<WXController> weak(this);
    rt::after(rt::Millis(2500), this, [weak] {
        if (weak)
            weak->closePage();
    });
}

// The common end of every path, called directly by Cancel and also after finishing_ is already
// set. Raising pollChain_ makes a scan reply still on its way count as stale.
void WXController::closePage()
{
    finishing_ = true;
    stopTimer();
    pollTimer_.cancel();
    ++pollChain_;
    request_.dispose();
    pollRequest_.dispose();
    // A slot connected to closed must not delete the page directly, because window() is called on
    // it next.
    emit closed();
    // The dialog is found through window(), so the page must be inside it by now. If the page is a
    // window of its own, the cast gives null and only the signal is sent. deleteLater leaves the
    // objects alive until control is back in the event loop, since this often runs inside a
    // handler of the page.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog != static_cast<QWidget*>(this)) {
        dialog->done(QDialog::Rejected);
        dialog->deleteLater();
    }
}

// Creates the dialog and its page and starts loading before the window appears. setContent comes
// before start so that closePage can find the dialog whenever loading ends. The window deletes
// itself after closePage, so a caller that keeps the returned pointer should hold it in a
// QPointer.
WXWindowController* WXWindowController::present(SigninServicesPtr services, std::unique_ptr<QrWebHost> host,
                                                 std::function<void(const QString&)> callback,
                                                 std::function<void(const QString&, const QString&)> scanCallback,
                                                 QWidget* parent)
{
    auto* window = new WXWindowController(parent);
    auto* page = new WXController(std::move(services), std::move(host));
    window->setContent(page);
    page->start(std::move(callback), std::move(scanCallback));
    // Application-modal without a nested loop: the caller goes on at once.
    // (QDialog::open() would make it window-modal.)
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    return window;
}

WXWindowController::WXWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WXWindowController"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

// Call before the window is shown: a widget given a parent that is already visible stays hidden
// until its own show(). The dialog takes the page's size and keeps it, as the page's controls do
// not move.
void WXWindowController::setContent(WXController* page)
{
    page_ = page;
    page->setParent(this);
    setFixedSize(page->size());
    page->move(0, 0);
}
