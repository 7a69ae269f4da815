#pragma once

// The rename dialog (400 x 160): one name field of at most 20 display cells
// and 20 characters, a clear button, cancel and confirm. Confirming sends the
// trimmed name to the room, and only when it went out reports success, hands
// the name on and closes 2.5 s later.

#include "meeting_panels/PanelToast.h"

#include <QString>
#include <QWidget>

#include <functional>

class FlatButton;
class MemberRoomPort;
class QLabel;
class QLineEdit;

class NickNameWindow : public QWidget {
    Q_OBJECT
public:
    explicit NickNameWindow(MemberRoomPort& rtc);

    // Field text, confirm enabled for a non-blank name, and the callback.
    void setup(const QString& name, std::function<void(const QString&)> modifyCallback);
    void setupTexts();
    void confirm();

    PanelToast toast = showPanelToast;

    QLabel* lblTitle;
    QWidget* nameBorder;
    QLineEdit* txtName;
    FlatButton* btnNameClear;
    FlatButton* btnCancel;
    FlatButton* btnConfirm;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged(const QString& text);

    MemberRoomPort& rtc_;
    std::function<void(const QString&)> modifyCallback_;
};
