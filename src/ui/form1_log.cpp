#include "ui/form1.h"

#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tolvane {
namespace {

// The lines the program writes into the log, and the ones it trims, stay out of the log's
// undo history: with every check adding to it, that history would grow for as long as the
// program runs. (Turning the history off clears it, so such a change also ends what the
// user could undo of their own typing before it.)
class TOutsideUndoHistory {
public:
    explicit TOutsideUndoHistory(QTextDocument* document)
        : Document(document), WasEnabled(document->isUndoRedoEnabled()) {
        Document->setUndoRedoEnabled(false);
    }
    ~TOutsideUndoHistory() { Document->setUndoRedoEnabled(WasEnabled); }
    TOutsideUndoHistory(const TOutsideUndoHistory&) = delete;
    TOutsideUndoHistory& operator=(const TOutsideUndoHistory&) = delete;

private:
    QTextDocument* Document;
    bool WasEnabled;
};

} // namespace

QString TForm1::TimeStamp() const {
    return Options.Clock().toString(QStringLiteral("HH:mm:ss"));
}

// The model takes the line and the change's one trim; the field, when built, takes the same
// change as one edit of its own, without moving a view the user scrolled away from the end.
void TForm1::AddLogLine(const QString& line) {
    const bool newLine = !Model.Log.AllBlocks().last().isEmpty();
    Model.Log.Add(line);
    const bool trimmed = Model.Log.TrimOne();
    if (!ControlsBuilt)
        return;
    const QScopedValueRollback mirroring(Mirroring, true);
    QScrollBar* scroll = Memo1->verticalScrollBar();
    const bool atEnd = scroll->value() == scroll->maximum();
    QTextDocument* document = Memo1->document();
    const TOutsideUndoHistory outside(document);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (newLine)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();
    if (trimmed)
        RemoveFirstLogLine();
    if (atEnd)
        scroll->setValue(scroll->maximum());
}

void TForm1::RemoveFirstLogLine() {
    QTextDocument* document = Memo1->document();
    const TOutsideUndoHistory outside(document);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// The field was edited (typed, pasted, cleared): the model takes its lines, then the
// change's one trim, which the field follows.
void TForm1::Memo1Change() {
    if (!ControlsBuilt)
        return;
    QStringList blocks;
    for (QTextBlock block = Memo1->document()->begin(); block.isValid(); block = block.next())
        blocks << block.text();
    Model.Log.SetBlocks(std::move(blocks));
    if (!Model.Log.TrimOne())
        return;
    const QScopedValueRollback mirroring(Mirroring, true);
    RemoveFirstLogLine();
}

void TForm1::ShowLog() {
    {
        const TOutsideUndoHistory outside(Memo1->document());
        Memo1->setPlainText(Model.Log.Text());
    }
    Memo1->moveCursor(QTextCursor::End);
}

} // namespace tolvane
