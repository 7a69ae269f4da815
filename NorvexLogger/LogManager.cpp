#include "NorvexLogger/LogManager.h"

#include "DateFormatterUtil.h"
#include "JSONUtil.h"
#include "LogFileStore.h"
#include "LogUploader.h"
#include "NorvexLogger/LogEvent.h"
#include "runtime/SettingsStore.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace norvex {

namespace {

Q_LOGGING_CATEGORY(lcLog, "norvex.logger")

const char* kDefaultKeyText = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b";

const char* detailsKey(qint64 eventType)
{
    switch (eventType) {
    case 3: return "code_log_info";
    case 4: return "http_request_info";
    case 5: return "12358_info";
    case 6: return "xmpp_info";
    default: return "event";
    }
}

QString settingText(const QSettings& settings, const char* key, const QString& fallback)
{
    const QString value = settings.value(QLatin1String(key)).toString();
    return value.isEmpty() ? fallback : value;
}

} // namespace

LogManager& LogManager::sharedManager()
{
    // Lives until the process ends.
    static LogManager* const instance = new LogManager(defaultLogDirectory());
    return *instance;
}

QString LogManager::defaultLogDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ZuvanorTouch/NorvexLogs");
}

LogManager::LogManager(QString directory) : store_(std::make_unique<LogFileStore>(std::move(directory))) {}

LogManager::~LogManager()
{
    uploader_.reset();
    store_.reset();
}

bool LogManager::isInitial() const
{
    std::lock_guard lock(mutex_);
    return isInitial_;
}

void LogManager::setIsInitial(bool value)
{
    std::lock_guard lock(mutex_);
    isInitial_ = value;
}

std::optional<LogConfig> LogManager::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

void LogManager::initial(const LogConfig& config)
{
    std::lock_guard lock(mutex_);
    initialLocked(config);
}

void LogManager::initialLocked(const LogConfig& config)
{
    config_ = config;
    isInitial_ = true;
    store_->initialise(config.encryptionKey, config.encryptionIV, config.logFileMaxSize);
}

void LogManager::logEvent(const LogEvent& event)
{
    nlohmann::json record = nlohmann::json::object();
    record["timestamp"] = DateFormatterUtil::stringFromDate(event.timestamp()).toStdString();
    record["network"] = event.networkState().toStdString();
    record["loginstate"] = event.loginState();
    record[detailsKey(event.eventType())] = event.eventData();
    store_->write(event.eventType(), JSONUtil::dictionaryToJSONString(record));
}

void LogManager::uploadLogs(UploadCompletion completion)
{
    LogConfig config;
    {
        std::lock_guard lock(mutex_);
        if (!isInitial_)
            initialLocked(defaultConfig());
        config = config_.value_or(defaultConfig());
    }
    store_->flush();

    LogFileStore* store = store_.get();
    LogUploader* up = &uploader();
    up->post([store, up, config, completion = std::move(completion)] {
        std::optional<QString> error;
        for (const auto& day : store->sealPending()) {
            error = up->upload(config.serverUrl, day.day, config.appId, config.unionId, config.deviceId, day.files);
            if (error) {
                qCWarning(lcLog, "%s", qUtf8Printable(QStringLiteral("上传失败 %1").arg(*error)));
                break;
            }
            qCInfo(lcLog, "%s", qUtf8Printable(QStringLiteral("上传成功啦 清除本地日志")));
            store->removeFiles(day.files);
        }
        store->releaseSealed();
        if (completion)
            completion(error);
    });
}

LogConfig LogManager::defaultConfig()
{
    // The application's settings file: a deployment may set its own upload
    // address, key and IV there.
    const QSettings settings = rt::openSettingsStore();
    const QString builtInKey = QString::fromLatin1(kDefaultKeyText);
    LogConfig config;
    config.serverUrl = settingText(settings, "NorvexLogger.defaultServerUrl",
                                   QStringLiteral(NORVEX_DEFAULT_SERVER_URL));
    config.encryptionKey = settingText(settings, "NorvexLogger.defaultEncryptionKey", builtInKey).toUtf8();
    config.encryptionIV = settingText(settings, "NorvexLogger.defaultEncryptionIV", builtInKey).toUtf8();
    return config;
}

QString LogManager::logDirectory() const { return store_->directory(); }

void LogManager::setRetention(int maxAgeDays, qint64 maxBytes) { store_->setRetention(maxAgeDays, maxBytes); }

LogUploader& LogManager::uploader()
{
    std::call_once(uploaderOnce_, [this] { uploader_ = std::make_unique<LogUploader>(); });
    return *uploader_;
}

} // namespace norvex
