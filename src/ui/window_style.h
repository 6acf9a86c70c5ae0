#pragma once

#include <QFont>
#include <QProxyStyle>

namespace tolvane {

// The window's font: a Japanese face, 12 pixels high.
QFont WindowFont();

// The program's look for the whole application: TWindowStyle over the desktop's style, and the
// window's font for every text (all of them Japanese: message boxes and the help get the
// Japanese forms too, and no second font is loaded for them, as a line edit would lay out its
// empty text in the application's font as it is made).
void UseProgramLook();

// The desktop's style, with the toolbar extension arrows read as the PNG images they are.
// Left to the style, the menu bar's constructor reads them with the image format guessed,
// which loads every image format plugin installed (SVG, JPEG, GIF, ICO, with their
// libraries) into a program that shows none of those formats.
class TWindowStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit TWindowStyle(QStyle* base); // takes the base style over
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace tolvane

namespace tolvane {

// How a few of the window's controls look, on top of the desktop's style: group boxes framed
// by a thin rounded line with their caption on it, toolbars flat and tight with wide
// separators, and a password field masked by one narrow '*' per character (a CJK face's
// bullet is full-width). Set on those controls only.
class TControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    TControlStyle(); // on a style of the application's kind
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // Sets the style on the control and, for a toolbar, on what it holds (its separators
    // measure themselves by their own style).
    void Apply(QWidget* control);
};

} // namespace tolvane
