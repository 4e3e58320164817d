#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumidor::test {

// A stand-in for the desktop's mail handler: an "xdg-email" script first on PATH while this
// object lives. Each call records its arguments (one per entry, exactly as received) and a copy
// of every attached file, then ends with the chosen exit code.
class FakeXdgEmail
{
public:
    explicit FakeXdgEmail(int exitCode = 0);
    ~FakeXdgEmail();
    FakeXdgEmail(const FakeXdgEmail &) = delete;
    FakeXdgEmail &operator=(const FakeXdgEmail &) = delete;

    // The arguments of the last call (empty when it was not called).
    QStringList Arguments() const;
    // The copies of the attachments of the last call, in order.
    QByteArrayList Attachments() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace lumidor::test
