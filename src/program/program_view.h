#pragma once

// What the running program reads from the window that shows it: the room shown, whether the
// options dialog is open, and the pictures it draws. The window implements it; a program without a window (tests) has none and
// gets neutral answers. Main thread only.

#include "comm/unit_types.h"
#include "comm/web_request.h"

#include <QImage>
#include <QString>

namespace lumidor {

class TRoom;

// The pages of the options dialog that the program asks the window to open on (their index).
enum class TOptionsPageId : int
{
    General = 0,
    Communication = 1,
};

class IProgramView
{
public:
    virtual ~IProgramView() = default;

    // The room of the page shown (nullptr when there is none).
    virtual TRoom *ActiveRoom() const = 0;

    // Whether the options dialog is open (however it was opened).
    virtual bool OptionsShown() const = 0;
    // The pictures: an icon of the web control, a unit type's default picture.
    virtual QImage Icon(TWebIcon icon) const = 0;
    virtual QImage DefaultPicture(TUnitType type) const = 0;
};

} // namespace lumidor
