#pragma once

#include <QDialog>

class QTextBrowser;

namespace tolvane {

// The help document in a window of its own, opened at its contents (the top of the document).
class THelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* owner);
    // Throws TError naming the path when the document is missing or unreadable.
    void Open(const QString& path);
    QString Source() const;

private:
    void PlaceBesideOwner();
    QTextBrowser* Browser;
};

} // namespace tolvane
