/*
 * Reads, writes and empties the house document. Open and Close refill the same THouse object
 * instead of replacing it, and announce this with ReplaceStarted before and Replaced after. Open
 * takes its file name from the settings, so a caller stores the name there first; a failed read
 * ends in Close. While m_loading is set, SetModified leaves the mark alone, so filling the house
 * does not count as an edit.
 */
#include "program/house_document.h"

#include "program/program_prompt.h"

#include "comm/exception.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"

#include <QFileInfo>

namespace lumidor {

THouseDocument::THouseDocument(IHouseDocumentHost &host, IProgramPrompt &prompt)
    : m_host(host), m_prompt(prompt), m_house(std::make_unique<THouse>())
{
    m_house->AddRoom();
    m_recent.SetMaxItems(RecentFileCount);
    m_recent.SetSection(keys::Recent::Section);
}

// Defined here because the header only declares THouse, and unique_ptr needs the complete type to
// delete it.
THouseDocument::~THouseDocument() = default;

bool THouseDocument::DocumentMode() const
{
    return m_house->DocumentMode();
}

QString THouseDocument::LastOpenedFile()
{
    return Settings().Read(keys::Desktop::LastOpenedFile);
}

void THouseDocument::SetLastOpenedFile(const QString &fileName)
{
    Settings().Write(keys::Desktop::LastOpenedFile, fileName);
}

void THouseDocument::SetModified(bool value)
{
    // An unchanged value raises no signals, but the grammar update below runs even when the mark
    // is refused.
    if (!m_loading && value != m_modified && DocumentMode()) {
        m_modified = value;
        emit CaptionChanged();
        emit ModifiedChanged();
    }
    m_host.UpdateGrammar();
}

void THouseDocument::ForceModified()
{
    // The flag is lifted only for this one call and then put back, so a read in progress stays
    // protected. Outside document mode the mark is still refused.
    const bool loading = m_loading;
    m_loading = false;
    SetModified(true);
    m_loading = loading;
}

void THouseDocument::Close()
{
    emit ReplaceStarted();
    m_house->ClearRooms();
    m_house->AddRoom();
    m_fileName.clear();
    SetLastOpenedFile(QString());
    const bool loading = m_loading;
    m_loading = false;
    SetModified(false);
    m_loading = loading;
    m_picturesRenamed = false;
    // Raised again because SetModified is silent when the mark was already clear, while the file
    // name has changed too.
    emit CaptionChanged();
    m_host.CheckSync();
    emit Replaced(false);
}

bool THouseDocument::Open(bool showErrors)
{
    const QString fileName = LastOpenedFile();
    AddToLog(QStringLiteral("Opening file: ") + fileName);
    // Returns before anything is touched: the shown house stays, and no error box appears even
    // with showErrors.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    auto failed = [&](const QString &why) {
        // Must come before Close, which restores the flag it finds; left true, it would block
        // every later change of the mark.
        m_loading = false;
        Close();
        if (showErrors)
            m_prompt.Tell(TPromptKind::Error, LoadErrorText);
        // The name is a local copy, so it survives Close clearing the setting.
        AddToLog(fileName + why);
        return false;
    };
    try {
        m_host.StopRunningShownPCMacros();
        m_loading = true;
        emit ReplaceStarted();
        // Whatever the house held goes: the document replaces it, never joins it.
        m_house->ClearRooms();
        const THouseFileResult result = LoadHouseFile(*m_house, fileName);
        if (!result.Ok)
            return failed(QStringLiteral(" failed to load, ReadFromFile failed"));
        // Reading has to be over before SetModified below, or the mark for an older file version
        // would be refused.
        m_loading = false;
        if (m_house->RoomCount() == 0)
            m_house->AddRoom();
        m_modified = false;
        SetModified(result.Version != HouseFileVersion);
        m_picturesRenamed = false;
        TX10_Gateway *gateway = m_host.Gateway();
        if (gateway && gateway->IsDirect()) {
            m_host.CheckSync();
            m_host.TimersChanged();
            m_host.EstimateStates();
            gateway->BroadcastFileQuery(fileName);
        } else {
            m_host.RefreshDevices();
        }
        m_fileName = fileName;
        // An older file has already raised this signal while m_fileName held the previous name, so
        // it is repeated with the new one.
        emit CaptionChanged();
        m_house->CheckInterfaceSupport(showErrors, true);
        emit Replaced(true);
        return true;
    } catch (const std::exception &e) {
        return failed(QStringLiteral(" failed to load, exception occured: ") + ExceptionText(e));
    }
}

bool THouseDocument::Save(const QString &fileName)
{
    AddToLog(QStringLiteral("Saving file: ") + fileName);
    THouseFileResult result;
    // An exception becomes an ordinary failed result, so both kinds of failure leave the name,
    // mark and setting unchanged.
    try {
        result = SaveHouseFile(*m_house, fileName);
    } catch (const std::exception &e) {
        result.Ok = false;
        result.Error = ExceptionText(e);
    }
    if (!result.Ok) {
        AddToLog(QStringLiteral("Saving ") + fileName + QStringLiteral(" failed: ") + result.Error);
        m_prompt.Tell(TPromptKind::Error, SaveErrorText);
        return false;
    }
    m_fileName = fileName;
    SetLastOpenedFile(fileName);
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->BroadcastFileQuery(fileName);
    SetModified(false);
    m_picturesRenamed = false;
    emit CaptionChanged();
    return true;
}

} // namespace lumidor

#include "moc_house_document.cpp"
