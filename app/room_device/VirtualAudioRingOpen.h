#pragma once

#include "virtualaudio/ShmOps.h"
#include "virtualaudio/VirtualAudioRing.h"

#include <memory>

// Creates a ring for the microphone writer or the speaker reader and, when
// that fails, fills in their error (whose kinds name the failed step alike).
template <typename Error>
std::unique_ptr<VirtualAudioRing> openVirtualAudioRing(VirtualAudioRing::Kind kind, std::size_t capacityFrames,
                                                       ShmOps* ops, Error* error)
{
    VirtualAudioRing::OpenError failure;
    auto ring = VirtualAudioRing::create(kind, capacityFrames, ops ? *ops : SystemShmOps::shared(), &failure);
    if (!ring && error) {
        using Kind = typename Error::Kind;
        error->kind = failure.failure == VirtualAudioRing::Failure::open     ? Kind::openFailed
                      : failure.failure == VirtualAudioRing::Failure::resize ? Kind::resizeFailed
                                                                             : Kind::mapFailed;
        error->code = failure.error;
        error->size = failure.size;
    }
    return ring;
}
