#pragma once

// One row of the meeting toolbar's option menus: a device, a command or a
// section title.

#include "core/SharedEnums.h"

#include <QImage>
#include <QString>

#include <any>
#include <optional>

struct DeviceItem {
    QString name;
    bool isTitle = false;
    bool isSel = false;
    bool isSelectable = false;
    PopoverType type = PopoverType::none;
    // The device the row stands for (an audio device or a camera), or empty.
    std::any device;
    std::optional<QImage> icon;
    bool showSep = false;
};
