/*
 * Each page built here is the same widget class, told apart by its object name, so a test can
 * recognise the sheet on top without running a real page. A factory method gives the page the
 * coordinate it received and, where the navigation also hands over an account, region or token,
 * copies that into optional fields for the test to read. Pages are returned without a parent, so
 * whoever asked for one takes it over.
 */
#pragma once

// The registration and recovery pages as the sign-in tests see them: plain
// pages named after the real ones that keep what the navigation hands them
// and go back on their arrow.

#include "signin/AccountPages.h"
#include "signin/LoginCoordinate.h"

#include "core/CheckType.h"

#include <QPushButton>
#include <QWidget>

namespace signin_test {

class StubSheetPage : public QWidget {
public:
    // The page shares ownership of the coordinate, which therefore lives at least as long as the
    // page. The button is the page's child and the page is the connection's context, so the lambda
    // cannot run once the page is gone.
    StubSheetPage(const QString& name, std::shared_ptr<LoginCoordinate> c) : coordinate(std::move(c))
    {
        setObjectName(name);
        auto* back = new QPushButton(QStringLiteral("<"), this);
        back->setGeometry(14, 20, 25, 25);
        QObject::connect(back, &QPushButton::clicked, this, [this] { coordinate->dismissTopController(); });
    }

    std::shared_ptr<LoginCoordinate> coordinate;
    // These stay empty unless a factory method fills them, so a value that was not handed over
    // differs from an empty string.
    std::optional<QString> account;
    std::optional<QString> region;
    std::optional<QString> token;
    CheckType valiType = CheckType::phone;
};

class StubAccountPages final : public AccountPages {
public:
    QWidget* registerPage(const std::shared_ptr<LoginCoordinate>& c) override
    {
        return new StubSheetPage(QStringLiteral("RegisterController"), c);
    }
    QWidget* privateRegistPage(const std::shared_ptr<LoginCoordinate>& c) override
    {
        return new StubSheetPage(QStringLiteral("PrivateRegistController"), c);
    }
    QWidget* personInfoPage(const std::shared_ptr<LoginCoordinate>& c, const QString& account,
                            const std::optional<QString>& region, const QString& token) override
    {
        auto* page = new StubSheetPage(QStringLiteral("PersonInfoSetController"), c);
        page->account = account;
        page->region = region;
        page->token = token;
        return page;
    }
    QWidget* registSuccessPage(const std::shared_ptr<LoginCoordinate>& c, bool privateDeployment) override
    {
        return new StubSheetPage(privateDeployment ? QStringLiteral("PrivateRegistSuccessController")
                                                   : QStringLiteral("RegistSuccessController"),
                                 c);
    }
    QWidget* forgetPwdPage(const std::shared_ptr<LoginCoordinate>& c) override
    {
        return new StubSheetPage(QStringLiteral("ForgetPwdController"), c);
    }
    void switchToEmail(QWidget* page) override
    {
        // A null pointer or a widget of another class makes the cast null, and the call then
        // changes nothing.
        if (auto* stub = dynamic_cast<StubSheetPage*>(page))
            stub->valiType = CheckType::email;
    }
    QWidget* newPwdPage(const std::shared_ptr<LoginCoordinate>& c, const QString& account,
                        const QString& token) override
    {
        auto* page = new StubSheetPage(QStringLiteral("NewPwdController"), c);
        page->account = account;
        page->token = token;
        return page;
    }
    QWidget* resetSuccessPage(const std::shared_ptr<LoginCoordinate>& c) override
    {
        return new StubSheetPage(QStringLiteral("ResetSuccessController"), c);
    }
};

} // namespace signin_test
