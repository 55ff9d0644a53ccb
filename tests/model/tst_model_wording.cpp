/*
 * Checks wording and decision rules with Qt Test tables: each slot runs once per row of the
 * function that shares its name with "_data" added. Rows write JSON as text with single quotes,
 * which the parse and fieldsOf helpers turn into Qt JSON values. Some tests then apply a snapshot
 * to the model of a fresh ModelRig and read one result back, while others call a free function or
 * ClientUpdate directly. Expected texts are built from the strings installed once in initTestCase,
 * so changing a string there changes what many rows must say.
 */
#include "doubles/test_home.h"
#include "model/client_update.h"
#include "model/credential_answers.h"
#include "model/error_message.h"
#include "model/sign_in_surfaces.h"
#include "model_rig.h"
#include "support/ui_settings.h"

// The wording of failures and of the client update notice, and the two pure rules the model's sign-in
// handling rests on (answering a form from a remembered password, choosing the sign-in surface).
class tst_ModelWording : public QObject {
    Q_OBJECT

private:
    // Handed to installTestStrings and held as a member because QTemporaryDir deletes its
    // directory when destroyed; a local in initTestCase would be gone before the first test ran.
    QTemporaryDir m_strings;

    // Every single quote becomes a double quote so that rows need no escapes, which also means
    // that no value in a table can contain an apostrophe. The swap is done on a copy because
    // QString::replace edits in place.
    static QJsonObject parse(const QString &json) {
        QString text = json;
        const QJsonObject object =
            QJsonDocument::fromJson(text.replace(QLatin1Char('\''), QLatin1Char('"')).toUtf8()).object();
        // Malformed text gives a null document whose object is empty, so an empty result stops the
        // whole run unless the row wrote exactly "{}". An empty string stops it too, which is why
        // callers with an empty "none" row test for that before calling.
        if (object.isEmpty() && json != QLatin1String("{}"))
            qFatal("unreadable object in a table: %s", qPrintable(json));
        return object;
    }

    // Same quote swap as parse, but for an array and without the stop on bad input: malformed text
    // gives an empty list, and an element that is not an object becomes an empty object.
    static QList<QJsonObject> fieldsOf(const QString &json) {
        QString text = json;
        const QJsonArray array =
            QJsonDocument::fromJson(text.replace(QLatin1Char('\''), QLatin1Char('"')).toUtf8()).array();
        QList<QJsonObject> fields;
        for (const QJsonValue &value : array)
            fields << value.toObject();
        return fields;
    }

