// The login window's About page as its settings menu opens it: the version,
// the deployment's telephone and address, and the agreement line whose two
// links are blue and open their pages in the current language.

#include "SigninHarness.h"

#include "signin/AboutController.h"
#include "signin/AgreementText.h"
#include "signin/LoginHomeCoordinate.h"
#include "signin/LoginSetWindowController.h"

#include "kit/base/VersionInfo.h"
#include "l10n/Localizer.h"
#include "runtime/SettingsStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace signin_test;

namespace {

const QColor kLinkBlue{0x01, 0x7A, 0xFF};

struct AboutFixture {
    SigninHarness h;
    AboutController* page = nullptr;

    // `deployment`: the web host, telephone and address are set.
    explicit AboutFixture(bool deployment = true)
    {
        auto store = rt::openSettingsStore();
        for (const char* key : {agreement_text::hostKey, AboutController::supportPhoneKey, AboutController::webAddressKey})
            store.remove(QString::fromLatin1(key));
        if (deployment) {
            store.setValue(QString::fromLatin1(agreement_text::hostKey), QStringLiteral("https://www.example.com"));
            store.setValue(QString::fromLatin1(AboutController::supportPhoneKey), QStringLiteral("+86 10 1234 5678"));
            store.setValue(QString::fromLatin1(AboutController::webAddressKey), QStringLiteral("www.example.com"));
        }
        LoginHomeController* home = h.start(true);
        auto coordinator = h.coordinator.lock();
        coordinator->toAboutPage(home);
        page = qobject_cast<AboutController*>(coordinator->setWindowController->contentViewController());
        QTest::qWait(50);
    }
    ~AboutFixture()
    {
        if (auto coordinator = h.coordinator.lock(); coordinator && coordinator->setWindowController)
            coordinator->setWindowController->close();
        auto store = rt::openSettingsStore();
        for (const char* key : {agreement_text::hostKey, AboutController::supportPhoneKey, AboutController::webAddressKey})
            store.remove(QString::fromLatin1(key));
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }

    // Columns of the agreement line drawn in the link blue, left to right.
    std::vector<int> blueColumns() const
    {
        const QImage image = page->lblProtocol->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == kLinkBlue) {
                    columns.push_back(int(x / ratio));
                    break;
                }
        return columns;
    }
    // One click, kept apart from the one before so that no double click is made.
    void clickAt(int x)
    {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(page->lblProtocol, Qt::LeftButton, {}, QPoint(x, page->lblProtocol->height() / 2));
    }
};

} // namespace

TEST(LoginAboutPage, LinksAreBlueAndOpenTheirPagesInTheCurrentLanguage)
{
    AboutFixture f;
    ASSERT_TRUE(f.page);
    EXPECT_EQ(f.page->window()->size(), QSize(475, 380));
    EXPECT_EQ(f.page->lblVersion->text(), versionString());
    EXPECT_EQ(f.page->lblPhone->text(), QStringLiteral("+86 10 1234 5678"));
    EXPECT_EQ(f.page->lblNetAddress->text(), QStringLiteral("www.example.com"));

    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        QTest::qWait(20);
        const QString suffix = QString::fromLatin1(QByteArray(language).startsWith("zh") ? "cn" : "en");
        EXPECT_EQ(f.page->lblCopyright->text(), l10n::text(QStringLiteral("copyright")));
        ASSERT_FALSE(f.blueColumns().empty()) << "the titles are drawn in #017AFF";
        f.h.openedUrls.clear();
        // The middle of each title on the centred line.
        const QFontMetrics metrics(f.page->lblProtocol->font());
        const QString user = l10n::text(QStringLiteral("protocol_user"));
        const QString privacy = l10n::text(QStringLiteral("protocol_privacy"));
        const int left = (f.page->lblProtocol->width() - metrics.horizontalAdvance(user + QStringLiteral("  ") + privacy)) / 2;
        f.clickAt(left + metrics.horizontalAdvance(user) / 2);
        f.clickAt(left + metrics.horizontalAdvance(user + QStringLiteral("  ")) + metrics.horizontalAdvance(privacy) / 2);
        ASSERT_EQ(f.h.openedUrls.size(), 2u);
        EXPECT_EQ(f.h.openedUrls[0].toString().toStdString(), QStringLiteral("https://www.example.com/protocol/user-agreement-%1.html").arg(suffix).toStdString());
        EXPECT_EQ(f.h.openedUrls[1].toString().toStdString(), QStringLiteral("https://www.example.com/protocol/privacy-policy-%1.html").arg(suffix).toStdString());
    }
    EXPECT_EQ(f.page->lblVersion->text(), versionString()) << "set once";
}

