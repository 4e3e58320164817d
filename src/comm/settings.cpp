#include "comm/settings.h"

#include "comm/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>

namespace lumidor {

namespace {

constexpr QFileDevice::Permissions kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kUserOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Sections may use the registry's "\" between levels; QSettings groups use "/".
QString GroupOf(const QString &section)
{
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.endsWith(QLatin1Char('/')))
        group.chop(1);
    return group;
}

QString KeyOf(const QString &section, const QString &ident)
{
    const QString group = GroupOf(section);
    return group.isEmpty() ? ident : group + QLatin1Char('/') + ident;
}

// Texts and bytes cross the lock as private copies: a buffer shared with QSettings' own maps
// would be freed inside Qt by one thread while another still counts references to it.
QString Detached(const QString &text)
{
    return QString(text.constData(), text.size());
}
QByteArray Detached(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}
QStringList Detached(const QStringList &list)
{
    QStringList copy;
    copy.reserve(list.size());
    for (const QString &text : list)
        copy.append(Detached(text));
    return copy;
}

// A value as text: QSettings may hand back a list for a hand-edited "a, b".
QString TextOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return Detached(value.toString());
}

// Creates the file user-only before QSettings first writes it; QSettings keeps the mode of an
// existing file when it rewrites it.
void PrepareFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    QDir dir = info.absoluteDir();
    if (!dir.exists() && dir.mkpath(QStringLiteral(".")))
        QFile::setPermissions(dir.absolutePath(), kUserOnlyDir);
    if (!info.exists()) {
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    if (QFile::permissions(fileName) & kGroupOrOther)
        QFile::setPermissions(fileName, kUserOnlyFile);
}

std::atomic<TThreadRegistryIniFile *> g_settings{nullptr};

} // namespace

TThreadRegistryIniFile::TThreadRegistryIniFile(const QString &fileName) : m_fileName(fileName)
{
    PrepareFile(m_fileName);
    Reopen();
}

TThreadRegistryIniFile::~TThreadRegistryIniFile() = default;

QString TThreadRegistryIniFile::DefaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumidor/Lumidor.ini");
}

void TThreadRegistryIniFile::Reopen()
{
    m_settings = std::make_unique<QSettings>(m_fileName, QSettings::IniFormat);
}

QString TThreadRegistryIniFile::ReadText(const QString &section, const QString &ident, bool *exists) const
{
    const QVariant value = m_settings->value(KeyOf(section, ident));
    *exists = value.isValid();
    return *exists ? TextOf(value) : QString();
}

void TThreadRegistryIniFile::Commit(const QString &what, const std::function<void()> &undo)
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        // QSettings keeps unsaved changes of a file for the whole process: put the old value
        // back so the failed one is not read as if stored, and start again with a clean status.
        if (undo)
            undo();
        Reopen();
        throw Exception(QStringLiteral("Writing %1 to the settings file %2 failed").arg(what, m_fileName));
    }
    if (QFile::permissions(m_fileName) & kGroupOrOther)
        QFile::setPermissions(m_fileName, kUserOnlyFile);
}

void TThreadRegistryIniFile::Store(const QString &key, const QVariant &value)
{
    const QVariant old = m_settings->value(key);
    m_settings->setValue(key, value);
    Commit(QLatin1Char('"') + key + QLatin1Char('"'), [this, &key, &old] {
        if (old.isValid())
            m_settings->setValue(key, old);
        else
            m_settings->remove(key);
    });
}

QString TThreadRegistryIniFile::ReadString(const QString &section, const QString &ident,
                                           const QString &def) const
{
    std::lock_guard lock(m_lock);
    bool exists = false;
    const QString text = ReadText(section, ident, &exists);
    return exists ? text : def;
}

void TThreadRegistryIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    std::lock_guard lock(m_lock);
    Store(KeyOf(section, ident), Detached(value));
}

int TThreadRegistryIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    std::lock_guard lock(m_lock);
    bool exists = false;
    const QString text = ReadText(section, ident, &exists);
    if (!exists)
        return def;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : def;
}

void TThreadRegistryIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    std::lock_guard lock(m_lock);
    Store(KeyOf(section, ident), QString::number(value));
}

bool TThreadRegistryIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TThreadRegistryIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TThreadRegistryIniFile::ReadBinaryStream(const QString &section, const QString &ident) const
{
    std::lock_guard lock(m_lock);
    const QVariant value = m_settings->value(KeyOf(section, ident));
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return Detached(value.toByteArray());
    return TextOf(value).toUtf8();
}

