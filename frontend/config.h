// The settings file "config" in the home folder: read at start-up, written at exit.
#pragma once

void config_load();
// 1 when the file was written.
int config_save();
