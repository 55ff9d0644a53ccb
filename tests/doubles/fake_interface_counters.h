/*
 * Answers byte counter reads from a hash the test fills; an interface missing from it reads as
 * nullopt, not zero.
 */
#pragma once

#include "platform/interface_counters.h"

#include <QHash>

class FakeInterfaceCounters final : public InterfaceCounters {
public:
    QHash<QString, ByteCounts> values; // scripted by the test
    [[nodiscard]] std::optional<ByteCounts> read(const QString &name) const override {
        const auto it = values.constFind(name);
        return it == values.cend() ? std::nullopt : std::optional(*it);
    }
};
