// nowplaying: one line about what the audio player plays, or that it plays nothing.
// Arguments, environment and standard input are never read.
#include "platform/os2.h"
#include "query/query_driver.h"

int main() {
    StartProcess();
    QueryDriver();
}
