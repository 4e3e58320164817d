#include "support/web_request_fuzz.h"

#include "comm/web_request.h"

#include <cstdio>
#include <cstdlib>

namespace lumidor::test {

namespace {

[[noreturn]] void Broken(const char *what, const QString &path)
{
    std::fprintf(stderr, "web request reader: %s (path %s)\n", what, path.toUtf8().constData());
    std::abort();
}

} // namespace

int FuzzWebRequest(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = (data[0] & 63) + 1;
    TMemoryWebSource source(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)), piece);
    TWebRequestLimits limits;
    limits.MaxLineLength = 96;
    limits.MaxHeaderLines = 8;
    limits.MaxBodyLength = 64;
    TWebRequestReader reader(source, limits);
    for (int requests = 0; requests < 1000; ++requests) {
        TWebRequest request;
        if (reader.ReadRequest(request) != TWebReadResult::Request)
            break;
        QString path = request.Path;
        if (path.size() > limits.MaxLineLength)
            Broken("path longer than a line", path);
        if (request.LogLines.size() > limits.MaxHeaderLines)
            Broken("more lines than allowed", path);
        for (const QChar c : path) {
            if (c.unicode() <= ' ' || c.unicode() >= 0x7f)
                Broken("path with a blank or a control character", path);
        }
        for (const QByteArray &line : request.LogLines) {
            if (line.startsWith("Authorization") && line != "Authorization")
                Broken("credentials in a loggable line", path);
        }
        TakeRoomPrefix(path);
        const TWebCommand command = ParseWebCommand(path);
        if (command.House < 'A' || command.House > 'P' || command.Unit < 1 || command.Unit > 16)
            Broken("address out of range", path);
        if (command.Kind == TWebCommandKind::Dims && (command.Level < 0 || command.Level > 100))
            Broken("level out of range", path);
    }
    return 0;
}

} // namespace lumidor::test
