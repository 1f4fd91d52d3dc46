#include "app/StandardOutput.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

void StandardOutput::carryBytesAsWritten()
{
    // The C runtime opens the streams in text mode, which writes "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
