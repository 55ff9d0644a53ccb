/*
 * Checks how a Diagnosis turns one history record into words: the reason, the advice, the step
 * that failed and the value to report. Each case builds a HistoryItem directly, without the
 * parser, and compares the texts with a small English table written to a temporary resources
 * directory. That table has to be in place before the first case runs, because the expected
 * strings come from it. Most rows pin down precedence: posture against code, reference against
 * code, and specific wording against generic wording.
 */
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "history/diagnosis.h"
#include "support/localization.h"

namespace {

// The values are short and distinct, so a result shows which key was used. There are no "step."
// entries, and the steps are expected as bare keys. SVC-PLAIN and the denial code have "svc."
// texts, which are the fallback wording for a code without a "why." entry.
const char *const kEnglish = R"({
    "bio.method.touch_id": "fingerprint",
    "err.generic": "Error {code}",
    "svc.SVC-PLAIN": "The service said no.",
    "svc.ZK4-E-POSTURE-DENY": "{org} refused this device.",
    "why.ZK4-E-POSTURE-WARN": "why warn", "why.ZK4-E-POSTURE-DENY": "why deny",
    "do.ZK4-E-POSTURE-WARN": "do warn", "do.ZK4-E-POSTURE-DENY": "do deny",
    "posture.generic_why_warn": "generic why warn", "posture.generic_why_deny": "generic why deny",
    "posture.generic_do": "generic do",
    "why.SVC-IKEV2-AUTH-FAILED": "Sign-in at {org} failed ({code}, {method}).",
    "do.SVC-IKEV2-AUTH-FAILED": "Check your password for {org}.",
    "do.generic": "generic advice",
    "checks.none_manual": "none manual", "checks.pass_no_detail": "pass no detail",
    "checks.no_detail": "no detail", "checks.not_reached": "not reached"
})";

// Builds a record holding just the fields a diagnosis is tested on. The network is fixed, so {org}
// comes out as "Acme" in the expected texts.
HistoryItem record(const QString &kind, const QString &posture, const QString &code, bool generic = false,
                   int findings = 0, const QString &ref = {}) {
    HistoryItem item;
    item.kind = kind;
    item.posture = posture;
    item.code = code;
    item.generic = generic;
    item.ref = ref;
    item.network = QStringLiteral("Acme");
    // The number of findings matters here, not their content: each one is a bare denial.
    for (int i = 0; i < findings; ++i)
        item.checks.append(Finding::fromCheck({{QStringLiteral("result"), QStringLiteral("deny")}}));
    return item;
}

using OptString = std::optional<QString>;
using OptReport = std::optional<Diagnosis::ReportValue>;

} // namespace

// These stand outside the anonymous namespace because the macro specialises a Qt template at
// global scope. Without them the types could not be columns of a test table.
Q_DECLARE_METATYPE(HistoryItem)
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(OptReport)

