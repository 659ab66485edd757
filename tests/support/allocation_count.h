// Every heap allocation of a test program that links allocation_count.cpp is counted (it replaces
// the program's operator new), so that what a part allocates can be held to a number.
#pragma once

long AllocationsSoFar();
