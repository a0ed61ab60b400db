// MT19937, the reference generator.
#include "base/util/rng.h"

// Two generators with separate state. rng_next deals out a table of 624 words and reworks it
// whenever it is used up; rng_seed must fill it first, since an all-zero table yields only zeros.
static uint32_t mt[624];
static int mt_index = 624;

void rng_seed(uint32_t seed)
{
    mt[0] = seed;
    for (int i = 1; i < 624; i++) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + (uint32_t)i;
    mt_index = 624;
}

static void twist()
{
    for (int i = 0; i < 624; i++) {
        uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7fffffffu);
        mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    mt_index = 0;
}

uint32_t rng_next()
{
    if (mt_index >= 624) twist();
    uint32_t y = mt[mt_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

static uint32_t small_state = 1;

void sk_srand(unsigned seed) { small_state = seed; }

int sk_rand()
{
    // From state 1 the new state is 2745024 and the result 41.
    small_state = small_state * 214013u + 2531011u;
    return (int)((small_state >> 16) & 0x7fff);
}
