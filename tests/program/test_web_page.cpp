// lumidor-test: threaded
// The web control's page for a small house: rooms, devices, their states and buttons, the footer,
// and every name escaped.
#include "web_fixture.h"

#include "program/web/web_page.h"

namespace lumidor::test {
namespace {

using Cap = TInterfaceCapability;

// Fixture for the page tests: it puts five devices in the living room (A1 to A5) and one macro
// unit in the kitchen (B1), each type chosen for the controls its row gets. A test sets up the
// gateway or host first, then calls Page, then cuts a device out with Row and compares it with
// lines built by Button, since a page is a snapshot of the state at that moment.
class WebPage : public WebFixture
{
protected:
    WebPage()
    {
        // Markup and apostrophes in the name let the tests tell an escaped name from a raw one.
        lamp = AddAt(living, 7, 'A', 1, QStringLiteral("Lamp <script>alert('x')</script>"));
        fan = AddAt(living, 1, 'A', 2, QStringLiteral("Fan & \"friends\""));
        player = AddAt(living, UnitTypeMediaPlayer, 'A', 3, QStringLiteral("Player"));
        shutDown = AddAt(living, UnitTypeShutDown, 'A', 4, QStringLiteral("Server"));
        sensor = AddAt(living, 25, 'A', 5, QStringLiteral("Sensor"));
        macro = AddAt(kitchen, UnitTypeMacro, 'B', 1, QStringLiteral("Night"));
        // The lamp is on at 35, a level between two entries of the dim list. The status has to be
        // in the gateway before UpdateState runs, or the lamp's row would not show it. The other
        // devices get no status, which is why the fan counts as off.
        rig.gateway->SetUnitStatus('A', 1, true, true, 35);
        lamp->UpdateState();
    }

    // BuildWebPage may correct the index it is given, so it gets a local variable and the result
    // is kept in shownRoom. Tests compare shownRoom with the room they asked for.
    QStringList Page(int room)
    {
        int index = room;
        QStringList page = BuildWebPage(host, index);
        shownRoom = index;
        return page;
    }

    // The lines of one device's row, from "<tr>" to "</tr>".
    static QStringList Row(const QStringList &page, const QString &address)
    {
        // The closing quote is part of the pattern, so A1 does not also match an address such as
        // A10.
        const QString alt = QStringLiteral("alt=\"") + address + QLatin1Char('"');
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (page[i].contains(alt)) {
                // On a list, indexOf compares whole entries, so the end tag must stand on a line
                // of its own.
                const qsizetype end = page.indexOf(QStringLiteral("</tr>"), i);
                // The picture cell with the alt text is the row's second line, so the row starts
                // at i - 1. With the start tag at 10, the picture at 11 and the end tag at 15,
                // this is mid(10, 6), entries 10 to 15.
                return page.mid(i - 1, end - i + 2);
            }
        }
        // An empty list means the device is not on the page; the room tests rely on that. A caller
        // that indexes into the row needs it to be non-empty.
        return {};
    }

    // Builds the complete line, because contains on a QStringList matches whole entries and not
    // parts of them. Attribute order and spacing therefore count: "disabled" comes before
    // "onclick". The command starts with the shown room's index, as in 0_on_A1.
    static QString Button(const QString &command, const QString &content, bool enabled)
    {
        return QStringLiteral("<button ") + (enabled ? QString() : QStringLiteral("disabled ")) +
               QStringLiteral("onclick=\"location.href='") + command + QStringLiteral("'\">") + content +
               QStringLiteral("</button>");
    }

