#pragma once

#include <QProxyStyle>

namespace tolvane {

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
