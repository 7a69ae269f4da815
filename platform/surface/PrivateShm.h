#pragma once

#include <cstddef>
#include <string>

namespace surface {

// POSIX shared memory that only this user can reach. Objects are created with
// mode 0600; an object owned by another user, or one that is not a plain
// memory object, is refused with EACCES (another user could read it or feed
// it). `oflag` takes O_RDONLY or O_RDWR with O_CREAT and O_EXCL as usual.
// Returns the descriptor (and the object's size in *size), or -1 with the
// reason in *error (an errno value).
int openPrivateShm(const std::string& name, int oflag, int* error, std::size_t* size = nullptr);

// A shared mapping of a whole object; unmapped when it ends.
class ShmMapping {
public:
    ShmMapping() = default;
    ShmMapping(void* address, std::size_t size) : address_(address), size_(size) {}
    ~ShmMapping();
    ShmMapping(ShmMapping&& other) noexcept;
    ShmMapping& operator=(ShmMapping&& other) noexcept;
    ShmMapping(const ShmMapping&) = delete;
    ShmMapping& operator=(const ShmMapping&) = delete;

    // Maps `size` bytes of `fd` (read-only or read-write); an empty mapping
    // with *error set when it fails.
    static ShmMapping map(int fd, std::size_t size, bool writable, int* error);

    void* address() const { return address_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return address_ != nullptr; }
    void reset();

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace surface
