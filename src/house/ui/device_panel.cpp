#include "house/ui/device_panel.h"

#include "house/house.h"
#include "house/room.h"
#include "house/ui/device_pictures.h"
#include "platform/ui/file_dialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <cstdlib>
#include <utility>

namespace lumidor {

const QString TDevicePanel::DragMimeType = QStringLiteral("application/x-lumidor-device");

namespace {

constexpr int ButtonSide = 22;
constexpr int CaptionHeight = 20;
constexpr int SliderWidth = 82;
constexpr int SliderHeight = 16;
// How long a dim level changed by the wheel or a key rests before it is sent.
constexpr int DimSettleMs = 400;
constexpr int CheckSide = 13;

// The panel being dragged (a drag never leaves the process).
TDevicePanel *g_draggedPanel = nullptr;

// A combo box that is filled just before its list drops down.
class TDropDownCombo final : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforeDropDown;

    void showPopup() override
    {
        if (BeforeDropDown)
            BeforeDropDown();
        QComboBox::showPopup();
    }
};

} // namespace

TDevicePanel::TDevicePanel(TDevice &device, const TPanelStyle *style, QWidget *parent)
    : QFrame(parent), m_device(&device), m_style(style)
{
    setFixedSize(PanelSide, PanelSide);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    m_frameDragTimer.setSingleShot(true);
    m_frameDragTimer.setInterval(ClickDelayMs);
    m_editDragTimer.setSingleShot(true);
    m_editDragTimer.setInterval(ClickDelayMs);
    connect(&m_frameDragTimer, &QTimer::timeout, this, &TDevicePanel::FrameTimerFired);
    connect(&m_editDragTimer, &QTimer::timeout, this, &TDevicePanel::EditTimerFired);
    m_dimSettleTimer.setSingleShot(true);
    m_dimSettleTimer.setInterval(DimSettleMs);
    connect(&m_dimSettleTimer, &QTimer::timeout, this, [this] {
        // A level still being dragged or paged with the mouse goes when the button is released.
        if (!m_dimSlider->isSliderDown() && !m_dimMousePressed)
            SendPendingDim();
    });
    BuildControls();
    ConnectDevice();
    ApplyLayout();
    ShowAddress();
    ShowCaption();
    ShowState();
    ShowPicture();
    ShowEditing();
}

TDevicePanel::~TDevicePanel()
{
    if (g_draggedPanel == this)
        g_draggedPanel = nullptr;
}

const TPanelStyle &TDevicePanel::Style() const
{
    static const TPanelStyle defaults;
    return m_style != nullptr ? *m_style : defaults;
}

void TDevicePanel::SetPanelStyle(const TPanelStyle *style)
{
    m_style = style;
    ShowColors();
}

