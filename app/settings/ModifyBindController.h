#pragma once

// The bind window's first page when a phone number or an e-mail address is
// bound: shows it and offers to unbind it (only while both are bound,
// behind the password check) or to change it (straight to the phone or
// e-mail page on a private deployment, else behind the password check).

#include "kit/FlatButtonLayout.h"
#include "runtime/Disposable.h"

#include <QString>
#include <QWidget>

#include <memory>

class BindWindowCoordinate;
class FlatButton;
class QLabel;

struct ModifyType {
    enum class Kind { phone, email };
    Kind kind = Kind::phone;
    // The bound number or address.
    QString value;

    static ModifyType phone(const QString& number) { return {Kind::phone, number}; }
    static ModifyType email(const QString& address) { return {Kind::email, address}; }
};

class ModifyBindController : public QWidget {
    Q_OBJECT
public:
    ModifyBindController(ModifyType type, std::shared_ptr<BindWindowCoordinate> coordinate,
                         QWidget* parent = nullptr);
    ~ModifyBindController() override;

    QLabel* lblTitle = nullptr;
    QLabel* lblSubTitle = nullptr;
    QLabel* lblDesc = nullptr;
    QLabel* lblDesc1 = nullptr;
    FlatButton* btnUnbind = nullptr;
    FlatButton* btnChangeBind = nullptr;
    QLabel* lblTips = nullptr;
    const ModifyType type;
    std::shared_ptr<BindWindowCoordinate> coordinate;

    void unbind();
    void change();

protected:
    virtual void setupUI();
    virtual void bindEvent();
    virtual void reloadTexts();
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyButtonLook();
    void onButtonMouse(FlatButton* button, MouseType type);

    rx::DisposeBag disposeBag_;
};
