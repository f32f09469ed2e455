/*
 * Builds a layered stream on one CSocket: a plain CSocketBackend, or a CProxySocket that gives way
 * to a fresh plain backend once its connection event arrives, with a CTlsSocket replacing the
 * plain layer when TLS is wanted. backend_ points at whichever layer currently carries the bytes.
 * Socket events reach operator(), which records each under a source name and then drives the
 * connect, read, flush and close handling. Test-thread methods post closures through Call(), which
 * waits on a ticket counter. They also wait on one condition variable that guards the recorded
 * events, log, received bytes, certificate requests and connection flags.
 */
#pragma once

// A small connection owner for tests of the byte-stream layers, playing the
// part the control connection plays: it connects its socket directly or
// through a proxy, puts TLS on top when asked, reads everything a `read`
// event offers, flushes queued bytes on `write`, and records the events,
// the log lines and the certificate requests it sees. Certificate requests
// are answered by the test's policy, through the loop as the engine would.
//
// Every backend call happens on the loop thread; the test thread only
// starts things with Call() and waits for what was recorded.

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/logger.h"
#include "engine/net/proxy_socket.h"
#include "engine/net/rate_limiter.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/socket_events.h"
#include "engine/net/tls_socket.h"
#include "engine/net/tls_socket_owner.h"
#include "engine/notification.h"
#include "engine/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

// Serves as its own event handler, TLS owner and logger, so every layer it builds reports back to
// this one object.
class StreamOwner final : public CEventHandler, public CTlsSocketOwner, public CLogger
{
public:
    enum class CertAnswer
    {
        trust,
        refuse,
        // Until Answer().
        hold
    };

    // DoStart copies the whole plan into plan_, so later changes to the caller's Plan have no
    // effect.
    struct Plan
    {
        std::string host{"127.0.0.1"};
        unsigned int port{};
        bool tls{false};
        // A data connection: the control connection's owner.
        StreamOwner* primary{nullptr};
        bool resume{true};
        // The name the certificate must carry; empty: the TLS layer's choice.
        std::string tls_host;
        // With any type but unknown, the socket connects to proxy_host:proxy_port, and host:port
        // go to the proxy handshake as the target.
        CProxySocket::ProxyType proxy{CProxySocket::unknown};
        std::string proxy_host{"127.0.0.1"};
        unsigned int proxy_port{};
        std::string proxy_user;
        std::string proxy_password;
        // The certificate request names this server when set.
        bool with_server{true};
        // Reads on every `read` event; without it the test reads itself.
        bool auto_read{true};
        // Asks for the TLS shutdown right after the handshake started.
        bool shutdown_during_handshake{false};
        // SO_SNDBUF of the socket; -1 leaves the system's.
        int send_buffer{-1};
    };

    StreamOwner(CEventLoop& loop, CRateLimiter& limiter)
        : CEventHandler(loop)
        , limiter_(limiter)
    {
    }

    ~StreamOwner() override
    {
        // Reset runs through Call so the layers are torn down on the loop thread before the
        // handler leaves the loop.
        Call([this] { Reset(); });
        RemoveHandler();
    }

    // Runs `fn` on the loop thread and returns when it has run.
    void Call(std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int ticket = ++calls_sent_;
        // The lock is dropped while sending because OnCall on the loop thread needs mutex_ to
        // publish the ticket; calling this from the loop thread itself would wait forever, since
        // the event could never be dispatched.
        lock.unlock();
        event_loop_.SendEvent(this, new CCallEvent(std::move(fn), ticket));
        lock.lock();
        cond_.wait(lock, [&] { return calls_done_ >= ticket; });
    }

    // Starts the connection as the plan says; the rest arrives as events.
    void Start(const Plan& plan)
    {
        // Returns once DoStart has issued the connect; whether it succeeds arrives later through
        // socket events.
        Call([this, plan] { DoStart(plan); });
    }

    // Applies to certificate requests arriving after the call; a request already held stays held
    // until Answer.
    void SetCertAnswer(CertAnswer answer) { answer_ = answer; }

