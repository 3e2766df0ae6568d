// Writes the seed corpus of one of the parser fuzz targets into DIRECTORY:
// PE images with and without a settings block (pe_resource), language files
// (language: two locale bytes, then the file), command lines (command_line),
// install records and transaction journals (record).
//
//   fuzz_seeds pe_resource|language|command_line|record DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_pe.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s pe_resource|language|command_line|record DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const std::string dir = std::string(argv[2]) + "/";
    std::vector<std::pair<std::string, std::string>> seeds;
    if (target == "pe_resource") {
        seeds = {{"with-settings.exe", Text(MakeTestPe(true, MakeSettingsBlock('x')))},
                 {"without-settings.exe", Text(MakeTestPe(false, {}))}};
    } else if (target == "language") {
        const std::string german("\x04\x07", 2);
        const std::string english("\x04\x09", 2);
        seeds = {
            {"one.lng", german + "[Setup]\r\nWizard97=1\r\nProductName=Example\r\n[Language]\r\n0409=English\r\n"
                                 "Default=0409\r\n"},
            {"two.lng", english + "[Setup]\r\nWizard97=0\r\n[Language]\r\n0409=English\r\n0407=Deutsch\r\n"
                                  "[Language (0407)]\r\n0409=Englisch\r\n0407=Deutsch\r\n"},
            {"quoted.lng", german + "; comment\n[ setup ]\n productname = \"Quoted Name\" \n[LANGUAGE]\n  0407 =x\n"},
        };
    } else if (target == "command_line") {
        seeds = {
            {"plain", "qstboot.exe /l0407 /s /vC:\\log.txt"},
            {"quoted", "\"C:\\Program Files\\qstboot.exe\" /L409 \"/vC:\\My Logs\\a.txt\" /x"},
            {"setup", "C:\\Temp\\KVSETUP0.TMP\\KVSETUP.EXE \"/bC:\\setup.exe\" /l0409 /S /D=C:\\My Apps\\Example"},
            {"groups", "x /sl 0407 /v log //s"},
        };
    } else if (target == "record") {
        seeds = {
            {"record", "KVSETUP INSTALL RECORD 1\r\nproduct\tExample\r\nid\tCorp.Example\r\nscope\tmachine\r\n"
                       "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corp.Example\r\n"
                       "folder\t\r\nfolder\tbin\r\nfile\t0123456789abcdef\tbin\\app.exe\r\n"
                       "shortcut\tC:\\ProgramData\\Start Menu\\Programs\\Example.lnk\r\n"},
            {"journal", "KVSETUP TRANSACTION 1\r\ntoken\t0123456789abcdef0123456789abcdef\r\n"
                        "staging\t~kvsetup.1.staging\r\ncreated\t\r\nfolder\tbin\r\n"
                        "replace\tbin\\a.dll\tbin\\a.dll.1.qstold\r\nadd\tb.txt\r\ncarry\tbin\\new\r\n"
                        "remove\tc.txt\tc.txt.2.qstold\r\nkeep\tuninstall.dat\tuninstall.dat.1.qstold\r\n"},
            {"complete", "KVSETUP TRANSACTION 1\r\ntoken\tffffffffffffffffffffffffffffffff\r\n"
                         "staging\t~kvsetup.3.staging\r\nreplace\ta\ta.1.qstold\r\ncomplete\r\nadd\tcu"},
        };
    } else {
        fprintf(stderr, "%s: no seeds for %s\n", argv[0], target.c_str());
        return 2;
    }
    for (const auto& seed : seeds) {
        if (!Write(dir + seed.first, seed.second)) {
            fprintf(stderr, "%s: cannot write %s%s\n", argv[0], dir.c_str(), seed.first.c_str());
            return 1;
        }
    }
    return 0;
}
