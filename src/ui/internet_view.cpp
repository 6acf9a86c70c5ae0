#include "ui/internet_view.h"

#include "core/texts.h"
#include "desktop/bus_service.h"
#include "text/qt_text.h"
#include "ui/icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

#include <cmath>

namespace tolvane {
namespace {

QString Figure(double value) {
    return QString::number(value, 'f', value < 10 ? 1 : 0);
}

bool NotReached(TInternetState state) {
    return state == TInternetState::Down || state == TInternetState::LoginPage;
}

} // namespace

QString InternetLineText(const TInternetReading& reading, TFaultLocation fault) {
    QString text = FromUtf8(InternetStateText(reading.State));
    if (reading.RoundTripUs && !NotReached(reading.State))
        text += FromUtf8(Utf8With(TText::InternetRoundTrip,
                                  Figure(static_cast<double>(*reading.RoundTripUs) / 1000.0).toStdString()));
    if (reading.LossPercent && *reading.LossPercent > 0 && reading.State == TInternetState::Degraded)
        text += FromUtf8(Utf8With(TText::InternetLoss, Figure(*reading.LossPercent).toStdString()));
    if (fault == TFaultLocation::BeyondLine)
        text += FromUtf8(Utf8With(TText::InternetFault, FaultLocationText(fault)));
    return text;
}

QIcon InternetNotReachedIcon(const QIcon& up) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = up.pixmap(size, size);
        if (pixmap.isNull())
            continue;
        // A red disc with a white bar in the lower right corner: the line is up, the path
        // past it is not.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double d = pixmap.width() * 0.55;
        const QRectF disc(pixmap.width() - d, pixmap.height() - d, d, d);
        painter.setPen(QPen(Qt::white, std::max(1.0, d / 10)));
        painter.setBrush(QColor(0xd0, 0x20, 0x20));
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillRect(QRectF(disc.left() + d * 0.22, disc.center().y() - d * 0.09, d * 0.56, d * 0.18),
                         Qt::white);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

TInternetView::TInternetView(TInternetLink& link, TInternetViewWindow& window, TBusService* service,
                             std::function<void()> featuresChanged, QObject* parent)
    : QObject(parent), Link(link), Window(window), Service(service),
      FeaturesChanged(std::move(featuresChanged)) {
    connect(&Link, &TInternetLink::Changed, this, &TInternetView::Show);
    connect(&Link, &TInternetLink::Logged, this,
            [this](const QString& text) { Window.AddStampedLogLine(text); });
    MakePage();
    Show();
}

void TInternetView::ApplySettings() {
    Link.Configure(Window.Features()->Reachability);
    FillControls();
    Show();
}

void TInternetView::FillControls() {
    if (!chkReachability)
        return;
    const TFeatureSettings& f = *Window.Features();
    Filling = true;
    chkReachability->setChecked(f.Reachability.Enabled);
    const int method = cmbMethod->findText(f.Reachability.Method.trimmed().toLower());
    cmbMethod->setCurrentIndex(method < 0 ? 0 : method);
    edtTargets->setText(f.Reachability.Targets);
    edtInterval->setValue(f.Reachability.IntervalSeconds);
    chkOnInternetDown->setChecked(f.WatchdogOnInternetDown);
    Filling = false;
}

void TInternetView::Show() {
    const TInternetReading reading = Link.Reading();
    if (Service)
        Service->SetInternet(reading.Enabled ? QString::fromLatin1(InternetStateName(reading.State).data())
                                             : QString(),
                             reading.RoundTripUs ? static_cast<double>(*reading.RoundTripUs) / 1e6 : -1.0,
                             reading.LossPercent ? *reading.LossPercent / 100.0 : -1.0);
    if (!reading.Enabled) {
        Window.ShowInternet({}, {}, {});
        return;
    }
    const QString line = InternetLineText(reading, Link.Fault());
    QIcon icon;
    if (Link.Fault() == TFaultLocation::BeyondLine) {
        static const QIcon notReached = InternetNotReachedIcon(StateIcons()[kImageUp]);
        icon = notReached;
    }
    Window.ShowInternet(line, FromUtf8(Utf8With(TText::InternetTip, line.toStdString())), icon);
}

// The page's controls are made the first time it is shown: a program that stays in the tray never
// makes them.
void TInternetView::MakePage() {
    Page = new QWidget;
    Page->setObjectName(QStringLiteral("InternetPage"));
    Page->installEventFilter(this);
    Window.AddSettingsPage(Page, Text(TText::InternetPage));
}

bool TInternetView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Page && event->type() == QEvent::Show && !chkReachability)
        MakeControls();
    return QObject::eventFilter(watched, event);
}

