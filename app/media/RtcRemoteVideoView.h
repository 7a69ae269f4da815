#pragma once

#include <QMetaType>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;
class RtcRemoteVideoView;
class RtcVideoSink;

namespace rtc {
class VideoRenderer;
}

// Receiver of a remote view's reports. Called on the engine thread that
// delivers the video; move interface work to the main thread.
class RtcRemoteVideoViewDelegate {
public:
    virtual ~RtcRemoteVideoViewDelegate() = default;
    virtual void remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size) = 0;
    virtual void remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView& view, const QString& number) = 0;
};

// The view that renders one remote video track. Copies share the same view,
// sink and delegate. The renderer may be attached to a track on any thread;
// the widget is made on the GUI thread the first time view() is asked.
class RtcRemoteVideoView {
public:
    RtcRemoteVideoView();
    RtcRemoteVideoView(const RtcRemoteVideoView& other);
    RtcRemoteVideoView& operator=(const RtcRemoteVideoView& other);
    ~RtcRemoteVideoView();

    // GUI thread only. An unparented widget is deleted with the last wrapper.
    QWidget* view();
    // Shares the view of `other` (this wrapper's own view is dropped).
    void setView(const RtcRemoteVideoView& other);

    // What a video track renders into.
    std::shared_ptr<rtc::VideoRenderer> renderer() const;

    std::shared_ptr<RtcRemoteVideoViewDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RtcRemoteVideoViewDelegate> delegate);

    // The peer's first-frame time stamp; kept for the renderer, not used in painting.
    void setMinFrameTimeStamp(std::uint32_t timestamp);
    std::uint32_t minFrameTimeStamp() const;

    QSize frameSize() const;
    int framesRendered() const;
    bool sharesViewWith(const RtcRemoteVideoView& other) const;

    struct State;

private:
    explicit RtcRemoteVideoView(std::shared_ptr<State> state);
    static void bindReports(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

// The "remote" entry of a call's result details holds the view wrapper; its
// widget is asked for on the GUI thread.
Q_DECLARE_METATYPE(RtcRemoteVideoView)
