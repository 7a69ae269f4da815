#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vcam {

// One 32-bit BGRA picture of a frame.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bytes; // empty: no base address

    PixelBuffer() = default;
    PixelBuffer(int w, int h) : width(w), height(h), bytesPerRow(w * 4), bytes(std::size_t(w) * 4 * std::size_t(h)) {}

    std::uint8_t* baseAddress() { return bytes.empty() ? nullptr : bytes.data(); }
    const std::uint8_t* baseAddress() const { return bytes.empty() ? nullptr : bytes.data(); }
    std::size_t dataSize() const { return bytes.size(); }
};

// Buffers of one size, reused; at most `threshold` in use at once.
class PixelBufferPool {
public:
    // The status of a pool that would exceed its allocation threshold.
    static constexpr std::int32_t kWouldExceedAllocationThreshold = -6689;

    PixelBufferPool(int width, int height, int threshold);

    int width() const { return width_; }
    int height() const { return height_; }

    // A buffer that returns to the pool when its last user lets go; null with
    // *status set while `threshold` buffers are out.
    std::shared_ptr<PixelBuffer> take(std::int32_t* status);

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> free;
        int out = 0;
    };

    int width_;
    int height_;
    int threshold_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace vcam