    TDevice *lamp = nullptr;
    TDevice *fan = nullptr;
    TDevice *player = nullptr;
    TDevice *shutDown = nullptr;
    TDevice *sensor = nullptr;
    TDevice *macro = nullptr;
    // Stays at -1, which is no room's index, until Page has run.
    int shownRoom = -1;
};

// Picture and label of a device's On button. Unlike the pictures on the house and room buttons,
// these carry no alt attribute, so the two forms can't be shared.
const QString OnContent = QStringLiteral(
    "<img style=\"height: 12px; width: 12px;\" src=\"all_lights_on.ico\" hspace=\"0\" vspace=\"0\"> On");
const QString OffContent = QStringLiteral(
    "<img style=\"height: 12px; width: 12px;\" src=\"all_lights_off.ico\" hspace=\"0\" vspace=\"0\"> Off");

TEST_F(WebPage, FrameRoomsAndEscapedNames)
{
    rig.gateway->SetActive(true);
    const QStringList page = Page(0);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(page.first(), QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                                           "\"http://www.w3.org/TR/html4/loose.dtd\">"));
    EXPECT_EQ(page.mid(1, 3), (QStringList{QStringLiteral("<html>"), QStringLiteral("<head>"),
                                           QStringLiteral("<meta content=\"text/html; charset=ISO-8859-1\" "
                                                          "http-equiv=\"content-type\">")}));
    EXPECT_EQ(page.last(), QStringLiteral("</html>"));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<link rel=\"stylesheet\" href=\"lumidor.css\" type=\"text/css\">")));
    // Room tabs: the shown one current, names escaped, what Latin-1 lacks as references.
    const qsizetype ul = page.indexOf(QStringLiteral("<ul>"));
    // Stops here if the list is missing, since the slice below would otherwise start from -1.
    ASSERT_GE(ul, 0);
    // The first room's name already contains an escaped ampersand, and that ampersand must be
    // escaped again to show as typed. In the second name the u and e with their accents stay as
    // characters, while U+263A, which Latin-1 lacks, becomes the decimal reference 9786.
    EXPECT_EQ(
        page.mid(ul, 4),
        (QStringList{QStringLiteral("<ul>"),
                     QStringLiteral("<li><a class=\"current\" href=\"0\">Living &lt;b&gt;&amp;amp;</a></li>"),
                     QStringLiteral("<li><a href=\"1\">K\u00fcche &#39;n&#39; &quot;Caf\u00e9&quot; "
                                    "&#9786;</a></li>"),
                     QStringLiteral("</ul>")}));
    // No name reaches the page unescaped.
    const QString text = page.join(QLatin1Char('\n'));
    // The lines are joined first so that contains searches for a substring; on the list it would
    // only find a whole line.
    EXPECT_FALSE(text.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Lamp &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;<br>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Fan &amp; &quot;friends&quot;<br>")));
    // The bytes sent are Latin-1 with CR LF after every line.
    const QByteArray bytes = WebPageBytes(page);
    // The accented u is the single byte FC, not the two bytes of UTF-8. The literal is split
    // because a hex escape takes in every hex digit that follows, and the "c" of "che" is one.
    EXPECT_TRUE(bytes.contains("K\xfc"
                               "che"));
    EXPECT_TRUE(bytes.endsWith("</body>\r\n</html>\r\n"));
}

TEST_F(WebPage, RoomIndexOutOfRangeShowsRoomZero)
{
    // The house has two rooms, so 2 is the first index past the end, 5 lies well beyond it and -1
    // lies below the range.
    for (int index : {5, 2, -1}) {
        const QStringList page = Page(index);
        EXPECT_EQ(shownRoom, 0) << index;
        EXPECT_TRUE(page.contains(
            QStringLiteral("<li><a class=\"current\" href=\"0\">Living &lt;b&gt;&amp;amp;</a></li>")))
            << index;
        // The device table has to follow the corrected index too, not just the highlighted tab.
        EXPECT_FALSE(Row(page, QStringLiteral("A1")).isEmpty()) << index;
    }
    // A valid index is left alone, and the devices of the other room stay off the page.
    const QStringList second = Page(1);
    EXPECT_EQ(shownRoom, 1);
    EXPECT_TRUE(Row(second, QStringLiteral("A1")).isEmpty());
    EXPECT_FALSE(Row(second, QStringLiteral("B1")).isEmpty());
}

// Without rooms there is nothing to show: the page has no lines at all, not even the frame, and
// the index stays 0.
TEST_F(WebPage, EmptyHouseGivesEmptyPage)
{
    THouse empty;
    host.SetHouse(&empty);
    EXPECT_TRUE(Page(0).isEmpty());
    EXPECT_EQ(shownRoom, 0);
}

