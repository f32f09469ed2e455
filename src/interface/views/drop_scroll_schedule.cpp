/*
 * Computes the edge-zone height and drives the scroll timer through the injected start function.
 * Begin resets the step count, and each Stepped shortens the next interval by 1 ms.
 */
#include "interface/views/drop_scroll_schedule.h"

#include <algorithm>
#include <utility>

int DropScrollZoneHeight(int rowHeight, int areaHeight)
{
    const int quarter = areaHeight / 4;
    if (rowHeight > quarter) {
        return std::max(quarter, 8);
    }
    return rowHeight;
}

CDropScrollSchedule::CDropScrollSchedule(TimerSeam start)
    : m_start(std::move(start))
{
}

void CDropScrollSchedule::Begin()
{
    m_steps = 0;
    m_start(kFirstInterval);
}

void CDropScrollSchedule::Stepped()
{
    if (m_steps < kMaxSteps) {
        ++m_steps;
    }
    m_start(kFirstInterval - m_steps);
}