QToolButton *TDevicePanel::MakeButton(const QString &name, const QString &text, const QString &hint)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setFixedSize(ButtonSide, ButtonSide);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void TDevicePanel::BuildControls()
{
    const int inner = PanelSide - 2 * Padding;
    const int bottom = PanelSide - Padding - ButtonSide;

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imgDevice"));
    m_picture->setGeometry(Padding, Padding, inner, inner);
    m_picture->setAlignment(Qt::AlignCenter);
    // Clicks on the picture are the panel's.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_caption = new QLineEdit(this);
    m_caption->setObjectName(QStringLiteral("txtDeviceCaption"));
    m_caption->setFrame(false);
    m_caption->setMaxLength(100);
    m_caption->setToolTip(QStringLiteral("Name of the unit"));
    m_caption->setGeometry(Padding, Padding, inner, CaptionHeight);
    m_caption->setAlignment(Qt::AlignCenter);
    // Drops on the caption are drops on the panel.
    m_caption->setAcceptDrops(false);
    m_caption->installEventFilter(this);
    connect(m_caption, &QLineEdit::returnPressed, this, [this] { setFocus(Qt::OtherFocusReason); });

    auto makeCombo = [this](const QString &name, const QString &hint, std::function<void()> fill) {
        auto *combo = new TDropDownCombo(this);
        combo->BeforeDropDown = std::move(fill);
        combo->setObjectName(name);
        combo->setToolTip(hint);
        combo->setMaxVisibleItems(16);
        combo->setFocusPolicy(Qt::NoFocus);
        return combo;
    };
    m_houseCombo =
        makeCombo(QStringLiteral("cboHouseCode"), QStringLiteral("House code"), [this] { FillHouseCombo(); });
    m_unitCombo =
        makeCombo(QStringLiteral("cboDeviceCode"), QStringLiteral("Unit code"), [this] { FillUnitCombo(); });
    const QFontMetrics metrics(m_houseCombo->font());
    const int letter = metrics.horizontalAdvance(QStringLiteral("A"));
    // As wide as the widest code plus room for two letters and the margins, but never narrower
    // than the style needs for its arrow.
    int houseWidth = metrics.horizontalAdvance(QStringLiteral("M")) + 2 * letter + 12;
    int unitWidth = metrics.horizontalAdvance(QStringLiteral("16")) + 2 * letter + 12;
    m_houseCombo->addItem(QStringLiteral("M"));
    m_unitCombo->addItem(QStringLiteral("16"));
    houseWidth = std::max(houseWidth, m_houseCombo->sizeHint().width());
    unitWidth = std::max(unitWidth, m_unitCombo->sizeHint().width());
    m_houseCombo->setGeometry(Padding, bottom, houseWidth, ButtonSide);
    m_unitCombo->setGeometry(Padding + houseWidth + 2, bottom, unitWidth, ButtonSide);
    connect(m_houseCombo, &QComboBox::activated, this, [this](int index) {
        if (m_device == nullptr || index < 0)
            return;
        const QString text = m_houseCombo->itemText(index);
        if (!text.isEmpty() && text.at(0).toLatin1() != m_device->House)
            m_device->ChangeHouseCode(text.at(0).toLatin1());
        ShowAddress();
    });
    connect(m_unitCombo, &QComboBox::activated, this, [this](int index) {
        if (m_device == nullptr || index < 0)
            return;
        const int unit = m_unitCombo->itemText(index).toInt();
        if (IsValidUnitCode(unit) && unit != m_device->Unit)
            m_device->ChangeUnitCode(TUnitCode(unit));
        ShowAddress();
    });

    int x = Padding + houseWidth + 2 + unitWidth + 4;
    m_statusRequest = MakeButton(QStringLiteral("btnStatusRequest"), QStringLiteral("S"),
                                 QStringLiteral("Request the unit status"));
    m_timer =
        MakeButton(QStringLiteral("btnTimer"), QString(), QStringLiteral("Set the timer(s) for this unit"));
    m_macro = MakeButton(QStringLiteral("btnMacro"), QStringLiteral("M"), QStringLiteral("Edit the macro"));
    for (QToolButton *button : {m_timer, m_macro, m_statusRequest}) {
        button->move(x, bottom);
        x += ButtonSide + 2;
    }
    m_timer->setIconSize(QSize(16, 16));

    m_onOff = new QCheckBox(this);
    m_onOff->setObjectName(QStringLiteral("chkOnOff"));
    m_onOff->setToolTip(QStringLiteral("Switch unit on/off"));
    m_onOff->setEnabled(false);
    m_onOff->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The box only shows the state, but a greyed tick on the panel's colour is hard to see:
    // it is drawn in the colours of an enabled box.
    QPalette boxPalette = m_onOff->palette();
    for (QPalette::ColorRole role :
         {QPalette::Base, QPalette::Text, QPalette::WindowText, QPalette::Button, QPalette::ButtonText,
          QPalette::Light, QPalette::Dark, QPalette::Mid, QPalette::Shadow})
        boxPalette.setColor(QPalette::Disabled, role, boxPalette.color(QPalette::Active, role));
    m_onOff->setPalette(boxPalette);
    m_onOff->setGeometry(PanelSide - Padding - CheckSide - 4, PanelSide - Padding - CheckSide - 4,
                         CheckSide + 4, CheckSide + 4);

    const int macroRow = bottom - ButtonSide - 4;
    m_on = MakeButton(QStringLiteral("btnOn"), QStringLiteral("On"), QStringLiteral("Execute the On macro"));
    m_off =
        MakeButton(QStringLiteral("btnOff"), QStringLiteral("Off"), QStringLiteral("Execute the Off macro"));
    m_on->setFixedSize(44, ButtonSide);
    m_off->setFixedSize(44, ButtonSide);
    m_on->move(Padding, macroRow);
    m_off->move(Padding + 48, macroRow);

    const int topRow = Padding + CaptionHeight + 2;
    QStyle *st = style();
    m_previous = MakeButton(QStringLiteral("btnPrevious"), QString(), QStringLiteral("Previous track"));
    m_playPause = MakeButton(QStringLiteral("btnPlayPause"), QString(), QStringLiteral("Play"));
    m_stop = MakeButton(QStringLiteral("btnStop"), QString(), QStringLiteral("Stop"));
    m_next = MakeButton(QStringLiteral("btnNext"), QString(), QStringLiteral("Next track"));
    m_previous->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
    m_playPause->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    m_stop->setIcon(st->standardIcon(QStyle::SP_MediaStop));
    m_next->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
    x = Padding;
    for (QToolButton *button : {m_previous, m_playPause, m_stop, m_next}) {
        button->move(x, topRow);
        x += ButtonSide + 2;
    }

    m_dimSlider = new QSlider(Qt::Horizontal, this);
    m_dimSlider->setObjectName(QStringLiteral("DimTrackBar"));
    m_dimSlider->setRange(0, 100);
    m_dimSlider->setSingleStep(1);
    m_dimSlider->setPageStep(10);
    m_dimSlider->setTickPosition(QSlider::NoTicks);
    m_dimSlider->setGeometry(PanelSide - 2 - SliderWidth - Padding, topRow + 3, SliderWidth, SliderHeight);
    m_dimSlider->installEventFilter(this);
    // Every change the user makes (a drag, a click on the groove, a wheel step, a key) is sent
    // once, when it has settled: at the release of the mouse button or key, or after a pause.
    connect(m_dimSlider, &QSlider::valueChanged, this, [this](int value) {
        m_dimSlider->setToolTip(QString::number(value));
        if (m_settingSlider)
            return;
        m_dimPending = true;
        m_dimSettleTimer.start();
        if (m_dimSlider->isSliderDown())
            QToolTip::showText(m_dimSlider->mapToGlobal(QPoint(m_dimSlider->width() / 2, -20)),
                               QString::number(value), m_dimSlider);
    });
    connect(m_dimSlider, &QSlider::sliderReleased, this, &TDevicePanel::SendPendingDim);

    // Buttons that send a command through the device.
    const std::pair<QToolButton *, void (TDevice::*)()> commands[] = {
        {m_statusRequest, &TDevice::StatusRequestClick},
        {m_playPause, &TDevice::PlayPauseClick},
        {m_stop, &TDevice::StopClick},
        {m_previous, &TDevice::PreviousClick},
        {m_next, &TDevice::NextClick},
        {m_on, &TDevice::OnButtonClick},
        {m_off, &TDevice::OffButtonClick},
    };
    for (const auto &[button, command] : commands) {
        connect(button, &QToolButton::clicked, this, [this, command] {
            if (m_device != nullptr)
                (m_device.data()->*command)();
        });
    }
    // The editors open after the click has ended, as a posted message would.
    connect(
        m_timer, &QToolButton::clicked, this, [this] { emit TimerEditorRequested(0, 0); },
        Qt::QueuedConnection);
    connect(
        m_macro, &QToolButton::clicked, this,
        [this] {
            if (m_device != nullptr && m_device->CanEditMacros())
                emit MacroEditorRequested();
        },
        Qt::QueuedConnection);
}

