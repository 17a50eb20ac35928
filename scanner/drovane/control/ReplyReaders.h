#pragma once
// Readers of the fields of a received reply (a `Response` element tree) and the text helpers
// of the control. Paths are dotted ("ScanArea.X"); each segment names a direct child, matched
// without regard to case, the first in document order.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "messaging/ZRef.h"
#include "messaging/iValue.h"
#include "messaging/iXMLNode.h"

namespace drovane {

// 1 found (value set from the element's text); 6 not found (value untouched); 89 a lookup
// failed otherwise.
int32_t GetReplyValue(const ZRef<iXMLNode>& element, const std::string& path, iValue& value);
// One direct child, no path: 1 found, else the lookup result (6, or 35 for a leaf element).
int32_t ReadChildValue(const ZRef<iXMLNode>& element, const std::string& name, iValue& value);
// As GetReplyValue, but a missing field sets the value from empty text (0 or "").
int32_t ReadPathValue(const ZRef<iXMLNode>& element, const std::string& path, iValue& value);
// The text of a field, "" when it is missing.
int32_t getReplyString(const ZRef<iXMLNode>& element, const std::string& path, std::string& text);
// Appends the element as XML text: tags and texts, texts escaped (& < >) so the result is
// well-formed; no attributes, no blanks, no declaration.
int32_t NodeToXmlText(const ZRef<iXMLNode>& element, std::string& text);
// The service's texts are 8-bit, code page 1252, read as Latin-1: one byte per character.
// The caller's string cut at an embedded NUL ("" for a null string).
QString TextBeforeNul(const QString& text);
// The service's 8-bit form of a caller's string, cut at an embedded NUL; a character with no
// one-byte form becomes "?".
std::string BstrToString(const QString& text);
// A service text as the caller's string, each byte the character of the same value.
QString StringToBstr(const std::string& text);
// The texts of the `Line` children of `ErrorQueue`, in reply order.
std::vector<std::string> ReadErrorLines(const ZRef<iXMLNode>& reply);

// Shorthands over GetReplyValue for one typed field; false (and `out` untouched) when missing.
bool ReadInt(const ZRef<iXMLNode>& reply, const std::string& path, int32_t& out);
bool ReadFloat(const ZRef<iXMLNode>& reply, const std::string& path, float& out);
bool ReadDouble(const ZRef<iXMLNode>& reply, const std::string& path, double& out);
bool ReadText(const ZRef<iXMLNode>& reply, const std::string& path, std::string& out);

} // namespace drovane
