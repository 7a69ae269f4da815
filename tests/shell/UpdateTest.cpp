#include "ShellFixture.h"

#include "kit/FlatButton.h"
#include "kit/base/VersionInfo.h"
#include "l10n/Localizer.h"
#include "shell/UpdateController.h"
#include "shell/UpdateVersion.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

using namespace shelltest;

TEST(UpdateVersionTest, OfferedAgainstRunning)
{
    struct Row {
        const char* offered;
        std::optional<QString> version;
        std::optional<QString> build;
        bool newer;
    };
    const Row rows[] = {
        {"2.0.0(100)_Release", "1.9.9", "99", true},
        {"1.2.3", "1.2.3", "7", false},
        {"V2.0.0", "1.0.0", "1", false},
        // Parts compare as numbers, not as run-together digits.
        {"1.3.0", "1.2.10", "5", true},
        {"1.2.10", "1.3.0", "5", false},
        {"1.2.3(8)", "1.2.3", "7", true},
        {"1.2.3(7)", "1.2.3", "7", false},
        {"1.2.3(6)", "1.2.3", "7", false},
        {"1.2", "1.2.0", "7", false},
        {"1.2.0.1", "1.2", "7", true},
        // A running build without a build number is judged by its version.
        {"2.0.0", "1.9.9", std::nullopt, true},
        {"1.9.9(50)", "1.9.9", std::nullopt, false},
        {"2..0", "1.0.0", "1", false},
        {"", "1.0.0", "1", false},
        {"2.0.0", std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offered);
        const auto offered = UpdateVersion::parseOffered(QString::fromLatin1(row.offered));
        const auto running = UpdateVersion::running(row.version, row.build);
        EXPECT_EQ(offered && running && offered->isNewerThan(*running), row.newer);
    }
    EXPECT_EQ(UpdateVersion::displayText(QStringLiteral("2.0.0(100)_Release")), QStringLiteral("2.0.0(100)"));
    EXPECT_EQ(UpdateVersion::displayText(QStringLiteral("2.0.0")), QStringLiteral("2.0.0"));
}

TEST_F(ShellTest, TheUpdateReplyIsJudgedOnceAndRecorded)
{
    auto& application = makeApp();
    QStringList shown;
    application.showUpdatePanel = [&](const QString& offered) { shown.append(offered); };
    ASSERT_TRUE(appVersionNum());
    application.checkUpdateStatus(nlohmann::json::object());
    application.checkUpdateStatus(nlohmann::json::array({1}));
    application.checkUpdateStatus({{"versionName", 5}});
    EXPECT_TRUE(log->matching("record.").isEmpty());
    application.checkUpdateStatus({{"versionName", "0.0.1"}});
    EXPECT_TRUE(shown.isEmpty());
    application.checkUpdateStatus({{"versionName", "999.0.0(1)_Release"}, {"url", "http://a/b"}});
    EXPECT_EQ(shown, QStringList{"999.0.0(1)"});
    EXPECT_EQ(log->matching("record.4 检查版本更新"),
              (QStringList{"record.4 检查版本更新{\"versionName\":\"0.0.1\"}",
                           "record.4 检查版本更新{\"url\":\"http://a/b\",\"versionName\":\"999.0.0(1)_Release\"}"}));

    // Launch: the reply reaches the check; a failed request is ignored.
    shown.clear();
    provider->updateReply = nlohmann::json{{"versionName", "999.1"}};
    application.start();
    EXPECT_EQ(shown, QStringList{"999.1"});
}

TEST_F(ShellTest, TheUpdatePanel)
{
    UpdateWindowController panel(QStringLiteral("2.0.0(100)"));
    UpdateController* c = panel.controller();
    QList<QUrl> opened;
    c->openUrl = [&](const QUrl& url) {
        log->add(QStringLiteral("open ") + url.toString());
        opened.append(url);
        return true;
    };
    c->quit = [&] { log->add(QStringLiteral("quit")); };
    ASSERT_TRUE(panel.showPanel());

    EXPECT_EQ(c->lblTitle()->text(), l10n::text(QStringLiteral("ver_new")));
    EXPECT_EQ(c->lblVersion()->text(), l10n::text(QStringLiteral("ver_client")) + QStringLiteral(" : 2.0.0(100)"));
    EXPECT_EQ(c->lblVersion()->textFormat(), Qt::PlainText);
    EXPECT_EQ(c->btnUpdate()->text(), l10n::text(QStringLiteral("ver_update")));
    EXPECT_EQ(c->btnExit()->text(), l10n::text(QStringLiteral("close_zuvanor")));
    // Each title fits its button, inside the panel.
    for (FlatButton* button : {c->btnUpdate(), c->btnExit()}) {
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->title()) + 20);
        EXPECT_TRUE(c->rect().contains(QRect(button->mapTo(c, QPoint(0, 0)), button->size())));
    }

    EXPECT_EQ(panel.size(), QSize(480, 220));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel.pos(), QPoint(visible.x() + (visible.width() - 480) / 2, visible.y() + (visible.height() - 220) / 2));
    EXPECT_EQ(panel.windowModality(), Qt::ApplicationModal);
    const auto flags = panel.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(panel.close());
    EXPECT_TRUE(panel.isVisible());

    for (FlatButton* button : {c->btnUpdate(), c->btnExit()}) {
        const QImage image = button->grab().toImage();
        const int mid = image.height() / 2;
        QStringList edge;
        for (int x = 0; x < 3; ++x)
            edge.append(QColor(image.pixel(x, mid)).name());
        EXPECT_TRUE(edge.contains(QStringLiteral("#9c9c9c"))) << edge.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, 2)).name(), QStringLiteral("#ffffff"));
    }
    EXPECT_EQ(QColor(panel.grab().toImage().pixel(5, 5)).name(), QStringLiteral("#ffffff"));

    c->btnUpdate()->click();
    EXPECT_EQ(entries({"open", "notify.app", "quit"}),
              (QStringList{QStringLiteral("open ") + UpdateController::defaultDownloadUrl, "notify.app_terminal_notify",
                           "quit"}));
    log->clear();
    c->btnExit()->click();
    EXPECT_EQ(entries({"open", "notify.app", "quit"}), (QStringList{"notify.app_terminal_notify", "quit"}));
}
