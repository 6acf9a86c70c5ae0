#include "ui/window_model.h"

#include <utility>

namespace tolvane {

void TLogLines::Add(const QString& line) {
    if (!Blocks.last().isEmpty())
        Blocks.append(QString());
    qsizetype start = 0;
    for (qsizetype at = 0; at < line.size(); ++at) {
        const QChar c = line[at];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::ParagraphSeparator)
            continue;
        Blocks.last() += QStringView(line).mid(start, at - start);
        Blocks.append(QString());
        if (c == QLatin1Char('\r') && at + 1 < line.size() && line[at + 1] == QLatin1Char('\n'))
            ++at;
        start = at + 1;
    }
    Blocks.last() += QStringView(line).mid(start);
}

bool TLogLines::TrimOne() {
    if (Lines() <= kMaxLines)
        return false;
    Blocks.removeFirst();
    return true;
}

int TLogLines::Lines() const {
    return static_cast<int>(Blocks.size()) - (Blocks.last().isEmpty() ? 1 : 0);
}

void TLogLines::SetBlocks(QStringList blocks) {
    Blocks = std::move(blocks);
    if (Blocks.isEmpty())
        Blocks.append(QString());
}

} // namespace tolvane
