// lumidor-test: gui
// The options dialog: what it shows when it opens, the port check, the controls each controller
// kind enables, the wake-up address field, and what Apply, OK and Cancel hand on.
#include "app/options/options_dialog.h"

#include "app/options/page_communication.h"
#include "app/options/page_general.h"
#include "app/options/page_location.h"
#include "app/options/page_relay.h"
#include "app/options/page_server.h"
#include "app/options/page_speech.h"
#include "app/options/page_tweaks.h"
#include "app/options/page_web_server.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/web_request.h"
#include "platform/ui/message_dlg.h"
#include "program/options/options_applier.h"
#include "program/options/options_fakes.h"
#include "program/options/options_opening.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace K = keys;

// Runs the real dialog and the real TOptionsApplier, with only the program behind them replaced.
// An Apply goes from the page's controls through the callback given in Open() to the applier, and
// ends in Settings() and program.Calls, where the tests look for its effects.
class OptionsDialog : public ::testing::Test
{
protected:
    OptionsDialog()
    {
        // Has to come before any Open(), which reads its values from Settings().
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        MessageDlgHook::Reset();
        // Answers each box with OK so that no test blocks on one. The boxes are not ignored: the
        // hook keeps the requests, and the tests compare them through Boxes().
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
        // The order matters: tests pick /dev/ttyUSB0 as index 1 of the port list.
        context.ComPorts = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
        context.FirstComPort = QStringLiteral("/dev/ttyS0");
        context.Speech = {true, true};
        // The order matters here too: Alto, the first, is what the dialog falls back to when the
        // stored voice is gone.
        context.Voices = [] { return QStringList{QStringLiteral("Alto"), QStringLiteral("Bass")}; };
        // The callbacks hold the fixture's address, so a dialog may not outlive it. The tests keep
        // their dialogs in local variables, which are gone before the fixture is destroyed.
        context.SetVoice = [this](const QString &voice) {
            voices << voice;
            return true;
        };
        context.Say = [this](const QString &text) { spoken << text; };
    }
    ~OptionsDialog() override
    {
        MessageDlgHook::Reset();
        FreeSettings();
    }

    // Settings and context are taken as they are at this call, so a test must change them first.
    // The same recorder answers the opening's questions about desktop and controller and later
    // receives what is applied. The page number counts from 0.
    std::unique_ptr<TOptionsPagesDlg> Open(int page = 0)
    {
        TOptionsOpening opening;
        opening.FirstComPort = context.FirstComPort;
        opening.Desktop = &program;
        opening.ProgramPath = QStringLiteral("/opt/lumidor/lumidor");
        opening.Controller = &program;
        return std::make_unique<TOptionsPagesDlg>(
            nullptr, ReadOptionsEdit(Settings(), opening), context,
            [this](TOptionsEdit &stored, TOptionsEdit &edited) {
                ++applied;
                // Copied before Apply, which gets both edits by non-const reference and may change
                // them. The copy therefore keeps what the user asked for, even if a server then
                // fails to start.
                lastEdited = edited;
                return TOptionsApplier(program.Targets()).Apply(stored, edited);
            },
            page);
    }
    // The texts of the boxes since the hook was last reset, in the order they appeared, so a
    // comparison also catches a box shown twice.
    static QStringList Boxes()
    {
        QStringList texts;
        for (const TMessageDlgRequest &request : MessageDlgHook::Requests())
            texts << request.Text;
        return texts;
    }

    test::TempXdg xdg;
    test::TRecordingProgram program;
    TOptionsDialogContext context;
    // Counts the calls that reached the applier. An edit refused by a page's own check leaves it
    // unchanged, which is how tests tell a refusal from an apply.
    int applied = 0;
    TOptionsEdit lastEdited;
    QStringList voices;
    QStringList spoken;
};

