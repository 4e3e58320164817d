#include "platform/data_protection.h"

#include "platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumidor {

namespace {

const QString kKeyFilePrefix = QStringLiteral("protected:1:");
const QString kKeyringPrefix = QStringLiteral("protected:2:");
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == 32);

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Moves all `size` bytes with read or write, despite short transfers and signals.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// prefix + Base64(nonce, tag, cipher text).
std::optional<QString> Seal(const unsigned char *key, const QString &prefix, const QByteArray &plain)
{
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce, key) != 0)
        return std::nullopt;
    return prefix + QString::fromLatin1(sealed.toBase64());
}

// The sealed bytes of `stored` (nonce, tag, cipher text); std::nullopt when it has another prefix
// or is too short to be sealed.
std::optional<QByteArray> SealedPart(const QString &prefix, const QString &stored)
{
    if (!stored.startsWith(prefix))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    return *decoded;
}

std::optional<QByteArray> Open(const unsigned char *key, const QByteArray &sealed)
{
    QByteArray plain(sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES),
                     '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce, key) != 0)
        return std::nullopt;
    return plain;
}

std::mutex g_globalLock;
std::unique_ptr<IDataProtection> g_protection;

} // namespace

bool IsProtectedText(const QString &stored)
{
    return stored.startsWith(QStringLiteral("protected:"));
}

TSecretBoxDataProtection::~TSecretBoxDataProtection()
{
    sodium_memzero(m_key, sizeof m_key);
}

bool TSecretBoxDataProtection::EnsureKey(bool create)
{
    if (!m_loaded && SodiumReady())
        m_loaded = LoadKey(m_key, create);
    return m_loaded;
}

std::optional<QString> TSecretBoxDataProtection::Protect(const QByteArray &plain)
{
    std::lock_guard lock(m_lock);
    if (!EnsureKey(true))
        return std::nullopt;
    return Seal(m_key, m_prefix, plain);
}

std::optional<QByteArray> TSecretBoxDataProtection::Unprotect(const QString &stored)
{
    const std::optional<QByteArray> sealed = SealedPart(m_prefix, stored);
    if (!sealed)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    if (!EnsureKey(false))
        return std::nullopt;
    return Open(m_key, *sealed);
}

TKeyFileDataProtection::TKeyFileDataProtection(QString keyFileName)
    : TSecretBoxDataProtection(kKeyFilePrefix), m_keyFileName(std::move(keyFileName))
{
}

bool TKeyFileDataProtection::LoadKey(unsigned char *target, bool create)
{
    const QByteArray path = QFile::encodeName(m_keyFileName);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        const QString folder = QFileInfo(m_keyFileName).absolutePath();
        if (!QDir(folder).exists() && QDir().mkpath(folder))
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        unsigned char key[kKeySize];
        randombytes_buf(key, sizeof key);
        // O_EXCL: when another instance creates the file at the same moment, its key wins.
        const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out >= 0) {
            const bool written = TransferAll(::write, out, key, sizeof key) && ::fsync(out) == 0;
            ::close(out);
            if (!written) {
                ::unlink(path.constData());
                sodium_memzero(key, sizeof key);
                return false;
            }
        }
        sodium_memzero(key, sizeof key);
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == off_t(kKeySize) &&
              info.st_uid == ::geteuid();
    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0600) == 0;
    ok = ok && TransferAll(::read, fd, target, kKeySize);
    ::close(fd);
    if (!ok)
        sodium_memzero(target, kKeySize);
    return ok;
}

TKeyringDataProtection::TKeyringDataProtection(std::unique_ptr<TSecretServiceKeyStore> store)
    : TSecretBoxDataProtection(kKeyringPrefix), m_store(std::move(store))
{
}

bool TKeyringDataProtection::LoadKey(unsigned char *target, bool create)
{
    if (!m_store->Available())
        return false;
    std::optional<QByteArray> key = m_store->Key(create);
    if (!key || key->size() != qsizetype(kKeySize))
        return false;
    std::memcpy(target, key->constData(), kKeySize);
    sodium_memzero(key->data(), kKeySize);
    return true;
}

TUserDataProtection::TUserDataProtection(std::unique_ptr<IDataProtection> keyring,
                                         std::unique_ptr<IDataProtection> keyFile)
    : m_keyring(std::move(keyring)), m_keyFile(std::move(keyFile))
{
}

std::optional<QString> TUserDataProtection::Protect(const QByteArray &plain)
{
    if (m_keyring)
        if (std::optional<QString> stored = m_keyring->Protect(plain))
            return stored;
    return m_keyFile->Protect(plain);
}

std::optional<QByteArray> TUserDataProtection::Unprotect(const QString &stored)
{
    if (stored.startsWith(kKeyringPrefix))
        return m_keyring ? m_keyring->Unprotect(stored) : std::nullopt;
    return m_keyFile->Unprotect(stored);
}

QString DefaultProtectionKeyFileName()
{
    return ProgramDataFolder() + QStringLiteral("/Password.key");
}

IDataProtection &DataProtection()
{
    std::lock_guard lock(g_globalLock);
    if (!g_protection) {
        std::unique_ptr<IDataProtection> keyring;
        if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected())
            keyring = std::make_unique<TKeyringDataProtection>(std::make_unique<TSecretServiceKeyStore>(bus));
        g_protection = std::make_unique<TUserDataProtection>(
            std::move(keyring), std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName()));
    }
    return *g_protection;
}

void SetDataProtection(std::unique_ptr<IDataProtection> protection)
{
    std::lock_guard lock(g_globalLock);
    g_protection = std::move(protection);
}

} // namespace lumidor
