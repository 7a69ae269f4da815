#pragma once

// Choosing a picture for an avatar: from a file or a camera photo, with a
// crop box. Opens window-modal on the given window and answers once. The
// settings window and the registration pages use the same one.

#include <QImage>
#include <QSize>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

// The picture taker's answer: what it was given or loaded, the edited crop,
// and the crop's transforms (empty when the crop was left alone).
struct PickedPicture {
    QImage input;
    QImage output;
    QVariantMap transforms;
};

class PictureTaker {
public:
    static constexpr int returnCodeOK = 1;
    static constexpr int returnCodeCancel = 0;

    struct Options {
        // The picture shown first.
        std::optional<QImage> inputImage;
        // The crop box's size (its aspect is kept) and the largest output.
        QSize cropAreaSize{100, 100};
        QSize outputImageMaxSize{400, 400};
        bool showEffects = false;
        bool allowsVideoCapture = true;
        bool allowsEditing = true;
    };
    using Completion = std::function<void(int returnCode, const PickedPicture& picked)>;

    virtual ~PictureTaker() = default;
    // `done` runs on the GUI thread when the user confirms or cancels.
    virtual void begin(QWidget* window, const Options& options, Completion done) = 0;
};
