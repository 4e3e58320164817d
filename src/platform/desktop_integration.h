#pragma once

// How the program ties itself into the user's desktop: the association of its house documents
// with the program (so that opening a ".x10" file starts it) and its start with the user's
// session. Everything lives in the user's own folders; no step needs administrator rights.
//
// On Linux (TXdgDesktopIntegration) the association is a shared-MIME-info package in
// $XDG_DATA_HOME/mime/packages that gives "*.<ext>" its own type, plus a desktop entry in
// $XDG_DATA_HOME/applications that opens that type with the program; the session start is the
// autostart entry $XDG_CONFIG_HOME/autostart/Lumidor.desktop.

#include <QString>
#include <QStringList>

#include <functional>

namespace lumidor {

class IDesktopIntegration
{
public:
    virtual ~IDesktopIntegration() = default;

    // True exactly when every part of the association is present with the expected text for
    // `programPath`; the program may be named with or without quotes. Comparisons are exact.
    virtual bool IsFileTypeRegistered(const QString &ext, const QString &programPath) const = 0;
    // Writes (replacing) every part of the association. False, with the reason in `error`,
    // when a part could not be written.
    virtual bool RegisterFileType(const QString &ext, const QString &programPath, QString *error) = 0;
    // Removes every part of the association written by RegisterFileType.
    virtual void UnregisterFileType(const QString &ext) = 0;

    // True exactly when the session start names `programPath` (with or without quotes).
    virtual bool StartsWithSession(const QString &programPath) const = 0;
    // Writes or removes the session start; false when it could not be changed (nothing is
    // reported: the caller leaves it as it was).
    virtual bool SetStartWithSession(bool start, const QString &programPath) = 0;
};

class TXdgDesktopIntegration final : public IDesktopIntegration
{
public:
    // Runs a desktop database tool (never through a shell).
    using TToolRunner = std::function<void(const QString &program, const QStringList &arguments)>;

    // The folders from $XDG_DATA_HOME and $XDG_CONFIG_HOME (or their defaults under $HOME).
    TXdgDesktopIntegration();
    TXdgDesktopIntegration(const QString &dataHome, const QString &configHome);

    // By default the tools found on the PATH are started detached; tests record them instead.
    void SetToolRunner(TToolRunner runner) { m_runner = std::move(runner); }

    // The files the association and the session start consist of.
    QString MimePackageFile(const QString &ext) const;
    QString DesktopEntryFile(const QString &ext) const;
    QString AutostartFile() const;
    // "application/x-" + ext + "file": the document type the association gives "*." + ext.
    static QString MimeType(const QString &ext);
    // The Exec line that starts `programPath`: the path quoted and escaped as desktop entries
    // require, then the given field codes.
    static QString ExecLine(const QString &programPath, const QString &fieldCodes);

    bool IsFileTypeRegistered(const QString &ext, const QString &programPath) const override;
    bool RegisterFileType(const QString &ext, const QString &programPath, QString *error) override;
    void UnregisterFileType(const QString &ext) override;
    bool StartsWithSession(const QString &programPath) const override;
    bool SetStartWithSession(bool start, const QString &programPath) override;

private:
    void NotifyDatabases() const;

    QString m_dataHome;
    QString m_configHome;
    TToolRunner m_runner;
};

// The running program's full path.
QString ProgramPath();

// The desktop integration of this computer (the XDG one).
IDesktopIntegration &DesktopIntegration();

} // namespace lumidor
