#pragma once

// The join-company page: the company's eight-digit number, sent with the
// user's own account data. The service's answer closes the window after a
// success alert, or shows one of five short failure notes. Return sends too,
// at most once per 2 s, while the page is its window's content.

#include "settings/SettingsServices.h"

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QWidget>

#include <memory>

class EventMonitor;
class FlatButton;
class QLabel;
class QWindow;
class TextField;
class ZuvanorAPIProtocol;

class JoinCompanyController : public QWidget {
    Q_OBJECT
public:
    static constexpr int numberLength = 8;
    static constexpr qint64 returnIntervalMs = 2000;

    JoinCompanyController(std::shared_ptr<ZuvanorAPIProtocol> provider, SettingsServicesPtr services,
                          QWidget* parent = nullptr);
    ~JoinCompanyController() override;

    QLabel* lblTitle = nullptr;
    QLabel* lblNum = nullptr;
    QLabel* lblTips = nullptr;
    TextField* txtNum = nullptr;
    QWidget* line = nullptr;
    FlatButton* btnConfirm = nullptr;
    FlatButton* btnNumClear = nullptr;
    // Wall time (ms since 1970) of the last send by Return.
    qint64 interval = 0;

    // Exactly eight characters that read as one number.
    static bool isCompanyNumber(const QString& text);
    // The "data" text of a reply as a result code; nothing for any other form.
    static std::optional<int> resultCode(const nlohmann::json& reply);
    // The user's phone when bound, else the e-mail when bound, else "".
    static QString bindInfo(const std::optional<QString>& mobile, const std::optional<QString>& email);

    void joinCompany();

protected:
    virtual void setupClearButton();
    virtual void setupUI();
    virtual void bindEvent();
    virtual void reloadTexts();
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleEvent(QWindow* window, QEvent* event);
    void updateClearButton(const QString& text);
    void clearNumber();
    void handleJoinReply(const nlohmann::json& reply);
    void placeClearButton();
    void setLineColor(const QColor& color);

    std::shared_ptr<ZuvanorAPIProtocol> provider_;
    SettingsServicesPtr services_;
    std::unique_ptr<EventMonitor> eventMonitor_;
    rx::DisposeBag disposeBag_;
};
