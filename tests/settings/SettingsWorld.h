#pragma once

// The world of the settings-dialog tests: the application under Xvfb, the
// HTTP worker thread (id 4), the local platform server and the local object
// store, each started once for the program and stopped by pid; the user of
// the session and the object-store settings pointing at the store.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SetDialog.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/oss/LocalStore.h"

namespace settingstest {

inline const char kUserId[] = "u42";
inline const char kWaterMarkPath[] = "lumo/watermark/u42/";
inline const char kBucket[] = "kelvo";

struct World {
    nettest::PlatformServer platform;
    oss_test::LocalStore store;
    std::string signSuffix = "qzwk";
};
World& TheWorld();

// The platform's address under that name ("kelvo", or "brivo" for the
// second platform).
void UsePlatform(const std::string& name);

// Forgets the server's scripts and requests and the store's objects.
void ResetPeers();

// Scripts the next getWaterMark reply with the JSON array of schemes.
void ScriptMarkList(const std::string& schemesJson);
// Scripts the next editWaterMark reply.
void ScriptEdit(const std::string& code, const std::string& markId);
// Scripts the next editWaterMark reply as a success with markId that the
// server holds for delayMs after the request came.
void ScriptHeldEdit(const std::string& markId, int delayMs);

// The recorded requests of one API path ("getWaterMark", "editWaterMark").
std::vector<nettest::Recorded> RequestsOf(const std::string& endpoint);
// Returns once every request queued on the HTTP worker so far has been made.
void DrainRequests();
// Requests to the second platform's upload address.
std::vector<nettest::Recorded> UploadsToPlatform();

// A new dialog whose scheme list has arrived, working on board's marks (none
// when null).
std::unique_ptr<SetDialog> LoadedDialog(IMarkBoard* board = nullptr);

// Starts a scheme edit with start, handing it the report callback, and
// waits (serving events) for the edit's one report; whether the platform
// took the edit. A report that does not come fails the test.
bool RunEdit(const std::function<void(SetDialog::MarkEditFinished finished)>& start);

// The edit notice of dialog is up with that title and second line; closes it.
void ExpectEditNotice(SetDialog* dialog, const char* title, const char* reason);

// The image folder of the session, emptied.
QString FreshImageFolder();

// A picture of w x h in one colour written as PNG (or JPEG by the suffix) at
// path (UTF-8); true when written.
bool WritePicture(const QString& path, int w, int h, const char* colour = "#3080ff");

}  // namespace settingstest
