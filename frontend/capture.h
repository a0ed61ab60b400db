// Screenshots and capture of video frames and sound.
#pragma once

struct VFile;

extern int record_video;

// Saves the next free "screenshot%03d.png" from the frame just drawn.
void screenshot_save();

void capture_video_frame();
// The read-back sound of a capture: 690 stereo frames a tick at 88320 Hz.
enum { CAPTURE_AUDIO_RATE = 88320, CAPTURE_AUDIO_FRAMES = 690 };

// Appends the next tick of read-back sound (690 stereo frames, 1380 bytes) to
// the capture file.
void capture_audio_tick(VFile* out);
