#pragma once

// The WeChat avatar for the phone binding: an asynchronous GET of an http or
// https address (bounds: http_limits::avatar()), re-encoded as PNG and written
// as "data:image/png;base64,…"; "" for any other address or any failure.

#include <QString>

#include <functional>

class QObject;

namespace avatar_fetch {

// `done` runs once on the GUI thread while `context` lives.
void fetch(const QString& address, QObject* context, std::function<void(const QString& dataUrl)> done);

} // namespace avatar_fetch
