// The media-configuration reply of the service.
#include "media/AcvConference.h"
#include "media/AcvP2P.h"
#include "media/MediaConfigReply.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AcvP2P p2p;
    AcvConference conference;
    applyMediaConfigReply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), p2p, conference);
    return 0;
}
