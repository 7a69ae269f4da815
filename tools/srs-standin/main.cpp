// Runs the media server stand-in on its own, for the local demo and manual
// runs: runs one loopback room of its own and ends it (none of it printed),
// then prints "PORT n" once it listens, ends on SIGINT or SIGTERM. Every
// second it prints what each published video track brought so far, and the
// video frames each played video track has sent so far, and how many played
// video tracks it encodes (test tracks: a client's publish is passed on as
// it comes; a stream ends once its peer left):
//   RECEIVED <stream> <track> frames <n> bytes <n> size <w>x<h> at <monotonic ms>
//   SENT <stream>#<play id> <track> frames <n> at <monotonic ms>
//   ENCODING <n> at <monotonic ms>
// and what each published audio track brought: its packets, and the tone's
// frequency (0 without one) and the level (dBFS) of its last 200 ms decoded:
//   HEARD <stream>#<publish id> <track> packets <n> tone <hz> level <db> at <monotonic ms>
// With --pictures DIR it also keeps the newest picture of each published
// video track, made small, in DIR/<stream>_<track>.ppm (the stream's "/"
// as "_"), for a look at what arrived.

#include "runtime/ProcessExit.h"
#include "runtime/SmallBlocks.h"
#include "srs-standin/SrsMedia.h"
#include "srs-standin/SrsStandin.h"
#include "tool-support/ToolSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <malloc.h>

namespace {

void printHeard(const SrsStandin::StreamInfo& stream, double ms)
{
    if (stream.kind != QLatin1String("publish"))
        return;
    for (const auto& track : stream.tracks) {
        if (track.kind == QLatin1String("audio"))
            std::printf("HEARD %s#%d %s packets %lld tone %.0f level %.1f at %.3f\n", qPrintable(stream.streamKey),
                        stream.id, qPrintable(track.trackId), track.packets, track.toneHz, track.levelDb, ms);
    }
}

// Writes the small picture of a published video track when it is not the
// one written last (`written`, of the tracks of the last round; `kept`
// gets those of this round).
void keepPicture(const QString& folder, const SrsStandin::StreamInfo& stream, const SrsStandin::TrackInfo& track,
                 const QHash<QString, QByteArray>& written, QHash<QString, QByteArray>& kept)
{
    if (track.picture.isEmpty() || track.pictureSize.isEmpty())
        return;
    QString name = stream.streamKey + QLatin1Char('_') + track.trackId;
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".ppm");
    if (written.value(path) == track.picture) {
        kept.insert(path, track.picture);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QSize size = track.pictureSize;
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(size.width()).arg(size.height()).toLatin1());
    file.write(track.picture);
    if (file.commit())
        kept.insert(path, track.picture);
}

// A room's small blocks go back to malloc when it ends (see runtime/SmallBlocks.h).
[[gnu::used, gnu::section(".preinit_array")]] void (*preinitSmallBlocks)(int, char**, char**) =
    &rt::takeSmallBlocksFromMalloc;

} // namespace

