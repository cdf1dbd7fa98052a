/*
 * Opens fonts through FreeType and keeps them in a list that callers address by index. An entry
 * owns its own FreeType library, its face, the font bytes when it came from memory, and a mutex
 * for that face. The list's mutex guards the vector and is held briefly for lookups and appends,
 * while fonts are opened before it is taken. Painters that hold just an FT_Face reach the face's
 * mutex through its generic data. Functions ending in Locked expect the caller to hold the list's
 * mutex already.
 */
#include "graphics/font_face.h"

#include "graphics/glyph_cache.h"

#include <QFile>
#include <QMutexLocker>

#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>

// Also runs for half-built entries, so the face and library are tested first. The order matters:
// the glyph cache lets go while the handle is still valid, the face goes before its library, and
// the font bytes and mutex go last because the face points to them.
font_face_entry_t::~font_face_entry_t()
{
    if (face) {
        glyph_cache::forgetFace(face);
        FT_Done_Face(face);
    }
    if (library)
        FT_Done_FreeType(library);
    delete[] data;
    delete faceMutex;
}

FontFaceList::~FontFaceList()
{
    clear();
}

int FontFaceList::count() const
{
    QMutexLocker lock(&m_mutex);
    return countLocked();
}

font_face_entry_t *FontFaceList::atLocked(int index) const
{
    if (index < 0 || index >= int(m_entries.size()))
        return nullptr;
    return m_entries[size_t(index)].get();
}

// The lock ends on return, so the pointer stays usable just until removeTemporary() or clear()
// destroys the entry.
font_face_entry_t *FontFaceList::at(int index) const
{
    QMutexLocker lock(&m_mutex);
    return atLocked(index);
}

FT_Face FontFaceList::faceAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    const font_face_entry_t *entry = atLocked(index);
    return entry ? entry->face : nullptr;
}

QString FontFaceList::lookupNameAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    const font_face_entry_t *entry = atLocked(index);
    return entry ? entry->lookupName : QString(QLatin1String(""));
}

QString FontFaceList::familyNameAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    const font_face_entry_t *entry = atLocked(index);
    if (!entry || !entry->face || !entry->face->family_name)
        return QString(QLatin1String(""));
    return QString::fromUtf8(entry->face->family_name);
}

QString FontFaceList::postscriptNameAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    const font_face_entry_t *entry = atLocked(index);
    const char *name = entry && entry->face ? FT_Get_Postscript_Name(entry->face) : nullptr;
    return name ? QString::fromLatin1(name) : QString(QLatin1String(""));
}

int FontFaceList::appendLocked(std::unique_ptr<font_face_entry_t> entry)
{
    m_entries.push_back(std::move(entry));
    return int(m_entries.size()) - 1;
}

int FontFaceList::append(std::unique_ptr<font_face_entry_t> entry)
{
    QMutexLocker lock(&m_mutex);
    return appendLocked(std::move(entry));
}

// Later entries move down, so indices held by callers can go stale: with a temporary entry at 1,
// the one at 2 becomes 1. The dropped entries are destroyed before the lock is released, since the
// vector holding them after the swap was declared after it.
void FontFaceList::removeTemporary()
{
    QMutexLocker lock(&m_mutex);
    std::vector<std::unique_ptr<font_face_entry_t>> kept;
    kept.reserve(m_entries.size());
    for (auto &entry : m_entries) {
        if (!entry->temporary)
            kept.push_back(std::move(entry));
    }
    m_entries.swap(kept);
}

void FontFaceList::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

// Returns 2 for TrueType outlines, 1 for the Type 1, CFF and CID Type 1 formats, and 0 for a null
// face or anything else.
int fontFaceFormatOf(FT_Face face)
{
    if (!face)
        return 0;
    const char *format = FT_Get_Font_Format(face);
    if (!format)
        return 0;
    if (std::strcmp(format, "TrueType") == 0)
        return 2;
    if (std::strcmp(format, "Type 1") == 0 || std::strcmp(format, "CFF") == 0
        || std::strcmp(format, "CID Type 1") == 0)
        return 1;
    return 0;
}

