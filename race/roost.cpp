#include "race/roost.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "race/bike.h"
#include "race/contact_geom.h"
#include "race/world.h"
#include "resources/rng.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/terrain_deform.h"
#include "track/track.h"

DirtClod* roost_active = nullptr;
DirtClod* roost_free = nullptr;
int args_roost_frequency = 100;
float args_erode = 0;

namespace {

Billboard* clod_billboard(const DirtClod& c) {
    return c.billboard >= 0 ? billboard_at(size_t(c.billboard)) : nullptr;
}

// Hidden both ways: the scene skips a billboard without texture, and one of
// no height shows nothing either.
void hide(const DirtClod& c) {
    if (Billboard* b = clod_billboard(c)) {
        b->texture = 0;
        b->height = 0;
    }
}

// The erode factor as the clods use it: a value outside 0..1 (or not a
// number) never reaches the ground.
float erode_factor() {
    float e = args_erode;
    if (!(e > 0))
        return 0;
    return std::fmin(e, 1.0f);
}

// Digs (depth < 0) or piles (depth > 0) dirt at (x, z).
void move_dirt(float x, float z, float depth) {
    if (!(depth != 0) || !std::isfinite(depth) || !std::isfinite(x) || !std::isfinite(z))
        return;
    terrain_deform(track_terrain, x, z, depth);
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A draw turned into 0..1: the low 24 bits times the float nearest 1/(2^24 - 1).
float draw_unit() {
    const float k = 1.0f / 16777215.0f;
    return float(rng_next() & 0xFFFFFFu) * k;
}

}  // namespace

void roost_reset(void) {
    roost_active = nullptr;
    roost_free = &roost_clods[0];
    for (size_t i = 0; i < ROOST_CLOD_COUNT; i++) {
        DirtClod& c = roost_clods[i];
        c.next = i + 1 < ROOST_CLOD_COUNT ? &roost_clods[i + 1] : nullptr;
        hide(c);
    }
}

void roost_emit_bike(Bike* bike, int simulated) {
    if (!bike)
        return;
    uint32_t r = rng_next();
    // A frequency of 0 still lets one tick in a hundred through.
    if (long(r % 100u) <= long(args_roost_frequency)) {
        roost_emit_wheel(&bike->front_wheel, simulated);
        roost_emit_wheel(&bike->rear_wheel, simulated);
    }
}

void roost_emit_wheel(BikeWheel* wheel, int simulated) {
    if (!wheel || !wheel->body)
        return;
    dBodyID body = wheel->body;
    const dReal* av = dBodyGetAngularVel(body);
    const float omega[3] = {(float)av[0], (float)av[1], (float)av[2]};

    if (!simulated) {
        // Replayed bikes have no ground contacts of their own: the probe
        // gives their wheels the contact the race progress looks at.
        float point[3], normal[3], depth = 0;
        if (contact_wheel_terrain_probe(track_terrain, wheel, point, normal, &depth)) {
            for (int i = 0; i < 3; i++) {
                wheel->contact_pos[i] = point[i];
                wheel->contact_normal[i] = normal[i];
            }
            wheel->contact_depth = depth;
            dVector3 pv;
            dBodyGetPointVel(body, point[0], point[1], point[2], pv);
            for (int i = 0; i < 3; i++) wheel->contact_vel[i] = (float)pv[i];
        } else {
            wheel->contact_depth = 0;
        }
    }

    const float* v = wheel->contact_vel;
    const float depth = wheel->contact_depth;
    const float vv = contact_dot(v, v);
    // Only a contact patch sliding at 2 ft/s or more throws (a NaN stops here).
    if (!(depth > 0 && vv >= 4))
        return;

    // A patch moving against the wheel's travel is a spinning wheel: the
    // spin lifts the clod off the ground.
    const dReal* lv = dBodyGetLinearVel(body);
    const float lin[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    const float m = contact_dot(lin, v) <= 0 ? std::sqrt(contact_dot(omega, omega)) : 0.0f;
    const float speed = std::sqrt(vv);

    // Fallback direction where one is undefined: away from the ground.
    float up[3] = {wheel->contact_normal[0], wheel->contact_normal[1], wheel->contact_normal[2]};
    float up_len = std::sqrt(contact_dot(up, up));
    if (std::isfinite(up_len) && up_len > 0) {
        for (float& c : up) c /= up_len;
    } else {
        up[0] = 0, up[1] = 1, up[2] = 0;
    }

    // From the contact point toward the wheel centre.
    const dReal* c = dBodyGetPosition(body);
    float u_hat[3] = {(float)c[0] - wheel->contact_pos[0], (float)c[1] - wheel->contact_pos[1],
                      (float)c[2] - wheel->contact_pos[2]};
    const float inv = 1.0f / std::sqrt(contact_dot(u_hat, u_hat));
    if (std::isfinite(inv)) {
        for (float& x : u_hat) x *= inv;
    } else {
        for (int i = 0; i < 3; i++) u_hat[i] = up[i];
    }
    // The sliding velocity without its part toward the wheel centre.
    const float along = contact_dot(v, u_hat) / contact_dot(u_hat, u_hat);
    float w[3];
    const float lift = draw_unit() * m;
    for (int i = 0; i < 3; i++) w[i] = v[i] - u_hat[i] * along + u_hat[i] * lift;
    float w_len = std::sqrt(contact_dot(w, w));
    if (w_len > 0 && std::isfinite(w_len)) {
        for (float& x : w) x /= w_len;
    } else {
        // A patch moving straight toward the centre with no spin: along the
        // contact normal, away from the ground.
        for (int i = 0; i < 3; i++) w[i] = up[i];
    }

    float vel[3];
    for (int i = 0; i < 3; i++) {
        const float offset = (draw_unit() - 0.5f) * 0.125f;
        vel[i] = speed * (w[i] + offset);
    }

    const float x = wheel->contact_pos[0], z = wheel->contact_pos[2];
    const float pos[3] = {x, terrain_height_at(track_terrain, x, z) + 1.0f / 1024.0f, z};
    const float amount = depth > 0.1f ? 0.1f : 0.0f;
    roost_spawn(pos, vel, amount);
}

int roost_spawn(const float p[3], const float v[3], float a) {
    if (!roost_free)
        return 0;
    // A clod with no place or speed would carry NaN into the ground and the
    // scene: it is never thrown.
    if (!finite3(p) || !finite3(v))
        return 0;
    DirtClod* c = roost_free;
    roost_free = c->next;
    c->x = p[0], c->y = p[1], c->z = p[2];
    c->vx = v[0], c->vy = v[1], c->vz = v[2];
    a = a > 0 ? std::fmin(a, 0.25f) : 0.0f;  // NaN carries nothing
    c->amount = uint8_t(std::clamp(std::trunc(a * 1020.0f), 0.0f, 255.0f));

    move_dirt(p[0], p[2], -float(c->amount) * erode_factor() / 1020.0f);

    if (Billboard* b = clod_billboard(*c)) {
        b->x = p[0], b->y = p[1], b->z = p[2];
        b->height = 0.25f;
        b->texture = track_roost_texture;
        b->r = b->g = b->b = b->a = 255;
    }
    c->next = roost_active;
    roost_active = c;
    return 1;
}

void roost_update(void) {
    const float h = world_tick_seconds;
    DirtClod** link = &roost_active;
    while (DirtClod* c = *link) {
        c->x += c->vx * h;
        c->y += c->vy * h;
        c->z += c->vz * h;
        c->vy -= 32.0f * h;
        const float pos[3] = {c->x, c->y, c->z};
        const bool lost = !finite3(pos) || !std::isfinite(c->vy);
        Billboard* b = clod_billboard(*c);
        if (b && !lost) {
            b->x = c->x, b->y = c->y, b->z = c->z;
            b->height += 1.0f / 32.0f;
            if (b->a > 2)
                b->a = uint8_t(b->a - 2);
        }
        // A clod thrown so hard that it left the finite world lands nowhere.
        if (lost || c->y < terrain_height_at(track_terrain, c->x, c->z)) {
            hide(*c);
            if (!lost)
                move_dirt(c->x, c->z, float(c->amount) * erode_factor() / 1020.0f);
            *link = c->next;
            c->next = roost_free;
            roost_free = c;
        } else {
            link = &c->next;
        }
    }
}
