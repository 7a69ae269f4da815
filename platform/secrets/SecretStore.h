#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace secrets {

// Passwords, tokens and identifiers that must not sit in clear files. Kept in
// the Secret Service when one runs on the session bus; otherwise in a private
// file (mode 0600) in the application's data folder.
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

private:
    struct FileData;
    bool loadFileLocked();
    bool saveFileLocked();

    std::optional<QString> readKeychain(const QString& service, const QString& account, bool& failed);
    bool writeKeychain(const QString& service, const QString& account, const QString& secret);
    bool removeKeychain(const QString& service, const QString& account);

    Backend backend_;
    QString filePath_;
    std::mutex mutex_;
    std::unique_ptr<FileData> file_;
};

} // namespace secrets
