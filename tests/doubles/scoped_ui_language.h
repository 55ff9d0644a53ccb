#pragma once

#include "support/localization.h"

// Sets the UI language for one test and puts the previous one back, so no test depends on another's
// language.
class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(const QString &code)
        : m_previous(uiLanguage()) {
        setLanguage(code);
    }
    ~ScopedUiLanguage() { setLanguage(m_previous); }
    ScopedUiLanguage(const ScopedUiLanguage &) = delete;
    ScopedUiLanguage &operator=(const ScopedUiLanguage &) = delete;

private:
    QString m_previous;
};
