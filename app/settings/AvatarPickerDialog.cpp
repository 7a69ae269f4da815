/*
 * Lets the user choose an avatar picture from a file or the camera, place a crop box on it and
 * confirm. The view holds the picture, crop and zoom and reports drags and wheel steps; the dialog
 * applies them. Reading a file and cutting the crop run on a worker under a fresh ticket_, and a
 * result whose ticket is no longer current is dropped, while busy_ keeps the controls disabled.
 * live_ marks the camera feed, during which the view's image is a passing frame and not a chosen
 * picture. DialogPictureTaker opens the dialog and reports its outcome once it has finished.
 */
#include "settings/AvatarPickerDialog.h"

#include "settings/CameraBackend.h"
#include "settings/SettingsLooks.h"

#include "kit/FlatButton.h"

#include "runtime/MainThread.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

// The picture fitted into the view, the crop box over it, the rest dimmed.
class AvatarCropView : public QWidget {
public:
    explicit AvatarCropView(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cropView"));
        setMinimumSize(360, 270);
        setCursor(Qt::OpenHandCursor);
    }

    // The picture (its pixels give the crop's coordinates) and the copy of
    // it drawn, no larger than the view can show.
    QImage image;
    QImage preview;
    // In pixels of `image`, not of the view or of `preview`. moveCrop and setZoom keep it inside
    // the picture.
    QRectF crop;
    QSizeF aspect{1, 1};
    // Shrinks the crop box, not the picture on screen: 1 is the largest box that fits, 2 has half
    // its sides.
    double zoom = 1;
    bool showCrop = true;
    std::function<void(const QPointF&)> dragged;
    std::function<void(double)> wheeled;

    // View pixels per picture pixel with the whole picture visible. A 1440 x 540 picture in a 720
    // x 540 view gives min(0.5, 1) = 0.5, and origin() then centres it at (0, 135).
    double fitScale() const
    {
        if (image.isNull())
            return 1;
        return std::min(width() / double(image.width()), height() / double(image.height()));
    }
    QPointF origin() const
    {
        const double f = fitScale();
        return {(width() - image.width() * f) / 2, (height() - image.height() * f) / 2};
    }
    QRectF toView(const QRectF& r) const
    {
        const double f = fitScale();
        return {origin() + r.topLeft() * f, r.size() * f};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x18, 0x1B, 0x29));
        if (image.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF picture = toView(QRectF(QPointF(0, 0), QSizeF(image.size())));
        // The target rectangle comes from `image`, so the smaller preview does not shift the
        // crop's coordinates. Camera frames have no preview and are drawn themselves.
        p.drawImage(picture, preview.isNull() ? image : preview);
        if (!showCrop)
            return;
        const QRectF box = toView(crop);
        QPainterPath dim;
        dim.addRect(picture);
        QPainterPath hole;
        // The round hole only shows how the avatar will look; the crop itself is the whole
        // rectangle drawn below.
        hole.addEllipse(box);
        p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, 140));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(box);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        last_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Back to picture pixels: at a fit scale of 0.5, a drag of 10 view pixels moves the crop
        // by 20.
        const QPointF delta = (event->position() - last_) / fitScale();
        last_ = event->position();
        if (dragged)
            dragged(delta);
    }
    void mouseReleaseEvent(QMouseEvent*) override { setCursor(Qt::OpenHandCursor); }
    void wheelEvent(QWheelEvent* event) override
    {
        // A usual wheel notch reports 120, which changes the zoom by 0.1.
        if (wheeled)
            wheeled(event->angleDelta().y() / 1200.0);
    }

private:
    QPointF last_;
};

