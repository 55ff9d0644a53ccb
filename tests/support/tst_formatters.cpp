/*
 * Tables of inputs and exact texts for formatBytes and formatRate. Both count in steps of 1000 and
 * choose the unit before they round, which is why 999,999 reads 1000 KB and not 1 MB. They differ
 * in their decimals: formatBytes shows one from GB up, with the point or comma of the UI language,
 * while formatRate shows one from MB up and keeps the point in the languages tested. Each row sets
 * its own language before the formatter is called.
 */
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <limits>

namespace {} // namespace

class tst_Formatters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formatBytes_data();
    void formatBytes();
    void formatRate_data();
    void formatRate();

private:
    QTemporaryDir m_noTables; // the formatters need the language only, not its texts
};

void tst_Formatters::initTestCase() {
    // Runs before the first row, and the member keeps the empty directory in place until the test
    // object is gone.
    setResourcesRoot(m_noTables.path());
}

void tst_Formatters::formatBytes_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    QTest::newRow("zero") << "en" << qint64(0) << "0 B";
    QTest::newRow("negative stays in bytes") << "en" << qint64(-5) << "-5 B";
    // This value has no positive counterpart in qint64, so taking the absolute value first would
    // overflow.
    QTest::newRow("most negative") << "en" << kMin << "-9223372036854775808 B";
    QTest::newRow("last byte count") << "en" << qint64(999) << "999 B";
    QTest::newRow("bytes have no grouping (de)") << "de" << qint64(999) << "999 B";
    QTest::newRow("first KB") << "en" << qint64(1'000) << "1 KB";
    // 2500 / 1000 is 2.5, an exact tie that goes to the even 2, while 2501 lies past the tie and
    // gives 3.
    QTest::newRow("KB rounds like printf, half to even") << "en" << qint64(2'500) << "2 KB";
    QTest::newRow("KB rounds up past the half") << "en" << qint64(2'501) << "3 KB";
    QTest::newRow("KB never carries to MB") << "en" << qint64(999'999) << "1000 KB";
    QTest::newRow("KB has no grouping or comma (de)") << "de" << qint64(999'999) << "1000 KB";
    QTest::newRow("first MB") << "en" << qint64(1'000'000) << "1 MB";
    QTest::newRow("MB in German has no comma") << "de" << qint64(1'500'000) << "2 MB";
    QTest::newRow("MB never carries to GB") << "en" << qint64(999'999'999) << "1000 MB";
    QTest::newRow("first GB") << "en" << qint64(1'000'000'000) << "1.0 GB";
    QTest::newRow("GB decimal point (en)") << "en" << qint64(1'500'000'000) << "1.5 GB";
    QTest::newRow("GB decimal comma (de)") << "de" << qint64(1'500'000'000) << "1,5 GB";
    QTest::newRow("GB decimal comma (ru)") << "ru" << qint64(1'500'000'000) << "1,5 GB";
    QTest::newRow("GB decimal point (ja)") << "ja" << qint64(1'500'000'000) << "1.5 GB";
    // 1.25 is exact in binary, so this is a true tie and goes to 1.2.
    QTest::newRow("GB rounds like printf, half to even") << "en" << qint64(1'250'000'000) << "1.2 GB";
    QTest::newRow("GB has no grouping (en)") << "en" << qint64(1'234'567'000'000'000) << "1234567.0 GB";
    QTest::newRow("GB has no grouping (de)") << "de" << qint64(1'234'567'000'000'000) << "1234567,0 GB";
    QTest::newRow("largest count") << "en" << kMax << "9223372036.9 GB";
}

void tst_Formatters::formatBytes() {
    QFETCH(QString, language);
    QFETCH(qint64, bytes);
    const ScopedUiLanguage scoped(language);
    // The leading :: is needed because inside the class the test method hides the free function of
    // the same name.
    QTEST(::formatBytes(bytes), "expected");
}

void tst_Formatters::formatRate_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << "en" << 0.0 << "0 B/s";
    QTest::newRow("fraction of a byte") << "en" << 0.4 << "0 B/s";
    // 999.6 is below 1000, so the unit stays B/s, and only then does rounding make it 1000.
    QTest::newRow("below KB rounds to 1000 B/s") << "en" << 999.6 << "1000 B/s";
    QTest::newRow("negative") << "en" << -5.0 << "-5 B/s";
    QTest::newRow("first KB") << "en" << 1'000.0 << "1 KB/s";
    QTest::newRow("KB never carries to MB") << "en" << 999'999.0 << "1000 KB/s";
    QTest::newRow("first MB") << "en" << 1'000'000.0 << "1.0 MB/s";
    QTest::newRow("MB one decimal (en)") << "en" << 1'260'000.0 << "1.3 MB/s";
    QTest::newRow("MB point whatever the language (de)") << "de" << 1'260'000.0 << "1.3 MB/s";
    QTest::newRow("MB point whatever the language (fr)") << "fr" << 1'260'000.0 << "1.3 MB/s";
    QTest::newRow("MB has no grouping") << "en" << 12'345'678'900.0 << "12345.7 MB/s";
}

void tst_Formatters::formatRate() {
    QFETCH(QString, language);
    QFETCH(double, rate);
    const ScopedUiLanguage scoped(language);
    QTEST(::formatRate(rate), "expected");
}

ZK4_TEST_GUILESS_MAIN(tst_Formatters)
#include "tst_formatters.moc"
