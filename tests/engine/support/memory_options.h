/*
 * Keeps every engine option in a fixed array of entries, each either a text option (a string plus
 * its parsed number) or a number option; the constructor marks the text indices and seeds
 * defaults. All getters and setters take one mutex. Number writes pass through Check, which
 * replaces out-of-range values, and each write that really changes a stored value sets that
 * option's bit in a change set. Handlers learn of changes only when NotifyChanged takes that set
 * and hands it on.
 */
#pragma once

// An options store in memory for engine tests: the engine's options with
// their defaults, types and value checks, any thread may read and set, and
// the test announces changes when it wants, as the real store does from its
// deferred call on the GUI thread.

#include "engine/option_change_event_handler.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <wx/string.h>

#include <climits>
#include <mutex>

namespace ks::test {

class CMemoryOptions final : public COptionsBase
{
public:
    CMemoryOptions()
    {
        // These indices become text options; every other entry stays a number option and refuses
        // SetStringOption input that does not parse as a number.
        for (unsigned int text : {5u, 6u, 7u, 13u, 28u, 29u, 30u, 31u, 32u, 34u, 36u, 37u, 38u}) {
            entries_[text].text = true;
        }
        // Defaults go straight into the entries, bypassing Check and leaving the change set empty,
        // so a fresh store has nothing to announce.
        const struct
        {
            unsigned int index;
            int value;
        } defaults[] = {
            {OPTION_USEPASV, 1},
            {OPTION_LIMITPORTS_LOW, 6000},
            {OPTION_LIMITPORTS_HIGH, 7000},
            {OPTION_NOEXTERNALONLOCAL, 1},
            {OPTION_TIMEOUT, 20},
            {OPTION_ALLOW_TRANSFERMODEFALLBACK, 1},
            {OPTION_RECONNECTCOUNT, 2},
            {OPTION_RECONNECTDELAY, 5},
            {OPTION_SPEEDLIMIT_INBOUND, 100},
            {OPTION_SPEEDLIMIT_OUTBOUND, 20},
            {OPTION_SOCKET_BUFFERSIZE_RECV, 4194304},
            {OPTION_SOCKET_BUFFERSIZE_SEND, 262144},
            {OPTION_LOGGING_FILESIZELIMIT, 10},
            {OPTION_SIZE_USETHOUSANDSEP, 1},
            {OPTION_SIZE_DECIMALPLACES, 1},
        };
        for (const auto& d : defaults) {
            entries_[d.index].number = d.value;
        }
    }

    int GetIntOption(unsigned int nID) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An index past the table reads as 0 instead of failing.
        return nID < kOptionCount ? entries_[nID].number : 0;
    }

    wxString GetStringOption(unsigned int nID) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (nID >= kOptionCount) {
            return wxString();
        }
        const Entry& e = entries_[nID];
        // A number option comes back as its decimal text, e.g. "20" for OPTION_TIMEOUT by default.
        return e.text ? e.value : wxString::Format("%d", e.number);
    }

    bool SetStringOption(unsigned int nID, const wxString& value) override
    {
        if (nID >= kOptionCount) {
            return false;
        }
        long number = 0;
        // Parsing happens before the lock is taken; a value outside int range, such as 3000000000
        // parsed into a 64-bit long, counts as not a number.
        const bool isNumber = value.ToLong(&number) && number >= INT_MIN && number <= INT_MAX;
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& e = entries_[nID];
        if (!e.text) {
            // Numeric text on a number option takes the same clamping path as SetIntOption; "abc"
            // returns false and leaves the value as it was.
            return isNumber && Store(nID, static_cast<int>(number));
        }
        // A text option stores any string without range checks, and its number is the parsed value
        // or 0, so GetIntOption gives 0 after "abc"; setting the same string again marks nothing
        // changed.
        if (e.value != value) {
            e.value = value;
            e.number = isNumber ? static_cast<int>(number) : 0;
            changed_.set(nID);
        }
        return true;
    }

    bool SetIntOption(unsigned int nID, int value) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Text options refuse integer writes, returning false with the value unchanged.
        return nID < kOptionCount && !entries_[nID].text && Store(nID, value);
    }

    // Hands every option changed since the last call to the option-change
    // handlers. Call it on the thread that plays the GUI thread.
    void NotifyChanged()
    {
        changed_options_t changed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The set is copied and cleared under the lock, but the handlers run after it is
            // released, so they can call the getters without deadlocking on the non-recursive
            // mutex.
            changed = changed_;
            changed_.reset();
        }
        COptionChangeEventHandler::DoNotify(changed);
    }

private:
    struct Entry
    {
        bool text{false};
        int number{0};
        wxString value;
    };

    // Expects mutex_ held and nID checked by the caller. It returns true even for an out-of-range
    // value, because Check replaces that value rather than refusing it; only a stored value that
    // differs marks the option changed.
    bool Store(unsigned int nID, int value)
    {
        value = Check(nID, value);
        if (entries_[nID].number != value) {
            entries_[nID].number = value;
            changed_.set(nID);
        }
        return true;
    }

    // The store's range checks for the engine's options.
    static int Check(unsigned int nID, int v)
    {
        // within keeps v inside [low, high] and otherwise substitutes the fallback, not the nearer
        // bound: OPTION_RECONNECTCOUNT set to 150 becomes 5, not 99.
        auto within = [v](int low, int high, int fallback) { return v >= low && v <= high ? v : fallback; };
        switch (nID) {
        case OPTION_LOGGING_DEBUGLEVEL:
            return within(0, 4, 0);
        case OPTION_RECONNECTCOUNT:
            return within(0, 99, 5);
        case OPTION_RECONNECTDELAY:
            return within(0, 999, 5);
        case OPTION_SPEEDLIMIT_INBOUND:
        case OPTION_SPEEDLIMIT_OUTBOUND:
            // Speed limits have no upper bound; negatives become 0.
            return v < 0 ? 0 : v;
        case OPTION_SPEEDLIMIT_BURSTTOLERANCE:
            return within(0, 2, 0);
        case OPTION_SOCKET_BUFFERSIZE_RECV:
            // -1 passes unchanged; 1000 lies outside 4096..4194304 and becomes -1 here, but 131072
            // for the send buffer.
            return v == -1 ? v : within(4096, 4194304, -1);
        case OPTION_SOCKET_BUFFERSIZE_SEND:
            return v == -1 ? v : within(4096, 4194304, 131072);
        case OPTION_SIZE_FORMAT:
        case OPTION_SIZE_DECIMALPLACES:
            return within(0, 3, 0);
        default:
            // Options not listed are stored exactly as given.
            return v;
        }
    }

    std::mutex mutex_;
    Entry entries_[kOptionCount];
    changed_options_t changed_;
};

}  // namespace ks::test
