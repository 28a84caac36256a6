#include "platform/linux_console.h"

#include <poll.h>
#include <unistd.h>

int LinuxConsole::read_key()
{
    unsigned char c = 0;
    return read(0, &c, 1) == 1 ? c : kKeyEnd;
}

bool LinuxConsole::key_waiting()
{
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

bool LinuxConsole::read_line(std::string& line, std::size_t max_chars)
{
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = read_key()) != kKeyEnd) {
        any = true;
        if (line.size() < max_chars)
            line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return any;
}
