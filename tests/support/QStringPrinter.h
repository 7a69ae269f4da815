#pragma once

#include <QString>

#include <ostream>

// GoogleTest prints QString values in failures as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
