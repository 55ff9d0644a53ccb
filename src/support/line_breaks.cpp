/*
 * Adds word joiners to interface text so that Qt's line breaker cannot split it in unwanted
 * places. The hyphen pass runs for every language; Japanese text then goes through a second pass,
 * which asks ICU for phrase boundaries and joins the character pairs between them. ICU is used
 * only when the text holds a Japanese character, and without a working iterator that pass returns
 * its input unchanged.
 */
#include "support/line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace {

constexpr char16_t kWordJoiner = u'\u2060';

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber();
}

// Characters Qt's line breaker may break beside: ideographs, kana and the full-width forms.
bool isJapanese(QChar c) {
    const QChar::Script script = c.script();
    if (script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana)
        return true;
    // Marks shared between scripts, such as "。" (U+3002), have the script Common, so only these
    // ranges catch them.
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0xFF00 && u <= 0xFFEF);
}

bool isHiragana(QChar c) {
    return c.script() == QChar::Script_Hiragana;
}

// One break iterator for each thread: making one loads ICU's rules and dictionary.
icu::BreakIterator *phraseBreaker() {
    static thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createLineInstance(icu::Locale("ja@lw=phrase"), status));
        // A failure stays cached as null for this thread; creation is not tried again.
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return breaker.get();
}

} // namespace

QString keepHyphenatedWordsWhole(QString text) {
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'-' || !isWordCharacter(text.at(i - 1)) || !isWordCharacter(text.at(i + 1)))
            continue;
        text.insert(i + 1, kWordJoiner);
        // Steps onto the joiner: in "a-b-c" it lands at index 2 and the scan goes on with "b" at
        // 3.
        ++i;
    }
    return text;
}

QString breakJapaneseAtPhrases(const QString &text) {
    bool any = false;
    for (const QChar c : text)
        if (isJapanese(c)) {
            any = true;
            break;
        }
    icu::BreakIterator *breaker = any ? phraseBreaker() : nullptr;
    if (!breaker) return text;
    const icu::UnicodeString source(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    breaker->setText(source);
    // ICU offsets count UTF-16 units, as QString indices do, and the last boundary equals the
    // text's size, hence the extra slot.
    std::vector<bool> breaks(size_t(text.size()) + 1, false);
    for (int32_t at = breaker->first(); at != icu::BreakIterator::DONE; at = breaker->next())
        breaks[size_t(at)] = true;
    // The iterator holds its own copy of the text; nothing of ours outlives this call.
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0) {
            const QChar before = text.at(i - 1);
            const QChar after = text.at(i);
            const bool japaneseSide = isJapanese(before) || isJapanese(after);
            // A boundary at index 2 of "ください" has hiragana on both sides, so it is dropped and a
            // joiner goes in there.
            const bool phraseBreak = breaks[size_t(i)] && !(isHiragana(before) && isHiragana(after));
            // Pairs that already have a joiner, such as one from the hyphen pass, get no second
            // one, and spaces stay places to break.
            if (japaneseSide && !phraseBreak && before != kWordJoiner && after != kWordJoiner &&
                !before.isSpace() && !after.isSpace())
                out.append(kWordJoiner);
        }
        out.append(text.at(i));
    }
    return out;
}

QString withLineBreaksFor(const QString &language, QString text) {
    text = keepHyphenatedWordsWhole(std::move(text));
    if (language == QLatin1String("ja")) return breakJapaneseAtPhrases(text);
    return text;
}
