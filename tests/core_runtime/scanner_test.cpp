// Signature scanner, operand resolution, function-start check and vtable search on PE images
// built in memory.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/runtime/scanner.h"
#include "tests/core_runtime/test_support.h"

namespace vorlan {
namespace {

using test::Bytes;
using test::LogMark;
using test::SyntheticPe;

TEST(ParseSignature, Tokens) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes, mask;
    } cases[] = {
        {"48 8B ?? ? C3", true, {0x48, 0x8B, 0, 0, 0xC3}, {0xFF, 0xFF, 0, 0, 0xFF}},
        {"  e8   0a  ", true, {0xE8, 0x0A}, {0xFF, 0xFF}},
        {"7", true, {0x07}, {0xFF}},
        {"", false, {}, {}},
        {"   ", false, {}, {}},
        {"48 G1", false, {}, {}},
        {"48 123", false, {}, {}},
    };
    for (const Case& c : cases) {
        Signature s;
        EXPECT_EQ(ParseSignature(c.text, &s), c.ok) << c.text;
        EXPECT_EQ(s.bytes, c.bytes) << c.text;
        EXPECT_EQ(s.mask, c.mask) << c.text;
    }
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "AB ";
    Signature s;
    ASSERT_TRUE(ParseSignature(longText, &s));
    EXPECT_EQ(s.size(), 256u);
}

class ScannerImage : public ::testing::Test {
protected:
    // .text executable at 0x1000 (64 KiB), .rdata not executable right behind it.
    SyntheticPe pe{0x20000, {{".text", 0x1000, 0x10000, test::kCode}, {".rdata", 0x11000, 0x8000, test::kRdata}}};
    PeImage image;
    void SetUp() override {
        pe.Fill(0x1000, 0x18000, 7);
        ASSERT_TRUE(ReadPeImage(pe.base(), pe.size(), &image));
    }
};

TEST_F(ScannerImage, CountsMatchesOnlyInExecutableSections) {
    const char* pattern = "40 53 48 83 EC ?? 48 8B D9 E8 ? ? ? ? 48";
    auto body = Bytes({0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0xD9, 0xE8, 1, 2, 3, 4, 0x48});
    pe.Put(0x11100, body);  // .rdata: never counted
    {
        LogMark log;
        EXPECT_EQ(FindSignatureIn(image, "[zoek]", pattern, "nul"), 0u);
        EXPECT_NE(log.Since().find("[zoek] nul: 0 treffers, verwacht 1 - staat uit"), std::string::npos) << log.Since();
    }
    pe.Put(0x2345, body);
    {
        LogMark log;
        EXPECT_EQ(FindSignatureIn(image, "[zoek]", pattern, "een"), pe.addr(0x2345));
        EXPECT_NE(log.Since().find("[zoek] een op RVA 0x2345"), std::string::npos) << log.Since();
    }
    body[5] = 0x40;  // the wildcards take any byte
    body[10] = 0x99;
    pe.Put(0x8001, body);
    {
        LogMark log;
        EXPECT_EQ(FindSignatureIn(image, "[zoek]", pattern, "twee"), 0u);
        EXPECT_NE(log.Since().find("[zoek] twee: 2 treffers, verwacht 1 - staat uit"), std::string::npos);
    }
}

// The lines carry the caller's topic: a feature's lookup is logged under that feature.
TEST_F(ScannerImage, LogsUnderTheCallersTopic) {
    pe.Put(0x2345, Bytes({0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B}));
    LogMark log;
    EXPECT_EQ(FindSignatureIn(image, "[mods]", "40 53 48 83 EC 20 48 8B", "een"), pe.addr(0x2345));
    EXPECT_EQ(FindSignatureIn(image, "[wereld]", "40 53 48 83 EC 20 48 8C", "geen"), 0u);
    const std::string text = log.Since();
    EXPECT_NE(text.find("[mods] een op RVA 0x2345"), std::string::npos) << text;
    EXPECT_NE(text.find("[wereld] geen: 0 treffers, verwacht 1 - staat uit"), std::string::npos) << text;
    EXPECT_EQ(text.find("[zoek]"), std::string::npos) << text;
}

