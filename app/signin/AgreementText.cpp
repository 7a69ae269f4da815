#include "signin/AgreementText.h"

#include "kit/KitFonts.h"
#include "l10n/Localizer.h"
#include "runtime/SettingsStore.h"

#include <QLabel>
#include <QUrl>

namespace agreement_text {

namespace {

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString agreementPage(const char* chinese, const char* english)
{
    QString host = rt::openSettingsStore().value(QString::fromLatin1(hostKey)).toString().trimmed();
    if (host.isEmpty())
        return QString();
    if (!host.contains(QLatin1String("://")))
        host.prepend(QLatin1String("http://"));
    QUrl url(host, QUrl::StrictMode);
    if (!isWebUrl(url))
        return QString();
    const bool zh = l10n::Localizer::shared().language().toLower().contains(QLatin1String("zh"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QString::fromLatin1(zh ? chinese : english));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QString linkHtml(const QString& text, const QString& url)
{
    const QString escaped = text.toHtmlEscaped();
    // Without an address the title is plain text, not drawn as a link.
    if (url.isEmpty())
        return escaped;
    return QStringLiteral("<a href=\"%1\" style=\"color:#017AFF; text-decoration:none\">%2</a>")
        .arg(url.toHtmlEscaped(), escaped);
}

} // namespace

QString userAgreementUrl()
{
    return agreementPage("/protocol/user-agreement-cn.html", "/protocol/user-agreement-en.html");
}

QString privacyPolicyUrl()
{
    return agreementPage("/protocol/privacy-policy-cn.html", "/protocol/privacy-policy-en.html");
}

QString lineHtml()
{
    const QString user = linkHtml(l10n::text(QStringLiteral("protocol_user")), userAgreementUrl());
    const QString privacy = linkHtml(l10n::text(QStringLiteral("protocol_privacy")), privacyPolicyUrl());
    return l10n::text(QStringLiteral("protocol_desc")).toHtmlEscaped().arg(user, privacy);
}

void setupLabel(QLabel* label, std::function<void(const QUrl&)> open)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QObject::connect(label, &QLabel::linkActivated, label, [open = std::move(open)](const QString& link) {
        const QUrl url(link, QUrl::StrictMode);
        if (isWebUrl(url) && open)
            open(url);
    });
}

} // namespace agreement_text
