/*
 * Checks the translation between SDL scancodes and PC scan codes in both directions. A table of
 * fixed pairs pins the values, then a sweep over SDL's whole range checks that every translated
 * key comes back to itself. A last case starts from the input library's key names and asks that
 * each named code leads back to an SDL key.
 */
#include "platform/host/host_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/vekt_input.h"

namespace {

TEST(HostScanCodes, SdlScancodesGivePcScanCodes) {
    struct Case { SDL_Scancode sdl; int scan; };
    // Some pairs differ only by 0x100, such as keypad 7 at 0x47 and Home at 0x147, so dropping
    // that bit would merge two keys.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_1, 0x02},         {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_BACKSPACE, 0x0E},  {SDL_SCANCODE_TAB, 0x0F},       {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_RETURN, 0x1C},     {SDL_SCANCODE_LCTRL, 0x1D},     {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_GRAVE, 0x29},      {SDL_SCANCODE_LSHIFT, 0x2A},    {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_Z, 0x2C},          {SDL_SCANCODE_SLASH, 0x35},     {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_CAPSLOCK, 0x3A},   {SDL_SCANCODE_F1, 0x3B},        {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_PAUSE, 0x45},      {SDL_SCANCODE_KP_7, 0x47},      {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_F11, 0x57},        {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_KP_ENTER, 0x11C},
        {SDL_SCANCODE_RCTRL, 0x11D},     {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_RALT, 0x138},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147},  {SDL_SCANCODE_UP, 0x148},
        {SDL_SCANCODE_PAGEUP, 0x149},    {SDL_SCANCODE_LEFT, 0x14B},     {SDL_SCANCODE_RIGHT, 0x14D},
        {SDL_SCANCODE_END, 0x14F},       {SDL_SCANCODE_DOWN, 0x150},     {SDL_SCANCODE_PAGEDOWN, 0x151},
        {SDL_SCANCODE_INSERT, 0x152},    {SDL_SCANCODE_DELETE, 0x153},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_scan_from_sdl(c.sdl), c.scan) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(host_scan_to_sdl(c.scan), c.sdl) << std::hex << c.scan;
    }
    // Zero means no key on both sides, which lets the loops here skip or reject a code by testing
    // it against 0.
    EXPECT_EQ(host_scan_from_sdl(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(host_scan_to_sdl(0), 0);
    // One key, one scan code, both ways.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        // If two SDL keys shared a scan code, the way back could return only one of them and the
        // other would fail here.
        int scan = host_scan_from_sdl(sc);
        if (!scan) continue;
        EXPECT_LT(scan, 0x200) << sc;
        EXPECT_EQ(host_scan_to_sdl(scan), sc) << sc;
    }
}

// Every key the library has an English name for comes from some key of the
// keyboard.
TEST(HostScanCodes, EveryBuiltInKeyCanBePressed) {
    for (int s = 0; s < 0x200; s++) vekt_key_names_set(s, "");
    std::set<int> named;
    for (int s = 0; s < 0x200; s++) {
        const char* name = vekt_key_name(nullptr, VEKT_EVENT_KEY + s);
        if (!name || !*name) continue;
        // The set holds codes, not names, so its size is the number of distinct keys that have a
        // name.
        named.insert(s);
        EXPECT_NE(host_scan_to_sdl(s), 0) << name;
    }
    EXPECT_EQ(named.size(), 97u);  // 98 rows, the space bar named twice
}

}  // namespace
