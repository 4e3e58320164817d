#pragma once

#include "comm/http_fetch.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>

namespace lumidor {

// System error texts in the program's one format: the system's text without surrounding
// blanks, " (", the code, ")"; or "unknown error (" code ")" when the system has no text for
// the code. Codes are errno values.
QString SystemErrorText(int code);

// Code := the calling thread's last error (errno), Text := its text as above.
void ErrorCodeText(int &code, QString &text);
// The same text without the code out-parameter.
QString LastErrorText();

// Logs SocketErrorText, so a connection thread reports a failing socket instead of ending on it.
void LogSocketError(int errorCode);
// "Socket error: " + the text of a socket error code (errno).
QString SocketErrorText(int errorCode);

// One address of one network interface, as GetLocalIPAddress weighs it.
struct TInterfaceAddress
{
    QHostAddress Address;
    bool Up = false;       // the interface is up and running
    bool Loopback = false; // the interface is the loopback
};

// The computer's address as the source of the commands it sends: the first IPv4 address of an
// interface that is up and not the loopback; else the first IPv4 loopback address; "Unknown"
// when there is no IPv4 address at all.
QString GetLocalIPAddress();
// The same choice over a given list (the system's interfaces in GetLocalIPAddress).
QString ChooseLocalIPAddress(const QList<TInterfaceAddress> &addresses);

// The whole text within 30 seconds, at most 1 MiB of it (the rest is not read).
TFetchLimits DownloadTextLimits(std::chrono::milliseconds total = std::chrono::seconds(30));

// Reads a web resource as text. Blocks its caller while it runs in a thread of its own (use it
// from a worker; the main thread fetches with THttpFetch and keeps answering). Text is the body
// read in blocks of at most 1024 bytes, each block cut at its first zero byte, then decoded as
// UTF-8. The result is true when the resource could be opened (an HTTP answer below 400
// arrived; a read error later keeps what arrived and the result true), false when it could not
// (no answer, an HTTP error status, the deadline passed, or a body larger than `limits` allow
// unless they cut it). The request carries the agent name "MyApp", always asks the server
// itself (no cache) and uses the system's proxy configuration.
bool DownloadText(const QUrl &url, QString &text, const TFetchLimits &limits = DownloadTextLimits());

// Text from outside (a server's answer) made safe to show in one line or log: control
// characters (line breaks included, unless `keepLineBreaks`) are written as escapes ("\n",
// "\x1b"), and it is cut to `maxChars` characters, marked by "...".
QString PrintableText(const QString &text, qsizetype maxChars, bool keepLineBreaks = false);

} // namespace lumidor
