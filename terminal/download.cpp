#include "terminal/download.h"

void download_dialog(Session& s)
{
    s.loop.upload_pending = false;
    std::fprintf(s.con.out, "F3/F4 command cancelled.\n\n");
}

int get_fchr(Session& s)
{
    if (s.loop.in_file == nullptr) {
        std::fprintf(s.con.err, "\n*** BUG: get_fchr() with open file.\n");
        return FCHR_FATAL;
    }
    const int c = std::fgetc(s.loop.in_file);
    return c == EOF ? 0 : c;
}
