// Signs a release for the program's self-update. "Lumidor.zip.sig" holds the Ed25519 signature
// (64 bytes) of: the version the archive installs (the text of "Lumidor.version", UTF-8, one
// line without a line end), one zero byte, then the archive's bytes. The program checks it
// with the public key it was built with, so an archive cannot be offered under another
// version than the one it was signed for. A version text the program's update check cannot
// read (a line end, any other control character, a byte-order mark, bytes that are not UTF-8,
// no number after the last dot) is refused here too: the tool and the program decide from the
// same bytes with the same function (comm/release_version.h).
//
//   lumidor-sign-release keygen <secret key file>
//       makes a new key pair: the secret key goes to the file (owner-only; keep it off the
//       update server), the public key is printed as 64 hexadecimal digits for
//       -DLUMIDOR_UPDATE_PUBLIC_KEY=...
//   lumidor-sign-release sign <secret key file> <version file> <archive>
//       writes <archive>.sig
//   lumidor-sign-release verify <public key, hex> <version file> <archive>
//       checks <archive>.sig as the program will; exit code 0 when it holds.

#include "comm/release_version.h"

#include <sodium.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::optional<Bytes> ReadFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

bool WriteFile(const std::string &name, const Bytes &data, mode_t mode)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    return ::fsync(fd) == 0 && ::close(fd) == 0;
}

// The version file's text, whole: it is what the program's check reads and what the signature
// names, so it must read as a version there.
std::optional<std::string> ReadVersion(const std::string &name)
{
    const std::optional<Bytes> data = ReadFile(name);
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", name.c_str());
        return std::nullopt;
    }
    const std::string text(data->begin(), data->end());
    if (!lumidor::ReleaseBuildNumber(text)) {
        std::fprintf(stderr,
                     "%s: the program cannot read this as a version: it must be one line of UTF-8 without a "
                     "line end or byte-order mark, ending in a number after its last dot "
                     "(printf 1.2.0.58 > Lumidor.version)\n",
                     name.c_str());
        return std::nullopt;
    }
    return text;
}

// The bytes the signature covers: version, a zero byte, the archive.
std::optional<Bytes> SignedMessage(const std::string &versionFile, const std::string &archive)
{
    const std::optional<std::string> version = ReadVersion(versionFile);
    if (!version)
        return std::nullopt;
    const std::optional<Bytes> bytes = ReadFile(archive);
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", archive.c_str());
        return std::nullopt;
    }
    Bytes message(version->begin(), version->end());
    message.push_back(0);
    message.insert(message.end(), bytes->begin(), bytes->end());
    std::printf("version: %s\n", version->c_str());
    return message;
}

std::string Hex(const unsigned char *data, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

int Keygen(const std::string &secretFile)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    Bytes secret(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(publicKey, secret.data());
    struct stat existing;
    if (::stat(secretFile.c_str(), &existing) == 0) {
        std::fprintf(stderr, "%s exists: not overwritten\n", secretFile.c_str());
        return 1;
    }
    if (!WriteFile(secretFile, secret, 0600)) {
        std::fprintf(stderr, "cannot write %s\n", secretFile.c_str());
        return 1;
    }
    sodium_memzero(secret.data(), secret.size());
    std::printf("%s\n", Hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

int Sign(const std::string &secretFile, const std::string &versionFile, const std::string &archive)
{
    std::optional<Bytes> secret = ReadFile(secretFile);
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
        std::fprintf(stderr, "%s is no secret key of this tool\n", secretFile.c_str());
        return 1;
    }
    const std::optional<Bytes> message = SignedMessage(versionFile, archive);
    if (!message)
        return 1;
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message->data(), message->size(), secret->data());
    sodium_memzero(secret->data(), secret->size());
    if (!WriteFile(archive + ".sig", signature, 0644)) {
        std::fprintf(stderr, "cannot write %s.sig\n", archive.c_str());
        return 1;
    }
    std::printf("wrote %s.sig\n", archive.c_str());
    return 0;
}

int Verify(const std::string &publicHex, const std::string &versionFile, const std::string &archive)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    size_t length = 0;
    if (sodium_hex2bin(publicKey, sizeof publicKey, publicHex.c_str(), publicHex.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != sizeof publicKey) {
        std::fprintf(stderr, "the public key must be 64 hexadecimal digits\n");
        return 1;
    }
    const std::optional<Bytes> message = SignedMessage(versionFile, archive);
    if (!message)
        return 1;
    const std::optional<Bytes> signature = ReadFile(archive + ".sig");
    if (!signature || signature->size() != crypto_sign_BYTES) {
        std::fprintf(stderr, "no signature of 64 bytes in %s.sig\n", archive.c_str());
        return 1;
    }
    if (crypto_sign_verify_detached(signature->data(), message->data(), message->size(), publicKey) != 0) {
        std::fprintf(stderr, "the signature does not hold\n");
        return 1;
    }
    std::printf("the signature holds\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (sodium_init() < 0) {
        std::fprintf(stderr, "the signature library cannot be initialised\n");
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen")
        return Keygen(args[1]);
    if (args.size() == 4 && args[0] == "sign")
        return Sign(args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "verify")
        return Verify(args[1], args[2], args[3]);
    std::fprintf(stderr, "usage: lumidor-sign-release keygen <secret key file>\n"
                         "       lumidor-sign-release sign <secret key file> <version file> <archive>\n"
                         "       lumidor-sign-release verify <public key hex> <version file> <archive>\n");
    return 64;
}
