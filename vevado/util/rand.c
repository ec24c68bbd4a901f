#include "rand.h"

#include <stdint.h>
#include <sys/random.h>
#include <time.h>

/* xorshift64* per thread: no lock, and threads do not share a sequence. */
static _Thread_local uint64_t rand_state;

static uint64_t next_u64(void)
{
	if (!rand_state) {
		uint64_t seed = 0;
		if (getrandom(&seed, sizeof(seed), GRND_NONBLOCK) != (ssize_t)sizeof(seed)) {
			struct timespec ts;
			clock_gettime(CLOCK_MONOTONIC, &ts);
			seed = ((uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec) ^
			       (uint64_t)(uintptr_t)&seed;
		}
		rand_state = seed ? seed : 0x9E3779B97F4A7C15ULL;
	}

	rand_state ^= rand_state >> 12;
	rand_state ^= rand_state << 25;
	rand_state ^= rand_state >> 27;
	return rand_state * 0x2545F4914F6CDD1DULL;
}

float rand_float(int positive)
{
	/* 24 random bits fill the float mantissa exactly, so 1.0 is never reached. */
	float unit = (float)(next_u64() >> 40) * (1.0f / 16777216.0f);
	return positive ? unit : unit * 2.0f - 1.0f;
}
