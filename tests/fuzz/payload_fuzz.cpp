// The payload copy on the fake: files cut into stored blocks of arbitrary sizes (the pack
// and unpack round trip), the table or the packed bytes damaged at will, writes, reads and
// renames failing at will. Whatever happens: success only with every file whole and no
// ".new" left; on failure no ".new" left, and the files renamed are a prefix in order,
// each whole, the rest as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "reach.h"
#include "fake_platform.h"
#include "packaging/block_codec.h"
#include "packaging/payload_copy.h"

using namespace aiq;

namespace {

aiq::fuzz::Reach reach{"files copied whole", "damage refused", "a failure after files were replaced"};

const std::string dir = "C:\\P";
std::uint32_t crcOf(std::string_view s) { return crc32({reinterpret_cast<const unsigned char*>(s.data()), s.size()}); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 5);
    std::vector<std::string> names, contents;
    std::vector<PayloadFile> files;
    std::string stream;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(std::string(1, static_cast<char>('a' + i)));
        contents.push_back(in.ConsumeRandomLengthString(300));
        stream += contents.back();
    }
    for (std::size_t i = 0; i < count; ++i) files.push_back({names[i], contents[i].size(), crcOf(contents[i])});
    // The packer's cut: blocks of one arbitrary size, after a head of arbitrary length.
    const std::uint32_t cut = in.ConsumeIntegralInRange<std::uint32_t>(1, 200);
    const std::string head(in.ConsumeIntegralInRange<std::size_t>(0, 40), 'H');
    std::string file = head + stream;
    std::vector<PayloadBlock> blocks;
    for (std::uint32_t at = 0; at < stream.size(); at += cut) {
        const std::uint32_t n = std::min<std::uint32_t>(cut, static_cast<std::uint32_t>(stream.size() - at));
        blocks.push_back({at, n, n, crcOf(std::string_view(stream).substr(at, n))});
    }
    PayloadSet set{Packing::stored, {}, files, blocks, {head.size(), stream.size(), file.size(), 0, 0}};

    // Damage, each at most once: the packed bytes, a table field, the seal's blob place.
    bool damaged = false;
    if (in.ConsumeBool() && !stream.empty()) {
        file[head.size() + in.ConsumeIntegralInRange<std::size_t>(0, stream.size() - 1)] ^=
            static_cast<char>(in.ConsumeIntegralInRange<int>(1, 255));
        damaged = true;
    }
    std::vector<PayloadFile> tableFiles = files;
    std::vector<PayloadBlock> tableBlocks = blocks;
    if (in.ConsumeBool()) {
        const std::uint64_t delta = in.ConsumeIntegral<std::uint64_t>();
        if (delta != 0) {
            const int field = in.ConsumeIntegralInRange<int>(0, 6);
            if (field <= 1 && !tableFiles.empty()) {
                PayloadFile& f = tableFiles[in.ConsumeIntegralInRange<std::size_t>(0, tableFiles.size() - 1)];
                if (field == 0) f.size += delta;
                if (field == 1) f.crc ^= static_cast<std::uint32_t>(delta | 1);
                damaged = true;
            } else if (field <= 5 && !tableBlocks.empty()) {
                PayloadBlock& b = tableBlocks[in.ConsumeIntegralInRange<std::size_t>(0, tableBlocks.size() - 1)];
                const auto d32 = static_cast<std::uint32_t>(delta | 1);
                if (field == 2) b.offset += delta;
                if (field == 3) b.packedSize += d32;
                if (field == 4) b.size += d32;
                if (field == 5) b.crc ^= d32;
                damaged = true;
            } else if (field == 6) {
                set.seal.blobOffset += delta;
                damaged = true;
            }
        }
    }
    set.files = tableFiles;
    set.blocks = tableBlocks;

    test::FakePlatform p;
    p.processors = in.ConsumeIntegralInRange<int>(1, 9);
    p.files[p.exe] = file;
    p.folders.insert(dir);
    for (std::size_t i = 0; i < count; ++i)
        if (in.ConsumeBool()) p.files[dir + "\\" + names[i]] = "old " + names[i];
    const auto before = p.files;
    if (count > 0 && in.ConsumeBool()) {
        const std::string& n = names[in.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: p.writeFailures[dir + "\\" + n + ".new"] = "write: Access is denied."; break;
            case 1: p.diskRoom[dir + "\\" + n + ".new"] = in.ConsumeIntegralInRange<std::size_t>(0, 300); break;
            case 2: p.renameFailures[dir + "\\" + n] = "rename: Access is denied."; break;
            default: p.readFailAfter[p.exe] = in.ConsumeIntegralInRange<std::size_t>(0, file.size()); break;
        }
    }

    const Error e = copyPayload(p, dir, set);
    // No ".new" is left but the one whose rename failed, and that one whole.
    for (const auto& [path, content] : p.files) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".new") != 0) continue;
        const std::string target = path.substr(0, path.size() - 4);
        FUZZ_CHECK(e && p.renameFailures.count(target) &&
                       e.text() == "couldn't replace " + target.substr(dir.size() + 1) + " (is AI Quillsift still open?)",
                   path);
        for (std::size_t k = 0; k < count; ++k)
            if (target == dir + "\\" + names[k]) FUZZ_CHECK(content == contents[k], path);
    }
    // Success only with every file whole, whatever was damaged (a damage that leaves the
    // bytes read the same, such as a blob moved over equal bytes, is no damage).
    if (!e) {
        for (std::size_t i = 0; i < count; ++i)
            FUZZ_CHECK(p.files[dir + "\\" + names[i]] == contents[i], names[i]);
        if (count > 1) reach("files copied whole");
        return 0;
    }
    if (damaged) reach("damage refused");
    // On failure: the first files, in order, replaced whole; every later one as it was.
    std::size_t i = 0;
    for (; i < count; ++i) {
        const auto now = p.files.find(dir + "\\" + names[i]);
        if (now == p.files.end() || now->second != contents[i]) break;
    }
    if (i > 0 && i < count) reach("a failure after files were replaced");
    for (; i < count; ++i) {
        const std::string path = dir + "\\" + names[i];
        FUZZ_CHECK(p.files.count(path) == before.count(path) && (!before.count(path) || p.files.at(path) == before.at(path)),
                   names[i] + " changed after a file that was not replaced");
    }
    (void)damaged;
    return 0;
}
