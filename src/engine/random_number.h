#pragma once

#include <functional>

// Uniform integer from min to max inclusive; min when min >= max.
// Safe to call from any thread.
int GetRandomNumber(int min, int max);

// Tests decide the numbers: the source answers every later call (with min
// below max). An empty source restores the generator. Returns the previous
// source.
using RandomNumberSource = std::function<int(int min, int max)>;
RandomNumberSource SetRandomNumberSource(RandomNumberSource source);