TEST_F(WebPage, HouseAndRoomButtonsFollowActionsAndRoom)
{
    rig.gateway->SetActive(true);
    // Only these two actions are enabled, so in the list below the first and fourth buttons are
    // active and the other eight are disabled.
    host.Enabled[TProgramCommand::AllLightsOn] = true;
    host.Enabled[TProgramCommand::StatusRequest] = true;
    const QStringList page = Page(0);
    const QString icon =
        QStringLiteral("<img style=\"height: 12px; width: 12px;\" alt=\"\" src=\"%1\" hspace=\"0\" "
                       "vspace=\"0\"> ");
    const qsizetype actions =
        page.indexOf(QStringLiteral("<div style=\"font-family: Segoe UI;\" id=\"actions\">"));
    ASSERT_GE(actions, 0);
    // Compares ten consecutive lines, so the order of the buttons is checked along with their text
    // and state. An extra line between them would fail as well.
    EXPECT_EQ(
        page.mid(actions + 1, 10),
        (QStringList{
            Button(QStringLiteral("0_all_lights_on"),
                   icon.arg(QStringLiteral("all_lights_on.ico")) + QStringLiteral("All lights on"), true),
            Button(QStringLiteral("0_all_lights_off"),
                   icon.arg(QStringLiteral("all_lights_off.ico")) + QStringLiteral("All lights off"), false),
            Button(QStringLiteral("0_all_units_off"), QStringLiteral("All units off"), false),
            Button(QStringLiteral("0_status_request"), QStringLiteral("Status request"), true),
            Button(QStringLiteral("0_all_units_on_extended"), QStringLiteral("All units on (extended)"),
                   false),
            Button(QStringLiteral("0_all_units_off_extended"), QStringLiteral("All units off (extended)"),
                   false),
            Button(QStringLiteral("0_open_all_shutters_all"), QStringLiteral("Open all shutters (all)"),
                   false),
            Button(QStringLiteral("0_close_all_shutters_all"), QStringLiteral("Close all shutters (all)"),
                   false),
            Button(QStringLiteral("0_open_all_shutters"), QStringLiteral("Open all shutters"), false),
            Button(QStringLiteral("0_close_all_shutters"), QStringLiteral("Close all shutters"), false)}));
    // The kitchen holds only a macro unit: no room command has a device to act on.
    for (int room : {0, 1}) {
        const QStringList shown = Page(room);
        // The prefix carries the room, giving 1_room_all_units_off for the kitchen. The "room"
        // part sets it apart from the house button with the same label.
        const QString prefix = QString::number(room) + QLatin1Char('_');
        const TRoom *r = house.Room(room);
        EXPECT_TRUE(shown.contains(Button(prefix + QStringLiteral("room_all_units_off"),
                                          QStringLiteral("All units off"),
                                          r->SupportsFunction(TX10Function::AllUnitsOff))));
        EXPECT_TRUE(shown.contains(
            Button(prefix + QStringLiteral("room_all_lights_on"),
                   icon.arg(QStringLiteral("all_lights_on.ico")) + QStringLiteral("All lights on"),
                   r->SupportsFunction(TX10Function::AllLightsOn))));
    }
    // The loop takes its expected state from SupportsFunction itself, so these two lines pin the
    // actual answers and make sure that both an enabled and a disabled button were compared.
    EXPECT_TRUE(house.Room(0)->SupportsFunction(TX10Function::AllUnitsOff));
    EXPECT_FALSE(house.Room(1)->SupportsFunction(TX10Function::AllUnitsOff));
}

