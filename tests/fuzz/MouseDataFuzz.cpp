// Remote-cursor packets from a peer. The input is a series of records
// [channel id: 1 byte][length: 2 bytes, big-endian][packet bytes], each handed
// to the viewer's cursor handler as one data-channel message; then the whole
// input is parsed once more as a joined message.
#include "media/MouseDataDelegate.h"
#include "media/MouseDataHandler.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Viewer final : MouseDataDelegate {
    void updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF) override
    {
        check(position);
        const QImage image = MouseDataHandler::cursorImage(pngData);
        if (!image.isNull() && (image.width() > 512 || image.height() > 512))
            __builtin_trap();
    }
    void updateCursorWithPosition(QPointF position) override { check(position); }
    static void check(QPointF p)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    auto handler = MouseDataHandler::create();
    auto viewer = std::make_shared<Viewer>();
    handler->setDelegate(viewer);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const int channel = data[at];
        const std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        const std::size_t take = std::min(length, size - at);
        handler->didReceiveMessage(channel, data + at, take);
        at += take;
    }
    handler->flush();
    handler->onMouseData(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
