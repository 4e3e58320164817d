/*
 * Builds the search box and turns its controls into a text and a set of QTextDocument flags. The
 * owner connects to FindNext and, when it arrives, reads FindText and Flags; the box stays open
 * between searches.
 */
#include "app/dialogs/find_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumidor {

TFindDialog::TFindDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);

    auto *label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    m_text = new QLineEdit(this);
    // The label's Alt+N shortcut moves the focus to its buddy, the text field.
    label->setBuddy(m_text);
    m_wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    m_matchCase = new QCheckBox(QStringLiteral("Match &case"), this);

    auto *direction = new QGroupBox(QStringLiteral("Direction"), this);
    m_up = new QRadioButton(QStringLiteral("&Up"), direction);
    // Kept in no member: the two radio buttons share a group box and exclude each other, so m_up
    // alone tells the direction.
    auto *down = new QRadioButton(QStringLiteral("&Down"), direction);
    down->setChecked(true);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(down);

    auto *buttons = new QDialogButtonBox(Qt::Vertical, this);
    // ActionRole neither accepts nor rejects the dialog, which is why a search does not close it.
    QPushButton *findNext = buttons->addButton(QStringLiteral("&Find Next"), QDialogButtonBox::ActionRole);
    findNext->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(findNext, &QPushButton::clicked, this, &TFindDialog::FindNext);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The field starts empty and has sent no textChanged yet, so the button's first state is set
    // by hand.
    findNext->setEnabled(false);
    connect(m_text, &QLineEdit::textChanged, findNext,
            [findNext](const QString &text) { findNext->setEnabled(!text.isEmpty()); });

    auto *grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    auto *options = new QVBoxLayout;
    options->addWidget(m_wholeWord);
    options->addWidget(m_matchCase);
    grid->addLayout(options, 1, 0);
    grid->addWidget(direction, 1, 1);
    grid->addWidget(buttons, 0, 2, 2, 1);
}

QString TFindDialog::FindText() const
{
    return m_text->text();
}

void TFindDialog::SetFindText(const QString &text)
{
    // setText emits textChanged when the text differs, so the Find Next button follows text set
    // from code as well.
    m_text->setText(text);
}

// No flag set means forward, ignoring case, parts of words included. With whole word and Up chosen
// the result is FindWholeWords | FindBackward.
QTextDocument::FindFlags TFindDialog::Flags() const
{
    QTextDocument::FindFlags flags;
    if (m_wholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    if (m_matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_up->isChecked())
        flags |= QTextDocument::FindBackward;
    return flags;
}

} // namespace lumidor

#include "moc_find_dialog.cpp"
