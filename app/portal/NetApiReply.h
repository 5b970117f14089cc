#pragma once

// The reply of a web-API request as the platform words it: its code, its
// message and the reply object that holds the request's own members. Read on
// the HTTP worker thread by the request's reply reader.

#include <rapidjson/document.h>

#include <string>

#include "app/portal/NetHttp.h"

struct NetApiReply {
    bool read = false;         // a JSON object arrived
    std::string code;          // text of "code"; empty unless read
    std::string message;       // text of "message", or the transport's failure text
    rapidjson::Document data;  // the whole reply object when read

    bool Accepted() const { return code == "10000"; }
    // The code a list request hands its callback: "00" when nothing was read.
    std::string ListCode() const { return read ? code : "00"; }
};

// How a failed reply of a request shows in the log.
enum class NetApiFailureLog {
    kPlain,            // "lumo - NetApi::<name>() message=<error>"; "lumo > NetApi::<name> Parse Error"
    kNoSuccess,        // "lumo - NetApi::<name>() No Success message=<error>"; Parse Error as above
    kNoSuccessQuiet,   // as kNoSuccess, and no line for a body that is no JSON object
};

// Reads code and message of the reply to the request named name. False, with
// the failure logged as log says, for a transport failure (message holds its
// text) or a body that is no JSON object.
bool ReadNetApiReply(const net::HttpResponse& response, const char* name, NetApiFailureLog log,
                     NetApiReply* reply);

// "lumo - NetApi::<name>() message=<message>".
void LogNetApiMessage(const char* name, const std::string& message);
