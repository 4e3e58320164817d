/*
 * Turns each accepted socket into a thread that answers browser requests one after another.
 * Execute drives a reader that pulls bytes through Receive; Serve then splits the path into room
 * and command, checks the credentials, runs the command and ends in one of the Send methods. Work
 * that needs the house or its pictures passes through InMain, while the network reading and
 * writing stays on the connection's thread. The thread remembers its room between requests, and
 * the pair m_answered and m_requestDeadline decides how long it may wait for the next one.
 * Connection threads hold references into TWebServer, so they have to end before it does.
 */
#include "program/web/web_server.h"

#include "comm/exception.h"
#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/passwords.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/socket_stream.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "program/web/web_commands.h"
#include "program/web/web_control_host.h"
#include "program/web/web_page.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace lumidor {

namespace {

constexpr int WebPictureSide = 64;
const QString CrashPrefix = QStringLiteral("Web server thread has crashed: ");

// An icon file holding one PNG picture (every browser reads this form).
QByteArray IconFileBytes(const QImage &image)
{
    if (image.isNull())
        return {};
    // Only shrinks, because a directory entry can describe at most 256 pixels a side. The ratio is
    // kept: 512 x 128 becomes 256 x 64, and 48 x 48 stays as it is.
    const QImage icon = image.width() > 256 || image.height() > 256
                            ? image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : image;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return {};
    // The 6-byte file header plus one 16-byte directory entry make 22 bytes. The zero fill already
    // supplies the entry's colour count and reserved byte (offsets 8 and 9), which are not written
    // below.
    QByteArray file(22, '\0');
    auto *bytes = reinterpret_cast<uchar *>(file.data());
    qToLittleEndian<quint16>(0, bytes);     // reserved
    qToLittleEndian<quint16>(1, bytes + 2); // icon
    qToLittleEndian<quint16>(1, bytes + 4); // one picture
    // Each side has a single byte, so 256 does not fit and the format writes it as 0; 48 is
    // written as 48.
    bytes[6] = uchar(icon.width() == 256 ? 0 : icon.width());
    bytes[7] = uchar(icon.height() == 256 ? 0 : icon.height());
    qToLittleEndian<quint16>(1, bytes + 10);  // planes
    qToLittleEndian<quint16>(32, bytes + 12); // bits per pixel
    // The entry ends with the length of the PNG data and its offset, which is 22 because the data
    // follows the header directly. Both change if another entry is ever added.
    qToLittleEndian<quint32>(quint32(png.size()), bytes + 14);
    qToLittleEndian<quint32>(22, bytes + 18);
    return file + png;
}

// The device picture at 64 pixels on its longer side, as JPEG of quality 70. A JPEG has no
// transparency: the picture is drawn on white, as on the device panel.
QByteArray PictureJpeg(const QImage &picture, QSize &size)
{
    // Cleared first, so that a null picture leaves 0 x 0 and not the caller's former value.
    size = {};
    if (picture.isNull())
        return {};
    // The longer side comes out as exactly 64 and the other is rounded down: 200 x 100 gives 64 x
    // 32, and 50 x 75 gives 42 x 64. SendDevicePicture relies on one side being 64. The product is
    // formed in 64 bits so that it cannot overflow.
    const int longer = std::max(picture.width(), picture.height());
    size = QSize(int(qint64(picture.width()) * WebPictureSide / longer),
                 int(qint64(picture.height()) * WebPictureSide / longer));
    QImage scaled(size, QImage::Format_RGB32);
    scaled.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded, so the drawing is complete
        // when the writer reads it.
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), picture);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(70);
    if (!writer.write(scaled))
        return {};
    return jpeg;
}

