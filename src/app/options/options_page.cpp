/*
 * Builds the controls the option pages share and decides when a field's text replaces the stored
 * value. The builders connect signals Qt sends for user actions only, so filling a page from code
 * does not raise Changed. Text fields rely on the line edit's modified mark: loading clears it,
 * typing sets it, and the read-back helpers return the stored value while it is clear. The port
 * and MAC fields also filter typed keys and explain bad input in a message box.
 */
#include "app/options/options_page.h"

#include "platform/ui/message_dlg.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

namespace lumidor {

TOptionsPage::TOptionsPage(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
}

void TOptionsPage::Applied(const TOptionsEdit &)
{
    ClearModified();
}

void TOptionsPage::ClearModified()
{
    // The search is recursive, so it also reaches fields inside group boxes and the line edit of
    // an editable list.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->setModified(false);
}

QCheckBox *TOptionsPage::AddCheck(QLayout *layout, const char *name, const QString &caption,
                                  const QString &hint)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(hint);
    // Unlike toggled, clicked is not sent by setChecked, so Load can tick boxes without enabling
    // Apply.
    connect(box, &QCheckBox::clicked, this, &TOptionsPage::Changed);
    layout->addWidget(box);
    return box;
}

QComboBox *TOptionsPage::MakeList(const char *name, const QStringList &items, const QString &hint)
{
    auto *list = new QComboBox(this);
    list->setObjectName(QLatin1String(name));
    list->addItems(items);
    list->setToolTip(hint);
    connect(list, &QComboBox::activated, this, &TOptionsPage::Changed);
    return list;
}

QLineEdit *TOptionsPage::MakeText(const char *name, const QString &hint)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(hint);
    connect(edit, &QLineEdit::textEdited, this, &TOptionsPage::Changed);
    return edit;
}

QLineEdit *TOptionsPage::MakePassword(const char *name, const QString &hint)
{
    QLineEdit *edit = MakeText(name, hint);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    return edit;
}

QGroupBox *TOptionsPage::AddGroup(QLayout *layout, const char *name, const QString &title,
                                  const QString &hint, QFormLayout **form)
{
    auto *group = new QGroupBox(title);
    group->setObjectName(QLatin1String(name));
    group->setToolTip(hint);
    *form = new QFormLayout(group);
    layout->addWidget(group);
    return group;
}

QLabel *TOptionsPage::Label(const QString &text, QWidget *field)
{
    auto *label = new QLabel(text);
    // EnableField finds a field's label through this buddy link; a label made without it would
    // stay enabled beside a disabled field.
    label->setBuddy(field);
    label->setToolTip(field->toolTip());
    return label;
}

TPortEdit::TPortEdit(TPortField field, const char *name, const QString &hint, QWidget *parent)
    : QLineEdit(parent), m_field(field)
{
    setObjectName(QLatin1String(name));
    setToolTip(hint);
    // Connected in the constructor, so it runs before slots a page connects later; those see the
    // corrected text.
    connect(this, &QLineEdit::textEdited, this, [this] { Check(true); });
}

void TPortEdit::Show(int port)
{
    // setText does not send textEdited, so the check has to be called by hand.
    setText(QString::number(port));
    Check(false);
    setModified(false);
}

void TPortEdit::Applied(int stored)
{
    // The 0 stands in for text that is no port: with 2000 stored, an emptied field compares as 0
    // and shows 2000 again.
    if (PortFromText(text(), 0) != stored)
        setText(QString::number(stored));
    setModified(false);
}

int TPortEdit::Port(int stored) const
{
    return isModified() ? PortFromText(text(), stored) : stored;
}

void TPortEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // Backspace and shortcuts such as Ctrl+V carry no printable text and pass through. Pasted text
    // is therefore not filtered here, but Check sees it through textEdited.
    const bool character = !typed.isEmpty() && typed.at(0).isPrint();
    if (character &&
        !(typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9'))) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TPortEdit::Check(bool userEdit)
{
    const TPortCheck check = CheckPortText(text(), m_field);
    if (!check.Error.isEmpty())
        CenteredMessageDlg(check.Error, TMsgDlgType::mtError, mbOK);
    if (check.Text != text())
        setText(check.Text);
    // setText clears the modified mark, so it is set again after a correction; otherwise Port
    // would return the stored value and drop the user's edit.
    if (userEdit)
        setModified(true);
}

TMacAddressEdit::TMacAddressEdit(const char *name, const QString &hint, QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QLatin1String(name));
    setToolTip(hint);
    // Each H demands a hexadecimal digit, so Complete holds only when all twelve are filled in;
    // "_" marks the empty places.
    setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH;_"));
}

void TMacAddressEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        const QChar c = typed.at(0);
        const bool allowed =
            typed.size() == 1 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                  (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char('-'));
        if (!allowed) {
            event->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TMacAddressEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (Complete() || !isEnabled() || !isVisible())
        return;
    // The dialog's buttons take the focus on their way to OK or Apply, which explain a gap
    // themselves (or Cancel, which drops it): one box, not two.
    const QWidget *next = QApplication::focusWidget();
    if (qobject_cast<const QPushButton *>(next) != nullptr && next->window() == window())
        return;
    // Not from inside the focus change: the box moves the focus itself.
    QPointer<TMacAddressEdit> self(this);
    // The call runs after the focus change has finished. By then the field may be gone or filled
    // in, so both are tested again.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && !self->Complete())
                self->Explain();
        },
        Qt::QueuedConnection);
}

void TMacAddressEdit::Explain()
{
    CenteredMessageDlg(QStringLiteral("Please fill in a valid MAC address"), TMsgDlgType::mtCustom, mbOK);
    // text() leaves out the blank marks, so the gap is sought in displayText(): "A0-1_-__" puts
    // the cursor at 4.
    const QString shown = displayText();
    const qsizetype gap = shown.indexOf(QLatin1Char('_'));
    setFocus();
    setCursorPosition(gap < 0 ? int(shown.size()) : int(gap));
}

void ShowPassword(QLineEdit *field, const std::optional<QString> &password)
{
    field->setText(password.value_or(QString()));
    field->setPlaceholderText(password ? QString() : QStringLiteral("(could not be read)"));
    field->setModified(false);
}

std::optional<QString> EditedPassword(const QLineEdit *field, const std::optional<QString> &stored)
{
    // An unread password stays unset until edited, while one the user cleared becomes an empty
    // text, which is a different value.
    return field->isModified() ? std::optional<QString>(field->text()) : stored;
}

QString EditedText(const QLineEdit *field, const QString &stored)
{
    return field->isModified() ? field->text() : stored;
}

void EnableField(QWidget *field, bool enabled)
{
    field->setEnabled(enabled);
    if (QWidget *page = field->window())
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->buddy() == field)
                label->setEnabled(enabled);
}

void SelectText(QComboBox *list, const QString &text)
{
    // MatchFixedString alone ignores case. A text that is not found gives -1, which clears the
    // selection.
    list->setCurrentIndex(list->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

} // namespace lumidor

#include "moc_options_page.cpp"
