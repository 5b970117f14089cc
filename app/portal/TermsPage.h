#pragma once

// The platform's two policy pages in the web browser: the user agreement
// (type "0") and the privacy policy (type "1"), at
// "https://<terms host>/companion/protocol?type=<type>". The host is the
// terms host of the network settings. GUI thread.

// False, and nothing opened, when no terms host is set or the browser could
// not be started.
bool OpenTermsPage(const char* type);
