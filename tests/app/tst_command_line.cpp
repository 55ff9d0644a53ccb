/*
 * Builds CommandLine objects from argument lists and checks option lookup, start modes, the
 * network file and the text meant for the log, plus the parsing done by shotHeightOverride.
 * Nothing is launched: each row gives the input and the expected answer, and where the answer may
 * be absent the table uses a marker, either a null string, 0 or "-".
 */
#include "app/command_line.h"
#include "doubles/test_home.h"
#include "model/invite_link.h"

// Options as the launch sequence reads them, and the screenshot height override.
class tst_CommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void optionValues_data();
    void optionValues();
    void modes_data();
    void modes();
    void shotHeight_data();
    void shotHeight();
    void networkFile_data();
    void networkFile();
    void linksAreLoggedWithoutWhatTheyCarry_data();
    void linksAreLoggedWithoutWhatTheyCarry();
};

// Each row pairs the arguments with the single log line they should become. Plain options stay
// readable, while links are cut down to what helps in tracing a start.
void tst_CommandLine::linksAreLoggedWithoutWhatTheyCarry_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logged");
    const QString grant = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The token and the stepup_tx value are replaced by the word present; only the fact that they
    // were given is logged.
    QTest::newRow("browser sign-in return")
        << QStringList{"--show", "zk4vpn://login?token=tok-secret&stepup_tx=" + grant}
        << "--show zk4vpn://login token=present stepup_tx=present";
    // The end reason is logged as it is, and a login link without a token says so.
    QTest::newRow("sign-in end") << QStringList{"zk4vpn://login?end=denied"}
                                 << "zk4vpn://login token=missing end=denied";
    // The code is hidden but the length is kept: 15 characters up to enroll and 14 from the
    // question mark on make 29.
    QTest::newRow("enrolment link") << QStringList{"zk4vpn://enroll?c=secret-code"}
                                    << "zk4vpn://enroll (29 chars)";
    // The length is worked out from the prefix, so the row still holds when the prefix changes.
    // The 7 is the length of "#secret".
    QTest::newRow("invitation link") << QStringList{inviteLinkPrefix() + "#secret"}
                                     << "invitation link (https, " +
                                            QString::number(inviteLinkPrefix().size() + 7) + " chars)";
    // An argument that is no known link is still shortened after token=, and the text before it
    // stays.
    QTest::newRow("another argument with a token")
        << QStringList{"--lang", "de", "x?token=abc"} << "--lang de x?token=\u2026";
}

void tst_CommandLine::linksAreLoggedWithoutWhatTheyCarry() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, logged);
    QCOMPARE(CommandLine(arguments).forLog(), logged);
}

void tst_CommandLine::optionValues_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value"); // null: no value

    // A null string marks a missing value. The row with "" is different: there the option has a
    // value, which is empty.
    QTest::newRow("absent") << QStringList{"--show"} << "--pane" << false << QString();
    QTest::newRow("value is the next argument")
        << QStringList{"--screenshot", "a.png", "--pane", "history"} << "--pane" << true << "history";
    QTest::newRow("first occurrence counts")
        << QStringList{"--theme", "light", "--theme", "dark"} << "--theme" << true << "light";
    // The option counts as present although nothing follows it, so has and value can disagree.
    QTest::newRow("last argument has no value")
        << QStringList{"--show", "--screenshot"} << "--screenshot" << true << QString();
    // The search does not go on to the second --theme to find light; the word right after the
    // first one is the value, whatever it is.
    QTest::newRow("the first occurrence takes the next argument, even the option itself")
        << QStringList{"--theme", "--theme", "light"} << "--theme" << true << "--theme";
    QTest::newRow("value may look like an option")
        << QStringList{"--screenshot", "--pane", "x"} << "--screenshot" << true << "--pane";
    QTest::newRow("empty value is a value") << QStringList{"--status", ""} << "--status" << true << "";
    QTest::newRow("no prefix matching") << QStringList{"--show-all"} << "--show" << false << QString();
}

