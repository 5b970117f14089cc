#pragma once

// Replacing installed items as one step that a failure or a kill at any point
// undoes. Everything new is first staged in the work folder ".lumora_update"
// of the program folder (same file system, so that a rename moves it):
// "stage/<item>" holds each new item, unpacked and checked. Commit then
// writes a journal (every item, whether an old one exists, and the identity
// of the staged new one), and replaces item by item: an item that exists is
// swapped with its staged copy in one atomic exchange (the program folder
// always holds either the old or the new item), a new item is renamed in,
// an item to delete is moved to "old/<item>". The last step is the
// current-information file. A "committed" mark then makes the new state
// final, and the work folder is retired: renamed in one step to
// ".lumora_update.retired" and only then deleted, so that a half-deleted
// folder is never taken for a transaction to finish or roll back.
//
// Recover, run before anything else at every start of the updater, finishes
// a committed transaction and rolls any other back: items whose new copy is
// in place go back to their old one, moved-out items come back, folders made
// for new items go again, and the work folder is removed, so that the program
// folder is exactly the old or exactly the new tree; a retired folder is
// deleted. Paths are UTF-8; the program folder ends in '/'. One transaction
// per program folder at a time.

#include <functional>
#include <string>
#include <vector>

inline const char kWorkFolderName[] = ".lumora_update";
inline const char kRetiredFolderName[] = ".lumora_update.retired";

struct TransactionStep {
    std::string name;     // item path relative to the program folder
    bool hasNew = false;  // staged at StagePath(name); false: the item is deleted
};

class UpdateTransaction {
public:
    explicit UpdateTransaction(std::string appDir);

    // A fresh, empty work folder (left-overs of a finished or rolled-back run
    // are removed first). False with *error when the program folder cannot be
    // written.
    bool Begin(std::string* error);

    std::string WorkDir() const { return m_appDir + kWorkFolderName + "/"; }
    std::string StagePath(const std::string& name) const { return WorkDir() + "stage/" + name; }
    std::string DownloadPath(const std::string& name) const { return WorkDir() + "download/" + name; }

    // Replaces the items in order; progress(i) after the i-th step. On
    // failure everything is rolled back and *error tells what failed.
    bool Commit(const std::vector<TransactionStep>& steps, const std::function<void(size_t)>& progress,
                std::string* error);

    // Drops the work folder of a transaction that was never committed.
    void Discard();

private:
    std::string m_appDir;
};

// Called after every change the transaction makes to the file system
// (renames, folders, journal, marks, each entry deleted while cleaning up);
// null: none. For the tests that end the process at each of these points.
void SetTransactionProbe(void (*probe)());

// Finishes or rolls back what an interrupted run left in appDir; true when
// nothing was left or it was cleaned up, *report says what was done.
bool RecoverInterruptedUpdate(const std::string& appDir, std::string* report);
