// Demo files: recording races and playing them back.
#pragma once

extern int demo_accurate_skip;

// Opens a demo for playback; its track folder goes to track_out.  1 on success.
int demo_play_open(const char* path, char* track_out, int track_size);
void demo_play_close();
void demo_record_close();
void demo_skip(int ticks);
