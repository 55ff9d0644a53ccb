/*
 * Gives the history view tests a small English string table on disk and makes it the active one. A
 * test class owns a temporary directory and passes it to installHistoryViewStrings before it
 * builds widgets or compares texts. The functions are inline because several test programs include
 * this header.
 */
#pragma once

#include "doubles/test_files.h"
#include "support/localization.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// The history screens' tests read a string table of their own, so the rules are tested rather than the
// shipped wording: every text is its key in brackets, with its placeholders after it.
inline const char *historyViewStrings() {
    // Durations, peaks and "now" keep readable wording, as the tests compare composed values such
    // as "1 h 31 min". Some report texts carry markup, an ampersand or the same placeholder twice.
    // A key that a test expects has to be added here, and the literal must stay valid JSON. A text
    // containing a closing parenthesis directly before a quote would end the raw string early.
    return R"({
        "chart.now": "now",
        "dur.short_s": "{s} s", "dur.short_m": "{m} min", "dur.short_hm": "{h} h {m} min",
        "proto.ssl_short": "SSL",
        "err.generic": "Error {code}",
        "svc.SVC-TUNNEL-LOST": "The tunnel to {org} was lost.",
        "svc.ZK4-E-POSTURE-DENY": "{org} refused this device.",
        "hist.failed": "[failed]", "hist.dropped": "[dropped]", "hist.disconnected": "[disconnected]",
        "hist.ongoing": "[ongoing]", "hist.today": "[today]", "hist.yesterday": "[yesterday]",
        "hist.empty": "[empty {network}]", "hist.reconnected": "[reconnected {time}]",
        "hist.end_unknown": "[end unknown]", "hist.end_user": "[end user]", "hist.at_least": "[at least {d}]",
        "hist.graph_none": "[graph none]", "hist.graph_ikev2": "[graph ikev2]", "hist.peak": "peak {v}",
        "hist.more_networks": "[{n} more]", "hist.net_none": "[net none]",
        "hist.by_passcode": "[passcode]", "hist.by_either": "[either]", "hist.not_asked": "[not asked]",
        "decision.pass": "[pass]", "decision.warn": "[warn]", "decision.deny": "[deny]",
        "decision.unknown": "[unknown]", "decision.none": "[no decision]", "checks.none_short": "[none short]",
        "det.sum_split_sub": "[split sub {org}]", "det.sum_full_sub": "[full sub {org}]",
        "det.sum_fullx_sub": "[fullx sub {org}]", "det.v6_blocked": "[v6 blocked]", "det.v6_note": "[v6 note]",
        "label.other_vpn_full": "[other vpn]", "det.dns_na": "[dns na]", "det.dns_own": "[dns own]",
        "det.dns_scope": "[{dns} for {domains}]",
        "why.stopped.login": "[stopped login]", "why.stopped.posture": "[stopped posture]",
        "why.ZK4-E-POSTURE-DENY": "[why deny]", "do.ZK4-E-POSTURE-DENY": "[do deny]",
        "posture.generic_why_deny": "[generic why deny]", "posture.generic_do": "[generic do]",
        "do.generic": "[do generic]", "btn.copy": "[copy]", "label.copied": "[copied]",
        "do.report_none": "[report none]", "do.report_ref": "Quote <b>{ref}</b> & more",
        "do.report_code": "Code {code} or {code}",
        "result.pass": "[r pass]", "result.warn": "[r warn]", "result.deny": "[r deny]",
        "bio.method.touch_id": "fingerprint"
    })";
}

// The file is written before the root and language are set, so it is in place whenever they lead
// to a read. The directory is only borrowed: the caller must keep it alive as long as texts may be
// looked up.
inline void installHistoryViewStrings(const QTemporaryDir &dir) {
    writeFile(dir.filePath(QStringLiteral("Resources/en.json")), historyViewStrings());
    setResourcesRoot(dir.path());
    setLanguage(QStringLiteral("en"));
}
