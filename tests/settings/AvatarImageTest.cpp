// The avatar picture pipeline on small synthetic pictures, and the profile
// page's picking, upload and revert through the real page and model; a huge
// photo read and confirmed without stalling the window.

#include "SettingsHarness.h"

#include "settings/AvatarImageOps.h"
#include "settings/AvatarPickerDialog.h"
#include "settings/SetupProfileController.h"
#include "settings/SetupProfileViewModel.h"

#include "base/ViewModel.h"
#include "kit/FlatButton.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace settings_test;
using namespace AvatarImageOps;
using nlohmann::json;

namespace {

// ARGB32 stores colour and alpha separately, without premultiplying, so a nearly clear white such
// as (255, 255, 255, 10) keeps its full colour channels. The transparent border test relies on
// that.
QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A dark disc of radius r around (cx, cy) on white, without antialiasing:
// a pixel belongs to the disc when its centre does.
QImage discOnWhite(int side, int cx, int cy, int r, QColor disc)
{
    QImage image = filled(side, side, Qt::white);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The half pixel moves from a pixel's corner to its centre. With centre 30 and radius
            // 15, pixel 15 has its centre 14.5 away and belongs to the disc, while pixel 14 is
            // 15.5 away and does not; the disc covers pixels 15 to 44, which is 30 of them.
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= double(r) * r)
                image.setPixelColor(x, y, disc);
        }
    return image;
}

void fillRect(QImage& image, const QRect& rect, QColor colour)
{
    // QRect's bottom and right are the last row and column inside the rectangle, so both loops
    // include them.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            image.setPixelColor(x, y, colour);
}

