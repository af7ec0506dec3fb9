// The key table: letters and digits are their own codes; the punctuation keys take the codes of
// the US layout's keys that carry them (the shifted symbols those of their unshifted key).
#include "runtime/qt/key_codes.h"

#include <map>

namespace rt::qt {
namespace {

// Turns Qt key and mouse events into plain integer codes. KeyCode asks VirtualKey for the base
// code and adds the modifier bits; VirtualKey tries the keypad, then the runs of letters, digits
// and function keys, then this table, which is built once on first use, and last the typed text. A
// result of 0 means there is nothing to report.
const std::map<int, int>& KeyTable() {
    static const std::map<int, int> table = {
        {Qt::Key_Backspace, 0x08},
        {Qt::Key_Tab, 0x09},
        {Qt::Key_Backtab, 0x09},
        {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},
        {Qt::Key_Pause, 0x13},
        {Qt::Key_CapsLock, 0x14},
        {Qt::Key_Escape, 0x1B},
        {Qt::Key_Space, 0x20},
        {Qt::Key_PageUp, 0x21},
        {Qt::Key_PageDown, 0x22},
        {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24},
        {Qt::Key_Left, 0x25},
        {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},
        {Qt::Key_Print, 0x2C},
        {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, 0x2E},
        {Qt::Key_Help, 0x2F},
        {Qt::Key_Menu, 0x5D},
        {Qt::Key_NumLock, 0x90},
        {Qt::Key_ScrollLock, 0x91},
        // The punctuation keys and, for their shifted symbols, the same keys.
        {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Colon, 0xBA},
        {Qt::Key_Equal, 0xBB},
        {Qt::Key_Plus, 0xBB},
        {Qt::Key_Comma, 0xBC},
        {Qt::Key_Less, 0xBC},
        {Qt::Key_Minus, 0xBD},
        {Qt::Key_Underscore, 0xBD},
        {Qt::Key_Period, 0xBE},
        {Qt::Key_Greater, 0xBE},
        {Qt::Key_Slash, 0xBF},
        {Qt::Key_Question, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0},
        {Qt::Key_AsciiTilde, 0xC0},
        {Qt::Key_BracketLeft, 0xDB},
        {Qt::Key_BraceLeft, 0xDB},
        {Qt::Key_Backslash, 0xDC},
        {Qt::Key_Bar, 0xDC},
        {Qt::Key_BracketRight, 0xDD},
        {Qt::Key_BraceRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},
        {Qt::Key_QuoteDbl, 0xDE},
        // Shifted digits: the digit keys.
        {Qt::Key_Exclam, 0x31},
        {Qt::Key_At, 0x32},
        {Qt::Key_NumberSign, 0x33},
        {Qt::Key_Dollar, 0x34},
        {Qt::Key_Percent, 0x35},
        {Qt::Key_AsciiCircum, 0x36},
        {Qt::Key_Ampersand, 0x37},
        {Qt::Key_Asterisk, 0x38},
        {Qt::Key_ParenLeft, 0x39},
        {Qt::Key_ParenRight, 0x30},
    };
    return table;
}

}  // namespace

int VirtualKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Comes first because Qt gives keypad keys the same key values as the main ones and tells them
    // apart by this modifier: 5 on the keypad becomes 0x65, on the main row 0x35. Keypad keys not
    // listed here fall through to the common rules below.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + (key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Asterisk:
                return 0x6A;
            case Qt::Key_Plus:
                return 0x6B;
            case Qt::Key_Minus:
                return 0x6D;
            case Qt::Key_Period:
                return 0x6E;
            case Qt::Key_Slash:
                return 0x6F;
            default:
                break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
    // The function keys run without gaps on both sides, so an offset is enough: F5 gives 0x70 + 4
    // = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
    auto found = KeyTable().find(key);
    if (found != KeyTable().end()) return found->second;
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return 0;
    // A printable key the table does not name (a letter with an accent): it still types.
    if (!text.isEmpty() && text.at(0).isPrint()) return 0xE7;
    return 0;
}

int KeyCode(const QKeyEvent& event) {
    const int key = VirtualKey(event.key(), event.modifiers(), event.text());
    // Without this return a lone modifier would come out as its bare modifier bits, such as 0x100
    // for Shift.
    if (key == 0) return 0;
    int code = key;
    // Base codes stay below 0x100, so the modifier bits never overlap them and a mask of 0xFF gets
    // the key back. Ctrl+Shift+A is 0x41 + 0x100 + 0x200 = 0x341.
    if (event.modifiers() & Qt::ShiftModifier) code += 0x100;
    if (event.modifiers() & Qt::ControlModifier) code += 0x200;
    if (event.modifiers() & Qt::AltModifier) code += 0x400;
    return code;
}

int MouseCode(Qt::MouseButton button, bool double_click) {
    int code = 0;
    if (button == Qt::LeftButton)
        code = 1;
    else if (button == Qt::RightButton)
        code = 2;
    else if (button == Qt::MiddleButton)
        code = 3;
    // Another button stays 0 even when double-clicked; a left double-click gives 1 + 4 = 5.
    return code != 0 && double_click ? code + 4 : code;
}

char32_t KeyCharacter(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty()) return 0;
    // The conversion to UCS-4 joins a surrogate pair into one character, which taking the first
    // QChar would cut in half.
    const char32_t c = text.toUcs4().value(0, 0);
    // Control characters count as no character: the text of Ctrl+A is 0x01 and gives 0.
    return c >= 0x20 && c != 0x7F ? c : 0;
}

}  // namespace rt::qt
