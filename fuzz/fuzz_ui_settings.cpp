// Any bytes as ui.json, read the way the program reads it at start; what it accepts must come back
// unchanged after it was saved and read again.

#include "fuzz_env.h"
#include "support/ui_settings.h"

#include <QDir>
#include <QSaveFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Leftovers of the last input (a moved-aside unreadable file) would pile up in the folder.
    QDir folder(fuzzEnv().dataDir());
    for (const QString &name : folder.entryList({QStringLiteral("ui.json*")}, QDir::Files))
        folder.remove(name);
    {
        QFile file(uiSettingsURL());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const UiSettings loaded = loadUiSettings();
    UiSettings::shared() = loaded;
    saveUiSettings();
    FUZZ_CHECK(loadUiSettings() == loaded);
    return 0;
}