TEST_F(WebPage, DeviceRowsWithAnActiveController)
{
    rig.gateway->SetActive(true);
    const QStringList page = Page(0);
    // A lamp that is on at 35 %: "_1" picture, On disabled, Off enabled, 30 % selected.
    const QStringList lampRow = Row(page, QStringLiteral("A1"));
    ASSERT_FALSE(lampRow.isEmpty());
    // Entry 0 is the row's start tag, so entry 1 is the picture cell. The picture's file name is
    // the address plus the state, here A1_1.
    EXPECT_EQ(lampRow[1],
              QStringLiteral("<td style=\"text-align: center; vertical-align: top; width: 64px;\"><img "
                             "title=\"LM12\" alt=\"A1\" src=\"A1_1.jpg\" align=\"middle\" hspace=\"2\" "
                             "vspace=\"2\"></td>"));
    EXPECT_TRUE(lampRow.contains(Button(QStringLiteral("0_on_A1"), OnContent, false)));
    EXPECT_TRUE(lampRow.contains(Button(QStringLiteral("0_off_A1"), OffContent, true)));
    EXPECT_TRUE(
        lampRow.contains(QStringLiteral("<select name=\"Dims\" onchange=\"location.href=this.options[this."
                                        "selectedIndex].value;\">")));
    // The level of 35 has no entry of its own; the one for 30 is selected.
    EXPECT_TRUE(lampRow.contains(QStringLiteral("<option selected value=\"0_dims_30_A1\">30%</option>")));
    // The spaces around the word keep the "selectedIndex" in the list's script from being counted.
    EXPECT_EQ(lampRow.filter(QStringLiteral(" selected ")).size(), 1);
    EXPECT_EQ(lampRow.filter(QStringLiteral("<option ")).size(), 11);
    // An appliance that is off: "_0" picture, On enabled, Off disabled, no dim selection.
    const QStringList fanRow = Row(page, QStringLiteral("A2"));
    EXPECT_TRUE(fanRow[1].contains(QStringLiteral("src=\"A2_0.jpg\"")));
    EXPECT_TRUE(fanRow.contains(Button(QStringLiteral("0_on_A2"), OnContent, true)));
    EXPECT_TRUE(fanRow.contains(Button(QStringLiteral("0_off_A2"), OffContent, false)));
    EXPECT_TRUE(fanRow.filter(QStringLiteral("<select")).isEmpty());
    // The media player: its four buttons, always enabled; a picture without state.
    const QStringList playerRow = Row(page, QStringLiteral("A3"));
    // With the dot right after the address, this also rules out a state suffix.
    EXPECT_TRUE(playerRow[1].contains(QStringLiteral("src=\"A3.jpg\"")));
    // The filter keeps every button of the row, so the comparison fixes the order and also shows
    // that a player has no On or Off button.
    EXPECT_EQ(
        playerRow.filter(QStringLiteral("<button")),
        (QStringList{Button(QStringLiteral("0_stop_A3"),
                            QStringLiteral("<img src=\"stop.ico\" hspace=\"0\" vspace=\"0\">"), true),
                     Button(QStringLiteral("0_previous_A3"),
                            QStringLiteral("<img src=\"previous.ico\" hspace=\"0\" vspace=\"0\">"), true),
                     Button(QStringLiteral("0_play_A3"),
                            QStringLiteral("<img src=\"play.ico\" hspace=\"0\" vspace=\"0\">"), true),
                     Button(QStringLiteral("0_next_A3"),
                            QStringLiteral("<img src=\"next.ico\" hspace=\"0\" vspace=\"0\">"), true)}));
    // The computer unit: Execute.
    EXPECT_TRUE(Row(page, QStringLiteral("A4"))
                    .contains(Button(QStringLiteral("0_execute_A4"), QStringLiteral("Execute"), true)));
    // A module that answers status requests: "?".
    EXPECT_TRUE(Row(page, QStringLiteral("A5"))
                    .contains(Button(QStringLiteral("0_status_request_A5"), QStringLiteral("?"), true)));
}

