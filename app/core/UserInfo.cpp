/*
 * Hands out the single session object from a function-local static.
 */
#include "app/core/UserInfo.h"

CUserInfo& CUserInfo::Instance() {
    static CUserInfo instance;
    return instance;
}
