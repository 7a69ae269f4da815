/*
 * Drives the audio device manager with a fake device source and a clock moved by hand, so that
 * waits of up to a second are checked without real time passing. A property report enters through
 * the listener the manager installed, is logged at once, and leaves as a notification after a
 * quiet time for that property. The helper structs collect both outputs: posts with their time,
 * object and thread, and log records. Two further tests cover the real source, which works out
 * from changed default device ids which properties to report.
 */
#include "core/AudioDevicesManager.h"
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/MediaDevicesAudioSource.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTest>

#include <thread>

using nlohmann::json;
using Property = AudioDeviceSource::Property;
using namespace std::chrono_literals;

namespace {

// Keeps every installed listener, as the system would.
class FakeAudioDeviceSource final : public AudioDeviceSource {
public:
    // Appends without looking for an earlier listener, so installing twice without a removal would
    // leave two entries and double every report.
    bool addListener(Listener listener) override
    {
        if (failAdd)
            return false;
        listeners.push_back(std::move(listener));
        return true;
    }
    // Drops the newest listener, since the interface names none. A forced failure leaves the list
    // as it was, so the earlier listener keeps receiving reports.
    bool removeListener() override
    {
        if (failRemove || listeners.empty())
            return false;
        listeners.pop_back();
        return true;
    }
    void report(const std::vector<Property>& properties, quint32 objectID = systemObjectID)
    {
        // Loops over a copy, because a listener that installs or removes listeners during the call
        // would otherwise invalidate the iteration.
        for (const auto& listener : std::vector<Listener>(listeners))
            listener(objectID, properties);
    }

    std::vector<Listener> listeners;
    bool failAdd = false;
    bool failRemove = false;
};

struct AudioPosts {
    struct Post {
        QString name;
        rt::Millis at;
        QVariant object;
        bool onMain;
    };

    // Post times are counted from here, in milliseconds. The observers capture this object's
    // address, so it must stay in place until its destructor disposes the handles.
    explicit AudioPosts(testsupport::ManualClock& clock) : clock(clock), start(clock.steadyNow())
    {
        for (const QString& name : {audioDeviceListDidChange, defaultInputDeviceDidChange,
                                    defaultOutputDeviceDidChange, defaultSystemOutputDeviceDidChange}) {
            handles.push_back(rt::NotificationCenter::defaultCenter().observe(
                name, nullptr, [this](const rt::Notification& n) {
                    // The member is named through this-> because the constructor parameter of the
                    // same name is not captured, and its scope ends before a notification arrives.
                    items.push_back({n.name, std::chrono::duration_cast<rt::Millis>(this->clock.steadyNow() - start),
                                     n.object, rt::isMainThread()});
                }));
        }
    }
    ~AudioPosts()
    {
        for (auto& h : handles)
            h.dispose();
    }
    std::vector<std::pair<QString, long>> summary() const
    {
        std::vector<std::pair<QString, long>> out;
        for (const auto& p : items)
            out.emplace_back(p.name, long(p.at.count()));
        return out;
    }

    testsupport::ManualClock& clock;
    rt::SteadyTime start;
    std::vector<rx::Disposable> handles;
    std::vector<Post> items;
};

struct AudioRecords {
    std::vector<std::pair<int, json>> items;
    // Subscribes as soon as the object is built. The list is declared first, so it exists before a
    // record can arrive and outlives the handle.
    rx::Disposable handle = LogManagerHelper::observeRecords(
        [this](int type, const json& record) { items.emplace_back(type, record); });
    ~AudioRecords() { handle.dispose(); }
};

// Member order matters: the posts need the clock at construction, and the manager, declared last,
// is destroyed before both.
struct AudioFixture {
    AudioFixture()
    {
        auto owned = std::make_unique<FakeAudioDeviceSource>();
        // Kept as a plain pointer because ownership moves to the manager on the next line; it is
        // valid only while the manager lives.
        source = owned.get();
        manager = std::make_unique<AudioDevicesManager>(std::move(owned));
        manager->addDeviceListener();
    }
    testsupport::ManualClock clock;
    AudioPosts posts{clock};
    FakeAudioDeviceSource* source = nullptr;
    std::unique_ptr<AudioDevicesManager> manager;
};

} // namespace

