/*
 * Tables of cases for reading 64-bit integers out of JSON values and for an addition that stops at
 * the int64 limits. Qt Test runs each test slot once per row of the _data slot that shares its
 * name, and the slot compares its result with the "expected" column. In the JSON tables an empty
 * optional means that the value must be refused. Some rows go through the JSON parser and others
 * build the value directly, because integer and double storage meet the limits differently.
 */
#include "doubles/test_home.h"
#include "support/json_number.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using OptInt = std::optional<qint64>;
using OptUInt = std::optional<quint64>;
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(OptUInt)

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// A number as the JSON parser hands it over, so integer and double storage are both exercised.
QJsonValue parsed(const char *text) {
    // A document has an array or object at its top, so the number is wrapped in brackets and taken
    // out again. Text that does not parse gives an Undefined value and no error, so rows that
    // expect a refusal need valid number text.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

class tst_JsonNumber : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void int64_data();
    void int64();
    void uint64_data();
    void uint64();
    void exactInt64_data();
    void exactInt64();
    void saturatingAdd_data();
    void saturatingAdd();
};

void tst_JsonNumber::int64_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<OptInt>("expected");
    QTest::newRow("NaN") << QJsonValue(qQNaN()) << OptInt();
    QTest::newRow("infinity") << QJsonValue(qInf()) << OptInt();
    QTest::newRow("minus infinity") << QJsonValue(-qInf()) << OptInt();
    QTest::newRow("1e300") << parsed("1e300") << OptInt();
    QTest::newRow("-1e300") << parsed("-1e300") << OptInt();
    QTest::newRow("fraction cut toward zero") << parsed("2.9") << OptInt(2);
    // Gives -1, where rounding down would give -2.
    QTest::newRow("negative fraction cut toward zero") << parsed("-1.5") << OptInt(-1);
    QTest::newRow("zero") << parsed("0") << OptInt(0);
    QTest::newRow("1e3 written as exponent") << parsed("1e3") << OptInt(1000);
    // This is 2^53 + 1, which a double would round to 9007199254740992, so the row passes only if
    // the integer is not taken through a double.
    QTest::newRow("past 2^53 kept exactly") << parsed("9007199254740993") << OptInt(9007199254740993);
    QTest::newRow("largest int64 from text") << parsed("9223372036854775807") << OptInt(kMax);
    QTest::newRow("smallest int64 from text") << parsed("-9223372036854775808") << OptInt(kMin);
    QTest::newRow("largest int64 as value") << QJsonValue(kMax) << OptInt(kMax);
    QTest::newRow("smallest int64 as value") << QJsonValue(kMin) << OptInt(kMin);
    // One past kMax: the number no longer fits an integer, so it is held as a double and must be
    // refused.
    QTest::newRow("2^63 from text") << parsed("9223372036854775808") << OptInt();
    QTest::newRow("2^63 as double") << QJsonValue(9223372036854775808.0) << OptInt();
    // The range is lopsided: -2^63 is kMin itself and is accepted, while +2^63 is already out.
    QTest::newRow("-2^63 as double") << QJsonValue(-9223372036854775808.0) << OptInt(kMin);
    // 2048 below -2^63, the nearest smaller double.
    QTest::newRow("just below -2^63") << parsed("-9223372036854777856") << OptInt();
    QTest::newRow("2^64") << parsed("18446744073709551616") << OptInt();
    QTest::newRow("string of digits") << QJsonValue(QStringLiteral("5")) << OptInt();
    QTest::newRow("bool") << QJsonValue(true) << OptInt();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << OptInt();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << OptInt();
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << OptInt();
}

void tst_JsonNumber::int64() {
    QFETCH(QJsonValue, value);
    QTEST(jsonInt64(value), "expected");
}

