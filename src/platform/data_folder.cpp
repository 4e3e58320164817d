#include "platform/data_folder.h"

#include <QStandardPaths>

namespace lumidor {

QString ProgramDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lumidor");
}

} // namespace lumidor
