#include "effects/FormantStage.h"

#include <cmath>

#include "config/UserSettings.h"
#include "effects/EffectState.h"

namespace {

// With the voice engine the formants are moved where the pitch is made; a voice no pitch
// effect touched goes through an engine of its own at its own pitch.
void EngineFormants(StageBlock& block) {
    if (block.formantsPlaced || gl_formantEngine.Channels() != block.channels) return;
    const float* latest = block.written ? block.output : block.input;
    gl_formantEngine.Process(latest, block.output, block.valid, 1.0f,
                             std::exp2(SS_Formant_Shift.load() / 12.0f));
    block.written = true;
    block.formantsPlaced = true;
    block.delayFrames += gl_formantEngine.Delay();
}

}  // namespace

void FormantStage(StageBlock& block) {
    if (!SS_Formant_Enabled) {
        gl_formantShifter.Interrupt();
        return;
    }
    if (SS_Voice_Engine.load() == 1) {
        EngineFormants(block);
        return;
    }
    if (gl_formantShifter.Channels() != block.channels) return;
    const float* latest = block.written ? block.output : block.input;
    gl_formantShifter.Process(latest, block.output, block.valid, block.pitchSemitones,
                              SS_Formant_Shift);
    block.written = true;
    block.delayFrames += gl_formantShifter.Delay();
}
