#pragma once

// The recent share records drop-down that the share-to-device window shows
// over itself. The home flow supplies it; it is a child window of the window
// it was made for and ends with it.

#include "data/CallRecord.h"

#include <QRect>

#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

class ShareRecordDropDown {
public:
    virtual ~ShareRecordDropDown();

    // The drop-down's own window.
    virtual QWidget* dropDownWindow() = 0;
    // Lists `records`; a pick calls `selected`, emptying the list (after the
    // records are deleted) calls `cleared`.
    virtual void reload(std::vector<CallRecord> records, std::function<void(const CallRecord&)> selected,
                        std::function<void()> cleared) = 0;
    // Where the drop-down goes for `count` records over a window whose
    // content has the screen geometry `host`.
    virtual QRect frameOverHost(const QRect& host, std::size_t count) const = 0;
};
