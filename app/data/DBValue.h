#pragma once

#include <QString>

#include <variant>

// One value bound to a "?" placeholder: text, whole number or real.
using DBValue = std::variant<QString, qint64, double>;
