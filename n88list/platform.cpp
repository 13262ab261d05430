#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

void UseBinaryStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

#else
#include <unistd.h>

void UseBinaryStreams() {}  // POSIX streams never change the bytes

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}
#endif
