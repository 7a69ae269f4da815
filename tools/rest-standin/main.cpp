// Runs the REST stand-in for the local demo: prints "PORT n" once it
// listens, ends on SIGINT or SIGTERM.

#include "rest-standin/RestStandin.h"

#include "core/BoundedJson.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The handler writes to [1] and the event loop watches [0]. Both stay at -1 until main() opens the
// pipe, and they live at file scope because a signal handler is given nothing but the signal
// number.
int restSignalPipe[2] = {-1, -1};

// Runs in signal context, where Qt must not be called and write() may be. The byte wakes the
// notifier in main(), which quits the loop from ordinary code.
void restOnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(restSignalPipe[1], &c, 1);
}

} // namespace

// Exit codes: 2 for wrong arguments or demo data, 1 when listening or opening the pipe fails,
// otherwise the event loop's own result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zt-rest-standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the service's account and booking REST endpoints."));
    parser.addHelpOption();
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP port; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Demo data file (JSON)."),
                                  QStringLiteral("path"));
    parser.addOptions({bind, port, seed});
    parser.process(app);

    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    const QHostAddress address(parser.value(bind));
    // toInt() gives 0 for text such as "abc", which alone would pass as "pick a free port", so
    // `ok` is tested too.
    if (!ok || portNumber < 0 || portNumber > 65535 || address.isNull()) {
        std::fprintf(stderr, "zt-rest-standin: give --bind an IP address and --port 0-65535\n");
        return 2;
    }
    QFile file(parser.value(seed));
    nlohmann::json data = nlohmann::json::object();
    if (parser.isSet(seed)) {
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zt-rest-standin: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        const QByteArray text = file.readAll();
        std::optional<nlohmann::json> parsed = BoundedJson::parse(std::string_view(text.constData(), std::size_t(text.size())));
        if (!parsed || !parsed->is_object()) {
            std::fprintf(stderr, "zt-rest-standin: %s is not a JSON object (or nests deeper than %d levels)\n",
                         qPrintable(file.fileName()), BoundedJson::maxNestingDepth);
            return 2;
        }
        // Readers of the demo data fall back silently on a member of the wrong kind, so this is
        // where such a mistake gets reported.
        if (const QString problem = RestStandin::checkSeed(*parsed); !problem.isEmpty()) {
            std::fprintf(stderr, "zt-rest-standin: %s: %s\n", qPrintable(file.fileName()), qPrintable(problem));
            return 2;
        }
        data = std::move(*parsed);
    }
    RestStandin standin(std::move(data));
    if (!standin.listen(address, quint16(portNumber))) {
        std::fprintf(stderr, "zt-rest-standin: cannot listen on %s:%d: %s\n", qPrintable(address.toString()), portNumber,
                     qPrintable(standin.errorText()));
        return 1;
    }

    // The pipe comes before the handlers: a signal arriving earlier would otherwise be written to
    // descriptor -1 and lost.
    if (::pipe(restSignalPipe) != 0)
        return 1;
    QSocketNotifier notifier(restSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, restOnSignal);
    std::signal(SIGTERM, restOnSignal);

    // Prints the port really bound, which differs from the option for --port 0. The flush matters
    // because stdout is block buffered when another process reads it through a pipe.
    std::printf("PORT %u\n", unsigned(standin.port()));
    std::fflush(stdout);
    return app.exec();
}
