#pragma once

#include <QString>

// The error of the shared video surface and of the external video output.
struct SharedVideoOutputError {
    enum class Kind { unableToCreateSharedBuffer, invalidPixelBuffer };

    Kind kind = Kind::invalidPixelBuffer;
    QString detail; // unableToCreateSharedBuffer only

    static SharedVideoOutputError unableToCreateSharedBuffer(QString detail)
    {
        return {Kind::unableToCreateSharedBuffer, std::move(detail)};
    }
    static SharedVideoOutputError invalidPixelBuffer() { return {Kind::invalidPixelBuffer, {}}; }

    // "共享帧缓冲初始化失败：<detail>" or "外部视频帧中没有可读像素缓冲。".
    QString description() const;

    bool operator==(const SharedVideoOutputError&) const = default;
};
