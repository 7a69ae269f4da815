/*
 * Lends out picture buffers of one size and takes them back through the deleter of the shared
 * pointer. Taking and returning change the count and the free list under one mutex, so a buffer
 * may be released on another thread.
 */
#include "com_yoq_virtualcamera_extension/PixelBuffer.h"

namespace vcam {

PixelBufferPool::PixelBufferPool(int width, int height, int threshold)
    : width_(width), height_(height), threshold_(threshold)
{
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take(std::int32_t* status)
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->out >= threshold_) {
            if (status)
                *status = kWouldExceedAllocationThreshold;
            return nullptr;
        }
        ++shared_->out;
        // A reused buffer still holds its former pixels; only a new one starts zeroed.
        if (!shared_->free.empty()) {
            buffer = std::move(shared_->free.back());
            shared_->free.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<PixelBuffer>(width_, height_);
    // The pool's state outlives the pool while buffers are out.
    std::weak_ptr<Shared> home = shared_;
    return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        // Once the pool is destroyed this lock fails and the buffer is simply freed.
        if (auto shared = home.lock()) {
            std::lock_guard lock(shared->mutex);
            --shared->out;
            shared->free.push_back(std::move(owned));
        }
    });
}

} // namespace vcam
