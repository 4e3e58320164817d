#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lumidor {

// The modeless "Find" box of a text view: what to look for, whole words, case and direction.
// It does not search itself: "Find Next" emits FindNext, the owner searches.
class TFindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TFindDialog(QWidget *parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString &text);
    QTextDocument::FindFlags Flags() const;

signals:
    void FindNext();

private:
    QLineEdit *m_text = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QRadioButton *m_up = nullptr;
};

} // namespace lumidor
