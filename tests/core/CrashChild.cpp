// Installs the crash reporter, then crashes the way its first argument names
// ("segv", "abort", "fpe", "ill", "bus"; or a stack overflow on a worker
// thread: "thread-overflow" on a std::thread, "pool-overflow" on a thread of
// Qt's pool, "gst-overflow" on a GStreamer streaming thread). The second
// argument, when given, is the reporter's folder; otherwise the default
// folder is used.

#include "core/CrashReporter.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Calls made so that the caller keeps its own frame (no tail call, and a
// return address inside the caller even for functions that never return).
#define KEEP_FRAME() asm volatile("" ::: "memory")

void (*volatile abortFunction)() = &std::abort;

extern "C" {

// The faults are the point: the undefined-behaviour checks stay out of them.
__attribute__((noinline, no_sanitize("undefined"))) void crashBySegmentationFault()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

__attribute__((noinline)) void crashByAbort()
{
    abortFunction();
    KEEP_FRAME();
}

__attribute__((noinline, no_sanitize("undefined"))) void crashByDivision()
{
    volatile int one = 1;
    volatile int zero = 0;
    volatile int result = one / zero;
    (void)result;
    std::raise(SIGFPE); // where division does not trap
    KEEP_FRAME();
}

__attribute__((noinline)) void crashByIllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap();
#endif
    std::raise(SIGILL);
    KEEP_FRAME();
}

__attribute__((noinline)) void crashByBusError()
{
    // Reading a mapped page beyond the end of its file.
    char path[] = "/tmp/zt-crash-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
        ::unlink(path);
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (page != MAP_FAILED) {
            volatile char c = *static_cast<volatile char*>(page);
            (void)c;
        }
    }
    std::raise(SIGBUS);
    KEEP_FRAME();
}
}

volatile int keepRecursing = 1;

__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (!keepRecursing)
        return frame[0];
    return overflowStack(depth + 1) + frame[0];
}

void overflowOnGstStreamingThread()
{
    gst_init(nullptr, nullptr);
    GstElement* pipeline =
        gst_parse_launch("fakesrc num-buffers=1 ! identity name=overflow signal-handoffs=true ! fakesink", nullptr);
    if (!pipeline)
        return;
    GstElement* identity = gst_bin_get_by_name(GST_BIN(pipeline), "overflow");
    g_signal_connect(identity, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, gpointer) { overflowStack(0); }),
                     nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
}

int main(int argc, char** argv)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZuvanorTouch"));
    if (argc < 2)
        return 2;
    const QString directory = argc > 2 ? QString::fromLocal8Bit(argv[2]) : CrashReporter::defaultDirectory();
    QString error;
    const auto reporter = CrashReporter::create(directory, &error);
    if (!reporter || !reporter->enable(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 3;
    }
    const char* kind = argv[1];
    if (std::strcmp(kind, "segv") == 0)
        crashBySegmentationFault();
    else if (std::strcmp(kind, "abort") == 0)
        crashByAbort();
    else if (std::strcmp(kind, "fpe") == 0)
        crashByDivision();
    else if (std::strcmp(kind, "ill") == 0)
        crashByIllegalInstruction();
    else if (std::strcmp(kind, "bus") == 0)
        crashByBusError();
    else if (std::strcmp(kind, "thread-overflow") == 0)
        std::thread([] { overflowStack(0); }).join();
    else if (std::strcmp(kind, "pool-overflow") == 0) {
        QThreadPool::globalInstance()->start([] { overflowStack(0); });
        QThreadPool::globalInstance()->waitForDone();
    } else if (std::strcmp(kind, "gst-overflow") == 0)
        overflowOnGstStreamingThread();
    return 4;
}