void TDevicePanel::ConnectDevice()
{
    TDevice *device = m_device.data();
    connect(device, &TDevice::StateChanged, this, &TDevicePanel::ShowState);
    connect(device, &TDevice::ColorsChanged, this, &TDevicePanel::ShowColors);
    connect(device, &TDevice::PictureChanged, this, &TDevicePanel::ShowPicture);
    connect(device, &TDevice::LayoutChanged, this, &TDevicePanel::ApplyLayout);
    connect(device, &TDevice::AddressChanged, this, &TDevicePanel::ShowAddress);
    connect(device, &TDevice::CaptionChanged, this, &TDevicePanel::ShowCaption);
    connect(device, &TDevice::TypeChanged, this, [this] {
        ApplyLayout();
        ShowPicture();
    });
    connect(device, &TDevice::MacroButtonChanged, this, &TDevicePanel::ShowMacroButtons);
    connect(device, &TDevice::TimerButtonChanged, this, &TDevicePanel::ShowTimerButton);
    connect(device, &TDevice::EditingChanged, this, &TDevicePanel::ShowEditing);
}

void TDevicePanel::ApplyLayout()
{
    if (m_device == nullptr)
        return;
    const TDeviceControls controls = m_device->Controls();
    m_onOff->setVisible(controls.OnOffBox);
    m_timer->setVisible(controls.TimerButton);
    m_macro->setVisible(controls.MacroButtons);
    m_on->setVisible(controls.MacroButtons);
    m_off->setVisible(controls.MacroButtons);
    m_statusRequest->setVisible(controls.StatusRequest);
    m_statusRequest->setEnabled(controls.StatusRequestEnabled);
    m_dimSlider->setVisible(controls.DimSlider);
    for (QToolButton *button : {m_previous, m_playPause, m_stop, m_next})
        button->setVisible(controls.MediaButtons);
    // The buttons of the bottom row close up from the combos.
    int x = m_unitCombo->geometry().right() + 5;
    for (QToolButton *button : {m_timer, m_macro, m_statusRequest}) {
        if (!button->isHidden()) {
            button->move(x, button->y());
            x += ButtonSide + 2;
        }
    }
    m_picture->setToolTip(UnitTypeName(m_device->DeviceType));
    ShowEditing();
    ShowMacroButtons();
    ShowTimerButton();
    ShowColors();
}

