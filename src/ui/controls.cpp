#include "controls.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QtMath>

#include <algorithm>

namespace tolvane {

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Emitted = lineEdit()->text();
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Follow);
    connect(this, &QSpinBox::textChanged, this, [this] { Follow(lineEdit()->text()); });
}

void TSpinEdit::Follow(const QString& text) {
    if (text == Emitted)
        return;
    Emitted = text;
    emit TextChanged(text);
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

namespace {

bool AllDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    return AllDigits(input.trimmed()) ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString& input) const {
    const QString digits = input.trimmed();
    if (!AllDigits(digits)) {
        QSpinBox::fixup(input);
        return;
    }
    bool fits = false;
    const qlonglong typed = digits.toLongLong(&fits);
    // Too many digits for any number is above the range all the same.
    const qlonglong value = fits ? std::clamp<qlonglong>(typed, minimum(), maximum()) : maximum();
    input = QString::number(value);
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), Buttons(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 2);
    layout->setSpacing(0);
    int id = 0;
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        Buttons->addButton(button, id++);
        layout->addWidget(button);
    }
    connect(Buttons, &QButtonGroup::idToggled, this, &TRadioGroup::ItemIndexChanged);
}

int TRadioGroup::ItemIndex() const {
    return Buttons->checkedId();
}

int TRadioGroup::Count() const {
    return static_cast<int>(Buttons->buttons().size());
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < -1)
        index = -1;
    if (index >= Count())
        index = Count() - 1;
    if (index == -1) {
        // An exclusive group never lets its last checked button go; lift that for a moment.
        Buttons->setExclusive(false);
        for (QAbstractButton* button : Buttons->buttons())
            button->setChecked(false);
        Buttons->setExclusive(true);
        return;
    }
    Buttons->button(index)->setChecked(true);
}

TMenuItem::TMenuItem(QAction* action, QObject* parent) : QAction(parent), LinkedAction(action) {
    if (!action)
        return;
    Follow();
    connect(action, &QAction::changed, this, &TMenuItem::Follow);
    connect(this, &QAction::triggered, action, [this] {
        if (LinkedAction)
            LinkedAction->trigger();
    });
}

void TMenuItem::Follow() {
    if (!LinkedAction)
        return;
    setText(LinkedAction->text());
    setIcon(LinkedAction->icon());
    setToolTip(LinkedAction->toolTip());
    setStatusTip(LinkedAction->statusTip());
    setEnabled(LinkedAction->isEnabled());
}

TEmboldenedLabel::TEmboldenedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

qreal TEmboldenedLabel::Strength() const {
    const QFontInfo info(font());
    return std::max<qreal>(1.0, info.pixelSize() / 16.0);
}

QSize TEmboldenedLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(qCeil(Strength()), 0);
}

QSize TEmboldenedLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(qCeil(Strength()), 0);
}

void TEmboldenedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    // Where QLabel puts one line of plain text: left, centred vertically; the thickening
    // grows half a stroke to each side.
    const qreal half = Strength() / 2;
    QPointF origin(area.left() + half, area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent());
    if (alignment() & Qt::AlignHCenter)
        origin.rx() = area.left() + (area.width() - metrics.horizontalAdvance(text())) / 2.0;
    else if (alignment() & Qt::AlignRight)
        origin.rx() = area.right() + 1 - metrics.horizontalAdvance(text()) - half;
    QPainterPath path;
    path.addText(origin, font(), text());
    const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    painter.fillPath(path, color);
    painter.strokePath(path, QPen(color, Strength(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace tolvane
