#pragma once

// The bind window's password check before a phone number or an e-mail
// address is bound, changed or removed. A correct password removes the
// binding itself (unbind) or hands over to the phone or e-mail page; a
// wrong one shows "pwd_error". Return submits too, at most once per 4 s and
// only while this page is on top of its window.

#include "settings/ValiPwdFor.h"

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QWidget>

#include <memory>

class BindWindowCoordinate;
class BindReturnKey;
class FlatButton;
class QLabel;
class SecureTextField;

class ValiPwdController : public QWidget {
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 3000;
    static constexpr int maxPasswordCount = 20;

    ValiPwdController(std::shared_ptr<BindWindowCoordinate> coordinate, ValiPwdFor valiType,
                      QWidget* parent = nullptr);
    ~ValiPwdController() override;

    FlatButton* btnBack = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblSubTitle = nullptr;
    SecureTextField* txtPwd = nullptr;
    QWidget* line = nullptr;
    QLabel* lblTips = nullptr;
    FlatButton* btnNext = nullptr;

    std::shared_ptr<BindWindowCoordinate> coordinate;
    const ValiPwdFor valiType;

    void unbind(const QString& phoneOrEmail);
    bool isReturnMonitorRunning() const;

protected:
    virtual void setupUI();
    virtual void bindEvents();
    virtual void refreshTexts();
    void hideEvent(QHideEvent* event) override;

private:
    void next();
    void passwordChecked(bool correct);
    void textChanged(const QString& text);
    void handleUnbindReply(const nlohmann::json& reply, const QString& qpNum);
    void unbindFailed();

    std::unique_ptr<BindReturnKey> returnKey_;
    rx::DisposeBag disposeBag_;
};
