#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumidor"));
    QTextStream(stderr) << "Lumidor " << LUMIDOR_VERSION
                        << ": the main window is not built yet; run the tests with tools/test.sh\n";
    return 0;
}