// One stored setting and the text a control must show for it. The value is kept as text so that a
// row can also store something invalid, and numbers on the page are turned into text for a uniform
// comparison.
struct OpeningCase
{
    const char *name;
    QLatin1String section;
    QLatin1String ident;
    const char *stored; // nullptr: missing
    std::function<QString(TOptionsPagesDlg &)> shown;
    const char *expected;
};

TEST_F(OptionsDialog, OpeningShowsTheStoredValuesAndDefaultsForMissingOrInvalidOnes)
{
    const auto serverPort = [](TOptionsPagesDlg &d) { return d.Server->txtServerPort->text(); };
    const auto clientPort = [](TOptionsPagesDlg &d) { return d.Communication->txtClientPort->text(); };
    const auto kind = [](TOptionsPagesDlg &d) {
        // The button's id is the stored number of the kind, not its position on the page, so the
        // setting "5" must give 5 here.
        return QString::number(d.Communication->rgCommunication->checkedId());
    };
    const auto comPort = [](TOptionsPagesDlg &d) { return d.Communication->cboComPort->currentText(); };
    const auto house = [](TOptionsPagesDlg &d) { return d.General->cboActiveHouseCode->currentText(); };
    const auto latitude = [](TOptionsPagesDlg &d) {
        return QString::number(d.Location->LatitudeDegreesUpDown->value());
    };
    const auto powerDown = [](TOptionsPagesDlg &d) { return d.Relay->cboPowerDownTimeout->currentText(); };
    const auto dimStep = [](TOptionsPagesDlg &d) {
        return QString::number(d.Tweaks->DimStepUpDown->value());
    };
    const auto mac = [](TOptionsPagesDlg &d) { return d.Communication->mtxtMACAddress->text(); };
    const auto userName = [](TOptionsPagesDlg &d) { return d.WebServer->txtWebServerUserName->text(); };
    const auto password = [](TOptionsPagesDlg &d) { return d.WebServer->txtWebServerPassword->text(); };
    const auto updates = [](TOptionsPagesDlg &d) { return d.General->cboCheckForUpdate->currentText(); };
    // Invalid values are treated in two ways. Some fall back to a default: port 70000 shows 10101,
    // kind 9 shows 1, house Z shows A. Others are cut to the nearest end of the range: latitude
    // 359 shows 90, dim step 1 shows 5.
    const OpeningCase cases[] = {
        {"server port missing", K::Network::Section, K::Network::ServerPort.Key, nullptr, serverPort,
         "10101"},
        {"server port", K::Network::Section, K::Network::ServerPort.Key, "2000", serverPort, "2000"},
        {"server port too big", K::Network::Section, K::Network::ServerPort.Key, "70000", serverPort,
         "10101"},
        {"client port", K::Network::Section, K::Network::ClientPort.Key, "1111", clientPort, "1111"},
        {"kind missing", K::Interface::Section, K::Interface::Kind.Key, nullptr, kind, "1"},
        {"kind network", K::Interface::Section, K::Interface::Kind.Key, "5", kind, "5"},
        {"kind unknown", K::Interface::Section, K::Interface::Kind.Key, "9", kind, "1"},
        {"port missing", K::Interface::Section, K::Interface::ComPort.Key, nullptr, comPort, "/dev/ttyS0"},
        {"port listed", K::Interface::Section, K::Interface::ComPort.Key, "/dev/ttyUSB0", comPort,
         "/dev/ttyUSB0"},
        {"house", K::Controller::Section, K::Controller::ActiveHousecode.Key, "P", house, "P"},
        {"house no letter", K::Controller::Section, K::Controller::ActiveHousecode.Key, "Z", house, "A"},
        {"latitude", K::Location::Section, K::Location::LatitudeDegrees.Key, "52", latitude, "52"},
        {"latitude beyond the pole", K::Location::Section, K::Location::LatitudeDegrees.Key, "359", latitude,
         "90"},
        {"power down", K::Relay::Section, K::Relay::PowerDownTimeout.Key, "12", powerDown, "12s"},
        {"power down odd", K::Relay::Section, K::Relay::PowerDownTimeout.Key, "13", powerDown, "0s"},
        {"dim step", K::Tweaks::Section, K::Tweaks::DimStep.Key, "20", dimStep, "20"},
        {"dim step too small", K::Tweaks::Section, K::Tweaks::DimStep.Key, "1", dimStep, "5"},
        {"mac missing", K::WakeOnLan::Section, K::WakeOnLan::Mac.Key, nullptr, mac, "01-23-45-67-89-AB"},
        {"user missing", K::WebServer::Section, K::WebServer::UserName.Key, nullptr, userName, "User name"},
        {"password missing", K::Passwords::Section, K::Passwords::WebPassword.Key, nullptr, password,
         "Kelvinto"},
        {"updates weekly", K::Startup::Section, K::Startup::CheckForUpdates.Key, "3", updates, "Weekly"},
    };
    for (const OpeningCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            Settings().WriteString(c.section, c.ident, QLatin1String(c.stored));
        auto dialog = Open();
        EXPECT_EQ(c.shown(*dialog), QLatin1String(c.expected));
        // Filling the controls must not count as an edit, even where the page shows something
        // other than what is stored, as with 10101 for a stored 70000.
        EXPECT_FALSE(dialog->cmdApply->isEnabled());
        // Each row must start from defaults. A kind left over from an earlier row, for instance,
        // would change which controls and checks the following rows meet.
        Settings().DeleteKey(c.section, c.ident);
    }
    // None of these corrections is announced; the port that is reserved or missing, which does
    // raise a box, has tests of its own.
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(OptionsDialog, ItsPagesCaptionsAndButtonsAreThoseOfTheDialog)
{
    auto dialog = Open(5);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    // The order is part of the contract, because Open() and callers of the dialog address pages by
    // position: 1 is Communication, 5 is Location.
    const QStringList captions = {"General",    "Communication", "Macro / timer", "Server",
                                  "Web server", "Location",      "Speech",        "Relay (CP10 only)",
                                  "Tweaks",     "Logging",       "Scripting"};
    ASSERT_EQ(dialog->PageControl->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(dialog->PageControl->tabText(i), captions[i]);
    EXPECT_EQ(dialog->PageControl->tabToolTip(3),
              QStringLiteral("Configure the server for Android and PC clients"));
    EXPECT_EQ(dialog->PageControl->currentIndex(), 5);
    EXPECT_TRUE(dialog->cmdOK->isDefault());
    EXPECT_FALSE(dialog->cmdApply->isEnabled());
    EXPECT_EQ(dialog->Server->txtServerPassword->echoMode(), QLineEdit::Password);
}

TEST_F(OptionsDialog, PortFieldsAreCheckedAsTheUserTypes)
{
    auto dialog = Open();
    // The group finds its buttons by kind number, so the cast gives the right button whatever its
    // place on the page.
    dialog->Communication->rgCommunication->button(int(TInterfaceKind::Network))->click();
    QLineEdit *client = dialog->Communication->txtClientPort;
    client->clear();
    // The x is not accepted, so the field sees 7, 70, 700, 7000 and 70000. The last exceeds the
    // largest port and is cut to 65535.
    QTest::keyClicks(client, QStringLiteral("7x0000"));
    EXPECT_EQ(client->text(), QStringLiteral("65535"));
    // QLineEdit::setText() clears the modified flag, so a field that corrects its own text has to
    // end up marked as modified, or the edit would not be noticed.
    EXPECT_TRUE(client->isModified());
    EXPECT_TRUE(dialog->cmdApply->isEnabled());
    client->clear();
    QTest::keyClicks(client, QStringLiteral("0"));
    EXPECT_EQ(client->text(), QStringLiteral("1"));

    // Network disables both server boxes, and click() does nothing on a disabled button. A kind
    // with a controller attached here has to be selected before they can be ticked.
    dialog->Communication->rgCommunication->button(int(TInterfaceKind::CM11A))->click();
    dialog->Server->chkServer->click();
    dialog->WebServer->chkWebServer->click();
    QLineEdit *server = dialog->Server->txtServerPort;
    server->clear();
    // The check strikes at the fourth digit, when the text becomes the web server's port, and puts
    // the field back to 10101. The web field below mirrors this: 10101 is turned into 1111.
    QTest::keyClicks(server, QStringLiteral("1111"));
    EXPECT_EQ(server->text(), QStringLiteral("10101"));
    QLineEdit *web = dialog->WebServer->txtWebServerPort;
    web->clear();
    QTest::keyClicks(web, QStringLiteral("10101"));
    EXPECT_EQ(web->text(), QStringLiteral("1111"));
    EXPECT_EQ(Boxes(), (QStringList{"Port 1111 is reserved for the Lumidor web server.",
                                    "Port 10101 is reserved for the Lumidor server."}));
}

TEST_F(OptionsDialog, AStoredReservedPortIsExplainedButNotWrittenUnlessEdited)
{
    Settings().Write(K::Network::ServerPort, 1111);
    auto dialog = Open();
    EXPECT_EQ(Boxes(), QStringList{"Port 1111 is reserved for the Lumidor web server."});
    EXPECT_EQ(dialog->Server->txtServerPort->text(), QStringLiteral("10101"));
    // An unrelated edit, so that SaveSettings() has something to apply while the port field stays
    // untouched.
    dialog->General->chkStartMinimized->click();
    ASSERT_TRUE(dialog->SaveSettings());
    // The field shows 10101 but 1111 stays stored. What is written must depend on whether the user
    // edited the field, not on whether its text differs from the setting.
    EXPECT_EQ(Settings().ReadInteger(K::Network::Section, K::Network::ServerPort.Key, 0), 1111);
}

TEST_F(OptionsDialog, TheSelectedKindEnablesItsControls)
{
    auto dialog = Open();
    TCommunicationPage &c = *dialog->Communication;
    // No kind is stored, so the dialog opens on CM11A: a serial port, no address, and a server
    // that may be ticked. Its port field waits for the tick.
    EXPECT_TRUE(c.cboComPort->isEnabled());
    EXPECT_FALSE(c.txtIPAddress->isEnabled());
    EXPECT_TRUE(dialog->Server->chkServer->isEnabled());
    EXPECT_FALSE(dialog->Server->txtServerPort->isEnabled());

    c.rgCommunication->button(int(TInterfaceKind::Network))->click();
    EXPECT_FALSE(c.cboComPort->isEnabled());
    EXPECT_TRUE(c.txtIPAddress->isEnabled());
    EXPECT_TRUE(c.mtxtMACAddress->isEnabled());
    EXPECT_FALSE(dialog->Server->chkServer->isEnabled());
    EXPECT_FALSE(dialog->WebServer->chkWebServer->isEnabled());
    EXPECT_TRUE(dialog->cmdApply->isEnabled());

    // Coming from Network, this also shows that the selection gives controls back: the click on
    // chkServer below has an effect only if the box is enabled again.
    c.rgCommunication->button(int(TInterfaceKind::CM17A))->click();
    EXPECT_TRUE(dialog->Tweaks->DimStepUpDown->isEnabled());
    EXPECT_FALSE(dialog->General->chkRequestHail->isEnabled());
    dialog->Server->chkServer->click();
    EXPECT_TRUE(dialog->Server->txtServerPort->isEnabled());
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(OptionsDialog, APortThatIsNotThereIsExplainedForASerialKindOnly)
{
    Settings().WriteString(K::Interface::Section, K::Interface::ComPort.Key, QStringLiteral("/dev/ttyGone"));
    // With Network stored, the missing port does not matter at opening. The box is due only when a
    // kind that uses the serial port is selected, which CM15A is not.
    Settings().Write(K::Interface::Kind, 5);
    auto dialog = Open();
    EXPECT_TRUE(Boxes().isEmpty());
    dialog->Communication->rgCommunication->button(int(TInterfaceKind::CM15A))->click();
    EXPECT_TRUE(Boxes().isEmpty());
    dialog->Communication->rgCommunication->button(int(TInterfaceKind::CM11A))->click();
    EXPECT_EQ(Boxes(), QStringList{"Wrong COM port selected, select a valid COM port in Options"});
    EXPECT_TRUE(dialog->Communication->cboComPort->currentText().isEmpty());

    // A port that is not listed but there (a simulator's terminal) is taken as it is.
    MessageDlgHook::Reset();
    // Nothing was saved, so the settings still hold Network and the missing port. Only the answer
    // to whether the port exists has changed, and it must be in the context before the dialog is
    // opened.
    context.PortExists = [](const QString &port) { return port == QStringLiteral("/dev/ttyGone"); };
    dialog = Open();
    dialog->Communication->rgCommunication->button(int(TInterfaceKind::CM11A))->click();
    EXPECT_EQ(dialog->Communication->cboComPort->currentText(), QStringLiteral("/dev/ttyGone"));
    EXPECT_TRUE(Boxes().isEmpty());
}

// An unplugged adapter's port is not listed: Apply of anything else keeps it (and the controller
// is not replaced); a port the user picks is stored.
TEST_F(OptionsDialog, AStoredPortThatIsNotThereSurvivesApplyUntilTheUserPicksAnother)
{
    // The kind is left at its default, CM11A, so the box already appears while the dialog opens.
    Settings().WriteString(K::Interface::Section, K::Interface::ComPort.Key, QStringLiteral("/dev/ttyGone"));
    auto dialog = Open();
    EXPECT_EQ(Boxes(), QStringList{"Wrong COM port selected, select a valid COM port in Options"});
    dialog->General->chkStartMinimized->click();
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(Settings().ReadString(K::Interface::Section, K::Interface::ComPort.Key, {}), "/dev/ttyGone");
    EXPECT_FALSE(program.Calls.contains(QStringLiteral("FreeController")));

    QComboBox *port = dialog->Communication->cboComPort;
    port->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user. The
    // test emits it to stand for that choice.
    emit port->activated(1);
    ASSERT_TRUE(dialog->cmdApply->isEnabled());
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(Settings().ReadString(K::Interface::Section, K::Interface::ComPort.Key, {}), "/dev/ttyUSB0");
    EXPECT_TRUE(program.Calls.contains(QStringLiteral("CreateController 1 /dev/ttyUSB0 127.0.0.1")));
}

TEST_F(OptionsDialog, TheWakeUpAddressTakesUpperCaseHexOnlyAndExplainsAGap)
{
    Settings().Write(K::Interface::Kind, 5);
    auto dialog = Open();
    TMacAddressEdit *mac = dialog->Communication->mtxtMACAddress;
    mac->clear();
    mac->setCursorPosition(0);
    // The lower-case a and c are dropped, not converted, which leaves 0, 1, B and 2 for the first
    // two groups.
    QTest::keyClicks(mac, QStringLiteral("0a1B2c"));
    EXPECT_EQ(mac->displayText(), QStringLiteral("01-B2-__-__-__-__"));
    EXPECT_FALSE(mac->Complete());
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(Boxes(), QStringList{"Please fill in a valid MAC address"});
    // The refusal puts the cursor on the first gap: "01-B2-" is six characters long. The next
    // eight digits can be typed from there without moving it.
    EXPECT_EQ(mac->cursorPosition(), 6);

    QTest::keyClicks(mac, QStringLiteral("334455AA"));
    EXPECT_TRUE(mac->Complete());
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(Settings().ReadString(K::WakeOnLan::Section, K::WakeOnLan::Mac.Key, {}), "01-B2-33-44-55-AA");
}

// Leaving the address incomplete for Apply explains the gap once, not on the way out of the
// field and again on Apply.
TEST_F(OptionsDialog, ApplyWithAnIncompleteAddressExplainsItOnce)
{
    Settings().Write(K::Interface::Kind, 5);
    // Opened on the Communication page, because the address field must be visible to take the
    // focus.
    auto dialog = Open(1);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    TMacAddressEdit *mac = dialog->Communication->mtxtMACAddress;
    mac->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mac->hasFocus(); }));
    mac->setCursorPosition(3);
    QTest::keyClick(mac, Qt::Key_Backspace);
    ASSERT_FALSE(mac->Complete());
    // A mouse click, unlike click(), can move the focus to the button before the button acts. That
    // lets both the field's check on leaving and the check on Apply come into play.
    QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);
    // Whatever the focus change left queued has run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Boxes(), QStringList{"Please fill in a valid MAC address"});
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(mac->hasFocus());
}

