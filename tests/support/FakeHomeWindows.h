#pragma once

// The settings, join-company and booking windows the home flow opens, as
// plain windows and pages that keep what they were asked: the settings
// window its selected page ("selectedPage"), a page its controller's name
// (object name), an edited booking's page the booking's id ("bookId"), the
// invitation page its text.

#include "base/SettingsWindows.h"
#include "data/BookMeetingItem.h"
#include "home/HomeServices.h"
#include "kit/ViewGeometry.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace testsupport {

class FakeSetupWindow final : public SetupWindowHost {
public:
    FakeSetupWindow() : SetupWindowHost(nullptr, Qt::Window) { setObjectName(QStringLiteral("SetupWindowController")); }
    void select(int type) override { setProperty("selectedPage", type); }
};

class FakeJoinCompanyWindow final : public JoinCompanyWindowHost {
public:
    FakeJoinCompanyWindow() : JoinCompanyWindowHost(nullptr, Qt::Window)
    {
        setObjectName(QStringLiteral("JoinCompanyWindowController"));
        (new QVBoxLayout(this))->setContentsMargins(0, 0, 0, 0);
    }
    QWidget* content() const override { return content_; }
    void showNewPage() override
    {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("JoinCompanyController"));
        setContent(page);
    }
    void setContent(QWidget* page) override { replaceContent(this, content_, page); }

private:
    QPointer<QWidget> content_;
};

inline QWidget* fakeHomePage(const char* controller)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(controller));
    return page;
}

// Binds the settings and join-company windows and the booking pages.
inline void bindFakeHomeWindows(HomeServices& s)
{
    s.makeSetupWindow = [](const std::shared_ptr<ZuvanorAPIProtocol>&) { return std::make_unique<FakeSetupWindow>(); };
    s.makeJoinCompanyWindow = [](const std::shared_ptr<ZuvanorAPIProtocol>&) {
        return std::make_unique<FakeJoinCompanyWindow>();
    };
    s.makeBookTypePage = [](const HomeServices&, std::function<void()>) { return fakeHomePage("BookTypeController"); };
    s.makeBookMeetingPage = [](const HomeServices&, const std::shared_ptr<BookMeetingItem>& item) {
        QWidget* page = fakeHomePage("BookMeetingController");
        page->setProperty("bookId", item->bookId);
        return page;
    };
    s.showBookInvitePage = [](QWidget* page, const QString& text) -> QWidget* {
        auto* txtView = qobject_cast<QPlainTextEdit*>(page);
        if (!txtView) {
            txtView = new QPlainTextEdit;
            txtView->setObjectName(QStringLiteral("BookInviteController"));
            txtView->setReadOnly(true);
        }
        txtView->setPlainText(text);
        return txtView;
    };
}

} // namespace testsupport
