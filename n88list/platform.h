// What the lister needs of the host beyond the standard library.
#pragma once

// Makes standard input, output and error pass their bytes as they are, on every system.
void UseBinaryStreams();

// True when standard output goes to a terminal.
bool OutputIsTerminal();