TEST_F(ScannerImage, PatternMustLieInsideTheSection) {
    auto body = Bytes({0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B});
    const char* pattern = "40 53 48 83 EC 20 48 8B";
    // The last two bytes lie beyond .text's virtual size (in memory they exist: .rdata follows).
    pe.Put(0x11000 - 6, body);
    EXPECT_EQ(FindSignatureIn(image, "[zoek]", pattern, "rand"), 0u);
    pe.Put(0x11000 - 8, body);  // exactly at the end: fits
    EXPECT_EQ(FindSignatureIn(image, "[zoek]", pattern, "rand"), pe.addr(0x11000 - 8));
    // A section that claims to be larger than the image is cut at the image's end.
    SyntheticPe big{0x4000, {{".text", 0x1000, 0x100000, test::kCode}}};
    PeImage bi;
    ASSERT_TRUE(ReadPeImage(big.base(), big.size(), &bi));
    ASSERT_EQ(bi.sections.size(), 1u);
    EXPECT_EQ(bi.sections[0].size, 0x3000u);
}

TEST_F(ScannerImage, TokensAfterThe256thAreIgnored) {
    std::vector<uint8_t> body(256);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(0x37 + i * 13);
    pe.Put(0x3000, body);
    std::string text;
    char tok[4];
    for (uint8_t b : body) {
        std::snprintf(tok, sizeof tok, "%02X ", b);
        text += tok;
    }
    text += "00 11 22 33 44 55";  // not what follows in the image
    EXPECT_EQ(FindSignatureIn(image, "[zoek]", text.c_str(), "lang"), pe.addr(0x3000));
}

