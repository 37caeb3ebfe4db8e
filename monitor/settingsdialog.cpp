/*
 * Builds the settings form in code and keeps OK and Apply usable only while the values fit
 * together. The constructor lays out four groups in a grid, adds the hidden Problem label and the
 * button box, then fills every control through setSettings. Changes to the interval, the time-out
 * and both thresholds rerun checkValues, which shows or hides problem()'s reason. settings() reads
 * the controls back into a UserSettings, and apply() checks problem() again before handing them to
 * the applier, whose result decides whether OK closes the dialog.
 */
#include "monitor/settingsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace usersettings;

// A control named for tests and for screen readers; its label names it on screen.
template <typename Widget> Widget *named(Widget *widget, const char *name, const QString &said) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(said);
    // Returns the widget it was given, so a control can be created and named in one assignment.
    return widget;
}

// The range also bounds what setValue stores, so a value outside it is clamped to the nearest end;
// the group separator groups the digits of large values.
QSpinBox *numberBox(int least, int most, const QString &suffix) {
    auto *box = new QSpinBox;
    box->setRange(least, most);
    box->setSuffix(suffix);
    box->setGroupSeparatorShown(true);
    return box;
}

} // namespace

SettingsDialog::SettingsDialog(const UserSettings &settings, Applier applier, QWidget *parent)
    : QDialog(parent), m_applier(std::move(applier)) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    // The dialog deletes itself when closed, so a caller must not use its pointer after OK, Cancel
    // or closing the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // Two columns keep it small: what is measured beside what is said about it.
    auto *layout = new QVBoxLayout(this);
    auto *columns = new QGridLayout;
    columns->addWidget(createRefreshGroup(), 0, 0);
    columns->addWidget(createStatesGroup(), 1, 0);
    columns->addWidget(createAlertsGroup(), 0, 1, 2, 1);
    columns->addWidget(createTrayGroup(), 2, 0, 1, 2);
    layout->addLayout(columns);
    Problem = named(new QLabel, "Problem", QStringLiteral("Why the settings cannot be applied"));
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("QLabel { color: palette(link); font-weight: bold; }"));
    // Hidden until checkValues finds a problem; the fixed-size layout then grows the dialog to
    // show it.
    Problem->hide();
    layout->addWidget(Problem);
    // Buttons and every control must exist before setSettings, which writes to each control and
    // ends in checkValues, which enables or disables OK and Apply.
    createButtons();
    layout->addWidget(Buttons);
    // The dialog takes its layout's size hint and cannot be resized by the user; it grows or
    // shrinks as the Problem label appears or hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSettings(settings);
    RefreshInterval->setFocus();
}

QGroupBox *SettingsDialog::createRefreshGroup() {
    auto *group = new QGroupBox(QStringLiteral("Refresh"));
    group->setObjectName(QStringLiteral("RefreshGroup"));
    auto *form = new QFormLayout(group);
    RefreshInterval =
        named(numberBox(minRefreshIntervalS, maxRefreshIntervalS, QStringLiteral(" s")),
              "RefreshInterval", QStringLiteral("Refresh interval in seconds"));
    EchoTimeout =
        named(new QDoubleSpinBox, "EchoTimeout", QStringLiteral("Echo time-out in seconds"));
    // Shown in seconds with one decimal and stepped by a tenth; the millisecond bounds become
    // seconds, e.g. a bound of 1500 ms shows as 1.5 s.
    EchoTimeout->setDecimals(1);
    EchoTimeout->setSingleStep(0.1);
    EchoTimeout->setRange(minEchoTimeoutMs / 1000.0, maxEchoTimeoutMs / 1000.0);
    EchoTimeout->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("&Interval:"), RefreshInterval);
    form->addRow(QStringLiteral("Echo &time-out:"), EchoTimeout);
    // Only the interval, the time-out and the two thresholds rerun the check, because problem()
    // compares nothing else.
    connect(RefreshInterval, &QSpinBox::valueChanged, this, &SettingsDialog::checkValues);
    connect(EchoTimeout, &QDoubleSpinBox::valueChanged, this, &SettingsDialog::checkValues);
    return group;
}

