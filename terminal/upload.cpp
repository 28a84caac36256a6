#include "terminal/upload.h"

void upload_start(Session& s)
{
    std::fprintf(s.con.out, "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n");
}

void upload_completion(Session& s)
{
    s.loop.upload_pending = false;
}
