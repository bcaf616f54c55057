#include "tests/core_world/zip_builder.h"

namespace vorlan::test {
namespace {

void Put16(std::string& s, uint64_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint64_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, (v >> 16) & 0xFFFF);
}
void Put64(std::string& s, uint64_t v) {
    Put32(s, v & 0xFFFFFFFFu);
    Put32(s, v >> 32);
}

}  // namespace

std::string ZipDirectory(const std::vector<std::string>& names) {
    std::string d;
    for (const std::string& name : names) {
        Put32(d, 0x02014B50);
        Put16(d, 20);  // made by
        Put16(d, 20);  // needed
        Put16(d, 0);   // flags
        Put16(d, 0);   // method
        Put32(d, 0);   // time, date
        Put32(d, 0);   // crc
        Put32(d, 0);   // sizes
        Put32(d, 0);
        Put16(d, name.size());
        Put16(d, 0);  // extra
        Put16(d, 0);  // comment
        Put16(d, 0);  // disk
        Put16(d, 0);  // attributes
        Put32(d, 0);
        Put32(d, 0);  // local header offset
        d += name;
    }
    return d;
}

std::string ZipEnd(const ZipPlan& plan, uint64_t directory_at, uint64_t directory_size, uint64_t entries) {
    std::string e;
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(directory_at) + plan.lie_offset);
    const uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(directory_size) + plan.lie_size);
    if (plan.zip64) {
        const uint64_t record_at = directory_at + directory_size;
        Put32(e, 0x06064B50);
        Put64(e, 44);
        Put16(e, 45);
        Put16(e, 45);
        Put32(e, 0);
        Put32(e, 0);
        Put64(e, entries);
        Put64(e, entries);
        Put64(e, size);
        Put64(e, at);
        Put32(e, 0x07064B50);
        Put32(e, 0);
        Put64(e, record_at);
        Put32(e, 1);
    }
    Put32(e, 0x06054B50);
    Put16(e, 0);
    Put16(e, 0);
    const uint64_t count = plan.entry_count_field ? plan.entry_count_field : (entries > 0xFFFF ? 0xFFFF : entries);
    Put16(e, plan.zip64 ? 0xFFFF : count);
    Put16(e, plan.zip64 ? 0xFFFF : count);
    Put32(e, plan.zip64 ? 0xFFFFFFFFu : size);
    Put32(e, plan.zip64 ? 0xFFFFFFFFu : at);
    Put16(e, plan.comment.size());
    e += plan.comment;
    return e;
}

std::string BuildZip(const ZipPlan& plan) {
    std::string file(plan.data_bytes, '\0');
    const std::string directory = ZipDirectory(plan.names);
    file += directory;
    file += ZipEnd(plan, plan.data_bytes, directory.size(), plan.names.size());
    return file;
}

}  // namespace vorlan::test
