#pragma once

// Picking an avatar picture for a new account. The application's picker is
// a file dialog for image files; tests give their own.

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

class AvatarPicker {
public:
    virtual ~AvatarPicker();
    // Opens the picker over `parent` (on `current` where it can show it)
    // and later calls `done` with the picture, or nothing when the user
    // cancels or the file is not an image. Returns at once.
    virtual void pick(QWidget* parent, const QImage& current, std::function<void(std::optional<QImage>)> done) = 0;
};

// A window-modal file dialog over the page, for PNG, JPEG, BMP and GIF files.
class FileAvatarPicker final : public AvatarPicker {
public:
    void pick(QWidget* parent, const QImage& current, std::function<void(std::optional<QImage>)> done) override;
};

// The avatar as it is sent: the picture stretched to 100 x 100 pixels, as
// "data:image/png;base64," and the Base64 text of its PNG; nothing when it
// cannot be encoded.
std::optional<QString> avatarDataUrl(const QImage& picture, QImage* scaled = nullptr);
