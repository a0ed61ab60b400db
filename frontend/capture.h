// Screenshots and capture: the Screenshot binding's numbered PNG in the home
// folder, "--record-video" frames on standard output and "--record-audio"
// sound appended tick by tick.  The bindings ask for a screenshot, the frame
// loop takes it and the video frame, the tick loop the sound.
#pragma once

struct VFile;

// Nonzero with "--record-video"; video capture turns it off when standard
// output is closed by its reader.
extern int record_video;
// The number of the next screenshot, 0 until the first of the run.
extern int screenshot_counter;
// Set by the Screenshot binding; the frame loop saves the frame it draws next,
// before the buffers swap (the back buffer is undefined after a swap).
extern int screenshot_requested;

// Saves the window as the next free "screenshot%03d.png" in the home folder.
void screenshot_save();

// Writes the window as a PPM frame to standard output.
void capture_video_frame();
// The read-back sound of a capture: 690 stereo frames a tick at 88320 Hz.
enum { CAPTURE_AUDIO_RATE = 88320, CAPTURE_AUDIO_FRAMES = 690 };

// Appends the next tick of read-back sound (690 stereo frames, 1380 bytes) to
// the capture file.
void capture_audio_tick(VFile* out);
