#pragma once

// The pages after a finished registration or password reset: a title, a
// tip and a button back to the login form. The registration pages also
// take Return for it; the public one has a back arrow too, the private one
// shows the new account number with a copy button.

#include <QWidget>

#include <memory>

class FlatButton;
class QLabel;
class ReturnKeyMonitor;
class SuccessViewModel;

class SuccessPage : public QWidget {
    Q_OBJECT
public:
    ~SuccessPage() override;

    SuccessViewModel* viewModel() const { return viewModel_.get(); }

    QLabel* lblTitle;
    QLabel* lblTips;
    FlatButton* btnToLogin;
    ReturnKeyMonitor* returnKey = nullptr;

    void reloadTexts();

protected:
    SuccessPage(const QString& name, std::unique_ptr<SuccessViewModel> model, const char* titleKey,
                const char* tipKey, bool takesReturn);

    // Texts beyond the title and tip; the pages that have none keep this.
    virtual void reloadOwnTexts() {}
    virtual void layoutControls();
    void resizeEvent(QResizeEvent* event) override;
    // The bottom of the tip, for what lies below it.
    int tipsBottom() const;

private:
    std::unique_ptr<SuccessViewModel> viewModel_;
    const char* titleKey_;
    const char* tipKey_;
};

class RegistSuccessController final : public SuccessPage {
    Q_OBJECT
public:
    explicit RegistSuccessController(std::unique_ptr<SuccessViewModel> model);

    FlatButton* btnBack;

protected:
    void layoutControls() override;
};

class PrivateRegistSuccessController final : public SuccessPage {
    Q_OBJECT
public:
    explicit PrivateRegistSuccessController(std::unique_ptr<SuccessViewModel> model);

    QLabel* lblNumber;
    FlatButton* btnCopy;

    // Puts the saved account number, as stored, on the clipboard and says so.
    void copyNumber();

protected:
    void reloadOwnTexts() override;
    void layoutControls() override;
};

class ResetSuccessController final : public SuccessPage {
    Q_OBJECT
public:
    explicit ResetSuccessController(std::unique_ptr<SuccessViewModel> model);
};
