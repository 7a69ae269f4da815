#pragma once

// Display sleep and wake on Linux: logind's PrepareForSleep on the system
// bus (the session's sleep, not the screen saver). A change to the state
// already held is dropped.

#include "base/DisplayPowerSource.h"

#include <QObject>

class DBusDisplayPowerSource final : public QObject, public DisplayPowerSource {
    Q_OBJECT
public:
    explicit DBusDisplayPowerSource(QObject* parent = nullptr);

    void observe(std::function<void()> didSleep, std::function<void()> didWake) override;

public slots:
    void setAsleep(bool asleep);

private:
    std::function<void()> didSleep_;
    std::function<void()> didWake_;
    bool asleep_ = false;
};
