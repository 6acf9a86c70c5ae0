#include "ui/window_style.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionGroupBox>
#include <QToolBar>
#include <QWidget>

#include <initializer_list>

namespace tolvane {

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Noto Sans JP"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    return font;
}

void UseProgramLook() {
    QApplication::setStyle(new TWindowStyle(QApplication::style()));
    QApplication::setFont(WindowFont());
}

TWindowStyle::TWindowStyle(QStyle* base) : QProxyStyle(base) {}

QIcon TWindowStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    const auto images = [](const char* stem, std::initializer_list<int> sizes) {
        QIcon result;
        for (int size : sizes) {
            // Told the format and not to guess, the reader asks no plugin whether it knows it.
            QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                    .arg(QLatin1String(stem))
                                    .arg(size),
                                "png");
            reader.setAutoDetectImageFormat(false);
            result.addPixmap(QPixmap::fromImage(reader.read()));
        }
        return result;
    };
    const bool rightToLeft = widget ? widget->isRightToLeft() : QApplication::isRightToLeft();
    switch (icon) {
    case SP_ToolBarHorizontalExtensionButton:
        return images(rightToLeft ? "toolbar-ext-h-rtl" : "toolbar-ext-h", {8, 16, 32});
    case SP_ToolBarVerticalExtensionButton:
        return images("toolbar-ext-v", {5, 10, 20});
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

} // namespace tolvane

namespace tolvane {
namespace {

constexpr int kGroupBoxTop = 6;      // the frame line, below the top of the box
constexpr int kGroupBoxGapLeft = 7;   // the caption's gap in the line: from here
constexpr int kGroupBoxCaption = 11;  // the caption
constexpr int kGroupBoxGapAfter = 3;  // to this far after the caption
constexpr int kToolBarSeparator = 8;

bool InToolBar(const QWidget* widget) {
    return widget && (qobject_cast<const QToolBar*>(widget) || qobject_cast<const QToolBar*>(widget->parentWidget()));
}

} // namespace

namespace {

// The kind of style the application uses, also when it is wrapped in a proxy (the program's
// TWindowStyle): a proxy made with new has no name of its own.
QString ApplicationStyleName() {
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) {
        if (!proxy->baseStyle() || proxy->baseStyle() == style)
            break;
        style = proxy->baseStyle();
    }
    return style->name();
}

} // namespace

TControlStyle::TControlStyle() : QProxyStyle(ApplicationStyleName()) {}

void TControlStyle::Apply(QWidget* control) {
    control->setStyle(this);
    if (qobject_cast<QToolBar*>(control))
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setStyle(this);
}

int TControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (InToolBar(widget)) {
        switch (metric) {
        case PM_ToolBarFrameWidth:
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return kToolBarSeparator;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int TControlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect TControlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                    const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect frame = box->rect.adjusted(0, kGroupBoxTop, 0, 0);
    switch (part) {
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxContents:
        return frame.adjusted(1, 1, -1, -1);
    case SC_GroupBoxLabel: {
        // Where the caption is drawn.
        const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text);
        return {box->rect.left() + kGroupBoxCaption, box->rect.top(), text.width(),
                box->text.isEmpty() ? 0 : text.height()};
    }
    default:
        return {};
    }
}

void TControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->save();
    if (!box->text.isEmpty())
        painter->setClipRegion(QRegion(box->rect) - label.adjusted(kGroupBoxGapLeft - kGroupBoxCaption, 0, kGroupBoxGapAfter, 0));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QColor(0xa0, 0xa0, 0xa0));
    painter->setBrush(Qt::NoBrush);
    const QRectF frame = QRectF(subControlRect(control, option, SC_GroupBoxFrame, widget)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(frame, 1.5, 1.5);
    painter->restore();
    if (!box->text.isEmpty()) {
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
        if (!styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        drawItemText(painter, label, flags, box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
    }
}

void TControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == CE_ToolBar)
        return; // flat: no panel, no frame
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element == PE_PanelToolBar)
        return; // flat

    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace tolvane