TEST(AudioDevicesManager, ABurstOfDeviceReportsPostsOnceAfterTheLast)
{
    AudioFixture f;
    for (int i = 0; i < 10; ++i) {
        // Reports come at 0, 100, ... 900 ms, each inside the 250 ms wait begun by the one before,
        // so each restarts it. The single post is due at 900 + 250 = 1150 ms.
        f.source->report({Property::devices});
        f.clock.advance(100ms);
    }
    // The last report came at 900 ms.
    f.clock.advance(149ms);
    EXPECT_TRUE(f.posts.items.empty());
    f.clock.advance(1ms);
    ASSERT_EQ(f.posts.summary(), (std::vector<std::pair<QString, long>>{{audioDeviceListDidChange, 1150}}));
    EXPECT_EQ(f.posts.items[0].object, QVariant::fromValue(quint32(AudioDeviceSource::systemObjectID)));
    EXPECT_TRUE(f.posts.items[0].onMain);
    f.clock.advance(5s);
    EXPECT_EQ(f.posts.items.size(), 1u);
}

TEST(AudioDevicesManager, EachNameIsDebouncedOnItsOwn)
{
    AudioFixture f;
    f.source->report({Property::defaultInput});
    f.clock.advance(500ms);
    f.source->report({Property::defaultOutput});
    f.clock.advance(200ms);
    // One report with two properties feeds two separate waits. The device list waits 250 ms (700 +
    // 250 = 950) and the defaults wait 1000 ms (700 + 1000 = 1700), so the list reported last is
    // posted first.
    f.source->report({Property::devices, Property::defaultSystemOutput});
    f.clock.advance(3s);
    EXPECT_EQ(f.posts.summary(), (std::vector<std::pair<QString, long>>{{audioDeviceListDidChange, 950},
                                                                         {defaultInputDeviceDidChange, 1000},
                                                                         {defaultOutputDeviceDidChange, 1500},
                                                                         {defaultSystemOutputDeviceDidChange, 1700}}));
}

TEST(AudioDevicesManager, RecordsEveryKnownPropertyAndIgnoresOthers)
{
    const std::pair<Property, const char*> cases[] = {
        {Property::devices, "设备列表变化 7"},
        {Property::defaultInput, "默认输入设备变化 7"},
        {Property::defaultOutput, "默认输出设备变化 7"},
        {Property::defaultSystemOutput, "默认系统输出设备变化 7"},
    };
    for (const auto& [property, message] : cases) {
        AudioFixture f;
        AudioRecords records;
        // The object id 7 must turn up twice: at the end of the logged message and as the object
        // of the notification.
        f.source->report({property}, 7);
        ASSERT_EQ(records.items.size(), 1u) << message;
        EXPECT_EQ(records.items[0].first, 2);
        const json& r = records.items[0].second;
        EXPECT_EQ(r["message"], message);
        EXPECT_EQ(r["type"], "other");
        EXPECT_EQ(r["file"], "AudioDevicesManager.cpp");
        EXPECT_TRUE(r.contains("function") && r.contains("line"));
        // One second is just enough for the longest wait, the 1000 ms of the three defaults.
        f.clock.advance(1s);
        ASSERT_EQ(f.posts.items.size(), 1u) << message;
        EXPECT_EQ(f.posts.items[0].object, QVariant::fromValue(quint32(7)));
    }

    AudioFixture f;
    AudioRecords records;
    f.source->report({Property::other});
    f.clock.advance(5s);
    EXPECT_TRUE(records.items.empty());
    EXPECT_TRUE(f.posts.items.empty());
}

