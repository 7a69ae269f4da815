/*
 * Holds one participant's state for the meeting views and publishes it through relays that are
 * created on first use. The setters, update and pushVoiceLevel store the value first and then push
 * it, so a subscriber that reads the model back finds the new state. Pushes belong on the main
 * thread. make refuses a null member and update keeps the old one when given null, which lets
 * update read the member without a check.
 */
#include "meeting_window/ConferenceViewModel.h"

#include "runtime/MainThread.h"

namespace {

// The initial value counts only on the first call. The returned reference points into the slot, so
// it must not outlive the view model.
template <class T>
const rx::Relay<T>& conferenceLazyRelay(std::optional<rx::Relay<T>>& slot, T initial)
{
    if (!slot)
        slot.emplace(std::move(initial));
    return *slot;
}

// Views read the relays on the main thread; pushes from elsewhere would race them.
void assertConferencePushOnMain()
{
    // Checked only where Qt's asserts are compiled in; in other builds the callers alone keep this
    // rule.
    Q_ASSERT_X(rt::isMainThread(), "ConferenceViewModel", "relay pushed off the main thread");
}

} // namespace

std::shared_ptr<ConferenceViewModel> ConferenceViewModel::make(std::shared_ptr<Participants> member,
                                                               QWidget* videoView)
{
    if (!member)
        return nullptr;
    return std::shared_ptr<ConferenceViewModel>(new ConferenceViewModel(std::move(member), videoView));
}

ConferenceViewModel::ConferenceViewModel(std::shared_ptr<Participants> m, QWidget* view)
    : member(std::move(m)), videoView_(view)
{
}

void ConferenceViewModel::setVideoView(QWidget* view)
{
    assertConferencePushOnMain();
    videoView_ = view;
    // A null view is pushed as well: data with a number but no view, which differs from the
    // relay's starting nullopt.
    rxVideo().accept(videoData{number(), videoView_});
}

void ConferenceViewModel::setLocalView(QWidget* view)
{
    assertConferencePushOnMain();
    localView_ = view;
    rxLocalVideo().accept(localVideoData{number(), localView_});
}

const rx::Relay<std::optional<videoData>>& ConferenceViewModel::rxVideo() const
{
    return conferenceLazyRelay<std::optional<videoData>>(rxVideo_, std::nullopt);
}
const rx::Relay<std::optional<localVideoData>>& ConferenceViewModel::rxLocalVideo() const
{
    return conferenceLazyRelay<std::optional<localVideoData>>(rxLocalVideo_, std::nullopt);
}
const rx::Relay<std::optional<QString>>& ConferenceViewModel::rxName() const
{
    return conferenceLazyRelay<std::optional<QString>>(rxName_, std::nullopt);
}
const rx::Relay<std::optional<QString>>& ConferenceViewModel::rxHeader() const
{
    return conferenceLazyRelay<std::optional<QString>>(rxHeader_, std::nullopt);
}
// Camera, microphone and speaker count as closed until the first update says otherwise.
const rx::Relay<bool>& ConferenceViewModel::rxIsCloseVideo() const { return conferenceLazyRelay(rxIsCloseVideo_, true); }
const rx::Relay<bool>& ConferenceViewModel::rxIsCloseMic() const { return conferenceLazyRelay(rxIsCloseMic_, true); }
const rx::Relay<bool>& ConferenceViewModel::rxIsCloseSpeaker() const
{
    return conferenceLazyRelay(rxIsCloseSpeaker_, true);
}
const rx::Relay<bool>& ConferenceViewModel::rxIsHost() const { return conferenceLazyRelay(rxIsHost_, false); }
const rx::Relay<bool>& ConferenceViewModel::rxIsCoHost() const { return conferenceLazyRelay(rxIsCoHost_, false); }
const rx::Relay<std::optional<voiceLevelData>>& ConferenceViewModel::rxVoiceLevel() const
{
    return conferenceLazyRelay<std::optional<voiceLevelData>>(rxVoiceLevel_, std::nullopt);
}

// Called with null, it pushes the present member's values again, for example after that object was
// changed in place.
void ConferenceViewModel::update(std::shared_ptr<Participants> newMember)
{
    assertConferencePushOnMain();
    if (newMember)
        member = std::move(newMember);
    // Works from one copy, so all the pushes describe the same state even if a subscriber replaces
    // or changes the member midway.
    const Participants m = *member;
    const QString idType = m.idType.value_or(QString());
    rxName().accept(m.nickName);
    rxHeader().accept(m.avatarID);
    rxIsCloseVideo().accept(m.isCloseVideo);
    rxIsCloseMic().accept(m.isCloseMic);
    rxIsCloseSpeaker().accept(m.isCloseSpeaker);
    // The match is exact: "host" sets only the first flag, "cohost" only the second, and a missing
    // or different type clears both.
    rxIsHost().accept(idType == QLatin1String("host"));
    rxIsCoHost().accept(idType == QLatin1String("cohost"));
}

void ConferenceViewModel::pushVoiceLevel(qint32 level)
{
    assertConferencePushOnMain();
    // Also kept as a plain value, which ConferenceToolController::updateSpeaker reads without
    // subscribing.
    voiceLevel = level;
    rxVoiceLevel().accept(voiceLevelData{number(), voiceLevel});
}

// The copy shares the member object but has relays of its own. Only the local view is pushed to
// them; name, roles and the rest stay at their starting values until update is called on the copy.
std::shared_ptr<ConferenceViewModel> ConferenceViewModel::copy() const
{
    auto other = make(member, videoView_.data());
    other->setLocalView(localView_.data());
    return other;
}
