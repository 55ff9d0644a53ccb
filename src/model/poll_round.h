#pragma once

#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class AppModel;

// One round of the two 5 s polls (status and traffic). Their replies come back on the service thread one
// after the other, and each handed over by itself woke the main thread once more. Here the first waits
// for the second, and both cross to the main thread in one go; a reply that does not come within kWait
// holds nothing up, the other one goes alone. Made on the main thread, filled on the service thread.
class PollRound : public std::enable_shared_from_this<PollRound> {
public:
    static constexpr std::chrono::milliseconds kWait{250};

    PollRound(QPointer<AppModel> model, int replies);

    // One reply's work for the main thread; empty when the reply brings nothing to apply.
    void add(std::function<void(AppModel *)> work);

private:
    void sendLocked();
    void late();

    std::mutex m_lock;
    QPointer<AppModel> m_model;
    int m_left;
    bool m_waiting = false;
    QList<std::function<void(AppModel *)>> m_work;
};
