// Activation of the camera extension through the room-device model, with the
// real camera program embedded in temporary extension folders: what the
// model logs and publishes, and which program ends up running.

#include "ByomPageOnModel.h"
#include "FakeByomServices.h"
#include "VirtualAudioScope.h"

#include "core/Settings.h"
#include "l10n/Localizer.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/HostAppModel.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"
#include "virtualaudio/VirtualAudioDevices.h"
#include "support/BuildTree.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString kProgram = testsupport::builtFile(ZT_VCAM_PROGRAM);
const QString kProgramName = QStringLiteral("com.yoq.virtualcamera.extension");
const QString kIdentifier = QStringLiteral("com.yoq.virtualcamera.extension");
// Expected for error code 4, both behind the failure prefix in the status and as the log line
// before the domain and code.
const QString kCode4Text = QStringLiteral("没有在 App 包内找到匹配 bundle id 的系统扩展。请确认扩展已嵌入到 "
                                          "Contents/Library/SystemExtensions，并且其 bundle identifier 与宿主请求完全一致。");
const QString kDone = QStringLiteral("请求已完成");
const QString kApproval = QStringLiteral("等待你在“系统设置”中批准扩展");

// Finds the camera through the activator's own pid file path together with the program name, so a
// test needs no handle on the process. The tests read 0 as no camera running.
pid_t runningCamera()
{
    return virtualaudio::runningProgramPid(ExtensionActivator::pidFilePath(kIdentifier).toStdString(),
                                           kProgramName.toStdString());
}

// Sends SIGTERM and then polls for up to 5 s, since the signal returns before the process has
// gone.
void stopAndWait(pid_t pid)
{
    ::kill(pid, SIGTERM);
    QTest::qWaitFor([pid] { return !virtualaudio::processIsAlive(pid); }, 5000);
}

