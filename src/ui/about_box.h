#pragma once

class QMessageBox;
class QWidget;

namespace tolvane {

// The About box: the application text, an empty second text and no icon of its own.
// It does not block the window; the owner keeps at most one open.
QMessageBox* ShowAboutBox(QWidget* owner);

} // namespace tolvane