void TDevicePanel::ShowState()
{
    if (m_device == nullptr)
        return;
    m_onOff->setChecked(m_device->ShownOn());
    // A level the user is still choosing is not taken away from under the mouse.
    if (!m_dimPending && !m_dimSlider->isSliderDown() && !m_dimMousePressed) {
        m_settingSlider = true;
        m_dimSlider->setValue(m_device->ShownDimLevel());
        m_settingSlider = false;
        m_dimSlider->setToolTip(QString::number(m_dimSlider->value()));
    }
    m_statusRequest->setEnabled(m_device->Controls().StatusRequestEnabled);
}

void TDevicePanel::ShowColors()
{
    if (m_device == nullptr)
        return;
    const TPanelStyle &look = Style();
    QColor back = look.DefaultBackground;
    QColor text = look.DefaultText;
    if (m_device->UsesStateColors()) {
        back = m_device->ShownOn() ? look.OnBackground : look.OffBackground;
        text = m_device->ShownOn() ? look.OnText : look.OffText;
    }
    m_shownBackground = back;
    m_shownText = text;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    QPalette captionPal = m_caption->palette();
    captionPal.setColor(QPalette::Base, back);
    captionPal.setColor(QPalette::Text, text);
    m_caption->setPalette(captionPal);
    update();
}

