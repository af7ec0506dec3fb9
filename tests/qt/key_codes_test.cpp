// Qt's keys as the program's key codes: every printable key of the US layout, the keys the
// program arms, the modifiers, the keypad and the mouse buttons.
#include "runtime/qt/key_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyCodesTest, KeysTakeTheirWindowsCodes) {
    // One key press as Qt reports it, with key, modifiers and text, and the code the program
    // expects for it.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        int code;
    };
    // The low byte names the key, and the modifiers add to it: 0x100 for Shift, 0x200 for Ctrl,
    // 0x400 for Alt. Qt reports Shift with the comma key as Key_Less, yet the code is that of the
    // key itself, 0xBC + 0x100 = 0x1BC; likewise ")" gives 0x30 + 0x100 = 0x130. The keypad's 5
    // has its own code, 0x65 instead of 0x35, while both Enter keys share 0x0D. Shift pressed
    // alone gives 0.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 0x41},
        {Qt::Key_Z, Qt::ShiftModifier, "Z", 0x15A},
        {Qt::Key_0, Qt::NoModifier, "0", 0x30},
        {Qt::Key_9, Qt::NoModifier, "9", 0x39},
        {Qt::Key_Comma, Qt::NoModifier, ",", 0xBC},
        {Qt::Key_Less, Qt::ShiftModifier, "<", 0x1BC},
        {Qt::Key_Period, Qt::NoModifier, ".", 0xBE},
        {Qt::Key_Minus, Qt::NoModifier, "-", 0xBD},
        {Qt::Key_Equal, Qt::NoModifier, "=", 0xBB},
        {Qt::Key_Semicolon, Qt::NoModifier, ";", 0xBA},
        {Qt::Key_Slash, Qt::NoModifier, "/", 0xBF},
        {Qt::Key_QuoteLeft, Qt::NoModifier, "`", 0xC0},
        {Qt::Key_BracketLeft, Qt::NoModifier, "[", 0xDB},
        {Qt::Key_Backslash, Qt::NoModifier, "\\", 0xDC},
        {Qt::Key_BracketRight, Qt::NoModifier, "]", 0xDD},
        {Qt::Key_Apostrophe, Qt::NoModifier, "'", 0xDE},
        {Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"", 0x1DE},
        {Qt::Key_Exclam, Qt::ShiftModifier, "!", 0x131},
        {Qt::Key_ParenRight, Qt::ShiftModifier, ")", 0x130},
        {Qt::Key_Ampersand, Qt::ShiftModifier, "&", 0x137},
        {Qt::Key_Eacute, Qt::NoModifier, "\u00e9", 0xE7},
        {Qt::Key_Return, Qt::NoModifier, "\r", 0x0D},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 0x0D},
        {Qt::Key_Return, Qt::ControlModifier, "", 0x20D},
        {Qt::Key_Escape, Qt::NoModifier, "", 0x1B},
        {Qt::Key_Insert, Qt::NoModifier, "", 0x2D},
        {Qt::Key_Delete, Qt::NoModifier, "", 0x2E},
        {Qt::Key_Up, Qt::NoModifier, "", 0x26},
        {Qt::Key_PageDown, Qt::NoModifier, "", 0x22},
        {Qt::Key_Home, Qt::ControlModifier, "", 0x224},
        {Qt::Key_F1, Qt::NoModifier, "", 0x70},
        {Qt::Key_F12, Qt::AltModifier, "", 0x47B},
        {Qt::Key_P, Qt::AltModifier, "", 0x450},
        {Qt::Key_5, Qt::KeypadModifier, "5", 0x65},
        {Qt::Key_Plus, Qt::KeypadModifier, "+", 0x6B},
        {Qt::Key_Space, Qt::NoModifier, " ", 0x20},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0x09},
        {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
    };
    for (const Case& c : cases) {
        // The texts are UTF-8, so the two bytes of the accented letter become one character of the
        // event.
        QKeyEvent event(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
        EXPECT_EQ(rt::qt::KeyCode(event), c.code) << "key " << std::hex << c.key;
    }
}

TEST(KeyCodesTest, CharactersOfKeyPresses) {
    QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(rt::qt::KeyCharacter(m), U'm');
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    EXPECT_EQ(rt::qt::KeyCharacter(e), U'\u00e9');
    // Return carries the text "\r", but a control character does not count as typed, so the answer
    // is 0, as for the Up key, which has no text at all.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(rt::qt::KeyCharacter(ret), 0u);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(rt::qt::KeyCharacter(up), 0u);
}

TEST(KeyCodesTest, MouseButtons) {
    // Passing true as the second argument adds 4 to the button's code, so left goes from 1 to 5
    // and middle from 3 to 7.
    EXPECT_EQ(rt::qt::MouseCode(Qt::LeftButton, false), 1);
    EXPECT_EQ(rt::qt::MouseCode(Qt::RightButton, false), 2);
    EXPECT_EQ(rt::qt::MouseCode(Qt::MiddleButton, false), 3);
    EXPECT_EQ(rt::qt::MouseCode(Qt::LeftButton, true), 5);
    EXPECT_EQ(rt::qt::MouseCode(Qt::RightButton, true), 6);
    EXPECT_EQ(rt::qt::MouseCode(Qt::MiddleButton, true), 7);
    // A button outside these three gives 0, the same answer KeyCode has for a key without a code.
    EXPECT_EQ(rt::qt::MouseCode(Qt::BackButton, false), 0);
}

}  // namespace
