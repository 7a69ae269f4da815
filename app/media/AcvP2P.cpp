#include "media/AcvP2P.h"

#include <utility>

AcvP2P::AcvP2P()
    : encodeDesktop(1920, 1080, 960, 5, QStringLiteral("H.264")),
      encodeCamera(1280, 720, 720, 25, QStringLiteral("H.264")),
      colDesktop(1920, 1080, 960, 5, QString()),
      colCamera(1280, 720, 720, 25, QString())
{
}

AcvP2P::AcvP2P(AcvValue encodeDesktop, AcvValue encodeCamera, AcvValue colDesktop, AcvValue colCamera)
    : encodeDesktop(std::move(encodeDesktop)),
      encodeCamera(std::move(encodeCamera)),
      colDesktop(std::move(colDesktop)),
      colCamera(std::move(colCamera))
{
}
