// The digest of the first MiB of the "zzzz.vak" the game is released with: a
// data folder whose marker archive has it holds the game's data.
#pragma once

static const char game_data_digest[] = "ea39eb26d69e7572459604eaead4e22eb34ca856";
