#pragma once

// The call and meeting screens as the application core drives them: the
// incoming-call and invitation alert, the one call-and-meeting window, the
// direct-call page, the meeting page and the home page's share state. The
// meeting window, call window, side panels and home subsystems implement it;
// the shell binds it. Main thread only.

#include "core/SharedEnums.h"
#include "data/ContactItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class ShareInputProtocol;
class XmppInviteRoomItem;
class XmppUserItem;

// The floating alert of one incoming call or one invitation.
class IncomingAlert {
public:
    virtual ~IncomingAlert();

    // Null when the alert has no window.
    virtual QWidget* window() const = 0;
    // Fills the alert and starts its animation. Its accept button runs
    // `accept`; its refuse button (and, for an invitation, closing the
    // window) sends the refusal, runs `refuse` and closes the window.
    virtual void showInvitation(std::function<void()> accept, std::function<void()> refuse) = 0;
    // Closes the window without refusing.
    virtual void close() = 0;
};

class CallUi {
public:
    enum class ConferenceContent { none, meeting, call };

    // The join fields of the meeting window, written before a join.
    struct JoinFields {
        bool isP2PToRoom = false;
        bool isFromJoin = false;
        CallType callType = CallType::join_room;
        bool banVideo = false;
        bool banMic = false;
        QString roomNum;
        QString roomPwd;
        bool isStopRecvAudio = false;
        bool isScreenOnly = false;
        bool isWirelessScreenJoin = false;
        bool inviteMain = false;
        QString mainNumber;
    };

    // The direct-call page set up for an answered call.
    struct CallPage {
        ContactItem contactItem;
        CallType callType = CallType::incoming;
        bool banVideo = true;
        bool banMic = true;
        bool remoteBanVideo = false;
        bool remoteBanMic = false;
        // The window's title.
        QString title;
    };

    // The direct call shown in the window.
    struct CallState {
        bool banVideo = false;
        bool banMic = false;
        bool stopReceive = false;
        bool hasShareBar = false;
        bool hasShareModel = false;
    };

    // What the home page shares.
    struct HomeShare {
        bool hasHome = false;
        bool hasShareModel = false;
        bool hasShareBar = false;
        bool hasHighSpeedModel = false;
    };

    // The screen or window a share carries.
    struct ShareSource {
        std::int32_t winID = 0;
        std::int32_t pid = 0;
        bool isScreen = false;
        bool isFluency = false;
    };

    virtual ~CallUi();

    // An alert for `caller` (a direct call) or `invitation`.
    virtual std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                             const std::shared_ptr<XmppInviteRoomItem>& invitation) = 0;

    // The window of the call-and-meeting window; null without one.
    virtual QWidget* conferenceWindow() const = 0;
    virtual ConferenceContent conferenceContent() const = 0;
    // A share started from the window's meeting or call runs.
    virtual bool conferenceShareRunning() const = 0;
    virtual void closeConferenceWindow() = 0;

    // Whether a camera, respectively an audio input, is present.
    virtual bool hasVideoDevices() const = 0;
    virtual bool hasInputDevices() const = 0;
    // Puts a new direct-call page into the window, fills it, shows the
    // media states and starts its connect timer (which answers the call).
    virtual void openCallPage(const CallPage& page) = 0;
    virtual std::optional<CallState> currentCall() const = 0;
    virtual void hideDesktopToolWindow() = 0;

    // Puts a new meeting page into the window with these join fields.
    virtual void openConferencePage(const JoinFields& fields) = 0;
    virtual void clean(bool closeChat) = 0;
    virtual void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin) = 0;

    virtual HomeShare homeShare() const = 0;
    // Hands the call's share bar and share model to the home page.
    virtual void moveCallShareToHome() = 0;
    // Ends the home page's high-speed projection and keeps a copy of its
    // share model (not yet started) as the home page's share.
    virtual void convertHighSpeedProjection() = 0;
    // The home page's share model, while it exists.
    virtual std::optional<ShareSource> homeShareSource() const = 0;
    virtual void setHomeShareNumber(const QString& number) = 0;
    // The listener of a share started on the home page's behalf: the home
    // page takes that share's outcome as its own.
    virtual std::shared_ptr<ShareInputProtocol> homeShareDelegate() const = 0;
};