// Compares alpha as well as the colours, so a clear pixel does not pass for an opaque one of the
// same colour. The default tolerance of one step leaves room for rounding.
bool near(QColor a, QColor b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

TEST(AvatarImage, DarkDiscOnWhiteIsClearedTrimmedAndFilledFromTheTrimmedBorder)
{
    const QColor disc(40, 40, 60);
    const QImage picture = discOnWhite(60, 30, 30, 15, disc);

    const QImage prepared = preparedAvatarImage(picture);
    // The disc covers pixels 15 to 44 in both directions, so a tight trim leaves 30 x 30 with the
    // disc touching all four sides and the corners outside it.
    ASSERT_EQ(prepared.size(), QSize(30, 30)) << "trimmed to the disc";
    EXPECT_EQ(prepared.pixelColor(0, 0).alpha(), 0) << "backdrop cleared";
    EXPECT_TRUE(near(prepared.pixelColor(15, 15), disc));
    EXPECT_TRUE(near(picture.pixelColor(0, 0), Qt::white)) << "the source is untouched";

    // Of the 16 samples only the four side midpoints lie on the disc; the
    // cleared ones count as black.
    const QColor fill = borderBackgroundColour(prepared);
    // Four samples of the disc's (40, 40, 60) and twelve black ones average to 40 * 4 / 16 = 10
    // and 60 * 4 / 16 = 15. The expected colour is opaque, so the cleared samples must not lower
    // the fill's alpha.
    EXPECT_TRUE(near(fill, QColor(10, 10, 15))) << fill.name(QColor::HexArgb).toStdString();

    const RenderedAvatar rendered = renderAvatar(picture, QSize(100, 100));
    EXPECT_EQ(rendered.small.size(), QSize(100, 100));
    ASSERT_EQ(rendered.big.size(), QSize(400, 400));
    EXPECT_TRUE(near(rendered.big.pixelColor(0, 0), QColor(10, 10, 15))) << "the corners show the fill";
    // The disc is enlarged from 30 to 400 pixels here, so the colour may be two steps off instead
    // of one.
    EXPECT_TRUE(near(rendered.big.pixelColor(200, 200), disc, 2));
    ASSERT_TRUE(rendered.png);
    // QBuffer takes a pointer to a non-const byte array, hence the cast. The reader opens the
    // buffer for reading, so the bytes stay as they are.
    QBuffer buffer(&*const_cast<RenderedAvatar&>(rendered).png);
    QImageReader reader(&buffer, "PNG");
    EXPECT_EQ(reader.size(), QSize(400, 400));
}

TEST(AvatarImage, UniformPictureIsNeitherFloodedNorCropped)
{
    const QImage grey = filled(50, 40, QColor(128, 128, 128));
    // Both ways of finding a subject decline here, and preparedAvatarImage then has to hand back
    // the picture in its full size and colour.
    EXPECT_FALSE(removingPlainBackground(grey)) << "everything cleared is no subject";
    EXPECT_FALSE(plainBorderContentRect(grey));
    const QImage prepared = preparedAvatarImage(grey);
    EXPECT_EQ(prepared.size(), grey.size());
    EXPECT_TRUE(near(prepared.pixelColor(25, 20), QColor(128, 128, 128)));
}

TEST(AvatarImage, BorderCropNeedsFourMatchingCorners)
{
    struct Row {
        const char* name;
        // 10 steps are 10 / 255 = 0.039 and still match, 13 steps are 0.051 and do not, so the
        // rows enclose the limit from both sides without touching it.
        int cornerOffset; // in 1/255 steps on red, bottom-right corner
        std::optional<QRect> expected;
    };
    const Row rows[] = {
        {"plain corners", 0, QRect(10, 12, 20, 14)},
        {"0.039 off still matches", 10, QRect(10, 12, 20, 14)},
        {"0.05 off", 13, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage picture = filled(40, 40, Qt::white);
        fillRect(picture, QRect(10, 12, 20, 14), QColor(20, 90, 200));
        picture.setPixelColor(39, 39, QColor(255 - row.cornerOffset, 255, 255));
        EXPECT_EQ(plainBorderContentRect(picture), row.expected);
    }

    // One border sample far from the others: no flood fill either.
    QImage noisy = filled(40, 40, Qt::white);
    fillRect(noisy, QRect(10, 12, 20, 14), QColor(20, 90, 200));
    // The four corners stay white, so it is this one sample in the middle of the top edge that
    // must stop the flood fill.
    noisy.setPixelColor(20, 0, Qt::black);
    EXPECT_FALSE(removingPlainBackground(noisy));
}

TEST(AvatarImage, TransparentBorderSeedsTheFloodByAlpha)
{
    // The 16 sample points are clear black; the rest of the margin is a
    // nearly clear white, far in colour from the samples' mean.
    QImage picture = filled(40, 40, QColor(255, 255, 255, 10));
    // With just the samples cleared, a flood that compared colours alone would stop at the white
    // pixels beside them. Their alpha of 10 out of 255 must let it through.
    for (const QPoint p : borderSamplePoints(40, 40))
        picture.setPixelColor(p, QColor(0, 0, 0, 0));
    fillRect(picture, QRect(10, 10, 20, 20), QColor(0, 0, 255));

    const std::optional<QImage> cleared = removingPlainBackground(picture);
    ASSERT_TRUE(cleared);
    // The size equals the blue square, so the whole margin was reached and cut away, not just the
    // sample points.
    EXPECT_EQ(cleared->size(), QSize(20, 20));
    EXPECT_TRUE(near(cleared->pixelColor(0, 0), QColor(0, 0, 255)));
}

TEST(AvatarImage, NarrowPictureIsOnlyTrimmed)
{
    // The picture is two pixels wide and both ways of removing a backdrop decline it. Trimming the
    // clear rows still works: rows 0 to 9 go and rows 10 to 29 stay, which gives 2 x 20.
    QImage picture = filled(2, 30, Qt::transparent);
    fillRect(picture, QRect(0, 10, 2, 20), Qt::red);
    EXPECT_FALSE(removingPlainBackground(picture));
    EXPECT_FALSE(plainBorderContentRect(picture));
    EXPECT_EQ(preparedAvatarImage(picture).size(), QSize(2, 20));
}

TEST(AvatarImage, ChoiceBetweenInputAndCrop)
{
    // A figure reaching all four sides of its crop on a plain backdrop.
    QImage cross = filled(100, 100, Qt::white);
    // The two bars touch all four sides and leave the four corners white, which is the look that
    // showsSubjectOnPlainBackground accepts. The blob below keeps 30 pixels away from each side
    // and is turned down.
    fillRect(cross, QRect(40, 0, 20, 100), Qt::darkGray);
    fillRect(cross, QRect(0, 40, 100, 20), Qt::darkGray);
    QImage blob = filled(100, 100, Qt::white);
    fillRect(blob, QRect(30, 30, 40, 40), Qt::darkGray);
    const QImage panorama = filled(300, 100, Qt::white);
    const QImage square = filled(120, 120, Qt::white);
    const QImage shown = filled(100, 100, Qt::green);
    // A map with an entry stands for a crop the user changed, an empty one for a crop left alone.
    // The picker test below checks that the dialog reports it the same way.
    const QVariantMap moved{{QStringLiteral("crop"), QRectF(10, 10, 100, 100)}};
    // The rows below tell cross and blob apart by this property alone. If the check judged them
    // otherwise, the rows would test something else, so the test ends here in that case.
    ASSERT_TRUE(showsSubjectOnPlainBackground(cross));
    ASSERT_FALSE(showsSubjectOnPlainBackground(blob));

    struct Row {
        const char* name;
        PickedPicture picked;
        QImage shown;
        // Points to one of the local pictures above. They all differ in size or content, so an
        // equal picture tells which of them was chosen.
        const QImage* expected;
    };
    const Row rows[] = {
        {"3:1 crop showing a subject on a plain backdrop: the whole picture", {panorama, cross, moved}, shown,
         &panorama},
        {"3:1 crop without that look: the crop", {panorama, blob, moved}, shown, &blob},
        {"square picture with a moved crop: the crop", {square, cross, moved}, shown, &cross},
        {"crop left alone: the picture", {square, blob, {}}, shown, &square},
        {"no crop image: the picture", {square, QImage(), moved}, shown, &square},
        {"nothing picked: the shown avatar", {}, shown, &shown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(selectedImage(row.picked, row.shown), *row.expected);
    }
    // With neither a pick nor a shown avatar there is still a picture, 100 x 100 in size, so a
    // caller has something to draw.
    const QImage last = selectedImage({}, QImage());
    EXPECT_EQ(last.size(), QSize(100, 100));
}

TEST(AvatarImage, SizesFollowTheAvatarView)
{
    // The upload is four times the avatar, and enlarged further where its shorter side would stay
    // under 400: 120 gives 480, 80 gives 320 and is raised to 400. The aspect stays, so 30 x 60
    // becomes 400 x 800. A view with a zero side counts as 100 x 100.
    struct Row {
        QSize view;
        QSize avatar;
        QSize upload;
    };
    const Row rows[] = {
        {{80, 80}, {80, 80}, {400, 400}},       {{120, 120}, {120, 120}, {480, 480}},
        {{0, 0}, {100, 100}, {400, 400}},       {{100, 0}, {100, 100}, {400, 400}},
        {{50, 50}, {50, 50}, {400, 400}},       {{200, 200}, {200, 200}, {800, 800}},
        {{1, 1}, {1, 1}, {400, 400}},           {{30, 60}, {30, 60}, {400, 800}},
    };
    for (const Row& row : rows) {
        const AvatarSizes sizes = avatarSizes(row.view);
        EXPECT_EQ(sizes.avatar, row.avatar) << row.view.width() << "x" << row.view.height();
        EXPECT_EQ(sizes.upload, row.upload) << row.view.width() << "x" << row.view.height();
    }
    const QImage background = aspectFilledImage(QImage(), QSize(10, 8), Qt::red);
    ASSERT_EQ(background.size(), QSize(10, 8));
    EXPECT_TRUE(near(background.pixelColor(5, 4), Qt::red)) << "a picture without size gives the fill alone";
}

namespace {

// Shows the profile page by itself, without the settings window, on the fake provider and the fake
// picture taker of the base harness.
struct AvatarPageHarness : SettingsHarness {
    std::unique_ptr<SetupProfileController> page;

    AvatarPageHarness()
    {
        signIn(std::nullopt, std::nullopt);
        page = std::make_unique<SetupProfileController>(
            ViewModel::make<SetupProfileViewModel>(std::make_shared<SetupWindowCoordinate>(api, services)));
        page->resize(630, 400);
        page->show();
        flushEvents();
    }
    ~AvatarPageHarness()
    {
        // The page must go before the base harness takes down the provider and services it was
        // built with; the flush lets events still queued run while those exist.
        page.reset();
        flushEvents();
    }
    void clickAvatar() { QTest::mouseClick(page->imgAvatar, Qt::LeftButton); }
};

} // namespace

TEST(AvatarPicking, ConfirmedPictureIsShownUploadedAndRevertedOnFailure)
{
    AvatarPageHarness h;
    const QImage before = h.page->shownAvatar();
    ASSERT_FALSE(before.isNull()) << "the cached avatar's placeholder";

    // The letter drawn for a user without a picture is no picture to upload.
    h.clickAvatar();
    ASSERT_EQ(h.pictureTaker->opened.size(), 1u);
    EXPECT_FALSE(h.pictureTaker->opened[0].inputImage) << "the placeholder offered as the user's picture";
    // Finishing ends this picking; the next click then opens a new one, and each adds an entry to
    // opened.
    h.pictureTaker->finish(PictureTaker::returnCodeCancel);
    // From here on the shown avatar is the user's own picture.
    h.cache->curUser->avatarID = QStringLiteral("own-picture");

    h.clickAvatar();
    ASSERT_EQ(h.pictureTaker->opened.size(), 2u);
    EXPECT_EQ(h.pictureTaker->windows.value(1), h.page->window());
    // A reference into the list of opened sheets, used before the next click adds another entry.
    // Do not use it past that click.
    const PictureTaker::Options& first = h.pictureTaker->opened[1];
    EXPECT_EQ(first.cropAreaSize, QSize(100, 100));
    EXPECT_EQ(first.outputImageMaxSize, QSize(400, 400));
    EXPECT_TRUE(first.allowsVideoCapture && first.allowsEditing && !first.showEffects);
    ASSERT_TRUE(first.inputImage);
    EXPECT_EQ(*first.inputImage, before) << "preset with the shown avatar";

    h.pictureTaker->finish(PictureTaker::returnCodeCancel);
    EXPECT_FALSE(h.api->lastRequest(QStringLiteral("modifyMyInfo"))) << "a cancel changes nothing";
    EXPECT_EQ(h.page->shownAvatar(), before);

    h.clickAvatar();
    // Neither a crop nor transforms come with the picture, so the input itself is what gets
    // prepared.
    h.pictureTaker->finish(PictureTaker::returnCodeOK, {discOnWhite(60, 30, 30, 15, Qt::darkBlue), {}, {}});
    // Prepared off the GUI thread, then shown and sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(h.api->lastRequest(QStringLiteral("modifyMyInfo"))); },
                                testsupport::waitBound(10000)));
    ASSERT_TRUE(h.page->viewModel()->avatar);
    // One pick gives two sizes: 400 x 400 for the upload, kept in the view model, and 100 x 100
    // for the page.
    EXPECT_EQ(h.page->viewModel()->avatar->size(), QSize(400, 400));
    EXPECT_EQ(h.page->shownAvatar().size(), QSize(100, 100));
    const auto request = h.api->lastRequest(QStringLiteral("modifyMyInfo"));
    ASSERT_TRUE(request);
    EXPECT_EQ(QString::fromStdString(request->parameters()["info"]["avatar"].get<std::string>()),
              h.page->viewModel()->avatarDataURL());

    h.clickAvatar();
    ASSERT_EQ(h.pictureTaker->opened.size(), 4u);
    // While the request is out, the pending picture stands in for the stored avatar and is offered
    // in its upload size, not in the size shown on the page.
    EXPECT_EQ(h.pictureTaker->opened[3].inputImage->size(), QSize(400, 400)) << "preset with the picture being sent";
    h.pictureTaker->finish(PictureTaker::returnCodeCancel);

    h.api->fail(QStringLiteral("modifyMyInfo"));
    flushEvents();
    // A failed request undoes three things: the picture on the page, the pending avatar and its
    // encoded data. If one were left, the next sheet would start from a picture the server did not
    // take.
    EXPECT_EQ(h.page->shownAvatar(), before) << "the stored avatar is back";
    EXPECT_FALSE(h.page->viewModel()->avatar);
    EXPECT_FALSE(h.page->viewModel()->avatarData);
    ASSERT_EQ(h.alerts.tips().size(), 1u) << "the failure is shown";

    h.clickAvatar();
    EXPECT_EQ(*h.pictureTaker->opened.back().inputImage, before) << "the next sheet starts from the old avatar";
}

TEST(AvatarPicking, PickerCropsAtTheAvatarAspectAndReportsMoves)
{
    SettingsHarness h;
    PictureTaker::Options options;
    // The disc is centred at (150, 50) and the copy keeps the top 100 rows, so the picture is 300
    // x 100 with the disc exactly in its middle.
    options.inputImage = discOnWhite(300, 150, 50, 40, Qt::darkGray).copy(0, 0, 300, 100);
    options.cropAreaSize = QSize(100, 100);
    options.outputImageMaxSize = QSize(80, 80);
    AvatarPickerDialog dialog(nullptr, options, h.cameras);

    // The crop has the height of the picture, 100, and is centred: (300 - 100) / 2 = 100 from the
    // left.
    EXPECT_EQ(dialog.cropRect(), QRectF(100, 0, 100, 100)) << "the largest centred square";
    AvatarImageOps::PickedPicture untouched = dialog.result();
    EXPECT_TRUE(untouched.transforms.isEmpty());
    EXPECT_EQ(untouched.input.size(), QSize(300, 100));
    EXPECT_EQ(untouched.output.size(), QSize(80, 80)) << "no larger than the largest output";

    dialog.moveCrop(QPointF(500, 0));
    // A move of 500 is cut to the last place where the crop still fits: 300 - 100 = 200.
    EXPECT_EQ(dialog.cropRect(), QRectF(200, 0, 100, 100)) << "kept inside the picture";
    dialog.setZoom(2);
    EXPECT_EQ(dialog.cropRect().size(), QSizeF(50, 50));
    const AvatarImageOps::PickedPicture moved = dialog.result();
    EXPECT_FALSE(moved.transforms.isEmpty());
    // Zooming to 2 halves the crop's sides to 50. That is under the largest output of 80, and the
    // output is not enlarged to it.
    EXPECT_EQ(moved.output.size(), QSize(50, 50));

    // Photo: a live picture, then the still replaces the input.
    h.cameras->plug(testsupport::FakeCameraBackend::camera(QStringLiteral("Cam A")));
    EXPECT_TRUE(dialog.btnTakePhoto->isEnabled());
    // The same button works in two steps: the first call turns the camera on and blocks Confirm,
    // the second takes the still and turns the camera off.
    dialog.takePhoto();
    EXPECT_TRUE(dialog.isLive());
    EXPECT_FALSE(dialog.btnConfirm->isEnabled());
    dialog.takePhoto();
    EXPECT_FALSE(dialog.isLive());
    EXPECT_FALSE(h.cameras->isRunning()) << "the camera is off once the photo is taken";
    EXPECT_EQ(dialog.inputImage().size(), QSize(640, 360));
    EXPECT_TRUE(dialog.btnConfirm->isEnabled());

    // One look at the dialog: outside the crop circle the picture is dimmed.
    dialog.setInputImage(*options.inputImage);
    dialog.resize(440, 440);
    const QImage shot = dialog.grab().toImage();
    // The grab covers the whole dialog, so the crop view's rectangle is moved into the dialog's
    // coordinates before pixels are read.
    const QRect view(dialog.cropView->mapTo(&dialog, QPoint(0, 0)), dialog.cropView->size());
    const QColor centre = shot.pixelColor(view.center());
    // The crop is a third of the picture's width, so a sixth of the view reaches the circle's edge
    // where the picture spans the view. Another 20 pixels lie outside it, on white, because the
    // disc's radius of 40 is smaller than the circle's 50.
    const QColor besideCrop = shot.pixelColor(view.center() - QPoint(view.width() / 6 + 20, 0));
    EXPECT_TRUE(near(centre, Qt::darkGray, 3)) << centre.name().toStdString();
    EXPECT_LT(besideCrop.lightness(), 160) << "white picture under the dimming";
    if (!qEnvironmentVariable("ZT_SETTINGS_SCREENSHOTS").isEmpty())
        shot.save(qEnvironmentVariable("ZT_SETTINGS_SCREENSHOTS") + QStringLiteral("/avatar-picker.png"));
}

namespace {

// The longest time the GUI thread's event loop went without a turn, less
// the time the system kept the process's threads waiting for a CPU: a busy
// machine is no stall of the program's, also where the GUI thread waits for
// a thread of Qt's own pool that the machine holds off. The waiting comes
// from the threads' scheduler statistics; without them the whole gap counts.
class LoopStallMeter {
public:
    LoopStallMeter()
    {
        ticks_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest_ = std::chrono::nanoseconds(0);
        last_ = sample();
        // A free loop ticks about every 5 ms, so a result of a few milliseconds is the timer's own
        // step and no stall.
        ticks_.start(5);
    }
    std::chrono::milliseconds stop()
    {
        // Takes in the time since the last tick. A stall that ends just before stop would
        // otherwise be missed, because the timer had no turn to report it.
        tick();
        ticks_.stop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds waiting{0};
    };
    static Sample sample()
    {
        Sample s{std::chrono::steady_clock::now(), {}};
        const QDir tasks(QStringLiteral("/proc/self/task"));
        // There is one directory for each thread of the process. Where /proc does not exist the
        // list is empty and the waiting stays zero.
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stats(tasks.filePath(task + QStringLiteral("/schedstat")));
            if (stats.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
                // The second field of schedstat is the time in nanoseconds a thread was ready to
                // run but waited for a CPU. A missing field reads as zero.
                s.waiting += std::chrono::nanoseconds(fields.value(1).toLongLong());
            }
        }
        return s;
    }
    void tick()
    {
        const Sample now = sample();
        const auto gap = now.at - last_.at;
        // A thread that ended meanwhile takes its waiting along: never below none.
        const auto waited = std::clamp<std::chrono::nanoseconds>(now.waiting - last_.waiting,
                                                                 std::chrono::nanoseconds(0), gap);
        // A gap of 120 ms with 50 ms of waiting counts as 70 ms. The waiting is summed over all
        // threads and can exceed the gap, which the upper bound of the clamp turns into a stall of
        // zero.
        longest_ = std::max(longest_, gap - waited);
        last_ = now;
    }

    QTimer ticks_;
    Sample last_;
    std::chrono::nanoseconds longest_{0};
};

} // namespace

