/*
 * Implements the rings' shared-memory interface with the system's calls, leaving the ownership
 * check on opening to openPrivateShm().
 */
#include "virtualaudio/ShmOps.h"

#include "surface/PrivateShm.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

ShmOps::~ShmOps() = default;

SystemShmOps& SystemShmOps::shared()
{
    static SystemShmOps ops;
    return ops;
}

int SystemShmOps::open(const std::string& name, int* error)
{
    // Without O_EXCL an object that already exists is opened as it is, so either side may come
    // first.
    return surface::openPrivateShm(name, O_RDWR | O_CREAT, error);
}

int SystemShmOps::truncate(int fd, off_t size) { return ::ftruncate(fd, size) == 0 ? 0 : errno; }

void SystemShmOps::unlink(const std::string& name) { ::shm_unlink(name.c_str()); }

void* SystemShmOps::map(int fd, std::size_t size, int* error)
{
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap signals failure with MAP_FAILED, not null; callers get nullptr instead.
    if (address == MAP_FAILED) {
        *error = errno;
        return nullptr;
    }
    return address;
}

void SystemShmOps::unmap(void* address, std::size_t size) { ::munmap(address, size); }

void SystemShmOps::close(int fd) { ::close(fd); }
