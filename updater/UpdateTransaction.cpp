/*
 * Replaces a set of items in the program folder by renames and keeps a journal on disk from which
 * a killed run can be undone. Begin clears leftovers and makes the work folder, the caller fills
 * its staging part, and Commit writes the journal, moves the items and sets a "committed" mark.
 * Before the mark a failure or restart rolls back; after it the new tree stands and only the work
 * folder goes. Commit and recovery share RollBack, which tells from the objects found on disk how
 * far each step got.
 */
#include "updater/UpdateTransaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// ReadJournal refuses any other first line, so a changed line format needs a changed head.
const char kJournalHead[] = "lumora-update-journal 1";

// Optional hook called after individual file-system changes, so that a caller can act on the
// states in between; null switches it off.
std::atomic<void (*)()> g_probe{nullptr};

void Probe() {
    if (void (*probe)() = g_probe.load()) probe();
}

// One item as it was before anything moved. dev and ino identify the staged new object; a rename
// keeps them, so they show later whether that object has reached the program folder. For a
// deletion they stay 0.
struct JournalStep {
    std::string name;
    bool hadOld = false;
    bool hasNew = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

struct Journal {
    std::vector<std::string> madeFolders;  // relative, parents first
    std::vector<JournalStep> steps;
};

// Looks at the path itself and follows no link at its end, so a dangling link counts as existing.
bool Exists(const std::string& path, struct stat* st = nullptr) {
    struct stat local;
    return ::lstat(path.c_str(), st ? st : &local) == 0;
}

bool SameObject(const std::string& path, const JournalStep& step) {
    struct stat st;
    return Exists(path, &st) && st.st_dev == step.dev && st.st_ino == step.ino;
}

// Best effort, with errors ignored. For a folder the sync is what makes renames and new names
// inside it durable.
void SyncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Makes the folders of path below root (both absolute), as far as missing.
bool MakeParents(const std::string& root, const std::string& relative) {
    std::string dir = root;
    size_t start = 0;
    // Handles one prefix for each '/': "a/b/c.dll" makes a, then a/b, and leaves the last element
    // alone.
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        dir += "/" + relative.substr(start, slash - start);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Deletes path with all it holds (links as links); true when it is gone.
bool RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // A folder without write or search permission keeps its entries.
        if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), st.st_mode | S_IRWXU);
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return false;
        // The names are collected first because deleting entries while readdir walks the folder
        // makes its results unreliable.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            if (!RemoveTree(path + "/" + name)) return false;
        }
        if (::rmdir(path.c_str()) != 0) return false;
    } else if (::unlink(path.c_str()) != 0) {
        return false;
    }
    Probe();
    return true;
}

// Renames the work folder away in one step, then deletes it: whatever
// point the deletion reaches, no work folder is left to be taken for a
// transaction. A retired folder of an earlier run goes first.
bool RetireWorkFolder(const std::string& appDir) {
    const std::string work = appDir + kWorkFolderName;
    const std::string retired = appDir + kRetiredFolderName;
    // The rename below needs this place free, since it cannot replace a folder that still holds
    // entries.
    if (!RemoveTree(retired)) return false;
    struct stat st;
    if (::lstat(work.c_str(), &st) == 0) {
        if (::rename(work.c_str(), retired.c_str()) != 0) return false;
        Probe();
        // Makes the rename durable before the deletion starts to empty the folder.
        SyncPath(appDir);
    }
    return RemoveTree(retired);
}

// Appends the text of the current errno, so it has to follow the failed call closely.
std::string Errno(const char* what, const std::string& name) {
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// Swaps two existing paths atomically.
bool Exchange(const std::string& a, const std::string& b) {
    // The item's name is never absent during the swap, and the old object ends up at the staged
    // path, where RollBack looks for it.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// An item that turned up after the journal was drawn up must not be overwritten, as no rollback
// could bring it back. EINVAL and ENOSYS mean the flag is not supported; a check and a plain
// rename then take its place.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Written and synced under a temporary name and then renamed, so that "journal" appears only with
// its whole text. A replaced item gives a line such as "step 1 1 2049 77 bin/a.dll", with tabs
// between the fields.
bool WriteJournal(const std::string& work, const Journal& journal) {
    std::ostringstream text;
    text << kJournalHead << '\n';
    for (const std::string& dir : journal.madeFolders) text << "mkdir\t" << dir << '\n';
    for (const JournalStep& s : journal.steps) {
        // The name goes last because the reader takes the rest of the line as the name, blanks
        // included.
        text << "step\t" << s.hadOld << '\t' << s.hasNew << '\t' << s.dev << '\t' << s.ino << '\t' << s.name << '\n';
    }
    text << "end\n";
    const std::string tmp = work + "journal.tmp";
    const std::string data = text.str();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A write that takes fewer bytes than asked counts as a failure and is not continued.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    Probe();
    ok = ok && ::rename(tmp.c_str(), (work + "journal").c_str()) == 0;
    SyncPath(work);
    Probe();
    return ok;
}

bool ReadJournal(const std::string& path, Journal* journal) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHead) return false;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        if (line.rfind("mkdir\t", 0) == 0) {
            journal->madeFolders.push_back(line.substr(6));
            continue;
        }
        if (line.rfind("step\t", 0) != 0) return false;
        std::istringstream fields(line.substr(5));
        JournalStep s;
        unsigned long long dev = 0, ino = 0;
        char tab;
        // Reading the numbers skips the tabs between them but leaves the one before the name,
        // which is taken separately so that it does not become part of the name.
        if (!(fields >> s.hadOld >> s.hasNew >> dev >> ino) || !fields.get(tab) || tab != '\t') return false;
        std::getline(fields, s.name);
        if (s.name.empty()) return false;
        s.dev = static_cast<dev_t>(dev);
        s.ino = static_cast<ino_t>(ino);
        journal->steps.push_back(s);
    }
    // A journal without its "end" line is cut short and refused, even if the lines before it were
    // well formed.
    return ended;
}

