// The track's flaggers: marshals shown by billboards.  The start flagger
// signals the gate drop and walks off, the finish flagger shows the half-way,
// last-lap and chequered flags, and a flagger by a jump waves its alert
// picture while a downed rider's next gate is one of its own.
#pragma once
#include "base/util/util.h"

struct VFile;

enum { FLAGGER_GATES = 4, START_FLAGGER_TEXTURES = 5, FINISH_FLAGGER_TEXTURES = 4 };

struct Flagger {
    int billboard;
    unsigned texture;        // normal picture
    unsigned alert_texture;  // while a downed rider needs one of its gates
    int gates[FLAGGER_GATES];  // timing gate indices, -1 = none
};

struct StartFlagger {
    int billboard;  // -1 = none
    unsigned textures[START_FLAGGER_TEXTURES];
    float position[3];
    float position2[3];  // where it walks to after the signal
    float time;          // seconds the walk takes
};

struct FinishFlagger {
    int billboard;  // -1 = none
    unsigned textures[FINISH_FLAGGER_TEXTURES];
};

// Of Flagger.
extern DynArray flaggers;
extern StartFlagger start_flagger;
extern FinishFlagger finish_flagger;

// No start or finish flagger; the flagger list empty (room for 16).
void flaggers_reset();
// Reads the records of an open "flaggers" file up to the first that does not
// match, adding their billboards.  Gate indices are clamped to the timing gates.
void flaggers_file_read(VFile* f);
// Frees the flagger list.
void flaggers_free();
