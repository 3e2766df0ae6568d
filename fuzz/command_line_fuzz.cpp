// The command-line parsers over arbitrary text: the bootstrap's splitting,
// option scan and the setup program's command line it builds; and the
// reference setup program's parser of the line the bootstrap hands it.
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/bootstrap_state.h"
#include "driver/command_line.h"
#include "setup_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the platform hands over a zero-ended line

    // The bootstrap, with and without its state.
    for (int withState = 0; withState < 2; withState++) {
        if (withState != 0 && CreateBootstrapState(nullptr) == nullptr) return 0;
        int count = SplitCommandLineText(text.c_str());
        if (count < 0 || count > kMaxArguments) __builtin_trap();
        if (count > 0) {
            optionState = OptionState{1, nullptr, nullptr, 0};  // each scan from the start
            CommandLineOptions options;
            ReadOptions(&options);
            if (strlen(options.ignored) >= sizeof options.ignored) __builtin_trap();
            char line[1024];
            BuildCommandLine("\"/b%s\"", "C:\\Temp\\KVSETUP0.TMP\\KVSETUP.EXE", text.c_str(),
                             count > 1 ? argumentList.entries[1] : "", line, sizeof line);
            BuildCommandLine(text.c_str(), "KVSETUP.EXE", "C:\\setup.exe", "", line, sizeof line);
        }
        ReleaseBootstrapState();
    }

    // The setup program: the bytes as UTF-16 code units, and as they stand.
    std::wstring wide;
    for (size_t i = 0; i + 1 < size; i += 2) wide += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    wide = wide.c_str();
    ParseSetupCommandLine(wide, L"C:\\Temp\\KVSETUP0.TMP\\KVSETUP.EXE");
    std::wstring narrow(text.begin(), text.end());
    ParseSetupCommandLine(narrow, L"KVSETUP.EXE");
    ParseSetupCommandLine(L"C:\\Temp\\KVSETUP.EXE " + narrow, L"C:\\Temp\\KVSETUP.EXE");
    return 0;
}