    // Puts TLS on the running plain connection (after "AUTH TLS").
    void StartTls(const std::string& tlsHost = {})
    {
        Call([this, tlsHost] {
            plan_.tls = true;
            plan_.tls_host = tlsHost;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Clearing connected_ makes WaitConnected wait for the TLS layer; OnConnect then
                // finds tls set and no TLS layer, and builds one over the socket in place of the
                // plain backend.
                connected_ = false;
            }
            OnConnect();
        });
    }

    // Answers a held certificate request.
    void Answer(bool trusted)
    {
        Call([this, trusted] {
            // Does nothing once the TLS layer is gone, e.g. after Reset.
            if (tls_) {
                tls_->TrustCurrentCert(trusted);
            }
        });
    }

    // Queues bytes and writes what the stream takes now.
    void Send(const std::string& bytes)
    {
        Call([this, bytes] {
            // Bytes the stream does not take now stay in pending_ and go out on a later write
            // event.
            pending_ += bytes;
            Flush();
        });
    }

    // The stream is up: plain after the connect (or the proxy's handshake),
    // TLS once the certificate was trusted. False when it closed first or
    // nothing happened within 10 s.
    bool WaitConnected()
    {
        // A close also ends the wait, so a failed connect returns false at once instead of after
        // 10 s.
        return WaitFor([this] { return connected_ || closed_; }) && connected_;
    }

    bool WaitClosed()
    {
        return WaitFor([this] { return closed_; });
    }

    // Waits until `done` holds for the bytes received so far.
    std::string WaitReceived(const std::function<bool(const std::string&)>& done)
    {
        std::string result;
        // result is copied inside the predicate, under the lock, so it matches what was tested; a
        // close ends the wait with whatever had arrived.
        WaitFor([&] {
            result = received_;
            return done(received_) || closed_;
        });
        return result;
    }

    std::string WaitReceivedUntil(const std::string& marker)
    {
        return WaitReceived([&](const std::string& r) { return r.find(marker) != std::string::npos; });
    }

    // Waits until a log line contains `text`.
    bool WaitForLog(const std::string& text)
    {
        // Uses HasLogLocked because WaitFor evaluates the predicate with mutex_ already held.
        return WaitFor([&] { return HasLogLocked(text); });
    }

    // Waits until an event equals `text` ("tls read 0", "backend write 0").
    bool WaitForEvent(const std::string& text)
    {
        // Needs an exact match, unlike the substring search of WaitForLog.
        return WaitFor([&] { return std::find(events_.begin(), events_.end(), text) != events_.end(); });
    }

    bool WaitForRequest()
    {
        // Holds once any certificate request has been recorded, answered or not.
        return WaitFor([this] { return !requests_.empty(); });
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    bool HasLog(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return HasLogLocked(text);
    }

    std::string LogText()
    {
        std::string text;
        for (const std::string& line : Log()) {
            text += line + "\n";
        }
        return text;
    }

    std::vector<CCertificateNotification> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copies of the notifications; the originals are freed inside SendAsyncRequest.
        return requests_;
    }

    std::string Received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    bool Connected()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return connected_;
    }

    int CloseError()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return close_error_;
    }

    // Loop thread only (inside Call()).
    CTlsSocket* Tls() { return tls_.get(); }
    CBackend* Backend() { return backend_; }
    CSocket* Socket() { return socket_.get(); }
    CProxySocket* Proxy() { return proxy_.get(); }

    // Drops the stream and the socket.
    void Reset()
    {
        // Layers built on the socket go first, then the socket is closed and freed; clearing
        // backend_ means later socket events are still recorded but no longer acted on.
        tls_.reset();
        proxy_.reset();
        plain_.reset();
        backend_ = nullptr;
        if (socket_) {
            socket_->Close();
            socket_.reset();
        }
    }

    // CTlsSocketOwner
    CLogger& GetLogger() override { return *this; }
    CRateLimiter& GetRateLimiter() override { return limiter_; }
    CTlsTrustAnchors GetTrustAnchors() const override { return {}; }
    // Null when the plan had with_server off, so the certificate request then names no server.
    const CServer* GetCurrentServer() const override { return server_ ? server_.get() : nullptr; }
    void SendAsyncRequest(CAsyncRequestNotification* request) override
    {
        // The request is owned here and freed on return, after a copy went into requests_; any
        // other request kind fails the test, and ASSERT_EQ returns from this function.
        std::unique_ptr<CAsyncRequestNotification> owned(request);
        ASSERT_EQ(request->GetRequestID(), RequestId::certificate);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(*static_cast<CCertificateNotification*>(request));
            cond_.notify_all();
        }
        // The verdict is posted as a ticket-0 event instead of being given inside this call, so
        // the TLS layer receives it on a later loop turn.
        if (answer_ != CertAnswer::hold) {
            const bool trusted = answer_ == CertAnswer::trust;
            event_loop_.SendEvent(this, new CCallEvent(
                                            [this, trusted] {
                                                if (tls_) {
                                                    tls_->TrustCurrentCert(trusted);
                                                }
                                            },
                                            0));
        }
    }

    // CLogger
    bool IsLogged(LogMessageType) const override { return true; }
    void LogMessageRaw(LogMessageType type, const wxString& text) const override
    {
        // Indexed by the numeric value of LogMessageType, so the names must follow the enum's
        // order; a line reads e.g. "Command: USER x".
        static const char* const names[] = {"Status",     "Error",        "Command",      "Response", "DebugWarning",
                                            "DebugInfo", "DebugVerbose", "DebugDebug", "RawList"};
        // mutex_, cond_ and log_ are mutable so this const override can append.
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(std::string(names[static_cast<int>(type)]) + ": " + text.ToStdString(wxConvUTF8));
        cond_.notify_all();
    }

