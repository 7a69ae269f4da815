#pragma once

// The floating strip shown while the user shares: microphone with the
// speaker's level, "cur_speakers" + name, a fold button and a double-click
// area that brings the meeting window back. ConferenceToolWindowController is
// its frameless, always-on-top window, left out of screen captures.

#include "meeting_window/ConferenceViewModel.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class FlatButton;
class QLabel;
class ScreenInfo;
class VoiceView;

class ConferenceToolController : public QWidget {
    Q_OBJECT
public:
    explicit ConferenceToolController(const ScreenInfo& screens, QWidget* parent = nullptr);
    ~ConferenceToolController() override;

    QLabel* imgIcon;
    QWidget* line;
    QLabel* lblSpeaker;
    FlatButton* btnTool;
    QWidget* btnDoubleClick;
    VoiceView* voiceView;
    int iconWidth = 20;
    int lblWidth = 179;
    qint32 lastLevel = 0;
    std::optional<rt::SteadyTime> lastUpdateTime;
    QString speaker;
    // The name the strip shows now (the hold may keep it behind `speaker`).
    QString shownSpeaker() const { return shownSpeaker_; }
    bool isShow = true;
    QPointer<QWidget> mainWindow;
    bool selfShare = false;

    void updateSpeaker(const ConferenceViewModelPtr& source);
    void updateVoiceLevel(const QString& name, qint32 level);
    void showMainWindow();
    // The fold button's action (after its 500 ms throttle).
    void toggleFold();
    // The frame the last fold or unfold moves the window to.
    std::optional<QRect> targetFrame() const { return targetFrame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString shownSpeaker_;
    // Where the left button went down on the strip or its fold button.
    std::optional<QPoint> pressAt_;
    // The press moves the window.
    bool dragging_ = false;
    bool movedFromPress(const QMouseEvent* event) const;
    // A drag moves the window. False when it does not move.
    bool dragWindow(const QMouseEvent* event);
    void pressed(const QMouseEvent* event);
    void refreshSpeakerText();
    void showName(const QString& name);
    void layoutStrip();

    const ScreenInfo& screens_;
    std::optional<QRect> targetFrame_;
    QPointer<QObject> foldAnimation_;
    rx::DisposeBag bag_;
};

class ConferenceToolWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ConferenceToolWindowController(QWidget* parent = nullptr);
    ~ConferenceToolWindowController() override;

    // The strip; owned by this window.
    void setContentViewController(ConferenceToolController* content);
    ConferenceToolController* contentViewController() const { return content_; }
    // 240 × 36 at the right edge of the first screen's visible area, its
    // lower edge 40 above the area's: below the annotation tool bar, whose
    // lower edge is 90 above it, so that neither covers the other however
    // narrow the screen. That size is the minimum; left where it is when
    // there is no screen.
    void placeOnFirstScreen(const ScreenInfo& screens);

private:
    ConferenceToolController* content_ = nullptr;
};
