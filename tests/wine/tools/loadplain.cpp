// The unprotected way: LoadLibraryW by bare name, with the default search order that
// includes the program's own folder. The planting tests use it to show that a planted
// DLL would be picked up at all. Exit 0 when the library loaded.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    return LoadLibraryW(argv[1]) ? 0 : 1;
}
