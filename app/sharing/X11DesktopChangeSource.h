#pragma once

// The desktop's window changes on an X display: the root window's client
// list and active window, as the window manager publishes them, read on a
// connection of its own.

#include "sharing/ShareContentSource.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

namespace xcbsupport {
class Connection;
}

class X11DesktopChangeSource final : public QObject, public DesktopChangeSource {
public:
    // `display` empty: $DISPLAY. Main thread.
    explicit X11DesktopChangeSource(QString display = {});
    ~X11DesktopChangeSource() override;

    // Nothing is reported when the display cannot be opened.
    rx::Disposable watch(std::function<void()> onChange) override;

private:
    bool open();
    void readEvents();

    const QString display_;
    std::unique_ptr<xcbsupport::Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::uint32_t clientListAtom_ = 0;
    std::uint32_t activeWindowAtom_ = 0;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatcher_ = 0;
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
