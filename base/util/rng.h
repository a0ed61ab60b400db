// The game's one MT19937 generator, and the 0..32767 generator that older code
// draws small random numbers from.
#pragma once
#include <cstdint>

void rng_seed(uint32_t seed);
uint32_t rng_next();

// 0..32767, like the classic C library rand().
int sk_rand();
void sk_srand(unsigned seed);
