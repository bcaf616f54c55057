// The radio's datagrams: a 13-byte little-endian header starting with "CB" (so that the server
// tells them from the JSON game traffic on the same port), the talker's name in relayed packets,
// then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan {

enum class CbType : uint8_t { Register = 1, Voice = 2, End = 3, Roster = 4 };
enum class CbPayload : uint8_t { Opus = 1, Raw = 2 };

#pragma pack(push, 1)
struct CbHeader {
    uint8_t magic[2];  // 'C', 'B'
    uint8_t version;   // 1 sent; any non-zero accepted
    uint8_t type;      // CbType
    uint8_t channel;   // 1..40
    uint8_t flag;      // Voice: CbPayload; End: 1; Register: 0
    uint16_t sequence;
    uint32_t player;
    uint8_t name_length;
};
#pragma pack(pop)
static_assert(sizeof(CbHeader) == 13);
static_assert(offsetof(CbHeader, version) == 2 && offsetof(CbHeader, type) == 3 && offsetof(CbHeader, channel) == 4);
static_assert(offsetof(CbHeader, flag) == 5 && offsetof(CbHeader, sequence) == 6 && offsetof(CbHeader, player) == 8);
static_assert(offsetof(CbHeader, name_length) == 12);

constexpr size_t kCbHeaderSize = sizeof(CbHeader);
constexpr size_t kCbMaxDatagram = 1500;
constexpr size_t kCbMaxOpusFrame = 400;
constexpr size_t kCbMaxVoicePayload = 1000;
constexpr int kCbChannels = 40;

struct CbDatagram {
    uint8_t version = 1;
    CbType type = CbType::Register;
    uint8_t channel = 0;
    uint8_t flag = 0;
    uint16_t sequence = 0;
    uint32_t player = 0;
    std::string_view name;
    std::string_view payload;
};

// Nothing for anything shorter than the header, without the magic, of version 0 or too short for
// its name. The views point into `bytes`.
std::optional<CbDatagram> ParseCbDatagram(std::string_view bytes);
// Header (name length 0, as clients send) plus payload.
std::string BuildCbDatagram(CbType type, uint8_t channel, uint8_t flag, uint16_t sequence, uint32_t player,
                            std::string_view payload = {});

// Sequence numbers wrap at 16 bits: a - b as a signed distance.
inline int16_t SequenceDelta(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

}  // namespace vorlan
