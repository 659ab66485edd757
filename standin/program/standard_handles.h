// Standard input, output and error as the stand-in needs them when it runs for days, started by
// whatever started it.
#pragma once

// Opens /dev/null on each of 0, 1 and 2 that is closed, so that no descriptor the player opens
// takes one of their places: a warning meant for stderr would go to a client. Runs first.
void KeepStandardHandlesOpen();
