#pragma once
// The `Region` element of the annotations document and the one-vertex `Vertex` document: the
// exact text the writer produces (attribute order, number forms, entities) and the reader
// that rebuilds a region from it.
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/HResult.h"

namespace annotations {

class CRegion;

class RegionXml {
public:
    // How numbers of the start tag and the vertices are written: the document form uses the
    // whole-number rule for Zoom, ImageFocus and coordinates; the change form of the
    // incremental save always writes them "%f".
    enum class Form { Document, Change };

    // The whole `Region` element.
    static void write(const CRegion& region, std::string& out);
    // "<Region ...>" alone.
    static void writeStartTag(const CRegion& region, std::string& out, Form form);
    // "<Vertices>...</Vertices>", coordinates in stored image pixels.
    static void writeVertices(const CRegion& region, std::string& out, Form form);

    // Reads the first `Region` element at `scope` or below it into the region. The vertices
    // and the attributes are emptied first; absent attributes leave their properties as they
    // were. A `Type` that is no 16-bit number is left as it was and reported as the result
    // after everything else has been read.
    static com::HResult read(CRegion& region, const pugi::xml_node& scope);

    // The `Vertex` document of one vertex; empty for an index out of range.
    static QString vertexDocument(const CRegion& region, int32_t index);
    // Moves vertex `index` to the point of the first `Vertex` element of the text.
    static com::HResult readVertexDocument(CRegion& region, int32_t index, const QString& text);

    // Number forms of the element (locale-free): the whole-number rule ("%.0f" when the value
    // survives truncation to 32 bits, else "%f"), "%f" and "%.1f".
    static void appendWhole(std::string& out, double value);
    static void appendFixed6(std::string& out, double value);
    static void appendFixed1(std::string& out, double value);
    // The five entities, ampersand first, nothing else changed.
    static void appendXmlEscape(std::string& out, std::string_view utf8);
};

} // namespace annotations
