#pragma once

#include <QTemporaryDir>
#include <QtTest>

// Points HOME and the XDG folders at a fresh temporary directory for the whole test process, before
// anything computes the program's folder from them, so no test reads or writes the user's files.
class TestHome {
public:
    TestHome() {
        const QString root = m_dir.path();
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
        QDir(root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// QTEST_GUILESS_MAIN / QTEST_MAIN with a private home set up before the application object exists.
#define ZK4_TEST_MAIN_WITH(AppType, TestObject)                                                              \
    int main(int argc, char **argv) {                                                                        \
        TestHome home;                                                                                       \
        AppType app(argc, argv);                                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define ZK4_TEST_GUILESS_MAIN(TestObject) ZK4_TEST_MAIN_WITH(QCoreApplication, TestObject)
