/*
 * Checks the CSV export of the history from both ends: exact text for known events, and a round
 * trip through Python's csv module. Events go in as the JSON the service sends, so the parser's
 * pairing of openings and closings is exercised on the way. Expected lines rely on the English
 * table that initTestCase installs before the cases run. The quoting rules are also tried on
 * csvField alone, where a single value shows a rule more plainly than a full line.
 */
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "history/history_csv.h"
#include "support/localization.h"

#include <QJsonDocument>
#include <QProcess>

namespace {

// Text that does not parse gives an empty object and no error, so a typing mistake in a case shows
// up as an event that is missing from the output.
QJsonObject json(const char *text) {
    return QJsonDocument::fromJson(text).object();
}

const char *const kEnglish = R"({
    "err.generic": "Error {code}",
    "svc.ZK4-E-POSTURE-DENY": "{org} refused this device.",
    "svc.SVC-LOST": "The link to {org} was lost."
})";

// Thirteen columns, counted from 0 by the tests below: the byte counts are columns 7 and 8, the
// code is 11 and the reason 12.
const QString kHeader = QStringLiteral(
    "at,event,network,end,duration_s,transport,server,rx_bytes,tx_bytes,verified,device_check,code,reason");

// The rows of a CSV file as Python's csv module reads them: an independent reader of the standard form.
QList<QStringList> readWithPython(const QString &csvText) {
    // The directory lives until the function returns, which is after Python has finished with the
    // file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    writeFile(path, csvText.toUtf8());
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself and the path is argv[1]. newline='' keeps line breaks
    // inside quoted fields as they are, and strict=True turns malformed quoting into an error
    // instead of a guess.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))"),
                  path});
    // A missing interpreter, a run of more than 30 seconds and a parse error all end in an empty
    // list, which then fails the caller's row count. The warning keeps Python's own message for
    // the test log.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        // csv.reader yields strings alone, so toString loses nothing, not even for fields that
        // look like numbers.
        for (const QJsonValue &field : row.toArray())
            fields.append(field.toString());
        rows.append(fields);
    }
    return rows;
}

} // namespace

