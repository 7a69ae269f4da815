#include "media/AcvConference.h"

#include <utility>

AcvConference::AcvConference()
    : encodeShareDesktop(1920, 1072, 960, 5, QStringLiteral("H.264")),
      encodeMultiShareDesktop(640, 360, 240, 5, QStringLiteral("H.264")),
      encodeSend{
          AcvValue(1280, 720, 720, 25, QStringLiteral("H.264")),
          AcvValue(640, 360, 240, 15, QStringLiteral("H.264")),
          AcvValue(320, 180, 120, 10, QStringLiteral("H.264")),
      },
      colShareCamera(320, 180, 120, 5, QString()),
      colShareDesktop(1920, 1080, 960, 5, QString()),
      colLocalEnlarge(1920, 1080, 1600, 25, QString()),
      colNotEnlarge(1280, 720, 720, 25, QString())
{
}

AcvConference::AcvConference(AcvValue encodeShareDesktop, AcvValue encodeMultiShareDesktop,
                             std::optional<AcvValue> encodeLocalEnlarge, std::vector<AcvValue> encodeSend,
                             AcvValue colShareCamera, AcvValue colShareDesktop, AcvValue colLocalEnlarge,
                             AcvValue colNotEnlarge, AcvRender render)
    : encodeShareDesktop(std::move(encodeShareDesktop)),
      encodeMultiShareDesktop(std::move(encodeMultiShareDesktop)),
      encodeLocalEnlarge(std::move(encodeLocalEnlarge)),
      encodeSend(std::move(encodeSend)),
      colShareCamera(std::move(colShareCamera)),
      colShareDesktop(std::move(colShareDesktop)),
      colLocalEnlarge(std::move(colLocalEnlarge)),
      colNotEnlarge(std::move(colNotEnlarge)),
      render(std::move(render))
{
}
