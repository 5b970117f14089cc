#include "app/core/FolderHelpers.h"

#include <minizip/unzip.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/folders/KnownFolders.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"

namespace fs = std::filesystem;

namespace {

std::string ToUtf8(const std::wstring& path) {
    return plat::WideToUtf8(path);
}

std::wstring SafeElement(std::wstring name) {
    for (wchar_t& c : name) {
        if (c == L'/' || c == L'\\') c = L'_';
    }
    if (name == L"." || name == L"..") name = L"_";
    return name;
}

// Gives the entry's name as a relative path under the target, or false when
// it would leave the target.
bool SafeEntryPath(const std::string& name, fs::path* relative) {
    std::string clean = name;
    for (char& c : clean) {
        if (c == '\\') c = '/';
    }
    if (clean.empty() || clean[0] == '/') return false;
    fs::path path(clean);
    if (path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& element : path) {
        if (element == "..") return false;
    }
    *relative = path.relative_path();
    return !relative->empty();
}

// minizip cannot open an archive that is only its end record (no entries);
// such an archive unpacks to nothing.
bool IsEmptyArchive(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[22];
    if (!file.read(head, sizeof head)) return false;
    const bool endRecord = head[0] == 'P' && head[1] == 'K' && head[2] == 5 && head[3] == 6;
    const bool noEntries = head[8] == 0 && head[9] == 0 && head[10] == 0 && head[11] == 0;
    return endRecord && noEntries;
}

bool UnpackCurrentEntry(unzFile zip, const fs::path& target) {
    unz_file_info64 info;
    char nameBuf[4096];
    if (unzGetCurrentFileInfo64(zip, &info, nameBuf, sizeof nameBuf, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    // Bit 11 marks UTF-8 names; others were written in the ANSI code page.
    std::string name = (info.flag & (1u << 11)) ? std::string(nameBuf) : plat::GbkToUtf8(nameBuf);
    fs::path relative;
    if (!SafeEntryPath(name, &relative)) return false;
    const fs::path out = target / relative;
    std::error_code ec;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return plat::MakeDirs(out.string());
    }
    if (out.has_parent_path() && !plat::MakeDirs(out.parent_path().string())) return false;
    // A link planted under the target must not redirect the write.
    if (fs::is_symlink(fs::symlink_status(out, ec))) fs::remove(out, ec);

    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    bool ok = static_cast<bool>(file);
    std::vector<char> buffer(64 * 1024);
    while (ok) {
        const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        file.write(buffer.data(), got);
        ok = static_cast<bool>(file);
    }
    // Closing checks the entry's CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    file.close();
    return ok && !file.fail();
}

}  // namespace

std::wstring GetAppDirectory() {
    return plat::Utf8ToWide(plat::ExeDirSlash());
}

std::wstring GetUserDataDir(const std::wstring& subFolder) {
    std::wstring folder = plat::Utf8ToWide(plat::LocalAppDataDir()) + L"/Zentro";
    if (!plat::DirExists(ToUtf8(folder))) plat::MakeDirs(ToUtf8(folder));
    folder += L"/Lumora";
    return EnsureSubDirectory(folder, subFolder);
}

std::wstring EnsureSubDirectory(const std::wstring& folder, const std::wstring& subFolder) {
    if (!plat::DirExists(ToUtf8(folder))) plat::MakeDirs(ToUtf8(folder));
    const std::wstring path = folder + L"/" + SafeElement(subFolder);
    if (!plat::DirExists(ToUtf8(path))) plat::MakeDirs(ToUtf8(path));
    return path;
}

bool DeleteDirectoryTree(const std::wstring& folder) {
    if (folder.empty()) return false;
    const fs::path root(ToUtf8(folder));
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return fs::remove(root, ec) && !ec;
    for (const fs::directory_entry& entry : it) {
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) return false;
        if (fs::is_directory(status)) {
            // A folder without write or search permission keeps its entries.
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            if (!DeleteDirectoryTree(plat::Utf8ToWide(entry.path().string()))) return false;
        } else {
            if (!fs::is_symlink(status)) {
                fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
            }
            if (!fs::remove(entry.path(), ec) || ec) return false;
        }
    }
    return fs::remove(root, ec) && !ec;
}

bool DirectoryExistsA(const std::string& path) {
    return plat::DirExists(path);
}

bool FileExistsA(const std::string& path) {
    return plat::FileExists(path);
}

bool UnzipToFolder(const std::wstring& archive, const std::wstring& targetFolder) {
    const fs::path target(ToUtf8(targetFolder));
    unzFile zip = unzOpen64(ToUtf8(archive).c_str());
    if (!zip) return IsEmptyArchive(ToUtf8(archive)) && plat::MakeDirs(target.string());
    bool ok = plat::MakeDirs(target.string());
    if (ok) {
        int step = unzGoToFirstFile(zip);
        while (ok && step == UNZ_OK) {
            ok = UnpackCurrentEntry(zip, target);
            if (ok) step = unzGoToNextFile(zip);
        }
        if (ok && step != UNZ_END_OF_LIST_OF_FILE && step != UNZ_OK) ok = false;
    }
    unzClose(zip);
    return ok;
}
