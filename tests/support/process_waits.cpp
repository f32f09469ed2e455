/*
 * Writes a plain-text report, from /proc, of every process below a given one: its name, state,
 * wchan and kernel stack. DescribeWaitsBelow walks the tree breadth-first with ChildrenOf, which
 * gathers the children listed by each thread of a process. Describe appends one indented block per
 * process. ReadProcFile reads each file until EOF, because /proc reports size 0. Files that cannot
 * be read are reported through the error text in place of their contents, so the report can always
 * be written.
 */
#include "support/process_waits.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ks::test {
namespace {

// How many processes a record describes at most: a program that forks
// without end should not fill the log.
constexpr size_t kMostProcesses = 16;

// A file of /proc (size 0 there: read until its end), or why it could not
// be read.
std::string ReadProcFile(const std::string& path, bool& readable)
{
    // On failure, readable is false and the error text is returned in place of the contents.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        readable = false;
        return std::strerror(errno);
    }
    std::string text;
    char buf[4096];
    ssize_t got = 0;
    // Loops until EOF (got == 0) or an error other than EINTR, retrying interrupted reads.
    while ((got = read(fd, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buf, static_cast<size_t>(got));
        }
    }
    // Saved before close(), which may change errno.
    const int read_error = errno;
    close(fd);
    // Only a clean EOF counts as readable; a failed read returns its error text instead of partial
    // contents.
    readable = got == 0;
    return readable ? text : std::strerror(read_error);
}

std::string Field(const std::string& path)
{
    bool readable = false;
    std::string text = ReadProcFile(path, readable);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return readable ? text : "(not readable: " + text + ")";
}

// The value of `key` in /proc/<pid>/status ("Name", "State").
std::string StatusLine(const std::string& status, const std::string& key)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            // Skips the blanks after "key:". Returns an empty string when the line has no value,
            // and "?" when no line has the key.
            const size_t value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "?";
}

// The children of every thread of `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) {
        return out;
    }
    while (const dirent* entry = readdir(dir)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') {
            continue;
        }
        bool readable = false;
        std::istringstream children(ReadProcFile(tasks + "/" + entry->d_name + "/children", readable));
        long child = 0;
        // A thread that exits between readdir and the read leaves an unreadable file; it adds no
        // children, and its error text is not parsed as pids.
        while (readable && children >> child) {
            out.push_back(static_cast<pid_t>(child));
        }
    }
    closedir(dir);
    return out;
}

void Describe(pid_t pid, std::string& out)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    bool readable = false;
    const std::string status = ReadProcFile(proc + "/status", readable);
    out += "  pid " + std::to_string(pid);
    // With no status file, the process has most likely exited since it was listed.
    if (!readable) {
        out += ": gone (" + status + ")\n";
        return;
    }
    out += " (" + StatusLine(status, "Name") + "), state " + StatusLine(status, "State") + "\n";
    out += "    wchan: " + Field(proc + "/wchan") + "\n";
    const std::string stack = ReadProcFile(proc + "/stack", readable);
    if (!readable) {
        out += "    stack: (not readable: " + stack + ")\n";
        return;
    }
    if (stack.empty()) {
        out += "    stack: (empty)\n";
        return;
    }
    out += "    stack:\n";
    std::istringstream lines(stack);
    for (std::string line; std::getline(lines, line);) {
        out += "      " + line + "\n";
    }
}

}  // namespace

std::string DescribeWaitsBelow(pid_t ancestor)
{
    std::vector<pid_t> todo = ChildrenOf(ancestor);
    if (todo.empty()) {
        return "  no process below " + std::to_string(ancestor) + "\n";
    }
    std::string out;
    // Parents before their children, in the order the kernel lists them.
    for (size_t next = 0; next < todo.size(); ++next) {
        // With 20 processes below the ancestor, 16 are described and this one line stands for the
        // other 4.
        if (next == kMostProcesses) {
            out += "  (more processes not described)\n";
            break;
        }
        Describe(todo[next], out);
        const std::vector<pid_t> children = ChildrenOf(todo[next]);
        // Indexing, not iterators, keeps the loop valid as the vector grows. Children go after the
        // whole current list, so each level is described before the next.
        todo.insert(todo.end(), children.begin(), children.end());
    }
    return out;
}

}  // namespace ks::test