int main(int argc, char** argv)
{
    // Each stream's threads would spread their allocations over arenas of
    // their own, which keep what they freed: after fifty joins the server
    // held four times what it serves. Two arenas carry its load and give
    // memory back when a room ends.
    mallopt(M_ARENA_MAX, 2);
    // Pictures and encoder buffers (a 640x360 picture is 338 KiB) are mapped
    // and unmapped whole. Left to itself, malloc raises this bound to the
    // largest block freed, and a room's pictures then spread the arenas,
    // where a few blocks still held keep the pages of many freed ones.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    rt::keepTlsStateAtExit();
    // Blocked before any thread starts, so that only sigwait below sees them.
    const sigset_t stopSignals = blockStopSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zt-srs-standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the media server's WebRTC HTTP interface."));
    parser.addHelpOption();
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen and gather on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP port; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("1985"));
    const QCommandLineOption jid(QStringLiteral("jid"), QStringLiteral("Expected \"jid\" header (default: any)."),
                                 QStringLiteral("jid"));
    const QCommandLineOption vwt(QStringLiteral("vwt"), QStringLiteral("Expected \"vwt\" header (default: any)."),
                                 QStringLiteral("token"));
    const QCommandLineOption strict(QStringLiteral("strict-play"),
                                    QStringLiteral("Answer 404 to plays of streams nobody publishes."));
    const QCommandLineOption videoFps(QStringLiteral("video-fps"),
                                      QStringLiteral("Frame rate of the test video of a play (default 15)."),
                                      QStringLiteral("fps"), QStringLiteral("15"));
    const QCommandLineOption videoSize(QStringLiteral("video-size"),
                                       QStringLiteral("Fixed WIDTHxHEIGHT of the test video of a play (default: "
                                                      "the size the play asks for)."),
                                       QStringLiteral("size"));
    const QCommandLineOption videoPattern(QStringLiteral("video-pattern"),
                                          QStringLiteral("Pattern of the test video of every play (videotestsrc "
                                                         "names: smpte, black, ...; zone-plate moves; default: one per stream)."),
                                          QStringLiteral("pattern"));
    const QCommandLineOption videoBitrate(QStringLiteral("video-bitrate"),
                                          QStringLiteral("Bit rate of the test video in kbit/s (default 300)."),
                                          QStringLiteral("kbps"), QStringLiteral("300"));
    const QCommandLineOption videoLayers(
        QStringLiteral("video-layers"),
        QStringLiteral("The layers every simulated member sends, as WIDTHxHEIGHT@FPS:KBPS,...: a play takes the one "
                       "that fits the height it asks for (instead of --video-size, --video-fps and --video-bitrate)."),
        QStringLiteral("layers"));
    const QCommandLineOption videoStamp(QStringLiteral("video-stamp"),
                                        QStringLiteral("Draw the capture time into every picture of the test "
                                                       "video (a strip of blocks along its top)."));
    const QCommandLineOption pictures(QStringLiteral("pictures"),
                                      QStringLiteral("Keep the newest picture of each published video track, made "
                                                     "small, in this folder."),
                                      QStringLiteral("folder"));
    parser.addOptions(
        {bind, port, jid, vwt, strict, videoFps, videoSize, videoPattern, videoBitrate, videoLayers, videoStamp, pictures});
    parser.process(app);

    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!ok || portNumber < 0 || portNumber > 65535 || QHostAddress(parser.value(bind)).isNull()) {
        std::fprintf(stderr, "zt-srs-standin: give --bind an IP address and --port 0-65535\n");
        return 2;
    }
    const int fps = parser.value(videoFps).toInt(&ok);
    if (!ok || fps < 1 || fps > 60) {
        std::fprintf(stderr, "zt-srs-standin: give --video-fps 1-60\n");
        return 2;
    }
    const int kbps = parser.value(videoBitrate).toInt(&ok);
    if (!ok || kbps < 50 || kbps > 20000) {
        std::fprintf(stderr, "zt-srs-standin: give --video-bitrate 50-20000 (kbit/s)\n");
        return 2;
    }
    int fixedWidth = 0;
    int fixedHeight = 0;
    if (parser.isSet(videoSize)) {
        const QStringList parts = parser.value(videoSize).split(QLatin1Char('x'));
        bool okWidth = false;
        bool okHeight = false;
        if (parts.size() == 2) {
            fixedWidth = parts[0].toInt(&okWidth);
            fixedHeight = parts[1].toInt(&okHeight);
        }
        if (!okWidth || !okHeight || fixedWidth < 16 || fixedHeight < 16 || fixedWidth > 4096 ||
            fixedHeight > 4096 || fixedWidth % 2 || fixedHeight % 2) {
            std::fprintf(stderr, "zt-srs-standin: give --video-size as WIDTHxHEIGHT, even, 16-4096\n");
            return 2;
        }
    }
    std::vector<SrsStandin::Options::VideoLayer> layers;
    for (const QString& entry : parser.value(videoLayers).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        static const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)@(\\d+):(\\d+)$"));
        const QRegularExpressionMatch m = form.match(entry.trimmed());
        SrsStandin::Options::VideoLayer layer;
        if (m.hasMatch()) {
            layer.width = m.captured(1).toInt();
            layer.height = m.captured(2).toInt();
            layer.fps = m.captured(3).toInt();
            layer.bitrate = m.captured(4).toInt() * 1000;
        }
        if (!m.hasMatch() || layer.width < 16 || layer.height < 16 || layer.width > 4096 || layer.height > 4096 ||
            layer.width % 2 || layer.height % 2 || layer.fps < 1 || layer.fps > 60 || layer.bitrate < 50000 ||
            layer.bitrate > 20000000) {
            std::fprintf(stderr, "zt-srs-standin: give --video-layers as WIDTHxHEIGHT@FPS:KBPS,... (even sizes "
                                 "16-4096, 1-60 frames/s, 50-20000 kbit/s)\n");
            return 2;
        }
        layers.push_back(layer);
    }
    const QString picturesFolder = parser.value(pictures);
    if (!picturesFolder.isEmpty() && !QDir().mkpath(picturesFolder)) {
        std::fprintf(stderr, "zt-srs-standin: cannot make the folder %s\n", qPrintable(picturesFolder));
        return 2;
    }
    QHash<QString, QByteArray> picturesWritten;
    SrsStandin::Options options;
    options.videoFps = fps;
    options.videoPattern = parser.value(videoPattern);
    options.videoBitrate = kbps * 1000;
    options.videoStamp = parser.isSet(videoStamp);
    options.videoWidth = fixedWidth;
    options.videoHeight = fixedHeight;
    options.videoLayers = std::move(layers);
    options.bindAddress = parser.value(bind);
    options.port = quint16(portNumber);
    options.jid = parser.value(jid);
    options.vwt = parser.value(vwt);
    options.strictPlay = parser.isSet(strict);
    // Nothing reads the requests here: keep the fewest (each holds its offer,
    // made while a room ran, which would keep that room's pages).
    options.requestLimit = 1;
    srs::prepareMedia();
    SrsStandin standin(options);
    // Ready before anyone joins: a first room's lasting state is made now,
    // so that every room ends where it began.
    if (!standin.warmUp())
        std::fprintf(stderr, "zt-srs-standin: the loopback room at start did not get through\n");
    if (!standin.start()) {
        std::fprintf(stderr, "zt-srs-standin: cannot listen on %s:%d\n", qPrintable(options.bindAddress), portNumber);
        return 1;
    }
    std::printf("PORT %u\n", unsigned(standin.port()));
    std::fflush(stdout);

    const timespec second{1, 0};
    while (sigtimedwait(&stopSignals, nullptr, &second) < 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
        int encoding = 0;
        QHash<QString, QByteArray> picturesKept;
        for (const auto& stream : standin.streams()) {
            const bool publish = stream.kind == QLatin1String("publish");
            for (const auto& track : stream.tracks)
                encoding += !publish && track.kind == QLatin1String("video") && !track.codec.isEmpty() &&
                                    !track.forwarded
                                ? 1
                                : 0;
            if (stream.iceState != QLatin1String("connected"))
                continue;
            printHeard(stream, ms);
            for (const auto& track : stream.tracks) {
                if (track.kind != QLatin1String("video"))
                    continue;
                if (publish) {
                    std::printf("RECEIVED %s %s frames %lld bytes %lld size %dx%d at %.3f\n",
                                qPrintable(stream.streamKey), qPrintable(track.trackId), track.frames, track.bytes,
                                track.lastVideoSize.width(), track.lastVideoSize.height(), ms);
                    if (!picturesFolder.isEmpty())
                        keepPicture(picturesFolder, stream, track, picturesWritten, picturesKept);
                } else {
                    std::printf("SENT %s#%d %s frames %lld at %.3f\n", qPrintable(stream.streamKey), stream.id,
                                qPrintable(track.trackId), track.frames, ms);
                }
            }
        }
        picturesWritten.swap(picturesKept);
        std::printf("ENCODING %d at %.3f\n", encoding, ms);
        std::fflush(stdout);
    }
    standin.stop();
    return 0;
}
