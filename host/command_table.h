// mpa-config's commands and options, each said once in a table that the
// argument checks, the usage and help texts and the dispatch all read.
#pragma once

namespace zv::host {

// The whole program: parses the command line, loads the module and runs the
// command; returns the exit status.
int runProgram(int argc, char** argv);

} // namespace zv::host
