#pragma once

#include <QList>
#include <QtGlobal>

// One traffic sample: byte counters read at one moment. Lists of samples are kept in time order; rates
// are the differences between neighbours. The model's live samples ("traffic.get") and a history
// record's graph share this type, so the chart draws both.
struct TrafficSample {
    double t = 0;  // milliseconds since 1 January 1970, UTC
    qint64 tx = 0; // bytes sent
    qint64 rx = 0; // bytes received

    bool operator==(const TrafficSample &) const = default;
};

using TrafficSamples = QList<TrafficSample>;
