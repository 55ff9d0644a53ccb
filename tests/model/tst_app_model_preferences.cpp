// Start at login, the theme, the version line and the diagnostics package on the service double: the
// package is a real zip opened entry by entry, with the service answering and not answering, and a
// failed package leaves the file it was to replace as it was.

#include "doubles/fake_file_dialogs.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "doubles/zip_entries.h"
#include "model/diagnostics_package.h"
#include "model_rig.h"
#include "support/app_version.h"
#include "support/ui_settings.h"

#include <QJsonDocument>

namespace {

// The same snapshot is served as the status reply and then pushed as a state, so the model ends on
// the state the test asked for whichever of the two it takes last. A failed start-up skips the
// push and gives false, so callers wrap this in QVERIFY.
[[nodiscard]] bool up(ModelRig &rig, const QJsonObject &snap = snapshot(QStringLiteral("disconnected"), 1)) {
    rig.serveStatus(snap);
    return rig.startUp() && rig.pushState(snap);
}

// Answers every save dialog with the given path; records what was asked and what was revealed.
struct SavePanels : FakeFileDialogs {
    // Both hooks lead back to this object: the model keeps its address and the lambda captures
    // this. It must therefore stay where it was built and still exist whenever the model opens a
    // dialog or reveals a file.
    explicit SavePanels(AppModel &model) {
        model.fileDialogs = this;
        model.revealInFileManager = [this](const QString &path) { revealed.append(path); };
    }
    QStringList revealed;
};

// Reads the file on disk, not UiSettings::shared(), so a value changed in memory but never saved
// is caught. Text that is not a JSON object gives an empty object; a key looked up in it is
// undefined, which equals neither true nor false.
QJsonObject storedSettings() {
    return QJsonDocument::fromJson(readAll(uiSettingsURL())).object();
}

} // namespace

class tst_AppModelPreferences : public QObject {
    Q_OBJECT
private:
    // A member, not a local of initTestCase, because the folder is deleted with its QTemporaryDir
    // and the strings have to last until the last slot has run.
    QTemporaryDir m_strings;

private Q_SLOTS:
    void initTestCase() {
        installTestStrings(
            m_strings, {{QStringLiteral("label.diag_saved"), QStringLiteral("Saved:")},
                        {QStringLiteral("label.diag_failed"), QStringLiteral("Failed:")},
                        {QStringLiteral("label.autostart_failed"), QStringLiteral("No autostart: {error}")},
                        {QStringLiteral("about.version_new"), QStringLiteral("{version} is out")}});
    }

    // A failed registration does not roll the choice back: the setting is stored as true although
    // the login item could not be made, and the error is shown beside it.
    void autostartKeepsTheChoiceWhenRegistrationFails() {
        ModelRig rig;
        QList<bool> asked;
        // The hook's result is an optional error: a text means failure, nullopt means the
        // registration worked.
        rig.model.setLoginItem = [&asked](bool on) -> std::optional<QString> {
            asked.append(on);
            return QStringLiteral("disk full");
        };
        int publishes = 0;
        rig.model.onChange = [&publishes] { ++publishes; };
        rig.model.setAutostart(true);
        QCOMPARE(asked, QList<bool>{true});
        QCOMPARE(storedSettings().value(QStringLiteral("autostart")), QJsonValue(true));
        // The reason replaces {error} in the translated sentence for the user, while the log line
        // below carries the bare reason.
        QCOMPARE(rig.model.autostartError(), QStringLiteral("No autostart: disk full"));
        QVERIFY(uiLogText().contains(QStringLiteral("[settings] autostart: disk full")));
        // The stored setting and the error reach the views in one publish, not one for each.
        QCOMPARE(publishes, 1);

        // A later success has to clear the error of the earlier attempt, or the views would go on
        // showing it.
        rig.model.setLoginItem = [](bool) -> std::optional<QString> { return std::nullopt; };
        rig.model.setAutostart(false);
        QCOMPARE(storedSettings().value(QStringLiteral("autostart")), QJsonValue(false));
        QVERIFY(rig.model.autostartError().isEmpty());
        QVERIFY(uiLogText().contains(QStringLiteral("[settings] autostart false")));
    }

    void themeIsStoredAndApplied() {
        ModelRig rig;
        int applied = 0;
        rig.model.onThemeChange = [&applied] { ++applied; };
        rig.model.setTheme(QStringLiteral("light"));
        // Choosing the theme already in force is not skipped: onThemeChange runs for both calls,
        // hence 2 below.
        rig.model.setTheme(QStringLiteral("light"));
        QCOMPARE(applied, 2);
        QCOMPARE(UiSettings::shared().theme, QStringLiteral("light"));
        QCOMPARE(storedSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] theme light")));
    }

