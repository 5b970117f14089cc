/*
 * Produces what the updater tests install from: zipped packages in a local object store, a GBK
 * information file and its signature. A test puts archives from ZipItem or RawZip into a
 * Publication; Publish uploads them, derives digests and sizes from the same bytes and signs the
 * encoded text, and the overrides in the Publication make chosen parts disagree. SharedStore comes
 * first, as it also initializes the HTTP layer that the uploads use. WriteCurrentInfo and PutFile
 * lay out the installed side, and TreeDigest reduces a folder to a map that can be compared before
 * and after a run.
 */
#include "tests/updater/UpdatePublisher.h"

#include <cstdio>
#include <regex>
#include <sstream>

#include <QProcess>
#include <QStringList>

#include "platform/oss/OssClient.h"
#include "platform/text/GbkCodec.h"

namespace update_test {
namespace {

std::string Run(const QString& program, const QStringList& args, const QString& folder, const QByteArray& input) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    process.write(input);
    // Gives the child its end of input; a program that reads standard input to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return process.readAllStandardOutput().toStdString();
}

}  // namespace

// Started at the first call and then shared by all tests of the process, so objects stay until a
// test resets the store. A failed start is only printed; callers find out through Running().
oss_test::LocalStore& SharedStore() {
    static oss_test::LocalStore* store = [] {
        oss::HttpIoInitialize(nullptr, 0);
        static oss_test::LocalStore local;
        std::string error;
        if (!local.Start({}, &error)) std::fprintf(stderr, "local object store: %s\n", error.c_str());
        return &local;
    }();
    return *store;
}

void PutFile(const fs::path& dir, const std::string& rel, const std::string& content, bool exec) {
    const fs::path path = dir / fs::u8path(rel);
    fs::create_directories(path.parent_path());
    oss_test::WriteFile(path, content);
    // Set explicitly, so the mode does not depend on the umask. TreeDigest records the owner's
    // execute bit.
    fs::permissions(path, exec ? fs::perms(0755) : fs::perms(0644));
}

bool PutObject(const oss_test::LocalStore& store, const std::string& key, const std::string& data) {
    oss::RequestOptions options;
    options.config.endpoint = store.IpEndpoint();
    options.config.accessKeyId = oss_test::kKeyId;
    options.config.accessKeySecret = oss_test::kSecret;
    options.ctl = std::make_unique<oss::HttpController>();
    return oss::PutObjectFromBuffer(options, "kelvo", key, data).IsOk();
}

std::string ZipItem(const fs::path& tree, const std::string& name) {
    const fs::path out = oss_test::FreshDir("zip") / "package.zip";
    // Zip runs inside the tree, so entry names are relative to it: "SEG" gives "SEG/a.dxf". -y
    // stores symbolic links as links, and -X leaves out extra file attributes.
    Run("zip", {"-q", "-r", "-y", "-X", QString::fromStdString(out.string()), QString::fromStdString(name)},
        QString::fromStdString(tree.string()), QByteArray());
    return oss_test::ReadFile(out);
}

std::string RawZip(const std::vector<RawEntry>& entries) {
    std::ostringstream script;
    script << "import sys, zipfile, io\nbuf = io.BytesIO()\nz = zipfile.ZipFile(buf, 'w')\n";
    for (const RawEntry& e : entries) {
        script << "i = zipfile.ZipInfo(bytes.fromhex('";
        // Names and data travel as hex, '.' (0x2e) as "2e", so no quote, backslash or line break
        // in them can end the Python literal. The unsigned type keeps bytes from 0x80 up from
        // shifting as negative numbers.
        for (unsigned char c : e.name) script << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        script << "').decode('utf-8'))\n";
        // System 3 marks the entry as made on Unix, where the upper 16 bits of the attributes hold
        // the file mode. A mode with the link type thus makes a symbolic link entry.
        if (e.mode) script << "i.create_system = 3\ni.external_attr = " << (e.mode << 16) << "\n";
        script << "z.writestr(i, bytes.fromhex('";
        for (unsigned char c : e.data) script << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        script << "'))\n";
    }
    // Closing writes the archive's central directory, so the buffer is complete only after it.
    script << "z.close()\nsys.stdout.buffer.write(buf.getvalue())\n";
    return Run("python3", {"-c", QString::fromStdString(script.str())}, QString(), QByteArray());
}

