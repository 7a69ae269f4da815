#pragma once

// What the registration and forgotten-password pages share: back, the
// title with the switch to the other tab at its right, the phone and the
// e-mail code panel side by side (one in view), Next with its enabling by
// the tab in use, the model's errors in the tips alert, and Return for
// Next. Subclasses give the texts and what a tab switch does.

#include "core/CheckType.h"

#include <QWidget>

#include <memory>

class CodeCheckViewModel;
class EmailCodePanel;
class FlatButton;
class PhoneCodePanel;
class QLabel;
class ReturnKeyMonitor;

class CodeCheckPage : public QWidget {
    Q_OBJECT
public:
    ~CodeCheckPage() override;

    FlatButton* btnBack;
    QLabel* lblCurTitle;
    FlatButton* btnOtherTitle;
    PhoneCodePanel* phoneContainer = nullptr;
    EmailCodePanel* emailContainer = nullptr;
    FlatButton* btnNext;
    ReturnKeyMonitor* returnKey = nullptr;

    virtual void switchTab() = 0;
    virtual void reloadTexts() = 0;

protected:
    CodeCheckPage(const QString& name, std::unique_ptr<CodeCheckViewModel> model);

    CodeCheckViewModel& model() const { return *model_; }
    // Builds the panels and binds everything; run by the subclass's constructor.
    void setupPage();
    // Puts the tab's panel in view.
    void showTab(CheckType type);
    // Next's rule for the tab in use.
    void updateNext();
    void reloadPanelTexts();
    // The bottom of the panels' row, for what lies below it.
    int panelsBottom() const;
    virtual void layoutControls();
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CodeCheckViewModel> model_;
};
