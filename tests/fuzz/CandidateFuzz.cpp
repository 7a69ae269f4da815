// A candidate sent by a peer.
#include "media/Candidate.h"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    QString error;
    if (auto c = Candidate::fromJson(value, &error)) {
        // What we decode must encode and decode to the same record.
        auto again = Candidate::fromJson(c->toJson());
        if (!again || !(*again == *c))
            __builtin_trap();
    }
    (void)Candidate::lineIndexFromJson(value);
    return 0;
}
