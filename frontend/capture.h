// Screenshots and capture of video frames and sound.
#pragma once

struct VFile;

extern int record_video;

void capture_video_frame();
// Appends the next tick of read-back sound (690 stereo frames, 1380 bytes) to
// the capture file.
void capture_audio_tick(VFile* out);