QPixmap TDevicePanel::ShownPixmap() const
{
    if (m_device == nullptr)
        return QPixmap();
    const int side = PanelSide - 2 * Padding;
    const QImage image = m_device->ShownImage();
    if (image.isNull())
        return DefaultDevicePicture(m_device->DeviceType, side);
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull())
        return DefaultDevicePicture(m_device->DeviceType, side);
    if (pixmap.width() > side || pixmap.height() > side)
        pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

void TDevicePanel::ShowPicture()
{
    const QPixmap pixmap = ShownPixmap();
    // A picture that could not be shown falls back to the default one.
    m_shownPicture = m_device != nullptr && !m_device->ShownImage().isNull() && !pixmap.isNull()
                         ? m_device->ShownPicture()
                         : TShownPicture::Default;
    m_picture->setPixmap(pixmap);
}

void TDevicePanel::ShowMacroButtons()
{
    if (m_device == nullptr || !m_device->IsMacroUnit())
        return;
    QFont font = m_macro->font();
    font.setBold(m_device->MacroButtonBold());
    m_macro->setFont(font);
    m_on->setEnabled(m_device->OnButtonEnabled());
    m_off->setEnabled(m_device->OffButtonEnabled());
}

void TDevicePanel::ShowTimerButton()
{
    if (m_device == nullptr)
        return;
    m_timer->setIcon(TimerGlyph(m_device->HasActiveTimer()));
}

void TDevicePanel::ShowAddress()
{
    if (m_device == nullptr)
        return;
    setObjectName(m_device->ComponentName());
    m_houseCombo->clear();
    m_houseCombo->addItem(QString(QLatin1Char(m_device->House)));
    m_houseCombo->setCurrentIndex(0);
    m_unitCombo->clear();
    m_unitCombo->addItem(QString::number(m_device->Unit));
    m_unitCombo->setCurrentIndex(0);
}

void TDevicePanel::ShowCaption()
{
    if (m_device == nullptr)
        return;
    if (m_caption->text() != m_device->Caption())
        m_caption->setText(m_device->Caption());
    m_caption->setModified(false);
    m_caption->setCursorPosition(0);
}

void TDevicePanel::ShowEditing()
{
    if (m_device == nullptr)
        return;
    const bool editing = m_device->EditingEnabled();
    m_houseCombo->setEnabled(editing);
    m_unitCombo->setEnabled(editing && m_device->Controls().UnitComboEnabled);
    m_caption->setEnabled(editing);
}

void TDevicePanel::FillHouseCombo()
{
    if (m_device == nullptr)
        return;
    m_houseCombo->clear();
    const QList<THouseCode> choices = m_device->HouseCodeChoices();
    for (THouseCode letter : choices) {
        m_houseCombo->addItem(QString(QLatin1Char(letter)));
        if (letter == m_device->House)
            m_houseCombo->setCurrentIndex(m_houseCombo->count() - 1);
    }
}

void TDevicePanel::FillUnitCombo()
{
    if (m_device == nullptr)
        return;
    m_unitCombo->clear();
    const QList<TUnitCode> choices = m_device->UnitCodeChoices();
    for (TUnitCode unit : choices) {
        m_unitCombo->addItem(QString::number(unit));
        if (unit == m_device->Unit)
            m_unitCombo->setCurrentIndex(m_unitCombo->count() - 1);
    }
}

void TDevicePanel::CaptionEditDone()
{
    if (m_device == nullptr || !m_caption->isModified())
        return;
    m_caption->setModified(false);
    m_device->SetCaption(m_caption->text());
}

void TDevicePanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // A thin edge keeps neighbouring panels of the same colour apart.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Window).darker(135), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Click or drag -------------------------------------------------------------------------------

void TDevicePanel::Press(QPoint globalPos, QTimer &timer)
{
    m_mouseHeld = true;
    m_mouseDownPoint = globalPos;
    m_mousePoint = globalPos;
    timer.start();
}

bool TDevicePanel::MovedFromPress() const
{
    return std::abs(m_mousePoint.x() - m_mouseDownPoint.x()) >= ClickSlopX ||
           std::abs(m_mousePoint.y() - m_mouseDownPoint.y()) >= ClickSlopY;
}

void TDevicePanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Press(event->globalPosition().toPoint(), m_frameDragTimer);
    else
        m_mouseHeld = false;
    QFrame::mousePressEvent(event);
}

void TDevicePanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mouseHeld)
        m_mousePoint = event->globalPosition().toPoint();
    QFrame::mouseMoveEvent(event);
}

void TDevicePanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mouseHeld = false;
    QFrame::mouseReleaseEvent(event);
}

void TDevicePanel::FrameTimerFired()
{
    m_frameDragTimer.stop();
    if (m_dragging || m_device == nullptr)
        return;
    if (m_mouseHeld && MovedFromPress()) {
        setFocus(Qt::MouseFocusReason);
        StartDrag();
        return;
    }
    m_device->DeviceClick();
}

void TDevicePanel::EditTimerFired()
{
    m_editDragTimer.stop();
    if (m_mouseHeld && !m_dragging && MovedFromPress()) {
        setFocus(Qt::MouseFocusReason);
        StartDrag();
    }
}

void TDevicePanel::StartDrag()
{
    m_mouseHeld = false;
    m_dragging = true;
    emit DragStarted();
    QPointer<TDevicePanel> self(this);
    g_draggedPanel = this;
    if (m_dragStarter) {
        m_dragStarter(*this);
    } else {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setData(DragMimeType, objectName().toUtf8());
        drag->setMimeData(mime);
        drag->setPixmap(grab().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setHotSpot(QPoint(32, 32));
        drag->exec(Qt::MoveAction);
    }
    if (self != nullptr) {
        m_dragging = false;
        if (g_draggedPanel == this)
            g_draggedPanel = nullptr;
        if (m_discarded)
            deleteLater();
    }
}

void TDevicePanel::Discard()
{
    m_discarded = true;
    hide();
    if (!m_dragging)
        deleteLater();
}

TDevicePanel *TDevicePanel::DraggedPanel()
{
    return g_draggedPanel;
}

bool TDevicePanel::CanDrop(const TDevicePanel *source) const
{
    if (source == nullptr || source == this || m_device == nullptr || source->m_device == nullptr)
        return false;
    if (m_device->Room() == nullptr || m_device->Room() != source->m_device->Room())
        return false;
    return m_device->GetHouseModel().DocumentMode();
}

void TDevicePanel::DropFrom(TDevicePanel &source)
{
    if (!CanDrop(&source))
        return;
    TRoom *room = m_device->Room();
    room->MoveDevice(room->IndexOf(source.m_device), room->IndexOf(m_device));
    // The room's page arranges itself on the move; the page takes the focus.
    if (parentWidget() != nullptr)
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void TDevicePanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(DragMimeType) && CanDrop(g_draggedPanel))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDevicePanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(DragMimeType) && CanDrop(g_draggedPanel))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDevicePanel::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(DragMimeType) || !CanDrop(g_draggedPanel)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropFrom(*g_draggedPanel);
}

