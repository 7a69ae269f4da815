/*
 * Turns paths relative to the build or source tree into full ones by finding both trees at run
 * time. The first call searches upwards from the running executable and reads the CMake cache;
 * later calls reuse the result, and a failed search aborts the process.
 */
#include "support/BuildTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {

struct Roots {
    QString build;
    QString source;
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "test support: %s\n", what);
    std::abort();
}

// The build tree is the nearest folder above this executable holding
// CMakeCache.txt; the cache names the source tree.
Roots findRoots()
{
    // Resolves to the real binary, so neither the working directory nor a symlink used to start
    // the test matters.
    QDir dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absoluteDir();
    while (!dir.exists(QStringLiteral("CMakeCache.txt"))) {
        if (!dir.cdUp())
            fail("no CMakeCache.txt above the test executable");
    }
    Roots roots{dir.absolutePath(), {}};
    QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        fail("cannot read CMakeCache.txt");
    // From CMAKE_HOME_DIRECTORY:INTERNAL=/src/app the part after the key, /src/app, becomes the
    // source root.
    const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (!cache.atEnd()) {
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key)) {
            roots.source = QString::fromUtf8(line.mid(key.size()));
            break;
        }
    }
    if (roots.source.isEmpty())
        fail("CMakeCache.txt names no source tree");
    return roots;
}

const Roots& roots()
{
    // Initialised once, even when several threads ask first.
    static const Roots found = findRoots();
    return found;
}

}  // namespace

QString builtFile(const char* relative)
{
    return QDir(roots().build).filePath(QString::fromUtf8(relative));
}

QString sourceFile(const char* relative)
{
    return QDir(roots().source).filePath(QString::fromUtf8(relative));
}

}  // namespace testsupport
