// What a caller may hand the browse besides its request: a record filter over the catalog's
// bound names, which the browse's view applies in every order, and the window title that says
// which songs it shows. The plain browse of the frame's menu has neither.
#pragma once

#include <string>

namespace cantabox {

struct BrowseSelection {
    std::string filter;  // a filter expression (runtime/expression.h); empty: every song
    std::string title;   // empty: the layout's title
};

}  // namespace cantabox
