// The DLLs a Windows program imports, and whether a setup program's imports
// can be met inside an installer's work folder: the bootstrap hands over
// only its own files, so a setup program may need nothing beyond the
// system's DLLs and those files.
#ifndef TOOLS_PE_IMPORTS_H
#define TOOLS_PE_IMPORTS_H

#include <cstdint>
#include <string>
#include <vector>

// The names of the DLLs in the import table of the PE image `image`, in
// table order. False with `reason` when it is no PE image or its import
// table leaves the image. An image without imports gives an empty list.
bool ReadPeImports(const std::vector<uint8_t>& image, std::vector<std::string>* dlls, std::string* reason);

// True for a DLL that every Windows from XP on has in its system folder
// (KERNEL32.dll, api-ms-win-*, ...) or that the bootstrap hands to the
// setup program (SETUPLNG.DLL); compared without regard to case.
bool IsProvidedDll(const std::string& name);

#endif
