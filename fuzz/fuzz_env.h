#pragma once

// What every harness needs around the reader it feeds: a private home (HOME and the XDG folders in a
// fresh temporary directory, so the log and settings the readers touch are the harness's own), the
// offscreen platform, and one application object for the whole run. Call fuzzEnv() from
// LLVMFuzzerInitialize, before anything computes the program's folder.

#include "fuzz_check.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <optional>

struct FuzzEnv {
    // In memory where the machine has it: the readers save files (QSaveFile syncs to disk), and a disk
    // would make a run a hundred times slower.
    QTemporaryDir home{QDir(QStringLiteral("/dev/shm")).exists()
                           ? QStringLiteral("/dev/shm/zk4-fuzz-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/zk4-fuzz-XXXXXX")};
    QApplication *app = nullptr;

    [[nodiscard]] QString dataDir() const { return home.path() + QStringLiteral("/data/ZK4 Veyra"); }
};

inline FuzzEnv &fuzzEnv() {
    static FuzzEnv *env = [] {
        auto *made = new FuzzEnv;
        const QByteArray root = made->home.path().toUtf8();
        qputenv("HOME", root);
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        qputenv("XDG_RUNTIME_DIR", root + "/runtime");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No harness reaches the desktop's session bus or a system service.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
        QDir(made->home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(made->home.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(made->dataDir());
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        made->app = new QApplication(argc, argv);
        return made;
    }();
    return *env;
}

inline QByteArray fuzzBytes(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as one JSON document; none when it does not parse.
inline std::optional<QJsonDocument> fuzzJson(const uint8_t *data, size_t size) {
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(fuzzBytes(data, size), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

// Runs the posted work (RPC completions hop to the main thread, saves are coalesced to the next turn).
inline void fuzzSettle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
