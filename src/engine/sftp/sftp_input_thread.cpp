/*
 * Runs a reader thread over the SFTP program's output. Entry reads one kind byte, and ReadEvent
 * decodes the payload through ReadLine, ReadNumber and NextByte, which share one buffer refilled
 * by Fill. Only this thread touches the buffer cursors; the event queue under m_sync is the one
 * state shared with the engine thread. QueueEvent posts a CSftpEvent only when the queue was
 * empty, and the engine drains the whole batch with TakeEvents. When reading stops for any reason,
 * a terminate event is posted.
 */
#include "engine/sftp/sftp_input_thread.h"

#include "engine/event_loop.h"
#include "engine/notification.h"
#include "engine/process.h"
#include "engine/sftp/sftp_control_socket.h"
#include "engine/thread_logging_options.h"

#include <wx/translation.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

// The buffer is allocated once. m_begin equals m_end while it is empty, so the first read calls
// Fill.
CSftpInputThread::CSftpInputThread(CSftpControlSocket& owner, CProcess& process, COptionsBase& options)
    : m_owner(owner)
    , m_process(process)
    , m_options(options)
    , m_buffer(new char[kBufferSize])
{
}

CSftpInputThread::~CSftpInputThread()
{
    Join();
}

// A thread that cannot start throws std::system_error, which becomes false; Join then does
// nothing, since the thread is not joinable.
bool CSftpInputThread::Run()
{
    try {
        m_thread = std::thread([this] { Entry(); });
    }
    catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CSftpInputThread::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// The swap hands the whole queue over while holding the lock only briefly. It also leaves the
// queue empty, so the next QueueEvent posts a fresh wake-up.
CSftpInputThread::EventQueue CSftpInputThread::TakeEvents()
{
    EventQueue taken;
    std::lock_guard<std::mutex> lock(m_sync);
    taken.swap(m_events);
    return taken;
}

// The logging options are copied for this thread before reading. The loop ends when the kind byte
// cannot be read or a payload fails.
void CSftpInputThread::Entry()
{
    CThreadLoggingOptions::Update(m_options);
    for (;;) {
        unsigned char kindChar = 0;
        if (NextByte(kindChar) != ReadResult::ok) {
            break;
        }
        if (!ReadEvent(kindChar)) {
            break;
        }
    }
    m_owner.event_loop_.SendEvent(&m_owner, new CTerminateEvent);
}

bool CSftpInputThread::ReadEvent(unsigned char kindChar)
{
    // The unsigned cast makes bytes below '0' wrap to large values, so the one range check catches
    // them: '3' gives 3, '/' gives 255. Rejected kinds are logged and skipped, and reading goes
    // on.
    const unsigned int kind = static_cast<unsigned char>(kindChar - '0');
    if (kind >= kSftpEventKindCount || kind == 7) {
        m_owner.LogMessage(LogMessageType::DebugInfo, "Unknown eventType: %s",
                           wxString(static_cast<wxUniChar>(kindChar)));
        return true;
    }

    t_sftpEvent event;
    event.kind = static_cast<SftpEventKind>(kind);
    switch (event.kind) {
    // These four kinds carry no payload.
    case SftpEventKind::received:
    case SftpEventKind::sent:
    case SftpEventKind::quotaInbound:
    case SftpEventKind::quotaOutbound:
        break;
    case SftpEventKind::request:
        return ReadRequest();
    case SftpEventKind::transfer:
        if (!ReadNumber(event.number)) {
            return false;
        }
        // A transfer count of zero is dropped without queuing an event.
        if (!event.number) {
            return true;
        }
        break;
    default:
        // Every other kind carries one line of text.
        if (!ReadLine(event.text)) {
            return false;
        }
        break;
    }
    QueueEvent(std::move(event));
    return true;
}

// The first character of the line selects the form. '0' is a plain request whose text is the rest
// of the line. '1' and '2' are host-key questions followed by a port line and a fingerprint line,
// with '2' passed as the notification's flag. Other types are ignored while reading goes on, but
// an empty or unreadable line ends reading.
bool CSftpInputThread::ReadRequest()
{
    wxString line;
    if (!ReadLine(line) || line.empty()) {
        return false;
    }

    const wxUniChar type = line[0];
    if (type == '0') {
        t_sftpEvent event;
        event.kind = SftpEventKind::request;
        event.text = line.Mid(1);
        QueueEvent(std::move(event));
        return true;
    }
    if (type != '1' && type != '2') {
        return true;
    }

    wxString portLine;
    if (!ReadLine(portLine)) {
        return false;
    }
    unsigned long port = 0;
    // The port must start with a digit, parse in base 10 and be at most 65535: "22" passes, while
    // "+22" and "70000" end reading.
    if (portLine.empty() || portLine[0] < '0' || portLine[0] > '9' || !portLine.ToULong(&port, 10) || port > 65535) {
        return false;
    }
    wxString fingerprint;
    if (!ReadLine(fingerprint)) {
        return false;
    }

    // The question keeps its place among the events: the engine thread asks
    // it once it has handled everything the program said before.
    t_sftpEvent event;
    event.kind = SftpEventKind::request;
    event.hostKey = std::make_unique<CHostKeyNotification>(line.Mid(1), static_cast<int>(port), fingerprint,
                                                           type == '2');
    QueueEvent(std::move(event));
    return true;
}

// Copies bytes buffer by buffer up to the LF, refilling as needed. Bytes past kMaxLineBytes are
// consumed but dropped, so a 5000-byte line keeps 4095 bytes and the next line still starts in
// step.
bool CSftpInputThread::ReadLine(wxString& line)
{
    std::string bytes;
    for (;;) {
        if (m_begin == m_end) {
            const ReadResult result = Fill();
            if (result != ReadResult::ok) {
                LogReadFailure(result);
                line.clear();
                return false;
            }
        }
        const char* start = m_buffer.get() + m_begin;
        const size_t available = m_end - m_begin;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t length = lf ? static_cast<size_t>(lf - start) : available;
        if (bytes.size() < kMaxLineBytes) {
            bytes.append(start, std::min(length, kMaxLineBytes - bytes.size()));
        }
        // The LF is consumed but not kept.
        m_begin += lf ? length + 1 : length;
        if (lf) {
            break;
        }
    }

    while (!bytes.empty() && bytes.back() == '\r') {
        bytes.pop_back();
    }
    line = m_owner.ConvertProgramText(bytes.data(), bytes.size());
    // Failed conversion shows as empty text from non-empty bytes; an empty line converts to empty
    // text and succeeds.
    if (!bytes.empty() && line.empty()) {
        m_owner.LogMessage(LogMessageType::Error, _("Failed to convert reply to local character set."));
        return false;
    }
    return true;
}

bool CSftpInputThread::ReadNumber(int64_t& number)
{
    number = 0;
    bool fits = true;
    for (;;) {
        unsigned char byte = 0;
        const ReadResult result = NextByte(byte);
        if (result != ReadResult::ok) {
            LogReadFailure(result);
            number = 0;
            return false;
        }
        if (byte == '\n') {
            break;
        }
        if (byte < '0' || byte > '9') {
            continue;
        }
        const int digit = byte - '0';
        // Checked before multiplying: number*10+digit stays within the maximum exactly when number
        // <= (max-digit)/10. After an overflow the digits are still consumed up to the LF so the
        // stream stays in step. Non-digits are skipped, so "-5" reads as 5.
        if (number > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            fits = false;
        }
        else {
            number = number * 10 + digit;
        }
    }
    if (!fits) {
        number = 0;
    }
    return fits;
}

void CSftpInputThread::LogReadFailure(ReadResult result)
{
    if (result == ReadResult::end) {
        m_owner.LogMessage(LogMessageType::DebugWarning, "Unexpected EOF.");
    }
    else {
        m_owner.LogMessage(LogMessageType::DebugWarning, "Uknown input stream error");
    }
}

CSftpInputThread::ReadResult CSftpInputThread::NextByte(unsigned char& byte)
{
    if (m_begin == m_end) {
        const ReadResult result = Fill();
        if (result != ReadResult::ok) {
            return result;
        }
    }
    byte = static_cast<unsigned char>(m_buffer[m_begin++]);
    return ReadResult::ok;
}

CSftpInputThread::ReadResult CSftpInputThread::Fill()
{
    // One read fills the whole buffer. The cursors reset only on success, and Fill is only called
    // once the buffer is used up.
    const int read = m_process.Read(m_buffer.get(), kBufferSize);
    if (read < 0) {
        return ReadResult::error;
    }
    if (read == 0) {
        return ReadResult::end;
    }
    m_begin = 0;
    m_end = static_cast<size_t>(read);
    return ReadResult::ok;
}

void CSftpInputThread::QueueEvent(t_sftpEvent&& event)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_sync);
        wasEmpty = m_events.empty();
        m_events.push_back(std::move(event));
    }
    // The wake-up is posted outside the lock, and only on the change from empty to non-empty.
    if (wasEmpty) {
        m_owner.event_loop_.SendEvent(&m_owner, new CSftpEvent);
    }
}
