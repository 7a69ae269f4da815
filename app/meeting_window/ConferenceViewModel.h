#pragma once

// One video source of the meeting page: a member's camera or a shared
// screen. Views bind to its relays, so a change reaches every view showing
// the source without a new layout.

#include "runtime/Subjects.h"
#include "signalling/models/Participants.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// Numbers compare as optionals, views by identity.
struct videoData {
    std::optional<QString> number;
    QPointer<QWidget> video;
    friend bool operator==(const videoData& a, const videoData& b)
    {
        return a.number == b.number && a.video.data() == b.video.data();
    }
};

struct localVideoData {
    std::optional<QString> number;
    QPointer<QWidget> localVideo;
    friend bool operator==(const localVideoData& a, const localVideoData& b)
    {
        return a.number == b.number && a.localVideo.data() == b.localVideo.data();
    }
};

struct voiceLevelData {
    std::optional<QString> number;
    std::optional<qint32> level;
    friend bool operator==(const voiceLevelData& a, const voiceLevelData& b) = default;
};

// Shared by reference (identity matters). The video views are made and
// owned by the media layer; views that show them only re-parent them and
// give them back (setParent(nullptr)) without deleting them. Every push
// happens on the main thread.
class ConferenceViewModel {
public:
    // Null without a member.
    static std::shared_ptr<ConferenceViewModel> make(std::shared_ptr<Participants> member,
                                                     QWidget* videoView = nullptr);

    ConferenceViewModel(const ConferenceViewModel&) = delete;
    ConferenceViewModel& operator=(const ConferenceViewModel&) = delete;

    std::shared_ptr<Participants> member;
    qint32 voiceLevel = 0;
    QSizeF videoSize{0, 0};

    QWidget* videoView() const { return videoView_.data(); }
    // Stores the view, then pushes videoData(member number, view).
    void setVideoView(QWidget* view);
    QWidget* localView() const { return localView_.data(); }
    // Stores the view, then pushes localVideoData(member number, view).
    void setLocalView(QWidget* view);

    // Created on first use with their first values; never empty.
    const rx::Relay<std::optional<videoData>>& rxVideo() const;
    const rx::Relay<std::optional<localVideoData>>& rxLocalVideo() const;
    const rx::Relay<std::optional<QString>>& rxName() const;
    const rx::Relay<std::optional<QString>>& rxHeader() const;
    const rx::Relay<bool>& rxIsCloseVideo() const;
    const rx::Relay<bool>& rxIsCloseMic() const;
    const rx::Relay<bool>& rxIsCloseSpeaker() const;
    const rx::Relay<bool>& rxIsHost() const;
    const rx::Relay<bool>& rxIsCoHost() const;
    const rx::Relay<std::optional<voiceLevelData>>& rxVoiceLevel() const;

    // Replaces `member` (when given), then publishes name, avatar, camera,
    // microphone, speaker, host and co-host, in that order.
    void update(std::shared_ptr<Participants> newMember);
    // Stores `level` and pushes it with the member's number.
    void pushVoiceLevel(qint32 level);

    // A new source of the same member and views with fresh relays; only its
    // local-video relay has been pushed.
    std::shared_ptr<ConferenceViewModel> copy() const;

    std::optional<QString> number() const { return member ? member->number : std::nullopt; }

private:
    ConferenceViewModel(std::shared_ptr<Participants> m, QWidget* view);

    QPointer<QWidget> videoView_;
    QPointer<QWidget> localView_;
    mutable std::optional<rx::Relay<std::optional<videoData>>> rxVideo_;
    mutable std::optional<rx::Relay<std::optional<localVideoData>>> rxLocalVideo_;
    mutable std::optional<rx::Relay<std::optional<QString>>> rxName_;
    mutable std::optional<rx::Relay<std::optional<QString>>> rxHeader_;
    mutable std::optional<rx::Relay<bool>> rxIsCloseVideo_;
    mutable std::optional<rx::Relay<bool>> rxIsCloseMic_;
    mutable std::optional<rx::Relay<bool>> rxIsCloseSpeaker_;
    mutable std::optional<rx::Relay<bool>> rxIsHost_;
    mutable std::optional<rx::Relay<bool>> rxIsCoHost_;
    mutable std::optional<rx::Relay<std::optional<voiceLevelData>>> rxVoiceLevel_;
};

using ConferenceViewModelPtr = std::shared_ptr<ConferenceViewModel>;