// Commands that need the controller are disabled while it is inactive; the player's buttons and
// Execute stay usable. The fixture leaves the gateway inactive, which the first assertion
// confirms.
TEST_F(WebPage, InactiveControllerDisablesSwitchingButNotMediaOrExecute)
{
    ASSERT_FALSE(rig.gateway->Active());
    const QStringList page = Page(0);
    const QStringList lampRow = Row(page, QStringLiteral("A1"));
    EXPECT_TRUE(lampRow.contains(Button(QStringLiteral("0_on_A1"), OnContent, false)));
    // This is the line that shows the controller's effect on the lamp: its On button is disabled
    // even with an active controller because the lamp is already on. For the fan, which is off, On
    // is the telling button.
    EXPECT_TRUE(lampRow.contains(Button(QStringLiteral("0_off_A1"), OffContent, false)));
    EXPECT_TRUE(lampRow.contains(
        QStringLiteral("<select disabled name=\"Dims\" onchange=\"location.href=this.options["
                       "this.selectedIndex].value;\">")));
    EXPECT_TRUE(
        Row(page, QStringLiteral("A2")).contains(Button(QStringLiteral("0_on_A2"), OnContent, false)));
    EXPECT_TRUE(Row(page, QStringLiteral("A5"))
                    .contains(Button(QStringLiteral("0_status_request_A5"), QStringLiteral("?"), false)));
    EXPECT_EQ(Row(page, QStringLiteral("A3")).filter(QStringLiteral("<button disabled")).size(), 0);
    EXPECT_TRUE(Row(page, QStringLiteral("A4"))
                    .contains(Button(QStringLiteral("0_execute_A4"), QStringLiteral("Execute"), true)));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>Disconnected (CM11A)</td>")));
}

TEST_F(WebPage, FooterStatusText)
{
    // Inactive: panel 0 only, and panel 8 while shown macros run.
    EXPECT_EQ(WebStatusText(host), QStringLiteral("Disconnected (CM11A)"));
    host.ShownMacros = 1;
    EXPECT_EQ(WebStatusText(host), QStringLiteral("Disconnected (CM11A) | Macro running on PC..."));
    // Reset so that the macro panel does not turn up in the longer text checked below.
    host.ShownMacros = 0;
    rig.gateway->SetActive(true);
    // The optional panels need matching capabilities, so they are set together with the values
    // those panels show.
    rig.gateway->SetCapabilities(TInterfaceCapabilities{Cap::capInterfaceClock, Cap::capFirmwareRevision,
                                                        Cap::capHouseFunctions, Cap::capMonitoredHouseCode,
                                                        Cap::capInterfaceMemory, Cap::capBatteryTimer});
    TInterfaceStatus status;
    status.FirmwareRevision = 8;
    // 720 minutes appear as 12h:0m; the minutes are not padded to two digits.
    status.BatteryMinutes = 720;
    rig.gateway->SetInterfaceStatus(status);
    rig.gateway->SetMonitoredHouse('C');
    // One minute and five seconds, negative: the footer gives the size of the difference, 65s,
    // without its sign.
    host.ClockDifference = -EncodeTime(0, 1, 5);
    host.InterfaceName = QStringLiteral("Ready <ok>");
    // The status text keeps the interface name raw. Escaping happens only when the text is placed
    // in the page, as the next check shows, so a name is not escaped twice.
    EXPECT_EQ(WebStatusText(host),
              QStringLiteral("Connected (Ready <ok>) | Time difference: 65s | Firmware revision: 8 | "
                             "Active house code: A | Monitored house code: C | Eeprom in sync | "
                             "Eeprom usage: 6B / 1024B | Battery usage: 12h:0m"));
    EXPECT_TRUE(Page(0).contains(
        QStringLiteral("<td>Connected (Ready &lt;ok&gt;) | Time difference: 65s | Firmware revision: "
                       "8 | Active house code: A | Monitored house code: C | Eeprom in sync | "
                       "Eeprom usage: 6B / 1024B | Battery usage: 12h:0m</td>")));
}

// Checks fragments of the style sheet, not the whole text. The first one includes the CR LF line
// end, and the "current" selector belongs to the class that the page gives the shown room's tab.
TEST_F(WebPage, StyleSheetIsCarried)
{
    const QByteArray css = WebStyleSheet();
    EXPECT_TRUE(css.startsWith("#title, #actions, #rooms, #room_actions, #devices {\r\n"));
    EXPECT_TRUE(css.contains("#rooms a:hover, #rooms a:focus, #rooms a.current {"));
    EXPECT_TRUE(css.contains("width: 796px;"));
}

} // namespace
} // namespace lumidor::test
