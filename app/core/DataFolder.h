#pragma once

// The per-user data folder of the stores: <local app data>/Zentro/Lumora
// (forward slashes, no trailing slash), computed on every call. Rule A always
// gives that folder; rule B does so only when the application name is
// "Lumora" (or unset) and otherwise puts the maker folder below a folder named
// after the application. Both create "Zentro" and "Lumora" when missing; an
// empty result means the maker folder could not be created, and the stores
// then leave their files alone.

#include <QString>

QString GetDataDirRuleA();
QString GetDataDirRuleB();
