// The texture manager: textures loaded by name into a cache with generations.
#pragma once

// The texture id of the named image, 0 when it cannot be loaded.
unsigned tex_load(const char* name);
