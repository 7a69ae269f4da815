#include "settings/AvatarPickerDialog.h"

#include "settings/CameraBackend.h"
#include "settings/SettingsLooks.h"

#include "kit/FlatButton.h"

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

    QImage image;
    QRectF crop;
    QSizeF aspect{1, 1};
    double zoom = 1;
    bool showCrop = true;
    std::function<void(const QPointF&)> dragged;
    std::function<void(double)> wheeled;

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
        p.drawImage(picture, image);
        if (!showCrop)
            return;
        const QRectF box = toView(crop);
        QPainterPath dim;
        dim.addRect(picture);
        QPainterPath hole;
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
        const QPointF delta = (event->position() - last_) / fitScale();
        last_ = event->position();
        if (dragged)
            dragged(delta);
    }
    void mouseReleaseEvent(QMouseEvent*) override { setCursor(Qt::OpenHandCursor); }
    void wheelEvent(QWheelEvent* event) override
    {
        if (wheeled)
            wheeled(event->angleDelta().y() / 1200.0);
    }

private:
    QPointF last_;
};

namespace {

constexpr int kZoomSteps = 100; // slider value = zoom x 100
constexpr double kMaxZoom = 4;
// The longest side of a picture as the picker reads it: more than the
// upload and the crop need, far less than a camera's largest photo.
constexpr int kLargestSide = 4096;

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

    QPointer<AvatarPickerDialog> weak(this);
    view_->dragged = [weak](const QPointF& delta) {
        if (weak && !weak->live_ && weak->options_.allowsEditing)
            weak->moveCrop(delta);
    };
    view_->wheeled = [weak](double step) {
        if (weak && !weak->live_ && weak->options_.allowsEditing)
            weak->setZoom(weak->view_->zoom + step);
    };
    connect(zoomSlider, &QSlider::valueChanged, this, [weak](int value) {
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
        if (weak)
            weak->stopLive();
    });
    if (cameras_) {
        connect(cameras_.get(), &CameraBackend::frameReady, this, [weak](const QImage& frame) {
            if (weak && weak->live_) {
                weak->view_->image = frame;
                weak->view_->update();
            }
        });
        connect(cameras_.get(), &CameraBackend::stillCaptured, this, [weak](const QImage& still) {
            if (!weak || !weak->live_)
                return;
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
    stopLive();
}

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

void AvatarPickerDialog::updateButtons()
{
    const bool hasCamera = cameras_ && !cameras_->videoInputs().isEmpty();
    btnTakePhoto->setEnabled(hasCamera || live_);
    btnConfirm->setEnabled(!live_ && !view_->image.isNull());
    zoomSlider->setEnabled(!live_ && !view_->image.isNull());
}

void AvatarPickerDialog::setInputImage(const QImage& image)
{
    view_->image = image;
    view_->zoom = 1;
    view_->crop = largestBox(QSizeF(image.size()), view_->aspect);
    edited_ = false;
    const QSignalBlocker block(zoomSlider);
    zoomSlider->setValue(kZoomSteps);
    view_->update();
    updateButtons();
}

QImage AvatarPickerDialog::inputImage() const
{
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
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, image.width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, image.height() - box.height())));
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
    const QPointF centre = view_->crop.center();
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

AvatarImageOps::PickedPicture AvatarPickerDialog::result() const
{
    AvatarImageOps::PickedPicture picked;
    picked.input = inputImage();
    if (picked.input.isNull())
        return picked;
    const QRect crop = view_->crop.toAlignedRect().intersected(picked.input.rect());
    QImage output = options_.allowsEditing && !crop.isEmpty() ? picked.input.copy(crop) : picked.input;
    const QSize max = options_.outputImageMaxSize;
    if (!max.isEmpty() && (output.width() > max.width() || output.height() > max.height()))
        output = output.scaled(max, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picked.output = output;
    if (edited_) {
        picked.transforms.insert(QStringLiteral("crop"), QRectF(crop));
        picked.transforms.insert(QStringLiteral("zoom"), view_->zoom);
    }
    return picked;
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

void AvatarPickerDialog::loadFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A camera's largest photo is read scaled down to what an avatar can
    // use; a file that would still take more is refused, not decoded.
    reader.setAllocationLimit(256);
    if (const QSize full = reader.size(); full.isValid() && std::max(full.width(), full.height()) > kLargestSide)
        reader.setScaledSize(full.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        lblTips->setText(settings_look::text("avatar_unreadable"));
        lblTips->show();
        return;
    }
    lblTips->hide();
    stopLive();
    setInputImage(image);
}

void AvatarPickerDialog::takePhoto()
{
    if (!cameras_)
        return;
    if (live_) {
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
    live_ = true;
    view_->image = QImage();
    view_->showCrop = false;
    view_->update();
    setupText();
    updateButtons();
}

void AvatarPickerDialog::stopLive()
{
    if (!live_)
        return;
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
    if (!cameras_ && makeCameras_)
        cameras_ = std::exchange(makeCameras_, {})();
    auto* dialog = new AvatarPickerDialog(window, options, cameras_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        if (!done)
            return;
        if (code == QDialog::Accepted)
            done(PictureTaker::returnCodeOK, dialog->result());
        else
            done(PictureTaker::returnCodeCancel, {});
    });
    dialog->open();
}
