// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers a modal dialog the window is about to show (Qt's own file dialog,
// a message box) the way a user would, from inside the dialog's event loop.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace vendrix::ui::test {

// Waits for the next visible modal dialog of type D and runs `answer` on it
// once. Arm it before the click that opens the dialog; `seen()` tells
// whether the dialog came. A dialog still open after `answer` is cancelled,
// so a test never hangs on it.
template <typename D>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(D&)> answer, int timeoutMs = 20000) : state_(std::make_shared<State>())
    {
        state_->answer = std::move(answer);
        auto* timer = new QTimer(qApp);
        state_->timer = timer;
        timer->setInterval(10);
        auto state = state_;
        int waited = 0;
        QObject::connect(timer, &QTimer::timeout, timer, [state, timer, waited, timeoutMs]() mutable {
            waited += timer->interval();
            D* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                if (waited > timeoutMs)
                    timer->deleteLater();
                return;
            }
            timer->stop();
            timer->deleteLater();
            state->seen = true;
            QPointer<D> guard(dialog);
            state->answer(*dialog);
            if (guard && guard->isVisible())
                guard->reject();
        });
        timer->start();
    }
    ~ModalAnswer()
    {
        if (state_->timer)
            state_->timer->deleteLater();
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool seen() const { return state_->seen; }

private:
    struct State {
        std::function<void(D&)> answer;
        QPointer<QTimer> timer;
        bool seen = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace vendrix::ui::test
