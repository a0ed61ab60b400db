// The game's clock and delay: a monotonic millisecond clock and the sleep that
// paces the game loop.  The log, the input queue and the front end use them.
#pragma once

// Reads the monotonic clock (since an arbitrary start, e.g. boot) into whole
// seconds and the microseconds past them (0..999000, always a whole millisecond).
// Returns 1.
int kesp_time(int* seconds, int* microseconds);
// The same clock as one double, in seconds.
double kesp_time_seconds();
// Waits seconds + microseconds (microseconds 0..999999; 0, 0 only yields) and
// returns no earlier than that on kesp_time's clock.
void kesp_delay(int seconds, int microseconds);