// Gives a test its own runtime and extension folders, then runs the model over a real activator
// and real child processes. Tests judge the outcome from the model's status, its log and the pid
// of the running camera.
class ExtensionActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Value and presence are kept apart because qgetenv returns an empty array both for an
        // unset variable and for an empty one. TearDown needs to know which it was.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        // Access for the owner alone is what the XDG base directory specification asks of a
        // runtime folder.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    }

    void TearDown() override
    {
        // The camera is looked up and ended before the variable is put back, while the environment
        // is still the one it was started in.
        if (const pid_t pid = runningCamera())
            stopAndWait(pid);
        if (hadRuntime_)
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // An entry with a manifest; the program copied in when `withProgram`.
    QString embed(const QString& name, const QString& id, const QString& build, bool withProgram = true)
    {
        // Calling this again with the same name rewrites the manifest and leaves an existing
        // program copy alone. The version test relies on that to change the declared build under a
        // running program.
        const QString path = extensions_.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        QFile manifest(path + QStringLiteral("/manifest.json"));
        manifest.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The manifest names the executable even when no program is copied in, which gives the
        // case of an entry that matches by id but cannot be started.
        manifest.write(QStringLiteral(R"({"id":"%1","shortVersion":"1.0.0","buildVersion":"%2","executable":"%3"})")
                           .arg(id, build, kProgramName)
                           .toUtf8());
        if (withProgram && !QFileInfo::exists(path + QLatin1Char('/') + kProgramName))
            QFile::copy(kProgram, path + QLatin1Char('/') + kProgramName);
        return path;
    }

    // Uses the real services except for the activator factory. The factory captures folder and
    // arguments by value, because the model may call it after this function has returned.
    std::unique_ptr<HostAppModel> makeModel(const QString& folder, const QStringList& arguments)
    {
        ByomServices services = ByomServices::real();
        services.extensionActivator = [folder, arguments] {
            ExtensionActivator::Options options;
            options.extensionsFolder = folder;
            options.programArguments = arguments;
            // This fixture runs in real time, so the short poll and retry intervals keep the tests
            // quick.
            options.pollInterval = std::chrono::milliseconds(20);
            options.retryInterval = std::chrono::milliseconds(200);
            // A program still starting when this passes counts as running: on a
            // loaded machine it may not have written its pid file or found no
            // device yet.
            options.startTimeout = std::chrono::milliseconds(testsupport::waitBound(60000));
            return std::make_unique<ExtensionActivator>(options);
        };
        return std::make_unique<HostAppModel>(nullptr, services);
    }
    // The default argument lets the camera run on a machine without a loopback device. Tests about
    // a missing device, or about the sink setting, pass an empty list instead.
    std::unique_ptr<HostAppModel> makeModel(const QStringList& arguments = {QStringLiteral("--sink=none")})
    {
        return makeModel(extensions_.path(), arguments);
    }

    // A request leaves flight on failure as well as on success, so callers check the status
    // afterwards. With overlapping requests this can return before the second one has reported.
    static bool waitForEnd(HostAppModel& model)
    {
        return QTest::qWaitFor([&] { return !model.isRequestInFlight.value(); }, testsupport::waitBound(60000));
    }

    // The log's texts, oldest first, without their time stamps.
    static QStringList texts(const HostAppModel& model)
    {
        // The log holds its newest line first, so prepending turns it round. The text starts two
        // characters after the index of "] ": in "[12:00:00] done" the index is 9 and mid(11)
        // gives "done". Lines are expected to contain that mark.
        QStringList out;
        for (const QString& line : model.activityLog.value())
            out.prepend(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        return out;
    }

    // Keeps the order of the lines, so a test can check both how often a message was logged and
    // which came first.
    static QStringList from(const QStringList& lines, const QString& prefix)
    {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

    // Declared first, so it is built before the temporary folders and destroyed after them.
    roomdevicetest::VirtualAudioScope scope_;
    QTemporaryDir runtime_;
    QTemporaryDir extensions_;
    QByteArray savedRuntime_;
    bool hadRuntime_ = false;
};

} // namespace

// Three ways to have nothing to start end alike, with code 4. The failure must come after the
// request was submitted and logged, not in place of it.
TEST_F(ExtensionActivationTest, NoMatchingProgramFailsWithTheNotFoundTextsAfterSubmitting)
{
    struct Case {
        const char* name;
        bool missingFolder;
        bool entryWithoutProgram;
        QString firstLine;
    };
    // Never created, so the model is given a path that does not exist.
    const QString folder = extensions_.path() + QStringLiteral("/absent");
    // An empty firstLine marks the case where an entry does match: the log must then name that
    // entry instead of reporting an empty folder.
    const Case cases[] = {
        {"empty folder", false, false, QStringLiteral("系统扩展目录为空：") + extensions_.path()},
        {"no folder", true, false, QStringLiteral("系统扩展目录为空：") + folder},
        {"manifest without its program", false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString entry;
        if (c.entryWithoutProgram)
            entry = embed(QStringLiteral("camera.systemextension"), kIdentifier, QStringLiteral("1"), false);
        auto model = c.missingFolder ? makeModel(folder, {}) : makeModel();
        model->activateCameraExtension();
        // The request is still in flight when the call returns, so the failure arrives later,
        // through the event loop.
        EXPECT_TRUE(model->isRequestInFlight.value());
        ASSERT_TRUE(waitForEnd(*model));

        const QStringList log = texts(*model);
        if (!c.firstLine.isEmpty())
            EXPECT_EQ(from(log, QStringLiteral("系统扩展目录为空：")), QStringList{c.firstLine});
        else
            EXPECT_EQ(from(log, QStringLiteral("将使用匹配的扩展：")), QStringList{"将使用匹配的扩展：" + entry});
        const QStringList submitted = from(log, QStringLiteral("正在提交激活请求："));
        ASSERT_EQ(submitted.size(), 1);
        // The id is a UUID in capitals without braces, in groups of 8, 4, 4, 4 and 12 digits. Its
        // value differs from run to run, so just the form is checked.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^正在提交激活请求：[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(submitted.front())
                        .hasMatch())
            << submitted.front().toStdString();
        EXPECT_EQ(model->extensionStatus.value(), QStringLiteral("请求失败：") + kCode4Text);
        ASSERT_GE(log.size(), 2);
        // The explanation and then the domain with the code must be the last two lines, with
        // nothing logged after them.
        EXPECT_EQ(log.mid(log.size() - 2),
                  (QStringList{kCode4Text, QStringLiteral("错误详情：domain=ExtensionActivatorErrorDomain code=4")}));
        EXPECT_EQ(runningCamera(), 0);
        // The cases share one extension folder, so the entry is removed again; a case added after
        // this one would otherwise find it.
        if (c.entryWithoutProgram)
            QDir(entry).removeRecursively();
    }
}

// Two requests for the same extension overlap. Both must be logged and finish, yet one listing is
// written and one program is left running.
TEST_F(ExtensionActivationTest, ListsEveryEntryAndStartsTheMatchingOneOnceForOverlappingRequests)
{
    const QString camera = embed(kIdentifier + QStringLiteral(".systemextension"), kIdentifier, QStringLiteral("1"));
    embed(QStringLiteral("Other.systemextension"), QStringLiteral("com.example.other"), QStringLiteral("1"));
    // A folder with the suffix but no manifest is listed with an unknown id, while "notes", which
    // lacks the suffix, must not be listed at all.
    QDir().mkpath(extensions_.path() + QStringLiteral("/Broken.systemextension"));
    QDir().mkpath(extensions_.path() + QStringLiteral("/notes"));

    auto model = makeModel();
    model->activateCameraExtension();
    // A second showing of the page while the first request runs.
    model->submitExtensionRequest(ExtensionActivator::activationRequest(kIdentifier), QStringLiteral("激活"));
    ASSERT_TRUE(waitForEnd(*model));
    // The other request ends as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return from(texts(*model), QStringLiteral("系统扩展请求已成功完成。")).size() == 2; },
                                testsupport::waitBound(60000)));

    const QStringList log = texts(*model);
    const QStringList listed = from(log, QStringLiteral("检测到嵌入扩展："));
    ASSERT_EQ(listed.size(), 1);
    QStringList labels = listed.front().mid(QStringLiteral("检测到嵌入扩展：").size()).split(QStringLiteral("，"));
    // The order of the listing is not part of the check. After sorting, the capitals of "Broken"
    // and "Other" come before the lower-case "com".
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Broken.systemextension [未知 bundle id]", "Other.systemextension [com.example.other]",
                                   "com.yoq.virtualcamera.extension.systemextension [com.yoq.virtualcamera.extension]"}));
    EXPECT_EQ(from(log, QStringLiteral("将使用匹配的扩展：")), QStringList{"将使用匹配的扩展：" + camera});
    const QStringList submitted = from(log, QStringLiteral("正在提交激活请求："));
    ASSERT_EQ(submitted.size(), 2);
    // The second request must have an id of its own rather than reuse the first one's.
    EXPECT_NE(submitted[0], submitted[1]);
    // value(0) gives an empty string when no such line exists, so the check fails instead of
    // reading outside the list.
    EXPECT_EQ(from(log, QStringLiteral("扩展状态：")).value(0), QStringLiteral("扩展状态：启用=true，等待批准=false，卸载中=false。"));
    EXPECT_EQ(model->extensionStatus.value(), kDone);

    // One program runs, the embedded copy.
    const pid_t pid = runningCamera();
    ASSERT_GT(pid, 0);
    // The exe link in /proc names the file a process really runs. Comparing it with the canonical
    // path of the copy shows that the embedded program was started and not the one in the build
    // tree.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(),
              QFileInfo(camera + QLatin1Char('/') + kProgramName).canonicalFilePath());
}

