#pragma once

// Special text codes ("%%" followed by a code byte) of TEXT and MTEXT.

#include <cstddef>

#include <QString>

// Decodes the codes of the whole text into out (room for the text's length
// plus one): "%%%" -> "%", "%%c"/"%%C" -> 0xD8, "%%d"/"%%D"/"%%p"/"%%P" ->
// "?", "%%o"/"%%O"/"%%u"/"%%U" -> nothing, "%%" + any other byte -> that
// byte; a "%%" without a byte after it stays. Ends out with a zero byte and
// gives the number of bytes written before it. 0 for null arguments.
int CadDecodeSpecialCodes(const char* text, char* out);

// The text an MTEXT shows: the bytes after the first ";" up to but not
// including the last byte, further ";" dropped, the codes decoded as above,
// read as UTF-8. The byte 0xD8 of "%%c" shows as the diameter sign U+00D8
// (it is not valid UTF-8). No ";" or an empty text gives an empty string.
QString CadMTextString(const char* text, size_t length);
