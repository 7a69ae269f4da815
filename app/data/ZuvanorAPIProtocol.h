#pragma once

#include "data/ZuvanAPI.h"
#include "runtime/Observable.h"

#include <nlohmann/json_fwd.hpp>

// What coordinators and view models hold to reach the REST service: one
// operation per request of the target set. RestApi is the real one; tests
// give view models a fake.
class ZuvanorAPIProtocol {
public:
    virtual ~ZuvanorAPIProtocol() = default;

    // Succeeds once with the reply's JSON value (an object or an array) or
    // fails once, on the main thread. Cold: each subscription sends again.
    virtual rx::Single<nlohmann::json> request(const ZuvanAPI& target) const = 0;
};