namespace {

constexpr int kZoomSteps = 100; // slider value = zoom x 100
// Also decides in pickedPicture how large the returned input is kept.
constexpr double kMaxZoom = 4;
// The longest side of a picture as the picker reads it: more than the
// upload and the crop need, far less than a camera's largest photo.
constexpr int kLargestSide = 4096;
// The longest side of the copy the view draws.
constexpr int kPreviewSide = 1024;
// A file larger than this is refused unread.
constexpr qint64 kLargestFileBytes = qint64(256) << 20;

// Whether `bytes` hold the whole file of a picture of `format`, as far as
// the format tells: a cut-off JPEG or BMP is decoded without an error, its
// missing part grey.
bool isWholeFile(const QByteArray& bytes, const QByteArray& format)
{
    // Unsigned, because a plain char may be negative and would then not compare equal to 0xFF.
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    // Reads four bytes, lowest first, without a bounds check, so each use tests `n` beforehand.
    const auto le32 = [b](qsizetype at) {
        return quint32(b[at]) | quint32(b[at + 1]) << 8 | quint32(b[at + 2]) << 16 | quint32(b[at + 3]) << 24;
    };
    if (format == "jpeg" || format == "jpg") {
        // The segments up to the end marker; after a scan header, its coded
        // data up to the next marker.
        if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
            return false;
        qsizetype i = 2;
        while (i + 1 < n) {
            if (b[i] != 0xFF)
                return false;
            const uchar marker = b[i + 1];
            // Extra 0xFF bytes may pad the space before a marker; step over one and look again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            i += 2;
            if (marker == 0xD9)
                return true;
            // These markers stand alone, with no length field after them.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue;
            if (i + 1 >= n)
                return false;
            // High byte first, and the length includes its own two bytes: 00 10 means 16, that is
            // 14 bytes of content.
            const qsizetype length = qsizetype(b[i]) << 8 | b[i + 1];
            if (length < 2 || i + length > n)
                return false;
            i += length;
            if (marker != 0xDA)
                continue;
            // Within coded data, FF 00 stands for a data byte and FF D0 to FF D7 are restart
            // markers. Any other FF pair ends the scan and goes back to the outer loop, since a
            // progressive JPEG has several scans.
            while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)))
                ++i;
        }
        return false;
    }
    // The file size is stored at offset 2. A stored 0 says nothing and is accepted.
    if (format == "bmp")
        return n >= 6 && (le32(2) == 0 || n >= qsizetype(le32(2)));
    // The size at offset 4 counts what follows the first 8 bytes.
    if (format == "webp")
        return n >= 12 && n >= 8 + qsizetype(le32(4));
    if (format == "gif") {
        // Its trailer ends it.
        qsizetype end = n;
        // Zero padding after the trailer is tolerated.
        while (end > 0 && b[end - 1] == 0)
            --end;
        return end > 0 && b[end - 1] == 0x3B;
    }
    // The others report a cut-off file themselves.
    return true;
}

// The copy of `image` the view draws.
QImage previewOf(const QImage& image)
{
    if (image.isNull() || std::max(image.width(), image.height()) <= kPreviewSide)
        return image;
    return image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The preview is made on the worker together with the picture, which spares the GUI thread the
// scaling.
struct ReadPicture {
    QImage image;
    QImage preview;
};

// The picture of a file, read scaled to at most the picker's largest side;
// nothing when it is no picture or not whole. Off the GUI thread.
std::optional<ReadPicture> readPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFileBytes)
        return std::nullopt;
    // Held in memory as a whole, because isWholeFile examines the same bytes that are decoded.
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so that a photo taken upright is not shown on
    // its side.
    reader.setAutoTransform(true);
    // A camera's largest photo is read scaled down to what an avatar can
    // use; a file that would still take more is refused, not decoded.
    reader.setAllocationLimit(256);
    // 8000 x 6000 is read as 4096 x 3072.
    if (const QSize full = reader.size(); full.isValid() && std::max(full.width(), full.height()) > kLargestSide)
        reader.setScaledSize(full.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    // Asked before read(): once the image has been read, the reader may report no format, and the
    // check below would then accept a cut-off file.
    const QByteArray format = reader.format();
    ReadPicture read;
    read.image = reader.read();
    if (read.image.isNull() || !isWholeFile(bytes, format))
        return std::nullopt;
    read.preview = previewOf(read.image);
    return read;
}