TEST(AudioDevicesManager, InstallingAgainLeavesOneListener)
{
    AudioFixture f;
    EXPECT_TRUE(f.manager->isRegisteredForNotifications());
    // The fixture has already installed once, so these are the second and third installs. A single
    // remaining entry means that each of them removed the old listener first.
    f.manager->addDeviceListener();
    f.manager->addDeviceListener();
    EXPECT_EQ(f.source->listeners.size(), 1u);

    AudioRecords records;
    f.source->report({Property::devices});
    EXPECT_EQ(records.items.size(), 1u);

    std::vector<QString> infos;
    rx::Disposable lines = Log::observeLines([&](int flag, const QString& line) {
        // Drops the first four fields of the log line and keeps the rest, which is the message
        // text.
        if (flag == Log::info)
            infos.push_back(line.section(QStringLiteral(" | "), 4));
    });
    // With both steps failing, the two lines in this order show that a failed removal does not
    // keep the manager from trying to add.
    f.source->failRemove = true;
    f.source->failAdd = true;
    f.manager->addDeviceListener();
    lines.dispose();
    EXPECT_EQ(infos, (std::vector<QString>{QStringLiteral("Unable to remove property listener"),
                                          QStringLiteral("Unable to add property listener for systemObjectID")}));
    // The flag stays true after the failed reinstall; the fake still holds the listener from
    // before.
    EXPECT_TRUE(f.manager->isRegisteredForNotifications());
}

TEST(AudioDevicesManager, ReportsFromAnotherThreadPostOnTheGuiThread)
{
    AudioFixture f;
    std::thread worker([&] { f.source->report({Property::defaultInput}); });
    worker.join();
    // Joining the worker does not mean that the wait has been set up. Events are processed here
    // until the clock holds one pending delay, as advancing earlier would have nothing to fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.clock.pendingCount() == 1; }, 5000));
    f.clock.advance(1s);
    ASSERT_EQ(f.posts.items.size(), 1u);
    EXPECT_EQ(f.posts.items[0].name, defaultInputDeviceDidChange);
    EXPECT_TRUE(f.posts.items[0].onMain);
}

TEST(MediaDevicesAudioSource, ReportsTheListAndWhicheverDefaultChanged)
{
    QByteArray input = "mic-1";
    QByteArray output = "speaker-1";
    // The lambdas read the variables by reference, so assigning a new id below is how a test
    // switches the default device.
    MediaDevicesAudioSource source([&] { return input; }, [&] { return output; });
    std::vector<std::vector<Property>> reports;
    ASSERT_TRUE(source.addListener([&](quint32 objectID, const std::vector<Property>& properties) {
        EXPECT_EQ(objectID, AudioDeviceSource::systemObjectID);
        reports.push_back(properties);
    }));

    // The id is still mic-1 and only the list is reported, so the source knew the starting default
    // before this call.
    source.inputsChanged();
    input = "usb-mic";
    source.inputsChanged();
    source.outputsChanged();
    output = "headset";
    // One output id stands for both output properties, so a change reports them together. The
    // repeat call reports only the list, because the new id has been remembered.
    source.outputsChanged();
    source.outputsChanged();
    EXPECT_EQ(reports, (std::vector<std::vector<Property>>{
                           {Property::devices},
                           {Property::devices, Property::defaultInput},
                           {Property::devices},
                           {Property::devices, Property::defaultOutput, Property::defaultSystemOutput},
                           {Property::devices},
                       }));

    ASSERT_TRUE(source.removeListener());
    source.inputsChanged();
    EXPECT_EQ(reports.size(), 5u);
}

TEST(MediaDevicesAudioSource, TheSystemSourceInstallsWithoutASoundServer)
{
    AudioDevicesManager manager(AudioDevicesManager::systemSource());
    // Runs on the platform's own source instead of the fake. The second call goes through removal
    // and reinstallation as well.
    manager.addDeviceListener();
    manager.addDeviceListener();
    EXPECT_TRUE(manager.isRegisteredForNotifications());
}
