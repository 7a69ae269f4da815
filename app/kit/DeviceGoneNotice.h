#pragma once

#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <QString>
#include <QStringList>

#include <optional>

// A device in use, `gone`, that went away, and `now`, the one that took its
// place (empty: none is left).
struct AudioDeviceGone {
    QString gone;
    QString now;
};

// Tells the user in one notice which of the microphone and the speaker in use
// went away and what took their places: two that go together are told
// together (a second notice would replace the first).
inline void tellAudioDevicesGone(AlertPresenter& alerts, const std::optional<AudioDeviceGone>& microphone,
                                 const std::optional<AudioDeviceGone>& speaker)
{
    const auto line = [](bool isMicrophone, const AudioDeviceGone& change) {
        if (change.now.isEmpty())
            return l10n::text(isMicrophone ? QStringLiteral("no_mic_device") : QStringLiteral("no_speaker_device"));
        return l10n::text(isMicrophone ? QStringLiteral("mic_device_gone") : QStringLiteral("speaker_device_gone"))
            .arg(change.gone, change.now);
    };
    QStringList lines;
    if (microphone)
        lines << line(true, *microphone);
    if (speaker)
        lines << line(false, *speaker);
    if (lines.isEmpty())
        return;
    alerts.showTipsAlert(l10n::text(QStringLiteral("hint")), lines.join(QLatin1Char('\n')),
                         l10n::text(QStringLiteral("know_title")), QString(), QString(), std::nullopt, std::nullopt,
                         true, 5, 400);
}
