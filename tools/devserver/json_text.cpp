#include "tools/devserver/json_text.h"

#include "protocol/utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorlan::devserver {

namespace {

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::optional<JsonMessage> Run() {
        SkipSpace();
        if (!Eat('{')) return std::nullopt;
        JsonMessage msg;
        SkipSpace();
        if (Eat('}')) return Finish(std::move(msg));
        for (;;) {
            SkipSpace();
            std::string key;
            if (!ReadString(key)) return std::nullopt;
            SkipSpace();
            if (!Eat(':')) return std::nullopt;
            JsonValue value;
            if (!ReadValue(value, 0)) return std::nullopt;
            msg.members.emplace_back(std::move(key), std::move(value));
            if (msg.members.size() > 256) return std::nullopt;
            SkipSpace();
            if (Eat(',')) continue;
            if (Eat('}')) return Finish(std::move(msg));
            return std::nullopt;
        }
    }

private:
    std::optional<JsonMessage> Finish(JsonMessage msg) {
        SkipSpace();
        // A trailing zero byte (some senders include the terminator) is tolerated, nothing else.
        while (pos_ < s_.size() && s_[pos_] == '\0') ++pos_;
        if (pos_ != s_.size()) return std::nullopt;
        return msg;
    }

    bool Eat(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool ReadHex4(uint32_t& out) {
        if (s_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = Hex(s_[pos_ + i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<uint32_t>(h);
        }
        pos_ += 4;
        return true;
    }
    bool ReadString(std::string& out) {
        if (!Eat('"')) return false;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!ReadHex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.size() - pos_ >= 6 && s_[pos_] == '\\' &&
                        s_[pos_ + 1] == 'u') {
                        size_t save = pos_;
                        pos_ += 2;
                        uint32_t lo;
                        if (ReadHex4(lo) && lo >= 0xDC00 && lo < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            pos_ = save;
                        }
                    }
                    // A lone surrogate is no character; it is dropped.
                    if (cp < 0xD800 || cp >= 0xE000) AppendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool ReadValue(JsonValue& v, int depth) {
        SkipSpace();
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return ReadString(v.text);
        }
        if (c == '[') {
            if (depth >= 4) return false;
            ++pos_;
            v.kind = JsonValue::Kind::Array;
            SkipSpace();
            if (Eat(']')) return true;
            for (;;) {
                JsonValue item;
                if (!ReadValue(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                if (v.items.size() > 1024) return false;
                SkipSpace();
                if (Eat(',')) continue;
                return Eat(']');
            }
        }
        // Bare token: true, false, null or a number (also "nan", "-inf" from printf).
        size_t start = pos_;
        while (pos_ < s_.size()) {
            char t = s_[pos_];
            bool ok = (t >= '0' && t <= '9') || (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z') || t == '.' ||
                      t == '+' || t == '-';
            if (!ok) break;
            ++pos_;
        }
        std::string_view tok = s_.substr(start, pos_ - start);
        if (tok.empty() || tok.size() > 40) return false;
        if (tok == "true" || tok == "false") {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = tok == "true";
            return true;
        }
        if (tok == "null") {
            v.kind = JsonValue::Kind::Null;
            return true;
        }
        char buf[48];
        std::memcpy(buf, tok.data(), tok.size());
        buf[tok.size()] = '\0';
        // Hexadecimal floats are no JSON; strtod would take them.
        if (std::strchr(buf, 'x') || std::strchr(buf, 'X')) return false;
        char* end = nullptr;
        double d = std::strtod(buf, &end);
        if (end != buf + tok.size()) return false;
        v.kind = JsonValue::Kind::Number;
        v.number = d;
        v.finite = std::isfinite(d);
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// Tabs and line ends are control bytes too, so free text and web-file fields share one rule: what
// CleanField promises (no field or line breaks) holds for every cleaned text.
std::string Clean(std::string_view raw, size_t max, bool name) {
    std::string valid = ValidUtf8(raw);
    std::string out;
    out.reserve(valid.size());
    for (char ch : valid) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            if (!name) out += ' ';
            continue;
        }
        if (name && (c == '"' || c == '\\' || c == '{' || c == '}')) continue;
        out += ch;
    }
    if (name) {
        size_t b = out.find_first_not_of(' ');
        if (b == std::string::npos) return {};
        size_t e = out.find_last_not_of(' ');
        out = out.substr(b, e - b + 1);
    }
    return std::string(CutUtf8(out, max));
}

}  // namespace

const JsonValue* JsonMessage::Find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

std::optional<double> JsonMessage::Number(std::string_view key) const {
    const JsonValue* v = Find(key);
    if (!v || v->kind != JsonValue::Kind::Number || !v->finite) return std::nullopt;
    return v->number;
}

std::optional<std::string> JsonMessage::String(std::string_view key) const {
    const JsonValue* v = Find(key);
    if (!v || v->kind != JsonValue::Kind::String) return std::nullopt;
    return v->text;
}

bool JsonMessage::Flag(std::string_view key) const {
    const JsonValue* v = Find(key);
    if (!v) return false;
    if (v->kind == JsonValue::Kind::Bool) return v->boolean;
    return v->kind == JsonValue::Kind::Number && v->number == 1.0;
}

std::optional<std::vector<double>> JsonMessage::Numbers(std::string_view key) const {
    const JsonValue* v = Find(key);
    if (!v || v->kind != JsonValue::Kind::Array) return std::nullopt;
    std::vector<double> out;
    for (const JsonValue& item : v->items) {
        if (item.kind != JsonValue::Kind::Number || !item.finite) return std::nullopt;
        out.push_back(item.number);
    }
    return out;
}

std::optional<JsonMessage> ParseMessage(std::string_view bytes) { return Parser(bytes).Run(); }

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp;
        const size_t n = DecodeUtf8(bytes, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::string CleanName(std::string_view raw) { return Clean(raw, 32, true); }
std::string CleanText(std::string_view raw, size_t max) { return Clean(raw, max, false); }
std::string CleanField(std::string_view raw, size_t max) { return Clean(raw, max, false); }

void AppendEscaped(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
}

void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    // Keeps the text bounded even for absurd inputs (a position of 1e300 from a broken client).
    if (value > 1e12) value = 1e12;
    if (value < -1e12) value = -1e12;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

JsonWriter::JsonWriter(std::string_view type) {
    out_.reserve(256);
    out_ += "{\"t\":\"";
    AppendEscaped(out_, type);
    out_ += '"';
}

void JsonWriter::Key(std::string_view key) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
}

JsonWriter& JsonWriter::Uint(std::string_view key, uint64_t value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
}
JsonWriter& JsonWriter::Int(std::string_view key, int64_t value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
}
JsonWriter& JsonWriter::Fixed(std::string_view key, double value, int decimals) {
    Key(key);
    AppendFixed(out_, value, decimals);
    return *this;
}
JsonWriter& JsonWriter::Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::Str(std::string_view key, std::string_view value) {
    Key(key);
    out_ += '"';
    AppendEscaped(out_, value);
    out_ += '"';
    return *this;
}
JsonWriter& JsonWriter::Raw(std::string_view key, std::string_view value) {
    Key(key);
    out_ += value;
    return *this;
}
std::string JsonWriter::Finish() {
    out_ += '}';
    return std::move(out_);
}

}  // namespace vorlan::devserver
