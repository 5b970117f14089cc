#pragma once

// The world of the upload window tests: the application under Xvfb, the HTTP
// worker thread (id 4), the local platform server (tests/netapi) and the
// local object store (tests/oss), each started once for the program and
// stopped by pid; the session's user and the object-store settings pointing
// at the store. A child process of a test (IsChild) starts no peers: it
// reaches its parent's through the addresses passed in its environment.

#include <QProcessEnvironment>
#include <QString>

#include <string>
#include <vector>

#include "app/core/UploadRecordFields.h"
#include "app/files/MultipartUpload.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/oss/LocalStore.h"

class UploadDirDialog;

namespace uploadui {

inline const char kUserId[] = "u42";
inline const char kBucket[] = "kelvo";
inline const char kYunPath[] = "lumo/u42/video";
// The object store's part size for files up to 7.8 GiB.
constexpr int kPart = static_cast<int>(kOssMinPartBytes);
// The second platform's block size for files up to 190 MiB.
constexpr int kBlock = 200 * 1024;

struct World {
    nettest::PlatformServer platform;
    oss_test::LocalStore store;
    std::string signSuffix = "qzwk";
};
World& TheWorld();

bool IsChild();
// This process's environment with what a child needs to reach the peers.
QProcessEnvironment ChildEnvironment();

// The platform under that name ("kelvo", or "brivo" for the second platform).
void UsePlatform(const std::string& name);
// Forgets the server's scripts and requests, the store's objects and faults,
// and the session's remembered folder.
void ResetPeers();

// One folder of a getDir reply (dirName in UTF-8).
std::string Dir(const std::string& pathId, const std::string& name, int canUpload = 0,
                const std::string& yunPath = std::string(), const std::string& params = std::string());
// Scripts the next getDir reply: the code and haveGradeSubject with the folder
// objects joined into its list.
void ScriptDir(const std::string& code, int haveGradeSubject, const std::vector<std::string>& dirs);
// The usual two replies without tiles: the top level names "0001", whose
// complete list holds the root "C" (4 sections) taking uploads into yunPath.
void ScriptUploadFolder(const std::string& yunPath = kYunPath);
// A reply that is no JSON (the client gives it an empty code).
void ScriptBrokenReply(const std::string& endpoint);
// Scripts the next saveVideo reply.
void ScriptSaveVideo(const std::string& code);

// Recorded requests of one API path ("getDir", "saveVideo").
std::vector<nettest::Recorded> RequestsOf(const std::string& endpoint);
// (pathId, subDirLevel, params) of each getDir request, in order.
std::vector<std::vector<std::string>> DirRequests();

// The session user's records of MyUploadFiles.json, in file order; the one
// of uuid (false without it).
std::vector<UploadRecordFields> Records();
bool RecordOf(const QString& uuid, UploadRecordFields* out);
QString Progress(const UploadRecordFields& r);
QString Operation(const UploadRecordFields& r);

// Waits for the folder requests of the dialog to be answered.
bool WaitDialogIdle(UploadDirDialog* dialog, int timeoutMs = 30000);
// Blocks until every request queued on the HTTP thread so far is done, then
// serves the GUI events their replies posted.
void DrainReplies();

}  // namespace uploadui
