#pragma once

// The WeChat avatar for the phone binding: an asynchronous GET of an http or
// https address (5 s, at most 2 MB), re-encoded as PNG and written as
// "data:image/png;base64,…"; "" for any other address or any failure.

#include <QString>

#include <functional>

class QObject;

namespace avatar_fetch {

inline constexpr int timeoutMs = 5000;
inline constexpr qint64 maxBytes = 2 * 1024 * 1024;

// `done` runs once on the GUI thread while `context` lives.
void fetch(const QString& address, QObject* context, std::function<void(const QString& dataUrl)> done);

} // namespace avatar_fetch
