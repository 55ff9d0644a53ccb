// Recognising enrolment inputs: invitation links, their canonical text, pasted texts, the links used
// before and what the clipboard holds (a real ".zk4vpn" file among its addresses).

#include "doubles/test_files.h"
#include "model/invite_link.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Taken from the code under test, so the rows hold whichever host it names.
QString host() {
    return inviteLinkHost();
}

QString link(const QString &rest) {
    return QStringLiteral("https://") + host() + rest;
}

} // namespace

class tst_InviteLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void invitationLinks_data();
    void invitationLinks();
    void looksLikeEnrolment_data();
    void looksLikeEnrolment();
    void usedLinks();
    void pasteboard_data();
    void pasteboard();
    void pasteboardReadsOnlyNetworkFiles();
};

// For a link that is not an invitation, the canonical column repeats the input, as such links must
// come back unchanged.
void tst_InviteLink::invitationLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("invite");
    QTest::addColumn<QString>("canonical");
    const QString upper = QStringLiteral("HTTPS://") + host().toUpper() + QStringLiteral("/e/x#abc");
    QTest::newRow("capital scheme and host count") << upper << true << link("/e#abc");
    // The path part "t0k3n" and the query "q=1" are dropped, and only "#frag" survives behind
    // "/e".
    QTest::newRow("below /e keeps only the fragment") << link("/e/t0k3n?q=1#frag") << true << link("/e#frag");
    // The "#" stays even with nothing after it.
    QTest::newRow("no fragment ends in #") << link("/e/t0k3n") << true << link("/e#");
    QTest::newRow("exactly /e comes back as it came") << link("/e?x=1#f") << true << link("/e?x=1#f");
    QTest::newRow("a port still counts, lost below /e")
        << QStringLiteral("https://") + host() + QStringLiteral(":8443/e/abc#z") << true << link("/e#z");
    QTest::newRow("a trailing slash counts as exactly /e") << link("/e/") << true << link("/e/");
    QTest::newRow("upper-case path is not one") << link("/E/abc") << false << link("/E/abc");
    // A path that merely starts with "/e" is not enough; a slash or the end of the path must
    // follow.
    QTest::newRow("/ex is not one") << link("/ex") << false << link("/ex");
    QTest::newRow("plain http is not one")
        << QStringLiteral("http://") + host() + QStringLiteral("/e/a") << false
        << QStringLiteral("http://") + host() + QStringLiteral("/e/a");
    QTest::newRow("another host") << QStringLiteral("https://evil.example/e/a") << false
                                  << QStringLiteral("https://evil.example/e/a");
    QTest::newRow("no scheme") << QStringLiteral("/e/a") << false << QStringLiteral("/e/a");
}

void tst_InviteLink::invitationLinks() {
    QFETCH(QString, url);
    QFETCH(bool, invite);
    QFETCH(QString, canonical);
    QCOMPARE(isInviteLink(QUrl(url)), invite);
    QCOMPARE(canonicalInviteLink(QUrl(url)), canonical);
}

void tst_InviteLink::looksLikeEnrolment_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("upper-case scheme inside blanks") << " \n ZK4VPN://enroll?x=1\t\n" << true;
    // This check is looser than isInviteLink(): "/example" passes here because the text starts
    // with the host and "/e", while "/ex" is refused as an invitation above.
    QTest::newRow("prefix test only") << link("/example") << true;
    QTest::newRow("invitation link") << link("/e/abc") << true;
    QTest::newRow("JSON with u and c") << R"({"u":"https://x","c":"123"})" << true;
    QTest::newRow("JSON keys in capitals") << R"({"U":"https://x","C":"123"})" << true;
    // One of the two keys alone is not enough.
    QTest::newRow("JSON with u only") << R"({"u":"https://x"})" << false;
    QTest::newRow("another web address") << "https://example.org/e/abc" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_InviteLink::looksLikeEnrolment() {
    QFETCH(QString, text);
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function.
    QTEST(::looksLikeEnrolment(text), "expected");
}

// The pasted text is trimmed before the lookup. Link "b" is in the table with an empty target and
// gives nullopt, just like "c", which is not in the table at all.
void tst_InviteLink::usedLinks() {
    const QHash<QString, QString> used{{QStringLiteral("zk4vpn://enroll?a"), QStringLiteral("prof-1")},
                                       {QStringLiteral("zk4vpn://enroll?b"), QString()}};
    QCOMPARE(usedEnrolLinkTarget(QStringLiteral("  zk4vpn://enroll?a\n"), used), QStringLiteral("prof-1"));
    QCOMPARE(usedEnrolLinkTarget(QStringLiteral("zk4vpn://enroll?b"), used), std::nullopt);
    QCOMPARE(usedEnrolLinkTarget(QStringLiteral("zk4vpn://enroll?c"), used), std::nullopt);
}

void tst_InviteLink::pasteboard_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("expected"); // "-" for none
    // Both the text and the address would enrol here; the text wins and comes back trimmed.
    QTest::newRow("the text first") << " zk4vpn://enroll?t \n"
                                    << QStringList{link("/e/x")} << "zk4vpn://enroll?t";
    // Text that does not enrol must not end the search, nor must the first address. The link found
    // keeps its "/abc", so it is not put into canonical form here, which would give "/e#k".
    QTest::newRow("another host's page, then the invitation")
        << "https://example.org/page"
        << QStringList{QStringLiteral("https://example.org/a"), link("/e/abc#k")} << link("/e/abc#k");
    QTest::newRow("enrolment JSON by its enroll key")
        << R"({"enroll_token":"x"})" << QStringList{} << R"({"enroll_token":"x"})";
    QTest::newRow("nothing that enrols")
        << "hello" << QStringList{QStringLiteral("https://example.org")} << "-";
}

void tst_InviteLink::pasteboard() {
    QFETCH(QString, text);
    QFETCH(QStringList, urls);
    QFETCH(QString, expected);
    // The board is filled by hand, so the system clipboard plays no part and the test can run
    // without a GUI.
    Pasteboard board{text, {}};
    for (const QString &url : std::as_const(urls))
        board.urls.append(QUrl(url));
    const std::optional<QString> found = enrollLinkFromPasteboard(board);
    if (expected == QLatin1String("-"))
        QCOMPARE(found, std::nullopt);
    else
        QCOMPARE(found, expected);
}

// The order of the files matters. The .json file comes first and holds a link that would enrol, so
// reading it would give the wrong answer. The missing .zk4vpn file comes next and must be passed
// over without ending the search. Only then comes the real network file, whose content is returned
// without the line breaks around it.
void tst_InviteLink::pasteboardReadsOnlyNetworkFiles() {
    QTemporaryDir dir;
    const QString network = dir.filePath(QStringLiteral("office.zk4vpn"));
    const QString other = dir.filePath(QStringLiteral("office.json"));
    writeFile(network, QByteArrayLiteral("\n{\"kind\":\"manual\",\"enroll\":1}\n"));
    writeFile(other, QByteArrayLiteral("zk4vpn://enroll?from-json-file"));
    const Pasteboard board{QString(),
                           {QUrl::fromLocalFile(other), QUrl::fromLocalFile(dir.filePath("gone.zk4vpn")),
                            QUrl::fromLocalFile(network)}};
    QCOMPARE(enrollLinkFromPasteboard(board), QStringLiteral("{\"kind\":\"manual\",\"enroll\":1}"));
}

QTEST_GUILESS_MAIN(tst_InviteLink)
#include "tst_invite_link.moc"
