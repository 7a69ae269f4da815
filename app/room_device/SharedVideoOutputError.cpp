/*
 * Words each kind of error in Chinese, appending the detail only for a failed buffer.
 */
#include "room_device/SharedVideoOutputError.h"

QString SharedVideoOutputError::description() const
{
    switch (kind) {
    case Kind::unableToCreateSharedBuffer: return QStringLiteral("共享帧缓冲初始化失败：") + detail;
    case Kind::invalidPixelBuffer: return QStringLiteral("外部视频帧中没有可读像素缓冲。");
    }
    return {};
}
