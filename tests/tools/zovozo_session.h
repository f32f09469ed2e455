#pragma once

// Plays the client's side of zovozo's line protocol in the peer tests: starts
// the program, writes command lines and reads its events, answering quota
// requests as a client without a speed limit does unless told otherwise.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

namespace ks::zovozo::test {

struct Event
{
    char kind = 0;
    std::string text;
    std::vector<std::string> more;   // host-key requests: port and fingerprint lines
};

inline bool CarriesLine(char kind)
{
    return (kind >= '0' && kind <= '4') || kind == '8' || kind == '9' || kind == ':' || kind == ';' ||
           kind == '<' || (kind >= '?' && kind <= 'E');
}

class ZovozoSession
{
public:
    ZovozoSession()
    {
        std::string program = ks::test::ProgramDir() + "/zovozo";
        started_ = child_.Start({program, "-v"});
        EXPECT_TRUE(started_) << program;
        Event greeting = Next();
        EXPECT_EQ(greeting.kind, '0');
        EXPECT_EQ(greeting.text, "zoVozo started, protocol_version=2");
    }

    void Send(const std::string& line)
    {
        std::string text = line + "\n";
        ASSERT_TRUE(child_.Write(text.data(), text.size())) << line;
    }

    // The next event; kind 0 when the output ended.
    Event Next()
    {
        Event event;
        std::string kind;
        if (!ReadBytes(kind, 1)) {
            return event;
        }
        event.kind = kind[0];
        if (CarriesLine(event.kind)) {
            event.text = ReadLine();
        }
        if (event.kind == '8' && !event.text.empty() && (event.text[0] == '1' || event.text[0] == '2')) {
            event.more.push_back(ReadLine());
            event.more.push_back(ReadLine());
        }
        return event;
    }

    // Answer to quota requests: returns the line to send for direction 0/1.
    std::function<std::string(int direction)> quota = [](int direction) {
        return "-" + std::to_string(direction) + "-";
    };

    // Events up to and including the reply or done that ends a command.
    // Quota requests are answered; every event is kept in order.
    std::vector<Event> UntilEnd()
    {
        std::vector<Event> events;
        while (true) {
            Event e = Next();
            events.push_back(e);
            if (e.kind == '=' || e.kind == '>') {
                ++quotaRequests;
                Send(quota(e.kind == '=' ? 0 : 1));
            }
            if (e.kind == '0' || e.kind == '1' || e.kind == 0) {
                return events;
            }
        }
    }

    // Runs a command; true when it succeeded (a reply, or done "1").
    bool Run(const std::string& line, std::vector<Event>* events = nullptr)
    {
        Send(line);
        auto all = UntilEnd();
        if (events) {
            *events = all;
        }
        return Succeeded(all);
    }

    static bool Succeeded(const std::vector<Event>& events)
    {
        return !events.empty() && (events.back().kind == '0' || (events.back().kind == '1' && events.back().text == "1"));
    }

    // open; the host key is answered with `hostKeyAnswer` when asked, every
    // password prompt with the next of `passwords` (the last one repeated).
    std::vector<Event> Open(const ks::test::SshdPeer& peer, const std::vector<std::string>& passwords,
                            const std::string& hostKeyAnswer = "y")
    {
        Send("open \"" + ks::test::SshdPeer::User() + "@127.0.0.1\" " + std::to_string(peer.Port()));
        std::vector<Event> events;
        size_t nextPassword = 0;
        while (true) {
            Event e = Next();
            events.push_back(e);
            if (e.kind == '8' && !e.text.empty() && (e.text[0] == '1' || e.text[0] == '2')) {
                Send(hostKeyAnswer);
            } else if (e.kind == '8' && !e.text.empty() && e.text[0] == '0') {
                Send(passwords.empty() ? "" : passwords[std::min(nextPassword++, passwords.size() - 1)]);
            } else if (e.kind == '0' || e.kind == '1' || e.kind == 0) {
                return events;
            }
        }
    }

    // Closes the program's input; true when it then ends by itself.
    void CloseInput() { child_.Kill(); }

    int quotaRequests = 0;

private:
    bool ReadBytes(std::string& out, size_t count)
    {
        while (buffer_.size() < count) {
            char chunk[65536];
            ssize_t n = child_.Read(chunk, sizeof chunk);
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, size_t(n));
        }
        out = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return true;
    }

    std::string ReadLine()
    {
        while (buffer_.find('\n') == std::string::npos) {
            char chunk[65536];
            ssize_t n = child_.Read(chunk, sizeof chunk);
            if (n <= 0) {
                ADD_FAILURE() << "output ended inside a line";
                return {};
            }
            buffer_.append(chunk, size_t(n));
        }
        size_t lf = buffer_.find('\n');
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
    }

    platform::ChildProcess child_;
    bool started_ = false;
    std::string buffer_;
};

inline const Event* Find(const std::vector<Event>& events, char kind)
{
    for (const auto& e : events) {
        if (e.kind == kind) {
            return &e;
        }
    }
    return nullptr;
}

inline int Count(const std::vector<Event>& events, char kind)
{
    int n = 0;
    for (const auto& e : events) {
        n += e.kind == kind;
    }
    return n;
}

}  // namespace ks::zovozo::test
