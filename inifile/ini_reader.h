// The reader's entry points for a file already found: by name in an open
// folder (the name is never followed as a link), or as an open file, read
// from its first byte. Both as iniReadFileEx, whose stamp they fill.
#pragma once

#include "inifile/ini.h"
#include "inifile/ini_io.h"

namespace zv::inifile {

// With `kept`, the file read stays open in it (where it could be opened),
// for a caller that goes on with the very file it read.
[[nodiscard]] ini_node* readFileAt(int folder, const char* leaf, ini_file_stamp* stamp,
                                   ini_file_result* result, unique_fd* kept = nullptr);
[[nodiscard]] ini_node* readOpenFile(int fd, ini_file_stamp* stamp, ini_file_result* result);

} // namespace zv::inifile
