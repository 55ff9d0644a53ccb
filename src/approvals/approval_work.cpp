#include "approvals/approval_work.h"

#include "platform/secret_store_linux.h"
#include "support/ui_log.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>

ApprovalWork::ApprovalWork(StoreFactory factory)
    : m_factory(std::move(factory))
    , m_thread(new QThread)
    , m_context(new QObject) {
    m_thread->setObjectName(QStringLiteral("com.zk4.veyra.approval"));
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

ApprovalWork::~ApprovalWork() {
    // Quitting never waits on a TPM that stopped answering: a command under way gives up at once. The
    // store is found on the worker, so either this or the worker's next job sees the other's mark.
    m_quitting = true;
    if (m_state.load() == State::found) m_store->abandon();
    m_thread->quit();
    m_thread->wait();
    // The store is used on the worker only; with the worker stopped it can go here.
    m_store.reset();
    delete m_thread;
}

std::shared_ptr<ApprovalWork> ApprovalWork::shared() {
    static QMutex lock;
    static std::weak_ptr<ApprovalWork> current;
    const QMutexLocker locked(&lock);
    if (auto work = current.lock()) return work;
    auto work = std::make_shared<ApprovalWork>([](QString *why) -> std::unique_ptr<DeviceKeyStore> {
        static LinuxSecretStore secrets;
        return detectDeviceKeyStore(secrets, why);
    });
    current = work;
    return work;
}

void ApprovalWork::detect() {
    if (m_state.load() != State::unknown) return;
    QString why;
    m_store = m_factory(&why);
    if (m_store) {
        m_protection = m_store->protection();
        uiLog(QStringLiteral("approval"), QStringLiteral("approval keys are kept in ") +
                                              (m_protection == QLatin1String("hardware")
                                                   ? QStringLiteral("the TPM")
                                                   : QStringLiteral("software, wrapped by the keyring")));
        m_state = State::found;
    } else {
        m_whyNone = why;
        uiLog(QStringLiteral("approval"), QStringLiteral("no approval-key store: ") + why);
        m_state = State::none;
    }
}

void ApprovalWork::post(std::function<void(DeviceKeyStore *, const QString &)> job) {
    QMetaObject::invokeMethod(
        m_context,
        [this, job = std::move(job)] {
            detect();
            if (m_quitting.load() && m_store) m_store->abandon();
            job(m_store.get(), m_whyNone);
        },
        Qt::QueuedConnection);
}

QString ApprovalWork::whyNone() const {
    return m_state.load() == State::none ? m_whyNone : QString();
}

QString ApprovalWork::protection() const {
    return m_state.load() == State::found ? m_protection : QString();
}
