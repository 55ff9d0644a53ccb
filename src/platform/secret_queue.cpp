#include "platform/secret_queue.h"

SecretQueue::SecretQueue(SecretStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_worker(new QObject) {
    m_thread.setObjectName(QStringLiteral("com.zk4.veyra.keychain"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

SecretQueue::~SecretQueue() {
    // Queued behind the calls already posted, so a password stored just before the end is not lost.
    post([this](SecretStore &) { m_thread.quit(); });
    m_thread.wait();
    delete m_worker;
}

void SecretQueue::post(std::function<void(SecretStore &)> work) {
    QMetaObject::invokeMethod(
        m_worker, [this, work = std::move(work)] { work(m_store); }, Qt::QueuedConnection);
}
