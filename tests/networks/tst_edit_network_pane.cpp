// The edit-network pane offscreen on the model over the service double: nothing without a network,
// the rows a record has, the server row's rule, typing the name, and the remove block.

#include "doubles/test_home.h"
#include "networks/edit_network_pane.h"
#include "networks/remove_network_block.h"
#include "networks/title_row_button.h"
#include "pane_rig.h"
#include "shell/form_field.h"
#include "shell/kit_label.h"

#include <QLineEdit>

// Puts the model into a known state, shows the pane over it and compares the pane's texts and
// controls with that state. The server-row test hands its snapshot straight to the model with
// loadReview, while the rename and typing tests bring it in through the double, so later pushes
// arrive as they would from the service. Where a record is needed, openEditNetwork comes before
// PaneWindow, so the pane is built with its target in place. Every test has its own rig, so
// nothing carries over from one to the next.
class tst_EditNetworkPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingWithoutANetwork() {
        PanelRig rig;
        PaneWindow<EditNetworkPane> window(rig);
        QVERIFY(window.exposed());
        QVERIFY(!window.pane()->nameField());
        QVERIFY(!window.pane()->removeBlock());
        QVERIFY(window.pane()->shownTexts().isEmpty());
    }

    // The dash stands for a key left out of the JSON altogether, which is not the same as an empty
    // id. The five rows amount to one rule: the server is shown when record and status agree, and
    // two missing ids count as agreeing.
    void serverRow_data() {
        QTest::addColumn<QString>("recordID"); // "-": none
        QTest::addColumn<QString>("statusID"); // "-": none
        QTest::addColumn<bool>("shown");
        QTest::newRow("the network the status reports") << "prof-a"
                                                        << "prof-a" << true;
        QTest::newRow("another network") << "prof-b"
                                         << "prof-a" << false;
        QTest::newRow("neither has an id") << "-"
                                           << "-" << true;
        QTest::newRow("only the status has one") << "-"
                                                 << "prof-a" << false;
        QTest::newRow("only the record has one") << "prof-a"
                                                 << "-" << false;
    }
    // Checks the rule twice, in the static serverText before there is a pane and then in the texts
    // of the built pane, so a failure tells which of the two is wrong.
    void serverRow() {
        QFETCH(QString, recordID);
        QFETCH(QString, statusID);
        QFETCH(bool, shown);
        PanelRig rig;
        QJsonObject record{{"org_name", "Acme"}, {"user", "ada"}, {"selected", true}};
        if (recordID != QLatin1String("-")) record.insert(QStringLiteral("profile_id"), recordID);
        QJsonObject snap = snapshotWith(QStringLiteral("connected"), 1, QJsonArray{record});
        // Whatever id snapshotWith puts in is taken out first; otherwise the rows with a dash for
        // the status would still carry one.
        snap.remove(QStringLiteral("profile_id"));
        if (statusID != QLatin1String("-")) snap.insert(QStringLiteral("profile_id"), statusID);
        snap.insert(QStringLiteral("server_name"), QStringLiteral("Frankfurt"));
        snap.insert(QStringLiteral("server_host"), QStringLiteral("fra.acme.test"));
        rig.model.loadReview(snap, true);
        rig.model.openEditNetwork();
        QCOMPARE(EditNetworkPane::serverText(rig.model).has_value(), shown);
        PaneWindow<EditNetworkPane> window(rig);
        QVERIFY(window.exposed());
        QCOMPARE(window.pane()->shownTexts().contains(QStringLiteral("Frankfurt (fra.acme.test)")), shown);
        // The user is expected in every row of the table. Without this, a pane that showed nothing
        // at all would pass the three rows that expect no server.
        QCOMPARE(window.pane()->shownTexts().contains(QStringLiteral("ada")), true);
    }

    // The service renames the organisation while the pane is open: placeholder, row and hints follow.
    void followsTheServicesRecord() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, oneNetwork())));
        rig.model.openEditNetwork();
        PaneWindow<EditNetworkPane> window(rig);
        QVERIFY(window.exposed());
        QCOMPARE(window.pane()->nameField()->field()->placeholderText(), QStringLiteral("Acme"));
        QJsonArray renamed = oneNetwork();
        QJsonObject network = renamed.at(0).toObject();
        network.insert(QStringLiteral("org_name"), QStringLiteral("Acme Europe"));
        // toObject gives a copy, so the changed record has to be put back into the array before it
        // is sent.
        renamed.replace(0, network);
        QVERIFY(rig.pushState(snapshotWith(QStringLiteral("connected"), 2, renamed)));
        // Waiting for the model first separates a push that never arrived from a pane that did not
        // follow it.
        QTRY_COMPARE(rig.model.editTarget()->value(QStringLiteral("org_name")).toString(),
                     QStringLiteral("Acme Europe"));
        // The macro evaluates the whole expression at each try, so the name field is looked up
        // afresh and may have been replaced meanwhile.
        QTRY_COMPARE(window.pane()->nameField()->field()->placeholderText(), QStringLiteral("Acme Europe"));
        const QStringList texts = window.pane()->shownTexts();
        QVERIFY2(texts.contains(QStringLiteral("Acme Europe")), qPrintable(texts.join(u'|')));
    }

    void typingRenamesAndTheActiveNetworkCannotGo() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, oneNetwork())));
        rig.model.openEditNetwork();
        PaneWindow<EditNetworkPane> window(rig);
        QVERIFY(window.exposed());
        FormField *name = window.pane()->nameField();
        QVERIFY(name);
        QCOMPARE(name->field()->placeholderText(), QStringLiteral("Acme"));
        int publishes = 0;
        rig.model.onChange = [&publishes] { ++publishes; };
        name->field()->clear();
        QTest::keyClicks(name->field(), QStringLiteral(" Mine "));
        QCOMPARE(rig.model.editName(), QStringLiteral(" Mine "));
        // The text has six characters with its two blanks, and each key must publish a change.
        // Clearing the field may publish as well, hence at least six rather than exactly six.
        QVERIFY(publishes >= 6);
        RemoveNetworkBlock *remove = window.pane()->removeBlock();
        QVERIFY(!remove->button()->isEnabled());
        QVERIFY(remove->hint()->isVisible());
        // The tint names a member of Theme instead of a fixed colour, so this comparison does not
        // depend on the scheme installed.
        QCOMPARE(remove->button()->tint(), Tint(&Theme::off));
    }
};

// Widgets need a QApplication. The moc include that follows is required because the Q_OBJECT class
// is defined in a source file and not in a header.
ZK4_TEST_MAIN_WITH(QApplication, tst_EditNetworkPane)
#include "tst_edit_network_pane.moc"
