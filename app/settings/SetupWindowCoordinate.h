#pragma once

// The settings window's pages in menu order, and what the window hands its
// pages: the REST provider and the application's services.

#include "settings/SettingsServices.h"

#include <array>
#include <memory>

class ZuvanorAPIProtocol;

enum class SetupMenuType { profile = 0, genral = 1, meeting = 2, voice = 3, video = 4, about = 5 };

inline constexpr std::array<SetupMenuType, 6> kSetupMenuTypes{SetupMenuType::profile, SetupMenuType::genral,
                                                              SetupMenuType::meeting, SetupMenuType::voice,
                                                              SetupMenuType::video,   SetupMenuType::about};

// The image name and title key of a page's menu button ("setup_profile" ...).
const char* setupMenuKey(SetupMenuType type);

class SetupWindowCoordinate {
public:
    SetupWindowCoordinate(std::shared_ptr<ZuvanorAPIProtocol> dataProvider, SettingsServicesPtr services);

    const std::shared_ptr<ZuvanorAPIProtocol> dataProvider;
    const SettingsServicesPtr services;
};
