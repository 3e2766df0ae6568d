// The installer's options for shipping a product: identity, scope, publisher, version,
// shortcuts, licence, the program to start at the end. They reach the
// reference setup program as keys of SETUP.LNG's [Setup] section (and the
// licence as a bare entry of the package), and set the bootstrap's manifest.
#ifndef TOOLS_SHIP_OPTIONS_H
#define TOOLS_SHIP_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct ShipOptions {
    std::string scope = "machine";       // --scope machine|user
    std::string publisher;               // --publisher
    std::string productVersion;          // --product-version X.Y.Z
    std::string id;                      // --id: the product's identity across its versions
    std::vector<std::string> shortcuts;  // --shortcut 'RELATIVE\PATH.exe=Name'
    bool desktopShortcut = false;        // --desktop-shortcut
    std::string license;                 // --license FILE
    std::string run;                     // --run RELATIVE\PATH.exe
    std::string icon;                    // --icon FILE.ico
    std::string wizardImage;             // --wizard-image FILE.bmp: the picture beside the wizard's pages
    std::string url;                     // --url: the product's page (URLInfoAbout)
    std::string helpUrl;                 // --help-url: its help (HelpLink)
    std::vector<std::string> paths;      // --path RELATIVE\FOLDER: added to the scope's PATH
    std::vector<std::string> associations;  // --associate '.ext=ProgID=Description=RELATIVE\PATH.exe'
    std::string arch;                    // --arch x86|x64|arm64; empty: from the product's programs (pe_machine.h)
    std::string startMenuFolder;            // --start-menu-folder NAME: the shortcuts' folder in Programs
    std::vector<std::string> prerequisites;  // --prerequisite 'RELATIVE\FILE.exe ARGS', run in order
    std::vector<std::string> keep;       // --keep 'PATTERN': settings files, kept once the user changed them
};

// The bare entry that carries the licence text.
extern const char kLicenseEntry[];

// Adds the options to the installer command.
void AddShipOptions(CLI::App* installer, ShipOptions* options);

// The lines (CR LF) of SETUP.LNG's [Setup] section that tell the setup
// program its texts are UTF-8: TextEncoding=UTF-8 and the product's name
// `name` (host text) as ProductNameUtf8. ProductName stays in the names'
// code page for the bootstrap (empty when that code page cannot hold the
// name); a setup program made before reads that and the code page, as it
// always did. False with `reason` for a name that is not one line of text.
bool ShipNameKeys(const std::string& name, std::string* keys, std::string* reason);

// Checks the options and gives the lines (CR LF) to add to SETUP.LNG's
// [Setup] section, in UTF-8 (under ShipNameKeys' TextEncoding). False with
// `reason` for a value the setup program could not use: an empty --id or
// one longer than 200 characters, an unknown scope, a
// version that is not 1 to 4 numbers below 65536, a shortcut without
// "=Name" or whose path is not relative below the install folder, a name
// with characters a file name cannot hold, a licence file that cannot be
// read, --desktop-shortcut without --shortcut, a --path that is not
// relative below the install folder, an --associate whose extension is
// not "." and [A-Za-z0-9_-], whose ProgID is not [A-Za-z0-9._-] (not all
// dots), whose description is empty or holds '=', or whose program is not
// relative below the install folder, a --keep pattern that is not relative
// below the install folder ('?' and '*' aside), a text not one line. --url and --help-url become URLInfoAbout and HelpLink,
// which the setup program writes into the Add/Remove Programs entry.
// --start-menu-folder becomes StartMenuFolder (refused: a name a folder
// cannot have, as one with '\\', '/', "..", a device name, or without
// --shortcut); each --prerequisite a PrerequisiteN=FILE|ARGS (refused: a
// FILE that is not relative below the install folder; FILE is "quoted" when
// it holds a blank, the rest after one blank are its arguments).
bool ShipLanguageKeys(const ShipOptions& options, std::string* keys, std::string* reason);

// The first of --name (`name`), --id, --publisher, --product-version,
// --url, --help-url, --shortcut, --path, --associate, --start-menu-folder,
// --prerequisite and --keep whose value holds a control character (below
// 0x20, or 0x7F):
// the option's name, or empty when none does. A tab or line break in a
// value of SETUP.LNG would end the value there, or make the install record
// that carries it unreadable; qstpack refuses such a value (exit 3).
std::string OptionWithControlCharacter(const std::string& name, const ShipOptions& options);