void TThreadRegistryIniFile::WriteBinaryStream(const QString &section, const QString &ident,
                                               const QByteArray &value)
{
    std::lock_guard lock(m_lock);
    Store(KeyOf(section, ident), Detached(value));
}

double TThreadRegistryIniFile::ReadDouble(const QString &section, const QString &ident, double def) const
{
    std::lock_guard lock(m_lock);
    bool exists = false;
    const QString text = ReadText(section, ident, &exists);
    if (!exists)
        return def;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? value : def;
}

void TThreadRegistryIniFile::WriteDouble(const QString &section, const QString &ident, double value)
{
    std::lock_guard lock(m_lock);
    Store(KeyOf(section, ident), QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest));
}

TDateTime TThreadRegistryIniFile::ReadDate(const QString &section, const QString &ident, TDateTime def) const
{
    return ReadDouble(section, ident, def);
}
TDateTime TThreadRegistryIniFile::ReadDateTime(const QString &section, const QString &ident,
                                               TDateTime def) const
{
    return ReadDouble(section, ident, def);
}
TDateTime TThreadRegistryIniFile::ReadTime(const QString &section, const QString &ident, TDateTime def) const
{
    return ReadDouble(section, ident, def);
}
double TThreadRegistryIniFile::ReadFloat(const QString &section, const QString &ident, double def) const
{
    return ReadDouble(section, ident, def);
}
void TThreadRegistryIniFile::WriteDate(const QString &section, const QString &ident, TDateTime value)
{
    WriteDouble(section, ident, value);
}
void TThreadRegistryIniFile::WriteDateTime(const QString &section, const QString &ident, TDateTime value)
{
    WriteDouble(section, ident, value);
}
void TThreadRegistryIniFile::WriteTime(const QString &section, const QString &ident, TDateTime value)
{
    WriteDouble(section, ident, value);
}
void TThreadRegistryIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    WriteDouble(section, ident, value);
}

QStringList TThreadRegistryIniFile::ReadSection(const QString &section) const
{
    std::lock_guard lock(m_lock);
    m_settings->beginGroup(GroupOf(section));
    const QStringList keys = Detached(m_settings->childKeys());
    m_settings->endGroup();
    return keys;
}

QStringList TThreadRegistryIniFile::ReadSections() const
{
    std::lock_guard lock(m_lock);
    return Detached(m_settings->childGroups());
}

QStringList TThreadRegistryIniFile::ReadSections(const QString &section) const
{
    std::lock_guard lock(m_lock);
    m_settings->beginGroup(GroupOf(section));
    const QStringList groups = Detached(m_settings->childGroups());
    m_settings->endGroup();
    return groups;
}

QStringList TThreadRegistryIniFile::ReadSectionValues(const QString &section) const
{
    std::lock_guard lock(m_lock);
    QStringList lines;
    m_settings->beginGroup(GroupOf(section));
    const QStringList keys = m_settings->childKeys();
    for (const QString &key : keys)
        lines.append(key + QLatin1Char('=') + TextOf(m_settings->value(key)));
    m_settings->endGroup();
    return lines;
}

void TThreadRegistryIniFile::EraseSection(const QString &section)
{
    std::lock_guard lock(m_lock);
    const QString group = GroupOf(section);
    if (group.isEmpty()) {
        const QStringList keys = m_settings->childKeys();
        for (const QString &key : keys)
            m_settings->remove(key);
    } else {
        m_settings->remove(group);
    }
    Commit(QStringLiteral("the erasing of section \"%1\"").arg(section), {});
}

void TThreadRegistryIniFile::DeleteKey(const QString &section, const QString &ident)
{
    std::lock_guard lock(m_lock);
    m_settings->remove(KeyOf(section, ident));
    Commit(QStringLiteral("the deleting of \"%1\"").arg(KeyOf(section, ident)), {});
}

bool TThreadRegistryIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return ReadSection(section).contains(ident);
}

TThreadRegistryIniFile &Settings()
{
    TThreadRegistryIniFile *settings = g_settings.load(std::memory_order_acquire);
    if (!settings)
        throw Exception(QStringLiteral("The settings are not open"));
    return *settings;
}

bool SettingsExist()
{
    return g_settings.load(std::memory_order_acquire) != nullptr;
}

TThreadRegistryIniFile &InstallSettings(std::unique_ptr<TThreadRegistryIniFile> settings)
{
    TThreadRegistryIniFile *installed = settings.release();
    delete g_settings.exchange(installed, std::memory_order_acq_rel);
    return *installed;
}

TThreadRegistryIniFile &CreateSettings()
{
    return InstallSettings(std::make_unique<TThreadRegistryIniFile>());
}

void FreeSettings()
{
    delete g_settings.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace lumidor
