#pragma once

// Uniform integer from min to max inclusive; min when min >= max.
// Safe to call from any thread.
int GetRandomNumber(int min, int max);
