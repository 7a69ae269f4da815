#pragma once

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>

// One window that is or may become the capture source.
class SharedWindowDescriptor {
public:
    SharedWindowDescriptor(std::int32_t windowID, std::int32_t pid, QString title, QRectF frame)
        : windowID_(windowID), pid_(pid), title_(std::move(title)), frame_(frame)
    {
    }

    std::int32_t windowID() const { return windowID_; }
    std::int32_t pid() const { return pid_; }
    const QString& title() const { return title_; }
    QRectF frame() const { return frame_; }

    QString description() const;
    // {"winID", "pid", "title", "rect"}.
    QVariantMap dictionaryRepresentation() const;

private:
    std::int32_t windowID_;
    std::int32_t pid_;
    QString title_;
    QRectF frame_;
};
