// Test support: what every fixed child window of the program has in its stored layout: its
// title, size at the default place, the program's font and icon, help keyword and system menu,
// no menus and a frame that does not resize.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/layout.h"

namespace testing_support {

// The fixed child window's header against its title, size and help keyword.
inline void ExpectFixedChildWindow(const rt::WindowLayout& layout, const std::string& title,
                                   int width, int height, const std::string& helpKeyword) {
    EXPECT_EQ(layout.title, title);
    EXPECT_EQ(layout.frame, rt::FrameKind::kChild);
    EXPECT_TRUE(layout.default_position);
    EXPECT_EQ(layout.rect.width, width);
    EXPECT_EQ(layout.rect.height, height);
    EXPECT_EQ(layout.font, "MS Sans Serif");
    EXPECT_EQ(layout.font_points, 8);
    EXPECT_EQ(layout.icon, "CD.ICO");
    EXPECT_EQ(layout.help_keyword, helpKeyword);
    EXPECT_TRUE(layout.system_menu);
    EXPECT_FALSE(layout.resizable);
    EXPECT_TRUE(layout.menus.empty());
}

}  // namespace testing_support
