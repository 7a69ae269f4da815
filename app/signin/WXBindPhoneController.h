#pragma once

// The phone-binding sheet after a WeChat sign-in: back, title, the phone
// panel on the model's relays, Next, and the agreement text with its links.

#include <QWidget>

#include <memory>

class FlatButton;
class PhoneCodePanel;
class QLabel;
class WxBindPhoneViewModel;

class WXBindPhoneController : public QWidget {
    Q_OBJECT
public:
    explicit WXBindPhoneController(QWidget* parent = nullptr);
    ~WXBindPhoneController() override;

    void setViewModel(std::unique_ptr<WxBindPhoneViewModel> model);
    WxBindPhoneViewModel* viewModel() const { return viewModel_.get(); }

    FlatButton* btnBack;
    QLabel* lblTitle;
    PhoneCodePanel* phoneContainer = nullptr;
    FlatButton* btnNext;
    QLabel* lblProtocol;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reloadTexts();
    void updateNextEnabled();
    void layoutControls();

    std::unique_ptr<WxBindPhoneViewModel> viewModel_;
};
