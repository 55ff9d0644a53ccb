#pragma once

#include <QJsonArray>
#include <QJsonObject>

// A history of the size and shape the service hands out: sessions with device checks, network facts
// and a traffic graph, dropped sessions with quick reconnections, failed and refused attempts, oldest
// first, one event per minute from `start`. The same input every call, for benchmarks and load tests.
[[nodiscard]] QJsonArray makeHistoryEvents(int count, qint64 startSecs = 1'700'000'000);

// A status snapshot of a connected session of the fixture's profile, for marking the running session.
[[nodiscard]] QJsonObject makeConnectedStatus();
