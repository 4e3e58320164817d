// lumidor-test: gui
#include "app/window/panel_colors.h"
#include "comm/settings.h"
#include "support/test_env.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

// Checks how the panel's colours are converted, stored, chosen in the colour dialog and drawn as
// swatches. Settings live in temporary folders and are created anew for each test. The dialog is
// replaced by a hook: a test queues an answer before calling SelectPanelColor and afterwards reads
// what the dialog was asked with. The hook is reset before and after each test, because it is
// shared between them and a leftover answer or request would spoil the next one.
class PanelColors : public ::testing::Test
{
protected:
    PanelColors()
    {
        // Settings left from before are dropped first, so CreateSettings starts in the temporary
        // folders, which exist by now because members are built before this body.
        FreeSettings();
        CreateSettings();
        ColorDialogHook().Reset();
    }
    ~PanelColors() override
    {
        ColorDialogHook().Reset();
        FreeSettings();
    }
    TempXdg xdg;
};

} // namespace

TEST_F(PanelColors, StoredAsBlueGreenRedWithTheirDefaults)
{
    // Red sits in the lowest byte: 0x12 + (0x34 << 8) + (0x56 << 16) gives 0x563412.
    EXPECT_EQ(BgrFromColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(ColorFromBgr(0x563412), QColor(0x12, 0x34, 0x56));
    // Only the low byte is set, which is red in this order and would be blue in the usual one. The
    // other two colours checked have no stored value and so show their defaults.
    Settings().WriteInteger(QStringLiteral("Colors"), QStringLiteral("Text on"), 0x0000FF);
    const TPanelStyle style = ReadPanelColors();
    EXPECT_EQ(style.OnText, QColor(Qt::red));
    EXPECT_EQ(style.DefaultBackground, QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(style.OffText, QColor(Qt::black));
}

TEST_F(PanelColors, CustomColorsTextRoundTripsAndKeepsDefaultsForBadLines)
{
    const QList<QColor> defaults = DefaultCustomColors();
    const QString text = CustomColorsText(defaults);
    // One line per colour, lettered A to P, with the hex digits in blue, green, red order and no
    // line break after the last.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ColorA=C0DCC0\nColorB=000080\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("ColorP=FFFFFF")));
    EXPECT_EQ(ParseCustomColors(text), defaults);

    // B is valid and becomes red, and C isn't hex and keeps its default. Q lies past the last
    // letter P and the last line has no name and value, so neither adds an entry.
    QList<QColor> parsed =
        ParseCustomColors(QStringLiteral("ColorB=0000FF\nColorC=zzzzzz\nColorQ=000000\ngarbage"));
    EXPECT_EQ(parsed[1], QColor(Qt::red));
    EXPECT_EQ(parsed[2], defaults[2]);
    EXPECT_EQ(parsed.size(), CustomColorCount);
}

TEST_F(PanelColors, AcceptedColourIsStoredWithTheCustomColoursCancelStoresNothing)
{
    TPanelStyle style = ReadPanelColors();
    // Blue is supplied along with the refusal, so a colour stored in spite of it would show up in
    // the settings.
    ColorDialogHook().SetNextAnswer({false, QColor(Qt::blue), {}});
    EXPECT_FALSE(SelectPanelColor(TPanelColor::OffBackground, style, nullptr));
    EXPECT_FALSE(Settings().ValueExists(QStringLiteral("Colors"), QStringLiteral("Background off")));
    EXPECT_FALSE(Settings().ValueExists(QStringLiteral("Colors"), QStringLiteral("CustomColors")));

    QList<QColor> custom = DefaultCustomColors();
    // Index 15 is the last colour, letter P; 11 22 33 is written reversed, as 332211.
    custom[15] = QColor(0x11, 0x22, 0x33);
    ColorDialogHook().SetNextAnswer({true, QColor(Qt::blue), custom});
    EXPECT_TRUE(SelectPanelColor(TPanelColor::OffBackground, style, nullptr));
    EXPECT_EQ(style.OffBackground, QColor(Qt::blue));
    // Pure blue fills the highest of the three bytes, hence 0xFF0000.
    EXPECT_EQ(Settings().ReadInteger(QStringLiteral("Colors"), QStringLiteral("Background off"), 0),
              0xFF0000);
    EXPECT_TRUE(Settings()
                    .ReadString(QStringLiteral("Colors"), QStringLiteral("CustomColors"), QString())
                    .endsWith(QStringLiteral("ColorP=332211")));
    // The dialog started from the stored colour and custom colours.
    const auto requests = ColorDialogHook().Requests();
    // The cancelled dialog counts as a request too. The second one still starts from the default
    // custom colours, since the first stored none.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Initial, QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(requests[1].Custom, DefaultCustomColors());
    EXPECT_EQ(ReadCustomColors(), custom);

    // The default background lives at the root as "Color".
    ColorDialogHook().SetNextAnswer({true, QColor(Qt::green), custom});
    // Pure green reads the same in either byte order, so this checks where the value is stored and
    // not how it is converted.
    EXPECT_TRUE(SelectPanelColor(TPanelColor::DefaultBackground, style, nullptr));
    EXPECT_EQ(Settings().ReadInteger(QString(), QStringLiteral("Color"), 0), 0x00FF00);
}

TEST_F(PanelColors, SwatchIsFramedInBlackAndFilledInside)
{
    const QImage swatch = ColorSwatch(QColor(Qt::red)).toImage();
    ASSERT_EQ(swatch.size(), QSize(16, 16));
    // The frame is one pixel wide: coordinates 0 and 15 belong to it, 1 to 14 to the filling.
    for (const QPoint edge : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15), QPoint(7, 0)})
        EXPECT_EQ(swatch.pixelColor(edge), QColor(Qt::black));
    for (const QPoint inside : {QPoint(1, 1), QPoint(8, 8), QPoint(14, 14)})
        EXPECT_EQ(swatch.pixelColor(inside), QColor(Qt::red));
}
