#pragma once

#include "model/model_rig.h"
#include "shell/panel_metrics.h"

#include <QJsonArray>
#include <QJsonObject>

// One network record of a snapshot.
inline QJsonObject networkRecord(const QString &id, const QString &org, bool selected = false,
                                 const QString &source = QStringLiteral("org")) {
    return QJsonObject{{QStringLiteral("profile_id"), id},
                       {QStringLiteral("org_name"), org},
                       {QStringLiteral("selected"), selected},
                       {QStringLiteral("source"), source}};
}

// A snapshot in a state with the given networks (none: the device has no network yet).
inline QJsonObject snapshotWith(const QString &state, qint64 seq, const QJsonArray &networks) {
    QJsonObject snap = snapshot(state, seq);
    snap.insert(QStringLiteral("networks"), networks);
    if (networks.isEmpty()) {
        snap.remove(QStringLiteral("profile_id"));
        snap.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), false}});
    }
    return snap;
}

inline QJsonArray oneNetwork(const QString &source = QStringLiteral("org")) {
    return QJsonArray{networkRecord(QStringLiteral("prof-aaaa-1111"), QStringLiteral("Acme"), true, source)};
}

inline QJsonArray twoNetworks() {
    return QJsonArray{networkRecord(QStringLiteral("prof-aaaa-1111"), QStringLiteral("Acme"), true),
                      networkRecord(QStringLiteral("prof-bbbb-2222"), QStringLiteral("Beta"))};
}

// How many times the UI log holds a text so far.
inline qsizetype logCount(const QString &text) {
    return uiLogText().count(text);
}

// The model on the service double: brought up (the link open and a snapshot applied) or left down.
class PanelRig : public ModelRig {
public:
    // Starts the model and applies the snapshot; false when the link did not come up.
    [[nodiscard]] bool up(const QJsonObject &snap) {
        serveStatus(snap);
        if (!startUp()) return false;
        return pushState(snap) && QTest::qWaitFor([this, snap] {
                   return model.state() == snap.value(QStringLiteral("state")).toString() &&
                          model.networks().size() == snap.value(QStringLiteral("networks")).toArray().size();
               });
    }

    // Counts the model's publishes (its onChange hook) from now on.
    int *countPublishes() {
        publishes = 0;
        model.onChange = [this] { ++publishes; };
        return &publishes;
    }

    int publishes = 0;
};

// Sets titleBarInset for one test and puts the previous value back.
class ScopedInset {
public:
    explicit ScopedInset(int inset)
        : m_previous(titleBarInset()) {
        setTitleBarInset(inset);
    }
    ~ScopedInset() { setTitleBarInset(m_previous); }

private:
    int m_previous;
};

// The two title-bar insets a panel is drawn with, as the rows of a table's "inset" column.
inline void addInsetRows() {
    QTest::addColumn<int>("inset");
    QTest::newRow("off-screen drawing") << 0;
    QTest::newRow("live panel") << kLiveTitleBarInset;
}
