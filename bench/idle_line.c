/* The floor the tool's cost is measured against: a C program that does nothing but write the
   idle line with one write. The line is the tool's, spelled again here: the tool holds it in C++
   code, which C cannot include. */
#include <unistd.h>

int main(void) {
    static const char line[] = "i'm not playing anything..\r\n";
    return write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
