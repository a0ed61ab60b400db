// Screenshots and capture of video frames and sound.
#pragma once
#include <cstdio>

extern int record_video;

void capture_video_frame();
// Appends the next block of read-back sound to the capture file.
void capture_audio_tick(FILE* out);
