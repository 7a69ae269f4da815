#pragma once

// The layout requests of the page container and the layout on screen.

#include "kit/PageControl.h"
#include "meeting_window/ConferenceViewModel.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

enum class CurrentViewType { avatar = 0, tile = 1, shareScreen = 2, gallery = 3, whiteboard = 4, screenOnly = 5 };

// Raw values 0 to 5; anything else gives nothing.
std::optional<CurrentViewType> currentViewTypeFromRaw(int raw);

using ConferenceSources = std::vector<ConferenceViewModelPtr>;

namespace RoomViewStyles {
struct avatar {
    ConferenceSources sources;
};
struct tile {
    PageConfig config;
    ConferenceSources sources;
};
struct shareScreen {
    ConferenceViewModelPtr large;
    ConferenceViewModelPtr small;
};
struct gallery {
    ConferenceViewModelPtr large;
    ConferenceSources sources;
};
struct screenOnly {
    ConferenceSources sources;
};
struct whiteboard {};
} // namespace RoomViewStyles

using RoomViewStyle = std::variant<RoomViewStyles::avatar, RoomViewStyles::tile, RoomViewStyles::shareScreen,
                                   RoomViewStyles::gallery, RoomViewStyles::screenOnly, RoomViewStyles::whiteboard>;

// "tile(sources: [8001, 8002])" and the like, for the event log.
QString describe(const RoomViewStyle& style);
