#pragma once

// The bind window's page that binds a phone number: region menu, number
// (at most 18 digits, checked for the chosen region), and the code with its
// count-down, or the password in a private deployment. The number is bound
// in its one form, without the dialling code.

#include "settings/BindValueController.h"

class PhoneCodePanel;
struct PhoneRelays;

class ValiPhoneController : public BindValueController {
    Q_OBJECT
public:
    explicit ValiPhoneController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent = nullptr);
    ~ValiPhoneController() override;

    PhoneCodePanel* panel = nullptr;

protected:
    bool bindsEmail() const override { return false; }
    std::optional<QString> addressRefusal(const QString& typed) const override;
    QString keptAddress(const QString& typed) const override;
    ZuvanAPI codeRequest(const QString& address) const override;
    void codeStatus(const QString& status) override;
    void refreshTexts() override;

private:
    std::unique_ptr<PhoneRelays> relays_;
};
