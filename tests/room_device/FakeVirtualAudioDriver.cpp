// Stands in for the virtual audio driver in tests: attaches to this user's
// rings as the driver does and keeps its side of the contract.
//   --mic-capture FILE --frames N   reads the microphone ring with a read
//                                   index of its own and writes the frames
//                                   (raw floats) to FILE
//   --speaker-tone --frames N --chunk C --period-us P
//                                   writes N frames in chunks of C every P
//                                   microseconds: left a 440 Hz tone, right
//                                   the frame's number
// Prints "READY" once attached; ends when done (10 s at most).

#include "virtualaudio/VirtualAudioRing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::uint64_t nowNs() { return VirtualAudioRing::monotonicNanoseconds(); }

void sleepUntil(std::uint64_t deadline)
{
    const timespec at{time_t(deadline / 1000000000), long(deadline % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

int captureMicrophone(const char* path, std::uint64_t frames)
{
    int error = 0;
    auto ring = VirtualAudioRing::attach(VirtualAudioRing::Kind::microphone, &error);
    if (!ring) {
        std::fprintf(stderr, "attach failed: %d\n", error);
        return 1;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return 1;
    // From what is written after READY on.
    std::uint64_t readIndex = ring->loadWriteFrameIndex();
    std::printf("READY\n");
    std::fflush(stdout);
    std::uint64_t captured = 0;
    std::vector<float> buffer;
    const std::uint64_t end = nowNs() + 10000000000ull;
    while (captured < frames && nowNs() < end) {
        const std::uint64_t w = ring->loadWriteFrameIndex();
        if (w < readIndex)
            readIndex = w;
        const std::uint64_t n = std::min<std::uint64_t>(w - readIndex, ring->capacityFrames());
        if (n > 0) {
            buffer.resize(2 * n);
            ring->readFrames(w - n, buffer.data(), std::size_t(n));
            std::fwrite(buffer.data(), sizeof(float), buffer.size(), out);
            std::fflush(out);
            captured += n;
            readIndex = w;
        }
        sleepUntil(nowNs() + 2000000);
    }
    std::fclose(out);
    return captured >= frames ? 0 : 3;
}

int writeSpeakerTone(std::uint64_t frames, std::uint64_t chunk, std::uint64_t periodUs)
{
    int error = 0;
    auto ring = VirtualAudioRing::attach(VirtualAudioRing::Kind::speaker, &error);
    if (!ring) {
        std::fprintf(stderr, "attach failed: %d\n", error);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    std::uint64_t index = ring->loadWriteFrameIndex();
    std::vector<float> buffer(2 * chunk);
    std::uint64_t deadline = nowNs();
    for (std::uint64_t written = 0; written < frames; written += chunk) {
        for (std::uint64_t k = 0; k < chunk; ++k) {
            const std::uint64_t n = written + k;
            buffer[2 * k] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(n) / 48000.0));
            buffer[2 * k + 1] = float(n + 1);
        }
        // Frames first, then the index.
        ring->writeFrames(index, buffer.data(), std::size_t(chunk));
        index += chunk;
        ring->publishWriteFrameIndex(index);
        deadline += periodUs * 1000;
        sleepUntil(deadline);
    }
    return 0;
}

std::uint64_t argNumber(int argc, char** argv, const char* name, std::uint64_t fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::strtoull(argv[i + 1], nullptr, 10);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t frames = argNumber(argc, argv, "--frames", 48000);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mic-capture") == 0 && i + 1 < argc)
            return captureMicrophone(argv[i + 1], frames);
        if (std::strcmp(argv[i], "--speaker-tone") == 0)
            return writeSpeakerTone(frames, argNumber(argc, argv, "--chunk", 480),
                                    argNumber(argc, argv, "--period-us", 10000));
    }
    std::fprintf(stderr, "give --mic-capture FILE or --speaker-tone\n");
    return 2;
}