TEST(AvatarPicking, AHugePhotoIsReadAndConfirmedWithoutStallingTheWindow)
{
    // A 12000 x 9000 photo: a dark disc on a grey ramp.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.jpg"));
    {
        // One byte a pixel keeps the picture at 108 million bytes, a quarter of what four-byte
        // pixels would need. The enclosing block releases it before the measuring begins.
        QImage photo(12000, 9000, QImage::Format_Grayscale8);
        ASSERT_FALSE(photo.isNull());
        for (int y = 0; y < photo.height(); ++y) {
            uchar* row = photo.scanLine(y);
            const int dy = y - 4500;
            for (int x = 0; x < photo.width(); ++x) {
                const int dx = x - 6000;
                // The squares stay within int: 6000² + 4500² is about 56 million. The ramp runs
                // from 80 at the left to 80 + 11999 / 80 = 229 at the right, which fits a byte and
                // stays lighter than the disc's 30.
                row[x] = dx * dx + dy * dy < 3000 * 3000 ? 30 : uchar(80 + x / 80);
            }
        }
        ASSERT_TRUE(photo.save(path, "JPEG", 80));
    }

    AvatarPageHarness h;
    // Replaced after the page was built, which works because the page asks the services for the
    // picture taker at the click.
    h.services->pictureTaker = std::make_shared<DialogPictureTaker>(h.cameras);
    h.clickAvatar();
    QPointer<AvatarPickerDialog> dialog = h.page->window()->findChild<AvatarPickerDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    // Qt's own pool as a one-CPU machine has it: the window's painting splits
    // its image work over that pool and waits for it, so the picture's work
    // must not be queued there.
    QThreadPool* qtPool = QThreadPool::globalInstance();
    const int qtThreads = qtPool->maxThreadCount();
    qtPool->setMaxThreadCount(1);
    // Puts the pool back on each way out, also when an ASSERT below returns early; the pool is
    // shared by the whole test program.
    const auto restore = qScopeGuard([qtPool, qtThreads] { qtPool->setMaxThreadCount(qtThreads); });

    LoopStallMeter meter;
    meter.start();
    dialog->loadFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy() && dialog->btnConfirm->isEnabled(); },
                                testsupport::waitBound(60000)));
    EXPECT_LT(meter.stop().count(), 100) << "ms without a turn of the window's loop while the photo was read";
    // The longer side is brought down to 4096 while reading, so the later steps work on a picture
    // of about a tenth of the pixels.
    EXPECT_EQ(std::max(dialog->inputImage().width(), dialog->inputImage().height()), 4096);

    meter.start();
    QTest::mouseClick(dialog->btnConfirm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(h.api->lastRequest(QStringLiteral("modifyMyInfo"))); },
                                testsupport::waitBound(60000)));
    EXPECT_LT(meter.stop().count(), 100) << "ms without a turn of the window's loop after Confirm";
    // The dialog may be hidden or already deleted by now; the QPointer is null in the second case,
    // so it is tested first.
    EXPECT_FALSE(dialog && dialog->isVisible());
    ASSERT_TRUE(h.page->viewModel()->avatar);
    EXPECT_EQ(h.page->viewModel()->avatar->size(), QSize(400, 400));
    const QImage shown = h.page->shownAvatar();
    ASSERT_EQ(shown.size(), QSize(100, 100));
    // The disc is 30 and the ramp starts at 80, so a limit of 60 separates the two.
    EXPECT_LT(shown.pixelColor(50, 50).lightness(), 60) << "the disc in the middle";
}
