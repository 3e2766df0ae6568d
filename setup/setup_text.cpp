// The shared texts and conversions (setup_text.h).
#include "setup_text.h"

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only counts the UTF-8 bytes needed; the second fills a string of that size.
    // The empty case returns early, since a zero count would look like a failure.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &result[0], length, nullptr,
                            nullptr);
    }
    return result;
}

std::wstring Utf16(const std::string& text) { return DecodeStored(text, CP_UTF8); }

std::wstring DecodeStored(const std::string& bytes, unsigned codePage) {
    int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // A zero or failed count from the first call gives an empty string, so an empty or undecodable
    // input yields "".
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

std::wstring FolderOf(const std::wstring& path) {
    // For example, "C:\a\b.txt" gives "C:\a" and "C:\x" gives "C:", with no trailing separator.
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, then 520) and the call runs again. A failure returns 0, which gives "".
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring Text(const SetupTexts& texts, UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text, which has
    // no terminator, so its returned length bounds the copy.
    int length = texts.library != nullptr ? LoadStringW(texts.library, id, reinterpret_cast<LPWSTR>(&text), 0) : 0;
    if (length <= 0) length = LoadStringW(texts.instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring Format(const SetupTexts& texts, UINT id, const std::wstring& first, const std::wstring& second,
                    const std::wstring& third, const std::wstring& fourth) {
    std::wstring pattern = Text(texts, id), result;
    const std::wstring* values[4] = {&first, &second, &third, &fourth};
    size_t used = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        // Only "%s" is replaced, and only four times; a fifth "%s" stays as written. For example,
        // "%s in %s" with "App" and "C:\X" gives "App in C:\X".
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] == L's' && used < 4) {
            result += *values[used++];
            i++;
        } else {
            result += pattern[i];
        }
    }
    return result;
}
