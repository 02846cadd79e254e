#pragma once

// Style flags and results of the system message box. The values are those of
// the Windows message box, so callers can pass the same numbers on every
// platform.
namespace rozpakuj::mb {

enum Style : unsigned {
    Ok = 0x00000000,
    OkCancel = 0x00000001,
    YesNo = 0x00000004,
    IconError = 0x00000010,
    IconQuestion = 0x00000020,
    IconWarning = 0x00000030,
    IconInformation = 0x00000040,
    DefButton2 = 0x00000100, // the second button is the default (No, Cancel)
};

inline constexpr unsigned ButtonMask = 0x0000000F;
inline constexpr unsigned IconMask = 0x000000F0;
inline constexpr unsigned DefaultMask = 0x00000F00;

enum Result : int {
    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7,
};

} // namespace rozpakuj::mb
