#include "platform/whole_file.h"

#include <QSaveFile>

namespace lumidor {

bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *error)
{
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
        file.size() == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QStringLiteral("the disk took only part of it");
    file.cancelWriting();
    return false;
}

} // namespace lumidor
