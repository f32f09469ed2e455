#pragma once

// When a drop target scrolls its control and how far from the edge: the
// first step 100 ms after the pointer entered an edge zone, each next one
// 1 ms sooner down to 10 ms; zones a row high, but at most a quarter of the
// rows' area (and never below 8 pixels then).

#include <functional>

// The height of the top and bottom scrolling zones.
int DropScrollZoneHeight(int rowHeight, int areaHeight);

class CDropScrollSchedule final
{
public:
    // Starts a one-shot timer of that many milliseconds.
    using TimerSeam = std::function<void(int milliseconds)>;

    explicit CDropScrollSchedule(TimerSeam start);

    // Scrolling begins: the first step after 100 ms.
    void Begin();
    // A step was taken: the next one, sooner.
    void Stepped();

private:
    static constexpr int kFirstInterval = 100;
    static constexpr int kMaxSteps = 90;

    TimerSeam m_start;
    int m_steps{};
};