// A user name and password a browser cannot send within the web server's request line are
// refused with a message, so they are never stored to lock every browser out.
TEST_F(OptionsDialog, AWebLoginTooLongForABrowserIsRefused)
{
    auto dialog = Open();
    TWebServerPage &web = *dialog->WebServer;
    web.chkWebServer->click();
    // One character goes to the colon, so this is what user name and password may take up
    // together.
    const int longest = int(MaxBasicCredentialsLength()) - 1;
    // With the colon and an eight-letter password, the longest user name that fits.
    web.txtWebServerUserName->setText(QString(longest - 8, QLatin1Char('u')));
    // setText() leaves the field unmodified, so the flag is set by hand to make the text count as
    // typed by the user.
    web.txtWebServerUserName->setModified(true);
    // Nine letters here, with longest - 8 in the user name, make longest + 1: a single character
    // too many.
    web.txtWebServerPassword->setText(QStringLiteral("Kelvinto!"));
    web.txtWebServerPassword->setModified(true);
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(Boxes(), QStringList{LoginTooLongText.arg(longest)});
    // The dialog opened on its first page, so the refusal has to bring the page with the faulty
    // login to the front.
    EXPECT_EQ(dialog->PageControl->currentWidget(), &web);
    EXPECT_FALSE(Settings().ValueExists(K::WebServer::Section, K::WebServer::UserName.Key));

    // The longest that fits is stored.
    web.txtWebServerPassword->setText(QStringLiteral("Kelvinto"));
    web.txtWebServerPassword->setModified(true);
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(Settings().ReadString(K::WebServer::Section, K::WebServer::UserName.Key, {}).size(),
              longest - 8);
}

