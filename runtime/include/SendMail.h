#pragma once

#include "TesselApi.h"

#include <cstdint>
#include <string>
#include <vector>

// Sends a plain-text mail through an SMTP server on port 25 that requires a
// login, with STARTTLS when the server offers it (and then a verified
// certificate). Texts are in the program's 8-bit code page (GBK); recipients
// is one text of addresses separated by ',' or ';' ("Name <addr>" allowed);
// attachments are file paths, attached in order as Base64
// application/octet-stream parts named after the file. The password is never
// logged. Each call blocks until the server is done with it; any thread.

// Reports only to the trace log.
TESSEL_CAPI void SendEMail(const char* body, const char* recipients, const char* sender,
                           const char* subject, const char* server, const char* loginName,
                           const char* password);
TESSEL_CAPI void SendEMailWithFile(const char* body, const char* recipients, const char* sender,
                                   const char* subject, const char* server, const char* loginName,
                                   const char* password, const std::vector<std::string>& files);

// True when the server took the mail. Otherwise false, with one of these
// texts (GBK) and its length in bytes including the zero in errorText (which
// must hold at least 19 bytes) and *errorLength:
//   "smtp服务器连接出错" (19)  the server could not be reached or greeted us badly
//   "密码错误" (9)             the login was refused
//   "发送邮件出错" (13)        the mail could not be sent (attachments included)
// Null errorText / errorLength are skipped.
TESSEL_CAPI bool SendEMail2(const char* body, const char* recipients, const char* sender,
                            const char* subject, const char* server, const char* loginName,
                            const char* password, char* errorText, uint16_t* errorLength);
TESSEL_CAPI bool SendEMailWithFile2(const char* body, const char* recipients, const char* sender,
                                    const char* subject, const char* server, const char* loginName,
                                    const char* password, const std::vector<std::string>& files,
                                    char* errorText, uint16_t* errorLength);
