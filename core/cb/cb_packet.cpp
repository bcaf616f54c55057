#include "core/cb/cb_packet.h"

namespace vorlan {

std::optional<CbDatagram> ParseCbDatagram(std::string_view bytes) {
    if (bytes.size() < kCbHeaderSize || bytes[0] != 'C' || bytes[1] != 'B') return std::nullopt;
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    CbDatagram d;
    d.version = u8(2);
    const size_t name_length = u8(12);
    if (d.version == 0 || bytes.size() < kCbHeaderSize + name_length) return std::nullopt;
    d.type = static_cast<CbType>(u8(3));
    d.channel = u8(4);
    d.flag = u8(5);
    d.sequence = static_cast<uint16_t>(u8(6) | (u8(7) << 8));
    d.player = static_cast<uint32_t>(u8(8)) | (static_cast<uint32_t>(u8(9)) << 8) |
               (static_cast<uint32_t>(u8(10)) << 16) | (static_cast<uint32_t>(u8(11)) << 24);
    d.name = bytes.substr(kCbHeaderSize, name_length);
    d.payload = bytes.substr(kCbHeaderSize + name_length);
    return d;
}

std::string BuildCbDatagram(CbType type, uint8_t channel, uint8_t flag, uint16_t sequence, uint32_t player,
                            std::string_view payload) {
    std::string out(kCbHeaderSize, '\0');
    out[0] = 'C';
    out[1] = 'B';
    out[2] = 1;
    out[3] = static_cast<char>(type);
    out[4] = static_cast<char>(channel);
    out[5] = static_cast<char>(flag);
    out[6] = static_cast<char>(sequence & 0xFF);
    out[7] = static_cast<char>(sequence >> 8);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<char>((player >> (8 * i)) & 0xFF);
    out[12] = 0;
    out.append(payload);
    return out;
}

}  // namespace vorlan
