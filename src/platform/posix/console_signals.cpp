// Console events as signals: SIGINT is the interrupt key, SIGQUIT the break key, SIGHUP the
// closed terminal. They are blocked in every thread and waited for on a thread of their own.
// SIGTERM, the log-off and shut-down of a POSIX system, keeps its default action.
#include "platform/console_signals.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace platform {
namespace {

struct EventSignal {
    int signal;
    ConsoleEvent event;
};

constexpr EventSignal kEventSignals[] = {
    {SIGINT, ConsoleEvent::Interrupt},
    {SIGQUIT, ConsoleEvent::Break},
    {SIGHUP, ConsoleEvent::WindowClosed},
};

// Ends the process as the signal's default action would, after the handler left it alone.
void default_action(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    raise(signal);  // pending for this thread until it is unblocked here
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

void wait_for_events(sigset_t signals, ConsoleEventHandler handler) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        for (const EventSignal& entry : kEventSignals) {
            if (entry.signal != signal) continue;
            handler(entry.event);
            default_action(signal);
        }
    }
}

}  // namespace

void start_console_event_thread(ConsoleEventHandler handler) {
    sigset_t signals;
    sigemptyset(&signals);
    bool any = false;
    for (const EventSignal& entry : kEventSignals) {
        // A signal ignored from the start (nohup, a background job) stays ignored.
        struct sigaction current = {};
        if (sigaction(entry.signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, entry.signal);
        any = true;
    }
    if (!any) return;
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(wait_for_events, signals, handler).detach();
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        // Without the thread the signals keep their default actions.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

}  // namespace platform
