#include "game/billboard_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "resources/clip.h"
#include "track/objects.h"

int scene_billboard_batch = 1;
SceneBillboardStats scene_billboard_stats;

namespace {

// Screen cells of the batching, in pixels on a side: a quad may join an
// earlier batch when no quad drawn after that batch reaches its cells.
constexpr int CELL = 32;
// Pixels added around a quad's projected box, more than any rounding
// between this projection and the driver's.
constexpr double BOX_MARGIN = 2;

const float corner_uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// Reused from frame to frame, so that a frame allocates nothing once they
// have grown to the track's size.
std::vector<int> cell_batch;       // the latest batch reaching each cell
std::vector<int> quad_batch;       // each sorted quad's batch, -1 left out
std::vector<int> batch_texture;    // each batch's texture
std::vector<char> batch_kept;      // whether it is a plain run kept whole
std::vector<size_t> batch_first;   // each batch's first quad, then the end
std::vector<size_t> batch_end;     // filled up to while sorting
std::vector<int> batched_order;    // the quads to draw, batch by batch

struct CellBox {
    int x0, y0, x1, y1;  // inclusive
};

std::vector<CellBox> run_boxes;    // the boxes and reaches of one run
std::vector<ClipReach> run_reach;

// Where a quad lies against the view volume, and the cells it can cover (set
// unless it is out).  A quad that may reach a plane of the volume is one the
// driver may clip, and the driver then takes every quad of the same draw
// call down another path whose triangles can round differently: such quads
// keep their draw calls.
ClipReach quad_reach(const float p[4][3], const float m[16], const int vp[4], int across, int down, CellBox* box) {
    double clip[4][4];
    const ClipReach reach = clip_reach(p, 4, m, clip);
    if (reach == CLIP_OUT) return reach;
    *box = CellBox{0, 0, across - 1, down - 1};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const double* c : clip) {
        if (!(c[3] > 1e-3)) return CLIP_REACHES;
        const double x = (c[0] / c[3] * 0.5 + 0.5) * vp[2], y = (c[1] / c[3] * 0.5 + 0.5) * vp[3];
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (!(x0 <= x1 && y0 <= y1) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return CLIP_REACHES;
    auto cell = [](double v, int count) {
        const double c = std::floor(v / CELL);
        return c < 0 ? 0 : c >= count ? count - 1 : int(c);
    };
    *box = CellBox{cell(x0 - BOX_MARGIN, across), cell(y0 - BOX_MARGIN, down), cell(x1 + BOX_MARGIN, across),
                   cell(y1 + BOX_MARGIN, down)};
    return reach;
}

// The quads one by one in the given order, each texture bound when it
// differs from the last bound.
void draw_quads(const int* order, size_t n, const float r[3], int* bound) {
    for (size_t i = 0; i < n; ++i) {
        const Billboard* b = billboard_at((size_t)order[i]);
        if (b->texture != *bound) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)b->texture);
            *bound = b->texture;
        }
        float p[4][3];
        scene_billboard_corners(b, r, p);
        glColor4ub(b->r, b->g, b->b, b->a);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(corner_uv[k]);
            glVertex3fv(p[k]);
        }
        glEnd();
    }
}