    // Flattens the answers into one comparable line. A missing result reads "absent", whereas a
    // present but empty set would read as an empty string, so the two stay distinct.
    static QString answersText(const std::optional<QHash<QString, QString>> &answers) {
        if (!answers) return QStringLiteral("absent");
        QStringList parts;
        for (auto it = answers->cbegin(); it != answers->cend(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value();
        // QHash iterates in no fixed order, so the pairs are sorted; expected texts must therefore
        // list keys alphabetically, as in "password=pw username=ada".
        parts.sort();
        return parts.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    // Runs once before all tests. The gaps in this table matter as much as its entries:
    // ZK4-E-ENROLL-A has only a "why", ZK4-E-ENROLL-B only a "do", ZK4-E-ENROLL-C neither, and
    // SVC-NEW has no wording, and rows below rely on each of these being missing.
    void initTestCase() {
        installTestStrings(m_strings,
                           {{QStringLiteral("label.your_org"), QStringLiteral("your organisation")},
                            {QStringLiteral("label.deny_intro"), QStringLiteral("A rule denied it")},
                            {QStringLiteral("posture.generic_deny"), QStringLiteral("Device refused")},
                            {QStringLiteral("err.generic"), QStringLiteral("Something failed ({code})")},
                            {QStringLiteral("svc.SVC-KNOWN"), QStringLiteral("Known at {org}")},
                            {QStringLiteral("svc.ZK4-E-CLIENT-TOO-OLD"), QStringLiteral("Too old.")},
                            {QStringLiteral("why.ZK4-E-CLIENT-TOO-OLD"), QStringLiteral("Policy says so.")},
                            {QStringLiteral("do.ZK4-E-CLIENT-TOO-OLD"), QStringLiteral("Update it.")},
                            {QStringLiteral("why.ZK4-E-ENROLL-A"), QStringLiteral("Why A")},
                            {QStringLiteral("do.ZK4-E-ENROLL-B"), QStringLiteral("Do B")},
                            {QStringLiteral("update.available"), QStringLiteral("Version {version} is out")},
                            {QStringLiteral("update.warn"), QStringLiteral("Update soon")},
                            {QStringLiteral("update.warn_until"), QStringLiteral("(until {date})")},
                            {QStringLiteral("update.restart"), QStringLiteral("Restart")},
                            {QStringLiteral("about.version_current"), QStringLiteral("Up to date")},
                            {QStringLiteral("about.version_new"), QStringLiteral("New: {version}")}});
    }

    // Qt Test calls this before every row, not just every function, so the shared settings start
    // from their defaults each time and nothing set in one row reaches the next.
    void init() { UiSettings::shared() = UiSettings(); }

    // --- failure wording ---

    void errorMessage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("org");
        QTest::addColumn<QString>("expected");
        // No string is installed for this particular code; the prefix "ZK4-E-RULE-" alone selects
        // the common denial text. The next row shows that the final hyphen belongs to the prefix,
        // since without it the code gets the generic text.
        QTest::newRow("policy rule") << "ZK4-E-RULE-GEO"
                                     << "Acme"
                                     << "A rule denied it";
        QTest::newRow("rule prefix without the hyphen") << "ZK4-E-RULE"
                                                        << "Acme"
                                                        << "Something failed (ZK4-E-RULE)";
        QTest::newRow("posture denial") << "ZK4-E-POSTURE-DENY"
                                        << "Acme"
                                        << "Device refused";
        QTest::newRow("service wording with org") << "SVC-KNOWN"
                                                  << "Acme"
                                                  << "Known at Acme";
        // An empty organisation name is replaced by label.your_org before {org} is filled in, so
        // the sentence has no hole in it.
        QTest::newRow("service wording, no org: the fallback name") << "SVC-KNOWN"
                                                                    << ""
                                                                    << "Known at your organisation";
        // With no svc.SVC-NEW installed the result must be err.generic with the code filled in,
        // rather than the lookup key itself.
        QTest::newRow("unknown code: generic, never the key") << "SVC-NEW"
                                                              << "Acme"
                                                              << "Something failed (SVC-NEW)";
    }

    void errorMessage() {
        QFETCH(QString, code);
        QFETCH(QString, org);
        // The leading colons are required: inside the class the bare name finds this slot, which
        // takes no arguments, and hides the free function. QTEST compares the result with the
        // named column of the current row.
        QTEST(::errorMessage(code, org), "expected");
    }

    void errorCodeOfALine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("code alone") << "SVC-X"
                                    << "SVC-X";
        // The code ends at the first em dash set between spaces; the second one belongs to the
        // text and plays no part.
        QTest::newRow("code and text")
            << QString::fromUtf8("SVC-X \u2014 went wrong \u2014 twice") << "SVC-X";
        QTest::newRow("code and separator")
            << QString::fromUtf8("SVC-NOT-RESPONDING \u2014 ") << "SVC-NOT-RESPONDING";
        // A hyphen between spaces does not split the line, so the whole line comes back as the
        // code.
        QTest::newRow("plain dash is no separator") << "SVC-X - text"
                                                    << "SVC-X - text";
    }

    void errorCodeOfALine() {
        QFETCH(QString, line);
        QTEST(errorCodeOf(line), "code");
    }

    void errorCard_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("expected");
        // Without branding the model passes on no organisation name, so the fallback wording
        // appears. The error's own text, "x", is not shown because the code has installed wording.
        QTest::newRow("org label fills the wording") << "{'last_error':{'code':'SVC-KNOWN','text':'x'}}"
                                                     << "Known at your organisation";
        QTest::newRow("branded org") << "{'branding':{'org_name':'Acme'},'last_error':{'code':'SVC-KNOWN'}}"
                                     << "Known at Acme";
        // The card for this code has three parts: what happened, why, and what to do. The message
        // from client_update takes the place of the middle one, giving "Too old." + "Use 4.0." +
        // "Update it."; the next row has no message and falls back to the installed "Policy says
        // so."
        QTest::newRow("outdated client, organisation's message")
            << "{'last_error':{'code':'ZK4-E-CLIENT-TOO-OLD'},'client_update':{'state':'blocked','message':'"
               "Use 4.0.'}}"
            << "Too old. Use 4.0. Update it.";
        QTest::newRow("outdated client, no message") << "{'last_error':{'code':'ZK4-E-CLIENT-TOO-OLD'}}"
                                                     << "Too old. Policy says so. Update it.";
    }

