// The block access protocols, single-threaded: counting, lapping, restarts, claiming, records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/access.h"

namespace vorlan {
namespace {

TEST(Blocks, NamesAndSizes) {
#ifdef _WIN32
    EXPECT_EQ(BlockName(BlockKind::State), L"Local\\VorlanState");
    EXPECT_EQ(BlockName(BlockKind::Traffic), L"Local\\VorlanVerkeer");
#else
    EXPECT_EQ(BlockName(BlockKind::State), L"VorlanState");
    EXPECT_EQ(BlockName(BlockKind::Remote), L"VorlanRemote");
    EXPECT_EQ(BlockName(BlockKind::Server), L"VorlanServer");
    EXPECT_EQ(BlockName(BlockKind::Traffic), L"VorlanVerkeer");
#endif
    EXPECT_EQ(BlockSize(BlockKind::Remote), 43040u);
    EXPECT_EQ(BlockSize(BlockKind::Traffic), 85552u);
    EXPECT_EQ(BlockSize(BlockKind::Server), 24976u);
    EXPECT_EQ(BlockSize(BlockKind::State), 5784u);
}

TEST(Blocks, ResetKeepsNothingButTheVersion) {
    auto b = std::make_unique<ServerBlock>();
    std::memset(b.get(), 0xAB, sizeof(ServerBlock));
    ResetBlock(*b, kServerBlockVersion);
    EXPECT_TRUE(IsServerBlockValid(*b));
    EXPECT_EQ(b->connection_state, 0u);
    EXPECT_EQ(b->rules_receive_time, 0u);
    EXPECT_EQ(b->admin_queue[7].reason[198], 0);
    auto s = std::make_unique<StateBlock>();
    EXPECT_FALSE(IsStateBlockLive(*s));
    s->version = kStateBlockVersion;
    EXPECT_FALSE(IsStateBlockLive(*s));  // not active yet
    s->active = 1;
    EXPECT_TRUE(IsStateBlockLive(*s));
}

TEST(Blocks, TextFieldsCutAtCharacterBoundary) {
    auto b = std::make_unique<ServerBlock>();
    StoreTextField(b->server_name, std::string(62, 'a') + "\xc3\xa9");  // 64 bytes: does not fit
    char out[64];
    EXPECT_EQ(LoadTextField(b->server_name, out), std::string(62, 'a'));
    StoreTextField(b->server_name, "kort");
    EXPECT_EQ(LoadTextField(b->server_name, out), "kort");
    EXPECT_EQ(b->server_name[5], 0);
}

RemoteSample Sample(int32_t id) {
    RemoteSample s{};
    s.id = id;
    s.x = id * 2.0;
    return s;
}

std::vector<int32_t> ReadIds(const RemoteBlock& b, RingCursor& cursor) {
    std::vector<int32_t> ids;
    ReadRemoteSamples(b, cursor, [&](const RemoteSample& s) {
        EXPECT_EQ(s.x, s.id * 2.0);
        ids.push_back(s.id);
    });
    return ids;
}

TEST(Ring, ReadsInOrderAndOnlyOnce) {
    auto b = std::make_unique<RemoteBlock>();
    RingCursor cursor;
    for (int i = 1; i <= 5; ++i) PushRemoteSample(*b, Sample(i));
    EXPECT_EQ(ReadIds(*b, cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(ReadIds(*b, cursor).empty());
    EXPECT_EQ(b->ring[4].sequence, 5u);
    EXPECT_EQ(cursor.lost, 0u);
}

TEST(Ring, LappedReaderSkipsToTheOldestKept) {
    auto b = std::make_unique<RemoteBlock>();
    RingCursor cursor;
    for (int i = 1; i <= 10; ++i) PushRemoteSample(*b, Sample(i));
    ReadIds(*b, cursor);
    for (int i = 11; i <= 300; ++i) PushRemoteSample(*b, Sample(i));
    const auto ids = ReadIds(*b, cursor);
    ASSERT_EQ(ids.size(), 256u);
    EXPECT_EQ(ids.front(), 45);
    EXPECT_EQ(ids.back(), 300);
    EXPECT_EQ(cursor.lost, 34u);
}

TEST(Ring, OverwrittenSlotIsNotAccepted) {
    auto b = std::make_unique<RemoteBlock>();
    RingCursor cursor;
    for (int i = 1; i <= 3; ++i) PushRemoteSample(*b, Sample(i));
    b->ring[1].sequence = 0;  // the writer is in the middle of slot 2
    EXPECT_EQ(ReadIds(*b, cursor), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(cursor.lost, 1u);
}

TEST(Ring, WriterRestartIsDetected) {
    auto b = std::make_unique<RemoteBlock>();
    RingCursor cursor;
    for (int i = 1; i <= 500; ++i) PushRemoteSample(*b, Sample(i));
    ReadIds(*b, cursor);
    EXPECT_EQ(cursor.last, 500u);
    ResetBlock(*b, kRemoteBlockVersion);  // a new plug-in start
    for (int i = 1; i <= 3; ++i) PushRemoteSample(*b, Sample(1000 + i));
    EXPECT_EQ(ReadIds(*b, cursor), (std::vector<int32_t>{1001, 1002, 1003}));
    EXPECT_EQ(cursor.restarts, 1u);
}

TEST(ChatQueue, OnlyWhileWelcomedAndTrimmed) {
    auto b = std::make_unique<ServerBlock>();
    ResetBlock(*b, kServerBlockVersion);
    b->connection_state = kConnectionRefused;
    EXPECT_FALSE(QueueChatLine(*b, "hallo"));
    EXPECT_EQ(b->chat_queue_write, 0u);
    b->connection_state = kConnectionWelcomed;
    EXPECT_FALSE(QueueChatLine(*b, "   "));
    EXPECT_TRUE(QueueChatLine(*b, "  hallo"));
    std::vector<std::string> sent;
    DrainChatQueue(*b, [&](const ChatEntry& e) { sent.push_back(e.text); });
    EXPECT_EQ(sent, std::vector<std::string>{"hallo"});
}

TEST(ChatQueue, NinthLineOverwritesTheFirst) {
    auto b = std::make_unique<ServerBlock>();
    ResetBlock(*b, kServerBlockVersion);
    b->connection_state = kConnectionWelcomed;
    for (int i = 1; i <= 9; ++i) QueueChatLine(*b, "regel " + std::to_string(i));
    std::vector<std::string> sent;
    uint32_t dropped = 0;
    DrainChatQueue(
        *b, [&](const ChatEntry& e) { sent.push_back(e.text); }, &dropped);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.front(), "regel 2");
    EXPECT_EQ(sent.back(), "regel 9");
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(b->chat_queue_read, 9u);
}

TEST(AdminQueue, FieldsAndCuts) {
    auto b = std::make_unique<ServerBlock>();
    QueueAdminRequest(*b, "verbannen-voor-altijd", 12, 60, std::string(250, 'r'));
    int n = 0;
    DrainAdminQueue(*b, [&](const AdminRequest& r) {
        ++n;
        EXPECT_EQ(std::string(r.action), "verbannen-voor-");
        EXPECT_EQ(std::string(r.reason), std::string(199, 'r'));
        EXPECT_EQ(r.target_id, 12u);
        EXPECT_EQ(r.minutes, 60u);
    });
    EXPECT_EQ(n, 1);
}

TEST(SeqLock, RecordsRoundTripAndOddIsNeverUsed) {
    auto b = std::make_unique<ServerBlock>();
    WorldRecord w;
    uint32_t seq = 99;
    ASSERT_TRUE(ReadWorld(*b, w, &seq));
    EXPECT_EQ(seq, 0u);  // never written
    WriteWorld(*b, WorldRecord{1, 720.0, 3.0, 555});
    ASSERT_TRUE(ReadWorld(*b, w, &seq));
    EXPECT_EQ(seq, 2u);
    EXPECT_EQ(w.weather, 1);
    EXPECT_EQ(w.time, 720.0);
    EXPECT_EQ(w.receive_time, 555u);

    b->world_sequence = 3;  // a writer in the middle
    b->weather = 0;
    w = WorldRecord{};
    EXPECT_FALSE(ReadWorld(*b, w));
    EXPECT_EQ(w.weather, -1);  // untouched

    WriteRules(*b, RulesRecord{80, 1, 0, 26, 777});
    RulesRecord r;
    ASSERT_TRUE(ReadRules(*b, r, &seq));
    EXPECT_EQ(r.speed_limit, 80);
    EXPECT_EQ(r.pause_blocked, 1u);
    EXPECT_EQ(r.density_code, 26);
    EXPECT_EQ(r.receive_time, 777u);
}

TEST(SeqLock, OwnTrafficBatch) {
    auto b = std::make_unique<TrafficBlock>();
    auto batch = std::make_unique<OwnBatch>();
    uint32_t seq = 0;
    EXPECT_FALSE(ReadOwnBatch(*b, 0, *batch, seq));  // never written
    TrafficRow rows[70] = {};
    for (uint32_t i = 0; i < 70; ++i) rows[i].vehicle_id = i + 1;
    WriteOwnBatch(*b, rows, 70, 1234);
    ASSERT_TRUE(ReadOwnBatch(*b, 0, *batch, seq));
    EXPECT_EQ(batch->count, 64u);
    EXPECT_EQ(batch->time, 1234u);
    EXPECT_EQ(batch->rows[63].vehicle_id, 64u);
    EXPECT_FALSE(ReadOwnBatch(*b, seq, *batch, seq));  // already sent
    b->batch_sequence = seq + 1;                       // odd: being written
    EXPECT_FALSE(ReadOwnBatch(*b, 0, *batch, seq));
}

}  // namespace
}  // namespace vorlan
