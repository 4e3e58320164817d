#pragma once

// The panel of one device in a room: its picture, name, address, the buttons its module type
// needs and its popup menu. It shows one TDevice and follows its signals; every edit calls the
// device (or the house), which keeps the address registry and the document up to date.
//
// A left press on the picture or the panel is a click when the button is released, or the cursor
// stays within 3 pixels sideways and 5 pixels up or down, until 200 ms after the press; otherwise
// the panel is dragged, and dropping it on another panel of its room moves it to that place.
//
// Main thread only.

#include "comm/unit_types.h"
#include "house/device.h"

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;

namespace lumidor {

class TRoom;

// The main window's look of the panels: the colour pairs and the continent filter of the
// change-type menu.
struct TPanelStyle
{
    QColor OnBackground{255, 236, 160};
    QColor OnText{Qt::black};
    QColor OffBackground{214, 219, 228};
    QColor OffText{Qt::black};
    QColor DefaultBackground{236, 236, 236};
    QColor DefaultText{Qt::black};
    TContinents ContinentFilter{TContinent::America, TContinent::Europe, TContinent::AllContinents};
};

class TDevicePanel : public QFrame
{
    Q_OBJECT

public:
    static constexpr int PanelSide = 210;
    static constexpr int Padding = 5;
    static constexpr int ClickDelayMs = 200;
    // The cursor may move less than this far from the press and it is still a click.
    static constexpr int ClickSlopX = 3;
    static constexpr int ClickSlopY = 5;
    // The MIME type of a dragged panel.
    static const QString DragMimeType;

    // `style`: the window's colours and filter (must outlive the panel); nullptr: the defaults.
    explicit TDevicePanel(TDevice &device, const TPanelStyle *style = nullptr, QWidget *parent = nullptr);
    ~TDevicePanel() override;

    // The device shown; nullptr once it was freed.
    TDevice *Device() const { return m_device.data(); }
    // A press still waits for its ClickDelayMs to tell a click from a drag.
    bool PressPending() const { return m_frameDragTimer.isActive() || m_editDragTimer.isActive(); }
    void SetPanelStyle(const TPanelStyle *style);
    // How the room to duplicate into is found (the window's active room); unset: the device's own.
    void SetActiveRoomSource(std::function<TRoom *()> source) { m_activeRoom = std::move(source); }

    // Fills `menu` with the device's popup menu as it is at this moment (the menu is built anew at
    // each popup, so it offers only what the device's type allows).
    void FillPopupMenu(QMenu &menu);

    // Starting a drag; the default runs a platform drag. Tests replace it to record the start
    // (or to deliver drop events, as the platform's drag loop would).
    void SetDragStarter(std::function<void(TDevicePanel &)> starter) { m_dragStarter = std::move(starter); }
    bool Dragging() const { return m_dragging; }
    // The panel's room let it go: it is deleted now, or, while its own drag runs, once the drag
    // has ended (the platform's drag still uses it until then).
    void Discard();
    // The panel being dragged now (nullptr when no drag runs); drop targets outside the panels,
    // such as the room tabs, take it from here.
    static TDevicePanel *DraggedPanel();
    // Whether `source` may be dropped here, and the drop itself (moves it to this panel's place).
    bool CanDrop(const TDevicePanel *source) const;
    void DropFrom(TDevicePanel &source);

    // The title of the open dialog for a picture kind.
    static QString PictureDialogTitle(TPictureKind kind);
    // The picture shown for the device's state (its own, or its type's default).
    QPixmap ShownPixmap() const;
    // What the panel shows now: its colour pair and which picture.
    QColor ShownBackground() const { return m_shownBackground; }
    QColor ShownText() const { return m_shownText; }
    TShownPicture ShownPictureKind() const { return m_shownPicture; }
    // The user moved the dim slider and the level has not been sent yet.
    bool DimLevelPending() const { return m_dimPending; }

signals:
    // The timer button (timer 0 = the first, page 0).
    void TimerEditorRequested(int timer, int page);
    // The macro button, after the device said the macro editor may open.
    void MacroEditorRequested();
    void TypePropertiesRequested(TUnitType type);
    void ProgramRequested();
    void DragStarted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    QToolButton *MakeButton(const QString &name, const QString &text, const QString &hint);
    void ConnectDevice();
    void ApplyLayout();
    void ShowState();
    void ShowColors();
    void ShowPicture();
    void ShowMacroButtons();
    void ShowTimerButton();
    void ShowAddress();
    void ShowCaption();
    void ShowEditing();
    void FillHouseCombo();
    void FillUnitCombo();
    void CaptionEditDone();
    void Press(QPoint globalPos, QTimer &timer);
    void FrameTimerFired();
    void EditTimerFired();
    // Sends the level the user chose on the dim slider, once.
    void SendPendingDim();
    bool MovedFromPress() const;
    void StartDrag();
    void AddPictureItems(QMenu &menu);
    void AddChangeTypeMenu(QMenu &menu);
    void AddOptionGroups(QMenu &menu);
    TRoom *ActiveRoom() const;
    const TPanelStyle &Style() const;

    QPointer<TDevice> m_device;
    const TPanelStyle *m_style;
    std::function<TRoom *()> m_activeRoom;
    std::function<void(TDevicePanel &)> m_dragStarter;

    QLabel *m_picture = nullptr;
    QCheckBox *m_onOff = nullptr;
    QComboBox *m_houseCombo = nullptr;
    QComboBox *m_unitCombo = nullptr;
    QLineEdit *m_caption = nullptr;
    QToolButton *m_macro = nullptr;
    QToolButton *m_timer = nullptr;
    QToolButton *m_statusRequest = nullptr;
    QToolButton *m_on = nullptr;
    QToolButton *m_off = nullptr;
    QToolButton *m_playPause = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_stop = nullptr;
    QSlider *m_dimSlider = nullptr;

    QTimer m_frameDragTimer;
    QTimer m_editDragTimer;
    QTimer m_dimSettleTimer; // a wheel or key change is sent once it rests this long
    QPoint m_mouseDownPoint;
    QPoint m_mousePoint; // the cursor's last known screen position while the button is held
    bool m_mouseHeld = false;
    bool m_dragging = false;
    bool m_discarded = false;
    bool m_settingSlider = false;
    bool m_dimPending = false;      // the user moved the dim slider and it is not sent yet
    bool m_dimMousePressed = false; // the left button is held on the dim slider
    QColor m_shownBackground;
    QColor m_shownText;
    TShownPicture m_shownPicture = TShownPicture::Default;
};

} // namespace lumidor
