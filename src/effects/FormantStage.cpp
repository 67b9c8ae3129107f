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
    if (!SS_Formant_Enabled && !block.formantsAsked) {
        gl_formantShifter.Interrupt();
        return;
    }
    if (SS_Voice_Engine.load() == 1) {
        EngineFormants(block);
        return;
    }
    if (gl_formantShifter.Channels() != block.channels) return;
    const float* latest = block.written ? block.output : block.input;
    // A voice that asked for its formants gets them, moved further by the control when it is on.
    float shift = SS_Formant_Shift;
    if (block.formantsAsked) shift = block.formantShift + (SS_Formant_Enabled ? shift : 0.0f);
    gl_formantShifter.Process(latest, block.output, block.valid, block.pitchSemitones, shift);
    block.written = true;
    block.delayFrames += gl_formantShifter.Delay();
}
