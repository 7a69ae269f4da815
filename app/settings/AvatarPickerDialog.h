#pragma once

// The avatar picture taker: a picture from a file or a camera photo, shown
// whole with a crop box at the avatar's aspect that can be moved (drag) and
// zoomed (slider or wheel). Confirming hands back the picture, the crop
// (at most the largest output size) and the crop's transforms.

#include "settings/AvatarImageOps.h"

#include "base/PictureTaker.h"

#include <QDialog>

#include <functional>
#include <memory>

class CameraBackend;
class FlatButton;
class QLabel;
class QSlider;

class AvatarCropView;

class AvatarPickerDialog : public QDialog {
    Q_OBJECT
public:
    AvatarPickerDialog(QWidget* parent, const PictureTaker::Options& options, std::shared_ptr<CameraBackend> cameras);
    ~AvatarPickerDialog() override;

    FlatButton* btnOpenFile = nullptr;
    FlatButton* btnTakePhoto = nullptr;
    FlatButton* btnCancel = nullptr;
    FlatButton* btnConfirm = nullptr;
    QSlider* zoomSlider = nullptr;
    QLabel* lblTips = nullptr;
    QWidget* cropView = nullptr;

    // A new picture: the crop box goes back to the largest centred one.
    void setInputImage(const QImage& image);
    QImage inputImage() const;
    // The crop in the picture's pixels.
    QRectF cropRect() const;
    // Moves the crop box by `delta` picture pixels, kept inside the picture.
    void moveCrop(const QPointF& delta);
    // 1 = the largest box; larger values shrink the box around its centre.
    void setZoom(double zoom);
    bool isLive() const { return live_; }

    AvatarImageOps::PickedPicture result() const;

    // "Open file" and "Take photo" / "Capture".
    void openFile();
    // The picture of a chosen file; one that cannot be read gets a message.
    void loadFile(const QString& path);
    void takePhoto();

private:
    void setupText();
    void stopLive();
    void updateButtons();

    AvatarCropView* view_ = nullptr;
    PictureTaker::Options options_;
    std::shared_ptr<CameraBackend> cameras_;
    bool live_ = false;
    bool edited_ = false;
};

// Binds the dialog behind the picture taker seam.
class DialogPictureTaker final : public PictureTaker {
public:
    explicit DialogPictureTaker(std::shared_ptr<CameraBackend> cameras);
    // The cameras are made when the picker first opens.
    explicit DialogPictureTaker(std::function<std::shared_ptr<CameraBackend>()> makeCameras);
    void begin(QWidget* window, const Options& options, Completion done) override;

private:
    std::shared_ptr<CameraBackend> cameras_;
    std::function<std::shared_ptr<CameraBackend>()> makeCameras_;
};
