/*
 * Builds the about dialog, fills it with version, memory and credits texts, and runs it modally.
 * The constructor enters the box in g_aboutBox and the destructor takes it out again, so
 * AboutActionExecute can tell whether to create a box or bring the present one forward. A click on
 * the mail label comes in through eventFilter, goes on to lblMailClick and leaves through the
 * replaceable OpenUrl function.
 */
#include "app/dialogs/about_box.h"

#include "app/dialogs/number_text.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace lumidor {
namespace {

QPointer<TAboutBox> g_aboutBox;

// The %1 is filled from qVersion(), the version of the Qt library loaded at run time, which can
// differ from the one the program was built with.
QString CreditsText()
{
    return QStringLiteral("Lumidor is built on these libraries; our thanks go to their authors.\n"
                          "\n"
                          "Qt %1 (The Qt Company and contributors, LGPL 3): the windows, the network, the "
                          "settings, the charts and the speech output.\n"
                          "libzip (Dieter Baron and Thomas Klausner, 3-clause BSD licence): unpacks the "
                          "archive of an automatic update, which keeps that download small.\n"
                          "zlib (Jean-loup Gailly and Mark Adler, zlib licence): data compression.\n"
                          "libsodium (Frank Denis, ISC licence): keeps the stored passwords and checks the "
                          "signature of an update.\n"
                          "PocketSphinx (Carnegie Mellon University, 2-clause BSD licence): recognises the "
                          "spoken commands.\n"
                          "\n"
                          "The sunrise and sunset times behind the dusk and dawn timers are computed by "
                          "Lumidor itself from the solar position formulas of the National Oceanic and "
                          "Atmospheric Administration, for the location set in the options.\n"
                          "\n"
                          "These libraries are provided by their authors \"as is\", without warranty of any "
                          "kind, express or implied; in no event shall their authors be liable for any "
                          "damages arising from their use. Their licence texts come with the installed "
                          "packages of each library.")
        .arg(QString::fromLatin1(qVersion()));
}

} // namespace

// The address is trimmed before anything reads it, so one made of blanks counts as no address. An
// empty `memory` is allowed.
TAboutBox::TAboutBox(QWidget *parent, const TVersionTexts &version, std::optional<TMemoryStatus> memory,
                     QString mailAddress)
    : QDialog(parent), OpenUrl([](const QUrl &url) { QDesktopServices::openUrl(url); }),
      m_mailAddress(std::move(mailAddress).trimmed())
{
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Segoe UI"), 9);
    setFont(font);
    setFixedSize(618, 328);

    auto *top = new QFrame(this);
    top->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *icon = new QLabel(top);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setFixedSize(32, 32);
    icon->setScaledContents(true);
    // The icon may come back smaller than asked for; setScaledContents above stretches it to the
    // 32 by 32 label.
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));

    lblProductName = new QLabel(QStringLiteral("Lumidor"), top);
    lblVersion = new QLabel(QStringLiteral("?"), top);
    lblMaker = new QLabel(MakerName, top);
    lblMail = new QLabel(m_mailAddress, top);
    lblMail->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    lblMail->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    lblMail->installEventFilter(this);
    lblMail->setVisible(!m_mailAddress.isEmpty());
    QFont productFont = lblProductName->font();
    productFont.setBold(true);
    // Relative to the dialog font set above: 9 + 4 gives 13 points. That font has to be set before
    // the label is made and read here.
    productFont.setPointSize(productFont.pointSize() + 4);
    lblProductName->setFont(productFont);

    auto *names = new QVBoxLayout;
    for (QLabel *label : {lblProductName, lblVersion, lblMaker, lblMail}) {
        label->setAlignment(Qt::AlignRight);
        names->addWidget(label);
    }
    auto *topLayout = new QHBoxLayout(top);
    topLayout->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    topLayout->addStretch();
    topLayout->addLayout(names);

    Credits = new QPlainTextEdit(this);
    Credits->setReadOnly(true);
    // Tabbing passes over the credits, so the keyboard stays with the button.
    Credits->setFocusPolicy(Qt::NoFocus);
    Credits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Credits->setPlainText(CreditsText());

    lblPhysMem = new QLabel(QStringLiteral("0"), this);
    lblFreeRes = new QLabel(QStringLiteral("0"), this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    // Linux names itself nowhere in these figures: the text says "the system".
    bottom->addWidget(new QLabel(QStringLiteral("Physical memory available to the system:"), this));
    bottom->addWidget(lblPhysMem);
    bottom->addSpacing(16);
    bottom->addWidget(new QLabel(QStringLiteral("Memory in use:"), this));
    bottom->addWidget(lblFreeRes);
    bottom->addStretch();
    bottom->addWidget(cmdOK);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(Credits, 1);
    layout->addLayout(bottom);

    // Without memory figures both labels keep the "0" they were created with.
    if (memory) {
        lblPhysMem->setText(PhysicalMemoryText(memory->TotalPhys));
        lblFreeRes->setText(QStringLiteral("%1 %").arg(memory->MemoryLoad));
    }
    lblVersion->setText(version.DisplayVersion);

    // Only the first box registers. A second one built while it lives leaves the pointer alone,
    // and its destructor then does not clear it either.
    if (!g_aboutBox)
        g_aboutBox = this;
}

TAboutBox::~TAboutBox()
{
    // Clearing here, before the base class destructors run, keeps AboutBox() from handing out a
    // half-destroyed dialog.
    if (g_aboutBox == this)
        g_aboutBox = nullptr;
}

void TAboutBox::lblMailClick()
{
    // Calling an empty std::function throws, so an OpenUrl set to nothing makes the click do
    // nothing.
    if (OpenUrl && !m_mailAddress.isEmpty())
        OpenUrl(QUrl(QStringLiteral("mailto:") + m_mailAddress));
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, since only then is it known to be a QMouseEvent.
    // Only the release of the left button counts; everything else goes on to QDialog.
    if (watched == lblMail && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lblMailClick();
        // True ends the handling: the label itself never sees this release.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TAboutBox *AboutBox()
{
    return g_aboutBox;
}

void AboutActionExecute(QWidget *parent)
{
    // Reached when the action runs again while exec() below is still in its own event loop.
    if (g_aboutBox) {
        // Hiding would end the box's modal loop: showing and raising brings it to the front.
        g_aboutBox->show();
        g_aboutBox->raise();
        g_aboutBox->activateWindow();
        return;
    }
    // A QPointer, because the parent owns the box too: if the parent is destroyed while exec()
    // runs, the box goes with it, the pointer turns null and the delete at the end does nothing.
    QPointer<TAboutBox> box = new TAboutBox(parent);
    box->setWindowModality(Qt::ApplicationModal);
    // The box opens in the middle of the screen, not over the main window.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    // Returns only when the box is closed, so the box can be freed right after it.
    box->exec();
    delete box.data();
}

QString PhysicalMemoryText(std::uint64_t bytes)
{
    // Integer division drops a partial kilobyte: 1,535 bytes give "1 KB", and fewer than 1,024
    // give "0 KB".
    return ThousandsText(bytes / 1024) + QStringLiteral(" KB");
}

} // namespace lumidor

#include "moc_about_box.cpp"
