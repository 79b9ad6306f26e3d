// The bytes that end every record of a unit, and their choice from FOR_FMT_TERMINATOR.
#pragma once

#include <optional>
#include <string_view>

namespace record_io {

enum class RecordTerminator { CrLf, Lf, Cr };

std::string_view terminator_bytes(RecordTerminator terminator);

// The parsed FOR_FMT_TERMINATOR value: which terminator each unit number gets.
class TerminatorChoice {
public:
    // Every unit gets `all`.
    explicit TerminatorChoice(RecordTerminator all = RecordTerminator::CrLf);

    // Parses the variable's value. Unset or empty gives CR LF everywhere; a malformed value
    // gives nothing (the caller warns and keeps CR LF everywhere).
    static std::optional<TerminatorChoice> parse(std::optional<std::string_view> value);

    RecordTerminator for_unit(int unit_number) const;

private:
    struct Range {
        int first;
        int last;
    };
    static constexpr int kMaxEntries = 64;
    RecordTerminator others_ = RecordTerminator::CrLf;
    RecordTerminator listed_ = RecordTerminator::CrLf;
    Range ranges_[kMaxEntries]{};
    int range_count_ = 0;
};

}  // namespace record_io
