#pragma once

// The logging options as the calling thread last took them: the debug level
// ("Logging Debug Level", 0 to 4) and the raw-listing flag ("Logging Raw
// Listing"). The logger decides with these which debug and listing lines it
// produces; each thread keeps its own copies, so reading them costs no lock.
// A thread that never took them logs at level 0 without raw listings.

class COptionsBase;

class CThreadLoggingOptions final
{
public:
    CThreadLoggingOptions() = delete;

    // Sets the calling thread's copies from the current option values.
    static void Update(COptionsBase& options);

    static int DebugLevel();
    static int RawListing();
};
