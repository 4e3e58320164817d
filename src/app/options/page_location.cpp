/*
 * Shows the latitude and longitude as degrees, minutes, seconds and a direction, and writes them
 * back. Load clamps a stored angle before it fills the fields, so the fields can differ from what
 * is stored. Store therefore compares the fields with the same clamped angle and writes an angle
 * back when the two differ. Applied runs Load again after an apply, because the stored place may
 * not be the one entered. The helpers in the unnamed namespace serve both angles, with the largest
 * degrees passed in.
 */
#include "app/options/page_location.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumidor {

namespace {

QSpinBox *UpDown(QWidget *parent, const char *name, int maximum)
{
    auto *upDown = new QSpinBox(parent);
    upDown->setObjectName(QLatin1String(name));
    upDown->setRange(0, maximum);
    // Wrapping stays within one field: minutes go from 59 to 0 without adding a degree.
    upDown->setWrapping(true);
    return upDown;
}

void ShowAngle(QSpinBox *degrees, QSpinBox *minutes, QSpinBox *seconds, QComboBox *direction,
               const TAngleSetting &stored, int maxDegrees)
{
    // Clamps into a copy; the edit keeps the stored angle.
    const TAngleSetting angle = ClampAngle(stored, maxDegrees);
    degrees->setValue(angle.Degrees);
    minutes->setValue(angle.Minutes);
    seconds->setValue(angle.Seconds);
    // The stored direction is the list index: 0 is North or West, 1 is South or East. The order of
    // the lists in the constructor must match that.
    direction->setCurrentIndex(angle.Direction);
}

TAngleSetting ShownAngle(const QSpinBox *degrees, const QSpinBox *minutes, const QSpinBox *seconds,
                         const QComboBox *direction)
{
    // With nothing selected the index is -1, which becomes 0, the first direction.
    return {degrees->value(), minutes->value(), seconds->value(), std::max(0, direction->currentIndex())};
}

} // namespace

TLocationPage::TLocationPage(QWidget *parent) : TOptionsPage(QStringLiteral("Location"), parent)
{
    auto *page = new QVBoxLayout(this);
    const auto addAngle = [&](const char *group, const QString &title, QSpinBox *upDowns[3],
                              QComboBox **direction, const char *directionName, const QStringList &directions,
                              int maxDegrees, const char *degrees, const char *minutes, const char *seconds) {
        QFormLayout *form = nullptr;
        AddGroup(page, group, title, QString(), &form);
        upDowns[0] = UpDown(this, degrees, maxDegrees);
        upDowns[1] = UpDown(this, minutes, 59);
        upDowns[2] = UpDown(this, seconds, 59);
        form->addRow(Label(QStringLiteral("Degrees:"), upDowns[0]), upDowns[0]);
        form->addRow(Label(QStringLiteral("Minutes:"), upDowns[1]), upDowns[1]);
        form->addRow(Label(QStringLiteral("Seconds:"), upDowns[2]), upDowns[2]);
        *direction = MakeList(directionName, directions, QString());
        form->addRow(Label(QStringLiteral("Direction:"), *direction), *direction);
        for (int i = 0; i < 3; ++i)
            connect(upDowns[i], &QSpinBox::valueChanged, this, [this] {
                // setValue in Load ends up here too; a caller that blocks the page's signals can
                // fill the fields without a Changed.
                if (!signalsBlocked())
                    emit Changed();
            });
    };
    QSpinBox *latitude[3];
    QSpinBox *longitude[3];
    addAngle("grpLatitude", QStringLiteral(" Latitude "), latitude, &cboLatDir, "cboLatDir",
             {QStringLiteral("North"), QStringLiteral("South")}, MaxLatitudeDegrees, "LatitudeDegreesUpDown",
             "LatitudeMinutesUpDown", "LatitudeSecondsUpDown");
    addAngle("grpLongitude", QStringLiteral("Longitude"), longitude, &cboLonDir, "cboLonDir",
             {QStringLiteral("West"), QStringLiteral("East")}, MaxLongitudeDegrees, "LongitudeDegreesUpDown",
             "LongitudeMinutesUpDown", "LongitudeSecondsUpDown");
    LatitudeDegreesUpDown = latitude[0];
    LatitudeMinutesUpDown = latitude[1];
    LatitudeSecondsUpDown = latitude[2];
    LongitudeDegreesUpDown = longitude[0];
    LongitudeMinutesUpDown = longitude[1];
    LongitudeSecondsUpDown = longitude[2];
    page->addStretch();
}

void TLocationPage::Load(const TOptionsEdit &edit)
{
    ShowAngle(LatitudeDegreesUpDown, LatitudeMinutesUpDown, LatitudeSecondsUpDown, cboLatDir,
              edit.Values.Latitude, MaxLatitudeDegrees);
    ShowAngle(LongitudeDegreesUpDown, LongitudeMinutesUpDown, LongitudeSecondsUpDown, cboLonDir,
              edit.Values.Longitude, MaxLongitudeDegrees);
}

// With 90 degrees 30 minutes stored, the page shows 90 degrees 0 minutes. Left alone, that equals
// the clamped angle and the stored 30 minutes survive. An entered 90 degrees 30 minutes differs
// from it and is written as entered, without a clamp here.
void TLocationPage::Store(TOptionsEdit &edit) const
{
    const TAngleSetting latitude =
        ShownAngle(LatitudeDegreesUpDown, LatitudeMinutesUpDown, LatitudeSecondsUpDown, cboLatDir);
    const TAngleSetting longitude =
        ShownAngle(LongitudeDegreesUpDown, LongitudeMinutesUpDown, LongitudeSecondsUpDown, cboLonDir);
    // A stored value outside the world that the user left alone stays as stored.
    if (latitude != ClampAngle(edit.Values.Latitude, MaxLatitudeDegrees))
        edit.Values.Latitude = latitude;
    if (longitude != ClampAngle(edit.Values.Longitude, MaxLongitudeDegrees))
        edit.Values.Longitude = longitude;
}

void TLocationPage::UpdateEnabled(const TOptionsEnabled &) {}

void TLocationPage::Applied(const TOptionsEdit &stored)
{
    // What was stored may be the place cut back onto the earth (90 degrees and some minutes is
    // the pole): the page shows what is stored.
    Load(stored);
    // Comes after Load, whose setValue calls can emit Changed.
    TOptionsPage::Applied(stored);
}

} // namespace lumidor
