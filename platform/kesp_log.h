// The platform library's lowest layer: the time-stamped log file, the last-error
// text, the options read from KESP_OPTIONS, the library's growable array, mutex
// wrappers and the message box.  Everything else in the game logs through here.
#pragma once
#include <cstdarg>

void kesp_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void kesp_log_close();
// Whether a log file is open (tests and shutdown use it).
int kesp_log_is_open();
// Closes the log and lets the next call open it again (tests only: the game
// opens its log once).
void kesp_log_reset();
// Writes the stamp for a clock reading into buf (at least 32 bytes).
void kesp_log_stamp(char* buf, int s, int u);

void kesp_error(const char* text);
const char* kesp_last_error();

int kesp_option_bool(const char* name, int def);
int kesp_option_int(const char* name, int def);
// Forgets the cached KESP_OPTIONS text so the next query reads the variable again
// (for tests).
void kesp_options_reset();

// Formats into at most 1023 characters, echoes "title: text" to standard error and
// shows a modal box when a display is there.  Returns 1.
int kesp_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Without a display (or in tests) the box is only echoed.
void kesp_message_box_set_echo_only(int on);
// The text of the last message box, for tests.
const char* kesp_message_box_last();

struct KespArray {
    void* items;
    int capacity;
    int count;
    int size;
};
KespArray* kesp_array_create(int element_size);
void kesp_array_init(KespArray* a, int element_size);
int kesp_array_append(KespArray* a, const void* element);
void* kesp_array_at(KespArray* a, int i);
void kesp_array_free(KespArray* a);

struct KespMutex;
KespMutex* kesp_mutex_create();
void kesp_mutex_destroy(KespMutex* m);
int kesp_mutex_lock(KespMutex* m);
void kesp_mutex_unlock(KespMutex* m);
