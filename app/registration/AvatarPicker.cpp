/*
 * Lets the user choose an image file and turns a picture into the text form in which it is sent.
 * The two halves are independent: pick reports through a callback, and avatarDataUrl works on
 * whatever picture it is given.
 */
#include "registration/AvatarPicker.h"

#include "kit/ImageDrawing.h"

#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

AvatarPicker::~AvatarPicker() = default;

void FileAvatarPicker::pick(QWidget* parent, const QImage&, std::function<void(std::optional<QImage>)> done)
{
    auto* dialog = new QFileDialog(parent, QString(),
                                   QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog also finishes after a choice, so this shared flag keeps done from being called a
    // second time with nothing. It relies on fileSelected arriving before finished.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
        *answered = true;
        // The limit is in megabytes of decoded pixels: at 4 bytes each, 10000 x 10000 needs about
        // 381 and is refused. The null image that results is reported as nothing.
        QImageReader reader(path);
        // A picture of this size is far beyond any photo; refuse decoding bombs.
        reader.setAllocationLimit(256);
        QImage image = reader.read();
        done(image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image)));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
    });
    dialog->open();
}

std::optional<QString> avatarDataUrl(const QImage& picture, QImage* scaled)
{
    if (picture.isNull())
        return std::nullopt;
    const auto png = scaledImageData(picture, "PNG", QSizeF(100, 100), 1.0f);
    if (!png)
        return std::nullopt;
    // Decoding the PNG again gives the caller exactly the pixels that are sent. On failure *scaled
    // is left untouched.
    if (scaled)
        *scaled = QImage::fromData(*png, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64());
}
