#pragma once

#include <QWidget>

#include <memory>

class RtcVideoSink;

// The widget that shows a sink's latest picture, aspect-fit on black.
class RtcVideoWidget final : public QWidget {
    Q_OBJECT
public:
    explicit RtcVideoWidget(std::shared_ptr<RtcVideoSink> sink, QWidget* parent = nullptr);
    ~RtcVideoWidget() override;

    const std::shared_ptr<RtcVideoSink>& sink() const { return sink_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<RtcVideoSink> sink_;
    bool framePainted_ = false;
};
