#include "engine/random_number.h"

#include <random>

int GetRandomNumber(int min, int max)
{
    if (min >= max) {
        return min;
    }
    // One generator per thread, each seeded from the random device on first use.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> dist(min, max);
    return dist(engine);
}
