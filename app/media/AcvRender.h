#pragma once

#include <QString>

#include <cstdint>
#include <utility>

// Tile layout of a meeting page: video tiles per page and two size codes.
struct AcvRender {
    std::int64_t num = 9;
    QString n1 = QStringLiteral("h");
    QString n2 = QStringLiteral("l");

    AcvRender() = default;
    AcvRender(std::int64_t num, QString n1, QString n2) : num(num), n1(std::move(n1)), n2(std::move(n2)) {}

    bool operator==(const AcvRender&) const = default;
};
