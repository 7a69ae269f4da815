#pragma once

// Sources and stand-in renderers for the meeting-window tests.

#include "core/Settings.h"
#include "meeting_window/ConferenceViewModel.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <memory>

namespace mwtest {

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
