#pragma once

// The About page of the settings window: the product icon, name and
// version, the support line, the download centre, the two agreements and
// the resignation of the signed-in account, which ends in the sign-in
// window once the service confirms it.

#include "settings/SettingsServices.h"

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QWidget>

#include <memory>

class FlatButton;
class QLabel;
class ZuvanorAPIProtocol;

class SetupAboutController : public QWidget {
    Q_OBJECT
public:
    SetupAboutController(std::shared_ptr<ZuvanorAPIProtocol> provider, SettingsServicesPtr services,
                         QWidget* parent = nullptr);
    ~SetupAboutController() override;

    QLabel* imgIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblPhone = nullptr;
    FlatButton* btnDownload = nullptr;
    FlatButton* btnUserProp = nullptr;
    FlatButton* btnPriProp = nullptr;
    FlatButton* btnDest = nullptr;
    QLabel* lblCopyright = nullptr;

    // Sends the resignation; run by the confirmation alert.
    void deactivateAccount();
    void reloadTexts();

    // A title without one leading "《" and one trailing "》".
    static QString stripBookBrackets(QString title);

private:
    void bindEvent();
    void openDownloadPage();
    void openUserAgreement();
    void openPrivacyPolicy();
    void openPage(const QString& address);
    void confirmAccountDeactivation();
    static void handleDeactivateReply(const SettingsServices& services, const nlohmann::json& reply);
    static void handleDeactivateFailure(const SettingsServices& services);

    std::shared_ptr<ZuvanorAPIProtocol> provider_;
    SettingsServicesPtr services_;
    rx::DisposeBag disposeBag_;
};
