#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

// Runs work on the global thread pool and hands its result to done on context's thread. The watcher lives as
// a child of context, so once context is destroyed done is never called; the work itself runs to its end on
// copies of its inputs and touches nothing shared.
template <typename T, typename Work>
void runInBackground(QObject *context, Work &&work, std::function<void(T)> done) {
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done = std::move(done)] {
        T result = watcher->future().takeResult();
        watcher->deleteLater();
        if (done)
            done(std::move(result));
    });
    watcher->setFuture(QtConcurrent::run(std::forward<Work>(work)));
}