// Activates three times over one entry: a first start, the same build again, and a changed build.
// The pid tells whether the program was kept or replaced.
TEST_F(ExtensionActivationTest, AnotherRunningVersionIsReplacedAndTheSameOneKept)
{
    // The program reports the build it was made with; the manifest decides
    // what the embedded copy is.
    const QString builtVersion = QStringLiteral(ZT_VCAM_BUILD_VERSION);
    // Appending a digit always gives a different string: a build "1" becomes "19".
    const QString otherVersion = builtVersion + QStringLiteral("9");
    const QString entry = embed(QStringLiteral("camera.systemextension"), kIdentifier, builtVersion);
    auto model = makeModel();
    model->activateCameraExtension();
    ASSERT_TRUE(waitForEnd(*model));
    const pid_t first = runningCamera();
    ASSERT_GT(first, 0);

    // The same version again: nothing is replaced.
    model->activateCameraExtension();
    ASSERT_TRUE(waitForEnd(*model));
    // An unchanged pid proves that the program was neither stopped nor started again.
    EXPECT_EQ(runningCamera(), first);
    EXPECT_TRUE(from(texts(*model), QStringLiteral("检测到旧版本扩展")).isEmpty());

    // Another version embedded: the running one goes, the new one starts.
    embed(QStringLiteral("camera.systemextension"), kIdentifier, otherVersion);
    model->activateCameraExtension();
    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_EQ(from(texts(*model), QStringLiteral("检测到旧版本扩展")),
              QStringList{"检测到旧版本扩展，准备从 " + builtVersion + " 替换为 " + otherVersion + "。"});
    EXPECT_EQ(model->extensionStatus.value(), kDone);
    const pid_t second = runningCamera();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The pid file leads to one program at most, so the old one has to be checked by the pid saved
    // earlier.
    EXPECT_FALSE(virtualaudio::processIsAlive(first));
    Q_UNUSED(entry);
}

