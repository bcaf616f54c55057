// The boundary at every entry from the game: what our code throws stays on our side, the entry's
// feature switches off with one log line, and the count of calls inside goes back to zero.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "core/runtime/entry.h"
#include "tests/core_runtime/test_support.h"

namespace vorlan {
namespace {

using test::LogMark;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Entry, ThrownBodiesSwitchTheEntryOffWithOneLine) {
    struct Case {
        const char* name;
        void (*body)();
        const char* line;
    };
    const Case cases[] = {
        {"std exception", [] { throw std::runtime_error("kapot"); }, "Proef: uitzondering (kapot); staat uit"},
        {"allocation failure", [] { throw std::bad_alloc(); }, "Proef: uitzondering (std::bad_alloc); staat uit"},
        {"anything else", [] { throw 42; }, "Proef: uitzondering (onbekend); staat uit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySwitch entry{"Proef"};
        LogMark log;
        EXPECT_FALSE(RunEntry(entry, c.body));
        EXPECT_TRUE(entry.off.load());
        EXPECT_EQ(entry.inside.load(), 0);
        int ran = 0;
        EXPECT_FALSE(RunEntry(entry, [&] { ++ran; })) << "an entry that is off runs nothing";
        EXPECT_FALSE(RunEntry(entry, c.body));
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(Count(log.Since(), c.line), 1u) << log.Since();
    }
}

TEST(Entry, QuietBodiesRunAndLeaveNothingInside) {
    EntrySwitch entry{"Proef"};
    int ran = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(RunEntry(entry, [&] { ++ran; }));
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(entry.off.load());
    EXPECT_EQ(entry.inside.load(), 0);
    EXPECT_TRUE(WaitForEntryToEmpty(entry, 0));
    EXPECT_FALSE(ThreadsLeftInside()) << "an entry that emptied in time leaves the library free to go";
}

TEST(Entry, TheStopWaitsForACallInsideAndGivesUpWhenItStays) {
    EntrySwitch entry{"Proef"};
    std::atomic<bool> entered{false}, release{false};
    std::thread game([&] {
        EntryCall call(entry);
        RunEntry(entry, [&] {
            entered = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!entered) std::this_thread::yield();
    LogMark log;
    EXPECT_FALSE(WaitForEntryToEmpty(entry, 20));
    EXPECT_NE(log.Since().find("Proef: na 20 ms nog 1 aanroep(en) bezig; stop gaat door"), std::string::npos)
        << log.Since();
    // The rest of the stop then keeps what that call may still use, and the library stays.
    EXPECT_TRUE(ThreadsLeftInside());
    release = true;
    EXPECT_TRUE(WaitForEntryToEmpty(entry, 10000));
    game.join();
}

}  // namespace
}  // namespace vorlan
