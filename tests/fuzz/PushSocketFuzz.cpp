// Bytes pushed by the server on the push socket, cut into reads at the
// positions of the input's newline-free prefix lengths.
#include "core/AsyncSocketService.h"
#include "core/SocketServiceDelegate.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <memory>

namespace {

struct Receiver final : SocketServiceDelegate {
    void didReceiveMessage(const nlohmann::json& message) override
    {
        if (!message.is_object())
            __builtin_trap();
    }
    void didDisconnect() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    AsyncSocketService service;
    auto receiver = std::make_shared<Receiver>();
    for (const char* type : {"meeting", "notice", "a", ""})
        service.addSocketServiceDelegate(QString::fromLatin1(type), receiver);
    if (size == 0)
        return 0;
    // The first byte chooses the read size, so messages get split across reads.
    const std::size_t step = 1 + data[0] % 17;
    for (std::size_t at = 1; at < size; at += step)
        service.receive(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(std::min(step, size - at))));
    return 0;
}
