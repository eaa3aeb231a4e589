// Does nothing: the baseline for a Wine process's start, run time and memory.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
