#pragma once

// Text helpers of the system checker. Texts are narrow (GBK) strings.

#include <string>
#include <vector>

// Pieces of text between delimiters: an empty text gives -1; an empty
// delimiter the whole text as one piece; otherwise every piece before each
// delimiter (empty ones too) and the rest after the last one when it is not
// empty. Gives the number of pieces.
int SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>* pieces);
// Piece n (from 1) of SplitString; empty below 1 or past the last piece.
std::string GetToken(const std::string& text, const std::string& delimiter, int n);
// The same over words separated by blanks and tabs, empty words dropped.
int SplitWords(const std::string& text, std::vector<std::string>* words);
std::string GetWord(const std::string& text, int n);

// The part after the last '/' (the whole text when there is none).
std::string GetFileNamePart(const std::string& path);
// A value of an ini file (at most 10240 bytes); a file name without a folder
// is taken beside the program.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def);
// Folder of the running program, without a trailing '/'.
std::string GetModuleDir();

// 1: the system counts as Windows Vista or later (see WinVersion.h).
int IsVistaOrLater();
