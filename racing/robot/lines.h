// Racing lines learned per timing-gate segment and skill level.
#pragma once

// Saves the lines of the loaded skill level, if any were loaded, and clears the table.
void lines_save_loaded();
