/*
 * Builds the web control's HTML page for one room, and the bytes of its style sheet. BuildWebPage
 * corrects the room index and hands over to a TPageWriter, whose sections append to one shared
 * list of lines in page order; WebPageBytes turns such a list into Latin-1 bytes. Buttons and dim
 * options work as links: each navigates to a command name prefixed with the room's index, so the
 * command carries the room of the page it came from. Room names and device captions pass through
 * HtmlEscape on their way into the markup.
 */
#include "program/web/web_page.h"

#include "comm/gateway.h"
#include "comm/unit_types.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "program/web/web_control_host.h"

#include <QFile>

#include <array>

// Resources of a static library are registered by hand, outside any namespace.
static void InitWebControlResources()
{
    Q_INIT_RESOURCE(web_control);
}

namespace lumidor {

namespace {

const QString DivisionStyle = QStringLiteral("font-family: Segoe UI;");
const QString IconStyle = QStringLiteral("height: 12px; width: 12px;");

struct THouseButton
{
    // The part of the link after the room prefix; whatever reads the request must know the same
    // name.
    const char *Command;
    const char *Icon; // nullptr: text only
    const char *Text;
    TProgramCommand Enabling; // the program's command whose enabling the button shows
};
// The size must match the number of rows: with a larger one the remaining entries would have null
// texts and still be written as buttons, and a smaller one does not compile.
constexpr std::array<THouseButton, 10> HouseButtons{{
    {"all_lights_on", "all_lights_on.ico", "All lights on", TProgramCommand::AllLightsOn},
    {"all_lights_off", "all_lights_off.ico", "All lights off", TProgramCommand::AllLightsOff},
    {"all_units_off", nullptr, "All units off", TProgramCommand::AllUnitsOff},
    {"status_request", nullptr, "Status request", TProgramCommand::StatusRequest},
    {"all_units_on_extended", nullptr, "All units on (extended)", TProgramCommand::AllUnitsOnExtendedAHC},
    {"all_units_off_extended", nullptr, "All units off (extended)", TProgramCommand::AllUnitsOffExtendedAHC},
    {"open_all_shutters_all", nullptr, "Open all shutters (all)", TProgramCommand::OpenAllShutters},
    {"close_all_shutters_all", nullptr, "Close all shutters (all)", TProgramCommand::CloseAllShutters},
    {"open_all_shutters", nullptr, "Open all shutters", TProgramCommand::OpenAllShuttersAHC},
    {"close_all_shutters", nullptr, "Close all shutters", TProgramCommand::CloseAllShuttersAHC},
}};

// Differs from THouseButton in what enables it: the room is asked whether it supports Function,
// not the host whether a command is enabled.
struct TRoomButton
{
    const char *Command;
    const char *Icon;
    const char *Text;
    TX10Function Function;
};
constexpr std::array<TRoomButton, 4> RoomButtons{{
    {"room_all_lights_on", "all_lights_on.ico", "All lights on", TX10Function::AllLightsOn},
    {"room_all_lights_off", "all_lights_off.ico", "All lights off", TX10Function::AllLightsOff},
    {"room_all_units_on", nullptr, "All units on", TX10Function::AllUnitsOn},
    {"room_all_units_off", nullptr, "All units off", TX10Function::AllUnitsOff},
}};

// Writes the page's lines for one room.
class TPageWriter
{
public:
    // The room index must already be valid, since RoomActions and Devices dereference Room(m_room)
    // without a check. The host, house and pages are held by reference and must outlive the
    // writer. For room 2 the prefix is "2_".
    TPageWriter(IWebControlHost &host, THouse &house, int room, const TProgramPages &pages)
        : m_host(host), m_house(house), m_pages(pages), m_room(room),
          m_prefix(QString::number(room) + QLatin1Char('_')), m_gateway(host.Gateway()),
          m_active(m_gateway && m_gateway->Active())
    {
    }

    // Meant for one call per writer: m_lines is not cleared, so a second call would append a
    // second page to the first.
    QStringList Write()
    {
        Head();
        Title();
        Actions();
        Rooms();
        RoomActions();
        Devices();
        Footer();
        m_lines << QStringLiteral("</body>") << QStringLiteral("</html>");
        return m_lines;
    }

private:
    // The charset named here has to agree with the encoding in WebPageBytes, or a browser would
    // misread characters such as an accented letter.
    void Head()
    {
        m_lines << QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                                  "\"http://www.w3.org/TR/html4/loose.dtd\">")
                << QStringLiteral("<html>") << QStringLiteral("<head>")
                << QStringLiteral(
                       "<meta content=\"text/html; charset=ISO-8859-1\" http-equiv=\"content-type\">")
                << QStringLiteral("<title>Lumidor - Web control</title>")
                << QStringLiteral("<meta content=\"Tarsel\" name=\"author\">")
                << QStringLiteral("<meta content=\"Lumidor - Web control, the control center for your Home "
                                  "Automation (X10) system\" name=\"description\">")
                << QStringLiteral("<link rel=\"stylesheet\" href=\"lumidor.css\" type=\"text/css\">")
                << QStringLiteral("</head>") << QStringLiteral("<body>");
    }