    void versionLineSeparators() {
        ModelRig rig;
        const QString plain = rig.model.versionLine();
        QVERIFY2(plain.startsWith(QStringLiteral("ZK4 Veyra ")), qPrintable(plain));
        // Without an update the line has two parts, product with version and then build stamp, so
        // there is one separator.
        QCOMPARE(plain.count(QStringLiteral(" \u00b7 ")), 1);
        QVERIFY(plain.endsWith(buildStamp()));
        // A stamp is either a UTC date and time to the minute followed by seven non-space
        // characters, or ends in "unknown" when the build had no revision to give.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\dZ \\S{7}$"))
                    .match(buildStamp())
                    .hasMatch() ||
                buildStamp().endsWith(QStringLiteral(" unknown")));
        QJsonObject snap = snapshot(QStringLiteral("disconnected"), 1);
        snap.insert(QStringLiteral("client_update"),
                    QJsonObject{{QStringLiteral("state"), QStringLiteral("update_available")},
                                {QStringLiteral("latest"), QStringLiteral("9.9")}});
        rig.model.applyStatus(snap);
        const QString withUpdate = rig.model.versionLine();
        // The update note goes between the version and the stamp, with 9.9 put in for {version}.
        // Three parts make two separators.
        QCOMPARE(withUpdate.count(QStringLiteral(" \u00b7 ")), 2);
        QVERIFY2(withUpdate.contains(QStringLiteral(" \u00b7 9.9 is out \u00b7 ")), qPrintable(withUpdate));
    }

    void packageWithTheServiceHoldsExactlyItsFiles() {
        ModelRig rig;
        QVERIFY(up(rig));
        QTemporaryDir out;
        SavePanels panels(rig.model);
        panels.answer = out.filePath(QStringLiteral("diag.zip"));
        // The destination already exists, so the test also covers replacing an older package, not
        // just creating one.
        writeFile(*panels.answer, QByteArrayLiteral("an older package"));
        // The reply mixes names to keep with names to drop: "../escape.txt" would point outside
        // the package folder and ".hidden" starts with a dot. Its ui.log differs from the UI's
        // own, which shows below whose copy is packed.
        rig.service.setReply(
            QStringLiteral("diag.collect"),
            ScriptedReply::withResult(
                QJsonObject{{QStringLiteral("files"),
                             QJsonObject{{QStringLiteral("service.log"), QStringLiteral("svc line\n")},
                                         {QStringLiteral("ui.log"), QStringLiteral("as the service gave it")},
                                         {QStringLiteral("../escape.txt"), QStringLiteral("no")},
                                         {QStringLiteral(".hidden"), QStringLiteral("no")}}}}));
        rig.model.saveDiagnostics();
        QCOMPARE(panels.asked.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^zk4-veyra-diagnostics-\\d{8}-\\d{4}\\.zip$"))
                    .match(panels.asked.first().suggestedName)
                    .hasMatch());
        // The dialog has been answered by now, but the request travels to the service double
        // separately, so the test waits for it.
        const auto request = rig.service.waitForRequest(QStringLiteral("diag.collect"));
        QVERIFY(request);
        QCOMPARE(request->params.value(QStringLiteral("profile_id")).toString(),
                 QStringLiteral("prof-aaaa-1111"));
        // The UI sends its own files along with the request, and the service decides what comes
        // back for the package.
        const QJsonObject uiFiles = request->params.value(QStringLiteral("ui_files")).toObject();
        QVERIFY(uiFiles.contains(QStringLiteral("ui-about.txt")));
        QVERIFY(uiFiles.contains(QStringLiteral("ui.log")));

        // The package is written after the reply arrives, so the note and the reveal are both
        // polled.
        QTRY_COMPARE(rig.model.diagNote(), QStringLiteral("Saved: ") + *panels.answer);
        QTRY_COMPARE(panels.revealed, QStringList{*panels.answer});
        const auto entries = zipEntries(*panels.answer);
        QVERIFY(entries);
        // ui-about.txt was sent but not returned, and it is absent here: with an answer, the
        // package is built from the reply alone.
        QCOMPARE(entries->keys(), (QStringList{QStringLiteral("service.log"), QStringLiteral("ui.log")}));
        QCOMPARE(entries->value(QStringLiteral("service.log")), QByteArrayLiteral("svc line\n"));
        QCOMPARE(entries->value(QStringLiteral("ui.log")), QByteArrayLiteral("as the service gave it"));
        // No partial file is left beside the package.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("diag.zip")});
    }

    void packageWithoutTheServiceHoldsTheUiFiles() {
        ModelRig rig;
        QTemporaryDir out;
        SavePanels panels(rig.model);
        panels.answer = out.filePath(QStringLiteral("diag.zip"));
        // Puts the settings on disk first, so that there is a ui.json to pack.
        saveUiSettings();
        // Never started: the request fails at once, as with the service stopped.
        rig.model.collectDiagnostics(*panels.answer);
        QTRY_COMPARE(rig.model.diagNote(), QStringLiteral("Saved: ") + *panels.answer);
        QVERIFY(uiLogText().contains(QStringLiteral("diag.collect failed: ")));
        const auto entries = zipEntries(*panels.answer);
        QVERIFY(entries);
        QVERIFY(entries->contains(QStringLiteral("ui.json")));
        QVERIFY(entries->contains(QStringLiteral("ui.log")));
        // The package itself says why the service's files are missing, so whoever opens it need
        // not guess.
        QCOMPARE(
            entries->value(QStringLiteral("summary.txt")),
            QByteArrayLiteral("The ZK4 Veyra service did not answer; only the UI files are included.\n"));
        const QStringList about =
            QString::fromUtf8(entries->value(QStringLiteral("ui-about.txt"))).split(u'\n');
        // Six lines of text, each ended by a newline: splitting gives a seventh, empty part,
        // checked last.
        QCOMPARE(about.size(), 7);
        QVERIFY(about.at(0).startsWith(QStringLiteral("ZK4 Veyra UI ")));
        QCOMPARE(about.at(1), QSysInfo::prettyProductName());
        // The time comes from the rig's clock, not the system's, so it can be compared exactly.
        // Being UTC, it ends in Z.
        QCOMPARE(about.at(2), rig.clock.now().toUTC().toString(Qt::ISODate));
        QVERIFY(about.at(2).endsWith(u'Z'));
        QVERIFY(about.at(3).startsWith(QStringLiteral("machine ")));
        QVERIFY(about.at(4).startsWith(QStringLiteral("user ")));
        QCOMPARE(about.at(5), QStringLiteral("lang en theme ") + UiSettings::shared().theme);
        QVERIFY(about.at(6).isEmpty());
    }

    void noProfileSendsOnlyTheUiFiles() {
        ModelRig rig;
        QJsonObject snap = snapshot(QStringLiteral("disconnected"), 1);
        snap.remove(QStringLiteral("profile_id"));
        QVERIFY(up(rig, snap));
        QTemporaryDir out;
        SavePanels panels(rig.model);
        // Goes straight to collecting, past the save dialog. No reply is scripted, as only the
        // request is looked at.
        rig.model.collectDiagnostics(out.filePath(QStringLiteral("d.zip")));
        const auto request = rig.service.waitForRequest(QStringLiteral("diag.collect"));
        QVERIFY(request);
        // Without a profile the key is left out altogether, not sent as an empty text.
        QCOMPARE(request->params.keys(), QStringList{QStringLiteral("ui_files")});
    }

    void failedPackageLeavesThePreviousFile() {
        ModelRig rig;
        QTemporaryDir out;
        SavePanels panels(rig.model);
        const QString destination = out.filePath(QStringLiteral("diag.zip"));
        writeFile(destination, QByteArrayLiteral("the package saved last week"));
        // The destination folder was made before TMPDIR changes, so only what the model creates
        // from here on is affected. The old value is put back as soon as the failure note is in.
        const QByteArray tmp = qgetenv("TMPDIR");
        // A temporary-files folder that is a file: nothing can be made in it, not even as root.
        writeFile(out.filePath(QStringLiteral("not-a-folder")), QByteArrayLiteral("x"));
        qputenv("TMPDIR", out.filePath(QStringLiteral("not-a-folder")).toUtf8());
        rig.model.collectDiagnostics(destination);
        QTRY_VERIFY(rig.model.diagNote().startsWith(QStringLiteral("Failed: ")));
        qputenv("TMPDIR", tmp);
        // A failure before the new package is complete must not touch the old one, so its bytes
        // are compared, and nothing is revealed.
        QCOMPARE(readAll(destination), QByteArrayLiteral("the package saved last week"));
        QVERIFY(panels.revealed.isEmpty());
        QVERIFY(uiLogText().contains(QStringLiteral("diagnostics failed: ")));
    }

    void cancelledPanelIsOnlyLogged() {
        ModelRig rig;
        // The answer is left unset, which is how this double plays a cancelled dialog.
        SavePanels panels(rig.model);
        rig.model.saveDiagnostics();
        QCOMPARE(panels.asked.size(), 1);
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] diagnostics cancelled")));
        QVERIFY(rig.model.diagNote().isEmpty());
    }
};

ZK4_TEST_GUILESS_MAIN(tst_AppModelPreferences)
#include "tst_app_model_preferences.moc"
