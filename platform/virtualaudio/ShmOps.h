#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// The shared-memory calls of the rings, behind an interface so that a test can
// make one of them fail.
class ShmOps {
public:
    virtual ~ShmOps();

    // Opens or creates an object of this user alone (mode 0600; another
    // user's object is refused with EACCES). -1 with *error set on failure.
    virtual int open(const std::string& name, int* error) = 0;
    // 0, or the errno of the failure.
    virtual int truncate(int fd, off_t size) = 0;
    virtual void unlink(const std::string& name) = 0;
    // A shared read-write mapping of `size` bytes; nullptr with *error set.
    virtual void* map(int fd, std::size_t size, int* error) = 0;
    virtual void unmap(void* address, std::size_t size) = 0;
    virtual void close(int fd) = 0;
};

// The system's calls.
class SystemShmOps : public ShmOps {
public:
    static SystemShmOps& shared();

    int open(const std::string& name, int* error) override;
    int truncate(int fd, off_t size) override;
    void unlink(const std::string& name) override;
    void* map(int fd, std::size_t size, int* error) override;
    void unmap(void* address, std::size_t size) override;
    void close(int fd) override;
};
