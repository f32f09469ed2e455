// ksputtygen: the key-file program of Kestrelon. Reads one command per line
// from standard input and answers each with one line (see key_session.h);
// ends at the end of its input.

#include <cstdio>
#include <iostream>
#include <string>

#include <gnutls/gnutls.h>
#include <libssh/libssh.h>

#include "ksputtygen/key_session.h"

int main()
{
    ssh_init();
    gnutls_global_init();
    int rc = 0;
    {
        ks::keygen::KeySession session;
        std::string line;
        while (std::getline(std::cin, line)) {
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::string reply = session.Handle(line);
            for (char& c : reply) {
                if (c == '\r' || c == '\n' || c == '\0') {
                    c = '?';
                }
            }
            std::cout << reply << '\n' << std::flush;
            if (!std::cout) {
                rc = 1;
                break;
            }
        }
    }
    gnutls_global_deinit();
    ssh_finalize();
    return rc;
}
