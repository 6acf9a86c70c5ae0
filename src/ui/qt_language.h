#pragma once

#include <QString>

namespace tolvane {

// Qt's own texts (the context menus of the fields and the log, the buttons of its boxes, the
// file dialog) in Japanese, as the rest of the window, whatever the desktop's language: the
// system's translations of Qt (Debian: qt6-translations-l10n). False when they are not there;
// Qt's texts stay English then.
bool UseJapaneseQtTexts();

// A command's caption as a dialog's title: without its accelerator ("(&C)") and the "..."
// that says a dialog follows.
QString DialogTitle(const QString& caption);

} // namespace tolvane
