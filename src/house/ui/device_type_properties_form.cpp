#include "house/ui/device_type_properties_form.h"

#include "house/ui/device_pictures.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace lumidor {

namespace {

const TUnitTypeInfo &Info(TUnitType type)
{
    static const TUnitTypeInfo none{};
    const TUnitTypeInfo *info = FindUnitTypeInfo(type);
    return info != nullptr ? *info : none;
}

QString JoinSorted(QStringList names)
{
    if (names.isEmpty())
        return QStringLiteral("None");
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(", "));
}

QString FunctionList(TFunctionSet functions)
{
    QStringList names;
    for (int code = 0; code < FunctionCount; ++code) {
        if (functions.Contains(TX10Function(code)))
            names.append(FunctionName(TX10Function(code)));
    }
    return JoinSorted(names);
}

} // namespace

QString TDeviceTypePropertiesForm::ContinentsText(TUnitType type)
{
    QStringList names;
    for (int c = 0; c < 8; ++c) {
        if (Info(type).Continents.Contains(TContinent(c)))
            names.append(ContinentName(TContinent(c)));
    }
    return JoinSorted(names);
}

QString TDeviceTypePropertiesForm::CategoryText(TUnitType type)
{
    return UnitCategoryName(Info(type).Category);
}

QString TDeviceTypePropertiesForm::StandardCommandsText(TUnitType type)
{
    return FunctionList(Info(type).StandardFunctions);
}

QString TDeviceTypePropertiesForm::ExtendedCommandsText(TUnitType type)
{
    QStringList names;
    for (int code = 0; code < ExtendedCodeCount; ++code) {
        if (Info(type).ExtendedCodes.Contains(TExtendedCode(code)))
            names.append(ExtendedCodeName(TExtendedCode(code)));
    }
    return JoinSorted(names);
}

QString TDeviceTypePropertiesForm::SelectableCommandsText(TUnitType type)
{
    return FunctionList(Info(type).SelectableFunctions);
}

TDeviceTypePropertiesForm::TDeviceTypePropertiesForm(TUnitType type, QWidget *parent)
    : QDialog(parent), m_type(type)
{
    setObjectName(QStringLiteral("DeviceTypePropertiesForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const QString name = UnitTypeName(type);
    setWindowTitle(name + QStringLiteral(" - Properties"));

    auto *left = new QVBoxLayout;
    auto *typeLabel = new QLabel(name, this);
    typeLabel->setObjectName(QStringLiteral("lblDeviceType"));
    QFont bold = typeLabel->font();
    bold.setBold(true);
    typeLabel->setFont(bold);
    typeLabel->setAlignment(Qt::AlignCenter);
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgDevice"));
    picture->setFixedSize(200, 200);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(DefaultDevicePicture(type, 200));
    left->addWidget(typeLabel);
    left->addWidget(picture);
    left->addStretch();

    m_properties = new QScrollArea(this);
    m_properties->setObjectName(QStringLiteral("sbProperties"));
    m_properties->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_properties->setWidgetResizable(true);
    m_properties->setFixedSize(270, 300);
    m_list = new QWidget;
    auto *list = new QVBoxLayout(m_list);
    list->setSpacing(0);
    AddValue(QStringLiteral("Continents"), QStringLiteral("Continents:"), ContinentsText(type));
    AddValue(QStringLiteral("Category"), QStringLiteral("Category:"), CategoryText(type));
    AddValue(QStringLiteral("StandardCommands"), QStringLiteral("Standard commands:"),
             StandardCommandsText(type));
    AddValue(QStringLiteral("ExtendedCommands"), QStringLiteral("Extended commands:"),
             ExtendedCommandsText(type));
    AddValue(QStringLiteral("SelectableCommands"), QStringLiteral("Programmable commands: "),
             SelectableCommandsText(type));
    const TUnitTypeInfo &info = Info(type);
    m_dimMemory = new QCheckBox(QStringLiteral("Remembers dim setting"), m_list);
    m_dimMemory->setObjectName(QStringLiteral("chkDimMemory"));
    m_dimMemory->setChecked(info.DimMemory);
    m_rf = new QCheckBox(QStringLiteral("RF"), m_list);
    m_rf->setObjectName(QStringLiteral("chkRF"));
    m_rf->setChecked(info.RFOnly);
    // Display only: a click puts the table's value back.
    connect(m_dimMemory, &QCheckBox::clicked, this,
            [this] { m_dimMemory->setChecked(Info(m_type).DimMemory); });
    connect(m_rf, &QCheckBox::clicked, this, [this] { m_rf->setChecked(Info(m_type).RFOnly); });
    list->addWidget(m_dimMemory);
    list->addWidget(m_rf);
    list->addStretch();
    m_properties->setWidget(m_list);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_properties, 0, Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel *TDeviceTypePropertiesForm::AddValue(const QString &name, const QString &header, const QString &value)
{
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    auto *head = new QLabel(header, m_list);
    head->setObjectName(QStringLiteral("lbl") + name + QStringLiteral("Header"));
    QFont italic = head->font();
    italic.setItalic(true);
    head->setFont(italic);
    auto *label = new QLabel(value, m_list);
    label->setObjectName(QStringLiteral("lbl") + name);
    label->setWordWrap(true);
    label->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(head);
    layout->addWidget(label);
    return label;
}

void TDeviceTypePropertiesForm::Execute(TUnitType type, QWidget *parent)
{
    TDeviceTypePropertiesForm form(type, parent);
    form.exec();
}

} // namespace lumidor

#include "moc_device_type_properties_form.cpp"
