// The walk from a typed path up to the nearest folder that exists: one
// backslash at a time, down to a drive's root but not past a share, and
// nothing for a drive or share that is not there.
#include "nearest_folder.h"

#include <set>

#include <gtest/gtest.h>

namespace {

bool Exists(const std::wstring& folder) {
    static const std::set<std::wstring> kFolders = {L"C:\\", L"C:\\Program Files", L"\\\\server\\share",
                                                    L"\\\\server\\share\\Tools"};
    return kFolders.count(folder) != 0;
}

TEST(NearestFolder, WalksUpToAFolderThatExists) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* nearest;
    };
    const Case kCases[] = {
        {L"C:\\Program Files", L"C:\\Program Files"},
        {L"C:\\Program Files\\Example\\bin", L"C:\\Program Files"},
        {L"C:\\Example", L"C:\\"},
        {L"C:\\", L"C:\\"},
        {L"D:\\Program Files\\Example", L""},
        {L"\\\\server\\share\\Tools\\Example", L"\\\\server\\share\\Tools"},
        {L"\\\\server\\share\\Example", L"\\\\server\\share"},
        // A share that is not there: not the current drive's root ("\").
        {L"\\\\server\\other\\Example", L""},
        {L"\\\\nobody", L""},
        {L"Example\\bin", L""},
        {L"", L""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.typed);
        EXPECT_EQ(NearestExistingFolder(c.typed, Exists), c.nearest);
    }
}

}  // namespace
