#pragma once

#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <QString>

// Tells the user that the microphone (or speaker) in use, `gone`, went away
// and `now` took its place (empty: none is left).
inline void tellAudioDeviceGone(AlertPresenter& alerts, bool microphone, const QString& gone, const QString& now)
{
    const QString text =
        now.isEmpty()
            ? l10n::text(microphone ? QStringLiteral("no_mic_device") : QStringLiteral("no_speaker_device"))
            : l10n::text(microphone ? QStringLiteral("mic_device_gone") : QStringLiteral("speaker_device_gone"))
                  .arg(gone, now);
    alerts.showTipsAlert(l10n::text(QStringLiteral("hint")), text, l10n::text(QStringLiteral("know_title")), QString(),
                         QString(), std::nullopt, std::nullopt, true, 5, 400);
}
