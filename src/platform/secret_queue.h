#pragma once

#include "platform/secret_store.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <utility>

// The keyring's calls, run one after another on a thread of their own ("com.zk4.veyra.keychain"), so
// the thread that posts them never waits on the Secret Service. The store bounds each call with its
// own time-out. Lives on the posting thread; answers come back there, and not at all once the object
// that asked is gone.
class SecretQueue final : public QObject {
public:
    explicit SecretQueue(SecretStore &store, QObject *parent = nullptr);
    // Lets the calls already posted run to their end, each no longer than the store's time-out.
    ~SecretQueue() override;
    SecretQueue(const SecretQueue &) = delete;
    SecretQueue &operator=(const SecretQueue &) = delete;

    void post(std::function<void(SecretStore &)> work);

    // Runs `work` on the queue's thread and hands its result to `done` on this object's thread.
    template<typename Result>
    void ask(std::function<Result(SecretStore &)> work, QObject *context, std::function<void(Result)> done) {
        post([this, work = std::move(work), context = QPointer<QObject>(context),
              done = std::move(done)](SecretStore &store) {
            Result found = work(store);
            QMetaObject::invokeMethod(
                this,
                [context, done, found = std::move(found)] {
                    if (context) done(found);
                },
                Qt::QueuedConnection);
        });
    }

private:
    SecretStore &m_store;
    QThread m_thread;
    QObject *m_worker;
};