// The picture handed back, the crop cut out of it (at most `largest`) and
// its transforms; `edited` when the user moved or zoomed the crop. The
// picture itself is kept no larger than the crop can use at the largest
// zoom. Off the GUI thread for a large picture.
AvatarImageOps::PickedPicture pickedPicture(const QImage& input, const QRectF& cropBox, bool cropping,
                                            const QSize& largest, bool edited, double zoom)
{
    AvatarImageOps::PickedPicture picked;
    if (input.isNull())
        return picked;
    // toAlignedRect rounds outward, so 10.4 to 110.4 becomes 10 to 111. The intersection removes
    // what that adds beyond the picture's edge.
    const QRect crop = cropBox.toAlignedRect().intersected(input.rect());
    QImage output = cropping && !crop.isEmpty() ? input.copy(crop) : input;
    // Scales down only; a small crop is not enlarged.
    if (!largest.isEmpty() && (output.width() > largest.width() || output.height() > largest.height()))
        output = output.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picked.output = output;
    picked.input = input;
    // With `largest` 400 x 400 this is 1600, so a square picture at zoom 4 still has 400 pixels
    // across its crop.
    const int kept = int(kMaxZoom * std::max(largest.width(), largest.height()));
    if (!largest.isEmpty() && std::max(input.width(), input.height()) > kept)
        picked.input = input.scaled(kept, kept, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // For an untouched picture the map stays empty, which selectedImage takes as a sign that there
    // is no user crop to prefer.
    if (edited) {
        // In the pixels of the picture handed back.
        const double scale = double(picked.input.width()) / input.width();
        const QRectF shown(QRectF(crop).topLeft() * scale, QRectF(crop).size() * scale);
        picked.transforms.insert(QStringLiteral("crop"), shown);
        picked.transforms.insert(QStringLiteral("zoom"), zoom);
    }
    return picked;
}

void pickerButton(FlatButton* button, bool primary)
{
    button->setFont(settings_look::regular(14));
    button->setFixedHeight(30);
    button->setCornerRadius_cus(4);
    button->setBorderWidth_cus(primary ? 0 : 1);
    button->setBorderColor_cus(settings_look::line);
    button->setButtonColor(primary ? settings_look::blue : Qt::white);
    button->setActiveButtonColor(primary ? settings_look::bluePressed : settings_look::pressed);
    button->setTextColor(primary ? Qt::white : settings_look::title);
    button->setActiveTextColor(primary ? Qt::white : settings_look::title);
    button->applyStateColors(false);
}

// The largest box of `aspect` inside `size`, centred.
QRectF largestBox(const QSizeF& size, const QSizeF& aspect)
{
    // A 4000 x 3000 picture with aspect 1:1 gives a 3000 x 3000 box at x 500. Without a picture
    // the box is empty.
    if (size.isEmpty() || aspect.isEmpty())
        return {};
    const QSizeF box = aspect.scaled(size, Qt::KeepAspectRatio);
    return {QPointF((size.width() - box.width()) / 2, (size.height() - box.height()) / 2), box};
}

} // namespace

