#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace secrets {

// Passwords, tokens and identifiers that must not sit in clear files. Kept in
// the Secret Service when one runs or can be started on the session bus;
// otherwise, or when the keyring refuses a write, in a private file (mode
// 0600) in the application's data folder, with a warning in the system log.
class SecretStore {
public:
    enum class Backend { Keychain, File };

    static SecretStore& shared();

    // A store on the given backend; for the file backend `filePath` names the file.
    SecretStore(Backend backend, QString filePath);
    ~SecretStore();

    std::optional<QString> read(const QString& service, const QString& account);
    bool write(const QString& service, const QString& account, const QString& secret);
    bool remove(const QString& service, const QString& account);

    Backend backend() const { return backend_; }
    QString filePath() const { return filePath_; }

    static QString defaultFilePath();
    // Whether a Secret Service runs or can be started on the session bus.
    static bool secretServiceAvailable();

private:
    struct FileData;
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
};

} // namespace secrets