    // Leaves the division open; the section that calls it must write the closing tag, or the
    // following sections would be nested inside it.
    void OpenDivision(const char *id)
    {
        m_lines << QStringLiteral("<div style=\"") + DivisionStyle + QStringLiteral("\" id=\"") +
                       QLatin1String(id) + QStringLiteral("\">");
    }

    void Title()
    {
        OpenDivision("title");
        m_lines << QStringLiteral("<img src=\"lumidor.ico\" align=\"middle\" hspace=\"5\" vspace=\"0\">")
                << QStringLiteral(
                       "<big><big><big><span style=\"font-weight: bold;\"> <span style=\"font-style: "
                       "italic;\">Lumidor - Web control</span></span></big></big></big>")
                << QStringLiteral("</div>");
    }

    static QString IconElement(const char *icon, bool withAlt)
    {
        return QStringLiteral("<img style=\"") + IconStyle + QLatin1Char('"') +
               (withAlt ? QStringLiteral(" alt=\"\"") : QString()) + QStringLiteral(" src=\"") +
               QLatin1String(icon) + QStringLiteral("\" hspace=\"0\" vspace=\"0\">");
    }

    static QString PlainIcon(const char *icon)
    {
        return QStringLiteral("<img src=\"") + QLatin1String(icon) +
               QStringLiteral("\" hspace=\"0\" vspace=\"0\">");
    }

    // A command button; `command` is built by the page (never taken from a request).
    QString Button(const QString &command, const QString &content, bool enabled) const
    {
        // In room 2 the command "all_lights_on" gives the target '2_all_lights_on', which a
        // browser resolves against the page's own address. The content goes in unescaped because
        // it may hold an icon's markup, so a caller must escape foreign text itself.
        return QStringLiteral("<button ") + (enabled ? QString() : QStringLiteral("disabled ")) +
               QStringLiteral("onclick=\"location.href='") + m_prefix + command + QStringLiteral("'\">") +
               content + QStringLiteral("</button>");
    }

    // The label is not escaped, which suits the fixed texts passed here. A null icon gives the
    // label alone, without the separating space.
    static QString IconAndText(const char *icon, const char *text, bool withAlt)
    {
        const QString label = QLatin1String(text);
        return icon ? IconElement(icon, withAlt) + QLatin1Char(' ') + label : label;
    }

    void Actions()
    {
        OpenDivision("actions");
        for (const THouseButton &button : HouseButtons)
            m_lines << Button(QLatin1String(button.Command), IconAndText(button.Icon, button.Text, true),
                              m_host.CommandEnabled(button.Enabling));
        m_lines << QStringLiteral("</div>");
    }

    void Rooms()
    {
        OpenDivision("rooms");
        m_lines << QStringLiteral("<ul>");
        for (int i = 0; i < m_house.RoomCount(); ++i) {
            // A room's link is its bare index, such as "2", without the underscore and command
            // name that the buttons add. The name is escaped because it comes from the house and
            // could hold markup characters.
            m_lines << QStringLiteral("<li><a ") +
                           (i == m_room ? QStringLiteral("class=\"current\" ") : QString()) +
                           QStringLiteral("href=\"") + QString::number(i) + QStringLiteral("\">") +
                           HtmlEscape(m_house.Room(i)->Name()) + QStringLiteral("</a></li>");
        }
        m_lines << QStringLiteral("</ul>") << QStringLiteral("</div>");
    }

    void RoomActions()
    {
        const TRoom &room = *m_house.Room(m_room);
        OpenDivision("room_actions");
        for (const TRoomButton &button : RoomButtons)
            m_lines << Button(QLatin1String(button.Command), IconAndText(button.Icon, button.Text, true),
                              room.SupportsFunction(button.Function));
        m_lines << QStringLiteral("</div>");
    }

