// The platform library's lowest layer: the time-stamped log file, the last-error
// text, the options read from KESP_OPTIONS, the library's growable array, mutex
// wrappers and the message box.  Everything else in the game logs through here.
#pragma once
#include <cstdarg>

// Appends one line, printf-formatted, after a "[h:mm:ss.cc] " stamp; safe from any
// thread.  The first call of the process opens the file named by KESP_LOGFILE
// (">>path" appends, ">path" or path truncates); a first format of
// "KESP_LOGFILE=path" is a request, not a line: path (taken unformatted) stands in
// for an unset variable.  No file named: nothing is logged until kesp_log_reset.
void kesp_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes the log (also run at exit); lines logged later are dropped.
void kesp_log_close();
// 1 while a log file is open, else 0.
int kesp_log_is_open();
// Closes the log and lets the next call open it again (tests only: the game
// opens its log once).
void kesp_log_reset();
// Writes "[h:mm:ss.cc] " for s seconds and u microseconds into buf (32 bytes).
void kesp_log_stamp(char* buf, int s, int u);

// Logs "Error: text", writes text to standard error and keeps it as the last
// error; text must outlive the call (a literal).
void kesp_error(const char* text);
// The text of the last kesp_error, "Unknown" before any.
const char* kesp_last_error();

// The option "[name:value]" of KESP_OPTIONS (the first one given): 1 for yes or
// on, 0 for no or off; def when absent, or logged and def for another value.
int kesp_option_bool(const char* name, int def);
// The option's decimal value, clamped to the range of int; def when absent, or
// logged and def when it does not start with a number.
int kesp_option_int(const char* name, int def);
// Forgets the cached KESP_OPTIONS text so the next query reads the variable again
// (for tests).
void kesp_options_reset();

// Formats into at most 1023 characters, echoes "title: text" to standard error and
// shows a modal box when a display is there.  Returns 1.
int kesp_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Without a display (or in tests) the box is only echoed.  on: 1 echo only, 0 not.
void kesp_message_box_set_echo_only(int on);
// The text of the last message box, for tests.
const char* kesp_message_box_last();

struct KespArray {
    void* items;
    int capacity;  // elements room is kept for
    int count;     // elements in use
    int size;      // bytes per element
};
// A new empty array (free the record with free() after kesp_array_free), or null
// when out of memory.
KespArray* kesp_array_create(int element_size);
// Empties a at room for 16 elements (0 when out of memory); element_size in bytes.
void kesp_array_init(KespArray* a, int element_size);
// Appends a copy of element (zeros for null), doubling the room when full.
// Returns 1, or 0 when out of memory.
int kesp_array_append(KespArray* a, const void* element);
// Element i, or null when a is null or i is out of 0..count-1.
void* kesp_array_at(KespArray* a, int i);
// Frees the elements and leaves a empty; null is ignored.
void kesp_array_free(KespArray* a);

// A mutex its owner may lock again: held until as many unlocks as locks.
struct KespMutex;
KespMutex* kesp_mutex_create();
// Destroys an unlocked mutex; null is ignored.
void kesp_mutex_destroy(KespMutex* m);
// Waits until the calling thread holds m.  Returns 1.
int kesp_mutex_lock(KespMutex* m);
// Undoes one kesp_mutex_lock of the calling thread.
void kesp_mutex_unlock(KespMutex* m);