bool TDevicePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_caption) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                Press(mouse->globalPosition().toPoint(), m_editDragTimer);
            else
                m_mouseHeld = false;
            break;
        }
        case QEvent::MouseMove:
            if (m_mouseHeld)
                m_mousePoint = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_mouseHeld = false;
            break;
        case QEvent::FocusOut:
            CaptionEditDone();
            break;
        case QEvent::ContextMenu:
            // The caption's own text menu would hide the device's.
            contextMenuEvent(static_cast<QContextMenuEvent *>(event));
            return true;
        default:
            break;
        }
    } else if (watched == m_dimSlider) {
        switch (event->type()) {
        case QEvent::KeyRelease:
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                SendPendingDim();
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_dimMousePressed = true;
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                m_dimMousePressed = false;
                // A drag of the handle ends in the slider's own release, after this.
                if (!m_dimSlider->isSliderDown())
                    SendPendingDim();
            }
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TDevicePanel::SendPendingDim()
{
    m_dimSettleTimer.stop();
    if (!m_dimPending)
        return;
    m_dimPending = false;
    if (m_device != nullptr)
        m_device->SendDimLevel(m_dimSlider->value());
}

// ---- Popup menu ----------------------------------------------------------------------------------

QString TDevicePanel::PictureDialogTitle(TPictureKind kind)
{
    switch (kind) {
    case TPictureKind::On:
        return QStringLiteral("Open 'On' picture");
    case TPictureKind::Off:
        return QStringLiteral("Open 'Off' picture");
    case TPictureKind::Single:
        break;
    }
    return QStringLiteral("Open picture");
}

TRoom *TDevicePanel::ActiveRoom() const
{
    if (m_activeRoom) {
        if (TRoom *room = m_activeRoom())
            return room;
    }
    return m_device != nullptr ? m_device->Room() : nullptr;
}

void TDevicePanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_device == nullptr || !m_device->EditingEnabled())
        return;
    QMenu menu(this);
    FillPopupMenu(menu);
    menu.exec(event->globalPos());
}

void TDevicePanel::AddPictureItems(QMenu &menu)
{
    const bool hasOn = !m_device->OnImage.FileName.isEmpty();
    const bool hasOff = !m_device->OffImage.FileName.isEmpty();
    auto addSelect = [&](const QString &text, TPictureKind kind, bool checked) {
        QAction *action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        action->setData(int(kind));
        connect(action, &QAction::triggered, this, [this, kind] {
            if (m_device == nullptr)
                return;
            const QString file =
                GetOpenFileName(this, PictureDialogTitle(kind), m_device->GetHouseModel().DataFolder(),
                                QStringLiteral("Pictures (*.bmp *.png *.jpg *.jpeg *.gif *.ico "
                                               "*.svg);;All files (*)"));
            if (!file.isEmpty() && m_device != nullptr)
                m_device->SelectPicture(kind, file);
        });
    };
    QString resetText;
    if (m_device->UsesSinglePicture()) {
        addSelect(QStringLiteral("&Select picture..."), TPictureKind::Single, hasOn);
        resetText = QStringLiteral("&Reset default picture");
    } else {
        addSelect(QStringLiteral("Select 'O&n' picture..."), TPictureKind::On, hasOn);
        addSelect(QStringLiteral("Select 'O&ff' picture..."), TPictureKind::Off, hasOff);
        resetText = QStringLiteral("&Reset default pictures");
    }
    QAction *reset = menu.addAction(resetText);
    reset->setEnabled(hasOn || hasOff);
    connect(reset, &QAction::triggered, this, [this] {
        if (m_device != nullptr)
            m_device->ResetDefaultPictures();
    });
}

void TDevicePanel::AddChangeTypeMenu(QMenu &menu)
{
    QAction *changeType = menu.addAction(QStringLiteral("&Change type"));
    changeType->setObjectName(QStringLiteral("ChangeTypeMenuItem"));
    const std::vector<std::vector<TUnitType>> groups = m_device->ChangeTypeChoices(Style().ContinentFilter);
    auto *sub = new QMenu(&menu);
    for (std::size_t category = 0; category < groups.size(); ++category) {
        for (TUnitType type : groups[category]) {
            QAction *item = sub->addAction(UnitTypeName(type));
            item->setData(int(type));
            connect(item, &QAction::triggered, this, [this, type] {
                if (m_device != nullptr)
                    m_device->ChangeType(type);
            });
        }
        const QList<QAction *> items = sub->actions();
        if (category + 1 < groups.size() && !items.isEmpty() && !items.last()->isSeparator())
            sub->addSeparator();
    }
    // No line below the last group.
    while (!sub->actions().isEmpty() && sub->actions().last()->isSeparator())
        sub->removeAction(sub->actions().last());
    if (sub->actions().isEmpty()) {
        delete sub;
        changeType->setEnabled(false);
    } else {
        changeType->setMenu(sub);
    }
}

