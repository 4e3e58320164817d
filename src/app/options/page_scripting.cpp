/*
 * Holds the path of one script in a read-only field that the user changes with a browse and a
 * remove button. Both buttons emit Changed only when they really act, and the path reaches the
 * edit later, when Store reads the field. An empty field stands for no script.
 */
#include "app/options/page_scripting.h"

#include "platform/ui/file_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lumidor {

// The context is kept by reference and must outlive the page.
TScriptingPage::TScriptingPage(const TOptionsDialogContext &context, QWidget *parent)
    : TOptionsPage(QStringLiteral("Scripting"), parent), m_context(context)
{
    auto *page = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Scripting"));
    group->setObjectName(QStringLiteral("grpScripting"));
    auto *row = new QHBoxLayout(group);
    page->addWidget(group);
    txtScript = new QLineEdit(this);
    txtScript->setObjectName(QStringLiteral("txtScript"));
    txtScript->setToolTip(QStringLiteral("The current script"));
    // Changed only through the two buttons: no typing, no context menu.
    txtScript->setReadOnly(true);
    txtScript->setContextMenuPolicy(Qt::NoContextMenu);
    row->addWidget(txtScript, 1);
    btnBrowseForScript = new QPushButton(this);
    btnBrowseForScript->setObjectName(QStringLiteral("btnBrowseForScript"));
    btnBrowseForScript->setToolTip(QStringLiteral("Browse here to select a script "));
    btnBrowseForScript->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnRemoveScript = new QPushButton(this);
    btnRemoveScript->setObjectName(QStringLiteral("btnRemoveScript"));
    btnRemoveScript->setToolTip(QStringLiteral("Remove the current script"));
    btnRemoveScript->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    row->addWidget(btnBrowseForScript);
    row->addWidget(btnRemoveScript);
    connect(btnBrowseForScript, &QPushButton::clicked, this, [this] {
        // The folder is read from the context at each click, so a change to it after construction
        // is picked up.
        const QString chosen =
            GetOpenFileName(this, QStringLiteral("Select script"), m_context.ScriptFolder, QString());
        // An empty result means that no file was chosen; the current script stays and the page
        // does not count as changed.
        if (chosen.isEmpty())
            return;
        txtScript->setText(chosen);
        emit Changed();
    });
    connect(btnRemoveScript, &QPushButton::clicked, this, [this] {
        // With nothing to remove, no Changed is emitted.
        if (txtScript->text().isEmpty())
            return;
        txtScript->clear();
        emit Changed();
    });
    page->addStretch();
}

void TScriptingPage::Load(const TOptionsEdit &edit)
{
    // No signal of the text field is connected, so filling it here does not emit Changed.
    txtScript->setText(edit.Values.Script);
}

void TScriptingPage::Store(TOptionsEdit &edit) const
{
    // After a removal this writes the empty text, which replaces the stored path.
    edit.Values.Script = txtScript->text();
}

void TScriptingPage::UpdateEnabled(const TOptionsEnabled &) {}

} // namespace lumidor
