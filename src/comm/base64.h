#pragma once

// Base64 as the network link and the password settings use it. Encoding is the standard one
// (alphabet "A"-"Z", "a"-"z", "0"-"9", "+", "/", with "=" padding). Decoding keeps the program's
// long-standing, lenient rules so that peers and stored settings written by older versions still
// read the same:
// - the length must be a multiple of 4, otherwise lumidor::Exception
//   "Base64: Incorrect string format";
// - a character outside the alphabet counts as the value 63 (as "/");
// - "=" in the third or fourth place of the last group of four ends the data as in the standard
//   ("xx==" one byte, "xxx=" two bytes); anywhere else it is a character outside the alphabet;
// - an empty text decodes to an empty text.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumidor {

QByteArray Base64Encode(const QByteArray &data);
// Throws lumidor::Exception("Base64: Incorrect string format") for a length that is no multiple of 4.
QByteArray Base64Decode(const QByteArray &text);
// The same without the exception: std::nullopt where Base64Decode throws.
std::optional<QByteArray> TryBase64Decode(const QByteArray &text);

// Texts (settings and dialog fields) travel as the Latin-1 bytes of the Base64 text; the
// encoded data are the text's UTF-8 bytes.
QString Base64EncodeText(const QString &text);

} // namespace lumidor
