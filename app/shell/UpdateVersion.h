#pragma once

// Judges the version the service offers against the running build: dotted
// parts compared one by one as numbers (missing parts count as 0), the build
// numbers only between equal versions and only when both have one.

#include <QString>

#include <optional>
#include <vector>

struct UpdateVersion {
    std::vector<qint64> parts;
    std::optional<qint64> build;

    // "2.0.0(100)_Release": parts 2, 0, 0 and build 100. Nothing when a part
    // before "(" is not a decimal number (so "V2.0.0" is nothing).
    static std::optional<UpdateVersion> parseOffered(const QString& versionName);
    // The running short version and build number.
    static std::optional<UpdateVersion> running(const std::optional<QString>& version,
                                                const std::optional<QString>& build);
    // What the panel shows: the name up to its first "_".
    static QString displayText(const QString& versionName);

    bool isNewerThan(const UpdateVersion& other) const;
};
