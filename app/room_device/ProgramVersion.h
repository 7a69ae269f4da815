#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What a helper program of ours (the camera extension, the audio bridge)
// prints for "--version": one JSON object. None when it does not run, fails
// or answers with something else within two seconds. Blocks the caller.
std::optional<QJsonObject> readProgramVersion(const QString& program);