// A program that finds no device leaves the request pending in the approval state. The same
// request must finish by itself once a later start succeeds.
TEST_F(ExtensionActivationTest, WithoutACameraDeviceItWaitsForApprovalAndFinishesOnceTheProgramRuns)
{
    // Any video device skips the test, since it might be one the program can write to. If the
    // folder does not exist the list is empty and the test runs.
    if (!QDir(QStringLiteral("/sys/class/video4linux")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        GTEST_SKIP() << "this machine has video devices";
    embed(QStringLiteral("camera.systemextension"), kIdentifier, QStringLiteral("1"));
    // The program's own output: a loopback device, which is not there.
    auto model = makeModel(QStringList{});
    model->activateCameraExtension();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->extensionStatus.value() == kApproval; },
                                testsupport::waitBound(60000)))
        << texts(*model).join(QLatin1Char('\n')).toStdString();
    // Waiting for approval is not an end: the request stays in flight, which is what lets it
    // finish further down.
    EXPECT_TRUE(model->isRequestInFlight.value());
    EXPECT_EQ(from(texts(*model), QStringLiteral("系统要求用户批准后")),
              QStringList{QStringLiteral("系统要求用户批准后，扩展才能完成激活。")});
    EXPECT_EQ(runningCamera(), 0);

    // The device appears (here: the program writes nowhere).
    model->extensionActivator().setProgramArguments({QStringLiteral("--sink=none")});
    ASSERT_TRUE(waitForEnd(*model));
    EXPECT_EQ(model->extensionStatus.value(), kDone);
    EXPECT_GT(runningCamera(), 0);
    // Approval was asked once, however many starts it took.
    EXPECT_EQ(from(texts(*model), QStringLiteral("系统要求用户批准后")).size(), 1);
}

