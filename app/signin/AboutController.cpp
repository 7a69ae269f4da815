#include "signin/AboutController.h"

#include "signin/AgreementText.h"

#include "core/Tools.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/VersionInfo.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

namespace {

QLabel* aboutLabel(QWidget* parent, qreal size, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString settingText(const char* key)
{
    return rt::openSettingsStore().value(QString::fromLatin1(key)).toString().trimmed();
}

} // namespace

AboutController::AboutController(SigninServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("AboutController"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    lblVersion = aboutLabel(this, 14, Qt::black);
    lblCopyright = aboutLabel(this, 12, QColor(0x3B, 0x3B, 0x3B));
    lblPhone = aboutLabel(this, 12, QColor(0x3B, 0x3B, 0x3B));
    lblNetAddress = aboutLabel(this, 12, QColor(0x3B, 0x3B, 0x3B));
    lblProtocol = aboutLabel(this, 12, Qt::black);
    lblProtocol->setObjectName(QStringLiteral("lblProtocol"));
    auto* name = aboutLabel(this, 20, Qt::black);
    name->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 20));
    name->setText(l10n::text(QStringLiteral("about_name")));

    // The telephone number and the address are settings; without them the
    // block goes and the page closes up around the rest.
    contactBlock_ = new QWidget(this);
    auto* contact = new QVBoxLayout(contactBlock_);
    contact->setContentsMargins(0, 26, 0, 0);
    contact->setSpacing(10);
    contact->addWidget(lblPhone);
    contact->addWidget(lblNetAddress);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(name);
    column->addWidget(lblVersion);
    column->addWidget(contactBlock_);
    column->addSpacing(36);
    column->addWidget(lblProtocol);
    column->addWidget(lblCopyright);
    column->addStretch(1);

    // Set once: a language change leaves it.
    lblVersion->setText(versionString());
    lblProtocol->setTextFormat(Qt::RichText);
    lblProtocol->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lblProtocol->setOpenExternalLinks(false);
    QPointer<AboutController> weak(this);
    connect(lblProtocol, &QLabel::linkActivated, this, [weak](const QString& link) {
        const QUrl url(link, QUrl::StrictMode);
        if (weak && weak->services_ && weak->services_->openUrl && Tools::isWebUrl(url))
            weak->services_->openUrl(url);
    });
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    reloadTexts();
}

void AboutController::reloadTexts()
{
    lblCopyright->setText(l10n::text(QStringLiteral("copyright")));
    lblPhone->setText(settingText(supportPhoneKey));
    lblNetAddress->setText(settingText(webAddressKey));
    lblPhone->setHidden(lblPhone->text().isEmpty());
    lblNetAddress->setHidden(lblNetAddress->text().isEmpty());
    contactBlock_->setHidden(lblPhone->isHidden() && lblNetAddress->isHidden());
    lblProtocol->setText(protocolLine(l10n::text(QStringLiteral("protocol_user")), agreement_text::userAgreementUrl(),
                                      l10n::text(QStringLiteral("protocol_privacy")),
                                      agreement_text::privacyPolicyUrl()));
}

QString AboutController::protocolLine(const QString& user, const QString& userUrl, const QString& privacy,
                                      const QString& privacyUrl)
{
    const QString line = user + QStringLiteral("  ") + privacy;
    const QString urls[] = {userUrl, privacyUrl};
    // Which link each character carries: -1 none, 0 user, 1 privacy.
    std::vector<int> link(std::size_t(line.size()), -1);
    const QString titles[] = {user, privacy};
    for (int i = 0; i < 2; ++i) {
        if (titles[i].isEmpty())
            continue;
        const qsizetype at = line.indexOf(titles[i]);
        for (qsizetype c = at; c >= 0 && c < at + titles[i].size(); ++c)
            link[std::size_t(c)] = i;
    }
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap; color:#000000\">");
    for (qsizetype start = 0; start < line.size();) {
        const int which = link[std::size_t(start)];
        qsizetype end = start;
        while (end < line.size() && link[std::size_t(end)] == which)
            ++end;
        const QString run = line.mid(start, end - start).toHtmlEscaped();
        // A title without an address stays plain text.
        if (which < 0 || urls[which].isEmpty())
            html += run;
        else
            html += QStringLiteral("<a href=\"%1\" style=\"color:#017AFF; text-decoration:none\">%2</a>")
                        .arg(urls[which].toHtmlEscaped(), run);
        start = end;
    }
    return html + QStringLiteral("</span>");
}
