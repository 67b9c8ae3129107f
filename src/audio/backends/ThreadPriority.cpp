#include "audio/backends/ThreadPriority.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

// SDL carries the RealtimeKit client (over D-Bus) that its own audio threads use; the program
// links SDL anyway, so no second D-Bus client is needed.
void raise_audio_thread_priority(int realtimePriority) {
    sched_param param{};
    param.sched_priority = realtimePriority;
#if defined(__linux__)
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
    const Sint64 thread = gettid();
    if (SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) ==
        0) {
        return;
    }
    SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_OTHER);
#else
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) {
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    }
#endif
}
