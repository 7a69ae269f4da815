#pragma once

// The About page of the login window: version, copyright, the support
// telephone number, the product's web address and a line linking the user
// agreement and the privacy policy. The telephone number and the address are
// settings of the deployment; a label without one is left out.

#include "signin/SigninServices.h"

#include <QString>
#include <QWidget>

class QLabel;

class AboutController : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* supportPhoneKey = "aboutSupportPhone";
    static constexpr const char* webAddressKey = "aboutWebAddress";

    explicit AboutController(SigninServicesPtr services, QWidget* parent = nullptr);

    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblPhone = nullptr;
    QLabel* lblNetAddress = nullptr;
    QLabel* lblProtocol = nullptr;

    // Copyright, telephone, address and the agreement line in the current language.
    virtual void reloadTexts();

    // "<user>  <privacy>" as rich text: the first occurrence of each title
    // blue and linked to its address (plain without one); where the two
    // overlap the privacy link wins.
    static QString protocolLine(const QString& user, const QString& userUrl, const QString& privacy,
                                const QString& privacyUrl);

private:
    SigninServicesPtr services_;
    // Holds the telephone number and the address.
    QWidget* contactBlock_ = nullptr;
};
