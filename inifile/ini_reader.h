// The reader's entry points for a file already found: by name in an open
// folder (the name is never followed as a link), or as an open file, read
// from its first byte. Both as iniReadFileEx, whose stamp they fill.
#pragma once

#include "inifile/ini.h"

namespace zv::inifile {

[[nodiscard]] ini_node* readFileAt(int folder, const char* leaf, ini_file_stamp* stamp,
                                   ini_file_result* result);
[[nodiscard]] ini_node* readOpenFile(int fd, ini_file_stamp* stamp, ini_file_result* result);

} // namespace zv::inifile
