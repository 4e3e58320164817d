// What the running program reads of the window (IProgramView): the room shown, and the pictures
// it serves.

#include "app/window/main_actions.h"
#include "app/window/main_form.h"

#include "house/house.h"
#include "house/ui/device_pictures.h"
#include "house/ui/house_page_control.h"

#include <QAction>
#include <QStyle>

namespace lumidor {

TRoom *TMainForm::ActiveRoom() const
{
    // Null while there is no page control, so callers must expect to get no room.
    return m_pageControl ? m_pageControl->ActiveRoom() : nullptr;
}

// Picks a QIcon by case and turns it into an image at the end. The window and its actions supply
// their own icons, and the transport symbols come from the current widget style, so these follow
// the style in use. It reads widgets and makes a pixmap, which Qt allows on the main thread only.
QImage TMainForm::Icon(TWebIcon icon) const
{
    const QStyle *shownStyle = style();
    QIcon shown;
    switch (icon) {
    case TWebIcon::Favicon:
    case TWebIcon::Lumidor:
        shown = windowIcon();
        // A window without an icon of its own still yields a picture, the style's computer symbol.
        if (shown.isNull())
            shown = shownStyle->standardIcon(QStyle::SP_ComputerIcon);
        break;
    case TWebIcon::AllLightsOn:
        shown = Action(TActionId::AllLightsOn)->icon();
        break;
    case TWebIcon::AllLightsOff:
        shown = Action(TActionId::AllLightsOff)->icon();
        break;
    case TWebIcon::Stop:
        shown = shownStyle->standardIcon(QStyle::SP_MediaStop);
        break;
    case TWebIcon::Previous:
        shown = shownStyle->standardIcon(QStyle::SP_MediaSkipBackward);
        break;
    case TWebIcon::Play:
        shown = shownStyle->standardIcon(QStyle::SP_MediaPlay);
        break;
    case TWebIcon::Next:
        shown = shownStyle->standardIcon(QStyle::SP_MediaSkipForward);
        break;
    }
    // 32 by 32 is the size asked for; QIcon does not enlarge, so an icon with only smaller
    // pictures gives a smaller image. A null icon gives a null image.
    return shown.pixmap(32, 32).toImage();
}

QImage TMainForm::DefaultPicture(TUnitType type) const
{
    return DefaultDevicePicture(type).toImage();
}

} // namespace lumidor
