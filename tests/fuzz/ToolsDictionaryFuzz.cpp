// JSON text handed over by peers and the service, read by Tools::dictionary:
// it gives an object or nothing, never throws.
#include "core/Tools.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto dictionary = Tools::dictionary(text); dictionary && !dictionary->is_object())
        __builtin_trap();
    return 0;
}