AvatarPickerDialog::AvatarPickerDialog(QWidget* parent, const PictureTaker::Options& options,
                                       std::shared_ptr<CameraBackend> cameras)
    : QDialog(parent), options_(options), cameras_(std::move(cameras))
{
    setObjectName(QStringLiteral("AvatarPickerDialog"));
    setWindowModality(Qt::WindowModal);
    settings_look::setFill(this, Qt::white);
    view_ = new AvatarCropView(this);
    cropView = view_;
    // An empty crop size would leave largestBox without a box, so a square is used.
    view_->aspect = options_.cropAreaSize.isEmpty() ? QSizeF(1, 1) : QSizeF(options_.cropAreaSize);
    zoomSlider = new QSlider(Qt::Horizontal, this);
    zoomSlider->setRange(kZoomSteps, int(kMaxZoom * kZoomSteps));
    zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    lblTips = new QLabel(this);
    lblTips->setFont(settings_look::regular(12));
    settings_look::setTextColor(lblTips, settings_look::subText);
    btnOpenFile = new FlatButton(this);
    btnTakePhoto = new FlatButton(this);
    btnCancel = new FlatButton(this);
    btnConfirm = new FlatButton(this);
    btnOpenFile->setObjectName(QStringLiteral("btnOpenFile"));
    btnTakePhoto->setObjectName(QStringLiteral("btnTakePhoto"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
    pickerButton(btnOpenFile, false);
    pickerButton(btnTakePhoto, false);
    pickerButton(btnCancel, false);
    pickerButton(btnConfirm, true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    column->addWidget(view_, 1);
    auto* zoomRow = new QHBoxLayout();
    zoomRow->addWidget(zoomSlider, 1);
    column->addLayout(zoomRow);
    column->addWidget(lblTips);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addWidget(btnOpenFile);
    buttons->addWidget(btnTakePhoto);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnConfirm);
    column->addLayout(buttons);
    lblTips->hide();
    btnTakePhoto->setVisible(options_.allowsVideoCapture);
    zoomSlider->setVisible(options_.allowsEditing);
    view_->showCrop = options_.allowsEditing;

    // The view stores its callbacks as plain functions that no connection cuts off, so they hold a
    // guarded pointer.
    QPointer<AvatarPickerDialog> weak(this);
    view_->dragged = [weak](const QPointF& delta) {
        // During the feed there is no chosen picture for a crop to belong to.
        if (weak && !weak->live_ && weak->options_.allowsEditing)
            weak->moveCrop(delta);
    };
    view_->wheeled = [weak](double step) {
        if (weak && !weak->live_ && weak->options_.allowsEditing)
            weak->setZoom(weak->view_->zoom + step);
    };
    connect(zoomSlider, &QSlider::valueChanged, this, [weak](int value) {
        // A value less than one step from the current zoom is not applied, so a wheel zoom of
        // 1.504, shown as 150, is not rounded to 1.50.
        if (weak && std::abs(weak->view_->zoom * kZoomSteps - value) >= 1)
            weak->setZoom(value / double(kZoomSteps));
    });
    connect(btnOpenFile, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->openFile();
    });
    connect(btnTakePhoto, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->takePhoto();
    });
    connect(btnCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(btnConfirm, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [weak] {
        if (!weak)
            return;
        // Work still running is for nobody now.
        ++weak->ticket_;
        weak->busy_ = false;
        weak->stopLive();
    });
    if (cameras_) {
        connect(cameras_.get(), &CameraBackend::frameReady, this, [weak](const QImage& frame) {
            if (weak && weak->live_) {
                weak->view_->image = frame;
                weak->view_->preview = QImage();
                weak->view_->update();
            }
        });
        connect(cameras_.get(), &CameraBackend::stillCaptured, this, [weak](const QImage& still) {
            // A still that arrives after the feed was stopped, say by loading a file, must not
            // replace the new picture.
            if (!weak || !weak->live_)
                return;
            // Stopped first, so that the button update in setInputImage already sees live_ false
            // and can enable Confirm.
            weak->stopLive();
            weak->setInputImage(still);
        });
        connect(cameras_.get(), &CameraBackend::videoInputsChanged, this, [weak] {
            if (weak)
                weak->updateButtons();
        });
    }
    settings_look::onLanguageChange(this, [this] { setupText(); });
    if (options_.inputImage)
        setInputImage(*options_.inputImage);
    setupText();
    updateButtons();
    resize(440, 440);
}

AvatarPickerDialog::~AvatarPickerDialog()
{
    // Needed when the dialog is destroyed without finishing: the camera object is shared and may
    // outlive it. The buttons that stopLive touches still exist at this point.
    stopLive();
}

// Called again on a language change and whenever live_ changes, as the photo button's title
// depends on it. Widths follow the titles, with 80 as the least.
void AvatarPickerDialog::setupText()
{
    setWindowTitle(settings_look::text("avatar_picker_title"));
    btnOpenFile->setTitle(settings_look::text("avatar_open_file"));
    btnTakePhoto->setTitle(settings_look::text(live_ ? "avatar_capture" : "avatar_take_photo"));
    btnCancel->setTitle(settings_look::text("cancel"));
    btnConfirm->setTitle(settings_look::text("confirm"));
    for (FlatButton* b : {btnOpenFile, btnTakePhoto, btnCancel, btnConfirm})
        b->setFixedWidth(std::max(80, b->fontMetrics().horizontalAdvance(b->title()) + 28));
}

// Derives the enabled states from busy_, live_, the camera list and the picture, so it has to be
// called after a change to one of them. The photo button stays usable during the feed even if the
// camera list becomes empty.
void AvatarPickerDialog::updateButtons()
{
    const bool hasCamera = cameras_ && !cameras_->videoInputs().isEmpty();
    btnOpenFile->setEnabled(!busy_);
    btnTakePhoto->setEnabled((hasCamera || live_) && !busy_);
    btnConfirm->setEnabled(!live_ && !busy_ && !view_->image.isNull());
    zoomSlider->setEnabled(!live_ && !busy_ && !view_->image.isNull());
}

void AvatarPickerDialog::setInputImage(const QImage& image)
{
    // A file still being read is not wanted any more.
    ++ticket_;
    // The outdated worker result returns at its ticket check before it resets busy_, so that has
    // to happen here.
    busy_ = false;
    setInputImage(image, previewOf(image));
}

// Puts the crop back to the largest centred box and marks the picture as untouched. It leaves
// ticket_ and busy_ alone; the caller has settled those.
void AvatarPickerDialog::setInputImage(const QImage& image, const QImage& preview)
{
    view_->image = image;
    view_->preview = preview;
    view_->zoom = 1;
    view_->crop = largestBox(QSizeF(image.size()), view_->aspect);
    edited_ = false;
    // Keeps this reset from coming back through valueChanged as a zoom by the user.
    const QSignalBlocker block(zoomSlider);
    zoomSlider->setValue(kZoomSteps);
    view_->update();
    updateButtons();
}

QImage AvatarPickerDialog::inputImage() const
{
    // A passing camera frame is not handed out as the input.
    return live_ ? QImage() : view_->image;
}

QRectF AvatarPickerDialog::cropRect() const
{
    return view_->crop;
}

void AvatarPickerDialog::moveCrop(const QPointF& delta)
{
    const QImage& image = view_->image;
    if (image.isNull() || delta.isNull())
        return;
    QRectF box = view_->crop.translated(delta);
    // In a 1000 wide picture a 400 wide box may start from 0 to 600. The inner max keeps the upper
    // bound from falling below 0, since std::clamp is undefined when its bounds are reversed.
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, image.width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, image.height() - box.height())));
    // Pushing against an edge changes nothing and must not count as an edit.
    if (box == view_->crop)
        return;
    view_->crop = box;
    edited_ = true;
    view_->update();
}

