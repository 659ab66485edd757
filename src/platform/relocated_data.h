// The data the start-up has relocated, read-only from then on (RELRO).
#pragma once

// Where a dynamic loader ran, it has done this already and nothing is left to do.
void ProtectRelocatedData();