// The first eligible map is the default and a later preferred one replaces it, so the last match
// wins: a TrueType face listing (3,1) and then (1,0) yields (1,0).
FT_CharMap fontFaceSimpleCharmap(FT_Face face, int format)
{
    if (!face || face->num_charmaps < 1)
        return nullptr;
    FT_CharMap candidate = nullptr;
    bool tablesOfItsOwn = false;
    // FreeType reports a negative format for maps not read from a cmap table, such as ones it
    // synthesizes. They are skipped for TrueType, but only if the font has a real table, so a face
    // with nothing else still gets a map.
    for (int i = 0; i < face->num_charmaps; ++i)
        tablesOfItsOwn = tablesOfItsOwn || FT_Get_CMap_Format(face->charmaps[i]) >= 0;
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap map = face->charmaps[i];
        if (tablesOfItsOwn && format == 2 && FT_Get_CMap_Format(map) < 0)
            continue;
        if (!candidate)
            candidate = map;
        if (format == 1 && map->platform_id == 7)
            candidate = map;
        else if (format == 2
                 && ((map->platform_id == 1 && map->encoding_id == 0)
                     || (map->platform_id == 3 && map->encoding_id == 1)))
            candidate = map;
    }
    return candidate ? candidate : face->charmaps[0];
}

namespace {

// Gives a new entry its face lock; the face carries a pointer to it so that painters,
// which only know the face, can find it.
void attachFaceMutex(font_face_entry_t &entry)
{
    entry.faceMutex = new QMutex;
    entry.face->generic.data = entry.faceMutex;
    // With no finalizer FreeType leaves the mutex alone when the face is closed, and the entry
    // deletes it. FontFaceLocker also relies on the null finalizer to recognise this pointer.
    entry.face->generic.finalizer = nullptr;
}

} // namespace

namespace {

// Opens face 0 of a file as a new entry; null (with everything released by the entry's
// destructor) when the file does not open or has no usable character map.
std::unique_ptr<font_face_entry_t> openFontFaceFile(const QString &name, const QString &path,
                                                    bool temporary)
{
    auto entry = std::make_unique<font_face_entry_t>();
    if (FT_Init_FreeType(&entry->library) != 0) {
        // Nulled so that the destructor does not release a handle that was never created.
        entry->library = nullptr;
        return nullptr;
    }
    if (FT_New_Face(entry->library, QFile::encodeName(path).constData(), 0, &entry->face) != 0) {
        entry->face = nullptr;
        return nullptr;
    }
    // FreeType selects a Unicode map by itself when it finds one; otherwise the first map is
    // taken. A font without maps is refused here, whereas addFontFaceFromMemory() accepts it.
    if (!entry->face->charmap) {
        if (entry->face->num_charmaps < 1
            || FT_Set_Charmap(entry->face, entry->face->charmaps[0]) != 0)
            return nullptr;
    }
    entry->name = name;
    entry->lookupName = name;
    entry->path = path;
    entry->format = fontFaceFormatOf(entry->face);
    entry->bold = (entry->face->style_flags & FT_STYLE_FLAG_BOLD) ? 1 : 0;
    entry->fontId = -1;
    entry->temporary = temporary;
    attachFaceMutex(*entry);
    return entry;
}

} // namespace

int addFontFaceFromFile(FontFaceList &list, const QString &name, const QString &path,
                        bool temporary)
{
    std::unique_ptr<font_face_entry_t> entry = openFontFaceFile(name, path, temporary);
    return entry ? list.append(std::move(entry)) : -1;
}