// Gives each quad its batch.  The plain form draws each run of quads of one
// texture with one draw call, and where a quad of the run reaches out of the
// view volume the driver clips, taking the whole call down a path whose
// triangles can round differently by a level.  So such a run is kept whole
// as a batch of its own, out-of-view quads and all (a run wholly out of view
// draws nothing).  Any other quad joins the latest open batch of its texture
// when no later batch reaches its cells, else it opens a new one.
size_t assign_batches(const int* order, size_t n, const float r[3], const float clip[16], const int vp[4]) {
    const int across = std::max(1, (vp[2] + CELL - 1) / CELL), down = std::max(1, (vp[3] + CELL - 1) / CELL);
    cell_batch.assign(size_t(across) * size_t(down), -1);
    quad_batch.assign(n, -1);
    batch_texture.clear();
    batch_kept.clear();
    size_t drawn = 0;
    auto cell_at = [&](int x, int y) -> int& { return cell_batch[size_t(y) * size_t(across) + size_t(x)]; };
    auto mark = [&](const CellBox& box, int k) {
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) cell_at(x, y) = k;
    };
    auto open_batch = [&](int texture, bool kept) {
        batch_texture.push_back(texture);
        batch_kept.push_back(kept);
        return int(batch_texture.size()) - 1;
    };
    for (size_t start = 0, end; start < n; start = end) {
        const int texture = billboard_at((size_t)order[start])->texture;
        bool clipped = false, all_out = true;
        run_boxes.clear();
        run_reach.clear();
        for (end = start; end < n && billboard_at((size_t)order[end])->texture == texture; ++end) {
            float p[4][3];
            scene_billboard_corners(billboard_at((size_t)order[end]), r, p);
            CellBox box{};
            const ClipReach reach = quad_reach(p, clip, vp, across, down, &box);
            clipped = clipped || reach != CLIP_INSIDE;
            all_out = all_out && reach == CLIP_OUT;
            run_boxes.push_back(box);
            run_reach.push_back(reach);
        }
        if (all_out) continue;
        if (clipped) {
            const int k = open_batch(texture, true);
            for (size_t i = start; i < end; ++i) {
                quad_batch[i] = k;
                if (run_reach[i - start] != CLIP_OUT) mark(run_boxes[i - start], k);
            }
            drawn += end - start;
            continue;
        }
        for (size_t i = start; i < end; ++i) {
            const CellBox& box = run_boxes[i - start];
            int latest = -1;
            for (int y = box.y0; y <= box.y1; ++y)
                for (int x = box.x0; x <= box.x1; ++x) latest = std::max(latest, cell_at(x, y));
            int k = int(batch_texture.size()) - 1;
            while (k >= 0 && k >= latest && (batch_kept[size_t(k)] || batch_texture[size_t(k)] != texture)) --k;
            if (k < 0 || k < latest) k = open_batch(texture, false);
            mark(box, k);
            quad_batch[i] = k;
            ++drawn;
        }
    }
    return drawn;
}

}  // namespace

void scene_billboard_corners(const Billboard* b, const float r[3], float out[4][3]) {
    const float w = b->aspect * b->height * 0.5f;
    const float ox = w * r[0], oz = w * r[2];
    const float top = b->y + b->height;
    const float p[4][3] = {{b->x - ox, b->y, b->z - oz},
                           {b->x + ox, b->y, b->z + oz},
                           {b->x + ox, top, b->z + oz},
                           {b->x - ox, top, b->z - oz}};
    std::copy(&p[0][0], &p[0][0] + 12, &out[0][0]);
}

void scene_draw_billboards(size_t n, const float r[3], const float clip[16], const int viewport[4]) {
    const int* order = static_cast<const int*>(track_draw_order.data);
    int bound = 0;
    if (!scene_billboard_batch || n == 0) {
        draw_quads(order, n, r, &bound);
        scene_billboard_stats = SceneBillboardStats{n, n, n};
        return;
    }
    const size_t drawn = assign_batches(order, n, r, clip, viewport);
    const size_t batches = batch_texture.size();
    // Each batch's quads together in their sorted order: a counting sort.
    batch_first.assign(batches + 1, 0);
    for (size_t i = 0; i < n; ++i)
        if (quad_batch[i] >= 0) ++batch_first[size_t(quad_batch[i]) + 1];
    for (size_t k = 0; k < batches; ++k) batch_first[k + 1] += batch_first[k];
    batched_order.resize(drawn);
    std::vector<size_t>& next = batch_end;
    next.assign(batch_first.begin(), batch_first.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (quad_batch[i] >= 0) batched_order[next[size_t(quad_batch[i])]++] = order[i];
    for (size_t k = 0; k < batches; ++k) {
        // The driver joins quads of one texture into one draw call until some
        // state changes; a no-op change of the transform keeps a kept run
        // apart from a batch of its texture beside it.
        if (k > 0 && batch_texture[k] == batch_texture[k - 1]) glTranslatef(0, 0, 0);
        draw_quads(&batched_order[batch_first[k]], batch_first[k + 1] - batch_first[k], r, &bound);
    }
    // Leave the texture and colour the plain form leaves: the last quad's.
    const Billboard* last = billboard_at((size_t)order[n - 1]);
    if (bound != last->texture) glBindTexture(GL_TEXTURE_2D, (GLuint)last->texture);
    glColor4ub(last->r, last->g, last->b, last->a);
    scene_billboard_stats = SceneBillboardStats{n, drawn, batches};
}
