#pragma once

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

class QButtonGroup;

namespace tolvane {

// A spin box whose text is the value of record: any text can be put into it (the settings
// give it as text), and TextChanged fires on every change of the text, typed or set, as the
// interval field's change handler expects. Leaving the field corrects a typed value into range.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);
    QString Text() const;
    void SetText(const QString& text);

protected:
    // A number too large for the range is let through while it is typed (the spin box alone
    // refuses the digit that makes it so); leaving the field brings it into the range.
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    void TextChanged(const QString& text);

private:
    // The spin box puts a corrected text into its line without the line's signal.
    void Follow(const QString& text);
    QString Emitted;
};

// A titled group of radio buttons with one selected item, or none (-1).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    // Below -1 becomes -1 (nothing selected); past the last item becomes the last item.
    void SetItemIndex(int index);
    int Count() const;

signals:
    // The selection changed, by a click or from code (to none included).
    void ItemIndexChanged();

private:
    QButtonGroup* Buttons;
};

// A label whose text is drawn bold by thickening the outlines of its (regular) font. The
// window's only bold text is the state line, and the bold face of a CJK font is a second font
// file of its own, several mebibytes once loaded, for a handful of characters. The text is
// plain text, one line; the label is that much wider than the plain text.
class TEmboldenedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TEmboldenedLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Total thickening of a stroke, in pixels: a sixteenth of the font's pixel size.
    qreal Strength() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A menu entry that stands for an action: caption, hint, image and enabled state follow the
// action, choosing the entry runs it, and the entry can be hidden on its own.
class TMenuItem : public QAction {
    Q_OBJECT
public:
    TMenuItem(QAction* action, QObject* parent);
    QAction* Action() const { return LinkedAction; }

private:
    void Follow();
    QPointer<QAction> LinkedAction;
};

} // namespace tolvane