    void Devices()
    {
        OpenDivision("devices");
        m_lines << QStringLiteral(
                       "<table style=\"text-align: left; width: 100%;\" border=\"0\" cellpadding=\"2\" "
                       "cellspacing=\"2\">")
                << QStringLiteral("<tbody>");
        const TRoom &room = *m_house.Room(m_room);
        for (int i = 0; i < room.Count(); ++i)
            DeviceRow(*room.GetDevice(i));
        m_lines << QStringLiteral("</tbody>") << QStringLiteral("</table>") << QStringLiteral("</div>");
    }

    // Writes one table row whose controls follow from what device.Controls() reports. Except for
    // the On and Off buttons, the sections below are independent of each other, so a device can
    // get several of them.
    void DeviceRow(const TDevice &device)
    {
        const QString address = AddressText(device.House, device.Unit);
        const TDeviceControls controls = device.Controls();
        // A device with an on/off box has a separate picture name for each state, so a browser's
        // cached picture of one state is not shown for the other.
        const QString picture = address + (controls.OnOffBox ? (device.ShownOn() ? QStringLiteral("_1.jpg")
                                                                                 : QStringLiteral("_0.jpg"))
                                                             : QStringLiteral(".jpg"));
        m_lines << QStringLiteral("<tr>")
                << QStringLiteral(
                       "<td style=\"text-align: center; vertical-align: top; width: 64px;\"><img title=\"") +
                       HtmlEscape(UnitTypeName(device.DeviceType)) + QStringLiteral("\" alt=\"") + address +
                       QStringLiteral("\" src=\"") + picture +
                       QStringLiteral("\" align=\"middle\" hspace=\"2\" vspace=\"2\"></td>")
                << QStringLiteral("<td>") << HtmlEscape(device.Caption()) + QStringLiteral("<br>");

        const QString on = IconAndText("all_lights_on.ico", "On", false);
        const QString off = IconAndText("all_lights_off.ico", "Off", false);
        if (!controls.OnOffBox) {
            // The comparison is with the whole set: a device that knows On and anything else gets
            // no button here.
            if (device.Functions() == TFunctionSet{TX10Function::On})
                m_lines << Button(QStringLiteral("on_") + address, on, m_active);
        } else {
            const bool macro = device.IsMacroUnit();
            // For a device that is not a macro unit the two buttons are opposites: with an active
            // gateway, On is enabled while it is shown off, and Off while it is shown on.
            m_lines << Button(QStringLiteral("on_") + address, on,
                              (m_active && !device.ShownOn()) || (macro && device.OnButtonEnabled()));
            m_lines << Button(QStringLiteral("off_") + address, off,
                              macro ? m_active && device.OffButtonEnabled() : m_active && device.ShownOn());
        }
        if (controls.DimSlider) {
            // Choosing an entry navigates to that option's value, so the list needs no form or
            // submit button.
            m_lines << QStringLiteral("<select ") + (m_active ? QString() : QStringLiteral("disabled ")) +
                           QStringLiteral("name=\"Dims\" onchange=\"location.href=this.options[this."
                                          "selectedIndex].value;\">");
            for (int v = 0; v <= 100; v += 10) {
                m_lines << QStringLiteral("<option ") +
                               (v / 10 == device.ShownDimLevel() / 10 ? QStringLiteral("selected ")
                                                                      : QString()) +
                               QStringLiteral("value=\"") + m_prefix + QStringLiteral("dims_") +
                               QString::number(v) + QLatin1Char('_') + address + QStringLiteral("\">") +
                               QString::number(v) + QStringLiteral("%</option>");
            }
            m_lines << QStringLiteral("</select>");
        }
        // These buttons stay enabled without an active gateway, unlike the status request below.
        if (controls.MediaButtons) {
            m_lines << Button(QStringLiteral("stop_") + address, PlainIcon("stop.ico"), true)
                    << Button(QStringLiteral("previous_") + address, PlainIcon("previous.ico"), true)
                    << Button(QStringLiteral("play_") + address, PlainIcon("play.ico"), true)
                    << Button(QStringLiteral("next_") + address, PlainIcon("next.ico"), true);
        }
        if (controls.StatusRequest && controls.StatusRequestEnabled)
            m_lines << Button(QStringLiteral("status_request_") + address, QStringLiteral("?"), m_active);
        // The range test relies on the order of the unit type values: a type inserted between
        // these two would get an Execute button as well.
        if (device.DeviceType >= UnitTypeShutDown && device.DeviceType <= UnitTypeHibernate)
            m_lines << Button(QStringLiteral("execute_") + address, QStringLiteral("Execute"), true);
        m_lines << QStringLiteral("</td>") << QStringLiteral("</tr>");
    }

