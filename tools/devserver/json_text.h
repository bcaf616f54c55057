// Reading the players' JSON datagrams and writing the server's answers.
//
// Index:
//   JsonValue / ParseMessage  - a small, tolerant reader for one flat JSON object per datagram
//   CleanName / CleanText     - what the server lets through from player-supplied text
//   JsonWriter                - builds answers member by member, in the order the caller gives
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlan::devserver {

// One value of a player's message. Numbers that are not finite ("nan" from a broken telemetry
// value) are kept as numbers with `finite` false so that only that member counts as absent.
struct JsonValue {
    enum class Kind : uint8_t { Null, Bool, Number, String, Array };
    Kind kind = Kind::Null;
    bool boolean = false;
    bool finite = false;
    double number = 0;
    std::string text;              // decoded string (raw bytes, not yet validated UTF-8)
    std::vector<JsonValue> items;  // array members
};

struct JsonMessage {
    std::vector<std::pair<std::string, JsonValue>> members;

    // The first member with that key wins, as in the clients' own readers.
    const JsonValue* Find(std::string_view key) const;
    // A finite number, or nothing.
    std::optional<double> Number(std::string_view key) const;
    std::optional<std::string> String(std::string_view key) const;
    // Numbers equal to 1 and the literal true count as set.
    bool Flag(std::string_view key) const;
    // An array of finite numbers, nothing when any member is not one.
    std::optional<std::vector<double>> Numbers(std::string_view key) const;
};

// Parses one datagram holding a single JSON object. Tolerates bytes that are not valid UTF-8
// inside strings and bare "nan"/"inf" tokens; rejects everything structurally broken, objects
// nested in members and more than 4 levels of arrays.
std::optional<JsonMessage> ParseMessage(std::string_view bytes);

// Keeps only complete UTF-8 sequences; drops the rest.
std::string ValidUtf8(std::string_view bytes);

// A player name as the server keeps and relays it: valid UTF-8, no control bytes, no quote,
// backslash or curly braces (the players list is cut into objects at braces and names are read
// without unescaping), trimmed, at most 32 bytes. May come back empty.
std::string CleanName(std::string_view raw);
// Free text (chat, reasons): valid UTF-8, control bytes become spaces, at most `max` bytes.
std::string CleanText(std::string_view raw, size_t max);
// One field of the tab-separated web files: as CleanText, whose control bytes (tabs and line ends
// among them) already become spaces.
std::string CleanField(std::string_view raw, size_t max);

// Appends `text` as the body of a JSON string: quotes, backslashes and control bytes escaped.
void AppendEscaped(std::string& out, std::string_view text);

// Builds {"t":"<type>",...} with members in call order. Number members go first by convention;
// the clients search for quoted keys and a string value written before a number could hide it.
class JsonWriter {
public:
    explicit JsonWriter(std::string_view type);
    JsonWriter& Uint(std::string_view key, uint64_t value);
    JsonWriter& Int(std::string_view key, int64_t value);
    // printf "%.<decimals>f"; non-finite values are written as 0.
    JsonWriter& Fixed(std::string_view key, double value, int decimals);
    JsonWriter& Bool(std::string_view key, bool value);
    JsonWriter& Str(std::string_view key, std::string_view value);
    // Value bytes written as given (arrays built by the caller).
    JsonWriter& Raw(std::string_view key, std::string_view value);
    std::string Finish();

private:
    void Key(std::string_view key);
    std::string out_;
};

// printf "%.<decimals>f" into `out`, 0 for non-finite values.
void AppendFixed(std::string& out, double value, int decimals);

}  // namespace vorlan::devserver