std::string InfoText(const Publication& p) {
    std::ostringstream text;
    text << "[conf]\r\nver=" << p.version << "\r\nalyun_address=" << p.prefix << "\r\n[files]\r\n";
    for (const auto& [name, revision] : p.items) text << name << "=" << revision << "\r\n";
    text << "[sha256]\r\n";
    std::map<std::string, std::string> digests;
    for (const auto& [name, data] : p.packages) digests[name] = oss_test::Sha256Hex(data);
    // Overrides come after the computed digests and win. An empty one drops the line for that
    // name, and a name without a package can get a line too.
    for (const auto& [name, digest] : p.digests) digests[name] = digest;
    for (const auto& [name, digest] : digests) {
        if (!digest.empty()) text << name << "=" << digest << "\r\n";
    }
    if (p.sizes) {
        text << "[size]\r\n";
        std::map<std::string, long long> sizes;
        for (const auto& [name, data] : p.packages) sizes[name] = static_cast<long long>(data.size());
        for (const auto& [name, size] : p.sizeOverrides) sizes[name] = size;
        for (const auto& [name, size] : sizes) text << name << "=" << size << "\r\n";
    }
    text << "[update_content]\r\ncontent=" << p.content << "\r\nversionInfo=" << p.versionInfo << "\r\n";
    if (!p.forceUpdate.empty()) text << "force_update=" << p.forceUpdate << "\r\n";
    return text.str();
}

bool Publish(const oss_test::LocalStore& store, const Publication& p, const oss_test::SigningKey& key,
             const fs::path& updateDir) {
    // Packages go up first; if one fails, no information file is written.
    for (const auto& [name, data] : p.packages) {
        if (!PutObject(store, p.prefix + name + ".zip", data)) return false;
    }
    const std::string info = plat::Utf8ToGbk(InfoText(p));
    fs::create_directories(updateDir);
    oss_test::WriteFile(updateDir / "lumora_update_info.ini", info);
    const fs::path sig = updateDir / "lumora_update_info.ini.sig";
    // Removes the signature of an earlier publication in the same folder, so that kNone really
    // leaves none.
    fs::remove(sig);
    switch (p.signing) {
    case Signing::kGood: oss_test::WriteFile(sig, oss_test::SignEd25519(key, info)); break;
    case Signing::kNone: break;
    case Signing::kStranger: oss_test::WriteFile(sig, oss_test::SignEd25519(oss_test::MakeSigningKey(), info)); break;
    // The key is the right one, but the signed bytes are two longer than the file.
    case Signing::kOtherBytes: oss_test::WriteFile(sig, oss_test::SignEd25519(key, info + "\r\n")); break;
    }
    return true;
}

void WriteCurrentInfo(const fs::path& appDir, const std::string& version,
                      const std::map<std::string, std::string>& items) {
    std::ostringstream text;
    text << "[conf]\r\nver=" << version << "\r\n[files]\r\n";
    for (const auto& [name, revision] : items) text << name << "=" << revision << "\r\n";
    oss_test::WriteFile(appDir / "lumora_cur_info.ini", plat::Utf8ToGbk(text.str()));
}

// Maps each relative path to its kind and content, so equal maps mean equal trees. Log files are
// left out because runs add them under changing names: "Lumora_123456_ab_7.log" matches the
// pattern.
std::map<std::string, std::string> TreeDigest(const fs::path& root) {
    static const std::regex logFile(R"(^[A-Za-z0-9_]+_\d{6}_[0-9a-f]+_\d+\.log$|^[A-Za-z0-9_]+_pool(_ob)?\.log$)");
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string rel = fs::relative(path, root).string();
        const fs::file_status st = fs::symlink_status(path);
        // Tested first, on the status of the link itself, so a link is recorded by its target text
        // and not by what it points to.
        if (fs::is_symlink(st)) {
            tree[rel] = "link:" + fs::read_symlink(path).string();
        } else if (fs::is_directory(st)) {
            tree[rel] = "dir";
        } else if (!std::regex_match(path.filename().string(), logFile)) {
            const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
            tree[rel] = std::string(exec ? "x:" : "f:") + oss_test::Sha256Hex(oss_test::ReadFile(path));
        }
    }
    return tree;
}

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // Files found only in the target stay, so a caller who wants an exact copy empties it first.
    // Links are copied as links, which keeps the digests of both trees equal.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

}  // namespace update_test
