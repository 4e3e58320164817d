#include "app/dialogs/number_text.h"

#include <QLocale>

namespace lumidor {

QString ThousandsText(std::uint64_t value)
{
    if (value == 0)
        return QString();
    QLocale locale;
    // The C locale leaves the separator out unless told otherwise.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qulonglong(value));
}

} // namespace lumidor
