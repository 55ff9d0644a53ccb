#include "service/line_framer.h"

#include <QtTest>

namespace {

struct Framed {
    QList<QByteArray> lines;
    bool failed = false;
};

// Feeds the bytes in pieces of the given sizes (the last size repeats), taking the lines after each
// piece the way the link does after each receive, and stopping once the framer failed.
Framed feed(const QByteArray &bytes, qsizetype limit, const QList<qsizetype> &pieces) {
    LineFramer framer(limit);
    Framed out;
    qsizetype at = 0;
    for (qsizetype i = 0; at < bytes.size() && !framer.failed(); ++i) {
        const qsizetype size = std::min(pieces.at(std::min(i, pieces.size() - 1)), bytes.size() - at);
        framer.append(QByteArrayView(bytes.constData() + at, size));
        at += size;
        framer.takeLines([&out](QByteArrayView line) {
            out.lines.append(line.toByteArray());
            return true;
        });
    }
    out.failed = framer.failed();
    return out;
}

} // namespace

class tst_LineFramer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameLinesHoweverCut_data();
    void sameLinesHoweverCut();
    void receivesIntoPreparedRoom();
    void pausedReaderKeepsTheRest();
};

void tst_LineFramer::sameLinesHoweverCut_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("failed");

    QTest::newRow("lines and an unfinished tail") << QByteArray("{\"a\":1}\n\n{}\r\n{\"b") << qsizetype(16)
                                                  << QList<QByteArray>{"{\"a\":1}", "", "{}\r"} << false;
    QTest::newRow("a line of exactly the limit")
        << QByteArray("12345678\nab\n") << qsizetype(8) << QList<QByteArray>{"12345678", "ab"} << false;
    // A finished line over the limit fails the framer whether its end arrived in the same receive or a
    // later one; the lines before it still come out, none after it.
    QTest::newRow("a finished line over the limit")
        << QByteArray("ok\n123456789\nlater\n") << qsizetype(8) << QList<QByteArray>{"ok"} << true;
    QTest::newRow("an unfinished line over the limit")
        << QByteArray("ok\n123456789") << qsizetype(8) << QList<QByteArray>{"ok"} << true;
}

void tst_LineFramer::sameLinesHoweverCut() {
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, limit);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, failed);
    for (const QList<qsizetype> &pieces :
         QList<QList<qsizetype>>{{bytes.size()}, {1}, {2}, {3, 1}, {9, 4}, {bytes.size() - 1, 1}}) {
        const Framed out = feed(bytes, limit, pieces);
        QCOMPARE(out.lines, lines);
        QCOMPARE(out.failed, failed);
    }
}

void tst_LineFramer::receivesIntoPreparedRoom() {
    LineFramer framer(64);
    char *room = framer.prepare(100);
    std::memcpy(room, "one\ntw", 6);
    framer.commit(6);
    QList<QByteArray> lines;
    const auto take = [&lines](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    };
    framer.takeLines(take);
    QCOMPARE(lines, QList<QByteArray>{"one"});
    QCOMPARE(framer.held(), 2); // the unused room is not kept
    std::memcpy(framer.prepare(10), "o\n", 2);
    framer.commit(2);
    framer.takeLines(take);
    QCOMPARE(lines, (QList<QByteArray>{"one", "two"}));
    QCOMPARE(framer.held(), 0);

    framer.append(QByteArray(65, 'x'));
    framer.takeLines(take);
    QVERIFY(framer.failed());
    QCOMPARE(framer.held(), 0); // a failed framer lets go of what it held
    framer.clear();
    framer.append("three\n");
    framer.takeLines(take);
    QCOMPARE(lines, (QList<QByteArray>{"one", "two", "three"}));
}

void tst_LineFramer::pausedReaderKeepsTheRest() {
    // A reader that stops after each line gets the same lines, one call each; while it is paused the
    // lines waiting may together pass the limit without failing the framer.
    LineFramer framer(8);
    framer.append("aaaaaaa\nbbbbbbb\nccc");
    QList<QByteArray> lines;
    const auto one = [&lines](QByteArrayView line) {
        lines.append(line.toByteArray());
        return false;
    };
    framer.takeLines(one);
    QCOMPARE(lines, QList<QByteArray>{"aaaaaaa"});
    QVERIFY(!framer.failed());
    framer.takeLines(one);
    framer.takeLines(one);
    QCOMPARE(lines, (QList<QByteArray>{"aaaaaaa", "bbbbbbb"}));
    QCOMPARE(framer.held(), 3);
    framer.append("\n123456789");
    framer.takeLines(one);
    QCOMPARE(lines.last(), QByteArray("ccc"));
    QVERIFY(!framer.failed());
    framer.takeLines(one);
    QVERIFY(framer.failed()); // the unfinished line over the limit, once the lines before it are taken
}

QTEST_GUILESS_MAIN(tst_LineFramer)
#include "tst_line_framer.moc"
