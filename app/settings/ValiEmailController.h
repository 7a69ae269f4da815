#pragma once

// The bind window's page that binds an e-mail address: the address (taken
// exactly as typed) and the code with its count-down, or the password in a
// private deployment.

#include "settings/BindValueController.h"

class EmailCodePanel;
struct EmailRelays;

class ValiEmailController : public BindValueController {
    Q_OBJECT
public:
    explicit ValiEmailController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent = nullptr);
    ~ValiEmailController() override;

    EmailCodePanel* panel = nullptr;

protected:
    bool bindsEmail() const override { return true; }
    std::optional<QString> addressRefusal(const QString& typed) const override;
    QString keptAddress(const QString& typed) const override;
    ZuvanAPI codeRequest(const QString& address) const override;
    void codeStatus(const QString& status) override;

private:
    std::unique_ptr<EmailRelays> relays_;
};
