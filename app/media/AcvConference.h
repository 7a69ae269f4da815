#pragma once

#include "media/AcvRender.h"
#include "media/AcvValue.h"

#include <optional>
#include <vector>

// Media configuration of meetings. A default record holds the built-in values.
struct AcvConference {
    AcvValue encodeShareDesktop;
    AcvValue encodeMultiShareDesktop;
    std::optional<AcvValue> encodeLocalEnlarge;
    std::vector<AcvValue> encodeSend;
    AcvValue colShareCamera;
    AcvValue colShareDesktop;
    AcvValue colLocalEnlarge;
    AcvValue colNotEnlarge;
    AcvRender render;

    AcvConference();
    AcvConference(AcvValue encodeShareDesktop, AcvValue encodeMultiShareDesktop,
                  std::optional<AcvValue> encodeLocalEnlarge, std::vector<AcvValue> encodeSend,
                  AcvValue colShareCamera, AcvValue colShareDesktop, AcvValue colLocalEnlarge,
                  AcvValue colNotEnlarge, AcvRender render);

    bool operator==(const AcvConference&) const = default;
};
