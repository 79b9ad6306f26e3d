#include "record_io/read/free_form_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "record_io/read/byte_classes.h"
#include "record_io/read/plain_values.h"
#include "record_io/read/read_failure.h"
#include "record_io/read/value_conversion.h"
#include "record_io/read/value_token.h"

namespace record_io {
namespace {

// Blanks between values: space, tab, and a CR or LF still inside the record.
inline bool is_blank(char c) { return byte_classes::is(c, byte_classes::kRecordBlank); }

// The working state of one read_values call: the current record and the next unread byte.
class ValueReader {
public:
    explicit ValueReader(UnitIo& unit) : unit_(unit) {}

    [[noreturn]] void fail(int number) { fail_read(unit_, number); }

    void first_record() {
        if (!next_record()) fail(kEndOfFileDuringRead);
    }

    // Skips blanks, over record ends and empty records, to the next byte that matters.
    char next_byte() {
        // Values are mostly separated by a single blank: it is stepped over without the loop.
        if (end_ - pos_ >= 2 && is_blank(pos_[0]) && !is_blank(pos_[1])) return *++pos_;
        for (;;) {
            while (pos_ < end_ && is_blank(*pos_)) ++pos_;
            if (pos_ < end_) return *pos_;
            if (!next_record()) fail(kEndOfFileDuringRead);
        }
    }

    void skip_byte() { ++pos_; }

    // The unread rest of the current record.
    std::string_view rest() const { return {pos_, static_cast<std::size_t>(end_ - pos_)}; }

    // True when the byte at the current position ends a repeat group as a repeated null.
    bool at_value_end() const {
        return pos_ == end_ || byte_classes::is(*pos_, byte_classes::kValueFollower);
    }

    // Scans the token at the current position and moves behind it (and behind the asterisk
    // of a repeat count). Syntax errors fail here, and so do quoted and logical constants,
    // which no item of this reader can take.
    // The token stays valid until the next call.
    const ValueToken& take_token() {
        scan_value_token(pos_, end_, token_);
        if (token_.kind == TokenKind::Malformed) fail(kSyntaxError);
        if (token_.kind == TokenKind::Quoted || token_.kind == TokenKind::Logical) fail(kInputConversionError);
        pos_ = token_.repeat_mark ? token_.end + 1 : token_.end;
        return token_;
    }

    void store(const InputItem& item, const ValueToken& token) {
        if (item.kind == ItemKind::Int32) {
            std::int32_t value;
            if (!to_int32(token, value)) fail(kInputConversionError);
            *static_cast<std::int32_t*>(item.variable) = value;
        } else {
            double value;
            if (!to_real64(token, value)) fail(kInputConversionError);
            *static_cast<double*>(item.variable) = value;
        }
    }

private:
    bool next_record() {
        std::string_view record;
        if (!unit_.input.next_record(unit_, CrRemoval::All, record)) return false;
        pos_ = record.data();
        end_ = record.data() + record.size();
        return true;
    }

    UnitIo& unit_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    ValueToken token_;
};

}  // namespace

void read_values(UnitIo& unit, std::span<const InputItem> items) {
    HeldUnit held(unit);
    read_values(held, items);
}

void read_values(HeldUnit& held, std::span<const InputItem> items) {
    ValueReader reader(held.io);
    reader.first_record();
    // Most records hold every value plainly: read in one pass; otherwise afresh, value by value.
    if (read_plain_values(reader.rest(), items)) return;

    std::int32_t repeat_left = 0;
    bool repeat_null = false;
    ValueToken repeat_token;  // points into the current record, which stays put meanwhile
    bool comma_taken = true;

    for (const InputItem& item : items) {
        if (repeat_left > 0) {
            --repeat_left;
            if (!repeat_null) reader.store(item, repeat_token);
            continue;
        }
        bool null_value = false;
        for (;;) {
            const char c = reader.next_byte();
            if (c == '/') return;
            if (c != ',') break;
            reader.skip_byte();
            // The first comma behind a value separates; any further one stands for a null value.
            if (comma_taken) {
                null_value = true;
                break;
            }
            comma_taken = true;
        }
        if (null_value) continue;

        const ValueToken& token = reader.take_token();
        if (token.repeat_mark) {
            std::int32_t count;
            if (!to_repeat_count(token, count)) reader.fail(kInputConversionError);
            repeat_null = reader.at_value_end();
            if (!repeat_null) {
                repeat_token = reader.take_token();
                // "2*5*3": an asterisk directly behind the repeated constant is a stray byte.
                if (repeat_token.repeat_mark) reader.fail(kSyntaxError);
                reader.store(item, repeat_token);
            }
            repeat_left = count - 1;
        } else {
            reader.store(item, token);
        }
        comma_taken = false;
    }
}

void read_text(UnitIo& unit, Text80& text) {
    std::lock_guard<std::recursive_mutex> guard(unit.lock);
    std::string_view record;
    if (!unit.input.next_record(unit, CrRemoval::One, record)) fail_read(unit, kEndOfFileDuringRead);
    const std::size_t n = std::min(record.size(), text.size());
    std::memcpy(text.data(), record.data(), n);
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}

}  // namespace record_io
