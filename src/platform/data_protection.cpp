#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumidor {

namespace {

const QString kPrefix = QStringLiteral("protected:1:");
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

std::mutex g_globalLock;
std::unique_ptr<IDataProtection> g_protection;

} // namespace

bool IsProtectedText(const QString &stored)
{
    return stored.startsWith(QStringLiteral("protected:"));
}

TKeyFileDataProtection::TKeyFileDataProtection(QString keyFileName) : m_keyFileName(std::move(keyFileName)) {}

TKeyFileDataProtection::~TKeyFileDataProtection()
{
    sodium_memzero(m_key, sizeof m_key);
}

bool TKeyFileDataProtection::LoadKey(bool create)
{
    if (m_loaded)
        return true;
    if (!SodiumReady())
        return false;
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
    ok = ok && TransferAll(::read, fd, m_key, kKeySize);
    ::close(fd);
    if (!ok) {
        sodium_memzero(m_key, sizeof m_key);
        return false;
    }
    m_loaded = true;
    return true;
}

std::optional<QString> TKeyFileDataProtection::Protect(const QByteArray &plain)
{
    std::lock_guard lock(m_lock);
    if (!LoadKey(true))
        return std::nullopt;
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce, m_key) != 0)
        return std::nullopt;
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QByteArray> TKeyFileDataProtection::Unprotect(const QString &stored)
{
    if (!stored.startsWith(kPrefix))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &sealed = *decoded;
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    if (!LoadKey(false))
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce, m_key) != 0)
        return std::nullopt;
    return plain;
}

QString DefaultProtectionKeyFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Lumidor/Password.key");
}

IDataProtection &DataProtection()
{
    std::lock_guard lock(g_globalLock);
    if (!g_protection)
        g_protection = std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName());
    return *g_protection;
}

void SetDataProtection(std::unique_ptr<IDataProtection> protection)
{
    std::lock_guard lock(g_globalLock);
    g_protection = std::move(protection);
}

} // namespace lumidor
