#pragma once

#include <QWidget>

#include <memory>

class RtcVideoSink;

// The widget that shows a sink's latest picture, aspect-fit on black. Its
// property framePaintedProperty turns true once it has painted a picture.
class RtcVideoWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* framePaintedProperty = "framePainted";

    explicit RtcVideoWidget(std::shared_ptr<RtcVideoSink> sink, QWidget* parent = nullptr);
    ~RtcVideoWidget() override;

    const std::shared_ptr<RtcVideoSink>& sink() const { return sink_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<RtcVideoSink> sink_;
    bool framePainted_ = false;
    qint64 lastImageKey_ = 0;
};
