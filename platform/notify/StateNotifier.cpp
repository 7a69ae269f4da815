#include "notify/StateNotifier.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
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

} // namespace

StateNotifier::StateNotifier(std::string name, surface::ShmMapping page) : name_(std::move(name)), page_(std::move(page)) {}

StateNotifier::~StateNotifier() { cancel(); }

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
    close(fd);
    if (!mapping)
        return nullptr;
    auto* page = pageOf(mapping);
    std::uint32_t expected = 0;
    if (!page->magic.compare_exchange_strong(expected, kStatePageMagic, std::memory_order_acq_rel) &&
        expected != kStatePageMagic) {
        err = EPROTO;
        return nullptr;
    }
    return std::unique_ptr<StateNotifier>(new StateNotifier(name, std::move(mapping)));
}

void StateNotifier::setState(std::uint64_t state)
{
    if (page_)
        pageOf(page_)->state.store(state, std::memory_order_release);
}

std::optional<std::uint64_t> StateNotifier::getState() const
{
    if (!page_)
        return std::nullopt;
    return pageOf(page_)->state.load(std::memory_order_acquire);
}

void StateNotifier::post()
{
    if (!page_)
        return;
    auto* page = pageOf(page_);
    page->postCount.fetch_add(1, std::memory_order_acq_rel);
    futex(&page->postCount, FUTEX_WAKE, INT_MAX, nullptr);
}

std::uint32_t StateNotifier::postCount() const
{
    return page_ ? pageOf(page_)->postCount.load(std::memory_order_acquire) : 0;
}

std::uint32_t StateNotifier::waitForPost(std::uint32_t seen, std::chrono::milliseconds timeout) const
{
    if (!page_)
        return 0;
    auto* page = pageOf(page_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::uint32_t now = page->postCount.load(std::memory_order_acquire);
        if (now != seen)
            return now;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return now;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        // Returns at once when the count already moved (EAGAIN); EINTR loops.
        futex(&page->postCount, FUTEX_WAIT, seen, &ts);
    }
}

void StateNotifier::cancel() { page_.reset(); }

} // namespace notify
