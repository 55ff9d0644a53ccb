/*
 * Feeds hand-written snapshots to the model and compares the texts, icon mode, steps, rates and
 * flags it derives from them. Many tests are pairs: a _data slot fills a table, and the slot of
 * the same name applies one row and compares with QTEST. The wider state tables share addRows and
 * fetchAndApply, which parse the row and hand it to apply. A text key without a test string comes
 * back as the key itself, so expected values such as "state.sub.blocked" are keys. UI settings are
 * shared by the whole process and are therefore reset before each row.
 */
#include "approvals/biometric_gate.h"
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "model_rig.h"
#include "support/ui_settings.h"

// Every presentation value the panel, the menu-bar item and the notifications read, as tables of
// model states. The model has no service here: snapshots and events are handed to it directly.
class tst_AppModelPresentation : public QObject {
    Q_OBJECT

private:
    // Holds the test strings, so it has to live as long as the test object; the folder goes when
    // this member is destroyed.
    QTemporaryDir m_strings;

    // One row's input. fetchAndApply fills it by position, so the order of the members matters.
    // The defaults describe a reachable service with nothing being asked of the user.
    struct Setup {
        QJsonObject snapshot;
        bool serviceOk = true;
        bool gateAsking = false;
        QJsonObject form; // a "form" event for a manual network, when not empty
    };

    // Applies the setup to a fresh model on a client that never connects.
    static void apply(AppModel &model, const Setup &setup) {
        // With serviceOk false nothing is called, and the model stays as it was built: not
        // connected.
        if (setup.serviceOk) model.serviceConnectionChanged(true);
        // The snapshot goes in before the form event, so the model already has the manual network
        // in view when the form arrives.
        model.applyStatus(setup.snapshot);
        if (!setup.form.isEmpty()) {
            model.handleEvent(QStringLiteral("form"), setup.form);
            // The keyring answers on its own thread before the form is shown.
            QVERIFY(QTest::qWaitFor([&] { return model.formAsk().has_value(); }, 5000));
        }
        // Set directly, so that the gate counts as asking without a real prompt being opened.
        if (setup.gateAsking) model.gate().askingID = 7;
    }

    // Snapshots are written with single quotes in the tables to keep them readable.
    static QJsonObject parse(const QString &json) {
        // Works on a copy because replace changes the text in place. Every single quote becomes a
        // double one, so a table value cannot contain an apostrophe.
        QString text = json;
        const QJsonObject object =
            QJsonDocument::fromJson(text.replace(QLatin1Char('\''), QLatin1Char('"')).toUtf8()).object();
        // Broken JSON parses to an empty object, and a typo in a table would then quietly test an
        // empty snapshot. Only a literal "{}" may be empty; anything else stops the program and
        // prints the text.
        if (object.isEmpty() && json != QLatin1String("{}"))
            qFatal("unreadable snapshot in a table: %s", qPrintable(json));
        return object;
    }

    // The smallest form that counts as a question to the user: one token field.
    static QJsonObject manualForm() {
        return QJsonObject{
            {QStringLiteral("form"),
             QJsonObject{{QStringLiteral("fields"),
                          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("otp")},
                                                 {QStringLiteral("type"), QStringLiteral("token")}}}}}},
            {QStringLiteral("kind"), QStringLiteral("second_factor")}};
    }

    static QString steps(const AppModel &model) {
        QStringList out;
        const QList<AppModel::ConnectionStep> list = model.connectionSteps();
        for (const AppModel::ConnectionStep &step : list)
            out << step.text + QLatin1Char('=') + step.phase;
        return out.join(QStringLiteral(", "));
    }

    // Declares the four input columns and adds no rows. It has to run before the first newRow, and
    // the caller then adds "expected", so values are streamed in the order snapshot, serviceOk,
    // gateAsking, form, expected.
    static void addRows() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("serviceOk");
        QTest::addColumn<bool>("gateAsking");
        QTest::addColumn<bool>("form");
    }

    // QFETCH looks columns up by name and type, so these four must match addRows exactly.
    static void fetchAndApply(AppModel &model) {
        QFETCH(QString, snapshot);
        QFETCH(bool, serviceOk);
        QFETCH(bool, gateAsking);
        QFETCH(bool, form);
        // The table holds only a yes or no for the form; it becomes the fixed manual form or an
        // empty object, which apply takes as no form.
        apply(model, {parse(snapshot), serviceOk, gateAsking, form ? manualForm() : QJsonObject()});
    }

