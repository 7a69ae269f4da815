#pragma once

// Where the capture code logs: reports go to the real-time layer's log
// function (installed by the application, see setReporter), console lines to
// standard output.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>

namespace CaptureLog {

using Reporter = std::function<void(const nlohmann::json& record)>;

// Any thread. An empty function logs nothing.
void setReporter(Reporter reporter);
// {"message": message} plus the extra keys; nothing without a reporter.
void report(const QString& message, const nlohmann::json& extra);
void report(const QString& message);
// {"message": message, "error": error}.
void reportError(const QString& message, const QString& error);
// One line to standard output.
void print(const QString& line);
// Also hands every printed line to `observer` (any thread); empty: none.
void setPrintObserver(std::function<void(const QString& line)> observer);

} // namespace CaptureLog