void TInternetView::MakeControls() {
    QWidget* page = Page;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);
    chkReachability = new QCheckBox(Text(TText::InternetCheckBox), page);
    chkReachability->setObjectName(QStringLiteral("chkReachability"));
    chkReachability->setToolTip(Text(TText::TipInternet));
    grid->addWidget(chkReachability, 0, 0, 1, 4);
    const auto label = [page, grid](TText text, QWidget* buddy, int row, int column) {
        auto* l = new QLabel(Text(text), page);
        l->setBuddy(buddy);
        grid->addWidget(l, row, column);
    };
    cmbMethod = new QComboBox(page);
    cmbMethod->setObjectName(QStringLiteral("cmbMethod"));
    cmbMethod->addItems(
        {QStringLiteral("auto"), QStringLiteral("icmp"), QStringLiteral("tcp"), QStringLiteral("http")});
    cmbMethod->setToolTip(Text(TText::TipInternetMethod));
    label(TText::InternetMethodLabel, cmbMethod, 1, 0);
    grid->addWidget(cmbMethod, 1, 1);
    edtInterval = new QSpinBox(page);
    edtInterval->setObjectName(QStringLiteral("edtInterval"));
    edtInterval->setRange(5, 3600);
    edtInterval->setToolTip(Text(TText::TipInternetInterval));
    label(TText::InternetIntervalLabel, edtInterval, 1, 2);
    grid->addWidget(edtInterval, 1, 3);
    edtTargets = new QLineEdit(page);
    edtTargets->setObjectName(QStringLiteral("edtTargets"));
    edtTargets->setToolTip(Text(TText::TipInternetTargets));
    label(TText::InternetTargetsLabel, edtTargets, 2, 0);
    grid->addWidget(edtTargets, 2, 1, 1, 3);
    chkOnInternetDown = new QCheckBox(Text(TText::InternetWatchdogCheckBox), page);
    chkOnInternetDown->setObjectName(QStringLiteral("chkOnInternetDown"));
    chkOnInternetDown->setToolTip(Text(TText::TipInternetWatchdog));
    grid->addWidget(chkOnInternetDown, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    FillControls();
    connect(chkReachability, &QCheckBox::toggled, this, &TInternetView::PageChanged);
    connect(cmbMethod, &QComboBox::currentIndexChanged, this, &TInternetView::PageChanged);
    connect(edtTargets, &QLineEdit::editingFinished, this, &TInternetView::PageChanged);
    connect(edtInterval, &QSpinBox::valueChanged, this, &TInternetView::PageChanged);
    connect(chkOnInternetDown, &QCheckBox::toggled, this, &TInternetView::PageChanged);
}

void TInternetView::PageChanged() {
    if (Filling)
        return;
    TFeatureSettings f = *Window.Features();
    f.Reachability.Enabled = chkReachability->isChecked();
    f.Reachability.Method = cmbMethod->currentText();
    f.Reachability.Targets = edtTargets->text().trimmed();
    f.Reachability.IntervalSeconds = edtInterval->value();
    f.WatchdogOnInternetDown = chkOnInternetDown->isChecked();
    Window.SetFeatures(f);
    Link.Configure(f.Reachability);
    if (FeaturesChanged)
        FeaturesChanged();
    Show();
}

} // namespace tolvane
