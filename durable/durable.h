// Durable output: a file replaced whole, or not at all, by a new file that
// no one else could stop, read early or widen.
//
// What the layer guarantees, to the configuration-file library's saves and
// to mpa-encode's OUT alike:
// - A path is followed once, by the protected-links rule, to a folder held
//   open and a name in it (path.h); every later call is relative to that
//   folder and never follows a link at the name.
// - Readers of the target see the old file or the new one, whole: the new
//   file is written beside the target, synced and renamed over it, and the
//   rename is synced with the folder; a new file left by an error is removed.
// - The new file is readable by its maker alone until its bytes are complete,
//   and then takes over the old file's owner and group where the caller may,
//   its extended attributes and ACL, and its permission bits (replace.h).
// - The saves of one file by one user take turns under a lock (replace.h).
// - An output whose length is not known ahead (output.h) is replaced that
//   way when the path names a regular file or nothing; a device, a FIFO or
//   a listening stream socket is written in order and never replaced or
//   removed.
// - Every system call goes through one replaceable table (io.h), so that a
//   test can make any one of them fail.
#pragma once

#include "durable/io.h"
#include "durable/output.h"
#include "durable/path.h"
#include "durable/replace.h"
#include "durable/report.h"
