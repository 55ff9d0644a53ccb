/*
 * Breaks text into separate strings, one for each line, for views that draw their own text.
 * wrappedLines first adds the break marks for the UI language, and textLines lays the result out
 * and strips the marks again.
 */
#include "shell/text_lines.h"

#include "support/line_breaks.h"
#include "support/localization.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace {

QString withoutMarks(QString text) {
    text.remove(QChar(0x2060)).remove(QChar(0x200B));
    return text.trimmed();
}

} // namespace

QStringList textLines(const QString &text, const QFont &font, int width, QTextOption::WrapMode mode,
                      int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, because it decides where the
        // line ends.
        line.setLineWidth(width);
        // With maxLines at 2 this is met once one line is stored: the second takes all the
        // remaining text, and elidedText shortens it only if it is too wide.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = withoutMarks(text.mid(line.textStart()));
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(withoutMarks(text.mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
    return lines;
}

QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines) {
    return textLines(withLineBreaksFor(uiLanguage(), text), font, width,
                     QTextOption::WrapAtWordBoundaryOrAnywhere, maxLines);
}
