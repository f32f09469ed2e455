// zovozo: the SFTP program of Kestrelon. Started with "-v"; reads one
// command per line from standard input and writes typed events to standard
// output (see program.h and event_writer.h).

#include <csignal>

#include <malloc.h>
#include <unistd.h>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"
#include "zovozo/program.h"

int main()
{
    // A client that has gone must not kill us in the middle of a write;
    // the event writer ends the program on a failed write instead.
    std::signal(SIGPIPE, SIG_IGN);
    // libssh allocates and frees buffers of some 64 KiB for every block it
    // moves. With the C library's moving thresholds the top of the heap can
    // be given back to the system and taken again each time: system calls
    // and fresh pages to fault in, per block. Fixed thresholds keep up to
    // 16 MiB free at the top; only allocations of 1 MiB and more get their
    // own mapping.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ssh_init();
    ks::zovozo::EventWriter events(STDOUT_FILENO);
    ks::tools::LineReader input(STDIN_FILENO);
    int rc = ks::zovozo::Program(events, input).Run();
    ssh_finalize();
    return rc;
}
