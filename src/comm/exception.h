#pragma once

#include <QString>

#include <stdexcept>

namespace lumidor {

// The system's one exception class: a message text, as the general exception of the program.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString &message)
        : std::runtime_error(message.toUtf8().toStdString()), m_message(message)
    {
    }
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};

// The text of any exception, for logs and crash texts.
inline QString ExceptionText(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}

} // namespace lumidor
