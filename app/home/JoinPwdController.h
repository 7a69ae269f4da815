#pragma once

// The meeting password prompt: a window-modal sheet over the joining page
// that collects a four-digit password and hands it to its opener. It closes
// on Cancel (without calling back), on a joined meeting and on logout.

#include <QDialog>

#include <functional>

class FlatButton;
class QLabel;
class TextField;

class JoinPwdController : public QDialog {
    Q_OBJECT
public:
    explicit JoinPwdController(QWidget* parent);
    ~JoinPwdController() override;

    QLabel* lblTitle = nullptr;
    TextField* txtPwd = nullptr;
    FlatButton* btnCancel = nullptr;
    FlatButton* btnJoin = nullptr;
    FlatButton* btnPwdClear = nullptr;
    std::function<void(const QString& password)> joinCallback;

    void reloadTexts();
    // Join is enabled exactly for a four-character number.
    static bool isJoinable(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateJoinEnabled();
    // The prompt's window active, the typing in its field.
    void takeFocus();

    qint64 interval_ = 0;
    bool keyFilterInstalled_ = false;
    bool keyFilterRemoved_ = false;
};
