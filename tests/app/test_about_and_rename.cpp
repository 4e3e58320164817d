// lumidor-test: gui
#include "app/dialogs/about_box.h"
#include "app/dialogs/rename_form.h"
#include "house/house.h"
#include "house/room.h"
#include "house/ui/house_page_control.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace lumidor {
namespace {

// Checks the about box and the rename dialog, both built directly with fixed texts and run through
// the actions that open them. Links are caught by replacing the box's OpenUrl with a lambda that
// appends to a list. The action tests queue a zero-delay timer before calling the action; it fires
// in the dialog's own event loop, inspects the dialog and ends it, and the locals it filled are
// checked once the action returns. New names arrive through a callback, and it is the callback
// that renames the room.
const QString SupportAddress = QStringLiteral("support@lumidor.test");

TEST(AboutBoxTest, ShowsVersionMakerAndMemory)
{
    // The expected memory text has English digit grouping. The default locale is process-wide and
    // stays set for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 8 GiB is 8,589,934,592 bytes, too large for a 32-bit int, hence the ull; divided by 1024 it
    // gives the 8,388,608 KB expected below. With flags 0 the fourth version part is dropped.
    TAboutBox box(nullptr, MakeVersionTexts(QStringLiteral("2.31.0.7"), 0),
                  TMemoryStatus{8ull * 1024 * 1024 * 1024, 37}, SupportAddress);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.lblProductName->text(), QStringLiteral("Lumidor"));
    EXPECT_EQ(box.lblVersion->text(), QStringLiteral("2.31.0"));
    EXPECT_EQ(box.lblMaker->text(), QStringLiteral("Tarsel"));
    EXPECT_EQ(box.lblMail->text(), SupportAddress);
    EXPECT_FALSE(box.lblMail->isHidden());
    EXPECT_EQ(box.lblPhysMem->text(), QStringLiteral("8,388,608 KB"));
    EXPECT_EQ(box.lblFreeRes->text(), QStringLiteral("37 %"));
    EXPECT_EQ(box.size(), QSize(618, 328));
    EXPECT_TRUE(box.Credits->isReadOnly());
    EXPECT_TRUE(box.Credits->toPlainText().contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(box.cmdOK->isDefault());
    // Constructing the box is enough to register it; it has not been shown.
    EXPECT_EQ(AboutBox(), &box);
}

TEST(AboutBoxTest, DebugBuildShowsTheWholeVersionAndMissingFiguresStayZero)
{
    TAboutBox box(nullptr, MakeVersionTexts(QStringLiteral("2.31.0.7"), VersionFlagDebug), std::nullopt);
    EXPECT_EQ(box.lblVersion->text(), QStringLiteral("2.31.0.7 debug"));
    EXPECT_EQ(box.lblPhysMem->text(), QStringLiteral("0"));
    EXPECT_EQ(box.lblFreeRes->text(), QStringLiteral("0"));
}

TEST(AboutBoxTest, MailLinkOpensAMessageToTheSupportAddress)
{
    TAboutBox box(nullptr, {}, std::nullopt, SupportAddress);
    QList<QUrl> opened;
    box.OpenUrl = [&](const QUrl &url) { opened.append(url); };
    box.show();
    QTest::mouseClick(box.lblMail, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("mailto:") + SupportAddress);
}

TEST(AboutBoxTest, WithoutASupportAddressThereIsNoMailLink)
{
    TAboutBox box(nullptr, {}, std::nullopt, QString());
    QList<QUrl> opened;
    box.OpenUrl = [&](const QUrl &url) { opened.append(url); };
    box.show();
    // A child of an unshown window is never visible, so this check means something only after
    // show().
    EXPECT_FALSE(box.lblMail->isVisible());
    // The hidden label cannot be clicked, so the handler is called directly: it must itself open
    // nothing without an address.
    box.lblMailClick();
    EXPECT_TRUE(opened.isEmpty());
}

TEST(AboutBoxTest, SecondRequestBringsTheOpenBoxToTheFront)
{
    EXPECT_EQ(AboutBox(), nullptr);
    TAboutBox *first = nullptr;
    int boxesSeen = 0;
    QTimer::singleShot(0, qApp, [&] {
        first = AboutBox();
        AboutActionExecute(nullptr); // the box is open: no second box
        // Counted over the top-level widgets, because AboutBox() returns a single pointer and
        // could not reveal a second box.
        const QWidgetList windows = QApplication::topLevelWidgets();
        boxesSeen = int(std::count_if(windows.begin(), windows.end(),
                                      [](QWidget *w) { return qobject_cast<TAboutBox *>(w) != nullptr; }));
        EXPECT_EQ(AboutBox(), first);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        first->cmdOK->click();
    });
    AboutActionExecute(nullptr);
    // The box is gone by now, so the pointer is only compared, not dereferenced.
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_EQ(AboutBox(), nullptr);
}

// The dialog only asks for the name: whether the room changes is the document's (tests/program).
TEST(RenameTest, EnterHandsOverTheNameEscapeAndCloseKeepIt)
{
    struct Case
    {
        const char *name;
        QString typed; // replaces the selected name
        Qt::Key key;   // 0: the close box
        // No value means the callback was not called, which differs from an empty name being
        // handed over.
        std::optional<QString> handed;
    };
    const Case cases[] = {
        {"EnterRenames", QStringLiteral("Living room"), Qt::Key_Return, QStringLiteral("Living room")},
        {"KeypadEnterRenames", QStringLiteral("Hall"), Qt::Key_Enter, QStringLiteral("Hall")},
        {"SameNameIsNoChange", QStringLiteral("Kitchen"), Qt::Key_Return, QStringLiteral("Kitchen")},
        {"EmptyNameIsAccepted", QString(), Qt::Key_Return, QString()},
        {"EscapeKeepsTheName", QStringLiteral("Garage"), Qt::Key_Escape, std::nullopt},
        {"CloseBoxKeepsTheName", QStringLiteral("Garage"), Qt::Key(0), std::nullopt},
    };
    for (const Case &c : cases) {
        std::optional<QString> handed;
        int calls = 0;
        TRenameForm form(nullptr, QStringLiteral("Kitchen"), [&](const QString &name) {
            handed = name;
            ++calls;
        });
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(form.txtRename->text(), QStringLiteral("Kitchen"));
        EXPECT_EQ(form.txtRename->selectedText(), QStringLiteral("Kitchen")) << c.name;
        form.show();
        form.txtRename->setFocus();
        // Needed for the empty case: typing nothing would leave Kitchen in the field, and Enter
        // would hand that over.
        QTest::keyClick(form.txtRename, Qt::Key_Backspace); // removes the selected name
        QTest::keyClicks(form.txtRename, c.typed);
        if (c.key)
            QTest::keyClick(form.txtRename, c.key);
        else
            form.close();
        EXPECT_FALSE(form.isVisible()) << c.name;
        EXPECT_EQ(handed, c.handed) << c.name;
        // A repeated call with the same name would leave handed unchanged; only the count shows
        // it.
        EXPECT_EQ(calls, c.handed ? 1 : 0) << c.name;
    }
}

TEST(RenameActionTest, RenamesTheActiveRoomAndItsTab)
{
    THouse house;
    THousePageControl pages(house);
    pages.House().AddRoom(QStringLiteral("Kitchen"));
    pages.House().AddRoom(QStringLiteral("Cellar"));
    // Makes Cellar the active room, so a rename that always took the first room would fail.
    pages.setCurrentIndex(1);
    int modified = 0;
    QString shown;
    QTimer::singleShot(0, qApp, [&] {
        auto *form = qobject_cast<TRenameForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        shown = form->txtRename->text();
        form->txtRename->setText(QStringLiteral("Wine cellar"));
        QTest::keyClick(form->txtRename, Qt::Key_Return);
    });
    RenameActionExecute(&pages, pages, [&](const QString &name) {
        pages.ActiveRoom()->SetName(name);
        ++modified;
    });
    EXPECT_EQ(shown, QStringLiteral("Cellar"));
    EXPECT_EQ(pages.House().Room(1)->Name(), QStringLiteral("Wine cellar"));
    // The test sets only the room's name; the tab has to follow by itself.
    EXPECT_EQ(pages.tabText(1), QStringLiteral("Wine cellar"));
    EXPECT_EQ(pages.House().Room(0)->Name(), QStringLiteral("Kitchen"));
    EXPECT_EQ(modified, 1);
}

} // namespace
} // namespace lumidor
