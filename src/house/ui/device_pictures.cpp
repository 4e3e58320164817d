#include "house/ui/device_pictures.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace lumidor {

namespace {

// Every picture is drawn on a 200 by 200 canvas and scaled by the painter.
constexpr qreal Canvas = 200.0;

const QColor Outline(60, 64, 72);

void DrawLamp(QPainter &p)
{
    // Rays
    p.setPen(QPen(QColor(240, 180, 40), 6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 7; ++i) {
        p.save();
        p.translate(100, 78);
        p.rotate(-90 + (i - 3) * 30);
        p.drawLine(QPointF(68, 0), QPointF(84, 0));
        p.restore();
    }
    // Glass
    QRadialGradient glass(QPointF(85, 62), 70);
    glass.setColorAt(0, QColor(255, 252, 215));
    glass.setColorAt(1, QColor(252, 214, 80));
    QPainterPath bulb;
    bulb.moveTo(76, 128);
    bulb.cubicTo(72, 110, 42, 100, 42, 72);
    bulb.cubicTo(42, 38, 70, 20, 100, 20);
    bulb.cubicTo(130, 20, 158, 38, 158, 72);
    bulb.cubicTo(158, 100, 128, 110, 124, 128);
    bulb.closeSubpath();
    p.setPen(QPen(Outline, 4));
    p.setBrush(glass);
    p.drawPath(bulb);
    // Filament
    p.setPen(QPen(QColor(200, 120, 20), 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath filament;
    filament.moveTo(86, 126);
    filament.lineTo(88, 86);
    filament.cubicTo(92, 74, 96, 98, 100, 86);
    filament.cubicTo(104, 74, 108, 98, 112, 86);
    filament.lineTo(114, 126);
    p.drawPath(filament);
    // Base
    QLinearGradient metal(QPointF(74, 0), QPointF(126, 0));
    metal.setColorAt(0, QColor(150, 155, 165));
    metal.setColorAt(0.5, QColor(225, 228, 232));
    metal.setColorAt(1, QColor(140, 145, 155));
    p.setPen(QPen(Outline, 4));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(76, 128, 48, 34), 4, 4);
    p.setPen(QPen(Outline, 3));
    p.drawLine(QPointF(78, 140), QPointF(122, 140));
    p.drawLine(QPointF(78, 151), QPointF(122, 151));
    p.setBrush(Outline);
    p.drawChord(QRectF(86, 154, 28, 22), 180 * 16, 180 * 16);
}

void DrawAppliance(QPainter &p)
{
    // Cable
    p.setPen(QPen(Outline, 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(100, 142);
    cable.cubicTo(100, 176, 150, 168, 168, 186);
    p.drawPath(cable);
    // Prongs
    QLinearGradient brass(QPointF(0, 20), QPointF(0, 70));
    brass.setColorAt(0, QColor(250, 220, 120));
    brass.setColorAt(1, QColor(200, 160, 60));
    p.setPen(QPen(Outline, 3));
    p.setBrush(brass);
    p.drawRoundedRect(QRectF(70, 18, 14, 52), 6, 6);
    p.drawRoundedRect(QRectF(116, 18, 14, 52), 6, 6);
    // Body
    QLinearGradient body(QPointF(44, 0), QPointF(156, 0));
    body.setColorAt(0, QColor(70, 120, 200));
    body.setColorAt(0.5, QColor(120, 170, 240));
    body.setColorAt(1, QColor(60, 105, 185));
    p.setPen(QPen(Outline, 4));
    p.setBrush(body);
    QPainterPath shape;
    shape.moveTo(44, 62);
    shape.lineTo(156, 62);
    shape.lineTo(150, 112);
    shape.cubicTo(146, 134, 124, 146, 100, 146);
    shape.cubicTo(76, 146, 54, 134, 50, 112);
    shape.closeSubpath();
    p.drawPath(shape);
    p.setPen(QPen(QColor(255, 255, 255, 140), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(62, 76), QPointF(66, 108));
}

void DrawWallSwitch(QPainter &p)
{
    QLinearGradient plate(QPointF(0, 24), QPointF(0, 176));
    plate.setColorAt(0, QColor(252, 252, 250));
    plate.setColorAt(1, QColor(215, 216, 212));
    p.setPen(QPen(Outline, 4));
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(34, 24, 132, 152), 18, 18);
    // Rocker
    QLinearGradient rocker(QPointF(0, 56), QPointF(0, 144));
    rocker.setColorAt(0, QColor(255, 255, 255));
    rocker.setColorAt(0.5, QColor(235, 236, 232));
    rocker.setColorAt(1, QColor(190, 192, 186));
    p.setPen(QPen(Outline, 3));
    p.setBrush(rocker);
    p.drawRoundedRect(QRectF(70, 54, 60, 92), 8, 8);
    p.setPen(QPen(QColor(160, 162, 158), 3));
    p.drawLine(QPointF(72, 100), QPointF(128, 100));
    // Screws
    p.setPen(QPen(Outline, 2));
    p.setBrush(QColor(190, 190, 190));
    p.drawEllipse(QPointF(100, 38), 5, 5);
    p.drawEllipse(QPointF(100, 162), 5, 5);
}

void DrawShutter(QPainter &p)
{
    // Window frame with sky behind
    QLinearGradient sky(QPointF(0, 30), QPointF(0, 170));
    sky.setColorAt(0, QColor(150, 200, 250));
    sky.setColorAt(1, QColor(215, 235, 255));
    p.setPen(QPen(Outline, 4));
    p.setBrush(sky);
    p.drawRect(QRectF(36, 30, 128, 144));
    // Box at the top
    p.setBrush(QColor(120, 124, 132));
    p.drawRect(QRectF(28, 18, 144, 20));
    // Slats, lowered half way
    p.setPen(QPen(Outline, 2));
    for (int i = 0; i < 8; ++i) {
        QLinearGradient slat(QPointF(0, 38 + i * 11), QPointF(0, 49 + i * 11));
        slat.setColorAt(0, QColor(235, 225, 200));
        slat.setColorAt(1, QColor(185, 170, 140));
        p.setBrush(slat);
        p.drawRect(QRectF(36, 38 + i * 11, 128, 11));
    }
    // Arrows up and down on the right
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 80));
    p.drawPolygon(QPolygonF({QPointF(178, 72), QPointF(192, 92), QPointF(164, 92)}));
    p.drawPolygon(QPolygonF({QPointF(178, 148), QPointF(192, 128), QPointF(164, 128)}));
}

void DrawRelay(QPainter &p)
{
    // A rail-mounted module
    p.setPen(QPen(Outline, 3));
    p.setBrush(QColor(170, 175, 182));
    p.drawRect(QRectF(20, 92, 160, 16));
    QLinearGradient body(QPointF(56, 0), QPointF(144, 0));
    body.setColorAt(0, QColor(225, 226, 222));
    body.setColorAt(0.5, QColor(250, 250, 248));
    body.setColorAt(1, QColor(205, 206, 202));
    p.setPen(QPen(Outline, 4));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(56, 26, 88, 148), 6, 6);
    // Terminals
    p.setBrush(QColor(120, 125, 132));
    p.setPen(QPen(Outline, 2));
    for (int i = 0; i < 3; ++i) {
        p.drawEllipse(QPointF(72 + i * 28, 40), 8, 8);
        p.drawEllipse(QPointF(72 + i * 28, 160), 8, 8);
    }
    // Contact symbol
    p.setPen(QPen(QColor(30, 90, 170), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(100, 62), QPointF(100, 82));
    p.drawLine(QPointF(100, 82), QPointF(118, 112));
    p.drawLine(QPointF(100, 118), QPointF(100, 138));
    p.setBrush(QColor(30, 90, 170));
    p.drawEllipse(QPointF(100, 118), 4, 4);
}

void DrawMonitor(QPainter &p)
{
    p.setPen(QPen(Outline, 4));
    p.setBrush(QColor(80, 84, 92));
    p.drawPolygon(QPolygonF({QPointF(86, 146), QPointF(114, 146), QPointF(124, 170), QPointF(76, 170)}));
    p.drawRoundedRect(QRectF(60, 168, 80, 10), 4, 4);
    p.setBrush(QColor(55, 58, 66));
    p.drawRoundedRect(QRectF(20, 30, 160, 118), 10, 10);
    QLinearGradient screen(QPointF(0, 40), QPointF(0, 136));
    screen.setColorAt(0, QColor(70, 130, 210));
    screen.setColorAt(1, QColor(30, 70, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(32, 42, 136, 94));
}

void DrawComputer(QPainter &p)
{
    DrawMonitor(p);
    // Power symbol
    p.setPen(QPen(QColor(240, 245, 250), 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(76, 60, 48, 48), 120 * 16, 300 * 16);
    p.drawLine(QPointF(100, 54), QPointF(100, 84));
}

void DrawMediaPlayer(QPainter &p)
{
    QRadialGradient disc(QPointF(86, 86), 90);
    disc.setColorAt(0, QColor(250, 250, 255));
    disc.setColorAt(1, QColor(175, 180, 200));
    p.setPen(QPen(Outline, 4));
    p.setBrush(disc);
    p.drawEllipse(QPointF(100, 100), 78, 78);
    p.setBrush(QColor(90, 95, 110));
    p.drawEllipse(QPointF(100, 100), 16, 16);
    // Play sign
    p.setPen(QPen(Outline, 3));
    p.setBrush(QColor(40, 170, 90));
    p.drawPolygon(QPolygonF({QPointF(128, 118), QPointF(184, 150), QPointF(128, 182)}));
    // A note
    p.setPen(QPen(QColor(200, 60, 90), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(62, 48), QPointF(62, 96));
    p.drawLine(QPointF(62, 48), QPointF(84, 56));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 60, 90));
    p.drawEllipse(QPointF(54, 98), 10, 8);
}

void DrawMacro(QPainter &p)
{
    // A card with a list of steps and a lightning bolt
    QLinearGradient card(QPointF(0, 20), QPointF(0, 180));
    card.setColorAt(0, QColor(255, 253, 240));
    card.setColorAt(1, QColor(235, 228, 200));
    p.setPen(QPen(Outline, 4));
    p.setBrush(card);
    p.drawRoundedRect(QRectF(30, 20, 124, 160), 10, 10);
    for (int i = 0; i < 4; ++i) {
        const qreal y = 52 + i * 30;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 120, 190));
        p.drawEllipse(QPointF(52, y), 7, 7);
        p.setPen(QPen(QColor(110, 110, 110), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(68, y), QPointF(i % 2 == 0 ? 132 : 116, y));
    }
    p.setPen(QPen(Outline, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(250, 200, 30));
    p.drawPolygon(QPolygonF({QPointF(158, 88), QPointF(130, 140), QPointF(150, 140), QPointF(138, 186),
                             QPointF(182, 124), QPointF(160, 124), QPointF(178, 88)}));
}

QPixmap Draw(TDevicePictureKind kind, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / Canvas, side / Canvas);
    switch (kind) {
    case TDevicePictureKind::Lamp:
        DrawLamp(p);
        break;
    case TDevicePictureKind::Appliance:
        DrawAppliance(p);
        break;
    case TDevicePictureKind::WallSwitch:
        DrawWallSwitch(p);
        break;
    case TDevicePictureKind::Shutter:
        DrawShutter(p);
        break;
    case TDevicePictureKind::Relay:
        DrawRelay(p);
        break;
    case TDevicePictureKind::Computer:
        DrawComputer(p);
        break;
    case TDevicePictureKind::MediaPlayer:
        DrawMediaPlayer(p);
        break;
    case TDevicePictureKind::Macro:
        DrawMacro(p);
        break;
    }
    return pixmap;
}

QPixmap DrawClock(bool active)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Outline, 2.5));
    p.setBrush(active ? QColor(250, 200, 40) : QColor(245, 245, 245));
    p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
    p.setPen(QPen(Outline, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(16, 8));
    p.drawLine(QPointF(16, 16), QPointF(22, 19));
    return pixmap;
}

} // namespace

