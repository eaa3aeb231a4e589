// Holds a file open and mapped for reading, as Explorer reading its icon, a virus scanner
// or the indexer briefly does, until told to let go.
//   holdfile <file> <release>
// Once the file is mapped, creates <release>.held; then waits until <release> exists,
// unmaps and closes the file and exits 0. Exit 2: wrong arguments; 3: the file could not
// be opened or mapped (its error code on stderr).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::wstring release = argv[2];
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "open: %lu\n", GetLastError());
        return 3;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!view) {
        std::fprintf(stderr, "map: %lu\n", GetLastError());
        return 3;
    }
    HANDLE held = CreateFileW((release + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    // Told by a file, which the test makes at the moment it chooses.
    while (!exists(release)) Sleep(10);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return 0;
}