    void Footer()
    {
        OpenDivision("footer");
        const QString link = QStringLiteral("<td><a target=\"_blank\" href=\"");
        m_lines << QStringLiteral(
                       "<table style=\"text-align: left; width: 100%;\" border=\"0\" cellpadding=\"0\" "
                       "cellspacing=\"0\">")
                << QStringLiteral("<tbody>") << QStringLiteral("<tr>")
                << QStringLiteral("<td>") + HtmlEscape(WebStatusText(m_host)) + QStringLiteral("</td>")
                << QStringLiteral("</tr>");
        // A page the build names no address for has no row: the page links nowhere.
        const auto linkRow = [&](const QUrl &address, const char *text) {
            if (address.isEmpty())
                return;
            // Encoding the address and escaping it are separate needs: the first makes it a valid
            // URL, the second turns an ampersand between query parts into a reference fit for the
            // attribute.
            m_lines << QStringLiteral("<tr>")
                    << link + HtmlEscape(address.toString(QUrl::FullyEncoded)) + QStringLiteral("\">") +
                           QString::fromLatin1(text) + QStringLiteral("</a></td>")
                    << QStringLiteral("</tr>");
        };
        linkRow(m_pages.HomePage, "Lumidor Home page");
        linkRow(m_pages.CommunityPage, "Lumidor Google+ community");
        m_lines << QStringLiteral("</tbody>") << QStringLiteral("</table>") << QStringLiteral("</div>");
    }

    IWebControlHost &m_host;
    THouse &m_house;
    const TProgramPages &m_pages;
    int m_room;
    QString m_prefix;
    TX10_Gateway *m_gateway;
    // Taken once at construction, so the controls that depend on it agree within one page. It must
    // stay declared after m_gateway, because members are initialized in the order of declaration.
    bool m_active;
    QStringList m_lines;
};

} // namespace

// The result fits both element text and quoted attribute values, as both kinds of quote are
// replaced. Each source character is looked at once, so the ampersand of a reference written here
// is not escaped again. Dropping control characters also keeps a name with a line break on one
// line of the page.
QString HtmlEscape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            escaped += QStringLiteral("&lt;");
            break;
        case '>':
            escaped += QStringLiteral("&gt;");
            break;
        case '&':
            escaped += QStringLiteral("&amp;");
            break;
        case '"':
            escaped += QStringLiteral("&quot;");
            break;
        case '\'':
            escaped += QStringLiteral("&#39;");
            break;
        default:
            // Control characters are dropped; what Latin-1 cannot carry becomes a reference.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                break;
            // The euro sign (U+20AC) becomes "&#8364;", while an e with an acute accent (0xE9)
            // stays as it is, since Latin-1 has it.
            if (c.unicode() > 0xff)
                escaped += QStringLiteral("&#") + QString::number(c.unicode()) + QLatin1Char(';');
            else
                escaped += c;
        }
    }
    return escaped;
}

// Returns plain text; a caller that puts it into the page has to escape it, as Footer does.
QString WebStatusText(IWebControlHost &host)
{
    return StatusLineText(host.Status());
}

// Belongs in the main thread, as it reads the house and the program's status. The caller's
// roomIndex is corrected in place: with three rooms, 7 and -1 both become 0.
QStringList BuildWebPage(IWebControlHost &host, int &roomIndex, const TProgramPages &pages)
{
    THouse *house = host.House();
    const int rooms = house ? house->RoomCount() : 0;
    if (roomIndex < 0 || roomIndex >= rooms)
        roomIndex = 0;
    // Without a house or a room the list is empty, and the writer, which needs an existing room,
    // is not created. The index has already been set to 0 by then.
    if (rooms == 0)
        return {};
    return TPageWriter(host, *house, roomIndex, pages).Write();
}

// The conversion gives one byte per character. Text that passed through HtmlEscape loses nothing
// here, because characters above 0xff are references by now; other text with such characters would
// be damaged.
QByteArray WebPageBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

QByteArray WebStyleSheet()
{
    // Has to come before the open: the linker may leave out a static library's resource
    // registration, and the path would then not be found. A failed open yields empty bytes, not an
    // error.
    InitWebControlResources();
    QFile file(QStringLiteral(":/web/lumidor.css"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Lines ended by CR LF, as every text the web control sends.
    QByteArray text;
    // Empty lines are left out, including the piece after the last line end: "a\n\nb\n" splits
    // into four pieces and gives just the lines "a" and "b".
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            text += line + "\r\n";
    }
    return text;
}

} // namespace lumidor
