#pragma once

// What the home page does with the share code it asked for: copy the
// invitation of the meeting, or show it in the invitation window.

#include "data/BookMeetingItem.h"

#include <memory>

struct ShareCodeFor {
    enum class Kind { copy, show };

    Kind kind = Kind::copy;
    std::shared_ptr<BookMeetingItem> item;

    static ShareCodeFor copy(std::shared_ptr<BookMeetingItem> item) { return {Kind::copy, std::move(item)}; }
    static ShareCodeFor show(std::shared_ptr<BookMeetingItem> item) { return {Kind::show, std::move(item)}; }
};
