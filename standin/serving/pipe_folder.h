// The folder of this user's pipes: made when missing, refused unless it is this user's alone.
#pragma once

// Makes <base>/os2pipe-<uid> with mode 0700 when it is missing, and the base folder as /tmp is
// (mode 1777: sticky) when that is missing too. Throws a StandinFailure with ExitCannotServe when
// the folder is not a directory of its own (a symbolic link is refused), belongs to someone else or
// lets the group or others in, or when the base folder lets others swap it (not ours or root's, or
// open to others without the sticky bit).
void PreparePipeFolder();