// Undoes the steps of the journal, last first; true when every item is back.
bool RollBack(const std::string& appDir, const std::string& work, const Journal& journal, std::string* report) {
    bool ok = true;
    for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
        const JournalStep& s = *it;
        const std::string app = appDir + s.name;
        const std::string stage = work + "stage/" + s.name;
        const std::string old = work + "old/" + s.name;
        bool done = true;
        // The new object is in place. With a former item but nothing under old/, the step was a
        // swap and is swapped back; otherwise the new object returns to the stage and the former
        // one, if any, comes back from old/.
        if (s.hasNew && SameObject(app, s)) {
            if (s.hadOld && !Exists(old)) {
                done = Exchange(app, stage);  // the staged place holds the old item
            } else {
                done = ::rename(app.c_str(), stage.c_str()) == 0 && (!s.hadOld || ::rename(old.c_str(), app.c_str()) == 0);
            }
        } else if (s.hadOld && !Exists(app) && Exists(old)) {
            done = ::rename(old.c_str(), app.c_str()) == 0;
        }
        if (!done) {
            *report += Errno("cannot restore", s.name) + "; ";
            ok = false;
        }
    }
    // Deepest folders first, as the list has parents first. rmdir fails on a folder that still
    // holds something, and such a folder simply stays.
    for (auto it = journal.madeFolders.rbegin(); it != journal.madeFolders.rend(); ++it) {
        ::rmdir((appDir + *it).c_str());
    }
    return ok;
}

}  // namespace

UpdateTransaction::UpdateTransaction(std::string appDir) : m_appDir(std::move(appDir)) {}

bool UpdateTransaction::Begin(std::string* error) {
    std::string report;
    // Leftovers have to go first, because an existing work folder makes the mkdir below fail.
    if (!RecoverInterruptedUpdate(m_appDir, &report)) {
        *error = "an earlier update could not be rolled back: " + report;
        return false;
    }
    const std::string work = WorkDir();
    for (const std::string& dir : {work, work + "stage", work + "download", work + "old"}) {
        if (::mkdir(dir.c_str(), 0700) != 0) {
            *error = Errno("cannot make", dir);
            Discard();
            return false;
        }
        Probe();
    }
    return true;
}

