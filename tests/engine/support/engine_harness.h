#pragma once

// One engine as its owner sees it: a target that counts the wxKsEvents the
// engine posts (without a running main loop), and the notifications taken
// from the engine so far, with helpers that wait for the end of a command.

#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/ks_event.h"
#include "engine/notification.h"

#include <wx/event.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

// Takes queued events over without a main loop and counts them.
class CEventCounter final : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        std::unique_ptr<wxEvent> owned(event);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (owned->GetEventType() == EVT_ENGINE_NOTIFICATION) {
            ++m_events;
            m_lastEngine = static_cast<wxKsEvent&>(*owned).engine_;
        }
        m_cond.notify_all();
    }

    int Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    CKestrelonEngine* LastEngine()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastEngine;
    }

    // Until more than `seen` events arrived or `ms` passed.
    bool WaitBeyond(int seen, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_events > seen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_events{0};
    CKestrelonEngine* m_lastEngine{nullptr};
};

class CEngineHarness final
{
public:
    explicit CEngineHarness(CKestrelonEngineContext& context)
        : engine(context)
    {
        engine.Init(&events);
    }

    CKestrelonEnginePrivate& Core() { return CKestrelonEnginePrivate::Get(engine); }

    // Takes every waiting notification into the backlog.
    void Drain()
    {
        while (auto notification = engine.GetNextNotification()) {
            if (notification->GetID() == NotificationId::logmsg) {
                const auto& line = static_cast<const CLogmsgNotification&>(*notification);
                log.push_back(line.msg);
            }
            backlog.push_back(std::move(notification));
        }
    }

    // Takes the first notification of that kind out of the backlog, waiting
    // up to `ms` milliseconds for it; null when none came. Notifications of
    // other kinds stay in the backlog.
    template<typename T>
    std::unique_ptr<T> WaitFor(NotificationId id, int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const int seen = events.Count();
            Drain();
            for (auto it = backlog.begin(); it != backlog.end(); ++it) {
                if ((*it)->GetID() == id) {
                    std::unique_ptr<T> found(static_cast<T*>(it->release()));
                    backlog.erase(it);
                    return found;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return nullptr;
            }
            events.WaitBeyond(seen, 50);
        }
    }

    // Drains until at least `count` log lines arrived or `ms` passed.
    bool WaitForLogLines(size_t count, int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const int seen = events.Count();
            Drain();
            if (log.size() >= count) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            events.WaitBeyond(seen, 50);
        }
    }

    // The reply code of the command's end, or -1 when none came in time.
    int WaitForReply(Command* id = nullptr, int ms = 5000)
    {
        auto operation = WaitFor<COperationNotification>(NotificationId::operation, ms);
        if (!operation) {
            return -1;
        }
        if (id) {
            *id = operation->commandId;
        }
        return operation->nReplyCode;
    }

    bool Logged(const wxString& line) const
    {
        for (const auto& l : log) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    // Lines of the log so far that start with `prefix`.
    std::vector<wxString> LogLinesStartingWith(const wxString& prefix)
    {
        Drain();
        std::vector<wxString> lines;
        for (const auto& l : log) {
            if (l.StartsWith(prefix)) {
                lines.push_back(l);
            }
        }
        return lines;
    }

    CEventCounter events;
    CKestrelonEngine engine;
    std::deque<std::unique_ptr<CNotification>> backlog;
    std::vector<wxString> log;
};

}  // namespace ks::test
