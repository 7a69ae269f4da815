#pragma once

#include "com_yoq_virtualcamera_extension/FrameSink.h"

#include <atomic>
#include <memory>
#include <string>

namespace vcam {

// Raw BGRA frames to a path. A FIFO carries every frame in turn (opened once a
// reader is there, frames meanwhile dropped); any other file is rewritten
// with the newest frame, so that it never grows beyond one.
class FileFrameSink final : public FrameSink {
public:
    ~FileFrameSink() override;

    static std::unique_ptr<FileFrameSink> open(const std::string& path, std::string* error);

    void sendSampleBuffer(const SampleBuffer& sample) override;
    // A write waiting for a slow reader gives up; later frames are dropped.
    void interrupt();

private:
    FileFrameSink(std::string path, bool fifo, int fd);
    bool writeToFifo(const std::uint8_t* data, std::size_t size);

    std::string path_;
    bool fifo_;
    int fd_;
    std::size_t fileSize_ = 0;
    std::atomic<bool> interrupted_{false};
    bool loggedError_ = false;
};

} // namespace vcam