// The text of a licence file (--license) as it is stored in the
// installer's LICENSE.TXT entry: UTF-8 without a byte-order mark, which the
// setup program reads as UTF-8 (it takes only what is not valid UTF-8 as
// the ANSI code page). `bytes` may be UTF-8 with or without its byte-order
// mark (EF BB BF), or UTF-16 little- or big-endian with its mark (FF FE,
// FE FF). False with `reason` (no file name) for UTF-8 that is not valid
// (as ANSI text or binary data is), UTF-16 of an odd length or with an
// unpaired surrogate, a NUL character (the setup program's page would end
// there), no text at all, or more than 1 MiB once stored (the most the
// setup program reads).
bool StoredLicenseText(const std::vector<uint8_t>& bytes, std::string* stored, std::string* reason);

// The licence file `path` read and converted by StoredLicenseText.
// EXIT_OK, or EXIT_INPUT with `reason` naming the file (--license).
int ReadLicenseFile(const std::string& path, std::string* stored, std::string* reason);

// Sets the bootstrap's requested execution level for the scope:
// requireAdministrator for machine, asInvoker (as built) for user. The
// manifest leaves room for the longer level, so no offset moves. An image
// without a manifest is left as it is. False with `reason` when `image` is
// no PE image, or its manifest has no level with that room.
bool SetExecutionLevel(std::vector<uint8_t>* image, bool administrator, std::string* reason);

// The publisher's brand on a program of the installer: its version record
// (CompanyName the publisher, ProductName `product`, FileDescription
// "<product> Setup", the product version, OriginalFilename `fileName`),
// and the icon of --icon in place of its own.
struct Brand {
    std::string product;
    std::string fileName;
};

// The bootstrap's image as the options want it: the scope's execution level
// and the brand. EXIT_OK, or an exit code with `reason` (`name` names the
// image in it).
int PrepareBootstrap(std::vector<uint8_t>* image, const std::string& name, const ShipOptions& options,
                     const Brand& brand, std::string* reason);

// The program `path` (the reference setup program) with the brand on it,
// into `content`; a file that is no program at all comes as it is. EXIT_OK,
// or an exit code with `reason`: EXIT_INPUT (naming `path`) also for a
// program whose headers or resources are damaged or cannot be rebuilt.
int BrandProgram(const std::string& path, const ShipOptions& options, const Brand& brand, std::string* content,
                 std::string* reason);

// The wizard's picture (--wizard-image): the setup program stretches it
// over its area beside the pages and the bootstrap's language dialog draws
// it at 164 by 314 pixels times the screen's scale, so one drawn for 144
// dots per inch (246 by 471) is sharp there and scaled down at 96.
constexpr uint32_t kWizardImageWidth = 164, kWizardImageHeight = 314;  // at 96 dots per inch

// Checks the bytes of --wizard-image as a Windows BMP the system loads:
// BITMAPINFOHEADER or a later one (40, 52, 56, 108 or 124 bytes), 1, 4, 8,
// 16, 24 or 32 bits per pixel, uncompressed (16 and 32 bits also with bit
// fields), its palette and every row of pixels inside the file; at least
// half and at most four times 164 by 314 pixels, its width between 2/5 and
// 2/3 of its height (stretched further it would look distorted). On success
// `dib` holds the packed bitmap a BITMAP resource stores (header, masks,
// palette, pixels: the file without its 14-byte header and with no gap).
// False with `reason` (no file name) for anything else: a PNG, GIF or JPEG
// file, a truncated header or pixel array, an RLE-compressed bitmap, an
// impossible or too large size.
bool CheckWizardImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* dib, std::string* reason);

// The picture library `path` (SETUPNTR.DLL) with the picture of
// --wizard-image as its bitmaps 200 and 203 (the full-colour and the
// 256-colour one), into `content`. EXIT_OK; EXIT_INPUT with `reason` naming
// the file for a picture CheckWizardImage refuses or a library that cannot
// be read or rebuilt.
int BrandPictureLibrary(const std::string& path, const ShipOptions& options, std::string* content,
                        std::string* reason);

#endif
