// Shows the share picker on a real display and saves pictures of it into the
// folder given as the first argument, in English and Chinese (for looking at
// by eye, not a test).

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/ShareCollectionView.h"
#include "sharing/ShareListWinController.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/TouchControlMark.h"

#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>

using namespace sharingtest;

namespace {

// Sets up a scripted desktop of two displays and six windows, then drives the picker, the share
// bar, the touch mark and the alert over it and saves what the real screen shows. The coloured
// pictures painted here reach the picker through FakeWindowServer and DesktopWindowService. Two
// kinds of time have to move before a grab: the manual clock runs the timed work, while the
// processEvents rounds give Qt real time to lay out and paint. The language is shared state, so
// each pass sets it before building its windows.
QImage labelled(int w, int h, QRgb rgb, const QString& text)
{
    QImage image = picture(w, h, rgb);
    QPainter p(&image);
    // Band and font scale with the height: 1080 gives a 135 px band and a font size of 108, 500
    // gives 62 and 50.
    p.fillRect(QRect(0, 0, w, h / 8), QColor(0xEE, 0xEE, 0xEE));
    p.setPen(Qt::white);
    p.setFont(kitFont(QStringLiteral("PingFangSC-Medium"), h / 10));
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come first: fonts and widgets need a running QApplication.
    QApplication app(argc, argv);
    installKitFontSubstitutions();
    // The folder must already exist, since saving a pixmap does not create it.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    testsupport::ManualClock clock;
    auto server = std::make_shared<FakeWindowServer>();
    // The second display starts at x 1920, where the first ends, so the two frames touch without
    // overlapping.
    server->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}, {2, 1280, 1024, QRectF(1920, 0, 1280, 1024)}};
    // Keys must match the display ids above; the fake returns a null picture for an id it does not
    // find.
    server->displayImages = {{1, labelled(1920, 1080, 0x2F6FB0, QStringLiteral("1"))},
                             {2, labelled(1280, 1024, 0x4A8F5A, QStringLiteral("2"))}};
    const struct {
        int id;
        const char* owner;
        const char* title;
        QRgb rgb;
        int w, h;
    } windows[] = {
        {11, "Text Editor", "plan.txt", 0x8E5AB5, 900, 700},
        {12, "Slides", "Quarterly review", 0xD0743C, 1280, 720},
        {13, "Web Browser", "News", 0x3C8DD0, 1200, 900},
        {14, "Terminal", "build", 0x333333, 800, 500},
        {15, "Spreadsheet with a rather long application name", "Budget 2027", 0x2E9E6A, 1000, 800},
        {16, "Image Viewer", "photo.png", 0xB03C5A, 600, 800},
    };
    for (const auto& w : windows) {
        // Every window gets its own process, 111 to 116, so no two share an owner.
        server->add(w.id, 100 + w.id, QString::fromUtf8(w.owner), QString::fromUtf8(w.title), QRectF(0, 0, w.w, w.h));
        // Has to follow add(), which stores a plain picture under the same id and would overwrite
        // this one.
        server->images[std::uint32_t(w.id)] = labelled(w.w, w.h, w.rgb, QString::fromUtf8(w.title));
    }
    DesktopWindowService desktop(server, 1);
    testsupport::FakeAlertPresenter alerts;
    ShareListController::Services s;
    // These pointers refer to locals of main, which outlive every picker built in the loop below.
    s.desktop = &desktop;
    s.alerts = &alerts;
    s.usesRecorderPath = [] { return false; };

    for (const char* language : {"en", "zh-Hans"}) {
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        for (bool offline : {false, true}) {
            // A new picker for each language and offline state, so no selection or hover carries
            // over from the previous picture.
            ShareListWinController window(s);
            window.present(nullptr, {}, true, false, offline);
            window.show();
            ShareListController& picker = *window.controller();
            ShareSourceModel* model = picker.sourceModel();
            // Click and hover go to different items, so one picture shows both states.
            picker.collectionView->handleClick(model->indexFor(1, 1));
            picker.collectionView->mouseEntered(model->indexFor(1, 3));
            clock.advance(rt::Millis(500));
            // 40 rounds of 20 ms leave at least 800 ms of real time for painting; the manual clock
            // does not move here.
            for (int i = 0; i < 40; ++i) {
                QApplication::processEvents();
                QThread::msleep(20);
            }
            // Gives picker-en.png, picker-en-offline.png and the same pair for zh-Hans.
            const QString name = QStringLiteral("%1/picker-%2%3.png")
                                     .arg(dir, QString::fromLatin1(language), offline ? QStringLiteral("-offline") : QString());
            // Grabs the whole screen and cuts the window out, frame included. The cut uses desktop
            // coordinates, so it fits a screen that starts at 0,0 with a pixel ratio of 1.
            window.screen()->grabWindow(0).copy(window.frameGeometry()).save(name);
        }
    }
    // The bar: collapsed, then expanded for each kind, then a menu.
    const auto settle = [&clock] {
        // Timed work becomes due first, then 30 rounds of 20 ms let Qt show its result.
        clock.advance(rt::Millis(500));
        for (int i = 0; i < 30; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    };
    for (const char* language : {"en", "zh-Hans"}) {
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        // Rows that leave out multiShare get false, so only "wifi-multi" turns it on.
        const struct {
            const char* name;
            ShareMenuType type;
            bool roomWireless;
            bool multiShare = false;
        } kinds[] = {{"room", ShareMenuType::roomWindow(11), false},
                     {"p2p", ShareMenuType::p2pWindow(11), false},
                     {"screenonly", ShareMenuType::screenOnly(true), false},
                     {"wifi", ShareMenuType::wifiWindow(11), false},
                     {"wifi-room", ShareMenuType::wifiDesktop(), true},
                     {"wifi-multi", ShareMenuType::wifiWindow(11), true, true}};
        const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
        for (const auto& kind : kinds) {
            ShareMenuController::Services bs;
            bs.alerts = &alerts;
            // Copied so that the callback holds its own value and no reference to the table row.
            const bool multi = kind.multiShare;
            bs.isMultiShare = [multi] { return multi; };
            ShareMenuWindowController bar(bs);
            ShareMenuController& b = *bar.contentViewController();
            b.isRoomWireless = kind.roomWireless;
            b.setShareType(kind.type);
            auto model = std::make_shared<ShareMenuViewModel>();
            model->setMemberCount(6);
            // The prefix also takes in "wifi-room" and "wifi-multi"; the other three kinds keep
            // their 6 members.
            if (QLatin1String(kind.name).startsWith(QLatin1String("wifi"))) {
                // As a share from the home window starts: everything muted, no members.
                model->setBanMic(true);
                model->setBanVideo(true);
                model->setBanVoice(true);
                model->setMemberCount(0);
            }
            b.viewModel = model;
            b.bindViewModel();
            // A fixed text keeps pictures of different runs comparable. It is set after binding,
            // so nothing written while binding can replace it.
            b.lblTime->setText(QStringLiteral("12:34"));
            // The width is worked out from the same row that configured the controller; the two
            // must agree.
            bar.place(QRectF(screenRect),
                      ShareMenuController::barWidth(kind.roomWireless, kind.type, kind.multiShare));
            bar.show();
            // Read after place(), since it depends on the bar's final position: a bar at x 500 and
            // 400 wide gives a cut from 490, 420 wide.
            const QRect shot(bar.x() - 10, 0, bar.width() + 20, 90);
            const QString prefix = QStringLiteral("%1/bar-%2-%3").arg(dir, QString::fromLatin1(language),
                                                                      QString::fromLatin1(kind.name));
            if (QLatin1String(kind.name) == QLatin1String("room")) {
                settle();
                bar.screen()->grabWindow(0).copy(shot).save(prefix + QStringLiteral("-strip.png"));
            }
            b.expandMenu();
            // Set only now, so that the strip picture above still shows the bar neither paused nor
            // muted.
            if (QLatin1String(kind.name) == QLatin1String("room")) {
                model->setIsPuase(true);
                model->setBanMic(true);
            }
            settle();
            bar.screen()->grabWindow(0).copy(shot).save(prefix + QStringLiteral(".png"));
            // An exact match this time: "wifi-room" and "wifi-multi" get no controlled picture.
            if (QLatin1String(kind.name) == QLatin1String("wifi")) {
                // The device controls the desktop: the mark under the strip.
                b.collapseToStatus();
                TouchControlMark mark([] {});
                mark.placeUnder(bar.frameGeometry());
                mark.show();
                settle();
                // Covers strip and mark together, with 10 px to spare at the sides and below the
                // mark.
                const QRect both = QRect(bar.x() - 10, 0, bar.width() + 20, 90).united(mark.frameGeometry().adjusted(-10, 0, 10, 10));
                bar.screen()->grabWindow(0).copy(both).save(prefix + QStringLiteral("-controlled.png"));
            }
            if (QLatin1String(kind.name) == QLatin1String("room")) {
                std::vector<AudioDevice> outs{{1, QStringLiteral("a"), QStringLiteral("Built-in Speakers")},
                                              {2, QStringLiteral("b"), QStringLiteral("USB Headset")}};
                // The model needs its device lists before audioDeviceItems() is called for the
                // menu.
                model->outputDevices = outs;
                model->inputDevices = {{3, QStringLiteral("c"), QStringLiteral("USB Headset Microphone")}};
                b.showMenuPopover(b.audioDeviceItems(), b.btnMicDevice);
                settle();
                // 330 px high instead of 90, to take in the menu below the strip.
                bar.screen()->grabWindow(0).copy(QRect(bar.x() - 10, 0, bar.width() + 20, 330)).save(
                    prefix + QStringLiteral("-audio.png"));
                // Closed first, or the menu could still show in the strip picture that follows.
                b.popover()->close();
                // Paused, collapsed to its strip.
                b.collapseToStatus();
                settle();
                bar.screen()->grabWindow(0).copy(shot).save(prefix + QStringLiteral("-strip-paused.png"));
            }
        }
    }
    // The device's touch-control question, over a window as the home window is.
    for (const char* language : {"en", "zh-Hans"}) {
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        QWidget home;
        home.resize(800, 600);
        home.move(100, 100);
        home.show();
        // The alert is given no parent, so the window it should appear over is shown and activated
        // beforehand.
        home.activateWindow();
        AlertWC alert;
        alert.showTipsAlert(std::nullopt, l10n::text(QStringLiteral("touch_control")),
                            l10n::text(QStringLiteral("confirm")), l10n::text(QStringLiteral("cancel")),
                            std::nullopt, std::nullopt, std::nullopt, false, 3, 400, [](AlertClickType) {});
        // Lets the windows really appear before the manual clock moves, so the alert's timed work
        // does not run ahead of them.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        clock.advance(rt::Millis(200));
        // Small steps instead of one jump, so animations pass through their stages: 40 times 50 ms
        // is 2 s on the manual clock.
        for (int i = 0; i < 40; ++i) {
            // The buttons' colour animations run on the same clock.
            clock.advance(rt::Millis(50));
            QApplication::processEvents();
            QThread::msleep(20);
        }
        home.screen()->grabWindow(0).copy(home.frameGeometry().adjusted(-20, -20, 20, 20)).save(
            QStringLiteral("%1/touch-control-alert-%2.png").arg(dir, QString::fromLatin1(language)));
    }
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    return 0;
}
