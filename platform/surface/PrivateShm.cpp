/*
 * Opens named shared memory restricted to the current user and maps it through a move-only owner
 * that unmaps it when destroyed. Failures give -1 or an empty mapping, with the errno value in
 * error when the caller asked for it. Mapping does not close the descriptor, which stays the
 * caller's.
 */
#include "surface/PrivateShm.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace surface {

int openPrivateShm(const std::string& name, int oflag, int* error, std::size_t* size)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    const int fd = shm_open(name.c_str(), oflag | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        err = errno;
        close(fd);
        return -1;
    }
    // Checked on the open descriptor and not by name, so the object examined is the one returned.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        err = EACCES;
        close(fd);
        return -1;
    }
    // The creation mode passes through the umask, and an older object of
    // ours may be open to others: make it ours alone.
    if ((st.st_mode & 0777) != (S_IRUSR | S_IWUSR) && fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        err = errno;
        close(fd);
        return -1;
    }
    // A newly created object has size 0 and needs a length before it can be mapped.
    if (size)
        *size = std::size_t(st.st_size);
    return fd;
}

ShmMapping::~ShmMapping() { reset(); }

ShmMapping::ShmMapping(ShmMapping&& other) noexcept : address_(other.address_), size_(other.size_)
{
    // Emptying the source leaves one owner, so the range is unmapped once.
    other.address_ = nullptr;
    other.size_ = 0;
}

ShmMapping& ShmMapping::operator=(ShmMapping&& other) noexcept
{
    if (this != &other) {
        reset();
        address_ = other.address_;
        size_ = other.size_;
        other.address_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

ShmMapping ShmMapping::map(int fd, std::size_t size, bool writable, int* error)
{
    void* p = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        if (error)
            *error = errno;
        return {};
    }
    return ShmMapping(p, size);
}

void ShmMapping::reset()
{
    if (address_)
        munmap(address_, size_);
    // Makes a repeated reset harmless.
    address_ = nullptr;
    size_ = 0;
}

} // namespace surface
