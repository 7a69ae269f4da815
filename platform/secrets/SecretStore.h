#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace secrets {

// Passwords, tokens and identifiers that must not sit in clear files. Kept in
// the Secret Service when one runs or can be started on the session bus and
// its default keyring is there and unlocked; otherwise, or when the keyring
// refuses a write, in a private file (mode 0600) in the application's data
// folder, with a warning in the system log.
//
// Nothing waits for the keyring before it is known to answer: the shared
// store asks it (without a prompt) in the background, and until the answer
// comes reads and writes use the file. A keyring that would ask the user
// (no default keyring, or a locked one) or gives no answer within
// kKeyringAnswerBound counts as missing.
class SecretStore {
public:
    enum class Backend { Keychain, File };

    static constexpr std::chrono::milliseconds kKeyringAnswerBound{5000};

    static SecretStore& shared();

    // A store on the given backend; for the file backend `filePath` names the file.
    SecretStore(Backend backend, QString filePath);
    ~SecretStore();

    std::optional<QString> read(const QString& service, const QString& account);
    bool write(const QString& service, const QString& account, const QString& secret);
    bool remove(const QString& service, const QString& account);

    Backend backend() const;
    QString filePath() const { return filePath_; }

    // Whether the store knows where secrets live: at once for the file and a
    // store made for the keychain; for the shared store once the keyring
    // answered its check or the check gave up.
    bool isOpen() const;
    // Runs `fn` on the main thread once the store is open: at once when it
    // is, otherwise when it opens, unless `context` (when given) is gone.
    void whenOpen(QObject* context, std::function<void()> fn);

    static QString defaultFilePath();
    // Whether a Secret Service runs or can be started on the session bus.
    static bool secretServiceAvailable();

private:
    struct FileData;
    struct Check;
    // Asks the keyring for its default collection and whether it is locked;
    // main thread.
    void startKeyringCheck();
    void finishKeyringCheck(bool usable, const QString& why);
    bool keychainInUse() const;
    bool loadFileLocked();
    bool saveFileLocked();

    std::optional<QString> readKeychain(const QString& service, const QString& account, bool& failed);
    bool writeKeychain(const QString& service, const QString& account, const QString& secret, QString& error);
    bool removeFileEntryLocked(const QString& service, const QString& account);
    bool removeKeychain(const QString& service, const QString& account);

    Backend backend_;
    QString filePath_;
    std::mutex mutex_;
    std::unique_ptr<FileData> file_;

    // The backend and the keyring check; callers of any thread.
    mutable std::mutex stateMutex_;
    std::unique_ptr<Check> check_; // while the keyring is being asked
};

} // namespace secrets
