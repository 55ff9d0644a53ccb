/*
 * Stands in for the fingerprint hardware and does nothing on its own: verify() stores the caller's
 * callbacks in a Scan, and the test later drives them through state() and finish(). The caller and
 * `scans` share each Scan, so the test can still inspect it after the caller lets go.
 */
#pragma once

#include "platform/fingerprint_reader.h"

#include <QList>

#include <memory>

// A reader scripted by the test: whether it is present, and every verification kept until the test
// moves it (state(), finish()) or the code under test cancels it.
class FakeFingerprintReader final : public FingerprintReader {
public:
    struct Scan final : FingerprintScan {
        std::function<void(FingerState)> onState;
        std::function<void(VerifyResult)> onDone;
        bool cancelled = false;
        // Dropping both callbacks makes any later state() or finish() do nothing.
        void cancel() override {
            cancelled = true;
            onState = nullptr;
            onDone = nullptr;
        }
        void state(FingerState s) const {
            if (onState) onState(s);
        }
        void finish(const VerifyResult &result) {
            // The callback is taken out before it runs, so it fires at most once, even if it calls
            // finish() again itself.
            if (auto done = std::exchange(onDone, nullptr)) done(result);
        }
    };

    bool isPresent = true;
    std::optional<QStringList> fingers = QStringList{QStringLiteral("right-index-finger")};
    QList<std::shared_ptr<Scan>> scans;

    // Answers within the call, before it returns.
    void enrolledFingers(std::function<void(std::optional<QStringList>)> done) override { done(fingers); }

    [[nodiscard]] bool present() const override { return isPresent; }
    [[nodiscard]] std::shared_ptr<FingerprintScan> verify(std::function<void(FingerState)> state,
                                                          std::function<void(VerifyResult)> done) override {
        auto scan = std::make_shared<Scan>();
        scan->onState = std::move(state);
        scan->onDone = std::move(done);
        scans.append(scan);
        return scan;
    }
};
