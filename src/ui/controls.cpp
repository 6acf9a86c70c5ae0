#include "controls.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tolvane {

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::TextChanged);
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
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

} // namespace tolvane
