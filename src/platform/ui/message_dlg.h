#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace lumidor {

// The kinds of message box; they give the title and the icon.
enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom,
};

// The buttons of a message box, combined with |.
enum TMsgDlgBtn : unsigned
{
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// The answer of a modal dialog.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// Shows a modal message box centred over the main window (over the screen while there is no
// main window, as in the updater) and returns the modal result of the button pressed; closing
// the box without a button gives the result of its cancel button (Cancel, else No, else OK).
// The main window's dialog-show handler runs for it. Main thread only: elsewhere it shows
// nothing and returns mrNone. The help context is kept for the help system and the tests.
int CenteredMessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);

// One message box as it was asked for.
struct TMessageDlgRequest
{
    QString Text;
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = 0;
    int HelpContext = 0;
    // The modal result of the button that Enter presses; mrNone: OK, else Yes, else Retry, else
    // the first button.
    int Default = mrNone;
    // Centred over the main window as CenteredMessageDlg is; false: the platform's plain box,
    // centred on the screen.
    bool Centered = true;
};

// Shows the box as asked, the same way as CenteredMessageDlg (modal, main thread only, through
// the test hook), with its default button and its place.
int ShowMessageDlg(const TMessageDlgRequest &request);

// How tests answer message boxes without showing them (they must never block). A queued
// answer answers the next box; with the queue empty the responder, when set, answers. Boxes
// answered so are recorded; any other box is shown for real.
namespace MessageDlgHook {
void SetNextAnswer(int modalResult);
void SetResponder(std::function<int(const TMessageDlgRequest &)> responder);
// The boxes answered through the hook, oldest first.
QList<TMessageDlgRequest> Requests();
// Forgets queued answers, the responder and the recorded boxes.
void Reset();

// A test's answers for the boxes of a program it starts (test builds only; elsewhere this does
// nothing). When the environment variable below names a file, the responder answers each box of
// this process with the next line of that file ("Yes", "No", "OK", "Cancel", "Abort", "Retry",
// "Ignore", "All", "NoToAll", "YesToAll", "Help", "Close"); with the lines used up, a box gets
// the answer of its Escape key. Each box answered appends one line to the file's name plus
// ".asked": the process id, the answer's name and the box's text (backslashes doubled, line
// breaks as "\n"), separated by tabs.
inline constexpr const char *kAnswersVariable = "LUMIDOR_TEST_MESSAGE_BOXES";
void AnswerFromEnvironment();
// Whether this build honours the variable.
bool EnvironmentAnswersAvailable();
} // namespace MessageDlgHook

} // namespace lumidor
