#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "program_run.h"
#include "shell/theme.h"

#include <QImage>

namespace {

QString fixture(const QString &name) {
    return qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + name +
           QStringLiteral(".json");
}

// Logical points to picture pixels: the picture is drawn at two device pixels per point.
constexpr int kScale = 2;
constexpr int kHeaderHeight = 44;

} // namespace

// The screenshot mode run as a real process offscreen: size, the colours that say which palette was
// drawn, the header's height, the log line and the exit status.
class tst_Screenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picture_data();
    void picture();
    void failedWriteEndsWithOne();
    void themeRowSaysWhatThePictureShows();
};

void tst_Screenshot::picture_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("height"); // ZK4_SHOT_HEIGHT; null: not set
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("pictureHeight");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("dark unless told")
        << QStringList{} << QString() << true << 1280 << "pane=status theme=dark";
    QTest::newRow("light") << QStringList{"--theme", "light"} << QString() << false << 1280
                           << "pane=status theme=light";
    QTest::newRow("another theme draws light, the log names it")
        << QStringList{"--theme", "sepia", "--pane", "history", "--lang", "de"} << QString() << false << 1280
        << "pane=history theme=sepia";
    QTest::newRow("taller by the variable")
        << QStringList{} << "720" << true << 1440 << "pane=status theme=dark";
    QTest::newRow("a trailing blank is no number")
        << QStringList{} << "720 " << true << 1280 << "pane=status theme=dark";
}

void tst_Screenshot::picture() {
    QFETCH(QStringList, extra);
    QFETCH(QString, height);
    QFETCH(bool, dark);
    QFETCH(QString, logLine);
    ProgramRun run;
    if (!height.isNull()) run.setEnv(QStringLiteral("ZK4_SHOT_HEIGHT"), height);
    const QString path = run.home() + QStringLiteral("/shot.png");
    QProcess &program =
        run.start(QStringList{QStringLiteral("--screenshot"), path, QStringLiteral("--status"),
                              fixture(QStringLiteral("connected")), QStringLiteral("--no-service")} +
                  extra);
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QImage image(path);
    QCOMPARE(image.width(), 800);
    QTEST(image.height(), "pictureHeight");
    const Theme &theme = dark ? Theme::dark() : Theme::light();
    const int right = image.width() - 8;
    // The header bar fills the top 44 points; the panel's background starts under it.
    QCOMPARE(image.pixelColor(right, 4), theme.headBg);
    QCOMPARE(image.pixelColor(right, kHeaderHeight * kScale - 4), theme.headBg);
    int below = kHeaderHeight * kScale - 4;
    while (below < image.height() && image.pixelColor(right, below) == theme.headBg)
        ++below;
    QCOMPARE(below, kHeaderHeight * kScale);
    QCOMPARE(image.pixelColor(2, image.height() / 2), theme.bg);

    const QString log = run.log();
    QVERIFY2(log.contains(QStringLiteral("[app] screenshot ") + path + QLatin1Char(' ') + logLine +
                          QLatin1Char('\n')),
             qPrintable(log));
    QCOMPARE(log.contains(QStringLiteral("[ui] language de")), extra.contains(QStringLiteral("de")));
}

void tst_Screenshot::failedWriteEndsWithOne() {
    ProgramRun run;
    const QString path = run.home() + QStringLiteral("/missing/shot.png");
    QProcess &program = run.start({QStringLiteral("--screenshot"), path});
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(!QFile::exists(path));
    const QString log = run.log();
    QVERIFY2(log.contains(QStringLiteral("[app] screenshot write failed: ") + path + QStringLiteral(": ")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("[app] screenshot ") + path));
}

ZK4_TEST_GUILESS_MAIN(tst_Screenshot)
#include "tst_screenshot.moc"

// A picture of the settings pane in the light palette shows "Light" in its Theme row whatever the user
// chose (the same picture with a saved choice of dark or light), and the user's settings stay as they
// were.
void tst_Screenshot::themeRowSaysWhatThePictureShows() {
    QList<QImage> pictures;
    for (const char *saved : {"light", "dark"}) {
        ProgramRun run;
        const QString settings = run.home() + QStringLiteral("/data/ZK4 Veyra/ui.json");
        const QByteArray stored = QByteArray(R"({"theme": ")") + saved + R"("})";
        writeFile(settings, stored);
        const QString path = run.home() + QStringLiteral("/shot.png");
        QProcess &program = run.start({QStringLiteral("--screenshot"), path, QStringLiteral("--status"),
                                       fixture(QStringLiteral("connected")), QStringLiteral("--no-service"),
                                       QStringLiteral("--pane"), QStringLiteral("settings"),
                                       QStringLiteral("--theme"), QStringLiteral("light")});
        QVERIFY(ProgramRun::finished(program));
        QCOMPARE(program.exitCode(), 0);
        pictures.append(QImage(path));
        QVERIFY(!pictures.last().isNull());
        QCOMPARE(readAll(settings), stored);
    }
    QVERIFY(pictures.first() == pictures.last());
}