TDevicePictureKind DevicePictureKind(TUnitType type)
{
    switch (type) {
    case UnitTypeMacro:
        return TDevicePictureKind::Macro;
    case UnitTypeMediaPlayer:
        return TDevicePictureKind::MediaPlayer;
    case UnitTypeShutDown:
    case UnitTypeSleep:
    case UnitTypeRestart:
    case UnitTypeHibernate:
        return TDevicePictureKind::Computer;
    default:
        break;
    }
    const TUnitTypeInfo *info = FindUnitTypeInfo(type);
    if (info == nullptr)
        return TDevicePictureKind::Appliance;
    if (info->ExtendedCodes.Contains(TExtendedCode::OpenShutter))
        return TDevicePictureKind::Shutter;
    // Dimmers and the lamp modules that only switch.
    if (info->StandardFunctions.Contains(TX10Function::Dim) || UnitTypeName(type).startsWith(u"LM"))
        return TDevicePictureKind::Lamp;
    switch (info->Category) {
    case TUnitCategory::BuildIn:
        return TDevicePictureKind::WallSwitch;
    case TUnitCategory::DinRail:
    case TUnitCategory::Micro:
        return TDevicePictureKind::Relay;
    case TUnitCategory::PlugIn:
    case TUnitCategory::Rest:
        break;
    }
    return TDevicePictureKind::Appliance;
}

QPixmap DefaultDevicePicture(TUnitType type, int side)
{
    // Kept for the whole run: pixmaps must not outlive the application object in a static
    // destructor.
    static auto *cache = new QHash<quint64, QPixmap>;
    const TDevicePictureKind kind = DevicePictureKind(type);
    const quint64 key = (quint64(kind) << 32) | quint32(side);
    auto it = cache->constFind(key);
    if (it != cache->constEnd())
        return *it;
    QPixmap pixmap = Draw(kind, side);
    cache->insert(key, pixmap);
    return pixmap;
}

QIcon TimerGlyph(bool activeTimer)
{
    static const auto *active = new QIcon(DrawClock(true));
    static const auto *inactive = new QIcon(DrawClock(false));
    return activeTimer ? *active : *inactive;
}

} // namespace lumidor