// A success answer that lets the browser keep its copy for 86400 seconds, which is one day. The
// connection stays open afterwards, so Content-Length is what tells the browser where the body
// ends.
QByteArray CachedAnswer(const char *contentType, const QByteArray &body)
{
    return QByteArray("HTTP/1.0 200 OK\r\nContent-Type: ") + contentType +
           "\r\nConnection: Keep-alive\r\nCache-Control: max-age=86400\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Fills only the values that have a setting. The page links, page folder, limits and time-outs
// keep the defaults of the structure, and the caller sets them where it needs others.
TWebServerOptions WebServerOptionsFromSettings()
{
    TWebServerOptions options;
    if (!SettingsExist()) {
        options.Password = DefaultPassword().toUtf8();
        return options;
    }
    TThreadRegistryIniFile &settings = Settings();
    const int port = settings.Read(keys::WebServer::Port);
    // The range is checked before narrowing to 16 bits: 70000 gives the default port instead of
    // wrapping to 4464. A stored 0 gives the default too, so a free port can only be chosen by
    // setting the option directly.
    options.Port = quint16(port > 0 && port < 65536 ? port : keys::WebServer::Port.Default);
    options.UserName = settings.Read(keys::WebServer::UserName);
    options.Password = ReadPassword(settings, keys::Passwords::WebPassword);
    options.EmulateDimMemory = settings.Read(keys::Tweaks::EmulationDimMemoryTweak);
    options.DetailedLogging = settings.Read(keys::Logging::DetailedLogging);
    return options;
}

// ---- One connection ----------------------------------------------------------------------------

class TWebServerThread final : public TConnectionThread, private IWebByteSource
{
public:
    // Takes over the socket, which the destructor closes. The options are held by reference, not
    // copied, and the stream works on the same descriptor as Receive.
    TWebServerThread(TWebServer &server, int socket)
        : TConnectionThread(QStringLiteral("Web server thread"), CrashPrefix), m_server(server),
          m_options(server.m_options), m_socket(socket), m_stream(socket, server.m_options.SendTimeout),
          m_commands(server.m_host, server.m_options.EmulateDimMemory)
    {
    }
    ~TWebServerThread() override
    {
        // The order matters: the thread is told to stop, then waited for, and only then is the
        // descriptor closed. Closed earlier, its number could be given to another file while the
        // thread still polls it.
        Abort();
        WaitFor();
        ::close(m_socket);
    }

    // Ends the connection and the thread (any thread).
    void Abort() override
    {
        // The stop flag is set before the stream is aborted, so that a receive failing because of
        // the abort finds Terminated() true and logs no error.
        Terminate();
        m_stream.Abort();
    }

protected:
    void Execute() override
    {
        TWebRequestReader reader(*this, m_options.Limits);
        // The next request is due within the time-out of the connection's opening or of its last
        // answer. A request that gets no answer (no request line, or one other than GET) does not
        // restart the time, so headers alone cannot hold a place for good.
        m_requestDeadline = std::chrono::steady_clock::now() + m_options.RequestTimeout;
        while (!Terminated()) {
            m_answered = false;
            TWebRequest request;
            const TWebReadResult result = reader.ReadRequest(request);
            // Logged before the result is looked at, so the lines of a refused or incomplete
            // request appear as well.
            if (m_server.DetailedLogging()) {
                for (const QByteArray &line : std::as_const(request.LogLines))
                    AddToLog(QStringLiteral("Web request: ") + QString::fromLatin1(line));
            }
            if (result == TWebReadResult::End || result == TWebReadResult::Closed)
                break;
            if (result != TWebReadResult::Request) {
                Refuse(result);
                break;
            }
            // A request that fails is reported like a crash of the thread (the program raises it);
            // the connection goes on. A failure while reading ends the thread instead.
            bool keepOpen = false;
            try {
                keepOpen = Serve(request);
            } catch (const std::exception &e) {
                AddToErrorLog(CrashPrefix + ExceptionText(e));
                // If the failure came before Send, m_answered is still false and the old deadline
                // keeps running, so requests that fail this way do not prolong the connection.
                keepOpen = true;
            }
            if (!keepOpen)
                break;
            // With the default of 30 seconds, an answer finished at second 10 moves the deadline
            // to second 40. The pause below already counts against that time.
            if (m_answered)
                m_requestDeadline = std::chrono::steady_clock::now() + m_options.RequestTimeout;
            if (m_options.RequestPause.count() > 0 && WaitTerminated(m_options.RequestPause))
                break;
        }
        // Reached when the loop ends by itself, too. The descriptor stays open until the
        // destructor closes it.
        m_stream.Abort();
    }

private:
    // IWebByteSource: waits for bytes in short slices, so a stop request ends the wait, and no
    // longer than the request may still take.
    qsizetype Receive(char *data, qsizetype size) override
    {
        // Returns the number of bytes read, 0 when the browser has closed its side, and -1 on
        // time-out, stop or error.
        while (!Terminated()) {
            // The time left is worked out anew on each pass from one deadline for the whole
            // request, so a browser that sends a byte now and then gains no extra time. Less than
            // a millisecond counts as none.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_requestDeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (m_server.DetailedLogging())
                    AddToLog(QStringLiteral("Web server: no complete request from ") +
                             m_stream.PeerAddress() + QStringLiteral(" in time, connection closed"));
                return -1;
            }
            pollfd fd{m_socket, POLLIN, 0};
            // Waits at most 50 ms, or less when the deadline is nearer: with 30 ms left it waits
            // 30. A stop request is therefore noticed within about one slice even if no data
            // comes.
            const int ready = ::poll(&fd, 1, int(std::min<qint64>(left.count(), 50)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            const ssize_t n = ::recv(m_socket, data, size_t(size), 0);
            // An interrupted call or a wake-up without data is no error; the loop goes round and
            // checks the stop flag and the deadline again.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n < 0) {
                if (!Terminated())
                    AddToLog(QStringLiteral("Web server: receive failed: ") + LastErrorText());
                return -1;
            }
            return n;
        }
        return -1;
    }

    // Marks the request as answered even if writing fails. The result is mostly handed on as that
    // of Serve, so a failed write ends the connection.
    bool Send(const QByteArray &bytes)
    {
        m_answered = true;
        return m_stream.WriteAll(bytes);
    }

    // Runs `fn` in the main thread; false once the program is shutting down. A failure there comes
    // back as a new exception of this thread, so no exception object is shared between threads.
    static bool InMain(const std::function<void()> &fn)
    {
        std::optional<QString> failure;
        // The functions passed in write to local variables of the waiting caller. That works
        // because the call is synchronous: those variables outlive the run in the main thread.
        const bool ran = MainThread::Sync([&] {
            try {
                fn();
            } catch (const std::exception &e) {
                failure = ExceptionText(e);
            }
        });
        // A failure is raised before `ran` is returned, so false means only that the function was
        // not run. The exception ends up in the handler in Execute.
        if (failure)
            throw Exception(*failure);
        return ran;
    }

    // Execute leaves its loop right after this answer, in keeping with the "Connection: close"
    // header. No length is sent, as the end of the connection marks the end of the body.
    void Refuse(TWebReadResult result)
    {
        QByteArray status;
        switch (result) {
        case TWebReadResult::LineTooLong:
        case TWebReadResult::TooManyLines:
            status = "431 Request Header Fields Too Large";
            break;
        case TWebReadResult::BodyTooLong:
            status = "413 Payload Too Large";
            break;
        default:
            status = "400 Bad Request";
            break;
        }
        AddToLog(QStringLiteral("Web server: request refused (") + QString::fromLatin1(status) +
                 QStringLiteral(") from ") + m_stream.PeerAddress());
        Send("HTTP/1.0 " + status + "\r\nConnection: close\r\n\r\n<h1>HTTP/1.0 " + status + "</h1>");
    }

    // One request; false ends the connection.
    bool Serve(const TWebRequest &request)
    {
        // The prefix is taken off the local copy, so the parser sees the bare command. A path
        // without a prefix keeps the room of this connection's previous request.
        QString path = request.Path;
        if (const std::optional<int> room = TakeRoomPrefix(path))
            m_roomIndex = *room;
        const TWebCommand command = ParseWebCommand(path);
        if (command.Kind == TWebCommandKind::None)
            return true;
        // The test for a missing password has to come first, because the second operand
        // dereferences it.
        if (!m_options.Password ||
            !CheckBasicAuthorization(request.Credentials, m_options.UserName, *m_options.Password)) {
            SendAuthorizationRequired(path);
            // The 401 answer carries no Content-Length, so the connection must end for the browser
            // to see it complete. The browser repeats the request with credentials on a new
            // connection.
            return false;
        }
        IWebControlHost &host = m_server.m_host;
        TX10_Gateway *gateway = host.Gateway();
        // Without a controller object the commands that go through it directly are skipped, and
        // the page is still sent.
        const auto refreshDevices = [gateway] {
            if (gateway)
                gateway->NotifyDeviceStateChanged();
        };
        switch (command.Kind) {
        case TWebCommandKind::None:
            return true;
        case TWebCommandKind::Icon:
            return SendIcon(command.Icon);
        case TWebCommandKind::Picture:
            return SendDevicePicture(command.House, command.Unit);
        // The page is built only after the command has run in the main thread, so it can show the
        // result. If InMain returns false during shutdown, the && skips the page and the
        // connection ends. The cases below follow the same pattern.
        case TWebCommandKind::On:
            return InMain([&] { m_commands.On(command.House, command.Unit); }) && SendPage();
        case TWebCommandKind::Off:
            return InMain([&] { m_commands.Off(command.House, command.Unit); }) && SendPage();
        case TWebCommandKind::Dims:
            return InMain([&] { m_commands.Dims(command.House, command.Unit, command.Level); }) && SendPage();
        case TWebCommandKind::DimBright:
            return InMain([&] { m_commands.DimBright(command.House, command.Unit, command.Function); }) &&
                   SendPage();
        case TWebCommandKind::ComputerUnit:
            return InMain([&] { m_commands.ComputerUnit(command.House, command.Unit, command.Function); }) &&
                   SendPage();
        case TWebCommandKind::UnitStatusRequest:
            if (gateway)
                gateway->UnitFunctionNow(QString(), command.House, TUnitSet{command.Unit},
                                         TX10Function::StatusRequest);
            return SendPage();
        case TWebCommandKind::HouseFunction:
            if (gateway)
                gateway->ActiveHouseFunctionNow(QString(), command.Function, command.ExtCode);
            return InMain(refreshDevices) && SendPage();
        // The request itself runs on this thread and its outcome is reported in the main thread.
        // Failure makes the controller inactive and announces only the interface state; success
        // announces the devices as well.
        case TWebCommandKind::StatusRequest:
            if (gateway) {
                const bool ok = gateway->StatusRequestNow();
                if (!ok)
                    gateway->SetActive(false);
                if (!InMain([&] {
                        if (ok)
                            gateway->NotifyDeviceStateChanged();
                        gateway->NotifyInterfaceStateChanged();
                    }))
                    return false;
            }
            return SendPage();
        // The macro is built in the main thread, where the house may be read, then handed over to
        // the host from this thread. An empty or missing macro is not run, but the page is still
        // sent.
        case TWebCommandKind::RoomFunction: {
            std::unique_ptr<TMacroActionList> macro;
            if (!InMain([&] { macro = m_commands.RoomMacro(m_roomIndex, command.Function); }))
                return false;
            if (macro && !macro->IsEmpty())
                host.ExecuteMacro(std::move(macro));
            return InMain(refreshDevices) && SendPage();
        }
        case TWebCommandKind::Page:
            return SendPage();
        // Overrides a room prefix taken from the path as well as the remembered room.
        case TWebCommandKind::Index:
            m_roomIndex = 0;
            return SendPage();
        case TWebCommandKind::StyleSheet:
            return Send(CachedAnswer("text/css", WebStyleSheet()));
        // Leaves the switch for the 404 answer below it.
        case TWebCommandKind::NotFound:
            break;
        }
        SendNotFound(path);
        return false;
    }

    bool SendPage()
    {
        QStringList lines;
        // The room index is passed by reference and comes back as 0 if it names no room. The test
        // for saving below and later requests without a prefix therefore use the corrected value.
        if (!InMain([&] { lines = BuildWebPage(m_server.m_host, m_roomIndex, m_options.Pages); }))
            return false;
        const QByteArray page = WebPageBytes(lines);
        if (m_roomIndex == 0 && m_server.DetailedLogging() && !m_options.PageFolder.isEmpty())
            SavePage(page);
        return Send(
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: Keep-alive\r\nContent-Length: " +
            QByteArray::number(page.size()) + "\r\n\r\n" + page);
    }

    void SavePage(const QByteArray &page) const
    {
        const QDir folder(m_options.PageFolder);
        folder.mkpath(QStringLiteral("HTML"));
        QFile file(folder.filePath(QStringLiteral("HTML/index.html")));
        // A file that does not open is not written to, and a short write counts as failure as
        // well. Either is only logged; the browser gets its page regardless.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page) != page.size())
            AddToLog(QStringLiteral("Web server: the page could not be saved in ") + file.fileName());
    }

    void SendNotFound(const QString &path)
    {
        // The path is the browser's own text, so it is escaped before it becomes part of the HTML.
        // There is no Content-Length here, which is why the callers return false to end the
        // connection.
        Send("HTTP/1.0 404 Not Found\r\n\r\n<h1>HTTP/1.0 404 Not Found</h1><br><br>Path: " +
             HtmlEscape(path).toLatin1());
    }

    void SendAuthorizationRequired(const QString &path)
    {
        Send("HTTP/1.0 401 Authorization Required\r\nWWW-Authenticate: Basic realm=\"" + WebRealm.toLatin1() +
             "\"\r\n\r\n<h1>HTTP/1.0 401 Authorization Required</h1><br><br>Path: " +
             HtmlEscape(path).toLatin1());
    }

    bool SendIcon(TWebIcon icon)
    {
        QByteArray bytes;
        if (!InMain([&] { bytes = IconFileBytes(m_server.m_host.Icon(icon)); }))
            return false;
        return Send(CachedAnswer("image/x-icon", bytes));
    }

    bool SendDevicePicture(THouseCode house, TUnitCode unit)
    {
        QByteArray jpeg;
        QSize size;
        // The device is looked up and its picture encoded in one call, so the device pointer never
        // leaves the main thread. With no house or no device at the address, jpeg stays empty and
        // the 404 below follows.
        if (!InMain([&] {
                THouse *model = m_server.m_host.House();
                const TDevice *device = model ? model->FindDevice(house, unit) : nullptr;
                if (device)
                    jpeg = PictureJpeg(m_server.m_host.DevicePicture(*device), size);
            }))
            return false;
        // PictureJpeg makes the longer side exactly 64, so an encoded picture passes the size
        // test; a null one fails on the empty data.
        if (jpeg.isEmpty() || (size.width() != WebPictureSide && size.height() != WebPictureSide)) {
            SendNotFound(AddressText(house, unit) + QStringLiteral(".jpg"));
            return false;
        }
        return Send(CachedAnswer("image/jpg", jpeg));
    }

    TWebServer &m_server;
    const TWebServerOptions &m_options;
    // Shared with m_stream: Receive reads from it directly, while answers go out through the
    // stream.
    int m_socket;
    TMyWinSocketStream m_stream;
    TWebCommands m_commands;
    // Kept across the requests of this connection only; a new connection starts at room 0.
    int m_roomIndex = 0;
    std::chrono::steady_clock::time_point m_requestDeadline;
    bool m_answered = false; // the current request got an answer
};

// ---- The listener ------------------------------------------------------------------------------

TWebServer::TWebServer(IWebControlHost &host, TWebServerOptions options)
    : m_host(host), m_options(std::move(options)), m_detailedLogging(m_options.DetailedLogging)
{
}

TWebServer::~TWebServer()
{
    // The connection threads use this object's host, options and logging flag, so they must be
    // gone before the members are destroyed.
    Stop();
}

bool TWebServer::Start()
{
    // The function makes one thread object for each accepted socket and captures this server, so
    // it may only be called while the server exists.
    return m_socket.Start(m_options.Port, m_options.LoopbackOnly, m_options.ConnectionLimits,
                          [this](int socket) { return std::make_unique<TWebServerThread>(*this, socket); });
}

void TWebServer::Stop()
{
    m_socket.Stop();
}

} // namespace lumidor
