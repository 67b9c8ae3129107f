#include "effects/FormantStage.h"

#include "config/UserSettings.h"
#include "effects/EffectState.h"

void FormantStage(StageBlock& block) {
    if (!SS_Formant_Enabled) {
        gl_formantShifter.Interrupt();
        return;
    }
    if (gl_formantShifter.Channels() != block.channels) return;
    const float* latest = block.written ? block.output : block.input;
    gl_formantShifter.Process(latest, block.output, block.valid, block.pitchSemitones,
                              SS_Formant_Shift);
    block.written = true;
    block.delayFrames += gl_formantShifter.Delay();
}
