#pragma once

// The about box: the product's name, version and maker, a mail link to the maker's support
// address (when the build names one), the credits of the libraries the program is built on, and
// two memory figures of the computer.

#include "program/build_settings.h"
#include "comm/version.h"
#include "platform/system_info.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace lumidor {

class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    static inline const QString MakerName = QStringLiteral("Tarsel");

    // `version`, `memory` and `mailAddress` are the running program's, the computer's and the
    // build's support address unless given; without an address the box shows no mail link.
    explicit TAboutBox(QWidget *parent = nullptr, const TVersionTexts &version = ProgramVersion(),
                       std::optional<TMemoryStatus> memory = ReadMemoryStatus(),
                       QString mailAddress = SupportMailAddress());
    ~TAboutBox() override;

    // Opens the mail link (the desktop's mail program by default; tests record it).
    std::function<void(const QUrl &)> OpenUrl;
    void lblMailClick();

    QLabel *lblProductName = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblMaker = nullptr;
    QLabel *lblMail = nullptr;
    QPlainTextEdit *Credits = nullptr;
    QLabel *lblPhysMem = nullptr;
    QLabel *lblFreeRes = nullptr;
    QPushButton *cmdOK = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_mailAddress;
};

// The about box while it exists, else nullptr.
TAboutBox *AboutBox();

// The main window's About action: with no box open, creates one over `parent`, shows it modally
// and frees it afterwards; with a box open already, brings that box to the front.
void AboutActionExecute(QWidget *parent);

// "8,388,608 KB": kilobytes with the locale's thousands separator.
QString PhysicalMemoryText(std::uint64_t bytes);

} // namespace lumidor
