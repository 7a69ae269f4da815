#pragma once

// What a private sound server's sink plays, as its monitor records it.

#include <QString>

namespace testsupport {

// In 10 ms blocks: the share of blocks that carry sound, and the frequency
// of the sound in them (a loaded machine may leave gaps between blocks).
struct Heard {
    double soundingShare = 0;
    double frequency = 0;
};

// Records `sink`'s monitor for `ms` (parecord, on the server PULSE_SERVER
// names); a block carries sound when its peak is above `loudest` (of 1.0).
Heard listenToSink(const QString& sink, int ms = 1500, float loudest = 0.3f);

} // namespace testsupport
