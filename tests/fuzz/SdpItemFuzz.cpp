// The content of an offer or answer sent by a peer.
#include "signalling/SignalTools.h"
#include "signalling/XmppSDPItem.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto map = SignalTools::dicWithJsonString(text);
    const XmppSDPItem item(map.value_or(nlohmann::json()));
    // What we read must read back to the same map.
    const nlohmann::json written = item.dictionaryRepresentation();
    if (XmppSDPItem(written).dictionaryRepresentation() != written)
        __builtin_trap();
    (void)item.description();
    return 0;
}