private Q_SLOTS:
    void initTestCase() {
        // Most sentences carry a placeholder, so a row shows both which sentence was chosen and
        // what was put into it. Adding a string here changes the expected value of each row that
        // relies on getting the bare key back.
        installTestStrings(
            m_strings,
            {{QStringLiteral("label.your_org"), QStringLiteral("your organisation")},
             {QStringLiteral("bio.method.touch_id"), QStringLiteral("fingerprint")},
             {QStringLiteral("state.connected"), QStringLiteral("Connected to {org}")},
             {QStringLiteral("state.connecting"), QStringLiteral("Connecting to {org}")},
             {QStringLiteral("state.authenticating"), QStringLiteral("Signing in to {org}")},
             {QStringLiteral("state.disconnected"), QStringLiteral("Not connected {org}")},
             {QStringLiteral("step.bio_wait"), QStringLiteral("Confirm with {method}")},
             {QStringLiteral("step.passcode_wait"), QStringLiteral("Password for {method}")},
             {QStringLiteral("step.biometric"), QStringLiteral("Confirmed by {method}")},
             {QStringLiteral("state.sub.server_wait"), QStringLiteral("Waiting for {org}")},
             {QStringLiteral("state.sub.connected"), QStringLiteral("Split via {org}")},
             {QStringLiteral("state.sub.connected_full"), QStringLiteral("All via {org}")},
             {QStringLiteral("state.sub.connected_fullx"), QStringLiteral("Most via {org}")},
             {QStringLiteral("state.sub.connected_trusted"), QStringLiteral("Trusted {time} {org}")},
             {QStringLiteral("state.sub.disconnected_ks"), QStringLiteral("Blocked by {org}")},
             {QStringLiteral("btn.connect_org"), QStringLiteral("Connect {org}")},
             {QStringLiteral("label.product_for"), QStringLiteral("VPN for {org}")},
             {QStringLiteral("det.since_tip"), QStringLiteral("Since {time}")}});
    }

    // Runs before every row of every table. Without it a theme set by darkAppearance, for example,
    // would leak into the slots after it.
    void init() { UiSettings::shared() = UiSettings(); }

    void networkInView_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("removed");
        // With no network list there is nothing selected; the device's enrolment alone makes the
        // network usable, and the profile comes from the top of the snapshot.
        QTest::newRow("no networks, enrolled") << "{'device':{'enrolled':true},'profile_id':'p0'}"
                                               << "" << true << "p0" << false;
        QTest::newRow("no networks, nothing") << "{}"
                                              << "" << false << "" << false;
        // The first network stands in when none is marked. It is not usable, because the device is
        // explicitly not enrolled and the network is not a manual one.
        QTest::newRow("none marked: the first")
            << "{'networks':[{'profile_id':'a'},{'profile_id':'b'}],'device':{'enrolled':false}}"
            << "a" << false << "a" << false;
        // The mark beats the order in the list. No device object is given, and a listed network
        // then counts as usable; being removed does not take that away.
        QTest::newRow("marked one wins")
            << "{'networks':[{'profile_id':'a'},{'profile_id':'b','selected':true,'removed':true}]}"
            << "b" << true << "b" << true;
        // Only a JSON true marks a network. The text 'yes' is ignored, so the first one is taken.
        QTest::newRow("selected as text is not selected")
            << "{'networks':[{'profile_id':'a'},{'profile_id':'b','selected':'yes'}]}"
            << "a" << true << "a" << false;
        // A manual network needs no enrolment, so enrolled false does not matter here.
        QTest::newRow("manual is usable unenrolled")
            << "{'networks':[{'profile_id':'m','source':'manual'}],'device':{'enrolled':false}}"
            << "m" << true << "m" << false;
        // The network is selected although it has no id. The selected id is therefore empty while
        // the current profile falls back to the snapshot's "s".
        QTest::newRow("network without id: the snapshot's")
            << "{'networks':[{'org_name':'X'}],'profile_id':'s'}"
            << "" << true << "s" << false;
    }

    void networkInView() {
        QFETCH(QString, snapshot);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        const std::optional<NetworkRecord> selected = rig.model.selectedNetwork();
        // No selected network and a network without an id both read as an empty text here; the
        // rows tell them apart by their other columns.
        QTEST(selected ? selected->value(QStringLiteral("profile_id")).toString() : QString(), "selected");
        QTEST(rig.model.hasUsableNetwork(), "usable");
        QTEST(rig.model.currentProfileID(), "profile");
        QTEST(rig.model.selectedNetworkRemoved(), "removed");
    }

    // The snapshots follow each other on one model, so each step also shows that the answer
    // follows the newest one.
    void activeProfileOnlyWhileNotDisconnected() {
        ModelRig rig;
        rig.model.applyStatus(parse("{'state':'disconnected','profile_id':'p'}"));
        QVERIFY(!rig.model.activeProfileID());
        // Being on a trusted network counts as active too; of the states tried here only
        // disconnected gives no profile.
        rig.model.applyStatus(parse("{'state':'trusted_network','profile_id':'p'}"));
        QCOMPARE(rig.model.activeProfileID(), std::optional<QString>(QStringLiteral("p")));
        // An id that is not text counts as none, and the "p" of the snapshot before is not kept.
        rig.model.applyStatus(parse("{'state':'connected','profile_id':5}"));
        QVERIFY(!rig.model.activeProfileID());
    }

    void headline_data() {
        addRows();
        QTest::addColumn<QString>("expected");
        QTest::newRow("connected, branded") << "{'state':'connected','branding':{'org_name':'Acme'}}" << true
                                            << false << false << "Connected to Acme";
        QTest::newRow("connected, no brand: the label")
            << "{'state':'connected'}" << true << false << false << "Connected to your organisation";
        // Losing the service does not change the headline; the detail line is where it is
        // reported.
        QTest::newRow("service down keeps the state")
            << "{'state':'connected'}" << false << false << false << "Connected to your organisation";
        // Until there is a link or a form the user has nothing to do, so the headline still says
        // connecting. The two rows after this add one and then the other, and both turn it into
        // signing in.
        QTest::newRow("authenticating without a link yet")
            << "{'state':'authenticating'}" << true << false << false << "Connecting to your organisation";
        QTest::newRow("authenticating with a link")
            << "{'state':'authenticating','login_url':'https://idp/x'}" << true << false << false
            << "Signing in to your organisation";
        QTest::newRow("authenticating with a form")
            << "{'state':'authenticating','networks':[{'profile_id':'m','source':'manual'}]}" << true << false
            << true << "Signing in to your organisation";
        // The gate wins even over connected. The ellipsis is added by the headline: the string has
        // none, and the step list shows the same sentence without it.
        QTest::newRow("gate asking overrides everything")
            << "{'state':'connected'}" << true << true << false
            << QString::fromUtf8("Confirm with fingerprint\u2026");
        // A pending consent in the snapshot has the same effect as the local gate asking, but only
        // while an attempt is under way, as the next row shows.
        QTest::newRow("pending consent while connecting")
            << "{'state':'connecting','consent_result':{'outcome':'pending'}}" << true << false << false
            << QString::fromUtf8("Confirm with fingerprint\u2026");
        QTest::newRow("pending consent while connected is not waiting")
            << "{'state':'connected','consent_result':{'outcome':'pending'}}" << true << false << false
            << "Connected to your organisation";
        // With no reader a fingerprint cannot be given, so the password sentence is used when the
        // policy allows a passcode.
        QTest::newRow("passcode allowed without a reader")
            << "{'state':'connecting','biometric_reader':'unavailable','consent_result':{'outcome':'pending',"
               "'allow_passcode':true}}"
            << true << false << false << QString::fromUtf8("Password for fingerprint\u2026");
        // The key is built from the state's name, so a state this program does not know still
        // shows something.
        QTest::newRow("unknown state uses its key")
            << "{'state':'weird'}" << true << false << false << "state.weird";
    }

    void headline() {
        ModelRig rig;
        fetchAndApply(rig.model);
        QTEST(rig.model.stateHeadline(), "expected");
    }

    // In the program's own tables a headline without the organisation's name is the language's own
    // sentence for it, not "your organisation" put into the sentence in the wrong case.
    void headlineWithoutANameInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("expected");
        // Both snapshots are in the same state and differ only in the brand, so a difference in
        // wording comes from the name alone.
        const QString branded = QStringLiteral("{'state':'connected','branding':{'org_name':'Acme'}}");
        const QString bare = QStringLiteral("{'state':'connected'}");
        QTest::newRow("en, a name") << "en" << branded << "Connected to Acme";
        QTest::newRow("en, none: as before") << "en" << bare << "Connected to your organization";
        QTest::newRow("de, a name") << "de" << branded << "Mit Acme verbunden";
        QTest::newRow("de, none: dative") << "de" << bare << "Mit Ihrer Organisation verbunden";
        QTest::newRow("ru, none: dative") << "ru" << bare << "Подключено к вашей организации";
        QTest::newRow("tr, none: genitive") << "tr" << bare << "Kuruluşunuzun ağına bağlı";
        QTest::newRow("pt, none: contracted") << "pt" << bare << "Conectado à sua organização";
    }

    void headlineWithoutANameInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, snapshot);
        // The root is remembered because the other slots still need the test strings afterwards.
        const QString testTables = resourcesRoot();
        setResourcesRoot(QString());
        {
            // Declared after the switch to the program's own tables, so the language is taken from
            // them. The block ends its life only after the root has been put back.
            const ScopedUiLanguage scoped(language);
            ModelRig rig;
            rig.model.applyStatus(parse(snapshot));
            // The text is taken while the program's tables are still in force; the comparison can
            // wait.
            const QString headline = rig.model.stateHeadline();
            // Put back before QTEST, which returns at once on a mismatch and would leave the later
            // slots with the wrong strings.
            setResourcesRoot(testTables);
            QTEST(headline, "expected");
        }
    }

    // The switch question names the organisation in use, or says "your organisation" in the case the
    // sentence needs.
    void switchQuestionWithAndWithoutAName_data() {
        QTest::addColumn<QString>("language");
        // An empty organisation stands for a network in use that has no name; the network to
        // switch to is called Lab in every row.
        QTest::addColumn<QString>("org");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en, a name") << "en"
                                    << "Acme"
                                    << "Disconnect from Acme and connect to Lab?";
        QTest::newRow("en, none") << "en"
                                  << ""
                                  << "Disconnect from your organization and connect to Lab?";
        QTest::newRow("de, a name") << "de"
                                    << "Acme"
                                    << "Von Acme trennen und mit Lab verbinden?";
        QTest::newRow("de, none: dative") << "de"
                                          << ""
                                          << "Von Ihrer Organisation trennen und mit Lab verbinden?";
        QTest::newRow("ru, none: genitive") << "ru"
                                            << ""
                                            << "Отключиться от вашей организации и подключиться к Lab?";
    }

    void switchQuestionWithAndWithoutAName() {
        QFETCH(QString, language);
        QFETCH(QString, org);
        const QString testTables = resourcesRoot();
        // The language object below must find the program's own tables, so the root changes first,
        // as in the headline test.
        setResourcesRoot(QString());
        const ScopedUiLanguage scoped(language);
        ModelRig rig;
        // %1 occurs twice and arg fills both places, so the brand and the network in use always
        // agree. An empty org leaves both names empty.
        rig.model.applyStatus(
            parse(QStringLiteral("{'state':'connected','profile_id':'a','branding':{'org_name':'%1'},"
                                 "'networks':[{'profile_id':'a','org_name':'%1','selected':true},"
                                 "{'profile_id':'b','org_name':'Lab'}]}")
                      .arg(org)));
        // Read before anything is picked, to show that being connected with two networks does not
        // raise the question by itself.
        const QString none = rig.model.switchQuestion();
        // The order matters: picking "b" names the target, and only then can the switch to it be
        // asked about.
        rig.model.pickNetwork(QStringLiteral("b"));
        rig.model.askSwitchToPeek();
        const QString question = rig.model.switchQuestion();
        // Both texts are already in hand, so the test strings come back before a failing check can
        // leave the function.
        setResourcesRoot(testTables);
        QVERIFY2(none.isEmpty(), "no question without a pending switch");
        QTEST(question, "expected");
    }

    void detail_data() {
        addRows();
        QTest::addColumn<QString>("expected");
        // A listed network gets a row past the not-enrolled answer. The fragment ends in a comma,
        // so it has to be followed by another key.
        const QString enrolled = QStringLiteral("'networks':[{'profile_id':'a'}],");
        // Comes before everything the snapshot says: with the service gone, its last state may no
        // longer hold.
        QTest::newRow("service down")
            << "{'state':'connected'}" << false << false << false << "state.sub.no_service";
        // Two sentences joined by a space: first the finger, then the passcode as the second way.
        QTest::newRow("waiting, passcode after the finger")
            << "{'state':'connecting','consent_result':{'outcome':'pending','allow_passcode':true}}" << true
            << false << false << "state.sub.bio_finger state.sub.bio_passcode_after";
        // Here the wait comes from the gate and the snapshot has no consent, so nothing allows a
        // passcode.
        QTest::newRow("waiting, finger only")
            << "{'state':'connecting'}" << true << true << false << "state.sub.bio_finger";
        QTest::newRow("waiting, passcode only (no reader)")
            << "{'state':'connecting','biometric_reader':'unavailable','consent_result':{'outcome':'pending',"
               "'allow_passcode':true}}"
            << true << false << false << "state.sub.passcode_only";
        // There is no network in this snapshot, yet the wait for the server is shown, so it is
        // decided before enrolment is looked at.
        QTest::newRow("server prepares the sign-in")
            << "{'state':'authenticating'}" << true << false << false << "Waiting for your organisation";
        QTest::newRow("not enrolled")
            << "{'state':'disconnected'}" << true << false << false << "state.sub.not_enrolled";
        // Blocked traffic is not worth explaining to someone who has no network to connect to yet.
        QTest::newRow("not enrolled beats the kill switch")
            << "{'state':'disconnected','kill_switch':{'active':true}}" << true << false << false
            << "state.sub.not_enrolled";
        QTest::newRow("kill switch while disconnected")
            << QStringLiteral("{'state':'disconnected',%1'kill_switch':{'active':true}}").arg(enrolled)
            << true << false << false << "Blocked by your organisation";
        // The kill switch has its own sentence only while disconnected; the blocked state keeps
        // its plain one.
        QTest::newRow("kill switch while blocked: plain")
            << QStringLiteral("{'state':'blocked',%1'kill_switch':{'active':true}}").arg(enrolled) << true
            << false << false << "state.sub.blocked";
        // The connected rows list no networks either and still describe the tunnel, so the
        // not-enrolled answer does not apply to a live connection.
        QTest::newRow("connected full") << "{'state':'connected','tunnel':{'mode':'full'}}" << true << false
                                        << false << "All via your organisation";
        QTest::newRow("connected full-except") << "{'state':'connected','tunnel':{'mode':'full-except'}}"
                                               << true << false << false << "Most via your organisation";
        // Both spellings of the mode, with a hyphen and with an underscore, must give the same
        // sentence.
        QTest::newRow("connected full_exclude") << "{'state':'connected','tunnel':{'mode':'full_exclude'}}"
                                                << true << false << false << "Most via your organisation";
        QTest::newRow("connected split") << "{'state':'connected','tunnel':{'mode':'split'}}" << true << false
                                         << false << "Split via your organisation";
        // A missing mode reads as split.
        QTest::newRow("connected, no mode")
            << "{'state':'connected'}" << true << false << false << "Split via your organisation";
        // A forced stay on the trusted network hides the tunnel's mode. The time is shown in local
        // hours and minutes, so the expected value is converted from 11:45 UTC in the same way and
        // the row holds in any time zone.
        QTest::newRow("connected, trusted stay wins")
            << "{'state':'connected','tunnel':{'mode':'full'},'trusted_network':{'forced_until':'2026-03-"
               "14T11:45:00Z'}}"
            << true << false << false
            << QStringLiteral("Trusted %1 your organisation")
                   .arg(QDateTime(QDate(2026, 3, 14), QTime(11, 45), Qt::UTC)
                            .toLocalTime()
                            .toString(QStringLiteral("HH:mm")));
        // States without a rule of their own get the key built from their name. The 'x' is there
        // only to follow the fragment's comma.
        QTest::newRow("other state") << QStringLiteral("{'state':'reconnecting',%1'x':1}").arg(enrolled)
                                     << true << false << false << "state.sub.reconnecting";
    }

    void detail() {
        ModelRig rig;
        fetchAndApply(rig.model);
        QTEST(rig.model.stateDetail(), "expected");
    }

    void connectionSteps_data() {
        addRows();
        QTest::addColumn<QString>("expected");
        // With no posture in the snapshot the check counts as passed, and the tunnel is still to
        // do.
        QTest::newRow("idle: posture passed, tunnel to do")
            << "{'state':'disconnected'}" << true << false << false
            << "step.posture_pass=done, step.tunnel=todo";
        QTest::newRow("posture checking") << "{'state':'posture_checking'}" << true << false << false
                                          << "step.posture_now=now, step.tunnel=todo";
        // A warning does not stop the attempt: the posture step is done, with its own text, and
        // the tunnel is in progress.
        QTest::newRow("posture warned") << "{'state':'connecting','posture':{'decision':'warn'}}" << true
                                        << false << false << "step.posture_warn=done, step.tunnel_now=now";
        QTest::newRow("signing in") << "{'state':'authenticating','login_url':'https://idp/x'}" << true
                                    << false << false
                                    << "step.posture_pass=done, step.login_now=now, step.tunnel=todo";
        // A manual network has no posture step at all, and a form makes the sign-in current just
        // as a link does.
        QTest::newRow("manual network: no posture, form pending")
            << "{'state':'authenticating','networks':[{'profile_id':'m','source':'manual'}]}" << true << false
            << true << "step.login_now=now, step.tunnel=todo";
        // A passed confirmation goes first in the list. The method chooses its text, as this row
        // and the two below show; without a method it is the general "step.identity".
        QTest::newRow("confirmed by biometrics")
            << "{'state':'connecting','consent_result':{'outcome':'passed','method':'biometric'}}" << true
            << false << false << "Confirmed by fingerprint=done, step.posture_pass=done, step.tunnel_now=now";
        QTest::newRow("confirmed by passcode")
            << "{'state':'reconnecting','consent_result':{'outcome':'passed','method':'passcode'}}" << true
            << false << false << "step.passcode=done, step.posture_pass=done, step.tunnel_now=now";
        QTest::newRow("confirmed another way")
            << "{'state':'connecting','consent_result':{'outcome':'passed'}}" << true << false << false
            << "step.identity=done, step.posture_pass=done, step.tunnel_now=now";
        // The confirmation is listed only while connecting or reconnecting in these rows; once
        // connected, the same consent adds no step.
        QTest::newRow("passed but connected: no confirmation step")
            << "{'state':'connected','consent_result':{'outcome':'passed'}}" << true << false << false
            << "step.posture_pass=done, step.tunnel=todo";
        QTest::newRow("waiting: confirmation, posture to do, tunnel to do")
            << "{'state':'authenticating','login_url':'https://idp/x'}" << true << true << false
            << "Confirm with fingerprint=now, step.posture=todo, step.tunnel=todo";
        QTest::newRow("waiting on a manual network")
            << "{'state':'connecting','networks':[{'profile_id':'m','source':'manual'}],'consent_result':{'"
               "outcome':'pending'}}"
            << true << false << false << "Confirm with fingerprint=now, step.tunnel=todo";
    }

    void connectionSteps() {
        ModelRig rig;
        fetchAndApply(rig.model);
        QTEST(steps(rig.model), "expected");
    }

    // The flag is the model's memory, not part of a snapshot: the second snapshot has no link any
    // more, and the sign-in still shows as done.
    void signInSeenStaysForTheAttempt() {
        ModelRig rig;
        rig.model.applyStatus(parse("{'state':'authenticating','login_url':'https://idp/x'}"));
        rig.model.applyStatus(parse("{'state':'connecting'}"));
        QVERIFY(rig.model.sawLogin());
        QCOMPARE(steps(rig.model),
                 QStringLiteral("step.posture_pass=done, step.login_done=done, step.tunnel_now=now"));
        // The snapshot that reaches connected still belongs to the attempt. The flag goes with the
        // next one, when the model was connected already.
        rig.model.applyStatus(parse("{'state':'connected'}"));
        QVERIFY(rig.model.sawLogin());
        rig.model.applyStatus(parse("{'state':'connected'}"));
        QVERIFY(!rig.model.sawLogin());
    }

    void iconMode_data() {
        addRows();
        QTest::addColumn<QString>("expected");
        // An unreachable service is an error whatever the last state was, even connected.
        QTest::newRow("service down") << "{'state':'connected'}" << false << false << false << "err";
        QTest::newRow("connected") << "{'state':'connected'}" << true << false << false << "on";
        QTest::newRow("connected, posture warn")
            << "{'state':'connected','posture':{'decision':'warn'}}" << true << false << false << "busy";
        // A warning turns a connected icon to busy, but a denial leaves it on. The denial counts
        // while disconnected instead, where it turns off into err two rows below.
        QTest::newRow("connected, posture deny")
            << "{'state':'connected','posture':{'decision':'deny'}}" << true << false << false << "on";
        QTest::newRow("disconnected") << "{'state':'disconnected'}" << true << false << false << "off";
        QTest::newRow("disconnected, denied")
            << "{'state':'disconnected','posture':{'decision':'deny'}}" << true << false << false << "err";
        QTest::newRow("trusted network") << "{'state':'trusted_network'}" << true << false << false << "off";
        // An empty posture object has no decision to act on, so the icon is the same as with no
        // posture.
        QTest::newRow("trusted network, posture without a decision")
            << "{'state':'trusted_network','posture':{}}" << true << false << false << "off";
        QTest::newRow("blocked") << "{'state':'blocked'}" << true << false << false << "err";
        QTest::newRow("transitional") << "{'state':'disconnecting'}" << true << false << false << "busy";
        // A state that is not recognised is treated like one in transition, not as an error.
        QTest::newRow("unrecognised") << "{'state':'weird'}" << true << false << false << "busy";
    }

    void iconMode() {
        ModelRig rig;
        fetchAndApply(rig.model);
        QTEST(rig.model.iconMode(), "expected");
    }

    void decisionKeptWithoutAPostureObject() {
        ModelRig rig;
        rig.model.applyStatus(parse("{'posture':{'decision':'deny'}}"));
        // A snapshot without a posture says nothing new about it, so the last decision stands.
        rig.model.applyStatus(parse("{'state':'disconnected'}"));
        QCOMPARE(rig.model.decision(), QStringLiteral("deny"));
        // Here there is a posture, but its decision is not text, so the old "deny" is dropped for
        // "none".
        rig.model.applyStatus(parse("{'posture':{'decision':5}}"));
        QCOMPARE(rig.model.decision(), QStringLiteral("none"));
    }

    void sessionClock_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected");
        // The computer's clock may be behind the service's; the result is held at zero, not shown
        // as negative.
        QTest::newRow("in the future") << qint64(-5000) << "00:00:00";
        QTest::newRow("under a second") << qint64(999) << "00:00:00";
        QTest::newRow("one second") << qint64(1000) << "00:00:01";
        // 61999 ms is 61 whole seconds, shown as 1 minute and 1 second; the rest is dropped, not
        // rounded up.
        QTest::newRow("fraction dropped") << qint64(61'999) << "00:01:01";
        // 3 hours, 25 minutes and 7 seconds are 12307 seconds. The LL suffix makes the
        // multiplication to milliseconds 64 bits wide.
        QTest::newRow("hours") << qint64((3 * 3600 + 25 * 60 + 7) * 1000LL) << "03:25:07";
        QTest::newRow("hundred hours are not capped") << qint64(100 * 3600 * 1000LL) << "100:00:00";
    }

    void sessionClock() {
        QFETCH(qint64, elapsedMs);
        ModelRig rig;
        // The half second in the start must be kept. In the 999 ms row the time now is
        // 08:00:01.499; measured from 08:00:00 that would already be one second.
        rig.model.applyStatus(parse("{'state':'connected','tunnel':{'since':'2026-03-14T08:00:00.500Z'}}"));
        const QDateTime start(QDate(2026, 3, 14), QTime(8, 0, 0, 500), Qt::UTC);
        QTEST(rig.model.sessionClock(start.addMSecs(elapsedMs)), "expected");
    }

    void sessionTimeWithoutAStart() {
        ModelRig rig;
        // A start that cannot be read gives no start, an empty clock and an empty tip, not a
        // session counted from some default time.
        rig.model.applyStatus(parse("{'state':'connected','tunnel':{'since':'yesterday'}}"));
        QVERIFY(!rig.model.sessionStart());
        QVERIFY(rig.model.sessionClock(QDateTime::currentDateTimeUtc()).isEmpty());
        QVERIFY(rig.model.sessionSinceTip().isEmpty());
        // An offset other than Z must be read too. Only the beginning and the year are compared,
        // so the test does not fix how the rest of the date is written.
        rig.model.applyStatus(parse("{'state':'connected','tunnel':{'since':'2026-03-14T08:00:00+02:00'}}"));
        QVERIFY(rig.model.sessionSinceTip().startsWith(QStringLiteral("Since ")));
        QVERIFY(rig.model.sessionSinceTip().contains(QStringLiteral("2026")));
    }

    void rates_data() {
        // Each sample is written as time in milliseconds, up counter, down counter, whereas the
        // result columns have down first.
        QTest::addColumn<QList<AppModel::Sample>>("samples");
        QTest::addColumn<double>("down");
        QTest::addColumn<double>("up");
        using S = AppModel::Sample;
        QTest::newRow("none") << QList<S>{} << 0.0 << 0.0;
        QTest::newRow("one") << QList<S>{{1000, 5, 5}} << 0.0 << 0.0;
        // From 1000 to 3000 ms is 2 s. Up grows from 100 to 300, so 100 a second; down grows from
        // 1000 to 5000, so 2000 a second. The first sample plays no part.
        QTest::newRow("last two count")
            << QList<S>{{0, 0, 0}, {1000, 100, 1000}, {3000, 300, 5000}} << 2000.0 << 100.0;
        // No time between the samples would mean dividing by zero; the rate is 0 instead, and also
        // when time runs backwards.
        QTest::newRow("same time") << QList<S>{{1000, 0, 0}, {1000, 10, 10}} << 0.0 << 0.0;
        QTest::newRow("time went back") << QList<S>{{2000, 0, 0}, {1000, 10, 10}} << 0.0 << 0.0;
        // Each direction is judged alone: up fell from 500 to 10 and becomes 0, while down still
        // gains 300 in 1 s.
        QTest::newRow("counters went back") << QList<S>{{0, 500, 500}, {1000, 10, 800}} << 300.0 << 0.0;
    }

    void rates() {
        QFETCH(QList<AppModel::Sample>, samples);
        ModelRig rig;
        rig.model.applyTraffic(samples);
        QTEST(rig.model.downRate(), "down");
        QTEST(rig.model.upRate(), "up");
    }

    void titles_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("product");
        QTest::newRow("branded") << "{'branding':{'org_name':'Acme'}}"
                                 << "Connect Acme"
                                 << "VPN for Acme";
        // Without a brand the connect button drops the name, and the product goes by its own.
        QTest::newRow("unbranded") << "{}"
                                   << "btn.connect"
                                   << "ZK4 Veyra";
        // On a trusted network the button offers to connect anyway and leaves the name out, while
        // the product title keeps it.
        QTest::newRow("trusted network") << "{'state':'trusted_network','branding':{'org_name':'Acme'}}"
                                         << "btn.connect_anyway"
                                         << "VPN for Acme";
        // The selected network's display name is more exact than the brand's, so it replaces the
        // brand's name in both titles.
        QTest::newRow("selected network renames a brand")
            << "{'branding':{'org_name':'Acme'},'networks':[{'display_name':'Acme Labs','selected':true}]}"
            << "Connect Acme Labs"
            << "VPN for Acme Labs";
        // A display name alone is not a brand: with no branding to replace, both titles stay as
        // for the unbranded snapshot.
        QTest::newRow("selected network does not invent a brand")
            << "{'networks':[{'display_name':'Acme Labs'}]}"
            << "btn.connect"
            << "ZK4 Veyra";
    }

    void titles() {
        QFETCH(QString, snapshot);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        QTEST(rig.model.connectTitle(), "connect");
        QTEST(rig.model.productTitle(), "product");
    }

    void paneTitle_data() {
        // The pane travels as an int, a type the table handles without registering the enum;
        // paneTitle casts it back.
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("expected");
        using P = AppModel::Pane;
        QTest::newRow("status") << int(P::status) << "{}"
                                << "";
        QTest::newRow("history") << int(P::history) << "{}"
                                 << "label.history";
        // The pane can be open with no attempt picked, and the title is then the general one.
        QTest::newRow("history item without pick") << int(P::historyItem) << "{}"
                                                   << "hist.attempt";
        // An empty record is enough to count as having a network, so the title speaks of adding
        // one.
        QTest::newRow("enroll with networks") << int(P::enroll) << "{'networks':[{}]}"
                                              << "nav.add_network";
        QTest::newRow("manual adding") << int(P::manual) << "{}"
                                       << "label.add_manual";
        QTest::newRow("edit network") << int(P::editNetwork) << "{}"
                                      << "btn.edit_network";
        // With no certificate question pending there is nothing to name, so the title is empty.
        QTest::newRow("trust without a question") << int(P::trust) << "{}"
                                                  << "";
        QTest::newRow("login, branded") << int(P::login) << "{'branding':{'org_name':'Acme'}}"
                                        << "Acme";
        // The sign-in title is the organisation's name, and without a brand the general label
        // takes its place.
        QTest::newRow("login, unbranded") << int(P::login) << "{}"
                                          << "your organisation";
        QTest::newRow("authenticator") << int(P::authenticator) << "{}"
                                       << "tab.authenticator";
        QTest::newRow("settings") << int(P::settings) << "{}"
                                  << "nav.settings";
    }

    void paneTitle() {
        QFETCH(int, pane);
        QFETCH(QString, snapshot);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        rig.model.setPane(AppModel::Pane(pane));
        QTEST(rig.model.paneTitle(), "expected");
    }

    // The provider is handed out and may be called after the model is gone. It then has to give an
    // empty text, so it must be able to notice the end of the model and cannot rely on a bare
    // pointer to it.
    void orgNameOutlivesNothing() {
        std::function<QString()> provider;
        {
            ModelRig rig;
            rig.model.applyStatus(parse("{'branding':{'org_name':'Acme'}}"));
            provider = rig.model.orgNameProvider();
            QCOMPARE(provider(), QStringLiteral("Acme"));
        }
        QCOMPARE(provider(), QString());
    }

    void biometricRequirement_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("localReader");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("requiredUnavailable");
        // The machine has a reader, but the service's word counts for more, so it is absent, and
        // the policy that needs it cannot be met. The next row is the reverse.
        QTest::newRow("service says unavailable")
            << "{'biometric_reader':'unavailable','biometric_policy':'on'}" << true << false << true;
        QTest::newRow("service says present")
            << "{'biometric_reader':'touch','biometric_policy':'on'}" << false << true << false;
        // Only when the service does not know, or does not say as in the row below, is the
        // machine's own answer used.
        QTest::newRow("unknown asks the machine")
            << "{'biometric_reader':'unknown','biometric_policy':'on'}" << false << false << true;
        QTest::newRow("absent asks the machine") << "{'biometric_policy':'on'}" << true << true << false;
        QTest::newRow("policy off") << "{'biometric_reader':'unavailable','biometric_policy':'off'}" << true
                                    << false << false;
        // With no policy in the snapshot the UI setting decides. Its default does not demand
        // biometrics, which holds here because init has reset the settings.
        QTest::newRow("no policy: the setting (user)")
            << "{'biometric_reader':'unavailable'}" << true << false << false;
    }

    void biometricRequirement() {
        QFETCH(QString, snapshot);
        QFETCH(bool, localReader);
        ModelRig rig;
        rig.localReader = localReader;
        rig.model.applyStatus(parse(snapshot));
        QTEST(rig.model.biometricReaderPresent(), "present");
        QTEST(rig.model.biometricRequiredUnavailable(), "requiredUnavailable");
    }

    void groupedFingerprint_data() {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // The last group takes what is left over, here two characters.
        QTest::newRow("six") << "abcdef"
                             << "abcd ef";
        // An exact multiple of four must not end in a space.
        QTest::newRow("four") << "abcd"
                              << "abcd";
        // Sixteen characters four times over are 64, the length of a SHA-256 digest in hex, which
        // makes sixteen groups of four.
        const QString digest = QStringLiteral("0123456789abcdef").repeated(4);
        QTest::newRow("sha-256: sixteen groups")
            << digest
            << QStringLiteral(
                   "0123 4567 89ab cdef 0123 4567 89ab cdef 0123 4567 89ab cdef 0123 4567 89ab cdef");
    }

    void groupedFingerprint() {
        QFETCH(QString, fingerprint);
        AppModel::TrustAsk ask;
        ask.fingerprint = fingerprint;
        QTEST(ask.groupedFingerprint(), "expected");
    }

    void darkAppearance_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("expected");
        // A theme chosen by name overrules the desktop, so these two rows set the desktop to the
        // opposite.
        QTest::newRow("dark") << "dark" << false << true;
        QTest::newRow("light") << "light" << true << false;
        QTest::newRow("system, dark desktop") << "system" << true << true;
        QTest::newRow("system, light desktop") << "system" << false << false;
    }

    void darkAppearance() {
        QFETCH(QString, theme);
        QFETCH(bool, desktopDark);
        UiSettings::shared().theme = theme;
        const FixedColorScheme scheme(desktopDark);
        QTEST(isDarkAppearance(&scheme), "expected");
        // With no colour scheme to ask, only an explicit "dark" is dark; "system" then counts as
        // light.
        QCOMPARE(isDarkAppearance(nullptr), theme == QLatin1String("dark"));
    }

    // The model keeps the logo as the branding gives it; the views decode it (PNG only, within limits).
    void brandingKeepsTheLogoText() {
        ModelRig rig;
        const QString url = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        rig.model.applyStatus(QJsonObject{
            {QStringLiteral("branding"),
             QJsonObject{{QStringLiteral("logo"), url}, {QStringLiteral("title"), QStringLiteral("T")}}}});
        QCOMPARE(rig.model.logoSrc(), url);
        QCOMPARE(rig.model.brandTitle(), QStringLiteral("T"));
        // Nothing else competes for the logo here, so the one to display is the brand's own.
        QCOMPARE(rig.model.displayLogoSrc(), url);
        // Unlike the posture decision, branding is not carried over: a snapshot without it clears
        // the logo, the title and the name, so an old brand cannot linger.
        rig.model.applyStatus(QJsonObject{});
        QVERIFY(rig.model.logoSrc().isEmpty());
        QVERIFY(rig.model.displayLogoSrc().isEmpty());
        QVERIFY(rig.model.brandTitle().isEmpty());
        QVERIFY(rig.model.orgName().isEmpty());
    }

    void killSwitchOfThePosture_data() {
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<int>("expected"); // -1 none, 0 false, 1 true
        QTest::newRow("no posture") << "{}" << -1;
        // A decision of "none" means there was no posture result, so its kill switch is not
        // reported even when it is true.
        QTest::newRow("decision none") << "{'posture':{'decision':'none','kill_switch':true}}" << -1;
        QTest::newRow("no decision") << "{'posture':{'kill_switch':true}}" << -1;
        QTest::newRow("decision, switch on") << "{'posture':{'decision':'pass','kill_switch':true}}" << 1;
        // Once there is a decision, a switch that is not a JSON true reads as off, not as unknown.
        QTest::newRow("decision, switch not a Bool")
            << "{'posture':{'decision':'warn','kill_switch':'yes'}}" << 0;
    }

    void killSwitchOfThePosture() {
        QFETCH(QString, snapshot);
        QFETCH(int, expected);
        ModelRig rig;
        rig.model.applyStatus(parse(snapshot));
        const std::optional<bool> value = rig.model.postureKillSwitch();
        // Folds the optional into one number, because nothing and false have to stay distinct in
        // the comparison.
        QCOMPARE(value ? int(*value) : -1, expected);
    }
};

ZK4_TEST_GUILESS_MAIN(tst_AppModelPresentation)
#include "tst_app_model_presentation.moc"
