#include "race/roost.h"

#include "track/objects.h"
#include "track/track.h"

DirtClod* roost_active = nullptr;
DirtClod* roost_free = nullptr;

void roost_reset(void) {
    roost_active = nullptr;
    roost_free = &roost_clods[0];
    for (size_t i = 0; i < ROOST_CLOD_COUNT; i++) {
        DirtClod& c = roost_clods[i];
        c.next = i + 1 < ROOST_CLOD_COUNT ? &roost_clods[i + 1] : nullptr;
        // Hidden both ways: the scene skips a billboard without texture, and
        // one of no height shows nothing either.
        if (Billboard* b = c.billboard >= 0 ? billboard_at(size_t(c.billboard)) : nullptr) {
            b->texture = 0;
            b->height = 0;
        }
    }
}
