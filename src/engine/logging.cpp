/*
 * Writes the engine's log messages. Each message is filtered by the calling thread's logging
 * options and masked for passwords. It is then queued as a notification on the engine and appended
 * as one line to the log file that all loggers of the process share. The file state is one
 * function-local static guarded by a re-entrant mutex, and a count of loggers lets the last one
 * close the file. The file options are read on the first line written, and before each write the
 * file is rotated once it has passed its size limit.
 */
#include "engine/logging.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/sync.h"
#include "engine/thread_logging_options.h"
#include "platform/file_lock.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One prefix per LogMessageType value, 0 (Status) through 8 (RawList); LogToFile indexes the
// prefix table by the enum's value.
constexpr int kTypeCount = 9;
// Upper bound of the size-limit option in MiB: 2000 MiB is 2097152000 bytes, which fits an
// int64_t.
constexpr int64_t kMaxLimitMiB = 2000;

// The log file every logger of the process shares. The lock is re-entrant:
// a logger reports its own file errors through itself while it holds it.
struct LogFile
{
    CMutex mutex;
    // Number of live CLogging objects; the destructor that brings it to zero closes the file.
    int loggers{0};
    // True once the options were read, whether or not a file was opened; cleared when the last
    // logger goes.
    bool initialised{false};
    wxString name;
    int fd{-1};
    int64_t sizeLimit{0};  // bytes; 0: never rotate
    // Written into every line, so lines from processes sharing one file can be told apart.
    unsigned int pid{0};
    wxString prefixes[kTypeCount];

    void Close()
    {
        if (fd != -1) {
            close(fd);
            fd = -1;
        }
    }
};

LogFile& SharedLogFile()
{
    static LogFile file;
    return file;
}

