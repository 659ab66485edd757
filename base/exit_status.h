// The exit statuses the stand-in and the follower share, as their manual pages give them.
#pragma once

// The program cannot do its work: the stand-in cannot use its pipe's folder or socket safely,
// or cannot wait for its clients; the follower has no descriptor for its signals or its watch.
inline constexpr int ExitCannotServe = 1;
inline constexpr int ExitBadUsage = 2;      // a bad option or value
inline constexpr int ExitHelpUnwritten = 3; // the help or the version cannot be written
