#pragma once

// The avatar picture taker: a picture from a file or a camera photo, shown
// whole with a crop box at the avatar's aspect that can be moved (drag) and
// zoomed (slider or wheel). Confirming hands back the picture (no larger than
// the crop can use), the crop (at most the largest output size) and the
// crop's transforms. Reading a file and cutting the crop run off the GUI
// thread: the window stays responsive whatever the picture's size, and work
// the dialog no longer waits for (closed, or a newer file) is dropped.

#include "settings/AvatarImageOps.h"

#include "base/PictureTaker.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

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

    // The picture, crop and transforms as they stand, worked out here.
    AvatarImageOps::PickedPicture result() const;
    // What Confirm prepared; the dialog is accepted once it is there.
    AvatarImageOps::PickedPicture confirmedPicture() const { return confirmed_.value_or(AvatarImageOps::PickedPicture{}); }
    // Whether a file is being read or the confirmed picture prepared.
    bool isBusy() const { return busy_; }

    // "Open file" and "Take photo" / "Capture".
    void openFile();
    // Reads the chosen file; one that cannot be read whole gets a message.
    void loadFile(const QString& path);
    void takePhoto();

    // Confirm: prepares the picture off the GUI thread, then accepts.
    void accept() override;

private:
    void setupText();
    void stopLive();
    void updateButtons();
    void setInputImage(const QImage& image, const QImage& preview);

    AvatarCropView* view_ = nullptr;
    PictureTaker::Options options_;
    std::shared_ptr<CameraBackend> cameras_;
    bool live_ = false;
    bool edited_ = false;
    bool busy_ = false;
    // The latest file read or preparation; older ones are dropped.
    quint64 ticket_ = 0;
    std::optional<AvatarImageOps::PickedPicture> confirmed_;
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
