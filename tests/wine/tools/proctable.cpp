// Resolves a required procedure that cannot be resolved, as the setup would at its first
// call: the process must end with exit status 2 and show nothing.
//   proctable.exe procedure   a procedure missing from advapi32.dll
//   proctable.exe library     a library missing from System32
#include <string>

#include "win32/procedures.h"

int wmain(int argc, wchar_t** argv) {
    using namespace aiq::win32;
    const std::wstring which = argc > 1 ? argv[1] : L"";
    static Library missingLibrary{L"aiq-no-such-library.dll"};
    static Procedure<void(WINAPI*)()> missingProcedure{advapi32, "AiqNoSuchProcedureW"};
    static Procedure<void(WINAPI*)()> inMissingLibrary{missingLibrary, "Anything"};
    if (which == L"procedure") required(missingProcedure);
    if (which == L"library") required(inMissingLibrary);
    return 0;
}
