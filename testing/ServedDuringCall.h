#pragma once
// Shows that a call made on the application's thread serves that thread's events while it
// waits. Before the call, an event is posted to the thread; each one handled while the call
// still runs counts and arms the next (a timer of a millisecond), so a wait that serves its
// thread all along handles a chain of them. A call that blocks the thread handles none before
// it has returned. What is counted is what the wait must have handled, not the ticks of a
// clock, so the answer is the same on an idle machine and a loaded one.
#include <QObject>
#include <QTimer>

#include <memory>
#include <utility>

namespace fixture {

class ServedDuringCall {
public:
    // Runs `call` with the probe armed; returns what it returns.
    template <class Call>
    decltype(auto) run(Call&& call)
    {
        state_->served = 0;
        state_->inCall = true;
        arm(state_, 0);
        struct End {
            State& state;
            ~End() { state.inCall = false; }
        } end{*state_};
        return std::forward<Call>(call)();
    }

    // How many of the probe's events the last call handled before it returned.
    int served() const { return state_->served; }

private:
    struct State {
        QObject context;
        bool inCall = false;
        int served = 0;
    };

    static void arm(const std::shared_ptr<State>& state, int ms)
    {
        QTimer::singleShot(ms, &state->context, [weak = std::weak_ptr<State>(state)] {
            const std::shared_ptr<State> s = weak.lock();
            if (!s || !s->inCall)
                return;
            ++s->served;
            arm(s, 1);
        });
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace fixture
