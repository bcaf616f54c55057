// The signature table: every pattern parses, every "taken from the match" rule names what the
// instruction at that place really holds (checked with the decoder), and the one lookup routine
// resolves a planted copy of every row, cross-checks included.
#include <gtest/gtest.h>

#include <Zydis/Zydis.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/runtime/console.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/pe_image.h"
#include "core/runtime/scanner.h"
#include "tests/core_runtime/test_support.h"

namespace vorlan {
namespace {

struct Decoded {
    size_t start, length;
    bool ripRelative, branch;
    uint8_t opcode;
    std::vector<std::pair<size_t, size_t>> fields;  // (offset, size in bytes) of disp and immediates
};

// Decodes the pattern from its first byte, wildcards read as zero (bytes after it as well).
std::vector<Decoded> DecodePattern(const Signature& sig, std::string* error) {
    std::vector<uint8_t> bytes(sig.bytes);
    bytes.resize(bytes.size() + 16, 0);
    ZydisDecoder dec;
    ZydisDecoderInit(&dec, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    std::vector<Decoded> out;
    size_t pos = 0;
    while (pos < sig.size()) {
        ZydisDecodedInstruction in;
        if (ZYAN_FAILED(ZydisDecoderDecodeInstruction(&dec, nullptr, bytes.data() + pos, bytes.size() - pos, &in))) {
            *error = "undecodable at +" + std::to_string(pos);
            return out;
        }
        Decoded d{pos, in.length, false, in.raw.imm[0].is_relative != 0, bytes[pos + in.raw.prefix_count], {}};
        d.ripRelative = (in.attributes & ZYDIS_ATTRIB_IS_RELATIVE) && !d.branch;
        if (in.raw.disp.size) d.fields.push_back({pos + in.raw.disp.offset, in.raw.disp.size / 8});
        for (int i = 0; i < 2; ++i)
            if (in.raw.imm[i].size) d.fields.push_back({pos + in.raw.imm[i].offset, in.raw.imm[i].size / 8});
        out.push_back(d);
        pos += in.length;
    }
    return out;
}

TEST(GameFunctionTable, EveryPatternParses) {
    std::set<std::string> names;
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        const SignatureRow& row = SignatureRows()[i];
        EXPECT_EQ(static_cast<size_t>(row.id), i) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate name " << row.name;
        Signature sig;
        ASSERT_TRUE(ParseSignature(row.pattern, &sig)) << row.name;
        EXPECT_LE(sig.size(), kMaxSignatureTokens) << row.name;
        EXPECT_EQ(sig.mask[0], 0xFF) << row.name << ": a pattern must start with a concrete byte";
        EXPECT_GE(row.take_count, 1) << row.name;
        EXPECT_LE(row.take_count, kMaxSigTakes) << row.name;
    }
}

TEST(GameFunctionTable, EveryTakeReadsWhatItSays) {
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        const SignatureRow& row = SignatureRows()[i];
        Signature sig;
        ASSERT_TRUE(ParseSignature(row.pattern, &sig));
        std::string error;
        std::vector<Decoded> insns = DecodePattern(sig, &error);
        ASSERT_TRUE(error.empty()) << row.name << ": " << error;
        auto at = [&](size_t off) -> const Decoded* {
            for (const Decoded& d : insns)
                if (d.start == off) return &d;
            return nullptr;
        };
        auto hasField = [&](size_t off, size_t size) {
            for (const Decoded& d : insns)
                for (auto [o, s] : d.fields)
                    if (o == off && s == size) return true;
            return false;
        };
        for (size_t t = 0; t < row.take_count; ++t) {
            const SigTake& take = row.takes[t];
            std::string what =
                std::string(row.name) + " take " + std::to_string(t) + " at +" + std::to_string(take.offset);
            // A field may belong to the pattern's last instruction and lie just behind the pattern.
            ASSERT_LT(take.offset, sig.size() + 4) << what;
            const Decoded* d = at(take.offset);
            switch (take.kind) {
                case TakeKind::Entry:
                    EXPECT_NE(d, nullptr) << what << ": not an instruction start";
                    break;
                case TakeKind::CallTarget:
                    ASSERT_NE(d, nullptr) << what << ": not an instruction start";
                    EXPECT_EQ(sig.bytes[take.offset], 0xE8) << what;
                    EXPECT_EQ(sig.mask[take.offset], 0xFF) << what;
                    EXPECT_EQ(d->length, 5u) << what;
                    break;
                case TakeKind::Global: {
                    ASSERT_NE(d, nullptr) << what << ": not an instruction start";
                    EXPECT_EQ(d->length, take.length) << what;
                    EXPECT_TRUE(d->ripRelative) << what << ": no RIP-relative operand";
                    size_t dispAt = take.offset + (take.length == 6 ? 2 : 3);
                    EXPECT_TRUE(hasField(dispAt, 4)) << what << ": displacement not where it is read";
                    break;
                }
                case TakeKind::Field32:
                    EXPECT_TRUE(hasField(take.offset, 4)) << what << ": no 32-bit displacement or immediate there";
                    break;
                case TakeKind::Byte8:
                    EXPECT_TRUE(hasField(take.offset, 1)) << what << ": no 8-bit displacement or immediate there";
                    break;
            }
        }
        // Rows whose call site is redirected must hold the instruction the redirection expects.
        if (row.id == SigId::DashboardClock) {
            const Decoded* d = at(10);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(sig.bytes[10], 0xFF);
            EXPECT_EQ(sig.bytes[11], 0x90);
            EXPECT_EQ(d->length, 6u);
        }
    }
}

// A synthetic game image installed for one test. Whatever way the test ends, the image and every
// looked-up row are gone before the next test runs: a failed assertion must not leave a freed image
// installed as the game.
class GameFunctionLookup : public ::testing::Test {
protected:
    void SetUp() override { ForgetAll(); }
    void TearDown() override {
        SetGameImage(nullptr, 0);
        ForgetAll();
        game_.reset();
    }
    test::SyntheticPe& MakeGame(uint32_t imageSize, const std::vector<test::SectionSpec>& sections,
                                uint32_t exception_rva = 0, uint32_t exception_size = 0) {
        game_ = std::make_unique<test::SyntheticPe>(imageSize, sections, exception_rva, exception_size);
        return *game_;
    }
    // `limit`: how much of the image the loader is said to have mapped.
    void Install(size_t limit) { SetGameImage(game_->base(), limit); }

private:
    static void ForgetAll() {
        for (size_t i = 0; i < kSignatureRowCount; ++i) ForgetGameFunction(SignatureRows()[i].id);
    }
    std::unique_ptr<test::SyntheticPe> game_;
};

// Every distinct pattern planted once in an image, wildcards filled with 0x11, with the places the
// cross-checks look at set up as a real game build would have them.
TEST_F(GameFunctionLookup, LookupResolvesAPlantedCopyOfEveryRow) {
    test::SyntheticPe& pe = MakeGame(0x40000,
                                     {{".text", 0x1000, 0x30000, test::kCode},
                                      {".rdata", 0x31000, 0x4000, test::kRdata},
                                      {".pdata", 0x35000, 0x1000, test::kRdata}},
                                     0x35000, 0);
    pe.Fill(0x1000, 0x30000, 5);
    std::map<std::string, uint32_t> planted;  // pattern -> rva
    std::map<SigId, uint32_t> rvaOf;
    uint32_t next = 0x1000;
    auto plant = [&](const SignatureRow& row, uint32_t rva) {
        Signature sig;
        ParseSignature(row.pattern, &sig);
        for (size_t k = 0; k < sig.size(); ++k) pe.at(rva)[k] = sig.mask[k] ? sig.bytes[k] : 0x11;
        std::memset(pe.at(rva) + sig.size(), 0x11, 8);  // operands of a last instruction cut by the pattern
        planted[row.pattern] = rva;
    };
    auto rowOf = [](SigId id) -> const SignatureRow& { return SignatureRowOf(id); };
    // Anchored rows go right behind their anchor.
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        const SignatureRow& row = SignatureRows()[i];
        if (row.after != SigId::Count || planted.count(row.pattern)) {
            if (planted.count(row.pattern)) rvaOf[row.id] = planted[row.pattern];
            continue;
        }
        plant(row, next);
        rvaOf[row.id] = next;
        next += 0x400;
    }
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        const SignatureRow& row = SignatureRows()[i];
        if (row.after == SigId::Count) continue;
        uint32_t rva = rvaOf[row.after] + 0x200;
        plant(row, rva);
        rvaOf[row.id] = rva;
    }
    // The console function, a function start the console window's call must reach.
    const uint32_t console = next;
    pe.Put(console, std::vector<uint8_t>(kConsoleFunctionPrologue, kConsoleFunctionPrologue + 17));
    uint32_t cw = rvaOf[SigId::ConsoleWindow];
    pe.PutRel(cw + 39, 1, 5, console);
    // Freight market's call reaches "accept job".
    pe.PutRel(rvaOf[SigId::FreightMarket] + 32, 1, 5, rvaOf[SigId::AcceptJob]);
    // Dashboard clock and sky read the same global.
    const uint32_t skyGlobal = 0x32000;
    pe.PutRel(rvaOf[SigId::Sky], 3, 7, skyGlobal);
    pe.PutRel(rvaOf[SigId::DashboardClock], 3, 7, skyGlobal);
    // The mount log line's lea points at its anchor text.
    const char* text = "[fs] device %s mounted to %s pool.";
    std::memcpy(pe.at(0x33000), text, std::strlen(text) + 1);
    pe.PutRel(rvaOf[SigId::MountLogLine] + 11, 3, 7, 0x33000);
    // Exception directory: every row that must be a function start, and the console function.
    std::vector<uint32_t> starts{console};
    for (size_t i = 0; i < kSignatureRowCount; ++i)
        if (SignatureRows()[i].flags & kSigFunctionStart) starts.push_back(rvaOf[SignatureRows()[i].id]);
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) {
        pe.Put32(0x35000 + i * 12, starts[i]);
        pe.Put32(0x35000 + i * 12 + 4, starts[i] + 0x100);
    }
    pe.Put32(0x98 + 112 + 3 * 8 + 4, static_cast<uint32_t>(starts.size() * 12));
    Install(pe.size());

    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        const SignatureRow& row = SignatureRows()[i];
        ForgetGameFunction(row.id);
        EXPECT_TRUE(LookupSignature(row.id)) << row.name << " result " << static_cast<int>(GameFunction(row.id).result);
        EXPECT_EQ(GameFunction(row.id).match, pe.addr(rvaOf[row.id])) << row.name;
    }
    EXPECT_EQ(GameValue(SigId::ConsoleWindow, 0), pe.addr(console));
    EXPECT_EQ(GameValue(SigId::ConsoleWindow, 1), pe.addr(cw + 39));
    EXPECT_EQ(GameValue(SigId::FreightMarket, 0), pe.addr(rvaOf[SigId::AcceptJob]));
    EXPECT_EQ(GameValue(SigId::DashboardClock, 0), pe.addr(skyGlobal));
    EXPECT_EQ(GameValue(SigId::MountLogLine, 0), pe.addr(0x33000));
    EXPECT_EQ(GameValue(SigId::MountLogLine, 1), 0x11u);
    EXPECT_EQ(GameValue(SigId::ZipBranch, 0), 0x1111u) << "B9 ?? ?? 00 00: the 32-bit immediate";
    EXPECT_EQ(GameValue(SigId::SkyTime, 1), 0x11111111u);
    EXPECT_EQ(GameValue(SigId::CheatJob, 1), pe.addr(rvaOf[SigId::CheatJob] + 18 + 8) + 0x11111111u);
    EXPECT_EQ(GameValue(SigId::Reward, 0), pe.addr(rvaOf[SigId::Reward] + 6) + 0x11111111u);
    EXPECT_EQ(GameValue(SigId::ActorInitGameCtrl, 0), GameValue(SigId::HornGameCtrl, 0));

    // Cross-checks that fail.
    // The freight market calling something else drops "accept job", not the freight market row,
    // whose values tell what it calls instead.
    pe.PutRel(rvaOf[SigId::FreightMarket] + 32, 1, 5, rvaOf[SigId::AcceptJob] + 1);
    EXPECT_TRUE(LookupSignatureAgain(SigId::FreightMarket));
    EXPECT_EQ(GameValue(SigId::FreightMarket), pe.addr(rvaOf[SigId::AcceptJob] + 1));
    EXPECT_EQ(GameFunction(SigId::AcceptJob).result, LookupResult::CheckFailed);
    EXPECT_EQ(GameFunction(SigId::AcceptJob).match, pe.addr(rvaOf[SigId::AcceptJob]));
    EXPECT_EQ(GameValue(SigId::AcceptJob), 0u);
    EXPECT_FALSE(LookupSignature(SigId::AcceptJob)) << "dropped for the rest of the process";
    pe.at(0x33000)[5] = 'D';
    EXPECT_FALSE(LookupSignatureAgain(SigId::MountLogLine));
    pe.at(console)[0] = 0x90;  // the call no longer reaches the console function
    EXPECT_FALSE(LookupSignatureAgain(SigId::ConsoleWindow));
    // A second copy: Missing.
    plant(rowOf(SigId::PlanRoute), 0x2F000);
    EXPECT_FALSE(LookupSignatureAgain(SigId::PlanRoute));
    EXPECT_EQ(GameFunction(SigId::PlanRoute).result, LookupResult::Missing);
    // Lookups are done once: the stored outcome stays.
    EXPECT_FALSE(LookupSignature(SigId::PlanRoute));
}

