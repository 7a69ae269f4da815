#include "support/SinkListening.h"

#include "support/ChildProcess.h"
#include "support/WaitBound.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace testsupport {

Heard listenToSink(const QString& sink, int ms, float loudest)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("heard.raw"));
    {
        ChildProcess record;
        if (!record.start(QStringLiteral("parecord"),
                          {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                           QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                           QStringLiteral("--channels=1"), QStringLiteral("--raw"), raw}))
            return {};
        // Until `ms` of samples are written: a loaded machine may take longer
        // than that to start the recorder and connect it.
        const qint64 wanted = qint64(ms) * 48 * 4;
        QTest::qWaitFor([&] { return QFileInfo(raw).size() >= wanted || !record.isRunning(); },
                        waitBound(ms + 5000));
        record.stop();
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / 4);
    if (!samples.empty()) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 4);
    constexpr std::size_t block = 480;
    std::vector<int> crossings;
    std::size_t blocks = 0;
    for (std::size_t at = 0; at + block <= samples.size(); at += block, ++blocks) {
        float peak = 0;
        int crossed = 0;
        for (std::size_t i = at; i < at + block; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
            if (i > at && (samples[i - 1] < 0) != (samples[i] < 0))
                ++crossed;
        }
        if (peak > loudest)
            crossings.push_back(crossed);
    }
    Heard heard;
    if (blocks == 0 || crossings.empty())
        return heard;
    heard.soundingShare = double(crossings.size()) / double(blocks);
    std::nth_element(crossings.begin(), crossings.begin() + std::ptrdiff_t(crossings.size() / 2), crossings.end());
    heard.frequency = crossings[crossings.size() / 2] / 2.0 * 100.0;
    return heard;
}

} // namespace testsupport
