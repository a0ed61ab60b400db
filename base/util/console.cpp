// The message log ring and console_print.
#include "base/util/console.h"
#include "platform/kesp_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Each message goes to the platform log and into a fixed ring, where the newest line overwrites
// the oldest. write_index is the next slot to fill; the overlay fields count recent lines, at most
// five, and time their removal.
MessageLog message_log;
double game_clock = 0.0;

void console_print(const char* text)
{
    size_t n = strlen(text);
    kesp_log(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    int target = message_log.write_index;
    message_log.write_index = (message_log.write_index + 1) % MESSAGE_LOG_LINES;
    char* line = message_log.lines[target];
    memset(line, 0, MESSAGE_LOG_WIDTH);
    // Text past 127 characters is cut, and the cleared last byte stays as the terminator.
    strncpy(line, text, MESSAGE_LOG_WIDTH - 1);
    if (message_log.overlay_count <= 4) message_log.overlay_count++;
    message_log.overlay_expiry = game_clock + 2.0;
}

void console_printf(const char* format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    console_print(buf);
}

void message_log_clear() { memset(&message_log, 0, sizeof message_log); }

const char* message_log_line(int back)
{
    // Adding the ring size keeps the index in range: with write_index 0 and back 0, -1 % 1000 is
    // -1, which becomes slot 999.
    int i = ((message_log.write_index - 1 - back) % MESSAGE_LOG_LINES + MESSAGE_LOG_LINES) % MESSAGE_LOG_LINES;
    return message_log.lines[i];
}

void message_log_expire(double now)
{
    if (now > message_log.overlay_expiry && message_log.overlay_count > 0) {
        message_log.overlay_count--;
        message_log.overlay_expiry = now + 5.0;
    }
}
