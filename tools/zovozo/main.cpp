// zovozo: the SFTP program of Kestrelon. Started with "-v"; reads one
// command per line from standard input and writes typed events to standard
// output (see program.h and event_writer.h).

#include <csignal>

#include <unistd.h>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"
#include "zovozo/program.h"

int main()
{
    // A client that has gone must not kill us in the middle of a write;
    // the event writer ends the program on a failed write instead.
    std::signal(SIGPIPE, SIG_IGN);
    ssh_init();
    ks::zovozo::EventWriter events(STDOUT_FILENO);
    ks::tools::LineReader input(STDIN_FILENO);
    int rc = ks::zovozo::Program(events, input).Run();
    ssh_finalize();
    return rc;
}
