#include "approvals/secure_enclave_approval_key.h"

#include <QThread>

#include <utility>

SecureEnclaveApprovalKey::SecureEnclaveApprovalKey(QString dir)
    : m_dir(std::move(dir))
    , m_work(new QThread) {
    m_work->setObjectName(QStringLiteral("com.zk4.veyra.approval"));
    m_work->start();
}

SecureEnclaveApprovalKey::~SecureEnclaveApprovalKey() {
    m_work->quit();
    m_work->wait();
    delete m_work;
}