// The place is cut back onto the earth when it is stored (90 degrees and some minutes is the
// pole): the page then shows what was stored.
TEST_F(OptionsDialog, TheLocationPageShowsThePlaceAsStored)
{
    auto dialog = Open(5);
    TLocationPage &place = *dialog->Location;
    place.LatitudeDegreesUpDown->setValue(90);
    place.LatitudeMinutesUpDown->setValue(59);
    place.LongitudeDegreesUpDown->setValue(180);
    place.LongitudeSecondsUpDown->setValue(30);
    ASSERT_TRUE(dialog->SaveSettings());
    // The default of -1 tells a stored 0 from a value that was never written.
    EXPECT_EQ(Settings().ReadInteger(K::Location::Section, K::Location::LatitudeMinutes.Key, -1), 0);
    const QSpinBox *shown[] = {place.LatitudeDegreesUpDown,  place.LatitudeMinutesUpDown,
                               place.LatitudeSecondsUpDown,  place.LongitudeDegreesUpDown,
                               place.LongitudeMinutesUpDown, place.LongitudeSecondsUpDown};
    QList<int> values;
    for (const QSpinBox *upDown : shown)
        values << upDown->value();
    // 90 degrees 59 minutes becomes 90, 0, 0, and 180 degrees 30 seconds becomes 180, 0, 0.
    // Degrees are kept while minutes and seconds beyond the limit are dropped.
    EXPECT_EQ(values, (QList<int>{90, 0, 0, 180, 0, 0}));
    EXPECT_FALSE(dialog->cmdApply->isEnabled());
}

