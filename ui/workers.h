// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two workers: mythread1 runs the read/verify routine, mythread2 the
// programming routine, each followed by the worker's ending (stop report,
// progress reset, target parked). The window raises its fence before it
// starts one and lowers it once the thread has ended.

#include <QThread>

namespace vendrix::ui {

class TForm1;

class WorkerThread : public QThread {
    Q_OBJECT
public:
    explicit WorkerThread(TForm1& form) : form_(form) {}

signals:
    // A failure the core reported by throwing; the window shows it.
    void failed(const QString& what);

protected:
    // The routine, then the worker's ending (stop report, progress reset,
    // target parked), which runs even when the routine has thrown.
    void run() override;
    virtual void routine() = 0;
    virtual void ending() = 0;

    TForm1& form_;

private:
    void reportingFailures(void (WorkerThread::*step)());
};

class mythread1 : public WorkerThread {
    Q_OBJECT
public:
    using WorkerThread::WorkerThread;

protected:
    void routine() override;
    void ending() override;
};

class mythread2 : public WorkerThread {
    Q_OBJECT
public:
    using WorkerThread::WorkerThread;

protected:
    void routine() override;
    void ending() override;
};

} // namespace vendrix::ui
