// Drives the text operations with a program read from the fuzzer's bytes: each step names an
// operation, its registers and its arguments. Every register is shadowed by a std::string that
// follows the rules of the text value independently (the model the text tests use too); any
// difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "support/text_model.h"
#include "support/text_values.h"
#include "text/short_text.h"
#include "text/text_chain.h"
#include "text/text_procedures.h"

namespace {

constexpr std::size_t Capacity = 255;
constexpr int RegisterCount = 4;

struct Registers {
    ShortText text[RegisterCount];
    std::string model[RegisterCount];
};

[[noreturn]] void Mismatch(const char* operation, const char* what) {
    std::fprintf(stderr, "text operations: %s: %s\n", operation, what);
    std::abort();
}

void Require(bool holds, const char* operation, const char* what) {
    if (!holds)
        Mismatch(operation, what);
}

// Positions and counts: mostly near the text, sometimes anywhere in the 32-bit range.
std::int32_t ReadIndex(FuzzedDataProvider& input) {
    if (input.ConsumeBool())
        return input.ConsumeIntegral<std::int32_t>();
    return input.ConsumeIntegralInRange<std::int32_t>(-3, 260);
}

int ReadRegister(FuzzedDataProvider& input) {
    return input.ConsumeIntegralInRange<int>(0, RegisterCount - 1);
}

void Set(Registers& r, int target, const ShortText& text, std::string model) {
    r.text[target] = text;
    r.model[target] = std::move(model);
}

enum class Operation {
    FromNul,
    Assign,
    Concatenate,
    Sub,
    Delete,
    Equal,
    UpperChar,
    CutAfterLast,
    UpperCopy,
    EqualIgnoreCase,
    Chain,
    Scribble,
    kMaxValue = Scribble,
};

void RunStep(Registers& r, FuzzedDataProvider& input) {
    switch (input.ConsumeEnum<Operation>()) {
    case Operation::FromNul: {
        const int target = ReadRegister(input);
        const std::string bytes =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 300));
        // An area of exactly its size on the heap, so a read past it is caught.
        const std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[bytes.size()]);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            area[i] = static_cast<std::uint8_t>(bytes[i]);
        Set(r, target, FromNulText(area.get(), bytes.size()), model::FromNul(bytes));
        break;
    }
    case Operation::Assign: {
        const int source = ReadRegister(input);
        const int target = ReadRegister(input);
        const std::int32_t maximum = ReadIndex(input);
        AssignBounded(r.text[source], r.text[target], maximum);
        r.model[target] = model::Assign(r.model[source], maximum);
        break;
    }
    case Operation::Concatenate: {
        const int left = ReadRegister(input);
        const int right = ReadRegister(input);
        const int target = ReadRegister(input);
        Set(r, target, Concatenate(r.text[left], r.text[right]),
            model::Concatenate(r.model[left], r.model[right]));
        break;
    }
    case Operation::Sub: {
        const int source = ReadRegister(input);
        const int target = ReadRegister(input);
        const std::int32_t index = ReadIndex(input);
        const std::int32_t count = ReadIndex(input);
        Set(r, target, SubText(r.text[source], index, count),
            model::Sub(r.model[source], index, count));
        break;
    }
    case Operation::Delete: {
        const int target = ReadRegister(input);
        const std::int32_t index = ReadIndex(input);
        const std::int32_t count = ReadIndex(input);
        DeleteRange(r.text[target], index, count);
        r.model[target] = model::Delete(r.model[target], index, count);
        break;
    }
    case Operation::Equal: {
        const int a = ReadRegister(input);
        const int b = ReadRegister(input);
        Require(EqualText(r.text[a], r.text[b]) == (r.model[a] == r.model[b]), "EqualText",
                "differs from the model");
        break;
    }
    case Operation::UpperChar: {
        const auto character = input.ConsumeIntegral<std::uint8_t>();
        Require(UpperCaseChar(character) == model::Upper(character), "UpperCaseChar",
                "differs from the model");
        break;
    }
    case Operation::CutAfterLast: {
        const auto separator = input.ConsumeIntegral<std::uint8_t>();
        const int source = ReadRegister(input);
        const int target = ReadRegister(input);
        // Source changed first, result assigned last: the order the tool's own call has.
        const ShortText after = CutAfterLast(separator, r.text[source]);
        std::string modelAfter = model::CutAfterLast(static_cast<char>(separator), r.model[source]);
        Set(r, target, after, std::move(modelAfter));
        break;
    }
    case Operation::UpperCopy: {
        const int source = ReadRegister(input);
        const int target = ReadRegister(input);
        Set(r, target, UpperCaseCopy(r.text[source]), model::Upper(r.model[source]));
        break;
    }
    case Operation::EqualIgnoreCase: {
        const int a = ReadRegister(input);
        const int b = ReadRegister(input);
        Require(EqualIgnoreCase(r.text[a], r.text[b]) ==
                    model::EqualIgnoreCase(r.model[a], r.model[b]),
                "EqualIgnoreCase", "differs from the model");
        break;
    }
    case Operation::Chain: {
        // The destination may be among the parts: it is replaced only at the end.
        const int target = ReadRegister(input);
        const int a = ReadRegister(input);
        const int b = ReadRegister(input);
        const int c = ReadRegister(input);
        AssignChain(r.text[target], r.text[a], r.text[b], r.text[c]);
        r.model[target] = model::Chain({r.model[a], r.model[b], r.model[c]});
        break;
    }
    case Operation::Scribble: {
        // The bytes past the length mean nothing: no operation may be swayed by them.
        const int target = ReadRegister(input);
        const auto filler = input.ConsumeIntegral<std::uint8_t>();
        for (auto i = static_cast<std::size_t>(TextLength(r.text[target])); i < Capacity; ++i)
            r.text[target].characters[i] = filler;
        break;
    }
    }
}

void CheckRegisters(const Registers& r) {
    for (int i = 0; i < RegisterCount; ++i) {
        Require(r.model[i].size() <= Capacity, "model", "longer than 255");
        Require(TextLength(r.text[i]) >= 0 && TextLength(r.text[i]) <= 255, "register",
                "length outside 0..255");
        Require(Bytes(r.text[i]) == r.model[i], "register", "differs from the model");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Registers r{};
    // Garbage past the (zero) lengths from the start, as in any uninitialised text.
    for (auto& text : r.text)
        for (auto& character : text.characters)
            character = 0x5C;
    while (input.remaining_bytes() > 0) {
        RunStep(r, input);
        CheckRegisters(r);
    }
    return 0;
}
