// A constant open-addressing hash map from text to key index, built once and then only read:
// a lookup is one hash and, almost always, one slot compare. No allocation after Build.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vorlan::lang {

template <class Ch>
class KeyMap {
public:
    using View = std::basic_string_view<Ch>;

    // The first occurrence of a text wins, like inserting in order into a map.
    void Build(const std::vector<View>& texts) {
        size_t capacity = 16;
        while (capacity < texts.size() * 2) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, Slot{});
        for (size_t i = 0; i < texts.size(); ++i) {
            size_t hash = std::hash<View>{}(texts[i]);
            for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
                Slot& slot = slots_[at];
                if (slot.index < 0) {
                    slot = Slot{hash, texts[i], static_cast<int>(i)};
                    break;
                }
                if (slot.hash == hash && slot.text == texts[i]) break;  // duplicate: keep the first
            }
        }
    }

    int Find(View text) const {
        if (slots_.empty()) return -1;
        size_t hash = std::hash<View>{}(text);
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.index < 0) return -1;
            if (slot.hash == hash && slot.text == text) return slot.index;
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        View text;
        int index = -1;
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace vorlan::lang
