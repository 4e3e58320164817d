#pragma once

// A read-only view of what the unit-type table says about one module type: its picture and name,
// the continents where it is sold, its category, the commands it obeys, its extended commands, the
// commands it can be programmed to obey, dim memory and whether it is reached by radio only.

#include "comm/unit_types.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QScrollArea;

namespace lumidor {

class TDeviceTypePropertiesForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDeviceTypePropertiesForm(TUnitType type, QWidget *parent = nullptr);

    TUnitType UnitType() const { return m_type; }
    // Shows the form modally for the type and frees it afterwards.
    static void Execute(TUnitType type, QWidget *parent);

    // The texts the value labels show for a type, "None" for an empty list.
    static QString ContinentsText(TUnitType type);
    static QString CategoryText(TUnitType type);
    static QString StandardCommandsText(TUnitType type);
    static QString ExtendedCommandsText(TUnitType type);
    static QString SelectableCommandsText(TUnitType type);

private:
    QLabel *AddValue(const QString &name, const QString &header, const QString &value);

    TUnitType m_type;
    QScrollArea *m_properties = nullptr;
    QWidget *m_list = nullptr;
    QCheckBox *m_dimMemory = nullptr;
    QCheckBox *m_rf = nullptr;
};

} // namespace lumidor