// Without the deployment's settings the titles are plain text, not drawn as
// links, and no empty rows are left between the version and the line.
TEST(LoginAboutPage, WithoutSettingsNothingLooksLikeALinkOrLeavesABand)
{
    int shownGap = 0;
    int rows = 0;
    {
        AboutFixture shown;
        ASSERT_TRUE(shown.page);
        const auto top = [&shown](QWidget* label) { return label->mapTo(shown.page, QPoint(0, 0)).y(); };
        shownGap = top(shown.page->lblProtocol) - shown.page->lblVersion->geometry().bottom();
        rows = shown.page->lblPhone->height() + shown.page->lblNetAddress->height();
        EXPECT_LT(top(shown.page->lblVersion), top(shown.page->lblPhone));
        EXPECT_LT(top(shown.page->lblNetAddress), top(shown.page->lblProtocol));
    }
    AboutFixture f(false);
    ASSERT_TRUE(f.page);
    EXPECT_TRUE(f.blueColumns().empty());
    EXPECT_TRUE(f.page->lblPhone->isHidden());
    EXPECT_TRUE(f.page->lblNetAddress->isHidden());
    const int gap = f.page->lblProtocol->y() - f.page->lblVersion->geometry().bottom();
    EXPECT_LE(gap, shownGap - rows) << "the rows closed up";
    f.clickAt(f.page->lblProtocol->width() / 2);
    EXPECT_TRUE(f.h.openedUrls.empty());
}

TEST(LoginAboutPage, AgreementLineMarksTheFirstOccurrenceOfEachTitle)
{
    struct Case {
        QString user, privacy, html;
    };
    const QString open = QStringLiteral("<span style=\"white-space:pre-wrap; color:#000000\">");
    const auto a = [](const char* url, const QString& text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:#017AFF; text-decoration:none\">%2</a>")
            .arg(QString::fromLatin1(url), text);
    };
    const Case cases[] = {
        // Two spaces between the titles.
        {QStringLiteral("User"), QStringLiteral("Privacy"), open + a("u", QStringLiteral("User")) + QStringLiteral("  ") + a("p", QStringLiteral("Privacy")) + QStringLiteral("</span>")},
        // The privacy title inside the user title: its link lies on that first occurrence.
        {QStringLiteral("Terms & Privacy"), QStringLiteral("Privacy"),
         open + a("u", QStringLiteral("Terms &amp; ")) + a("p", QStringLiteral("Privacy")) + QStringLiteral("  Privacy</span>")},
        // An empty title has no place to link.
        {QString(), QStringLiteral("Privacy"), open + QStringLiteral("  ") + a("p", QStringLiteral("Privacy")) + QStringLiteral("</span>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutController::protocolLine(c.user, QStringLiteral("u"), c.privacy, QStringLiteral("p")), c.html);
    // A title without an address is plain text.
    EXPECT_EQ(AboutController::protocolLine(QStringLiteral("User"), QString(), QStringLiteral("Privacy"),
                                            QStringLiteral("p")),
              open + QStringLiteral("User  ") + a("p", QStringLiteral("Privacy")) + QStringLiteral("</span>"));
}
