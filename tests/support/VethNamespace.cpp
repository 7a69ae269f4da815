#include "support/VethNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

bool hasIpTool()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

VethNamespace::VethNamespace()
{
    if (geteuid() != 0) {
        error_ = "network namespaces need root";
        return;
    }
    if (!hasIpTool()) {
        error_ = "iproute2 (ip) is not installed";
        return;
    }
    // Names and subnet from the process id: runs side by side do not meet.
    const int pid = int(getpid());
    name_ = "zt-ice-" + std::to_string(pid);
    outerLink_ = "ztvo" + std::to_string(pid % 1000000);
    innerLink_ = "ztvi" + std::to_string(pid % 1000000);
    const std::string net = "10." + std::to_string(200 + (pid / 250) % 50) + "." + std::to_string(pid % 250) + ".";
    outerAddress_ = net + "1";
    innerAddress_ = net + "2";
    ready_ = ip({"netns", "add", name_}) &&
             ip({"link", "add", outerLink_, "type", "veth", "peer", "name", innerLink_}) &&
             ip({"link", "set", innerLink_, "netns", name_}) &&
             ip({"addr", "add", outerAddress_ + "/24", "dev", outerLink_}) &&
             ip({"link", "set", outerLink_, "up"}) &&
             ip({"-n", name_, "addr", "add", innerAddress_ + "/24", "dev", innerLink_}) &&
             ip({"-n", name_, "link", "set", innerLink_, "up"}) && ip({"-n", name_, "link", "set", "lo", "up"});
    if (!ready_ && error_.empty())
        error_ = "the namespace or the veth pair could not be made";
}

VethNamespace::~VethNamespace()
{
    if (!name_.empty()) {
        ip({"link", "del", outerLink_}); // takes its peer along
        ip({"netns", "del", name_});
    }
}

bool VethNamespace::setLinkUp(bool up)
{
    return ready_ && ip({"link", "set", outerLink_, up ? "up" : "down"});
}

bool VethNamespace::runInside(const std::function<void()>& fn)
{
    if (!ready_)
        return false;
    bool entered = false;
    std::thread inside([&] {
        const std::string path = "/var/run/netns/" + name_;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered)
            fn();
    });
    inside.join();
    return entered;
}

bool VethNamespace::ip(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"ip"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && error_.empty())
        error_ = "ip " + args.front() + " " + (args.size() > 1 ? args[1] : "") + " failed";
    return ok;
}

} // namespace testsupport
