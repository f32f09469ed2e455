/*
 * Encodes the program and each argument with the local file-name encoding into an argument vector
 * for the platform child process. Reads are capped at INT_MAX bytes so that their counts fit the
 * int results.
 */
#include "engine/process.h"

#include "engine/local/local_file_name.h"

#include <algorithm>
#include <climits>

bool CProcess::Execute(const wxString& program, const std::vector<wxString>& args, ErrorSink onError)
{
    std::vector<std::string> argv(args.size() + 1);
    // An empty encoded program name fails here, before any child is started.
    if (!EncodeFileName(program, argv[0]) || argv[0].empty()) {
        return false;
    }
    // Arguments are often file names: they travel in the same encoding. A
    // NUL cannot be passed.
    for (size_t i = 0; i < args.size(); ++i) {
        if (!EncodeFileName(args[i], argv[i + 1])) {
            return false;
        }
    }
    return m_child.Start(argv, std::move(onError));
}

bool CProcess::Write(const char* buffer, size_t len)
{
    return len == 0 || m_child.Write(buffer, len);
}

int CProcess::Read(char* buffer, size_t len)
{
    return static_cast<int>(m_child.Read(buffer, std::min<size_t>(len, INT_MAX)));
}

int CProcess::ReadWithin(char* buffer, size_t len, int timeoutMs)
{
    const ssize_t n = m_child.ReadWithin(buffer, std::min<size_t>(len, INT_MAX), timeoutMs);
    // Maps the platform's timeout marker to this class's kTimedOut; any other count passes through
    // unchanged.
    return n == ks::platform::ChildProcess::kTimedOut ? kTimedOut : static_cast<int>(n);
}

void CProcess::Kill()
{
    m_child.Kill();
}
