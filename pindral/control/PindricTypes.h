/*
 * Fixes the numbers that scripts exchange with the control, so each enumerator carries an explicit
 * value and existing values must stay put.
 */
#pragma once
// The enumerations of the navigation control's late-bound face (32-bit values).
#include <cstdint>

namespace pindral {

// 3 is unassigned; implicit numbering would shift nmRectangle and everything after it.
enum EnumNavModes : int32_t {
    nmPan = 0,
    nmZoom = 1,
    nmPen = 2,
    nmRectangle = 4,
    nmEllipse = 5,
    nmArrow = 6,
    nmRuler = 7,
    nmNegativePen = 8,
    nmDragRegion = 9,
    nmSelectArea = 10,
    nmDragAllRegions = 11,
    nmReport = 12,
};

enum Direction : int32_t { dirNONE = 0, dirUP = 1, dirDOWN = 2, dirLEFT = 3, dirRIGHT = 4 };

// Values 0 to 3 count quarter turns to the right and adding 4 mirrors: 6 = 4 + 2 is a vertical
// flip plus a half turn, which equals a horizontal flip.
enum Transforms : int32_t {
    kov_t_none = 0,
    kov_t_90R = 1,
    kov_t_180 = 2,
    kov_t_90L = 3,
    kov_t_FV = 4,
    kov_t_90RF = 5,
    kov_t_FH = 6,
    kov_t_90LF = 7,
};

// 6 is skipped, so kov_c_yuyv must keep its explicit 7.
enum Comptypes : int32_t {
    kov_c_none = 0,
    kov_c_lzw = 1,
    kov_c_jpg_kvd = 2,
    kov_c_j2k_yuv16 = 3,
    kov_c_jpg_ycc = 4,
    kov_c_j2k_yuv24 = 5,
    kov_c_yuyv = 7,
    kov_c_jpeg = 8,
    kov_c_ppm = 9,
    kov_c_ptm_jpg = 10,
    kov_c_pff = 11,
    kov_c_jp2 = 12,
    kov_c_ndp = 13,
    kov_c_vms = 14,
    kov_c_vmu = 15,
    kov_c_mrx = 16,
    kov_c_kzq = 17,
};

enum EViewType : int32_t { vtJump = 0, vtPan = 1, vtZoom = 2, vtFocus = 3, vtNext = 4 };

// The type library's own spellings of the two enumerations.
using enumNavModes = EnumNavModes;
using eViewType = EViewType;

} // namespace pindral