void tst_JsonNumber::uint64_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<OptUInt>("expected");
    QTest::newRow("zero") << parsed("0") << OptUInt(0);
    QTest::newRow("minus one") << parsed("-1") << OptUInt();
    // The fraction goes before the sign is judged: -0.5 becomes 0 and passes, while -1 stays
    // negative and is refused.
    QTest::newRow("small negative fraction cuts to zero") << parsed("-0.5") << OptUInt(0);
    QTest::newRow("largest int64") << parsed("9223372036854775807") << OptUInt(9223372036854775807ULL);
    QTest::newRow("2^63 as double") << QJsonValue(9223372036854775808.0) << OptUInt(9223372036854775808ULL);
    QTest::newRow("2^63 from text") << parsed("9223372036854775808") << OptUInt(9223372036854775808ULL);
    // 2^64 - 2048: doubles are 2048 apart here, so this is the last one that fits.
    QTest::newRow("largest double below 2^64")
        << QJsonValue(18446744073709549568.0) << OptUInt(18446744073709549568ULL);
    QTest::newRow("2^64") << parsed("18446744073709551616") << OptUInt();
    // Too big for integer storage, so it becomes a double, and the nearest double is 2^64, one
    // past the range.
    QTest::newRow("largest uint64 text rounds to 2^64") << parsed("18446744073709551615") << OptUInt();
    QTest::newRow("NaN") << QJsonValue(qQNaN()) << OptUInt();
    QTest::newRow("infinity") << QJsonValue(qInf()) << OptUInt();
    QTest::newRow("string") << QJsonValue(QStringLiteral("7")) << OptUInt();
}

void tst_JsonNumber::uint64() {
    QFETCH(QJsonValue, value);
    QTEST(jsonUInt64(value), "expected");
}

void tst_JsonNumber::exactInt64_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<OptInt>("expected");
    QTest::newRow("whole number") << parsed("42") << OptInt(42);
    QTest::newRow("whole number with .0") << parsed("42.0") << OptInt(42);
    // Here a fraction is refused, where jsonInt64 would cut 1.5 to 1.
    QTest::newRow("fraction") << parsed("1.5") << OptInt();
    QTest::newRow("negative fraction") << parsed("-1.5") << OptInt();
    QTest::newRow("tiny fraction") << parsed("0.0001") << OptInt();
    QTest::newRow("largest int64") << parsed("9223372036854775807") << OptInt(kMax);
    QTest::newRow("past 2^53 kept exactly") << parsed("9007199254740993") << OptInt(9007199254740993);
    QTest::newRow("2^63") << parsed("9223372036854775808") << OptInt();
    QTest::newRow("1e300") << parsed("1e300") << OptInt();
    QTest::newRow("NaN") << QJsonValue(qQNaN()) << OptInt();
    QTest::newRow("string") << QJsonValue(QStringLiteral("1")) << OptInt();
}

void tst_JsonNumber::exactInt64() {
    QFETCH(QJsonValue, value);
    QTEST(jsonExactInt64(value), "expected");
}

void tst_JsonNumber::saturatingAdd_data() {
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("plain") << qint64(2) << qint64(3) << qint64(5);
    QTest::newRow("negative") << qint64(-2) << qint64(-3) << qint64(-5);
    QTest::newRow("stops at the largest") << kMax << qint64(1) << kMax;
    // The true sum, 2 * kMax - 10, does not fit, and plain signed addition would be undefined
    // behaviour.
    QTest::newRow("large plus large") << kMax - 5 << kMax - 5 << kMax;
    QTest::newRow("stops at the smallest") << kMin << qint64(-1) << kMin;
    QTest::newRow("largest minus one") << kMax << qint64(-1) << kMax - 1;
}

void tst_JsonNumber::saturatingAdd() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    // The leading :: reaches the free function; without it the name would mean this slot.
    QTEST(::saturatingAdd(a, b), "expected");
}

ZK4_TEST_GUILESS_MAIN(tst_JsonNumber)
#include "tst_json_number.moc"