private:
    struct call_event_type {};
    using CCallEvent = CEvent<call_event_type, std::function<void()>, int>;

    bool HasLogLocked(const std::string& text) const
    {
        for (const std::string& line : log_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool WaitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // False when 10 s pass without done holding; done always runs with mutex_ held.
        return cond_.wait_for(lock, std::chrono::seconds(10), done);
    }

    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        cond_.notify_all();
    }

    void operator()(const CEventBase& ev) override
    {
        dispatch<CSocketEvent, CHostAddressEvent, CCallEvent>(ev, this, &StreamOwner::OnSocketEvent,
                                                              &StreamOwner::OnHostAddress, &StreamOwner::OnCall);
    }

    void OnCall(const std::function<void()>& fn, int ticket)
    {
        fn();
        // Ticket 0 marks posts from SendAsyncRequest that no Call waits for, so calls_done_ is
        // left alone.
        if (ticket) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_done_ = ticket;
            cond_.notify_all();
        }
    }

    void DoStart(const Plan& plan)
    {
        plan_ = plan;
        if (plan.with_server) {
            server_ = std::make_unique<CServer>();
            server_->SetHost(plan.host, plan.port);
        }
        socket_ = std::make_unique<CSocket>(this);
        // Only the send buffer size comes from the plan; the receive side gets -1.
        socket_->SetBufferSizes(-1, plan.send_buffer);
        plain_ = std::make_unique<CSocketBackend>(*this, *socket_, limiter_);
        backend_ = plain_.get();
        if (plan.proxy != CProxySocket::unknown) {
            // The plain backend just made is dropped again; the proxy layer takes the socket and
            // serves as backend until OnConnect swaps back.
            plain_.reset();
            proxy_ = std::make_unique<CProxySocket>(*this, *socket_, *this);
            backend_ = proxy_.get();
            const int res = proxy_->StartHandshake(plan.proxy, wxString::FromUTF8(plan.host), plan.port,
                                                   wxString::FromUTF8(plan.proxy_user),
                                                   wxString::FromUTF8(plan.proxy_password));
            Record("handshake " + std::to_string(res));
            // Any handshake result but EINPROGRESS ends the stream with that result as the close
            // error, before any connect is attempted.
            if (res != EINPROGRESS) {
                Closed(res);
                return;
            }
            // The connect call's return is recorded as "connect N"; the outcome comes later as a
            // connection event.
            Record("connect " + std::to_string(socket_->Connect(plan.proxy_host, plan.proxy_port)));
            return;
        }
        Record("connect " + std::to_string(socket_->Connect(plan.host, plan.port)));
    }

    void OnHostAddress(CSocketEventSource*, const wxString& address)
    {
        Record("address " + address.ToStdString());
    }

    std::string SourceName(CSocketEventSource* source) const
    {
        // Each layer is compared through its CSocketEventSource base; a source matching no current
        // layer, such as a layer already replaced, records as "other".
        if (tls_ && source == static_cast<CSocketEventSource*>(tls_.get())) {
            return "tls";
        }
        if (proxy_ && source == static_cast<CSocketEventSource*>(proxy_.get())) {
            return "proxy";
        }
        if (plain_ && source == static_cast<CSocketEventSource*>(plain_.get())) {
            return "backend";
        }
        if (socket_ && source == socket_.get()) {
            return "socket";
        }
        return "other";
    }

    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error)
    {
        static const char* const names[] = {"connection_next", "connection", "read", "write", "close"};
        Record(SourceName(source) + " " + names[static_cast<int>(type)] + " " + std::to_string(error));
        // After Reset nothing is read, written or closed; the event above is still recorded.
        if (!backend_) {
            return;
        }
        switch (type) {
        case SocketEventType::connection:
            // A nonzero error closes with that error; zero moves on to the proxy swap, TLS setup
            // or marking the stream connected.
            if (error) {
                Closed(error);
            }
            else {
                OnConnect();
            }
            break;
        case SocketEventType::read:
            if (plan_.auto_read) {
                ReadAll();
            }
            break;
        case SocketEventType::write:
            Flush();
            break;
        case SocketEventType::close:
            // Buffered bytes are drained before closing, with read errors only recorded, so
            // close_error_ takes the close event's own error.
            if (plan_.auto_read) {
                ReadAll(false);
            }
            Closed(error);
            break;
        case SocketEventType::connection_next:
            break;
        }
    }

    void OnConnect()
    {
        // While the proxy layer still holds the socket, the socket is released and a fresh plain
        // backend goes on top, so TLS or the test's reads work directly on the proxied connection.
        if (proxy_ && proxy_->GetSocket()) {
            proxy_->ReleaseSocket();
            plain_ = std::make_unique<CSocketBackend>(*this, *socket_, limiter_);
            backend_ = plain_.get();
        }
        // Runs once per TLS start: with tls_ set, a later connection event falls through and marks
        // the stream connected.
        if (plan_.tls && !tls_) {
            plain_.reset();
            tls_ = std::make_unique<CTlsSocket>(*this, *socket_, *this);
            backend_ = tls_.get();
            if (!tls_->Init()) {
                Closed(-1);
                return;
            }
            // A data connection passes its primary's TLS layer, null when there is no primary or
            // it has no TLS, together with plan_.resume.
            CTlsSocket* primary = plan_.primary ? plan_.primary->tls_.get() : nullptr;
            const int res = tls_->Handshake(primary, plan_.resume, wxString::FromUTF8(plan_.tls_host));
            Record("handshake " + std::to_string(res));
            // A handshake result of 2 closes with -1; any other result waits for further events.
            if (res == 2) {
                Closed(-1);
            }
            else if (plan_.shutdown_during_handshake) {
                Record("shutdown " + std::to_string(tls_->Shutdown()));
            }
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
        cond_.notify_all();
    }

    // A read error ends the stream, unless a close is being handled.
    void ReadAll(bool closeOnError = true)
    {
        // Reads 16 KiB chunks until the backend reports EAGAIN, end of stream or an error, so one
        // read event empties everything buffered.
        char buffer[16384];
        for (;;) {
            int error = 0;
            const int read = backend_->Read(buffer, sizeof(buffer), error);
            if (read > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buffer, static_cast<size_t>(read));
                cond_.notify_all();
                continue;
            }
            if (read == 0) {
                // End of stream is only recorded; closed_ waits for the close event.
                Record("eof");
            }
            else if (error != EAGAIN) {
                Record("read error " + std::to_string(error));
                if (closeOnError) {
                    Closed(error);
                }
            }
            return;
        }
    }

    void Flush()
    {
        // Stops on EAGAIN and keeps the rest for the next write event; other errors are recorded
        // and the bytes stay queued.
        while (backend_ && !pending_.empty()) {
            int error = 0;
            const int written = backend_->Write(pending_.data(), static_cast<unsigned int>(pending_.size()), error);
            if (written < 0) {
                if (error != EAGAIN) {
                    Record("write error " + std::to_string(error));
                }
                return;
            }
            // A write taking 10 of 25 bytes leaves 15 queued and the loop tries again.
            pending_.erase(0, static_cast<size_t>(written));
        }
    }

    // Tears down no layers; it only ends waits, and a later call overwrites close_error_.
    void Closed(int error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        close_error_ = error;
        cond_.notify_all();
    }

    CRateLimiter& limiter_;
    Plan plan_;
    // Atomic because the test thread sets it while SendAsyncRequest reads it on the loop thread.
    std::atomic<CertAnswer> answer_{CertAnswer::trust};
    std::unique_ptr<CServer> server_;
    std::unique_ptr<CSocket> socket_;
    std::unique_ptr<CSocketBackend> plain_;
    std::unique_ptr<CProxySocket> proxy_;
    std::unique_ptr<CTlsSocket> tls_;
    // Non-owning; points into plain_, proxy_ or tls_, whichever is on top.
    CBackend* backend_{nullptr};
    std::string pending_;

    mutable std::mutex mutex_;
    mutable std::condition_variable cond_;
    // calls_sent_ counts tickets handed out by Call; calls_done_ holds the ticket finished last on
    // the loop thread.
    int calls_sent_{0};
    int calls_done_{0};
    std::vector<std::string> events_;
    mutable std::vector<std::string> log_;
    std::vector<CCertificateNotification> requests_;
    std::string received_;
    bool connected_{false};
    bool closed_{false};
    int close_error_{0};
};

}  // namespace ks::test
