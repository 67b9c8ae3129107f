// The context: the backend that serves the session, and its two device lists.
#include "audio/backends/BackendTable.h"
#include "audio/layer/AudioLayer.h"

int audio_context_init(AudioContext* context) {
    if (context == nullptr) return kAudioInvalidArgs;
    // Initialising a context that is already initialised releases its backend first, so one
    // context never holds two backends.
    if (context->initialized) audio_context_uninit(context);
    context->backend = choose_audio_backend(context->refused);
    if (context->backend == nullptr) {
        // When no backend serves, the last refusal becomes the error, or a fixed text if nothing
        // was tried at all.
        context->lastError =
            context->refused.empty() ? "no sound system answers" : context->refused.back();
        return kAudioNoBackend;
    }
    context->lastError.clear();
    context->initialized = true;
    return kAudioSuccess;
}

int audio_context_get_devices(AudioContext* context, AudioDeviceInfo** ppPlaybackInfos,
                              uint32_t* pPlaybackCount, AudioDeviceInfo** ppCaptureInfos,
                              uint32_t* pCaptureCount) {
    auto clearOutputs = [&] {
        if (ppPlaybackInfos) *ppPlaybackInfos = nullptr;
        if (pPlaybackCount) *pPlaybackCount = 0;
        if (ppCaptureInfos) *ppCaptureInfos = nullptr;
        if (pCaptureCount) *pCaptureCount = 0;
    };
    // Outputs are cleared first so the caller sees null pointers and zero counts on every failure
    // path, including a null or uninitialised context.
    clearOutputs();
    if (context == nullptr || !context->initialized) return kAudioInvalidArgs;
    // The lists are rebuilt on every call, so what an earlier call handed out no longer describes
    // them.
    context->playback.clear();
    context->capture.clear();
    if (!context->backend->listDevices(context->playback, context->capture)) {
        // Whatever a failing backend left partly listed is dropped, so a failure always reports
        // two empty lists.
        context->playback.clear();
        context->capture.clear();
        context->lastError = context->backend->lastError();
        return kAudioError;
    }
    // An empty list leaves the pointer null rather than handing out data() of an empty vector.
    if (ppPlaybackInfos && !context->playback.empty()) *ppPlaybackInfos = context->playback.data();
    if (pPlaybackCount) *pPlaybackCount = static_cast<uint32_t>(context->playback.size());
    if (ppCaptureInfos && !context->capture.empty()) *ppCaptureInfos = context->capture.data();
    if (pCaptureCount) *pCaptureCount = static_cast<uint32_t>(context->capture.size());
    return kAudioSuccess;
}

void audio_context_uninit(AudioContext* context) {
    if (context == nullptr || !context->initialized) return;
    context->playback.clear();
    context->capture.clear();
    // The backend learns whether any device could not be closed in time, so it is not shut down
    // while it still holds such a device.
    context->backend->release(audio_devices_abandoned());
    context->backend = nullptr;
    context->initialized = false;
}
