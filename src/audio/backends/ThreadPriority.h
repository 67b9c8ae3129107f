#pragma once
// Raises the calling thread, one that moves audio for a sound server's streams, as far as the
// system lets this process: real time at `realtimePriority` if the process may set it itself,
// else from the desktop's RealtimeKit, else the highest share of an ordinary thread.
void raise_audio_thread_priority(int realtimePriority);
