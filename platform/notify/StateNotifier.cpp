#include "notify/StateNotifier.h"

#include "surface/SharedMemoryAccess.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace notify {

namespace {

constexpr std::uint32_t kStatePageMagic = 0x5a56534e; // 'ZVSN'
constexpr std::size_t kStatePageSize = 4096;

struct StatePage {
    std::atomic<std::uint32_t> magic;
    std::uint32_t reserved;
    std::atomic<std::uint64_t> state;
    std::atomic<std::uint32_t> postCount; // the futex word
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(sizeof(StatePage) <= kStatePageSize);

StatePage* pageOf(const surface::ShmMapping& mapping) { return static_cast<StatePage*>(mapping.address()); }

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout)
{
    // Not FUTEX_PRIVATE_FLAG: waiters live in other processes.
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// Stamps the layout on a page still empty; false for a page of another layout.
bool stamp(StatePage* page)
{
    std::uint32_t expected = 0;
    return page->magic.compare_exchange_strong(expected, kStatePageMagic, std::memory_order_acq_rel) ||
           expected == kStatePageMagic;
}

} // namespace

StateNotifier::StateNotifier(std::string name, int fd, surface::ShmMapping page)
    : name_(std::move(name)), fd_(fd), page_(std::move(page))
{
}

StateNotifier::~StateNotifier()
{
    cancel();
    if (fd_ >= 0)
        close(fd_);
}

template <typename Access>
bool StateNotifier::onPage(Access&& access) const
{
    if (!page_)
        return false;
    if (surface::accessSharedMemory(access))
        return true;
    return regrow() && surface::accessSharedMemory(access);
}

bool StateNotifier::regrow() const
{
    // Another process shrank the object under our mapping: the same size
    // again brings the mapping back, the page empty.
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return false;
    if (st.st_size < off_t(kStatePageSize) && ftruncate(fd_, off_t(kStatePageSize)) != 0)
        return false;
    bool stamped = false;
    return surface::accessSharedMemory([&] { stamped = stamp(pageOf(page_)); }) && stamped;
}

std::unique_ptr<StateNotifier> StateNotifier::registerCheck(const std::string& name, int* status)
{
    int ignored = 0;
    int& err = status ? *status : ignored;
    if (name.empty() || name.find('/') != std::string::npos || name.size() > 200) {
        err = EINVAL;
        return nullptr;
    }
    std::size_t size = 0;
    const int fd = surface::openPrivateShm("/" + name, O_RDWR | O_CREAT, &err, &size);
    if (fd < 0)
        return nullptr;
    // Both sides may be first; growing to the same size twice is harmless.
    if (size < kStatePageSize && ftruncate(fd, off_t(kStatePageSize)) != 0) {
        err = errno;
        close(fd);
        return nullptr;
    }
    auto mapping = surface::ShmMapping::map(fd, kStatePageSize, true, &err);
    if (!mapping) {
        close(fd);
        return nullptr;
    }
    // Kept open to grow the page again should another process shrink it.
    std::unique_ptr<StateNotifier> notifier(new StateNotifier(name, fd, std::move(mapping)));
    bool stamped = false;
    if (!notifier->onPage([&] { stamped = stamp(pageOf(notifier->page_)); }) || !stamped) {
        err = EPROTO;
        return nullptr;
    }
    return notifier;
}

void StateNotifier::setState(std::uint64_t state)
{
    onPage([&] { pageOf(page_)->state.store(state, std::memory_order_release); });
}

std::optional<std::uint64_t> StateNotifier::getState() const
{
    std::uint64_t state = 0;
    if (!onPage([&] { state = pageOf(page_)->state.load(std::memory_order_acquire); }))
        return std::nullopt;
    return state;
}

void StateNotifier::post()
{
    onPage([&] {
        auto* page = pageOf(page_);
        page->postCount.fetch_add(1, std::memory_order_acq_rel);
        futex(&page->postCount, FUTEX_WAKE, INT_MAX, nullptr);
    });
}

std::uint32_t StateNotifier::postCount() const
{
    std::uint32_t count = 0;
    onPage([&] { count = pageOf(page_)->postCount.load(std::memory_order_acquire); });
    return count;
}

std::uint32_t StateNotifier::waitForPost(std::uint32_t seen, std::chrono::milliseconds timeout) const
{
    if (!page_)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint32_t now = seen;
        if (!onPage([&] { now = pageOf(page_)->postCount.load(std::memory_order_acquire); })) {
            // Out of reach: the wait ends as a time-out would, never at once.
            std::this_thread::sleep_until(deadline);
            return now;
        }
        if (now != seen)
            return now;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return now;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        // Returns at once when the count already moved (EAGAIN) or the page
        // is gone (EFAULT, met by the next read); EINTR loops.
        futex(&pageOf(page_)->postCount, FUTEX_WAIT, seen, &ts);
    }
}

void StateNotifier::cancel() { page_.reset(); }

} // namespace notify
