// The browse's four sort orders: which tab picks which order, the key each reads by, the key's
// first field (the one the thumb and type-ahead work on) and the fields type-ahead blanks.
#pragma once

#include <initializer_list>
#include <span>

#include "app/catalog_declaration.h"

namespace cantabox {

// ActiveOrder values; 0 before the first page.
enum BrowseOrder : int {
    kNoOrder = 0,
    kOrderByTitle = 1,
    kOrderByAlbum = 2,
    kOrderByMedia = 3,
    kOrderByArtist = 4,
};
inline constexpr int kBrowseOrderCount = 4;

// The order a sheet tab (1 to 4) stands for: 2 title, 3 album, 4 media, any other artist.
constexpr BrowseOrder OrderOfTab(int tab) {
    switch (tab) {
        case 2:
            return kOrderByTitle;
        case 3:
            return kOrderByAlbum;
        case 4:
            return kOrderByMedia;
        default:
            return kOrderByArtist;
    }
}

// The catalog key an order reads by.
constexpr CatalogKey KeyOfOrder(BrowseOrder order) {
    switch (order) {
        case kOrderByTitle:
            return kSongsByTitle;
        case kOrderByAlbum:
            return kSongsByAlbum;
        case kOrderByMedia:
            return kSongsByMedia;
        default:
            return kSongsByArtist;
    }
}

// The first component of the order's key.
constexpr CatalogField FirstKeyField(BrowseOrder order) {
    switch (order) {
        case kOrderByTitle:
            return kTitle;
        case kOrderByAlbum:
            return kAlbum;
        case kOrderByMedia:
            return kMedia;
        default:
            return kArtist;
    }
}

// The other components of the order's key, which type-ahead blanks.
inline std::span<const CatalogField> OtherKeyFields(BrowseOrder order) {
    static constexpr CatalogField kByTitle[] = {kArtist};
    static constexpr CatalogField kByAlbum[] = {kArtist, kTitle};
    static constexpr CatalogField kByMedia[] = {kFileNumber, kTitle};
    static constexpr CatalogField kByArtist[] = {kTitle};
    switch (order) {
        case kOrderByTitle:
            return kByTitle;
        case kOrderByAlbum:
            return kByAlbum;
        case kOrderByMedia:
            return kByMedia;
        default:
            return kByArtist;
    }
}

}  // namespace cantabox
