#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A network namespace joined to this one by a veth pair with one /24
// between them: `outerAddress` here, `innerAddress` inside. Needs root and
// iproute2; ready() says whether it was made (else `error()` says why).
// Removed, with both links, when the guard ends.
class VethNamespace {
public:
    VethNamespace();
    ~VethNamespace();
    VethNamespace(const VethNamespace&) = delete;
    VethNamespace& operator=(const VethNamespace&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& outerAddress() const { return outerAddress_; }
    const std::string& innerAddress() const { return innerAddress_; }

    // Sets the outer link down or up: the path between the two breaks or returns.
    bool setLinkUp(bool up);
    // Runs `fn` on a thread inside the namespace; sockets made there, and
    // threads started there, stay inside. False when the namespace cannot be entered.
    bool runInside(const std::function<void()>& fn);

private:
    bool ip(const std::vector<std::string>& args);

    bool ready_ = false;
    std::string error_;
    std::string name_;
    std::string outerLink_;
    std::string innerLink_;
    std::string outerAddress_;
    std::string innerAddress_;
};

} // namespace testsupport
