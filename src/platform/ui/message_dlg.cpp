#include "platform/ui/message_dlg.h"

#include "platform/ui/dialog_hook.h"
#include "platform/ui/main_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <deque>
#include <memory>
#include <optional>

namespace lumidor {

namespace {

TDialogHook<TMessageDlgRequest, int> &Hook()
{
    static TDialogHook<TMessageDlgRequest, int> hook;
    return hook;
}

struct TButtonInfo
{
    TMsgDlgBtn button;
    const char *caption;
    QMessageBox::ButtonRole role;
    int result;
};

// In the order the buttons appear.
const TButtonInfo kButtons[] = {
    {mbYes, QT_TRANSLATE_NOOP("MessageDlg", "&Yes"), QMessageBox::YesRole, mrYes},
    {mbNo, QT_TRANSLATE_NOOP("MessageDlg", "&No"), QMessageBox::NoRole, mrNo},
    {mbOK, QT_TRANSLATE_NOOP("MessageDlg", "OK"), QMessageBox::AcceptRole, mrOk},
    {mbCancel, QT_TRANSLATE_NOOP("MessageDlg", "Cancel"), QMessageBox::RejectRole, mrCancel},
    {mbAbort, QT_TRANSLATE_NOOP("MessageDlg", "&Abort"), QMessageBox::RejectRole, mrAbort},
    {mbRetry, QT_TRANSLATE_NOOP("MessageDlg", "&Retry"), QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, QT_TRANSLATE_NOOP("MessageDlg", "&Ignore"), QMessageBox::AcceptRole, mrIgnore},
    {mbAll, QT_TRANSLATE_NOOP("MessageDlg", "&All"), QMessageBox::YesRole, mrAll},
    {mbNoToAll, QT_TRANSLATE_NOOP("MessageDlg", "N&o to All"), QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, QT_TRANSLATE_NOOP("MessageDlg", "Yes to &All"), QMessageBox::YesRole, mrYesToAll},
    {mbHelp, QT_TRANSLATE_NOOP("MessageDlg", "&Help"), QMessageBox::HelpRole, mrHelp},
    {mbClose, QT_TRANSLATE_NOOP("MessageDlg", "&Close"), QMessageBox::RejectRole, mrClose},
};

// The box itself: centred (over the main window, or on the screen) once its size is known, and
// announced to the main window.
class TCenteredMessageBox final : public QMessageBox
{
public:
    TCenteredMessageBox(Icon icon, const QString &title, const QString &text, bool overMainWindow)
        : QMessageBox(icon, title, text, QMessageBox::NoButton, MainWidget()), m_overMainWindow(overMainWindow)
    {
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        CenterOverOwner(this, m_overMainWindow ? MainWidget() : nullptr);
        RunDialogShowHandler(this);
    }

private:
    bool m_overMainWindow;
};

QString Title(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::tr("Warning");
    case TMsgDlgType::mtError:
        return QMessageBox::tr("Error");
    case TMsgDlgType::mtInformation:
        return QMessageBox::tr("Information");
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::tr("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon Icon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int CenteredMessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    return ShowMessageDlg({message, type, buttons, helpContext});
}

int ShowMessageDlg(const TMessageDlgRequest &request)
{
    if (const std::optional<int> answer = Hook().Ask(request))
        return *answer;
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        qWarning("A message box was asked for outside the main thread: not shown");
        return mrNone;
    }

    const TMsgDlgButtons buttons = request.Buttons;
    TCenteredMessageBox box(Icon(request.Type), Title(request.Type), request.Text, request.Centered);
    box.setWindowModality(Qt::ApplicationModal);
    box.setProperty("helpContext", request.HelpContext);
    QList<std::pair<QAbstractButton *, int>> shown;
    for (const TButtonInfo &info : kButtons) {
        if (!(buttons & info.button))
            continue;
        QPushButton *button =
            box.addButton(QCoreApplication::translate("MessageDlg", info.caption), info.role);
        shown.append({button, info.result});
    }
    if (shown.isEmpty())
        shown.append(
            {box.addButton(QCoreApplication::translate("MessageDlg", "OK"), QMessageBox::AcceptRole), mrOk});

    auto find = [&](int result) -> QAbstractButton * {
        for (const auto &[button, r] : shown)
            if (r == result)
                return button;
        return nullptr;
    };
    // Default: the one asked for, else OK, else Yes, else Retry; cancel (Escape and the close
    // box): Cancel, else No, else OK; with none of these, the first button.
    QAbstractButton *defaultButton = request.Default != mrNone ? find(request.Default) : nullptr;
    if (!defaultButton)
        defaultButton = find(mrOk);
    if (!defaultButton)
        defaultButton = find(mrYes);
    if (!defaultButton)
        defaultButton = find(mrRetry);
    if (!defaultButton)
        defaultButton = shown.first().first;
    box.setDefaultButton(qobject_cast<QPushButton *>(defaultButton));
    QAbstractButton *cancelButton = find(mrCancel);
    if (!cancelButton)
        cancelButton = find(mrNo);
    if (!cancelButton)
        cancelButton = find(mrOk);
    if (cancelButton)
        box.setEscapeButton(cancelButton);

    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        clicked = cancelButton;
    for (const auto &[button, result] : shown)
        if (button == clicked)
            return result;
    return mrCancel;
}

namespace MessageDlgHook {

void SetNextAnswer(int modalResult)
{
    Hook().SetNextAnswer(modalResult);
}
void SetResponder(std::function<int(const TMessageDlgRequest &)> responder)
{
    Hook().SetResponder(std::move(responder));
}
QList<TMessageDlgRequest> Requests()
{
    return Hook().Requests();
}
void Reset()
{
    Hook().Reset();
}

#if defined(LUMIDOR_TEST_HOOKS)

namespace {

const std::pair<const char *, int> kAnswerNames[] = {
    {"OK", mrOk},         {"Cancel", mrCancel}, {"Abort", mrAbort},     {"Retry", mrRetry},
    {"Ignore", mrIgnore}, {"Yes", mrYes},       {"No", mrNo},           {"Close", mrClose},
    {"Help", mrHelp},     {"All", mrAll},       {"NoToAll", mrNoToAll}, {"YesToAll", mrYesToAll},
};

QByteArray AnswerName(int answer)
{
    for (const auto &[name, result] : kAnswerNames)
        if (result == answer)
            return name;
    return QByteArray::number(answer);
}

// What Escape answers: Cancel, else No, else OK (the box's own rule).
int EscapeAnswer(TMsgDlgButtons buttons)
{
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    return mrOk;
}

} // namespace

void AnswerFromEnvironment()
{
    const QString path = qEnvironmentVariable(kAnswersVariable);
    if (path.isEmpty())
        return;
    auto answers = std::make_shared<std::deque<int>>();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            for (const auto &[name, result] : kAnswerNames)
                if (line.trimmed() == name)
                    answers->push_back(result);
        }
    }
    const QString record = path + QStringLiteral(".asked");
    Hook().SetResponder([answers, record](const TMessageDlgRequest &request) {
        int answer = EscapeAnswer(request.Buttons);
        if (!answers->empty()) {
            answer = answers->front();
            answers->pop_front();
        }
        QByteArray text = request.Text.toUtf8();
        text.replace('\\', "\\\\").replace('\n', "\\n");
        QFile asked(record);
        if (asked.open(QIODevice::WriteOnly | QIODevice::Append))
            asked.write(QByteArray::number(QCoreApplication::applicationPid()) + '\t' + AnswerName(answer) +
                        '\t' + text + '\n');
        return answer;
    });
}

bool EnvironmentAnswersAvailable()
{
    return true;
}

#else

void AnswerFromEnvironment() {}

bool EnvironmentAnswersAvailable()
{
    return false;
}

#endif

} // namespace MessageDlgHook

} // namespace lumidor
