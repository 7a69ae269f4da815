/*
 * Keeps secrets by service and account in the desktop keyring or in a JSON file, and settles at
 * run time which one. The shared store begins with a check pending; D-Bus replies or a timer end
 * that check, which fixes the backend and runs the waiting callbacks. Reads, writes and removals
 * ask keychainInUse first and turn to the file when the keyring is not in use or did not deliver.
 * stateMutex_ guards the backend and the check, mutex_ the file's contents, and neither is held
 * while a keyring job runs.
 */
#include "secrets/SecretStore.h"

#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secrets {

struct SecretStore::FileData {
    // Also set when the file is absent or holds no JSON object; root is then empty. Once set, the
    // file is not read again.
    bool loaded = false;
    QJsonObject root; // service → { account → secret }
};

// Exists only while the keyring is being asked: a null check_ is what marks the store as open.
struct SecretStore::Check {
    struct Waiting {
        QPointer<QObject> context;
        // A QPointer is null both when no context was given and when the context has died; this
        // flag tells the two apart, and only the second case drops the callback.
        bool hasContext = false;
        std::function<void()> fn;
    };
    // Parent of the check's calls and timer: replies that come after the
    // check ended find nothing to call.
    QObject* guard = nullptr;
    rt::TimerHandle bound;
    std::vector<Waiting> waiting;
};

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

bool secretServiceOnBus(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString& name = kSecretsName;
    // A keyring that starts on demand is present too.
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

// Runs a keychain job to its end; jobs report through the event loop.
bool runJob(QKeychain::Job& job)
{
    // The callers keep their jobs on the stack, so a job must not delete itself.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // The nested loop also delivers this thread's other events, so unrelated handlers may run, and
    // even call the store, before this returns. Callers must not hold either mutex here.
    loop.exec();
    return job.error() == QKeychain::NoError;
}

} // namespace

QString SecretStore::defaultFilePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/ZuvanorTouch");
    return dir + QStringLiteral("/secrets.json");
}

// Setting ZT_SECRET_STORE to exactly "file" rules the keyring out before the bus is touched.
bool SecretStore::secretServiceAvailable()
{
    if (qEnvironmentVariable("ZT_SECRET_STORE") == QLatin1String("file"))
        return false;
    return secretServiceOnBus(QDBusConnection::sessionBus());
}

SecretStore& SecretStore::shared()
{
    // Built once, even when several threads ask first, and not deleted, so the pointer that the
    // check's callbacks capture stays valid.
    static SecretStore* store = [] {
        if (secretServiceAvailable()) {
            auto* s = new SecretStore(Backend::Keychain, defaultFilePath());
            // Set before the store is handed out, so that no caller uses the keyring ahead of its
            // answer.
            s->check_ = std::make_unique<Check>();
            rt::onMain([s] { s->startKeyringCheck(); });
            return s;
        }
        auto* s = new SecretStore(Backend::File, defaultFilePath());
        qWarning("No Secret Service on the session bus; secrets are kept in %s (mode 0600)",
                 qPrintable(s->filePath()));
        return s;
    }();
    return *store;
}

SecretStore::SecretStore(Backend backend, QString filePath)
    : backend_(backend), filePath_(std::move(filePath)), file_(std::make_unique<FileData>())
{
}

SecretStore::~SecretStore()
{
    std::lock_guard lock(stateMutex_);
    // Callbacks still waiting are dropped without being run. The guard is null if the check was
    // not started yet; deleting it also deletes the watchers, which are its children.
    if (check_) {
        check_->bound.cancel();
        delete check_->guard;
    }
}

SecretStore::Backend SecretStore::backend() const
{
    std::lock_guard lock(stateMutex_);
    return backend_;
}

bool SecretStore::isOpen() const
{
    std::lock_guard lock(stateMutex_);
    return !check_;
}

// The backend alone is not enough: it already says Keychain while the check is still running.
bool SecretStore::keychainInUse() const
{
    std::lock_guard lock(stateMutex_);
    return backend_ == Backend::Keychain && !check_;
}