void AvatarPickerDialog::setZoom(double zoom)
{
    const QImage& image = view_->image;
    zoom = std::clamp(zoom, 1.0, kMaxZoom);
    if (image.isNull() || zoom == view_->zoom)
        return;
    // The box shrinks or grows about its centre and is then pushed back inside the picture. In
    // 1000 x 1000 with a square aspect, zoom 2 gives a 500 box, at (250, 250) if it was centred.
    const QPointF centre = view_->crop.center();
    // Calculated from the largest box rather than the current one, so repeated zooming adds up no
    // rounding errors.
    const QSizeF size = largestBox(QSizeF(image.size()), view_->aspect).size() / zoom;
    QRectF box(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, image.width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, image.height() - box.height())));
    view_->crop = box;
    view_->zoom = zoom;
    edited_ = true;
    const QSignalBlocker block(zoomSlider);
    zoomSlider->setValue(int(std::lround(zoom * kZoomSteps)));
    view_->update();
}

// Does the cutting at once on the calling thread, whereas accept() leaves it to a worker. During
// the feed the input is null and the result empty.
AvatarImageOps::PickedPicture AvatarPickerDialog::result() const
{
    return pickedPicture(inputImage(), view_->crop, options_.allowsEditing, options_.outputImageMaxSize, edited_,
                         view_->zoom);
}

// Runs twice for one confirmation: the first call starts the cutting, and its completion stores
// confirmed_ and calls again, which then closes the dialog.
void AvatarPickerDialog::accept()
{
    if (confirmed_) {
        QDialog::accept();
        return;
    }
    if (busy_ || live_ || view_->image.isNull())
        return;
    // Cutting the crop out of a large picture takes a while: the window goes
    // on meanwhile, with nothing to press but Cancel.
    const quint64 ticket = ++ticket_;
    busy_ = true;
    updateButtons();
    // Shared by both functions: the work fills it, and the completion reads it afterwards.
    auto picked = std::make_shared<AvatarImageOps::PickedPicture>();
    // The work gets the picture and crop as captured copies, so it does not touch the dialog or
    // its widgets.
    rt::onWorker(
        this,
        [picked, input = view_->image, crop = view_->crop, cropping = options_.allowsEditing,
         largest = options_.outputImageMaxSize, edited = edited_, zoom = view_->zoom] {
            *picked = pickedPicture(input, crop, cropping, largest, edited, zoom);
        },
        [this, ticket, picked] {
            // Cancelling raises ticket_, so a cut that ends later does not confirm a closed
            // dialog.
            if (ticket != ticket_)
                return;
            busy_ = false;
            // Must be set before accept() is called again, or that call would start another cut.
            confirmed_ = std::move(*picked);
            accept();
        });
}

