/*
 * Collects output in a fixed buffer that goes to the handle when it is full and more bytes come,
 * at a line end, or at the end of the process. The first write error stays in the stream and turns
 * later writes into no-ops, so callers can write several pieces and ask once through CheckOutput,
 * which ends the process if that error is set.
 */
#include "query/standard_output.h"

#include <stdint.h>

#include "text/text_chain.h"

// The start of the executable's image, from the linker: a code address minus this is the same
// from run to run and can be looked up with addr2line.
extern "C" const char __executable_start;

TextStream StandardOutput = {STANDARD_OUTPUT, NO_ERROR, 0, {}};

namespace {

constexpr ShortText LineEnd = Literal("\r\n");

void FlushStream(TextStream& stream) {
    if (stream.used == 0 || stream.error != NO_ERROR)
        return;
    ULONG written = 0;
    stream.error = DosWrite(stream.handle, stream.buffer, stream.used, &written);
    stream.used = 0;
}

void PutBytes(TextStream& stream, const uint8_t* bytes, ULONG count) {
    while (count > 0 && stream.error == NO_ERROR) {
        // Flushing waits until another byte needs room, so exactly 512 bytes stay buffered. If the
        // flush fails, this round still copies into the emptied buffer, and the loop condition
        // then stops.
        if (stream.used == sizeof stream.buffer)
            FlushStream(stream);
        const ULONG room = static_cast<ULONG>(sizeof stream.buffer) - stream.used;
        const ULONG taken = count < room ? count : room;
        for (ULONG i = 0; i < taken; ++i)
            stream.buffer[stream.used + i] = bytes[i];
        stream.used += taken;
        bytes += taken;
        count -= taken;
    }
}

ShortText DecimalText(ULONG value) {
    ShortText digits{};
    uint8_t reversed[10];
    int count = 0;
    // The body runs at least once, so 0 gives one digit. Digits come out lowest first: 120 is
    // stored as 0, 2, 1 and turned round below.
    do {
        reversed[count++] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        digits.characters[digits.length++] = reversed[--count];
    return digits;
}

ShortText HexText8(ULONG value) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    ShortText digits{};
    digits.length = 8;
    // Filled from the right, four bits at a time, so leading zeros stay: 0x1A2B gives 00001A2B.
    for (int i = 7; i >= 0; --i, value >>= 4)
        digits.characters[i] = static_cast<uint8_t>(hexDigits[value & 0xF]);
    return digits;
}

// The diagnostic line of the failure exit, CR LF included.
ShortText RuntimeErrorLine(APIRET error, ULONG location) {
    ShortText line;
    AssignChain(line, Literal("Runtime error "), DecimalText(error), Literal(" at "),
                HexText8(location), Literal(" TID=1."), LineEnd);
    return line;
}

[[noreturn]] void FailureExit(APIRET error, ULONG location) {
    FlushStream(StandardOutput);
    const ShortText line = RuntimeErrorLine(error, location);
    ULONG written = 0;
    DosWrite(STANDARD_ERROR, TextStart(line), static_cast<ULONG>(TextLength(line)), &written);
    DosExit(EXIT_PROCESS, error);
}

} // namespace

void WriteText(const ShortText& text) {
    PutBytes(StandardOutput, TextStart(text), static_cast<ULONG>(TextLength(text)));
}

void EndLine() {
    WriteText(LineEnd);
    FlushStream(StandardOutput);
}

void CheckOutput() {
    if (StandardOutput.error == NO_ERROR)
        return;
    // This address identifies the call that found the error, which holds only while CheckOutput is
    // not inlined.
    const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const auto image = reinterpret_cast<uintptr_t>(&__executable_start);
    FailureExit(StandardOutput.error, static_cast<ULONG>(caller - image));
}

void EndProcess(ULONG status) {
    FlushStream(StandardOutput);
    DosExit(EXIT_PROCESS, status);
}