void SecretStore::whenOpen(QObject* context, std::function<void()> fn)
{
    {
        std::lock_guard lock(stateMutex_);
        if (check_) {
            // Queued under the lock with which finishKeyringCheck takes the list away, so a
            // callback cannot land in a list that has already been run.
            check_->waiting.push_back({context, context != nullptr, std::move(fn)});
            return;
        }
    }
    // The lock is released by now, because fn may call back into the store and stateMutex_ is not
    // recursive.
    if (rt::isMainThread()) {
        fn();
        return;
    }
    // The context may be destroyed between posting and running, so it is looked at again on the
    // main thread.
    rt::postToMain([context = QPointer<QObject>(context), hasContext = context != nullptr, fn = std::move(fn)] {
        if (!hasContext || context)
            fn();
    });
}

// Two calls in sequence: ReadAlias gives the path of the default collection, then Get reads that
// collection's Locked property. Each outcome, the timer's included, ends in finishKeyringCheck.
void SecretStore::startKeyringCheck()
{
    QObject* guard = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        // A guard that is already there means the check is running; a second start does nothing.
        if (!check_ || check_->guard)
            return;
        guard = check_->guard = new QObject;
        // One timer bounds both calls together: if the first answer takes 3 of the 5 seconds, the
        // second has 2 left.
        check_->bound = rt::after(kKeyringAnswerBound, guard,
                                  [this] { finishKeyringCheck(false, QStringLiteral("did not answer")); });
    }
    // Neither call ever makes the keyring ask the user anything.
    const auto ask = [guard](QDBusMessage message, std::function<void(const QDBusMessage&)> then) {
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), guard);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, guard,
                         [then = std::move(then)](QDBusPendingCallWatcher* w) {
                             // Deleted later and not at once, because the watcher is still
                             // emitting the signal that runs this lambda.
                             w->deleteLater();
                             then(w->reply());
                         });
    };
    // An empty argument list counts as a failure too, since the handlers take the first argument
    // unchecked.
    const auto failed = [](const QDBusMessage& reply) {
        return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
    };
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecretsName, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    ask(alias, [this, ask, failed](const QDBusMessage& reply) {
        if (failed(reply))
            return finishKeyringCheck(false, QStringLiteral("gave no keyring (%1)").arg(reply.errorMessage()));
        const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        // A store into a missing default keyring would have the user choose
        // a password for a new one.
        if (path.isEmpty() || path == QLatin1String("/"))
            return finishKeyringCheck(false, QStringLiteral("has no default keyring"));
        QDBusMessage locked = QDBusMessage::createMethodCall(kSecretsName, path,
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Get"));
        locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        ask(locked, [this, failed](const QDBusMessage& answer) {
            if (failed(answer))
                return finishKeyringCheck(false, QStringLiteral("did not say whether its keyring is locked (%1)")
                                                     .arg(answer.errorMessage()));
            // Properties.Get wraps its result in a D-Bus variant, which has to be opened before
            // the boolean can be read.
            const QVariant value = qvariant_cast<QDBusVariant>(answer.arguments().constFirst()).variant();
            // Unlocking would ask the user for the keyring's password.
            if (value.toBool())
                return finishKeyringCheck(false, QStringLiteral("has its default keyring locked"));
            finishKeyringCheck(true, QString());
        });
    });
}

// Ends the check once, on whichever comes first, an answer or the timer. Taking check_ out makes a
// later call return without effect.
void SecretStore::finishKeyringCheck(bool usable, const QString& why)
{
    std::unique_ptr<Check> check;
    {
        std::lock_guard lock(stateMutex_);
        if (!check_)
            return;
        // The check and the backend change under one lock, so no other thread can see the store
        // open on a keyring that was just turned down.
        check = std::move(check_);
        if (!usable)
            backend_ = Backend::File;
    }
    check->bound.cancel();
    // This may run inside a signal of a watcher that the guard owns, so the guard cannot be
    // deleted on the spot.
    check->guard->deleteLater();
    if (!usable)
        qWarning("The Secret Service %s; secrets are kept in %s (mode 0600)", qPrintable(why),
                 qPrintable(filePath_));
    // Run in the order they were queued and without the lock, so the callbacks can use the store,
    // which is open by now.
    for (auto& w : check->waiting)
        if (!w.hasContext || w.context)
            w.fn();
}

