// Loading and freeing a whole track folder.
#pragma once

int track_loaded();
void track_free();
