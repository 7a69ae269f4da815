#pragma once

// Sources and stand-in renderers for the meeting-window tests.

#include "core/Settings.h"
#include "kit/Compositing.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceViewModel.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <memory>

namespace mwtest {

// A probe on a real display: sets the language of its screenshots
// (ZT_SHOT_LANG, "en" by default) and returns the part of their names that
// tells the display and the language ("plain-en", "composited-zh-Hans").
inline QString probeShotMode()
{
    const QString language = qEnvironmentVariable("ZT_SHOT_LANG", QStringLiteral("en"));
    l10n::Localizer::shared().setLanguage(language);
    return (Compositing::active() ? QStringLiteral("composited-") : QStringLiteral("plain-")) + language;
}

inline std::shared_ptr<Participants> member(const QString& number, const QString& nick = QStringLiteral("Ann"),
                                            bool closeVideo = false, const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    p->isCloseVideo = closeVideo;
    return p;
}

// A renderer stand-in: a plain coloured widget owned by the test.
inline std::unique_ptr<QWidget> renderer(const QColor& colour)
{
    auto w = std::make_unique<QWidget>();
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

// Sets or clears the own number for one test.
struct OwnNumber {
    explicit OwnNumber(const std::optional<QString>& number) { Settings::setOwnNumber(number); }
    ~OwnNumber() { Settings::setOwnNumber(std::nullopt); }
};

} // namespace mwtest
