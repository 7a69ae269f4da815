#pragma once

// One 50-point row of the member list: round picture, name with roles,
// grouped number, microphone with live level, camera and share icons, and
// the more, microphone and private-chat buttons shown while hovered.

#include "meeting_window/ConferenceViewModel.h"
#include "runtime/Disposable.h"

#include <QString>
#include <QWidget>

#include <optional>

class FlatButton;
class QLabel;
class VoiceView;
class Participants;

// The row's requests to the member list.
class MeetingMemberCellOprProtocol {
public:
    virtual ~MeetingMemberCellOprProtocol() = default;
    virtual void showOprMenu(QWidget* sender, class MeetingMemberCell* cell, const std::shared_ptr<Participants>& member) = 0;
    virtual void micSwitch(bool isCloseMic, const QString& number, int row) = 0;
    virtual void chatPrivate(const QString& number) = 0;
};

class MeetingMemberCell : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMemberCell(QWidget* parent = nullptr);
    ~MeetingMemberCell() override;

    static constexpr int rowHeight = 50;

    void configure(const ConferenceViewModelPtr& member, bool isHost, bool isSelf, int idx);
    void updateState();
    void updateMediaState();
    // Follows the member's level relay; a new bind ends the previous one.
    void bindVoiceLevel();
    void updateMoreButton();

    ConferenceViewModelPtr member;
    MeetingMemberCellOprProtocol* delegate = nullptr;
    int idx = -1;
    bool isSelf = false;
    bool isHost = false;
    bool isSelected = false;
    bool stoptrack = false;

    QLabel* imgAvatar;
    QLabel* lblName;
    QLabel* lblNumber;
    FlatButton* btnMenu;
    QLabel* imgMic;
    QLabel* imgVideo;
    QLabel* imgShare;
    FlatButton* btnMore;
    FlatButton* btnMicSwt;
    FlatButton* btnPrivate;
    VoiceView* voiceView;

    // Names of the images shown, for the icons drawn from them.
    QString micImage() const { return micImage_; }
    QString videoImage() const { return videoImage_; }
    QString shareImage() const { return shareImage_; }
    QString moreImage() const { return moreImage_; }
    // Levels drawn since the last bind.
    int levelsDrawn() const { return levelsDrawn_; }

    void setShareImage(const QString& name);
    void setMoreImage(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setMicImage(const QString& name);
    void setVideoImage(const QString& name);
    void applyTexts();
    void setupMouse();

    QString micImage_, videoImage_, shareImage_, moreImage_;
    std::optional<rx::Disposable> levelSubscription_;
    int levelsDrawn_ = 0;
};
