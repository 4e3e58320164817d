#pragma once

// One page of the options dialog, and the small field kinds the pages share. A page shows part
// of a TOptionsEdit, copies what the user changed back into one, and enables its controls from
// TOptionsEnabled. A text field's setting counts as changed only when the user edited the field
// (its modified mark), so a value the dialog corrects while it opens is not written by itself.

#include "app/options/options_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <functional>

class QFormLayout;
class QGroupBox;
class QLabel;

namespace lumidor {

// What the pages need from outside the settings.
struct TOptionsDialogContext
{
    // The serial ports the system lists, sorted.
    QStringList ComPorts;
    // The "Com port" default: the first listed port.
    QString FirstComPort;
    // A port that is not listed but names a device that exists (a simulator's pseudo-terminal).
    std::function<bool(const QString &)> PortExists;
    TSpeechAvailability Speech;
    // The installed voices (asked only while speech output works).
    std::function<QStringList()> Voices;
    // Speaks with the voice from now on; false when it cannot be set.
    std::function<bool(const QString &)> SetVoice;
    // Speaks a sample text.
    std::function<void(const QString &)> Say;
    // Where the script browser starts.
    QString ScriptFolder;
    // The build names an update server (else "Check for updates" is shown off).
    bool UpdateChecks = true;
};

class TOptionsPage : public QWidget
{
    Q_OBJECT

public:
    TOptionsPage(const QString &objectName, QWidget *parent);

    virtual void Load(const TOptionsEdit &edit) = 0;
    // `edit` comes holding the stored values: a field the user did not edit leaves its value.
    virtual void Store(TOptionsEdit &edit) const = 0;
    virtual void UpdateEnabled(const TOptionsEnabled &enabled) { Q_UNUSED(enabled); }
    // After a write: nothing counts as edited any more. `stored` is what is stored now.
    virtual void Applied(const TOptionsEdit &stored);
    void ClearModified();

signals:
    // The user changed a value: the dialog enables Apply and updates the enabled states.
    void Changed();

protected:
    QCheckBox *AddCheck(QLayout *layout, const char *name, const QString &caption, const QString &hint);
    QComboBox *MakeList(const char *name, const QStringList &items, const QString &hint);
    QLineEdit *MakeText(const char *name, const QString &hint);
    // Shows "*" for every character.
    QLineEdit *MakePassword(const char *name, const QString &hint);
    // A group box with a form layout inside.
    static QGroupBox *AddGroup(QLayout *layout, const char *name, const QString &title, const QString &hint,
                               QFormLayout **form);
    // A label carries the hint of its field.
    static QLabel *Label(const QString &text, QWidget *field);
};

// A port field: only digits and Backspace can be typed; every edit runs the port check.
class TPortEdit : public QLineEdit
{
public:
    TPortEdit(TPortField field, const char *name, const QString &hint, QWidget *parent = nullptr);
    // Shows a stored port: the check runs (its box included) but the field is not marked edited.
    void Show(int port);
    // After a write: a text that was no port shows the stored port again.
    void Applied(int stored);
    // The port to store: the stored one unless the user edited the field to a number.
    int Port(int stored) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Check(bool userEdit);
    TPortField m_field;
};

// The wake-up address: six groups of two hexadecimal digits. Only "0" to "9", "A" to "F", "-"
// and Backspace can be typed; leaving it incomplete explains what is missing instead of beeping.
class TMacAddressEdit : public QLineEdit
{
public:
    TMacAddressEdit(const char *name, const QString &hint, QWidget *parent = nullptr);
    bool Complete() const { return hasAcceptableInput(); }
    // "Please fill in a valid MAC address", the cursor at the first gap.
    void Explain();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// A password field shows the stored password; one that could not be read shows nothing and is
// stored only once the user enters a new one.
void ShowPassword(QLineEdit *field, const std::optional<QString> &password);
std::optional<QString> EditedPassword(const QLineEdit *field, const std::optional<QString> &stored);
// A plain text field: the stored text unless the user edited it.
QString EditedText(const QLineEdit *field, const QString &stored);

// Enables a field together with the label that names it.
void EnableField(QWidget *field, bool enabled);

// A list of fixed items: the index of `text`, or none selected.
void SelectText(QComboBox *list, const QString &text);

} // namespace lumidor