int addFontFaceFromMemory(FontFaceList &list, const char *bytes, int length,
                          const QString &lookupName, const QString &name, const QString &path,
                          bool bold, bool temporary)
{
    if (!bytes || length <= 0)
        return -1;
    auto entry = std::make_unique<font_face_entry_t>();
    if (FT_Init_FreeType(&entry->library) != 0) {
        entry->library = nullptr;
        return -1;
    }
    // FreeType reads a memory face from this buffer without copying it, so the entry keeps its own
    // copy for as long as the face lives.
    entry->data = new unsigned char[size_t(length)];
    entry->dataLength = length;
    std::memcpy(entry->data, bytes, size_t(length));
    if (FT_New_Memory_Face(entry->library, entry->data, FT_Long(length), 0, &entry->face) != 0) {
        entry->face = nullptr;
        return -1;
    }
    FT_Face face = entry->face;
    entry->format = fontFaceFormatOf(face);
    if (!face->charmap && face->num_charmaps > 0
        && FT_Set_Charmap(face, fontFaceSimpleCharmap(face, entry->format)) != 0)
        return -1;
    entry->name
        = name.isEmpty() ? QString::fromUtf8(face->family_name ? face->family_name : "") : name;
    entry->lookupName = lookupName;
    entry->path = path;
    entry->bold = bold ? 1 : 0;
    entry->fontId = -1;
    entry->temporary = temporary;
    // Sizes are in 1/64 point, so 1000 means 15.625 points, which at 72 dpi is 15.625 pixels per
    // em.
    FT_Set_Char_Size(face, 1000, 1000, 72, 72);
    attachFaceMutex(*entry);
    return list.append(std::move(entry));
}

namespace {

// Returns the first match; addFontFaceFromMemory() does not check for duplicates, so a later entry
// with the same lookup name stays hidden behind it.
int indexOfLookupNameLocked(const FontFaceList &list, const QString &lookupName)
{
    for (int i = 0; i < list.countLocked(); ++i) {
        if (list.atLocked(i)->lookupName == lookupName)
            return i;
    }
    return -1;
}

int indexOfPathLocked(const FontFaceList &list, const QString &path)
{
    // Without this test an empty path would match any entry stored without one.
    if (path.isEmpty())
        return -1;
    for (int i = 0; i < list.countLocked(); ++i) {
        if (list.atLocked(i)->path == path)
            return i;
    }
    return -1;
}

} // namespace

int fontFaceIndexOf(const FontFaceList &list, const QString &lookupName)
{
    QMutexLocker lock(&list.mutex());
    return indexOfLookupNameLocked(list, lookupName);
}

// Matches the path an entry was stored with, not its name.
int fontFaceIndexOfName(const FontFaceList &list, const QString &path)
{
    if (path.isEmpty())
        return -1;
    QMutexLocker lock(&list.mutex());
    return indexOfPathLocked(list, path);
}

QString fontFaceNameAt(const FontFaceList &list, int index)
{
    return list.lookupNameAt(index);
}

int fallbackFontFaceIndex(FontFaceList &list, const QString &resourceDir)
{
    // Plain concatenation, so resourceDir has to end with a separator.
    const QString path = resourceDir + QLatin1String("fonts/droid/DroidSansFallback.ttf");
    const auto findLocked = [&]() {
        const int index = indexOfLookupNameLocked(list, QStringLiteral("Droid Sans Fallback"));
        // The path search also finds an entry opened from this file under a different lookup name.
        return index >= 0 ? index : indexOfPathLocked(list, path);
    };
    {
        QMutexLocker lock(&list.mutex());
        const int index = findLocked();
        if (index >= 0)
            return index;
    }
    // The face is opened outside the lock; when another thread registered it meanwhile,
    // its entry wins and this one is released.
    std::unique_ptr<font_face_entry_t> entry
        = openFontFaceFile(QStringLiteral("DroidSans Fallback"), path, false);
    if (!entry)
        return -1;
    QMutexLocker lock(&list.mutex());
    // Searching again and appending under one lock keeps two threads from both adding the face. A
    // losing entry is destroyed after the lock is released, because it was declared before it.
    const int index = findLocked();
    return index >= 0 ? index : list.appendLocked(std::move(entry));
}

// Locks nothing for a null face or one without an attached mutex. The entry must outlive this
// object, since its destructor deletes the mutex without locking it.
FontFaceLocker::FontFaceLocker(FT_Face face)
{
    if (face && face->generic.data && !face->generic.finalizer)
        m_mutex = static_cast<QMutex *>(face->generic.data);
    if (m_mutex)
        m_mutex->lock();
}

FontFaceLocker::~FontFaceLocker()
{
    if (m_mutex)
        m_mutex->unlock();
}
