// Writes the seed corpus of one of the parser fuzz targets into DIRECTORY:
// PE images with and without a settings block (pe_resource; pe_rewrite adds
// one with a .reloc section behind the resources, which the rewrite moves),
// language files (language: two locale bytes, then the file; setup_keys: the
// file alone), command lines (command_line), install records and transaction
// journals (record).
//
//   fuzz_seeds pe_resource|pe_rewrite|language|setup_keys|command_line|record DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_pe.h"

namespace {

// Returns true only when every byte was written and fclose succeeded, since a buffered write can
// still fail when fclose flushes it; an existing file is truncated.
bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

// Copies the bytes unchanged, zero bytes included, so binary images fit the list of string seeds.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Stores value little-endian over four existing bytes, so at + 4 must not exceed the size;
// Put32(v, 0xE0, 0x2000) writes 00 20 00 00.
void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The DOS header's unused byte 2 odd: pe_rewrite_fuzz replaces the icons too.
std::vector<uint8_t> IconsWanted(std::vector<uint8_t> image) {
    image[2] = 1;
    return image;
}

// The test image with a second section, .reloc, behind the resources, and
// the base relocation directory pointing into it.
std::vector<uint8_t> WithRelocations(std::vector<uint8_t> image) {
    // Offsets in MakeTestPe's layout: the 224-byte PE32 optional header starts at 0x58 and one
    // 40-byte section header follows it, so the new header goes at 0x58 + 224 + 40 = 0x160.
    const size_t optional = 0x58, header = optional + 224 + 40;
    const uint32_t rawOffset = static_cast<uint32_t>(image.size());
    // The section count: with the optional header at 0x58, the file header starts at 0x44 and its
    // count field sits two bytes in.
    image[0x46] = 2;
    memcpy(&image[header], ".reloc", 6);
    Put32(&image, header + 8, 0x20);      // virtual size
    Put32(&image, header + 12, 0x2000);   // address: the resources end below it
    Put32(&image, header + 16, 0x200);    // raw size
    Put32(&image, header + 20, rawOffset);
    Put32(&image, header + 36, 0x42000040);
    // Data directory 5, the base relocation entry at 0x58 + 96 + 40 = 0xE0, covers the whole
    // 0x20-byte section.
    Put32(&image, optional + 96 + 5 * 8, 0x2000);
    Put32(&image, optional + 96 + 5 * 8 + 4, 0x20);
    // Zero-fills the 0x200 raw bytes so the section's raw data lies wholly inside the file.
    image.resize(rawOffset + 0x200, 0);
    return image;
}

}  // namespace

// Exits with 2 on wrong usage or an unknown target, 1 when a seed cannot be written, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s pe_resource|pe_rewrite|language|setup_keys|command_line|record DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    // The slash lets names be appended directly; the directory must already exist, because Write
    // creates no folders.
    const std::string dir = std::string(argv[2]) + "/";
    std::vector<std::pair<std::string, std::string>> seeds;
    if (target == "pe_resource") {
        seeds = {{"with-settings.exe", Text(MakeTestPe(true, MakeSettingsBlock('x')))},
                 {"without-settings.exe", Text(MakeTestPe(false, {}))}};
    } else if (target == "pe_rewrite") {
        // Beside the plain settings seed, one with relocations and one whose odd byte 2 asks for
        // icons in an image without settings.
        seeds = {{"with-settings.exe", Text(MakeTestPe(true, MakeSettingsBlock('x')))},
                 {"with-relocations.exe", Text(WithRelocations(MakeTestPe(true, MakeSettingsBlock('y'))))},
                 {"icons-without-settings.exe", Text(IconsWanted(MakeTestPe(false, {})))}};
    } else if (target == "language") {
        // Locale prefixes, high byte first as language_fuzz reads them: \x04\x07 gives 0x0407.
        const std::string german("\x04\x07", 2);
        const std::string english("\x04\x09", 2);
        // The third seed varies what the others keep plain: LF line ends, a comment line, spaced
        // and lower-case names, and a quoted value.
        seeds = {
            {"one.lng", german + "[Setup]\r\nWizard97=1\r\nProductName=Example\r\n[Language]\r\n0409=English\r\n"
                                 "Default=0409\r\n"},
            {"two.lng", english + "[Setup]\r\nWizard97=0\r\n[Language]\r\n0409=English\r\n0407=Deutsch\r\n"
                                  "[Language (0407)]\r\n0409=Englisch\r\n0407=Deutsch\r\n"},
            {"quoted.lng", german + "; comment\n[ setup ]\n productname = \"Quoted Name\" \n[LANGUAGE]\n  0407 =x\n"},
        };
    } else if (target == "setup_keys") {
        // There is no locale prefix, since setup_keys_fuzz parses the whole input; odd.lng holds a
        // code page above 65535, shortcuts with empty or extra '=' parts, a byte 0xFC and a Scope
        // outside [Setup].
        seeds = {
            {"tool.lng", "[Language]\r\n0409=English\r\n[Setup]\r\nDefault Language=0409\r\nWizard97=1\r\n"
                         "ProductName=Example\r\nCodePage=1252\r\nScope=user\r\nProductId=Example Corp\\Example\r\n"
                         "Publisher=Example Corp\r\nProductVersion=1.2.3\r\nShortcut1=bin\\app.exe=Example\r\n"
                         "Shortcut2=bin\\Tool Box.exe=Example Tools\r\nDesktopShortcut=1\r\nLicense=LICENSE.TXT\r\n"
                         "Run=bin\\app.exe\r\n"},
            {"odd.lng", "[ setup ]\nSCOPE = Machine\nshortcut1==x\nShortcut2=a=b=c\nCodePage=99999\n"
                        "ProductName= M\xFC  ller \n[Other]\nScope=user\n"},
        };
    } else if (target == "command_line") {
        // Quoted and unquoted options, a quoted program path and a /D= value with spaces, and
        // options followed by separate words and a doubled slash.
        seeds = {
            {"plain", "qstboot.exe /l0407 /s /vC:\\log.txt"},
            {"quoted", "\"C:\\Program Files\\qstboot.exe\" /L409 \"/vC:\\My Logs\\a.txt\" /x"},
            {"setup", "C:\\Temp\\KVSETUP0.TMP\\KVSETUP.EXE \"/bC:\\setup.exe\" /l0409 /S /D=C:\\My Apps\\Example"},
            {"groups", "x /sl 0407 /v log //s"},
        };
    } else if (target == "record") {
        // The journal seed holds one line of each kind it lists; complete has a complete line
        // followed by an add line that is cut off without its line end.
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
    // Writes in order and stops at the first failure; files already written stay.
    for (const auto& seed : seeds) {
        if (!Write(dir + seed.first, seed.second)) {
            fprintf(stderr, "%s: cannot write %s%s\n", argv[0], dir.c_str(), seed.first.c_str());
            return 1;
        }
    }
    return 0;
}
