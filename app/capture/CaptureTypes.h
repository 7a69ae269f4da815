#pragma once

// Plain values of the screen recorder and its capture engine: what can be
// shared (displays, windows, their applications), what a capture takes (the
// filter and the configuration), what it gives (samples and items), and how
// it fails.

#include "capture/PcmBuffer.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rtc {
class VideoFrameBuffer;
}

enum class CaptureType { display = 0, window = 1 };

// A failure of the capture; `code` -3815 means the source has gone.
struct CaptureError {
    enum Code : std::int32_t {
        NoCaptureSource = -3815,
        ConnectionFailed = -3801,
        NotSupported = -3802,
        NoSelection = -3803,
        OutputFailed = -3804,
    };

    std::int32_t code = 0;
    QString message;

    static QString domain() { return QStringLiteral("ZuvanorCaptureErrorDomain"); }
    // The text logs and reports carry.
    QString localizedDescription() const;
    // "Error Domain=… Code=… \"…\"", for console lines.
    QString description() const;
};

// One display that can be captured: a monitor, in root coordinates.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    int width = 0;
    int height = 0;
    QRectF frame;

    bool operator==(const ShareableDisplay&) const = default;
};

// The application owning windows: one process. The name is the window
// class of its windows, else the process's command name.
struct ShareableApplication {
    QString bundleIdentifier;
    QString applicationName;
    std::int32_t processID = 0;

    bool operator==(const ShareableApplication&) const = default;
};

// One managed top-level window. `windowID` is the client window's XID and
// `frame` its outer rectangle with the decoration, in root coordinates.
struct ShareableWindow {
    std::uint32_t windowID = 0;
    QRectF frame;
    QString title;
    std::optional<ShareableApplication> owningApplication;
    std::int32_t windowLayer = 0;
    bool isOnScreen = false;

    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;
    std::vector<ShareableApplication> applications;
};

// What a capture takes: one window alone, or one display without the
// windows of the excluded applications.
struct CaptureFilter {
    CaptureType type = CaptureType::display;
    ShareableWindow window;
    ShareableDisplay display;
    std::vector<ShareableApplication> excludedApplications;
};

// How a capture runs.
struct CaptureConfiguration {
    int width = 1920;
    int height = 1080;
    // Seconds between frames at least.
    double minimumFrameInterval = 1.0 / 60.0;
    int queueDepth = 3;
    bool capturesAudio = false;
};

enum class FrameStatus { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// One screen sample as the source delivers it.
struct ScreenSample {
    std::optional<FrameStatus> status;
    // The part of the image holding the content, in points.
    std::optional<QRectF> contentRect;
    // Pixels per point; absent when the source does not say.
    std::optional<double> scaleFactor;
    std::shared_ptr<const rtc::VideoFrameBuffer> image;
};

// One audio sample: the format of its bytes, the number of frames it says
// it holds, and the bytes as one or more ranges.
struct AudioSample {
    std::optional<PcmBuffer> format; // geometry only; its bytes are ignored
    std::int64_t sampleCount = 0;
    std::vector<QByteArray> ranges;
};

enum class StreamOutputType { screen = 0, audio = 1 };

// An item of a capture sequence.
struct CaptureData {
    enum class Kind { video, audio };
    Kind kind = Kind::video;
    std::shared_ptr<const rtc::VideoFrameBuffer> video;
    PcmBuffer audio;
};