class tst_HistoryCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        writeFile(m_resources.filePath(QStringLiteral("Resources/en.json")), kEnglish);
        setResourcesRoot(m_resources.path());
        setLanguage(QStringLiteral("en"));
    }

    // An empty history is still a valid table, so readers find the column names even when there is
    // nothing to list.
    void noEventsGiveTheHeaderAlone() {
        QCOMPARE(historyCSV({}), kHeader + u'\n');
        // Events the parser drops write no line either.
        QCOMPARE(historyCSV({json(R"({"kind": "hello", "at": "2024-05-01T09:30:00Z"})")}), kHeader + u'\n');
    }

    // The file as a spreadsheet or script gets it: every column of every kind of record, oldest first.
    void linesHoldEveryColumnOldestFirst() {
        // Five events make four records, because the first two are the ends of one session. The
        // opening has a +02:00 offset, to show that times are written in UTC.
        const QJsonArray events{
            json(R"({"kind": "connected", "at": "2024-05-01T11:30:00+02:00", "network": "Acme",
                     "server_host": "vpn.acme.test", "consent": "biometric", "posture": "pass",
                     "profile_id": "p1"})"),
            json(R"({"kind": "disconnected", "at": "2024-05-01T10:00:00Z", "duration_s": 1800,
                     "rx_bytes": 5, "tx_bytes": 0, "transport": "DTLS"})"),
            json(R"({"kind": "failed", "at": "2024-05-01T10:05:00Z", "network": "Acme",
                     "code": "ZK4-E-RULE-7", "posture": "deny"})"),
            json(R"({"kind": "failed", "at": "2024-05-01T10:06:00Z", "code": "SVC-LOST", "text": "gone"})"),
            json(R"({"kind": "connected", "at": "2024-05-01T10:10:00Z", "network": "Acme"})"),
        };
        const QString csv = historyCSV(events);
        // These three checks fix the line ending: one line feed after the last line, no blank line
        // and no carriage return.
        QVERIFY(csv.endsWith(u'\n'));
        QVERIFY(!csv.endsWith(QStringLiteral("\n\n")));
        QVERIFY(!csv.contains(u'\r'));
        // Without the final line feed cut off, the split would give an extra empty line. Splitting
        // on line feeds works here because no field of these events contains one.
        const QStringList lines = csv.chopped(1).split(u'\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), kHeader);
        // 11:30 at +02:00 becomes 09:30Z. The sent count is written as 0, not left empty, because
        // the received count is 5. The consent "biometric" goes under verified, and both code and
        // reason stay empty.
        QCOMPARE(lines.at(1),
                 QStringLiteral("2024-05-01T09:30:00Z,connected,Acme,2024-05-01T10:00:00Z,1800,DTLS,"
                                "vpn.acme.test,5,0,biometric,pass,,"));
        // A rule code is worded as the posture denial; the final full stop goes.
        QCOMPARE(lines.at(2), QStringLiteral("2024-05-01T10:05:00Z,failed,Acme,,,,,,,,deny,ZK4-E-RULE-7,"
                                             "Acme refused this device"));
        // The service's own text wins over the code's wording.
        QCOMPARE(lines.at(3), QStringLiteral("2024-05-01T10:06:00Z,failed,,,,,,,,,,SVC-LOST,gone"));
        // The session still open is a connected line without end; no traffic leaves both byte columns empty.
        QCOMPARE(lines.at(4), QStringLiteral("2024-05-01T10:10:00Z,connected,Acme,,,,,,,,,,"));
    }

    // Both byte columns are written once the session moved any traffic, and left empty when it did not.
    void byteColumns_data() {
        // The counts are strings, so the table can carry the limits of a signed 64-bit number
        // digit by digit. A lone comma in the last column stands for two empty fields.
        QTest::addColumn<QString>("rx");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("columns");
        QTest::newRow("none") << "0"
                              << "0"
                              << ",";
        QTest::newRow("received only") << "5"
                                       << "0"
                                       << "5,0";
        QTest::newRow("sent only") << "0"
                                   << "7"
                                   << "0,7";
        // The plain 64-bit sum of these two would overflow and look negative, yet the row has to
        // count as traffic.
        QTest::newRow("largest count and more") << "9223372036854775807"
                                                << "5"
                                                << "9223372036854775807,5";
        QTest::newRow("both largest") << "9223372036854775807"
                                      << "9223372036854775807"
                                      << "9223372036854775807,9223372036854775807";
        // The sum is -2, which does not count as traffic, although one of the two counts is
        // positive.
        QTest::newRow("negative sum") << "-5"
                                      << "3"
                                      << ",";
        // This sum overflows the other way: wrapped around it would be the largest positive
        // number, yet the columns have to stay empty.
        QTest::newRow("most negative") << "-9223372036854775808"
                                       << "-1"
                                       << ",";
    }
    void byteColumns() {
        QFETCH(QString, rx);
        QFETCH(QString, tx);
        QFETCH(QString, columns);
        // The event is put together as text so that each number reaches the JSON reader with
        // exactly the digits of the row.
        const QByteArray close = R"({"kind": "disconnected", "at": "2024-05-01T10:00:00Z", "rx_bytes": )" +
                                 rx.toLatin1() + R"(, "tx_bytes": )" + tx.toLatin1() + "}";
        const QJsonArray events{json(R"({"kind": "connected", "at": "2024-05-01T09:30:00Z"})"),
                                json(close.constData())};
        const QStringList lines = historyCSV(events).chopped(1).split(u'\n');
        QCOMPARE(lines.size(), 2);
        // Picks columns 7 and 8. A plain split on commas is enough, because no field of these two
        // events needs quotes.
        QCOMPARE(lines.at(1).split(u',').mid(7, 2).join(u','), columns);
    }

    // The second column says whether the value is text. Text gets an apostrophe in front when it
    // starts with a sign that a spreadsheet reads as a formula; quotes are added for commas,
    // quotes and line breaks.
    void fieldQuoting_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Acme Corp" << true << "Acme Corp";
        QTest::newRow("comma") << "Acme, Inc." << true << "\"Acme, Inc.\"";
        QTest::newRow("quotes doubled") << "the \"big\" one" << true << "\"the \"\"big\"\" one\"";
        QTest::newRow("line feed") << "one\ntwo" << true << "\"one\ntwo\"";
        QTest::newRow("carriage return") << "one\rtwo" << true << "\"one\rtwo\"";
        // Both rules apply: the apostrophe goes in front first, and the inner quotes then force
        // the field into quotes, with the apostrophe inside them.
        QTest::newRow("formula =") << "=HYPERLINK(\"x\")" << true << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("formula +") << "+1" << true << "'+1";
        QTest::newRow("formula -") << "-2+3" << true << "'-2+3";
        QTest::newRow("formula @") << "@SUM(A1)" << true << "'@SUM(A1)";
        QTest::newRow("sign inside is harmless") << "a=b" << true << "a=b";
        // A number keeps its minus sign; an apostrophe would make a spreadsheet treat -5 as text.
        QTest::newRow("numbers are not text") << "-5" << false << "-5";
        QTest::newRow("empty") << "" << true << "";
    }
    void fieldQuoting() {
        QFETCH(QString, value);
        QFETCH(bool, text);
        QTEST(csvField(value, text), "expected");
    }

    // What the service writes may hold anything; a standard reader must get every field back whole.
    void pythonReadsEveryFieldBack() {
        // Each value breaks a different rule of a naive writer: separators, quotes and a line feed
        // in one, a leading = in the next, a carriage return with line feed in the third, a
        // leading @ in the last.
        const QString network = QStringLiteral("Acme, \"North\"\nOffice");
        const QString server = QStringLiteral("=cmd|' /C calc'!A0");
        const QString text = QStringLiteral("line one\r\nline two, with \"quotes\"");
        const QString code = QStringLiteral("@SVC-ODD");
        QJsonArray events;
        QJsonObject open{{QStringLiteral("kind"), QStringLiteral("connected")},
                         {QStringLiteral("at"), QStringLiteral("2024-05-01T09:30:00Z")},
                         {QStringLiteral("network"), network},
                         {QStringLiteral("server_host"), server},
                         {QStringLiteral("consent"), QStringLiteral("-passcode")}};
        // No duration is sent, so the 60 expected below is measured from 09:30 to 09:31.
        QJsonObject close{{QStringLiteral("kind"), QStringLiteral("dropped")},
                          {QStringLiteral("at"), QStringLiteral("2024-05-01T09:31:00Z")},
                          {QStringLiteral("code"), code},
                          {QStringLiteral("text"), text},
                          {QStringLiteral("rx_bytes"), 1234567},
                          {QStringLiteral("tx_bytes"), 89}};
        events << open << close;
        const QList<QStringList> rows = readWithPython(historyCSV(events));
        // The line breaks inside the network and the reason must not add rows: one header and one
        // session are expected.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), kHeader.split(u','));
        // Python removes the quotes of the format but keeps the apostrophes, since these belong to
        // the field. Hence the server, the consent and the code are expected with one, and the
        // network and the reason exactly as sent.
        const QStringList expected{QStringLiteral("2024-05-01T09:30:00Z"),
                                   QStringLiteral("connected"),
                                   network,
                                   QStringLiteral("2024-05-01T09:31:00Z"),
                                   QStringLiteral("60"),
                                   QString(),
                                   u'\'' + server,
                                   QStringLiteral("1234567"),
                                   QStringLiteral("89"),
                                   QStringLiteral("'-passcode"),
                                   QString(),
                                   u'\'' + code,
                                   text};
        QCOMPARE(rows.at(1), expected);
    }

private:
    QTemporaryDir m_resources;
};

ZK4_TEST_GUILESS_MAIN(tst_HistoryCsv)
#include "tst_history_csv.moc"
