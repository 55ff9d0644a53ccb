/*
 * Drives the model's history export from loaded events to a CSV file on disk, with test doubles
 * for the service and the file dialog. Events must be loaded before an export, because the export
 * writes what the model holds. Results are read back in three places: the file, the UI log and the
 * model's export error. The tests cover success, a cancelled dialog, a write cut short by a size
 * limit and a missing folder.
 */
#include "doubles/fake_file_dialogs.h"
#include "doubles/file_size_limit.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "history/history_csv.h"
#include "history_event_fixture.h"
#include "model/file_dialogs.h"
#include "model_rig.h"

namespace {

// Loads `events` into the model through the service double, as the history pane does.
bool loadEvents(ModelRig &rig, const QJsonArray &events) {
    // The reply has to be in place before loadHistory() asks for it.
    rig.service.setReply(QStringLiteral("history.get"),
                         ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), events}}));
    rig.model.loadHistory();
    // Runs the event loop until the model holds exactly these events, and gives false after five
    // seconds. The condition is met at once if the model already holds equal events.
    return QTest::qWaitFor([&] { return rig.model.historyEvents() == events; }, 5000);
}

} // namespace

class tst_HistoryExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function. The short template makes the error text
    // predictable: a fixed prefix, then the reason.
    void init() {
        installTestStrings(m_strings, QJsonObject{{QStringLiteral("hist.export_failed"),
                                                   QStringLiteral("Not saved: {reason}")}});
    }

    void exportWritesTheLoadedEventsAndCountsThem() {
        ModelRig rig;
        FakeFileDialogs dialogs;
        rig.model.fileDialogs = &dialogs;
        QVERIFY(rig.startUp());
        // Twelve raw events of which the parser makes fewer lines: the log counts events, not lines.
        const QJsonArray events = makeHistoryEvents(12);
        QVERIFY(loadEvents(rig, events));

        QTemporaryDir out;
        dialogs.answer = out.filePath(QStringLiteral("history.csv"));
        rig.model.exportHistory();
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().suggestedName, AppModel::historyExportName(rig.clock.now()));
        QVERIFY(dialogs.asked.first().suggestedName.startsWith(QStringLiteral("zk4-veyra-history-")));
        QVERIFY(dialogs.asked.first().suggestedName.endsWith(QStringLiteral(".csv")));

        const QByteArray written = readAll(*dialogs.answer);
        // The expected bytes come from historyCSV() too, so this checks that its text reaches the
        // disk unchanged, not the CSV format itself.
        QCOMPARE(written, historyCSV(events).toUtf8());
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        // A header and one line for each of the twelve events would make 13 line breaks.
        QVERIFY(written.count('\n') < 13);
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] history exported (12 events)")));
        QVERIFY(rig.model.historyExportError().isEmpty());
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.csv")});
    }

    void cancelWritesNothing() {
        ModelRig rig;
        FakeFileDialogs dialogs;
        rig.model.fileDialogs = &dialogs;
        QVERIFY(rig.startUp());
        QVERIFY(loadEvents(rig, makeHistoryEvents(3)));
        // Taken after loading, so that only what the export itself logs or signals can make a
        // difference.
        const QString before = uiLogText();
        QSignalSpy changes(&rig.model, &AppModel::changed);
        rig.model.exportHistory();
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(uiLogText(), before);
    }

    // A write that fails half-way is reported and logged, and the file that was there stays whole.
    void failedWriteKeepsThePreviousFileAndSaysSo() {
        ModelRig rig;
        FakeFileDialogs dialogs;
        rig.model.fileDialogs = &dialogs;
        QVERIFY(rig.startUp());
        const QJsonArray events = makeHistoryEvents(2000);
        QVERIFY(loadEvents(rig, events));
        QTemporaryDir out;
        dialogs.answer = out.filePath(QStringLiteral("history.csv"));
        writeFile(*dialogs.answer, "earlier export\n");
        const qint64 csvSize = historyCSV(events).toUtf8().size();
        const qint64 logSize = QFileInfo(uiLogURL()).size();
        // Room for the log line, none for the whole file.
        const qint64 cap = logSize + 64 * 1024;
        // If the CSV fitted under the cap, the write would succeed and the test would prove
        // nothing.
        QVERIFY(csvSize > cap);
        const qsizetype exportedBefore = uiLogText().count(QStringLiteral("history exported"));
        QSignalSpy changes(&rig.model, &AppModel::changed);
        {
            // The limit lives only in this block, so the second export below runs without it.
            const FileSizeLimit full{rlim_t(cap)};
            QVERIFY(full.isActive());
            rig.model.exportHistory();
        }
        QCOMPARE(readAll(*dialogs.answer), QByteArray("earlier export\n"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.csv")});
        QVERIFY(rig.model.historyExportError().startsWith(QStringLiteral("Not saved: ")));
        // Longer than the bare prefix means that {reason} was filled with some text.
        QVERIFY(rig.model.historyExportError().size() > QStringLiteral("Not saved: ").size());
        QVERIFY(changes.size() >= 1);
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] history export failed: ")));
        QCOMPARE(uiLogText().count(QStringLiteral("history exported")), exportedBefore);

        // The next export that works replaces the file and clears the failure.
        rig.model.exportHistory();
        QCOMPARE(readAll(*dialogs.answer), historyCSV(events).toUtf8());
        QVERIFY(rig.model.historyExportError().isEmpty());
    }

    // Calls the writing step directly, so no dialog or loaded history is needed. The folder "gone"
    // is never created, and the export must not create it.
    void aFolderThatIsGoneIsAFailure() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("gone/history.csv"));
        QVERIFY(!rig.model.writeHistoryExport(path, makeHistoryEvents(3)));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!rig.model.historyExportError().isEmpty());
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] history export failed: ")));
    }

private:
    // Kept as a member so that the strings directory outlasts each test's rig.
    QTemporaryDir m_strings;
};

ZK4_TEST_GUILESS_MAIN(tst_HistoryExport)
#include "tst_history_export.moc"
