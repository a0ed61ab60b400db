// The console (menu screen 15): the last 50 lines of the message log with
// scroll-back, the chat line with its history, chat to the race server, and
// the program's own commands (lines starting with "/" or "\").  The menus
// pass it the keys of screen 15 and draw it.
#pragma once

enum { CHAT_HISTORY_LINES = 100, CHAT_LINE_LENGTH = 119, CONSOLE_LINES = 50, CONSOLE_SCROLLBACK_MAX = 950 };

// Entry 0 is the line being edited, entries 1.. the executed lines, newest
// first.  The count includes entry 0, so it is at least 1.
extern char chat_history[CHAT_HISTORY_LINES][CHAT_LINE_LENGTH + 1];
extern int chat_history_count;
extern int chat_history_cursor;
// How many lines the view is moved back from the newest (0..950).
extern int console_scrollback;
// The game clock at which the last chat line went out.
extern double last_chat_time;

void console_draw();
void console_handle_key(int code);
// Runs the chat line as it stands (what Enter does).
void console_execute_line();
