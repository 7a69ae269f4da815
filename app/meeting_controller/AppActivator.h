#pragma once

// Brings another application, by its process id, to the front.

#include <QString>

#include <cstdint>
#include <optional>

class AppActivator {
public:
    virtual ~AppActivator();
    // False when no window of the process is managed.
    virtual bool activate(std::int32_t pid) = 0;

    static AppActivator& shared();
};

// The topmost managed client of the process (_NET_CLIENT_LIST_STACKING),
// made active by a _NET_ACTIVE_WINDOW request as a pager would (source 2).
class X11AppActivator final : public AppActivator {
public:
    // `display` empty: $DISPLAY.
    explicit X11AppActivator(QString display = {}) : display_(std::move(display)) {}
    bool activate(std::int32_t pid) override;
    std::optional<std::uint32_t> topWindowOf(std::int32_t pid) const;

private:
    QString display_;
};
