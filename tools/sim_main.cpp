// lumidor-sim: a simulated X10 controller on a pseudo-terminal, so Lumidor runs without
// hardware. It prints the port to enter as "Com port", then reads lines from standard input:
// power-line traffic the controller "hears" ("A1 On", "B Dim 30") is uploaded to Lumidor;
// "powerfail", "macro <address> <initiator>", "filter" (CP10), "raw <hex bytes>" and "quit"
// do what they say.

#include "sim/controller_simulator.h"
#include "sim/upload.h"

#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumidor::sim;

namespace {

std::mutex g_out;
char g_link[4096] = {};

void Print(const QString &line)
{
    std::lock_guard guard(g_out);
    std::cout << line.toStdString() << std::endl;
}

void RemoveLink()
{
    if (g_link[0])
        ::unlink(g_link);
}

extern "C" void OnSignal(int)
{
    RemoveLink();
    ::_exit(0);
}

int Usage(int code)
{
    std::cerr << "usage: lumidor-sim [--model cm11a|cm10a|cp10] [--link PATH] [--trace] [--zero-delay]\n"
                 "Lines on standard input: an upload such as \"A1 On\" or \"B Dim 30\", or\n"
                 "  powerfail | macro <address> <initiator> | filter | raw <hex bytes> | quit\n";
    return code;
}

bool MakeLink(const QString &link, const QString &target)
{
    const QByteArray path = link.toLocal8Bit();
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::cerr << "lumidor-sim: " << path.constData() << " exists and is not a symbolic link\n";
            return false;
        }
        ::unlink(path.constData());
    }
    if (static_cast<std::size_t>(path.size()) >= sizeof g_link ||
        ::symlink(target.toLocal8Bit().constData(), path.constData()) != 0) {
        std::cerr << "lumidor-sim: cannot create " << path.constData() << ": " << std::strerror(errno)
                  << "\n";
        return false;
    }
    std::memcpy(g_link, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    return true;
}

QString Hex(uint8_t b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

int main(int argc, char **argv)
{
    Model model = Model::CM11A;
    QString link;
    bool trace = false;
    Timing timing;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model" && i + 1 < argc) {
            const std::string m = argv[++i];
            if (m == "cm11a")
                model = Model::CM11A;
            else if (m == "cm10a")
                model = Model::CM10A;
            else if (m == "cp10")
                model = Model::CP10;
            else
                return Usage(2);
        } else if (arg == "--link" && i + 1 < argc) {
            link = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--zero-delay") {
            timing = Timing::ZeroDelay();
        } else if (arg == "--help" || arg == "-h") {
            return Usage(0);
        } else {
            return Usage(2);
        }
    }

    ControllerSimulator sim(model, timing);
    sim.SetOnPowerLine(
        [](const PowerLineFrame &frame) { Print(QStringLiteral("power line: ") + frame.text); });
    if (trace) {
        const auto start = std::chrono::steady_clock::now();
        sim.SetOnTrace([start](const TraceEntry &e) {
            const auto ms = std::chrono::duration<double, std::milli>(e.at - start).count();
            Print(QStringLiteral("%1 ms %2 %3")
                      .arg(ms, 10, 'f', 3)
                      .arg(e.direction == Direction::FromHost ? QStringLiteral("<-") : QStringLiteral("->"))
                      .arg(Hex(e.byte)));
        });
    }
    QString error;
    if (!sim.Start(&error)) {
        std::cerr << "lumidor-sim: " << error.toStdString() << "\n";
        return 1;
    }
    if (!link.isEmpty() && !MakeLink(link, sim.SlavePath()))
        return 1;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    Print(sim.SlavePath());

    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line).trimmed();
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words[0].toLower();
        if (command == QLatin1String("quit") || command == QLatin1String("exit")) {
            break;
        } else if (command == QLatin1String("powerfail")) {
            sim.SendPowerFail();
        } else if (command == QLatin1String("filter")) {
            sim.SendInputFilterCompromised();
        } else if (command == QLatin1String("macro") && words.size() == 3) {
            sim.SendMacroReport(words[1].toInt(), words[2].toInt());
        } else if (command == QLatin1String("raw") && words.size() > 1) {
            std::vector<uint8_t> bytes;
            bool ok = true;
            for (qsizetype i = 1; i < words.size() && ok; ++i)
                bytes.push_back(static_cast<uint8_t>(words[i].toUInt(&ok, 16)));
            if (ok)
                sim.SendRaw(std::move(bytes));
            else
                Print(QStringLiteral("not a hex byte list: ") + text);
        } else if (sim.InjectUpload(text, &error)) {
            Print(QStringLiteral("upload queued: ") + DescribeUpload(*ParseUpload(text)));
        } else {
            Print(QStringLiteral("not understood (") + error + QStringLiteral("): ") + text);
        }
    }
    sim.Stop();
    RemoveLink();
    return 0;
}
