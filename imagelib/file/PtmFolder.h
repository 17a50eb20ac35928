#pragma once
// Ptm tile folders: a slide stored as a folder of JPEG camera frames described by INI files
// ("SlideScan.ini" for a low-resolution overview, "FinalScan.ini" for the full scan). This unit
// turns the parsed INI files into the image information record of the slide, keeps one tile map
// per level (which frame file holds which tile), names the frame files and builds the outline
// annotation of the scanned area of the base level.
//
// The folder may be local or published by a plain web server; the readers of both use these.
#include "base/cString.h"

struct cClientContext;
class cImageFile;
class cXmlNode;
class cXmlDomNode;

// Builds the information record into `file.info` (and the tile maps into `file.tileMaps`) from
// an INI tree: an element named after its file whose children are the sections and whose
// grandchildren the keys; for an older full scan the "SlideScan.ini" tree is a child of the
// "FinalScan.ini" tree. Errors: 175 "Ptm INI file invalid: %s" naming what is missing.
bool ptmInfoFromIni(cImageFile& file, cClientContext& context, const cXmlNode& ini);

// The frame file name ("Ss%d.jpg", "Da%d.jpg", "Da%d_u%d.jpg", "Da%d_d%d.jpg", "Dx%d%d.jpg") of
// the tile (column, row) of level `level` (within its layer) of layer `layer`; false when the
// scan has no frame there or the tile lies outside the level.
bool getPtmTileName(const cImageFile& file, int layer, int level, int column, int row, cString& name);

// Adds the outline annotation (Type 6) of the scanned area of the base level to an annotation
// document, replacing any earlier one; an empty document gets the root "Annotations". False,
// with nothing added, when the base level has no offset (nothing to outline).
bool addPtmOutline(const cImageFile& file, cXmlDomNode& document);

// Deletes the files of a folder whose names do not begin with "." and keeps its subfolders and
// the folder itself; false when the folder cannot be listed or a file cannot be deleted.
bool emptyFolder(const char* folder);
