#pragma once

// The join-company window: a small white window without minimise or zoom
// buttons whose content is a fresh join page at every opening. Sign-out and
// a joined meeting end a running bind window and close it.

#include "settings/SettingsServices.h"

#include "base/SettingsWindows.h"

#include <QPointer>

#include <memory>

class ZuvanorAPIProtocol;

class JoinCompanyWindowController : public JoinCompanyWindowHost {
    Q_OBJECT
public:
    JoinCompanyWindowController(std::shared_ptr<ZuvanorAPIProtocol> provider, SettingsServicesPtr services,
                                QWidget* parent = nullptr);
    ~JoinCompanyWindowController() override;

    QWidget* content() const override { return content_; }
    void showNewPage() override;
    void setContent(QWidget* page) override;

    // The join-company window whose content is `page`; null if none.
    static JoinCompanyWindowController* of(const QWidget* page);

private:
    std::shared_ptr<ZuvanorAPIProtocol> provider_;
    SettingsServicesPtr services_;
    QPointer<QWidget> content_;
};
