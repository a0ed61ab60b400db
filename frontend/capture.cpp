// Screenshots and capture.  (Only the sound capture so far: screenshots and
// video frames are not built yet.)
#include "frontend/capture.h"
#include "base/files/vfile.h"
#include "frontend/game.h"
#include "platform/kesp_audio.h"

int record_video = 0;

void screenshot_save() {}
void capture_video_frame() {}

void capture_audio_tick(VFile* out)
{
    if (!game_audio) return;
    unsigned char* block = kesp_audio_read(game_audio);
    if (block) vfile_write(out, block, CAPTURE_AUDIO_FRAMES * 2);
}
