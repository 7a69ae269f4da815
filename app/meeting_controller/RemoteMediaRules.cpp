/*
 * Makes the choices for remote video, shares and cursors from the arguments alone, keeping no
 * state; what does not qualify comes back as false, none, an empty string or a null image.
 */
#include "meeting_controller/RemoteMediaRules.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>

RemoteVideoTarget pickRemoteVideoTarget(const QString& number, double height, bool hasSmall)
{
    if (number.startsWith(QLatin1Char('6')) || number.startsWith(QLatin1Char('8'))) {
        if (height == 1080.0)
            return RemoteVideoTarget::large;
        // Number 6001 at height 720 lands here and goes small when that tile exists; 1001 at the
        // same height is large.
        return hasSmall ? RemoteVideoTarget::small : RemoteVideoTarget::none;
    }
    return RemoteVideoTarget::large;
}

bool shareOpensWhiteboard(bool isPresenter, const QString& stType)
{
    static const QStringList noBoard{QStringLiteral("scios"), QStringLiteral("scphone"), QStringLiteral("sctvx"),
                                     QStringLiteral("sccamera")};
    return !isPresenter && !noBoard.contains(stType.toLower());
}

QString shareOwnerNumber(const QString& scSourceNumber, const QString& stType, const QString& number)
{
    if (!scSourceNumber.isEmpty())
        return scSourceNumber;
    // Compared with letter case, unlike the stream type test in shareOpensWhiteboard().
    if (stType == QLatin1String("scSHARE"))
        return number;
    return {};
}

QImage decodeRemoteCursor(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kRemoteCursorMaxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // size() reads the header without decoding the pixels, so an image declared too large is
    // turned away before memory is taken for it. A header that yields no size is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kRemoteCursorMaxSide || size.height() > kRemoteCursorMaxSide)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    if (image.width() > kRemoteCursorMaxSide || image.height() > kRemoteCursorMaxSide)
        return {};
    return image;
}
