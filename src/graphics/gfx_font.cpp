#include "graphics/gfx_font.h"

#include "graphics/gfx_internal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One library serves every gfx_font_t; it lives while at least one face is open. Page
// builds of two documents can run on two threads, so opening and closing faces (which
// change the library's face list and the count) take the lock; a face itself is used by
// one page build at a time.
FT_Library sharedLibrary = nullptr;
int openFaces = 0;

std::mutex &libraryLock()
{
    static std::mutex lock;
    return lock;
}

void copyName(char *dst, size_t size, const char *src)
{
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

} // namespace

gfx_font_t *gfx_font_create(const char *name)
{
    auto *font = static_cast<gfx_font_t *>(gfx_internal::allocZeroed(1, sizeof(gfx_font_t)));
    font->refs = 1;
    copyName(font->name, sizeof(font->name), name ? name : "NULL");
    font->bbox[0] = 0.0f;
    font->bbox[1] = 0.0f;
    font->bbox[2] = 1000.0f;
    font->bbox[3] = 1000.0f;
    return font;
}

int gfx_font_create_from_memory(gfx_font_t **out, const unsigned char *data, int length, int index)
{
    if (out)
        *out = nullptr;
    if (!out || !data || length <= 0 || index < 0)
        return -1;
    std::unique_lock<std::mutex> guard(libraryLock());
    if (!sharedLibrary && FT_Init_FreeType(&sharedLibrary) != 0) {
        sharedLibrary = nullptr;
        gfx_internal::log("gfx_font_create_from_memory", "cannot create the FreeType library");
        return -1;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(sharedLibrary, data, length, index, &face) != 0) {
        gfx_internal::log("gfx_font_create_from_memory", "cannot open the face");
        if (openFaces == 0) {
            FT_Done_FreeType(sharedLibrary);
            sharedLibrary = nullptr;
        }
        return -1;
    }
    ++openFaces;
    guard.unlock();
    gfx_font_t *font = gfx_font_create(face->family_name);
    font->face = face;
    // Bitmap-only faces can report 0 units per em; they are measured in thousandths then.
    const long long upem = face->units_per_EM ? face->units_per_EM : 1000;
    const long long sides[4] = {face->bbox.xMin, face->bbox.yMin, face->bbox.xMax, face->bbox.yMax};
    for (int i = 0; i < 4; ++i) {
        const long long side = sides[i] < -2147483647LL ? -2147483647LL
            : sides[i] > 2147483647LL                   ? 2147483647LL
                                                        : sides[i];
        font->bbox[i] = float(side * 1000 / upem);
    }
    *out = font;
    return 0;
}

void gfx_font_drop(gfx_font_t *font)
{
    if (!font || --font->refs > 0)
        return;
    if (font->face) {
        std::lock_guard<std::mutex> guard(libraryLock());
        FT_Done_Face(font->face);
        if (--openFaces <= 0) {
            openFaces = 0;
            FT_Done_FreeType(sharedLibrary);
            sharedLibrary = nullptr;
        }
    }
    std::free(font->data);
    std::free(font->t3widths);
    std::free(font);
}

int gfx_font_open_face_count()
{
    std::lock_guard<std::mutex> guard(libraryLock());
    return openFaces;
}
