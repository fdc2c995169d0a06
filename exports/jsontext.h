// SPDX-License-Identifier: GPL-2.0-or-later
// JSON through RapidJSON's writer into our block-writing text buffer, valid UTF-8 for any name,
// numbers with fixed decimals, and the JSON object of one trip (the summary and GeoJSON share it).
#pragma once

#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "records/text.h"
#include "records/time.h"
#include "records/trip.h"

namespace exports {

// RapidJSON's output stream over a TextBuffer: characters go straight into the buffer's storage.
// Flush() hands them to the buffer (call it before the buffer is flushed or closed).
class JsonStream {
  public:
    using Ch = char;
    explicit JsonStream(records::TextBuffer& text) : text_(text) {}
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;
    ~JsonStream() { Flush(); }

    void Put(char c) {
        if (next_ == end_) refill();
        *next_++ = c;
    }
    void Flush() {
        if (next_ != nullptr) text_.commit(next_);
        next_ = end_ = nullptr;
    }
    // `size` characters at once.
    void write(const char* text, std::size_t size) {
        if (static_cast<std::size_t>(end_ - next_) < size) {
            if (size > kRoom) {
                Flush();
                text_.put(std::string_view(text, size));
                return;
            }
            refill();
        }
        std::memcpy(next_, text, size);
        next_ += size;
    }

  private:
    static constexpr std::size_t kRoom = 4096;
    void refill() {
        Flush();
        next_ = text_.reserve(kRoom);
        end_ = next_ + kRoom;
    }

    records::TextBuffer& text_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// RapidJSON's writer, whose raw values (the numbers and times formatted here) are copied in one
// block rather than a character at a time.
class JsonWriter : public rapidjson::Writer<JsonStream> {
  public:
    using rapidjson::Writer<JsonStream>::Writer;
    bool RawValue(const Ch* json, std::size_t length, rapidjson::Type type) {
        Prefix(type);
        os_->write(json, length);
        return EndValue(true);
    }
};

// `text` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// Writes `value` as a JSON number with exactly `decimals` decimals (no exponent).
void writeFixed(JsonWriter& json, double value, int decimals);

// Writes a 32-bit float as the shortest JSON number that reads back as the same float.
void writeFloat(JsonWriter& json, float value);

// Writes the members of one trip's object (number, times, figures, bounds, files when `withFiles`,
// sources) into the object that `json` has open. Times are shown by `clock`.
void writeTripMembers(JsonWriter& json, const records::Trip& trip, records::LocalClock& clock,
                      bool withFiles);

} // namespace exports
