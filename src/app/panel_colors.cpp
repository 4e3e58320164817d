/*
 * Maps six panel colours to their settings, their menu texts and their members in the panel style,
 * and lets the user choose one. SelectPanelColor is the main path: it reads the stored custom
 * colours, runs the dialog (or the hook that answers for it), then changes the style and writes
 * the settings. Colours are stored as integers with red in the low byte, so values pass through
 * ColorFromBgr and BgrFromColor on their way in and out.
 */
#include "app/panel_colors.h"

#include "comm/settings.h"

#include <QColorDialog>
#include <QPainter>
#include <QStringList>

namespace lumidor {

namespace {

// PanelColorInfo uses the enumerator as the index, so the rows must stand in the order of
// TPanelColor. Moving a row for the menu's sake means moving its enumerator too.
const std::array<TPanelColorInfo, 6> Table{{
    {TPanelColor::DefaultBackground, "DefaultBackgroundColorSelect", "S&elect default background color...",
     keys::Desktop::Color},
    {TPanelColor::DefaultText, "DefaultTextColorSelect", "Sele&ct default text color...",
     keys::Colors::TextDefault},
    {TPanelColor::OnBackground, "OnBackgroundColorSelect", "Selec&t on background color...",
     keys::Colors::BackgroundOn},
    {TPanelColor::OnText, "OnTextColorSelect", "Select o&n text color...", keys::Colors::TextOn},
    {TPanelColor::OffBackground, "OffBackgroundColorSelect", "Select o&ff background color...",
     keys::Colors::BackgroundOff},
    {TPanelColor::OffText, "OffTextColorSelect", "Select off te&xt color...", keys::Colors::TextOff},
}};

// These are in the stored form as well: 0x000080 is a dark red, not a dark blue. The position
// gives the letter, the first being ColorA.
const int DefaultCustom[CustomColorCount] = {0xC0DCC0, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                             0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                             0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

} // namespace

const std::array<TPanelColorInfo, 6> &PanelColorTable()
{
    return Table;
}

const TPanelColorInfo &PanelColorInfo(TPanelColor which)
{
    return Table[std::size_t(which)];
}

// 0x808000 gives red 0x00, green 0x80 and blue 0x80. Bits above the lowest 24 are ignored.
QColor ColorFromBgr(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The alpha of the colour is not kept.
int BgrFromColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Returns a reference into `style`, so callers both read and assign through it; it lives as long
// as that style.
QColor &StyleColor(TPanelStyle &style, TPanelColor which)
{
    switch (which) {
    case TPanelColor::DefaultBackground:
        return style.DefaultBackground;
    case TPanelColor::DefaultText:
        return style.DefaultText;
    case TPanelColor::OnBackground:
        return style.OnBackground;
    case TPanelColor::OnText:
        return style.OnText;
    case TPanelColor::OffBackground:
        return style.OffBackground;
    case TPanelColor::OffText:
        // Leaves the switch for the return below, which also gives the function a result on each
        // path.
        break;
    }
    return style.OffText;
}

TPanelStyle ReadPanelColors(TPanelStyle base)
{
    // `base` is the caller's copy, so its other members pass through unchanged.
    for (const TPanelColorInfo &info : Table)
        StyleColor(base, info.Which) = ColorFromBgr(Settings().Read(info.Stored));
    return base;
}

QList<QColor> DefaultCustomColors()
{
    QList<QColor> colors;
    for (int value : DefaultCustom)
        colors.append(ColorFromBgr(value));
    return colors;
}

QString CustomColorsText(const QList<QColor> &colors)
{
    QStringList lines;
    for (int i = 0; i < CustomColorCount; ++i) {
        // A list shorter than sixteen is filled up with the defaults, and further entries are
        // dropped, so the text has sixteen lines in any case.
        const QColor color = i < colors.size() ? colors[i] : ColorFromBgr(DefaultCustom[i]);
        // Pure red is 0x0000FF in the stored form, so as the first colour it becomes
        // "ColorA=0000FF"; the zero padding keeps the fixed length that ParseCustomColors demands.
        lines << QStringLiteral("Color") + QChar(u'A' + i) + QLatin1Char('=') +
                     QStringLiteral("%1").arg(BgrFromColor(color), 6, 16, QLatin1Char('0')).toUpper();
    }
    return lines.join(QLatin1Char('\n'));
}

QList<QColor> ParseCustomColors(const QString &text)
{
    QList<QColor> colors = DefaultCustomColors();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // 13 is "Color" (5), the letter, "=" and six digits. The length is tested first, so the
        // indexing after it stays in range.
        if (trimmed.size() != 13 || !trimmed.startsWith(QStringLiteral("Color")) || trimmed[6] != u'=')
            continue;
        // "C" gives 2; "Q" gives 16 and a small "a" gives 32, which the range test below turns
        // away. If a letter comes twice, the later line wins.
        const int index = trimmed[5].unicode() - u'A';
        bool ok = false;
        const int value = trimmed.mid(7).toInt(&ok, 16);
        if (ok && index >= 0 && index < CustomColorCount)
            colors[index] = ColorFromBgr(value);
    }
    return colors;
}

QList<QColor> ReadCustomColors()
{
    // Missing: no line, so every letter keeps its default.
    return ParseCustomColors(Settings().Read(keys::Colors::CustomColors));
}

QPixmap ColorSwatch(const QColor &color)
{
    QPixmap swatch(16, 16);
    swatch.fill(Qt::white);
    QPainter painter(&swatch);
    painter.setPen(Qt::black);
    // With a one-pixel pen the outline of a 15 by 15 rectangle covers pixels 0 to 15, the full
    // swatch; the fill then takes 1 to 14.
    painter.drawRect(0, 0, 15, 15);
    painter.fillRect(1, 1, 14, 14, color);
    return swatch;
}

TDialogHook<TColorDialogRequest, TColorDialogAnswer> &ColorDialogHook()
{
    static TDialogHook<TColorDialogRequest, TColorDialogAnswer> hook;
    return hook;
}

namespace {

TColorDialogAnswer RunColorDialog(const TColorDialogRequest &request, QWidget *parent)
{
    if (const std::optional<TColorDialogAnswer> answer = ColorDialogHook().Ask(request))
        return *answer;
    // Qt keeps the custom colours for the whole process, not per dialog, so they are set before it
    // opens and read back after it closes.
    for (int i = 0; i < request.Custom.size() && i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, request.Custom[i]);
    TColorDialogAnswer answer;
    const QColor chosen = QColorDialog::getColor(request.Initial, parent);
    // getColor returns an invalid colour when the user cancels.
    answer.Accepted = chosen.isValid();
    answer.Chosen = chosen;
    for (int i = 0; i < CustomColorCount && i < QColorDialog::customCount(); ++i)
        answer.Custom.append(QColorDialog::customColor(i));
    return answer;
}

} // namespace

bool SelectPanelColor(TPanelColor which, TPanelStyle &style, QWidget *parent)
{
    const TColorDialogAnswer answer = RunColorDialog({StyleColor(style, which), ReadCustomColors()}, parent);
    // Leaving here changes neither the style nor the settings, so custom colours edited in a
    // cancelled dialog are not stored.
    if (!answer.Accepted || !answer.Chosen.isValid())
        return false;
    // Solid colours only.
    QColor chosen = answer.Chosen;
    // The stored form has no alpha; a translucent colour would look different once it was read
    // back.
    chosen.setAlpha(255);
    StyleColor(style, which) = chosen;
    const TPanelColorInfo &info = PanelColorInfo(which);
    Settings().Write(info.Stored, BgrFromColor(chosen));
    Settings().Write(keys::Colors::CustomColors, CustomColorsText(answer.Custom));
    return true;
}

} // namespace lumidor
