#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

// Runs `work` on the main thread with the object, later, unless the object is gone by then. RPC
// completions use it: they arrive on the RPC thread and must not touch a model there.
template<class T, class F> void onMain(const QPointer<T> &weak, F work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, work = std::move(work)]() mutable {
            if (T *object = weak.data()) work(object);
        },
        Qt::QueuedConnection);
}
