#include "webrtc/OpusSizes.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

// libopus (1.3) asks its own opus_decoder_get_size / opus_encoder_get_size
// for the mono and stereo state sizes on every multistream decode and encode
// call, and each answer selects the CPU's code paths again with CPUID, an
// instruction a virtual machine traps: about a third of an Opus stream's
// decoding cost there. The library calls them through its own symbol table,
// so the definitions below, exported from the executable, answer instead,
// from the library's first answer per channel count (a state's size never
// changes). The library is not rebuilt and decodes exactly as before.

namespace {

using OpusSizeFunction = int (*)(int);

std::atomic<long> opusCachedAnswers{0};

OpusSizeFunction opusLibraryFunction(const char* name)
{
    // The library is loaded: it (or its caller) is asking. The GStreamer
    // plugin that uses it loads it privately, so it is looked up by name.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        // Kept open: the answer is called for the rest of the process.
        if (void* library = dlopen("libopus.so.0", RTLD_LAZY | RTLD_NOLOAD))
            symbol = dlsym(library, name);
    }
    if (!symbol) {
        std::fprintf(stderr, "%s: libopus's own definition was not found\n", name);
        std::abort();
    }
    return reinterpret_cast<OpusSizeFunction>(symbol);
}

int opusCachedSize(const char* name, std::atomic<OpusSizeFunction>& library, std::atomic<int> (&sizes)[2], int channels)
{
    OpusSizeFunction real = library.load(std::memory_order_acquire);
    if (!real) {
        real = opusLibraryFunction(name);
        library.store(real, std::memory_order_release);
    }
    if (channels != 1 && channels != 2)
        return real(channels);
    std::atomic<int>& slot = sizes[channels - 1];
    int size = slot.load(std::memory_order_relaxed);
    if (size > 0) {
        opusCachedAnswers.fetch_add(1, std::memory_order_relaxed);
        return size;
    }
    size = real(channels);
    slot.store(size, std::memory_order_relaxed);
    return size;
}

std::atomic<OpusSizeFunction> opusDecoderLibrary{nullptr};
std::atomic<int> opusDecoderSizes[2] = {0, 0};
std::atomic<OpusSizeFunction> opusEncoderLibrary{nullptr};
std::atomic<int> opusEncoderSizes[2] = {0, 0};

} // namespace

extern "C" int opus_decoder_get_size(int channels)
{
    return opusCachedSize("opus_decoder_get_size", opusDecoderLibrary, opusDecoderSizes, channels);
}

extern "C" int opus_encoder_get_size(int channels)
{
    return opusCachedSize("opus_encoder_get_size", opusEncoderLibrary, opusEncoderSizes, channels);
}

namespace rtc {

long opusSizeAnswersCached()
{
    return opusCachedAnswers.load(std::memory_order_relaxed);
}

} // namespace rtc
