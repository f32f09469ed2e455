// Holds a client's end of the `close` channel in the user's directory, as a
// running client does: prints "READY 1" once it listens, then "close
// requested" when a request arrives, and ends.

#include "platform/close_listener.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

int main()
{
    std::mutex mutex;
    std::condition_variable requested;
    bool done = false;
    ks::platform::CloseListener listener([&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        requested.notify_one();
    });
    if (!listener.Listen()) {
        std::perror("listen");
        return 1;
    }
    std::printf("READY 1\n");
    std::fflush(stdout);
    std::unique_lock<std::mutex> lock(mutex);
    requested.wait(lock, [&] { return done; });
    std::printf("close requested\n");
    return 0;
}
