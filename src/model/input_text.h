#pragma once

#include <QString>

// The text trimmed of white space and line breaks at both ends (links, pasted and typed inputs).
[[nodiscard]] inline QString trimmedInput(const QString &text) {
    return text.trimmed();
}

// The text trimmed of spaces and tabs at both ends; line breaks stay (typed names and hosts).
[[nodiscard]] inline QString trimBlanks(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}
