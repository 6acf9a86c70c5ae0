#pragma once

#include "internet/internet_link.h"
#include "settings/feature_settings.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace tolvane {

class TBusService;

// What the internet's view needs of the window.
class TInternetViewWindow {
public:
    virtual ~TInternetViewWindow() = default;
    // The internet's line in the state box, what the tray tip gains after the line's state, and
    // the tray icon while the line is up but the internet not reached (null: the state icon).
    // All empty: the window as it is without probing.
    virtual void ShowInternet(const QString& line, const QString& tip, const QIcon& trayIcon) = 0;
    // Puts a page after "その他", at once or when the window builds its pages.
    virtual void AddSettingsPage(QWidget* page, const QString& title) = 0;
    virtual const TFeatureSettings* Features() const = 0;
    virtual void SetFeatures(const TFeatureSettings& features) = 0;
    virtual void AddStampedLogLine(const QString& text) = 0;
};

// The internet beside the window: its state and round trip in the state box and the tray, its
// notices in the log, its figures on the bus, and its settings on a page of their own.
class TInternetView : public QObject {
    Q_OBJECT
public:
    // service may be null; featuresChanged is called after the page changed the settings
    // (the watchdog's own among them).
    TInternetView(TInternetLink& link, TInternetViewWindow& window, TBusService* service,
                  std::function<void()> featuresChanged = {}, QObject* parent = nullptr);

    // Takes the window's settings again (after they changed from elsewhere).
    void ApplySettings();

    // The page's controls (null until the page is first shown).
    QPointer<QCheckBox> chkReachability;
    QPointer<QComboBox> cmbMethod;
    QPointer<QLineEdit> edtTargets;
    QPointer<QSpinBox> edtInterval;
    QPointer<QCheckBox> chkOnInternetDown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    void MakePage();
    void MakeControls();
    void FillControls();
    void PageChanged();

    TInternetLink& Link;
    TInternetViewWindow& Window;
    TBusService* Service;
    std::function<void()> FeaturesChanged;
    QPointer<QWidget> Page;
    bool Filling = false;
};

// The text after the label in the state box: the state, its round trip and loss (UTF-8 texts).
QString InternetLineText(const TInternetReading& reading, TFaultLocation fault);
// The tray icon of a line up with the internet not reached: the up icon with a mark.
QIcon InternetNotReachedIcon(const QIcon& up);

} // namespace tolvane
