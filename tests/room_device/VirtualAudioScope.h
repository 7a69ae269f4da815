#pragma once

#include "support/SurfaceScope.h"
#include "virtualaudio/VirtualAudioRing.h"

#include <sys/mman.h>

namespace roomdevicetest {

// Gives the PCM rings of one test names of their own (child processes inherit
// the scope) and removes them afterwards.
class VirtualAudioScope {
public:
    ~VirtualAudioScope()
    {
        shm_unlink(VirtualAudioRing::objectName(VirtualAudioRing::Kind::microphone).c_str());
        shm_unlink(VirtualAudioRing::objectName(VirtualAudioRing::Kind::speaker).c_str());
    }
    std::string scopeVariable() const { return surfaces_.scopeVariable(); }

private:
    testsupport::SurfaceScope surfaces_;
};

} // namespace roomdevicetest