    void errorCard() {
        QFETCH(QString, snapshot);
        // The rig is built anew for each row, so no branding or error from an earlier snapshot can
        // colour the result.
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        QTEST(rig.model.errorCardText(), "expected");
    }

    // The two kinds of denial that errorMessage words specially do not count as connection errors,
    // although they arrive in the same last_error field as a service failure.
    void connectErrorExcludesDenialsAndPortals_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("expected");
        QTest::newRow("none") << "{}" << false;
        QTest::newRow("service failure") << "{'last_error':{'code':'SVC-TIMEOUT'}}" << true;
        QTest::newRow("policy rule") << "{'last_error':{'code':'ZK4-E-RULE-X'}}" << false;
        QTest::newRow("posture denial") << "{'last_error':{'code':'ZK4-E-POSTURE-DENY'}}" << false;
    }

    void connectErrorExcludesDenialsAndPortals() {
        QFETCH(QString, snapshot);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        QTEST(rig.model.hasConnectError(), "expected");
    }

    // The advice flag needs both a failure line and at least one of the two advice texts; the rows
    // remove one of these conditions at a time.
    void enrolmentAdvice_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("todo");
        QTest::addColumn<bool>("advice");
        QTest::newRow("why only") << "ZK4-E-ENROLL-A"
                                  << "failed"
                                  << "Why A"
                                  << "" << true;
        QTest::newRow("do only") << "ZK4-E-ENROLL-B"
                                 << "failed"
                                 << ""
                                 << "Do B" << true;
        QTest::newRow("neither: plain line only") << "ZK4-E-ENROLL-C"
                                                  << "failed"
                                                  << ""
                                                  << "" << false;
        // The "why" text is still found from the code, yet the flag is false because the line is
        // empty. The flag therefore cannot be derived from the two texts alone.
        QTest::newRow("no line, no card") << "ZK4-E-ENROLL-A"
                                          << ""
                                          << "Why A"
                                          << "" << false;
        QTest::newRow("no code") << ""
                                 << "failed"
                                 << ""
                                 << "" << false;
    }

    void enrolmentAdvice() {
        QFETCH(QString, code);
        QFETCH(QString, line);
        ModelRig rig;
        rig.model.setEnrollError(code, line);
        QTEST(rig.model.enrollErrorWhy(), "why");
        QTEST(rig.model.enrollErrorDo(), "todo");
        QTEST(rig.model.hasEnrollErrorAdvice(), "advice");
    }

    // --- client update notice ---

    void clientUpdateParse_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<int>("messageLength");
        const QString m500 = QStringLiteral("m").repeated(500);
        // A state that is not recognised, not a string or not there rejects the whole object. The
        // last two columns are only placeholders in these rows, as the test reads them only after
        // a successful parse.
        QTest::newRow("unknown state") << "{'state':'unknown'}" << false << "" << 0;
        QTest::newRow("state as a number") << "{'state':3}" << false << "" << 0;
        QTest::newRow("no state") << "{'latest':'1'}" << false << "" << 0;
        // The scheme is matched without regard to case, but the address is kept exactly as it was
        // written.
        QTest::newRow("https in capitals stays")
            << "{'state':'warn','download_url':'HTTPS://x.example/d'}" << true << "HTTPS://x.example/d" << 0;
        // An address that is not https is emptied while the rest of the update survives, so
        // parsing still succeeds.
        QTest::newRow("plain http is dropped")
            << "{'state':'warn','download_url':'http://x.example/d'}" << true << "" << 0;
        QTest::newRow("other scheme is dropped")
            << "{'state':'warn','download_url':'file:///etc/passwd'}" << true << "" << 0;
        QTest::newRow("500 characters stay")
            << QStringLiteral("{'state':'warn','message':'%1'}").arg(m500) << true << "" << 500;
        // The trailing x makes 501 characters, of which the first 500 are kept; the message is
        // shortened, not refused.
        QTest::newRow("501 characters are cut")
            << QStringLiteral("{'state':'warn','message':'%1x'}").arg(m500) << true << "" << 500;
    }

    void clientUpdateParse() {
        QFETCH(QString, object);
        const std::optional<ClientUpdate> update = ClientUpdate::parse(parse(object));
        QTEST(update.has_value(), "parsed");
        // Reading through an empty optional is undefined behaviour, so the fields are compared
        // only when there is an update.
        if (update) {
            QTEST(update->downloadUrl, "downloadUrl");
            QTEST(int(update->message.size()), "messageLength");
        }
    }

    void messageIsCutBetweenCharactersNotBytes() {
        // 499 letters, then a flag of two surrogate pairs: the flag is the 500th character and stays whole.
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
        const QString message = QStringLiteral("a").repeated(499) + flag + QStringLiteral("tail");
        const std::optional<ClientUpdate> update = ClientUpdate::parse(QJsonObject{
            {QStringLiteral("state"), QStringLiteral("warn")}, {QStringLiteral("message"), message}});
        QVERIFY(update);
        // The kept text counts 500 characters but 503 UTF-16 units, 499 letters and 4 units of
        // flag. Cutting at 500 units would split the first surrogate pair, and cutting at 500 code
        // points would keep half the flag, so the limit has to count what a reader sees as one
        // character.
        QCOMPARE(update->message, QStringLiteral("a").repeated(499) + flag);
    }

    void versionLabel_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("expected");
        // A pending restart is reported whatever the update says, here even when the state is
        // current.
        QTest::newRow("restart wins") << "{'state':'current'}" << true << "Restart";
        QTest::newRow("no update") << "" << false << "";
        // The state decides before the version does: latest is 9, but a current client is still
        // told it is up to date.
        QTest::newRow("current") << "{'state':'current','latest':'9'}" << false << "Up to date";
        // With both versions given, latest (9) is preferred to min_version (8); the minimum is
        // used only when latest is missing, as the next row shows.
        QTest::newRow("latest") << "{'state':'warn','latest':'9','min_version':'8'}" << false << "New: 9";
        QTest::newRow("minimum when no latest")
            << "{'state':'blocked','min_version':'8'}" << false << "New: 8";
        QTest::newRow("no version") << "{'state':'update_available'}" << false << "Update soon";
    }

    void versionLabel() {
        QFETCH(QString, object);
        QFETCH(bool, restart);
        // An empty cell stands for having no update at all. It must be caught here because the
        // parse helper aborts on an empty string.
        const std::optional<ClientUpdate> update =
            object.isEmpty() ? std::nullopt : ClientUpdate::parse(parse(object));
        QTEST(ClientUpdate::label(update, restart), "expected");
    }

    void updateNotice_data() {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("expected");
        // The expected date comes from formatBlockAt itself with the system time zone, so these
        // rows hold on a machine in any zone. They check only how the date is placed in the
        // notice; blockDate checks the date itself.
        const QString date = formatBlockAt(QStringLiteral("2026-06-01T12:00:00Z"), QStringLiteral("en"),
                                           QTimeZone::systemTimeZone());
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("current") << "{'state':'current'}"
                                 << "";
        QTest::newRow("available, latest") << "{'state':'update_available','latest':'3.1'}"
                                           << "Version 3.1 is out";
        QTest::newRow("available, minimum") << "{'state':'update_available','min_version':'3.0'}"
                                            << "Version 3.0 is out";
        QTest::newRow("available, no version") << "{'state':'update_available'}"
                                               << "Update soon";
        // With no message of its own the notice uses update.warn, then a space and
        // update.warn_until with {date} filled in.
        QTest::newRow("warn with date") << "{'state':'warn','block_at':'2026-06-01T12:00:00Z'}"
                                        << QStringLiteral("Update soon (until %1)").arg(date);
        // The organisation's message replaces the installed wording, and the fraction .250 in the
        // seconds does not stop the date from being read.
        QTest::newRow("blocked, own message, fractional date")
            << "{'state':'blocked','message':'Call IT.','block_at':'2026-06-01T12:00:00.250Z'}"
            << QStringLiteral("Call IT. (until %1)").arg(date);
        // A date that cannot be read drops the whole "until" part, brackets included, and leaves
        // the message alone.
        QTest::newRow("blocked, unreadable date")
            << "{'state':'blocked','message':'Call IT.','block_at':'June'}"
            << "Call IT.";
    }

    void updateNotice() {
        QFETCH(QString, update);
        ModelRig rig;
        QJsonObject snapshot{{QStringLiteral("state"), QStringLiteral("disconnected")}};
        // For the "none" row the key is left out altogether instead of being inserted as an empty
        // object.
        if (!update.isEmpty()) snapshot.insert(QStringLiteral("client_update"), parse(update));
        rig.model.applyStatus(snapshot);
        QTEST(rig.model.updateNotice(), "expected");
    }

    void blockDate_data() {
        QTest::addColumn<QString>("blockAt");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("offsetHours");
        QTest::addColumn<QString>("expected");
        // The expected text is asked of QLocale rather than typed in, because the short date
        // pattern comes from Qt's locale data and can change between Qt releases.
        QTest::newRow("short date, en")
            << "2026-06-01T12:00:00Z"
            << "en" << 0 << QLocale(QStringLiteral("en")).toString(QDate(2026, 6, 1), QLocale::ShortFormat);
        QTest::newRow("short date, de")
            << "2026-06-01T12:00:00Z"
            << "de" << 0 << QLocale(QStringLiteral("de")).toString(QDate(2026, 6, 1), QLocale::ShortFormat);
        // 23:30 UTC plus two hours is 01:30 on 2 June, so the date shown is the one in the given
        // zone, not the one written in the text.
        QTest::newRow("the zone moves the day")
            << "2026-06-01T23:30:00Z"
            << "en" << 2 << QLocale(QStringLiteral("en")).toString(QDate(2026, 6, 2), QLocale::ShortFormat);
        // A time without a zone is refused with an empty result rather than taken as UTC or local
        // time.
        QTest::newRow("no time zone: unreadable") << "2026-06-01T12:00:00"
                                                  << "en" << 0 << "";
        QTest::newRow("empty") << ""
                               << "en" << 0 << "";
    }

    void blockDate() {
        QFETCH(QString, blockAt);
        QFETCH(QString, language);
        QFETCH(int, offsetHours);
        // QTimeZone takes its fixed offset in seconds, so 2 hours are passed as 7200.
        QTEST(formatBlockAt(blockAt, language, QTimeZone(offsetHours * 3600)), "expected");
    }

    void noticeShownOnlyWhenItFits_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("shown");
        // Both fragments are reused so that each row varies one condition. The notice needs
        // something to say, a suitable connection state, a network that is not removed, and no
        // posture denial standing on its own.
        const QString update = QStringLiteral("'client_update':{'state':'warn'}");
        const QString nets = QStringLiteral("'networks':[{'profile_id':'a'}]");
        QTest::newRow("disconnected")
            << QStringLiteral("{'state':'disconnected',%1,%2}").arg(update, nets) << true;
        QTest::newRow("connected") << QStringLiteral("{'state':'connected',%1,%2}").arg(update, nets) << true;
        QTest::newRow("trusted network")
            << QStringLiteral("{'state':'trusted_network',%1,%2}").arg(update, nets) << true;
        QTest::newRow("connecting") << QStringLiteral("{'state':'connecting',%1,%2}").arg(update, nets)
                                    << false;
        // The only network is marked removed, so the list counts as empty even though it has an
        // entry.
        QTest::newRow("removed network")
            << QStringLiteral("{'state':'disconnected',%1,'networks':[{'profile_id':'a','removed':true}]}")
                   .arg(update)
            << false;
        QTest::newRow("posture denial, no error")
            << QStringLiteral("{'state':'disconnected',%1,%2,'posture':{'decision':'deny'}}")
                   .arg(update, nets)
            << false;
        // The same denial as in the row above, but with a service error beside it, and the notice
        // is shown again. The denial hides the notice only while there is no connection error.
        QTest::newRow("posture denial with a connection error")
            << QStringLiteral("{'state':'disconnected',%1,%2,'posture':{'decision':'deny'},'last_error':{'"
                              "code':'SVC-T'}}")
                   .arg(update, nets)
            << true;
        // State and networks would allow the notice, but without client_update its text is empty
        // and nothing is shown.
        QTest::newRow("nothing to say") << QStringLiteral("{'state':'disconnected',%1}").arg(nets) << false;
    }

    void noticeShownOnlyWhenItFits() {
        QFETCH(QString, snapshot);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        QTEST(rig.model.showsUpdateNotice(), "shown");
    }

    void downloadOffered_data() {
        QTest::addColumn<QString>("update");
        QTest::addColumn<bool>("offered");
        QTest::newRow("available with a page")
            << "{'state':'update_available','download_url':'https://d'}" << true;
        QTest::newRow("blocked with a page") << "{'state':'blocked','download_url':'https://d'}" << true;
        // An address alone is not enough: a current client has nothing to download, so the state
        // must also call for an update.
        QTest::newRow("current with a page") << "{'state':'current','download_url':'https://d'}" << false;
        QTest::newRow("no page") << "{'state':'warn'}" << false;
        // Parsing has already dropped the http address, so this row ends up the same as the one
        // without a page.
        QTest::newRow("http page") << "{'state':'warn','download_url':'http://d'}" << false;
    }

    void downloadOffered() {
        QFETCH(QString, update);
        ModelRig rig;
        // The snapshot carries neither a state nor networks, so the offer depends on client_update
        // alone, unlike showsUpdateNotice.
        rig.model.applyStatus(QJsonObject{{QStringLiteral("client_update"), parse(update)}});
        QTEST(rig.model.offersUpdateDownload(), "offered");
    }

    // --- answering a form without showing it ---

    void credentialAnswers_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("password"); // "-" for none remembered
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("expected");
        const QString basic =
            QStringLiteral("[{'name':'username','type':'text'},{'name':'password','type':'password'}]");
        QTest::newRow("user and password") << basic << "credentials"
                                           << ""
                                           << "pw" << false << "password=pw username=ada";
        QTest::newRow("second factor") << basic << "second_factor"
                                       << ""
                                       << "pw" << false << "absent";
        QTest::newRow("an error") << basic << "credentials"
                                  << "bad"
                                  << "pw" << false << "absent";
        // Once the remembered password has been refused it is not offered again, although
        // everything else matches the first row.
        QTest::newRow("refused before") << basic << "credentials"
                                        << ""
                                        << "pw" << true << "absent";
        QTest::newRow("nothing remembered") << basic << "credentials"
                                            << ""
                                            << "-" << false << "absent";
        // An empty password is a remembered value, unlike "-", but it leads to the same result:
        // the form is not answered.
        QTest::newRow("empty password remembered") << basic << "credentials"
                                                   << ""
                                                   << "" << false << "absent";
        // A token field takes the remembered password just as a password field does, under its own
        // name, here "pin".
        QTest::newRow("token is a password")
            << "[{'name':'username','type':'text'},{'name':'pin','type':'token'}]"
            << "credentials"
            << ""
            << "pw" << false << "pin=pw username=ada";
        // One remembered password cannot answer two secret fields, so the whole form is left to
        // the user rather than half filled.
        QTest::newRow("second password field")
            << "[{'name':'password','type':'password'},{'name':'otp','type':'password'}]"
            << "credentials"
            << ""
            << "pw" << false << "absent";
        // An ignored field is neither counted nor answered, so a single password field remains and
        // otp does not appear in the result.
        QTest::newRow("ignored second password field")
            << "[{'name':'username','type':'text'},{'name':'password','type':'password'},{'name':'otp','type'"
               ":'password','flags':{'ignore':true}}]"
            << "credentials"
            << ""
            << "pw" << false << "password=pw username=ada";
        // Only a JSON true marks a field as ignored. The string "yes" does not, so there are two
        // password fields again and no answer.
        QTest::newRow("ignore not a Bool keeps the field")
            << "[{'name':'password','type':'password'},{'name':'otp','type':'password','flags':{'ignore':'"
               "yes'}}]"
            << "credentials"
            << ""
            << "pw" << false << "absent";
        QTest::newRow("no password field") << "[{'name':'username','type':'text'}]"
                                           << "credentials"
                                           << ""
                                           << "pw" << false << "absent";
        // A field of an unsupported type neither gets an answer nor prevents the others from being
        // answered.
        QTest::newRow("unsupported types are left out")
            << "[{'name':'password','type':'password'},{'name':'banner','type':'label'}]"
            << "credentials"
            << ""
            << "pw" << false << "password=pw";
        QTest::newRow("missing type is text") << "[{'name':'login'},{'name':'password','type':'password'}]"
                                              << "credentials"
                                              << ""
                                              << "pw" << false << "login=ada password=pw";
        // A value supplied with the field takes precedence over the remembered user name, so the
        // result has bob and not ada.
        QTest::newRow("given text value wins")
            << "[{'name':'login','type':'text','value':'bob'},{'name':'password','type':'password'}]"
            << "credentials"
            << ""
            << "pw" << false << "login=bob password=pw";
        // The user name goes to the first text field only. The second is answered with an empty
        // string, and it stays in the result as "domain=" instead of being dropped.
        QTest::newRow("second text field may stay empty")
            << "[{'name':'login','type':'text'},{'name':'domain','type':'text'},{'name':'password','type':'"
               "password'}]"
            << "credentials"
            << ""
            << "pw" << false << "domain= login=ada password=pw";
        QTest::newRow("select by value") << "[{'name':'group','type':'select','value':'b','choices':[{'name':"
                                            "'a'},{'name':'b'}]},{'name':'password','type':'password'}]"
                                         << "credentials"
                                         << ""
                                         << "pw" << false << "group=b password=pw";
        // The index counts from zero, so 1 picks the second choice, "b".
        QTest::newRow("select by index") << "[{'name':'group','type':'select','selected':1,'choices':[{'name'"
                                            ":'a'},{'name':'b'}]},{'name':'password','type':'password'}]"
                                         << "credentials"
                                         << ""
                                         << "pw" << false << "group=b password=pw";
        // Two choices allow the indexes 0 and 1. With 2 the select has no answer, and that alone
        // makes the whole result absent.
        QTest::newRow("select out of range")
            << "[{'name':'group','type':'select','selected':2,'choices':[{'name':'a'},{'name':'b'}]},{'name':"
               "'password','type':'password'}]"
            << "credentials"
            << ""
            << "pw" << false << "absent";
        // The index 0 is in range, but the choice is a bare string and not an object with a name,
        // so there is nothing to answer with.
        QTest::newRow("select with bad choices") << "[{'name':'group','type':'select','selected':0,'choices':"
                                                    "['a']},{'name':'password','type':'password'}]"
                                                 << "credentials"
                                                 << ""
                                                 << "pw" << false << "absent";
    }

    void credentialAnswers() {
        QFETCH(QString, fields);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(QString, password);
        QFETCH(bool, refused);
        // The "-" marker keeps "nothing remembered" apart from an empty password, which has to
        // stay available as a real value in the table.
        const std::optional<QString> remembered =
            password == QLatin1String("-") ? std::nullopt : std::optional(password);
        QTEST(answersText(::credentialAnswers(fieldsOf(fields), kind, error, QStringLiteral("ada"),
                                              remembered, refused)),
              "expected");
    }

    // Unlike a second text field, the first one may not be answered with an empty string: with
    // neither a given value nor a user name the form has to be shown.
    void textFieldWithoutAUserNameIsShown() {
        QCOMPARE(answersText(::credentialAnswers(
                     fieldsOf(QStringLiteral("[{'name':'u','type':'text'},{'name':'p','type':'password'}]")),
                     QStringLiteral("credentials"), QString(), QString(), QStringLiteral("pw"), false)),
                 QStringLiteral("absent"));
    }

    // --- the sign-in surface ---

    void loginSurface_data() {
        QTest::addColumn<QString>("override"); // "-" for none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing said") << "-"
                                      << "{}"
                                      << "embedded";
        QTest::newRow("status says system") << "-"
                                            << "{'login_surface':'system'}"
                                            << "system";
        QTest::newRow("override system beats status") << "{'login_surface':'system'}"
                                                      << "{'login_surface':'embedded'}"
                                                      << "system";
        QTest::newRow("override embedded beats status") << "{'login_surface':'embedded'}"
                                                        << "{'login_surface':'system'}"
                                                        << "embedded";
        // Only the exact lower-case "system" selects the system surface; a different spelling
        // gives embedded, the same as no value.
        QTest::newRow("capitals are not system") << "-"
                                                 << "{'login_surface':'SYSTEM'}"
                                                 << "embedded";
        // An override whose value is not a string counts as saying nothing, so the status decides.
        // An override of "embedded", by contrast, does win over the status.
        QTest::newRow("override not a text falls back") << "{'login_surface':1}"
                                                        << "{'login_surface':'system'}"
                                                        << "system";
    }

    void loginSurface() {
        QFETCH(QString, override);
        QFETCH(QString, status);
        // Without an override the function receives an empty optional, while the status is always
        // an object, possibly an empty one.
        const std::optional<QJsonObject> given =
            override == QLatin1String("-") ? std::nullopt : std::optional(parse(override));
        QTEST(::loginSurface(given, parse(status)), "expected");
    }
};

// The class uses Q_OBJECT inside a source file, so the generated .moc file has to be included
// after its definition; without it the meta-object code would be missing at link time.
ZK4_TEST_GUILESS_MAIN(tst_ModelWording)
#include "tst_model_wording.moc"
