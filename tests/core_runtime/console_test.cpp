// Finding the console function, running commands and the one-per-frame queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/console.h"
#include "core/runtime/guard.h"
#include "core/runtime/pe_image.h"
#include "tests/core_runtime/test_support.h"

namespace vorlan {
namespace {

using test::LogMark;
using test::SyntheticPe;

std::vector<std::string> g_ran;
std::vector<int> g_modes;

VORLAN_GAME_ABI void FakeConsole(const char** cell, int mode) {
    g_ran.push_back(*cell);
    g_modes.push_back(mode);
}
VORLAN_GAME_ABI void FaultingConsole(const char**, int) { *static_cast<volatile int*>(nullptr) = 1; }

std::vector<uint8_t> Prologue() {
    return std::vector<uint8_t>(kConsoleFunctionPrologue, kConsoleFunctionPrologue + sizeof kConsoleFunctionPrologue);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        g_modes.clear();
        UseConsoleFunction(0);
        while (ConsoleQueueSize()) DrainConsoleQueue();
    }
    void TearDown() override {
        UseConsoleFunction(0);
        SetGameImage(nullptr, 0);
    }
};

TEST_F(ConsoleTest, KnownPlaceThenScan) {
    SyntheticPe pe{0x200000, {{".text", 0x1000, 0x1FF000, test::kCode}}};
    pe.Fill(0x1000, 0x1FF000, 9);
    pe.Put(kConsoleFunctionKnownRva, Prologue());
    SetGameImage(pe.base(), pe.size());
    {
        LogMark log;
        EXPECT_TRUE(FindConsoleFunction());
        EXPECT_EQ(ConsoleFunction(), pe.addr(kConsoleFunctionKnownRva));
        EXPECT_EQ(log.Since(), "") << "the known place is taken silently";
    }
    UseConsoleFunction(0);
    pe.Fill(kConsoleFunctionKnownRva, 17, 1);
    pe.Put(0x12340, Prologue());
    {
        LogMark log;
        EXPECT_TRUE(FindConsoleFunction());
        EXPECT_EQ(ConsoleFunction(), pe.addr(0x12340));
        EXPECT_NE(log.Since().find("[console] niet op de bekende plek (game bijgewerkt?), zoeken..."),
                  std::string::npos);
        EXPECT_NE(log.Since().find("[console] gevonden op RVA 0x12340"), std::string::npos);
    }
    UseConsoleFunction(0);
    pe.Put(0x50000, Prologue());
    {
        LogMark log;
        EXPECT_FALSE(FindConsoleFunction());
        EXPECT_EQ(ConsoleFunction(), 0u);
        EXPECT_NE(log.Since().find("[console] 2 plekken gevonden die op de console-functie lijken, verwacht 1"),
                  std::string::npos);
        EXPECT_NE(log.Since().find("[console] console-functie niet gevonden - automatisch verbinden en jobs staan uit"),
                  std::string::npos);
    }
}

TEST_F(ConsoleTest, SmallImageDoesNotReadPastItsEnd) {
    SyntheticPe pe{0x4000, {{".text", 0x1000, 0x3000, test::kCode}}};
    pe.Put(0x2000, Prologue());
    SetGameImage(pe.base(), pe.size());
    EXPECT_TRUE(FindConsoleFunction());
    EXPECT_EQ(ConsoleFunction(), pe.addr(0x2000));
}

TEST_F(ConsoleTest, OneCommandPerDrainInOrder) {
    UseConsoleFunction(reinterpret_cast<uintptr_t>(&FakeConsole));
    QueueConsoleCommand("g_traffic 1");
    QueueConsoleCommand("g_set_weather 0");
    QueueConsoleCommand("connect_lobby Zuid");
    LogMark log;
    DrainConsoleQueue();
    EXPECT_EQ(g_ran, std::vector<std::string>{"g_traffic 1"});
    DrainConsoleQueue();
    DrainConsoleQueue();
    DrainConsoleQueue();  // empty: nothing
    EXPECT_EQ(g_ran, (std::vector<std::string>{"g_traffic 1", "g_set_weather 0", "connect_lobby Zuid"}));
    EXPECT_EQ(g_modes, (std::vector<int>{-1, -1, -1}));
    EXPECT_NE(log.Since().find("[console] uitvoeren: g_set_weather 0"), std::string::npos);
}

TEST_F(ConsoleTest, UnknownFunctionDropsTheCommand) {
    QueueConsoleCommand("g_traffic 0");
    LogMark log;
    DrainConsoleQueue();
    EXPECT_EQ(ConsoleQueueSize(), 0u);
    EXPECT_NE(log.Since().find("[console] kan 'g_traffic 0' niet uitvoeren: functie niet gevonden"), std::string::npos);
    UseConsoleFunction(reinterpret_cast<uintptr_t>(&FakeConsole));
    DrainConsoleQueue();
    EXPECT_TRUE(g_ran.empty()) << "not kept for later";
}

TEST_F(ConsoleTest, FaultSwitchesTheConsoleOffForGood) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "hardware faults and AddressSanitizer do not mix";
#endif
    SyntheticPe pe{0x4000, {{".text", 0x1000, 0x3000, test::kCode}}};
    pe.Put(0x2000, Prologue());
    SetGameImage(pe.base(), pe.size());
    UseConsoleFunction(reinterpret_cast<uintptr_t>(&FaultingConsole));
    QueueConsoleCommand("g_traffic 1");
    QueueConsoleCommand("g_traffic 2");
    LogMark log;
    DrainConsoleQueue();
    EXPECT_NE(log.Since().find("[console] de console-functie viel om; staat verder uit"), std::string::npos);
    EXPECT_EQ(ConsoleFunction(), 0u);
    EXPECT_FALSE(FindConsoleFunction()) << "a scan must not bring it back";
    DrainConsoleQueue();
    EXPECT_NE(log.Since().find("[console] kan 'g_traffic 2' niet uitvoeren"), std::string::npos);
    EXPECT_FALSE(RunConsoleCommand("x"));
}

}  // namespace
}  // namespace vorlan
