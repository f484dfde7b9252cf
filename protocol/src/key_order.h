// Object members in key byte order, of equal keys the last one kept: the one rule for the JSON
// reader, the binary decoders (through JsonObject::from_members) and the data boundary.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarnwick::protocol {

// Sorts `items` stably by key_of(item) (a string or string_view); the position of the first
// key that is followed by an equal one, or items.size() when no key repeats.
template <class T, class KeyOf>
std::size_t sort_by_key(std::vector<T>& items, KeyOf key_of) {
    const std::size_t n = items.size();
    std::size_t i = 1;
    while (i < n && key_of(items[i - 1]) < key_of(items[i])) ++i;
    if (i >= n) return n;
    if (n <= 32) {
        // Insertion sort: stable, and no buffer to allocate for the small objects of a frame.
        for (i = 1; i < n; ++i) {
            if (!(key_of(items[i]) < key_of(items[i - 1]))) continue;
            T moving = std::move(items[i]);
            std::size_t j = i;
            while (j > 0 && key_of(moving) < key_of(items[j - 1])) {
                items[j] = std::move(items[j - 1]);
                --j;
            }
            items[j] = std::move(moving);
        }
    } else {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return key_of(a) < key_of(b); });
    }
    for (i = 0; i + 1 < n; ++i) {
        if (key_of(items[i]) == key_of(items[i + 1])) return i;
    }
    return n;
}

// Of each run of equal keys in sorted `items`, keeps only the last item (a later member
// replaces an earlier one).
template <class T, class KeyOf>
void keep_last_of_equal_keys(std::vector<T>& items, KeyOf key_of) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size() && key_of(items[i]) == key_of(items[i + 1])) continue;
        if (out != i) items[out] = std::move(items[i]);
        ++out;
    }
    items.resize(out);
}

}  // namespace tarnwick::protocol