QGroupBox *SettingsDialog::createStatesGroup() {
    auto *group = new QGroupBox(QStringLiteral("Host states"));
    group->setObjectName(QStringLiteral("StatesGroup"));
    auto *form = new QFormLayout(group);
    SlowThreshold = named(numberBox(minThresholdMs, maxThresholdMs, QStringLiteral(" ms")),
                          "SlowThreshold", QStringLiteral("Slow from, in milliseconds"));
    VerySlowThreshold =
        named(numberBox(minThresholdMs, maxThresholdMs, QStringLiteral(" ms")), "VerySlowThreshold",
              QStringLiteral("Very slow from, in milliseconds"));
    DownAfter = named(numberBox(minDownAfter, maxDownAfter, QStringLiteral(" failed echoes")),
                      "DownAfter", QStringLiteral("Down after this many failed echoes in a row"));
    LossWindow = named(numberBox(minLossWindow, maxLossWindow, QStringLiteral(" echoes")),
                       "LossWindow", QStringLiteral("Lossy with any loss among the last echoes"));
    form->addRow(QStringLiteral("&Slow from:"), SlowThreshold);
    form->addRow(QStringLiteral("&Very slow from:"), VerySlowThreshold);
    form->addRow(QStringLiteral("&Down after:"), DownAfter);
    form->addRow(QStringLiteral("&Lossy with a loss in:"), LossWindow);
    connect(SlowThreshold, &QSpinBox::valueChanged, this, &SettingsDialog::checkValues);
    connect(VerySlowThreshold, &QSpinBox::valueChanged, this, &SettingsDialog::checkValues);
    return group;
}

QGroupBox *SettingsDialog::createAlertsGroup() {
    auto *group = new QGroupBox(QStringLiteral("Alerts"));
    group->setObjectName(QStringLiteral("AlertsGroup"));
    auto *box = new QVBoxLayout(group);
    DownUpNotices =
        named(new QCheckBox(QStringLiteral("&Notice a host going down or back up")),
              "DownUpNotices", QStringLiteral("Notice when a host goes down or comes back"));
    NoticesWhenShown =
        named(new QCheckBox(QStringLiteral("Also while the &window is shown")), "NoticesWhenShown",
              QStringLiteral("Down and back notices also while the window is shown"));
    // The 20-pixel indent sets the second box under the first, whose state enables it.
    auto *indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(NoticesWhenShown);
    // Unchecking DownUpNotices greys out NoticesWhenShown but keeps its check, which settings()
    // still reads.
    connect(DownUpNotices, &QCheckBox::toggled, NoticesWhenShown, &QWidget::setEnabled);
    SlowNotices = named(new QCheckBox(QStringLiteral("Notice a host slow &for")), "SlowNotices",
                        QStringLiteral("Notice when a host stays slow"));
    SlowPasses = named(numberBox(minSlowPasses, maxSlowPasses, QStringLiteral(" passes")),
                       "SlowPasses", QStringLiteral("Passes a host stays slow before the notice"));
    LossNotices = named(new QCheckBox(QStringLiteral("Notice loss over 10 passes a&bove")),
                        "LossNotices", QStringLiteral("Notice when a host loses echoes"));
    LossPercent = named(numberBox(minLossPercent, maxLossPercent, QStringLiteral(" %")),
                        "LossPercent", QStringLiteral("Loss over the last 10 passes, in percent"));
    Sound = named(new QCheckBox(QStringLiteral("Play a so&und with notices")), "Sound",
                  QStringLiteral("Play a sound with notices"));
    box->addWidget(DownUpNotices);
    box->addLayout(indented);
    box->addWidget(checkedNumber(SlowNotices, SlowPasses));
    box->addWidget(checkedNumber(LossNotices, LossPercent));
    box->addWidget(Sound);
    box->addStretch();
    return group;
}

QGroupBox *SettingsDialog::createTrayGroup() {
    auto *group = new QGroupBox(QStringLiteral("Tray"));
    group->setObjectName(QStringLiteral("TrayGroup"));
    auto *box = new QVBoxLayout(group);
    TrayWorstState =
        named(new QCheckBox(QStringLiteral("Tray icon shows the worst state of all &hosts")),
              "TrayWorstState", QStringLiteral("Tray icon shows the worst state of all hosts"));
    box->addWidget(TrayWorstState);
    return group;
}

// Zero margins let the row line up with the plain check boxes in the group. As with
// NoticesWhenShown, a disabled number keeps its value and settings() still reads it.
QWidget *SettingsDialog::checkedNumber(QCheckBox *check, QSpinBox *number) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(check);
    layout->addWidget(number);
    layout->addStretch();
    connect(check, &QCheckBox::toggled, number, &QWidget::setEnabled);
    return row;
}

