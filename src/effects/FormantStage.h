#pragma once
#include "effects/StageBlock.h"

// The formant stage, right after the voice effects: while the formant control is on, the
// block's latest result gets the formants of the voice that came in, moved by the formant
// shift, whatever the voice effects did to the pitch. Off, the block is left as it is.
void FormantStage(StageBlock& block);
