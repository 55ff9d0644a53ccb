// PKCS#12 files opened with OpenSSL: the fixtures were made with `openssl pkcs12 -export` from one
// P-256 key and certificate, one of them with `-legacy` (RC2 and 3DES, what older exports use), one
// with `-iter 32767`; client-huge-iterations.p12 is client.p12 with its MAC's count rewritten to 2^31-1.

#include "platform/pkcs12.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

QByteArray fixture(const char *name) {
    QFile file(qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/certs/") +
               QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Pkcs12 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opens_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("opens");
        QTest::newRow("current ciphers") << fixture("client.p12") << "s3cret" << true;
        QTest::newRow("legacy ciphers") << fixture("client-legacy.p12") << "old-pass" << true;
        QTest::newRow("wrong passphrase") << fixture("client.p12") << "S3cret" << false;
        QTest::newRow("legacy, wrong passphrase") << fixture("client-legacy.p12") << "" << false;
        QTest::newRow("cut short") << fixture("client.p12").left(200) << "s3cret" << false;
        QTest::newRow("not PKCS#12") << QByteArray("-----BEGIN CERTIFICATE-----") << "" << false;
        QTest::newRow("empty") << QByteArray() << "" << false;
        // Beyond what real tools write, refused before any key is derived: 2^31-1 rounds would take hours.
        QTest::newRow("2^31-1 rounds for the MAC")
            << fixture("client-huge-iterations.p12") << "s3cret" << false;
        QTest::newRow("32,767 rounds") << fixture("client-many-iterations.p12") << "s3cret" << false;
    }
    void opens() {
        QFETCH(QByteArray, data);
        QFETCH(QString, passphrase);
        QVERIFY(!data.isEmpty() || QTest::currentDataTag() == QByteArray("empty"));
        QElapsedTimer clock;
        clock.start();
        QTEST(pkcs12Opens(data, passphrase), "opens");
        QVERIFY2(clock.elapsed() < 2000, "a file may cost its opener only a moment");
    }
};

QTEST_GUILESS_MAIN(tst_Pkcs12)
#include "tst_pkcs12.moc"
