/*
 * Turns an OS/2 pipe name into a Unix socket path inside a folder that carries the effective
 * user's id. PipeSocketPath checks the prefix, has PipeFolderPath write the folder, then appends
 * the name part by part in lower case. With the default base and user 1000, \PIPE\Player\Cmd
 * becomes /tmp/os2pipe-1000/player/cmd. After a false result the buffer may hold a partial path.
 */
#include "platform/pipe_names.h"

#include "platform/system_calls.h"

#ifndef NOWPLAYING_PIPE_BASE
#define NOWPLAYING_PIPE_BASE "/tmp"
#endif

namespace {

struct PathBuilder {
    char* path;
    size_t used;
    bool fits;
};

void Append(PathBuilder& builder, char character) {
    // One byte stays reserved for the NUL, so the path is terminated after each append; an
    // overflow only clears fits, which is read at the end.
    if (builder.used + 1 >= PipeSocketPathSize) {
        builder.fits = false;
        return;
    }
    builder.path[builder.used++] = character;
    builder.path[builder.used] = '\0';
}

void AppendText(PathBuilder& builder, const char* text) {
    for (; *text; ++text)
        Append(builder, *text);
}

void AppendDecimal(PathBuilder& builder, unsigned value) {
    // Ten digits hold the largest 32-bit value, 4294967295; they are produced lowest first, hence
    // the reversed output.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        Append(builder, digits[--count]);
}

bool IsSeparator(char character) {
    return character == '\\' || character == '/';
}

char LowerCase(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 0x20) : character;
}

// Matches the "\PIPE\" prefix in any case and with either slash; gives what follows it.
const char* AfterPipePrefix(const char* name) {
    static constexpr char prefix[] = "\\pipe\\";
    for (const char* expected = prefix; *expected; ++expected, ++name) {
        // The NUL of a short name matches no prefix character, so the loop stops before reading
        // past it.
        const bool matches =
            IsSeparator(*expected) ? IsSeparator(*name) : LowerCase(*name) == *expected;
        if (!matches)
            return nullptr;
    }
    return name;
}

// Appends one part of the name, up to the next separator; refuses an empty or ".." part.
const char* AppendPart(PathBuilder& builder, const char* part) {
    const char* end = part;
    while (*end && !IsSeparator(*end))
        ++end;
    // A ".." part would climb out of the user's folder; a trailing separator leaves an empty part
    // and is refused too.
    if (end == part || (end - part == 2 && part[0] == '.' && part[1] == '.'))
        return nullptr;
    Append(builder, '/');
    for (; part != end; ++part)
        Append(builder, LowerCase(*part));
    return end;
}

} // namespace

bool PipeFolderPath(char (&path)[PipeSocketPathSize]) {
    PathBuilder builder{path, 0, true};
    path[0] = '\0';
    AppendText(builder, NOWPLAYING_PIPE_BASE "/os2pipe-");
    AppendDecimal(builder, EffectiveUserId());
    return builder.fits;
}

bool PipeSocketPath(const char* pipeName, char (&path)[PipeSocketPathSize]) {
    const char* rest = AfterPipePrefix(pipeName);
    if (!rest || !PipeFolderPath(path))
        return false;
    PathBuilder builder{path, 0, true};
    while (path[builder.used])
        ++builder.used;
    for (;;) {
        rest = AppendPart(builder, rest);
        if (!rest)
            return false;
        if (!*rest)
            return builder.fits;
        ++rest; // the separator
    }
}
