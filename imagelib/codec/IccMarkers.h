#pragma once
// ICC profiles inside JPEG streams: the profile is cut into APP2 markers, each holding
// "ICC_PROFILE\0", a sequence number from 1, the marker count and at most 65,519 profile bytes.
#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

// Asks libjpeg to keep the APP2 markers of the stream; call before jpeg_read_header.
void saveIccMarkers(j_decompress_ptr cinfo);
// True for an APP2 marker with more than 13 bytes that begins with "ICC_PROFILE\0".
bool isIccMarker(jpeg_saved_marker_ptr marker);
// Joins the saved ICC markers in sequence order into one buffer allocated with malloc (the
// caller frees it). False, with nothing handed out, when there is none, when the markers
// disagree on the count, when a sequence number is outside 1..count or repeated or missing,
// or when the profile is empty.
bool readIccProfile(j_decompress_ptr cinfo, JOCTET** data, unsigned int* length);
// Writes the profile as ceil(length / 65,519) markers; call after jpeg_start_compress.
void writeIccProfile(j_compress_ptr cinfo, const JOCTET* data, unsigned int length);
