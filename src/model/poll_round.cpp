/*
 * Collects the work of several replies under a lock and posts it to the main thread as one batch,
 * when the last reply is in or the wait is over.
 */
#include "model/poll_round.h"

#include "model/app_model.h"
#include "model/main_thread.h"

#include <QTimer>

#include <utility>

PollRound::PollRound(QPointer<AppModel> model, int replies)
    : m_model(std::move(model))
    , m_left(replies) {}

void PollRound::add(std::function<void(AppModel *)> work) {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (work) m_work.append(std::move(work));
    // An empty reply counts too, otherwise the round would wait for the timer.
    if (--m_left <= 0) {
        sendLocked();
        return;
    }
    if (m_waiting) return;
    // One timer per round. It holds a shared pointer, so the round must be owned by a
    // std::shared_ptr.
    m_waiting = true;
    // On the service thread, which runs an event loop of its own.
    QTimer::singleShot(kWait, [self = shared_from_this()] { self->late(); });
}

void PollRound::late() {
    const std::lock_guard<std::mutex> lock(m_lock);
    sendLocked();
}

void PollRound::sendLocked() {
    // The timer also fires after a complete round and then finds nothing left.
    if (m_work.isEmpty()) return;
    onMain(m_model, [work = std::exchange(m_work, {})](AppModel *model) {
        for (const std::function<void(AppModel *)> &each : work)
            each(model);
    });
}
