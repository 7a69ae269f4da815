#pragma once

// The page of a meeting joined only to project the screen: the host, whether
// the user may share now and why not, and one share button.

#include "meeting_window/ConferenceViewModel.h"
#include "runtime/Disposable.h"

#include <QWidget>

#include <functional>

class FlatButton;
class QLabel;

class ScreenOnlyController : public QWidget {
    Q_OBJECT
public:
    explicit ScreenOnlyController(QWidget* parent = nullptr);
    ~ScreenOnlyController() override;

    static const QColor shareColor;
    static const QColor disabledColor;

    QWidget* containerView;
    QLabel* lblTitle;
    QLabel* lblTips;
    QLabel* lblHost;
    FlatButton* btnShare;
    int shareWidth = 0;
    ConferenceViewModelPtr large;
    QString host;
    std::function<void()> shareCallback;

    void updateShareState(const ConferenceViewModelPtr& large, const QString& host,
                          const QString& whiteboardName, std::function<void()> shareCallback);
    void refreshTexts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void setButtonEnabled(bool enabled);
    void layoutPage();

    rx::DisposeBag bag_;
};
