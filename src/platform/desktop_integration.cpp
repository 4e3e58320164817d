#include "platform/desktop_integration.h"
#include "platform/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace lumidor {
namespace {

const QString EntryGroup = QStringLiteral("Desktop Entry");
const QString IconName = QStringLiteral("lumidor");

QString XdgFolder(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // XDG base folders given as relative paths are ignored, as the desktop does.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// A string value as a desktop entry stores it.
QString EscapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString UnescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default: // keep unknown escapes (such as "\;" in lists) as they stand
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

// The unlocalised keys of a desktop entry's main group; empty when the file cannot be read.
QHash<QString, QString> ReadDesktopEntry(const QString &fileName)
{
    QHash<QString, QString> values;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + EntryGroup + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key))
            values.insert(key, UnescapeValue(line.mid(eq + 1).trimmed()));
    }
    return values;
}

bool WriteFile(const QString &fileName, const QByteArray &contents, QString *error)
{
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of ") + fileName;
        return false;
    }
    QString reason;
    if (!WriteWholeFile(fileName, contents, &reason)) {
        if (error)
            *error = QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

QByteArray DesktopEntry(const QList<std::pair<QString, QString>> &keys)
{
    QString text = QLatin1Char('[') + EntryGroup + QStringLiteral("]\n");
    for (const auto &[key, value] : keys)
        text += key + QLatin1Char('=') + EscapeValue(value) + QLatin1Char('\n');
    return text.toUtf8();
}

// Whether the shared-MIME-info package declares `type` with the glob pattern `glob`.
bool PackageDeclares(const QString &fileName, const QString &type, const QString &glob)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    bool inType = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("mime-type"))
                inType = xml.attributes().value(QLatin1String("type")) == type;
            else if (inType && xml.name() == QLatin1String("glob") &&
                     xml.attributes().value(QLatin1String("pattern")) == glob)
                return true;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("mime-type")) {
            inType = false;
        }
    }
    return false;
}

void RunToolWhenPresent(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty())
        QProcess::startDetached(path, arguments);
}

} // namespace

TXdgDesktopIntegration::TXdgDesktopIntegration()
    : TXdgDesktopIntegration(XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")),
                             XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")))
{
}

TXdgDesktopIntegration::TXdgDesktopIntegration(const QString &dataHome, const QString &configHome)
    : m_dataHome(dataHome), m_configHome(configHome), m_runner(RunToolWhenPresent)
{
}

QString TXdgDesktopIntegration::MimePackageFile(const QString &ext) const
{
    return m_dataHome + QStringLiteral("/mime/packages/lumidor-") + ext + QStringLiteral(".xml");
}

QString TXdgDesktopIntegration::DesktopEntryFile(const QString &ext) const
{
    return m_dataHome + QStringLiteral("/applications/lumidor-") + ext + QStringLiteral("file.desktop");
}

QString TXdgDesktopIntegration::AutostartFile() const
{
    return m_configHome + QStringLiteral("/autostart/Lumidor.desktop");
}

QString TXdgDesktopIntegration::MimeType(const QString &ext)
{
    return QStringLiteral("application/x-") + ext + QStringLiteral("file");
}

QString TXdgDesktopIntegration::ExecLine(const QString &programPath, const QString &fieldCodes)
{
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; '%' is doubled everywhere,
    // so no character of the path can become a field code or end the argument.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return fieldCodes.isEmpty() ? quoted : quoted + QLatin1Char(' ') + fieldCodes;
}

bool TXdgDesktopIntegration::IsFileTypeRegistered(const QString &ext, const QString &programPath) const
{
    const QString type = MimeType(ext);
    if (!PackageDeclares(MimePackageFile(ext), type, QStringLiteral("*.") + ext))
        return false;
    const QHash<QString, QString> entry = ReadDesktopEntry(DesktopEntryFile(ext));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return false;
    const QStringList types =
        entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!types.contains(type) || entry.value(QStringLiteral("Icon")) != IconName)
        return false;
    const QString exec = entry.value(QStringLiteral("Exec"));
    return exec == ExecLine(programPath, QStringLiteral("%f")) || exec == programPath + QStringLiteral(" %f");
}

bool TXdgDesktopIntegration::RegisterFileType(const QString &ext, const QString &programPath, QString *error)
{
    const QString type = MimeType(ext);
    QByteArray package;
    {
        QXmlStreamWriter xml(&package);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("mime-info"));
        xml.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
        xml.writeStartElement(QStringLiteral("mime-type"));
        xml.writeAttribute(QStringLiteral("type"), type);
        xml.writeTextElement(QStringLiteral("comment"), QStringLiteral("Lumidor house"));
        xml.writeEmptyElement(QStringLiteral("generic-icon"));
        xml.writeAttribute(QStringLiteral("name"), IconName);
        // The program takes a document only when its name ends in lower-case letters.
        xml.writeEmptyElement(QStringLiteral("glob"));
        xml.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.") + ext);
        xml.writeAttribute(QStringLiteral("case-sensitive"), QStringLiteral("true"));
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
    }
    if (!WriteFile(MimePackageFile(ext), package, error))
        return false;
    const QByteArray entry = DesktopEntry({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Lumidor")},
        {QStringLiteral("Comment"), QStringLiteral("Open Lumidor houses")},
        {QStringLiteral("Exec"), ExecLine(programPath, QStringLiteral("%f"))},
        {QStringLiteral("Icon"), IconName},
        {QStringLiteral("MimeType"), type + QLatin1Char(';')},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("NoDisplay"), QStringLiteral("true")},
    });
    if (!WriteFile(DesktopEntryFile(ext), entry, error))
        return false;
    NotifyDatabases();
    return true;
}

void TXdgDesktopIntegration::UnregisterFileType(const QString &ext)
{
    QFile::remove(MimePackageFile(ext));
    QFile::remove(DesktopEntryFile(ext));
    NotifyDatabases();
}

bool TXdgDesktopIntegration::StartsWithSession(const QString &programPath) const
{
    const QHash<QString, QString> entry = ReadDesktopEntry(AutostartFile());
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    const QString exec = entry.value(QStringLiteral("Exec"));
    return !exec.isEmpty() && (exec == ExecLine(programPath, QString()) || exec == programPath);
}

bool TXdgDesktopIntegration::SetStartWithSession(bool start, const QString &programPath)
{
    const QString fileName = AutostartFile();
    if (!start)
        return !QFileInfo::exists(fileName) || QFile::remove(fileName);
    return WriteFile(fileName,
                     DesktopEntry({
                         {QStringLiteral("Type"), QStringLiteral("Application")},
                         {QStringLiteral("Name"), QStringLiteral("Lumidor")},
                         {QStringLiteral("Exec"), ExecLine(programPath, QString())},
                         {QStringLiteral("Icon"), IconName},
                         {QStringLiteral("Terminal"), QStringLiteral("false")},
                     }),
                     nullptr);
}

void TXdgDesktopIntegration::NotifyDatabases() const
{
    if (!m_runner)
        return;
    m_runner(QStringLiteral("update-mime-database"), {m_dataHome + QStringLiteral("/mime")});
    m_runner(QStringLiteral("update-desktop-database"), {m_dataHome + QStringLiteral("/applications")});
}

QString ProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

IDesktopIntegration &DesktopIntegration()
{
    static TXdgDesktopIntegration desktop;
    return desktop;
}

} // namespace lumidor
