// Qt's keys as the key codes procedures see: the Windows virtual-key code of the key plus 0x100
// for Shift, 0x200 for Ctrl and 0x400 for Alt.
#pragma once

#include <QKeyEvent>

namespace rt::qt {

// The virtual-key code of a key without its modifiers; 0 for a key that has none (a lone
// modifier). Printable keys without a code of their own get 0xE7, so that they count as typed.
int VirtualKey(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text);

// The full key code of a key press, modifiers included.
int KeyCode(const QKeyEvent& event);

// The key code of a mouse button: 1 left, 2 right, 3 middle; +4 for a double-click.
int MouseCode(Qt::MouseButton button, bool double_click);

// The character a key press gave; 0 for none.
char32_t KeyCharacter(const QKeyEvent& event);

}  // namespace rt::qt
