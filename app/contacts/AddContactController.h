#pragma once

// The add and edit contact dialog: a name and a number, Save and Cancel.
// Save sends one contact command through the facade, waits for the reply
// (Save stays off meanwhile), reports the outcome once through tipsCallback
// and closes; a number that is already a contact is refused before anything
// is sent. The number is sent in its one form (account_name), however it is
// written. AddContactWinController is its application-modal window: opened
// with open(), ended with done() on every path. Return clicks Save at most
// once in 4 s, and only while the dialog's window is the active one.

#include "contacts/ContactOprType.h"
#include "kit/TextFieldDelegate.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class FlatButton;
class QLabel;
class RtcClientPort;
class TextField;

class AddContactController : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    static constexpr int nameMaxCharacters = 20;
    static constexpr qint64 returnGuardMs = 4000;

    AddContactController(std::shared_ptr<RtcClientPort> rtc, ContactOprType type, QWidget* parent = nullptr);
    ~AddContactController() override;

    QLabel* lblName = nullptr;
    QLabel* lblNumber = nullptr;
    QWidget* nameBorder = nullptr;
    TextField* txtName = nullptr;
    QWidget* numberBorder = nullptr;
    TextField* txtNumber = nullptr;
    FlatButton* btnAdd = nullptr;
    FlatButton* btnCancel = nullptr;
    FlatButton* btnNumClear = nullptr;
    FlatButton* btnNameClear = nullptr;
    int btnWidth = 100;

    const ContactOprType type;
    // The outcome, once, just before the window closes: success and a
    // localised message.
    std::function<void(bool success, const QString& message)> tipsCallback;
    // Whether a number (in its one form) already belongs to one of the
    // user's contacts.
    std::function<bool(const QString& number)> checkDuplicateCallback;
    // The country code of the region the typed number is of (a written "+86"
    // of it goes; another one is refused).
    QString regionCode = QStringLiteral("86");

    void reloadTexts();
    void updateSaveEnabled();
    void saveContact();
    // Ends the dialog's window (no report).
    void closeWindow();
    bool isWaitingForReply() const { return waiting_; }

    // TextFieldDelegate
    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

    // The Save rule on the two texts.
    static bool canSave(const ContactOprType& type, const QString& name, const QString& number);
    // Whether a reply confirms the command: its content is a JSON object
    // whose "return_code" is the Boolean true.
    static bool isConfirmed(const std::optional<QString>& content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void layoutPage();
    void finish(bool success, const QString& message);
    bool isModify() const;

    std::shared_ptr<RtcClientPort> rtc_;
    qint64 interval_ = 0;
    bool keyFilterInstalled_ = false;
    bool waiting_ = false;
};

class AddContactWinController : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize contentSize{400, 270};

    explicit AddContactWinController(ContactOprType type, QWidget* parent = nullptr);

    const ContactOprType type;
    void refreshTitle();
    // Ends the modal session and closes.
    void closeWindow();

    void setContent(AddContactController* page);
    AddContactController* content() const { return content_; }

private:
    QPointer<AddContactController> content_;
};
