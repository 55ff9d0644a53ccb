/*
 * Tells whether a status snapshot is newer than the last one recorded, and gives the time limit of
 * each transitional state.
 */
#include "service/status_order.h"

#include "support/json_number.h"

using namespace std::chrono_literals;

bool StatusOrder::accept(const QJsonObject &snapshot) {
    const QJsonValue runValue = snapshot.value(QLatin1String("run_id"));
    const QString run = runValue.isString() ? runValue.toString() : QString();
    const quint64 seq = jsonUInt64(snapshot.value(QLatin1String("seq"))).value_or(0);
    if (run.isEmpty() || seq == 0) return true;
    // An equal number counts as old: after seq 5 of a run, 5 and 4 are refused and 6 passes. A
    // different run is accepted at any nonzero seq.
    if (run == m_run && m_seq >= seq) return false;
    m_run = run;
    m_seq = seq;
    return true;
}

std::chrono::seconds stepLimit(const QString &state) {
    if (state == QLatin1String("disconnecting")) return 10s;
    static const QStringList kSlowSteps{QStringLiteral("connecting"), QStringLiteral("reconnecting"),
                                        QStringLiteral("posture_checking"), QStringLiteral("authenticating")};
    return kSlowSteps.contains(state) ? 20s : 0s;
}