class tst_Diagnosis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the other slots. The table is written first, so it exists by
    // the time the language is chosen.
    void initTestCase() {
        writeFile(m_resources.filePath(QStringLiteral("Resources/en.json")), kEnglish);
        setResourcesRoot(m_resources.path());
        setLanguage(QStringLiteral("en"));
    }

    void explanation_data() {
        QTest::addColumn<HistoryItem>("item");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<OptString>("step");
        QTest::addColumn<OptReport>("report");
        const OptString none;
        const QString posture = QStringLiteral("step.posture");
        const QString login = QStringLiteral("step.login");
        const QString tunnel = QStringLiteral("step.tunnel");
        // SVC-PLAIN has its own text in the table, yet the posture wording is expected. The true
        // beside REF-1 marks the value as a reference; a code is paired with false.
        QTest::newRow("deny with findings: posture wins over the code")
            << record("failed", "deny", "SVC-PLAIN", false, 2, "REF-1") << "why deny"
            << "do deny" << OptString(posture) << OptReport({QStringLiteral("REF-1"), true});
        QTest::newRow("deny with findings, no ref: the code")
            << record("failed", "deny", "SVC-PLAIN", false, 2) << "why deny"
            << "do deny" << OptString(posture) << OptReport({QStringLiteral("SVC-PLAIN"), false});
        // With neither a reference nor a code there is nothing to report, so the last column is an
        // empty optional.
        QTest::newRow("unknown without findings is a generic denial")
            << record("connected", "unknown", "") << "generic why deny"
            << "generic do" << OptString(posture) << OptReport();
        // The generic flag outweighs the two findings; the next row, without the flag, gets the
        // specific wording.
        QTest::newRow("warn marked generic") << record("connected", "warn", "", true, 2) << "generic why warn"
                                             << "generic do" << OptString(posture) << OptReport();
        QTest::newRow("warn with findings") << record("connected", "warn", "", false, 1) << "why warn"
                                            << "do warn" << OptString(posture) << OptReport();
        // A passed posture leaves the explanation to the code. REF-2 is then not reported although
        // the record has it, and the three placeholders are filled from the record and the table.
        QTest::newRow("pass, a sign-in code with entries")
            << record("failed", "pass", "SVC-IKEV2-AUTH-FAILED", false, 0, "REF-2")
            << "Sign-in at Acme failed (SVC-IKEV2-AUTH-FAILED, fingerprint)."
            << "Check your password for Acme." << OptString(login)
            << OptReport({QStringLiteral("SVC-IKEV2-AUTH-FAILED"), false});
        // The code has no entry of its own, so the text of ZK4-E-POSTURE-DENY is borrowed, without
        // its final full stop.
        QTest::newRow("rule code without why entry: worded as a denial")
            << record("failed", "", "ZK4-E-RULE-9") << "Acme refused this device"
            << "generic advice" << OptString(posture) << OptReport({QStringLiteral("ZK4-E-RULE-9"), false});
        QTest::newRow("unknown code: generic error, generic advice")
            << record("failed", "", "SVC-IKEV2-LOST") << "Error SVC-IKEV2-LOST"
            << "generic advice" << OptString(tunnel) << OptReport({QStringLiteral("SVC-IKEV2-LOST"), false});
        // A reference alone does not make a report: without a posture problem or a code, each
        // answer is empty.
        QTest::newRow("no posture problem and no code: nothing")
            << record("failed", "pass", "", false, 0, "REF-3") << ""
            << "" << none << OptReport();
        // The match must be on the word SERVER; testing for a shorter piece such as SERV would
        // wrongly give this code a step.
        QTest::newRow("SERVICE is not SERVER")
            << record("failed", "", "SVC-NO-SERVICE") << "Error SVC-NO-SERVICE"
            << "generic advice" << none << OptReport({QStringLiteral("SVC-NO-SERVICE"), false});
        QTest::newRow("lower-case words match nothing")
            << record("failed", "", "svc-auth-server") << "Error svc-auth-server"
            << "generic advice" << none << OptReport({QStringLiteral("svc-auth-server"), false});
        QTest::newRow("engine prefix")
            << record("failed", "", "ENGINE-X") << "Error ENGINE-X"
            << "generic advice" << OptString(tunnel) << OptReport({QStringLiteral("ENGINE-X"), false});
        QTest::newRow("osquery is a posture step")
            << record("failed", "", "SVC-OSQUERY-DOWN") << "Error SVC-OSQUERY-DOWN"
            << "generic advice" << OptString(posture)
            << OptReport({QStringLiteral("SVC-OSQUERY-DOWN"), false});
        // The code contains both SESSION and TOTP, so the order of the tests decides, and the
        // login word has to be tried first.
        QTest::newRow("totp before tunnel words")
            << record("failed", "", "SESSION-TOTP") << "Error SESSION-TOTP"
            << "generic advice" << OptString(login) << OptReport({QStringLiteral("SESSION-TOTP"), false});
    }
    // QTEST compares with the named column of the current row, so a failure shows which of the
    // four answers differs.
    void explanation() {
        QFETCH(HistoryItem, item);
        const Diagnosis d(item);
        QTEST(d.whyText(), "why");
        QTEST(d.adviceText(), "advice");
        QTEST(d.failedStep(), "step");
        QTEST(d.reportValue(), "report");
    }

    // Covers the sentence shown when a record has no checks to list. The manual flag is decided
    // first, then the posture, and the kind counts when there is no posture.
    void emptyChecksText_data() {
        QTest::addColumn<HistoryItem>("item");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("manual whatever the posture") << record("failed", "deny", "") << true << "none manual";
        QTest::newRow("warn") << record("connected", "warn", "") << false << "no detail";
        QTest::newRow("pass") << record("connected", "pass", "") << false << "pass no detail";
        // A failed attempt without a posture ended before the checks; a connected one in the next
        // row gets the same text as a manual profile.
        QTest::newRow("failed without posture") << record("failed", "", "") << false << "not reached";
        QTest::newRow("connected without posture") << record("connected", "", "") << false << "none manual";
    }
    void emptyChecksText() {
        QFETCH(HistoryItem, item);
        QFETCH(bool, manual);
        QTEST(Diagnosis(item).emptyChecksText(manual), "expected");
    }

private:
    // The directory is deleted with this object, so it is a member and outlives every case.
    QTemporaryDir m_resources;
};

ZK4_TEST_GUILESS_MAIN(tst_Diagnosis)
#include "tst_diagnosis.moc"
