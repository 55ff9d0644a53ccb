/*
 * Round-trip tests for PageWire, which carries the page's setup and its load reports between two
 * processes as one JSON object per line. Each value goes through its from function and back
 * through the matching to function, and the result is compared field by field with what went in.
 * The setup test also passes through the byte form, with line and takeMessages, while the load
 * test stays with the JSON object. The last test covers the framing: takeMessages works on a
 * buffer that the caller keeps, takes the complete lines out of it and leaves an unfinished one
 * for the next call.
 */
#include "doubles/test_home.h"
#include "signin/web_page_process/page_wire.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

// The lines between the program and the sign-in page's process.
class tst_PageWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setupCrossesWhole();
    void loadCrossesWhole_data();
    void loadCrossesWhole();
    void messagesAreTakenWhenTheirLineIsComplete();
};

void tst_PageWire::setupCrossesWhole() {
    WebPageSetup setup;
    setup.userAgentSuffix = QStringLiteral(" ZK4Veyra/dev (embedded)");
    setup.handOffScheme = QStringLiteral("zk4vpn");
    setup.channelObject = QStringLiteral("zk4");
    // The two scripts differ in every field, so a swapped order, or a time or isolation flag stuck
    // at one value, fails the comparison below. The first source holds a line break, quotes and a
    // non-ASCII letter.
    setup.scripts = {
        {QStringLiteral("a"), QStringLiteral("x\n'y'\u00e9"), WebPageScript::At::documentCreation, true},
        {QStringLiteral("b"), QStringLiteral("z"), WebPageScript::At::documentReady, false}};
    setup.viewSize = QSize(368, 440);
    setup.background = QStringLiteral("#1b1b1f");
    QByteArray buffer = PageWire::line(PageWire::fromSetup(setup));
    QCOMPARE(buffer.count('\n'), 1); // a script's line breaks stay inside its line
    const QList<QJsonObject> messages = PageWire::takeMessages(buffer);
    QCOMPARE(messages.size(), 1);
    const WebPageSetup back = PageWire::toSetup(messages.first());
    QCOMPARE(back.userAgentSuffix, setup.userAgentSuffix);
    QCOMPARE(back.handOffScheme, setup.handOffScheme);
    QCOMPARE(back.channelObject, setup.channelObject);
    QCOMPARE(back.viewSize, setup.viewSize);
    QCOMPARE(back.background, setup.background);
    // The size comes first because at(i) must not be called with an index past the end.
    QCOMPARE(back.scripts.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(back.scripts.at(i).name, setup.scripts.at(i).name);
        QCOMPARE(back.scripts.at(i).source, setup.scripts.at(i).source);
        QCOMPARE(back.scripts.at(i).at, setup.scripts.at(i).at);
        QCOMPARE(back.scripts.at(i).isolated, setup.scripts.at(i).isolated);
    }
}

void tst_PageWire::loadCrossesWhole_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("http");
    QTest::addColumn<int>("code");
    QTest::newRow("started") << int(WebPageClient::Load::Status::started) << false << 0;
    // This row and the next share the failed status but differ in the http flag and in the sign of
    // the code, so both must survive the trip.
    QTest::newRow("refused") << int(WebPageClient::Load::Status::failed) << false << -3;
    QTest::newRow("401") << int(WebPageClient::Load::Status::failed) << true << 401;
    QTest::newRow("succeeded") << int(WebPageClient::Load::Status::succeeded) << false << 0;
}

void tst_PageWire::loadCrossesWhole() {
    QFETCH(int, status);
    QFETCH(bool, http);
    QFETCH(int, code);
    WebPageClient::Load load;
    load.status = WebPageClient::Load::Status(status);
    load.url = QUrl(QStringLiteral("http://127.0.0.2:8080/v1/login?login=1&x=%20y"));
    load.httpStatus = http;
    load.errorCode = code;
    load.errorString = QStringLiteral("denied");
    const WebPageClient::Load back = PageWire::toLoad(PageWire::fromLoad(load));
    QCOMPARE(int(back.status), status);
    QCOMPARE(back.url, load.url);
    QCOMPARE(back.httpStatus, http);
    QCOMPARE(back.errorCode, code);
    QCOMPARE(back.errorString, load.errorString);
    // A status from outside the list is a failed load, never a value outside the enumeration.
    QJsonObject odd = PageWire::fromLoad(load);
    // insert replaces the status that fromLoad wrote, so the rest of the object stays valid.
    odd.insert(QStringLiteral("status"), 17);
    QCOMPARE(PageWire::toLoad(odd).status, WebPageClient::Load::Status::failed);
}

void tst_PageWire::messagesAreTakenWhenTheirLineIsComplete() {
    const QByteArray two =
        PageWire::line({{QStringLiteral("ev"), QStringLiteral("ready")}}) +
        PageWire::line({{QStringLiteral("ev"), QStringLiteral("ran")}, {QStringLiteral("id"), 3}});
    // Fed in pieces of every size, the same two messages come out, each once its line is whole.
    for (int piece = 1; piece <= two.size(); ++piece) {
        QByteArray buffer;
        QList<QJsonObject> got;
        for (int at = 0; at < two.size(); at += piece) {
            // mid stops at the end of the array, so the last piece may be shorter. What
            // takeMessages leaves in the buffer is the start of a line that the next piece
            // continues.
            buffer += two.mid(at, piece);
            got += PageWire::takeMessages(buffer);
        }
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).value(QStringLiteral("ev")).toString(), QStringLiteral("ready"));
        QCOMPARE(got.at(1).value(QStringLiteral("id")).toInt(), 3);
        QVERIFY(buffer.isEmpty());
    }
    // A line that is not an object is dropped; what follows it still arrives.
    QByteArray mixed =
        "[1,2]\nnot json\n" + PageWire::line({{QStringLiteral("ev"), QStringLiteral("ok")}}) + "{\"ev\":";
    // The array is valid JSON and the second line is not, yet both are dropped. The last piece has
    // no line break, so it must stay in the buffer byte for byte.
    const QList<QJsonObject> got = PageWire::takeMessages(mixed);
    QCOMPARE(got.size(), 1);
    QCOMPARE(mixed, QByteArray("{\"ev\":"));
}

ZK4_TEST_GUILESS_MAIN(tst_PageWire)
#include "tst_page_wire.moc"
