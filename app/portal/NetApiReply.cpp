/*
 * Turns an HTTP response into a NetApiReply in two stages, transport first and JSON body second,
 * and sets read only after both succeed, so that ListCode can tell an unread reply from one
 * without a code.
 */
#include "app/portal/NetApiReply.h"

#include "app/core/Log.h"
#include "app/portal/NetApiJson.h"

bool ReadNetApiReply(const net::HttpResponse& response, const char* name, NetApiFailureLog log,
                     NetApiReply* reply) {
    if (!response.IsSuccess()) {
        reply->message = response.GetErrorMsg();
        if (log == NetApiFailureLog::kPlain) {
            LogNetApiMessage(name, reply->message);
        } else {
            LogInfo("lumo - NetApi::%s() No Success message=%s", name, reply->message.c_str());
        }
        return false;
    }
    if (!netjson::ParseObject(response.GetBody(), &reply->data)) {
        if (log != NetApiFailureLog::kNoSuccessQuiet) LogInfo("lumo > NetApi::%s Parse Error", name);
        // The message stays empty here, so callers pass on neither code nor text.
        return false;
    }
    reply->read = true;
    reply->code = netjson::Text(reply->data, "code");
    reply->message = netjson::Text(reply->data, "message");
    return true;
}

void LogNetApiMessage(const char* name, const std::string& message) {
    LogInfo("lumo - NetApi::%s() message=%s", name, message.c_str());
}
