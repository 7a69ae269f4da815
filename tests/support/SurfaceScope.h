#pragma once

// Gives the shared surface objects of one test names of their own (through
// the scope variable, which child processes inherit) and removes them
// afterwards: runs side by side never meet, and nothing stays in /dev/shm.

#include "surface/SharedSurfaceLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class SurfaceScope {
public:
    SurfaceScope()
    {
        static std::atomic<int> counter{0};
        scope_ = "t" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        setenv(surface::kScopeVariable, scope_.c_str(), 1);
    }
    ~SurfaceScope()
    {
        shm_unlink(("/" + surface::notificationName()).c_str());
        const auto left = surfacesLeft();
        for (const auto& name : left)
            shm_unlink(("/" + name).c_str());
        unsetenv(surface::kScopeVariable);
        EXPECT_TRUE(left.empty()) << "surfaces left behind: " << left.size();
    }
    SurfaceScope(const SurfaceScope&) = delete;
    SurfaceScope& operator=(const SurfaceScope&) = delete;

    const std::string& scope() const { return scope_; }
    std::string scopeVariable() const { return std::string(surface::kScopeVariable) + "=" + scope_; }

    // Names (without the leading '/') of this scope's surfaces still present.
    std::vector<std::string> surfacesLeft() const
    {
        const std::string prefix = std::string(surface::kSurfaceBaseName) + "." + scope_ + ".";
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const auto name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                out.push_back(name);
        }
        return out;
    }

private:
    std::string scope_;
};

} // namespace testsupport