// A call whose displacement lies behind the pattern, at the very end of the image with nothing
// readable after it: the lookup fails instead of faulting.
TEST_F(GameFunctionLookup, OperandBehindTheImageEndIsNotRead) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "hardware faults and AddressSanitizer do not mix";
#endif
    test::SyntheticPe& pe = MakeGame(0x3000, {{".text", 0x1000, 0x1000, test::kCode}});
    pe.Put32(0x98 + 56, 0x2000);  // SizeOfImage: the third page is not part of the image
    pe.Fill(0x1000, 0x1000, 3);
    const SignatureRow& row = SignatureRowOf(SigId::TrafficSpawn);
    Signature sig;
    ASSERT_TRUE(ParseSignature(row.pattern, &sig));
    const uint32_t rva = static_cast<uint32_t>(0x2000 - sig.size());  // its E8 is the image's last byte
    pe.Put(rva, sig.bytes);
    ASSERT_TRUE(mem::Protect(pe.at(0x2000), 0x1000, mem::Prot::None, nullptr));
    Install(0x2000);
    EXPECT_FALSE(LookupSignatureAgain(SigId::TrafficSpawn));
    EXPECT_EQ(GameFunction(SigId::TrafficSpawn).match, pe.addr(rva));
    EXPECT_EQ(GameFunction(SigId::TrafficSpawn).result, LookupResult::Unreadable);
}

}  // namespace
}  // namespace vorlan