void TDevicePanel::AddOptionGroups(QMenu &menu)
{
    const TUnitTypeInfo &info = m_device->TypeInfo();
    if (info.ProgrammingMethod >= 1 && info.ProgrammingMethod <= 6) {
        menu.addSeparator();
        QAction *program = menu.addAction(QStringLiteral("Program"));
        connect(program, &QAction::triggered, this, [this] { emit ProgramRequested(); });
    }
    if (info.ExtendedCodes.Contains(TExtendedCode::PresetDimLevel)) {
        menu.addSeparator();
        auto *group = new QActionGroup(&menu);
        group->setExclusive(true);
        for (int d = 0; d < DimDurationCount; ++d) {
            const auto duration = TDimDuration(d);
            QAction *item = menu.addAction(DimDurationName(duration));
            item->setCheckable(true);
            item->setChecked(duration == m_device->DimDuration);
            item->setData(d);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, duration] {
                if (m_device != nullptr)
                    m_device->SetDimDuration(duration);
            });
        }
    }
    bool separated = false;
    for (int code = 0; code < FunctionCount; ++code) {
        const auto function = TX10Function(code);
        if (!info.SelectableFunctions.Contains(function))
            continue;
        if (!separated) {
            menu.addSeparator();
            separated = true;
        }
        QAction *item = menu.addAction(FunctionName(function));
        item->setCheckable(true);
        item->setChecked(m_device->OptionalFunctions.Contains(function));
        item->setData(code);
        connect(item, &QAction::toggled, this, [this, function](bool on) {
            if (m_device == nullptr)
                return;
            TFunctionSet functions = m_device->OptionalFunctions;
            if (on)
                functions.Insert(function);
            else
                functions.Remove(function);
            m_device->SetOptionalFunctions(functions);
        });
    }
}

void TDevicePanel::FillPopupMenu(QMenu &menu)
{
    menu.clear();
    if (m_device == nullptr)
        return;
    AddPictureItems(menu);
    menu.addSeparator();
    AddChangeTypeMenu(menu);
    QAction *properties = menu.addAction(QStringLiteral("Type &properties..."));
    properties->setObjectName(QStringLiteral("TypePropertiesMenuItem"));
    connect(properties, &QAction::triggered, this, [this] {
        if (m_device != nullptr)
            emit TypePropertiesRequested(m_device->DeviceType);
    });
    menu.addSeparator();
    QAction *duplicate = menu.addAction(QStringLiteral("&Duplicate"));
    duplicate->setObjectName(QStringLiteral("DuplicateMenuItem"));
    connect(duplicate, &QAction::triggered, this, [this] {
        TRoom *room = ActiveRoom();
        if (m_device != nullptr && room != nullptr)
            m_device->GetHouseModel().DuplicateDevice(*m_device, *room);
    });
    QAction *active = menu.addAction(QStringLiteral("&Active"));
    active->setObjectName(QStringLiteral("ActiveMenuItem"));
    active->setCheckable(true);
    active->setChecked(m_device->Active);
    const TUnitType type = m_device->DeviceType;
    active->setEnabled(type != UnitTypeMediaPlayer && type != UnitTypeShutDown && type != UnitTypeSleep &&
                       type != UnitTypeRestart && type != UnitTypeHibernate);
    connect(active, &QAction::triggered, this, [this] {
        if (m_device != nullptr)
            m_device->ToggleActive();
    });
    menu.addSeparator();
    QAction *remove = menu.addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("&Remove"));
    remove->setObjectName(QStringLiteral("RemoveMenuItem"));
    connect(remove, &QAction::triggered, this, [this] {
        if (m_device != nullptr)
            m_device->GetHouseModel().RemoveDeviceFromRoom(m_device);
    });
    AddOptionGroups(menu);
}

} // namespace lumidor

#include "moc_device_panel.cpp"
