// Console events as signals: SIGINT is the interrupt key, SIGQUIT the break key, SIGHUP the
// closed terminal; SIGTERM, SIGUSR1, SIGUSR2 and SIGALRM end the process from outside (a job
// scheduler at its time limit). They are blocked in every thread and waited for on a thread
// of their own; without that thread, a signal handler takes them on the starting thread.
#include "platform/console_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace platform {
namespace {

static_assert(sizeof(sigset_t) <= 128, "EventSignalsBlocked keeps a sigset_t");

struct EventSignal {
    int signal;
    ConsoleEvent event;
};

constexpr EventSignal kEventSignals[] = {
    {SIGINT, ConsoleEvent::Interrupt},   {SIGQUIT, ConsoleEvent::Break},     {SIGHUP, ConsoleEvent::WindowClosed},
    {SIGTERM, ConsoleEvent::Terminate},  {SIGUSR1, ConsoleEvent::Terminate}, {SIGUSR2, ConsoleEvent::Terminate},
    {SIGALRM, ConsoleEvent::Terminate},
};

// The signals taken as events (those not ignored at the start), fixed once they are.
sigset_t g_signals;
std::atomic<SignalEventHandler> g_in_signal_handler{nullptr};
std::atomic<bool> g_refuse_thread{false};

// Ends the process as the signal's default action would, after the handler left it alone.
// Plain system calls only: also called in the signal handler.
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

const EventSignal* entry_of(int signal) {
    for (const EventSignal& entry : kEventSignals) {
        if (entry.signal == signal) return &entry;
    }
    return nullptr;
}

void wait_for_events(sigset_t signals, ConsoleEventHandler handler) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (const EventSignal* entry = entry_of(signal)) {
            handler(entry->event);
            default_action(signal);
        }
    }
}

// The event signals blocked while the handler runs, so that a second one waits for the first
// one's end (which normally ends the process).
void on_signal(int signal) {
    const EventSignal* entry = entry_of(signal);
    if (entry == nullptr) return;
    const SignalEventHandler handler = g_in_signal_handler.load();
    if (handler == nullptr || handler(entry->event)) default_action(signal);
}

void handle_in_signal_handler(const sigset_t& signals, SignalEventHandler handler) {
    g_in_signal_handler.store(handler);
    struct sigaction action = {};
    action.sa_handler = on_signal;
    action.sa_mask = signals;
    action.sa_flags = SA_RESTART;
    for (const EventSignal& entry : kEventSignals) {
        if (sigismember(&signals, entry.signal)) sigaction(entry.signal, &action, nullptr);
    }
}

void start_thread(sigset_t signals, ConsoleEventHandler handler) {
    if (g_refuse_thread.exchange(false)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(wait_for_events, signals, handler).detach();
}

}  // namespace

void start_console_event_thread(ConsoleEventHandler handler, SignalEventHandler in_signal_handler) {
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
    g_signals = signals;
    if (!any) return;
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        start_thread(signals, handler);
        return;
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
    }
    // Without the thread the handler takes them where they arrive; without a handler for
    // that, they keep their default actions.
    if (in_signal_handler != nullptr) handle_in_signal_handler(signals, in_signal_handler);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

EventSignalsBlocked::EventSignalsBlocked() {
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &g_signals, &saved);
    std::memcpy(saved_, &saved, sizeof saved);
}

EventSignalsBlocked::~EventSignalsBlocked() {
    sigset_t saved;
    std::memcpy(&saved, saved_, sizeof saved);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool console_events_in_signal_handler() { return g_in_signal_handler.load() != nullptr; }

void refuse_console_event_thread_for_test() { g_refuse_thread.store(true); }

}  // namespace platform