// Appends, creates the file for the user alone, never passes it to a child.
int OpenLogFile(const wxString& name)
{
    int fd;
    do {
        fd = open(name.fn_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

bool FileSize(int fd, int64_t& size)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    size = st.st_size;
    return true;
}

wxString ErrorText(int error)
{
    return wxSysErrorMsgStr(static_cast<unsigned long>(error));
}

bool StartsWithWord(const wxString& text, const char* word)
{
    const wxString w(word);
    // Needs the word in any case and then a space: "pass abc" matches PASS, while "PASS" alone and
    // "PASSWORD abc" do not.
    return text.length() > w.length() && text.Left(w.length()).IsSameAs(w, false) && text[w.length()] == ' ';
}

}  // namespace

CLogging::CLogging(CKestrelonEnginePrivate& engine)
    : m_engine(engine)
{
    LogFile& file = SharedLogFile();
    CScopedLock lock(file.mutex);
    ++file.loggers;
}

CLogging::~CLogging()
{
    LogFile& file = SharedLogFile();
    CScopedLock lock(file.mutex);
    // The last logger closes the file and clears initialised, so the next logger created reads the
    // file options again.
    if (--file.loggers == 0) {
        file.Close();
        file.initialised = false;
    }
}

bool CLogging::ShouldLog(LogMessageType type)
{
    // With debug level 2, DebugWarning and DebugInfo pass and DebugVerbose and DebugDebug do not;
    // level 0 passes no debug type.
    switch (type) {
    case LogMessageType::DebugWarning:
        return CThreadLoggingOptions::DebugLevel() != 0;
    case LogMessageType::DebugInfo:
        return CThreadLoggingOptions::DebugLevel() >= 2;
    case LogMessageType::DebugVerbose:
        return CThreadLoggingOptions::DebugLevel() >= 3;
    case LogMessageType::DebugDebug:
        return CThreadLoggingOptions::DebugLevel() == 4;
    case LogMessageType::RawList:
        return CThreadLoggingOptions::RawListing() != 0;
    default:
        return true;
    }
}

void CLogging::LogMessageRaw(LogMessageType type, const wxString& text) const
{
    // Responses and commands always pass; lines of a listing only with the
    // raw listing option on.
    if (!ShouldLog(type)) {
        return;
    }
    Dispatch(type, text);
}

wxString CLogging::MaskSecrets(LogMessageType type, const wxString& text)
{
    if (type != LogMessageType::Command) {
        return text;
    }
    for (const char* word : {"PASS", "ACCT"}) {
        if (StartsWithWord(text, word)) {
            // Keeps the first five characters, the word and its space in their original case:
            // "PASS abc" becomes "PASS ****".
            return text.Left(5) + "****";
        }
    }
    return text;
}

wxString CLogging::Format(const wxString& format)
{
    // What printf would make of a format without conversions, without
    // reading arguments that are not there.
    wxString text;
    text.reserve(format.length());
    // Copies every character and skips the second of each "%%" pair: "50%% done" gives "50% done",
    // and a lone "%" stays as it is.
    for (auto it = format.begin(); it != format.end(); ++it) {
        text += *it;
        if (*it == '%' && it + 1 != format.end() && *(it + 1) == '%') {
            ++it;
        }
    }
    return text;
}

wxString CLogging::SourceLine(const char* sourceFile, int line, const void* caller, const wxString& message)
{
    // A null source file gives an empty name, so the line starts with "(<line>)".
    wxString file(sourceFile ? sourceFile : "");
    // Cuts after the last backslash and then after the last slash, so a mixed path such as
    // "src\engine/ftp.cpp" ends as "ftp.cpp".
    int pos = file.Find('\\', true);
    if (pos != wxNOT_FOUND) {
        file = file.Mid(pos + 1);
    }
    pos = file.Find('/', true);
    if (pos != wxNOT_FOUND) {
        file = file.Mid(pos + 1);
    }
    return wxString::Format("%s(%d): %s   caller=%p", file, line, message, caller);
}

void CLogging::Dispatch(LogMessageType type, const wxString& text) const
{
    // Masked once, so the notification and the file line carry the same text.
    const wxString shown = MaskSecrets(type, text);
    auto notification = std::make_unique<CLogmsgNotification>(type, shown);
    LogToFile(type, shown);
    m_engine.AddLogNotification(std::move(notification));
}

void CLogging::InitLogFile() const
{
    LogFile& file = SharedLogFile();
    // Runs under the mutex that LogToFile holds; after the first call, every later call returns
    // here.
    if (file.initialised) {
        return;
    }
    // Set before the open, so an error logged below re-enters LogToFile, returns here at once,
    // finds fd at -1 and only reaches the notification, without looping.
    file.initialised = true;

    COptionsBase& options = m_engine.GetOptions();
    file.name = options.GetStringOption(OPTION_LOGGING_FILE);
    if (file.name.empty()) {
        return;
    }

    file.fd = OpenLogFile(file.name);
    if (file.fd == -1) {
        LogMessage(LogMessageType::Error, _("Could not open log file: %s"), ErrorText(errno));
        return;
    }

    // Every debug type shares the "Trace:" prefix; the order follows the LogMessageType values.
    const wxString trace = _("Trace:");
    const wxString prefixes[kTypeCount] = {_("Status:"), _("Error:"), _("Command:"), _("Response:"), trace, trace,
                                           trace,        trace,       _("Listing:")};
    for (int i = 0; i < kTypeCount; ++i) {
        file.prefixes[i] = prefixes[i];
    }
    file.pid = static_cast<unsigned int>(getpid());

    // Clamps the MiB option to 0..2000 and converts it to bytes: 10 gives 10485760, and a negative
    // value gives 0, which turns rotation off.
    int64_t limit = options.GetIntOption(OPTION_LOGGING_FILESIZELIMIT);
    if (limit < 0) {
        limit = 0;
    }
    else if (limit > kMaxLimitMiB) {
        limit = kMaxLimitMiB;
    }
    file.sizeLimit = limit * 1024 * 1024;
}

void CLogging::LogToFile(LogMessageType type, const wxString& text) const
{
    LogFile& file = SharedLogFile();
    // The lock is re-entrant because the error messages logged below come back here on the same
    // thread.
    CScopedLock lock(file.mutex);

    InitLogFile();
    if (file.fd == -1) {
        return;
    }

    const int index = static_cast<int>(type);
    // A type outside the table gets an empty prefix instead of a read out of range.
    const wxString prefix = index >= 0 && index < kTypeCount ? file.prefixes[index] : wxString();
    const wxString line = wxString::Format("%s %u %d %s %s\r\n", wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S"),
                                           file.pid, m_engine.GetEngineNumber(), prefix, text);
    const wxScopedCharBuffer utf8 = line.utf8_str();
    // The line always holds at least "\r\n", so an empty buffer only comes from a failed UTF-8
    // conversion, and such a line is dropped.
    if (utf8.length() == 0) {
        return;
    }

    // Rotation is checked before every write only when a limit is set; a false result drops this
    // line.
    if (file.sizeLimit != 0 && !RotateIfNeeded()) {
        return;
    }

    ssize_t written;
    do {
        written = write(file.fd, utf8.data(), utf8.length());
    } while (written == -1 && errno == EINTR);
    // A short write counts as ENOSPC. The file is closed before the error is logged, so that
    // message reaches only the notification, and no later line is written until the last logger is
    // gone.
    if (written != static_cast<ssize_t>(utf8.length())) {
        const int error = written == -1 ? errno : ENOSPC;
        file.Close();
        LogMessage(LogMessageType::Error, _("Could not write to log file: %s"), ErrorText(error));
    }
}

bool CLogging::RotateIfNeeded() const
{
    LogFile& file = SharedLogFile();
    int64_t size = 0;
    // A file at or under the limit takes the line, so it can end one line past the limit. When
    // fstat fails, the code goes on as if the file were too big.
    if (FileSize(file.fd, size) && size <= file.sizeLimit) {
        return true;
    }

    file.Close();

    // Another process may be rotating the same file right now. Without the
    // lock file (an unwritable folder) rotation still works for this process.
    ks::platform::FileLock rotationLock(std::string(file.name.fn_str()) + ".lock");
    rotationLock.Lock();

    // Reopened by name under the lock, which picks up the fresh file if another process rotated it
    // meanwhile.
    file.fd = OpenLogFile(file.name);
    if (file.fd == -1) {
        // errno is saved before Unlock and the logging call, either of which may change it.
        const int error = errno;
        rotationLock.Unlock();
        LogMessage(LogMessageType::Error, "Could not open log file: %s", ErrorText(error));
        return false;
    }

    int error = 0;
    // Checked again after the reopen: if another process has rotated already, the new file is
    // small and is kept.
    if (!FileSize(file.fd, size) || size > file.sizeLimit) {
        // Still too big: nobody rotated meanwhile. rename() replaces an old
        // ".1" file in one step.
        // When the rename fails the file simply goes on growing.
        file.Close();
        const wxString rotated = file.name + ".1";
        rename(file.name.fn_str(), rotated.fn_str());
        file.fd = OpenLogFile(file.name);
        if (file.fd == -1) {
            error = errno;
        }
    }
    // Released before any error is logged, because that message goes through LogToFile again.
    rotationLock.Unlock();

    if (error != 0) {
        file.Close();
        LogMessage(LogMessageType::Error, "Could not open log file: %s", ErrorText(error));
        return false;
    }
    return true;
}