// Calls the model's report methods directly, without starting a program, and checks for each
// report the flag, the status and exactly the lines it adds to the log.
TEST_F(ExtensionActivationTest, EveryReportSetsItsStatusAndLogLines)
{
    struct Case {
        const char* name;
        std::function<void(HostAppModel&)> report;
        bool inFlightAfter;
        QString status;
        QStringList lines;
    };
    // Builds a report that holds its code and text by value. For codes 13 and 3 the model must
    // show its own wording, hence the text "ignored"; for code 1 it must show the text it was
    // given.
    const auto failure = [](int code, const QString& text) {
        return [code, text](HostAppModel& m) { m.requestDidFailWithError(ExtensionActivationError{code, text}); };
    };
    const QString code13 = QStringLiteral("当前操作需要管理员授权，请检查系统弹窗或系统设置。");
    const QString code3 = QStringLiteral("宿主 App 所在位置不受支持。请把 App 放到 /Applications 后再试。");
    ExtensionProperties installed;
    installed.shortVersion = QStringLiteral("1.2");
    installed.bundleVersion = QStringLiteral("7");
    installed.awaitingUserApproval = true;
    // Same version as the copy above, but enabled and no longer awaiting approval. When both are
    // reported, the enabled one, which comes first, must decide the status and the log line.
    ExtensionProperties enabled = installed;
    enabled.enabled = true;
    enabled.awaitingUserApproval = false;
    const Case cases[] = {
        {"approval", [](HostAppModel& m) { m.requestNeedsUserApproval(); }, true, kApproval,
         {QStringLiteral("系统要求用户批准后，扩展才能完成激活。")}},
        {"result 0", [](HostAppModel& m) { m.requestDidFinishWithResult(0); }, false, kDone,
         {QStringLiteral("系统扩展请求已成功完成。")}},
        {"result 1", [](HostAppModel& m) { m.requestDidFinishWithResult(1); }, false,
         QStringLiteral("需要重启后才会生效"), {QStringLiteral("请求已完成，但需要重启 macOS 才会真正生效。")}},
        {"result 5", [](HostAppModel& m) { m.requestDidFinishWithResult(5); }, false,
         QStringLiteral("系统返回了未知结果"), {QStringLiteral("收到了未知的系统扩展返回结果。")}},
        {"code 13", failure(13, QStringLiteral("ignored")), false, QStringLiteral("请求失败：") + code13,
         {code13, QStringLiteral("错误详情：domain=ExtensionActivatorErrorDomain code=13")}},
        {"code 3", failure(3, QStringLiteral("ignored")), false, QStringLiteral("请求失败：") + code3,
         {code3, QStringLiteral("错误详情：domain=ExtensionActivatorErrorDomain code=3")}},
        {"other code", failure(1, QStringLiteral("无法启动扩展程序")), false, QStringLiteral("请求失败：无法启动扩展程序"),
         {QStringLiteral("无法启动扩展程序"), QStringLiteral("错误详情：domain=ExtensionActivatorErrorDomain code=1")}},
        {"no properties", [](HostAppModel& m) { m.requestFoundProperties({}); }, false,
         QStringLiteral("当前未安装扩展"), {QStringLiteral("当前没有找到匹配的系统扩展。")}},
        {"installed, not enabled", [installed](HostAppModel& m) { m.requestFoundProperties({installed}); }, false,
         QStringLiteral("已安装，但尚未启用"), {QStringLiteral("扩展状态：启用=false，等待批准=true，卸载中=false。")}},
        {"enabled", [enabled, installed](HostAppModel& m) { m.requestFoundProperties({enabled, installed}); }, false,
         QStringLiteral("已启用（1.2 / build 7）"), {QStringLiteral("扩展状态：启用=true，等待批准=false，卸载中=false。")}},
    };
    // One model serves all the cases, so its log keeps growing and each case has to pick out its
    // own lines.
    auto model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised before each report; otherwise a report that should clear the flag would pass
        // merely because it was already down.
        model->isRequestInFlight.accept(true);
        const int before = int(model->activityLog.value().size());
        c.report(*model);
        EXPECT_EQ(model->isRequestInFlight.value(), c.inFlightAfter);
        EXPECT_EQ(model->extensionStatus.value(), c.status);
        const QStringList log = texts(*model);
        // texts() is oldest first, so the new lines are at the end. With 4 lines before and a
        // failure that logs 2, mid(4) returns just those 2.
        EXPECT_EQ(log.mid(before), c.lines);
    }
}

namespace {

// The page's opening and closing over a camera program that never finds a
// loopback device: a script that notes each start in a file and says so.
class CameraActivationPageTest : public ExtensionActivationTest {
protected:
    // Serves both as the activator's poll interval and as the step by which startEnded moves the
    // clock, so one such step makes one poll due.
    static constexpr std::chrono::milliseconds poll{100};