TEST_F(ScannerImage, WildcardFirstTokenNeverMatches) {
    pe.Put(0x4000, Bytes({0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(FindSignatureIn(image, "[zoek]", "?? 22 33 44", "joker"), 0u);
}

constexpr ScannerPathKind kPaths[] = {ScannerPathKind::Sse2, ScannerPathKind::Avx2};

// The fast search must find exactly what the plain compare finds: many matches (a small
// alphabet), every alignment and tail length, both processor paths.
TEST(ScanRange, AgreesWithThePlainCompare) {
    std::mt19937 rng(1234);
    const uint8_t alphabet[] = {0x48, 0x8B, 0x00, 0x05};
    std::vector<uint8_t> buf(5000);
    for (auto& b : buf) b = alphabet[rng() % 4];
    for (ScannerPathKind path : kPaths) {
        if (!ForceScannerPath(path)) continue;  // not on this processor
        for (int round = 0; round < 300; ++round) {
            size_t len = 1 + rng() % 6;
            std::string text;
            for (size_t i = 0; i < len; ++i) {
                bool wild = i > 0 && rng() % 4 == 0;
                char tok[4];
                std::snprintf(tok, sizeof tok, "%02X ", alphabet[rng() % 4]);
                text += wild ? "?? " : tok;
            }
            Signature sig;
            ASSERT_TRUE(ParseSignature(text, &sig));
            size_t lo = rng() % 64, hi = buf.size() - rng() % 64;
            std::vector<const uint8_t*> fast, slow;
            auto collect = [](const uint8_t* at, void* p) {
                static_cast<std::vector<const uint8_t*>*>(p)->push_back(at);
            };
            size_t nf = ScanRange(sig, buf.data() + lo, buf.data() + hi, collect, &fast);
            size_t ns = NaiveScanRange(sig, buf.data() + lo, buf.data() + hi, collect, &slow);
            ASSERT_EQ(nf, ns) << text << " path=" << ScannerPath();
            std::sort(fast.begin(), fast.end());
            ASSERT_EQ(fast, slow) << text << " path=" << ScannerPath();
        }
    }
    ResetScannerPath();
}

// In sparse code the search passes over most of the text in wide steps; a pair split across two
// steps, or at the first or last position of the range, is still found, in address order. The
// range starts at every kind of offset from a 64-byte boundary, the widest step.
TEST(ScanRange, FindsPairsAtBlockEdgesInSparseCode) {
    const char* patterns[] = {"05 48 8B", "48 05 8B", "48 8B 05 00", "ED 05", "05 05", "00 ?? 05 ED"};
    std::vector<uint8_t> storage(4096 + 256);
    const size_t aligned = (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    uint8_t* const buf = storage.data() + aligned;
    for (const char* text : patterns) {
        Signature sig;
        ASSERT_TRUE(ParseSignature(text, &sig));
        for (ScannerPathKind path : kPaths) {
            if (!ForceScannerPath(path)) continue;
            for (size_t shift : {0u, 1u, 2u, 15u, 16u, 31u, 32u, 33u, 62u, 63u}) {
                std::fill(storage.begin(), storage.end(), uint8_t{0xCC});
                const uint8_t* base = buf + shift;
                const size_t size = 4096;
                // Around every block edge of an aligned layout, and the range's own ends.
                std::vector<size_t> at = {0, size - sig.size()};
                for (size_t edge = 64; edge + 64 < size; edge += 192) {  // every block's parity
                    for (size_t d : {sig.size() + 1, sig.size(), size_t{2}, size_t{1}}) at.push_back(edge - d);
                    at.push_back(edge);
                }
                for (size_t a : at) {
                    for (size_t k = 0; k < sig.size(); ++k)
                        if (sig.mask[k]) buf[shift + a + k] = sig.bytes[k];
                }
                std::vector<const uint8_t*> fast, slow;
                auto collect = [](const uint8_t* p, void* out) {
                    static_cast<std::vector<const uint8_t*>*>(out)->push_back(p);
                };
                ScanRange(sig, base, base + size, collect, &fast);
                NaiveScanRange(sig, base, base + size, collect, &slow);
                EXPECT_FALSE(slow.empty());
                ASSERT_EQ(fast, slow) << text << " path=" << ScannerPath() << " shift=" << shift;
            }
        }
    }
    ResetScannerPath();
}

TEST(ResolveRel32, CallsAndRipRelativeOperands) {
    uint8_t code[32] = {};
    uintptr_t a = reinterpret_cast<uintptr_t>(code);
    int32_t back = -0x100, fwd = 0x1234;
    std::memcpy(code + 1, &back, 4);  // E8 rel32 at 0
    EXPECT_EQ(ResolveRel32(a, 1, 5), a + 5 - 0x100);
    std::memcpy(code + 13, &fwd, 4);  // 48 8D 05 rel32 at 10
    EXPECT_EQ(ResolveRel32(a + 10, 3, 7), a + 17 + 0x1234);
    std::memcpy(code + 22, &fwd, 4);  // 8B 05 rel32 at 20
    EXPECT_EQ(ResolveRel32(a + 20, 2, 6), a + 26 + 0x1234);
}

TEST(IsFunctionStart, BinarySearchInTheExceptionDirectory) {
    SyntheticPe pe{
        0x8000, {{".text", 0x1000, 0x4000, test::kCode}, {".pdata", 0x5000, 0x1000, test::kRdata}}, 0x5000, 5 * 12};
    const uint32_t begins[] = {0x1000, 0x1040, 0x1100, 0x2000, 0x3ff0};
    for (int i = 0; i < 5; ++i) {
        pe.Put32(0x5000 + i * 12, begins[i]);
        pe.Put32(0x5000 + i * 12 + 4, begins[i] + 0x20);
    }
    PeImage img;
    ASSERT_TRUE(ReadPeImage(pe.base(), pe.size(), &img));
    for (uint32_t b : begins) EXPECT_TRUE(IsFunctionStartIn(img, pe.addr(b))) << std::hex << b;
    for (uint32_t b : {0x1001u, 0x1044u, 0x0FFFu, 0x4000u}) EXPECT_FALSE(IsFunctionStartIn(img, pe.addr(b))) << b;
    EXPECT_FALSE(IsFunctionStartIn(img, pe.addr(0) - 0x1000));
    SyntheticPe bare{0x4000, {{".text", 0x1000, 0x2000, test::kCode}}};
    PeImage bi;
    ASSERT_TRUE(ReadPeImage(bare.base(), bare.size(), &bi));
    EXPECT_FALSE(IsFunctionStartIn(bi, bare.addr(0x1000)));
}

// .text 0x1000, .rdata 0x3000, .data 0x5000.
class VtableImage : public ::testing::Test {
protected:
    SyntheticPe pe{0x8000,
                   {{".text", 0x1000, 0x2000, test::kCode},
                    {".rdata", 0x3000, 0x2000, test::kRdata},
                    {".data", 0x5000, 0x2000, test::kData}}};
    PeImage image;
    void SetUp() override { pe.Fill(0x1000, 0x2000, 3); }

    // One reflected class: hash in .data, descriptor in .rdata, getter in .text, vtable in .rdata.
    void AddClass(const char* name, uint32_t hashRva, uint32_t descRva, uint32_t getterRva, uint32_t vtableRva) {
        pe.Put32(hashRva, TypeNameHash(name));
        pe.Put64(descRva + 40, pe.addr(hashRva));
        pe.Put(getterRva, Bytes({0x48, 0x8D, 0x05, 0, 0, 0, 0, 0xC3}));
        pe.PutRel(getterRva, 3, 7, descRva);
        pe.Put64(vtableRva + 40, pe.addr(getterRva));
        for (int i = 0; i < 5; ++i) pe.Put64(vtableRva + i * 8, pe.addr(0x1800 + i * 16));
    }
    uintptr_t Find(const char* name) {
        EXPECT_TRUE(ReadPeImage(pe.base(), pe.size(), &image));
        return FindVtableByTypeNameIn(image, "[minimap]", name);
    }
};

TEST_F(VtableImage, Hash) {
    EXPECT_EQ(TypeNameHash(""), 0u);
    EXPECT_EQ(TypeNameHash("a"), 97u);
    EXPECT_EQ(TypeNameHash("ab"), 97u * 31 + 98);
    EXPECT_EQ(TypeNameHash("\xff"), 255u);
}

TEST_F(VtableImage, NoneOneAndTwo) {
    {
        LogMark log;
        EXPECT_EQ(Find("ui_map_u"), 0u);
        EXPECT_NE(log.Since().find("[minimap] 0 vtables gevonden voor ui_map_u, verwacht 1"), std::string::npos);
    }
    AddClass("ui_map_u", 0x5010, 0x3100, 0x1200, 0x3400);
    AddClass("other_u", 0x5020, 0x3200, 0x1300, 0x3500);  // a different class must not disturb
    // A getter whose lea points next to the descriptor is not one.
    pe.Put(0x1400, Bytes({0x48, 0x8D, 0x05, 0, 0, 0, 0, 0xC3}));
    pe.PutRel(0x1400, 3, 7, 0x3108);
    pe.Put64(0x3600 + 40, pe.addr(0x1400));
    EXPECT_EQ(Find("ui_map_u"), pe.addr(0x3400));
    EXPECT_EQ(Find("other_u"), pe.addr(0x3500));
    // A second vtable with the same getter in slot 5.
    pe.Put64(0x3700 + 40, pe.addr(0x1200));
    {
        LogMark log;
        EXPECT_EQ(Find("ui_map_u"), 0u);
        EXPECT_NE(log.Since().find("[minimap] 2 vtables gevonden voor ui_map_u, verwacht 1"), std::string::npos);
    }
}

TEST_F(VtableImage, MissingSectionGivesNull) {
    SyntheticPe pe2{0x4000, {{".text", 0x1000, 0x1000, test::kCode}, {".rdata", 0x2000, 0x1000, test::kRdata}}};
    PeImage img;
    ASSERT_TRUE(ReadPeImage(pe2.base(), pe2.size(), &img));
    EXPECT_EQ(FindVtableByTypeNameIn(img, "[minimap]", "ui_map_u"), 0u);
}

}  // namespace
}  // namespace vorlan
