/*
 * Reads version names into numbers and orders them. Both parsing entry points go through
 * dottedParts(), which rejects the whole version when one piece is bad, while an unreadable build
 * number only leaves the build empty. isNewerThan() then compares the parts and turns to the
 * builds last.
 */
#include "shell/UpdateVersion.h"

#include <QStringList>

namespace {

std::optional<qint64> decimalPart(const QString& text)
{
    // At most nine digits, so the sum below stays far inside qint64. An empty piece fails too,
    // which rejects "2..0" and "2.0.".
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

std::optional<std::vector<qint64>> dottedParts(const QString& text)
{
    std::vector<qint64> parts;
    for (const QString& piece : text.split(QLatin1Char('.'))) {
        const auto value = decimalPart(piece);
        if (!value)
            return std::nullopt;
        parts.push_back(*value);
    }
    return parts;
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::parseOffered(const QString& versionName)
{
    const qsizetype open = versionName.indexOf(QLatin1Char('('));
    // Without "(" the whole name must be dotted numbers, so "2.0.0_Release" gives nothing.
    auto parts = dottedParts(open < 0 ? versionName : versionName.left(open));
    if (!parts)
        return std::nullopt;
    UpdateVersion v{std::move(*parts), std::nullopt};
    if (open >= 0) {
        const qsizetype close = versionName.indexOf(QLatin1Char(')'), open);
        // "2.0.0(100)" has "(" at 5 and ")" at 9, so three characters from 6 are read. A missing
        // ")" leaves the build empty.
        if (close > open)
            v.build = decimalPart(versionName.mid(open + 1, close - open - 1));
    }
    return v;
}

std::optional<UpdateVersion> UpdateVersion::running(const std::optional<QString>& version,
                                                    const std::optional<QString>& build)
{
    if (!version)
        return std::nullopt;
    auto parts = dottedParts(*version);
    if (!parts)
        return std::nullopt;
    return UpdateVersion{std::move(*parts), build ? decimalPart(*build) : std::nullopt};
}

QString UpdateVersion::displayText(const QString& versionName)
{
    const qsizetype underscore = versionName.indexOf(QLatin1Char('_'));
    return underscore < 0 ? versionName : versionName.left(underscore);
}

bool UpdateVersion::isNewerThan(const UpdateVersion& other) const
{
    const std::size_t n = std::max(parts.size(), other.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const qint64 mine = i < parts.size() ? parts[i] : 0;
        const qint64 theirs = i < other.parts.size() ? other.parts[i] : 0;
        // The first difference decides: 2.10 is newer than 2.9, as 10 > 9, while 2.0 and 2.0.0 run
        // through as equal.
        if (mine != theirs)
            return mine > theirs;
    }
    return build && other.build && *build > *other.build;
}
