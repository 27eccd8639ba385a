/*
 * Hands work to the application object's thread, directly or through its event queue.
 */
#include "MainQueue.hpp"

#include <QCoreApplication>
#include <QThread>

void MainQueue::sync(std::function<void()> const& work) {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    // A blocking queued call from the GUI thread to itself would deadlock, so the work runs
    // directly.
    if (QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, work, Qt::BlockingQueuedConnection);
}

void MainQueue::async(std::function<void()> work) {
    if (auto* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}
