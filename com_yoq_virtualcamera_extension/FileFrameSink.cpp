/*
 * Writes the raw bytes of frames to a path by one of two routes, chosen when the sink is opened. A
 * FIFO is opened only when a frame arrives and is fed frame after frame; another file stays open
 * and is overwritten from offset 0. Both routes share one descriptor, where -1 means that nothing
 * is open, and an interrupted flag that is not cleared again, so an interrupted sink stays silent.
 */
#include "com_yoq_virtualcamera_extension/FileFrameSink.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"
#include "com_yoq_virtualcamera_extension/PixelBuffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcam {

FileFrameSink::FileFrameSink(std::string path, bool fifo, int fd) : path_(std::move(path)), fifo_(fifo), fd_(fd) {}

FileFrameSink::~FileFrameSink()
{
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<FileFrameSink> FileFrameSink::open(const std::string& path, std::string* error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return std::unique_ptr<FileFrameSink>(new FileFrameSink(path, true, -1));
    // There is no O_TRUNC, so old content stays until the first frame sets the length. O_NOFOLLOW
    // makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "Unable to open the frame file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FileFrameSink>(new FileFrameSink(path, false, fd));
}

void FileFrameSink::interrupt() { interrupted_ = true; }

void FileFrameSink::sendSampleBuffer(const SampleBuffer& sample)
{
    if (interrupted_)
        return;
    const auto* data = sample.pixels->baseAddress();
    const std::size_t size = sample.pixels->dataSize();
    if (fifo_) {
        writeToFifo(data, size);
        return;
    }
    bool ok = true;
    // The remembered length starts at 0, so the first frame resizes the file. A failed resize puts
    // it back to 0, which makes the next frame try again.
    if (fileSize_ != size) {
        ok = ftruncate(fd_, off_t(size)) == 0;
        fileSize_ = ok ? size : 0;
    }
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    // Only the first failure of a run is logged; a frame that succeeds arms the message again.
    if (!ok && !loggedError_)
        cameraLog().error("Writing a frame to {} failed: {}", path_, std::strerror(errno));
    loggedError_ = !ok;
}

bool FileFrameSink::writeToFifo(const std::uint8_t* data, std::size_t size)
{
    if (fd_ < 0) {
        // No reader yet (ENXIO): drop the frame and try again with the next.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (interrupted_)
                return false;
            // The wait ends after at most 100 ms, so the interrupted flag is noticed even when the
            // reader never drains the pipe.
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        // The reader went away: a later reader starts at a frame boundary.
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

} // namespace vcam
