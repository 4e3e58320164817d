#pragma once

// The six colours of the device panels: where each is stored (as $BBGGRR), the swatch its action
// shows, the colour dialog's sixteen custom colours kept between uses, and choosing a colour.

#include "comm/settings_keys.h"
#include "house/ui/device_panel.h"
#include "platform/ui/dialog_hook.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>

#include <array>

class QWidget;

namespace lumidor {

enum class TPanelColor
{
    DefaultBackground,
    DefaultText,
    OnBackground,
    OnText,
    OffBackground,
    OffText,
};

struct TPanelColorInfo
{
    TPanelColor Which;
    const char *ActionName;
    const char *Caption;
    TSetting<int> Stored; // $BBGGRR
};

// In menu order.
const std::array<TPanelColorInfo, 6> &PanelColorTable();
const TPanelColorInfo &PanelColorInfo(TPanelColor which);

// The stored form: blue in the high byte, red in the low.
QColor ColorFromBgr(int value);
int BgrFromColor(const QColor &color);

QColor &StyleColor(TPanelStyle &style, TPanelColor which);
// The six colours from the settings (the filter of `base` kept).
TPanelStyle ReadPanelColors(TPanelStyle base = {});

// The custom colours as the settings keep them: lines "ColorA=C0DCC0" to "ColorP=..." (six
// hexadecimal digits, $BBGGRR) separated by line feeds.
inline constexpr int CustomColorCount = 16;
QList<QColor> DefaultCustomColors();
QString CustomColorsText(const QList<QColor> &colors);
// Lines that do not parse keep the default of their letter.
QList<QColor> ParseCustomColors(const QString &text);
QList<QColor> ReadCustomColors();

// A 16 by 16 swatch: white, a black one-pixel frame, the colour inside it.
QPixmap ColorSwatch(const QColor &color);

// The colour dialog, answered by tests without showing it.
struct TColorDialogRequest
{
    QColor Initial;
    QList<QColor> Custom;
};
struct TColorDialogAnswer
{
    bool Accepted = false;
    QColor Chosen;
    QList<QColor> Custom;
};
TDialogHook<TColorDialogRequest, TColorDialogAnswer> &ColorDialogHook();

// Opens the colour dialog on the colour; when the user accepts, the style takes the colour, the
// colour and the custom colours are stored, and true is returned.
bool SelectPanelColor(TPanelColor which, TPanelStyle &style, QWidget *parent);

} // namespace lumidor
