/*
 * Edits two independent switches, log to file and detailed logging, copying them from the edit in
 * Load and back in Store without any check or dependency between them.
 */
#include "app/options/page_logging.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace lumidor {

TLoggingPage::TLoggingPage(QWidget *parent) : TOptionsPage(QStringLiteral("Logging"), parent)
{
    auto *page = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Logging"));
    group->setObjectName(QStringLiteral("grpLogging"));
    auto *boxes = new QVBoxLayout(group);
    // The group was made without a parent; adding it to the page's layout hands it to the page,
    // which then deletes it.
    page->addWidget(group);
    chkSaveLogToFile =
        AddCheck(boxes, "chkSaveLogToFile", QStringLiteral("Save log to file"),
                 QStringLiteral(
                     "Enable to save logging information to file (even if the logging window is not shown)"));
    chkDetailedLogging = AddCheck(boxes, "chkDetailedLogging", QStringLiteral("Detailed logging"),
                                  QStringLiteral("Enable to get more extensive logging"));
    // Takes up the spare height, so the group stays at the top.
    page->addStretch();
}

void TLoggingPage::Load(const TOptionsEdit &edit)
{
    chkSaveLogToFile->setChecked(edit.Values.SaveLogToFile);
    chkDetailedLogging->setChecked(edit.Values.DetailedLogging);
}

void TLoggingPage::Store(TOptionsEdit &edit) const
{
    edit.Values.SaveLogToFile = chkSaveLogToFile->isChecked();
    edit.Values.DetailedLogging = chkDetailedLogging->isChecked();
}

void TLoggingPage::UpdateEnabled(const TOptionsEnabled &) {}

} // namespace lumidor
