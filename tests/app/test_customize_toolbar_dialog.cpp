// lumidor-test: gui
#include "app/bars/customize_toolbar_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// Drives the toolbar dialog against a real QToolBar and checks that its edits reach the bar at
// once, with no confirming step. The fixture puts Open, a separator and Save on the bar and leaves
// About and Exit off it. Tests edit by row number through the dialog and read the outcome from the
// bar with Shown(), so dialog list and bar must stay in step. The bar and its actions are built
// before a dialog and outlive it.
class CustomizeToolBar : public ::testing::Test
{
protected:
    CustomizeToolBar()
    {
        for (const char *name : {"Open", "Save", "About", "Exit"}) {
            // The bar is the QObject parent and deletes the action; the list holds plain pointers.
            // Having the bar as parent does not place an action on it, which is why About and Exit
            // start off the bar.
            auto *action = new QAction(QString::fromLatin1(name), &bar);
            actions.append(action);
        }
        bar.addAction(actions[0]);
        bar.addSeparator();
        bar.addAction(actions[1]);
    }
    // The bar's items by text ("-" for a separator).
    QStringList Shown() const
    {
        QStringList texts;
        for (const QAction *action : bar.actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    QToolBar bar;
    QList<QAction *> actions;
};

} // namespace

TEST_F(CustomizeToolBar, EveryStepShowsOnTheBarAtOnce)
{
    // The third argument is the layout ResetToDefault() brings back at the end: Exit, nullptr for
    // a separator, then About.
    TCustomizeToolBarDialog dialog(bar, actions, {actions[3], nullptr, actions[2]},
                                   TCustomizeToolBarDialog::TLargeIcons::Offered);
    EXPECT_EQ(dialog.BarList()->count(), 3);
    // What is on the bar is not offered a second time.
    EXPECT_TRUE(dialog.AvailableList()->item(0)->isHidden());
    EXPECT_FALSE(dialog.AvailableList()->item(2)->isHidden());

    dialog.AddAction(actions[2], 1);
    EXPECT_EQ(Shown(), (QStringList{"Open", "About", "-", "Save"}));
    dialog.AddAction(actions[2], 0);
    EXPECT_EQ(Shown().size(), 4) << "a command stands on the bar once";
    // The bar reads Open, About, -, Save. Row 3 goes to row 0, so Save leads and the others shift
    // down by one.
    dialog.MoveRow(3, 0);
    EXPECT_EQ(Shown(), (QStringList{"Save", "Open", "About", "-"}));
    // Row 4 equals the item count and therefore appends. Separators may repeat, unlike commands.
    dialog.AddSeparator(4);
    EXPECT_EQ(Shown(), (QStringList{"Save", "Open", "About", "-", "-"}));
    dialog.RemoveRow(1);
    EXPECT_EQ(Shown(), (QStringList{"Save", "About", "-", "-"}));
    // Valid rows are 0 to 3 here, so 9 fails both as a row to remove and as a target.
    dialog.RemoveRow(9);
    dialog.MoveRow(0, 9);
    EXPECT_EQ(Shown().size(), 4) << "rows outside the bar change nothing";
    EXPECT_EQ(dialog.BarList()->count(), 4);
    EXPECT_FALSE(dialog.AvailableList()->item(0)->isHidden()) << "Open is offered again";

    dialog.ResetToDefault();
    EXPECT_EQ(Shown(), (QStringList{"Exit", "-", "About"}));
}

TEST_F(CustomizeToolBar, LargeIconsOnlyWhereOffered)
{
    bar.setIconSize(QSize(16, 16));
    {
        TCustomizeToolBarDialog dialog(bar, actions, {}, TCustomizeToolBarDialog::TLargeIcons::Disabled);
        EXPECT_FALSE(dialog.LargeIconsBox()->isEnabled());
        // The setter itself must refuse, since a disabled box does not stop a direct call.
        dialog.SetLargeIcons(true);
        EXPECT_EQ(bar.iconSize(), QSize(16, 16));
    }
    TCustomizeToolBarDialog dialog(bar, actions, {}, TCustomizeToolBarDialog::TLargeIcons::Offered);
    dialog.LargeIconsBox()->setChecked(true);
    EXPECT_EQ(bar.iconSize(), QSize(32, 32));
}

// A caption's "&" marks the letter that moves to its list; it is never shown as "&".
TEST_F(CustomizeToolBar, CaptionsUnderlineTheirLetterForTheirList)
{
    TCustomizeToolBarDialog dialog(bar, actions, {}, TCustomizeToolBarDialog::TLargeIcons::Offered);
    QStringList captions;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->text().contains(QLatin1Char('&')))
            continue;
        captions << label->text();
        EXPECT_TRUE(qobject_cast<QListWidget *>(label->buddy())) << label->text().toStdString();
    }
    // Without this count the loop would also pass if no caption had a letter.
    EXPECT_EQ(captions.size(), 2);
}

TEST_F(CustomizeToolBar, ClosingTellsTheWindow)
{
    TCustomizeToolBarDialog dialog(bar, actions, {}, TCustomizeToolBarDialog::TLargeIcons::Offered);
    QSignalSpy closed(&dialog, &TCustomizeToolBarDialog::closed);
    dialog.show();
    dialog.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}
