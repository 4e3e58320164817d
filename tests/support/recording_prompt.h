#pragma once

// The program's questions answered from a script and recorded: no box is ever shown.

#include "program/program_prompt.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace lumidor::test {

class TRecordingPrompt final : public IProgramPrompt
{
public:
    // The answers to give, oldest first; with none left, the request's default button.
    std::deque<TPromptButton> Answers;
    QList<TPromptRequest> Requests;
    // Runs while a question is open, before it is answered.
    std::function<void()> WhileOpen;

    TPromptButton Ask(const TPromptRequest &request) override
    {
        Requests.append(request);
        if (WhileOpen)
            WhileOpen();
        if (Answers.empty())
            return request.Default;
        const TPromptButton answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const TPromptRequest &request : Requests)
            texts.append(request.Text);
        return texts;
    }
};

} // namespace lumidor::test