void SettingsDialog::createButtons() {
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                   QDialogButtonBox::Apply | QDialogButtonBox::RestoreDefaults);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    const struct {
        QDialogButtonBox::StandardButton which;
        const char *name;
    } buttons[] = {{QDialogButtonBox::Ok, "OkButton"},
                   {QDialogButtonBox::Cancel, "CancelButton"},
                   {QDialogButtonBox::Apply, "ApplyButton"},
                   {QDialogButtonBox::RestoreDefaults, "RestoreDefaultsButton"}};
    // Each button gets an object name for tests and an accessible name from its text without the
    // mnemonic marker, e.g. "&Apply" becomes "Apply".
    for (const auto &button : buttons) {
        QPushButton *push = Buttons->button(button.which);
        push->setObjectName(QLatin1String(button.name));
        push->setAccessibleName(push->text().remove(u'&'));
    }
    // OK applies first; when problem() finds a fault or the applier returns false, the dialog
    // stays open with the values as typed.
    connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply())
            accept();
    });
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply's result is dropped: the dialog stays open whether or not the values were applied.
    connect(Buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &SettingsDialog::apply);
    // Restore Defaults fills the controls from a default UserSettings and applies nothing;
    // setSettings reruns the check.
    connect(Buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { setSettings(UserSettings()); });
}

UserSettings SettingsDialog::settings() const {
    // Starts from a default UserSettings, so any field that no control sets keeps its default.
    UserSettings settings;
    settings.refreshIntervalS = RefreshInterval->value();
    // Rounds rather than truncates: 0.3 s times 1000 can come out just under 300 in binary
    // floating point, and lround still gives 300.
    settings.echoTimeoutMs = int(std::lround(EchoTimeout->value() * 1000.0));
    settings.slowMs = SlowThreshold->value();
    settings.verySlowMs = VerySlowThreshold->value();
    settings.downAfter = DownAfter->value();
    settings.lossWindow = LossWindow->value();
    settings.downUpNotices = DownUpNotices->isChecked();
    settings.noticesWhenShown = NoticesWhenShown->isChecked();
    settings.slowNotices = SlowNotices->isChecked();
    settings.slowPasses = SlowPasses->value();
    settings.lossNotices = LossNotices->isChecked();
    settings.lossPercent = LossPercent->value();
    settings.sound = Sound->isChecked();
    settings.trayShowsWorstState = TrayWorstState->isChecked();
    return settings;
}

// Each setValue is clamped to its box's range, so an out-of-range value from the store shows as
// the nearest bound, and settings() then returns that bound.
void SettingsDialog::setSettings(const UserSettings &settings) {
    RefreshInterval->setValue(settings.refreshIntervalS);
    // A value finer than a tenth of a second is rounded to the box's one decimal, so settings()
    // may not give back the same echoTimeoutMs.
    EchoTimeout->setValue(settings.echoTimeoutMs / 1000.0);
    SlowThreshold->setValue(settings.slowMs);
    VerySlowThreshold->setValue(settings.verySlowMs);
    DownAfter->setValue(settings.downAfter);
    LossWindow->setValue(settings.lossWindow);
    DownUpNotices->setChecked(settings.downUpNotices);
    NoticesWhenShown->setChecked(settings.noticesWhenShown);
    // toggled fires only when the check changes, so the enabled state is set here as well; setting
    // the same check as before would leave it unchanged.
    NoticesWhenShown->setEnabled(settings.downUpNotices);
    SlowNotices->setChecked(settings.slowNotices);
    SlowPasses->setValue(settings.slowPasses);
    SlowPasses->setEnabled(settings.slowNotices);
    LossNotices->setChecked(settings.lossNotices);
    LossPercent->setValue(settings.lossPercent);
    LossPercent->setEnabled(settings.lossNotices);
    Sound->setChecked(settings.sound);
    TrayWorstState->setChecked(settings.trayShowsWorstState);
    // valueChanged is sent only for a value that changes, so this call is still needed when the
    // new values equal the shown ones, as when Restore Defaults is pressed over the defaults.
    checkValues();
}

// Compares the values in milliseconds, as settings() rounds them: a 5 s interval with a 5.0 s
// time-out gives 5000 >= 5000 and is refused, while 4.9 s gives 4900 and passes. Equal thresholds,
// such as 200 and 200 ms, are refused too.
QString SettingsDialog::problem() const {
    const UserSettings chosen = settings();
    if (chosen.echoTimeoutMs >= chosen.refreshIntervalS * 1000)
        return QStringLiteral("The echo time-out must be shorter than the interval: an echo "
                              "still waiting would hold up the next refresh.");
    if (chosen.verySlowMs <= chosen.slowMs)
        return QStringLiteral("\"Very slow from\" must be above \"Slow from\".");
    return QString();
}

void SettingsDialog::checkValues() {
    const QString why = problem();
    Problem->setText(why);
    Problem->setVisible(!why.isEmpty());
    // Only OK and Apply are refused; Cancel and Restore Defaults stay usable.
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
    Buttons->button(QDialogButtonBox::Apply)->setEnabled(why.isEmpty());
}

// Checks again, whatever state the buttons are in; false here means nothing was handed to the
// applier.
bool SettingsDialog::apply() {
    if (!problem().isEmpty())
        return false;
    return m_applier(settings());
}
