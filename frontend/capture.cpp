// Screenshots and capture.  (Not built yet.)
#include "frontend/capture.h"

int record_video = 0;

void capture_video_frame() {}
void capture_audio_tick(FILE*) {}
