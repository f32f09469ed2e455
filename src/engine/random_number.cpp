/*
 * A test source, guarded by one mutex, answers GetRandomNumber while it is set. Otherwise each
 * thread draws from its own generator, so that path takes no lock.
 */
#include "engine/random_number.h"

#include <mutex>
#include <random>

namespace {

std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

RandomNumberSource& Source()
{
    static RandomNumberSource source;
    return source;
}

}  // namespace

RandomNumberSource SetRandomNumberSource(RandomNumberSource source)
{
    std::lock_guard<std::mutex> lock(SourceMutex());
    RandomNumberSource previous = std::move(Source());
    Source() = std::move(source);
    return previous;
}

int GetRandomNumber(int min, int max)
{
    // The source and the distribution therefore only see min below max; for example, (5, 5) gives
    // 5 without drawing.
    if (min >= max) {
        return min;
    }
    {
        std::lock_guard<std::mutex> lock(SourceMutex());
        if (Source()) {
            return Source()(min, max);
        }
    }
    // One generator per thread, each seeded from the random device on first use.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> dist(min, max);
    return dist(engine);
}
