#pragma once
// Tools > Settings...: the refresh, what counts as slow or down, the notices and the tray icon.
// Not modal: the list goes on refreshing behind it. OK and Apply hand the values to the window's
// applier, and OK closes the dialog only when they were applied; Restore Defaults only fills in
// the defaults, to be applied or not.

#include "store/usersettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QSpinBox;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Puts the values in force; false when that failed (and was said), the dialog stays.
    using Applier = std::function<bool(const UserSettings &)>;

    SettingsDialog(const UserSettings &settings, Applier applier, QWidget *parent = nullptr);

    // What the controls hold now.
    UserSettings settings() const;
    void setSettings(const UserSettings &settings);
    // Why the values cannot be applied as they are; empty when they can.
    QString problem() const;

    QSpinBox *RefreshInterval = nullptr;   // seconds
    QDoubleSpinBox *EchoTimeout = nullptr; // seconds, one decimal
    QSpinBox *SlowThreshold = nullptr;     // ms
    QSpinBox *VerySlowThreshold = nullptr; // ms
    QSpinBox *DownAfter = nullptr;         // failed echoes in a row
    QSpinBox *LossWindow = nullptr;        // echoes
    QCheckBox *DownUpNotices = nullptr;
    QCheckBox *NoticesWhenShown = nullptr;
    QCheckBox *SlowNotices = nullptr;
    QSpinBox *SlowPasses = nullptr;
    QCheckBox *LossNotices = nullptr;
    QSpinBox *LossPercent = nullptr;
    QCheckBox *Sound = nullptr;
    QCheckBox *TrayWorstState = nullptr;
    QLabel *Problem = nullptr; // the reason OK and Apply are refused, when they are
    QDialogButtonBox *Buttons = nullptr;

private:
    QGroupBox *createRefreshGroup();
    QGroupBox *createStatesGroup();
    QGroupBox *createAlertsGroup();
    QGroupBox *createTrayGroup();
    void createButtons();
    // A check box with a number beside it, which is enabled only while the box is checked.
    QWidget *checkedNumber(QCheckBox *check, QSpinBox *number);
    // Shows the problem, if any, and refuses OK and Apply while there is one.
    void checkValues();
    bool apply();

    Applier m_applier;
};
