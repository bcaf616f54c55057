// A plug-in instance for tests: injected clock, a fake link that records what is sent and hands
// out queued datagrams, and four blocks in ordinary memory.
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/access.h"
#include "telemetry/plugin.h"

namespace vorlan::telemetry::testing {

class FakeTime final : public TimeSource {
public:
    uint64_t SteadyMs() const override { return now; }
    uint64_t TickMs() const override { return now + 5'000'000; }
    std::atomic<uint64_t> now{10'000'000};  // an arbitrary epoch far from 0, like a real steady clock
};

class FakeLink final : public Link {
public:
    int Send(const void* data, size_t size) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(static_cast<const char*>(data), size);
        return static_cast<int>(size);
    }
    int Receive(void* buffer, size_t capacity) override {
        std::lock_guard lock(mutex);
        if (inbound.empty()) return 0;
        const std::string d = std::move(inbound.front());
        inbound.pop_front();
        const size_t n = d.size() < capacity ? d.size() : capacity;  // like a datagram socket: cut
        std::memcpy(buffer, d.data(), n);
        return static_cast<int>(n);
    }
    void Queue(std::string_view d) {
        std::lock_guard lock(mutex);
        inbound.emplace_back(d);
    }
    // The type words of everything sent, in order, and clears the record.
    std::vector<std::string> TakeTypes() {
        std::lock_guard lock(mutex);
        std::vector<std::string> types;
        for (const std::string& s : sent) {
            const size_t a = s.find("\"t\":\"");
            types.push_back(a == std::string::npos ? s : s.substr(a + 5, s.find('"', a + 5) - a - 5));
        }
        sent.clear();
        return types;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }

    std::mutex mutex;
    std::deque<std::string> inbound;
    std::vector<std::string> sent;
};

struct Harness : LocalBlocks {
    Harness() {
        p = std::make_unique<Plugin>(&time);
        auto l = std::make_unique<FakeLink>();
        link = l.get();
        p->link = std::move(l);
        p->connected = true;
        p->blocks = View();
        p->name = "Jan";
        p->key = "0123456789abcdef0123456789abcdef";
        p->values.truck = Placement{1000.5, 40.0, -2000.25, 0.25f, 0.f, 0.f};
    }
    ~Harness() { p->blocks = Blocks{}; }

    void In(std::string_view d) { DispatchDatagram(*p, d); }
    uint32_t ConnectionState() const { return LoadField(server->connection_state); }
    uint32_t Events() const { return LoadField(server->event_counter); }
    std::string Reason() const { return std::string(server->reason, strnlen(server->reason, sizeof(server->reason))); }
    std::vector<ChatEntry> NewChat() {
        std::vector<ChatEntry> out;
        ReadChatEntries(*server, chat_cursor, [&](const ChatEntry& e) { out.push_back(e); });
        return out;
    }

    FakeTime time;
    std::unique_ptr<Plugin> p;
    FakeLink* link = nullptr;
    RingCursor chat_cursor;
};

}  // namespace vorlan::telemetry::testing