void AvatarPickerDialog::openFile()
{
    // Window-modal over the picker, so that the picker's own loop goes on.
    auto* files = new QFileDialog(this, settings_look::text("avatar_open_file"),
                                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                  settings_look::text("avatar_image_files") +
                                      QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    files->setAttribute(Qt::WA_DeleteOnClose);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setWindowModality(Qt::WindowModal);
    QPointer<AvatarPickerDialog> weak(this);
    connect(files, &QFileDialog::fileSelected, this, [weak](const QString& path) {
        if (weak && !path.isEmpty())
            weak->loadFile(path);
    });
    files->open();
}

// The present picture stays in the view while the file is read, and a failed read leaves it, or a
// running feed, as it was.
void AvatarPickerDialog::loadFile(const QString& path)
{
    const quint64 ticket = ++ticket_;
    busy_ = true;
    lblTips->setText(settings_look::text("avatar_reading"));
    lblTips->show();
    updateButtons();
    auto read = std::make_shared<std::optional<ReadPicture>>();
    rt::onWorker(
        this, [read, path] { *read = readPicture(path); },
        [this, ticket, read] {
            if (ticket != ticket_)
                return;
            busy_ = false;
            if (!*read) {
                lblTips->setText(settings_look::text("avatar_unreadable"));
                updateButtons();
                return;
            }
            lblTips->hide();
            // Ends a running feed before the picture is set, or the next frame would overwrite it.
            stopLive();
            setInputImage((*read)->image, (*read)->preview);
        });
}

// The first press starts the feed, the next one takes the photo. Failures before the feed starts
// only show a tip and keep the present picture.
void AvatarPickerDialog::takePhoto()
{
    if (!cameras_)
        return;
    if (live_) {
        // When this returns true the photo arrives later through stillCaptured, and the feed runs
        // on until then.
        if (!cameras_->captureStill()) {
            // No still support: the picture on screen is the photo.
            const QImage frame = view_->image;
            stopLive();
            setInputImage(frame);
        }
        return;
    }
    const QList<CameraInfo> inputs = cameras_->videoInputs();
    if (inputs.isEmpty())
        return;
    if (!cameras_->hasAccess(inputs.first())) {
        lblTips->setText(settings_look::text("video_access_error"));
        lblTips->show();
        return;
    }
    if (const std::optional<QString> error = cameras_->start(inputs.first())) {
        lblTips->setText(*error);
        lblTips->show();
        return;
    }
    lblTips->hide();
    // Set only after start() has succeeded; from here on incoming frames are let into the view.
    live_ = true;
    view_->image = QImage();
    view_->preview = QImage();
    view_->showCrop = false;
    view_->update();
    setupText();
    updateButtons();
}

// Does nothing when no feed runs, so the finished handler and the destructor can both call it. The
// last frame stays in the view; callers that go on with the dialog replace it through
// setInputImage.
void AvatarPickerDialog::stopLive()
{
    if (!live_)
        return;
    // Cleared before stop(), so that frames or stills delivered while stopping are ignored.
    live_ = false;
    if (cameras_)
        cameras_->stop();
    view_->showCrop = options_.allowsEditing;
    setupText();
    updateButtons();
}

DialogPictureTaker::DialogPictureTaker(std::shared_ptr<CameraBackend> cameras) : cameras_(std::move(cameras)) {}

DialogPictureTaker::DialogPictureTaker(std::function<std::shared_ptr<CameraBackend>()> makeCameras)
    : makeCameras_(std::move(makeCameras))
{
}

void DialogPictureTaker::begin(QWidget* window, const Options& options, Completion done)
{
    // The factory is used at the first begin() at the latest and then emptied, so it runs at most
    // once, even if it yields no camera object. Later dialogs share the result.
    if (!cameras_ && makeCameras_)
        cameras_ = std::exchange(makeCameras_, {})();
    auto* dialog = new AvatarPickerDialog(window, options, cameras_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Connected after the dialog's own finished handler, so the feed has already stopped when
    // `done` is called. The dialog still exists here, which lets the confirmed picture be read
    // from it.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        if (!done)
            return;
        // accept() closes the dialog only once confirmed_ is set, so this code comes with a
        // finished cut.
        if (code == QDialog::Accepted)
            done(PictureTaker::returnCodeOK, dialog->confirmedPicture());
        else
            done(PictureTaker::returnCodeCancel, {});
    });
    // open() returns at once, so begin() ends before the user has chosen, and the outcome comes
    // only through `done`.
    dialog->open();
}