void tst_CommandLine::optionValues() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QFETCH(QString, value);
    const CommandLine line(arguments);
    QTEST(line.has(option), "present");
    const std::optional<QString> got = line.value(option);
    // Tests isNull, not isEmpty, because an empty value must count as given.
    QCOMPARE(got.has_value(), !value.isNull());
    if (got) QCOMPARE(*got, value);
}

// The three answers are checked together, since a screenshot, a review and a probe each make the
// start standalone.
void tst_CommandLine::modes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<bool>("review");
    QTest::addColumn<bool>("standalone");

    QTest::newRow("plain start") << QStringList{} << false << false << false;
    QTest::newRow("show") << QStringList{"--show"} << false << false << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "a.png"} << true << false << true;
    // The mode depends on the path, not on the option being there, so a forgotten path does not
    // lead to a screenshot run.
    QTest::newRow("screenshot without a path starts normally")
        << QStringList{"--show", "--screenshot"} << false << false << false;
    QTest::newRow("review") << QStringList{"--status", "f.json", "--no-service"} << false << true << true;
    QTest::newRow("probe") << QStringList{"--probe-vpn"} << false << false << true;
    // The option matters only next to --status; by itself it changes none of the three.
    QTest::newRow("no-service alone is nothing") << QStringList{"--no-service"} << false << false << false;
}

void tst_CommandLine::modes() {
    QFETCH(QStringList, arguments);
    const CommandLine line(arguments);
    QTEST(line.screenshotPath().has_value(), "screenshot");
    QTEST(line.statusFixture().has_value(), "review");
    QTEST(line.standalone(), "standalone");
}

// A height is accepted only if the whole text is a number that leaves at least one row.
void tst_CommandLine::shotHeight_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("height"); // 0: no override

    QTest::newRow("whole number") << "720" << 720;
    // Rounded to the nearest whole number, not cut off: 720.6 gives 721.
    QTest::newRow("decimal rounds") << "720.6" << 721;
    QTest::newRow("leading plus") << "+700" << 700;
    QTest::newRow("exponent") << "7.2e2" << 720;
    QTest::newRow("trailing blank") << "720 " << 0;
    QTest::newRow("leading blank") << " 720" << 0;
    QTest::newRow("letter") << "720px" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("zero has no rows") << "0" << 0;
    QTest::newRow("negative") << "-640" << 0;
    // Text such as inf or nan can convert successfully to a double, so a successful conversion
    // alone is not enough to accept it.
    QTest::newRow("infinity") << "inf" << 0;
    QTest::newRow("not a number") << "nan" << 0;
    QTest::newRow("comma decimal") << "720,5" << 0;
}

void tst_CommandLine::shotHeight() {
    QFETCH(QString, value);
    QFETCH(int, height);
    const std::optional<int> got = shotHeightOverride(value);
    // An absent override becomes 0, the table's marker for none.
    QCOMPARE(got.value_or(0), height);
}

void tst_CommandLine::networkFile_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // "-": none
    QTest::newRow("a file alone") << QStringList{"/home/a/Office.zk4vpn"} << "/home/a/Office.zk4vpn";
    // The ending is matched without regard to case, and the name is returned as it was written. As
    // --show takes no value, the next argument is free to be the file.
    QTest::newRow("after a flag without value") << QStringList{"--show", "Office.ZK4VPN"} << "Office.ZK4VPN";
    // Here the same kind of name belongs to --status, so the search has to know which options take
    // a value.
    QTest::newRow("an option's value is not one") << QStringList{"--status", "x.zk4vpn"} << "-";
    QTest::newRow("another kind of file") << QStringList{"office.json"} << "-";
    QTest::newRow("none") << QStringList{} << "-";
}

void tst_CommandLine::networkFile() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const std::optional<QString> file = CommandLine(arguments).networkFile();
    // The marker is turned into an empty optional, so a result that is present but empty would not
    // pass as none.
    if (expected == QLatin1String("-"))
        QCOMPARE(file, std::nullopt);
    else
        QCOMPARE(file, expected);
}

ZK4_TEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