    void SetUp() override
    {
        // The base class goes first, so that the private runtime folder is in effect before the
        // services and the model are made.
        ExtensionActivationTest::SetUp();
        const QString entry = extensions_.path() + QStringLiteral("/camera.systemextension");
        QDir().mkpath(entry);
        QFile manifest(entry + QStringLiteral("/manifest.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QStringLiteral(R"({"id":"%1","shortVersion":"1.0.0","buildVersion":"1","executable":"camera.sh"})")
                           .arg(kIdentifier)
                           .toUtf8());
        manifest.close();
        QFile script(entry + QStringLiteral("/camera.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Appends the shell's own pid, one line per start. The file thus gives the number of
        // starts and also the pid whose end a test can wait for. The message goes to standard
        // error and the script exits with 1, as a failed start.
        script.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\n"
                                    "echo 'No writable v4l2loopback device with \"BYOM\" in its card label was found.' >&2\n"
                                    "exit 1\n")
                         .arg(startsFile())
                         .toUtf8());
        // Closed before anything can run it, because Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        ByomServices services = roomdevicetest::fakeServices(hub_);
        // Sets just the poll interval. The waits between starts are not touched here, as the test
        // below measures them.
        services.extensionActivator = roomdevicetest::activatorIn(
            extensions_.path(), [](ExtensionActivator::Options& options) { options.pollInterval = poll; });
        model_ = std::make_shared<HostAppModel>(std::make_shared<testsupport::FakeRtcClient>(), services);
        window_ = std::make_unique<ByomWindowController>();
    }
    void TearDown() override
    {
        // The window goes before the model it shows, and both go before the base class restores
        // the environment.
        window_.reset();
        model_.reset();
        ExtensionActivationTest::TearDown();
    }

    QString startsFile() const { return runtime_.path() + QStringLiteral("/starts"); }
    QStringList starts() const
    {
        // Before the first start there is no file, which counts as no starts and not as an error.
        // Skipping empty parts drops the piece after the last newline.
        QFile file(startsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // Handles the events already queued before returning, so a test can look at the page at once.
    // Tests take the returned pointer anew after each opening whose page they inspect.
    ByomController* open()
    {
        ByomController* page = roomdevicetest::showPage(*window_, model_);
        QCoreApplication::processEvents();
        return page;
    }
    // Closes the window but keeps the model, so what the model knows about earlier starts carries
    // over to the next opening.
    void close()
    {
        window_->close();
        QCoreApplication::processEvents();
    }

    // The start numbered `n` happened and the program has ended; the
    // activator has looked at it.
    void startEnded(int n)
    {
        // Waits in real time for at least n starts and then demands exactly n, so that a surplus
        // start fails here instead of being waited past.
        ASSERT_TRUE(QTest::qWaitFor([&] { return starts().size() >= n; }, testsupport::waitBound(20000)))
            << starts().size();
        ASSERT_EQ(starts().size(), n);
        // The script wrote its own pid, so the last line belongs to the start that is being waited
        // for.
        const pid_t pid = pid_t(starts().last().toLong());
        ASSERT_TRUE(QTest::qWaitFor([pid] { return !virtualaudio::processIsAlive(pid); }, testsupport::waitBound(20000)));
        // The process ends in real time, but the activator polls by the manual clock. Without this
        // step it would not notice the end, however long ago it happened.
        clock_.advance(poll);
        QCoreApplication::processEvents();
    }

    // Declared ahead of the hub, the model and the window, so it exists before them and is
    // destroyed after them.
    testsupport::ManualClock clock_;
    std::shared_ptr<roomdevicetest::Hub> hub_ = std::make_shared<roomdevicetest::Hub>();
    std::shared_ptr<HostAppModel> model_;
    std::unique_ptr<ByomWindowController> window_;
};

} // namespace

// Follows one model through repeated openings. Reopening must not get round the wait between
// starts, and a closed page must start nothing.
TEST_F(CameraActivationPageTest, OpeningThePageFiveTimesStartsTheProgramOncePerWaitAndClosingStopsIt)
{
    ByomController* page = open();
    startEnded(1);
    // Why there is no camera, once, on the page.
    EXPECT_TRUE(page->lblCameraNotice->isVisible());
    EXPECT_EQ(page->lblCameraNotice->text(), l10n::text(QStringLiteral("byom_camera_device_missing")));
    // The program has ended, yet the activation is still pending because another start is due.
    // Closing the page must drop both that and the in-flight flag.
    EXPECT_TRUE(model_->hasPendingCameraExtensionActivation());
    close();
    EXPECT_FALSE(model_->hasPendingCameraExtensionActivation());
    EXPECT_FALSE(model_->isRequestInFlight.value());

    // Four more openings within the first wait of 3 s start nothing more.
    for (int i = 0; i < 4; ++i) {
        // Each round moves the clock by 500 + 100 ms. Four rounds and the 100 ms from startEnded
        // make 2500 ms since the first start, still inside the 3 s wait.
        clock_.advance(std::chrono::milliseconds(500));
        page = open();
        // The notice must be back on each opening although no new start has failed: the reason is
        // remembered from the first one.
        EXPECT_TRUE(page->lblCameraNotice->isVisible());
        clock_.advance(std::chrono::milliseconds(100));
        // The clock is manual but a process is real. These 50 ms give a script that was wrongly
        // started time to write its line and be counted.
        QTest::qWait(50);
        close();
    }
    EXPECT_EQ(starts().size(), 1);
    // Closed, nothing starts however long it stays closed.
    clock_.advance(std::chrono::minutes(10));
    QTest::qWait(100);
    EXPECT_EQ(starts().size(), 1);

    // Open, it starts at once, then after waits that double up to 30 s.
    open();
    startEnded(2);
    int expected = 2;
    // The first wait was 3 s and closing the page did not reset it, so the doubling goes on with
    // 6, 12 and 24; 48 is cut to 30.
    for (const int wait : {6, 12, 24, 30, 30}) {
        // Waits count from the start itself, and startEnded has already used one poll of it. For 6
        // s that leaves 5900 ms: the clock moves 5899 ms, where nothing may start, and the last
        // millisecond brings the start.
        clock_.advance(std::chrono::seconds(wait) - poll - std::chrono::milliseconds(1));
        QTest::qWait(50);
        EXPECT_EQ(starts().size(), expected) << "before a wait of " << wait << " s";
        clock_.advance(std::chrono::milliseconds(1));
        startEnded(++expected);
    }
    close();
    // Far longer than the longest wait of 30 s, so a start left scheduled after closing would show
    // up here.
    clock_.advance(std::chrono::minutes(10));
    QTest::qWait(100);
    EXPECT_EQ(starts().size(), expected);
}

// The model passes no arguments of its own, so the sink can come from nowhere but the setting. The
// command line of the running program then shows that it arrived.
TEST_F(ExtensionActivationTest, TheSinkSettingChoosesWhereTheProgramWrites)
{
    embed(QStringLiteral("camera.systemextension"), kIdentifier, QStringLiteral("1"));
    // Made for a loopback camera, which this machine need not have.
    auto model = makeModel(QStringList{});
    Settings::setVirtualCameraSink(QStringLiteral("none"));
    model->activateCameraExtension();
    // The result is kept and the setting cleared before the assertion. A failed ASSERT leaves the
    // test at once, and the setting would otherwise stay in force for the tests after it.
    const bool ended = waitForEnd(*model);
    Settings::setVirtualCameraSink(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(model->extensionStatus.value(), kDone);
    // With this sink the program needs no loopback device, so the model must not report that it is
    // waiting for one.
    EXPECT_FALSE(model->isWaitingForCameraDevice.value());
    const pid_t pid = runningCamera();
    ASSERT_GT(pid, 0);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // The entries in cmdline are separated by zero bytes and the program's name comes first, so
    // index 1 is its first argument. If there were none, value(1) would be empty and the check
    // would fail.
    EXPECT_EQ(cmdline.readAll().split('\0').value(1), QByteArray("--sink=none"));
}
