#pragma once

#include "media/RtcVideoPainter.h"

#include <QWidget>

#include <memory>

class RtcVideoSink;

// The widget that shows a sink's latest picture, aspect-fit on black; a new
// frame repaints only the picture. Its property framePaintedProperty turns
// true once it has painted a picture.
class RtcVideoWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* framePaintedProperty = "framePainted";

    explicit RtcVideoWidget(std::shared_ptr<RtcVideoSink> sink, QWidget* parent = nullptr);
    ~RtcVideoWidget() override;

    const std::shared_ptr<RtcVideoSink>& sink() const { return sink_; }
    // Distinct frames painted so far.
    int framesPainted() const { return shown_.framesPainted(); }
    // From now on the widget deletes itself once it is left without a parent
    // (its last owner that could reach it is gone); at once if it has none.
    void deleteWhenOrphaned();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<RtcVideoSink> sink_;
    RtcShownFrame shown_;
    bool framePainted_ = false;
    bool deleteWhenOrphaned_ = false;
};
