// The message log: console_print is the one call through which every message
// meant for the player goes (log file plus the on-screen ring).
#pragma once

enum { MESSAGE_LOG_LINES = 1000, MESSAGE_LOG_WIDTH = 128 };

struct MessageLog {
    char lines[MESSAGE_LOG_LINES][MESSAGE_LOG_WIDTH];
    int write_index;
    int overlay_count;
    double overlay_expiry;
};

extern MessageLog message_log;
// The game clock in seconds (kept by the frame loop).
extern double game_clock;

void console_print(const char* text);
// printf-style convenience over console_print.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void message_log_clear();
// Line i counted back from the newest (0 = newest), modulo the ring.
const char* message_log_line(int back);
// Takes one line off the overlay when its time has run out (frame loop).
void message_log_expire(double now);
