/*
 * Checks that writeFileAtomically either replaces a file whole or reports an error and leaves the
 * old contents as they were. Each row pairs a data size with a file size limit, which plays the
 * part of a full disk.
 */
#include "doubles/file_size_limit.h"
#include "doubles/test_files.h"
#include "support/atomic_file.h"

#include <QDir>
#include <QTemporaryDir>

class tst_AtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void write_data();
    void write();
};

void tst_AtomicFile::write_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<rlim_t>("limit"); // RLIM_INFINITY: no limit
    QTest::addColumn<bool>("written");
    QTest::newRow("room enough") << 40'000 << RLIM_INFINITY << true;
    // Small data sits in the file's buffer until commit; large data is written straight through.
    QTest::newRow("full disk, buffered write") << 3000 << rlim_t(1024) << false;
    QTest::newRow("full disk, direct write") << 200'000 << rlim_t(64 * 1024) << false;
}

void tst_AtomicFile::write() {
    QFETCH(int, bytes);
    QFETCH(rlim_t, limit);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    const QByteArray old("the good old contents\n");
    writeFile(path, old);
    const QByteArray data(bytes, 'x');

    std::optional<QString> error;
    {
        // The limit is needed only around the write, so it lives in a block of its own and the
        // checks run after it.
        const FileSizeLimit limited(limit);
        QVERIFY(limited.isActive());
        error = writeFileAtomically(path, data);
    }
    QCOMPARE(!error.has_value(), written);
    if (error) QVERIFY(!error->isEmpty());
    QCOMPARE(readAll(path), written ? data : old);
    // No temporary file is left behind, whatever happened.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file.bin")});
}

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomic_file.moc"
