// Shows the call page in its states on a real display and saves each as a
// PNG into the folder given as the first argument (for looking at by eye).

#include "CallWindowFakes.h"

#include "call_window/CallShareWindows.h"
#include "kit/FlatButton.h"
#include "media/RtcRemoteVideoView.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

using namespace cwtest;

namespace {

// The return type matters to the caller: QVariant::fromValue then stores a QWidget*, not a
// QLabel*. The label has no parent when returned.
QWidget* pattern(const QColor& colour, const QString& text)
{
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background:%1;color:white;font-size:28px;").arg(colour.name()));
    return l;
}

// Points at the fixture's clock inside main, so it must be set before the first save.
testsupport::ManualClock* gClock = nullptr;

// Writes two pictures, for example waiting.png with the widget alone and screen-waiting.png with
// the whole display. The folder must exist, as QPixmap::save does not create it.
void save(QWidget& w, const QString& dir, const QString& name)
{
    // Let the buttons' colour fades finish on the manual clock.
    gClock->advance(rt::Millis(500));
    QApplication::processEvents();
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (QScreen* s = w.screen())
        s->grabWindow(0).save(dir + QStringLiteral("/screen-") + name + QStringLiteral(".png"));
}

} // namespace

// The pictures build on the state left by earlier steps, so the steps cannot be reordered freely.
// The event loop is not entered with app.exec(), which is why events are processed by hand before
// pictures are taken.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    // Built after app because widgets need a QApplication, and destroyed before it.
    CallFixture f;
    gClock = &f.clock;
    P2PController& p = f.page();
    p.resize(950, 590);
    p.move(100, 60);
    p.show();
    P2PController::CallSetup setup;
    setup.contact.name = QStringLiteral("Lin Wei");
    setup.callType = CallType::incoming;
    setup.camera = true;
    setup.microphone = true;
    setup.remoteHasVideo = true;
    p.configure(setup);
    save(p, dir, QStringLiteral("waiting"));

    QVariantMap info;
    info.insert(QStringLiteral("remote"), QVariant::fromValue(pattern(QColor(0x1565C0), QStringLiteral("peer video"))));
    info.insert(QStringLiteral("sid"), QStringLiteral("s1"));
    // Relies on an accept recorded by now. It returns after the handler has run, so the connected
    // state can be saved at once.
    f.commands.completeAccept(CallStatusCode::success, info);
    save(p, dir, QStringLiteral("connected"));

    p.updateRemoteMediaUI(true, false);
    save(p, dir, QStringLiteral("peer-camera-off"));
    // Takes back the previous change, so it does not carry over into the next picture.
    p.updateRemoteMediaUI(false, false);
    p.toggleSmallPane();
    save(p, dir, QStringLiteral("small-collapsed"));
    p.toggleSmallPane();
    p.showAudioMenu();
    f.clock.advance(rt::Millis(500));
    QApplication::processEvents();
    if (QScreen* s = p.screen())
        s->grabWindow(0).save(dir + QStringLiteral("/screen-audio-menu.png"));
    if (p.deviceMenu)
        p.deviceMenu->close();

    // The peer shares its screen, with its cursor; then stops (the toast).
    p.didRemoteDeviceStatusModify(6);
    RtcRemoteVideoView sharedScreen;
    p.didRemoteVideoView(sharedScreen, QSizeF(1280, 720));
    QImage cursor(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the arrow is drawn.
    cursor.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&cursor);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(0, 0), QPoint(0, 14), QPoint(10, 10)}));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    cursor.save(&buffer, "PNG");
    p.didUpdateRemoteCursor(png, QPointF(300, 200), QSizeF(16, 16));
    save(p, dir, QStringLiteral("remote-share"));
    p.didRemoteDeviceStatusModify(7);
    // The clock is left alone here, unlike in save, so nothing timed on it moves before the
    // picture.
    QApplication::processEvents();
    if (QScreen* s = p.screen())
        s->grabWindow(0).save(dir + QStringLiteral("/screen-share-ended.png"));

    // The statistics window with both parties' streams.
    std::vector<MediaInfo> rows;
    for (const auto& [type, number] : std::vector<std::pair<const char*, const char*>>{
             {"0", "local-audio"}, {"2", "LocalVideo"}, {"1", "8002-audio"}, {"3", "8002-video"}}) {
        MediaInfo m;
        m.type = QString::fromLatin1(type);
        m.number = QString::fromLatin1(number);
        m.bps = QStringLiteral("48");
        m.packetLossRate = QStringLiteral("0.00%");
        // Types 2 and 3 get a resolution; 0 and 1 get an empty string.
        m.resolution = m.type.toInt() >= 2 ? QStringLiteral("1280x720") : QString();
        m.roundTripTime = 35.5;
        rows.push_back(m);
    }
    p.didUpdateMediaStats(rows);
    p.showMediaInfoWindow();
    if (p.mediaWinVC)
        save(*p.mediaWinVC, dir, QStringLiteral("statistics"));
    return 0;
}