std::optional<QString> SecretStore::read(const QString& service, const QString& account)
{
    // A missing entry and a keyring error alike fall through to the file.
    if (keychainInUse()) {
        bool failed = false;
        // A value the keychain refused earlier may sit in the file.
        if (auto v = readKeychain(service, account, failed))
            return v;
    }
    std::lock_guard lock(mutex_);
    if (!loadFileLocked())
        return std::nullopt;
    // A missing service gives an empty object and a missing account an undefined value, so both
    // end at the string check below.
    const auto value = file_->root.value(service).toObject().value(account);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool SecretStore::write(const QString& service, const QString& account, const QString& secret)
{
    // Stays empty when the keyring was not tried; the log line then leaves out the bracketed
    // reason.
    QString keyringError;
    if (keychainInUse()) {
        if (writeKeychain(service, account, secret, keyringError)) {
            // A copy the file took while the keyring was away is stale now.
            std::lock_guard lock(mutex_);
            removeFileEntryLocked(service, account);
            return true;
        }
    }
    bool saved = false;
    {
        std::lock_guard lock(mutex_);
        // A file that is there but cannot be read must not be replaced by one
        // holding only this entry.
        if (!loadFileLocked())
            return false;
        // QJsonObject hands out copies, so the changed object has to be put back into root.
        auto entries = file_->root.value(service).toObject();
        entries.insert(account, secret);
        file_->root.insert(service, entries);
        saved = saveFileLocked();
    }
    // Each secret that lands in the file is said once in the system log (no
    // account name: it may be a phone number).
    qWarning("A secret of %s was kept in the private file %s instead of the keyring%s", qPrintable(service),
             qPrintable(filePath_),
             qPrintable(keyringError.isEmpty() ? QString() : QStringLiteral(" (") + keyringError + QLatin1Char(')')));
    return saved;
}

// The caller holds mutex_. An entry that is not there counts as removed, and the disk is left
// alone.
bool SecretStore::removeFileEntryLocked(const QString& service, const QString& account)
{
    if (!loadFileLocked())
        return false;
    auto entries = file_->root.value(service).toObject();
    if (!entries.contains(account))
        return true;
    entries.remove(account);
    // A service goes with its last account: removing x from {"s":{"x":"1"}} leaves {} and not
    // {"s":{}}.
    if (entries.isEmpty())
        file_->root.remove(service);
    else
        file_->root.insert(service, entries);
    return saveFileLocked();
}

bool SecretStore::remove(const QString& service, const QString& account)
{
    bool ok = true;
    if (keychainInUse())
        ok = removeKeychain(service, account);
    std::lock_guard lock(mutex_);
    // The file removal stands first in the expression so that a keyring failure cannot
    // short-circuit it; the result is true only if both succeeded.
    return removeFileEntryLocked(service, account) && ok;
}

// The caller holds mutex_. Reads the file once; from then on the copy in memory is what counts,
// and changes made to the file by others are not noticed.
bool SecretStore::loadFileLocked()
{
    if (file_->loaded)
        return true;
    QFile f(filePath_);
    if (!f.exists()) {
        file_->loaded = true;
        return true;
    }
    // loaded stays false here, so the next call tries again.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    file_->root = doc.isObject() ? doc.object() : QJsonObject();
    file_->loaded = true;
    return true;
}

// The caller holds mutex_. Writes the whole of root to a neighbouring temporary file and renames
// it over the target, so a failure on the way leaves the previous file in place.
bool SecretStore::saveFileLocked()
{
    const QFileInfo info(filePath_);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);

    const QByteArray data = QJsonDocument(file_->root).toJson(QJsonDocument::Compact);
    const QByteArray target = QFile::encodeName(filePath_);
    // In the same folder, because rename cannot move a file across file systems.
    const QByteArray temp = target + ".tmp";
    // The mode given here applies only to a file that open creates; a leftover temporary file
    // keeps its old mode until the fchmod below.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    // write may take less than it was offered: if 60 of 100 bytes went out, the next round offers
    // 40 from offset 60.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        written += n;
    }
    // Synced before the rename, so that after a crash the final name does not stand for data that
    // had not reached the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

std::optional<QString> SecretStore::readKeychain(const QString& service, const QString& account,
                                                 bool& failed)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    failed = false;
    if (runJob(job))
        return job.textData();
    // An absent entry is an ordinary answer and leaves failed false; other errors set it.
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    failed = true;
    return std::nullopt;
}

bool SecretStore::writeKeychain(const QString& service, const QString& account, const QString& secret,
                                QString& error)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(secret);
    if (runJob(job))
        return true;
    error = job.errorString();
    return false;
}

// As with the file, removing an entry that is not there succeeds.
bool SecretStore::removeKeychain(const QString& service, const QString& account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    return runJob(job) || job.error() == QKeychain::EntryNotFound;
}

} // namespace secrets