TEST_F(OptionsDialog, ApplyShowsWhatWasAppliedAndOkCancelFollowApply)
{
    auto dialog = Open();
    dialog->WebServer->chkWebServer->click();
    // Makes StartWebServer() fail and write the setting back as off. The callback still receives
    // the ticked box, as lastEdited shows.
    program.WebStarts = false;
    dialog->cmdApply->click();
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(lastEdited.Values.WebServer);
    // The server did not start: its box comes back unticked and nothing counts as changed.
    EXPECT_FALSE(dialog->WebServer->chkWebServer->isChecked());
    EXPECT_FALSE(dialog->cmdApply->isEnabled());
    dialog->cmdOK->click();
    // OK with nothing left to apply closes the dialog without calling the applier again. With a
    // pending edit, as in the last dialog below, it applies first.
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    dialog = Open();
    dialog->General->chkMinimizeOnClose->click();
    dialog->cmdCancel->click();
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(Settings().ValueExists(K::Window::Section, K::Window::MinimizeOnClose.Key));
    dialog = Open();
    dialog->General->chkMinimizeOnClose->click();
    dialog->cmdOK->click();
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(Settings().ReadBool(K::Window::Section, K::Window::MinimizeOnClose.Key, false));
}

TEST_F(OptionsDialog, AVoiceThatIsGoneIsExplainedAndAChosenOneIsSpoken)
{
    Settings().Write(K::Speech::Voice, QStringLiteral("Tenor"));
    Settings().Write(K::Controller::TextToSpeechUpdates, true);
    auto dialog = Open();
    EXPECT_EQ(
        Boxes(),
        QStringList{"Previously selected voice cannot be found anymore, default voice has been selected"});
    EXPECT_EQ(dialog->Speech->cboVoices->currentText(), QStringLiteral("Alto"));
    // Falling back already selects the voice in the speech output. It is not spoken, though: the
    // list of spoken texts further down holds just the voice picked by hand.
    EXPECT_EQ(voices, QStringList{"Alto"});
    dialog->Speech->cboVoices->setCurrentIndex(1);
    emit dialog->Speech->cboVoices->activated(1);
    EXPECT_EQ(voices, (QStringList{"Alto", "Bass"}));
    EXPECT_EQ(spoken, QStringList{"Bass"});
    EXPECT_TRUE(dialog->cmdApply->isEnabled());

    // Without speech output the list is empty and the boxes cannot be switched; the stored voice
    // is kept.
    context.Speech.OutputOK = false;
    dialog = Open();
    EXPECT_EQ(dialog->Speech->cboVoices->count(), 0);
    EXPECT_FALSE(dialog->Speech->cboVoices->isEnabled());
    EXPECT_FALSE(dialog->Speech->chkTextToSpeechUpdates->isEnabled());
    EXPECT_EQ(dialog->Edited().Values.Voice, QStringLiteral("Tenor"));
}

TEST_F(OptionsDialog, TheDegreeFieldsWrapAtTheEdgeOfTheWorld)
{
    auto dialog = Open();
    QSpinBox *latitude = dialog->Location->LatitudeDegreesUpDown;
    // The field starts at 0, so one step down wraps to 90 and one step up from there returns to 0.
    latitude->stepBy(-1);
    EXPECT_EQ(latitude->value(), 90);
    latitude->stepBy(1);
    EXPECT_EQ(latitude->value(), 0);
    dialog->Location->LongitudeDegreesUpDown->stepBy(-1);
    EXPECT_EQ(dialog->Location->LongitudeDegreesUpDown->value(), 180);
    // The first call takes the field to its lower end, 5, where it stops; the single step after it
    // wraps to the upper end, 20.
    dialog->Tweaks->DimStepUpDown->stepBy(-3);
    dialog->Tweaks->DimStepUpDown->stepBy(-1);
    EXPECT_EQ(dialog->Tweaks->DimStepUpDown->value(), 20);
    EXPECT_TRUE(dialog->cmdApply->isEnabled());
}

} // namespace
} // namespace lumidor