// Describes and checks all steps first, then writes the journal, then moves the items in the given
// order. A failure before the moves returns false with the program's items unchanged and leaves
// the work folder for the caller to discard.
bool UpdateTransaction::Commit(const std::vector<TransactionStep>& steps, const std::function<void(size_t)>& progress,
                               std::string* error) {
    const std::string work = WorkDir();
    Journal journal;
    std::set<std::string> making;
    for (const TransactionStep& step : steps) {
        JournalStep s;
        s.name = step.name;
        s.hasNew = step.hasNew;
        struct stat st;
        s.hadOld = Exists(m_appDir + step.name, &st);
        if (step.hasNew) {
            if (!Exists(StagePath(step.name), &st)) {
                *error = "nothing staged for " + step.name;
                return false;
            }
            // st was filled again from the staged path, so this is the identity of the new object
            // and not of the installed one.
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            if (!s.hadOld) {
                // Folders the new item needs that the program folder lacks.
                std::string dir;
                size_t start = 0;
                for (size_t slash; (slash = step.name.find('/', start)) != std::string::npos; start = slash + 1) {
                    dir = step.name.substr(0, slash);
                    struct stat ds;
                    if (!Exists(m_appDir + dir, &ds)) {
                        // Folders shared by several items are listed once: "a/b/x" and "a/b/y"
                        // give a and a/b, parents first as mkdir needs them.
                        if (making.insert(dir).second) journal.madeFolders.push_back(dir);
                    } else if (!S_ISDIR(ds.st_mode)) {
                        *error = dir + " is no folder";
                        return false;
                    }
                }
            }
        }
        // Deleting an item that is already gone needs no step, so done can end below the number of
        // steps passed in.
        if (s.hadOld || s.hasNew) journal.steps.push_back(s);
    }
    // Has to be on disk before the first change, since a restart can undo only what the journal
    // names.
    if (!WriteJournal(work, journal)) {
        *error = Errno("cannot write the journal in", work);
        return false;
    }

    bool ok = true;
    for (const std::string& dir : journal.madeFolders) {
        if (::mkdir((m_appDir + dir).c_str(), 0755) != 0 && errno != EEXIST) {
            *error = Errno("cannot make", dir);
            ok = false;
            break;
        }
        Probe();
    }
    size_t done = 0;
    // After a failed mkdir the loop gets an empty list, and control falls through to the rollback.
    for (const JournalStep& s : ok ? journal.steps : std::vector<JournalStep>()) {
        const std::string app = m_appDir + s.name;
        const std::string stage = StagePath(s.name);
        const std::string old = work + "old/" + s.name;
        bool moved;
        if (s.hadOld && s.hasNew) {
            moved = Exchange(stage, app);
            if (!moved && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without exchange: out, then in.
                moved = MakeParents(work + "old", s.name) && ::rename(app.c_str(), old.c_str()) == 0;
                if (moved) Probe();
                moved = moved && ::rename(stage.c_str(), app.c_str()) == 0;
            }
        } else if (s.hasNew) {
            moved = MoveNoReplace(stage, app);
        } else {
            // A deleted item is only moved aside, so it can be restored until the update is marked
            // done.
            moved = MakeParents(work + "old", s.name) && ::rename(app.c_str(), old.c_str()) == 0;
        }
        if (!moved) {
            *error = Errno("cannot replace", s.name);
            ok = false;
            break;
        }
        Probe();
        ++done;
        if (progress) progress(done);
    }
    if (ok) {
        const int mark = ::open((work + "committed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ok = mark >= 0 && ::fsync(mark) == 0;
        if (mark >= 0) ::close(mark);
        if (!ok) *error = Errno("cannot mark the update done in", work);
    }
    if (ok) {
        // The mark's name is an entry of the work folder, which needs a sync of its own besides
        // that of the mark.
        SyncPath(work);
        SyncPath(m_appDir);
        Probe();
        // The new tree is final; a work folder that cannot be retired now is
        // retired by the next start.
        Discard();
        return true;
    }
    std::string report;
    if (RollBack(m_appDir, work, journal, &report)) {
        Discard();
    } else {
        *error += "; rollback incomplete: " + report;  // the next start tries again
    }
    return false;
}

// Also works when there is no work folder. The result is dropped, so callers do not learn whether
// the removal succeeded.
void UpdateTransaction::Discard() {
    RetireWorkFolder(m_appDir);
}

void SetTransactionProbe(void (*probe)()) {
    g_probe.store(probe);
}

// What is on disk decides: with the mark the new tree is kept, with only a journal the steps are
// undone, and with neither no item had moved and the staging is dropped. *report is appended to
// and stays empty when there was nothing to do. After a failed rollback the work folder stays for
// another try.
bool RecoverInterruptedUpdate(const std::string& appDir, std::string* report) {
    const std::string work = appDir + kWorkFolderName + "/";
    // Only the retired folder is left: the outcome was settled and just its deletion was cut
    // short. If both folders exist, RetireWorkFolder removes the retired one first.
    if (Exists(appDir + kRetiredFolderName) && !Exists(appDir + kWorkFolderName)) {
        *report += "removed a finished update's work folder; ";
        if (!RemoveTree(appDir + kRetiredFolderName)) {
            *report += Errno("cannot remove", appDir + kRetiredFolderName);
            return false;
        }
        return true;
    }
    if (!Exists(appDir + kWorkFolderName)) return true;
    Journal journal;
    if (Exists(work + "committed")) {
        *report += "finished a committed update; ";
    } else if (Exists(work + "journal")) {
        // Giving up here keeps the work folder, which may hold the only copies of replaced items.
        if (!ReadJournal(work + "journal", &journal)) {
            *report += "unreadable journal; ";
            return false;
        }
        if (!RollBack(appDir, work, journal, report)) return false;
        *report += "rolled back an interrupted update of " + std::to_string(journal.steps.size()) + " items; ";
    } else {
        *report += "dropped a staged update; ";
    }
    if (!RetireWorkFolder(appDir)) {
        *report += Errno("cannot remove", work);
        return false;
    }
    return true;
}
