#pragma once

// The document's list of FreeType faces. Text objects refer to a face by its index in the
// list and keep the face handle; the list only grows while a document is open, except that
// the faces registered while saving (temporary faces) are removed when the save ends.
//
// Threads: the page-reading thread registers faces while the GUI thread paints other pages,
// so the list is guarded by a mutex, and every entry lives in its own heap node so that its
// address and its face stay put while the list grows. Each face has a FreeType library of
// its own; FontFaceLocker serialises the use of one face by several threads.

#include <QMutex>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

struct font_face_entry_t
{
    font_face_entry_t() = default;
    ~font_face_entry_t();
    font_face_entry_t(const font_face_entry_t &) = delete;
    font_face_entry_t &operator=(const font_face_entry_t &) = delete;

    FT_Library library = nullptr; // the face's own library; null when the entry owns none
    FT_Face face = nullptr;
    QString name; // display name of the face
    QString lookupName; // key under which the face is found
    QString path; // source file; empty for faces from memory
    unsigned char *data = nullptr; // private copy of the font bytes
    int dataLength = 0; // 0 when the face was opened from a file
    int format = 0; // 2 TrueType, 1 Type 1/CFF/CID Type 1, 0 other
    quint8 bold = 0;
    int fontId = -1; // assigned by the PDF writer
    bool temporary = false;
    QMutex *faceMutex = nullptr; // serialises use of `face`; hung on face->generic.data
};

class FontFaceList
{
public:
    FontFaceList() = default;
    ~FontFaceList();
    FontFaceList(const FontFaceList &) = delete;
    FontFaceList &operator=(const FontFaceList &) = delete;

    int count() const;
    // The entry at an index, or null when the index is out of range. The entry stays valid
    // until the list is cleared or the entry, being temporary, is removed.
    font_face_entry_t *at(int index) const;
    // The face at an index, or null when the index is out of range.
    FT_Face faceAt(int index) const;
    // The lookup name at an index; "" when the index is out of range.
    QString lookupNameAt(int index) const;
    // The family name FreeType gives the face at an index; "" when out of range.
    QString familyNameAt(int index) const;
    // The PostScript name FreeType reports for the face at an index; "" when out of range or
    // when the face has none.
    QString postscriptNameAt(int index) const;

    // Takes the entry over and returns its index.
    int append(std::unique_ptr<font_face_entry_t> entry);
    // Closes and removes every temporary face (after a save).
    void removeTemporary();
    // Closes and removes every face (the document closes).
    void clear();

    // Held by the lookups and by the operations that must look up and add as one step.
    QMutex &mutex() const { return m_mutex; }
    // Unlocked forms for callers that hold mutex().
    int countLocked() const { return int(m_entries.size()); }
    font_face_entry_t *atLocked(int index) const;
    int appendLocked(std::unique_ptr<font_face_entry_t> entry);

private:
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<font_face_entry_t>> m_entries;
};

// Opens face 0 of a file under a library of its own and registers it under the name (as
// both name and lookup name). Fails (-1, nothing appended, nothing left open) when the file
// does not open or no character map can be made current.
int addFontFaceFromFile(FontFaceList &list, const QString &name, const QString &path,
                        bool temporary);

// Copies the bytes and opens face 0 from the copy under a library of its own; picks a
// character map when the face has no current one. The name defaults to the face's family
// name. The character size is set to 1000 at 72 dpi. -1 on failure, after releasing what
// was created.
int addFontFaceFromMemory(FontFaceList &list, const char *bytes, int length,
                          const QString &lookupName, const QString &name, const QString &path,
                          bool bold, bool temporary);

// The first index whose lookup name equals the text, or -1.
int fontFaceIndexOf(const FontFaceList &list, const QString &lookupName);
// -1 for an empty path; else the first index whose source path equals the path, or -1.
int fontFaceIndexOfName(const FontFaceList &list, const QString &path);
// The lookup name at an index, "" for an index out of range.
QString fontFaceNameAt(const FontFaceList &list, int index);
// The index of the Droid fallback face, registering resourceDir + "fonts/droid/
// DroidSansFallback.ttf" once when needed; -1 when it cannot be opened.
int fallbackFontFaceIndex(FontFaceList &list, const QString &resourceDir);

// 2 TrueType, 1 Type 1, CFF or CID Type 1, 0 any other format (or no face).
int fontFaceFormatOf(FT_Face face);
// The character map a simple font's codes go through: a Type 1 face's own encoding (platform
// 7), a TrueType face's Unicode (3,1) or Macintosh Roman (1,0) table, else the face's first.
// A map FreeType makes up from the glyph names is taken only when the face has no table of
// its own: a symbolic subset whose only table is (1,0) would otherwise lose every glyph to
// the made-up Unicode map. nullptr when the face has no map at all.
FT_CharMap fontFaceSimpleCharmap(FT_Face face, int format);

// Holds the lock of a document face while FreeType renders with it, so that two threads
// never change one face's size, transform or glyph slot at once. Faces that were not
// registered through FontFaceList have no lock and are used as they are.
class FontFaceLocker
{
public:
    explicit FontFaceLocker(FT_Face face);
    ~FontFaceLocker();
    FontFaceLocker(const FontFaceLocker &) = delete;
    FontFaceLocker &operator=(const FontFaceLocker &) = delete;

private:
    QMutex *m_mutex = nullptr;
};
