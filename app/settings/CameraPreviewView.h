#pragma once

// A camera picture filling the view (cut to the view's aspect, centred),
// mirrored left to right on request, on the view's background colour.

#include <QColor>
#include <QImage>
#include <QWidget>

class CameraPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreviewView(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    void clearFrame();
    const QImage& frame() const { return frame_; }
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    void setBackground(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
    QColor background_{Qt::black};
    bool mirrored_ = false;
};
