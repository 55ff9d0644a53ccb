#pragma once

#include "history/internet_date_time.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// A review fixture of tests/fixtures, as the review mode reads it.
inline QJsonObject readFixture(const QString &name) {
    QFile file(qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + name +
               QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The week of history_week.json ends on Saturday 19 December 2026; its session still runs at noon.
inline QDateTime fixtureNoon() {
    return parseInternetDateTime(QStringLiteral("2026-12-19T11:00:00Z")).value();
}
