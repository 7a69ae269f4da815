#pragma once

#include <functional>

// The answer of an alert.
enum class AlertClickType {
    confirm = 0, // the confirm button, the end of a count-down, or a notice that could not show
    cancel = 1,  // the cancel button (of a question or of the progress alert)
    third = 2,   // the third button
};

using AlertClickHandler = std::function<void(AlertClickType)>;
