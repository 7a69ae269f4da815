#pragma once

// Which remote videos the shown page pulls, at which sizes, and the layout
// of a cloud recording of that page. Pure.

#include "meeting_window/RoomViewStyle.h"

#include "media/RoomCodes.h"

#include <QString>

struct VideoRequestInput {
    ConferenceSources shown;
    ConferenceSources all;
    QString n1; // main size code
    QString n2; // tile size code
    bool localShare = false;
    ConferenceViewModelPtr large;
    ConferenceViewModelPtr small;
    ConferenceViewModelPtr curBig;
    bool isGallery = false;
    QString presenter; // "" without a room or presenter
    QString ownNumber;
    bool ownCameraEnabled = false; // not banned and the room does not mute video
    bool banVideo = false;
};

struct VideoRequestPlan {
    RemoteVideoList requests;
    // Shown share: the own source whose camera is marked closed (none otherwise).
    ConferenceViewModelPtr closeOwnCamera;
    QString recordWinMode;
    RemoteVideoList recordParams;
};

// "m" Middle, "l" Small, anything else Large.
RTCResolutionType mainResolution(const QString& n1);
// "m" Middle, "l" Small, "h" Large, anything else Middle.
RTCResolutionType tileResolutionCode(const QString& n2);

class VideoRequestPlanner {
public:
    static VideoRequestPlan plan(const VideoRequestInput& input);
};
