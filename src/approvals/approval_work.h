#pragma once

#include "platform/device_key_store.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QObject;

// The one serial worker "com.zk4.veyra.approval" behind every approval-key store of the process, and
// the key store it found. Jobs run one after the other on that thread, so key work on the shared key
// folder never runs on two threads at once. The key store is chosen once, by the first job, off the
// main thread.
class ApprovalWork {
public:
    using StoreFactory = std::function<std::unique_ptr<DeviceKeyStore>(QString *why)>;
    explicit ApprovalWork(StoreFactory factory);
    ~ApprovalWork();
    ApprovalWork(const ApprovalWork &) = delete;
    ApprovalWork &operator=(const ApprovalWork &) = delete;

    // The process-wide worker with this machine's key store (TPM, else software over the keyring);
    // made when the first store asks, gone when the last one is.
    [[nodiscard]] static std::shared_ptr<ApprovalWork> shared();

    // Runs `job` on the worker with the key store, or null and why there is none.
    void post(std::function<void(DeviceKeyStore *store, const QString &why)> job);

    // False once the detection found no store; true before it has run.
    [[nodiscard]] bool mayHaveStore() const { return m_state.load() != State::none; }
    [[nodiscard]] QString whyNone() const;
    // How the found store keeps keys ("hardware", "software"); empty before the detection and without
    // a store.
    [[nodiscard]] QString protection() const;
    [[nodiscard]] QThread *thread() const { return m_thread; }

private:
    enum class State { unknown, found, none };
    void detect();

    StoreFactory m_factory;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on m_thread; jobs are queued to it
    std::unique_ptr<DeviceKeyStore> m_store;
    std::atomic<State> m_state = State::unknown;
    std::atomic<bool> m_quitting = false;
    QString m_whyNone;    // written once on the worker before m_state becomes none
    QString m_protection; // written once on the worker before m_state becomes found
};
