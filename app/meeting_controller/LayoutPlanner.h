#pragma once

// Chooses the page layout after a source rebuild: the style for the page
// container, the toolbar states, the share notice and the share button.
// Pure: the controller gathers the input and applies the plan.

#include "meeting_controller/SourceListBuilder.h"
#include "meeting_window/RoomViewStyle.h"

#include <QString>
#include <QStringList>

#include <optional>

struct LayoutInput {
    bool fromStopShare = false;
    std::optional<int> actTypeUser;
    std::optional<int> actTypeOther;
    QStringList numbers;

    ConferenceSources sources;
    ConferenceViewModelPtr large;
    ConferenceViewModelPtr small;
    ShareUpdateType shareUpdateType;
    bool isScreenSharePuased = false;
    bool isVideoCmd = false;
    bool localShare = false; // the local user shares
    QString ownNumber;

    // The page container's state (none without a container).
    std::optional<CurrentViewType> curType;
    ConferenceViewModelPtr curBig;

    // Room facts; hasRoom false without a current meeting.
    bool hasRoom = false;
    bool isScreenOnlyWindow = false;
    QString hostNumber;
    // Nick name of the first room member with the whiteboard open ("" when none).
    QString whiteboardOwnerName;
    QString myselfNickName;
    QString myselfNumber;
    QString sessionId;
    QString marsHost;
};

struct ShareNotice {
    QString name;
    bool paused = false;
    // A camera shared as a screen: the name goes to the window title instead.
    bool asTitle = false;
};

struct LayoutPlan {
    std::optional<RoomViewStyle> style;
    // Screen-only window: refresh the share-only page with these.
    bool updateScreenOnly = false;
    QString screenOnlyHostName;
    QString screenOnlyWhiteboardName;

    // Whiteboard: join text, and the opener's name for the title.
    std::optional<QString> whiteboardJoin;
    QString whiteboardOpenerName;

    std::optional<bool> layoutEnabled;
    std::optional<bool> shareEnabled;
    bool disableCameraButtons = false;
    std::optional<bool> remarkShown;
    bool updateRemarkForLarge = false;
    bool hideWhiteboardTool = false;
    bool requestNoVideo = false;
    bool stopVideoSender = false;
    bool resetShareUpdate = false;
    std::optional<bool> isVideoCmd;
    bool dropLargeVideoView = false;
    std::optional<ShareNotice> notice;
    std::optional<bool> shareLoading;
    std::optional<bool> hideShareButton;
};

// The tile pages of the meeting: 200×20 page control, 20 above the bottom, horizontal.
PageConfig meetingTilePageConfig();

// The seven whiteboard join entries as JSON text with sorted keys; role 0
// only for the opener.
QString whiteboardJoinJson(const QString& nickName, const QString& number, const QString& sessionId,
                           const QString& openerNumber, const QString& marsHost);

class LayoutPlanner {
public:
    static LayoutPlan plan(const LayoutInput& input);
};
