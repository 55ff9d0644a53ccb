#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>

// Remembers the newest status snapshot applied, by the service's run and sequence number, so that a
// snapshot overtaken on the other road (a "status" reply against a "state" event) is not applied.
class StatusOrder {
public:
    // True when the snapshot may be applied; records it as the newest when it carries a run and a seq.
    [[nodiscard]] bool accept(const QJsonObject &snapshot);

    [[nodiscard]] QString run() const { return m_run; }
    [[nodiscard]] quint64 seq() const { return m_seq; }

private:
    QString m_run;
    quint64 m_seq = 0;
};

// How long a transitional state may go without a fresh snapshot before the model asks again; zero
// means no limit.
[[nodiscard]] std::chrono::seconds stepLimit(const QString &state);
